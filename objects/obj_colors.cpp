// The colours, fill patterns and text attributes an object sets itself,
// and those in effect through its owners.
#include "objects/obj_object.h"

#include "foundation/fnd_memory.h"
#include "graphics/draw/drw_context.h"
#include "graphics/draw/drw_pattern.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_lookcolors.h"
#include "objects/obj_properties.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

// The position of a slot's entry among the set slots of the mask.
uint16_t SlotPosition(uint16_t mask, uint16_t slot)
{
    // Keeps the mask bits under the slot; the loop then clears the lowest set bit once per round.
    // With mask 0x25 (slots 0, 2 and 5) and slot 5, below is 0x05 and the answer is 2, so slot 5
    // has the third entry.
    uint16_t below = uint16_t(mask & ((1u << slot) - 1));
    uint16_t count = 0;
    for (; below != 0; below &= uint16_t(below - 1))
        count++;
    return count;
}


// A copy of an array with one entry more at position, the others moved
// behind it; false when memory runs out.
template <typename T> bool ArrayInsert(T **array, uint16_t count, uint16_t position, const T &entry)
{
    // The old array stays untouched until the copy is complete, so a failed allocation changes
    // nothing for the caller. The caller raises its own count afterwards.
    T *grown;
    if (!KXMemoryNewArray(uint32_t(count) + 1, &grown))
        return false;
    for (uint16_t i = 0; i < position; i++)
        grown[i] = (*array)[i];
    grown[position] = entry;
    for (uint16_t i = position; i < count; i++)
        grown[i + 1] = (*array)[i];
    KXMemoryDeleteArray(*array);
    *array = grown;
    return true;
}

// Closes the gap by moving later entries down one place. The memory is not shrunk and the old last
// entry stays behind as a duplicate, so the caller must lower its count and must release what the
// removed entry owned beforehand.
template <typename T> void ArrayRemove(T *array, uint16_t count, uint16_t position)
{
    for (uint16_t i = position; i + 1 < count; i++)
        array[i] = array[i + 1];
}

// Line n of a text, or empty.
KXStringRef LineOf(const KXStringRef &text, uint32_t n)
{
    uint32_t start = 0;
    for (uint32_t line = 0; line < n; line++) {
        while (start < text.length && text.data[start] != '\n')
            start++;
        if (start >= text.length)
            return KXStringRef("", 0);
        start++;
    }
    uint32_t end = start;
    while (end < text.length && text.data[end] != '\n')
        end++;
    return KXStringRef(text.data + start, end - start);
}

// Whether the object holds its patterns from the cache: while it is open,
// and a stack prepared for its substacks from then on.
bool HoldsPatterns(KXObject *object)
{
    if (object->openCount != 0)
        return true;
    KXStack *stack = object->GetType() == KXobjecttypestack ? object->GetStack() : nullptr;
    return stack != nullptr && static_cast<KXObject *>(stack) == object &&
           (stack->stackState & KXstackpreparedsubstacks) != 0;
}

}  // namespace

// The low byte of colorMask says which slots have a colour and the high byte which have a pattern.
// The arrays hold entries for set slots only, in slot order, so the position comes from counting
// mask bits. The last test refuses a position when the mask claims more entries than the array
// has.
bool KXObject::FindColor(uint16_t slot, uint16_t *position) const
{
    if (slot >= KXslotcount || (colorMask & (1u << slot)) == 0)
        return false;
    *position = SlotPosition(colorMask & 0xFF, slot);
    return *position < colorCount;
}

bool KXObject::FindPattern(uint16_t slot, uint16_t *position) const
{
    if (slot >= KXslotcount || (colorMask & (0x100u << slot)) == 0)
        return false;
    *position = SlotPosition(uint16_t(colorMask >> 8), slot);
    return *position < patternCount;
}

// Makes a zero colour with a null name for a slot that has none yet, and leaves the caller to fill
// it in. The callers try FindColor first, since a second entry for the same slot would put the
// count out of step with the mask.
bool KXObject::InsertColor(uint16_t slot, uint16_t *position)
{
    uint16_t at = SlotPosition(colorMask & 0xFF, slot);
    // Keeps the insertion inside the array if the mask has more bits below the slot than there are
    // entries.
    if (at > colorCount)
        at = colorCount;
    KXColor zero = {0, 0, 0, 0};
    if (!ArrayInsert(&colors, colorCount, at, zero))
        return false;
    if (!ArrayInsert<char *>(&colorNames, colorCount, at, nullptr)) {
        // Keep the two arrays the same length.
        ArrayRemove(colors, uint16_t(colorCount + 1), at);
        return false;
    }
    colorCount++;
    colorMask |= uint16_t(1u << slot);
    *position = at;
    return true;
}

