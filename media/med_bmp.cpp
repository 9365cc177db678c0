/*
 * Decodes BMP files and bare DIBs into 32-bit bitmaps, and writes bitmaps back as uncompressed
 * BMP. Decoding works through one stream in a fixed order: LoadHeader notes where the image starts
 * and fills the header record, then LoadFrames reads the palette, moves to the pixels and lets
 * ReadRle or ReadRows fill the bitmap. Those later steps rely on the header check having refused
 * unknown depths and oversized palettes. Export tries an exact palette copy first, falls back to
 * 24 bits, and writes headers, palette and then the rows, bottom row first.
 */
#include "media/med_bmp.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_stream.h"
#include "services/svc_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

enum : uint32_t { KXbmprgb = 0, KXbmprle8 = 1, KXbmprle4 = 2, KXbmpbitfields = 3 };

// The DIB header as read, with what follows from it.
struct KXBmpHeader {
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    uint32_t image_size = 0;
    int32_t x_per_metre = 0;
    int32_t y_per_metre = 0;
    uint32_t colors_used = 0;
    uint32_t colors_important = 0;
    // A channel without a mask stays 0; for alpha, ReadRows takes that to mean opaque.
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool top_down = false;
    bool core = false;
};

bool KXBmpDepthIsValid(uint32_t bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Reads the DIB header of any known size, and the masks that follow a
// 40-byte header with bit fields.
bool KXBmpReadInfoHeader(KXStream *stream, KXBmpHeader *h)
{
    uint8_t b[124];
    if (!KXStreamReadAll(stream, b, 4))
        return false;
    h->size = KXReadLE32(b);
    // This list also bounds the next read: b holds 124 bytes, so no larger size may pass.
    if (h->size != 12 && h->size != 40 && h->size != 52 && h->size != 56 && h->size != 108 && h->size != 124)
        return false;
    if (!KXStreamReadAll(stream, b + 4, h->size - 4))
        return false;
    if (h->size == 12) {
        h->width = int32_t(KXReadLE16(b + 4));
        h->height = int32_t(KXReadLE16(b + 6));
        h->planes = uint16_t(KXReadLE16(b + 8));
        h->bits = uint16_t(KXReadLE16(b + 10));
        h->core = true;
    } else {
        h->width = int32_t(KXReadLE32(b + 4));
        h->height = int32_t(KXReadLE32(b + 8));
        h->planes = uint16_t(KXReadLE16(b + 12));
        h->bits = uint16_t(KXReadLE16(b + 14));
        h->compression = KXReadLE32(b + 16);
        h->image_size = KXReadLE32(b + 20);
        h->x_per_metre = int32_t(KXReadLE32(b + 24));
        h->y_per_metre = int32_t(KXReadLE32(b + 28));
        h->colors_used = KXReadLE32(b + 32);
        h->colors_important = KXReadLE32(b + 36);
        // Masks are present only as far as the header reaches: 40 bytes hold none, 52 hold red,
        // green and blue, 56 and more add alpha.
        for (uint32_t i = 0; i < 4 && 40 + 4 * i + 4 <= h->size; i++)
            h->masks[i] = KXReadLE32(b + 40 + 4 * i);
    }
    if (h->planes != 1 || !KXBmpDepthIsValid(h->bits) || h->width <= 0)
        return false;
    switch (h->compression) {
    case KXbmprgb:
        if (h->bits == 16) {
            // Plain 16-bit pixels are 5-5-5; recasting them as bit fields with fixed masks spares
            // ReadRows a case of its own.
            h->compression = KXbmpbitfields;
            h->masks[0] = 0x7C00, h->masks[1] = 0x3E0, h->masks[2] = 0x1F;
        }
        break;
    case KXbmprle8:
        if (h->bits != 8)
            return false;
        break;
    case KXbmprle4:
        if (h->bits != 4)
            return false;
        break;
    case KXbmpbitfields:
        if (h->bits != 16 && h->bits != 24 && h->bits != 32)
            return false;
        // Longer headers delivered their masks above. After a 40-byte one they are the next 12
        // bytes, which must be consumed before anything that follows.
        if (h->size == 40) {
            if (!KXStreamReadAll(stream, b, 12))
                return false;
            for (int i = 0; i < 3; i++)
                h->masks[i] = KXReadLE32(b + 4 * i);
        }
        break;
    default:
        return false;
    }
    // ReadPalette depends on this limit, since its buffer has room for 256 entries of 4 bytes.
    if (h->bits <= 8 && h->colors_used > (1u << h->bits))
        return false;
    if (!h->core && h->height < 0) {
        // INT32_MIN has no positive counterpart, so negating it would overflow.
        if (h->height == INT32_MIN)
            return false;
        h->height = -h->height;
        h->top_down = true;
    }
    return KXBitmapSizeIsValid(uint32_t(h->width), uint32_t(h->height), nullptr);
}

// One channel of a bit-field pixel scaled to 8 bits.
uint32_t KXBmpChannel(uint32_t value, uint32_t mask)
{
    // Brings the mask's lowest set bit down to bit 0, which makes max the channel's largest value.
    // Mask 0x7C00 gives shift 10 and max 31, so a field of 16 becomes 16 * 255 / 31 = 131. A zero
    // mask has no bit to find and skips the loop; the channel is then 0. The product is 64-bit
    // because a wide field times 255 exceeds 32 bits.
    uint32_t shift = 0;
    if (mask != 0)
        while (((mask >> shift) & 1) == 0)
            shift++;
    uint64_t max = mask >> shift;
    if (max == 0)
        max = 1;
    return uint32_t(uint64_t((value & mask) >> shift) * 255 / max);
}

// Serves both forms: with dib set there is no 14-byte file header, hence no hot spot and no pixel
// offset. LoadHeader must succeed before LoadFrames, which works from header, start and
// pixel_offset.
class KXBmpImageLoader : public KXImageLoader {
public:
    KXBmpImageLoader(KXStream *source, bool bare) : KXImageLoader(source), dib(bare) {}

    uint32_t GetFormat() override { return KXimageformatbmp; }
    bool LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x, int32_t *out_hot_y,
                    char **out_name, uint32_t *out_count) override;
    bool LoadFrames(KXImageFrame **out_frames, uint32_t *out_count) override;

private:
    bool ReadPalette();
    bool SeekToPixels();
    bool ReadRows(KXBitmap *bitmap);
    bool ReadRle(KXBitmap *bitmap);
    // Maps a row's place in the stream to its row in the bitmap. Without top_down the bottom row
    // comes first: at height 10, stored row 0 is bitmap row 9.
    uint32_t RowOf(const KXBitmap *bitmap, uint32_t stored) const
    {
        return header.top_down ? stored : bitmap->height - 1 - stored;
    }
    // Drops pixels outside the bitmap and indexes past the palette, so ReadRle can follow runs and
    // deltas without checking them. The coordinates are compared as 64-bit values before stored_y
    // is narrowed.
    void Put(KXBitmap *bitmap, uint64_t x, uint64_t stored_y, uint32_t index) const
    {
        if (index < palette.size() && x < bitmap->width && stored_y < bitmap->height)
            KXBitmapRow(bitmap, RowOf(bitmap, uint32_t(stored_y)))[x] = palette[index];
    }

    bool dib;
    KXBmpHeader header;
    // Stream position of the image's first byte, from which pixel_offset counts; the image need
    // not begin at position 0.
    int64_t start = 0;
    uint32_t pixel_offset = 0;
    std::vector<uint32_t> palette;
};

