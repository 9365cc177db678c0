// The values a paragraph lays out and draws with: its own attributes where
// it sets them, its field's otherwise; the insets, grid borders, line
// widths and offsets they give; and the numbers and labels of lists.
#include "text/model/txt_paragraph.h"

#include "objects/obj_properties.h"
#include "script/scr_workvalue.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// KXListLabelFormat writes a number or letters for these five styles and an empty label for other
// values.
const uint32_t kListDecimal = 4;
const uint32_t kListLowerLatin = 5;
const uint32_t kListUpperLatin = 6;
const uint32_t kListLowerRoman = 7;
const uint32_t kListUpperRoman = 8;

// Stands in for the attributes of a paragraph that has none. Its flags are zero, so Sets answers
// false, and its indents, spacing and border width read as 0.
const KXParagraphAttributes kNone = {};

// The parent's type is checked before the cast. A paragraph outside a field gives null, which the
// callers turn into 0, false or a null pointer.
KXField *FieldOf(const KXParagraph *paragraph)
{
    KXObject *parent = paragraph->GetParent();
    return parent != nullptr && parent->GetType() == KXobjecttypefield ? static_cast<KXField *>(parent) : nullptr;
}

// Gives a reference that can be read without a null check, which is why the inset and border sums
// below need no branch for plain paragraphs.
const KXParagraphAttributes &Own(const KXParagraph *paragraph)
{
    return paragraph->GetAttributes() != nullptr ? *paragraph->GetAttributes() : kNone;
}

// A true answer also means the paragraph has attributes, since kNone has no flags. The methods
// below rely on this when they use attributes directly after the test.
bool Sets(const KXParagraph *paragraph, uint32_t flag)
{
    return (Own(paragraph).flags & flag) != 0;
}

uint32_t FieldFlags(const KXParagraph *paragraph)
{
    KXField *field = FieldOf(paragraph);
    return field != nullptr ? field->flags : 0;
}

// A switch of the paragraph where it sets it, else the field's flag.
bool SwitchOrField(const KXParagraph *paragraph, uint32_t flag, uint8_t switchBit, uint32_t fieldBit)
{
    const KXParagraphAttributes &a = Own(paragraph);
    return (a.flags & flag) ? (a.switches & switchBit) != 0 : (FieldFlags(paragraph) & fieldBit) != 0;
}

// The list flag with style 0 does not make a list here, although GetVGrid turns columns off for
// the flag alone.
bool IsList(const KXParagraph *paragraph)
{
    return Sets(paragraph, KXparattrlist) && paragraph->GetListStyle() != 0;
}

// Eight spaces of the field's font; nothing without a font to measure.
int32_t EightSpaces(const KXParagraph *paragraph)
{
    KXField *field = FieldOf(paragraph);
    if (field == nullptr || field->font == nullptr)
        return 0;
    // The space is measured unscaled and then multiplied, so a space of 4 gives an indent of 32.
    static const KXGfxTransform identity = {1, 0, 0, 1, 0, 0};
    return 8 * KXFontMeasureText(field->font, " ", 1, false, identity);
}

// The paragraphs form a ring, so the one before the first would be the last. Comparing with first
// stops the walk there.
const KXParagraph *Before(const KXParagraph *paragraph, const KXParagraph *first)
{
    return paragraph == first ? nullptr : static_cast<const KXParagraph *>(paragraph->Prev());
}

// Coming round to first again means that this was the last paragraph.
const KXParagraph *After(const KXParagraph *paragraph, const KXParagraph *first)
{
    const KXParagraph *next = static_cast<const KXParagraph *>(paragraph->Next());
    return next == first ? nullptr : next;
}

// The width of a grid border: shared ones are one pixel (none with fixed
// line heights), others at least one pixel unless the lines are fixed.
int32_t BorderWidth(const KXParagraph *paragraph, bool shared)
{
    int32_t width = Own(paragraph).borderWidth;
    // Without a horizontal grid the paragraph's own width stands, 0 included.
    if (!paragraph->GetHGrid())
        return width;
    bool fixed = (FieldFlags(paragraph) & KXfieldflagfixedlineheight) != 0;
    if (shared)
        return fixed ? 0 : 1;
    // With a grid, a width of 0 becomes 1 so that the line shows, and 3 stays 3. With fixed line
    // heights 0 stays 0, as a border must not add to the height.
    return width < 2 && !fixed ? std::max(width, 1) : width;
}

}  // namespace

