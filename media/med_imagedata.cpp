/*
 * Creates, deep-copies and frees the record that holds an image's stored bytes, and prepares
 * bitmaps for export. Quantizing works on a private copy of the bitmap: its alpha is flattened, a
 * palette is chosen, and the pixels are then dithered to that palette. PNG encoding writes through
 * a memory stream and hands the resulting buffer to a reference-counted block. Functions that
 * return bool fill their output only on success, so a caller must test the result before it reads
 * the output.
 */
#include "media/med_imagedata.h"

#include "foundation/fnd_memory.h"
#include "media/med_loader.h"
#include "media/med_png.h"
#include "media/med_quantize.h"
#include "objects/obj_object.h"
#include "services/svc_stream.h"

#include <cstring>

bool KXCompressedImageCreate(uint32_t kind, KXCompressedImage **record)
{
    void *block;
    if (!KXMemoryNew(sizeof(KXCompressedImage), &block))
        return false;
    *record = static_cast<KXCompressedImage *>(block);
    (*record)->kind = kind;
    // Only kind is filled in. KXCompressedImageCopy may pass a half-built record to
    // KXCompressedImageDestroy, so the other fields must start as zero, which is relied on from
    // KXMemoryNew.
    return true;
}

void KXCompressedImageDestroy(KXCompressedImage *record)
{
    if (record == nullptr)
        return;
    KXMemoryDeallocate(record->data);
    // The plane blocks go before the array that points to them, and color_count must still be the
    // count the array was made with.
    if (record->planes != nullptr) {
        for (uint32_t i = 0; i < record->color_count; i++)
            KXMemoryDeallocate(record->planes[i]);
    }
    KXMemoryDeallocate(record->planes);
    KXMemoryDeallocate(record->plane_sizes);
    KXMemoryDeallocate(record->colors);
    KXMemoryDeallocate(record->mask);
    KXMemoryDelete(record);
}

namespace {

// A malloc copy of n bytes (none for a null or empty block).
bool KXBytesCopy(const void *bytes, size_t n, void **out)
{
    *out = nullptr;
    // Nothing to copy counts as success with a null result, so an absent mask or colour table does
    // not fail the whole copy.
    if (bytes == nullptr || n == 0)
        return true;
    return KXMemoryAllocateCopy(bytes, n, out);
}

}  // namespace

bool KXCompressedImageCopy(const KXCompressedImage *record, KXCompressedImage **copy)
{
    KXCompressedImage *made;
    if (!KXCompressedImageCreate(record->kind, &made))
        return false;
    made->width = record->width;
    made->height = record->height;
    made->depth = record->depth;
    made->size = record->size;
    made->mask_size = record->mask_size;
    // Set before any plane is copied, because KXCompressedImageDestroy uses it to walk the planes
    // if a later step fails.
    made->color_count = record->color_count;
    // A copy not made leaves its block null, so that the record, freed
    // whole when a copy fails, frees only what was taken.
    void *data = nullptr, *colors = nullptr, *mask = nullptr;
    bool ok = KXBytesCopy(record->data, record->size, &data);
    made->data = static_cast<uint8_t *>(data);
    ok = ok && KXBytesCopy(record->colors, size_t(record->color_count) * sizeof(KXColor), &colors);
    made->colors = static_cast<KXColor *>(colors);
    ok = ok && KXBytesCopy(record->mask, record->mask_size, &mask);
    made->mask = static_cast<uint8_t *>(mask);
    if (ok && record->planes != nullptr) {
        void *planes = nullptr, *sizes = nullptr;
        // The extra byte keeps the request above zero when color_count is 0.
        ok = KXMemoryNew(size_t(record->color_count) * sizeof(uint8_t *) + 1, &planes) &&
             KXBytesCopy(record->plane_sizes, size_t(record->color_count) * sizeof(uint32_t), &sizes);
        made->planes = static_cast<uint8_t **>(planes);
        made->plane_sizes = static_cast<uint32_t *>(sizes);
        for (uint32_t i = 0; ok && i < record->color_count; i++) {
            void *plane;
            // After a failed plane the loop ends; the entries not reached must still be null for
            // the cleanup below to skip them.
            ok = KXBytesCopy(record->planes[i], record->plane_sizes[i], &plane);
            made->planes[i] = static_cast<uint8_t *>(plane);
        }
    }
    if (!ok) {
        KXCompressedImageDestroy(made);
        return false;
    }
    *copy = made;
    return true;
}

bool KXImageFormatToCompression(uint32_t format, uint32_t *kind)
{
    switch (format) {
    case KXimageformatgif:
        *kind = KXcompressiongif;
        return true;
    case KXimageformatpng:
        *kind = KXcompressionpng;
        return true;
    case KXimageformatjpeg:
        *kind = KXcompressionjpeg;
        return true;
    case KXimageformatvector:
        *kind = KXcompressionvector;
        return true;
    default:
        // The caller's kind is left untouched for a format with no stored form.
        return false;
    }
}

void KXBitmapSetAlpha(KXBitmap *bitmap, uint8_t alpha)
{
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++)
            row[x] = (row[x] & 0x00FFFFFFu) | uint32_t(alpha) << 24;
    }
    // The flags must follow the pixels, since KXBitmapFlattenAlpha decides from them alone whether
    // to work. Alpha 0 gives transparency without partial alpha, 128 gives both, and 255 gives
    // neither.
    bitmap->has_transparency = alpha != 255;
    bitmap->has_partial_alpha = alpha != 0 && alpha != 255;
}

