// The optional attribute record of a paragraph: alignment, list formatting,
// indents, spacing, tab stops, colours, border, grid, wrapping, padding,
// visibility, metadata and a list number. It exists only while one of its
// flag bits 0-18 is set. Its operations are members of KXParagraph; their
// bodies live in txt_paragraphattrs.cpp.
#ifndef KX_TEXT_PARAGRAPHATTRS_H
#define KX_TEXT_PARAGRAPHATTRS_H

#include "foundation/fnd_names.h"

#include <cstdint>

// Flag bits: which attributes are set.
enum : uint32_t {
    KXparattrtextalign = 0x1,
    KXparattrlist = 0x2,
    KXparattrfirstindent = 0x4,
    KXparattrleftindent = 0x8,
    KXparattrrightindent = 0x10,
    KXparattrspaceabove = 0x20,
    KXparattrspacebelow = 0x40,
    KXparattrtabstops = 0x80,
    KXparattrbackcolor = 0x100,
    KXparattrborderwidth = 0x200,
    KXparattrlistindent = 0x400,
    KXparattrhgrid = 0x800,
    KXparattrvgrid = 0x1000,
    KXparattrbordercolor = 0x2000,
    KXparattrdontwrap = 0x4000,
    KXparattrpadding = 0x8000,
    KXparattrhidden = 0x10000,
    KXparattrmetadata = 0x20000,
    KXparattrlistindex = 0x40000,
    KXparattrsetmask = 0x7FFFF,
    // Where the values live in the same word.
    KXparattralignshift = 19,
    KXparattralignmask = 0x3u << 19,
    KXparattrstyleshift = 21,
    KXparattrstylemask = 0xFu << 21,
    KXparattrdepthshift = 25,
    KXparattrdepthmask = 0xFu << 25,
    // Flags that need the packed word in the record.
    KXparattrpackedmask = 0x5803,
};

// Switch bits.
enum : uint8_t {
    KXparswitchvgrid = 0x1,
    KXparswitchhgrid = 0x2,
    KXparswitchdontwrap = 0x4,
    KXparswitchhidden = 0x8,
};

// The property codes of the paragraph attributes.
enum : uint32_t {
    KXparproptextalign = 294,
    KXparpropbackcolor = 237,
    KXparpropbordercolor = 239,
    KXparprophidden = 269,
    KXparpropborderwidth = 272,
    KXparpropdontwrap = 545,
    KXparpropfirstindent = 548,
    KXparproptabstops = 578,
    KXparprophgrid = 582,
    KXparpropvgrid = 583,
    KXparpropliststyle = 591,
    KXparproplistdepth = 592,
    KXparproplistindent = 593,
    KXparproplistindex = 594,
    KXparpropspaceabove = 595,
    KXparpropspacebelow = 596,
    KXparpropleftindent = 597,
    KXparproprightindent = 598,
    KXparproppadding = 599,
    KXparproptabwidths = 603,
    KXparpropmetadata = 588,
};

// Execution errors of paragraph attribute values.
enum : uint16_t {
    KXerrorparcolor = 343,
    KXerrorparboolean = 452,
    KXerrorparliststyle = 756,
    KXerrorparfirstindent = 757,
    KXerrorparleftindent = 758,
    KXerrorparrightindent = 759,
    KXerrorparspaceabove = 760,
    KXerrorparspacebelow = 761,
    KXerrorparlistdepth = 762,
    KXerrorparborderwidth = 763,
    KXerrorparlistindent = 764,
    KXerrorparpadding = 765,
    KXerrorparlistindex = 780,
};

// List styles: 1 disc ... 9 skip; 0 no list.
const uint32_t KXliststylemax = 9;

struct KXParagraphAttributes {
    uint32_t flags;
    uint8_t switches;
    uint8_t borderWidth;
    uint8_t padding;
    int16_t indent;  // firstIndent or listIndent, as the flags say
    int16_t leftIndent;
    int16_t rightIndent;
    int16_t spaceAbove;
    int16_t spaceBelow;
    uint16_t tabCount;
    uint16_t *tabs;  // owned
    uint16_t listIndex;
    uint32_t backgroundColor;  // pixel 0xFFRRGGBB
    uint32_t borderColor;
    KXName *metadata;  // retained, or null
};

// A zeroed record; null when memory runs out.
KXParagraphAttributes *KXParagraphAttributesCreate();
// A deep copy (tabs copied, metadata retained); null when memory runs out.
KXParagraphAttributes *KXParagraphAttributesCopy(const KXParagraphAttributes *source);
void KXParagraphAttributesFree(KXParagraphAttributes *record);

#endif
