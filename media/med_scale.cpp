/*
 * Scales 32-bit bitmaps by one of three methods and flips them in place. The scaling entry point
 * creates the target, settles empty sizes before any method can divide by them, runs the chosen
 * method and then sets the transparency flags. Nearest and bilinear scaling read the source
 * directly in fixed point. The spline filter works on one channel of one line at a time, across
 * into a middle bitmap and then down into the target, and it needs both bitmaps zeroed first
 * because results are ORed in.
 */
#include "media/med_scale.h"

#include "media/med_scratch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void KXBitmapScaleNearest(const KXBitmap *source, KXBitmap *target)
{
    // Steps are 16.16 fixed point and rounded down, so the last position stays inside the source.
    // From 3 to 5 columns the step is 39321 and the columns read are 0, 0, 1, 1, 2.
    uint32_t xstep = uint32_t((uint64_t(source->width) << 16) / target->width);
    uint32_t ystep = uint32_t((uint64_t(source->height) << 16) / target->height);
    uint64_t sy = 0;
    for (uint32_t y = 0; y < target->height; y++, sy += ystep) {
        const uint32_t *in = KXBitmapRow(source, uint32_t(sy >> 16));
        uint32_t *out = KXBitmapRow(target, y);
        uint64_t sx = 0;
        for (uint32_t x = 0; x < target->width; x++, sx += xstep)
            out[x] = in[sx >> 16];
    }
}

