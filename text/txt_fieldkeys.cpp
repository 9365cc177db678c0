// The keyboard side of a field: taking and giving up the focus with the
// field messages, and the keys that type, delete characters and words,
// move the cursor (by characters, words, sentences and paragraphs, with
// shift moving the end of the selection) and move the focus on, through
// the standard key bindings or the emacs ones.
#include "text/txt_field.h"

#include "commands/cmd_inputprops.h"
#include "foundation/fnd_nativechars.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_keys.h"
#include "objects/obj_stack.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_node.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// What a key does in a field.
enum : uint8_t {
    KXfieldkeytype = 0,
    KXfieldkeydeleteprevious = 1,
    KXfieldkeydeletepreviousword = 2,
    KXfieldkeydeletenext = 3,
    KXfieldkeydeletenextword = 4,
    KXfieldkeyhelp = 9,
    KXfieldkeyundo = 10,
    KXfieldkeynothing = 12,
    KXfieldkeypaste = 14,
    KXfieldkeytab = 15,
    KXfieldkeyfocusfirst = 16,
    KXfieldkeyfocuslast = 17,
    KXfieldkeyfocusnext = 18,
    KXfieldkeyfocusprevious = 19,
    KXfieldkeyreturn = 20,
    KXfieldkeyleft = 22,
    KXfieldkeywordleft = 23,
    KXfieldkeyparagraphstart = 24,
    KXfieldkeyright = 25,
    KXfieldkeywordright = 26,
    KXfieldkeyparagraphend = 27,
    KXfieldkeylineup = 28,
    KXfieldkeylinedown = 29,
    KXfieldkeysentencestart = 35,
    KXfieldkeytextstart = 37,
    KXfieldkeysentenceend = 39,
    KXfieldkeytextend = 41,
    KXfieldkeynone = 0xFF,
};

// The key bindings: for each key the actions with no modifier, with
// control, with alt, with control and alt, first in the standard bindings,
// then in the emacs ones (on while emacsKeyBindings is set, when control
// letters move and delete). Keys not listed, and keys whose action is 0,
// type their text.
struct KXFieldKeyBinding {
    uint32_t key;
    uint8_t standard[4];
    uint8_t emacs[4];
};

