/*
 * Compresses bitmaps into run-length coded records and expands them again. A code is a header
 * byte, whose low seven bits count items and whose top bit marks a repeat, followed by one item or
 * by that many literal ones. An image is stored in one of three ways: one 1-bit plane per colour
 * for up to 8 stored colours, palette indexes for more, or whole 32-bit pixels when no exact
 * palette copy can be had. The record's color_count tells the decoder which way was used, and an
 * optional 1-bit mask marks the visible pixels.
 */
#include "media/med_rle.h"

#include "foundation/fnd_memory.h"
#include "media/med_imagedata.h"
#include "media/med_scratch.h"

#include <cassert>
#include <cstring>
#include <vector>

uint64_t KXRleEncodedSizeBound(uint64_t count, uint32_t item_size)
{
    // Each code is a header byte and either its literal items or the one
    // item of a repeat. A literal shorter than 127 items that does not end
    // the input stops before a pair, so a repeat of two or more items
    // follows it. For one-byte items the worst is a literal of one and a
    // repeat of two: 4 bytes for 3 items. For wider items such a pair costs
    // no more than its items, and the worst is literals of 127 items, one
    // header each. The input can end in two literals (the pixel coder stops
    // a literal before the last item), each with its header.
    uint64_t items_per_extra_byte = item_size == 1 ? 3 : 127;
    // The bound can be met exactly: 300 differing 4-byte pixels are coded as literals of 127, 127,
    // 45 and 1, which is 1200 + 4 bytes, and the formula gives 1200 + 2 + 2.
    return count * item_size + count / items_per_extra_byte + 2;
}

namespace {

// Bytes of a 1-bit row: whole bytes rounded up to a multiple of 4.
uint32_t KXMonoRowBytes(uint32_t width)
{
    // A width of 33 needs 5 bytes and gets 8.
    return ((width + 7) / 8 + 3) & ~3u;
}

// Run-length coding over items of one size; the pixel coder stops a literal
// before the last item of the input.
template <typename Item>
bool KXRleEncode(const Item *items, size_t count, bool literal_stops_before_last, uint8_t **data, uint32_t *size)
{
    // Sizes are kept in 32 bits in the record, so input whose worst case does not fit is refused
    // before anything is allocated.
    uint64_t worst = KXRleEncodedSizeBound(count, sizeof(Item));
    if (worst > UINT32_MAX)
        return false;
    void *block;
    if (!KXMemoryAllocate(size_t(worst), &block))
        return false;
    uint8_t *out = static_cast<uint8_t *>(block);
    size_t at = 0, p = 0;
    // Every code fits the block: the bound holds for any input.
    auto header = [&](size_t byte, size_t item_count) {
        (void)item_count;  // read by the assertion alone
        assert(at + 1 + item_count * sizeof(Item) <= worst);
        // The count has to stay at 127 or below, because the top bit is the repeat flag.
        out[at++] = uint8_t(byte);
    };
    auto put = [&](const Item &item) {
        // Items go out highest byte first, the order KXRleDecode rebuilds them in, whatever the
        // machine's own byte order.
        for (size_t b = sizeof(Item); b-- > 0;)
            out[at++] = uint8_t(uint64_t(item) >> (8 * b));
    };
    while (p < count) {
        // Two equal items are enough for a repeat. Five bytes of 41 become 85 41, and a run of 200
        // is split into repeats of 127 and 73.
        if (p + 1 < count && items[p] == items[p + 1]) {
            size_t n = 1;
            while (n < 127 && p + n < count && items[p + n] == items[p])
                n++;
            header(n | 0x80, 1);
            put(items[p]);
            p += n;
            continue;
        }
        // Starting at one guarantees progress: when only the last item is left and end lies on it,
        // the loop below adds nothing and that item is still written.
        size_t n = 1;
        size_t end = literal_stops_before_last ? count - 1 : count;
        // The literal ends where the next two items are equal, leaving them to a repeat: 1 2 3 3
        // becomes 02 01 02, then 82 03.
        while (n < 127 && p + n < end && !(p + n + 1 < count && items[p + n] == items[p + n + 1]))
            n++;
        header(n, n);
        for (size_t i = 0; i < n; i++)
            put(items[p + i]);
        p += n;
    }
    void *shrunk;
    // The block was sized for the worst case and is cut to the bytes used. A failed shrink is no
    // error: the larger block is handed out with the true size.
    if (KXMemoryReallocate(out, at, &shrunk))
        out = static_cast<uint8_t *>(shrunk);
    *data = out;
    *size = uint32_t(at);
    return true;
}

template <typename Item>
bool KXRleDecode(const uint8_t *data, size_t size, Item *out, size_t capacity)
{
    // Fails when a code would run past the output or past the data. Data that ends early still
    // succeeds and leaves the remaining items as they were, so callers that need known contents
    // clear the buffer beforehand.
    size_t p = 0, at = 0;
    auto get = [&](size_t offset) {
        uint64_t v = 0;
        for (size_t b = 0; b < sizeof(Item); b++)
            v = v << 8 | data[offset + b];
        return Item(v);
    };
    while (p < size) {
        size_t n = data[p] & 0x7F;
        bool repeat = (data[p] & 0x80) != 0;
        p++;
        size_t needed = repeat ? sizeof(Item) : n * sizeof(Item);
        // Both checks subtract from what is left instead of adding to the position, so they cannot
        // wrap; at never exceeds capacity and p never exceeds size.
        if (n > capacity - at || needed > size - p)
            return false;
        // A repeat reads the same item each time, while a literal steps through the data. A
        // literal count of 0 writes nothing and uses up just its header.
        for (size_t i = 0; i < n; i++)
            out[at + i] = get(repeat ? p : p + i * sizeof(Item));
        at += n;
        p += needed;
    }
    return true;
}

}  // namespace

