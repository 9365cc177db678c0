// The combiners' vector loops chosen by a test: the width (pixels per
// step) and whether the eight-pixel loops take the extended registers,
// for the life of a scope, and the loops a test compares.
#ifndef KX_TESTS_SUPPORT_INK_VECTOR_WIDTH_H
#define KX_TESTS_SUPPORT_INK_VECTOR_WIDTH_H

#include "graphics/pixels/pix_inkcombine.h"

#include <cstdint>

class VectorWidth {
public:
    explicit VectorWidth(uint32_t pixels, bool extended = false)
        : previous(KXInkSetVectorWidth(pixels)), previousExtended(KXInkUseExtendedRegisters(extended))
    {
    }
    ~VectorWidth()
    {
        KXInkSetVectorWidth(previous);
        KXInkUseExtendedRegisters(previousExtended);
    }
    VectorWidth(const VectorWidth &) = delete;
    VectorWidth &operator=(const VectorWidth &) = delete;
    // Whether the processor grants the width (and the registers) asked for.
    static bool Granted(uint32_t pixels, bool extended)
    {
        VectorWidth scope(pixels, extended);
        return KXInkSetVectorWidth(pixels) == pixels && KXInkUseExtendedRegisters(extended) == extended;
    }

private:
    uint32_t previous;
    bool previousExtended;
};

// Every loop of the combiners: pixel by pixel, four pixels, eight pixels,
// eight pixels in the extended registers.
struct KXInkVectorLoop {
    uint32_t width;
    bool extended;
};
constexpr KXInkVectorLoop kKXInkVectorLoops[] = {{1, false}, {4, false}, {8, false}, {8, true}};

#endif