bool KXBmpImageLoader::LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x,
                                  int32_t *out_hot_y, char **out_name, uint32_t *out_count)
{
    start = KXStreamTell(stream);
    if (start < 0)
        return false;
    *out_hot_x = 0;
    *out_hot_y = 0;
    if (!dib) {
        uint8_t file[14];
        if (!KXStreamReadAll(stream, file, 14))
            return false;
        *out_hot_x = int32_t(KXReadLE16(file + 6));
        *out_hot_y = int32_t(KXReadLE16(file + 8));
        pixel_offset = KXReadLE32(file + 10);
    }
    if (!KXBmpReadInfoHeader(stream, &header))
        return false;
    *out_width = uint32_t(header.width);
    *out_height = uint32_t(header.height);
    *out_name = nullptr;
    *out_count = 1;
    return true;
}

bool KXBmpImageLoader::ReadPalette()
{
    if (header.bits > 8)
        return true;
    // A count of 0 stands for the depth's full palette, 16 entries at 4 bits.
    uint32_t count = header.colors_used != 0 ? header.colors_used : 1u << header.bits;
    uint32_t entry = header.core ? 3 : 4;
    uint8_t bytes[256 * 4];
    if (!KXStreamReadAll(stream, bytes, count * entry))
        return false;
    palette.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *p = bytes + i * entry;
        palette[i] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    return true;
}

