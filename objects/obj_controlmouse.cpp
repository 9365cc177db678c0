// A control following the pointer: "mouseMove", "mouseEnter" and
// "mouseLeave" (the drag forms while a drag and drop is over the engine),
// the double-click messages, the "idle" timer behind "mouseWithin" and
// "mouseStillDown", hit testing, and the routing of pointer events to the
// scrollbars a field or group carries.
#include "objects/obj_control.h"

#include "objects/obj_dispatch.h"
#include "objects/obj_dragdrop.h"
#include "objects/obj_message.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/obj_tooltip.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_transfer.h"
#include "text/txt_field.h"
#include "script/scr_node.h"

namespace {

// Turns pointer positions into messages for the control under the pointer, which KXmousecontrol
// holds: MouseEnter sets it, SendMouseLeave clears it. MouseMove stores the point in pointerX and
// pointerY, and the timer and scrollbar presses later test that stored point. MouseEnter can start
// the idle timer, which HandleTimer renews while its sends succeed. The Scrollbars methods return
// whether they took the event, and a drag bit in the state ties a press on a bar to its moves and
// release.
bool KXDragOverEngine()
{
    return KXdispatcher != nullptr && KXdispatcher->IsDragTarget();
}

KXRectangle KXPointRect(int16_t x, int16_t y)
{
    // One pixel in size, so that points and areas go through the same hit test.
    return KXRectangleMake(x, y, 1, 1);
}

// Whether two rectangles share an area.
bool KXRectanglesMeet(const KXRectangle &a, const KXRectangle &b)
{
    KXRectangle both = KXRectangleIntersect(a, b);
    return both.width != 0 && both.height != 0;
}

}  // namespace

void KXControl::Close()
{
    // At a count of 1 this is the last opening, so the pointer target and the screen are settled
    // before the base class closes the object. No "mouseLeave" is sent.
    if (openCount == 1) {
        if (KXmousecontrol == this)
            KXmousecontrol = nullptr;
        // Its area shows what lies under it from now on.
        Redraw();
    }
    KXObject::Close();
}

bool KXControl::IsShown() const
{
    // KXshowinvisibles makes hidden controls count as shown, for hit testing and pointer moves
    // too.
    return (flags & KXobjectflagvisible) != 0 || KXshowinvisibles != 0;
}

bool KXControl::HitTestRect(const KXRectangle &r)
{
    return IsShown() && KXRectanglesMeet(rect, r);
}

KXControl *KXControl::FindAtPoint(int16_t x, int16_t y)
{
    if (!IsShown())
        return nullptr;
    // Disabled controls are passed over only with the browse tool; other tools can still find
    // them.
    if ((flags & KXobjectflagdisabled) != 0 && KXToolInEffect(this) == KXtoolbrowse)
        return nullptr;
    return HitTestRect(KXPointRect(x, y)) ? this : nullptr;
}

// Returns whether the control claims the move. The message and the claim are separate: a control
// can claim a move for which it sent nothing.
bool KXControl::MouseMove(int16_t x, int16_t y)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseMove(x, y);
    uint16_t tool = KXToolInEffect(this);
    if (!IsShown() || ((flags & KXobjectflagdisabled) != 0 && tool == KXtoolbrowse))
        return false;
    // A move taken here ends before pointerX and pointerY are updated below.
    if (PointerEditMove(x, y))
        return true;
    bool hit = HitTestRect(KXPointRect(x, y)) || OnSelectionHandle(x, y);
    bool pressed = (state & KXcontrolstatepressed) != 0;
    pointerX = x;
    pointerY = y;
    // With the pointer tool a hit or a press is enough; with any other tool the control must also
    // be the one entered. A press keeps the messages coming after the pointer has left the
    // control.
    if ((hit || pressed) && (KXmousecontrol == this || tool == KXtoolpointer))
        SendMessageInt2(KXDragOverEngine() ? KXnamedragmove : KXnamemousemove, x, y);
    if (tool == KXtoolbrowse || tool == KXtoolhelp || tool == KXtoolpointer)
        return pressed || hit;
    // Tools that make controls leave the move unclaimed over an unselected control, unless a press
    // is under way.
    if (KXToolMakesControls(tool))
        return (hit && (state & KXobjectstateselected) != 0) || pressed;
    return false;
}

