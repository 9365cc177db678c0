/*
 * Creates, copies, edits and converts 32-bit bitmaps whose pixels hold alpha in the top byte, and
 * 8-bit indexed bitmaps with a colour table. Sizes pass a common limit check before a pixel buffer
 * is created. Two flags on each bitmap, has_transparency and has_partial_alpha, cache what a scan
 * of the alpha bytes would find; conversions and raster descriptions trust them, so code that
 * writes pixels directly must refresh them. A bitmap's record and its pixels are separate
 * allocations, which lets the pixels be handed to the graphics library while the record is freed.
 */
#include "media/med_bitmap.h"

#include "foundation/fnd_memory.h"
#include "graphics/library/gfx_image.h"
#include "media/med_loader.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <sys/mman.h>
#include <cstring>
#include <limits>
#include <new>

// 2^28 pixels make 1 GiB at 4 bytes each; 16,384 by 16,384 is exactly at the limit and passes. It
// is a variable, so the checks below must hold for other values too.
uint64_t KXbitmapmaxpixels = uint64_t(1) << 28;

bool KXBitmapSizeIsValid(uint32_t width, uint32_t height, size_t *bytes)
{
    // Multiplied in 64 bits, since two 32-bit sides can overflow 32 bits. The division by 4 in the
    // next test keeps the byte count within size_t.
    uint64_t pixels = uint64_t(width) * height;
    if (pixels > KXbitmapmaxpixels || pixels > std::numeric_limits<size_t>::max() / 4)
        return false;
    // Neither side may pass the cap either: a bitmap 0 pixels wide and
    // billions of rows high holds nothing but costs a pass over every row.
    if (width > KXbitmapmaxpixels || height > KXbitmapmaxpixels)
        return false;
    // The stride is a 32-bit field.
    if (uint64_t(width) * 4 > std::numeric_limits<uint32_t>::max())
        return false;
    if (bytes != nullptr)
        *bytes = size_t(pixels) * 4;
    return true;
}

// ---- records ------------------------------------------------------------

namespace {

// Pixel buffers from this size up start on a large-page boundary and ask
// the kernel for large pages: a picture that is written once from top to
// bottom then takes one fault per 2 MB instead of one per 4 KB.
const size_t KXbitmaplargepage = size_t(2) << 20;

// A pixel buffer that KXMemoryDeallocate frees.
bool KXBitmapAllocatePixels(size_t bytes, void **out)
{
    // Below 4 MB an ordinary allocation is used; the alignment and rounding are kept for buffers
    // of at least two large pages.
    if (bytes < 2 * KXbitmaplargepage)
        return KXMemoryAllocate(bytes, out);
    // aligned_alloc is given a multiple of the alignment: 5 MB becomes 6 MB.
    size_t rounded = (bytes + KXbitmaplargepage - 1) / KXbitmaplargepage * KXbitmaplargepage;
    void *block = std::aligned_alloc(KXbitmaplargepage, rounded);
    if (block == nullptr)
        return false;
#ifdef MADV_HUGEPAGE
    // Only a hint, so its result is ignored; the buffer works the same with small pages.
    madvise(block, rounded, MADV_HUGEPAGE);
#endif
    *out = block;
    return true;
}

}  // namespace

bool KXBitmapAllocateRecord(KXBitmap **bitmap)
{
    void *block;
    if (!KXMemoryNew(sizeof(KXBitmap), &block))
        return false;
    *bitmap = static_cast<KXBitmap *>(block);
    return true;
}

// The pixels are not written here, so the caller must fill or clear them before reading. On
// failure nothing stays allocated and the output pointer is untouched.
bool KXBitmapCreate(uint32_t width, uint32_t height, KXBitmap **bitmap)
{
    size_t bytes;
    if (!KXBitmapSizeIsValid(width, height, &bytes))
        return false;
    KXBitmap *made;
    if (!KXBitmapAllocateRecord(&made))
        return false;
    void *pixels;
    if (!KXBitmapAllocatePixels(bytes, &pixels)) {
        KXMemoryDelete(made);
        return false;
    }
    made->width = width;
    made->height = height;
    made->stride = width * 4;
    made->pixels = static_cast<uint8_t *>(pixels);
    *bitmap = made;
    return true;
}

