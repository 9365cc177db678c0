// Importing image files: GIF, PNG, JPEG and vector pictures are kept in
// their stored form, every other format is decoded to a bitmap (with an
// optional netpbm mask); and decoding images held in memory.
#ifndef KX_MEDIA_IMPORT_H
#define KX_MEDIA_IMPORT_H

#include "media/med_imagedata.h"
#include "media/med_loader.h"

#include <cstddef>
#include <cstdint>

class KXStream;

// The stream's bytes from its position to its end, in a new block
// (KXMemoryAllocate family).
bool KXStreamReadRemaining(KXStream *stream, uint8_t **buffer, uint32_t *size);
// Clears the alpha of every pixel whose mask pixel is not white.
bool KXBitmapApplyMask(KXBitmap *bitmap, const KXBitmap *mask);
// Either a stored record (GIF, PNG, JPEG, vector) or a decoded bitmap with
// its hot spot and name (left as the caller set them for stored records).
bool KXImageImportFromStream(KXStream *stream, KXStream *mask, int32_t *hot_x, int32_t *hot_y, char **name,
                             KXCompressedImage **record, KXBitmap **bitmap);
bool KXImageLoadFromMemory(const uint8_t *data, size_t size, KXImageFrame **frames, uint32_t *count);

#endif
