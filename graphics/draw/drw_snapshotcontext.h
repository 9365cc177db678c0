// The drawing context of a snapshot: a screen drawing context over the
// snapshot's pixels that tells the objects drawn into it that they draw
// into a snapshot (GetType answers kKXDrawContextSnapshot).
#ifndef KX_GRAPHICS_DRAW_SNAPSHOTCONTEXT_H
#define KX_GRAPHICS_DRAW_SNAPSHOTCONTEXT_H

#include "graphics/draw/drw_gfxcontext.h"

class KXGfxSnapshotDrawContext : public KXGfxDrawContext {
public:
    explicit KXGfxSnapshotDrawContext(KXGfxContext *context) : KXGfxDrawContext(context) {}
    uint32_t GetType() override { return kKXDrawContextSnapshot; }
};

#endif
