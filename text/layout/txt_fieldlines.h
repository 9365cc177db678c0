// The lines of the text a field shows: each displayed paragraph laid out
// at the field's wrap width (or unwrapped), its place below the paragraphs
// above it, and the hit testing that maps points of the card to text
// offsets and back. Made afresh from the field's paragraphs when asked.
#ifndef KX_TEXT_LAYOUT_FIELDLINES_H
#define KX_TEXT_LAYOUT_FIELDLINES_H

#include "text/layout/txt_linelayout.h"

#include <cstdint>
#include <vector>

class KXField;
class KXParagraph;

struct KXParagraphLines {
    KXParagraph *paragraph;
    uint32_t offset;       // text offset of the paragraph's first byte
    int32_t top;           // from the text origin's y
    int32_t height;
    int32_t topInset;
    int32_t width;         // the paragraph's widest line with its indents and insets
    std::vector<KXLayoutLine> lines;
    std::vector<float> lineX;  // from the text origin's x
};

class KXFieldLines {
public:
    explicit KXFieldLines(KXField *field);
    // Lays the displayed text out; false for a closed field.
    bool Build();
    // The same, keeping the lines only of the paragraphs whose bands meet
    // [top, bottom) (from the text origin's y): the others have their top
    // and height alone, and a paragraph whose height needs no layout (one
    // unwrapped line at the fixed height, no attributes) is not laid out,
    // its width not counted in the text width, unless that width may show:
    // the field has a horizontal scrollbar or is scrolled sideways. For
    // drawing a view of a long text in bounded time and memory.
    bool BuildView(int32_t top, int32_t bottom);
    // The text's extent alone, no lines kept: its height, and with widths
    // its exact width too (every paragraph measured, for the sideways
    // scroll limit); without, the width as BuildView counts it.
    bool BuildExtent(bool widths);
    // Gives the field the running totals of the text laid out (its width,
    // its height and the fixed line height), as a build does.
    void PublishTotals();

    // The field's geometry: the area its text may use and where the text
    // starts on the card.
    static int32_t GetContentWidth(KXField *field);
    static int32_t GetContentHeight(KXField *field);
    static int32_t GetWrapWidth(KXField *field);
    static void GetTextOrigin(KXField *field, int32_t *x, int32_t *y);

    // The height every line has (0: each its own).
    uint16_t GetFixedHeight() const { return fixedHeight; }
    // With a fixed height, the ascent every line draws with: the height
    // less the largest descent of the text; and that descent.
    uint16_t GetFixedAscent() const { return fixedAscent; }
    uint16_t GetFixedDescent() const { return fixedDescent; }
    int32_t GetTextWidth() const { return textWidth; }
    int32_t GetTextHeight() const { return textHeight; }
    int32_t LineHeight(const KXLayoutLine &line) const;
    KXLayoutMeasure &GetMeasure() { return measure; }
    std::vector<KXParagraphLines> &GetParagraphs() { return paragraphs; }

    // The laid-out paragraph holding a text offset (the last one past the
    // end), and the line in it holding a byte index (the last one past it).
    KXParagraphLines *FindParagraph(uint32_t offset);
    size_t FindLine(const KXParagraphLines &paragraph, uint16_t index) const;
    // The top of the line holding the offset and the character's x, in
    // card coordinates.
    void GetCharPoint(uint32_t offset, int32_t *x, int32_t *y);
    // The text range at a card point: the character (its word with word,
    // the whole paragraph with wholeLine, with the break only when asked).
    // False when the range is empty, or with mustBeInside when the point
    // lies below the text.
    bool LocateCharAtPoint(int32_t x, int32_t y, bool wholeLine, bool word, bool mustBeInside,
                           bool includeBreak, uint32_t *start, uint32_t *end);
    // The text offset where a caret at a card point goes: the nearest
    // line, and on it the nearest character boundary.
    uint32_t GetCaretAt(int32_t x, int32_t y);
    // The leftmost and rightmost x (from the text origin) the offsets
    // [start, end) take on their lines; false when they cover no line.
    bool GetRangeExtent(uint32_t start, uint32_t end, float *left, float *right);
    // From the top of the start's line to the bottom of the end's line.
    int32_t GetRangeHeight(uint32_t start, uint32_t end);

private:
    void LayOut(KXParagraphLines &lines, int32_t wrapWidth);
    // The height of a paragraph that needs no layout to know it; false
    // when it does.
    bool QuickHeight(KXParagraph *paragraph, int32_t *height);
    int32_t viewTop = INT32_MIN;
    int32_t viewBottom = INT32_MAX;
    // Every paragraph's width is wanted, in view or not.
    bool everyWidth = false;

    KXField *field;
    KXLayoutMeasure measure;
    std::vector<KXParagraphLines> paragraphs;
    uint16_t fixedHeight = 0;
    uint16_t fixedAscent = 0;
    uint16_t fixedDescent = 0;
    int32_t textWidth = 0;
    int32_t textHeight = 0;
    int32_t originX = 0;
    int32_t originY = 0;
};

// Moves the caret of the active field a line or a page up or down, or to
// the start or end of its line (the key actions 28-34 and 38), extending
// the selection with shift; false for other actions or a closed field.
bool KXFieldMoveByLine(KXField *field, uint8_t action);

// The byte indexes where the lines of a paragraph the field shows end
// inside it by wrapping (not at a vertical tab); none for a closed field
// or a paragraph it does not show.
void KXFieldGetWrapEnds(KXField *field, KXParagraph *paragraph, std::vector<uint16_t> &ends);

#endif
