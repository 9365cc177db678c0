// The text selection of a field: a range of text offsets held by the
// displayed paragraphs (each paragraph's part of it, the first and last
// selected paragraphs and the cursor paragraph), the active field that
// holds it, and the chunk descriptions of a range.
//
// Text offsets count the bytes of each paragraph plus one for each
// paragraph break; a UTF-16 character takes two bytes, so chunk
// expressions, which count characters, convert between the two.
#include "text/txt_field.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_unicode.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "script/scr_workvalue.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Calls the routine with each displayed paragraph and its first text
// offset, in order, until it answers false.
template <typename Routine> void KXFieldEachParagraph(KXParagraph *ring, Routine routine)
{
    if (ring == nullptr)
        return;
    uint32_t offset = 0;
    KXParagraph *p = ring;
    do {
        if (!routine(p, offset))
            return;
        offset += uint32_t(p->GetLength()) + 1;
        p = static_cast<KXParagraph *>(p->Next());
    } while (p != ring);
}

// Whether the paragraph shows selected text (a range that is not empty, or
// a selection running over its start or its end).
bool KXParagraphShowsSelection(const KXParagraph *p)
{
    return (p->stateBits & (KXparagraphselectedfromstart | KXparagraphselectedtoend)) != 0 ||
           (p->selectionStart != KXparagraphnoindex && p->selectionEnd != KXparagraphnoindex &&
            p->selectionEnd > p->selectionStart);
}

// The text offsets from the start of the first to the end of the last
// paragraph of the ring that shows selected text: what a hilite covers on
// the screen, whatever range the field keeps. False when none shows any.
bool KXFieldMarkedSpan(KXParagraph *ring, uint32_t *start, uint32_t *end)
{
    bool any = false;
    KXFieldEachParagraph(ring, [&](KXParagraph *p, uint32_t offset) {
        if (KXParagraphShowsSelection(p)) {
            if (!any)
                *start = offset;
            *end = offset + p->GetLength();
            any = true;
        }
        return true;
    });
    return any;
}

// The field's cursor paragraph and its cursor become those of a text
// offset.
void KXFieldSetCursorAt(KXField *field, uint32_t offset)
{
    KXParagraph *paragraphs = field->paragraphs;
    KXFieldEachParagraph(paragraphs, [&](KXParagraph *p, uint32_t start) {
        uint32_t length = p->GetLength();
        if (offset > start + length && p->Next() != paragraphs)
            return true;
        field->cursorParagraph = p;
        p->cursor = uint16_t(std::min(offset - std::min(offset, start), length));
        return false;
    });
}

// The field's cursor goes back to the text at the point the caret at a
// text offset is drawn at (to the offset itself when it is out of view).
void KXFieldRestoreCursorPoint(KXField *field, uint32_t caret)
{
    if (field->openCount == 0) {
        KXFieldSetCursorAt(field, caret);
        return;
    }
    // The caret's point on the card, from the lines in view: the text at
    // that point takes the cursor again.
    KXRectangle text = field->GetTextRect();
    int32_t originX = 0, originY = 0;
    KXFieldLines::GetTextOrigin(field, &originX, &originY);
    KXFieldLines lines(field);
    KXParagraphLines *paragraph = nullptr;
    if (lines.BuildView(text.y - originY, int32_t(text.y) + text.height - originY))
        paragraph = lines.FindParagraph(caret);
    if (paragraph == nullptr || paragraph->lines.empty()) {
        KXFieldSetCursorAt(field, caret);
        return;
    }
    int32_t x = 0, y = 0;
    lines.GetCharPoint(caret, &x, &y);
    KXFieldSetCursorAt(field, lines.GetCaretAt(x, y));
}

}  // namespace

// The characters of a paragraph's first bytes.
uint32_t KXParagraphCharsBefore(KXParagraph *p, uint32_t bytes)
{
    KXTextRun *runs = p->GetRuns();
    if (runs == nullptr)
        return bytes;
    uint32_t chars = 0;
    KXTextRun *run = runs;
    do {
        if (run->GetStart() >= bytes)
            break;
        uint32_t inside = std::min<uint32_t>(run->GetEnd(), bytes) - run->GetStart();
        chars += run->IsUnicode() ? inside / 2 : inside;
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != runs);
    return chars;
}

