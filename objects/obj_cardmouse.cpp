// Pointer events on a card: the control under the pointer gets them, found
// from the top layer down; without one the card answers under the browse
// tool, and under the pointer tool a press on the card starts a selection
// marquee.
#include "objects/obj_card.h"

#include "objects/obj_accelerators.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_message.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/obj_tooltip.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_node.h"

// Holds the rectangle of the latest drag step. DragMarquee compares it with the next one to see
// which controls went in or out.
KXRectangle KXmarquee = {0, 0, 0, 0};

namespace {

// Where the marquee being dragged started.
int16_t KXmarqueeanchorx = 0;
int16_t KXmarqueeanchory = 0;
const uint32_t kCardStateMarquee = KXcardstatemarquee;
// The shift key among the modifier keys.

bool KXButtonHeld(uint16_t button)
{
    // Buttons count from 1 and bits from 0, so button 3 tests mask 4. Without the range check,
    // button 0 would shift by a negative amount.
    return button >= 1 && button <= 16 && (KXmousebuttons & (1u << (button - 1))) != 0;
}

// The reference above (or, going down, below) in the ring; null past the
// end.
KXObjectRef *KXRefBelow(KXObjectRef *ref, KXObjectRef *head)
{
    // refs is the bottom layer, so the descent has to stop there; one step further would wrap
    // round to the top.
    return ref == head ? nullptr : static_cast<KXObjectRef *>(ref->Prev());
}

KXObjectRef *KXTopRef(KXObjectRef *head)
{
    return head == nullptr ? nullptr : static_cast<KXObjectRef *>(head->Prev());
}

// Whether the control lies in the marquee under the selection mode.
bool KXInMarquee(KXControl *control, const KXRectangle &marquee)
{
    return control->HitTestRect(marquee);
}

}  // namespace

KXControl *KXCard::GetMouseRefControl()
{
    return mouseRef != nullptr ? mouseRef->GetObject() : nullptr;
}

KXControl *KXCard::GetMouseFocus()
{
    KXControl *control = GetMouseRefControl();
    // Follows mouseChild down through nested groups. A group with no child under the pointer
    // answers for itself.
    while (control != nullptr && control->GetType() == KXobjecttypegroup) {
        KXControl *child = static_cast<KXGroup *>(control)->mouseChild;
        if (child == nullptr)
            break;
        control = child;
    }
    return control;
}

KXControl *KXCard::GetMouseControl()
{
    // Works on the current card of the stack under the pointer, which need not be this card.
    KXCard *card = KXmousestack != nullptr ? static_cast<KXCard *>(KXmousestack->currentCard) : nullptr;
    if (card == nullptr)
        return nullptr;
    KXControl *control = card->GetMouseFocus();
    if (control != nullptr)
        return control;
    // KXmousecontrol counts only when its owner chain passes through that card, so a control
    // remembered from elsewhere is not returned.
    for (KXObject *up = KXmousecontrol; up != nullptr; up = up->owner)
        if (up == card)
            return KXmousecontrol;
    return nullptr;
}

KXObject *KXCard::FindControlAt(int16_t x, int16_t y)
{
    // Searching from the top makes the upper of two overlapping controls win. The result is never
    // null: a point over no control belongs to the card.
    for (KXObjectRef *ref = KXTopRef(refs); ref != nullptr; ref = KXRefBelow(ref, refs)) {
        KXControl *control = ref->GetObject();
        KXControl *found = control != nullptr ? control->FindAtPoint(x, y) : nullptr;
        if (found != nullptr)
            return found;
    }
    return this;
}

