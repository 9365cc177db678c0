// The field's text laid out in lines: its geometry, the lines of each
// displayed paragraph, hit testing, and what the formatted properties of
// the field and of its chunks read from them.
#include "text/layout/txt_fieldlines.h"

#include "objects/obj_accelerators.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_keys.h"
#include "script/scr_workvalue.h"
#include "text/layout/txt_breakrules.h"
#include "text/layout/txt_flowcache.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_field.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <new>
#include <string>

namespace {

// A derived size outside 1-65534 counts as none.
int32_t ValidOrZero(int32_t size)
{
    return size < 1 || size > 65534 ? 0 : size;
}

// Zero unless the field's flag asks for the scrollbar. While no scrollbar object exists yet, the
// field's own scrollbarWidth stands in, so the geometry can be worked out without one.
int32_t VScrollbarWidth(KXField *field)
{
    if ((field->flags & KXfieldflagvscrollbar) == 0)
        return 0;
    return field->GetVScrollbar() != nullptr ? field->GetVScrollbar()->rect.width : field->scrollbarWidth;
}

int32_t HScrollbarHeight(KXField *field)
{
    if ((field->flags & KXfieldflaghscrollbar) == 0)
        return 0;
    return field->GetHScrollbar() != nullptr ? field->GetHScrollbar()->rect.height : field->scrollbarWidth;
}

// The character at a byte index of a paragraph; -1 outside it.
int32_t CharAt(KXParagraph *paragraph, int32_t index)
{
    // The index equal to the length counts as outside, so the end of the paragraph reads as -1
    // like the place before its start.
    if (index < 0 || index >= paragraph->GetLength() || paragraph->GetRuns() == nullptr)
        return -1;
    return paragraph->GetRuns()->GetCharAt(uint32_t(index));
}

// The byte index of the character before or after one, -1 when none.
int32_t StepChar(KXParagraph *paragraph, int32_t index, bool forward)
{
    KXTextRun *runs = paragraph->GetRuns();
    if (runs == nullptr || index < 0)
        return -1;
    uint16_t at = uint16_t(index);
    if (forward) {
        // Stepping forward from the end of the paragraph gives -1, but stepping from its last
        // character gives the length, which is an index with no character.
        KXTextRun *run = index < paragraph->GetLength() ? runs->FindRunAt(at) : nullptr;
        return run != nullptr ? at + run->NextCharSize(at) : -1;
    }
    if (at == 0)
        return -1;
    // The run is looked up by the byte before the index, so at a border between two runs the size
    // comes from the earlier run, which holds the character stepped over.
    KXTextRun *run = runs->FindRunAt(uint16_t(at - 1));
    return run != nullptr ? at - run->PrevCharSize(at) : -1;
}

// The start of the word holding the character at the index.
uint16_t WordStart(KXParagraph *paragraph, uint16_t index)
{
    int32_t at = index;
    for (;;) {
        int32_t before = StepChar(paragraph, at, false);
        if (before < 0)
            return uint16_t(at);
        // The boundary test sees two characters on either side of the gap between before and at.
        // StepChar's -1 passes through CharAt as -1, so the edges of the paragraph need no case of
        // their own.
        int32_t beforeBefore = StepChar(paragraph, before, false);
        if (KXUnicodeIsWordBoundary(beforeBefore >= 0 ? CharAt(paragraph, beforeBefore) : -1,
                                    CharAt(paragraph, before), CharAt(paragraph, at),
                                    CharAt(paragraph, StepChar(paragraph, at, true))))
            return uint16_t(at);
        at = before;
    }
}

// The index after the word holding the character at the index.
uint16_t WordEnd(KXParagraph *paragraph, uint16_t index)
{
    int32_t at = index;
    for (;;) {
        int32_t next = StepChar(paragraph, at, true);
        // Ends the walk at the paragraph's edge. The larger of the two is the length when the last
        // character was stepped over, and at itself when StepChar gave -1.
        if (next < 0 || next >= paragraph->GetLength())
            return uint16_t(std::max(next, at));
        int32_t before = StepChar(paragraph, at, false);
        if (KXUnicodeIsWordBoundary(before >= 0 ? CharAt(paragraph, before) : -1, CharAt(paragraph, at),
                                    CharAt(paragraph, next), CharAt(paragraph, StepChar(paragraph, next, true))))
            return uint16_t(next);
        at = next;
    }
}

}  // namespace

KXFieldLines::KXFieldLines(KXField *field) : field(field), measure(field) {}

// The width inside border, shadow and scrollbar. A rect 200 wide with a border of 2, no shadow and
// a scrollbar of 16 gives 200 - 4 + 4 - 16 = 184. The result is 0 when nothing usable is left, so
// callers must cope with 0.
int32_t KXFieldLines::GetContentWidth(KXField *field)
{
    int32_t width = field->rect.width;
    if (field->borderWidth != 0)
        width = width - 2 * field->borderWidth + 4;
    if (field->flags & KXfieldflagshadow)
        width -= field->shadowOffset;
    return ValidOrZero(width - VScrollbarWidth(field));
}

