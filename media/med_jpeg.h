// JPEG through libjpeg: the loader (ICC profiles, CMYK with the Adobe
// inversion, EXIF orientation) and the writer.
#ifndef KX_MEDIA_JPEG_H
#define KX_MEDIA_JPEG_H

#include "media/med_loader.h"
#include "media/med_png.h"

#include <cstddef>
#include <cstdint>

class KXStream;

// The jpegQuality property.
extern uint32_t KXjpegquality;

bool KXJpegImageLoaderCreate(KXStream *stream, KXImageLoader **loader);
bool KXImageExportJpeg(const KXBitmap *bitmap, const KXImageExportSettings *settings, KXStream *stream,
                       uint32_t *written);

// Mirrors, flips and transposes a bitmap for an EXIF orientation 1 to 8.
bool KXBitmapApplyExifOrientation(KXBitmap *bitmap, uint32_t orientation);
// The orientation of an APP1 segment's data, or 0.
uint32_t KXJpegExifOrientation(const uint8_t *data, size_t length);

#endif
