// Bitmap effects of a control: drop shadow, inner shadow, outer glow,
// inner glow and colour overlay, held in one record per control, with
// their defaults and the block they take in the object's extended record.
#ifndef KX_MEDIA_EFFECTS_H
#define KX_MEDIA_EFFECTS_H

#include <cstdint>

class KXObjectInputStream;
class KXObjectOutputStream;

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

#endif