// Takes the whole border off on both sides, without the 4 that the width gets back. The result can
// be 0 here too.
int32_t KXFieldLines::GetContentHeight(KXField *field)
{
    int32_t height = field->rect.height - 2 * field->borderWidth;
    if (field->flags & KXfieldflagshadow)
        height -= field->shadowOffset;
    return ValidOrZero(height - HScrollbarHeight(field));
}

// At least 1 even when the margins use up the content width, so the line flow is given a positive
// width.
int32_t KXFieldLines::GetWrapWidth(KXField *field)
{
    return std::max(1, GetContentWidth(field) - field->leftMargin - field->rightMargin);
}

// The two axes differ: x already has the sideways scroll taken off, while y leaves out vScroll,
// because Build puts it into the top of each paragraph. Adding vScroll here as well would scroll
// the text twice.
void KXFieldLines::GetTextOrigin(KXField *field, int32_t *x, int32_t *y)
{
    *x = field->rect.x + field->borderWidth + field->leftMargin - field->hScroll - 2;
    *y = field->rect.y + field->borderWidth - 6;
}

// A fixedHeight of 0 means the lines keep their own heights. All vertical sums go through here, so
// that hit testing, paging and caret moves agree on where a line lies.
int32_t KXFieldLines::LineHeight(const KXLayoutLine &line) const
{
    return fixedHeight != 0 ? fixedHeight : line.GetHeight();
}

// Expects an entry whose lineX is still empty, since the x values are appended and must match the
// lines one to one. A hidden paragraph keeps height 0 and no lines, so it takes no room but still
// holds its place in the offsets.
void KXFieldLines::LayOut(KXParagraphLines &lines, int32_t wrapWidth)
{
    KXParagraph *paragraph = lines.paragraph;
    KXParagraph *first = field->paragraphs;
    lines.topInset = paragraph->GetTopInset(first);
    lines.height = 0;
    lines.width = 0;
    if (paragraph->IsHidden())
        return;
    int32_t firstWidth = 1, otherWidth = 1;
    paragraph->GetFlowWidths(wrapWidth, &firstWidth, &otherWidth);
    // The cache is made on the first layout and stays with the field. If it can't be allocated,
    // the paragraph is flowed directly, so low memory costs no lines.
    if (field->flowCache == nullptr)
        field->flowCache = new (std::nothrow) KXFlowCache;
    if (field->flowCache != nullptr)
        field->flowCache->FlowLines(measure, paragraph, float(firstWidth), float(otherWidth),
                                    paragraph->GetDontWrap(), lines.lines);
    else
        KXParagraphFlowLines(measure, paragraph, float(firstWidth), float(otherWidth), paragraph->GetDontWrap(),
                             lines.lines);
    int32_t indent = paragraph->GetFirstIndent();
    bool list = paragraph->GetListStyle() != 0 && paragraph->HasAttributes();
    int32_t insets = paragraph->GetLeftInset() + paragraph->GetRightInset();
    int32_t height = lines.topInset;
    for (size_t i = 0; i < lines.lines.size(); i++) {
        const KXLayoutLine &line = lines.lines[i];
        // Set afresh for each line, because GetLineOffset is handed a pointer to it.
        float available = float(wrapWidth - insets);
        float x = float(paragraph->GetLeftInset()) + paragraph->GetLineOffset(&available, i == 0, line.GetExactWidth());
        lines.lineX.push_back(x);
        int32_t extra = list ? paragraph->GetLabelIndent() : i == 0 ? std::max(indent, 0) : std::max(-indent, 0);
        lines.width = std::max(lines.width, int32_t(line.GetWidth()) + extra + insets);
        height += LineHeight(line);
    }
    assert(lines.lineX.size() == lines.lines.size() && "a laid-out line has no x, or an x no line");
    lines.height = height + paragraph->GetBottomInset(first);
}

// Keeps lines just for the part between top and bottom, measured like a paragraph's top, from
// originY. The limits are put back afterwards, since INT32_MIN and INT32_MAX together tell Build
// to lay out the whole text.
bool KXFieldLines::BuildView(int32_t top, int32_t bottom)
{
    viewTop = top;
    viewBottom = bottom;
    bool built = Build();
    viewTop = INT32_MIN;
    viewBottom = INT32_MAX;
    return built;
}

bool KXFieldLines::BuildExtent(bool widths)
{
    // The empty window at INT32_MIN + 1 lies above all the text and differs from the limits that
    // mean the whole text. Paragraphs therefore count as out of view and Build mainly yields
    // totals. With everyWidth set, QuickHeight refuses, so that each width is measured.
    everyWidth = widths;
    bool built = BuildView(INT32_MIN + 1, INT32_MIN + 1);
    everyWidth = false;
    return built;
}

