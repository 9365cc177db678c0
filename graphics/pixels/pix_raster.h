// Pixel, mask and region services for engine code that handles pixels
// outside the graphics library's drawing contexts: single-pixel operations,
// clearing and masking raster memory, conversions between 1-bit masks,
// 8-bit masks and the alpha channel, regions in the engine's own rectangle
// type, and holders that convert text between the system code page and
// UTF-16.
#ifndef KX_GRAPHICS_PIXELS_RASTER_H
#define KX_GRAPHICS_PIXELS_RASTER_H

#include "foundation/fnd_geometry.h"
#include "graphics/library/gfx_image.h"
#include "graphics/library/gfx_region.h"
#include "graphics/pixels/pix_inkpixel.h"

#include <cstdint>

// ---- single pixels ----------------------------------------------------------------

// Each colour channel of a straight-alpha pixel becomes R(c * alpha).
uint32_t KXColorPremultiply(uint32_t pixel);

// ---- raster memory ----------------------------------------------------------------

// Sets the part of the rectangle inside the raster to 0.
void KXRasterClearRect(KXGfxRaster *raster, KXGfxIntRect rect);
// Makes an opaque 32-bit raster premultiplied under an 8-bit mask whose
// top-left pixel lies at (offset_x, offset_y): pixels outside the mask are
// cleared, pixels under it take the mask byte as their alpha.
void KXRasterApplyMask(KXGfxRaster *raster, const KXGfxRaster &mask, int32_t offset_x, int32_t offset_y);
// Mask 0 clears a pixel, 255 makes it opaque, m between scales it by m / 255
// with alpha m.
void KXRasterMultiplyByAlphaMask(uint32_t *pixels, uint32_t stride, const uint8_t *mask, uint32_t mask_stride,
                                 uint32_t width, uint32_t height);
void KXRasterExtractAlpha(const uint32_t *pixels, uint32_t stride, uint8_t *mask, uint32_t mask_stride,
                          uint32_t width, uint32_t height);
// A set bit of the 1-bit mask (most significant bit leftmost, starting at
// bit first_bit of each row's first byte) makes its pixel opaque, a clear
// bit clears it.
void KXMonoMaskToAlpha(uint32_t *pixels, uint32_t stride, const uint8_t *mask, uint32_t mask_stride,
                       uint32_t first_bit, uint32_t width, uint32_t height);
// Writes a 1-bit mask: a bit is set when its pixel's alpha exceeds the
// threshold.
void KXAlphaToMonoMask(const uint32_t *pixels, uint32_t stride, uint8_t *mask, uint32_t mask_stride,
                       uint32_t width, uint32_t height, uint32_t threshold);

// ---- regions ------------------------------------------------------------------------

typedef KXGfxRegion KXRegion;
typedef bool (*KXRegionCallback)(void *user_data, const KXRectangle *rect);

KXGfxIntRect KXRectangleToGfxIntRect(const KXRectangle &r);
KXRectangle KXRectangleFromGfxIntRect(const KXGfxIntRect &r);

bool KXRegionCreate(KXRegion **out);
void KXRegionDestroy(KXRegion *region);
// All zero for no region.
KXRectangle KXRegionGetBounds(const KXRegion *region);
bool KXRegionIsEmpty(const KXRegion *region);
bool KXRegionSetEmpty(KXRegion *region);
bool KXRegionSetRect(KXRegion *region, const KXRectangle &rect);
bool KXRegionIncludeRect(KXRegion *region, const KXRectangle &rect);
bool KXRegionIncludeRegion(KXRegion *region, const KXRegion *other);
// Unites the integer bounds of the rectangle mapped through the transform.
bool KXRegionIncludeTransformedRect(KXRegion *region, const KXGfxTransform &transform, const KXRectangle &rect);
bool KXRegionTransform(const KXRegion *region, const KXGfxTransform &transform, KXRegion **out);
bool KXRegionForEachRect(const KXRegion *region, KXRegionCallback callback, void *user_data);
// target = a united with b; target is unchanged when a step fails.
bool KXRegionUnion(KXRegion *target, const KXRegion *a, const KXRegion *b);

// ---- text holders -------------------------------------------------------------------

// A converted text owned by the holder's owner, freed with
// KXMemoryDeallocate; none when the conversion could not allocate.
struct KXWideTextHolder {
    uint16_t *text = nullptr;
};
struct KXAnsiTextHolder {
    char *text = nullptr;
};

// System code-page text to UTF-16: length in bytes, or -1 for a
// NUL-terminated text (the terminator is then converted too). An explicit
// length gives exactly that many units, with no terminator added.
KXWideTextHolder KXAnsiToWide(const char *text, int32_t length);
// NUL-terminated UTF-16 to system code-page text, always NUL-terminated;
// units the code page lacks become '?'.
KXAnsiTextHolder KXWideToAnsi(const uint16_t *text);

#endif