void KXBitmapDestroy(KXBitmap *bitmap)
{
    if (bitmap == nullptr)
        return;
    // The pixels and the record come from different allocation calls and each goes back through
    // its own counterpart.
    KXMemoryDeallocate(bitmap->pixels);
    KXMemoryDelete(bitmap);
}

// Frees the record alone, for when the pixels have passed to another owner.
void KXBitmapDestroyRecord(KXBitmap *bitmap)
{
    if (bitmap != nullptr)
        KXMemoryDelete(bitmap);
}

bool KXBitmapCopy(const KXBitmap *source, KXBitmap **copy)
{
    if (source == nullptr)
        return false;
    // Sized by the stride, not the width, so the copy keeps the source's row layout, padding
    // included.
    size_t bytes = size_t(source->stride) * source->height;
    KXBitmap *made;
    if (!KXBitmapAllocateRecord(&made))
        return false;
    void *pixels;
    if (!KXMemoryAllocate(bytes, &pixels)) {
        KXMemoryDelete(made);
        return false;
    }
    *made = *source;
    // The record copy above also copied the source's pixel pointer; it must be replaced, or both
    // bitmaps would free the same block.
    made->pixels = static_cast<uint8_t *>(pixels);
    if (bytes > 0)
        std::memcpy(made->pixels, source->pixels, bytes);
    *copy = made;
    return true;
}

bool KXBitmapCopyRect(const KXBitmap *source, const KXRectangle &rectangle, KXBitmap **copy)
{
    if (source == nullptr)
        return false;
    if (rectangle.x == 0 && rectangle.y == 0 && rectangle.width == source->width &&
        rectangle.height == source->height)
        return KXBitmapCopy(source, copy);
    KXBitmap *made;
    if (!KXBitmapCreate(rectangle.width, rectangle.height, &made))
        return false;
    // What lies outside the source stays transparent black.
    std::memset(made->pixels, 0, size_t(made->stride) * made->height);
    // The blit clips at the source's right and bottom edges: 50 columns asked from x = 80 of a
    // source 100 wide copy 20, and the other 30 keep the cleared value.
    KXBitmapBlit(source, made, rectangle.x, rectangle.y, 0, 0, rectangle.width, rectangle.height);
    if (source->has_transparency)
        KXBitmapCheckTransparency(made);
    *copy = made;
    return true;
}

// ---- pixels -------------------------------------------------------------

void KXBitmapClear(KXBitmap *bitmap)
{
    if (bitmap->pixels != nullptr)
        std::memset(bitmap->pixels, 0, size_t(bitmap->stride) * bitmap->height);
    bitmap->has_transparency = 1;
}

// Does no clipping, so the rectangle must lie inside the bitmap.
void KXBitmapClearRect(KXBitmap *bitmap, const KXRectangle &rectangle)
{
    for (uint32_t row = 0; row < rectangle.height; row++)
        std::memset(KXBitmapRow(bitmap, rectangle.y + row) + rectangle.x, 0, size_t(rectangle.width) * 4);
    bitmap->has_transparency = 1;
}

// Leaves the transparency flags alone; after a fill with alpha below 255 they need
// KXBitmapCheckTransparency.
void KXBitmapFill(KXBitmap *bitmap, uint32_t pixel)
{
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++)
            row[x] = pixel;
    }
}

uint32_t KXBitmapGetPixel(const KXBitmap *bitmap, int32_t x, int32_t y)
{
    // The casts turn a negative coordinate into a huge one (-1 becomes 4,294,967,295), so one
    // comparison covers both ends.
    if (bitmap == nullptr || uint32_t(x) >= bitmap->width || uint32_t(y) >= bitmap->height)
        return 0;
    return KXBitmapRow(bitmap, uint32_t(y))[x];
}

void KXBitmapSetPixel(KXBitmap *bitmap, int32_t x, int32_t y, uint32_t pixel)
{
    // The assert disappears when NDEBUG is defined, so staying in range is the caller's duty. The
    // transparency flags are not updated.
    assert(uint32_t(x) < bitmap->width && uint32_t(y) < bitmap->height);
    KXBitmapRow(bitmap, uint32_t(y))[x] = pixel;
}

