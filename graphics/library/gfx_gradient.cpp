/*
 * Shades gradients in wrapping 32-bit fixed point, where 65535 is the full length of the colour
 * ramp. KXGfxLegacyGradientBuildRamp turns a gradient and a transform into a record with the
 * stops, the steps of u and v per pixel and per row, and a span procedure chosen by kind and
 * quality. A span procedure turns each (u, v) into a ramp value, folds it for repeats and
 * mirroring, looks up its colour and blends it under a coverage byte. The shader wraps this:
 * SetContext must succeed before ShadeSpan draws. Spans change the record's row position and
 * buffers, so one record must not serve two threads at once.
 */
#include "graphics/library/gfx_gradient.h"

#include "foundation/fnd_memoryfailure.h"
#include "graphics/library/gfx_internal.h"

#include "graphics/pixels/pix_inkpixel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// 32-bit wrapping arithmetic on signed values, as the fixed-point
// rasteriser's registers behave.
inline int32_t Wrap(int64_t x)
{
    // Going through unsigned types drops the high bits: 2147483648 becomes -2147483648.
    return int32_t(uint32_t(uint64_t(x)));
}

// A double rounded to the nearest integer (ties to even), low 32 bits kept.
inline int32_t RoundLow(double x)
{
    // Converting an infinity or NaN to an integer is undefined, so both become 0.
    if (!std::isfinite(x))
        return 0;
    return Wrap(int64_t(std::nearbyint(x)));
}

// Pixel written for a shaded colour under a coverage byte: the colour with
// its alpha forced to 255, scaled by floor(Ca * k / 255), over D.
inline uint32_t WritePixel(uint32_t destination, uint32_t color, uint32_t coverage)
{
    if (coverage == 255 && (color >> 24) == 255)
        return color;  // opaque over anything: the colour itself
    // The ramp colours carry plain alpha, and scaling the opaque form by a premultiplies them.
    // Alpha 128 under coverage 128 gives a = 16384 / 255 = 64, and the destination keeps 255 - 64
    // = 191 parts.
    uint32_t a = (color >> 24) * coverage / 255;
    uint32_t source = KXColorBlendAlpha(color | 0xFF000000u, a);
    return KXColorBlendAlpha(destination, 255 - a) + source;
}


// The colour of a ramp value: the end colours outside the ramp, otherwise
// the two stops around it mixed by the weight, the cursor kept between
// neighbouring pixels.
inline uint32_t RampColor(const KXGfxGradientSpanRecord *record, int32_t h, uint32_t *cursor)
{
    const KXGfxGradientRampStop *ramp = record->ramp.data();
    uint32_t count = record->stop_count;
    // The two end tests also settle a ramp with a single stop, so the search below has at least
    // two stops.
    if (h <= ramp[0].offset)
        return ramp[0].pixel_color;
    if (h >= ramp[count - 1].offset)
        return ramp[count - 1].pixel_color;
    // The cursor must be a valid stop index on entry. Neighbouring pixels mostly fall between the
    // same stops, so walking from the last position takes few steps; it relies on offsets in
    // ascending order.
    uint32_t i = *cursor;
    while (i > 0 && h < ramp[i].offset)
        i--;
    while (i < count - 1 && h > ramp[i + 1].offset)
        i++;
    *cursor = i;
    if (i >= count - 1)
        return ramp[count - 1].pixel_color;
    // The slope is 255 / distance with 24 fraction bits, so the top byte of the product is the
    // weight. For stops at 0 and 65535 the slope is 65280, and h = 32768 gives 2139095040 >> 24 =
    // 127. The product stays within 32 bits because h is at most one stop distance away.
    uint32_t w = ((uint32_t(h - ramp[i].offset) * ramp[i].slope) >> 24) & 0xFF;
    return KXColorMix(ramp[i].pixel_color, 255 - w, ramp[i + 1].pixel_color, w);
}

} // namespace

// ---- values ----------------------------------------------------------------------

