/*
 * Turns pixel memory described by a caller into bitmaps, and wraps bitmaps in counted images. A
 * raster is checked first, then referenced, adopted or copied into a bitmap, with straight alpha
 * premultiplied on the way; the image constructors here then share that bitmap's pixels. Two
 * counts are at work: one on the pixel block, shared by bitmaps, and one on the image. The last
 * bitmap holding a block frees the memory, while referenced pixels have no block and stay the
 * caller's, so they must outlive the bitmaps pointing at them.
 */
#include "graphics/library/gfx_image.h"

#include "foundation/fnd_memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

size_t BytesPerPixel(uint32_t format)
{
    return format == kKXGfxRasterAlpha ? 1 : 4;
}

KXGfxPixelBlock *BlockCreate(void *memory)
{
    // On failure the memory is not freed here; it stays with the function that called.
    KXGfxPixelBlock *block = new (std::nothrow) KXGfxPixelBlock;
    if (block == nullptr)
        return nullptr;
    block->references.store(1);
    block->memory = memory;
    return block;
}

void BlockRelease(KXGfxPixelBlock *block)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. A
    // null block stands for pixels owned by a caller, and nothing is freed.
    if (block != nullptr && block->references.fetch_sub(1) == 1) {
        KXMemoryDeallocate(block->memory);
        delete block;
    }
}

// Premultiplies one row of straight-alpha pixels, two channels at a time,
// with the exact rounding of c * a / 255.
void PremultiplyRow(const uint32_t *source, uint32_t *destination, uint32_t width)
{
    for (uint32_t x = 0; x < width; x++) {
        uint32_t p = source[x];
        uint32_t a = p >> 24;
        // Red and blue sit in separate 16-bit lanes. The largest lane value is 255 * 255 + 128 =
        // 65153, and adding its high byte gives 65407, so nothing carries into the neighbour. For
        // c = 200, a = 128: 25600 + 128 = 25728, plus 100 is 25828, and >> 8 gives 100.
        uint32_t rb = (p & 0x00FF00FFu) * a + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        uint32_t g = ((p >> 8) & 0xFFu) * a + 0x80u;
        g = ((g + (g >> 8)) >> 8) & 0xFFu;
        destination[x] = (a << 24) | rb | (g << 8);
    }
}

} // namespace

bool KXGfxRasterIsSound(const KXGfxRaster &raster)
{
    if (raster.format > kKXGfxRasterAlpha)
        return false;
    if (raster.width > kKXGfxMaximumDimension || raster.height > kKXGfxMaximumDimension)
        return false;
    size_t row = size_t(raster.width) * BytesPerPixel(raster.format);
    if (raster.stride < row)
        return false;
    // Tested by division, because the product stride * height could itself wrap where size_t is 32
    // bits.
    if (raster.height != 0 && size_t(raster.stride) > std::numeric_limits<size_t>::max() / raster.height)
        return false;
    if (raster.format != kKXGfxRasterAlpha && raster.stride % 4 != 0)
        return false;  // 32-bit rows must start on whole words
    // Null pixels pass only when the raster has no area.
    return raster.pixels != nullptr || raster.width == 0 || raster.height == 0;
}

bool KXGfxBitmapAllocate(uint32_t width, uint32_t height, bool alpha8, bool opaque, KXGfxBitmap *bitmap)
{
    if (width > kKXGfxMaximumDimension || height > kKXGfxMaximumDimension)
        return false;
    // An alpha row of 5 pixels takes 8 bytes; a 32-bit row is already a multiple of 4. With both
    // sides at most 32767, the largest size is 131068 * 32767 = 4294705156 bytes, which still fits
    // in 32 bits.
    size_t stride = (size_t(width) * (alpha8 ? 1 : 4) + 3) & ~size_t(3);
    size_t bytes = stride * height;
    void *memory;
    // An empty bitmap still gets a one-byte allocation, so its block and pixel pointer are set up
    // like those of others.
    if (!KXMemoryAllocate(bytes == 0 ? 1 : bytes, &memory))
        return false;
    KXGfxPixelBlock *block = BlockCreate(memory);
    if (block == nullptr) {
        KXMemoryDeallocate(memory);
        return false;
    }
    // The old pixels are let go only once the new ones exist, so a failure leaves *bitmap as it
    // was.
    KXGfxBitmapReset(bitmap);
    bitmap->alpha8 = alpha8;
    bitmap->opaque = opaque && !alpha8;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = stride;
    bitmap->pixels = static_cast<uint8_t *>(memory);
    bitmap->block = block;
    return true;
}

