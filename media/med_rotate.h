// Turning, mirroring and trimming 32-bit bitmaps: rotation by any angle
// (exact quarter turns, then a sampled rest), flipped copies, and the
// bounds of the pixels that are not transparent.
#ifndef KX_MEDIA_ROTATE_H
#define KX_MEDIA_ROTATE_H

#include "media/med_bitmap.h"

#include <cstdint>

// A new bitmap holding the source turned counter-clockwise on screen by
// the angle in degrees. Quarter turns are exact; what is left is sampled
// (bilinear when smooth, else nearest), and points outside the source take
// the background pixel. The caller owns *rotated.
bool KXBitmapRotate(const KXBitmap *bitmap, double degrees, bool smooth, uint32_t background, KXBitmap **rotated);
// The sampled part of a rotation: the output holds the turned bounds.
bool KXBitmapRotateNearest(const KXBitmap *bitmap, double degrees, uint32_t background, KXBitmap **rotated);
bool KXBitmapRotateSmooth(const KXBitmap *bitmap, double degrees, uint32_t background, KXBitmap **rotated);

// Mirrored copies (left to right, or the rows reversed); both keep the
// transparency flags.
bool KXBitmapFlipHorizontal(const KXBitmap *bitmap, KXBitmap **flipped);
bool KXBitmapFlipVertical(const KXBitmap *bitmap, KXBitmap **flipped);

// The smallest rectangle outside which every pixel has alpha at or below
// the threshold; the whole bitmap when it has no transparency, an empty
// rectangle when no pixel is above the threshold.
KXRectangle KXBitmapFindOpaqueBounds(const KXBitmap *bitmap, uint8_t threshold);

#endif
