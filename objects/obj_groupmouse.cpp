// Pointer events in a group: the child under the pointer gets them, found
// from the top layer down, unless the pointer tool acts on the group as a
// whole; a press on a shown scrollbar goes to the scrollbar.
#include "objects/obj_group.h"

#include "objects/obj_accelerators.h"
#include "objects/obj_message.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_selection.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_node.h"

namespace {

// The next layer down, or null below the lowest. Walks with it begin at the previous node of the
// head, which in a ring is the top layer.
KXControl *KXChildBelow(KXControl *child, KXControl *head)
{
    return child == head ? nullptr : static_cast<KXControl *>(child->Prev());
}

}  // namespace

// With the pointer tool the group acts as one object when no child is under the pointer, or when
// selecting grouped controls is off, either globally or for this group.
bool KXGroup::IsSelectedAsWhole()
{
    return KXToolInEffect(this) == KXtoolpointer &&
           (mouseChild == nullptr || KXselectgroupedcontrols == 0 || (flags & KXgroupflagnotselectgrouped) != 0);
}

bool KXGroup::HitTestRect(const KXRectangle &r)
{
    if (!KXControl::HitTestRect(r))
        return false;
    for (KXControl *bar : {verticalScrollbar, horizontalScrollbar}) {
        bool shown = bar == verticalScrollbar ? (flags & KXcontrolflagvscrollbar) != 0
                                              : (flags & KXcontrolflaghscrollbar) != 0;
        if (bar != nullptr && shown) {
            KXRectangle both = KXRectangleIntersect(bar->rect, r);
            // Both sides must be nonzero: rectangles that merely touch do not count as a hit.
            if (both.width != 0 && both.height != 0)
                return true;
        }
    }
    // An empty group can be hit by its own rectangle, except with the browse tool. A group with
    // children is hit through them or a shown scrollbar, so a gap between children is a miss.
    if (children == nullptr)
        return KXToolInEffect(this) != KXtoolbrowse;
    KXControl *child = children;
    do {
        if (child->HitTestRect(r))
            return true;
        child = static_cast<KXControl *>(child->Next());
    } while (child != children);
    return false;
}

KXControl *KXGroup::FindAtPoint(int16_t x, int16_t y)
{
    if (!IsShown())
        return nullptr;
    if ((flags & KXobjectflagdisabled) != 0 && KXToolInEffect(this) == KXtoolbrowse)
        return nullptr;
    // The test of the base class is called by name, as the group's own would already demand a hit
    // on a child.
    if (!KXControl::HitTestRect(KXRectangleMake(x, y, 1, 1)))
        return nullptr;
    if (children != nullptr) {
        for (KXControl *child = static_cast<KXControl *>(children->Prev()); child != nullptr;
             child = KXChildBelow(child, children)) {
            KXControl *found = child->FindAtPoint(x, y);
            if (found != nullptr)
                return found;
        }
    }
    // An opaque group claims the gaps between its children. Otherwise null lets the caller find
    // what lies beneath.
    return (flags & KXgroupflagopaque) != 0 ? this : nullptr;
}

// Drops the press, the scrollbar drags and the mouse child without sending a message, unlike
// MouseLeave.
void KXGroup::ForgetPointer()
{
    state &= ~(KXcontrolstatepressed | KXobjectstatehscrolldrag | KXobjectstatevscrolldrag);
    mouseDown = 0;
    mouseChild = nullptr;
}

bool KXGroup::MouseMove(int16_t x, int16_t y)
{
    uint16_t tool = KXToolInEffect(this);
    if (!IsShown() || ((flags & KXobjectflagdisabled) != 0 && tool == KXtoolbrowse))
        return false;
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseMove(x, y);
    // A resize of the group as a whole follows the pointer as a move does,
    // so that no child becomes the mouse child while its handle is held.
    if ((state & (KXcontrolstatemoving | KXcontrolstategrabbed | KXcontrolstateedges)) != 0 ||
        (tool != KXtoolbrowse && tool != KXtoolhelp && tool != KXtoolpointer))
        return KXControl::MouseMove(x, y);
    // The position is kept before anything is passed on: MouseUp replays it after a grab, and
    // RadioHilite tests whether the pointer is still in the pressed button.
    pointerX = x;
    pointerY = y;
    // During a press the child that got it is asked first, wherever the pointer is. If it
    // declines, the press is over and the search from the top layer begins.
    if (mouseDown != 0 && mouseChild != nullptr && mouseChild->MouseMove(x, y))
        return true;
    mouseDown = 0;
    auto leaveChild = [this]() {
        KXControl *child = mouseChild;
        // Cleared before the child is told, so that code run by its leaving finds no mouse child.
        mouseChild = nullptr;
        if (child != nullptr)
            child->MouseLeave();
    };
    if (ScrollbarsMouseMove(x, y, horizontalScrollbar, verticalScrollbar)) {
        leaveChild();
        return true;
    }
    if (!KXControl::MouseMove(x, y)) {
        leaveChild();
        return false;
    }
    KXControl *taken = nullptr;
    if (children != nullptr) {
        for (KXControl *child = static_cast<KXControl *>(children->Prev()); child != nullptr;
             child = KXChildBelow(child, children)) {
            if (child->MouseMove(x, y)) {
                taken = child;
                break;
            }
            // A higher child that had the pointer and now declines is left before a lower one is
            // tried.
            if (child == mouseChild)
                leaveChild();
        }
    }
    // The loop has been through all the children here, so an earlier mouse child has already been
    // left. A group with no child under the pointer claims the event if it is selected.
    if (taken == nullptr)
        return (state & KXobjectstateselected) != 0;
    if (taken == mouseChild)
        return true;
    leaveChild();
    mouseChild = taken;
    // The new mouse child is entered and then sent the move once more, this time as an entered
    // control. A nested group is spared this, since its own MouseMove has already entered the
    // child it found.
    if (taken->GetType() != KXobjecttypegroup) {
        taken->MouseEnter();
        taken->MouseMove(x, y);
    }
    return true;
}