// The counterpart of InsertColor for the high byte of the mask. The new entry has id 0 and no
// cache entry until SetPatternProp overwrites it.
bool KXObject::InsertPattern(uint16_t slot, uint16_t *position)
{
    uint16_t at = SlotPosition(uint16_t(colorMask >> 8), slot);
    if (at > patternCount)
        at = patternCount;
    if (!ArrayInsert(&patterns, patternCount, at, KXObjectPattern{0, nullptr}))
        return false;
    patternCount++;
    colorMask |= uint16_t(0x100u << slot);
    *position = at;
    return true;
}

// The position must be the one FindColor gave for this slot, because the array entry and the mask
// bit are dropped separately. The name is freed first, as the shift overwrites its pointer.
void KXObject::RemoveColor(uint16_t slot, uint16_t position)
{
    if (position >= colorCount)
        return;
    KXCStringFree(colorNames[position]);
    ArrayRemove(colors, colorCount, position);
    ArrayRemove(colorNames, colorCount, position);
    colorCount--;
    colorMask &= uint16_t(~(1u << slot));
}

void KXObject::RemovePattern(uint16_t slot, uint16_t position)
{
    if (position >= patternCount)
        return;
    // The cache entry is given back before the shift below overwrites the pointer to it.
    if (KXpatterncache != nullptr)
        KXpatterncache->Release(&patterns[position].entry);
    ArrayRemove(patterns, patternCount, position);
    patternCount--;
    colorMask &= uint16_t(~(0x100u << slot));
}

// An empty text removes the object's own colour, so lookups go on to its owners; a pattern in the
// slot stays. Any other text replaces the colour and removes the slot's pattern, so that setting
// one takes the place of the other.
bool KXObject::SetColorProp(uint16_t slot, const KXStringRef &text)
{
    uint16_t position;
    if (text.length == 0) {
        if (FindColor(slot, &position))
            RemoveColor(slot, position);
        return true;
    }
    KXColor parsed = {0, 0, 0, 0};
    char *parsedName = nullptr;
    // Parsing comes before any change, so a text that is no colour leaves the slot as it was.
    if (!KXDisplay::ParseColor(text, parsed, &parsedName))
        return KXPropertyFail(KXerrorpropertycolor, text);
    KXDisplay::ResolveColorPixel(parsed);
    // Until it is stored in colorNames the parsed name belongs to this function, so it has to be
    // freed when no entry can be made.
    if (!FindColor(slot, &position) && !InsertColor(slot, &position)) {
        KXCStringFree(parsedName);
        return false;
    }
    parsed.flags = 7;
    colors[position] = parsed;
    KXCStringFree(colorNames[position]);
    colorNames[position] = parsedName;
    uint16_t patternAt;
    if (FindPattern(slot, &patternAt))
        RemovePattern(slot, patternAt);
    return true;
}

// Takes one colour for each slot. The whole list is parsed before the first slot changes, so a bad
// list changes nothing. Running out of memory is handled differently: the slot concerned is
// skipped, the others are still set, and the result is false.
bool KXObject::SetColorsProp(const KXStringRef &text)
{
    KXColor parsed[KXslotcount];
    char *names[KXslotcount];
    if (!KXDisplay::ParseColorList(text, parsed, names, KXslotcount))
        return KXPropertyFail(KXerrorpropertycolors, text);
    bool complete = true;
    for (uint16_t slot = 0; slot < KXslotcount; slot++) {
        uint16_t position;
        // Zero flags mark a slot the list leaves empty: its colour is removed, but a pattern there
        // is kept.
        if (parsed[slot].flags == 0) {
            if (FindColor(slot, &position))
                RemoveColor(slot, position);
            continue;
        }
        uint16_t patternAt;
        if (FindPattern(slot, &patternAt))
            RemovePattern(slot, patternAt);
        if (!FindColor(slot, &position) && !InsertColor(slot, &position)) {
            KXCStringFree(names[slot]);
            complete = false;
            continue;
        }
        KXDisplay::ResolveColorPixel(parsed[slot]);
        colors[position] = parsed[slot];
        KXCStringFree(colorNames[position]);
        colorNames[position] = names[slot];
    }
    return complete;
}

