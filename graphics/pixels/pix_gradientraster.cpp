/*
 * Paints gradient fills into rows of 32-bit premultiplied pixels, and packs a fill record into
 * bytes and back. Setup checks the fill, builds a gradient walk, puts the fill's own ramp into it
 * and picks one of two span routines by quality. Through the returned record, span draws part of
 * the current row, advance_rows moves pixels and gradient on together, and release frees the walk.
 * The record and the sample rows are static, so one fill must end before the next is set up. The
 * two buffer functions share none of that state.
 */
#include "graphics/pixels/pix_gradientraster.h"

#include "foundation/fnd_byteorder.h"
#include "graphics/draw/drw_gradientfill.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Owns the gradient walk. Each setup hands out this same object, so a new setup ends the fill an
// earlier pointer stood for.
KXGradientFillSpanRecord gRecord;

// Moves the pixel pointer alone and leaves the gradient on its row. The stride counts pixels, not
// bytes, since destination points to 32-bit pixels; widening rows first keeps the product from
// overflowing 32 bits.
void AdvanceDestination(KXGradientFillSpanRecord *record, int32_t rows)
{
    record->destination += intptr_t(rows) * record->destination_stride;
}

void AdvanceRows(KXGradientFillSpanRecord *record, int32_t rows)
{
    AdvanceDestination(record, rows);
    KXGfxGradientSpanAdvanceRows(record->gradient, rows);
}

// The sample colours of a row of sub-pixels.
void Samples(const KXGfxGradientSpanRecord *g, int32_t first, int32_t count, int32_t divisor, int32_t row,
             std::vector<uint32_t> &out)
{
    // The pixel steps are split into sub-sample steps, so positions count sub-samples too: with
    // divisor 2, pixel 10 starts at sub-sample 20. The sums are 64-bit and then cut to their low
    // 32 bits, so a far position wraps instead of overflowing.
    int32_t du = g->du_dx / divisor, dv = g->dv_dx / divisor;
    int64_t u = int64_t(g->row_u) + int64_t(first) * divisor * du + int64_t(row) * (g->du_dy / divisor);
    int64_t v = int64_t(g->row_v) + int64_t(first) * divisor * dv + int64_t(row) * (g->dv_dy / divisor);
    out.resize(size_t(count) * divisor);
    KXGfxLegacyGradientRowFill(g, int32_t(uint32_t(u)), int32_t(uint32_t(v)), du, dv, count * divisor, out.data());
}

// One sample per pixel: the colour premultiplied by its alpha under the
// coverage, over the destination.
void PlainSpan(KXGradientFillSpanRecord *record, int32_t first, int32_t end, const uint8_t *coverage)
{
    // An empty or reversed span must stop here, as its length would become a huge size in the
    // resize.
    if (end <= first)
        return;
    // A row of a gradient that does not change down the rows takes the
    // colours of the row before.
    static std::vector<uint32_t> samples;
    const uint32_t *colors = KXGfxLegacyGradientSpanColors(record->gradient, first, end - first);
    if (colors == nullptr) {
        Samples(record->gradient, first, end - first, 1, 0, samples);
        colors = samples.data();
    }
    uint32_t *d = record->destination + first;
    for (int32_t k = 0; k < end - first; k++) {
        uint32_t c = colors[size_t(k)];
        // Coverage is indexed from the start of the span, not of the row. The product is rounded
        // down: alpha 128 under coverage 128 gives 16384 / 255 = 64, and a full red then
        // contributes 64.
        uint32_t a = (c >> 24) * coverage[k] / 255;
        uint32_t p = a << 24;
        for (int shift = 0; shift <= 16; shift += 8)
            p |= KXGradientDivide255(((c >> shift) & 0xFF) * a) << shift;
        uint32_t q = 0;
        for (int shift = 0; shift <= 24; shift += 8)
            q |= KXGradientDivide255(((d[k] >> shift) & 0xFF) * (255 - a)) << shift;
        // The two parts are weighted by a and 255 - a, which add up to 255, so a plain addition
        // does not carry from one channel into the next.
        d[k] = p + q;
    }
}