// Gives the height of an unwrapped plain paragraph without flowing it: the two insets and one
// fixed line height. With insets of 2 and 3 and a line of 16 that is 21. The height is set only
// when the answer is true.
bool KXFieldLines::QuickHeight(KXParagraph *paragraph, int32_t *height)
{
    // The sideways scroll limit, a horizontal scrollbar and the ruled
    // lines of a field scrolled sideways need every paragraph's width;
    // styled text may reach deeper below its lines than the field's font
    // does.
    if (fixedHeight == 0 || paragraph->HasAttributes() || !paragraph->IsPlainText() || !paragraph->GetDontWrap() ||
        everyWidth || field->hScroll != 0 || (field->flags & KXfieldflaghscrollbar) != 0)
        return false;
    *height = paragraph->GetTopInset(field->paragraphs) + fixedHeight + paragraph->GetBottomInset(field->paragraphs);
    return true;
}

bool KXFieldLines::Build()
{
    // Emptied before the checks, so after a failed Build the lookups find no paragraphs rather
    // than those of an earlier layout.
    paragraphs.clear();
    if (field->openCount == 0 || field->paragraphs == nullptr)
        return false;
    GetTextOrigin(field, &originX, &originY);
    fixedHeight = (field->flags & KXfieldflagfixedlineheight) ? field->GetTextHeight() : 0;
    int32_t wrapWidth = GetWrapWidth(field);
    // Scrolling enters here: with a top margin of 8 and vScroll at 50 the first paragraph starts
    // at -42.
    int32_t top = field->topMargin - field->vScroll;
    uint32_t offset = 0;
    textWidth = textHeight = 0;
    KXParagraph *paragraph = field->paragraphs;
    fixedAscent = fixedDescent = 0;
    bool whole = viewTop == INT32_MIN && viewBottom == INT32_MAX;
    bool plainDescentKnown = false;
    if (!whole) {
        // The paragraphs form a ring, so the count ends on coming back to the first. Knowing the
        // count lets the vector be sized once instead of growing along the way.
        size_t count = 0;
        for (KXParagraph *each = field->paragraphs;;) {
            count++;
            each = static_cast<KXParagraph *>(each->Next());
            if (each == field->paragraphs)
                break;
        }
        paragraphs.reserve(count);
    }
    do {
        paragraphs.push_back(KXParagraphLines{paragraph, offset, top, 0, 0, 0, {}, {}});
        KXParagraphLines &laid = paragraphs.back();
        int32_t quick = 0;
        if (whole) {
            LayOut(laid, wrapWidth);
        } else if (QuickHeight(paragraph, &quick) && (top >= viewBottom || top + quick <= viewTop)) {
            // A paragraph passed over keeps its height and top inset, so those below it land in
            // the right place, but it has no lines and its width stays 0.
            laid.height = quick;
            laid.topInset = paragraph->GetTopInset(field->paragraphs);
            // The ruled rows sit on the deepest line of the whole text,
            // whatever part is in view: the plain lines passed over reach
            // as deep as one of them does, laid out once.
            if (!plainDescentKnown) {
                KXParagraphLines sample{paragraph, offset, top, 0, 0, 0, {}, {}};
                LayOut(sample, wrapWidth);
                for (const KXLayoutLine &line : sample.lines)
                    fixedDescent = std::max(fixedDescent, line.GetDescent());
                // Stays false when the sample gave no lines, so the next paragraph passed over is
                // tried instead.
                plainDescentKnown = !sample.lines.empty();
            }
        } else {
            LayOut(laid, wrapWidth);
            // The descents must be taken before the lines are dropped below, as the pass after the
            // loop sees only the lines that were kept.
            for (const KXLayoutLine &line : laid.lines)
                fixedDescent = std::max(fixedDescent, line.GetDescent());
            // Out of view: its lines are not kept, but for the last
            // paragraph's (the grid below the text follows its last line).
            if ((top >= viewBottom || top + laid.height <= viewTop) && paragraph->Next() != field->paragraphs) {
                // Swapping with an empty vector gives the memory back, which clearing need not do.
                std::vector<KXLayoutLine>().swap(laid.lines);
                std::vector<float>().swap(laid.lineX);
            }
        }
        top += paragraphs.back().height;
        textHeight += paragraphs.back().height;
        textWidth = std::max(textWidth, paragraphs.back().width);
        // The extra 1 is the break after the paragraph. Paragraphs of lengths 5 and 3 start at
        // offsets 0 and 6, and a third one would start at 10.
        offset += paragraph->GetLength() + 1u;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != field->paragraphs);
    if (fixedHeight != 0) {
        for (const KXParagraphLines &lines : paragraphs)
            for (const KXLayoutLine &line : lines.lines)
                fixedDescent = std::max(fixedDescent, line.GetDescent());
        // What the deepest descent leaves of the fixed height, never below 0: a height of 16 with
        // descents of 3 and 4 gives an ascent of 12.
        fixedAscent = uint16_t(std::max(0, int32_t(fixedHeight) - fixedDescent));
    }
    PublishTotals();
    return true;
}

