// The pixels of a stack's window: opaque premultiplied ARGB at device
// resolution. Painting locks an area of it, as raw pixels for the
// compositor or as a library context for direct rendering; a window
// system shows the area once it is unlocked. Without a window system the
// surface is the window: tests and snapshots read its pixels.
#ifndef KX_PLATFORM_WINDOWS_SURFACE_H
#define KX_PLATFORM_WINDOWS_SURFACE_H

#include "foundation/fnd_geometry.h"
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"

#include <cstdint>

struct KXBitmap;
struct KXGfxContext;

class KXWindowSurface {
public:
    KXWindowSurface() = default;
    ~KXWindowSurface();
    KXWindowSurface(const KXWindowSurface &) = delete;
    KXWindowSurface &operator=(const KXWindowSurface &) = delete;

    // Gives the surface a size in device pixels; pixels inside both sizes
    // are kept, new ones are opaque black. False when memory runs out or a
    // side is 0 (the surface is then left as it was).
    bool Resize(uint32_t width, uint32_t height);
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    // The surface's pixels; null before the first Resize.
    const KXBitmap *GetPixels() const { return pixels; }

    // Locks the area cut to the surface: the raster describes its pixels
    // (its address is the locked area's top-left pixel) and locked
    // receives the area cut. False when nothing of it lies on the surface
    // or an area is locked already.
    bool LockPixels(const KXGfxIntRect &area, KXGfxRaster *raster, KXGfxIntRect *locked);
    void UnlockPixels(const KXGfxIntRect &locked, const KXGfxRaster &raster);
    // Locks the area as a library context over the whole surface, clipped
    // to the area cut to the surface; null on failure.
    KXGfxContext *LockGraphics(const KXGfxIntRect &area, KXGfxIntRect *locked);
    void UnlockGraphics(KXGfxContext *context, const KXGfxIntRect &locked);

    // What was painted so far: the number of paints and the device pixels
    // they covered, as the painter reports them.
    void NotePainted(uint64_t pixelCount);
    uint64_t GetPaintCount() const { return paintCount; }
    uint64_t GetPaintedPixels() const { return paintedPixels; }

private:
    bool Cut(const KXGfxIntRect &area, KXGfxIntRect *cut) const;

    KXBitmap *pixels = nullptr;
    bool locked = false;
    uint64_t paintCount = 0;
    uint64_t paintedPixels = 0;
};

#endif
