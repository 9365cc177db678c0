// The colours, fill patterns and text attributes an object sets itself,
// and those in effect through its owners.
#include "objects/obj_object.h"

#include "foundation/fnd_memory.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_properties.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// The position of a slot's entry among the set slots of the mask.
uint16_t SlotPosition(uint16_t mask, uint16_t slot)
{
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

}  // namespace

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

bool KXObject::InsertColor(uint16_t slot, uint16_t *position)
{
    uint16_t at = SlotPosition(colorMask & 0xFF, slot);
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
    ArrayRemove(patterns, patternCount, position);
    patternCount--;
    colorMask &= uint16_t(~(0x100u << slot));
}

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
    if (!KXDisplay::ParseColor(text, parsed, &parsedName))
        return KXPropertyFail(KXerrorpropertycolor, text);
    KXDisplay::ResolveColorPixel(parsed);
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

bool KXObject::SetColorsProp(const KXStringRef &text)
{
    KXColor parsed[KXslotcount];
    char *names[KXslotcount];
    if (!KXDisplay::ParseColorList(text, parsed, names, KXslotcount))
        return KXPropertyFail(KXerrorpropertycolors, text);
    bool complete = true;
    for (uint16_t slot = 0; slot < KXslotcount; slot++) {
        uint16_t position;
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

bool KXObject::SetPatternProp(uint16_t slot, const KXStringRef &text)
{
    uint16_t position;
    if (text.length == 0) {
        if (FindPattern(slot, &position))
            RemovePattern(slot, position);
        return true;
    }
    uint32_t id;
    std::string digits(text.data, text.length);
    if (!KXChunkWholeNumber(digits.c_str(), 0xFFFFFFFFu, &id))
        return KXPropertyFail(KXerrorpropertypattern, text);
    // Numbers below 136 name the built-in patterns.
    if (id < 136)
        id += 136;
    if (!FindPattern(slot, &position) && !InsertPattern(slot, &position))
        return false;
    // The pattern's image is acquired when the object is drawn.
    patterns[position] = KXObjectPattern{id, nullptr};
    uint16_t colorAt;
    if (FindColor(slot, &colorAt))
        RemoveColor(slot, colorAt);
    return true;
}

bool KXObject::SetPatternsProp(const KXStringRef &text)
{
    for (uint16_t slot = 0; slot < KXslotcount; slot++)
        if (!SetPatternProp(slot, LineOf(text, slot)))
            return false;
    return true;
}

uint32_t KXObject::GetColorPixel(uint16_t slot)
{
    return GetEffectiveColorRecord(slot).pixel;
}

KXColor KXObject::GetEffectiveColorRecord(uint16_t slot)
{
    for (KXObject *object = this; object != nullptr; object = object->owner) {
        uint16_t position;
        if (object->FindColor(slot, &position)) {
            KXColor color = object->colors[position];
            KXDisplay::ResolveColorPixel(color);
            return color;
        }
        if (object == KXdispatcher)
            break;
    }
    switch (slot) {
    case KXslotback:
        return KXdisplay != nullptr ? KXdisplay->GetBackground() : KXColor{0, 0, 0, 0, 0};
    case KXslothilite:
        return KXhilitecolor;
    case KXslotfocus:
        return KXaccentcolor;
    default:
        return KXColor{0, 0, 0, 0, 0};
    }
}

const char *KXObject::GetTextFontText()
{
    KXName *font;
    uint16_t size, style;
    GetFontAttrs(&font, &size, &style);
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

uint16_t KXObject::GetTextHeight()
{
    return textHeight != 0 ? textHeight : uint16_t(uint32_t(GetTextSize()) * 4 / 3);
}

bool KXObject::SetTextAttrs(uint8_t mask, const char *font, uint16_t style, uint16_t size)
{
    if (textAttrs == nullptr) {
        textAttrs = new (std::nothrow) KXTextAttrs;
        if (textAttrs == nullptr)
            return false;
    }
    if ((mask & KXobjectfontownfont) != 0) {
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