void KXControl::MouseEnter()
{
    // The old control hears of the leave before this one hears of the enter.
    if (KXmousecontrol != nullptr && KXmousecontrol != this)
        SendMouseLeave();
    if (KXDragOverEngine()) {
        // The drop target is this control. Unless its "dragEnter" handler
        // says what it accepts, an editable field takes dragged text as a
        // copy and shows where it would go.
        KXdragaction = KXdragactionnone;
        KXdragtarget = this;
        int status = SendMessage(KXnamedragenter, nullptr, true, false, false);
        // The default applies only when no handler dealt with "dragEnter", so it cannot overwrite
        // an action that a handler chose.
        if (status != KXstatusdone && GetType() == KXobjecttypefield && (flags & KXfieldflaglocktext) == 0 &&
            KXdragdata != nullptr && KXdragdata->HasText()) {
            static_cast<KXField *>(this)->ShowDropCaret();
            KXdragaction = KXdragactioncopy;
        }
    } else {
        SendMessage(KXnamemouseenter, nullptr, true, false, false);
    }
    // A script with its own "idle" handler gets no timer from here; this one serves a control that
    // only handles "mouseWithin".
    if ((scriptFlags & KXscripthandlesidle) == 0 && HasHandlerFor(KXnamemousewithin) && KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameidle, KXidlerate);
    if (KXToolInEffect(this) == KXtoolbrowse && KXtooltip != nullptr)
        KXtooltip->SetText(toolTip);
    // Set after the messages: for a newly entered control, MouseMove with the browse tool sends
    // nothing until now, so "mouseEnter" precedes "mouseMove".
    KXmousecontrol = this;
}

// Works on KXmousecontrol, not on the object it is called on, so the newly entered control can
// call it for the old one.
int KXControl::SendMouseLeave()
{
    KXControl *left = KXmousecontrol;
    if (left == nullptr)
        return KXstatusnothandled;
    // Cleared before the message, so a handler that leads back here finds nothing to leave and no
    // second message goes out.
    KXmousecontrol = nullptr;
    if (!KXDragOverEngine())
        return left->SendMessage(KXnamemouseleave, nullptr, true, false, false);
    if (left->GetType() == KXobjecttypefield)
        static_cast<KXField *>(left)->HideDropCaret();
    int status = left->SendMessage(KXnamedragleave, nullptr, true, false, false);
    // Reset only now, so the "dragLeave" handler can still read the action and target.
    KXdragaction = KXdragactionnone;
    KXdragtarget = nullptr;
    return status;
}

void KXControl::MouseLeave()
{
    if (KXmousecontrol == this) {
        // A control left during a press gets a last move at the stored point and then
        // "mouseRelease" in place of "mouseLeave".
        if ((state & KXcontrolstatepressed) != 0) {
            KXControl::MouseMove(pointerX, pointerY);
            state &= ~(KXcontrolstatepressed | KXcontrolstategrabbed);
            SendMessage(KXnamemouserelease, nullptr, true, false, false);
        } else {
            SendMouseLeave();
        }
    }
    // A point just outside the corner, (9, 9) for a control at (10, 10), so later tests of the
    // stored point miss the rectangle.
    pointerX = int16_t(rect.x - 1);
    pointerY = int16_t(rect.y - 1);
}

// Button 1 counts only with the browse, pointer and control-making tools. Buttons 2 and 3 send
// with any tool, and other buttons are claimed silently.
bool KXControl::DoubleDown(uint16_t button)
{
    if (button == 1) {
        uint16_t tool = KXToolInEffect(this);
        if (tool != KXtoolbrowse && tool != KXtoolpointer && !KXToolMakesControls(tool))
            return false;
        SendMessageInt1(KXnamemousedoubledown, 1);
        return true;
    }
    if (button == 2 || button == 3)
        SendMessageInt1(KXnamemousedoubledown, button);
    return true;
}

bool KXControl::DoubleUp(uint16_t button)
{
    if (button == 1) {
        uint16_t tool = KXToolInEffect(this);
        if (tool != KXtoolbrowse && tool != KXtoolpointer && !KXToolMakesControls(tool))
            return false;
        // An edit drag has to end before the message, so that the handler runs after it.
        if (tool != KXtoolbrowse)
            EndPointerDrag(false, false);
        SendMessageInt1(KXnamemousedoubleup, 1);
        return true;
    }
    if (button == 2 || button == 3)
        SendMessageInt1(KXnamemousedoubleup, button);
    return true;
}

void KXControl::HandleTimer(KXName *message, KXParameter *parameters)
{
    if (message != KXnameidle) {
        KXObject::HandleTimer(message, parameters);
        return;
    }
    // Returning without a new AddTimer lets the timer lapse.
    if (openCount == 0 || KXToolInEffect(this) != KXtoolbrowse)
        return;
    bool again = false;
    // A send that finds no handler does not fail; one that fails is
    // reported and keeps the timer from coming back on its account.
    auto sendChecked = [this, &again](int status) {
        if (status == KXstatuserror)
            ReportScriptError();
        else
            again = true;
    };
    if (HitTestRect(KXPointRect(pointerX, pointerY)))
        sendChecked(SendIfHandled(KXscripthandlesmousewithin, KXnamemousewithin));
    if ((state & KXcontrolstatepressed) != 0)
        sendChecked(SendIfHandled(KXscripthandlesmousestilldown, KXnamemousestilldown));
    if ((scriptFlags & KXscripthandlesidle) != 0)
        sendChecked(SendMessage(KXnameidle, nullptr, true, false, false));
    // Each firing sets up the next. One send without an error is enough, even if another failed;
    // with the pointer outside, no press and no "idle" handler, nothing was sent and the timer
    // ends.
    if (again && KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameidle, KXidlerate);
}