// The text is a pattern number, and one below 136 is raised by 136: "5" is stored as 141, so "5"
// and "141" set the same pattern. An empty text removes the pattern and leaves a colour in the
// slot alone.
bool KXObject::SetPatternProp(uint16_t slot, const KXStringRef &text)
{
    uint16_t position;
    if (text.length == 0) {
        if (FindPattern(slot, &position))
            RemovePattern(slot, position);
        return true;
    }
    uint32_t id;
    // The number parser takes a C string, and the bytes of a string reference have a length rather
    // than a promised terminator.
    std::string digits(text.data, text.length);
    if (!KXChunkWholeNumber(digits.c_str(), 0xFFFFFFFFu, &id))
        return KXPropertyFail(KXerrorpropertypattern, text);
    // Numbers below 136 name the built-in patterns.
    if (id < 136)
        id += 136;
    if (!FindPattern(slot, &position) && !InsertPattern(slot, &position))
        return false;
    // The old pattern's cache entry goes back before the assignment below drops the pointer to it.
    if (patterns[position].entry != nullptr && KXpatterncache != nullptr)
        KXpatterncache->Release(&patterns[position].entry);
    // The entry starts as null and is fetched below only if the object holds its patterns now;
    // otherwise AcquirePatterns fetches it by this id later.
    patterns[position] = KXObjectPattern{id, nullptr};
    // An open object draws with the pattern at once.
    if (HoldsPatterns(this) && KXpatterncache != nullptr)
        patterns[position].entry = KXpatterncache->Acquire(id, this);
    uint16_t colorAt;
    if (FindColor(slot, &colorAt))
        RemoveColor(slot, colorAt);
    return true;
}

// Line n sets slot n. A text with too few lines removes the patterns of the remaining slots, since
// a missing line reads as empty. A bad line stops the loop, and the slots before it keep their new
// patterns.
bool KXObject::SetPatternsProp(const KXStringRef &text)
{
    for (uint16_t slot = 0; slot < KXslotcount; slot++)
        if (!SetPatternProp(slot, LineOf(text, slot)))
            return false;
    return true;
}

const char *KXObject::GetTextFontText()
{
    KXName *font;
    uint16_t size, style;
    GetFontAttrs(&font, &size, &style);
    // The text belongs to the name and must not be freed by the caller; without a font it is an
    // empty string, not null.
    return font != nullptr ? KXNameGetCString(font) : "";
}

uint16_t KXObject::GetTextSize()
{
    KXName *font;
    uint16_t size, style;
    GetFontAttrs(&font, &size, &style);
    return size;
}

uint16_t KXObject::GetTextStyle()
{
    KXName *font;
    uint16_t size, style;
    GetFontAttrs(&font, &size, &style);
    return style;
}

// A height of 0 means none was set, and four thirds of the text size is used, rounded down: size
// 12 gives 16 and size 14 gives 18.
uint16_t KXObject::GetTextHeight()
{
    return textHeight != 0 ? textHeight : uint16_t(uint32_t(GetTextSize()) * 4 / 3);
}

// The mask picks which attributes to change; the others keep their values. An empty font, a style
// of 0 or a size of 0 clears the matching bit in fontFlags, so the bit tells whether the object
// has that attribute of its own.
bool KXObject::SetTextAttrs(uint8_t mask, const char *font, uint16_t style, uint16_t size)
{
    if (textAttrs == nullptr) {
        textAttrs = new (std::nothrow) KXTextAttrs;
        if (textAttrs == nullptr)
            return false;
    }
    if ((mask & KXobjectfontownfont) != 0) {
        // The new name is created before the old one is released, so a failure keeps the old font.
        // It also returns before style and size are looked at, even if the mask asks for them.
        KXName *interned = nullptr;
        if (font != nullptr && font[0] != '\0' && !KXNameCreate(font, &interned))
            return false;
        if (textAttrs->textFont != nullptr)
            KXNameRelease(textAttrs->textFont);
        textAttrs->textFont = interned;
        fontFlags = uint8_t(interned != nullptr ? fontFlags | KXobjectfontownfont : fontFlags & ~KXobjectfontownfont);
    }
    if ((mask & KXobjectfontownstyle) != 0) {
        textAttrs->textStyle = style;
        fontFlags = uint8_t(style != 0 ? fontFlags | KXobjectfontownstyle : fontFlags & ~KXobjectfontownstyle);
    }
    if ((mask & KXobjectfontownsize) != 0) {
        textAttrs->textSize = size;
        fontFlags = uint8_t(size != 0 ? fontFlags | KXobjectfontownsize : fontFlags & ~KXobjectfontownsize);
    }
    return true;
}

// Fetches only the entries that are still null, so a pattern already held is not acquired a second
// time.
void KXObject::AcquirePatterns()
{
    if (KXpatterncache == nullptr)
        return;
    for (uint16_t i = 0; i < patternCount; i++)
        if (patterns[i].entry == nullptr)
            patterns[i].entry = KXpatterncache->Acquire(patterns[i].id, this);
}