int32_t KXGfxLegacyGradientFold(int32_t h, bool mirror, uint32_t repeat, bool wrap)
{
    uint32_t x = uint32_t(h);
    // Two ramp lengths, 131072 values, make one period whose second half runs backwards: 70000
    // becomes 65535 - 4464 = 61071. The mask also brings negative values into the period, so -1
    // becomes 0.
    if (mirror && wrap) {
        if (repeat > 1)
            x *= repeat;
        x &= 0x1FFFF;
        if (x > 65535)
            x = 65535 - (x & 0xFFFF);
        return int32_t(x);
    }
    if (mirror) {
        // Past the end without wrapping, the colour is the one the last repeat stops at: the
        // ramp's end for an odd repeat count, its start for an even one. Negating h puts it before
        // the first stop, which gives the start colour.
        if (h >= 65535)
            return (repeat & 1) ? h : Wrap(-int64_t(h));
        // Repeats fill the ramp's own length only. With repeat 2, h = 40000 becomes 80000, lies in
        // the backward half and folds to 65535 - 14464 = 51071.
        if (repeat > 1 && h > 0) {
            x = (x * repeat) & 0x1FFFF;
            if (x > 65535)
                x = 65535 - (x & 0xFFFF);
            return int32_t(x);
        }
        return h;
    }
    if (wrap)
        x &= 0xFFFF;
    // The values 0 and 65535 are left out, because multiplying and masking would move the end away
    // from the last stop. Values outside the ramp pass through and take the end colours. With
    // repeat 3, 40000 becomes 120000 & 0xFFFF = 54464.
    if (repeat > 1 && int32_t(x) >= 1 && int32_t(x) <= 65534)
        x = (x * repeat) & 0xFFFF;
    return int32_t(x);
}

// Depends on u alone; SpanColors relies on this when it reuses colours, so v must stay without
// effect here.
int32_t KXGfxLegacyGradientLinear(int32_t u, int32_t, bool mirror, uint32_t repeat, bool wrap)
{
    return KXGfxLegacyGradientFold(u, mirror, repeat, wrap);
}

int32_t KXGfxLegacyGradientRadial(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap)
{
    double squares = double(u) * u + double(v) * v;
    // 4294836225 is 65535 squared. Beyond that radius an unwrapped gradient shows its end, so
    // 65536, just past the ramp, stands for all larger radii and saves the root.
    int32_t h = (!wrap && squares > 4294836225.0) ? 65536 : RoundLow(std::sqrt(squares));
    return KXGfxLegacyGradientFold(h, mirror, repeat, wrap);
}

int32_t KXGfxLegacyGradientAngle(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap)
{
    // The angle is counted in 1/256 radian, -804 to 804, and negative ones are moved up by a full
    // turn of 1608. The factor 10433 / 256 stretches a turn to the ramp: a quarter turn is 402 and
    // gives 402 * 10433 >> 8 = 16383.
    int32_t a = RoundLow(std::atan2(double(v), double(u)) * 256);
    if (a < 0)
        a += 1608;
    return KXGfxLegacyGradientFold((a * 10433) >> 8, mirror, repeat, wrap);
}

int32_t KXGfxLegacyGradientDiamond(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap)
{
    // The larger of |u| and |v| makes lines of equal colour squares around the origin. Negating in
    // 64 bits keeps the smallest 32-bit value from overflowing.
    uint32_t au = uint32_t(u < 0 ? -int64_t(u) : u), av = uint32_t(v < 0 ? -int64_t(v) : v);
    return KXGfxLegacyGradientFold(int32_t(au > av ? au : av), mirror, repeat, wrap);
}

int32_t KXGfxLegacyGradientSpiral(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap)
{
    int32_t a = RoundLow(std::atan2(double(v), double(u)) * 256);
    if (a > 0)
        a -= 1608;
    int32_t r = RoundLow(std::sqrt(double(u) * u + double(v) * v));
    // The angle is zero or negative by now, so subtracting it adds the turn to the radius. For u =
    // 0, v = 1000 it is 402 - 1608 = -1206, which scales to -49150, and h = 50150. The remainder
    // starts the ramp again along the radius even without wrap.
    int32_t h = Wrap(int64_t(r) - ((a * 10433) >> 8)) % 65535;
    return KXGfxLegacyGradientFold(h, mirror, repeat, wrap);
}

int32_t KXGfxLegacyGradientXY(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap)
{
    // Both factors are at most 2^31, so the product fits 64 bits. Dividing by 65535 returns it to
    // ramp units: 32768 * 32768 gives 16384.
    uint64_t product = uint64_t(std::llabs(int64_t(u))) * uint64_t(std::llabs(int64_t(v)));
    return KXGfxLegacyGradientFold(int32_t(uint32_t(product / 65535)), mirror, repeat, wrap);
}

int32_t KXGfxLegacyGradientSqrtXY(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap)
{
    // The geometric mean of |u| and |v|, which is |u| itself on the diagonals.
    double product = std::fabs(double(u)) * std::fabs(double(v));
    return KXGfxLegacyGradientFold(RoundLow(std::sqrt(product)), mirror, repeat, wrap);
}

