/*
 * Turns 32-bit pixels, alpha in the top byte and blue in the lowest, into bytes of a chosen
 * channel order and writes them to a stream row by row, with no header or row padding. The packed
 * route asks for an exact palette copy first and writes its indexes at 1, 2, 4 or 8 bits each,
 * depending on the palette's size. Both routes store the byte count through written only after the
 * last row, so after a failed write the stream may already hold earlier rows.
 */
#include "media/med_rawexport.h"

#include "foundation/fnd_stream.h"
#include "media/med_scratch.h"

#include <algorithm>
#include <array>

namespace {

// Writes each pixel's channels in the order given by four shifts.
void KXRowToBytes(const uint32_t *pixels, uint32_t count, uint8_t *bytes, const std::array<int, 4> &shifts)
{
    // Shifts work on the value, so the machine's byte order does not matter: 0x80112233 with
    // shifts 24, 0, 8, 16 gives 80 33 22 11.
    for (uint32_t i = 0; i < count; i++)
        for (int c = 0; c < 4; c++)
            bytes[i * 4 + c] = uint8_t(pixels[i] >> shifts[c]);
}

}  // namespace

void KXRowToRgb(const uint32_t *pixels, uint32_t count, uint8_t *bytes)
{
    for (uint32_t i = 0; i < count; i++) {
        bytes[i * 3] = uint8_t(pixels[i] >> 16);
        bytes[i * 3 + 1] = uint8_t(pixels[i] >> 8);
        bytes[i * 3 + 2] = uint8_t(pixels[i]);
    }
}

void KXRowToArgb(const uint32_t *pixels, uint32_t count, uint8_t *bytes)
{
    KXRowToBytes(pixels, count, bytes, {24, 16, 8, 0});
}

void KXRowToAbgr(const uint32_t *pixels, uint32_t count, uint8_t *bytes)
{
    KXRowToBytes(pixels, count, bytes, {24, 0, 8, 16});
}

void KXRowToRgba(const uint32_t *pixels, uint32_t count, uint8_t *bytes)
{
    KXRowToBytes(pixels, count, bytes, {16, 8, 0, 24});
}

void KXRowToBgra(const uint32_t *pixels, uint32_t count, uint8_t *bytes)
{
    KXRowToBytes(pixels, count, bytes, {0, 8, 16, 24});
}

bool KXImageExportRaw(const KXBitmap *bitmap, KXStream *stream, uint32_t code, uint32_t *written)
{
    // A code that matches none of the three tests falls back to alpha, red, green, blue.
    void (*convert)(const uint32_t *, uint32_t, uint8_t *) = code == KXexportabgr   ? KXRowToAbgr
                                                             : code == KXexportrgba ? KXRowToRgba
                                                             : code == KXexportbgra ? KXRowToBgra
                                                                                    : KXRowToArgb;
    uint64_t total = uint64_t(bitmap->width) * 4 * bitmap->height;
    if (total > UINT32_MAX)
        return false;
    KXMediaScratch<uint8_t> row;
    if (!row.Allocate(size_t(bitmap->width) * 4 + 1))
        return false;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        convert(KXBitmapRow(bitmap, y), bitmap->width, row.Data());
        if (KXStreamWrite(row.Data(), 1, size_t(bitmap->width) * 4, stream) != KX_STREAM_DONE)
            return false;
    }
    *written = uint32_t(total);
    return true;
}

bool KXIndexedBitmapWritePacked(const KXIndexedBitmap *indexed, KXStream *stream, uint32_t *written)
{
    uint32_t n = indexed->color_count;
    // Five colours take 4 bits, so a row of 3 pixels is 12 bits, rounded up to 2 bytes; rows start
    // on a whole byte.
    uint32_t bits = n < 3 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    uint64_t row_bytes = (uint64_t(bits) * indexed->width + 7) / 8;
    if (row_bytes * indexed->height > UINT32_MAX)
        return false;
    KXMediaScratch<uint8_t> row;
    if (!row.Allocate(size_t(row_bytes) + 1))
        return false;
    for (uint32_t y = 0; y < indexed->height; y++) {
        // Indexes are ORed in below, so the previous row's bits have to go first.
        std::fill(row.Data(), row.Data() + row.Length(), 0);
        const uint8_t *in = indexed->pixels + size_t(y) * indexed->stride;
        for (uint32_t x = 0; x < indexed->width; x++) {
            uint64_t bit = uint64_t(x) * bits;
            // The leftmost pixel takes the highest bits: at 4 bits, pixel 1 has shift 8 - 4 - 4 =
            // 0, the low half of byte 0.
            row.Data()[bit / 8] |= uint8_t((in[x] & ((1u << bits) - 1)) << (8 - bits - bit % 8));
        }
        if (KXStreamWrite(row.Data(), 1, size_t(row_bytes), stream) != KX_STREAM_DONE)
            return false;
    }
    *written = uint32_t(row_bytes * indexed->height);
    return true;
}

bool KXImageExportPackedIndexed(const KXBitmap *bitmap, KXStream *stream, uint32_t *written)
{
    KXIndexedBitmap *indexed;
    if (!KXBitmapToIndexedExact(bitmap, false, &indexed))
        return false;
    bool ok = KXIndexedBitmapWritePacked(indexed, stream, written);
    KXIndexedBitmapDestroy(indexed);
    return ok;
}
