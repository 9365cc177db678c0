/*
 * Reads image data from streams and memory. KXImageImportFromStream sniffs the format and takes
 * one of two paths: KXImportStored keeps the remaining bytes as a compressed record,
 * KXImportDecoded runs a loader and hands over the first frame's bitmap. The caller gets either a
 * record or a bitmap, so both outputs should be null beforehand to tell which. What is handed out
 * belongs to the caller.
 */
#include "media/med_import.h"

#include "foundation/fnd_memory.h"
#include "media/med_netpbm.h"
#include "media/med_vector.h"
#include "services/svc_stream.h"

bool KXStreamReadRemaining(KXStream *stream, uint8_t **buffer, uint32_t *size)
{
    uint64_t total = KXStreamGetSize(stream);
    int64_t position = KXStreamTell(stream);
    // The position is compared with the total before the subtraction, which would otherwise wrap.
    // A stream of 1000 bytes at 200 leaves 800; a remainder that does not fit in 32 bits is
    // refused.
    if (position < 0 || uint64_t(position) > total || total - uint64_t(position) > UINT32_MAX)
        return false;
    uint32_t n = uint32_t(total - uint64_t(position));
    void *block;
    if (!KXMemoryAllocate(n, &block))
        return false;
    if (n > 0 && !KXStreamReadAll(stream, block, n)) {
        KXMemoryDeallocate(block);
        return false;
    }
    *buffer = static_cast<uint8_t *>(block);
    *size = n;
    return true;
}

// Sizes are compared before a pixel is touched, so a mismatch leaves the bitmap as it was. Only
// 0xFFFFFFFF counts as white; elsewhere 0xFF336699 becomes 0x00336699, keeping its colour.
bool KXBitmapApplyMask(KXBitmap *bitmap, const KXBitmap *mask)
{
    if (bitmap->width != mask->width || bitmap->height != mask->height)
        return false;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = KXBitmapRow(bitmap, y);
        const uint32_t *m = KXBitmapRow(mask, y);
        for (uint32_t x = 0; x < bitmap->width; x++)
            if (m[x] != 0xFFFFFFFFu)
                row[x] &= 0x00FFFFFFu;
    }
    KXBitmapCheckTransparency(bitmap);
    return true;
}

namespace {

// A stored record holding the rest of the stream.
bool KXImportStored(KXStream *stream, uint32_t format, KXCompressedImage **record)
{
    uint32_t kind;
    if (!KXImageFormatToCompression(format, &kind))
        return false;
    // Only vector pictures get a size here; other records keep 0 by 0.
    int32_t width = 0, height = 0;
    if (format == KXimageformatvector && !KXImageSniffVector(stream, &width, &height))
        return false;
    uint8_t *bytes;
    uint32_t size;
    if (!KXStreamReadRemaining(stream, &bytes, &size))
        return false;
    KXCompressedImage *made;
    if (!KXCompressedImageCreate(kind, &made)) {
        KXMemoryDeallocate(bytes);
        return false;
    }
    // From here the record owns the bytes.
    made->data = bytes;
    made->size = size;
    made->width = uint32_t(width);
    made->height = uint32_t(height);
    *record = made;
    return true;
}

// The first frame of the format's loader, masked for netpbm.
bool KXImportDecoded(KXStream *stream, uint32_t format, KXStream *mask, int32_t *hot_x, int32_t *hot_y,
                     char **name, KXBitmap **bitmap)
{
    KXImageLoader *loader;
    if (!KXImageLoader::CreateForFormat(stream, format, &loader))
        return false;
    KXImageFrame *frames = nullptr;
    uint32_t count = 0;
    int32_t x = 0, y = 0;
    char *taken = nullptr;
    bool ok = loader->GetHotSpot(&x, &y) && loader->TakeName(&taken) && loader->TakeFrames(&frames, &count) &&
              count > 0;
    if (ok && format == KXimageformatnetpbm && mask != nullptr) {
        KXBitmap *mask_bitmap = nullptr;
        ok = KXNetpbmDecodeBitmap(mask, &mask_bitmap) && KXBitmapApplyMask(frames[0].bitmap, mask_bitmap);
        KXBitmapDestroy(mask_bitmap);
    }
    if (ok) {
        *bitmap = frames[0].bitmap;
        // Cleared so that destroying the frames does not take the caller's bitmap with them; taken
        // is cleared below for the same reason.
        frames[0].bitmap = nullptr;
        *hot_x = x;
        *hot_y = y;
        *name = taken;
        taken = nullptr;
    }
    KXCStringFree(taken);
    KXImageFramesDestroy(frames, count);
    delete loader;
    return ok;
}

}  // namespace

bool KXImageImportFromStream(KXStream *stream, KXStream *mask, int32_t *hot_x, int32_t *hot_y, char **name,
                             KXCompressedImage **record, KXBitmap **bitmap)
{
    uint32_t format;
    if (!KXImageLoader::SniffFormat(stream, &format))
        return false;
    // This range test relies on the stored formats being consecutive constants from GIF to vector.
    if (format >= KXimageformatgif && format <= KXimageformatvector)
        return KXImportStored(stream, format, record);
    return KXImportDecoded(stream, format, mask, hot_x, hot_y, name, bitmap);
}

bool KXImageLoadFromMemory(const uint8_t *data, size_t size, KXImageFrame **frames, uint32_t *count)
{
    if (size > UINT32_MAX)
        return false;
    KXStream *stream = KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(data), uint32_t(size)));
    if (stream == nullptr)
        return false;
    KXImageLoader *loader = nullptr;
    bool ok = KXImageLoader::Create(stream, &loader) && loader->TakeFrames(frames, count);
    // The loader works on the stream, so it goes first.
    delete loader;
    KXStreamClose(&stream);
    return ok;
}
