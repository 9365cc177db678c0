// Tiles as private pixel copies, blended into the window surface's locked
// pixels through the opaque-destination ink combiners.
#include "graphics/library/gfx_softcompositor.h"

#include "foundation/fnd_memory.h"
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_region.h"
#include "platform/windows/win_surface.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

// The edges are added in 64 bits, so a rectangle near the end of the 32-bit range does not wrap.
// For example (0, 0, 10, 10) and (6, 4, 10, 10) give (6, 4, 4, 6). Without overlap both sizes are
// zero, so callers may test either.
KXGfxIntRect Intersect(const KXGfxIntRect &a, const KXGfxIntRect &b)
{
    int64_t left = std::max<int64_t>(a.x, b.x);
    int64_t top = std::max<int64_t>(a.y, b.y);
    int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (right <= left || bottom <= top)
        return KXGfxIntRect{int32_t(left), int32_t(top), 0, 0};
    return KXGfxIntRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

// Whether the rectangle lies inside the outer one (an empty one anywhere).
[[maybe_unused]] bool Inside(const KXGfxIntRect &r, const KXGfxIntRect &outer)
{
    // Used in assertions alone, which is why it may be unused when they are compiled out.
    return r.width == 0 || r.height == 0 ||
           (r.x >= outer.x && r.y >= outer.y && int64_t(r.x) + r.width <= int64_t(outer.x) + outer.width &&
            int64_t(r.y) + r.height <= int64_t(outer.y) + outer.height);
}

uint8_t *TargetAt(KXSoftwareCompositor *c, int32_t x, int32_t y)
{
    assert(x >= c->frame.x && y >= c->frame.y && x - c->frame.x < c->frame.width &&
           y - c->frame.y < c->frame.height && "a composited pixel lies outside the locked frame");
    // The raster starts at the frame's corner, not the surface's. With the frame at (100, 50) and
    // a stride of 4096, pixel (103, 52) lies 2 * 4096 + 3 * 4 = 8204 bytes in.
    return static_cast<uint8_t *>(c->target.pixels) + size_t(y - c->frame.y) * c->target.stride +
           size_t(x - c->frame.x) * 4;
}

}  // namespace

KXSoftwareCompositor *KXSoftwareCompositorCreate(uint32_t tileSize)
{
    assert(tileSize != 0 && "a compositor needs a tile size");
    void *block;
    if (!KXMemoryNew(sizeof(KXSoftwareCompositor), &block))
        return nullptr;
    auto *compositor = static_cast<KXSoftwareCompositor *>(block);
    // The other fields are not set here, yet colorRow may be handed to the deallocator by the
    // first frame or by the destroy call, so the block has to start out zeroed.
    compositor->tileSize = tileSize;
    return compositor;
}

// Tiles are not tracked by the compositor; their holder must free them with
// KXSoftwareCompositorDestroyTile.
void KXSoftwareCompositorDestroy(KXSoftwareCompositor *compositor)
{
    if (compositor == nullptr)
        return;
    KXMemoryDeallocate(compositor->colorRow);
    KXMemoryDelete(compositor);
}

uint32_t *KXSoftwareCompositorCreateTile(KXSoftwareCompositor *compositor, const uint8_t *source, uint32_t stride)
{
    uint32_t n = compositor->tileSize;
    void *block;
    if (!KXMemoryAllocate(size_t(n) * n * 4, &block))
        return nullptr;
    auto *tile = static_cast<uint32_t *>(block);
    // Copying by rows drops whatever padding the source stride holds. The tile ends up packed at n
    // * 4 bytes a row, the stride KXSoftwareCompositorCompositeTile passes on.
    for (uint32_t row = 0; row < n; row++)
        memcpy(tile + size_t(row) * n, source + size_t(row) * stride, size_t(n) * 4);
    return tile;
}

void KXSoftwareCompositorDestroyTile(KXSoftwareCompositor *, uint32_t *tile)
{
    KXMemoryDeallocate(tile);
}

bool KXSoftwareCompositorBeginFrame(KXSoftwareCompositor *compositor, KXWindowSurface *surface,
                                    const KXGfxRegion *dirty)
{
    KXGfxIntRect area{0, 0, 0, 0};
    if (dirty != nullptr)
        area = KXGfxIntRectFromBounds(KXGfxRegionGetBounds(dirty));
    KXGfxIntRect locked;
    KXGfxRaster raster;
    // The area locked may differ from the one asked for, so everything below goes by the answer in
    // locked. On failure the compositor is left as it was, still without a surface.
    if (!surface->LockPixels(area, &raster, &locked))
        return false;
    compositor->surface = surface;
    compositor->target = raster;
    KXMemoryDeallocate(compositor->colorRow);
    compositor->colorRow = nullptr;
    compositor->rowColor = 0;
    compositor->frame = locked;
    // The frame starts with the state that KXSoftwareCompositorEndLayer returns to: the whole
    // frame, source-over, full opacity.
    compositor->bounds = locked;
    compositor->clip = locked;
    compositor->combiner = KXCombineSrcOver;
    compositor->opacity = 255;
    return true;
}