uint32_t KXGfxLegacyGradientColor(const KXGfxGradientSpanRecord *record, int32_t h, uint32_t *cursor)
{
    return RampColor(record, h, cursor);
}

// ---- spans -----------------------------------------------------------------------

void KXGfxGradientSpanAdvanceRows(KXGfxGradientSpanRecord *record, int32_t rows)
{
    // Rows may be negative, to move up. As the arithmetic wraps and does not round, many small
    // moves end at exactly the same value as one large move.
    record->row_u = Wrap(int64_t(record->row_u) + int64_t(rows) * record->du_dy);
    record->row_v = Wrap(int64_t(record->row_v) + int64_t(rows) * record->dv_dy);
}

namespace {

// The span procedures: one member per kind and family, each with its
// kind's value function built in.
template <KXGfxGradientValue Value>
void RowFill(const KXGfxGradientSpanRecord *record, int32_t u, int32_t v, int32_t du, int32_t dv, int32_t count,
             uint32_t *out)
{
    // Starts at the first stop for each run; RampColor then moves it along from pixel to pixel.
    uint32_t cursor = 0;
    for (int32_t i = 0; i < count; i++) {
        int32_t h = Value(u, v, record->mirror, record->repeat, record->wrap);
        out[i] = RampColor(record, h, &cursor);
        u = Wrap(int64_t(u) + du);
        v = Wrap(int64_t(v) + dv);
    }
}

// The colours of a span are those of the values from (u, v) on, so a span
// that starts at the value the last one started at takes its colours again
// (for a linear gradient, whose value is u alone, at the same u). Null when
// memory for them runs out.
template <KXGfxGradientValue Value>
const uint32_t *SpanColors(KXGfxGradientSpanRecord *record, int32_t first, int32_t count)
{
    // The row position belongs to device x = 0, so the span's first x is multiplied in.
    int32_t u = Wrap(int64_t(record->row_u) + int64_t(first) * record->du_dx);
    int32_t v = Wrap(int64_t(record->row_v) + int64_t(first) * record->dv_dx);
    constexpr bool usesV = Value != &KXGfxLegacyGradientLinear;
    // A kept span also serves a shorter one from the same start. This holds only while the steps
    // and the ramp stay as they were; code that changes them must set span_count to 0.
    if (record->span_count >= count && record->span_u == u && (!usesV || record->span_v == v))
        return record->span_colors.data();
    // Cleared before the buffer is touched, so that after a failed resize no span counts as kept.
    record->span_count = 0;
    if (record->span_colors.size() < size_t(count)) {
        if (!KXMemoryTry([&] { record->span_colors.resize(size_t(count)); })) {
            return nullptr;
        }
    }
    RowFill<Value>(record, u, v, record->du_dx, record->dv_dx, count, record->span_colors.data());
    record->span_u = u;
    record->span_v = v;
    record->span_count = count;
    // The alpha bits survive the chain of ANDs only if all colours have alpha 255. A shorter reuse
    // may find false although its own part is opaque; that only takes the slower path to the same
    // pixels.
    uint32_t alpha = 0xFF000000u;
    for (int32_t k = 0; k < count; k++)
        alpha &= record->span_colors[size_t(k)];
    record->span_opaque = alpha == 0xFF000000u;
    return record->span_colors.data();
}

// Shades the pixels first to end - 1. Coverage and destination are indexed from the span's start,
// so entry 0 of both belongs to pixel first.
template <KXGfxGradientValue Value>
void PlainSpan(KXGfxGradientSpanRecord *record, int32_t first, int32_t end, const uint8_t *coverage,
               uint32_t *destination)
{
    int32_t count = end - first;
    if (count <= 0)
        return;
    const uint32_t *colors = SpanColors<Value>(record, first, count);
    if (colors == nullptr) {
        // Shaded pixel by pixel without keeping the colours.
        int32_t u = Wrap(int64_t(record->row_u) + int64_t(first) * record->du_dx);
        int32_t v = Wrap(int64_t(record->row_v) + int64_t(first) * record->dv_dx);
        uint32_t cursor = 0;
        for (int32_t k = 0; k < count; k++) {
            int32_t h = Value(u, v, record->mirror, record->repeat, record->wrap);
            destination[k] = WritePixel(destination[k], RampColor(record, h, &cursor), coverage[k]);
            u = Wrap(int64_t(u) + record->du_dx);
            v = Wrap(int64_t(v) + record->dv_dx);
        }
        return;
    }
    // Opaque colours under full coverage are written as they are.
    uint32_t covered = 255;
    // The AND stays 255 only if every coverage byte is 255, so the copy below never skips a partly
    // covered pixel.
    for (int32_t k = 0; k < count; k++)
        covered &= coverage[k];
    if (record->span_opaque && covered == 255) {
        std::memcpy(destination, colors, size_t(count) * 4);
        return;
    }
    for (int32_t k = 0; k < count; k++)
        destination[k] = WritePixel(destination[k], colors[k], coverage[k]);
}

// Takes four samples per pixel, two on each of two half-step rows, and averages them before the
// coverage is applied.
template <KXGfxGradientValue Value>
void SupersampledSpan(KXGfxGradientSpanRecord *record, int32_t first, int32_t end, const uint8_t *coverage,
                      uint32_t *destination)
{
    int32_t count = end - first;
    if (count <= 0)
        return;
    // Sub-sample rows follow the span's width when it is wider than the
    // drawing rectangle.
    size_t half = size_t(count) * 2;
    if (record->subsamples.size() < half * 2) {
        if (!KXMemoryTry([&] { record->subsamples.resize(half * 2); })) {
            // Without room for the samples the destination stays as it was.
            return;
        }
    }
    // Half steps are truncated towards zero, so a step of 327 gives 163 and two samples advance
    // 326.
    int32_t du = record->du_dx / 2, dv = record->dv_dx / 2;
    int32_t du_row = record->du_dy / 2, dv_row = record->dv_dy / 2;
    int32_t u = Wrap(int64_t(record->row_u) + int64_t(2 * first) * du);
    int32_t v = Wrap(int64_t(record->row_v) + int64_t(2 * first) * dv);
    uint32_t *top = record->subsamples.data();
    uint32_t *bottom = top + half;
    RowFill<Value>(record, u, v, du, dv, 2 * count, top);
    // The lower samples start half a row step further on; the record's row position itself does
    // not move.
    RowFill<Value>(record, Wrap(int64_t(u) + du_row), Wrap(int64_t(v) + dv_row), du, dv, 2 * count, bottom);
    for (int32_t j = 0; j < count; j++) {
        uint32_t samples[4] = {top[2 * j], top[2 * j + 1], bottom[2 * j], bottom[2 * j + 1]};
        uint32_t average = 0;
        for (int shift = 0; shift <= 24; shift += 8) {
            uint32_t sum = 0;
            for (uint32_t s : samples)
                sum += (s >> shift) & 0xFF;
            // The four bytes of a channel are summed apart from the others, so nothing carries
            // across, and the mean is cut down: 255, 255, 255 and 254 give 1019 / 4 = 254.
            average |= (sum / 4) << shift;
        }
        destination[j] = WritePixel(destination[j], average, coverage[j]);
    }
}

// The order is the numbering of the gradient kinds, 0 to 6, since record->kind indexes the tables
// built from it. A new kind needs its place here, larger tables and a wider range check in
// KXGfxLegacyGradientBuildRamp.
#define KX_GRADIENT_FAMILY(member)                                                                              \
    {                                                                                                          \
        member<KXGfxLegacyGradientLinear>, member<KXGfxLegacyGradientRadial>, member<KXGfxLegacyGradientAngle>, \
            member<KXGfxLegacyGradientDiamond>, member<KXGfxLegacyGradientSpiral>,                             \
            member<KXGfxLegacyGradientXY>, member<KXGfxLegacyGradientSqrtXY>                                   \
    }

const KXGfxGradientSpan kPlainSpans[7] = KX_GRADIENT_FAMILY(PlainSpan);
const KXGfxGradientSpan kSupersampledSpans[7] = KX_GRADIENT_FAMILY(SupersampledSpan);
typedef void (*RowFiller)(const KXGfxGradientSpanRecord *, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t *);
const RowFiller kRowFillers[7] = KX_GRADIENT_FAMILY(RowFill);
typedef const uint32_t *(*SpanColorer)(KXGfxGradientSpanRecord *, int32_t, int32_t);
const SpanColorer kSpanColorers[7] = KX_GRADIENT_FAMILY(SpanColors);

} // namespace

