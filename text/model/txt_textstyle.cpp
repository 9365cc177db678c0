#include "text/model/txt_textstyle.h"

#include "foundation/fnd_memory.h"
#include "script/scr_errorlist.h"

#include <cstring>

namespace {

const char *const kWeights[] = {"undefined", "ultralight", "extralight", "light",    "semilight",
                                "medium",    "demibold",   "bold",       "extrabold", "ultrabold"};
const char *const kWidths[] = {"undefined",     "ultracondensed", "extracondensed", "condensed",
                               "semicondensed", "normal",         "semiexpanded",   "expanded",
                               "extraexpanded", "ultraexpanded"};
const char *const kKeywords[] = {"",        "bold", "condensed", "expanded",  "italic", "oblique",
                                 "box",     "threedbox", "underline", "strikeout", "link"};
const uint32_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];

// The index of the word in a name table, or -1.
int FindName(const char *const *names, int count, const char *word)
{
    for (int i = 0; i < count; i++)
        if (KXCStringIsEqualCaseless(names[i], word))
            return i;
    return -1;
}

}  // namespace

const char *KXTextStyleWeightName(uint16_t style)
{
    uint16_t weight = KXTextStyleGetWeight(style);
    return weight <= 9 ? kWeights[weight] : kWeights[0];
}

const char *KXTextStyleWidthName(uint16_t style)
{
    uint16_t width = KXTextStyleGetWidth(style);
    return width <= 9 ? kWidths[width] : kWidths[0];
}

const char *KXTextStyleSlantName(uint16_t style)
{
    if (style & KXtextstyleitalic)
        return "italic";
    return (style & KXtextstyleoblique) ? "oblique" : "";
}

bool KXTextStyleParseWeight(uint16_t *style, const char *word)
{
    int weight = FindName(kWeights, 10, word);
    if (weight < 0)
        return false;
    *style = uint16_t((*style & ~0xF) | weight);
    return true;
}

bool KXTextStyleParseWidth(uint16_t *style, const char *word)
{
    int width = FindName(kWidths, 10, word);
    if (width < 0)
        return false;
    *style = uint16_t((*style & ~0xF0) | width << 4);
    return true;
}

bool KXTextStyleParseSlant(uint16_t *style, const char *word)
{
    if (KXCStringIsEqualCaseless(word, "oblique"))
        *style |= KXtextstyleoblique;
    else if (KXCStringIsEqualCaseless(word, "italic"))
        *style |= KXtextstyleitalic;
    else
        return false;
    return true;
}

bool KXTextStyleParseKeyword(const char *word, uint32_t *number)
{
    int found = FindName(kKeywords + 1, int(kKeywordCount - 1), word);
    if (found >= 0) {
        *number = uint32_t(found + 1);
        return true;
    }
    if (KXCStringIsEqualCaseless(word, "group")) {
        *number = 10;
        return true;
    }
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(KXerrortextstyle, 0, 0, KXStringRef(word, uint32_t(std::strlen(word))));
    return false;
}

const char *KXTextStyleKeywordName(uint32_t number)
{
    return number < kKeywordCount ? kKeywords[number] : "";
}

bool KXTextStyleHasKeyword(uint16_t style, uint32_t number)
{
    switch (number) {
    case 1:
        return KXTextStyleGetWeight(style) == KXtextweightbold;
    case 2:
        return KXTextStyleGetWidth(style) == KXtextwidthcondensed;
    case 3:
        return KXTextStyleGetWidth(style) == KXtextwidthexpanded;
    default:
        return number >= 4 && number <= 10 && (style & (1u << (number + 4))) != 0;
    }
}

void KXTextStyleSetKeyword(uint16_t *style, uint32_t number, bool on)
{
    switch (number) {
    case 1:
        *style = uint16_t((*style & ~0xF) | (on ? KXtextweightbold : KXtextweightmedium));
        return;
    case 2:
    case 3: {
        uint16_t width = on ? (number == 2 ? KXtextwidthcondensed : KXtextwidthexpanded) : KXtextwidthnormal;
        *style = uint16_t((*style & ~0xF0) | width << 4);
        return;
    }
    default:
        if (number >= 4 && number <= 10) {
            uint16_t bit = uint16_t(1u << (number + 4));
            *style = on ? uint16_t(*style | bit) : uint16_t(*style & ~bit);
        }
    }
}

uint32_t KXTextStyleToFontFlags(uint16_t style)
{
    uint32_t flags = 0;
    if (KXTextStyleGetWeight(style) > KXtextweightmedium)
        flags |= KXfontflagbold;
    if (style & KXtextstyleitalic)
        flags |= KXfontflagitalic;
    if (style & KXtextstyleoblique)
        flags |= KXfontflagoblique;
    if (KXTextStyleGetWidth(style) >= 6)
        flags |= KXfontflagexpanded;
    if (KXTextStyleGetWidth(style) < KXtextwidthnormal)
        flags |= KXfontflagcondensed;
    return flags;
}

uint16_t KXTextStyleFromFontFlags(uint32_t flags)
{
    uint16_t style = (flags & KXfontflagitalic) ? 0x155 : KXtextstyleplain;
    if (flags & KXfontflagoblique)
        style |= KXtextstyleoblique;
    if (flags & KXfontflagbold)
        style = uint16_t((style & ~0xF) | KXtextweightbold);
    if (flags & KXfontflagexpanded)
        style = uint16_t((style & ~0xF0) | KXtextwidthexpanded << 4);
    if (flags & KXfontflagcondensed)
        style = uint16_t((style & ~0xF0) | KXtextwidthcondensed << 4);
    return style;
}