// Gives up the cache entries only; ids, positions and mask bits stay, so the object still has its
// patterns.
void KXObject::ReleasePatterns()
{
    if (KXpatterncache == nullptr)
        return;
    for (uint16_t i = 0; i < patternCount; i++)
        KXpatterncache->Release(&patterns[i].entry);
}

namespace {

// The engine's colour for a slot no object sets.
KXColor DefaultColor(uint16_t slot, bool first, KXDrawContext *context, KXObject *asking)
{
    // The first argument swaps black and white: normally fore and bottom are black and top is
    // white, and with first set fore and bottom are white and top is black. The other slots ignore
    // it.
    switch (slot) {
    case KXslotfore:
    case KXslotbottom:
        return first ? context->GetWhite() : context->GetBlack();
    case KXslottop:
        return first ? context->GetBlack() : context->GetWhite();
    case KXslotback:
        return context->GetBackgroundColor();
    case KXslothilite:
        // The type of the asking object decides: a button gets the accent colour, anything else
        // the hilite colour.
        return asking != nullptr && asking->GetType() == KXobjecttypebutton ? KXaccentcolor : KXhilitecolor;
    case KXslotfocus: {
        const KXColor *table = KXdisplay != nullptr ? KXdisplay->GetDefaultColors() : nullptr;
        return table != nullptr ? table[3] : KXaccentcolor;
    }
    default:
        return context->GetBlack();
    }
}

// Whether the object or a group it lies in draws in a layer of its own.
bool InDynamicLayer(KXObject *object)
{
    // The object itself is looked at first. A card or stack ends the climb with false before its
    // own layer mode is read, so only controls and the groups around them count.
    for (; object != nullptr; object = object->owner) {
        uint32_t type = object->GetType();
        if (type == KXobjecttypecard || type == KXobjecttypestack)
            return false;
        if (object->GetRecordLayerMode() != 0)
            return true;
    }
    return false;
}

// Walks from the object up through its owners until the step answers
// true (then true), stopping after the home object.
template <typename Step> bool WalkOwners(KXObject *from, Step step)
{
    // The step also sees the home object before the loop ends there, so settings made on it are
    // the last ones to apply.
    for (KXObject *object = from; object != nullptr; object = object->owner) {
        if (step(object))
            return true;
        if (object == KXdispatcher)
            break;
    }
    return false;
}

// The object's own colour of the slot with its pixel resolved.
bool OwnColor(const KXObject *object, uint16_t slot, KXColor *color)
{
    uint16_t position;
    if (!object->FindColor(slot, &position))
        return false;
    *color = object->colors[position];
    // Resolves the caller's copy; the colour stored in the object is not changed.
    KXDisplay::ResolveColorPixel(*color);
    return true;
}

}  // namespace

// Looks at colours only: an object with just a pattern in the slot is passed over and the search
// goes on to its owner, whereas GetEffectiveColor would stop at the pattern. The fixed answers
// below need no drawing context.
uint32_t KXObject::GetColorPixel(uint16_t slot)
{
    KXColor color;
    if (WalkOwners(this, [&](KXObject *object) { return OwnColor(object, slot, &color); }))
        return color.pixel;
    switch (slot) {
    case KXslotback:
        return KXdisplay != nullptr ? KXdisplay->GetBackground().pixel : 0;
    case KXslothilite:
        return KXhilitecolor.pixel;
    case KXslotfocus:
        return KXaccentcolor.pixel;
    default:
        return 0;
    }
}

// Returns true with a colour, or false with a pattern and the origin of its tiles. The nearest
// object with an answer wins. The pattern can be null with a false result, when the object that
// sets it has not acquired its cache entry.
bool KXObject::GetEffectiveColor(uint16_t slot, bool first, bool area, KXColor *color, KXPattern **pattern,
                                 int16_t *originX, int16_t *originY, KXDrawContext *context, KXObject *asking)
{
    *pattern = nullptr;
    *originX = 0;
    *originY = 0;
    // A one-bit context takes the engine defaults alone.
    bool isColor = true;
    auto step = [&](KXObject *object) {
        // The object's own colour comes before the disabled and opaque rules below, so a disabled
        // object with its own text colour is not greyed.
        if (OwnColor(object, slot, color))
            return true;
        uint16_t position;
        if (object->FindPattern(slot, &position)) {
            *pattern = object->patterns[position].entry;
            // Tiles start at the corner of the object that sets the pattern, so its children
            // continue the same tiling; for a stack the origin stays 0,0.
            if (object->GetType() != KXobjecttypestack) {
                *originX = object->rect.x;
                *originY = object->rect.y;
            }
            isColor = false;
            return true;
        }
        // The flag is read from each object on the way up, so a disabled group greys the text of a
        // child that has no fore colour or pattern of its own.
        bool disabled = (object->flags & KXobjectflagdisabled) != 0;
        if (slot == KXslotfore && disabled) {
            *color = context->GetGray();
            return true;
        }
        // An opaque object's own area is white behind its text.
        if (object == this && area && KXlookandfeel != KXlookandfeelmotif && (flags & KXobjectflagopaque) != 0 &&
            !disabled && slot == KXslotback) {
            *color = context->GetWhite();
            return true;
        }
        return false;
    };
    if (context->GetDepth() > 1 && WalkOwners(this, step))
        return isColor;
    *color = DefaultColor(slot, first, context, asking != nullptr ? asking : this);
    return true;
}

