// The gradient a graphic paints its interior or outline with: kind,
// quality, mirror and wrap, repeat, three control points and a ramp of
// colour stops, and the block it takes in a graphic's extension record.
#ifndef KX_GRAPHICS_GRADIENTFILL_H
#define KX_GRAPHICS_GRADIENTFILL_H

#include "foundation/fnd_geometry.h"
#include "foundation/fnd_memory.h"

#include <cstdint>
#include <string>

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

// ---- the text forms scripts read and set -------------------------------------------------

// The keys of a gradient's array form.
enum : uint32_t {
    KXgradientkeytype = 0,
    KXgradientkeyramp = 1,
    KXgradientkeyfrom = 2,
    KXgradientkeyto = 3,
    KXgradientkeyvia = 4,
    KXgradientkeyquality = 5,
    KXgradientkeymirror = 6,
    KXgradientkeyrepeat = 7,
    KXgradientkeywrap = 8,
    KXgradientkeycount = 9,
};

// Errors of values a key does not accept.
enum : uint16_t {
    KXerrorgradientrepeat = 233,
    KXerrorgradientflag = 658,
    KXerrorgradienttype = 660,
    KXerrorgradientramp = 661,
    KXerrorgradientpoint = 662,
    KXerrorgradientquality = 663,
    KXerrorgradientkey = 664,
};

// The number of a key name (any case); false for a name not in the table.
bool KXGradientKeyLookup(const KXStringRef &name, uint32_t *key);
const char *KXGradientKeyName(uint32_t key);
// The text of a key; false when the record holds a value that has no text
// (a kind or quality without a name).
bool KXGradientFillGetKey(const KXGradientFill *record, uint32_t key, std::string *text);
// Sets a key from its text. Without a record in the slot a default one
// for the rectangle is made and kept only when the key changed it.
// Answers 0, or the error code of a text the key does not accept; *changed
// tells whether the record was made, removed or altered.
uint16_t KXGradientFillSetKey(KXGradientFill **slot, uint32_t key, const KXStringRef &text, bool *changed,
                              const KXRectangle &rect);
// The ramp as lines "offset,red,green,blue" (",alpha" when not opaque).
void KXGradientRampFormat(const KXGradientStop *stops, uint32_t count, std::string *text);
// Reads ramp lines into the record's stops (sorted by offset, at most
// 255); false when a number did not read, the stops read being kept.
bool KXGradientRampParse(KXGradientFill *record, const KXStringRef &text);

#endif
