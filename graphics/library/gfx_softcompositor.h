// The software compositor of the tile cache: each tile is a private copy
// of its pixels, and a frame blends tiles and solid colours straight into
// the locked pixels of the window surface with the combiner of each
// layer's ink (the surface's pixels are opaque, so the opaque-destination
// combiners serve).
#ifndef KX_GRAPHICS_LIBRARY_SOFTCOMPOSITOR_H
#define KX_GRAPHICS_LIBRARY_SOFTCOMPOSITOR_H

#include "foundation/fnd_geometry.h"
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"
#include "graphics/pixels/pix_inkcombine.h"

#include <cstdint>

struct KXGfxContext;
struct KXGfxRegion;
class KXWindowSurface;

struct KXSoftwareCompositor {
    uint32_t tileSize;
    KXWindowSurface *surface;  // the surface of the current frame
    KXGfxIntRect frame;        // the area locked for the current frame
    KXGfxIntRect bounds;       // the part of it being composited now
    KXGfxRaster target;        // its pixels; the address is the frame's top-left
    KXGfxIntRect clip;         // the area the current layer may touch
    KXInkCombiner combiner;
    uint32_t opacity;
    uint32_t *colorRow;        // tile-size pixels of one colour, made on first use
    uint32_t rowColor;
};

// A compositor for tiles of that size; null when memory runs out.
KXSoftwareCompositor *KXSoftwareCompositorCreate(uint32_t tileSize);
void KXSoftwareCompositorDestroy(KXSoftwareCompositor *compositor);
// Copies a tile's pixels (n x n, rows stride bytes apart) into a new
// block; null when memory runs out.
uint32_t *KXSoftwareCompositorCreateTile(KXSoftwareCompositor *compositor, const uint8_t *source, uint32_t stride);
void KXSoftwareCompositorDestroyTile(KXSoftwareCompositor *compositor, uint32_t *tile);
// Locks the bounding box of the dirty region on the surface; false when
// nothing can be locked (no composite call may follow then).
bool KXSoftwareCompositorBeginFrame(KXSoftwareCompositor *compositor, KXWindowSurface *surface,
                                    const KXGfxRegion *dirty);
bool KXSoftwareCompositorEndFrame(KXSoftwareCompositor *compositor);
// Limits what follows to a part of the frame (cut to the frame), until
// the next call or the frame's end.
void KXSoftwareCompositorSetBounds(KXSoftwareCompositor *compositor, const KXGfxIntRect &bounds);
// The layer's clip (cut to the frame's bounds), opacity and ink (0..49).
bool KXSoftwareCompositorBeginLayer(KXSoftwareCompositor *compositor, const KXGfxIntRect &clip, uint32_t opacity,
                                    uint32_t ink);
bool KXSoftwareCompositorEndLayer(KXSoftwareCompositor *compositor);
// Blends one tile, or one cell of a premultiplied colour, whose top-left
// pixel lies at (x, y) on the surface, within the clip.
bool KXSoftwareCompositorCompositeTile(KXSoftwareCompositor *compositor, int32_t x, int32_t y,
                                       const uint32_t *tile);
bool KXSoftwareCompositorCompositeColor(KXSoftwareCompositor *compositor, int32_t x, int32_t y, uint32_t color);
// A drawing context over the frame's locked pixels, placed in the
// surface's pixels, for layers drawn straight onto what is composed; the
// caller releases it before the frame ends. False when none can be made.
bool KXSoftwareCompositorCreateContext(KXSoftwareCompositor *compositor, KXGfxContext **out);

#endif