const KXFieldKeyBinding KXfieldkeybindings[] = {
    {0xFF50, {34, 37, 37, 16}, {32, 16, 32, 16}},
    {KXkeyleft, {22, 23, 22, 19}, {22, 23, 22, 19}},
    {KXkeyup, {28, 37, 28, 19}, {28, 19, 28, 19}},
    {KXkeyright, {25, 26, 25, 18}, {25, 26, 25, 18}},
    {KXkeydown, {29, 41, 29, 18}, {29, 18, 29, 18}},
    {0xFF55, {30, 30, 30, 30}, {30, 30, 30, 30}},
    {0xFF56, {31, 31, 31, 31}, {31, 31, 31, 31}},
    {0xFF60, {33, 17, 33, 17}, {33, 17, 33, 17}},
    {0xFF57, {38, 41, 41, 17}, {33, 17, 33, 17}},
    {KXkeybackspace, {1, 2, 10, 0}, {1, 2, 10, 0}},
    {KXkeydelete, {3, 4, 10, 0}, {1, 2, 10, 0}},
    {KXkeyinsert, {0, 13, 0, 0}, {0, 13, 0, 0}},
    {KXkeytab, {15, 15, 15, 15}, {15, 15, 15, 15}},
    {KXkeyreturn, {20, 18, 20, 18}, {20, 18, 20, 18}},
    {KXkeyenter, {20, 18, 20, 18}, {20, 18, 20, 18}},
    {'C', {0, 13, 0, 0}, {0, 0, 0, 0}},
    {'c', {0, 13, 0, 0}, {0, 0, 0, 0}},
    {'V', {0, 14, 0, 0}, {0, 31, 30, 37}},
    {'v', {0, 14, 0, 0}, {0, 31, 30, 37}},
    {'X', {0, 11, 0, 0}, {0, 0, 0, 0}},
    {'x', {0, 11, 0, 0}, {0, 0, 0, 0}},
    {'Z', {0, 10, 0, 0}, {0, 0, 0, 0}},
    {'z', {0, 10, 0, 0}, {0, 0, 0, 0}},
    {KXkeyhelp, {9, 9, 9, 9}, {9, 9, 9, 9}},
    {KXkeycut, {11, 11, 11, 11}, {11, 11, 11, 11}},
    {KXkeycopy, {13, 13, 13, 13}, {13, 13, 13, 13}},
    {KXkeypaste, {14, 14, 14, 14}, {14, 14, 14, 14}},
    {KXkeyundo, {10, 10, 10, 10}, {10, 10, 10, 10}},
    {0xFF1D, {44, 0, 0, 0}, {44, 0, 0, 0}},
    {0xFF1C, {45, 0, 0, 0}, {45, 0, 0, 0}},
    {0xFF1E, {46, 0, 0, 0}, {46, 0, 0, 0}},
    {0xFF1F, {47, 0, 0, 0}, {47, 0, 0, 0}},
    {0xFF89, {0, 0, 0, 0}, {15, 15, 15, 15}},
    {'A', {0, 0, 0, 0}, {0, 34, 35, 24}},
    {'a', {0, 0, 0, 0}, {0, 34, 35, 24}},
    {'B', {0, 0, 0, 0}, {0, 22, 0, 23}},
    {'b', {0, 0, 0, 0}, {0, 22, 0, 23}},
    {'D', {0, 0, 0, 0}, {0, 3, 4, 0}},
    {'d', {0, 0, 0, 0}, {0, 3, 4, 0}},
    {'E', {0, 0, 0, 0}, {0, 38, 39, 27}},
    {'e', {0, 0, 0, 0}, {0, 38, 39, 27}},
    {'F', {0, 0, 0, 0}, {0, 25, 0, 26}},
    {'f', {0, 0, 0, 0}, {0, 25, 0, 26}},
    {'H', {0, 0, 0, 0}, {0, 1, 0, 2}},
    {'h', {0, 0, 0, 0}, {0, 1, 0, 2}},
    {'K', {0, 0, 0, 0}, {0, 12, 0, 0}},
    {'k', {0, 0, 0, 0}, {0, 12, 0, 0}},
    {'L', {0, 0, 0, 0}, {0, 42, 0, 0}},
    {'l', {0, 0, 0, 0}, {0, 42, 0, 0}},
    {'N', {0, 0, 0, 0}, {0, 29, 0, 29}},
    {'n', {0, 0, 0, 0}, {0, 29, 0, 29}},
    {'P', {0, 0, 0, 0}, {0, 28, 0, 28}},
    {'p', {0, 0, 0, 0}, {0, 28, 0, 28}},
    {'Y', {0, 0, 0, 0}, {0, 14, 0, 0}},
    {'y', {0, 0, 0, 0}, {0, 14, 0, 0}},
    {'[', {0, 0, 0, 0}, {0, 34, 24, 37}},
    {']', {0, 0, 0, 0}, {0, 38, 27, 41}},
};

// The action of a key with the modifiers held, from the bindings in
// force; a key without an action has none when control or alt is held,
// else it types.
uint8_t KXFieldKeyAction(uint32_t key, uint16_t modifiers)
{
    uint8_t column = uint8_t((modifiers >> 1) & 3);
    uint8_t action = KXfieldkeytype;
    for (const KXFieldKeyBinding &binding : KXfieldkeybindings)
        if (binding.key == key) {
            action = KXemacskeybindings != 0 ? binding.emacs[column] : binding.standard[column];
            break;
        }
    return action == KXfieldkeytype && column != 0 ? uint8_t(KXfieldkeynone) : action;
}

// Whether the field's own tab stops make Tab type a tab character.
bool KXFieldTypesTabs(KXField *field)
{
    return (field->flags & KXfieldflagtabstops) != 0 && (field->flags & KXfieldflaglocktext) == 0;
}

}  // namespace

