// The gradient a graphic paints its interior or outline with: kind,
// quality, mirror and wrap, repeat, three control points and a ramp of
// colour stops, and the block it takes in a graphic's extension record.
#ifndef KX_GRAPHICS_GRADIENTFILL_H
#define KX_GRAPHICS_GRADIENTFILL_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

class KXObjectInputStream;
class KXObjectOutputStream;

// Kinds (bits 0-3 of the flags) and the other flag bits.
enum : uint32_t {
    KXgradientkindnone = 0,
    KXgradientkindlinear = 3,
    KXgradientkindradial = 4,
    KXgradientkindconical = 5,
    KXgradientkinddiamond = 6,
    KXgradientkindspiral = 7,
    KXgradientkindxy = 8,
    KXgradientkindsqrtxy = 9,
    KXgradientkindmask = 0x0F,
    KXgradientqualitymask = 0x30,
    KXgradientqualityshift = 4,
    KXgradientmirror = 0x40,
    KXgradientwrap = 0x80,
};

// The most stops a ramp holds.
const uint32_t KXgradientmaxstops = 255;
// An x of the first relative point that says there is no relative copy.
const int16_t KXgradientnorelative = -32768;

struct KXGradientStop {
    uint32_t offset;  // 0..65535 along the axis
    uint32_t color;   // 0xAARRGGBB
    uint32_t color2;  // always equal to color
    uint32_t step;    // 0xFF000000 / (next offset - offset), 0 for equal offsets
};

struct KXGradientFill {
    uint32_t flags;
    uint8_t repeat;
    uint8_t stopCount;
    KXPoint origin;
    KXPoint primary;
    KXPoint secondary;
    KXPoint relative[3];
    KXRectangle frame;
    KXGradientStop *ramp;
};

// A default record for a graphic's rectangle, stored in the slot (an old
// record there is the caller's); false when memory runs out.
bool KXGradientFillEnsure(KXGradientFill **slot, int16_t x, int16_t y, uint16_t width, uint16_t height);
// A copy without relative points; null for null or when memory runs out
// (then *failed is set when given).
KXGradientFill *KXGradientFillCopy(const KXGradientFill *record, bool *failed = nullptr);
void KXGradientFillFree(KXGradientFill *record);
// The stored size: 15 + 6 x stops.
uint32_t KXGradientFillMeasure(const KXGradientFill *record);
int KXGradientFillSave(const KXGradientFill *record, KXObjectOutputStream &stream);
// Reads into a record made by KXGradientFillEnsure. The ramp is sorted by
// offset; a short read keeps the stops read so far.
int KXGradientFillLoad(KXGradientFill *record, KXObjectInputStream &stream);
// Recomputes the step factors of a ramp.
void KXGradientRampComputeSteps(KXGradientStop *stops, uint32_t count);
// Offset of a minus offset of b, as signed numbers.
int KXGradientStopCompare(const KXGradientStop &a, const KXGradientStop &b);

#endif
