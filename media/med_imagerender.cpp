/*
 * Draws a library image through a transform into a new bitmap. The image's rectangle is mapped
 * first to find its bounds; those, rounded up, give the bitmap's sides unless the caller names a
 * size. A context laid directly over the bitmap's pixels then does the drawing. On success the
 * caller owns the bitmap, and on failure the out pointer is left unwritten.
 */
#include "media/med_imagerender.h"

#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_image.h"

#include <cmath>
#include <cstring>

namespace {

// A side of the bitmap from a float extent: the ceiling, truncated; false
// when it is not finite or past what the library draws.
bool WholeSide(float extent, uint32_t *side)
{
    float whole = std::ceil(extent);
    // Checked before the cast, since converting NaN or a value out of range to an integer is
    // undefined. An extent of 99.2 gives 100.
    if (!std::isfinite(whole) || whole < 0 || whole > float(kKXGfxMaximumDimension))
        return false;
    *side = uint32_t(whole);
    return true;
}

}  // namespace

KXGfxRect KXGfxTransformBounds(KXGfxRect rect, const KXGfxTransform &transform)
{
    return KXGfxRectStandardize(KXGfxTransformRect(rect, transform));
}

bool KXGfxImageRenderToBitmap(KXGfxImage *image, const KXGfxTransform &transform, int32_t quality,
                              const uint32_t *size, KXBitmap **bitmap)
{
    if (!KXGfxImageIsValid(image))
        return false;
    KXGfxRect source = {0, 0, float(KXGfxImageGetWidth(image)), float(KXGfxImageGetHeight(image))};
    KXGfxRect bounds = KXGfxTransformBounds(source, transform);
    uint32_t width = 0, height = 0;
    // The natural bounds must pass even when the caller names a size.
    if (!WholeSide(bounds.width, &width) || !WholeSide(bounds.height, &height))
        return false;
    KXGfxTransform placed = transform;
    if (size != nullptr) {
        if (bounds.width <= 0 || bounds.height <= 0 || size[0] > uint32_t(kKXGfxMaximumDimension) ||
            size[1] > uint32_t(kKXGfxMaximumDimension))
            return false;
        // Bounds of 50 by 20 fitted to 100 by 100 scale by 2 and 5. The check above keeps the
        // divisors above 0.
        KXGfxTransform fit = KXGfxTransformMakeScale(float(size[0]) / bounds.width, float(size[1]) / bounds.height);
        placed = KXGfxTransformConcat(fit, transform);
        width = size[0];
        height = size[1];
    }
    KXBitmap *made = nullptr;
    if (!KXBitmapCreate(width, height, &made))
        return false;
    KXBitmapClear(made);
    bool ok = true;
    // A side of 0 succeeds with an empty bitmap and needs no context.
    if (width != 0 && height != 0) {
        KXGfxContext *context = nullptr;
        ok = KXGfxContextCreateWithPixels(width, height, made->stride, made->pixels, true, &context);
        if (ok) {
            KXGfxContextConcatTransform(context, placed);
            ok = KXGfxContextDrawImage(context, image, source, quality);
        }
        KXGfxContextRelease(context);
    }
    if (!ok) {
        KXBitmapDestroy(made);
        return false;
    }
    // Runs after drawing, because it looks at the finished pixels.
    KXBitmapCheckTransparency(made);
    *bitmap = made;
    return true;
}