namespace {

// The paint SetForeground makes of a slot: true with the solid colour to
// set, else false with the slot's pattern (null for a stipple) and origin.
bool ResolveForeground(KXObject *object, KXDrawContext *context, uint16_t &slot, bool reversed, bool area,
                       KXColor *color, KXPattern **pattern, int16_t *x, int16_t *y)
{
    // Swaps top with bottom and turns back into hilite, while other slots stay. The slot is a
    // reference, so the caller's variable changes too.
    if (reversed) {
        if (slot == KXslotback)
            slot = KXslothilite;
        else if (slot == KXslottop)
            slot = KXslotbottom;
        else if (slot == KXslotbottom)
            slot = KXslottop;
    }
    if (!object->GetEffectiveColor(slot, false, area, color, pattern, x, y, context, object))
        return false;
    if (context->GetDepth() == 1 && slot != KXslotback) {
        // On a one-bit display a colour equal to the background would
        // vanish: flip its lowest bit.
        bool hilited = (object->state & KXobjectstatehilited) != 0 && (object->flags & KXobjectflagopaque) != 0;
        // With a depth of 1, GetEffectiveColor skips the owners and gives a default colour, so
        // back is filled in and the pattern arguments stay unused. An opaque hilited object is
        // compared with the hilite colour, as that is what lies behind it. If both pixels are 1,
        // the colour becomes 0.
        KXColor back;
        KXPattern *backPattern;
        int16_t bx, by;
        object->GetEffectiveColor(hilited ? KXslothilite : KXslotback, false, area, &back, &backPattern, &bx, &by,
                                  context, object);
        if (color->pixel == back.pixel)
            color->pixel ^= 1;
    }
    return true;
}

}  // namespace

// Leaves the context with one of three paints: a solid colour, a stipple if the slot's pattern has
// no cache entry, or tiles of the pattern. The fill style is set in each case, so nothing remains
// of an earlier tiled fill.
void KXObject::SetForeground(KXDrawContext *context, uint16_t slot, bool reversed, bool area)
{
    KXColor color;
    KXPattern *pattern;
    int16_t x, y;
    if (ResolveForeground(this, context, slot, reversed, area, &color, &pattern, &x, &y)) {
        context->SetForeground(color);
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
        return;
    }
    if (pattern == nullptr) {
        context->SetFillStyle(kKXFillStippled, nullptr, 0, 0);
        return;
    }
    uint32_t type = GetType();
    // Inside a layer of its own the tiles start at this object's corner, not at that of the owner
    // whose pattern it is.
    if (type != KXobjecttypecard && type != KXobjecttypestack && InDynamicLayer(this)) {
        x = rect.x;
        y = rect.y;
    }
    context->SetFillStyle(kKXFillTiled, pattern, x, y);
}

// The top and left edges as one L-shaped outline with slanted ends. For a 10 by 10 rectangle at
// 0,0 and thickness 2 the points are 0,0; 10,0; 8,2; 2,2; 2,8 and 0,10.
void KXShadowPolygon(uint16_t thickness, const KXRectangle &rect, KXPoint points[6])
{
    int16_t left = rect.x, top = rect.y;
    int16_t right = int16_t(rect.x + rect.width), bottom = int16_t(rect.y + rect.height);
    int16_t t = int16_t(thickness);
    points[0] = KXPoint{left, top};
    points[1] = KXPoint{right, top};
    points[2] = KXPoint{int16_t(right - t), int16_t(top + t)};
    points[3] = KXPoint{int16_t(left + t), int16_t(top + t)};
    points[4] = KXPoint{int16_t(left + t), int16_t(bottom - t)};
    points[5] = KXPoint{left, bottom};
}

