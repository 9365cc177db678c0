// A window's pixels in memory, locked area by area for painting.
#include "platform/windows/win_surface.h"

#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_foundation.h"
#include "media/med_bitmap.h"

#include <algorithm>
#include <cassert>

namespace {

const uint32_t kKXOpaqueBlack = 0xFF000000u;

}  // namespace

KXWindowSurface::~KXWindowSurface()
{
    // A raster or context handed out by a lock points into these pixels, so the surface must
    // outlive each lock.
    assert(!locked);
    KXBitmapDestroy(pixels);
}

bool KXWindowSurface::Resize(uint32_t width, uint32_t height)
{
    // Refused while locked, because the holder of the lock has the address of the present pixels.
    if (width == 0 || height == 0 || locked)
        return false;
    if (pixels != nullptr && pixels->width == width && pixels->height == height)
        return true;
    // The new bitmap is complete before the old one is given up, so a failure leaves the surface
    // as it was. Going from 100 by 50 to 80 by 60 copies 80 by 50 and leaves ten black rows below.
    KXBitmap *fresh;
    if (!KXBitmapSizeIsValid(width, height, nullptr) || !KXBitmapCreate(width, height, &fresh))
        return false;
    KXBitmapFill(fresh, kKXOpaqueBlack);
    if (pixels != nullptr) {
        KXBitmapBlit(pixels, fresh, 0, 0, 0, 0, std::min(width, pixels->width), std::min(height, pixels->height));
        KXBitmapDestroy(pixels);
    }
    pixels = fresh;
    return true;
}

uint32_t KXWindowSurface::GetWidth() const
{
    return pixels != nullptr ? pixels->width : 0;
}

uint32_t KXWindowSurface::GetHeight() const
{
    return pixels != nullptr ? pixels->height : 0;
}

// Refuses while an area is locked, which keeps both kinds of lock to one at a time. The sums are
// made in 64 bits so that a far position plus a size cannot overflow. On a surface 100 wide, x -10
// with width 30 gives 0 to 20.
bool KXWindowSurface::Cut(const KXGfxIntRect &area, KXGfxIntRect *cut) const
{
    if (pixels == nullptr || locked)
        return false;
    int64_t left = std::max<int64_t>(area.x, 0);
    int64_t top = std::max<int64_t>(area.y, 0);
    int64_t right = std::min<int64_t>(int64_t(area.x) + area.width, pixels->width);
    int64_t bottom = std::min<int64_t>(int64_t(area.y) + area.height, pixels->height);
    if (right <= left || bottom <= top)
        return false;
    *cut = KXGfxIntRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    return true;
}

void KXWindowSurface::NotePainted(uint64_t pixelCount)
{
    paintCount++;
    paintedPixels += pixelCount;
}

bool KXWindowSurface::LockPixels(const KXGfxIntRect &area, KXGfxRaster *raster, KXGfxIntRect *cut)
{
    if (!Cut(area, cut))
        return false;
    raster->format = kKXGfxRasterOpaque;
    raster->width = uint32_t(cut->width);
    raster->height = uint32_t(cut->height);
    raster->stride = pixels->stride;
    // Whole rows by the stride, then four bytes for each pixel. The stride stays the full
    // surface's, so the raster's rows are not packed.
    raster->pixels = pixels->pixels + size_t(cut->y) * pixels->stride + size_t(cut->x) * 4;
    locked = true;
    return true;
}

void KXWindowSurface::UnlockPixels(const KXGfxIntRect &, const KXGfxRaster &)
{
    assert(locked);
    locked = false;
}

KXGfxContext *KXWindowSurface::LockGraphics(const KXGfxIntRect &area, KXGfxIntRect *cut)
{
    if (!Cut(area, cut))
        return nullptr;
    KXGfxContext *context = nullptr;
    // The context covers the whole surface, so that drawing keeps the window's coordinates; only
    // the clip holds it to the area. The lock is taken after nothing more can fail.
    if (!KXGfxContextCreateWithPixels(pixels->width, pixels->height, pixels->stride, pixels->pixels, false,
                                      &context))
        return nullptr;
    KXGfxContextClipToRect(context, float(cut->x), float(cut->y), float(cut->width), float(cut->height));
    locked = true;
    return context;
}

void KXWindowSurface::UnlockGraphics(KXGfxContext *context, const KXGfxIntRect &)
{
    assert(locked);
    KXGfxContextRelease(context);
    locked = false;
}
