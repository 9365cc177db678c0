/*
 * Routes a bitmap to the writer for an export format code, and packs painted pixels into a
 * compressed image record. KXImageExportAs is the full path: with a palette it quantizes first and
 * goes through KXImageExportIndexed, without one it goes straight to KXImageExportBitmap, and a
 * mask follows on its own stream. KXImageCompressBitmap instead picks its encoder from the global
 * KXpaintcompression and collects the bytes in a memory stream.
 */
#include "media/med_export.h"

#include "foundation/fnd_memory.h"
#include "media/med_bmp.h"
#include "media/med_gif.h"
#include "media/med_jpeg.h"
#include "media/med_netpbm.h"
#include "media/med_rawexport.h"
#include "media/med_rle.h"
#include "services/svc_stream.h"

// KXImageCompressBitmap tests for 4, 5 and 6 only, so any other value gives PNG.
uint16_t KXpaintcompression = 6;

bool KXImageExportFormatIsRaw(uint32_t code)
{
    return code == KXexportraw || (code >= KXexportargb && code <= KXexportbgra) || code == KXexportpacked;
}

bool KXImageExportBitmap(const KXBitmap *bitmap, uint32_t code, bool dither, const KXImageExportSettings *settings,
                         KXStream *stream, uint32_t *written)
{
    switch (code) {
    case KXexportgif:
        return KXImageExportGif(bitmap, stream, dither, written);
    case KXexportjpeg:
        return KXImageExportJpeg(bitmap, settings, stream, written);
    case KXexportpng:
        return KXImageExportPng(bitmap, settings, stream, written);
    case KXexportargb:
    case KXexportabgr:
    case KXexportrgba:
    case KXexportbgra:
        return KXImageExportRaw(bitmap, stream, code, written);
    case KXexportpacked:
        return KXImageExportPackedIndexed(bitmap, stream, written);
    case KXexportbmp:
        return KXImageExportBmp(bitmap, stream, written);
    default:
        return KXImageExportPpm(bitmap, stream, written);
    }
}

// GIF, PNG and packed output keep the palette indices. Other formats are expanded to a temporary
// bitmap, with dithering off because the colours are already reduced.
bool KXImageExportIndexed(const KXIndexedBitmap *indexed, uint32_t code, const KXImageExportSettings *settings,
                          KXStream *stream, uint32_t *written)
{
    switch (code) {
    case KXexportgif:
        return KXGifWriteIndexed(indexed, stream, written);
    case KXexportpng:
        return KXPngWriteIndexed(indexed, settings, stream, written);
    case KXexportpacked:
        return KXIndexedBitmapWritePacked(indexed, stream, written);
    default: {
        KXBitmap *expanded;
        if (!KXIndexedBitmapToBitmap(indexed, &expanded))
            return false;
        bool ok = KXImageExportBitmap(expanded, code, false, settings, stream, written);
        KXBitmapDestroy(expanded);
        return ok;
    }
    }
}

bool KXImageExportAs(const KXBitmap *bitmap, uint32_t code, const KXPaletteSettings *palette, bool dither,
                     const KXImageExportSettings *settings, KXStream *stream, KXStream *mask)
{
    uint32_t written = 0;
    bool ok;
    if (palette != nullptr && palette->kind != 0) {
        KXIndexedBitmap *indexed;
        bool transparent_entry = code == KXexportgif || code == KXexportpng;
        ok = KXBitmapQuantize(bitmap, *palette, dither, transparent_entry, &indexed);
        if (!ok)
            return false;
        ok = KXImageExportIndexed(indexed, code, settings, stream, &written);
        KXIndexedBitmapDestroy(indexed);
    } else {
        ok = KXImageExportBitmap(bitmap, code, dither, settings, stream, &written);
    }
    // The mask comes from the original bitmap, not the quantized copy, and only after the image
    // succeeded. If the mask fails, the call fails although the image bytes are already written.
    if (ok && mask != nullptr)
        ok = KXImageExportPbmMask(bitmap, mask, &written);
    return ok;
}

bool KXImageCompressBitmap(const KXBitmap *bitmap, bool dither, KXCompressedImage **record)
{
    // Run-length is used only without partial alpha. With setting 6 and partial alpha, neither
    // test below matches and the pixels become PNG.
    if (!bitmap->has_partial_alpha && KXpaintcompression == 6)
        return KXImageCompressRle(bitmap, record);
    KXStream *stream = KXStreamCreateMemoryWriter();
    if (stream == nullptr)
        return false;
    uint32_t written = 0, kind;
    bool ok;
    if (KXpaintcompression == 4) {
        ok = KXImageExportGif(bitmap, stream, dither, &written);
        kind = KXcompressiongif;
    } else if (KXpaintcompression == 5) {
        ok = KXImageExportJpeg(bitmap, nullptr, stream, &written);
        kind = KXcompressionjpeg;
    } else {
        ok = KXImageExportPng(bitmap, nullptr, stream, &written);
        kind = KXcompressionpng;
    }
    char *bytes = nullptr;
    uint32_t length = 0;
    // The close stands before the test of ok so that it runs even after a failed export; otherwise
    // the stream would stay open.
    ok = KXStreamCloseTakeData(&stream, &bytes, &length) == KX_STREAM_DONE && ok;
    KXCompressedImage *made;
    if (!ok || !KXCompressedImageCreate(kind, &made)) {
        KXMemoryDeallocate(bytes);
        return false;
    }
    // The record takes over the buffer here, so only the failure path above frees it.
    made->data = reinterpret_cast<uint8_t *>(bytes);
    made->size = length;
    *record = made;
    return true;
}
