/*
 * Keeps the graphic effects of an object in an optional heap record: a mask with one bit for each
 * kind present and an array of effects indexed by kind. A null pointer stands for no effects, and
 * setting or loading frees or omits the record when no kind is left. Script values pass through a
 * key lookup and a per-key setter into packed bit fields, and come back through the matching
 * getter. Pickling writes the same fields in a different bit layout, and the rectangle functions
 * use size, angle and distance to find the area that effects touch.
 */
#include "media/med_effects.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_objectstream.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The order of the stored items, which is not the kind order.
const uint32_t kStoredOrder[] = {KXeffectdropshadow, KXeffectouterglow, KXeffectinnershadow, KXeffectinnerglow,
                                 KXeffectcoloroverlay};

bool IsShadow(uint32_t kind)
{
    return kind == KXeffectdropshadow || kind == KXeffectinnershadow;
}

// Bytes of one stored item, which must match what pickling writes: a 4-byte colour, then 1 byte
// for the overlay's blend mode, or a 4-byte packed word, followed for shadows by 2 bytes of
// distance and knockout.
uint32_t StoredSize(uint32_t kind)
{
    return kind == KXeffectcoloroverlay ? 5 : IsShadow(kind) ? 10 : 8;
}

// Memory packed word to stored packed word and back: both keep blend mode,
// filter, size and spread; shadows then the angle, glows range and source.
uint32_t PackForStorage(const KXBitmapEffect &e, uint32_t kind)
{
    // Stored layout from the top: 4 bits blend mode, 3 bits filter, 8 bits size, 8 bits spread,
    // and 9 low bits that depend on the kind. Filter 3, size 5, spread 0 and angle 60 give
    // 0x060A003C.
    uint32_t word = KXBitmapEffectBlend(e) << 28 | KXBitmapEffectFilter(e) << 25 | KXBitmapEffectSize(e) << 17 |
                    KXBitmapEffectSpread(e) << 9;
    if (IsShadow(kind))
        return word | KXBitmapEffectAngle(e);
    return word | KXBitmapEffectRange(e) << 1 | KXBitmapEffectSource(e);
}

// The reverse of PackForStorage. In memory the blend mode sits in the lowest bits and the angle,
// or range and source, starts at bit 23, so 0x060A003C for a shadow becomes 0x1E0002B0.
uint32_t UnpackFromStorage(uint32_t word, uint32_t kind)
{
    uint32_t packed = (word >> 28 & 0xF) | (word >> 25 & 0x7) << 4 | (word >> 17 & 0xFF) << 7 |
                      (word >> 9 & 0xFF) << 15;
    if (IsShadow(kind))
        return packed | (word & 0x1FF) << 23;
    return packed | (word >> 1 & 0xFF) << 23 | (word & 1) << 31;
}

}  // namespace

// For a pointer that holds nothing yet: the old value is overwritten, not freed.
void KXBitmapEffectsInitialize(KXBitmapEffects **pointer)
{
    *pointer = nullptr;
}

// Takes the pointer by value, so the caller's copy still holds the old address afterwards;
// KXBitmapEffectsClear also resets it. Null is allowed.
void KXBitmapEffectsFinalize(KXBitmapEffects *record)
{
    delete record;
}

void KXBitmapEffectsClear(KXBitmapEffects **pointer)
{
    delete *pointer;
    *pointer = nullptr;
}

bool KXBitmapEffectsAssign(KXBitmapEffects **pointer, const KXBitmapEffects *source)
{
    // The copy is made before the old record is deleted. A failed allocation therefore changes
    // nothing, and source may be the very record that *pointer holds. A null source just clears
    // the effects.
    KXBitmapEffects *copy = nullptr;
    if (source != nullptr) {
        copy = new (std::nothrow) KXBitmapEffects(*source);
        if (copy == nullptr)
            return false;
    }
    delete *pointer;
    *pointer = copy;
    return true;
}