void KXGfxLegacyGradientSpanPlain(KXGfxGradientSpanRecord *record, int32_t first, int32_t end,
                                  const uint8_t *coverage, uint32_t *destination)
{
    // The kind is not checked here; records from KXGfxLegacyGradientBuildRamp hold 0 to 6.
    kPlainSpans[record->kind](record, first, end, coverage, destination);
}

void KXGfxLegacyGradientRowFill(const KXGfxGradientSpanRecord *record, int32_t u, int32_t v, int32_t du,
                                int32_t dv, int32_t count, uint32_t *out)
{
    kRowFillers[record->kind](record, u, v, du, dv, count, out);
}

// Null stands both for an empty span and for memory running out. The colours belong to the record
// and last until its next span is shaded.
const uint32_t *KXGfxLegacyGradientSpanColors(KXGfxGradientSpanRecord *record, int32_t first, int32_t count)
{
    return count > 0 ? kSpanColorers[record->kind](record, first, count) : nullptr;
}

void KXGfxLegacyGradientSpanSupersampled(KXGfxGradientSpanRecord *record, int32_t first, int32_t end,
                                         const uint8_t *coverage, uint32_t *destination)
{
    kSupersampledSpans[record->kind](record, first, end, coverage, destination);
}

// ---- record ------------------------------------------------------------------------