// Build writes its totals back to the field, so even a build made just to answer a question
// updates them. The width is capped to fit 16 bits, the height is not. Paragraphs passed over by
// QuickHeight add nothing to the width.
void KXFieldLines::PublishTotals()
{
    field->textWidth = uint16_t(std::min(textWidth, 65535));
    field->textHeightTotal = textHeight;
    field->fixedLineHeight = fixedHeight;
}

// The offset of a break belongs to the paragraph before it. With lengths 5 and 3, offset 5 finds
// the first paragraph, 6 the second, and anything past the end the last. Null comes back only when
// nothing is laid out.
KXParagraphLines *KXFieldLines::FindParagraph(uint32_t offset)
{
    for (KXParagraphLines &lines : paragraphs)
        if (offset <= lines.offset + lines.paragraph->GetLength())
            return &lines;
    return paragraphs.empty() ? nullptr : &paragraphs.back();
}

size_t KXFieldLines::FindLine(const KXParagraphLines &lines, uint16_t index) const
{
    for (size_t i = 0; i < lines.lines.size(); i++)
        if (index < lines.lines[i].GetEnd())
            return i;
    return lines.lines.empty() ? 0 : lines.lines.size() - 1;
}

// Gives the top left of the character, not its baseline, with the origin included. Without
// paragraphs it gives the bare origin, and in a paragraph without lines the point where its text
// would start.
void KXFieldLines::GetCharPoint(uint32_t offset, int32_t *x, int32_t *y)
{
    *x = originX;
    *y = originY;
    KXParagraphLines *lines = FindParagraph(offset);
    if (lines == nullptr)
        return;
    *y += lines->top + lines->topInset;
    if (lines->lines.empty())
        return;
    // The inner minimum keeps the unsigned subtraction from wrapping around, and the outer one
    // holds the index at the paragraph's end.
    uint16_t index = uint16_t(std::min<uint32_t>(offset - std::min(offset, lines->offset), lines->paragraph->GetLength()));
    size_t n = FindLine(*lines, index);
    assert(n < lines->lineX.size() && "the line found has no x");
    for (size_t i = 0; i < n; i++)
        *y += LineHeight(lines->lines[i]);
    *x += int32_t(std::floor(lines->lineX[n] + lines->lines[n].GetCharX(measure, index)));
}

// Finds the paragraph by y, then the line, then the character by x. A point above the text falls
// on the first paragraph. One below it falls on the last, unless mustBeInside makes it a miss. The
// range is in field offsets, with the end exclusive.
bool KXFieldLines::LocateCharAtPoint(int32_t x, int32_t y, bool wholeLine, bool word, bool mustBeInside,
                                     bool includeBreak, uint32_t *start, uint32_t *end)
{
    *start = *end = 0;
    if (paragraphs.empty())
        return false;
    float tx = float(x - originX);
    int32_t ty = y - originY;
    size_t p = 0;
    while (p + 1 < paragraphs.size() && ty >= paragraphs[p].top + paragraphs[p].height)
        p++;
    KXParagraphLines &lines = paragraphs[p];
    if (mustBeInside && ty >= lines.top + lines.height)
        return false;
    bool last = p + 1 == paragraphs.size();
    bool listField = (field->flags & KXfieldflaglistbehavior) != 0;
    // The whole paragraph answers here, whatever x is, and no lines are needed. A list field
    // treats a word request this way too. The break is added only outside list fields and when
    // another paragraph follows.
    if (wholeLine || (word && listField)) {
        *start = lines.offset;
        *end = lines.offset + lines.paragraph->GetLength();
        if (includeBreak && !listField && !last)
            *end += 1;
        return true;
    }
    if (lines.lines.empty())
        return false;
    // The line at y, the last one below them.
    int32_t lineTop = lines.top + lines.topInset;
    size_t n = 0;
    while (n + 1 < lines.lines.size() && ty >= lineTop + LineHeight(lines.lines[n])) {
        lineTop += LineHeight(lines.lines[n]);
        n++;
    }
    assert(lines.lineX.size() == lines.lines.size() && "the lines and their x differ in number");
    const KXLayoutLine &line = lines.lines[n];
    float lx = tx - lines.lineX[n];
    // Unlike GetCaretAt, a point left or right of the line's text hits nothing.
    if (lx < 0 || lx >= line.GetExactWidth())
        return false;
    uint16_t index = line.GetCharAtX(measure, lx, true);
    KXParagraph *paragraph = lines.paragraph;
    uint16_t from = index, to = index;
    if (index >= paragraph->GetLength())
        return false;
    KXTextRun *run = paragraph->GetRuns()->FindRunAt(index);
    // Offsets count bytes, so the end moves on by the size of the character, which may be more
    // than 1.
    to = uint16_t(index + (run != nullptr ? run->NextCharSize(index) : 1));
    if (word) {
        if (KXUnicodeIsBlank(CharAt(paragraph, index))) {
            // A blank is no word: the range becomes empty, and the final test then reports a miss.
            to = from;
        } else {
            from = WordStart(paragraph, index);
            to = WordEnd(paragraph, index);
        }
    }
    *start = lines.offset + from;
    *end = lines.offset + to;
    return *end > *start;
}