bool KXBitmapEffectsStayInside(const KXBitmapEffects *record)
{
    // Only the drop shadow and the outer glow reach beyond the object's own rectangle, so these
    // two bits decide; no record means nothing reaches outside.
    return record == nullptr ||
           (record->mask & (1u << KXeffectdropshadow | 1u << KXeffectouterglow)) == 0;
}

void KXBitmapEffectSetDefaults(KXBitmapEffect &effect, uint32_t kind)
{
    // Black with opacity 0xBF, that is 191 of 255 or about 75 percent. The overlay uses nothing
    // more than this and blend mode 0, "normal".
    effect = KXBitmapEffect{0xBF000000u, 0, 0, 0};
    if (kind == KXeffectcoloroverlay)
        return;
    // Filter box3pass, size 5, spread 0.
    effect.packed = 3u << 4 | 5u << 7;
    if (IsShadow(kind)) {
        // An angle of 60 degrees; the top nine bits hold the angle for shadows but range and
        // source for glows.
        effect.packed |= 60u << 23;
        effect.distance = 5;
        effect.knockout = 1;
    } else {
        // Range 255, source edge.
        effect.packed |= 255u << 23;
    }
}

// The 4 bytes at the start are the size itself and the mask, both 16-bit. With all five kinds the
// result is 4 + 10 + 8 + 10 + 8 + 5 = 45. The record must not be null.
uint32_t KXBitmapEffectsGetPickledSize(const KXBitmapEffects *record)
{
    uint32_t size = 4;
    for (uint32_t kind : kStoredOrder)
        if ((record->mask & (1u << kind)) != 0)
            size += StoredSize(kind);
    return size;
}

// Writes the total size, the mask and then the items of the kinds present in kStoredOrder. The
// reader relies on the same order, since an item carries no kind of its own. The record must not
// be null.
int KXBitmapEffectsPickle(const KXBitmapEffects *record, KXObjectOutputStream &stream)
{
    int status = stream.WriteUInt16(uint16_t(KXBitmapEffectsGetPickledSize(record)));
    if (status == KX_STREAM_DONE)
        status = stream.WriteUInt16(uint16_t(record->mask));
    for (uint32_t kind : kStoredOrder) {
        if (status != KX_STREAM_DONE || (record->mask & (1u << kind)) == 0)
            continue;
        const KXBitmapEffect &e = record->effects[kind];
        status = stream.WriteUInt32(e.color);
        if (status != KX_STREAM_DONE)
            break;
        if (kind == KXeffectcoloroverlay) {
            // The overlay has no packed word; its blend mode goes into the upper half of a single
            // byte.
            status = stream.WriteUInt8(uint8_t(KXBitmapEffectBlend(e) << 4));
            continue;
        }
        status = stream.WriteUInt32(PackForStorage(e, kind));
        // Distance takes the upper 15 bits and knockout the lowest, so the defaults, distance 5
        // with knockout on, are stored as 11.
        if (status == KX_STREAM_DONE && IsShadow(kind))
            status = stream.WriteUInt16(uint16_t((e.distance & 0x7FFF) << 1 | (e.knockout & 1)));
    }
    return status;
}

