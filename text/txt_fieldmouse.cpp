// A field under the pointer: a press starts a text selection that follows
// the pointer until the release (by characters, by words after a double
// click, by lines after a triple click), shift extends the selection, a
// press in a list field hilites lines as its listBehavior settings say, a
// locked field sends the mouse messages itself and arms and visits its
// links, and the field's own scrollbars take the presses over them.
#include "text/txt_field.h"

#include "media/med_imagedata.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_dragdrop.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_transfer.h"
#include "platform/windows/win_transferstyles.h"
#include "script/scr_node.h"
#include "script/scr_workvalue.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/model/txt_textstyle.h"

#include <algorithm>
#include <cassert>

namespace {

// Texts shorter than this are pasted with the middle button through the key
// messages, character by character.
const size_t kTypedKeyLimit = 32;

// The unit a mouse selection grows by.
enum : uint8_t { kUnitChar, kUnitWord, kUnitLine };

// The mouse selection under way: the range the press chose, which stays
// selected while the pointer moves, and the unit the selection grows by.
struct KXFieldPress {
    KXField *field = nullptr;
    uint32_t anchorStart = 0;
    uint32_t anchorEnd = 0;
    uint8_t unit = kUnitChar;
    // The selection the pointer made last.
    uint32_t selectedStart = 0;
    uint32_t selectedEnd = 0;
};
KXFieldPress gPress;

bool KXFieldIsList(const KXField *field)
{
    return (field->flags & KXfieldflaglistbehavior) != 0;
}

bool KXFieldIsLocked(const KXField *field)
{
    return (field->flags & KXfieldflaglocktext) != 0;
}

// Whether the field shows no text at all (one empty paragraph).
bool KXFieldIsEmpty(KXField *field)
{
    return field->paragraphs == nullptr || field->CountTextOffsets() <= 1;
}

bool KXPointInRect(const KXRectangle &r, int32_t x, int32_t y)
{
    return x >= r.x && y >= r.y && x < r.x + int32_t(r.width) && y < r.y + int32_t(r.height);
}

// The range a press of the unit chooses at a card point: the caret
// position, the word (a single character when it is no word), or the
// whole line with its break (none after the last line).
void KXFieldRangeAtPoint(KXFieldLines &lines, int32_t x, int32_t y, uint8_t unit, uint32_t *start, uint32_t *end)
{
    if (unit == kUnitLine && lines.LocateCharAtPoint(x, y, true, false, false, true, start, end))
        return;
    if (unit == kUnitWord && (lines.LocateCharAtPoint(x, y, false, true, false, false, start, end) ||
                              lines.LocateCharAtPoint(x, y, false, false, false, false, start, end)))
        return;
    *start = *end = lines.GetCaretAt(x, y);
}

// The 1-based number of the line (paragraph) under a card point; 0 below
// the end of the text or for a closed field.
uint32_t KXFieldLineAtPoint(KXField *field, int32_t x, int32_t y)
{
    KXFieldLines lines(field);
    uint32_t start = 0, end = 0;
    if (!lines.Build() || !lines.LocateCharAtPoint(x, y, true, false, true, false, &start, &end))
        return 0;
    std::vector<KXParagraphLines> &paragraphs = lines.GetParagraphs();
    for (size_t i = 0; i < paragraphs.size(); i++)
        if (paragraphs[i].offset == start)
            return uint32_t(i + 1);
    return 0;
}

// Whether a point lies in the square at the bottom right where the field's
// two scrollbars meet, which neither of them covers.
bool KXFieldInScrollbarCorner(KXField *field, int32_t x, int32_t y)
{
    const uint32_t both = KXfieldflaghscrollbar | KXfieldflagvscrollbar;
    KXControl *h = field->GetHScrollbar(), *v = field->GetVScrollbar();
    if ((field->flags & both) != both || h == nullptr || v == nullptr)
        return false;
    KXRectangle corner = KXRectangleFromEdges(int64_t(h->rect.x) + h->rect.width, int64_t(v->rect.y) + v->rect.height,
                                              int64_t(v->rect.x) + v->rect.width, int64_t(h->rect.y) + h->rect.height);
    return KXPointInRect(corner, x, y);
}

// Whether a run is part of a link: the link text style, or a link text.
bool KXRunIsLink(KXTextRun *run)
{
    uint16_t style = 0;
    return run->GetLinkText() != nullptr || (run->GetTextStyle(&style) && (style & KXtextstylelink) != 0);
}

// Whether two runs are of the same link: both links with the same link text.
bool KXRunsShareLink(KXTextRun *a, KXTextRun *b)
{
    return KXRunIsLink(a) && KXRunIsLink(b) && a->GetLinkText() == b->GetLinkText();
}

// Sets or clears a flag on the runs of the held link.
void KXFieldLinkFlag(uint32_t flag, bool on)
{
    KXTextRun *run = KXfieldclick.linkFirst;
    while (run != nullptr) {
        run->flags = on ? run->flags | flag : run->flags & ~flag;
        if (run == KXfieldclick.linkLast)
            break;
        run = static_cast<KXTextRun *>(run->Next());
    }
}

}  // namespace