namespace {

// The byte of a paragraph at which its character number chars starts
// (its length when beyond).
uint32_t KXParagraphBytesOfChars(KXParagraph *p, uint32_t chars)
{
    KXTextRun *runs = p->GetRuns();
    if (runs == nullptr)
        return std::min<uint32_t>(chars, p->GetLength());
    KXTextRun *run = runs;
    do {
        uint32_t count = run->GetCharCount();
        if (chars < count)
            return run->GetStart() + chars * run->GetUnitSize();
        chars -= count;
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != runs);
    return p->GetLength();
}

// Appends the bytes from..to of a paragraph as native text: UTF-16 runs
// become their native equivalents.
void KXParagraphAppendText(KXParagraph *p, uint32_t from, uint32_t to, std::string *text)
{
    const uint8_t *bytes = p->GetText();
    KXTextRun *runs = p->GetRuns();
    if (runs == nullptr) {
        text->append(reinterpret_cast<const char *>(bytes) + from, to - from);
        return;
    }
    KXTextRun *run = runs;
    do {
        uint32_t a = std::max<uint32_t>(from, run->GetStart());
        uint32_t b = std::min<uint32_t>(to, run->GetEnd());
        if (a < b && run->IsUnicode()) {
            std::vector<uint16_t> units;
            for (uint32_t i = a; i + 2 <= b; i += 2) {
                uint16_t unit;
                std::memcpy(&unit, bytes + i, 2);
                units.push_back(unit);
            }
            char *native = nullptr;
            if (KXUnicodeToWindows1252(units.data(), uint32_t(units.size()), &native) && native != nullptr) {
                text->append(native);
                KXCStringFree(native);
            }
        } else if (a < b) {
            text->append(reinterpret_cast<const char *>(bytes) + a, b - a);
        }
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != runs);
}

}  // namespace

uint32_t KXField::CountTextOffsets()
{
    uint32_t total = 0;
    KXFieldEachParagraph(paragraphs, [&](KXParagraph *p, uint32_t) {
        total += uint32_t(p->GetLength()) + 1;
        return true;
    });
    return total;
}

uint32_t KXField::OffsetOfChar(uint32_t chars)
{
    uint32_t answer = 0;
    KXFieldEachParagraph(paragraphs, [&](KXParagraph *p, uint32_t offset) {
        uint32_t count = KXParagraphCharsBefore(p, p->GetLength());
        if (chars <= count) {
            answer = offset + KXParagraphBytesOfChars(p, chars);
            return false;
        }
        chars -= count + 1;
        answer = offset + p->GetLength();
        return true;
    });
    return answer;
}

uint32_t KXField::CharOfOffset(uint32_t offset)
{
    uint32_t chars = 0;
    KXFieldEachParagraph(paragraphs, [&](KXParagraph *p, uint32_t start) {
        uint32_t length = p->GetLength();
        if (offset <= start + length) {
            chars += KXParagraphCharsBefore(p, offset - start);
            return false;
        }
        chars += KXParagraphCharsBefore(p, length) + 1;
        return true;
    });
    return chars;
}

void KXField::ForgetSelectionMarks()
{
    KXFieldEachParagraph(paragraphs, [](KXParagraph *p, uint32_t) {
        p->selectionStart = p->selectionEnd = p->selectionAnchor = KXparagraphnoindex;
        p->stateBits &= uint8_t(~(KXparagraphselectedfromstart | KXparagraphselectedtoend));
        return true;
    });
    selectionStartParagraph = selectionEndParagraph = nullptr;
}

void KXField::RedrawTextBand(KXFieldLines &lines, uint32_t start, uint32_t end)
{
    assert(start <= end);
    KXParagraphLines *first = lines.FindParagraph(start);
    KXParagraphLines *last = lines.FindParagraph(end);
    if (first == nullptr || last == nullptr) {
        Redraw();
        return;
    }
    int32_t originX = 0, originY = 0;
    KXFieldLines::GetTextOrigin(this, &originX, &originY);
    // Across the whole width the text shows over.
    KXRectangle text = GetShownTextRect();
    KXRectangle band = KXRectangleFromEdges(text.x, int64_t(originY) + first->top, int64_t(text.x) + text.width,
                                            int64_t(originY) + last->top + last->height);
    band = KXRectangleIntersect(band, text);
    if (!KXRectangleIsEmpty(band))
        RedrawRect(band);
}

void KXField::RedrawTextBand(uint32_t start, uint32_t end)
{
    if (openCount == 0)
        return;
    KXRectangle text = GetTextRect();
    int32_t originX = 0, originY = 0;
    KXFieldLines::GetTextOrigin(this, &originX, &originY);
    // Only the paragraphs in view need their lines; the others keep their
    // places.
    KXFieldLines lines(this);
    if (!lines.BuildView(text.y - originY, int32_t(text.y) + text.height - originY)) {
        Redraw();
        return;
    }
    RedrawTextBand(lines, start, end);
}