void KXBitmapFlattenAlpha(KXBitmap *bitmap, bool keep_transparency)
{
    // With transparency kept, a bitmap whose pixels are just fully clear or fully opaque is
    // already flat.
    if (!bitmap->has_transparency || (!bitmap->has_partial_alpha && keep_transparency))
        return;
    bool had_partial = bitmap->has_partial_alpha;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            // The top byte is alpha. Opaque pixels match neither branch and stay as they are;
            // white at alpha 128 becomes an opaque mid grey.
            uint32_t a = row[x] >> 24;
            if (a == 0)
                row[x] = keep_transparency ? 0 : 0xFF000000u;
            else if (a != 255)
                row[x] = (KXPixelPremultiply(row[x]) & 0x00FFFFFFu) | 0xFF000000u;
        }
    }
    bitmap->has_transparency = keep_transparency && had_partial;
    bitmap->has_partial_alpha = 0;
}

bool KXBitmapQuantize(const KXBitmap *bitmap, const KXPaletteSettings &settings, bool dither, bool keep_transparency,
                      KXIndexedBitmap **indexed)
{
    KXBitmap *copy;
    // Flattening writes in place, so it runs on a copy and the caller's bitmap keeps its alpha.
    if (!KXBitmapCopy(bitmap, &copy))
        return false;
    KXBitmapFlattenAlpha(copy, keep_transparency);
    bool t = keep_transparency && copy->has_transparency;
    // The count is rounded up to 2, 4, 16 or 256 entries, one is given up for transparency, and
    // the result is capped at what was asked for. With transparency, 16 gives 15 colours, while 10
    // goes to 16, then 15, then back to 10.
    uint32_t n = settings.count <= 2 ? 2 : settings.count <= 4 ? 4 : settings.count <= 16 ? 16 : 256;
    n -= t ? 1 : 0;
    if (n > settings.count)
        n = settings.count;
    KXColor *palette = nullptr;
    bool ok = true;
    uint32_t count = n;
    switch (settings.kind) {
    case 1:
        // The count is passed by address, so the web palette can replace it; the dither step uses
        // count, not n.
        ok = KXPaletteMakeWebSafe(&count, &palette);
        break;
    case 2:
        ok = KXBitmapQuantizeMedianCut(copy, n, &palette);
        break;
    case 3:
        // This palette is borrowed from the caller, so it must not be freed at the end. The cast
        // just lets it share a variable with the palettes made here.
        palette = const_cast<KXColor *>(settings.palette);
        ok = palette != nullptr;
        break;
    default:
        ok = false;
        break;
    }
    ok = ok && KXBitmapDitherToPalette(copy, palette, count, dither, t, indexed);
    if (settings.kind != 3)
        KXMemoryDelete(palette);
    KXBitmapDestroy(copy);
    return ok;
}

// ---- shared bytes ---------------------------------------------------------------

KXSharedBytes *KXSharedBytesCreateAdopting(uint8_t *bytes, uint32_t length)
{
    void *block;
    if (!KXMemoryNew(sizeof(KXSharedBytes), &block)) {
        // The buffer is taken over even on failure, so a caller must never free it after this
        // call.
        KXMemoryDeallocate(bytes);
        return nullptr;
    }
    KXSharedBytes *shared = static_cast<KXSharedBytes *>(block);
    shared->references = 1;
    shared->bytes = bytes;
    shared->length = length;
    return shared;
}

KXSharedBytes *KXSharedBytesRetain(KXSharedBytes *shared)
{
    if (shared != nullptr)
        shared->references++;
    return shared;
}

void KXSharedBytesRelease(KXSharedBytes *shared)
{
    // The count starts at 1 for the creator, so each retain needs one release, and the last
    // release frees both buffer and record.
    if (shared == nullptr || --shared->references != 0)
        return;
    KXMemoryDeallocate(shared->bytes);
    KXMemoryDelete(shared);
}

bool KXImageEncodeAsPng(const KXBitmap *bitmap, KXSharedBytes **shared)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    if (stream == nullptr)
        return false;
    uint32_t written = 0;
    bool ok = KXImageExportPng(bitmap, nullptr, stream, &written);
    char *bytes = nullptr;
    uint32_t length = 0;
    // The stream is closed even when the export failed, and ok is looked at afterwards; bytes
    // already taken from it are then freed here.
    if (KXStreamCloseTakeData(&stream, &bytes, &length) != KX_STREAM_DONE || !ok) {
        KXMemoryDeallocate(bytes);
        return false;
    }
    // From here the buffer belongs to the shared block, so the failure path below has nothing to
    // free.
    KXSharedBytes *made = KXSharedBytesCreateAdopting(reinterpret_cast<uint8_t *>(bytes), length);
    if (made == nullptr)
        return false;
    *shared = made;
    return true;
}

bool KXObjectColorsHaveNoBlack(const KXObject *object)
{
    // A missing table ends the loop at once, whatever colorCount says. Black means exactly 0 in
    // all three channels.
    for (uint16_t i = 0; object->colors != nullptr && i < object->colorCount; i++) {
        const KXColor &c = object->colors[i];
        if (c.red == 0 && c.green == 0 && c.blue == 0)
            return false;
    }
    return true;
}