bool KXCard::MouseMove(int16_t x, int16_t y)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseMove(x, y);
    bool dragging = KXdispatcher != nullptr && KXdispatcher->IsDragTarget();
    KXName *moveMessage = dragging ? KXnamedragmove : KXnamemousemove;
    // A card spans its stack's card area.
    KXStack *stack = owner != nullptr && owner->GetType() == KXobjecttypestack ? static_cast<KXStack *>(owner) : nullptr;
    KXRectangle area = stack != nullptr ? stack->GetCardRect() : rect;
    // The tooltip gets the control found by the previous move, as mouseRef is brought up to date
    // only further down.
    if (mouseDown == 0 && KXtooltip != nullptr)
        KXtooltip->SetTarget(x, y, GetMouseFocus());
    // A press keeps the pointer counted as inside wherever it goes, so that MouseUp still accepts
    // a release outside the card area.
    SetState(KXcardstatepointerinside, mouseDown != 0 || KXRectangleContainsPoint(area, x, y));
    if (refs == nullptr) {
        SendMessageInt2(moveMessage, x, y);
        mouseRef = nullptr;
        return false;
    }
    KXControl *current = GetMouseRefControl();
    // While a button is down, moves go to the control that was pressed even when the pointer has
    // left it. With no such control the card takes them, and drags the marquee if one was started.
    if (mouseDown != 0 && current != nullptr) {
        if (current->MouseMove(x, y))
            return true;
    } else if (mouseDown != 0) {
        if ((state & kCardStateMarquee) != 0)
            DragMarquee(x, y);
        SendMessageInt2(KXnamemousemove, x, y);
        return true;
    }
    // With a button down this is reached only when the pressed control turned the move down. The
    // press is then given up and the search runs as for a plain move.
    mouseDown = 0;
    KXObjectRef *taken = nullptr;
    bool again = true;
    while (again) {
        again = false;
        for (KXObjectRef *ref = KXTopRef(refs); ref != nullptr; ref = KXRefBelow(ref, refs)) {
            KXControl *control = ref->GetObject();
            if (control == nullptr)
                continue;
            // The first control from the top to accept the move ends the search, so those below it
            // are not asked.
            if (control->MouseMove(x, y)) {
                taken = ref;
                break;
            }
            if (ref == mouseRef) {
                // The control that was under the pointer no longer is: it
                // is left, and the search starts over without it.
                mouseRef = nullptr;
                if (control->GetType() == KXobjecttypegroup && static_cast<KXGroup *>(control)->mouseChild == nullptr)
                    static_cast<KXGroup *>(control)->ForgetPointer();
                else
                    control->MouseLeave();
                again = true;
                break;
            }
        }
    }
    if (taken == nullptr) {
        if (KXtooltip != nullptr)
            KXtooltip->SetText(nullptr);
        SendMessageInt2(moveMessage, x, y);
        return false;
    }
    // The control that took the move lies above the old one if mouseRef is still set: the search
    // stopped before reaching the old control, which therefore has to be left here.
    if (taken != mouseRef) {
        KXControl *old = GetMouseRefControl();
        if (old != nullptr)
            old->MouseLeave();
        mouseRef = taken;
        KXControl *control = taken->GetObject();
        if (control != nullptr && control->GetType() != KXobjecttypegroup) {
            control->MouseEnter();
            // The control already had this move during the search, before it was entered. Sending
            // it again gives it a move after the enter.
            control->MouseMove(x, y);
        }
    }
    return true;
}

void KXCard::DragMarquee(int16_t x, int16_t y)
{
    KXRectangle old = KXmarquee;
    KXmarquee = KXRectangleFromCorners(KXmarqueeanchorx, KXmarqueeanchory, x, y);
    // The lock is a count, so it nests inside one already held. It spans the walk over all
    // controls, and the marquee is redrawn once afterwards.
    KXlockscreen++;
    for (KXObjectRef *ref = refs; ref != nullptr;) {
        KXControl *control = ref->GetObject();
        if (control != nullptr)
            UpdateMarqueeSelection(control, old, KXmarquee);
        ref = static_cast<KXObjectRef *>(ref->Next());
        if (ref == refs)
            break;
    }
    KXlockscreen--;
    RedrawMarquee(old, KXmarquee);
}

