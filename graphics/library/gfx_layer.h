// Layers of a graphics context: offscreen premultiplied bitmaps that
// collect drawing and composite into the layer below when they end, with
// drop shadows, glows, inner shadows and colour overlays made from the
// layer's alpha.
#ifndef KX_GRAPHICS_LIBRARY_LAYER_H
#define KX_GRAPHICS_LIBRARY_LAYER_H

#include "graphics/library/gfx_blurmask.h"
#include "graphics/library/gfx_context.h"

enum KXGfxLayerEffectMode {
    kKXGfxLayerEffectOuter,
    kKXGfxLayerEffectInner,
    kKXGfxLayerEffectInvertedInner,
    kKXGfxLayerEffectKnockOut,
};

void KXGfxContextBeginLayer(KXGfxContext *context, bool force);
void KXGfxContextBeginLayerWithEffects(KXGfxContext *context, const KXGfxRect &rect, const KXGfxLayerEffects &effects);
void KXGfxContextEndLayer(KXGfxContext *context);
// Draws a popped layer with its effects into the current canvas.
void KXGfxContextCompositeLayer(KXGfxContext *context, KXGfxLayer *layer, const KXGfxLayerEffects &effects);
void KXGfxContextRenderLayerEffect(KXGfxContext *context, const KXGfxAlphaMask &source, float size_x, float size_y,
                                   float x_offset, float y_offset, float spread, KXGfxLayerEffectMode mode,
                                   uint32_t color, int32_t blend);
// Paints a mask, moved by (dx, dy), in the fill colour.
void KXGfxContextDrawMask(KXGfxContext *context, const KXGfxAlphaMask &mask, int32_t dx, int32_t dy);

#endif
