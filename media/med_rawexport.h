// Header-less pixel export: 32-bit pixels in four channel orders and packed
// palette indexes.
#ifndef KX_MEDIA_RAWEXPORT_H
#define KX_MEDIA_RAWEXPORT_H

#include "media/med_bitmap.h"

#include <cstdint>

class KXStream;

// Export format codes of the raw writers.
enum : uint32_t {
    KXexportargb = 18,
    KXexportabgr = 19,
    KXexportrgba = 20,
    KXexportbgra = 21,
    KXexportpacked = 26,
};

// Red, green and blue bytes of each pixel (alpha dropped): 3 x count bytes.
void KXRowToRgb(const uint32_t *pixels, uint32_t count, uint8_t *bytes);
void KXRowToArgb(const uint32_t *pixels, uint32_t count, uint8_t *bytes);
void KXRowToAbgr(const uint32_t *pixels, uint32_t count, uint8_t *bytes);
void KXRowToRgba(const uint32_t *pixels, uint32_t count, uint8_t *bytes);
void KXRowToBgra(const uint32_t *pixels, uint32_t count, uint8_t *bytes);

bool KXImageExportRaw(const KXBitmap *bitmap, KXStream *stream, uint32_t code, uint32_t *written);
bool KXImageExportPackedIndexed(const KXBitmap *bitmap, KXStream *stream, uint32_t *written);
bool KXIndexedBitmapWritePacked(const KXIndexedBitmap *indexed, KXStream *stream, uint32_t *written);

#endif