// Four sub-samples per pixel, averaged, mixed with the destination in one
// rounding per channel.
void SupersampledSpan(KXGradientFillSpanRecord *record, int32_t first, int32_t end, const uint8_t *coverage)
{
    if (end <= first)
        return;
    static std::vector<uint32_t> top, bottom;
    int32_t count = end - first;
    Samples(record->gradient, first, count, 2, 0, top);
    Samples(record->gradient, first, count, 2, 1, bottom);
    uint32_t *d = record->destination + first;
    for (int32_t k = 0; k < count; k++) {
        // Two neighbours from the upper half of the pixel and the two below them; each row holds 2
        // * count samples.
        const uint32_t s[4] = {top[2 * k], top[2 * k + 1], bottom[2 * k], bottom[2 * k + 1]};
        uint32_t average = 0;
        for (int shift = 0; shift <= 24; shift += 8)
            average |= (((s[0] >> shift) & 0xFF) + ((s[1] >> shift) & 0xFF) + ((s[2] >> shift) & 0xFF) +
                        ((s[3] >> shift) & 0xFF)) / 4
                       << shift;
        uint32_t a = (average >> 24) * coverage[k] / 255;
        // The average is not premultiplied, so its alpha byte is set to 255 before the blend. The
        // alpha channel then goes through the same formula as the colours: a = 128 over an empty
        // pixel gives 255 * 128 / 255 = 128.
        uint32_t src = average | 0xFF000000u, out = 0;
        for (int shift = 0; shift <= 24; shift += 8)
            out |= KXGradientDivide255(((src >> shift) & 0xFF) * a + ((d[k] >> shift) & 0xFF) * (255 - a)) << shift;
        d[k] = out;
    }
}

// Frees the gradient walk and its sub-sample rows.
void ReleaseRecord(KXGradientFillSpanRecord *record)
{
    delete record->gradient;
    // The null keeps the next setup from deleting the walk a second time.
    record->gradient = nullptr;
}

} // namespace

// Returns the shared record, or null for a kind outside 3 to 9, a quality above 1, no stops or a
// walk that cannot be built. After a failure the shared record has neither span routine nor
// gradient.
KXGradientFillSpanRecord *KXGradientFillSpanSetup(const KXGradientFill &record, const KXRectangle &destination)
{
    gRecord.advance_destination = AdvanceDestination;
    gRecord.advance_rows = AdvanceRows;
    gRecord.span = nullptr;
    delete gRecord.gradient;  // a caller that never released
    gRecord.gradient = nullptr;
    uint32_t kind = record.flags & KXgradientkindmask;
    uint32_t quality = (record.flags >> KXgradientqualityshift) & 3;
    if (kind < 3 || kind > 9 || quality > 1 || record.stopCount == 0)
        return nullptr;
    std::vector<float> offsets(record.stopCount, 0.0f);
    std::vector<uint32_t> colors(record.stopCount, 0);
    // Kinds 3 to 9 become 0 to 6. The primary and secondary points are passed relative to the
    // origin, which follows as the last pair: a primary x of 30 with an origin x of 10 goes in as
    // 20.
    KXGfxGradient g = {int32_t(kind) - 3,
                       colors.data(),
                       offsets.data(),
                       record.stopCount,
                       uint8_t((record.flags & KXgradientmirror) != 0),
                       uint8_t((record.flags & KXgradientwrap) != 0),
                       record.repeat,
                       {float(record.primary.x - record.origin.x), float(record.primary.y - record.origin.y),
                        float(record.secondary.x - record.origin.x), float(record.secondary.y - record.origin.y),
                        float(record.origin.x), float(record.origin.y)},
                       int32_t(quality),
                       1};
    KXGfxRect rect = {float(destination.x), float(destination.y), float(destination.width),
                      float(destination.height)};
    KXGfxGradientSpanRecord *span = KXGfxLegacyGradientBuildRamp(&g, rect, KXGfxTransformMakeIdentity());
    if (span == nullptr)
        return nullptr;
    // The ramp is the record's own: offsets, pixel colours and step factors
    // as kept there (a zero step between equal offsets keeps the earlier
    // stop's colour, as the shader's 0xFF00 does).
    for (uint32_t i = 0; i < record.stopCount; i++) {
        const KXGradientStop &stop = record.ramp[i];
        span->ramp[i] = {int32_t(stop.offset), stop.color2, stop.color2, stop.step == 0 ? 0xFF00u : stop.step};
    }
    gRecord.gradient = span;
    gRecord.span = quality == 0 ? PlainSpan : SupersampledSpan;
    gRecord.release = ReleaseRecord;
    return &gRecord;
}

