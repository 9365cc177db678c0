// GIF through giflib: the loader that composes every image of a file onto
// the logical screen by the disposal rules into full-size frames, and the
// writer of one palette image.
#ifndef KX_MEDIA_GIF_H
#define KX_MEDIA_GIF_H

#include "media/med_loader.h"

#include <cstdint>

class KXStream;

// Most pixels all the frames of one file may hold together.
extern uint64_t KXgifmaxframepixels;

bool KXGifImageLoaderCreate(KXStream *stream, KXImageLoader **loader);
bool KXGifWriteIndexed(const KXIndexedBitmap *indexed, KXStream *stream, uint32_t *written);
// Converts the bitmap to a palette image (KXBitmapToIndexed) and writes it.
bool KXImageExportGif(const KXBitmap *bitmap, KXStream *stream, bool dither, uint32_t *written);

// Sets a rectangle of pixels when it lies wholly inside the bitmap.
void KXBitmapFillRect(KXBitmap *bitmap, const KXRectangle &rectangle, uint32_t value);
// Copies a bitmap into another at (x, y) when it lies wholly inside.
void KXBitmapPlaceAt(int32_t x, int32_t y, const KXBitmap *source, KXBitmap *target);

#endif