// Always yields a position, where LocateCharAtPoint may miss. Points above or below the text go to
// the first or last line, and a paragraph without lines gives its start.
uint32_t KXFieldLines::GetCaretAt(int32_t x, int32_t y)
{
    if (paragraphs.empty())
        return 0;
    int32_t ty = y - originY;
    size_t p = 0;
    while (p + 1 < paragraphs.size() && ty >= paragraphs[p].top + paragraphs[p].height)
        p++;
    KXParagraphLines &lines = paragraphs[p];
    if (lines.lines.empty())
        return lines.offset;
    int32_t lineTop = lines.top + lines.topInset;
    size_t n = 0;
    while (n + 1 < lines.lines.size() && ty >= lineTop + LineHeight(lines.lines[n])) {
        lineTop += LineHeight(lines.lines[n]);
        n++;
    }
    assert(lines.lineX.size() == lines.lines.size() && "the lines and their x differ in number");
    float lx = float(x - originX) - lines.lineX[n];
    const KXLayoutLine &line = lines.lines[n];
    // At or left of the line's edge the caret goes to the line's start. MoveByLine relies on this
    // when it passes a far left x.
    return lines.offset + (lx <= 0 ? line.GetStart() : line.GetCharAtX(measure, lx, false));
}

// Finds the leftmost and rightmost x that the range reaches on its lines. Both are measured from
// originX, which the caller adds. The answer is false, with both at 0, when the range counts on no
// line.
bool KXFieldLines::GetRangeExtent(uint32_t start, uint32_t end, float *left, float *right)
{
    bool any = false;
    *left = *right = 0;
    for (KXParagraphLines &lines : paragraphs) {
        uint32_t length = lines.paragraph->GetLength();
        // The 1 counts the break as part of the paragraph: one at offset 6 of length 3 covers 6 to
        // 9, so a range starting at 9 still looks at it and one starting at 10 does not.
        if (lines.offset > end || lines.offset + length + 1 <= start)
            continue;
        assert(lines.lineX.size() == lines.lines.size() && "the lines and their x differ in number");
        for (size_t i = 0; i < lines.lines.size(); i++) {
            const KXLayoutLine &line = lines.lines[i];
            uint32_t a = lines.offset + line.GetStart(), b = lines.offset + line.GetEnd();
            // Empty lines count when the range starts on them.
            if (!(start < b || (line.GetStart() == line.GetEnd() && start == a)) || end < a || (end == a && a != b))
                continue;
            // The range is cut to the line and made relative to the paragraph, which is what
            // GetCharX expects: a range 8-30 on a line covering 6-12 of a paragraph at offset 6
            // becomes 2-6.
            uint16_t from = uint16_t(std::max(start, a) - lines.offset);
            uint16_t to = uint16_t(std::min(end, b) - lines.offset);
            // A range passing a line's end stops before its blanks there.
            if (end >= b) {
                const uint8_t *text = lines.paragraph->GetText();
                // Steps back a whole character at a time, since the byte before to may lie inside
                // a longer character. On a line of two letters and two one-byte blanks, to goes
                // from 4 to 3 to 2 and stops there.
                while (to > from) {
                    KXTextRun *run = lines.paragraph->GetRuns()->FindRunAt(uint16_t(to - 1));
                    uint16_t back = run != nullptr ? run->AlignToChar(uint16_t(to - 1), false) : uint16_t(to - 1);
                    if (run == nullptr || !run->IsBlankAt(text + back))
                        break;
                    to = back;
                }
            }
            float x0 = lines.lineX[i] + line.GetCharX(measure, from);
            float x1 = lines.lineX[i] + line.GetCharX(measure, to);
            // A range that takes in the start of a list paragraph also covers the label, which
            // stands left of the first line's text.
            if (i == 0 && from == 0 && lines.paragraph->HasAttributes() && lines.paragraph->GetListStyle() != 0)
                x0 -= float(lines.paragraph->GetLabelIndent());
            *left = any ? std::min(*left, x0) : x0;
            *right = any ? std::max(*right, x1) : x1;
            any = true;
        }
    }
    return any;
}