bool KXField::FindLinkAt(int32_t x, int32_t y)
{
    KXfieldclick.linkFirst = KXfieldclick.linkLast = nullptr;
    KXFieldLines lines(this);
    uint32_t start = 0, end = 0;
    if (!lines.Build() || !lines.LocateCharAtPoint(x, y, false, false, true, false, &start, &end))
        return false;
    KXParagraphLines *paragraph = lines.FindParagraph(start);
    if (paragraph == nullptr || paragraph->paragraph->GetRuns() == nullptr)
        return false;
    KXParagraph *p = paragraph->paragraph;
    KXTextRun *runs = p->GetRuns();
    KXTextRun *hit = runs->FindRunAt(start - paragraph->offset);
    if (hit == nullptr || !KXRunIsLink(hit))
        return false;
    // The link group: the adjacent runs of the same link.
    KXTextRun *first = hit, *last = hit;
    while (first != runs && KXRunsShareLink(static_cast<KXTextRun *>(first->Prev()), hit))
        first = static_cast<KXTextRun *>(first->Prev());
    while (last->Next() != runs && KXRunsShareLink(static_cast<KXTextRun *>(last->Next()), hit))
        last = static_cast<KXTextRun *>(last->Next());
    KXfieldclick.linkFirst = first;
    KXfieldclick.linkLast = last;
    KXfieldclick.linkStart = int32_t(paragraph->offset + first->GetStart());
    KXfieldclick.linkEnd = int32_t(paragraph->offset + last->GetEnd());
    return true;
}

void KXField::StartSelection(int32_t x, int32_t y, bool words)
{
    if ((flags & KXfieldflagnoautohilite) != 0 || paragraphs == nullptr)
        return;
    KXFieldLines lines(this);
    if (!lines.Build())
        return;
    uint8_t unit = KXtripleclick ? kUnitLine : words ? kUnitWord : kUnitChar;
    uint32_t start = 0, end = 0;
    bool hasSelection = KXactivefield == this && GetSelectedRange(false, &start, &end, false);
    bool extend = (KXmodifiers & KXkeymodifiershift) != 0 && hasSelection;
    KXfieldselectionmodes.words = words;
    KXfieldselectionmodes.doubleClick = KXtripleclick;
    KXfieldselectionmodes.extend = extend;
    uint32_t from = 0, to = 0;
    KXFieldRangeAtPoint(lines, x, y, unit, &from, &to);
    if (extend) {
        // The end of the selection away from the press stays; the press
        // moves the other one.
        // The selection grows from where the last press made it, or from
        // its start when something else made it.
        if (gPress.field != this || gPress.selectedStart != start || gPress.selectedEnd != end)
            gPress.anchorStart = gPress.anchorEnd = start;
        unit = kUnitChar;
    } else {
        // A press on the selected text of the active field may become a
        // drag of that text: nothing changes until the release.
        uint32_t charStart = 0, charEnd = 0;
        if (!words && !KXtripleclick && hasSelection && start < end && !KXFieldIsLocked(this) &&
            lines.LocateCharAtPoint(x, y, false, false, true, false, &charStart, &charEnd) && charStart >= start &&
            charEnd <= end) {
            state |= KXfieldstatepressonselection;
            return;
        }
        gPress.anchorStart = from;
        gPress.anchorEnd = to;
    }
    gPress.field = this;
    gPress.unit = unit;
    state |= KXfieldstateextending;
    SelectToPoint(x, y);
    // While the button is held the selection follows a pointer outside the
    // text on a timer, scrolling the field.
    if ((state & KXfieldstateextending) != 0 && (!KXFieldIsLocked(this) || KXFieldIsList(this)) &&
        KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameinternal2, KXsyncrate);
}