KXGfxGradientSpanRecord *KXGfxLegacyGradientBuildRamp(const KXGfxGradient *gradient, const KXGfxRect &device_rect,
                                                      const KXGfxTransform &total)
{
    if (gradient->kind < 0 || gradient->kind > 6 || gradient->quality < 0 || gradient->quality > 3 ||
        gradient->count == 0)
        return nullptr;
    KXGfxGradientSpanRecord *record = new (std::nothrow) KXGfxGradientSpanRecord();
    if (record == nullptr)
        return nullptr;
    KXGfxTransform t = KXGfxTransformConcat(total, gradient->transform);
    // Converting a float outside the 32-bit range is undefined, so such values and NaN become 0.
    // Fractions are dropped, so the matrix below is in whole pixels.
    auto truncate = [](float f) { return std::isfinite(f) && std::fabs(f) < 2147483647.0f ? int32_t(f) : 0; };
    int32_t m0 = truncate(t.a), m1 = truncate(t.b), m2 = truncate(t.c), m3 = truncate(t.d);
    record->origin_x = int16_t(truncate(t.tx));
    record->origin_y = int16_t(truncate(t.ty));
    // The negated determinant of the whole-number matrix; the signs of the steps below follow from
    // that.
    int32_t l = Wrap(int64_t(m1) * m2 - int64_t(m0) * m3);

    if (!KXMemoryTry([&] { record->ramp.resize(gradient->count); })) {
        delete record;
        return nullptr;
    }
    for (uint32_t i = 0; i < gradient->count; i++) {
        KXGfxGradientRampStop &stop = record->ramp[i];
        stop.offset = int32_t(gradient->offsets[i] * 65535.0);
        stop.color = stop.pixel_color = gradient->colors[i];
        // Stays for the last stop and for stops at the same offset, where there is no distance to
        // divide by. The other slopes are filled in when the next stop is known.
        stop.slope = 0xFF00;
        if (i >= 1) {
            uint32_t difference = uint32_t(stop.offset - record->ramp[i - 1].offset);
            record->ramp[i - 1].slope = difference == 0 ? 0xFF00 : 0xFF000000u / difference;
        }
    }
    record->stop_count = gradient->count;
    record->mirror = gradient->mirror;
    record->repeat = gradient->repeat;
    record->wrap = gradient->wrap;
    record->kind = gradient->kind;

    // A matrix without an inverse gives no steps, and dividing by 0 must be avoided. With m0 =
    // 200, m3 = 100 and no skew, l is -20000 and du_dx = -6553500 / -20000 = 327, so 200 pixels
    // run through about one ramp.
    if (l != 0) {
        record->du_dx = Wrap(-65535LL * m3 / l);
        record->du_dy = Wrap(65535LL * m2 / l);
        record->dv_dx = Wrap(65535LL * m1 / l);
        record->dv_dy = Wrap(-65535LL * m0 / l);
        int32_t top = truncate(device_rect.y);
        int32_t oy = record->origin_y, ox = record->origin_x;
        int32_t su = Wrap(int64_t(top - oy) * m2 + int64_t(ox) * m3);
        int32_t sv = Wrap(int64_t(top - oy) * m0 + int64_t(ox) * m1);
        // The value at device x = 0 in the top row, not at the rectangle's left edge, which is why
        // spans pass absolute x. With the same matrix and origin_x 50 it is 5000 * 65535 / -20000
        // = -16383, and 50 steps of 327 bring it to -33, close to 0.
        record->row_u = Wrap(int64_t(su) * 65535 / l);
        record->row_v = Wrap(int64_t(sv) * -65535 / l);
    }
    if (gradient->quality == 0) {
        // Half a step in x and y moves the sample from the pixel's corner to its centre.
        record->row_u = Wrap(int64_t(record->row_u) + ((record->du_dx + int64_t(record->du_dy)) >> 1));
        record->row_v = Wrap(int64_t(record->row_v) + ((record->dv_dx + int64_t(record->dv_dy)) >> 1));
        record->span = kPlainSpans[gradient->kind];
    } else {
        uint32_t w = uint32_t(std::max(0.0f, std::ceil(device_rect.width)));
        record->subsample_row_length = 2 * w;
        if (!KXMemoryTry([&] { record->subsamples.resize(size_t(4) * w); })) {
            delete record;
            return nullptr;
        }
        // A quarter step puts the half-step samples at 1/4 and 3/4 of the pixel, evenly around its
        // centre.
        record->row_u = Wrap(int64_t(record->row_u) + ((record->du_dx + int64_t(record->du_dy)) >> 2));
        record->row_v = Wrap(int64_t(record->row_v) + ((record->dv_dx + int64_t(record->dv_dy)) >> 2));
        record->span = kSupersampledSpans[gradient->kind];
    }
    // The caller owns the record and deletes it.
    return record;
}

