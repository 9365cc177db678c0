/*
 * Reads and writes a text style packed into one 16-bit word, turning words such as "bold,italic"
 * into bits and back, and reads and formats the other text attributes beside it. Names are looked
 * up in tables whose index is the stored number, so the order of a table is part of the format.
 * Parsers change only their own part of a style, which lets a comma list be applied item by item
 * to a plain style. Failed attribute values and keywords go to the shared execution error list
 * when one exists, and the caller gets false.
 */
#include "text/model/txt_textstyle.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <string>

namespace {

const char *const kWeights[] = {"undefined", "ultralight", "extralight", "light",    "semilight",
                                "medium",    "demibold",   "bold",       "extrabold", "ultrabold"};
const char *const kWidths[] = {"undefined",     "ultracondensed", "extracondensed", "condensed",
                               "semicondensed", "normal",         "semiexpanded",   "expanded",
                               "extraexpanded", "ultraexpanded"};
// The index is the keyword number. Numbers 4 to 10 also follow the order of the style bits: number
// n stands for bit n + 4, so italic (4) is 0x100 and link (10) is 0x4000.
const char *const kKeywords[] = {"",        "bold", "condensed", "expanded",  "italic", "oblique",
                                 "box",     "threedbox", "underline", "strikeout", "link"};
const uint32_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
// Weights and widths are four-bit fields of a style; the tables name the
// values 0 to 9, and the values above are unnamed.
const int kGradeCount = 10;
static_assert(sizeof kWeights / sizeof kWeights[0] == kGradeCount, "a name for every weight");
static_assert(sizeof kWidths / sizeof kWidths[0] == kGradeCount, "a name for every width");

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
    // The field can hold up to 15, so values from 10 on must not index the table; they share the
    // name of value 0.
    uint16_t weight = KXTextStyleGetWeight(style);
    return weight < kGradeCount ? kWeights[weight] : kWeights[0];
}

const char *KXTextStyleWidthName(uint16_t style)
{
    uint16_t width = KXTextStyleGetWidth(style);
    return width < kGradeCount ? kWidths[width] : kWidths[0];
}

const char *KXTextStyleSlantName(uint16_t style)
{
    // Both slant bits can be set at once, since parsing one does not clear the other; italic is
    // then the one named.
    if (style & KXtextstyleitalic)
        return "italic";
    return (style & KXtextstyleoblique) ? "oblique" : "";
}

bool KXTextStyleParseWeight(uint16_t *style, const char *word)
{
    // The table index is itself the weight. With "bold" the index is 7, so plain 0x55 becomes
    // 0x57; an unknown word leaves the style as it was.
    int weight = FindName(kWeights, kGradeCount, word);
    if (weight < 0)
        return false;
    *style = uint16_t((*style & ~0xF) | weight);
    return true;
}

bool KXTextStyleParseWidth(uint16_t *style, const char *word)
{
    // The index goes into bits 4-7, so "condensed" (3) turns 0x55 into 0x35.
    int width = FindName(kWidths, kGradeCount, word);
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
    // The search starts past slot 0, which is no keyword, so the index found is one less than the
    // number: "italic" is found at 3 and answers 4.
    int found = FindName(kKeywords + 1, int(kKeywordCount - 1), word);
    if (found >= 0) {
        *number = uint32_t(found + 1);
        return true;
    }
    // "group" is not in the table but shares number 10 with "link", so asking for the name of 10
    // gives "link".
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
        // Only the exact weight 7 counts. Demibold (6) and extrabold (8) answer false here,
        // although KXTextStyleToFontFlags treats both as bold.
        return KXTextStyleGetWeight(style) == KXtextweightbold;
    case 2:
        return KXTextStyleGetWidth(style) == KXtextwidthcondensed;
    case 3:
        return KXTextStyleGetWidth(style) == KXtextwidthexpanded;
    default:
        // The range test comes before the shift, so a large number is never used as a shift count
        // and simply answers false.
        return number >= 4 && number <= 10 && (style & (1u << (number + 4))) != 0;
    }
}

void KXTextStyleSetKeyword(uint16_t *style, uint32_t number, bool on)
{
    switch (number) {
    // Bold has no bit of its own. Switching it off sets medium whatever the weight was, so an
    // earlier light or ultrabold is not restored.
    case 1:
        *style = uint16_t((*style & ~0xF) | (on ? KXtextweightbold : KXtextweightmedium));
        return;
    case 2:
    case 3: {
        // Condensed and expanded share the width field, so setting one replaces the other, and
        // switching either off gives normal even if the other was set.
        uint16_t width = on ? (number == 2 ? KXtextwidthcondensed : KXtextwidthexpanded) : KXtextwidthnormal;
        *style = uint16_t((*style & ~0xF0) | width << 4);
        return;
    }
    default:
        // Numbers outside 1 to 10 fall through and leave the style alone.
        if (number >= 4 && number <= 10) {
            uint16_t bit = uint16_t(1u << (number + 4));
            *style = on ? uint16_t(*style | bit) : uint16_t(*style & ~bit);
        }
    }
}