int32_t KXFieldLines::GetRangeHeight(uint32_t start, uint32_t end)
{
    int32_t x = 0, top = 0, bottom = 0;
    GetCharPoint(start, &x, &top);
    KXParagraphLines *lines = FindParagraph(end);
    if (lines == nullptr)
        return 0;
    GetCharPoint(end, &x, &bottom);
    if (!lines->lines.empty()) {
        uint16_t index = uint16_t(std::min<uint32_t>(end - std::min(end, lines->offset), lines->paragraph->GetLength()));
        bottom += LineHeight(lines->lines[FindLine(*lines, index)]);
    }
    return std::max(0, bottom - top);
}

// Lists where the paragraph's lines wrap, as indexes into the paragraph. It flows the paragraph
// directly instead of calling Build, so the field's totals and its flow cache stay untouched. The
// paragraph must not be null.
void KXFieldGetWrapEnds(KXField *field, KXParagraph *paragraph, std::vector<uint16_t> &ends)
{
    ends.clear();
    if (field == nullptr || field->openCount == 0 || field->paragraphs == nullptr || paragraph->IsHidden())
        return;
    // The paragraph has to be in the ring the field displays, since the widths and the measure
    // come from that field. For any other the list stays empty.
    bool shown = false;
    KXParagraph *each = field->paragraphs;
    do {
        shown = shown || each == paragraph;
        each = static_cast<KXParagraph *>(each->Next());
    } while (each != field->paragraphs);
    if (!shown)
        return;
    KXLayoutMeasure measure(field);
    int32_t firstWidth = 1, otherWidth = 1;
    paragraph->GetFlowWidths(KXFieldLines::GetWrapWidth(field), &firstWidth, &otherWidth);
    std::vector<KXLayoutLine> lines;
    KXParagraphFlowLines(measure, paragraph, float(firstWidth), float(otherWidth), paragraph->GetDontWrap(), lines);
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        uint16_t end = lines[i].GetEnd();
        // Only ends made by wrapping are listed. A line whose last character is 11 is left out,
        // and the loop stops before the last line, which ends with the paragraph.
        if (end > 0 && CharAt(paragraph, StepChar(paragraph, end, false)) == 11)
            continue;
        ends.push_back(end);
    }
}

// ---- the formatted properties and what lies at a point ---------------------------------

int KXField::GetFormattedProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXFieldLines lines(this);
    // A part other than 0 must have the very paragraphs now displayed, as only those can be laid
    // out here. Otherwise, or in a closed field, the answer stays 0.
    bool open = (part == 0 || PeekCardParagraphs(part) == paragraphs) && lines.Build();
    int32_t answer = 0;
    if (open && property == KXpropertyformattedwidth) {
        // The width of the rect that would just hold the text: margins, text, and what border,
        // shadow and scrollbar take, found as rect less content. With margins of 8 each, text of
        // 100, a rect of 200 and a content width of 184 that is 132. A wrapping field then leaves
        // its vertical scrollbar out again.
        answer = leftMargin + rightMargin + lines.GetTextWidth() + rect.width - KXFieldLines::GetContentWidth(this);
        if ((flags & KXfieldflagvscrollbar) && !(flags & KXfieldflagdontwrap))
            answer -= VScrollbarWidth(this);
    } else if (open) {
        answer = topMargin + bottomMargin + rect.height + lines.GetTextHeight() -
                 KXFieldLines::GetContentHeight(this) - 6;
    }
    value.SetInteger(answer);
    return 1;
}