// A file's pixels start at the offset its header gives, when that lies at
// or after the palette; anything before it is skipped.
bool KXBmpImageLoader::SeekToPixels()
{
    if (dib || pixel_offset == 0)
        return true;
    int64_t here = KXStreamTell(stream);
    int64_t target = start + int64_t(pixel_offset);
    // An offset pointing back into the headers or palette is no error: the stream stays put and
    // the pixels are read from here. In this branch only a failed tell gives false.
    if (here < 0 || target <= here)
        return here >= 0;
    return KXStreamSeekAbsolute(stream, target) == KX_STREAM_DONE;
}

bool KXBmpImageLoader::ReadRows(KXBitmap *bitmap)
{
    // No rows, no row buffer: a wide image of height 0 takes no memory.
    if (bitmap->height == 0)
        return true;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits make 120 bits, and (120 + 31) / 32 * 4 = 16
    // bytes.
    uint64_t row_bytes = (uint64_t(header.bits) * bitmap->width + 31) / 32 * 4;
    // Tested before the row buffer is allocated, so a header that claims more than the stream can
    // hold costs no memory.
    if (row_bytes > UINT32_MAX || !KXStreamCanHold(stream, row_bytes * bitmap->height))
        return false;
    std::vector<uint8_t> row;
    row.resize(size_t(row_bytes));
    uint32_t bytes_per_pixel = (header.bits - 1) / 8 + 1;
    for (uint32_t stored = 0; stored < bitmap->height; stored++) {
        if (!KXStreamReadAll(stream, row.data(), uint32_t(row_bytes)))
            return false;
        uint32_t *out = KXBitmapRow(bitmap, RowOf(bitmap, stored));
        for (uint32_t x = 0; x < bitmap->width; x++) {
            if (header.bits <= 8) {
                uint64_t bit = uint64_t(x) * header.bits;
                // The leftmost pixel sits in a byte's highest bits. At 4 bits, pixel 2 starts at
                // bit 8, so byte 1 is shifted right by 8 - 4 - 0 = 4.
                uint32_t index = (row[bit / 8] >> (8 - header.bits - bit % 8)) & ((1u << header.bits) - 1);
                out[x] = index < palette.size() ? palette[index] : 0;
                continue;
            }
            const uint8_t *p = row.data() + size_t(x) * bytes_per_pixel;
            // Without masks, the fourth byte of a 32-bit pixel is ignored rather than taken as
            // alpha.
            if (header.compression == KXbmprgb) {
                out[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                continue;
            }
            uint32_t value = 0;
            for (uint32_t i = 0; i < bytes_per_pixel; i++)
                value |= uint32_t(p[i]) << (8 * i);
            uint32_t alpha = header.masks[3] != 0 ? KXBmpChannel(value, header.masks[3]) : 255;
            out[x] = alpha << 24 | KXBmpChannel(value, header.masks[0]) << 16 |
                     KXBmpChannel(value, header.masks[1]) << 8 | KXBmpChannel(value, header.masks[2]);
        }
    }
    // Alpha came from the file here, so the flag LoadFrames preset to 0 has to be worked out from
    // the pixels.
    if (header.compression == KXbmpbitfields && header.masks[3] != 0)
        KXBitmapCheckTransparency(bitmap);
    return true;
}

// Follows byte pairs up to the end-of-bitmap mark; a stream that runs out first fails the load. A
// nonzero first byte repeats the second. After a zero, the second is an escape: 0 ends the line, 1
// ends the bitmap, 2 moves by a delta, and 3 or more announces that many literal pixels.
bool KXBmpImageLoader::ReadRle(KXBitmap *bitmap)
{
    bool four = header.compression == KXbmprle4;
    uint64_t x = 0, y = 0;
    for (;;) {
        uint8_t pair[2];
        if (!KXStreamReadAll(stream, pair, 2))
            return false;
        if (pair[0] > 0) {
            // An RLE4 run alternates between the halves of the byte, high half first: 5 and 0x12
            // give 1, 2, 1, 2, 1.
            for (uint32_t i = 0; i < pair[0]; i++, x++)
                Put(bitmap, x, y, four ? (i % 2 == 0 ? pair[1] >> 4 : pair[1] & 0xF) : pair[1]);
            continue;
        }
        if (pair[1] == 0) {
            x = 0, y++;
        } else if (pair[1] == 1) {
            return true;
        } else if (pair[1] == 2) {
            uint8_t delta[2];
            if (!KXStreamReadAll(stream, delta, 2))
                return false;
            x += delta[0], y += delta[1];
        } else {
            uint32_t count = pair[1];
            uint32_t bytes = four ? (count + 1) / 2 : count;
            uint8_t run[256];
            // Literal runs are padded to an even byte count: 5 pixels of RLE4 take 3 bytes plus 1.
            // The longest, 255 pixels of RLE8, reads 256 bytes and exactly fills run.
            if (!KXStreamReadAll(stream, run, bytes + bytes % 2))
                return false;
            for (uint32_t i = 0; i < count; i++, x++)
                Put(bitmap, x, y, four ? (i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 0xF) : run[i]);
        }
    }
}

bool KXBmpImageLoader::LoadFrames(KXImageFrame **out_frames, uint32_t *out_count)
{
    KXImageFrame *frame;
    if (!KXImageFrameCreate(uint32_t(header.width), uint32_t(header.height), &frame))
        return false;
    // RLE data can skip pixels through deltas and short lines, so the bitmap needs defined
    // contents beforehand.
    KXBitmapClear(frame->bitmap);
    frame->bitmap->has_transparency = 0;
    bool ok = ReadPalette() && SeekToPixels();
    if (ok && (header.compression == KXbmprle8 || header.compression == KXbmprle4))
        ok = ReadRle(frame->bitmap);
    else if (ok)
        ok = ReadRows(frame->bitmap);
    if (!ok) {
        KXImageFramesDestroy(frame, 1);
        return false;
    }
    *out_frames = frame;
    *out_count = 1;
    return true;
}

void KXPutLE16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}