uint32_t KXTextStyleToFontFlags(uint16_t style)
{
    uint32_t flags = 0;
    // Fonts know only bold or not, so every weight above medium counts as bold.
    if (KXTextStyleGetWeight(style) > KXtextweightmedium)
        flags |= KXfontflagbold;
    if (style & KXtextstyleitalic)
        flags |= KXfontflagitalic;
    if (style & KXtextstyleoblique)
        flags |= KXfontflagoblique;
    // Semiexpanded (6) and wider count as expanded; normal (5) sets neither width flag.
    if (KXTextStyleGetWidth(style) >= 6)
        flags |= KXfontflagexpanded;
    if (KXTextStyleGetWidth(style) < KXtextwidthnormal)
        flags |= KXfontflagcondensed;
    return flags;
}

uint16_t KXTextStyleFromFontFlags(uint32_t flags)
{
    // 0x155 is plain (0x55) with the italic bit (0x100) already in it.
    uint16_t style = (flags & KXfontflagitalic) ? 0x155 : KXtextstyleplain;
    if (flags & KXfontflagoblique)
        style |= KXtextstyleoblique;
    // Fine grades are lost on the way through the flags: ultrabold (9) becomes the bold flag and
    // comes back as 7.
    if (flags & KXfontflagbold)
        style = uint16_t((style & ~0xF) | KXtextweightbold);
    if (flags & KXfontflagexpanded)
        style = uint16_t((style & ~0xF0) | KXtextwidthexpanded << 4);
    // Tested after expanded, so condensed wins if both flags are set. Bold with condensed goes
    // from 0x55 to 0x57 and then to 0x37.
    if (flags & KXfontflagcondensed)
        style = uint16_t((style & ~0xF0) | KXtextwidthcondensed << 4);
    return style;
}

namespace {

// Always answers false, so a caller can write "parse || fail" and return the result directly.
bool KXTextAttributeFail(uint16_t code, const KXStringRef &text)
{
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(code, 0, 0, text);
    return false;
}

bool KXWordIs(const std::string &word, const char *name)
{
    return KXCStringCompareCaseless(word.c_str(), name) == 0;
}

// A whole signed 16-bit number.
bool KXWholeInt16(const KXStringRef &text, int16_t *out)
{
    int32_t v;
    // The range is checked on the 32-bit value before narrowing; 32768 is refused instead of
    // wrapping to -32768, and *out is written only on success.
    if (!KXTextToInt32(text, &v) || v < -32768 || v > 32767)
        return false;
    *out = int16_t(v);
    return true;
}

// One item of a style list applied to the style; false for an unknown word.
bool KXStyleItemApply(const std::string &item, uint16_t *style)
{
    // A parser that does not know the word leaves the style untouched, so they can be tried in
    // turn. "undefined" is in both name tables and is taken as a weight because weights come
    // first.
    if (KXTextStyleParseWeight(style, item.c_str()) || KXTextStyleParseWidth(style, item.c_str()) ||
        KXTextStyleParseSlant(style, item.c_str()))
        return true;
    // These words reset everything gathered so far, so order matters: "bold,plain" ends as 0x55,
    // "plain,bold" as 0x57. The two box kinds below exclude each other, and the later one wins.
    if (KXWordIs(item, "plain") || KXWordIs(item, "mixed"))
        *style = KXtextstyleplain;
    else if (KXWordIs(item, "box"))
        *style = uint16_t((*style | KXtextstylebox) & ~KXtextstylethreedbox);
    else if (KXWordIs(item, "threedbox"))
        *style = uint16_t((*style | KXtextstylethreedbox) & ~KXtextstylebox);
    else if (KXWordIs(item, "underline"))
        *style |= KXtextstyleunderline;
    else if (KXWordIs(item, "strikeout"))
        *style |= KXtextstylestrikeout;
    else if (KXWordIs(item, "group") || KXWordIs(item, "link"))
        *style |= KXtextstylelink;
    else
        return false;
    return true;
}

bool KXStyleListParse(const KXStringRef &text, uint16_t *style)
{
    // Items gather in a local copy, so a bad word late in the list leaves the caller's style
    // unchanged. "bold, italic" goes 0x55, 0x57, 0x157.
    uint16_t parsed = KXtextstyleplain;
    uint32_t i = 0;
    // The bound includes the length itself, so a trailing comma yields one last empty item, which
    // is refused as an unknown word.
    while (i <= text.length) {
        uint32_t end = i;
        while (end < text.length && text.data[end] != ',')
            end++;
        if (!KXStyleItemApply(std::string(text.data + i, end - i), &parsed))
            return false;
        if (end >= text.length)
            break;
        i = end + 1;
        // Blanks are skipped only after a comma; those before a comma or at the start of the list
        // stay part of the item.
        while (i < text.length && (text.data[i] == ' ' || text.data[i] == '\t'))
            i++;
    }
    *style = parsed;
    return true;
}

}  // namespace