// The bottom and right edges. For the same 10 by 10 example the points are 10,10; 0,10; 2,8; 8,8;
// 8,2 and 10,0. It shares the slanted ends 2,8 to 0,10 and 8,2 to 10,0 with KXShadowPolygon, so
// the two together close the frame.
void KXShadowPolygonNegative(uint16_t thickness, const KXRectangle &rect, KXPoint points[6])
{
    int16_t left = rect.x, top = rect.y;
    int16_t right = int16_t(rect.x + rect.width), bottom = int16_t(rect.y + rect.height);
    int16_t t = int16_t(thickness);
    points[0] = KXPoint{right, bottom};
    points[1] = KXPoint{left, bottom};
    points[2] = KXPoint{int16_t(left + t), int16_t(bottom - t)};
    points[3] = KXPoint{int16_t(right - t), int16_t(bottom - t)};
    points[4] = KXPoint{int16_t(right - t), int16_t(top + t)};
    points[5] = KXPoint{right, top};
}

// The sign of the offset picks the side: positive draws along the bottom and right, negative along
// the top and left. The strips lie inside the rectangle, so the caller passes one that already has
// room for the shadow.
void KXObject::DrawShadow(KXDrawContext *context, const KXRectangle &rect, int16_t offset)
{
    if (offset == 0)
        return;
    SetForeground(context, KXslotshadow, false, false);
    KXRectangle strips[2];
    if (offset > 0) {
        uint16_t o = uint16_t(offset);
        // For 100 by 50 at 0,0 and offset 4, the bottom strip is 96 by 4 at 4,46 and the right
        // strip 4 by 46 at 96,4. Both start 4 in from the far corner, which makes the shadow look
        // shifted.
        strips[0] = KXRectangle{int16_t(rect.x + o), int16_t(rect.y + rect.height - o), uint16_t(rect.width - o), o};
        strips[1] = KXRectangle{int16_t(rect.x + rect.width - o), int16_t(rect.y + o), o, uint16_t(rect.height - o)};
    } else {
        uint16_t o = uint16_t(-offset);
        strips[0] = KXRectangle{rect.x, rect.y, uint16_t(rect.width - o), o};
        // Twice the offset is taken off, because the strip starts below the top one and also stops
        // short of the bottom: height 50 and offset -4 give 42 rows, from 4 to 45.
        strips[1] = KXRectangle{rect.x, int16_t(rect.y + o), o, uint16_t(rect.height - 2 * o)};
    }
    context->FillRects(strips, 2);
}