void KXField::SelectToPoint(int32_t x, int32_t y)
{
    if (gPress.field != this)
        return;
    KXFieldLines lines(this);
    if (!lines.Build())
        return;
    uint32_t from = 0, to = 0;
    KXFieldRangeAtPoint(lines, x, y, gPress.unit, &from, &to);
    uint32_t start = std::min(from, gPress.anchorStart), end = std::max(to, gPress.anchorEnd);
    // While the selection follows the pointer only the paragraphs between
    // its old and new ends are drawn again.
    if ((state & KXfieldstateextending) != 0)
        MoveSelection(lines, start, end);
    else
        SelectRange(start, end, false, true);
    gPress.selectedStart = start;
    gPress.selectedEnd = end;
    // A selection that leaves the text being composed finishes the
    // composition as it stands.
    uint32_t composedStart = uint32_t(std::max(KXcomposition.start, 0));
    if (KXcomposition.active && KXactivefield == this && !KXFieldIsLocked(this) &&
        (start < composedStart || end > composedStart + KXcomposition.length))
        EndComposition(false, true);
}

void KXField::DragSelectTo(int32_t x, int32_t y)
{
    if ((flags & KXfieldflagnoautohilite) != 0)
        return;
    if (KXFieldIsList(this)) {
        // The line under the pointer is hilited, with the lines from the
        // press's line when several may be.
        uint32_t line = KXFieldLineAtPoint(this, x, y);
        if (line != 0)
            ClickListLine(line, (flags & KXfieldflagmultiplehilites) != 0 ? KXkeymodifiershift : 0, false);
        return;
    }
    SelectToPoint(x, y);
    // The moving end of the selection comes into view.
    if (gPress.field == this)
        ScrollOffsetIntoView(gPress.selectedStart < gPress.anchorStart ? gPress.selectedStart : gPress.selectedEnd,
                             false);
}

void KXFieldSelectionRelease()
{
    if (KXdisplay != nullptr && KXdisplay->HasFeature(KXdisplayfeatureselection))
        KXdisplay->SetSelection(nullptr);
}

void KXFieldSelectionPublish(KXField *field)
{
    if (KXdisplay == nullptr || !KXdisplay->HasFeature(KXdisplayfeatureselection) || KXselectiondata == nullptr)
        return;
    KXWorkValue value;
    field->GetSelectedText(value);
    KXStringRef text = value.GetText();
    if (text.length == 0) {
        KXFieldSelectionRelease();
        return;
    }
    KXSharedBytes *bytes = KXSharedBytesCopy(text.data, text.length);
    bool stored = bytes != nullptr && KXselectiondata->Store(KXtransfertext, bytes);
    KXSharedBytesRelease(bytes);
    if (stored && (field->flags & KXobjectflagtraversal) != 0)
        KXactivefield = field;
}

void KXField::EndMouseSelection()
{
    if ((flags & KXfieldflagnoautohilite) != 0 || openCount == 0)
        return;
    state &= ~KXfieldstateextending;
    KXfieldselectionmodes = KXFieldSelectionModes{false, false, false, true};
    if (KXdisplay != nullptr)
        KXdisplay->CancelMessage(this, KXnameinternal2);
    KXFieldSelectionPublish(this);
    // The pointer resting on the text shows whether it is over the new
    // selection.
    if ((state & KXfieldstatecursorshown) != 0 && !KXFieldIsLocked(this) && KXPointInRect(rect, KXmousex, KXmousey))
        UpdateMouseCursor();
}

void KXField::AutoScrollSelection()
{
    if (openCount == 0)
        return;
    if ((state & KXfieldstatedraghover) != 0) {
        // The drop caret follows a pointer resting outside the text.
        if (!KXPointInRect(GetTextRect(), KXmousex, KXmousey))
            TrackDropCaret();
        if ((state & KXfieldstatedraghover) != 0 && KXdisplay != nullptr)
            KXdisplay->AddTimer(this, KXnameinternal2, KXsyncrate);
        return;
    }
    if ((state & KXfieldstateextending) == 0)
        return;
    if (!KXPointInRect(GetTextRect(), KXmousex, KXmousey))
        DragSelectTo(KXmousex, KXmousey);
    if ((state & KXfieldstateextending) != 0 && KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameinternal2, KXsyncrate);
}

bool KXField::HiliteLineAtPoint(int32_t x, int32_t y)
{
    if (!KXPointInRect(GetTextRect(), x, y))
        return false;
    uint32_t line = KXFieldLineAtPoint(this, x, y);
    if (line == 0)
        return false;
    UnhiliteAllLines();
    return ClickListLine(line, 0, false);
}