// The weighted sum of four pixels, two channels at a time.
uint32_t KXBilinearMix(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t w00, uint32_t w01,
                       uint32_t w10, uint32_t w11)
{
    uint32_t result = 0;
    for (uint32_t lanes : {0x00FF00FFu, 0xFF00FF00u}) {
        uint32_t shift = lanes == 0x00FF00FFu ? 0 : 8;
        // The weights must sum to 255. Each channel then reaches at most 255 x 255 + 128 = 65153,
        // which fits its 16-bit lane without carrying into the neighbour.
        uint32_t s = w00 * ((p00 & lanes) >> shift) + w01 * ((p01 & lanes) >> shift) +
                     w10 * ((p10 & lanes) >> shift) + w11 * ((p11 & lanes) >> shift) + 0x00800080u;
        result |= (((s + ((s >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu) << shift;
    }
    return result;
}

void KXBitmapScaleBilinear(const KXBitmap *source, KXBitmap *target)
{
    for (uint32_t y = 0; y < target->height; y++) {
        // Position in 1/256 source row. From 2 to 4 rows, y = 1 gives 128: row 0, half way to row
        // 1.
        uint64_t py = uint64_t(y) * source->height * 256 / target->height;
        uint32_t sy = uint32_t(py >> 8), fy = uint32_t(py & 255);
        const uint32_t *row0 = KXBitmapRow(source, sy);
        // The last row and column have no successor and are blended with themselves.
        const uint32_t *row1 = sy + 1 < source->height ? KXBitmapRow(source, sy + 1) : row0;
        uint32_t *out = KXBitmapRow(target, y);
        for (uint32_t x = 0; x < target->width; x++) {
            uint64_t px = uint64_t(x) * source->width * 256 / target->width;
            uint32_t sx = uint32_t(px >> 8), fx = uint32_t(px & 255);
            uint32_t sx1 = sx + 1 < source->width ? sx + 1 : sx;
            uint32_t f = fx * fy;
            // fx x fy / 255, rounded. The other weights are derived from it so that the sum is
            // exactly 255: fx = fy = 128 gives 64, 64, 64 and 63.
            uint32_t w11 = (f + ((f + 128) >> 8) + 128) >> 8;
            uint32_t w10 = fy - w11, w01 = fx - w11, w00 = 255 - fx - fy + w11;
            out[x] = KXBilinearMix(row0[sx], row0[sx1], row1[sx], row1[sx1], w00, w01, w10, w11);
        }
    }
}

// Expects 0 to 1, which the caller clamps to; adding 0.5 rounds to nearest.
uint8_t KXChannelByte(double value)
{
    return uint8_t(value * 255.0 + 0.5);
}

// The natural cubic spline's slopes through the points (i, y_i); diagonal
// and rhs are m doubles of working space each.
void KXSplineSlopes(const double *y, uint32_t m, double *slope, double *diagonal, double *rhs)
{
    // Right-hand sides, then elimination from the last row to the first.
    rhs[0] = 3 * (y[1] - y[0]);
    // Needs at least two points. The equations have 4 on the diagonal, 2 in the first and last
    // row, and 1 beside it.
    for (uint32_t i = 1; i + 1 < m; i++)
        rhs[i] = 3 * (y[i + 1] - y[i - 1]);
    rhs[m - 1] = 3 * (y[m - 1] - y[m - 2]);
    diagonal[m - 1] = 2;
    // Removes the term to the right of each diagonal, so the slopes can then be solved from the
    // first to the last. Points 0, 1, 2 give a slope of 1 everywhere.
    for (uint32_t i = m - 1; i-- > 0;) {
        double d = (i == 0 ? 2.0 : 4.0) - 1.0 / diagonal[i + 1];
        rhs[i] -= rhs[i + 1] / diagonal[i + 1];
        diagonal[i] = d;
    }
    slope[0] = rhs[0] / diagonal[0];
    for (uint32_t i = 1; i < m; i++)
        slope[i] = (rhs[i] - slope[i - 1]) / diagonal[i];
}

// The curve as one cubic per segment, where segment i runs from point i to i + 1 with t from 0 to
// 1. Both arrays are borrowed, and i + 1 must be a valid index.
struct KXSpline {
    const double *y;
    const double *slope;
    void Coefficients(uint32_t i, double *c, double *d) const
    {
        *c = 3 * (y[i + 1] - y[i]) - 2 * slope[i] - slope[i + 1];
        *d = 2 * (y[i] - y[i + 1]) + slope[i] + slope[i + 1];
    }
    double Value(uint32_t i, double t) const
    {
        double c, d;
        Coefficients(i, &c, &d);
        return y[i] + slope[i] * t + c * t * t + d * t * t * t;
    }
    // The integral of segment i from 0 to t.
    double Integral(uint32_t i, double t) const
    {
        double c, d;
        Coefficients(i, &c, &d);
        return y[i] * t + slope[i] * t * t / 2 + c / 3 * t * t * t + d / 4 * t * t * t * t;
    }
};

}  // namespace

void KXResampleChannel(const uint8_t *input, uint32_t m, size_t input_step, uint8_t *output, uint32_t k,
                       size_t output_step, double *scratch)
{
    // Scratch is four blocks of m doubles: slopes, diagonal, samples, right-hand sides.
    double *y = scratch + 2 * size_t(m);
    for (uint32_t i = 0; i < m; i++)
        y[i] = input[i * input_step] / 255.0;
    // Clamped because a spline can overshoot its points. The OR means the output bytes must be
    // zero beforehand.
    auto put = [&](uint32_t j, double v) { output[j * output_step] |= KXChannelByte(std::clamp(v, 0.0, 1.0)); };
    if (m == k) {
        for (uint32_t j = 0; j < k; j++)
            put(j, y[j]);
        return;
    }
    if (m == 1 || k == 1) {
        double mean = 0;
        for (uint32_t i = 0; i < m; i++)
            mean += y[i];
        mean /= m;
        for (uint32_t j = 0; j < k; j++)
            put(j, m == 1 ? y[0] : mean);
        return;
    }
    // Two points make a straight line, and here the last output reaches the second point exactly.
    if (m == 2) {
        for (uint32_t j = 0; j < k; j++)
            put(j, y[0] + j * (y[1] - y[0]) / (k - 1));
        return;
    }
    double *slope = scratch, *diagonal = scratch + m;
    KXSplineSlopes(y, m, slope, diagonal, scratch + 3 * size_t(m));
    KXSpline spline = {y, slope};
    // Source distance per output value. Enlarging 3 values to 4 gives 0.5 and samples at 0, 0.5, 1
    // and 1.5.
    double s = double(m - 1) / k;
    if (m < k) {
        for (uint32_t j = 0; j < k; j++) {
            double position = j * s;
            uint32_t i = uint32_t(position);
            double t = position - i;
            // Rounding can leave a position just short of a whole point; this moves it to the
            // start of the next segment.
            if (t >= 0.99999999 && i + 2 < m)
                i++, t = 0;
            if (i + 1 >= m)
                i = m - 2, t = 1;
            put(j, spline.Value(i, t));
        }
        return;
    }
    // Shrinking averages the curve over each output's span. From 4 values to 2 the span is 1.5:
    // the first output takes segment 0 and half of segment 1, divided by 1.5.
    for (uint32_t j = 0; j < k; j++) {
        double from = j * s, to = (j + 1) * s;
        uint32_t i = uint32_t(from);
        if (i + 1 >= m)
            i = m - 2;
        double t = from - i, sum = 0;
        // The rest of the current segment and whole segments while they fit.
        while (i + 1 < m && double(i + 1) <= to + 1e-08) {
            sum += spline.Integral(i, 1.0) - spline.Integral(i, t);
            i++, t = 0;
        }
        // Adds the part of the last segment; the tolerance drops slivers left by rounding.
        if (i + 1 < m && to - i > 1e-08)
            sum += spline.Integral(i, to - i) - spline.Integral(i, t);
        put(j, sum / s);
    }
}

namespace {

bool KXBitmapScaleFiltered(const KXBitmap *source, KXBitmap *target)
{
    KXBitmap *middle;
    if (!KXBitmapCreate(target->width, source->height, &middle))
        return false;
    std::memset(middle->pixels, 0, size_t(middle->stride) * middle->height);
    std::memset(target->pixels, 0, size_t(target->stride) * target->height);
    KXMediaScratch<double> scratch;
    // Both passes read lines of source length, so the longer source side sizes the scratch.
    if (!scratch.Allocate(4 * size_t(std::max({source->width, source->height, 1u})))) {
        KXBitmapDestroy(middle);
        return false;
    }
    // Byte offsets of red, green, blue and alpha in a little-endian word.
    static const int channels[4] = {2, 1, 0, 3};
    for (uint32_t y = 0; y < source->height; y++)
        for (int c : channels)
            KXResampleChannel(reinterpret_cast<const uint8_t *>(KXBitmapRow(source, y)) + c, source->width, 4,
                              reinterpret_cast<uint8_t *>(KXBitmapRow(middle, y)) + c, target->width, 4, scratch.Data());
    // The second pass runs down the columns, so the step between samples is the stride in bytes.
    for (uint32_t x = 0; x < target->width; x++)
        for (int c : channels)
            KXResampleChannel(middle->pixels + size_t(x) * 4 + c, source->height, middle->stride,
                              target->pixels + size_t(x) * 4 + c, target->height, target->stride, scratch.Data());
    KXBitmapDestroy(middle);
    return true;
}

}  // namespace

bool KXBitmapScale(const KXBitmap *bitmap, uint32_t width, uint32_t height, uint32_t quality, KXImageFrame *frame)
{
    KXBitmap *made;
    if (!KXBitmapCreate(width, height, &made))
        return false;
    bool empty = width == 0 || height == 0 || bitmap->width == 0 || bitmap->height == 0;
    if (empty)
        std::memset(made->pixels, 0, size_t(made->stride) * made->height);
    else if (quality == 1)
        KXBitmapScaleBilinear(bitmap, made);
    else if (quality == 2 && !KXBitmapScaleFiltered(bitmap, made)) {
        // A failed filter releases the target here. After a successful one, the quality test in
        // the last branch keeps nearest scaling from overwriting the result.
        KXBitmapDestroy(made);
        return false;
    } else if (quality != 2)
        KXBitmapScaleNearest(bitmap, made);
    made->has_transparency = bitmap->has_transparency;
    // Interpolation can create alpha values between those of the source, so any transparency may
    // become partial; nearest scaling copies pixels and keeps the flag.
    made->has_partial_alpha = quality == 1 || quality == 2 ? bitmap->has_transparency : bitmap->has_partial_alpha;
    frame->bitmap = made;
    return true;
}

void KXBitmapFlip(KXBitmap *bitmap, bool horizontal, bool vertical)
{
    if (bitmap == nullptr)
        return;
    if (horizontal) {
        for (uint32_t y = 0; y < bitmap->height; y++) {
            uint32_t *row = KXBitmapRow(bitmap, y);
            std::reverse(row, row + bitmap->width);
        }
    }
    if (vertical) {
        // Stops at half the height, since going further would swap rows back. With 5 rows, 0 and 4
        // and then 1 and 3 trade places and row 2 stays.
        for (uint32_t y = 0; y < bitmap->height / 2; y++)
            std::swap_ranges(KXBitmapRow(bitmap, y), KXBitmapRow(bitmap, y) + bitmap->width,
                             KXBitmapRow(bitmap, bitmap->height - 1 - y));
    }
}