void KXGroup::MouseLeave()
{
    mouseDown = 0;
    KXControl *child = mouseChild;
    mouseChild = nullptr;
    if (child != nullptr) {
        // The grab ends with the leaving, so the child does not go on treating later moves as part
        // of a drag.
        child->state &= ~KXcontrolstategrabbed;
        child->MouseLeave();
    } else {
        SendMessage(KXnamemouseleave, nullptr, true, false, false);
    }
    state &= ~(KXcontrolstatepressed | KXobjectstatehscrolldrag | KXobjectstatevscrolldrag);
}

bool KXGroup::MouseDown(uint16_t button)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseDown(button);
    if (KXToolInEffect(this) == KXtoolbrowse && ScrollbarsMouseDown(button, horizontalScrollbar, verticalScrollbar, false))
        return true;
    if (IsSelectedAsWhole()) {
        if (button == 1) {
            // A second press of button 1 without a release between is declined. Other buttons
            // change no state and just send their message.
            if ((state & KXcontrolstatepressed) != 0)
                return false;
            state |= KXcontrolstatepressed;
            SelectOnMouseDown(true);
        } else {
            SendMessageInt1(KXnamemousedown, button);
        }
        return true;
    }
    if (mouseChild == nullptr)
        return false;
    // The press is noted before the child gets it, so its handling sees the group as pressed, and
    // is taken back if the child declines.
    state |= KXcontrolstatepressed;
    mouseDown = 1;
    if (!mouseChild->MouseDown(button)) {
        state &= ~KXcontrolstatepressed;
        mouseDown = 0;
        return false;
    }
    return true;
}

bool KXGroup::MouseUp(uint16_t button)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseUp(button);
    if ((state & KXcontrolstategrabbed) != 0) {
        state &= ~(KXcontrolstategrabbed | KXcontrolstatepressed);
        mouseDown = 0;
        if (mouseChild == nullptr) {
            SendMouseUp(button);
            return true;
        }
        // The child is brought up to the last known position first, so its release is judged by
        // where the pointer really is.
        mouseChild->MouseMove(pointerX, pointerY);
        return mouseChild->MouseUp(button);
    }
    if (ScrollbarsMouseUp(button, horizontalScrollbar, verticalScrollbar, false))
        return true;
    uint16_t tool = KXToolInEffect(this);
    if (tool != KXtoolpointer || !IsSelectedAsWhole()) {
        state &= ~KXcontrolstatepressed;
        KXControl *child = mouseChild;
        // While keyChild is set, KXGroupMoveFocus keeps the focus on this child, whatever its
        // release handling asks for.
        keyChild = child;
        // The first call works while the button still counts as pressed, so its siblings are off
        // before its release is handled. The second covers a hilite that was set during that
        // handling. The local child is used because mouseChild may have changed by then.
        if (child != nullptr && tool != KXtoolpointer)
            RadioHilite(0, child);
        mouseDown = 0;
        bool handled = child != nullptr && child->MouseUp(button);
        if (handled && tool != KXtoolpointer)
            RadioHilite(0, child);
        keyChild = nullptr;
        return handled;
    }
    if (button == 1) {
        // A release without a press noted here is declined, so no drag is ended that was not
        // begun.
        if ((state & KXcontrolstatepressed) == 0)
            return false;
        state &= ~KXcontrolstatepressed;
        EndPointerDrag(true, false);
    } else {
        SendMessageInt1(KXnamemouseup, button);
    }
    return true;
}

bool KXGroup::DoubleDown(uint16_t button)
{
    if (ScrollbarsMouseDown(button, horizontalScrollbar, verticalScrollbar, true))
        return true;
    if (IsSelectedAsWhole()) {
        SendMessageInt1(KXnamemousedoubledown, button);
        return true;
    }
    if (mouseChild != nullptr) {
        state |= KXcontrolstatepressed;
        mouseDown = 1;
        if (!mouseChild->DoubleDown(button)) {
            state &= ~KXcontrolstatepressed;
            mouseDown = 0;
        }
    }
    // The answer is the press itself: it is 0 when the child declined or when its handling ended
    // the press.
    return mouseDown != 0;
}

bool KXGroup::DoubleUp(uint16_t button)
{
    if (ScrollbarsMouseUp(button, horizontalScrollbar, verticalScrollbar, true))
        return true;
    if (!IsSelectedAsWhole()) {
        state &= ~KXcontrolstatepressed;
        mouseDown = 0;
        return mouseChild != nullptr && mouseChild->DoubleUp(button);
    }
    SendMessageInt1(KXnamemousedoubleup, button);
    return true;
}

void KXGroup::StartDrag()
{
    // A press on a scrollbar drags the scrollbar, so no drag and drop starts from it, nor with a
    // tool other than browse.
    if (mouseDown == 0 || (state & (KXobjectstatehscrolldrag | KXobjectstatevscrolldrag)) != 0 ||
        KXToolInEffect(this) != KXtoolbrowse)
        return;
    if (mouseChild != nullptr) {
        mouseChild->StartDrag();
        return;
    }
    // Without a mouse child the group itself is the source. The message goes out before
    // KXdragsource is set.
    SendMessage(KXnamedragstart, nullptr, true, false, false);
    KXdragsource = this;
}
