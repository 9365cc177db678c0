// The text style word stored by objects, text runs and the stack font
// table: the weight in bits 0-3, the width in bits 4-7 and the bits
// italic, oblique, box, threedbox, underline, strikeout and link in bits
// 8-14. 0x55 (medium, normal) is plain; 0 means not set. The style
// keywords (bold, condensed, expanded, italic ... link) reach single
// parts of it.
#ifndef KX_TEXT_TEXTSTYLE_H
#define KX_TEXT_TEXTSTYLE_H

#include "foundation/fnd_memory.h"

#include <cstdint>

class KXWorkValue;

const uint16_t KXtextstyleplain = 0x55;

enum : uint16_t {
    KXtextstyleitalic = 0x100,
    KXtextstyleoblique = 0x200,
    KXtextstylebox = 0x400,
    KXtextstylethreedbox = 0x800,
    KXtextstyleunderline = 0x1000,
    KXtextstylestrikeout = 0x2000,
    KXtextstylelink = 0x4000,
};

// Weights and widths that the keywords set.
enum : uint16_t {
    KXtextweightmedium = 5,
    KXtextweightbold = 7,
    KXtextwidthcondensed = 3,
    KXtextwidthnormal = 5,
    KXtextwidthexpanded = 7,
};

// Font style flags derived from a style word.
enum : uint32_t {
    KXfontflagbold = 0x1,
    KXfontflagitalic = 0x2,
    KXfontflagoblique = 0x4,
    KXfontflagexpanded = 0x8,
    KXfontflagcondensed = 0x10,
    KXfontflagprinterlayout = 0x20,
};

// Execution error of an unknown style word.
const uint16_t KXerrortextstyle = 346;

inline uint16_t KXTextStyleGetWeight(uint16_t style) { return style & 0xF; }
inline uint16_t KXTextStyleGetWidth(uint16_t style) { return (style >> 4) & 0xF; }
// The style with its weight (width) replaced; every other part kept.
constexpr uint16_t KXTextStyleWithWeight(uint16_t style, uint16_t weight)
{
    return uint16_t((style & ~0xF) | (weight & 0xF));
}
constexpr uint16_t KXTextStyleWithWidth(uint16_t style, uint16_t width)
{
    return uint16_t((style & ~0xF0) | (width & 0xF) << 4);
}
// "undefined" for values above 9.
const char *KXTextStyleWeightName(uint16_t style);
const char *KXTextStyleWidthName(uint16_t style);
// "italic", else "oblique", else "".
const char *KXTextStyleSlantName(uint16_t style);
// Each sets its part from a name compared without regard to case; false
// for other words.
bool KXTextStyleParseWeight(uint16_t *style, const char *word);
bool KXTextStyleParseWidth(uint16_t *style, const char *word);
bool KXTextStyleParseSlant(uint16_t *style, const char *word);
// The keyword number (1 bold ... 10 link, "group" also 10); any other word
// adds execution error 346 with the word.
bool KXTextStyleParseKeyword(const char *word, uint32_t *number);
const char *KXTextStyleKeywordName(uint32_t number);
bool KXTextStyleHasKeyword(uint16_t style, uint32_t number);
void KXTextStyleSetKeyword(uint16_t *style, uint32_t number, bool on);
uint32_t KXTextStyleToFontFlags(uint16_t style);
// The style word a font with those flags is asked for.
uint16_t KXTextStyleFromFontFlags(uint32_t flags);

// ---- the text attribute properties of objects and text
// Property codes of the text attributes.
enum : uint32_t {
    KXtextattributealign = 294,
    KXtextattributefont = 295,
    KXtextattributeheight = 296,
    KXtextattributesize = 297,
    KXtextattributestyle = 652,
};

// Execution errors of text attribute values.
enum : uint16_t {
    KXerrortextalign = 342,
    KXerrortextheight = 362,
    KXerrortextsize = 363,
};

// Alignment bits 9-10 of a paragraph's word.
const uint16_t KXtextalignmask = 0x600;

// Reads a text attribute value for the property: the alignment into bits
// 9-10 of *align, the font name (a new string, up to the first comma), the
// height, the size (empty: 0) or the style (empty: 0; a comma list of
// style words applied to plain). False after adding the property's error
// with the whole value; other properties answer true and change nothing.
bool KXTextAttributeParse(uint32_t property, const KXStringRef &text, uint16_t *align, char **font,
                          int16_t *height, int16_t *size, uint16_t *style);
// The value of a text attribute property as text; false when memory runs
// out.
bool KXTextAttributeFormat(uint32_t property, KXWorkValue &value, uint16_t align, const char *font,
                           uint16_t height, uint16_t size, uint16_t style);

#endif