bool KXField::PressScrollbar(uint16_t button, bool twice)
{
    if ((flags & (KXfieldflaghscrollbar | KXfieldflagvscrollbar)) == 0)
        return false;
    // The bars stand where the field's rectangle and text put them now,
    // drawn or not.
    LayoutScrollbars();
    return ScrollbarsMouseDown(button, hScrollbar, vScrollbar, twice);
}

bool KXField::MouseDown(uint16_t button)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXControl::MouseDown(button);
    KXclickfield = this;
    uint16_t tool = KXToolInEffect(this);
    if (tool != KXtoolbrowse) {
        // Another tool takes the field as an object: its text selection goes.
        if (tool == KXtoolpointer && KXactivefield == this)
            ClearSelection(true, true);
        return KXControl::MouseDown(button);
    }
    if ((state & KXcontrolstatepressed) != 0)
        return false;
    state |= KXcontrolstatepressed;
    if (button != 1) {
        KXfieldclick.field = this;
        KXfieldclick.x = KXmousex;
        KXfieldclick.y = KXmousey;
        // An unlocked field keeps the middle button for the paste at the
        // release.
        if (!(button == 2 && !KXFieldIsLocked(this)))
            SendMessageInt1(KXnamemousedown, button);
        return true;
    }
    pointerX = KXmousex;
    pointerY = KXmousey;
    if (PressScrollbar(button, false))
        return true;
    KXfieldclick = KXFieldClick{this, KXmousex, KXmousey, nullptr, nullptr, 0, 0};
    bool control = (KXmodifiers & KXkeymodifiercontrol) != 0;
    bool list = KXFieldIsList(this);
    bool locked = KXFieldIsLocked(this);
    if ((locked || control) && FindLinkAt(KXmousex, KXmousey)) {
        KXFieldLinkFlag(KXrunflaglinkpressed, true);
        if (!list) {
            SendMessageInt1(KXnamemousedown, 1);
            return true;
        }
    }
    bool traversal = (flags & KXobjectflagtraversal) != 0;
    if (!traversal && !(locked && list)) {
        SendMessageInt1(KXnamemousedown, 1);
        return true;
    }
    if (traversal && (state & KXfieldstatefocused) == 0 && (flags & KXfieldflagnoautohilite) == 0) {
        KXStack *stack = GetStack();
        state |= KXfieldstateclickfocus;
        if (stack != nullptr)
            stack->FocusControl(this);
        state &= ~KXfieldstateclickfocus;
        if ((state & KXfieldstatefocused) == 0 && !list)
            return true;
    }
    if (KXFieldIsEmpty(this)) {
        if (locked)
            SendMessageInt1(KXnamemousedown, 1);
        return true;
    }
    if (list) {
        uint32_t line = KXFieldLineAtPoint(this, KXmousex, KXmousey);
        if (line == 0) {
            if (locked || control)
                SendMessageInt1(KXnamemousedown, 1);
            return true;
        }
        if ((flags & KXfieldflagnoautohilite) == 0) {
            // A press that toggled its line off selects nothing more: the
            // change is told at once.
            if (ClickListLine(line, KXmodifiers, false)) {
                if (IsLineHilited(line))
                    state |= KXfieldstateextending;
                else
                    KXKeysSend(this, KXnameselectionchanged);
            }
        }
        SendMessageInt1(KXnamemousedown, 1);
        return true;
    }
    StartSelection(KXmousex, KXmousey, false);
    if (locked)
        SendMessageInt1(KXnamemousedown, 1);
    return true;
}

bool KXField::PasteSelectionAt(int32_t x, int32_t y)
{
    if (KXselectiondata == nullptr || !KXselectiondata->HasText())
        return false;
    KXSharedBytes *bytes = KXselectiondata->Fetch(KXtransfertext);
    if (bytes == nullptr)
        return false;
    std::string text(reinterpret_cast<const char *>(bytes->bytes), bytes->length);
    KXSharedBytesRelease(bytes);
    KXFieldLines lines(this);
    if (!lines.Build())
        return false;
    // The cursor moves to the point; the field takes the focus it needs to
    // be typed into.
    uint32_t at = lines.GetCaretAt(x, y);
    TakeFocusAtPointer();
    SelectRange(at, at, false, true);
    InsertTypedText(text);
    return true;
}

