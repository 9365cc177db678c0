// Dragging a field's text: a locked field, or a press that landed on the
// selected text, asks to be dragged; unless its "dragStart" handler takes
// over, the selection goes on the drag as styled text that may be copied
// or moved.
//
// A drag with text hovering over an unlocked field: the field shows a drop
// caret where the text would go, scrolls when the pointer nears its edges,
// and chooses whether the drop moves or copies.
#include "text/txt_field.h"

#include "media/med_imagedata.h"
#include "objects/obj_dragdrop.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_transfer.h"
#include "platform/windows/win_transferstyles.h"
#include "script/scr_node.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"

#include <algorithm>

void KXField::StartDrag()
{
    if ((state & (KXobjectstatehscrolldrag | KXobjectstatevscrolldrag)) != 0)
        return;
    bool onSelection = (state & KXfieldstatepressonselection) != 0;
    if ((flags & KXfieldflaglocktext) == 0 && !onSelection)
        return;
    int status = SendMessage(KXnamedragstart, nullptr, true, false, false);
    KXdragsource = this;
    if (status == KXstatusdone || !onSelection || KXdragdata == nullptr)
        return;
    uint32_t start = 0, end = 0;
    if (!GetSelectedRange(false, &start, &end, true))
        return;
    KXParagraph *ring = CopyRangeParagraphs(0, CharOfOffset(start), CharOfOffset(end));
    KXSharedBytes *styles = ring != nullptr ? KXTransferStylesFromRing(ring) : nullptr;
    if (styles != nullptr && KXdragdata->Store(KXtransferstyles, styles))
        KXallowabledragactions = KXdragactioncopy | KXdragactionmove;
    KXSharedBytesRelease(styles);
}

uint32_t KXField::DropOffsetAt(int32_t x, int32_t y)
{
    KXFieldLines lines(this);
    if (!lines.Build())
        return 0;
    uint32_t start = 0, end = 0;
    if (lines.LocateCharAtPoint(x, y, false, false, false, false, &start, &end))
        return start;
    return lines.GetCaretAt(x, y);
}

uint32_t KXField::GetDropCaretOffset()
{
    return std::min(KXdropcaretoffset, CountTextOffsets());
}

void KXField::ShowDropCaret()
{
    state = (state | KXfieldstatedraghover) & ~uint32_t(KXcontrolstatepressed);
    KXdropcaretoffset = DropOffsetAt(KXmousex, KXmousey);
    if (KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameinternal2, KXsyncrate);
}

void KXField::TrackDropCaret()
{
    if (openCount == 0 || (state & KXfieldstatedraghover) == 0)
        return;
    // The caret leaves where it was, in this field or another.
    if (KXcursorfield != nullptr) {
        KXField *shown = KXcursorfield;
        if (KXcursorshown)
            shown->RedrawRect(KXcursorrect);
        shown->HideCursor();
    }
    KXdropcaretoffset = DropOffsetAt(KXmousex, KXmousey);
    int32_t h = hScroll, v = vScroll;
    ScrollOffsetIntoView(KXdropcaretoffset, (flags & KXfieldflaglistbehavior) == 0);
    PlaceCursor();
    if (h != hScroll || v != vScroll)
        Redraw();
    else if (KXcursorfield == this)
        RedrawRect(KXcursorrect);
    // Over the text the pointer shows the text cursor; in the border it
    // shows the tool's.
    if (KXStack *stack = GetStack()) {
        if (KXRectangleContainsPoint(GetTextRect(), KXmousex, KXmousey))
            stack->SetCursor(KXcursoribeam, false);
        else
            stack->ResetCursor(false);
    }
}

void KXField::HideDropCaret()
{
    bool shown = (state & KXfieldstatedraghover) != 0;
    state &= ~uint32_t(KXfieldstatedraghover);
    if (!shown)
        return;
    // The text cursor the hover showed gives way to the tool's, also where
    // the window system's drag had shown its own.
    if (KXStack *stack = GetStack())
        stack->ResetCursor(true);
    if (KXdisplay != nullptr && (state & KXfieldstateextending) == 0)
        KXdisplay->CancelMessage(this, KXnameinternal2);
    if (KXcursorfield == this) {
        if (KXcursorshown)
            RedrawRect(KXcursorrect);
        HideCursor();
    }
    // The field with the focus shows its own cursor again.
    KXField *focused = KXactivefield;
    if (focused != nullptr && KXcursorfield == nullptr && (focused->state & KXfieldstatefocused) != 0) {
        focused->PlaceCursor();
        if (KXcursorfield == focused)
            focused->RedrawRect(KXcursorrect);
    }
}
