// Rasters (plain descriptions of pixel memory a caller owns), the library's
// bitmaps (pixels with a shared, reference-counted pixel block) and images
// (reference-counted bitmaps that patterns, image drawing and image caches
// hold).
#ifndef KX_GRAPHICS_LIBRARY_IMAGE_H
#define KX_GRAPHICS_LIBRARY_IMAGE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

enum KXGfxRasterFormat : uint32_t {
    kKXGfxRasterOpaque = 0,         // 32-bit, alpha byte ignored
    kKXGfxRasterPremultiplied = 1,  // 32-bit premultiplied alpha
    kKXGfxRasterStraight = 2,       // 32-bit straight alpha
    kKXGfxRasterAlpha = 3,          // 8-bit alpha only
};

// Pixel memory described by its caller: 32-bit pixels are 0xAARRGGBB words.
struct KXGfxRaster {
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t stride;  // bytes from one row to the next
    void *pixels;
};

enum KXGfxRasterMode { kKXGfxRasterReference = 0, kKXGfxRasterAdopt = 1, kKXGfxRasterCopy = 2 };

// A block of pixel memory shared by bitmaps; freed with KXMemoryDeallocate
// (adopted or allocated blocks) when the last bitmap lets go.
struct KXGfxPixelBlock {
    std::atomic<uint32_t> references;
    void *memory;
};

// Pixels of one of two layouts: 32-bit (opaque or premultiplied) or 8-bit
// alpha. `block` is none when the pixels belong to a caller.
struct KXGfxBitmap {
    bool alpha8 = false;
    bool opaque = false;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t stride = 0;
    uint8_t *pixels = nullptr;
    KXGfxPixelBlock *block = nullptr;
};

// The largest width or height the 2D library draws.
enum { kKXGfxMaximumDimension = 32767 };

// Checks a raster's description: known format, sizes within the library's
// limits, a stride that holds a row, a size that fits in memory, pixels
// given when there are any.
bool KXGfxRasterIsSound(const KXGfxRaster &raster);
// New pixels of the layout, uncleared; the stride is the row rounded up to
// a multiple of 4.
bool KXGfxBitmapAllocate(uint32_t width, uint32_t height, bool alpha8, bool opaque, KXGfxBitmap *bitmap);
// *to shares from's pixels.
void KXGfxBitmapShare(const KXGfxBitmap &from, KXGfxBitmap *to);
void KXGfxBitmapReset(KXGfxBitmap *bitmap);
// Sets up a bitmap for a raster: mode 0 references the caller's pixels, 1
// adopts them (freed with KXMemoryDeallocate), 2 copies them; straight alpha is
// premultiplied on the way in (and so never referenced).
bool KXGfxBitmapFromRaster(const KXGfxRaster &raster, int mode, KXGfxBitmap *bitmap);

struct KXGfxImage {
    KXGfxBitmap bitmap;
    uint8_t valid;
    std::atomic<uint32_t> references;
};

bool KXGfxImageCreateWithRaster(const KXGfxRaster &raster, int mode, KXGfxImage **out);
bool KXGfxImageCreateWithRasterNoCopy(const KXGfxRaster &raster, KXGfxImage **out);
bool KXGfxImageCreateWithRasterAndRelease(const KXGfxRaster &raster, KXGfxImage **out);
bool KXGfxImageCreateWithRasterCopy(const KXGfxRaster &raster, KXGfxImage **out);
// A new image sharing the bitmap's pixels.
bool KXGfxImageCreateWithSkBitmap(const KXGfxBitmap &bitmap, KXGfxImage **out);
KXGfxImage *KXGfxImageRetain(KXGfxImage *image);
void KXGfxImageRelease(KXGfxImage *image);
bool KXGfxImageIsValid(const KXGfxImage *image);
int32_t KXGfxImageGetWidth(const KXGfxImage *image);
int32_t KXGfxImageGetHeight(const KXGfxImage *image);
void KXGfxImageGetSize(const KXGfxImage *image, float *width, float *height);
bool KXGfxImageGetRaster(const KXGfxImage *image, KXGfxRaster *raster);
bool KXGfxImageGetPixel(const KXGfxImage *image, int32_t x, int32_t y, uint32_t *value);
bool KXGfxImageIsOpaque(const KXGfxImage *image);
bool KXGfxImageHasPartialAlpha(const KXGfxImage *image);

#endif
