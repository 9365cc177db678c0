// The line layout of a paragraph: the fonts its runs measure with, the
// widths of stretches of its text (tabs advancing to the stops in force),
// and the layout line, a stretch of the paragraph's text filled up to a
// width so that it ends where a line may break. Lines hold byte offsets of
// the paragraph's text, never run pointers, so laying text out never
// changes the runs a field stores.
#ifndef KX_TEXT_LAYOUT_LINELAYOUT_H
#define KX_TEXT_LAYOUT_LINELAYOUT_H

#include "foundation/fnd_names.h"

#include <cstdint>
#include <vector>

class KXField;
class KXObject;
class KXFont;
class KXParagraph;
class KXTextRun;

// The fonts the runs of one field (or one styled-text container) measure
// with, each retained while the measure lives.
class KXLayoutMeasure {
public:
    // The field gives the font of runs that set none, and its tab stops.
    explicit KXLayoutMeasure(KXField *field);
    ~KXLayoutMeasure();
    KXLayoutMeasure(const KXLayoutMeasure &) = delete;
    KXLayoutMeasure &operator=(const KXLayoutMeasure &) = delete;

    // The font of a run: its own name, size and style where set, the
    // field's otherwise; null when memory runs out.
    KXFont *FontOf(KXTextRun *run);
    // The image an image run shows (found on first use in an open field);
    // null for a run that measures as text.
    const KXObject *ImageOf(KXTextRun *run);
    // The font of text that sets nothing.
    KXFont *DefaultFont();
    // Ascent and descent a run gives its line: four thirds of the font's
    // ascent less its descent, and the descent, both moved by the shift.
    uint16_t GetAscent(KXTextRun *run);
    uint16_t GetDescent(KXTextRun *run);
    // The width of the bytes [from, to) of one run starting at x on its
    // line; a final vertical tab is not measured, tabs advance to stops.
    float MeasureRun(KXTextRun *run, float x, uint16_t from, uint16_t to);
    // The width of the paragraph's bytes [from, to), run after run, from x.
    float MeasureSpan(KXParagraph *paragraph, float x, uint16_t from, uint16_t to);
    // How far a tab at x (tabOffset its byte offset) moves to its stop.
    float GetTabAdvance(KXParagraph *paragraph, float x, uint16_t tabOffset);
    // One stop eight spaces of the default font apart (64 when that
    // cannot be measured), for fields without stops.
    uint16_t GetDefaultTabStop();

private:
    struct Entry {
        KXName *name;
        uint16_t size;
        uint16_t style;
        KXFont *font;
    };
    KXFont *Lookup(KXName *name, uint16_t size, uint16_t style);
    KXField *field;
    KXName *defaultName;
    uint16_t defaultSize;
    uint16_t defaultStyle;
    uint16_t defaultStop;
    std::vector<Entry> fonts;
};

class KXLayoutLine {
public:
    KXLayoutLine() = default;
    explicit KXLayoutLine(KXParagraph *paragraph) : paragraph(paragraph) {}

    // Fills the line from the byte index up to width, ending it after the
    // last break opportunity that fits (a first word wider than the line
    // stays whole), with the blanks after it, or right after a vertical
    // tab. Answers where the next line begins (the paragraph's length when
    // the line took the rest).
    uint16_t Fit(KXLayoutMeasure &measure, uint16_t from, float available);
    // Puts the rest of the paragraph from the index on the line.
    void FitAll(KXLayoutMeasure &measure, uint16_t from);

    KXParagraph *GetParagraph() const { return paragraph; }
    uint16_t GetStart() const { return start; }
    uint16_t GetEnd() const { return end; }
    // The x of a byte index of the line, from the line's start.
    float GetCharX(KXLayoutMeasure &measure, uint16_t index) const;
    // The byte index at x: the first character whose right edge (exact) or
    // middle lies beyond x. Past a wrapped line's end the index stays
    // before the line's last character.
    uint16_t GetCharAtX(KXLayoutMeasure &measure, float x, bool exact) const;
    // The width rounded up, and the metrics.
    uint16_t GetWidth() const;
    float GetExactWidth() const { return width; }
    uint16_t GetAscent() const { return ascent; }
    uint16_t GetDescent() const { return descent; }
    uint16_t GetHeight() const { return uint16_t(ascent + descent); }

private:
    // Sets the range and measures the width and the metrics over it.
    void Finish(KXLayoutMeasure &measure, uint16_t from, uint16_t to);

    KXParagraph *paragraph = nullptr;
    uint16_t start = 0;
    uint16_t end = 0;
    float width = 0;
    uint16_t ascent = 0;
    uint16_t descent = 0;
};

// The lines of one paragraph at the widths its first and other lines may
// take; unwrapped puts the whole paragraph on one line.
void KXParagraphFlowLines(KXLayoutMeasure &measure, KXParagraph *paragraph, float firstWidth, float otherWidth,
                          bool unwrapped, std::vector<KXLayoutLine> &lines);

#endif