void KXField::KeyFocusIn()
{
    if (openCount == 0 || (flags & KXobjectflagtraversal) == 0 || (state & KXfieldstatefocused) != 0)
        return;
    // A focus border shows at once (the caret comes by its own redraw).
    KXRectangle before = GetShownRect();
    state |= KXfieldstatefocused;
    state &= ~KXfieldstatechanged;
    if (!KXRectanglesEqual(before, GetShownRect()))
        RedrawFromEffectiveRect(before);
    if ((flags & KXfieldflaglistbehavior) != 0) {
        KXKeysSend(this, KXnamefocusin);
        return;
    }
    if (KXactivefield != nullptr && KXactivefield != this)
        KXactivefield->ClearSelection(true, true);
    KXactivefield = this;
    // The text cursor blinks while the field has the focus.
    if (KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameinternal, KXblinkrate);
    if ((state & KXfieldstateclickfocus) == 0 && (flags & KXfieldflagautotab) != 0)
        SelectRange(0, CountTextOffsets(), false, true);
    KXKeysSend(this, (flags & KXfieldflaglocktext) != 0 ? KXnamefocusin : KXnameopenfield);
}

void KXField::KeyFocusOut()
{
    if ((state & KXfieldstatefocused) == 0)
        return;
    if (KXactivefield == this)
        EndComposition(false, true);
    KXRectangle before = GetShownRect();
    state &= ~KXfieldstatefocused;
    if (!KXRectanglesEqual(before, GetShownRect()))
        RedrawFromEffectiveRect(before);
    if ((flags & KXfieldflaglistbehavior) != 0) {
        if (KXactivefield == this)
            ClearSelection(false, false);
        KXKeysSend(this, KXnamefocusout);
        return;
    }
    if (KXdisplay != nullptr)
        KXdisplay->CancelMessage(this, KXnameinternal);
    HideCursor();
    if ((flags & KXfieldflaglocktext) != 0) {
        KXKeysSend(this, KXnamefocusout);
    } else if ((state & KXfieldstatechanged) != 0) {
        KXKeysSend(this, KXnameclosefield);
        if ((state & KXfieldstatefocused) == 0)
            state &= ~KXfieldstatechanged;
    } else {
        KXKeysSend(this, KXnameexitfield);
    }
    uint32_t start, end;
    if ((state & KXfieldstatefocused) == 0 && KXactivefield == this &&
        (!GetSelectedRange(false, &start, &end, false) || start == end))
        KXactivefield = nullptr;
}

void KXField::HandleTimer(KXName *message, KXParameter *parameters)
{
    if (message == KXnameinternal2) {
        AutoScrollSelection();
        return;
    }
    if (message != KXnameinternal) {
        KXControl::HandleTimer(message, parameters);
        return;
    }
    if (openCount == 0 || (state & KXfieldstatefocused) == 0 || (state & KXfieldstatedraghover) != 0)
        return;
    // While a drag hovers over another field, the cursor stays its drop
    // caret.
    if (KXcursorfield != nullptr && KXcursorfield != this && (KXcursorfield->state & KXfieldstatedraghover) != 0) {
        if (KXdisplay != nullptr)
            KXdisplay->AddTimer(this, KXnameinternal, KXblinkrate);
        return;
    }
    // The cursor goes when it is drawn and comes back when it is not.
    if (KXcursorfield == this && KXcursorshown) {
        KXcursorshown = false;
        RedrawRect(KXcursorrect);
    } else {
        PlaceCursor();
        if (KXcursorfield == this)
            RedrawRect(KXcursorrect);
    }
    if (KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameinternal, KXblinkrate);
}