void KXField::ClearSelection(bool forget, bool release)
{
    // The window system's selection goes with the active field's.
    if (release && KXactivefield == this)
        KXFieldSelectionRelease();
    // A list field keeps its hilited lines.
    bool list = (flags & KXfieldflaglistbehavior) != 0;
    uint32_t markStart = 0, markEnd = 0;
    bool marked = !list && KXFieldMarkedSpan(paragraphs, &markStart, &markEnd);
    // The caret stood at the selection's end: a selection over several
    // paragraphs gives it back the point it was drawn at, one inside a
    // paragraph leaves it at its place there.
    bool several = !list && cursorParagraph != nullptr && selectionStartParagraph != nullptr &&
                   selectionEndParagraph != nullptr && selectionStartParagraph != selectionEndParagraph;
    uint32_t caret = 0, ignored = 0;
    bool placed = !list && cursorParagraph != nullptr && GetSelectedRange(false, &ignored, &caret, true);
    if (!list)
        ForgetSelectionMarks();
    selectionStartParagraph = selectionEndParagraph = nullptr;
    if (several && placed)
        KXFieldRestoreCursorPoint(this, caret);
    else if (placed)
        KXFieldSetCursorAt(this, caret);
    // The hilite goes from the screen with the selection: the paragraphs
    // it lay in are drawn again.
    if (marked)
        RedrawTextBand(markStart, markEnd);
    // A field that lost the focus stops being the active field too.
    if ((forget || (state & KXfieldstatefocused) == 0) && KXactivefield == this) {
        KXactivefield = nullptr;
        state &= ~KXfieldstatefocused;
        HideCursor();
    }
}

void KXField::SelectRange(uint32_t start, uint32_t end, bool, bool)
{
    if (openCount == 0 || (flags & KXobjectflagtraversal) == 0 || paragraphs == nullptr)
        return;
    if (KXactivefield != nullptr && KXactivefield != this)
        KXactivefield->ClearSelection(true, true);
    ClearSelection(false, false);
    MarkSelection(start, end);
    // The new hilite shows on the screen (the caret alone redraws itself).
    uint32_t markStart = 0, markEnd = 0;
    if ((flags & KXfieldflaglistbehavior) != 0 || KXFieldMarkedSpan(paragraphs, &markStart, &markEnd))
        Redraw();
    PlaceCursor();
}

void KXField::MoveSelection(KXFieldLines &lines, uint32_t start, uint32_t end)
{
    uint32_t oldStart = 0, oldEnd = 0;
    if (KXactivefield != this || (flags & KXfieldflaglistbehavior) != 0 || openCount == 0 ||
        !GetSelectedRange(false, &oldStart, &oldEnd, false)) {
        SelectRange(start, end, false, true);
        return;
    }
    if (end < start)
        end = start;
    // The hilite the paragraphs show may reach beyond the range the field
    // keeps (a selection brought back with its card): all of it goes.
    uint32_t markStart = 0, markEnd = 0;
    KXParagraphLines *first = lines.FindParagraph(oldStart), *last = lines.FindParagraph(oldEnd);
    bool stray = KXFieldMarkedSpan(paragraphs, &markStart, &markEnd) && first != nullptr && last != nullptr &&
                 (markStart < first->offset || markEnd > last->offset + last->paragraph->GetLength());
    ForgetSelectionMarks();
    MarkSelection(start, end);
    if (stray)
        RedrawTextBand(lines, markStart, markEnd);
    // What changed lies where the old and the new range differ: at most two
    // spans, each redrawn with the paragraphs it touches.
    uint32_t spans[2][2];
    if (oldEnd <= start || end <= oldStart || oldStart == oldEnd || start == end) {
        spans[0][0] = oldStart, spans[0][1] = oldEnd;
        spans[1][0] = start, spans[1][1] = end;
    } else {
        spans[0][0] = std::min(oldStart, start), spans[0][1] = std::max(oldStart, start);
        spans[1][0] = std::min(oldEnd, end), spans[1][1] = std::max(oldEnd, end);
    }
    for (const auto &span : spans)
        if (span[0] < span[1])
            RedrawTextBand(lines, span[0], span[1]);
    PlaceCursor();
}

void KXField::MarkSelection(uint32_t start, uint32_t end)
{
    KXactivefield = this;
    state |= KXfieldstatefocused;
    if (end < start)
        end = start;
    KXFieldEachParagraph(paragraphs, [&](KXParagraph *p, uint32_t offset) {
        uint32_t length = p->GetLength();
        bool last = p->Next() == paragraphs;
        // The paragraph holding the start, or the last one when the start
        // lies beyond the text.
        if (selectionStartParagraph == nullptr && (start <= offset + length || last)) {
            selectionStartParagraph = p;
            uint32_t from = std::min(start > offset ? start - offset : 0, length);
            p->selectionStart = uint16_t(from);
        } else if (selectionStartParagraph != nullptr) {
            p->selectionStart = 0;
            p->stateBits |= KXparagraphselectedfromstart;
        } else {
            return true;
        }
        uint32_t to = end > offset ? std::min(end - offset, length) : 0;
        p->selectionEnd = uint16_t(std::max<uint32_t>(to, p->selectionStart));
        p->selectionAnchor = p->selectionStart;
        cursorParagraph = selectionEndParagraph = p;
        if (end > offset + length && !last) {
            p->stateBits |= KXparagraphselectedtoend;
            return true;
        }
        return false;
    });
    // A list field hilites every line the range reaches, and only those.
    if ((flags & KXfieldflaglistbehavior) != 0 && selectionStartParagraph != nullptr) {
        UnhiliteAllLines();
        KXParagraph *p = selectionStartParagraph;
        for (;;) {
            p->selectionStart = p->selectionEnd = p->selectionAnchor = KXparagraphnoindex;
            p->stateBits |= KXparagraphselectedfromstart | KXparagraphselectedtoend;
            if (p == selectionEndParagraph || p->Next() == paragraphs)
                break;
            p = static_cast<KXParagraph *>(p->Next());
        }
    }
}