uint32_t KXParagraph::GetTextAlign() const
{
    // The alignment is kept as a small number inside the flags word, so it is masked and shifted
    // out.
    if (Sets(this, KXparattrtextalign))
        return (attributes->flags & KXparattralignmask) >> KXparattralignshift;
    return KXFieldTextAlign(FieldOf(this));
}

// Returns 0 for left, 1 for center, 2 for right and 3 for justify, the index in the table of
// names. No field, a failed property read and an unknown word all count as left.
uint32_t KXFieldTextAlign(KXField *field)
{
    if (field == nullptr)
        return 0;
    KXWorkValue value;
    if (field->GetProp(0, KXpropertytextalign, value, true) != 1)
        return 0;
    static const char *const names[4] = {"left", "center", "right", "justify"};
    KXStringRef text = value.GetText();
    for (uint32_t i = 0; i < 4; i++)
        if (KXStringRef(names[i], uint32_t(strlen(names[i]))).EqualsNoCase(text))
            return i;
    return 0;
}

// The list flag wins over both the paragraph's own switch and the field's grid flag.
bool KXParagraph::GetVGrid() const
{
    if (Sets(this, KXparattrlist))
        return false;
    return SwitchOrField(this, KXparattrvgrid, KXparswitchvgrid, KXfieldflagvgrid);
}

bool KXParagraph::GetHGrid() const
{
    return SwitchOrField(this, KXparattrhgrid, KXparswitchhgrid, KXfieldflaghgrid);
}

// A paragraph in columns never wraps, whatever its own switch says.
bool KXParagraph::GetDontWrap() const
{
    return GetVGrid() || SwitchOrField(this, KXparattrdontwrap, KXparswitchdontwrap, KXfieldflagdontwrap);
}

int32_t KXParagraph::GetFirstIndent() const
{
    // Columns start at the left edge, so even an indent set on the paragraph is ignored.
    if (GetVGrid())
        return 0;
    // One stored indent serves both as first-line indent and as list indent, and the flag tells
    // which is meant. Reading it without the flag would mix the two.
    if (Sets(this, KXparattrfirstindent))
        return attributes->indent;
    KXField *field = FieldOf(this);
    return field != nullptr ? field->firstIndent : 0;
}

int32_t KXParagraph::GetEffectivePadding() const
{
    if (Sets(this, KXparattrpadding))
        return attributes->padding;
    // A paragraph that sets its own grid switch, on or off, does not take padding from the field's
    // margin.
    if (Sets(this, KXparattrvgrid))
        return 0;
    KXField *field = FieldOf(this);
    // In a field with columns the left margin less 3 becomes the padding: a margin of 8 gives 5,
    // and one below 3 gives 0 rather than a negative padding.
    if (field != nullptr && (field->flags & KXfieldflagvgrid))
        return field->leftMargin < 3 ? 0 : field->leftMargin - 3;
    return 0;
}

int32_t KXParagraph::GetListIndent() const
{
    // The sign is dropped, so -20 and 20 both indent by 20.
    if (Sets(this, KXparattrlistindent))
        return std::abs(int32_t(attributes->indent));
    return EightSpaces(this);
}

// The room kept for the label on list lines. A first-line indent counts only when it is negative:
// -20 leaves 20 for the label, 15 leaves none.
int32_t KXParagraph::GetLabelIndent() const
{
    if (Sets(this, KXparattrfirstindent))
        return attributes->indent < 0 ? -int32_t(attributes->indent) : 0;
    if (Sets(this, KXparattrlistindent))
        return std::abs(int32_t(attributes->indent));
    return EightSpaces(this);
}

const uint16_t *KXParagraph::GetEffectiveTabStops(uint16_t *count, bool *columns) const
{
    *columns = GetVGrid();
    // The returned array still belongs to the paragraph or the field, so it must not be freed or
    // kept past a change of the tab stops.
    if (Sets(this, KXparattrtabstops)) {
        *count = attributes->tabCount;
        return attributes->tabs;
    }
    KXField *field = FieldOf(this);
    *count = field != nullptr ? field->tabCount : 0;
    return field != nullptr ? field->tabs : nullptr;
}

// A last tab stop given twice fixes the width of the cell: stops 100, 200, 200 give 199. In other
// cases the answer is 0.
int32_t KXParagraph::GetCellWidth() const
{
    uint16_t count = 0;
    bool columns = false;
    const uint16_t *stops = GetEffectiveTabStops(&count, &columns);
    // The count is tested before the stops are read, as the array can be null or hold fewer than
    // two entries.
    if (!columns || count < 2 || stops[count - 1] != stops[count - 2])
        return 0;
    return int32_t(stops[count - 1]) - 1;
}