void KXBitmapBlit(const KXBitmap *source, KXBitmap *destination, int32_t source_x, int32_t source_y,
                  int32_t destination_x, int32_t destination_y, int32_t width, int32_t height)
{
    // Clipping in 64 bits: no sum or difference can wrap.
    int64_t sx = source_x < 0 ? 0 : source_x;
    int64_t sy = source_y < 0 ? 0 : source_y;
    int64_t w = width;
    int64_t h = height;
    if (w > int64_t(source->width) - sx)
        w = int64_t(source->width) - sx;
    if (h > int64_t(source->height) - sy)
        h = int64_t(source->height) - sy;
    int64_t dx = destination_x < 0 ? 0 : destination_x;
    int64_t dy = destination_y < 0 ? 0 : destination_y;
    if (w > int64_t(destination->width) - dx)
        w = int64_t(destination->width) - dx;
    if (h > int64_t(destination->height) - dy)
        h = int64_t(destination->height) - dy;
    // Clipping can leave w or h negative, which must not reach the cast to size_t. memmove permits
    // the two ranges of a row to overlap when source and destination are the same bitmap.
    if (w > 0 && h > 0) {
        for (int64_t row = 0; row < h; row++)
            std::memmove(KXBitmapRow(destination, uint32_t(dy + row)) + dx,
                         KXBitmapRow(source, uint32_t(sy + row)) + sx, size_t(w) * 4);
    }
    // A destination that had transparency is scanned again, because opaque pixels may have covered
    // it all. Between two opaque bitmaps the scan is spared.
    if (source->has_transparency || destination->has_transparency)
        KXBitmapCheckTransparency(destination);
}

// Packs one bit per pixel, leftmost in the highest bit, set when alpha is above the threshold; an
// equal alpha leaves it clear. A width of 10 writes 2 bytes a row, the last 6 bits zero, so
// mask_stride must be at least the width divided by 8, rounded up.
void KXBitmapExtractMask(const KXBitmap *bitmap, uint8_t *mask, uint32_t mask_stride, uint8_t threshold)
{
    for (uint32_t y = 0; y < bitmap->height; y++) {
        const uint32_t *row = KXBitmapRow(bitmap, y);
        uint8_t *out = mask + size_t(y) * mask_stride;
        for (uint32_t x = 0; x < bitmap->width; x += 8) {
            uint8_t byte = 0;
            for (uint32_t bit = 0; bit < 8 && x + bit < bitmap->width; bit++) {
                if ((row[x + bit] >> 24) > threshold)
                    byte |= uint8_t(0x80 >> bit);
            }
            out[x / 8] = byte;
        }
    }
}

// ---- transparency -------------------------------------------------------

void KXBitmapCheckTransparency(KXBitmap *bitmap)
{
    if (bitmap == nullptr)
        return;
    bitmap->has_transparency = 0;
    bitmap->has_partial_alpha = 0;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        const uint32_t *row = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t alpha = row[x] >> 24;
            if (alpha == 255)
                continue;
            bitmap->has_transparency = 1;
            // Alpha 0 sets only the first flag and the scan goes on, since a partly transparent
            // pixel may follow. Once one is found both flags are set and nothing more can change.
            if (alpha != 0) {
                bitmap->has_partial_alpha = 1;
                return;
            }
        }
    }
}

void KXBitmapSetAlphaFromBytes(KXBitmap *bitmap, const uint8_t *bytes, uint32_t length, bool mask)
{
    if (bitmap == nullptr || bitmap->height == 0)
        return;
    // The rows of alpha bytes lie back to back. 100 bytes for a bitmap 16 wide and 10 high give 10
    // a row, and pixels 10 to 15 keep their old alpha.
    uint32_t rowLength = std::min(length / bitmap->height, bitmap->width);
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = KXBitmapRow(bitmap, y);
        const uint8_t *in = bytes + size_t(y) * rowLength;
        for (uint32_t x = 0; x < rowLength; x++) {
            // In mask mode a nonzero byte means fully opaque. Only the alpha changes: the colour
            // bits are neither premultiplied nor divided.
            uint32_t alpha = mask && in[x] != 0 ? 255 : in[x];
            row[x] = (row[x] & 0x00FFFFFF) | alpha << 24;
        }
    }
    KXBitmapCheckTransparency(bitmap);
}