void KXCard::UpdateMarqueeSelection(KXControl *control, const KXRectangle &old, const KXRectangle &now)
{
    bool isGroup = control->GetType() == KXobjecttypegroup;
    // A group that cannot be selected itself still goes on when grouped controls can be selected
    // singly, because its children may qualify.
    if (!control->IsSelectable(false) && !(isGroup && KXselectgroupedcontrols != 0))
        return;
    if (isGroup && KXselectgroupedcontrols != 0) {
        KXGroup *group = static_cast<KXGroup *>(control);
        // Such a group is replaced by its children, each tested by itself, and nested groups are
        // opened up the same way. A group that is empty, hidden or flagged against this is tested
        // as a whole.
        if (group->children != nullptr && (group->flags & KXobjectflagvisible) != 0 &&
            (group->flags & KXgroupflagnotselectgrouped) == 0) {
            KXControl *child = group->children;
            do {
                UpdateMarqueeSelection(child, old, now);
                child = static_cast<KXControl *>(child->Next());
            } while (child != group->children);
            return;
        }
    }
    // Only a control that crosses the marquee's edge in this step changes. One selected earlier
    // and kept with shift stays selected as long as the marquee does not pass over it.
    bool was = KXInMarquee(control, old);
    bool is = KXInMarquee(control, now);
    if (was == is)
        return;
    if (is)
        KXselection.Add(control, true);
    else
        KXselection.Remove(control, true);
    // The bit makes the started message go out once per drag, at the first change. MouseUp reads
    // it to send the ended message only after a started one.
    if ((notice & 1) == 0) {
        notice |= 1;
        SendMessage(KXnameobjectselectionstarted, nullptr, true, false, false);
    }
}

void KXCard::SetMouseFocus(KXObject *control)
{
    // A control with no reference on this card, like a null one, takes the focus away from
    // whatever had it.
    KXObjectRef *ref = control != nullptr ? FindRef(control) : nullptr;
    if (ref == nullptr) {
        KXCard::MouseLeave();
        return;
    }
    if (ref != mouseRef) {
        // The old control must be left while mouseRef still points at it; MouseLeave reads it from
        // there.
        KXCard::MouseLeave();
        mouseRef = ref;
    }
    control->MouseMove(KXmousex, KXmousey);
}

void KXCard::MouseLeave()
{
    if (KXtooltip != nullptr)
        KXtooltip->SetText(nullptr);
    SetState(KXcardstatepointerinside, false);
    KXControl *current = GetMouseRefControl();
    // During a press mouseRef is kept, so the pressed control still gets the release; only the
    // card's own message is sent.
    if (current == nullptr || mouseDown != 0) {
        bool dragging = KXdispatcher != nullptr && KXdispatcher->IsDragTarget();
        SendMessage(dragging ? KXnamedragleave : KXnamemouseleave, nullptr, true, false, false);
        return;
    }
    // Cleared before the call, so that anything the leave sets off no longer finds this control
    // under the pointer.
    mouseRef = nullptr;
    current->MouseLeave();
}

void KXCard::PickColorAt(int16_t x, int16_t y)
{
    KXStack *stack = GetStack();
    // A null stack gives window id 0 and returns below, so stack can be used after that test.
    uint32_t windowId = stack != nullptr ? stack->GetWindowId() : 0;
    // Without a window there is no pixel of the card to read.
    if (KXdisplay == nullptr || windowId == 0)
        return;
    // The pointer is in card coordinates; the window may be scrolled or
    // scaled over the card.
    uint32_t point = stack->StackToWindowPoint(KXPointPack(x, y));
    KXdisplay->ReadScreenPixelColor(windowId, KXPointPackedX(point), KXPointPackedY(point), nullptr);
}

