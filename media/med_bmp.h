// Windows bitmaps: the loader of BMP files and of bare device-independent
// bitmaps (palette, 16, 24 and 32-bit, bit fields, RLE4 and RLE8), and the
// writer of uncompressed palette or 24-bit BMP files.
#ifndef KX_MEDIA_BMP_H
#define KX_MEDIA_BMP_H

#include "media/med_loader.h"

#include <cstdint>

class KXStream;

bool KXBmpImageLoaderCreate(KXStream *stream, KXImageLoader **loader);
bool KXDibImageLoaderCreate(KXStream *stream, KXImageLoader **loader);
// Decodes a bare DIB (as the clipboard holds it) into a new bitmap.
bool KXDibDecodeBitmap(KXStream *stream, KXBitmap **bitmap);
bool KXImageExportBmp(const KXBitmap *bitmap, KXStream *stream, uint32_t *written);

#endif
