// The bucket's flood fill: the 4-connected run of pixels equal to the
// pixel at the seed, as coverage bytes.
#ifndef KX_MEDIA_FLOODFILL_H
#define KX_MEDIA_FLOODFILL_H

#include "media/med_bitmap.h"

#include <cstdint>

// Sets to 255 the mask byte (mask: width x height bytes, one per pixel) of
// every pixel reached from (x, y) through edge neighbours whose 32-bit
// value equals the seed's exactly (alpha included). A seed outside the
// bitmap fills nothing. False only when memory runs out (the mask then
// holds what was reached so far).
bool KXBitmapFloodFillMask(const KXBitmap *bitmap, int32_t x, int32_t y, uint8_t *mask);

#endif