namespace {

// The pixels of a one-pixel L-shaped strip as two rectangles: the polygon's
// mitred ends cover no pixel beyond them when filled at whole pixels.
void ThinStripParts(const KXRectangle &inner, bool bottomRight, KXRectangle parts[2])
{
    // The corners at top right and bottom left belong to the top-left strip. For 10 by 10 at 0,0
    // that strip covers 10 + 9 pixels and the bottom-right one 9 + 8, together the 36 pixels of
    // the edge with none covered twice. FillMergedBevel depends on this.
    int16_t left = inner.x, top = inner.y;
    uint16_t w = inner.width, h = inner.height;
    if (bottomRight) {
        parts[0] = KXRectangle{int16_t(left + 1), int16_t(top + h - 1), uint16_t(w - 1), 1};
        parts[1] = KXRectangle{int16_t(left + w - 1), int16_t(top + 1), 1, uint16_t(h - 2)};
    } else {
        parts[0] = KXRectangle{left, top, w, 1};
        parts[1] = KXRectangle{left, int16_t(top + 1), 1, uint16_t(h - 1)};
    }
}

void FillThinStrip(KXDrawContext *context, const KXRectangle &inner, bool bottomRight)
{
    KXRectangle parts[2];
    ThinStripParts(inner, bottomRight, parts);
    context->FillRects(parts, 2);
}

// One L-shaped strip of the thickness inside the rectangle shrunk by inset.
void FillStrip(KXDrawContext *context, const KXRectangle &rect, uint16_t inset, uint16_t thickness, bool bottomRight)
{
    KXRectangle inner = {int16_t(rect.x + inset), int16_t(rect.y + inset), uint16_t(rect.width - 2 * inset),
                         uint16_t(rect.height - 2 * inset)};
    // The lower limits keep the height less 2 from going below zero. The upper limits catch sizes
    // that wrapped: a width of 1 with inset 1 becomes 65535. Such cases, and contexts that do not
    // fill whole pixels, take the polygon below.
    if (thickness == 1 && inner.width >= 2 && inner.height >= 2 && inner.width < 0x8000 && inner.height < 0x8000 &&
        context->FillsWholePixels()) {
        FillThinStrip(context, inner, bottomRight);
        return;
    }
    KXPoint points[6];
    if (bottomRight)
        KXShadowPolygonNegative(thickness, inner, points);
    else
        KXShadowPolygon(thickness, inner, points);
    context->FillPolygon(points, 6);
}

// Where a one-pixel strip of a bevel takes its paint: an object's slot, the
// context's grey or black, or the paint the previous strip left.
struct BevelPaint {
    // Only kSlot uses the three fields below; FixedPaint fills them with null, 0 and false. kKeep
    // has a meaning only after another strip, so it cannot be the first paint of a bevel.
    enum Kind { kSlot, kGray, kBlack, kKeep } kind;
    KXObject *object;
    uint16_t slot;
    bool reversed;
};

BevelPaint SlotPaint(KXObject *object, uint16_t slot, bool reversed)
{
    return BevelPaint{BevelPaint::kSlot, object, slot, reversed};
}
BevelPaint FixedPaint(BevelPaint::Kind kind) { return BevelPaint{kind, nullptr, 0, false}; }

// Makes the paint the context's foreground.
void ApplyBevelPaint(KXDrawContext *context, const BevelPaint &paint)
{
    if (paint.kind == BevelPaint::kSlot) {
        paint.object->SetForeground(context, paint.slot, paint.reversed, false);
    } else if (paint.kind != BevelPaint::kKeep) {
        context->SetForeground(paint.kind == BevelPaint::kGray ? context->GetGray() : context->GetBlack());
        // The strip before may have left a tiled or stippled style, which would hide the plain
        // colour set here.
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    }
}

bool SameColor(const KXColor &a, const KXColor &b)
{
    // The flags are left out, as they do not affect what is drawn.
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.pixel == b.pixel;
}

// The four one-pixel strips of a bevel two pixels wide (outer and inner
// top-left, inner and outer bottom-right) filled at whole pixels with one
// fill per colour; false (nothing drawn) when a paint is not a solid
// colour or the strips are not whole-pixel rectangles. The strips cover
// disjoint pixels, so the order of the fills does not matter; the outer
// bottom-right colour is filled last and stays the foreground.
bool FillMergedBevel(KXDrawContext *context, const KXRectangle &rect, const BevelPaint paints[4])
{
    // At least 4 pixels each way leaves the inner strips, inset by 1, a rectangle of 2 or more, as
    // ThinStripParts needs.
    if (rect.width < 4 || rect.height < 4 || rect.width >= 0x8000 || rect.height >= 0x8000 ||
        !context->FillsWholePixels())
        return false;
    KXColor colors[4];
    for (int i = 0; i < 4; i++) {
        const BevelPaint &paint = paints[i];
        if (paint.kind == BevelPaint::kKeep) {
            if (i == 0)
                return false;
            colors[i] = colors[i - 1];
        } else if (paint.kind == BevelPaint::kSlot) {
            // A copy, because ResolveForeground changes the slot it is given when the paint is
            // reversed.
            uint16_t slot = paint.slot;
            KXPattern *pattern;
            int16_t x, y;
            // All four colours are settled before the first fill, so giving up here leaves nothing
            // half drawn and the caller can draw every strip itself.
            if (!ResolveForeground(paint.object, context, slot, paint.reversed, false, &colors[i], &pattern, &x, &y))
                return false;
        } else {
            colors[i] = paint.kind == BevelPaint::kGray ? context->GetGray() : context->GetBlack();
        }
    }
    const uint16_t insets[4] = {0, 1, 1, 0};
    const bool bottomRight[4] = {false, false, true, true};
    bool filled[4] = {false, false, false, false};
    // The groups by colour, the one holding the last strip at the end.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < 4; i++) {
            // The first pass leaves out strips that share the last strip's colour, and the second
            // fills them. With white, grey, black and black, pass 0 fills strip 0 and then strip
            // 1, and pass 1 fills strips 2 and 3 together: three fills instead of four.
            if (filled[i] || (pass == 0 && SameColor(colors[i], colors[3])))
                continue;
            // Room for four strips of two rectangles each, the case where all the colours are
            // equal.
            KXRectangle parts[8];
            uint16_t count = 0;
            for (int j = i; j < 4; j++) {
                if (filled[j] || !SameColor(colors[j], colors[i]))
                    continue;
                ThinStripParts(KXRectangle{int16_t(rect.x + insets[j]), int16_t(rect.y + insets[j]),
                                           uint16_t(rect.width - 2 * insets[j]), uint16_t(rect.height - 2 * insets[j])},
                               bottomRight[j], parts + count);
                count = uint16_t(count + 2);
                filled[j] = true;
            }
            context->SetForeground(colors[i]);
            context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
            context->FillRects(parts, count);
        }
    }
    return true;
}

}  // namespace