void KXField::TakeFocusAtPointer()
{
    if ((flags & KXobjectflagtraversal) == 0 || (state & KXfieldstatefocused) != 0)
        return;
    KXStack *stack = GetStack();
    state |= KXfieldstateclickfocus;
    if (stack != nullptr)
        stack->FocusControl(this);
    state &= ~KXfieldstateclickfocus;
}

void KXField::InsertTypedText(const std::string &text)
{
    std::string kept;
    if (text.size() < kTypedKeyLimit) {
        // A short text goes through the key messages first, one character
        // at a time; a character a handler took stays out.
        for (char c : text) {
            int status = SendMessageText1(KXnamekeydown, KXStringRef(&c, 1));
            if (status != KXstatusdone)
                kept += c;
            SendMessageText1(KXnamekeyup, KXStringRef(&c, 1));
        }
    } else {
        kept = text;
    }
    if (!kept.empty())
        TypeText(KXStringRef(kept.data(), uint32_t(kept.size())));
}

bool KXField::IsLineHilited(uint32_t line)
{
    if (paragraphs == nullptr || line == 0)
        return false;
    KXParagraph *p = paragraphs;
    for (uint32_t n = 1; n < line; n++) {
        p = static_cast<KXParagraph *>(p->Next());
        if (p == paragraphs)
            return false;
    }
    return (p->stateBits & (KXparagraphselectedfromstart | KXparagraphselectedtoend)) != 0;
}

bool KXField::MouseMove(int16_t x, int16_t y)
{
    if ((state & KXobjectstatemenuup) != 0 || KXToolInEffect(this) != KXtoolbrowse) {
        ReleaseTextCursor();
        return KXControl::MouseMove(x, y);
    }
    if (!IsShown() || (flags & KXobjectflagdisabled) != 0 || (state & KXfieldstateimporting) != 0)
        return false;
    if (ScrollbarsMouseMove(x, y, hScrollbar, vScrollbar)) {
        ReleaseTextCursor();
        return true;
    }
    bool moved = x != pointerX || y != pointerY;
    if (moved && KXFieldIsList(this) && KXFieldIsLocked(this) && (flags & KXfieldflagautoarm) != 0 &&
        HiliteLineAtPoint(x, y)) {
        pointerX = x;
        pointerY = y;
        return true;
    }
    if ((state & KXfieldstateextending) != 0 && (state & KXcontrolstatepressed) != 0) {
        if (moved) {
            pointerX = x;
            pointerY = y;
            DragSelectTo(x, y);
        }
        return true;
    }
    // A drag hovering over the field shows where its text would go and
    // moves or copies as its origin and the keys held say; the "dragMove"
    // handler may then choose another action.
    if ((state & KXfieldstatedraghover) != 0) {
        TrackDropCaret();
        KXdragaction = KXDragDefaultAction(KXmodifiers);
    }
    bool taken = KXControl::MouseMove(x, y);
    // The square where the scrollbars meet is not the field's: a move
    // there goes on to what lies below it.
    if (taken && KXFieldInScrollbarCorner(this, x, y))
        taken = false;
    TrackPointerShape(x, y, taken);
    // A held link shows pressed only while the pointer is over it.
    if (KXfieldclick.field == this && KXfieldclick.linkFirst != nullptr && (state & KXcontrolstatepressed) != 0) {
        KXFieldLines lines(this);
        uint32_t start = 0, end = 0;
        bool over = lines.Build() && lines.LocateCharAtPoint(x, y, false, false, true, false, &start, &end) &&
                    int32_t(start) >= KXfieldclick.linkStart && int32_t(end) <= KXfieldclick.linkEnd;
        KXFieldLinkFlag(KXrunflaglinkpressed, over);
    }
    return taken;
}

void KXField::MouseLeave()
{
    ReleaseTextCursor();
    EndMouseSelection();
    state &= ~uint32_t(KXobjectstatehscrolldrag | KXobjectstatevscrolldrag);
    KXControl::MouseLeave();
}