namespace {

// ---- moving through a paragraph ----------------------------------------------------------

// One character on from the index; false at the paragraph's end.
bool KXParagraphStepOn(KXParagraph *p, uint16_t *index)
{
    if (*index >= p->GetLength())
        return false;
    KXTextRun *runs = p->GetRuns();
    uint16_t before = *index;
    if (runs == nullptr)
        (*index)++;
    else
        runs->StepForward(index);
    return *index > before;
}

// One character back from the index; false at the paragraph's start.
bool KXParagraphStepBack(KXParagraph *p, uint16_t *index)
{
    if (*index == 0)
        return false;
    KXTextRun *runs = p->GetRuns();
    if (runs == nullptr)
        (*index)--;
    else
        runs->StepBack(index);
    return true;
}

// The character at a byte index, -1 beyond the paragraph.
int32_t KXParagraphCharAt(KXParagraph *p, uint16_t index)
{
    if (index >= p->GetLength())
        return -1;
    KXTextRun *runs = p->GetRuns();
    return runs == nullptr ? p->GetText()[index] : runs->GetCharAt(index);
}

// Whether the character at the index is white space.
bool KXParagraphBlankAt(KXParagraph *p, uint16_t index)
{
    if (index >= p->GetLength())
        return false;
    const uint8_t *text = p->GetText();
    KXTextRun *runs = p->GetRuns();
    if (runs == nullptr)
        return text[index] != 0xA0 && KXNativeCharIsSpace(char(text[index]));
    KXTextRun *run = runs->FindRunAt(index);
    return run != nullptr && run->IsBlankAt(text + index);
}

// Whether the character before the index is a blank (or, with fullStop,
// a full stop); false at the start.
bool KXParagraphBefore(KXParagraph *p, uint16_t index, bool fullStop)
{
    uint16_t previous = index;
    if (!KXParagraphStepBack(p, &previous))
        return false;
    return fullStop ? KXParagraphCharAt(p, previous) == '.' : KXParagraphBlankAt(p, previous);
}

// Back from the index while the character before it is (or is not) a
// blank.
void KXParagraphBackOver(KXParagraph *p, uint16_t *index, bool blanks)
{
    while (*index > 0 && KXParagraphBefore(p, *index, false) == blanks)
        KXParagraphStepBack(p, index);
}

// On from the index while the character at it is (or is not) a blank.
void KXParagraphOnOver(KXParagraph *p, uint16_t *index, bool blanks)
{
    while (*index < p->GetLength() && KXParagraphBlankAt(p, *index) == blanks)
        KXParagraphStepOn(p, index);
}

// The start of a sentence before the index: back over the blanks and full
// stops just before it, back to the character after the previous full
// stop, then on over the blanks there.
uint16_t KXParagraphSentenceStart(KXParagraph *p, uint16_t index)
{
    uint16_t at = index;
    KXParagraphBackOver(p, &at, true);
    while (at > 0 && KXParagraphBefore(p, at, true))
        KXParagraphStepBack(p, &at);
    while (at > 0 && !KXParagraphBefore(p, at, true))
        KXParagraphStepBack(p, &at);
    KXParagraphOnOver(p, &at, true);
    return at;
}

// Past the next full stop (and the full stops right after it) from the
// index; the paragraph's end when none follows.
uint16_t KXParagraphSentenceEnd(KXParagraph *p, uint16_t index)
{
    uint16_t at = index;
    while (at < p->GetLength() && KXParagraphCharAt(p, at) != '.')
        KXParagraphStepOn(p, &at);
    while (at < p->GetLength() && KXParagraphCharAt(p, at) == '.')
        KXParagraphStepOn(p, &at);
    return at;
}

// Moves an index of a paragraph by a cursor action. Answers 0 when it
// moved, else the action that continues in the neighbouring paragraph:
// 22, 24 or 35 backwards, 25, 27 or 39 forwards.
uint8_t KXParagraphMoveByKey(KXParagraph *p, uint8_t action, uint16_t *index)
{
    uint16_t length = p->GetLength();
    uint16_t at = std::min(*index, length);
    switch (action) {
    case KXfieldkeyleft:
    case KXfieldkeywordleft:
        if (at == 0)
            return KXfieldkeyleft;
        KXParagraphStepBack(p, &at);
        if (action == KXfieldkeywordleft) {
            while (at > 0 && KXParagraphBlankAt(p, at))
                KXParagraphStepBack(p, &at);
            KXParagraphBackOver(p, &at, false);
        }
        break;
    case KXfieldkeyright:
    case KXfieldkeywordright:
        if (at >= length)
            return KXfieldkeyright;
        KXParagraphStepOn(p, &at);
        if (action == KXfieldkeywordright) {
            // The rest of the word, the blanks, then the word after them.
            KXParagraphOnOver(p, &at, false);
            KXParagraphOnOver(p, &at, true);
            KXParagraphOnOver(p, &at, false);
        }
        break;
    case KXfieldkeyparagraphstart:
        if (at == 0)
            return action;
        at = 0;
        break;
    case KXfieldkeyparagraphend:
        if (at >= length)
            return action;
        at = length;
        break;
    case KXfieldkeysentencestart:
        at = KXParagraphSentenceStart(p, at);
        if (at >= *index)
            return action;
        break;
    case KXfieldkeysentenceend:
        if (at >= length)
            return action;
        at = KXParagraphSentenceEnd(p, at);
        break;
    default:
        return 0;
    }
    *index = at;
    return 0;
}

// The range a word deletion takes from the index: back to where a word
// move left lands, or on over one character, the blanks after it and the
// word after them. False at the paragraph's start (end).
bool KXParagraphWordDeletion(KXParagraph *p, bool previous, uint16_t index, uint16_t *from, uint16_t *to)
{
    uint16_t at = index;
    if (previous) {
        if (KXParagraphMoveByKey(p, KXfieldkeywordleft, &at) != 0)
            return false;
        *from = at;
        *to = index;
        return true;
    }
    if (!KXParagraphStepOn(p, &at))
        return false;
    KXParagraphOnOver(p, &at, true);
    KXParagraphOnOver(p, &at, false);
    *from = index;
    *to = at;
    return true;
}

// ---- the field's cursor -------------------------------------------------------------------

// A paragraph of the field with its first text offset, and an index in it.
struct KXFieldSpot {
    KXParagraph *paragraph;
    uint32_t start;
    uint16_t index;
};

// The paragraph holding a text offset (the last one past the text).
bool KXFieldLocate(KXField *field, uint32_t offset, KXFieldSpot *spot)
{
    KXParagraph *ring = field->paragraphs;
    if (ring == nullptr)
        return false;
    uint32_t start = 0;
    KXParagraph *p = ring;
    while (offset > start + p->GetLength() && p->Next() != ring) {
        start += uint32_t(p->GetLength()) + 1;
        p = static_cast<KXParagraph *>(p->Next());
    }
    *spot = KXFieldSpot{p, start, uint16_t(std::min<uint32_t>(offset - std::min(offset, start), p->GetLength()))};
    return true;
}

// The selection's fixed end (the anchor) and the end that moves with the
// keys. A selection made backwards keeps no anchor at its start.
bool KXFieldCursorAndAnchor(KXField *field, uint32_t *cursor, uint32_t *anchor)
{
    uint32_t start, end;
    if (!field->GetSelectedRange(false, &start, &end, false))
        return false;
    KXParagraph *first = field->selectionStartParagraph;
    bool anchorAtStart = first == nullptr || start == end || first->selectionAnchor == first->selectionStart;
    *anchor = anchorAtStart ? start : end;
    *cursor = anchorAtStart ? end : start;
    return true;
}

// Selects from the anchor to the cursor, in either direction.
void KXFieldSelectFromAnchor(KXField *field, uint32_t anchor, uint32_t cursor)
{
    if (cursor >= anchor) {
        field->SelectRange(anchor, cursor, false, true);
        return;
    }
    field->SelectRange(cursor, anchor, false, true);
    KXParagraph *first = field->selectionStartParagraph;
    KXParagraph *last = field->selectionEndParagraph;
    if (first == nullptr || last == nullptr)
        return;
    if (first != last)
        first->selectionAnchor = KXparagraphnoindex;
    last->selectionAnchor = last->selectionEnd;
    field->cursorParagraph = first;
}

// Deletes the selection, else the character or word before (after) the
// cursor, as one undoable deletion.
bool KXFieldDeleteKey(KXField *field, uint8_t action)
{
    if ((field->flags & KXfieldflaglocktext) != 0)
        return false;
    bool previous = action == KXfieldkeydeleteprevious || action == KXfieldkeydeletepreviousword;
    if (!field->DeleteSelection(false)) {
        uint32_t at, end;
        if (!field->GetSelectedRange(false, &at, &end, false))
            return false;
        KXFieldSpot spot;
        uint16_t from, to;
        bool word = action == KXfieldkeydeletepreviousword || action == KXfieldkeydeletenextword;
        if (word && KXFieldLocate(field, at, &spot) &&
            KXParagraphWordDeletion(spot.paragraph, previous, spot.index, &from, &to)) {
            field->SelectRange(spot.start + from, spot.start + to, false, false);
        } else {
            // A character, or the paragraph break at the cursor.
            uint32_t chars = field->CharOfOffset(at);
            uint32_t total = field->CharOfOffset(field->CountTextOffsets());
            if (previous ? chars == 0 : chars >= total)
                return true;
            uint32_t other = field->OffsetOfChar(previous ? chars - 1 : chars + 1);
            field->SelectRange(previous ? other : at, previous ? at : other, false, false);
        }
        field->DeleteSelection(false);
    }
    field->state |= KXfieldstatechanged;
    field->SendTextChanged();
    return true;
}

// Where a cursor action takes the cursor from a text offset, moving on
// into the neighbouring paragraph when it runs off an end of its own.
uint32_t KXFieldCursorTarget(KXField *field, uint8_t action, uint32_t from)
{
    uint32_t total = field->CountTextOffsets();
    if (action == KXfieldkeytextstart)
        return 0;
    if (action == KXfieldkeytextend)
        return total != 0 ? total - 1 : 0;
    KXFieldSpot spot;
    if (!KXFieldLocate(field, from, &spot))
        return from;
    KXParagraph *p = spot.paragraph;
    uint16_t index = spot.index;
    uint8_t answer = KXParagraphMoveByKey(p, action, &index);
    if (answer == 0)
        return spot.start + index;
    bool backwards = answer == KXfieldkeyleft || answer == KXfieldkeyparagraphstart ||
                     answer == KXfieldkeysentencestart;
    if (backwards && p != field->paragraphs) {
        KXParagraph *before = static_cast<KXParagraph *>(p->Prev());
        uint32_t start = spot.start - before->GetLength() - 1;
        index = before->GetLength();
        if (action != KXfieldkeyleft)
            KXParagraphMoveByKey(before, action, &index);
        return start + index;
    }
    if (!backwards && p->Next() != field->paragraphs) {
        KXParagraph *after = static_cast<KXParagraph *>(p->Next());
        uint32_t start = spot.start + p->GetLength() + 1;
        index = 0;
        if (action != KXfieldkeyright)
            KXParagraphMoveByKey(after, action, &index);
        return start + index;
    }
    return from;
}

// Moves the cursor by a cursor action, or with shift moves the end of the
// selection, and tells the field's script.
bool KXFieldMoveCursor(KXField *field, uint8_t action)
{
    if ((field->flags & KXfieldflaglistbehavior) != 0) {
        // A list moves its hilite by lines, whatever the key's unit.
        if (action == KXfieldkeyleft || action == KXfieldkeylineup)
            return field->MoveListHilite(false);
        if (action == KXfieldkeyright || action == KXfieldkeylinedown)
            return field->MoveListHilite(true);
        return false;
    }
    uint32_t cursor, anchor;
    if (!KXFieldCursorAndAnchor(field, &cursor, &anchor))
        return false;
    uint32_t start = std::min(cursor, anchor), end = std::max(cursor, anchor);
    if ((KXmodifiers & KXkeymodifiershift) != 0) {
        KXFieldSelectFromAnchor(field, anchor, KXFieldCursorTarget(field, action, cursor));
    } else if (start != end && (action == KXfieldkeyleft || action == KXfieldkeyright)) {
        // A selection collapses to the end the key points at.
        uint32_t at = action == KXfieldkeyleft ? start : end;
        field->SelectRange(at, at, false, true);
    } else {
        uint32_t at = KXFieldCursorTarget(field, action, cursor);
        field->SelectRange(at, at, false, true);
    }
    KXKeysSend(field, KXnameselectionchanged);
    return true;
}

// After a key typed, deleted or moved the cursor: the cursor (the end of
// the selection the keys move, or a list's cursor line) is scrolled into
// view. Nothing for a field the key took the focus away from.
void KXFieldScrollToCursor(KXField *field)
{
    if (field->openCount == 0)
        return;
    if ((field->flags & KXfieldflaglistbehavior) != 0) {
        uint32_t at = 0, offset = 0;
        for (KXParagraph *p = field->paragraphs; p != nullptr && field->cursorParagraph != nullptr;) {
            if (p == field->cursorParagraph) {
                field->ScrollOffsetIntoView(offset, false);
                return;
            }
            offset += uint32_t(p->GetLength()) + 1;
            p = static_cast<KXParagraph *>(p->Next());
            if (p == field->paragraphs || ++at > UINT16_MAX)
                return;
        }
        return;
    }
    uint32_t cursor, anchor;
    if (KXactivefield != field || !KXFieldCursorAndAnchor(field, &cursor, &anchor))
        return;
    field->ScrollOffsetIntoView(cursor, true);
}

// Moves the keyboard focus on the field's card, as the stack allows it.
bool KXFieldMoveFocus(KXField *field, bool forward, bool fromStart)
{
    KXStack *stack = field->GetStack();
    if (stack == nullptr)
        return false;
    if (forward)
        stack->FocusNext(fromStart);
    else
        stack->FocusPrevious(fromStart);
    return true;
}

// Whether a line after the caret's would lie below the field's content
// area: the caret's top plus two of its line heights is past its bottom.
bool KXFieldNextLineHidden(KXField *field)
{
    uint32_t start = 0, end = 0;
    KXRectangle caret;
    if (!field->GetSelectedRange(false, &start, &end, true) || !field->GetCaretRect(end, &caret))
        return false;
    return int64_t(field->rect.y) + KXFieldLines::GetContentHeight(field) < int64_t(caret.y) + 2 * int64_t(caret.height);
}

// Tab: "tabKey", then the focus moves on, or a tab is typed in a field
// with tab stops of its own.
bool KXFieldTabKey(KXField *field, const char *text)
{
    if (field->SendMessageText1(KXnametabkey, KXStringRef(text, uint32_t(strlen(text)))) == KXstatusdone)
        return true;
    if (!KXFieldTypesTabs(field))
        return KXFieldMoveFocus(field, (KXmodifiers & KXkeymodifiershift) == 0, false);
    field->TypeText(KXStringRef("\t", 1));
    return true;
}

}  // namespace

