// Legacy blend modes: the blend numbers that the 2D library has no operator
// for composite through the engine's own per-pixel ink functions.
#ifndef KX_GRAPHICS_LIBRARY_LEGACYBLEND_H
#define KX_GRAPHICS_LIBRARY_LEGACYBLEND_H

#include "graphics/library/gfx_foundation.h"

class KXGfxLegacyBlendMode : public KXGfxBlendMode {
public:
    explicit KXGfxLegacyBlendMode(int32_t number);
    bool LibraryOperator(int *op) const override;
    // The ink function at the object's index, destination first.
    uint32_t Xfer(uint32_t source, uint32_t destination) const override;
    uint32_t FunctionIndex() const { return m_index; }

private:
    uint32_t m_index;
};

// A new legacy object for the number with one reference, or none when
// memory runs out.
KXGfxLegacyBlendMode *KXGfxLegacyBlendModeCreate(int32_t number);
// Index into the per-pixel ink functions of a blend-mode number.
uint32_t KXGfxLegacyBlendModeIndex(int32_t number);

#endif
