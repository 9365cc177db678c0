// The lines of a list field: a line is hilited when its paragraph is
// selected through. Presses and arrow keys choose lines as the field's
// multipleHilites, noncontiguousHilites and toggleHilites allow, scripts
// read and set the hilited lines, and the selection of a list field is
// made of its hilited lines.
#include "text/txt_field.h"

#include "foundation/fnd_number.h"
#include "objects/obj_keys.h"
#include "objects/obj_properties.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_workvalue.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_cardcontent.h"

#include <string>
#include <vector>

namespace {

const uint16_t kErrorHilitedLine = 201;

bool KXParagraphIsHilited(const KXParagraph *p)
{
    return (p->stateBits & (KXparagraphselectedfromstart | KXparagraphselectedtoend)) != 0;
}

void KXParagraphSetHilited(KXParagraph *p, bool on)
{
    const uint8_t bits = KXparagraphselectedfromstart | KXparagraphselectedtoend;
    p->stateBits = on ? uint8_t(p->stateBits | bits) : uint8_t(p->stateBits & ~bits);
    p->selectionStart = p->selectionEnd = KXparagraphnoindex;
}

// Calls the routine with each paragraph, its 1-based number and its first
// text offset.
template <typename Routine> void KXFieldEachLine(KXParagraph *ring, Routine routine)
{
    if (ring == nullptr)
        return;
    uint32_t number = 1, offset = 0;
    KXParagraph *p = ring;
    do {
        routine(p, number++, offset);
        offset += uint32_t(p->GetLength()) + 1;
        p = static_cast<KXParagraph *>(p->Next());
    } while (p != ring);
}

// The paragraph numbered line (1-based), the last one past the end.
KXParagraph *KXFieldLineAt(KXParagraph *ring, uint32_t line)
{
    KXParagraph *found = nullptr;
    KXFieldEachLine(ring, [&](KXParagraph *p, uint32_t number, uint32_t) {
        if (number <= std::max<uint32_t>(line, 1))
            found = p;
    });
    return found;
}

// The 1-based number of a paragraph of the ring.
uint32_t KXFieldLineNumber(KXParagraph *ring, KXParagraph *paragraph)
{
    uint32_t found = 0;
    KXFieldEachLine(ring, [&](KXParagraph *p, uint32_t number, uint32_t) {
        if (p == paragraph)
            found = number;
    });
    return found;
}

// Hilites the lines from one paragraph to another, in either order.
void KXFieldHiliteBetween(KXParagraph *ring, KXParagraph *a, KXParagraph *b, bool on)
{
    uint32_t from = KXFieldLineNumber(ring, a), to = KXFieldLineNumber(ring, b);
    if (from > to)
        std::swap(from, to);
    KXFieldEachLine(ring, [&](KXParagraph *p, uint32_t number, uint32_t) {
        if (number >= from && number <= to)
            KXParagraphSetHilited(p, on);
    });
}

}  // namespace

KXFieldClosedLines::KXFieldClosedLines(KXField *field) : lent(nullptr)
{
    if (field->openCount != 0 || field->paragraphs != nullptr || (field->flags & KXfieldflaglistbehavior) == 0)
        return;
    // The card's record keeps the ring; the field only points at it. A
    // card without a record has no lines, and none is made for it.
    KXCardContent *record = field->GetCardContent(field->GetShownCardId(), false);
    field->paragraphs = record != nullptr ? record->GetParagraphs(field) : nullptr;
    if (field->paragraphs != nullptr)
        lent = field;
}

KXFieldClosedLines::~KXFieldClosedLines()
{
    if (lent == nullptr)
        return;
    // A closed field shows nothing: no displayed ring, no cursor.
    lent->paragraphs = nullptr;
    lent->topParagraph = lent->cursorParagraph = nullptr;
    lent->selectionStartParagraph = lent->selectionEndParagraph = nullptr;
}

uint32_t KXField::UnhiliteAllLines()
{
    uint32_t count = 0;
    KXFieldEachLine(paragraphs, [&](KXParagraph *p, uint32_t, uint32_t) {
        if (KXParagraphIsHilited(p))
            count++;
        KXParagraphSetHilited(p, false);
    });
    return count;
}

void KXField::GetHilitedLines(KXWorkValue &value)
{
    std::string numbers;
    KXFieldClosedLines closed(this);
    if ((flags & KXfieldflaglistbehavior) != 0)
        KXFieldEachLine(paragraphs, [&](KXParagraph *p, uint32_t number, uint32_t) {
            if (KXParagraphIsHilited(p))
                numbers += (numbers.empty() ? "" : ",") + std::to_string(number);
        });
    value.CopyText(numbers.data(), uint32_t(numbers.size()));
}

int KXField::SetHilitedLinesText(const KXStringRef &text)
{
    if ((flags & KXfieldflaglistbehavior) == 0)
        return 1;
    std::vector<int32_t> numbers;
    uint32_t start = 0;
    while (start < text.length) {
        uint32_t end = start;
        while (end < text.length && text.data[end] != ',')
            end++;
        int32_t number;
        if (!KXTextToInt32(KXStringRef(text.data + start, end - start), &number))
            return KXPropertyFail(kErrorHilitedLine, text) ? 1 : 0;
        numbers.push_back(number);
        start = end + 1;
    }
    // A closed field's lines are hilited on the card it shows.
    KXFieldClosedLines closed(this);
    UnhiliteAllLines();
    selectionStartParagraph = selectionEndParagraph = nullptr;
    KXFieldEachLine(paragraphs, [&](KXParagraph *p, uint32_t number, uint32_t) {
        for (int32_t wanted : numbers)
            if (wanted > 0 && uint32_t(wanted) == number)
                KXParagraphSetHilited(p, true);
    });
    // The first line named becomes the cursor line.
    if (!numbers.empty() && numbers.front() > 0) {
        KXParagraph *first = KXFieldLineAt(paragraphs, uint32_t(numbers.front()));
        if (first != nullptr && KXFieldLineNumber(paragraphs, first) == uint32_t(numbers.front()))
            cursorParagraph = selectionStartParagraph = selectionEndParagraph = first;
    }
    return 1;
}