bool KXTextAttributeParse(uint32_t property, const KXStringRef &text, uint16_t *align, char **font,
                          int16_t *height, int16_t *size, uint16_t *style)
{
    std::string word(text.data, text.length);
    switch (property) {
    case KXtextattributealign:
        *align &= uint16_t(~KXtextalignmask);
        // The alignment bits are already zero here, and zero is left.
        if (word.empty() || KXWordIs(word, "left"))
            return true;
        // The values are 1, 2 and 3 shifted up by 9, matching the order of kAlignments in
        // KXTextAttributeFormat.
        if (KXWordIs(word, "center"))
            *align |= 0x200;
        else if (KXWordIs(word, "right"))
            *align |= 0x400;
        else if (KXWordIs(word, "justify"))
            *align |= 0x600;
        else
            return KXTextAttributeFail(KXerrortextalign, text);
        return true;
    case KXtextattributefont: {
        size_t comma = word.find(',');
        // A failed clone answers false without adding an execution error, unlike the other
        // properties.
        return KXCStringCloneSubstring(word.c_str(), comma == std::string::npos ? word.size() : comma, font);
    }
    case KXtextattributeheight:
        return KXWholeInt16(text, height) || KXTextAttributeFail(KXerrortextheight, text);
    case KXtextattributesize:
        if (text.length == 0) {
            *size = 0;
            return true;
        }
        return KXWholeInt16(text, size) || KXTextAttributeFail(KXerrortextsize, text);
    case KXtextattributestyle:
        // Empty means not set (0), which differs from plain (0x55). It must be caught here because
        // the list parser refuses an empty item.
        if (text.length == 0) {
            *style = 0;
            return true;
        }
        return KXStyleListParse(text, style) || KXTextAttributeFail(KXerrortextstyle, text);
    default:
        return true;
    }
}

bool KXTextAttributeFormat(uint32_t property, KXWorkValue &value, uint16_t align, const char *font,
                           uint16_t height, uint16_t size, uint16_t style)
{
    static const char *const kAlignments[] = {"left", "center", "right", "justify"};
    switch (property) {
    case KXtextattributealign:
        // The mask leaves two bits, so the index stays within 0 to 3: 0x400 >> 9 is 2, "right".
        value.SetStaticCString(kAlignments[(align & KXtextalignmask) >> 9]);
        return true;
    case KXtextattributefont:
        return value.CopyCString(font != nullptr ? font : "");
    case KXtextattributeheight:
        value.SetUnsigned(height);
        return true;
    case KXtextattributesize:
        value.SetUnsigned(size);
        return true;
    case KXtextattributestyle:
        // Only the style leaves the switch; its word list is built below.
        break;
    default:
        value.Clear();
        return true;
    }
    // Plain would add no words below, so it is named outright.
    if (style == KXtextstyleplain) {
        value.SetStaticCString("plain");
        return true;
    }
    value.Clear();
    bool first = true;
    bool made = true;
    auto add = [&](const char *word) {
        // The concatenation stands before "&& made", so later words are still tried after a
        // failure while the failure itself is kept.
        made = value.ConcatCString(word, KXdelimitercomma, first) && made;
        first = false;
    };
    if (KXTextStyleGetWeight(style) != KXtextweightmedium)
        add(KXTextStyleWeightName(style));
    // At most one slant word is written, italic before oblique, even when both bits are set.
    if ((style & KXtextstyleitalic) != 0)
        add("italic");
    else if ((style & KXtextstyleoblique) != 0)
        add("oblique");
    // The order must match the bits from 0x400 up to 0x4000, since the loop shifts the box bit by
    // the index. Style 0x1157 comes out as bold, italic, underline, which parses back to 0x1157.
    const char *const bits[] = {"box", "threedbox", "underline", "strikeout", "link"};
    for (int i = 0; i < 5; i++)
        if ((style & (KXtextstylebox << i)) != 0)
            add(bits[i]);
    if (KXTextStyleGetWidth(style) != KXtextwidthnormal)
        add(KXTextStyleWidthName(style));
    return made;
}