bool KXSoftwareCompositorEndFrame(KXSoftwareCompositor *compositor)
{
    assert(compositor->surface != nullptr);
    compositor->surface->UnlockPixels(compositor->frame, compositor->target);
    // A null surface marks that no frame is open, which the assertions of the other calls test.
    compositor->surface = nullptr;
    return true;
}

void KXSoftwareCompositorSetBounds(KXSoftwareCompositor *compositor, const KXGfxIntRect &bounds)
{
    assert(compositor->surface != nullptr && "compositor bounds set outside a frame");
    compositor->bounds = Intersect(compositor->frame, bounds);
    // The clip is reset as well, so bounds must be set before a layer begins; setting them inside
    // one would lose the layer's clip.
    compositor->clip = compositor->bounds;
}

bool KXSoftwareCompositorBeginLayer(KXSoftwareCompositor *compositor, const KXGfxIntRect &clip, uint32_t opacity,
                                    uint32_t ink)
{
    assert(ink < kKXInkCount && "a layer's ink is none of the inks");
    assert(compositor->surface != nullptr && "a compositor layer begun outside a frame");
    // Cutting to the bounds, which already lie inside the frame, keeps the clip within the locked
    // pixels.
    compositor->clip = Intersect(compositor->bounds, clip);
    compositor->opacity = opacity;
    // The combiners for opaque destinations follow the general ones in the table: with 50 inks,
    // ink 3 uses entry 53.
    compositor->combiner = KXInkCombiners[kKXInkCount + ink];
    return true;
}

bool KXSoftwareCompositorEndLayer(KXSoftwareCompositor *compositor)
{
    // Layers do not nest: the defaults come back, not the state of an earlier layer.
    compositor->clip = compositor->bounds;
    compositor->opacity = 255;
    compositor->combiner = KXCombineSrcOver;
    return true;
}

bool KXSoftwareCompositorCompositeTile(KXSoftwareCompositor *compositor, int32_t x, int32_t y,
                                       const uint32_t *tile)
{
    assert(compositor->surface != nullptr && "a tile composited outside a frame");
    assert(Inside(compositor->clip, compositor->frame) && "the compositor's clip reaches past its locked frame");
    int32_t n = int32_t(compositor->tileSize);
    KXGfxIntRect r = Intersect(KXGfxIntRect{x, y, n, n}, compositor->clip);
    if (r.width == 0 || r.height == 0)
        return true;
    // Skips the part of the tile cut off above and to the left. A 256-pixel tile at (-10, -20)
    // with the clip starting at (0, 0) begins 20 * 256 + 10 = 5130 pixels in.
    const uint32_t *source = tile + size_t(r.y - y) * size_t(n) + size_t(r.x - x);
    compositor->combiner(TargetAt(compositor, r.x, r.y), int32_t(compositor->target.stride), source, n * 4,
                         uint32_t(r.width), uint32_t(r.height), compositor->opacity);
    return true;
}

bool KXSoftwareCompositorCompositeColor(KXSoftwareCompositor *compositor, int32_t x, int32_t y, uint32_t color)
{
    assert(compositor->surface != nullptr && "a colour tile composited outside a frame");
    assert(Inside(compositor->clip, compositor->frame) && "the compositor's clip reaches past its locked frame");
    uint32_t n = compositor->tileSize;
    bool fresh = compositor->colorRow == nullptr;
    if (fresh) {
        void *row;
        if (!KXMemoryAllocate(size_t(n) * 4, &row))
            return false;
        compositor->colorRow = static_cast<uint32_t *>(row);
    }
    // A new row holds undefined pixels and must be filled even when the colour equals the
    // remembered one, as colour 0 would after KXSoftwareCompositorBeginFrame.
    if (fresh || color != compositor->rowColor) {
        std::fill(compositor->colorRow, compositor->colorRow + n, color);
        compositor->rowColor = color;
    }
    KXGfxIntRect r = Intersect(KXGfxIntRect{x, y, int32_t(n), int32_t(n)}, compositor->clip);
    // The one row serves each line of the cell, and always from its start, since its pixels are
    // alike wherever the clip cuts. An empty overlap runs no pass.
    for (int32_t i = 0; i < r.height; i++)
        compositor->combiner(TargetAt(compositor, r.x, r.y + i), int32_t(compositor->target.stride),
                             compositor->colorRow, int32_t(n) * 4, uint32_t(r.width), 1, compositor->opacity);
    return true;
}

bool KXSoftwareCompositorCreateContext(KXSoftwareCompositor *compositor, KXGfxContext **out)
{
    assert(compositor->surface != nullptr && "a context over the compositor's pixels made outside a frame");
    const KXGfxIntRect &frame = compositor->frame;
    // The surface's pixels are opaque, as the opaque-destination combiners
    // take them.
    if (!KXGfxContextCreateWithPixels(uint32_t(frame.width), uint32_t(frame.height), compositor->target.stride,
                                      compositor->target.pixels, false, out))
        return false;
    // The context's origin is the frame's corner. Shifting back by it lets callers draw in surface
    // coordinates: with the frame at (100, 50), point (103, 52) lands on pixel (3, 2).
    KXGfxContextTranslate(*out, -float(frame.x), -float(frame.y));
    return true;
}