// Writes 15 bytes of header and 6 per stop, so two stops take 27. The caller owns the array and
// frees it with delete[]; when memory runs out, buffer and size stay as they were. Of a stop only
// offset and color are stored.
bool KXGradientFillToBuffer(const KXGradientFill &record, uint8_t **buffer, size_t *size)
{
    size_t n = record.stopCount;
    uint8_t *out = new (std::nothrow) uint8_t[15 + 6 * n];
    if (out == nullptr)
        return false;
    uint32_t kind = record.flags & KXgradientkindmask, quality = (record.flags >> KXgradientqualityshift) & 3;
    // Kind takes the high four bits, quality the next two, then mirror and wrap: kind 4 with
    // quality 1 and mirror packs to 0x46.
    out[0] = uint8_t(kind << 4 | quality << 2 | ((record.flags & KXgradientmirror) ? 2 : 0) |
                     ((record.flags & KXgradientwrap) ? 1 : 0));
    out[1] = record.repeat;
    out[2] = record.stopCount;
    const KXPoint points[3] = {record.origin, record.primary, record.secondary};
    for (int i = 0; i < 3; i++) {
        KXWriteBE16(out + 3 + 4 * i, uint16_t(points[i].x));
        KXWriteBE16(out + 5 + 4 * i, uint16_t(points[i].y));
    }
    for (size_t i = 0; i < n; i++) {
        KXWriteBE16(out + 15 + 6 * i, record.ramp[i].offset & 0xFFFF);
        KXWriteBE32(out + 17 + 6 * i, record.ramp[i].color);
    }
    *buffer = out;
    *size = 15 + 6 * n;
    return true;
}

// Returns the number of bytes used, so that reading can go on behind them, or 0 on failure with
// the record unchanged. The record's ramp must be null or come from new[], since it is freed here.
size_t KXGradientFillFromBuffer(KXGradientFill *record, const uint8_t *buffer, size_t size)
{
    if (size < 15)
        return 0;
    size_t n = buffer[2];
    // The stop count comes from the data itself, so the size is checked again before any stop is
    // read.
    if (size < 15 + 6 * n)
        return 0;
    KXGradientStop *ramp = new (std::nothrow) KXGradientStop[n == 0 ? 1 : n];
    if (ramp == nullptr)
        return 0;
    for (size_t i = 0; i < n; i++) {
        uint32_t color = KXReadBE32(buffer + 17 + 6 * i);
        ramp[i] = {KXReadBE16(buffer + 15 + 6 * i), color, color, 0};
    }
    for (size_t i = 0; i + 1 < n; i++) {
        uint32_t difference = ramp[i + 1].offset - ramp[i].offset;
        // The step is 0xFF000000 divided by the distance to the next stop: offsets 0 and 0x8000
        // give 0x1FE00. Equal offsets take 0 to avoid dividing by zero, and the last stop keeps
        // the 0 it was given above.
        ramp[i].step = ramp[i + 1].offset == ramp[i].offset ? 0 : 0xFF000000u / difference;
    }
    uint8_t packed = buffer[0];
    record->flags = uint32_t(packed >> 4) | uint32_t((packed >> 2) & 3) << KXgradientqualityshift |
                    ((packed & 2) ? KXgradientmirror : 0u) | ((packed & 1) ? KXgradientwrap : 0u);
    record->repeat = buffer[1];
    record->stopCount = uint8_t(n);
    KXPoint *points[3] = {&record->origin, &record->primary, &record->secondary};
    for (int i = 0; i < 3; i++)
        *points[i] = {int16_t(KXReadBE16(buffer + 3 + 4 * i)), int16_t(KXReadBE16(buffer + 5 + 4 * i))};
    // The old ramp goes only now, when nothing can fail any more.
    delete[] record->ramp;
    record->ramp = ramp;
    return 15 + 6 * n;
}