bool KXRleEncodeBytes(const uint8_t *bytes, size_t length, uint8_t **data, uint32_t *size)
{
    return KXRleEncode(bytes, length, false, data, size);
}

bool KXRleEncodePixels(const uint32_t *pixels, size_t length, uint8_t **data, uint32_t *size)
{
    // The length is given in bytes and coded in pixels, so a remainder of up to three bytes is
    // ignored.
    return KXRleEncode(pixels, length / 4, true, data, size);
}

bool KXRleDecodeBytes(const uint8_t *data, size_t size, uint8_t *buffer, size_t capacity)
{
    return KXRleDecode(data, size, buffer, capacity);
}

bool KXRleDecodePixels(const uint8_t *data, size_t size, uint32_t *pixels, size_t capacity)
{
    // The capacity is in bytes too, unlike the item count KXRleDecode takes.
    return KXRleDecode(data, size, pixels, capacity / 4);
}

// Codes all rows as one stream, in which a run may cross from one row into the next. Rows are
// first widened to a multiple of 4 bytes, so the coded length covers the padding: rows of 5 bytes
// are coded as 8.
bool KXRleEncodeRows(const uint8_t *rows, uint32_t row_length, uint32_t row_count, uint8_t **data, uint32_t *size)
{
    if (row_length % 4 == 0)
        return KXRleEncodeBytes(rows, size_t(row_length) * row_count, data, size);
    size_t padded = (size_t(row_length) + 3) & ~size_t(3);
    KXMediaScratch<uint8_t> buffer;
    if (!buffer.Allocate(padded * row_count))
        return false;
    for (uint32_t y = 0; y < row_count; y++)
        std::memcpy(buffer.Data() + y * padded, rows + size_t(y) * row_length, row_length);
    return KXRleEncodeBytes(buffer.Data(), buffer.Length(), data, size);
}

// Undoes KXRleEncodeRows and must be given the same row length, since the padding is worked out
// from it and is not stored in the data.
bool KXRleDecodeRows(const uint8_t *data, size_t size, uint32_t row_length, uint32_t row_count, uint8_t *buffer,
                     size_t buffer_size)
{
    if (buffer_size < size_t(row_length) * row_count)
        return false;
    size_t padded = (size_t(row_length) + 3) & ~size_t(3);
    if (padded == row_length)
        return KXRleDecodeBytes(data, size, buffer, buffer_size);
    // The padded rows are decoded aside, because the caller's buffer may only have room for the
    // unpadded ones. It is filled only after the whole stream has decoded.
    KXMediaScratch<uint8_t> rows;
    if (!rows.Allocate(padded * row_count))
        return false;
    bool ok = KXRleDecodeBytes(data, size, rows.Data(), rows.Length());
    if (ok)
        for (uint32_t y = 0; y < row_count; y++)
            std::memcpy(buffer + size_t(y) * row_length, rows.Data() + size_t(y) * padded, row_length);
    return ok;
}