bool KXField::GetSelectedRange(bool wholeParagraphs, uint32_t *start, uint32_t *end, bool anyway)
{
    if (paragraphs == nullptr)
        return false;
    // A list field's selection is its hilited lines, focused or not.
    if ((flags & KXfieldflaglistbehavior) != 0)
        return GetHilitedRange(wholeParagraphs, start, end);
    if (KXactivefield != this && !anyway)
        return false;
    KXParagraph *first = selectionStartParagraph != nullptr ? selectionStartParagraph : cursorParagraph;
    KXParagraph *last = selectionEndParagraph != nullptr ? selectionEndParagraph : first;
    if (first == nullptr)
        first = last = paragraphs;
    // Defined even when the last paragraph comes before the first.
    *start = *end = 0;
    bool found = false;
    KXFieldEachParagraph(paragraphs, [&](KXParagraph *p, uint32_t offset) {
        bool isLastOfText = p->Next() == paragraphs;
        if (p == first) {
            uint32_t from = p->selectionStart == KXparagraphnoindex ? p->cursor : p->selectionStart;
            *start = offset + (wholeParagraphs ? 0 : std::min<uint32_t>(from, p->GetLength()));
        }
        if (p == last) {
            uint32_t to = p->selectionEnd == KXparagraphnoindex ? p->cursor : p->selectionEnd;
            if (wholeParagraphs)
                *end = offset + p->GetLength() + (isLastOfText ? 0 : 1);
            else
                *end = offset + std::min<uint32_t>(to, p->GetLength());
            found = true;
            return false;
        }
        return true;
    });
    if (found && *end < *start)
        *end = *start;
    return found;
}

void KXField::GetRangeText(uint32_t start, uint32_t end, KXWorkValue &value)
{
    std::string text;
    KXFieldEachParagraph(paragraphs, [&](KXParagraph *p, uint32_t offset) {
        uint32_t length = p->GetLength();
        if (offset + length + 1 <= start)
            return true;
        if (offset >= end)
            return false;
        uint32_t from = start > offset ? start - offset : 0;
        uint32_t to = std::min(end - offset, length);
        if (from < to)
            KXParagraphAppendText(p, from, to, &text);
        if (end > offset + length && p->Next() != paragraphs)
            text += '\n';
        return true;
    });
    value.CopyText(text.data(), uint32_t(text.size()));
}

// Describes the selection as a character chunk, a line chunk or its text;
// empty when the field has none (see GetSelectedRange).
void KXField::DescribeSelection(KXWorkValue &value, uint8_t form)
{
    // A closed list field's selection is the lines hilited on its card.
    KXFieldClosedLines closed(this);
    uint32_t start, end;
    if (!GetSelectedRange(false, &start, &end, false))
        value.Clear();
    else if (form == KXfieldselectiontext && (flags & KXfieldflaglistbehavior) != 0)
        GetHilitedText(value);
    else if (form == KXfieldselectionchars)
        FormatCharChunk(value, CharOfOffset(start), CharOfOffset(end));
    else if (form == KXfieldselectionlines)
        FormatLineChunk(value, CharOfOffset(start), CharOfOffset(end));
    else
        GetRangeText(start, end, value);
}

void KXField::GetSelectedChunk(KXWorkValue &value)
{
    DescribeSelection(value, KXfieldselectionchars);
}

void KXField::GetSelectedLine(KXWorkValue &value)
{
    DescribeSelection(value, KXfieldselectionlines);
}

void KXField::GetSelectedLoc(KXWorkValue &value)
{
    uint32_t start, end;
    if (!GetSelectedRange(false, &start, &end, false))
        value.Clear();
    else
        FormatCharLoc(value, start);
}

void KXField::GetSelectedText(KXWorkValue &value)
{
    DescribeSelection(value, KXfieldselectiontext);
}

void KXField::Select()
{
    if (KXactivefield == this)
        ClearSelection(true, true);
    KXControl::Select();
}