void KXGfxBitmapShare(const KXGfxBitmap &from, KXGfxBitmap *to)
{
    if (&from == to)
        return;
    // The new reference is taken before the old one is dropped: if both bitmaps already share one
    // block, resetting first could free it.
    if (from.block != nullptr)
        from.block->references.fetch_add(1);
    KXGfxBitmapReset(to);
    *to = from;
}

void KXGfxBitmapReset(KXGfxBitmap *bitmap)
{
    BlockRelease(bitmap->block);
    *bitmap = KXGfxBitmap();
}

bool KXGfxBitmapFromRaster(const KXGfxRaster &raster, int mode, KXGfxBitmap *bitmap)
{
    if (!KXGfxRasterIsSound(raster) || mode < kKXGfxRasterReference || mode > kKXGfxRasterCopy)
        return false;
    bool alpha8 = raster.format == kKXGfxRasterAlpha;
    bool opaque = raster.format == kKXGfxRasterOpaque;
    // Straight alpha is never referenced: the caller's pixels stay as given.
    if (raster.format == kKXGfxRasterStraight && mode == kKXGfxRasterReference)
        mode = kKXGfxRasterCopy;

    KXGfxBitmap result;
    result.alpha8 = alpha8;
    result.opaque = opaque;
    result.width = raster.width;
    result.height = raster.height;
    result.stride = raster.stride;
    if (mode == kKXGfxRasterReference) {
        result.pixels = static_cast<uint8_t *>(raster.pixels);
    } else if (mode == kKXGfxRasterAdopt) {
        // The block takes over the caller's memory. If it cannot be made, the memory has not been
        // touched and remains the caller's.
        result.block = BlockCreate(raster.pixels);
        if (result.block == nullptr)
            return false;
        result.pixels = static_cast<uint8_t *>(raster.pixels);
    } else if (!KXGfxBitmapAllocate(raster.width, raster.height, alpha8, opaque, &result)) {
        return false;
    }

    const uint8_t *source = static_cast<const uint8_t *>(raster.pixels);
    // Only copied or adopted pixels get here. For adopted ones source and destination are the same
    // rows, which works because each pixel is read before it is written.
    if (raster.format == kKXGfxRasterStraight) {
        for (uint32_t y = 0; y < raster.height; y++)
            PremultiplyRow(reinterpret_cast<const uint32_t *>(source + size_t(y) * raster.stride),
                           reinterpret_cast<uint32_t *>(result.pixels + y * result.stride), raster.width);
    } else if (mode == kKXGfxRasterCopy) {
        // Rows are copied singly, without their padding, since the strides can differ: 5 alpha
        // pixels at stride 16 land at stride 8.
        size_t row = size_t(raster.width) * BytesPerPixel(raster.format);
        for (uint32_t y = 0; y < raster.height; y++)
            std::memcpy(result.pixels + y * result.stride, source + size_t(y) * raster.stride, row);
    }
    // The reference held by result passes to *bitmap by plain assignment, so the count stays
    // unchanged.
    KXGfxBitmapReset(bitmap);
    *bitmap = result;
    return true;
}

bool KXGfxImageCreateWithRaster(const KXGfxRaster &raster, int mode, KXGfxImage **out)
{
    KXGfxBitmap bitmap;
    if (!KXGfxBitmapFromRaster(raster, mode, &bitmap))
        return false;
    bool created = KXGfxImageCreateWithSkBitmap(bitmap, out);
    if (!created && mode == kKXGfxRasterAdopt && bitmap.block != nullptr)
        bitmap.block->memory = nullptr;  // the caller keeps its block on failure
    // Drops the local reference; after success the image keeps its own.
    KXGfxBitmapReset(&bitmap);
    return created;
}

bool KXGfxImageCreateWithRasterNoCopy(const KXGfxRaster &raster, KXGfxImage **out)
{
    return KXGfxImageCreateWithRaster(raster, kKXGfxRasterReference, out);
}

bool KXGfxImageCreateWithRasterAndRelease(const KXGfxRaster &raster, KXGfxImage **out)
{
    return KXGfxImageCreateWithRaster(raster, kKXGfxRasterAdopt, out);
}