bool KXField::MouseUp(uint16_t button)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXControl::MouseUp(button);
    uint16_t tool = KXToolInEffect(this);
    if (tool != KXtoolbrowse)
        return KXControl::MouseUp(button);
    if ((state & KXcontrolstatepressed) == 0 && (state & KXfieldstatedraghover) == 0)
        return false;
    state &= ~KXcontrolstatepressed;
    if ((state & KXcontrolstategrabbed) != 0) {
        SendMouseUp(button);
        return true;
    }
    bool inside = KXPointInRect(rect, KXmousex, KXmousey);
    if (button != 1) {
        // The middle button pastes the window system's selection where it
        // was released, in an unlocked field.
        if (button == 2 && !KXFieldIsLocked(this) && PasteSelectionAt(KXmousex, KXmousey))
            return true;
        SendMessageInt1(inside ? KXnamemouseup : KXnamemouserelease, button);
        return true;
    }
    if (ScrollbarsMouseUp(button, hScrollbar, vScrollbar, false))
        return true;
    bool placed = false;
    if ((state & KXfieldstatepressonselection) != 0) {
        // A press on the selection that did not become a drag places the
        // caret where it was.
        state &= ~KXfieldstatepressonselection;
        KXFieldLines lines(this);
        if (lines.Build()) {
            uint32_t at = lines.GetCaretAt(KXfieldclick.x, KXfieldclick.y);
            SelectRange(at, at, false, true);
            placed = true;
        }
    }
    if ((state & KXfieldstateextending) != 0 || placed) {
        EndMouseSelection();
        KXKeysSend(this, KXnameselectionchanged);
    }
    if ((state & KXfieldstatedraghover) != 0)
        return true;
    bool control = (KXmodifiers & KXkeymodifiercontrol) != 0;
    if (!KXFieldIsLocked(this) && !control)
        return true;
    if (!inside || KXFieldIsEmpty(this) ||
        (KXFieldIsList(this) && KXFieldLineAtPoint(this, KXfieldclick.x, KXfieldclick.y) == 0)) {
        SendMessageInt1(KXnamemouserelease, 1);
        return true;
    }
    if (KXfieldclick.field == this && KXfieldclick.linkFirst != nullptr &&
        (KXfieldclick.linkFirst->flags & KXrunflaglinkpressed) != 0) {
        KXFieldLinkFlag(KXrunflaglinkpressed, false);
        KXFieldLinkFlag(KXrunflaglinkvisited, true);
        KXName *linkText = KXfieldclick.linkFirst->GetLinkText();
        KXWorkValue text;
        if (linkText != nullptr)
            text.CopyText(KXNameGetStringRef(linkText).data, KXNameGetStringRef(linkText).length);
        else
            GetRangeText(uint32_t(KXfieldclick.linkStart), uint32_t(KXfieldclick.linkEnd), text);
        int status = SendMessageText1(KXnamelinkclicked, text.GetText());
        if (status == KXstatusdone)
            return true;
    }
    SendMessageInt1(KXnamemouseup, 1);
    return true;
}

bool KXField::DoubleDown(uint16_t button)
{
    uint16_t tool = KXToolInEffect(this);
    if (button != 1 || tool != KXtoolbrowse || (state & KXobjectstatemenuup) != 0)
        return KXControl::DoubleDown(button);
    pointerX = KXmousex;
    pointerY = KXmousey;
    if (PressScrollbar(button, true))
        return true;
    if (KXFieldIsList(this) && (flags & KXfieldflagtogglehilites) != 0)
        return MouseDown(button);
    bool traversal = (flags & KXobjectflagtraversal) != 0;
    if (!KXFieldIsLocked(this) && (KXmodifiers & KXkeymodifiercontrol) == 0 &&
        (!traversal || KXactivefield == this) && !KXFieldIsList(this)) {
        state |= KXcontrolstatepressed;
        KXfieldclick = KXFieldClick{this, KXmousex, KXmousey, nullptr, nullptr, 0, 0};
        StartSelection(KXmousex, KXmousey, true);
        return true;
    }
    return KXControl::DoubleDown(button);
}

bool KXField::DoubleUp(uint16_t button)
{
    uint16_t tool = KXToolInEffect(this);
    if (button != 1 || tool != KXtoolbrowse || (state & KXobjectstatemenuup) != 0)
        return KXControl::DoubleUp(button);
    if ((state & KXfieldstateextending) != 0) {
        state &= ~KXcontrolstatepressed;
        EndMouseSelection();
        KXKeysSend(this, KXnameselectionchanged);
        return true;
    }
    // A double click released while a drag hovers ends the hover.
    HideDropCaret();
    if (ScrollbarsMouseUp(button, hScrollbar, vScrollbar, true))
        return true;
    if (KXFieldIsList(this) && (flags & KXfieldflagtogglehilites) != 0)
        return MouseUp(button);
    return KXControl::DoubleUp(button);
}
