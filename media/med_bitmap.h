// The engine's pixel records: the 32-bit raster bitmap (0xAARRGGBB words,
// straight or premultiplied alpha as its holder knows), the 8-bit palette
// bitmap, and the small operations on both: creation, copying, clearing,
// blitting, transparency bookkeeping, alpha conversion and conversion
// between the two forms.
#ifndef KX_MEDIA_BITMAP_H
#define KX_MEDIA_BITMAP_H

#include "foundation/fnd_color.h"
#include "foundation/fnd_geometry.h"

#include <cstddef>
#include <cstdint>

struct KXBitmap {
    uint32_t width;
    uint32_t height;
    uint32_t stride;          // bytes from one row to the next
    uint8_t *pixels;          // height x stride bytes of 32-bit words
    uint8_t has_transparency; // some pixel has alpha below 255
    uint8_t has_partial_alpha; // some pixel has alpha strictly between 0 and 255
};

struct KXIndexedBitmap {
    uint32_t width;
    uint32_t height;
    uint32_t stride;          // equal to the width
    uint8_t *pixels;          // width x height colour indexes
    uint32_t color_count;
    uint32_t transparent_index; // 256 for none
    KXColor *colors;
};

const uint32_t KXnotransparentindex = 256;

// Largest number of pixels a bitmap may have, whatever a file claims
// (1 GiB of pixel words by default).
extern uint64_t KXbitmapmaxpixels;

// Whether width x height pixels of 4 bytes fit the pixel cap and size_t;
// the byte count goes to *bytes when given.
bool KXBitmapSizeIsValid(uint32_t width, uint32_t height, size_t *bytes);

inline uint32_t *KXBitmapRow(const KXBitmap *bitmap, uint32_t y)
{
    return reinterpret_cast<uint32_t *>(bitmap->pixels + size_t(y) * bitmap->stride);
}

// ---- records ------------------------------------------------------------

bool KXBitmapCreate(uint32_t width, uint32_t height, KXBitmap **bitmap);
bool KXBitmapAllocateRecord(KXBitmap **bitmap);
void KXBitmapDestroy(KXBitmap *bitmap);
// Frees the record only (the pixels belong to someone else).
void KXBitmapDestroyRecord(KXBitmap *bitmap);
bool KXBitmapCopy(const KXBitmap *source, KXBitmap **copy);
bool KXBitmapCopyRect(const KXBitmap *source, const KXRectangle &rectangle, KXBitmap **copy);

// ---- pixels -------------------------------------------------------------

void KXBitmapClear(KXBitmap *bitmap);
void KXBitmapClearRect(KXBitmap *bitmap, const KXRectangle &rectangle);
void KXBitmapFill(KXBitmap *bitmap, uint32_t pixel);
uint32_t KXBitmapGetPixel(const KXBitmap *bitmap, int32_t x, int32_t y);
void KXBitmapSetPixel(KXBitmap *bitmap, int32_t x, int32_t y, uint32_t pixel);
void KXBitmapBlit(const KXBitmap *source, KXBitmap *destination, int32_t source_x, int32_t source_y,
                  int32_t destination_x, int32_t destination_y, int32_t width, int32_t height);
// A 1-bit mask, most significant bit first: 1 where alpha > threshold.
void KXBitmapExtractMask(const KXBitmap *bitmap, uint8_t *mask, uint32_t mask_stride, uint8_t threshold);

// ---- transparency -------------------------------------------------------

void KXBitmapCheckTransparency(KXBitmap *bitmap);
bool KXBitmapHasTransparency(const KXBitmap *bitmap);
bool KXBitmapGetTransparency(const KXBitmap *bitmap, bool *partial);
// Sets the alpha of straight pixels from bytes, one a pixel, each row of
// the bytes min(length / height, width) long; rows of the bytes shorter
// than the bitmap's leave the rest of the row alone. With mask set any
// nonzero byte gives 255. The transparency flags are recomputed.
void KXBitmapSetAlphaFromBytes(KXBitmap *bitmap, const uint8_t *bytes, uint32_t length, bool mask);
void KXBitmapPremultiply(KXBitmap *bitmap);
void KXBitmapUnpremultiply(KXBitmap *bitmap);
uint32_t KXPixelPremultiply(uint32_t pixel);
uint32_t KXPixelUnpremultiply(uint32_t pixel);

// ---- indexed bitmaps ----------------------------------------------------

bool KXIndexedBitmapCreate(uint32_t width, uint32_t height, KXIndexedBitmap **indexed);
void KXIndexedBitmapDestroy(KXIndexedBitmap *indexed);
bool KXIndexedBitmapHasTransparentIndex(const KXIndexedBitmap *indexed);
bool KXIndexedBitmapAddTransparentIndex(KXIndexedBitmap *indexed);
// An exact palette copy: at most 256 opaque colours and no partial alpha.
// Fully transparent pixels take index 0 when transparent_to_zero is set,
// else a transparent entry.
bool KXBitmapToIndexedExact(const KXBitmap *bitmap, bool transparent_to_zero, KXIndexedBitmap **indexed);
bool KXIndexedBitmapToBitmap(const KXIndexedBitmap *indexed, KXBitmap **bitmap);


// ---- the graphics library's rasters and images --------------------------

struct KXGfxRaster;
struct KXGfxImage;
struct KXImageFrame;

// Describes the bitmap's pixels as a raster (which points at them): opaque
// without transparency, else premultiplied or straight as the caller says.
void KXBitmapDescribeRaster(KXGfxRaster *raster, const KXBitmap *bitmap, bool premultiplied);
// Fills a record over a raster's pixels, which the record does not own;
// both transparency flags are set for any format but the opaque one.
void KXBitmapFromRaster(KXBitmap *bitmap, const KXGfxRaster &raster);
// Hands the frame's pixels to a new graphics-library image, premultiplying
// straight pixels in place; on success the frame's bitmap record is freed
// and its field cleared, on failure nothing changes.
bool KXBitmapConvertToGfxImage(KXImageFrame *frame, bool premultiplied, KXGfxImage **image);

#endif