bool KXField::ClickListLine(uint32_t line, uint16_t modifiers, bool notify)
{
    if (openCount == 0 || (flags & KXfieldflaglistbehavior) == 0 || (flags & KXfieldflagnoautohilite) != 0 ||
        paragraphs == nullptr)
        return false;
    KXParagraph *clicked = KXFieldLineAt(paragraphs, line);
    bool multiple = (flags & KXfieldflagmultiplehilites) != 0;
    bool extend = (modifiers & KXkeymodifiershift) != 0 && multiple;
    bool toggle =
        !extend && (((modifiers & KXkeymodifiercontrol) != 0 && (flags & KXfieldflagnoncontiguoushilites) != 0) ||
                    (flags & KXfieldflagtogglehilites) != 0);
    if (extend && cursorParagraph != nullptr && selectionStartParagraph != nullptr) {
        // The range from the anchor to the line replaces the range the
        // anchor began; other lines keep their hilites.
        KXParagraph *anchor = cursorParagraph == selectionEndParagraph ? selectionStartParagraph
                                                                       : selectionEndParagraph;
        KXFieldHiliteBetween(paragraphs, selectionStartParagraph, selectionEndParagraph, false);
        KXFieldHiliteBetween(paragraphs, anchor, clicked, true);
        bool down = KXFieldLineNumber(paragraphs, anchor) <= KXFieldLineNumber(paragraphs, clicked);
        selectionStartParagraph = down ? anchor : clicked;
        selectionEndParagraph = down ? clicked : anchor;
    } else if (toggle && KXParagraphIsHilited(clicked)) {
        KXParagraphSetHilited(clicked, false);
        selectionStartParagraph = selectionEndParagraph = nullptr;
    } else {
        if (!toggle || !multiple)
            UnhiliteAllLines();
        KXParagraphSetHilited(clicked, true);
        selectionStartParagraph = selectionEndParagraph = clicked;
    }
    cursorParagraph = clicked;
    // The list of an open menu leaves the active field (a combo box's
    // entry) as it is.
    if ((flags & KXobjectflagtraversal) != 0 && (state & KXfieldstatemenulist) == 0) {
        if (KXactivefield != nullptr && KXactivefield != this)
            KXactivefield->ClearSelection(true, true);
        KXactivefield = this;
    }
    Redraw();
    if (notify)
        KXKeysSend(this, KXnameselectionchanged);
    return true;
}

bool KXField::MoveListHilite(bool forward)
{
    if (paragraphs == nullptr)
        return false;
    KXParagraph *at = cursorParagraph != nullptr ? cursorParagraph : paragraphs;
    uint32_t line = KXFieldLineNumber(paragraphs, at);
    if (line == 0)
        line = 1;
    else if (forward)
        line++;
    else if (line > 1)
        line--;
    return ClickListLine(line, 0);
}

bool KXField::GetHilitedRange(bool wholeParagraphs, uint32_t *start, uint32_t *end)
{
    bool found = false, running = false;
    KXFieldEachLine(paragraphs, [&](KXParagraph *p, uint32_t, uint32_t offset) {
        bool hilited = KXParagraphIsHilited(p);
        if (hilited && !found) {
            found = running = true;
            *start = offset;
        }
        if (running && !hilited)
            running = false;
        if (running) {
            bool last = p->Next() == paragraphs;
            *end = offset + p->GetLength() + (wholeParagraphs && !last ? 1 : 0);
        }
    });
    return found;
}

void KXField::GetHilitedText(KXWorkValue &value)
{
    std::string text;
    bool first = true;
    KXFieldEachLine(paragraphs, [&](KXParagraph *p, uint32_t, uint32_t offset) {
        if (!KXParagraphIsHilited(p))
            return;
        KXWorkValue line(value);
        GetRangeText(offset, offset + p->GetLength(), line);
        KXStringRef part = line.GetText();
        if (!first)
            text += '\n';
        text.append(part.data, part.length);
        first = false;
    });
    value.CopyText(text.data(), uint32_t(text.size()));
}

KXParagraph *KXField::CopyHilitedParagraphs()
{
    KXParagraph *copies = nullptr;
    bool failed = false;
    KXFieldEachLine(paragraphs, [&](KXParagraph *p, uint32_t, uint32_t offset) {
        if (failed || !KXParagraphIsHilited(p))
            return;
        uint32_t first = CharOfOffset(offset);
        KXParagraph *copy = CopyRangeParagraphs(0, first, CharOfOffset(offset + p->GetLength()));
        if (copy == nullptr) {
            failed = true;
            return;
        }
        copy->AppendTo(&copies);
    });
    if (failed) {
        KXParagraphRingDelete(copies);
        return nullptr;
    }
    return copies;
}