bool KXCard::MouseDown(uint16_t button)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseDown(button);
    if (KXtooltip != nullptr)
        KXtooltip->Cancel();
    // Set before any message goes out, so a move handled meanwhile is treated as part of the
    // press.
    mouseDown = 1;
    KXControl *current = GetMouseRefControl();
    uint16_t tool = KXToolInEffect(this);
    if (current != nullptr) {
        KXControl *under = GetMouseFocus();
        // The still-down message is driven by the idle timer, which is set on the innermost
        // control and not on the group around it.
        if (under != nullptr && under->HasHandlerFor(KXnamemousestilldown) && KXdisplay != nullptr)
            KXdisplay->AddTimer(under, KXnameidle, KXidlerate);
        // A control that keeps no press of its own leaves it to the card,
        // with the number of the button pressed.
        if (!current->MouseDown(button) && tool == KXtoolbrowse)
            SendMessageInt1(KXnamemousedown, button);
        // The button may be up again by the time the press has been handled. The release is then
        // carried out here under KXlockmessages, and the earlier lock value is put back.
        if (!KXButtonHeld(button)) {
            uint8_t locked = KXlockmessages;
            KXlockmessages = 1;
            if (!MouseUp(button))
                current->MouseUp(button);
            KXlockmessages = locked;
        }
        return true;
    }
    if (HasHandlerFor(KXnamemousestilldown) && KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameidle, KXidlerate);
    // Buttons other than the first never start a tool: 2 and 3 send their message, and the result
    // is false for all of them.
    if (button != 1) {
        if (button == 2 || button == 3)
            SendMessageInt1(KXnamemousedown, button);
        return false;
    }
    switch (tool) {
    case KXtoolbrowse:
        KeyFocusOut();
        SendMessageInt1(KXnamemousedown, 1);
        if (!KXButtonHeld(button)) {
            uint8_t locked = KXlockmessages;
            KXlockmessages = 1;
            MouseUp(button);
            KXlockmessages = locked;
        }
        return true;
    case KXtoolpointer: {
        int status = SendMessageInt1(KXnamemousedown, 1);
        // A script that handled the press keeps the marquee from starting. If it ended with
        // KXexitall set, the flag is cleared and the marquee starts all the same.
        if (status == KXstatusdone && KXexitall == 0)
            return true;
        KXexitall = 0;
        // Holding shift keeps the earlier selection, so the marquee adds to it.
        if ((KXmodifiers & KXkeymodifiershift) == 0)
            KXselection.Clear(true);
        state |= kCardStateMarquee;
        // Clears the bit left from an earlier drag; otherwise the started message would not go out
        // for this one.
        notice = 0;
        KXmarqueeanchorx = KXmousex;
        KXmarqueeanchory = KXmousey;
        KXmarquee = KXRectangleMake(KXmousex, KXmousey, 1, 1);
        return true;
    }
    case KXtoolhelp:
        return true;
    case KXtooldropper:
        PickColorAt(KXmousex, KXmousey);
        SendMessage(KXnamecolorchanged, nullptr, true, false, false);
        return true;
    case KXtooleraser:
    case KXtoolselect:
    case KXtoollasso:
    case KXtoolbrowser:
        return false;
    case KXtoolbrush:
    case KXtoolbucket:
    case KXtoolpencil:
    case KXtoolspray:
    case KXtooltext:
        return CreatePaintImage(button);
    default: {
        if (KXToolPaintsShape(tool))
            return CreatePaintImage(button);
        // A control tool makes a new control and drags it out from here.
        KXControl *made = KXControlCreateForTool(tool, this);
        if (made == nullptr)
            return false;
        // With the new control in mouseRef and mouseDown set, the following moves and the release
        // go to it.
        mouseRef = FindRef(made);
        made->BeginCreate(KXmousex, KXmousey);
        return true;
    }
    }
}

bool KXCard::CreatePaintImage(uint16_t button)
{
    // Painting on a card without an image makes one the card's size.
    for (KXObjectRef *ref = KXTopRef(refs); ref != nullptr; ref = KXRefBelow(ref, refs)) {
        // Any image on the card, wherever it lies, stops a second one from being made, and the
        // press is reported as not taken.
        KXControl *control = ref->GetObject();
        if (control != nullptr && control->GetType() == KXobjecttypeimage)
            return false;
    }
    KXControl *made = KXControlCreateForTool(KXtoolimage, this);
    if (made == nullptr)
        return false;
    KXStack *stack = GetStack();
    made->rect = stack != nullptr ? stack->GetCardRect() : rect;
    mouseRef = FindRef(made);
    // The move comes before the press so that the new image has the pointer position when the
    // press arrives.
    made->MouseMove(KXmousex, KXmousey);
    return made->MouseDown(button);
}