// Splits the laid-out lines into pages as high as the content. Take a height of 100 and one
// paragraph of five lines, each 30 high and 10 long, without insets: three lines fit, then two.
// The heights read 90 and 60, the ranges 1,30 and 31,51, one page to a line. The last 1 is the
// paragraph's break.
int KXField::GetPagesProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXFieldLines lines(this);
    bool open = (part == 0 || PeekCardParagraphs(part) == paragraphs) && lines.Build();
    std::string out;
    bool ranges = property == KXfieldpropertypageranges;
    int32_t full = uint16_t(KXFieldLines::GetContentHeight(this));
    int32_t remaining = full;
    uint32_t count = 0, pageStart = 1;
    bool listed = false;
    // One page: its height, or its first and last position.
    auto list = [&](int32_t height) {
        out += listed ? "\n" : "";
        out += ranges ? std::to_string(pageStart) + "," + std::to_string(count) : std::to_string(height);
        listed = true;
        pageStart = count + 1;
    };
    // Looped over when nothing is laid out. No page is listed then, and the answer is empty text.
    std::vector<KXParagraphLines> none;
    for (KXParagraphLines &paragraph : open ? lines.GetParagraphs() : none) {
        int32_t linesHeight = 0;
        for (const KXLayoutLine &line : paragraph.lines)
            linesHeight += lines.LineHeight(line);
        // Worked out as what the top inset and the lines leave of the height. The floor of 0
        // matters for a hidden paragraph, whose height is 0 though its top inset may not be.
        int32_t bottomInset = std::max(0, paragraph.height - paragraph.topInset - linesHeight);
        size_t next = 0;
        int32_t y = remaining - paragraph.topInset;
        for (;;) {
            // The lines from next on that still fit on the page.
            size_t i = next;
            for (; i < paragraph.lines.size(); i++) {
                int32_t height = lines.LineHeight(paragraph.lines[i]);
                if (y < height)
                    break;
                y -= height;
                count += uint32_t(paragraph.lines[i].GetEnd() - paragraph.lines[i].GetStart());
            }
            if (i == paragraph.lines.size()) {
                // A bottom inset that does not fit is cut off at the page's end rather than
                // carried over to the next page.
                remaining = std::max(0, y - bottomInset);
                count++;
                break;
            }
            remaining = y;
            // Nothing was placed on a fresh page, so trying again would never end. This also
            // covers a content height of 0, where no line fits.
            if (remaining == full) {
                // A line taller than a page: the whole paragraph is a page
                // of its own.
                for (; i < paragraph.lines.size(); i++)
                    count += uint32_t(paragraph.lines[i].GetEnd() - paragraph.lines[i].GetStart());
                count++;
                list(paragraph.height);
                remaining = full;
                break;
            }
            // The page ends before the line that does not fit, which starts
            // the next one.
            list(full - remaining);
            remaining = y = full;
            next = i;
        }
    }
    // The last page is still open. If it is the only one it counts with the full height, otherwise
    // with just the part used.
    if (remaining != full)
        list(listed ? full - remaining : full);
    return value.CopyText(out.data(), uint32_t(out.size())) ? 1 : 0;
}

// Takes character positions, not offsets. When the field can't be laid out, the rectangle reads as
// zeros and the other properties are empty.
int KXField::GetFormattedChunkProp(uint32_t property, KXWorkValue &value, uint32_t start, uint32_t end)
{
    KXFieldLines lines(this);
    if (!lines.Build()) {
        if (property == KXpropertyformattedrect)
            value.SetStaticCString("0,0,0,0");
        else
            value.Clear();
        return 1;
    }
    // An end before the start is raised to the start, so the range is never reversed.
    uint32_t from = OffsetOfChar(start), to = OffsetOfChar(std::max(start, end));
    int32_t originX = 0, originY = 0;
    KXFieldLines::GetTextOrigin(this, &originX, &originY);
    float left = 0, right = 0;
    bool any = lines.GetRangeExtent(from, to, &left, &right);
    int32_t x = 0, top = 0;
    lines.GetCharPoint(from, &x, &top);
    int32_t height = lines.GetRangeHeight(from, to);
    // The extent is measured from originX, so that is added here, while top already has the origin
    // from GetCharPoint.
    int32_t leftX = any ? originX + int32_t(std::floor(left)) : 0;
    int32_t width = any ? int32_t(std::ceil(right - left)) : 0;
    switch (property) {
    case KXpropertyformattedleft: value.SetInteger(leftX); return 1;
    case KXpropertyformattedwidth: value.SetInteger(width); return 1;
    case KXpropertyformattedtop: value.SetInteger(top); return 1;
    case KXpropertyformattedheight: value.SetInteger(height); return 1;
    default: {
        // Rounded outward on its own, so the rectangle can be wider than the formatted width: with
        // originX at 0, left at 10.6 and right at 20.4 it runs from 10 to 21, while the width is
        // 10.
        int32_t rightX = any ? originX + int32_t(std::ceil(right)) : 0;
        return value.Format("%d,%d,%d,%d", int(leftX), int(top), int(rightX), int(top + height)) ? 1 : 0;
    }
    }
}

// Takes a text offset, not a character number. The value stays empty when the field can't be laid
// out.
void KXField::FormatCharLoc(KXWorkValue &value, uint32_t offset)
{
    value.Clear();
    KXFieldLines lines(this);
    if (!lines.Build())
        return;
    int32_t x = 0, y = 0;
    lines.GetCharPoint(offset, &x, &y);
    value.Format("%d,%d", int(x), int(y));
}

bool KXField::LocateTextAt(int32_t x, int32_t y, uint8_t form, uint32_t *start, uint32_t *end)
{
    KXFieldLines lines(this);
    if (!lines.Build())
        return false;
    // Forms that are neither line nor word find a single character. A point below the text is a
    // miss, and a line is found without its break.
    bool line = form == KXfieldatline;
    bool word = form == KXfieldatchunk || form == KXfieldattext;
    return lines.LocateCharAtPoint(x, y, line, word, true, false, start, end);
}