// The distance from the paragraph's left edge to its text. A list at depth 2 with a list indent of
// 32, a left indent of 10 and a border of 1 gives 64 + 10 + 1 = 75. Outside lists, a negative
// first indent pulls the inset back: left indent 30 with first indent -20 gives 10, and
// GetLineOffset moves the later lines in again by 20.
int32_t KXParagraph::GetLeftInset() const
{
    const KXParagraphAttributes &a = Own(this);
    int32_t inset;
    if (IsList(this))
        inset = ((a.flags & KXparattrfirstindent) ? std::min<int32_t>(a.indent, 0)
                                                  : GetListIndent() * int32_t(GetListDepth())) + a.leftIndent;
    else
        inset = a.leftIndent + std::min<int32_t>(0, GetFirstIndent());
    return inset + a.borderWidth + GetEffectivePadding();
}

int32_t KXParagraph::GetRightInset() const
{
    const KXParagraphAttributes &a = Own(this);
    return a.rightIndent + a.borderWidth + GetEffectivePadding();
}

// Uses the paragraph's own padding, not the effective one, so padding that comes from a field's
// margin widens the sides alone.
int32_t KXParagraph::GetTopInset(const KXParagraph *first) const
{
    const KXParagraphAttributes &a = Own(this);
    return a.spaceAbove + a.padding + GetTopBorderWidth(first);
}

int32_t KXParagraph::GetBottomInset(const KXParagraph *first) const
{
    const KXParagraphAttributes &a = Own(this);
    return a.spaceBelow + a.padding + GetBottomBorderWidth(first);
}

// Two paragraphs share a line when no space lies between them, their border widths are equal and
// the upper one has a grid. Whether this paragraph has a grid is left to GetTopBorderWidth.
bool KXParagraph::SharesTopBorder(const KXParagraph *first) const
{
    const KXParagraph *previous = Before(this, first);
    if (Own(this).spaceAbove != 0 || previous == nullptr || Own(previous).spaceBelow != 0)
        return false;
    return Own(previous).borderWidth == Own(this).borderWidth && previous->GetHGrid();
}

// Mirrors SharesTopBorder, but a grid flag on the field itself makes the answer false, so the
// bottom border then keeps its own width.
bool KXParagraph::SharesBottomBorder(const KXParagraph *first) const
{
    const KXParagraph *next = After(this, first);
    if (Own(this).spaceBelow != 0 || next == nullptr || Own(next).spaceAbove != 0)
        return false;
    return Own(next).borderWidth == Own(this).borderWidth && next->GetHGrid() &&
           (FieldFlags(this) & KXfieldflaghgrid) == 0;
}

int32_t KXParagraph::GetTopBorderWidth(const KXParagraph *first) const
{
    return BorderWidth(this, GetHGrid() && SharesTopBorder(first));
}

// A shared line is counted once, by the lower paragraph as its top border; the upper one gives 0
// here.
int32_t KXParagraph::GetBottomBorderWidth(const KXParagraph *first) const
{
    if (GetHGrid() && SharesBottomBorder(first))
        return 0;
    return BorderWidth(this, false);
}

// Gives the widths that text is broken to. They must match the insets and the offsets of
// GetLineOffset, or lines would run past the edge.
void KXParagraph::GetFlowWidths(int32_t textWidth, int32_t *firstLine, int32_t *otherLines) const
{
    int32_t insets = GetLeftInset() + GetRightInset();
    // The label's room comes off each line of a list, so both widths are equal. The floor of 1
    // keeps a narrow field from giving a zero or negative width.
    if (IsList(this)) {
        *firstLine = *otherLines = std::max(1, textWidth - insets - GetLabelIndent());
        return;
    }
    // With a text width of 200 and insets of 10, an indent of 20 gives 170 for the first line and
    // 190 for the others. An indent of -20 gives 190 and 170.
    int32_t indent = GetFirstIndent();
    *firstLine = std::max(1, textWidth - std::max(indent, 0) - insets);
    *otherLines = std::max(1, textWidth + std::min(indent, 0) - insets);
}

// Takes the indent off the available width first and aligns within what is left, so the caller
// gets both the offset and the reduced width.
float KXParagraph::GetLineOffset(float *available, bool firstLine, float lineWidth) const
{
    float offset = 0;
    if (IsList(this)) {
        offset = float(GetLabelIndent());
        *available -= offset;
    } else {
        int32_t indent = GetFirstIndent();
        if (indent < 0 && !firstLine) {
            offset = float(-indent);
            *available -= offset;
        } else if (indent > 0 && firstLine) {
            offset = float(indent);
            *available -= offset;
        }
    }
    // Rounded up, so that a fraction of a pixel counts as a whole one. A line of 59.2 in 100
    // becomes 60 and moves by 20 when centered, by 40 at the right.
    float width = std::ceil(lineWidth);
    // A line that fills or exceeds the width keeps the indent alone; aligning it would push its
    // start out to the left.
    if (width < *available) {
        uint32_t align = GetTextAlign();
        if (align == 1)
            offset += (*available - width) / 2;
        else if (align == 2)
            offset += *available - width;
    }
    return offset;
}