bool KXField::KeyDown(const char *text, uint32_t key)
{
    if (text == nullptr)
        text = "";
    if ((state & KXfieldstateimporting) != 0)
        return false;
    if (key == KXkeytab || key == KXkeyreturn || key == KXkeyenter) {
        char code[16];
        snprintf(code, sizeof code, "%d", int32_t(key));
        if (SendMessageText1(KXnamerawkeydown, KXStringRef(code, uint32_t(strlen(code)))) == KXstatusdone)
            return true;
    }
    if (key == KXkeyreturn || key == KXkeyenter) {
        int status = KXKeysSend(this, key == KXkeyreturn ? KXnamereturninfield : KXnameenterinfield);
        if (status == KXstatusdone || status == KXstatuserror)
            return true;
    } else if (key != KXkeytab && (!KXKeyIsArrow(key) || KXtextarrows == 0)) {
        if (KXObject::KeyDown(text, key))
            return true;
        if (KXKeyIsArrow(key))
            return false;
    }
    bool wheel = key >= KXkeywheelfirst && key <= KXkeywheellast;
    if (!wheel && KXactivefield != this && (flags & KXfieldflaglistbehavior) == 0)
        return false;
    if (key == KXkeyescape)
        return false;
    uint8_t action = (key == KXkeyinsert && (KXmodifiers & KXkeymodifiershift) != 0)
                         ? uint8_t(KXfieldkeypaste)
                         : KXFieldKeyAction(key, KXmodifiers);
    // A key the input method let through finishes its composition as it
    // stands.
    if (KXcomposition.active && (action != KXfieldkeytype || text[0] != '\0'))
        EndComposition(false, true);
    bool locked = (flags & KXfieldflaglocktext) != 0;
    // What typed, deleted or moved the cursor shows the cursor afterwards.
    bool handled = false;
    switch (action) {
    case KXfieldkeytype:
        if (text[0] == '\0' || locked)
            return false;
        TypeText(KXStringRef(text, uint32_t(strlen(text))));
        handled = true;
        break;
    case KXfieldkeydeleteprevious:
    case KXfieldkeydeletepreviousword:
    case KXfieldkeydeletenext:
    case KXfieldkeydeletenextword:
        handled = KXFieldDeleteKey(this, action);
        break;
    case KXfieldkeyhelp:
        KXKeysSend(this, KXnamehelp);
        return true;
    case KXfieldkeyundo:
        if (!locked)
            KXundolist.Undo();
        return true;
    case KXfieldkeypaste:
        if (!locked && KXdispatcher != nullptr) {
            KXObject *pasted = nullptr;
            KXdispatcher->Paste(&pasted, false);
        }
        handled = !locked;
        if (!handled)
            return true;
        break;
    case KXfieldkeytab:
        handled = KXFieldTabKey(this, text);
        break;
    case KXfieldkeyfocusfirst:
    case KXfieldkeyfocuslast:
    case KXfieldkeyfocusnext:
    case KXfieldkeyfocusprevious:
        return KXFieldMoveFocus(this, action == KXfieldkeyfocusfirst || action == KXfieldkeyfocusnext,
                                action <= KXfieldkeyfocuslast);
    case KXfieldkeyreturn:
        if (locked)
            return true;
        // An autoTab field whose next line would not show moves the focus
        // on instead.
        if ((flags & KXfieldflagautotab) != 0 && KXFieldNextLineHidden(this))
            return KXFieldMoveFocus(this, true, false);
        TypeText(KXStringRef("\n", 1));
        handled = true;
        break;
    case KXfieldkeynothing:
        return true;
    case KXfieldkeyleft:
    case KXfieldkeywordleft:
    case KXfieldkeyparagraphstart:
    case KXfieldkeyright:
    case KXfieldkeywordright:
    case KXfieldkeyparagraphend:
    case KXfieldkeysentencestart:
    case KXfieldkeysentenceend:
    case KXfieldkeytextstart:
    case KXfieldkeytextend:
        handled = KXFieldMoveCursor(this, action);
        break;
    case KXfieldkeylineup:
    case KXfieldkeylinedown:
        if ((flags & KXfieldflaglistbehavior) != 0)
            handled = KXFieldMoveCursor(this, action);
        else
            handled = KXFieldMoveByLine(this, action);
        break;
    case 30: case 31: case 32: case 33: case 34: case 38:
        handled = KXFieldMoveByLine(this, action);
        break;
    case 44: case 45: case 46: case 47:
        return WheelScroll(action);
    default:
        // Scrolling, cut and copy from the keyboard are not handled by
        // the field.
        return false;
    }
    if (handled)
        KXFieldScrollToCursor(this);
    return handled;
}