// Makes one 1-bit image for each palette index from first to first + count - 1, laid one after
// another in a single block that the caller releases with KXMemoryDelete. Indexes outside that
// range set no bit.
bool KXIndexedBitmapMakePlanes(const KXIndexedBitmap *indexed, uint32_t first, uint32_t count, uint8_t **planes,
                               uint32_t *row_bytes)
{
    uint32_t stride = KXMonoRowBytes(indexed->width);
    size_t plane = size_t(stride) * indexed->height;
    void *block;
    if (!KXMemoryNew(plane * count + 1, &block))
        return false;
    uint8_t *out = static_cast<uint8_t *>(block);
    for (uint32_t y = 0; y < indexed->height; y++) {
        const uint8_t *in = indexed->pixels + size_t(y) * indexed->stride;
        for (uint32_t x = 0; x < indexed->width; x++) {
            uint32_t index = in[x];
            // The leftmost pixel is the top bit. With first 0, a pixel of index 2 at x = 9 sets
            // 0x40 in the second byte of its row in the third plane. Bits are only set here, so
            // clear ones rely on KXMemoryNew giving zeroed memory.
            if (index >= first && index - first < count)
                out[plane * (index - first) + size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    *planes = out;
    *row_bytes = stride;
    return true;
}

void KXBitsUnpack(uint8_t *out, const uint8_t *packed, uint32_t count, uint32_t bits, bool msb_first)
{
    uint32_t per_byte = 8 / bits, mask = (1u << bits) - 1;
    // Going from the last pixel to the first lets out share a buffer with packed, as long as out
    // does not start before it: a packed byte is read before the wider output reaches it. The bits
    // must divide 8 evenly.
    for (uint32_t i = count; i-- > 0;) {
        uint32_t slot = i % per_byte;
        // With 4 bits, the byte 0x21 gives 2 then 1 when msb_first is set, and 1 then 2 otherwise.
        uint32_t shift = msb_first ? 8 - bits - slot * bits : slot * bits;
        out[i] = uint8_t((packed[i / per_byte] >> shift) & mask);
    }
}

namespace {

// Stores the coded 1-bit image as the record's mask.
bool KXRecordSetMask(KXCompressedImage *record, const uint8_t *rows, uint32_t row_bytes, uint32_t height)
{
    return KXRleEncodeRows(rows, row_bytes, height, &record->mask, &record->mask_size);
}

bool KXRecordAllocatePlanes(KXCompressedImage *record, uint32_t count)
{
    void *planes, *sizes;
    if (!KXMemoryNew(size_t(count) * sizeof(uint8_t *) + 1, &planes))
        return false;
    // The first array is stored in the record at once, so if the second allocation fails it goes
    // with the record that the caller destroys.
    record->planes = static_cast<uint8_t **>(planes);
    if (!KXMemoryNew(size_t(count) * sizeof(uint32_t) + 1, &sizes))
        return false;
    record->plane_sizes = static_cast<uint32_t *>(sizes);
    return true;
}

// Index data for more than 8 stored colours: bytes, or packed nibbles.
bool KXCompressIndexes(const KXIndexedBitmap *indexed, uint32_t stored, bool transparent, KXCompressedImage *record)
{
    uint32_t c = indexed->color_count, t = indexed->transparent_index;
    bool nibbles = stored <= 16;
    // A nibble row starts on a whole byte: 5 pixels take 3 bytes.
    size_t row = nibbles ? (size_t(indexed->width) + 1) / 2 : indexed->width;
    KXMediaScratch<uint8_t> buffer;
    if (!buffer.Allocate(row * indexed->height))
        return false;
    uint8_t *coded = buffer.Data();
    for (uint32_t y = 0; y < indexed->height; y++) {
        const uint8_t *in = indexed->pixels + size_t(y) * indexed->stride;
        for (uint32_t x = 0; x < indexed->width; x++) {
            uint32_t index = in[x];
            // Follows the palette swap in KXIndexedImageCompressRle, where the last colour takes
            // the transparent one's slot. With 20 colours and transparent index 3, pixels of index
            // 19 become 3. Transparent pixels keep 3 as well, and only the mask tells the two
            // apart. When the transparent index is itself the last, its pixels are stored as 0, an
            // index that stays within the stored colours.
            if (transparent && index == c - 1)
                index = t == c - 1 ? 0 : t;
            // The left pixel of a pair takes the low nibble, which is why KXDecompressIndexes
            // unpacks with msb_first false.
            if (nibbles)
                coded[y * row + x / 2] |= uint8_t(index << (x % 2 ? 4 : 0));
            else
                coded[y * row + x] = uint8_t(index);
        }
    }
    if (!KXRleEncodeBytes(coded, buffer.Length(), &record->data, &record->size))
        return false;
    if (!transparent)
        return true;
    uint8_t *plane;
    uint32_t row_bytes;
    if (!KXIndexedBitmapMakePlanes(indexed, t, 1, &plane, &row_bytes))
        return false;
    size_t length = size_t(row_bytes) * indexed->height;
    // The plane marks transparent pixels, but a set mask bit means visible, so it is inverted.
    // Padding bits at the row ends flip too, which is harmless since the decoder reads only width
    // bits.
    for (size_t i = 0; i < length; i++)
        plane[i] = uint8_t(~plane[i]);
    bool ok = KXRecordSetMask(record, plane, row_bytes, indexed->height);
    KXMemoryDelete(plane);
    return ok;
}

// Planes for 1 to 8 stored colours; the transparent plane becomes the mask.
bool KXCompressPlanes(const KXIndexedBitmap *indexed, bool transparent, KXCompressedImage *record)
{
    uint32_t c = indexed->color_count, t = indexed->transparent_index;
    uint8_t *planes;
    uint32_t row_bytes;
    if (!KXIndexedBitmapMakePlanes(indexed, 0, c, &planes, &row_bytes))
        return false;
    size_t plane = size_t(row_bytes) * indexed->height;
    // The transparent colour's plane is turned into a mask of visible pixels before coding, while
    // the planes are still plain bits.
    if (transparent)
        for (size_t i = 0; i < plane; i++)
            planes[plane * t + i] = uint8_t(~planes[plane * t + i]);
    // Holds the coded blocks until the record takes them. Taken entries are set to null, and the
    // loop at the end releases whatever is left, also after a failure halfway.
    std::vector<uint8_t *> coded(c, nullptr);
    std::vector<uint32_t> sizes(c, 0);
    bool ok = true;
    for (uint32_t i = 0; ok && i < c; i++)
        ok = KXRleEncodeRows(planes + plane * i, row_bytes, indexed->height, &coded[i], &sizes[i]);
    KXMemoryDelete(planes);
    if (ok && transparent) {
        record->mask = coded[t];
        record->mask_size = sizes[t];
        coded[t] = nullptr;
        // Moves the last plane into the freed slot, as was done with the colours. With 4 colours
        // and transparent index 1, plane 3 becomes plane 1 and the record keeps planes 0 to 2.
        if (t != c - 1) {
            std::swap(coded[t], coded[c - 1]);
            std::swap(sizes[t], sizes[c - 1]);
        }
    }
    if (ok) {
        for (uint32_t i = 0; i < record->color_count; i++) {
            record->planes[i] = coded[i];
            record->plane_sizes[i] = sizes[i];
            coded[i] = nullptr;
        }
    }
    for (uint8_t *left : coded)
        KXMemoryDeallocate(left);
    return ok;
}

// Every pixel transparent: an empty mask, and one plane with the same bytes.
bool KXCompressAllTransparent(const KXIndexedBitmap *indexed, KXCompressedImage *record)
{
    uint32_t row_bytes = KXMonoRowBytes(indexed->width);
    KXMediaScratch<uint8_t> zeros;
    if (!zeros.Allocate(size_t(row_bytes) * indexed->height + 1) ||
        !KXRecordSetMask(record, zeros.Data(), row_bytes, indexed->height))
        return false;
    // The count is raised from 0 to 1 because KXImageDecompressRle reads a count of 0 as whole
    // 32-bit pixels. The one plane has no bits set, so it paints nothing.
    record->color_count = 1;
    if (!KXRecordAllocatePlanes(record, 1))
        return false;
    void *copy;
    // A copy gives the plane a block of its own instead of sharing the mask's.
    if (!KXMemoryAllocateCopy(record->mask, record->mask_size, &copy))
        return false;
    record->planes[0] = static_cast<uint8_t *>(copy);
    record->plane_sizes[0] = record->mask_size;
    return true;
}

}  // namespace

bool KXIndexedImageCompressRle(const KXIndexedBitmap *indexed, KXCompressedImage **out)
{
    KXCompressedImage *record;
    if (!KXCompressedImageCreate(KXcompressionrle, &record))
        return false;
    uint32_t c = indexed->color_count, t = indexed->transparent_index;
    bool transparent = KXIndexedBitmapHasTransparentIndex(indexed);
    // The transparent colour is not counted: 9 colours with a transparent one store 8 and still go
    // into planes. It stays in the copied palette, behind the stored colours.
    uint32_t stored = transparent ? c - 1 : c;
    record->width = indexed->width;
    record->height = indexed->height;
    record->depth = 8;
    record->color_count = stored;
    void *colors;
    bool ok = KXMemoryAllocateCopy(indexed->colors, size_t(c > 0 ? c : 1) * sizeof(KXColor), &colors);
    if (ok) {
        record->colors = static_cast<KXColor *>(colors);
        // Putting the transparent colour last keeps the stored ones at 0 to stored - 1. Both
        // coders below repeat this swap on their own data, so the three places have to change
        // together.
        if (transparent && t != c - 1)
            std::swap(record->colors[t], record->colors[c - 1]);
    }
    if (ok && stored > 8)
        ok = KXCompressIndexes(indexed, stored, transparent, record);
    else if (ok && stored > 0)
        ok = KXRecordAllocatePlanes(record, stored) && KXCompressPlanes(indexed, transparent, record);
    else if (ok && transparent)
        ok = KXCompressAllTransparent(indexed, record);
    if (!ok) {
        KXCompressedImageDestroy(record);
        return false;
    }
    *out = record;
    return true;
}

bool KXImageCompressRle(const KXBitmap *bitmap, KXCompressedImage **out)
{
    KXIndexedBitmap *indexed;
    // The palette form is tried first; if it is made but cannot be compressed, that failure is
    // returned without trying 32-bit pixels.
    if (KXBitmapToIndexedExact(bitmap, false, &indexed)) {
        bool ok = KXIndexedImageCompressRle(indexed, out);
        KXIndexedBitmapDestroy(indexed);
        return ok;
    }
    KXCompressedImage *record;
    if (!KXCompressedImageCreate(KXcompressionrle, &record))
        return false;
    record->width = bitmap->width;
    record->height = bitmap->height;
    record->depth = 32;
    KXMediaScratch<uint32_t> pixels;
    bool ok = pixels.Allocate(size_t(bitmap->width) * bitmap->height);
    // Rows are copied tightly one after another, so bytes between the end of a row and the next
    // stride are not coded.
    for (uint32_t y = 0; ok && y < bitmap->height; y++)
        std::memcpy(pixels.Data() + size_t(y) * bitmap->width, KXBitmapRow(bitmap, y), size_t(bitmap->width) * 4);
    ok = ok && KXRleEncodePixels(pixels.Data(), pixels.Length() * 4, &record->data, &record->size);
    // The mask is stored only for a bitmap flagged as transparent; without one the decoder makes
    // all pixels opaque.
    if (ok && bitmap->has_transparency) {
        uint32_t row_bytes = KXMonoRowBytes(bitmap->width);
        KXMediaScratch<uint8_t> mask;
        ok = mask.Allocate(size_t(row_bytes) * bitmap->height + 1);
        if (ok)
            KXBitmapExtractMask(bitmap, mask.Data(), row_bytes, 0);
        ok = ok && KXRecordSetMask(record, mask.Data(), row_bytes, bitmap->height);
    }
    if (!ok) {
        KXCompressedImageDestroy(record);
        return false;
    }
    *out = record;
    return true;
}

namespace {

bool KXDecompressIndexes(const KXCompressedImage *record, KXBitmap *bitmap)
{
    bool nibbles = record->color_count <= 16;
    size_t row = nibbles ? (size_t(record->width) + 1) / 2 : record->width;
    KXMediaScratch<uint8_t> buffer;
    // Sized for one byte per pixel even when the data holds nibbles, as the indexes are unpacked
    // within this same buffer.
    if (!buffer.Allocate(size_t(record->width) * record->height))
        return false;
    uint8_t *indexes = buffer.Data();
    if (!KXRleDecodeBytes(record->data, record->size, indexes, row * record->height))
        return false;
    // Rows are widened from the last to the first, so that no packed row is overwritten before it
    // is read. At width 6 a packed row is 3 bytes, and row 2 moves from offset 6 to offset 12.
    if (nibbles)
        for (uint32_t y = record->height; y-- > 0;)
            KXBitsUnpack(indexes + size_t(y) * record->width, indexes + y * row, record->width, 4, false);
    for (uint32_t y = 0; y < record->height; y++) {
        uint32_t *out = KXBitmapRow(bitmap, y);
        const uint8_t *in = indexes + size_t(y) * record->width;
        // An index beyond the stored colours gives a pixel of 0 and is not looked up in the
        // palette.
        for (uint32_t x = 0; x < record->width; x++)
            out[x] = in[x] < record->color_count ? KXColorPixel(record->colors[in[x]]) : 0;
    }
    return true;
}

bool KXDecompressPlanes(const KXCompressedImage *record, KXBitmap *bitmap, const KXMediaScratch<uint8_t> &rows,
                        uint32_t row_bytes)
{
    if (record->planes == nullptr || record->plane_sizes == nullptr)
        return false;
    uint8_t *plane = rows.Data();
    for (uint32_t i = 0; i < record->color_count; i++) {
        // The buffer serves one plane after another, and a short stream would otherwise leave bits
        // of the previous colour in it.
        std::memset(plane, 0, rows.Length());
        if (!KXRleDecodeRows(record->planes[i], record->plane_sizes[i], row_bytes, record->height, plane,
                             rows.Length()))
            return false;
        uint32_t word = KXColorPixel(record->colors[i]);
        // Only set bits paint, so a pixel that no plane claims keeps the 0 it was created with,
        // and one claimed twice takes the later colour.
        for (uint32_t y = 0; y < record->height; y++)
            for (uint32_t x = 0; x < record->width; x++)
                if (plane[size_t(y) * row_bytes + x / 8] & (0x80 >> (x % 8)))
                    KXBitmapRow(bitmap, y)[x] = word;
    }
    return true;
}

}  // namespace

// Builds the bitmap in two steps, colours first and alpha second. The frame receives the bitmap
// only when both succeed; after a failure the bitmap is destroyed and the frame is left as it was.
bool KXImageDecompressRle(const KXCompressedImage *record, KXImageFrame *frame)
{
    KXBitmap *bitmap;
    if (!KXBitmapCreate(record->width, record->height, &bitmap))
        return false;
    // The decoders may leave pixels unwritten, and those have to read as 0.
    std::memset(bitmap->pixels, 0, size_t(bitmap->stride) * bitmap->height);
    uint32_t row_bytes = KXMonoRowBytes(record->width);
    KXMediaScratch<uint8_t> rows;
    bool ok = rows.Allocate(size_t(row_bytes) * record->height);
    // Must mirror the choice made when compressing: 0 means whole pixels, more than 8 means
    // indexes, and 1 to 8 means planes.
    if (ok && record->color_count == 0)
        ok = KXRleDecodePixels(record->data, record->size, reinterpret_cast<uint32_t *>(bitmap->pixels),
                               size_t(bitmap->stride) * bitmap->height);
    else if (ok && record->color_count > 8)
        ok = record->colors != nullptr && KXDecompressIndexes(record, bitmap);
    else if (ok)
        ok = record->colors != nullptr && KXDecompressPlanes(record, bitmap, rows, row_bytes);
    // The row buffer is free again once the colours are decoded, so it is cleared and reused for
    // the mask.
    if (ok && record->mask != nullptr) {
        uint8_t *mask = rows.Data();
        std::memset(mask, 0, rows.Length());
        ok = KXRleDecodeRows(record->mask, record->mask_size, row_bytes, record->height, mask, rows.Length());
        for (uint32_t y = 0; ok && y < record->height; y++) {
            uint32_t *out = KXBitmapRow(bitmap, y);
            // The mask alone decides the alpha: a set bit gives 255 over the decoded colour, and a
            // clear bit wipes the whole pixel to 0, colour included.
            for (uint32_t x = 0; x < record->width; x++)
                out[x] = mask[size_t(y) * row_bytes + x / 8] & (0x80 >> (x % 8)) ? out[x] | 0xFF000000u : 0;
        }
        // Has to follow the loop above, which settles the alpha values it looks at.
        KXBitmapCheckTransparency(bitmap);
    } else if (ok) {
        KXBitmapSetAlpha(bitmap, 255);
    }
    if (!ok) {
        KXBitmapDestroy(bitmap);
        return false;
    }
    frame->bitmap = bitmap;
    return true;
}
