// Bitmap effects of a control: drop shadow, inner shadow, outer glow,
// inner glow and colour overlay, held in one record per control, with
// their defaults and the block they take in the object's extended record.
#ifndef KX_MEDIA_EFFECTS_H
#define KX_MEDIA_EFFECTS_H

#include "foundation/fnd_geometry.h"
#include "foundation/fnd_memory.h"

#include <cstdint>

struct KXName;
class KXObjectInputStream;
class KXObjectOutputStream;
class KXWorkValue;

// Effect kinds: the property id minus 647.
enum KXBitmapEffectKind : uint32_t {
    KXeffectdropshadow = 0,
    KXeffectinnershadow = 1,
    KXeffectouterglow = 2,
    KXeffectinnerglow = 3,
    KXeffectcoloroverlay = 4,
    KXeffectkindcount = 5,
};

// The property id of the first effect kind.
const uint32_t KXeffectfirstproperty = 647;

// One effect, in its memory form: word 0 colour (opacity in bits 24-31),
// word 1 the packed properties (blend mode, filter, size, spread, then angle
// for shadows or range and source for glows), word 2 the distance in bits
// 0-14, word 3 the knockout in bit 0.
struct KXBitmapEffect {
    uint32_t color;
    uint32_t packed;
    uint32_t distance;
    uint32_t knockout;
};

struct KXBitmapEffects {
    uint32_t mask;
    KXBitmapEffect effects[KXeffectkindcount];
};

// Field accessors of the packed word.
inline uint32_t KXBitmapEffectBlend(const KXBitmapEffect &e) { return e.packed & 0xF; }
inline uint32_t KXBitmapEffectFilter(const KXBitmapEffect &e) { return (e.packed >> 4) & 0x7; }
inline uint32_t KXBitmapEffectSize(const KXBitmapEffect &e) { return (e.packed >> 7) & 0xFF; }
inline uint32_t KXBitmapEffectSpread(const KXBitmapEffect &e) { return (e.packed >> 15) & 0xFF; }
inline uint32_t KXBitmapEffectAngle(const KXBitmapEffect &e) { return (e.packed >> 23) & 0x1FF; }
inline uint32_t KXBitmapEffectRange(const KXBitmapEffect &e) { return (e.packed >> 23) & 0xFF; }
inline uint32_t KXBitmapEffectSource(const KXBitmapEffect &e) { return e.packed >> 31; }

void KXBitmapEffectsInitialize(KXBitmapEffects **pointer);
void KXBitmapEffectsFinalize(KXBitmapEffects *record);
void KXBitmapEffectsClear(KXBitmapEffects **pointer);
// Replaces the record with a copy of the source (none for none); false
// when memory runs out, the old record then kept.
bool KXBitmapEffectsAssign(KXBitmapEffects **pointer, const KXBitmapEffects *source);
// Whether nothing is drawn outside the control: no drop shadow, no outer
// glow.
bool KXBitmapEffectsStayInside(const KXBitmapEffects *record);
// The defaults of a kind.
void KXBitmapEffectSetDefaults(KXBitmapEffect &effect, uint32_t kind);
// Stored size including its 4-byte header.
uint32_t KXBitmapEffectsGetPickledSize(const KXBitmapEffects *record);
int KXBitmapEffectsPickle(const KXBitmapEffects *record, KXObjectOutputStream &stream);
// Reads a block into a new record that replaces the pointer's.
int KXBitmapEffectsUnpickle(KXBitmapEffects **pointer, KXObjectInputStream &stream);

// The keys of an effect's array, in their table order.
enum : uint32_t {
    KXeffectkeycolor = 0,
    KXeffectkeyopacity = 1,
    KXeffectkeyblendmode = 2,
    KXeffectkeyfilter = 3,
    KXeffectkeysize = 4,
    KXeffectkeyspread = 5,
    KXeffectkeyrange = 6,
    KXeffectkeyknockout = 7,
    KXeffectkeydistance = 8,
    KXeffectkeyangle = 9,
    KXeffectkeysource = 10,
    KXeffectkeycount = 11,
};

// Execution errors of the effect properties.
enum : uint16_t {
    KXerroreffectkey = 686,        // no such key
    KXerroreffectkeykind = 687,    // a key the effect does not take
    KXerroreffectnumber = 688,
    KXerroreffectcolor = 689,
    KXerroreffectblendmode = 690,
    KXerroreffectfilter = 691,
    KXerroreffectsource = 693,
    KXerroreffectknockout = 694,
};

// The index of a key the kind takes; errors 686 and 687 otherwise.
bool KXBitmapEffectLookupKey(uint32_t kind, const KXStringRef &key, uint32_t *index);
// Parses one key's value into the effect; *changed is set when stored
// bits differ. A bad value adds its error (688-694) and fails.
bool KXBitmapEffectSetProperty(KXBitmapEffect &effect, uint32_t index, const KXStringRef &text, bool *changed);
void KXBitmapEffectGetProperty(const KXBitmapEffect &effect, uint32_t index, KXWorkValue &value);
// The effect properties (ids 647-651) of a control, set as a whole array,
// removed by a value that is no array, or set key by key; *changed tells
// the control to redraw.
bool KXBitmapEffectsSetProp(KXBitmapEffects **pointer, uint32_t property, KXWorkValue &value, const KXName *key,
                            bool *changed);
// The effect as an array of its keys, or one key's value; empty when the
// effect is absent.
bool KXBitmapEffectsGetProp(const KXBitmapEffects *record, uint32_t property, KXWorkValue &value, const KXName *key);
// Where a shadow falls from its angle and distance (y grows downwards).
void KXBitmapEffectShadowOffset(const KXBitmapEffect &effect, int32_t *dx, int32_t *dy);
// The rectangle the effects reach around a control's rectangle.
KXRectangle KXBitmapEffectsComputeRect(const KXBitmapEffects *record, const KXRectangle &rect);
// The part of the control a layer needs to draw the clip with its effects.
KXRectangle KXBitmapEffectsComputeLayerRect(const KXBitmapEffects *record, const KXRectangle &rect,
                                           const KXRectangle &clip);

#endif
