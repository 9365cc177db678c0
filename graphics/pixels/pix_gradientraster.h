// The software gradient rasteriser: fills spans of a caller's pixels with a
// graphic's gradient straight from its record, compositing with per-pixel
// coverage, and the record's plain byte form.
//
// One span record serves the whole process: a setup fills it, the caller
// sets the destination, advances rows, calls the span procedure with
// coverage bytes, and releases it before the next setup.
#ifndef KX_GRAPHICS_PIXELS_GRADIENTRASTER_H
#define KX_GRAPHICS_PIXELS_GRADIENTRASTER_H

#include "foundation/fnd_geometry.h"
#include "graphics/library/gfx_gradient.h"

#include <cstddef>
#include <cstdint>

struct KXGradientFill;

struct KXGradientFillSpanRecord {
    KXGfxGradientSpanRecord *gradient;  // the values, ramp and walk
    uint32_t *destination;               // biased so that destination[x] is column x
    int32_t destination_stride;          // in pixels
    // Moves only the destination by rows.
    void (*advance_destination)(KXGradientFillSpanRecord *record, int32_t rows);
    // Moves the destination and the gradient's walk by rows.
    void (*advance_rows)(KXGradientFillSpanRecord *record, int32_t rows);
    // Composites columns first..end-1 of the current row under one coverage
    // byte per pixel (coverage[0] is column first's).
    void (*span)(KXGradientFillSpanRecord *record, int32_t first, int32_t end, const uint8_t *coverage);
    void (*release)(KXGradientFillSpanRecord *record);
};

// The shared span record set up for the gradient over the destination
// rectangle, or none for an unsupported kind or quality (or no memory).
KXGradientFillSpanRecord *KXGradientFillSpanSetup(const KXGradientFill &record, const KXRectangle &destination);

// The record's byte form (15 + 6N bytes, big-endian), in a new buffer the
// caller frees with delete[].
bool KXGradientFillToBuffer(const KXGradientFill &record, uint8_t **buffer, size_t *size);
// Reads the byte form from at most `size` bytes, replacing the record's
// ramp (allocated with new[]); answers the bytes consumed, 0 when the bytes
// are too few or memory runs out (the record is then unchanged).
size_t KXGradientFillFromBuffer(KXGradientFill *record, const uint8_t *buffer, size_t size);

// round(x / 255) for x up to 65535 * 256, exactly.
inline uint32_t KXGradientDivide255(uint32_t x)
{
    return (x + 128 + ((x + 128) >> 8)) >> 8;
}

#endif