void KXPutLE32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// The file and info headers and the palette of an uncompressed file.
bool KXBmpWriteHeaders(KXStream *stream, const KXBitmap *bitmap, uint32_t bits, const KXIndexedBitmap *indexed,
                       uint32_t row_bytes, uint32_t file_size)
{
    uint32_t colors = indexed != nullptr ? indexed->color_count : 0;
    // Fields not set below stay 0, among them the compression, where 0 means none. The 54 bytes
    // are 14 of file header and 40 of info header; the palette follows them, so the pixel offset
    // is 54 plus 4 per colour.
    uint8_t h[54] = {'B', 'M'};
    KXPutLE32(h + 2, file_size);
    KXPutLE32(h + 10, 54 + 4 * colors);
    KXPutLE32(h + 14, 40);
    KXPutLE32(h + 18, bitmap->width);
    KXPutLE32(h + 22, bitmap->height);
    KXPutLE16(h + 26, 1);
    KXPutLE16(h + 28, bits);
    KXPutLE32(h + 34, row_bytes * bitmap->height);
    KXPutLE32(h + 46, colors);
    if (KXStreamWrite(h, 1, 54, stream) != KX_STREAM_DONE)
        return false;
    for (uint32_t i = 0; i < colors; i++) {
        const KXColor &c = indexed->colors[i];
        uint8_t entry[4] = {uint8_t(c.blue >> 8), uint8_t(c.green >> 8), uint8_t(c.red >> 8), 0};
        if (KXStreamWrite(entry, 1, 4, stream) != KX_STREAM_DONE)
            return false;
    }
    return true;
}

}  // namespace