bool KXCard::MouseUp(uint16_t button)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseUp(button);
    KXControl *current = GetMouseRefControl();
    if (current != nullptr) {
        // Cleared before the control hears of the release, while the card's own path below clears
        // it only after its messages.
        mouseDown = 0;
        return current->MouseUp(button);
    }
    // A release counts for the card only when the pointer is inside or a marquee is being dragged,
    // so a marquee is always finished off.
    if ((state & (KXcardstatepointerinside | kCardStateMarquee)) == 0) {
        mouseDown = 0;
        return false;
    }
    if (button == 1) {
        if ((state & kCardStateMarquee) != 0) {
            state &= ~kCardStateMarquee;
            // The window takes the marquee away.
            RedrawMarquee(KXmarquee, KXmarquee);
            if ((notice & 1) != 0) {
                notice &= ~1;
                SendMessage(KXnameobjectselectionended, nullptr, true, false, false);
            }
        }
        uint16_t tool = KXToolInEffect(this);
        if (tool == KXtoolbrowse || tool == KXtoolpointer)
            SendMessageInt1(KXnamemouseup, 1);
    } else if (button == 2 || button == 3) {
        SendMessageInt1(KXnamemouseup, button);
    }
    mouseDown = 0;
    return true;
}

bool KXCard::DoubleDown(uint16_t button)
{
    KXControl *current = GetMouseRefControl();
    uint16_t tool = KXToolInEffect(this);
    if (current != nullptr) {
        mouseDown = 1;
        if (!current->DoubleDown(button) && tool == KXtoolbrowse)
            SendMessageInt1(KXnamemousedoubledown, button);
        // Deals with an early release as MouseDown does, but by way of DoubleUp.
        if (!KXButtonHeld(button)) {
            uint8_t locked = KXlockmessages;
            KXlockmessages = 1;
            if (!DoubleUp(button))
                current->DoubleUp(button);
            KXlockmessages = locked;
        }
        return true;
    }
    if (button == 1 && (tool == KXtoolbrowse || tool == KXtoolpointer))
        SendMessageInt1(KXnamemousedoubledown, 1);
    else if (button == 2 || button == 3)
        SendMessageInt1(KXnamemousedoubledown, button);
    return true;
}

bool KXCard::DoubleUp(uint16_t button)
{
    KXControl *current = GetMouseRefControl();
    if (current != nullptr) {
        mouseDown = 0;
        return current->DoubleUp(button);
    }
    uint16_t tool = KXToolInEffect(this);
    if (button == 1) {
        if (tool == KXtoolbrowse) {
            SendMessageInt1(KXnamemousedoubleup, 1);
        } else if (tool == KXtoolpointer) {
            // A double click on the card with the pointer tool selects the
            // card (or, with option, asks for its script).
            if ((KXmodifiers & KXkeymodifieroption) != 0) {
                EditScript(KXStringRef("", 0));
                return true;
            }
            KXselection.Replace(this);
            SendMessageInt1(KXnamemousedoubleup, 1);
        }
    } else if (button == 2 || button == 3) {
        SendMessageInt1(KXnamemousedoubleup, button);
    }
    return true;
}

void KXCard::StartDrag()
{
    // Needs a press still held under the browse tool. A control under the pointer starts the drag
    // itself, and the card becomes the source only when there is none.
    if (mouseDown == 0 || KXToolInEffect(this) != KXtoolbrowse)
        return;
    KXControl *current = GetMouseRefControl();
    if (current != nullptr) {
        current->StartDrag();
        return;
    }
    SendMessage(KXnamedragstart, nullptr, true, false, false);
    KXdragsource = this;
}

void KXCard::HandleTimer(KXName *message, KXParameter *parameters)
{
    if (message != KXnameidle) {
        KXObject::HandleTimer(message, parameters);
        return;
    }
    // Returning without a new timer ends the chain: on a closed card, or once another tool is
    // chosen, the idle messages stop.
    if (openCount == 0 || KXToolInEffect(this) != KXtoolbrowse)
        return;
    bool again = false;
    // A script error is reported and does not ask for another round, so a failing handler is not
    // run again at each tick unless the other message went through.
    auto sendChecked = [this, &again](int status) {
        if (status == KXstatuserror)
            ReportScriptError();
        else
            again = true;
    };
    if (GetMouseRefControl() == nullptr && KXmousebuttons != 0)
        sendChecked(SendMessage(KXnamemousestilldown, nullptr, true, false, false));
    if ((scriptFlags & KXscripthandlesidle) != 0)
        sendChecked(SendMessage(KXnameidle, nullptr, true, false, false));
    // Each timer is set anew from here, and only after a message was sent without error. With the
    // button up and no idle handler nothing is sent, and the timer lapses until the next press on
    // the card.
    if (again && KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameidle, KXidlerate);
}
