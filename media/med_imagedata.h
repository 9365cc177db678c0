// An image's stored data (run-length, GIF, JPEG, PNG or vector picture
// bytes with their colour table, mask and planes) and the alpha and palette
// helpers the image object leans on.
#ifndef KX_MEDIA_IMAGEDATA_H
#define KX_MEDIA_IMAGEDATA_H

#include "media/med_bitmap.h"

#include <cstdint>

// Compression kinds of stored image data.
enum : uint32_t {
    KXcompressionrle = 0,
    KXcompressiongif = 0x20000,
    KXcompressionjpeg = 0x40000,
    KXcompressionpng = 0x60000,
    KXcompressionvector = 0x400000,
};

// One image's stored data; the record owns every buffer (plain malloc
// family: KXMemoryAllocate / KXMemoryDeallocate).
struct KXCompressedImage {
    uint32_t kind;
    uint8_t *data;
    uint32_t size;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    KXColor *colors;
    uint32_t color_count;
    uint8_t *mask;
    uint32_t mask_size;
    uint8_t **planes;       // color_count entries for the run-length format
    uint32_t *plane_sizes;
};

bool KXCompressedImageCreate(uint32_t kind, KXCompressedImage **record);
void KXCompressedImageDestroy(KXCompressedImage *record);
bool KXCompressedImageCopy(const KXCompressedImage *record, KXCompressedImage **copy);

// Format code of the sniffer to compression kind (GIF, PNG, JPEG, vector).
bool KXImageFormatToCompression(uint32_t format, uint32_t *kind);

void KXBitmapSetAlpha(KXBitmap *bitmap, uint8_t alpha);
// Makes partial alpha opaque (composited on black); fully transparent
// pixels stay 0 when transparency is kept, else become opaque black.
void KXBitmapFlattenAlpha(KXBitmap *bitmap, bool keep_transparency);

// Palette settings of the export command: kind 1 web palette, 2 optimised,
// 3 the given palette.
struct KXPaletteSettings {
    uint32_t kind;
    const KXColor *palette;
    uint32_t count;
};
bool KXBitmapQuantize(const KXBitmap *bitmap, const KXPaletteSettings &settings, bool dither, bool keep_transparency,
                      KXIndexedBitmap **indexed);

// Shared clipboard bytes: reference-counted, freed with the last reference.
struct KXSharedBytes {
    uint32_t references;
    uint8_t *bytes;    // KXMemoryAllocate family
    uint32_t length;
};
// Takes over the buffer (freed when the record cannot be made).
KXSharedBytes *KXSharedBytesCreateAdopting(uint8_t *bytes, uint32_t length);
KXSharedBytes *KXSharedBytesRetain(KXSharedBytes *shared);
void KXSharedBytesRelease(KXSharedBytes *shared);

// The bitmap as PNG file bytes.
bool KXImageEncodeAsPng(const KXBitmap *bitmap, KXSharedBytes **shared);

class KXObject;
// True when no entry of the object's colour table is black (an empty
// table answers true).
bool KXObjectColorsHaveNoBlack(const KXObject *object);

#endif