void KXObject::Draw3DBorder(KXDrawContext *context, const KXRectangle &rect, uint16_t type, uint16_t width)
{
    // Two edges must fit into the height: a width of 2 in a rectangle 3 high becomes 1 and so
    // takes the plain two-strip path below. A height of 0 or 1 gives width 0 and draws nothing.
    width = std::min<uint16_t>(width, uint16_t(rect.height / 2));
    if (width == 0 || KXlookandfeel < 1 || KXlookandfeel > 5 || KXlookandfeel == 3)
        return;
    bool pressed = type >= 2;
    // Two strips of the full width are enough here. When pressed, SetForeground swaps top and
    // bottom, so the light and dark edges change places.
    if (KXlookandfeel == KXlookandfeelmotif || width != 2) {
        SetForeground(context, KXslottop, pressed, false);
        FillStrip(context, rect, 0, width, false);
        SetForeground(context, KXslotbottom, pressed, false);
        FillStrip(context, rect, 0, width, true);
        return;
    }
    bool opaque = (flags & KXobjectflagopaque) != 0;
    // The order is that of the insets below: outer and inner top-left, then inner and outer
    // bottom-right. A kept paint refers to the entry before it, so the order cannot be changed
    // freely.
    BevelPaint paints[4];
    // Outer top-left.
    if (type == 0 || type == 2)
        paints[0] = SlotPaint(this, KXslottop, pressed);
    else if (type == 1)
        paints[0] = opaque ? FixedPaint(BevelPaint::kGray) : SlotPaint(this, KXslotback, false);
    else
        paints[0] = FixedPaint(BevelPaint::kBlack);
    // Inner top-left.
    if (type == 1 || type == 3)
        paints[1] = SlotPaint(this, KXslottop, pressed);
    else if (type == 0)
        paints[1] = SlotPaint(this, KXslotback, false);
    else
        paints[1] = FixedPaint(BevelPaint::kBlack);
    // Inner bottom-right; looks 1 and 4 keep the previous colour for a
    // pressed type 2.
    if (!pressed) {
        paints[2] = SlotPaint(this, KXslotbottom, false);
    } else if (!(type == 2 && (KXlookandfeel == 1 || KXlookandfeel == KXlookandfeelmacintosh))) {
        // A pressed field takes the back colour from its owner, so this edge blends with what
        // surrounds the field rather than with its own area.
        KXObject *source = GetType() == KXobjecttypefield && owner != nullptr ? owner : this;
        paints[2] = SlotPaint(source, KXslotback, false);
    } else {
        // The strip before is the inner top-left one, which is black for type 2, so this one turns
        // out black as well.
        paints[2] = FixedPaint(BevelPaint::kKeep);
    }
    // Outer bottom-right.
    paints[3] = pressed ? SlotPaint(this, KXslottop, false) : FixedPaint(BevelPaint::kBlack);
    if (FillMergedBevel(context, rect, paints))
        return;
    const uint16_t insets[4] = {0, 1, 1, 0};
    // Used when a paint is a pattern or the strips are no whole-pixel rectangles. Each strip is
    // painted in turn, so a kept paint finds the one set just before it.
    for (int i = 0; i < 4; i++) {
        ApplyBevelPaint(context, paints[i]);
        FillStrip(context, rect, insets[i], 1, i >= 2);
    }
}

// The drawing context's join style for mitered corners.
const uint16_t kMiterJoin = 1;

// Borrows the context's line settings: width, join and miter limit are saved and put back, while
// the foreground and fill style stay as SetForeground left them.
void KXObject::DrawBorder(KXDrawContext *context, const KXRectangle &rect, uint16_t width)
{
    if (width == 0)
        return;
    uint16_t oldWidth, style, cap, join;
    context->GetLineAttributes(&oldWidth, &style, &cap, &join);
    double limit = context->GetMiterLimit();
    SetForeground(context, KXslotborder, false, false);
    context->SetLineAttributes(width, style, cap, kMiterJoin);
    // A right-angled corner has a miter ratio of about 1.41, so a limit of 2.0 keeps the corners
    // of the border pointed.
    context->SetMiterLimit(2.0);
    context->DrawRect(rect, true);
    context->SetLineAttributes(oldWidth, style, cap, join);
    context->SetMiterLimit(limit);
}

KXColor KXlookcolors[7];

// Entries 1 to 4 come from the same places in the display's table and entry 5 from its place 6;
// entries 0 and 6 are not copied. Without a table the old colours stay, but the pixels of all
// entries are still resolved again.
void KXObject::RefreshColors()
{
    const KXColor *table = KXdisplay != nullptr ? KXdisplay->GetDefaultColors() : nullptr;
    if (table != nullptr) {
        for (int i = 1; i <= 4; i++)
            KXlookcolors[i] = table[i];
        KXlookcolors[5] = table[6];
    }
    for (KXColor &color : KXlookcolors)
        KXDisplay::ResolveColorPixel(color);
}
