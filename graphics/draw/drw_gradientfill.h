// The gradient record of a graphic: kind, quality and flags, repeat count,
// three control points and a ramp of colour stops.
#ifndef KX_GRAPHICS_DRAW_GRADIENTFILL_H
#define KX_GRAPHICS_DRAW_GRADIENTFILL_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

// One colour stop: offset 0..65535, colour 0xAARRGGBB, a second copy of the
// colour kept equal to it, and the step factor 0xFF000000 / (next offset -
// offset), 0 between equal offsets.
struct KXGradientStop {
    uint32_t offset;
    uint32_t color;
    uint32_t pixel;
    uint32_t step;
};

enum : uint32_t {
    kKXGradientKindMask = 0x0F,     // 0 none, 3 linear .. 9 sqrtxy
    kKXGradientQualityShift = 4,    // bits 4-5
    kKXGradientMirror = 1u << 6,
    kKXGradientWrap = 1u << 7,
};

struct KXGradientFill {
    uint32_t flags;
    uint8_t repeat;
    uint8_t stop_count;
    KXPoint origin;
    KXPoint primary;
    KXPoint secondary;
    KXPoint relative[3];
    int16_t frame_x, frame_y;
    uint16_t frame_width, frame_height;
    KXGradientStop *ramp;
};

#endif
