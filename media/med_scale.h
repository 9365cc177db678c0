// Scaled copies of 32-bit bitmaps (nearest neighbour, bilinear and a
// cubic-spline filter) and flipping in place.
#ifndef KX_MEDIA_SCALE_H
#define KX_MEDIA_SCALE_H

#include "media/med_loader.h"

#include <cstdint>

// Quality 0 or 3: nearest neighbour; 1: bilinear; 2: cubic spline. The new
// bitmap goes into the frame's bitmap field.
bool KXBitmapScale(const KXBitmap *bitmap, uint32_t width, uint32_t height, uint32_t quality, KXImageFrame *frame);
void KXBitmapFlip(KXBitmap *bitmap, bool horizontal, bool vertical);
// Resamples one line of m channel values to k values by the cubic spline;
// scratch holds 4 x m doubles.
void KXResampleChannel(const uint8_t *input, uint32_t m, size_t input_step, uint8_t *output, uint32_t k,
                       size_t output_step, double *scratch);

#endif