void KXField::DescribeTextAt(int32_t x, int32_t y, uint8_t form, KXWorkValue &value)
{
    value.Clear();
    uint32_t start = 0, end = 0;
    if (!LocateTextAt(x, y, form, &start, &end))
        return;
    // The chunk forms are written with character numbers, so the offsets are converted for them,
    // while GetRangeText takes the offsets as they are.
    uint32_t first = CharOfOffset(start), last = CharOfOffset(end);
    switch (form) {
    case KXfieldatline: FormatLineChunk(value, first, last); return;
    case KXfieldatcharchunk:
    case KXfieldatchunk: FormatCharChunk(value, first, last); return;
    default: GetRangeText(start, end, value); return;
    }
}

KXField *KXclickfield = nullptr;


namespace {

// The column up and down moves aim at while they follow one another.
struct RememberedColumn {
    // The x counts only while both field and offset match the caret. The field is compared here
    // but never followed, so the entry does no harm once that field is gone.
    KXField *field = nullptr;
    uint32_t offset = 0;
    int32_t x = 0;
};
RememberedColumn gColumn;

enum : uint8_t {
    // The first four must stay in one unbroken run, because KXFieldMoveByLine tells vertical moves
    // by the range from line up to page down.
    kActionLineUp = 28,
    kActionLineDown = 29,
    kActionPageUp = 30,
    kActionPageDown = 31,
    kActionLineStart = 32,
    kActionLineEnd = 33,
    kActionLineStartToo = 34,
    kActionLineEndToo = 38,
};

}  // namespace

// Turns each move into a point and lets GetCaretAt find the position there. Without a selection in
// the field, or without a layout, it returns false and changes nothing.
bool KXFieldMoveByLine(KXField *field, uint8_t action)
{
    uint32_t start = 0, end = 0;
    KXFieldLines lines(field);
    if (!field->GetSelectedRange(false, &start, &end, false) || !lines.Build())
        return false;
    bool extend = (KXmodifiers & KXkeymodifiershift) != 0;
    // Moves up or to a line's start begin at the selection's start, the others at its end.
    uint32_t caret = start;
    if (action == kActionLineDown || action == kActionPageDown || action == kActionLineEnd ||
        action == kActionLineEndToo)
        caret = end;
    int32_t x = 0, y = 0;
    lines.GetCharPoint(caret, &x, &y);
    KXParagraphLines *paragraph = lines.FindParagraph(caret);
    int32_t height = 0;
    if (paragraph != nullptr && !paragraph->lines.empty()) {
        uint16_t index = uint16_t(std::min<uint32_t>(caret - paragraph->offset, paragraph->paragraph->GetLength()));
        height = lines.LineHeight(paragraph->lines[lines.FindLine(*paragraph, index)]);
    }
    bool vertical = action >= kActionLineUp && action <= kActionPageDown;
    if (vertical) {
        // The remembered x holds only if the caret is still where the last vertical move left it.
        // Going down from x 120 through a line ending at 40, the next move aims at 120 again
        // rather than at 40.
        if (gColumn.field == field && gColumn.offset == caret)
            x = gColumn.x;
        else
            gColumn.x = x;
    }
    // A page is the content height less the caret's line, so one line stays in sight: 200 with a
    // line of 16 moves by 184. The floor of 1 keeps a very low field moving in the right
    // direction.
    int32_t page = std::max(1, KXFieldLines::GetContentHeight(field) - height);
    switch (action) {
    // The y is the top of the caret's line, so a few pixels above it lie in the line before, and
    // the line's height plus a few in the next. At the first or last line GetCaretAt keeps to that
    // line.
    case kActionLineUp: y -= 4; break;
    case kActionLineDown: y += height + 4; break;
    case kActionPageUp: y -= page; break;
    case kActionPageDown: y += page; break;
    case kActionLineStart:
    // An x far outside the text makes GetCaretAt settle on the line's start or end, while y keeps
    // it on the same line.
    case kActionLineStartToo: x = INT16_MIN; break;
    case kActionLineEnd:
    case kActionLineEndToo: x = INT16_MAX; break;
    default: return false;
    }
    uint32_t target = lines.GetCaretAt(x, y);
    // The end of the selection that stays put when shift is held. For a selection 5-9, moving down
    // to 20 keeps 5 and selects 5-20, and moving up to 2 keeps 9 and selects 2-9.
    uint32_t anchor = caret == start ? end : start;
    if (extend)
        field->SelectRange(std::min(anchor, target), std::max(anchor, target), false, true);
    else
        field->SelectRange(target, target, false, true);
    // A move to a line's start or end forgets the column, so the next vertical move starts from
    // the caret's own x.
    gColumn.field = vertical ? field : nullptr;
    gColumn.offset = target;
    return true;
}