bool KXGfxImageCreateWithRasterCopy(const KXGfxRaster &raster, KXGfxImage **out)
{
    return KXGfxImageCreateWithRaster(raster, kKXGfxRasterCopy, out);
}

bool KXGfxImageCreateWithSkBitmap(const KXGfxBitmap &bitmap, KXGfxImage **out)
{
    KXGfxImage *image = new (std::nothrow) KXGfxImage;
    if (image == nullptr)
        return false;
    // The new image's bitmap starts with a null block from its member defaults, so the reset
    // inside the share has nothing to release.
    KXGfxBitmapShare(bitmap, &image->bitmap);
    image->valid = 1;
    image->references.store(1);
    *out = image;
    return true;
}

KXGfxImage *KXGfxImageRetain(KXGfxImage *image)
{
    if (image != nullptr)
        image->references.fetch_add(1);
    return image;
}

void KXGfxImageRelease(KXGfxImage *image)
{
    if (image == nullptr || image->references.fetch_sub(1) != 1)
        return;
    KXGfxBitmapReset(&image->bitmap);
    delete image;
}

bool KXGfxImageIsValid(const KXGfxImage *image)
{
    return image != nullptr && image->valid != 0;
}

int32_t KXGfxImageGetWidth(const KXGfxImage *image)
{
    // The image must not be null here, unlike in KXGfxImageGetSize, which answers 0 by 0 for a
    // null or invalid image.
    return int32_t(image->bitmap.width);
}

int32_t KXGfxImageGetHeight(const KXGfxImage *image)
{
    return int32_t(image->bitmap.height);
}

void KXGfxImageGetSize(const KXGfxImage *image, float *width, float *height)
{
    bool valid = KXGfxImageIsValid(image);
    *width = valid ? float(image->bitmap.width) : 0.0f;
    *height = valid ? float(image->bitmap.height) : 0.0f;
}

bool KXGfxImageGetRaster(const KXGfxImage *image, KXGfxRaster *raster)
{
    if (!KXGfxImageIsValid(image) || image->bitmap.pixels == nullptr)
        return false;
    const KXGfxBitmap &b = image->bitmap;
    raster->format = b.alpha8 ? kKXGfxRasterAlpha : b.opaque ? kKXGfxRasterOpaque : kKXGfxRasterPremultiplied;
    raster->width = b.width;
    raster->height = b.height;
    raster->stride = uint32_t(b.stride);
    // The pointer is borrowed: no reference is taken, so it holds only as long as something keeps
    // the pixels alive.
    raster->pixels = b.pixels;
    return true;
}

bool KXGfxImageGetPixel(const KXGfxImage *image, int32_t x, int32_t y, uint32_t *value)
{
    KXGfxRaster raster;
    // The unsigned casts turn negative coordinates into huge ones, so one comparison rejects both
    // ends.
    if (!KXGfxImageGetRaster(image, &raster) || uint32_t(x) >= raster.width || uint32_t(y) >= raster.height)
        return false;
    const uint8_t *row = static_cast<const uint8_t *>(raster.pixels) + size_t(y) * raster.stride;
    if (raster.format == kKXGfxRasterAlpha)
        *value = row[x];
    else
        std::memcpy(value, row + size_t(x) * 4, 4);
    return true;
}

bool KXGfxImageIsOpaque(const KXGfxImage *image)
{
    return image != nullptr && image->bitmap.opaque;
}

bool KXGfxImageHasPartialAlpha(const KXGfxImage *image)
{
    if (image == nullptr || image->bitmap.opaque || image->bitmap.pixels == nullptr)
        return false;
    const KXGfxBitmap &b = image->bitmap;
    // An 8-bit mask counts as partial without looking at its pixels.
    if (b.alpha8)
        return true;
    for (uint32_t y = 0; y < b.height; y++) {
        const uint8_t *row = b.pixels + y * b.stride;
        for (uint32_t x = 0; x < b.width; x++) {
            // Byte 3 is the top byte of a little-endian 0xAARRGGBB word. Fully clear and fully
            // solid pixels do not count, so an image with only those is scanned to its end.
            uint8_t alpha = row[x * 4 + 3];
            if (alpha != 0 && alpha != 255)
                return true;
        }
    }
    return false;
}