// ---- shader ------------------------------------------------------------------------

KXGfxLegacyGradientShader::KXGfxLegacyGradientShader(KXGfxGradient *gradient, const KXGfxRect &user_rect)
    : m_gradient(KXGfxGradientRetain(gradient)), m_last_row(0), m_rect(user_rect), m_record(nullptr)
{
}

KXGfxLegacyGradientShader::~KXGfxLegacyGradientShader()
{
    KXGfxGradientRelease(m_gradient);
    delete m_record;
}

bool KXGfxLegacyGradientShader::SetContext(const KXGfxTransform &total)
{
    if (m_gradient == nullptr)
        return false;
    // From here on m_rect is in device space. A mirroring transform can give negative extents,
    // which would fail the width test below, so they are made positive.
    m_rect = KXGfxRectStandardize(KXGfxTransformRect(m_rect, total));
    float width = std::ceil(m_rect.width);
    // Written as a negated range so that a NaN width is refused too.
    if (!(width >= 0 && width <= float(1 << 24)))
        return false;
    if (!KXMemoryTry([&] { m_coverage.assign(size_t(width), 255); })) {
        return false;
    }
    // The pointer is overwritten at once, so after a failed build it is null and ShadeSpan draws
    // nothing.
    delete m_record;
    m_record = KXGfxLegacyGradientBuildRamp(m_gradient, m_rect, total);
    if (m_record == nullptr)
        return false;
    // Must be the row the record starts at, which KXGfxLegacyGradientBuildRamp also gets by
    // truncating m_rect.y; otherwise the first advance would be off.
    m_last_row = std::isfinite(m_rect.y) ? int32_t(m_rect.y) : 0;
    return true;
}

void KXGfxLegacyGradientShader::ShadeSpan(int32_t x, int32_t y, uint32_t *destination, int32_t count)
{
    if (m_record == nullptr || count <= 0)
        return;
    // Rows may come in any order, as the difference can be negative. The position and m_last_row
    // change together, before the step that can fail, so the next span still starts right.
    KXGfxGradientSpanAdvanceRows(m_record, y - m_last_row);
    m_last_row = y;
    // Full coverage for every pixel; a span wider than the drawing rectangle
    // grows the coverage row.
    if (m_coverage.size() < size_t(count)) {
        if (!KXMemoryTry([&] { m_coverage.resize(size_t(count), 255); })) {
            return;
        }
    }
    // The span procedure blends over what is there; on cleared pixels only the premultiplied
    // gradient colour remains.
    for (int32_t i = 0; i < count; i++)
        destination[i] = 0;
    m_record->span(m_record, x, x + count, m_coverage.data(), destination);
}

// The shader takes its own gradient reference and belongs to the caller. It is not ready to draw
// until SetContext succeeds, and *out is written only on success.
bool KXGfxLegacyGradientShaderCreate(KXGfxGradient *gradient, float x, float y, float width, float height,
                                     KXGfxLegacyGradientShader **out)
{
    KXGfxLegacyGradientShader *shader = new (std::nothrow) KXGfxLegacyGradientShader(gradient, {x, y, width, height});
    if (shader == nullptr)
        return false;
    *out = shader;
    return true;
}
