// Arbitrary bytes as the stack's run-length image data: the first bytes
// choose the size and colour count of a stored record, the rest is split
// into its pixel data, planes and mask. Decoding answers success or failure
// and never writes past the bitmap or reads past the data.
#include "foundation/fnd_memory.h"
#include "media/med_rle.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > 0x100000)
        return 0;
    KXCompressedImage *record;
    if (!KXCompressedImageCreate(KXcompressionrle, &record))
        return 0;
    record->width = data[0] % 64;
    record->height = data[1] % 64;
    record->color_count = data[2];
    size_t pieces = record->color_count <= 8 && record->color_count > 0 ? record->color_count + 1 : 2;
    const uint8_t *rest = data + 4;
    size_t left = size - 4, share = left / pieces;
    void *block;
    bool ok = KXMemoryNew(256 * sizeof(KXColor), &block);
    record->colors = static_cast<KXColor *>(block);
    auto take = [&](uint8_t **out, uint32_t *length) {
        void *copy;
        if (!KXMemoryAllocate(share > 0 ? share : 1, &copy))
            return false;
        if (share > 0)
            std::memcpy(copy, rest, share);
        *out = static_cast<uint8_t *>(copy);
        *length = uint32_t(share);
        rest += share;
        return true;
    };
    if (ok && record->color_count >= 1 && record->color_count <= 8) {
        void *planes = nullptr, *sizes = nullptr;
        ok = KXMemoryNew(8 * sizeof(uint8_t *), &planes) && KXMemoryNew(8 * sizeof(uint32_t), &sizes);
        record->planes = static_cast<uint8_t **>(planes);
        record->plane_sizes = static_cast<uint32_t *>(sizes);
        for (uint32_t i = 0; ok && i < record->color_count; i++)
            ok = take(&record->planes[i], &record->plane_sizes[i]);
    } else if (ok) {
        ok = take(&record->data, &record->size);
    }
    if (ok && (data[3] & 1))
        ok = take(&record->mask, &record->mask_size);
    KXImageFrame frame = {};
    if (ok && KXImageDecompressRle(record, &frame))
        KXBitmapDestroy(frame.bitmap);
    KXCompressedImageDestroy(record);
    return 0;
}