bool KXBmpImageLoaderCreate(KXStream *stream, KXImageLoader **loader)
{
    return KXImageLoaderMake<KXBmpImageLoader>(stream, loader, false);
}

bool KXDibImageLoaderCreate(KXStream *stream, KXImageLoader **loader)
{
    return KXImageLoaderMake<KXBmpImageLoader>(stream, loader, true);
}

bool KXDibDecodeBitmap(KXStream *stream, KXBitmap **bitmap)
{
    KXImageLoader *loader;
    return KXDibImageLoaderCreate(stream, &loader) && KXImageLoaderTakeFirstBitmap(loader, bitmap);
}

// Sets *written only on success; a failure midway can leave part of the file on the stream.
bool KXImageExportBmp(const KXBitmap *bitmap, KXStream *stream, uint32_t *written)
{
    KXIndexedBitmap *indexed = nullptr;
    uint32_t bits = 24;
    if (KXBitmapToIndexedExact(bitmap, false, &indexed)) {
        bits = 1;
        // Takes the smallest depth that holds the colours, but skips 2 bits: 3 colours do not fit
        // 1 bit, stop at 2 and are raised to 4.
        while ((1u << bits) < indexed->color_count)
            bits *= 2;
        if (bits == 2)
            bits = 4;
    }
    uint64_t row_bytes = (uint64_t(bitmap->width) * bits + 31) / 32 * 4;
    uint64_t file_size = 54 + 4 * uint64_t(indexed != nullptr ? indexed->color_count : 0) + row_bytes * bitmap->height;
    std::vector<uint8_t> row;
    // Keeps the narrowing casts below and the 32-bit image size in KXBmpWriteHeaders within range,
    // and the dimensions valid as signed header fields.
    bool ok = file_size <= UINT32_MAX && bitmap->width <= INT32_MAX && bitmap->height <= INT32_MAX;
    if (ok) {
        row.resize(size_t(row_bytes));
        ok = KXBmpWriteHeaders(stream, bitmap, bits, indexed, uint32_t(row_bytes), uint32_t(file_size));
    }
    for (uint32_t stored = 0; ok && stored < bitmap->height; stored++) {
        uint32_t y = bitmap->height - 1 - stored;
        // Indexes are OR-ed into the row, so the previous row's bits must go first; this also
        // zeroes the padding.
        std::fill(row.begin(), row.end(), 0);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            if (indexed != nullptr) {
                uint64_t bit = uint64_t(x) * bits;
                row[bit / 8] |= uint8_t(indexed->pixels[size_t(y) * indexed->stride + x] << (8 - bits - bit % 8));
            } else {
                uint32_t p = KXBitmapRow(bitmap, y)[x];
                row[x * 3] = uint8_t(p), row[x * 3 + 1] = uint8_t(p >> 8), row[x * 3 + 2] = uint8_t(p >> 16);
            }
        }
        ok = KXStreamWrite(row.data(), 1, row.size(), stream) == KX_STREAM_DONE;
    }
    KXIndexedBitmapDestroy(indexed);
    if (ok)
        *written = uint32_t(file_size);
    return ok;
}