// ---- attached scrollbars -----------------------------------------------------------------

bool KXControl::ScrollbarsMouseMove(int16_t x, int16_t y, KXControl *horizontal, KXControl *vertical)
{
    // The bits come from ScrollbarsMouseDown, so the bar keeps getting moves even when the pointer
    // has strayed off it.
    KXControl *dragged = (state & KXobjectstatehscrolldrag) != 0   ? horizontal
                         : (state & KXobjectstatevscrolldrag) != 0 ? vertical
                                                                    : nullptr;
    if (dragged != nullptr) {
        dragged->MouseMove(x, y);
        ScrollFromScrollbars();
        pointerX = x;
        pointerY = y;
        SendMessageInt2(KXnamemousemove, x, y);
        return true;
    }
    KXRectangle at = KXPointRect(x, y);
    bool onBar = ((flags & KXcontrolflaghscrollbar) != 0 && horizontal != nullptr &&
                  KXRectanglesMeet(horizontal->rect, at)) ||
                 ((flags & KXcontrolflagvscrollbar) != 0 && vertical != nullptr && KXRectanglesMeet(vertical->rect, at));
    // A selected control's bars are not routed, which leaves the move to its ordinary handling. A
    // group routes with any tool, other controls only with browse.
    bool routed = (state & KXobjectstateselected) == 0 && onBar &&
                  (GetType() == KXobjecttypegroup || KXToolInEffect(this) == KXtoolbrowse);
    if (!routed) {
        // The pointer is not on a usable bar, so both get the chance to drop their pointer state
        // before the caller goes on.
        for (KXControl *bar : {horizontal, vertical})
            if (bar != nullptr)
                bar->MouseLeave();
        return false;
    }
    pointerX = x;
    pointerY = y;
    KXObject *receiver = this;
    // Over a group's bar the message goes to the nearest card up the owner chain, or to the group
    // itself if there is none.
    if (GetType() == KXobjecttypegroup) {
        KXObject *up = owner;
        while (up != nullptr && up->GetType() != KXobjecttypecard)
            up = up->owner;
        if (up != nullptr)
            receiver = up;
    }
    receiver->SendMessageInt2(KXDragOverEngine() ? KXnamedragmove : KXnamemousemove, x, y);
    return true;
}

bool KXControl::ScrollbarsMouseDown(uint16_t button, KXControl *horizontal, KXControl *vertical, bool twice)
{
    // The press is placed by the stored point, so a move must have come first. Where the bars
    // overlap, the horizontal one wins.
    KXRectangle at = KXPointRect(pointerX, pointerY);
    KXControl *bar = nullptr;
    if ((flags & KXcontrolflaghscrollbar) != 0 && horizontal != nullptr && KXRectanglesMeet(horizontal->rect, at)) {
        state |= KXobjectstatehscrolldrag;
        bar = horizontal;
    } else if ((flags & KXcontrolflagvscrollbar) != 0 && vertical != nullptr &&
               KXRectanglesMeet(vertical->rect, at)) {
        state |= KXobjectstatevscrolldrag;
        bar = vertical;
    }
    if (bar == nullptr)
        return false;
    // Gives the bar the current point before its press is handled.
    bar->MouseMove(pointerX, pointerY);
    if (twice)
        bar->DoubleDown(button);
    else
        bar->MouseDown(button);
    ScrollFromScrollbars();
    return true;
}

bool KXControl::ScrollbarsMouseUp(uint16_t button, KXControl *horizontal, KXControl *vertical, bool twice)
{
    // The drag bit picks the bar, not the pointer position, so the release reaches the bar that
    // took the press. The bit is cleared first, even if the bar is null.
    KXControl *bar = nullptr;
    if ((state & KXobjectstatehscrolldrag) != 0) {
        state &= ~KXobjectstatehscrolldrag;
        bar = horizontal;
    } else if ((state & KXobjectstatevscrolldrag) != 0) {
        state &= ~KXobjectstatevscrolldrag;
        bar = vertical;
    } else {
        return false;
    }
    if (bar != nullptr) {
        if (twice)
            bar->DoubleUp(button);
        else
            bar->MouseUp(button);
    }
    ScrollFromScrollbars();
    return true;
}
