// Drawing a field's laid-out text: the paragraph draws its background, its
// lines with the selection hilite, the list label, the found box and the
// composition underline, then its border and grid rules; a line draws the
// pieces of the runs it covers with the box continuation and the flagged
// underline; a run draws its characters and decorations. Everything is
// placed by the same measure that laid the text out, so that what a field
// measures is what it draws.
#ifndef KX_TEXT_LAYOUT_TEXTDRAW_H
#define KX_TEXT_LAYOUT_TEXTDRAW_H

#include "text/layout/txt_fieldlines.h"

#include <cstdint>

class KXDrawContext;
class KXField;
class KXTextRun;

// A range of byte indexes of one paragraph; empty when start >= end.
struct KXTextDrawRange {
    uint16_t start = 0;
    uint16_t end = 0;
    bool IsEmpty() const { return start >= end; }
};

// What every paragraph, line and run of one field's drawing shares.
struct KXTextDrawState {
    KXDrawContext *context = nullptr;
    KXField *field = nullptr;
    KXLayoutMeasure *measure = nullptr;
    KXParagraph *first = nullptr;  // the first paragraph of the ring
    bool listField = false;
    uint16_t fieldStyle = 0;       // the field's text style word
    uint16_t fixedHeight = 0;      // 0: each line its own height and ascent
    uint16_t fixedAscent = 0;
    int32_t wrapWidth = 0;         // the text area's width
    int32_t hiliteLeft = 0;        // the band a hilited line spans
    int32_t hiliteWidth = 0;
    int32_t areaLeft = 0;          // the visible text area, for grid rules
    int32_t areaRight = 0;
    int32_t clipTop = 0;           // lines outside [clipTop, clipBottom) are skipped
    int32_t clipBottom = 0;
};

// The field's text colour becomes the context's foreground.
void KXTextDrawSetTextColor(KXTextDrawState &state);

// Draws the bytes [from, to) of a run starting at x (relX from the start of
// its line, for tab stops) on the baseline, hiliting [selection.start,
// selection.end); boxCode bit 0: a boxed stretch begins here, bit 1: it
// ends here. Answers the width drawn.
float KXTextRunDraw(KXTextDrawState &state, KXTextRun *run, uint16_t from, uint16_t to, float x, float relX,
                    int32_t baseline, KXTextDrawRange selection, uint8_t boxCode);

// Draws a laid-out line at x on the baseline.
void KXLayoutLineDraw(KXTextDrawState &state, const KXLayoutLine &line, float x, int32_t baseline,
                      KXTextDrawRange selection);

// Draws one laid-out paragraph whose top lies at (x, y): x is the text
// origin's x. found and composition are the parts of those ranges in this
// paragraph (empty when none); last tells whether it ends the text.
void KXParagraphDraw(KXTextDrawState &state, const KXParagraphLines &lines, int32_t x, int32_t y,
                     KXTextDrawRange found, KXTextDrawRange composition, bool last);

// The selected bytes of a paragraph and whether it is selected from before
// its start or on past its end; false when nothing of it is selected.
bool KXParagraphGetDrawSelection(const KXParagraph *paragraph, KXTextDrawRange *range, bool *fromBefore,
                                 bool *toAfter);

#endif