// Reads a block into a local record and hands it over at the end, so any failure leaves *pointer
// as it was. The stream is not moved back after a failure.
int KXBitmapEffectsUnpickle(KXBitmapEffects **pointer, KXObjectInputStream &stream)
{
    uint16_t size, mask;
    int status = stream.ReadUInt16(&size);
    if (status == KX_STREAM_DONE)
        status = stream.ReadUInt16(&mask);
    if (status != KX_STREAM_DONE)
        return status;
    KXBitmapEffects work{};
    // Bits of unknown kinds are dropped. Their items count as surplus bytes in the size check
    // below and are skipped there.
    work.mask = mask & ((1u << KXeffectkindcount) - 1);
    uint32_t used = 4;
    for (uint32_t kind : kStoredOrder) {
        if ((work.mask & (1u << kind)) == 0)
            continue;
        KXBitmapEffect &e = work.effects[kind];
        // Gives each field a value first; for a glow or the overlay, distance and knockout are not
        // in the stream and keep the 0 set here.
        KXBitmapEffectSetDefaults(e, kind);
        status = stream.ReadUInt32(&e.color);
        if (status != KX_STREAM_DONE)
            return status;
        if (kind == KXeffectcoloroverlay) {
            uint8_t blend;
            status = stream.ReadUInt8(&blend);
            if (status != KX_STREAM_DONE)
                return status;
            e.packed = blend >> 4;
        } else {
            uint32_t word;
            status = stream.ReadUInt32(&word);
            if (status != KX_STREAM_DONE)
                return status;
            e.packed = UnpackFromStorage(word, kind);
            if (IsShadow(kind)) {
                uint16_t distance;
                status = stream.ReadUInt16(&distance);
                if (status != KX_STREAM_DONE)
                    return status;
                e.distance = distance >> 1;
                e.knockout = distance & 1;
            }
        }
        used += StoredSize(kind);
    }
    // Bytes the size counts beyond the known items are skipped; a size
    // short of the items is a damaged block.
    if (size < used)
        return KX_STREAM_ERROR;
    // With a mask of 0 and a size of 10, for example, used is 4 and 6 bytes are passed over, so
    // the stream ends up just behind the block.
    if (size > used) {
        status = stream.Read(nullptr, size - used);
        if (status != KX_STREAM_DONE)
            return status;
    }
    // A mask without known kinds yields a null pointer rather than an empty record.
    return KXBitmapEffectsAssign(pointer, work.mask != 0 ? &work : nullptr) ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

// ---- properties ----------------------------------------------------------------------

namespace {

// The keys of an effect's array, by property index.
const char *const kKeys[KXeffectkeycount] = {"color",    "opacity",  "blendmode", "filter", "size",  "spread",
                                             "range",    "knockout", "distance",  "angle",  "source"};

// The position in the table is the number stored in the packed word, so entries must not move. The
// null places keep "colordodge" at 6; they match no word and read back as empty text.
const char *const kBlendModes[] = {"normal", "multiply", nullptr, nullptr, nullptr, nullptr, "colordodge"};
const char *const kFilters[] = {"gaussian", "box1pass", "box2pass", "box3pass"};
const uint32_t kBlendModeCount = sizeof kBlendModes / sizeof kBlendModes[0];
const uint32_t kFilterCount = sizeof kFilters / sizeof kFilters[0];

// Whether the kind takes the key of that index.
bool KindAccepts(uint32_t kind, uint32_t index)
{
    // This table of rules guards key lookup as well as the walks over whole arrays, so a new key
    // has to be added here to be read or set at all.
    switch (index) {
    case KXeffectkeycolor:
    case KXeffectkeyopacity:
    case KXeffectkeyblendmode:
        return true;
    case KXeffectkeyfilter:
    case KXeffectkeysize:
    case KXeffectkeyspread:
        return kind != KXeffectcoloroverlay;
    case KXeffectkeyrange:
        return kind == KXeffectouterglow || kind == KXeffectinnerglow;
    case KXeffectkeyknockout:
        return kind == KXeffectdropshadow;
    case KXeffectkeydistance:
    case KXeffectkeyangle:
        return IsShadow(kind);
    case KXeffectkeysource:
        return kind == KXeffectinnerglow;
    default:
        return false;
    }
}

// Gives back false in every case, so that callers can report and leave in one statement. Without
// an error list the failure is silent.
bool Fail(uint16_t code, const KXStringRef &text)
{
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(code, 0, 0, text);
    return false;
}

bool SameWord(const KXStringRef &text, const char *word)
{
    // The length test comes first, so a mere beginning such as "norm" does not match, and a null
    // table entry matches nothing.
    return word != nullptr && text.length == std::strlen(word) && KXTextCompareNoCase(text.data, word, text.length) == 0;
}

// The index of a keyword in a table, or the count when none matches.
uint32_t FindWord(const KXStringRef &text, const char *const *words, uint32_t count)
{
    uint32_t i = 0;
    while (i < count && !SameWord(text, words[i]))
        i++;
    return i;
}

// An unsigned whole number, capped at the limit.
bool ParseCapped(const KXStringRef &text, uint32_t limit, uint32_t *out)
{
    double value;
    // Written as !(value >= 0) so that a NaN is refused too. With a limit of 255, 300 becomes 255,
    // while -1 and 2.5 are errors.
    if (!KXTextToDouble(text, false, &value) || !(value >= 0) || value != std::floor(value))
        return Fail(KXerroreffectnumber, text);
    *out = value > double(limit) ? limit : uint32_t(value);
    return true;
}

// Replaces bits of a word; true when they differed.
bool StoreBits(uint32_t &word, uint32_t shift, uint32_t mask, uint32_t value)
{
    // Clears the field and puts in the new value, leaving the neighbouring bits alone. Setting
    // size 10 in 0x2B0 (shift 7, mask 0xFF) gives 0x530, where the filter bits 0x30 survive.
    uint32_t updated = (word & ~(mask << shift)) | (value & mask) << shift;
    bool changed = updated != word;
    word = updated;
    return changed;
}

}  // namespace

// Separates two errors: a word that is no key at all, and a key that this kind does not take, such
// as "angle" for a glow. *index is written only on success.
bool KXBitmapEffectLookupKey(uint32_t kind, const KXStringRef &key, uint32_t *index)
{
    uint32_t found = FindWord(key, kKeys, KXeffectkeycount);
    if (found == KXeffectkeycount)
        return Fail(KXerroreffectkey, key);
    if (!KindAccepts(kind, found))
        return Fail(KXerroreffectkeykind, key);
    *index = found;
    return true;
}

// Parses the text for one key and stores it. It does not check whether the kind takes the key, so
// callers do that first; the shared bits at the top of packed would otherwise be misread.
bool KXBitmapEffectSetProperty(KXBitmapEffect &effect, uint32_t index, const KXStringRef &text, bool *changed)
{
    uint32_t value = 0;
    bool differs = false;
    switch (index) {
    case KXeffectkeycolor: {
        KXColor color{0, 0, 0, 0};
        char *name = nullptr;
        bool parsed = KXDisplay::ParseColor(text, color, &name);
        // Freed before the result is looked at, so both outcomes release the name.
        KXCStringFree(name);
        if (!parsed)
            return Fail(KXerroreffectcolor, text);
        // Just the lower 24 bits change; the opacity in the top byte stays.
        differs = StoreBits(effect.color, 0, 0xFFFFFF, KXColorRgb(color));
        break;
    }
    case KXeffectkeyopacity:
        if (!ParseCapped(text, 255, &value))
            return false;
        differs = StoreBits(effect.color, 24, 0xFF, value);
        break;
    case KXeffectkeyblendmode:
        value = FindWord(text, kBlendModes, kBlendModeCount);
        if (value == kBlendModeCount)
            return Fail(KXerroreffectblendmode, text);
        differs = StoreBits(effect.packed, 0, 0xF, value);
        break;
    case KXeffectkeyfilter:
        value = FindWord(text, kFilters, kFilterCount);
        if (value == kFilterCount)
            return Fail(KXerroreffectfilter, text);
        differs = StoreBits(effect.packed, 4, 0x7, value);
        break;
    case KXeffectkeysize:
    case KXeffectkeyspread:
    case KXeffectkeyrange:
        if (!ParseCapped(text, 255, &value))
            return false;
        differs = StoreBits(effect.packed, index == KXeffectkeysize ? 7 : index == KXeffectkeyspread ? 15 : 23, 0xFF,
                            value);
        break;
    case KXeffectkeydistance:
        if (!ParseCapped(text, 32767, &value))
            return false;
        differs = StoreBits(effect.distance, 0, 0x7FFF, value);
        break;
    case KXeffectkeyangle:
        if (!ParseCapped(text, 0xFFFFFFFFu, &value))
            return false;
        // Whole turns are removed, so 400 is stored as 40 and the result fits the nine bits.
        differs = StoreBits(effect.packed, 23, 0x1FF, value % 360);
        break;
    case KXeffectkeyknockout: {
        bool on;
        if (!KXTextToBool(text, &on))
            return Fail(KXerroreffectknockout, text);
        differs = StoreBits(effect.knockout, 0, 1, on ? 1 : 0);
        break;
    }
    case KXeffectkeysource:
        if (SameWord(text, "edge"))
            value = 0;
        else if (SameWord(text, "center"))
            value = 1;
        else
            return Fail(KXerroreffectsource, text);
        differs = StoreBits(effect.packed, 31, 1, value);
        break;
    default:
        return false;
    }
    // *changed is never set back to false here, so a caller can pass the same flag for several
    // keys and learn whether any of them differed.
    if (differs)
        *changed = true;
    return true;
}

void KXBitmapEffectGetProperty(const KXBitmapEffect &effect, uint32_t index, KXWorkValue &value)
{
    switch (index) {
    case KXeffectkeycolor:
        value.SetRGB(uint8_t(effect.color >> 16), uint8_t(effect.color >> 8), uint8_t(effect.color));
        break;
    case KXeffectkeyopacity:
        value.SetUnsigned(effect.color >> 24);
        break;
    case KXeffectkeyblendmode: {
        uint32_t mode = KXBitmapEffectBlend(effect);
        // A stored number can be past the table or fall on one of its null places; both give empty
        // text.
        const char *word = mode < kBlendModeCount ? kBlendModes[mode] : nullptr;
        value.SetStaticCString(word != nullptr ? word : "");
        break;
    }
    case KXeffectkeyfilter: {
        uint32_t filter = KXBitmapEffectFilter(effect);
        value.SetStaticCString(filter < kFilterCount ? kFilters[filter] : "");
        break;
    }
    case KXeffectkeysize:
        value.SetUnsigned(KXBitmapEffectSize(effect));
        break;
    case KXeffectkeyspread:
        value.SetUnsigned(KXBitmapEffectSpread(effect));
        break;
    case KXeffectkeyrange:
        value.SetUnsigned(KXBitmapEffectRange(effect));
        break;
    case KXeffectkeydistance:
        value.SetUnsigned(effect.distance & 0x7FFF);
        break;
    case KXeffectkeyangle:
        value.SetUnsigned(KXBitmapEffectAngle(effect));
        break;
    case KXeffectkeyknockout:
        value.SetBoolean((effect.knockout & 1) != 0);
        break;
    case KXeffectkeysource:
        value.SetStaticCString(KXBitmapEffectSource(effect) != 0 ? "center" : "edge");
        break;
    default:
        value.Clear();
        break;
    }
}

// Sets, changes or removes one effect. False means an unknown property, a bad key or value, or no
// memory; *changed tells whether the record was altered.
bool KXBitmapEffectsSetProp(KXBitmapEffects **pointer, uint32_t property, KXWorkValue &value, const KXName *key,
                            bool *changed)
{
    *changed = false;
    if (property < KXeffectfirstproperty || property >= KXeffectfirstproperty + KXeffectkindcount)
        return false;
    uint32_t kind = property - KXeffectfirstproperty;
    uint32_t bit = 1u << kind;
    KXBitmapEffects *record = *pointer;
    bool present = record != nullptr && (record->mask & bit) != 0;
    bool wholeProperty = key == nullptr || key->length == 0;
    // Anything but an array given for the whole property, empty text for instance, removes the
    // effect.
    if (wholeProperty && !value.IsArray()) {
        if (!present)
            return true;
        record->mask &= ~bit;
        // The last effect takes the record with it, which keeps a null pointer as the sign of no
        // effects.
        if (record->mask == 0)
            KXBitmapEffectsClear(pointer);
        *changed = true;
        return true;
    }
    // Changes are made to this copy, so a bad value in the middle of an array leaves the stored
    // effect untouched.
    KXBitmapEffect work;
    bool differs = false;
    if (present) {
        work = record->effects[kind];
    } else {
        KXBitmapEffectSetDefaults(work, kind);
        // Adding an effect is a change in itself, even if each value given equals its default; an
        // empty array thus creates a default effect.
        differs = true;
    }
    if (wholeProperty) {
        KXVariableValue *array = value.array;
        KXWorkValue element(value);
        for (uint32_t index = 0; index < KXeffectkeycount; index++) {
            if (!KindAccepts(kind, index))
                continue;
            KXStringRef name(kKeys[index], uint32_t(std::strlen(kKeys[index])));
            element.Clear();
            // Keys missing from the array keep the present effect's value, or the default for a
            // new one.
            if (array == nullptr || !array->FetchElementIfPresent(element, name, true))
                continue;
            if (!KXBitmapEffectSetProperty(work, index, element.GetText(), &differs))
                return false;
        }
    } else {
        uint32_t index;
        if (!KXBitmapEffectLookupKey(kind, KXStringRef(key->text, key->length), &index) ||
            !KXBitmapEffectSetProperty(work, index, value.GetText(), &differs))
            return false;
    }
    if (!differs)
        return true;
    // The record is created only now, after all values have been parsed, so a failed set never
    // leaves an empty record behind.
    if (record == nullptr) {
        record = new (std::nothrow) KXBitmapEffects{};
        if (record == nullptr)
            return false;
        *pointer = record;
    }
    record->mask |= bit;
    record->effects[kind] = work;
    *changed = true;
    return true;
}

// Answers one key, or the whole effect as an array. An effect that is not present gives an empty
// value and still counts as success.
bool KXBitmapEffectsGetProp(const KXBitmapEffects *record, uint32_t property, KXWorkValue &value, const KXName *key)
{
    value.Clear();
    if (property < KXeffectfirstproperty || property >= KXeffectfirstproperty + KXeffectkindcount)
        return false;
    uint32_t kind = property - KXeffectfirstproperty;
    bool present = record != nullptr && (record->mask & (1u << kind)) != 0;
    if (key != nullptr && key->length != 0) {
        uint32_t index;
        // Looked up before presence matters, so a wrong key is an error even if the object lacks
        // the effect.
        if (!KXBitmapEffectLookupKey(kind, KXStringRef(key->text, key->length), &index))
            return false;
        if (present)
            KXBitmapEffectGetProperty(record->effects[kind], index, value);
        return true;
    }
    if (!present)
        return true;
    KXVariableValue *array = new (std::nothrow) KXVariableValue;
    if (array == nullptr || !array->MakeArray(0)) {
        // Deleting null does nothing, so one branch serves both a failed allocation and a failed
        // MakeArray.
        delete array;
        return false;
    }
    KXWorkValue element(value);
    for (uint32_t index = 0; index < KXeffectkeycount; index++) {
        if (!KindAccepts(kind, index))
            continue;
        element.Clear();
        KXBitmapEffectGetProperty(record->effects[kind], index, element);
        KXVariableValue *slot = array->EnsureElement(value, KXStringRef(kKeys[index], uint32_t(std::strlen(kKeys[index]))));
        if (slot == nullptr || !slot->Store(element)) {
            delete array;
            return false;
        }
    }
    value.SetArray(array, true);
    return true;
}

// ---- rectangles ----------------------------------------------------------------------

void KXBitmapEffectShadowOffset(const KXBitmapEffect &effect, int32_t *dx, int32_t *dy)
{
    // Degrees to radians. Both offsets are rounded to the nearest whole pixel: distance 10 at 45
    // degrees is 7.07 each way and gives 7, 7.
    double angle = KXBitmapEffectAngle(effect) * M_PI / 180.0;
    double distance = effect.distance & 0x7FFF;
    *dx = int32_t(std::floor(std::cos(angle) * distance + 0.5));
    *dy = int32_t(std::floor(std::sin(angle) * distance + 0.5));
}

namespace {

// A rectangle moved and grown on every side, kept within 16 bits.
KXRectangle MoveAndGrow(const KXRectangle &r, int32_t dx, int32_t dy, int32_t grow)
{
    // Calculated in 32 bits so that sums cannot wrap before they are clamped. With x 10, width 20,
    // dx 7 and grow 5, x becomes 12 and width 30.
    int32_t x = int32_t(r.x) + dx - grow;
    int32_t y = int32_t(r.y) + dy - grow;
    int32_t w = int32_t(r.width) + 2 * grow;
    int32_t h = int32_t(r.height) + 2 * grow;
    KXRectangle out;
    out.x = int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX));
    out.y = int16_t(std::clamp<int32_t>(y, INT16_MIN, INT16_MAX));
    out.width = uint16_t(std::clamp<int32_t>(w, 0, UINT16_MAX));
    out.height = uint16_t(std::clamp<int32_t>(h, 0, UINT16_MAX));
    return out;
}

}  // namespace