// The shift of a paragraph wider than its field, zero or negative: 260 in 200 gives -30 when
// centered and -60 at the right. Left and justified paragraphs stay where they are.
int32_t KXParagraph::GetAlignOffset(int32_t textWidth, int32_t paragraphWidth) const
{
    if (paragraphWidth <= textWidth)
        return 0;
    uint32_t align = GetTextAlign();
    return align == 1 ? (textWidth - paragraphWidth) / 2 : align == 2 ? textWidth - paragraphWidth : 0;
}

// The text box is found first by taking the insets off the whole paragraph, and the border box is
// then grown from it by padding and border widths. The height passed in includes the space above
// and below.
void KXParagraph::GetBoxRects(int32_t x, int32_t y, int32_t textWidth, int32_t paragraphWidth, int32_t height,
                              Box *text, Box *border, const KXParagraph *first) const
{
    const KXParagraphAttributes &a = Own(this);
    int32_t left = GetLeftInset();
    int32_t top = GetTopBorderWidth(first);
    int32_t bottom = GetBottomBorderWidth(first);
    text->left = x + left;
    text->width = std::max(textWidth, paragraphWidth) - GetRightInset() - left;
    text->top = y + a.spaceAbove + a.padding + top;
    text->height = height - a.spaceAbove - a.spaceBelow - 2 * a.padding - top - bottom;
    int32_t side = a.borderWidth + GetEffectivePadding();
    border->left = text->left - side;
    border->width = text->width + 2 * side;
    // This comes back to y plus the space above, so that space lies outside the border.
    border->top = text->top - a.padding - top;
    border->height = text->height + 2 * a.padding + top + bottom;
    // Both boxes move by the same amount, following the rule of GetAlignOffset, so the text keeps
    // its place inside the border.
    if (paragraphWidth > textWidth) {
        uint32_t align = GetTextAlign();
        int32_t shift = align == 1 ? (textWidth - paragraphWidth) / 2 : align == 2 ? textWidth - paragraphWidth : 0;
        text->left += shift;
        border->left += shift;
    }
}

std::string KXParagraph::GetListLabel(const KXParagraph *first)
{
    return KXListLabelFormat(GetListStyle(), GetListNumber(first));
}

// Single-byte text has one bullet for all styles. UTF-16 text gets a hollow bullet for style 2, a
// small square for style 3 and the round bullet otherwise.
uint16_t KXListBulletChar(uint32_t style, bool utf16)
{
    if (!utf16)
        return 0x95;
    return style == 2 ? 0x25E6 : style == 3 ? 0x25AA : 0x2022;
}

// The label ends in a period. A style that is not numbered returns early with an empty string and
// no period.
std::string KXListLabelFormat(uint32_t style, uint32_t number)
{
    std::string label;
    if (style == kListDecimal) {
        label = std::to_string(number);
    } else if (style == kListLowerLatin || style == kListUpperLatin) {
        // Letters are found from the last to the first, so each goes in at the front: 28 gives b,
        // then n becomes 1 and gives a, which makes ab.
        char base = style == kListLowerLatin ? 'a' : 'A';
        // Bijective base 26: 1 a ... 26 z, 27 aa.
        for (uint32_t n = number; n > 0; n = (n - 1) / 26)
            label.insert(label.begin(), char(base + (n - 1) % 26));
    } else if (style == kListLowerRoman || style == kListUpperRoman) {
        // The subtractive pairs stand in the table in falling order, so taking the largest value
        // that fits is enough: 1994 gives M, CM, XC and IV.
        static const uint32_t values[13] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
        static const char *const lower[13] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
        static const char *const upper[13] = {"M", "CM", "D", "CD", "C", "XC", "L", "XL", "X", "IX", "V", "IV", "I"};
        // The cap bounds the length of the label: 4000 and above read as MMMM.
        uint32_t n = std::min<uint32_t>(number, 4000);
        for (uint32_t i = 0; i < 13; i++)
            for (; n >= values[i]; n -= values[i])
                label += style == kListLowerRoman ? lower[i] : upper[i];
    } else {
        return label;
    }
    return label + '.';
}