bool KXBitmapHasTransparency(const KXBitmap *bitmap)
{
    return bitmap != nullptr && bitmap->has_transparency;
}

bool KXBitmapGetTransparency(const KXBitmap *bitmap, bool *partial)
{
    // For a null bitmap partial is not written.
    if (bitmap == nullptr)
        return false;
    *partial = bitmap->has_partial_alpha;
    return bitmap->has_transparency;
}

uint32_t KXPixelPremultiply(uint32_t p)
{
    uint32_t a = p >> 24;
    if (a == 0)
        return 0;
    if (a == 255)
        return p;
    // Scales red and blue in one multiplication, each in its own 16-bit field. Adding 128, then
    // the sum's high byte, then shifting by 8 divides by 255 with rounding. A field peaks at
    // 65,407, so nothing carries into its neighbour. 0x80FF4000 becomes 0x80802000: 255 * 128 /
    // 255 = 128 and 64 * 128 / 255 rounds to 32.
    uint32_t t = a * (p & 0x00FF00FF) + 0x00800080;
    uint32_t rb = ((t + ((t >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    uint32_t u = a * (p & 0x0000FF00) + 0x00008000;
    uint32_t g = ((u + ((u >> 8) & 0x0000FF00)) >> 8) & 0x0000FF00;
    return rb | g | (p & 0xFF000000);
}

uint32_t KXPixelUnpremultiply(uint32_t p)
{
    uint32_t a = p >> 24;
    if (a == 0)
        return 0;
    if (a == 255)
        return p;
    // Expects premultiplied input, where no colour exceeds alpha and the quotient stays within
    // 255. The division truncates, so a round trip can lose a step: green 64 at alpha 128
    // premultiplies to 32 and returns as 32 * 255 / 128 = 63.
    uint32_t r = (((p >> 16) & 0xFF) * 255 / a) & 0xFF;
    uint32_t g = (((p >> 8) & 0xFF) * 255 / a) & 0xFF;
    uint32_t b = ((p & 0xFF) * 255 / a) & 0xFF;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Applies a pixel conversion to every pixel of a bitmap with transparency.
static void KXBitmapMapPixels(KXBitmap *bitmap, uint32_t (*convert)(uint32_t))
{
    // Both conversions return opaque pixels unchanged, so a bitmap flagged opaque needs no pass.
    if (bitmap == nullptr || !bitmap->has_transparency)
        return;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++)
            row[x] = convert(row[x]);
    }
}

// The record does not note which form the pixels are in, so the caller must keep track;
// premultiplying twice would darken them.
void KXBitmapPremultiply(KXBitmap *bitmap)
{
    KXBitmapMapPixels(bitmap, KXPixelPremultiply);
}

void KXBitmapUnpremultiply(KXBitmap *bitmap)
{
    KXBitmapMapPixels(bitmap, KXPixelUnpremultiply);
}

// ---- indexed bitmaps ----------------------------------------------------

bool KXIndexedBitmapCreate(uint32_t width, uint32_t height, KXIndexedBitmap **indexed)
{
    uint64_t count = uint64_t(width) * height;
    // Four times the pixel limit, because an index takes 1 byte where a bitmap pixel takes 4.
    if (count > KXbitmapmaxpixels * 4)
        return false;
    void *record;
    if (!KXMemoryNew(sizeof(KXIndexedBitmap), &record))
        return false;
    void *pixels;
    void *colors;
    if (!KXMemoryNew(size_t(count), &pixels)) {
        KXMemoryDelete(record);
        return false;
    }
    // The table gets all 256 entries at once, so colours can be appended without growing it.
    if (!KXMemoryNew(256 * sizeof(KXColor), &colors)) {
        KXMemoryDelete(pixels);
        KXMemoryDelete(record);
        return false;
    }
    KXIndexedBitmap *made = static_cast<KXIndexedBitmap *>(record);
    made->width = width;
    made->height = height;
    made->stride = width;
    made->pixels = static_cast<uint8_t *>(pixels);
    made->color_count = 0;
    made->transparent_index = KXnotransparentindex;
    made->colors = static_cast<KXColor *>(colors);
    *indexed = made;
    return true;
}

void KXIndexedBitmapDestroy(KXIndexedBitmap *indexed)
{
    if (indexed == nullptr)
        return;
    KXMemoryDelete(indexed->colors);
    KXMemoryDelete(indexed->pixels);
    KXMemoryDelete(indexed);
}

bool KXIndexedBitmapHasTransparentIndex(const KXIndexedBitmap *indexed)
{
    // An index at or past the colour count means there is none, so a fresh, empty table has none
    // whatever the index holds.
    return indexed->transparent_index < indexed->color_count;
}

// Reuses a transparent entry if there is one and otherwise appends a white one with alpha 0. Fails
// when all 256 entries are taken.
bool KXIndexedBitmapAddTransparentIndex(KXIndexedBitmap *indexed)
{
    if (KXIndexedBitmapHasTransparentIndex(indexed))
        return true;
    if (indexed->color_count >= 256)
        return false;
    KXColor &entry = indexed->colors[indexed->color_count];
    entry.pixel = 0x00FFFFFF;
    entry.red = entry.green = entry.blue = 0xFFFF;
    indexed->transparent_index = indexed->color_count;
    indexed->color_count++;
    return true;
}

namespace {

// The colours seen so far: 719 chained buckets keyed by the whole word.
struct KXColorHashNode {
    uint32_t word;
    uint32_t index;
    KXColorHashNode *next;
};

// Nodes come from a fixed array, enough because a colour table has at most 256 entries, so adding
// a colour allocates nothing.
struct KXColorHash {
    KXColorHashNode *buckets[719] = {};
    KXColorHashNode nodes[256];
    uint32_t used = 0;

    bool Find(uint32_t word, uint32_t *index) const
    {
        for (const KXColorHashNode *node = buckets[word % 719]; node != nullptr; node = node->next) {
            if (node->word == word) {
                *index = node->index;
                return true;
            }
        }
        return false;
    }
    // Does not look for duplicates; the caller adds a word only after Find has missed it.
    void Add(uint32_t word, uint32_t index)
    {
        assert(used < 256);
        KXColorHashNode *node = &nodes[used++];
        node->word = word;
        node->index = index;
        node->next = buckets[word % 719];
        buckets[word % 719] = node;
    }
};

// The index of one pixel in the table being built, or false.
bool KXIndexedMapPixel(KXIndexedBitmap *indexed, KXColorHash &hash, uint32_t pixel, bool transparent_to_zero,
                       uint8_t *index)
{
    uint32_t alpha = pixel >> 24;
    if (alpha == 255) {
        uint32_t found;
        if (!hash.Find(pixel, &found)) {
            // Opaque colours get entries in the order they are met, and a 257th entry makes the
            // whole conversion fail.
            if (indexed->color_count >= 256)
                return false;
            found = indexed->color_count++;
            indexed->colors[found] = KXColorFromPixel(pixel);
            hash.Add(pixel, found);
        }
        *index = uint8_t(found);
        return true;
    }
    // A palette entry is either opaque or fully transparent here, so partial alpha cannot be kept
    // exactly.
    if (alpha != 0)
        return false;
    // Index 0 is handed out without adding a table entry, and transparent_index stays unset.
    if (transparent_to_zero) {
        *index = 0;
        return true;
    }
    if (!KXIndexedBitmapAddTransparentIndex(indexed))
        return false;
    *index = uint8_t(indexed->transparent_index);
    return true;
}

}  // namespace

// Converts only when nothing is lost: at most 256 entries and no partial alpha. Otherwise it
// answers false, frees its work and leaves the output pointer untouched. KXIndexedMapPixel builds
// the table while the pixels are walked once.
bool KXBitmapToIndexedExact(const KXBitmap *bitmap, bool transparent_to_zero, KXIndexedBitmap **indexed)
{
    KXIndexedBitmap *made;
    if (!KXIndexedBitmapCreate(bitmap->width, bitmap->height, &made))
        return false;
    KXColorHash *hash = new (std::nothrow) KXColorHash;
    if (hash == nullptr) {
        KXIndexedBitmapDestroy(made);
        return false;
    }
    bool ok = true;
    for (uint32_t y = 0; ok && y < bitmap->height; y++) {
        const uint32_t *row = KXBitmapRow(bitmap, y);
        uint8_t *out = made->pixels + size_t(y) * made->stride;
        for (uint32_t x = 0; ok && x < bitmap->width; x++)
            ok = KXIndexedMapPixel(made, *hash, row[x], transparent_to_zero, &out[x]);
    }
    delete hash;
    // Gives back the unused part of the table, which from then on has room for color_count entries
    // only. If shrinking fails the full table stays in use; an empty table is not resized.
    if (ok && made->color_count > 0) {
        void *shrunk;
        if (KXMemoryReallocate(made->colors, made->color_count * sizeof(KXColor), &shrunk))
            made->colors = static_cast<KXColor *>(shrunk);
    }
    if (!ok) {
        KXIndexedBitmapDestroy(made);
        return false;
    }
    *indexed = made;
    return true;
}

bool KXIndexedBitmapToBitmap(const KXIndexedBitmap *indexed, KXBitmap **bitmap)
{
    // Unused entries stay 0, so an index beyond the colour count reads as transparent black
    // instead of running off the table.
    uint32_t words[256] = {};
    for (uint32_t i = 0; i < indexed->color_count && i < 256; i++)
        words[i] = KXColorPixel(indexed->colors[i]);
    bool has_transparent = KXIndexedBitmapHasTransparentIndex(indexed);
    if (has_transparent)
        words[indexed->transparent_index] = 0;
    KXBitmap *made;
    if (!KXBitmapCreate(indexed->width, indexed->height, &made))
        return false;
    for (uint32_t y = 0; y < indexed->height; y++) {
        const uint8_t *in = indexed->pixels + size_t(y) * indexed->stride;
        uint32_t *row = KXBitmapRow(made, y);
        for (uint32_t x = 0; x < indexed->width; x++) {
            row[x] = words[in[x]];
            // The flag is raised only when a pixel really uses the transparent index, not because
            // the table has one.
            if (has_transparent && in[x] == indexed->transparent_index)
                made->has_transparency = 1;
        }
    }
    *bitmap = made;
    return true;
}

// ---- the graphics library's rasters and images --------------------------

void KXBitmapDescribeRaster(KXGfxRaster *raster, const KXBitmap *bitmap, bool premultiplied)
{
    // An opaque bitmap is described as opaque whatever the caller says about premultiplication.
    // The raster borrows the pixels, so the bitmap must outlive its use unless ownership is handed
    // over.
    if (!bitmap->has_transparency)
        raster->format = kKXGfxRasterOpaque;
    else
        raster->format = premultiplied ? kKXGfxRasterPremultiplied : kKXGfxRasterStraight;
    raster->width = bitmap->width;
    raster->height = bitmap->height;
    raster->stride = bitmap->stride;
    raster->pixels = bitmap->pixels;
}

// Takes over the raster's pixel address without copying. Both flags follow the format alone, so
// they may claim transparency that no pixel has; KXBitmapCheckTransparency gives the exact answer.
void KXBitmapFromRaster(KXBitmap *bitmap, const KXGfxRaster &raster)
{
    bitmap->width = raster.width;
    bitmap->height = raster.height;
    bitmap->stride = raster.stride;
    bitmap->pixels = static_cast<uint8_t *>(raster.pixels);
    uint8_t transparent = raster.format != kKXGfxRasterOpaque ? 1 : 0;
    bitmap->has_transparency = transparent;
    bitmap->has_partial_alpha = transparent;
}

bool KXBitmapConvertToGfxImage(KXImageFrame *frame, bool premultiplied, KXGfxImage **image)
{
    if (frame == nullptr || frame->bitmap == nullptr)
        return false;
    KXGfxRaster raster;
    KXBitmapDescribeRaster(&raster, frame->bitmap, premultiplied);
    // The library frees adopted blocks with free(), which is how bitmap
    // pixels are allocated.
    if (!KXGfxImageCreateWithRasterAndRelease(raster, image))
        return false;
    // The image owns the pixels now, so only the record is freed, and the frame's pointer is
    // cleared to keep it from being destroyed again. On the failure path above, the frame still
    // holds its bitmap.
    KXBitmapDestroyRecord(frame->bitmap);
    frame->bitmap = nullptr;
    return true;
}