// The area covered by the object together with its effects. Inner effects and the overlay add
// nothing to it.
KXRectangle KXBitmapEffectsComputeRect(const KXBitmapEffects *record, const KXRectangle &rect)
{
    KXRectangle out = rect;
    if (record == nullptr)
        return out;
    if (record->mask & (1u << KXeffectdropshadow)) {
        const KXBitmapEffect &shadow = record->effects[KXeffectdropshadow];
        int32_t dx, dy;
        KXBitmapEffectShadowOffset(shadow, &dx, &dy);
        // Grown from rect, not from out, so effects do not add up. A 100 by 50 rectangle at 0, 0
        // with offset 7, 7 and size 5 becomes 112 by 62 at 0, 0.
        out = KXRectangleUnion(out, MoveAndGrow(rect, dx, dy, int32_t(KXBitmapEffectSize(shadow))));
    }
    if (record->mask & (1u << KXeffectouterglow))
        out = KXRectangleUnion(out,
                               MoveAndGrow(rect, 0, 0, int32_t(KXBitmapEffectSize(record->effects[KXeffectouterglow]))));
    return out;
}

// The part of rect whose content is needed to draw what lies within clip, including content
// outside clip whose shadow or glow reaches into it.
KXRectangle KXBitmapEffectsComputeLayerRect(const KXBitmapEffects *record, const KXRectangle &rect,
                                           const KXRectangle &clip)
{
    KXRectangle shown = KXRectangleIntersect(clip, rect);
    KXRectangle out = shown;
    if (record != nullptr) {
        for (uint32_t kind : {KXeffectdropshadow, KXeffectinnershadow}) {
            if ((record->mask & (1u << kind)) == 0)
                continue;
            const KXBitmapEffect &shadow = record->effects[kind];
            int32_t dx, dy;
            KXBitmapEffectShadowOffset(shadow, &dx, &dy);
            // A shadow pixel comes from content that lies back by the offset, so clip is moved the
            // opposite way. For clip x 50 to 60, offset 7 and size 5, the source is 43 to 53,
            // grown to 38 to 58, and the union reaches from 38 to 60.
            KXRectangle source = KXRectangleIntersect(MoveAndGrow(clip, -dx, -dy, 0), rect);
            out = KXRectangleUnion(out, MoveAndGrow(source, 0, 0, int32_t(KXBitmapEffectSize(shadow))));
        }
        // Glows have no offset, so growing the visible part by their size is enough.
        for (uint32_t kind : {KXeffectouterglow, KXeffectinnerglow})
            if (record->mask & (1u << kind))
                out = KXRectangleUnion(out, MoveAndGrow(shown, 0, 0, int32_t(KXBitmapEffectSize(record->effects[kind]))));
    }
    // Growing may have gone past the object's edge, where it has no content to fetch.
    return KXRectangleIntersect(rect, out);
}
