// A button under the pointer: the press hilites it (or, for check boxes and
// radio buttons, waits for the release), the hilite follows the pointer
// while the button is held, and the release inside sends "mouseUp",
// outside "mouseRelease". A press over a combo box's entry goes to the
// entry, and so does its release.
#include "controls/ctl_button.h"

#include "controls/ctl_buttonmenu.h"

#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_theme.h"
#include "script/scr_node.h"
#include "text/txt_field.h"

namespace {

// The hilite a press gave the button, which the pointer held inside keeps
// and outside reverses.
uint8_t KXpressstate = 0;
// The look of the Motif family, in which check boxes hilite on the press.

uint32_t KXCurrentCardId(KXObject *object)
{
    // The id 0 stands for a button without a stack or a stack without a current card.
    // SetCardHilite passes it on to StoreHilite as it is.
    KXStack *stack = object->GetStack();
    return stack != nullptr && stack->currentCard != nullptr ? stack->currentCard->id : 0;
}

// The position tested is the one MouseMove stored last, not KXmousex and KXmousey, so MouseUp
// judges a release inside or outside by the last move the button took.
bool KXPointerIn(const KXButton *button)
{
    return KXRectangleContainsPoint(button->rect, button->pointerX, button->pointerY);
}

// Check boxes and radio buttons that change their hilite only on release.
bool KXHilitesOnRelease(const KXButton *button)
{
    // All three conditions have to hold. A check box that shows an icon, or one in the Motif look,
    // fails the test and changes its hilite on the press like other buttons.
    uint32_t style = button->flags & KXbuttonflagstylemask;
    return (style == KXbuttonstylecheckbox || style == KXbuttonstyleradio) && KXlookandfeel != KXlookandfeelmotif &&
           (button->flags & KXbuttonflagshowicon) == 0;
}

// Calls the routine for every button on the card, in groups too.
template <typename Routine> void KXEachButton(KXControl *head, Routine routine)
{
    // The controls form a ring, so the walk ends on coming back to head, and an empty group has a
    // null head. The routine must leave the ring as it is: a control taken out during the walk
    // would break the step to the next one.
    if (head == nullptr)
        return;
    KXControl *control = head;
    do {
        if (control->GetType() == KXobjecttypebutton)
            routine(static_cast<KXButton *>(control));
        else if (control->GetType() == KXobjecttypegroup)
            KXEachButton(static_cast<KXGroup *>(control)->children, routine);
        control = static_cast<KXControl *>(control->Next());
    } while (control != head);
}

bool KXHasHoverIcon(const KXButton *button)
{
    return button->icons != nullptr && button->icons->hover != 0;
}

// Whether the desktop theme shows the button under the pointer.
bool KXThemeShowsHover()
{
    return KXtheme != nullptr && KXtheme->GetBehavior(0);
}

// The pointer over a button that shows it: its hover icon, the theme's
// mouse-over look, and on a tabbed button the tab under the pointer. Not
// while something is dragged over the card.
void KXButtonHover(KXButton *button, int16_t x, int16_t y)
{
    if (KXdispatcher != nullptr && KXdispatcher->IsDragTarget())
        return;
    bool tabbed = button->menuMode == KXmenumodetabbed;
    // A hover icon asks for the work on every move. The theme's look asks for it only on the first
    // move inside, while mouseOver is still 0, except on a tabbed button, where the pointer can
    // change tabs without leaving the rectangle.
    bool wanted = KXHasHoverIcon(button) || ((button->mouseOver == 0 || tabbed) && KXThemeShowsHover());
    if (!wanted || !KXRectangleContainsPoint(button->rect, x, y))
        return;
    button->mouseOver = 1;
    button->UpdateIcon();
    if (!tabbed || !KXtheme->IsSupported(KXwidgettabitem)) {
        button->RedrawForState();
        return;
    }
    int32_t tab = KXButtonTabHitTest(button, button->rect.x + KXtheme->GetMetric(KXthememetrictabinset));
    // KXhovertab holds the tab drawn last as hovered, so moves within one tab cause no redraw.
    if (tab != KXhovertab) {
        KXhovertab = tab;
        button->RedrawForState();
    }
}

}  // namespace

// Walks the current card's controls, and the children of its groups, and takes the arming from
// each other autoArm button. An item whose own menu is open is passed over, so the item leading to
// an open submenu stays armed. MouseMove calls this after it has armed the button itself.
void KXButton::DisarmOthers()
{
    KXStack *stack = GetStack();
    KXCard *card = stack != nullptr ? static_cast<KXCard *>(stack->currentCard) : nullptr;
    if (card == nullptr || card->refs == nullptr)
        return;
    // One item of a menu shows armed: the one under the pointer, not the
    // one the keys armed before (which keeps the keyboard focus).
    auto disarm = [this](KXButton *other) {
        if (other == this || (other->flags & KXbuttonflagautoarm) == 0 || (other->state & KXbuttonstatearmed) == 0 ||
            other->IsMenuOpen())
            return;
        // Arming by the pointer sets both bits, so both go together. A pressed bit left behind
        // would let MouseUp take a release for an item the pointer is no longer on.
        other->state &= ~(KXbuttonstatearmed | KXbuttonstatepressed);
        other->UpdateIcon();
        other->RedrawForState();
    };
    KXObjectRef *ref = card->refs;
    do {
        KXControl *control = ref->GetObject();
        if (control != nullptr && control->GetType() == KXobjecttypebutton)
            disarm(static_cast<KXButton *>(control));
        else if (control != nullptr && control->GetType() == KXobjecttypegroup)
            KXEachButton(static_cast<KXGroup *>(control)->children, disarm);
        ref = static_cast<KXObjectRef *>(ref->Next());
    } while (ref != card->refs);
}

// The hilite lives in two places, the record stored for the current card and the state bit that
// drawing uses, and both are written here. The icon is chosen again before the redraw because it
// can depend on the hilite.
void KXButton::SetCardHilite(bool on)
{
    StoreHilite(KXCurrentCardId(this), on ? KXhilitetrue : KXhilitefalse);
    SetState(KXbuttonstatehilited, on);
    UpdateIcon();
    RedrawForState();
}

// Family 0 means no family. Otherwise a button matches only with the same owner and the same
// number: with two buttons of family 2 on the card and a third of family 2 inside a group,
// hiliting one on the card turns off the other there and leaves the grouped one alone.
// SetCardHilite does not come back here, so there is no recursion.
void KXButton::UnhiliteFamily()
{
    if (family == 0)
        return;
    KXStack *stack = GetStack();
    KXCard *card = stack != nullptr ? static_cast<KXCard *>(stack->currentCard) : nullptr;
    if (card == nullptr || card->refs == nullptr)
        return;
    KXObjectRef *ref = card->refs;
    do {
        KXControl *control = ref->GetObject();
        if (control != nullptr) {
            if (control->GetType() == KXobjecttypebutton) {
                KXButton *other = static_cast<KXButton *>(control);
                if (other != this && other->owner == owner && other->family == family)
                    other->SetCardHilite(false);
            } else if (control->GetType() == KXobjecttypegroup) {
                KXEachButton(static_cast<KXGroup *>(control)->children, [this](KXButton *other) {
                    if (other != this && other->owner == owner && other->family == family)
                        other->SetCardHilite(false);
                });
            }
        }
        ref = static_cast<KXObjectRef *>(ref->Next());
    } while (ref != card->refs);
}

// The checks run from the most particular state to the plain press: a menuUp state, an open menu,
// a button already pressed, a press that opens a menu, then the tool in effect. The result tells
// whether the press was handled.
bool KXButton::MouseDown(uint16_t button)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseDown(button);
    // A menuMouseButton of 0 accepts any mouse button. With 3, a press of button 1 is not taken by
    // the open menu and goes on to the checks below.
    if (IsMenuOpen() && (menuMouseButton == 0 || button == menuMouseButton))
        return KXButtonMenuPressOpen(this, button);
    // MouseMove sets the pressed bit when it arms an autoArm item, so a press on such an item
    // arrives with the bit already set. It still has to send its message from here.
    if ((state & KXbuttonstatepressed) != 0) {
        if ((flags & KXbuttonflagautoarm) != 0)
            SendMessageInt1(KXnamemousedown, button);
        return false;
    }
    // Set before the tool is looked at, because MouseUp turns away a release without this bit,
    // whatever the tool.
    state |= KXbuttonstatepressed;
    uint16_t pressTool = KXToolInEffect(this);
    // A press over the entry of a combo box is kept from opening the menu, so that it reaches the
    // entry further down.
    if ((pressTool == KXtoolbrowse || pressTool == KXtoolhelp) && KXButtonIsMenuPress(this, button) &&
        !PointInEntry(KXmousex, KXmousey))
        return KXButtonMenuPress(this, button);
    if (button != 1) {
        SendMessageInt1(KXnamemousedown, button);
        return true;
    }
    uint16_t tool = KXToolInEffect(this);
    // With these tools the press selects the button instead of working it. EndPointerDrag in
    // MouseUp is the other half.
    if (tool == KXtoolbutton || tool == KXtoolpointer) {
        SelectOnMouseDown(true);
        return true;
    }
    // The help tool takes the press without a message, a hilite or a change of focus.
    if (tool == KXtoolhelp)
        return true;
    if (tool != KXtoolbrowse)
        return false;
    if (PointInEntry(KXmousex, KXmousey)) {
        // The entry takes the press; the button takes the focus for it
        // first, as a click gives it (the entry's text is not selected).
        menuStateBits |= KXmenustaterouted;
        KXStack *stack = GetStack();
        if ((flags & KXobjectflagtraversal) != 0 && (state & KXobjectstatefocused) == 0 && stack != nullptr) {
            entry->state |= KXfieldstateclickfocus;
            stack->FocusControl(this);
            entry->state &= ~KXfieldstateclickfocus;
        }
        entry->MouseDown(1);
    } else if ((flags & KXbuttonflagautohilite) != 0 || family != 0) {
        // KXpressstate records what the hilite should be while the pointer is inside. A plain
        // button that was off is turned on and records 1; one that was on is turned off and
        // records 0. A radio button already on stays on and records 0, which MouseMove knows as
        // the case not to reverse. A button that waits for the release records 1 and shows no
        // change yet.
        bool hilited = (state & KXbuttonstatehilited) != 0;
        if (KXHilitesOnRelease(this)) {
            KXpressstate = 1;
        } else if ((flags & KXbuttonflagstylemask) == KXbuttonstyleradio && hilited) {
            KXpressstate = 0;
        } else {
            SetCardHilite(!hilited);
            KXpressstate = hilited ? 0 : 1;
        }
    }
    // A button that takes the keyboard focus gets it with the press, except
    // in the Macintosh look.
    if ((KXlookandfeel != KXlookandfeelmacintosh || entry != nullptr) && (flags & KXobjectflagtraversal) != 0 &&
        (state & KXobjectstatefocused) == 0) {
        KXStack *stack = GetStack();
        if (stack != nullptr)
            stack->FocusControl(this);
    }
    // Sent after the hilite and the focus are settled, so a handler sees the button as the press
    // left it.
    SendMessageInt1(KXnamemousedown, 1);
    return true;
}

bool KXButton::MouseMove(int16_t x, int16_t y)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseMove(x, y);
    if (IsMenuOpen())
        return KXButtonMenuMove(this, x, y);
    uint16_t tool = KXToolInEffect(this);
    // A button turned away here keeps its old pointerX and pointerY, as they are stored only
    // further down.
    if (!IsShown() || ((flags & KXobjectflagdisabled) != 0 && tool == KXtoolbrowse))
        return false;
    if (tool == KXtoolbrowse || tool == KXtoolhelp) {
        // A pressed button looks pressed while the pointer is inside it.
        bool wasInside = KXRectangleContainsPoint(rect, pointerX, pointerY);
        // The old position is overwritten here, so wasInside has to be worked out first. Otherwise
        // crossing the edge would go unnoticed and a pressed button would not be redrawn.
        pointerX = x;
        pointerY = y;
        if ((state & KXbuttonstatepressed) != 0 && wasInside != KXRectangleContainsPoint(rect, x, y))
            RedrawForState();
        // A selection made in the entry follows the pointer.
        if (entry != nullptr && (entry->state & KXcontrolstatepressed) != 0 && entry->MouseMove(x, y))
            return true;
        bool inside = KXRectangleContainsPoint(rect, x, y);
        if ((flags & KXbuttonflagautoarm) != 0) {
            if (inside) {
                // Arming happens once, on the move that enters; later moves inside only send
                // mouseMove. The pressed bit is set too, so that MouseUp accepts a release here
                // although the press was made elsewhere. The submenu opens last, when this item is
                // armed and the others are not.
                if ((state & KXbuttonstatearmed) == 0) {
                    state |= KXbuttonstatearmed | KXbuttonstatepressed;
                    UpdateIcon();
                    DisarmOthers();
                    RedrawForState();
                    KXButtonCascadeArm(this);
                }
                SendMessageInt2(KXnamemousemove, x, y);
                return true;
            }
            if ((state & KXbuttonstatearmed) == 0)
                return false;
            // The pointer leaving takes the arming away; the focus stays,
            // for the keys (Return and Space pick the focused item).
            state &= ~(KXbuttonstatearmed | KXbuttonstatepressed);
            mouseOver = 0;
            UpdateIcon();
            RedrawForState();
            return false;
        }
        // Bit 0 of KXmousebuttons is mouse button 1. The hilite follows the pointer only during a
        // press of that button; at other times the move counts as hovering.
        if ((KXmousebuttons & 1) != 0 && (flags & KXbuttonflagautohilite) != 0 &&
            (state & KXbuttonstatepressed) != 0 && (state & KXobjectstateselected) == 0) {
            if (KXHilitesOnRelease(this)) {
                // Nothing is drawn for these buttons; only the record follows the pointer until
                // the release decides.
                KXpressstate = inside ? 1 : 0;
            } else {
                bool hilited = (state & KXbuttonstatehilited) != 0;
                // Inside, the hilite has to equal KXpressstate, and outside it has to be the
                // opposite. After a press that turned the button on, KXpressstate is 1: moving out
                // finds the hilite on and flips it off, and moving back in finds it off and flips
                // it on. A move that changes neither side flips nothing.
                bool flip = (inside && hilited != (KXpressstate != 0)) || (!inside && hilited == (KXpressstate != 0));
                if (flip && !((flags & KXbuttonflagstylemask) == KXbuttonstyleradio && KXpressstate == 0))
                    SetCardHilite(!hilited);
            }
        } else {
            KXButtonHover(this, x, y);
        }
    }
    return KXControl::MouseMove(x, y);
}

void KXButton::MouseLeave()
{
    if (entry != nullptr)
        entry->MouseLeave();
    if ((flags & KXbuttonflagautoarm) != 0 && (state & KXbuttonstatearmed) != 0) {
        state &= ~KXbuttonstatearmed;
        mouseOver = 0;
        UpdateIcon();
        RedrawForState();
    } else if (mouseOver != 0 && (KXHasHoverIcon(this) || KXThemeShowsHover())) {
        mouseOver = 0;
        UpdateIcon();
        // Forgetting the tab makes a return to the same tab count as a change, so that it is
        // redrawn as hovered.
        KXhovertab = -1;
        RedrawForState();
    }
    if ((state & KXbuttonstatepressed) != 0) {
        // The pressed bit is taken away only while SetCardHilite chooses the icon and redraws, so
        // the button looks released. It is put back below, because the mouse button may still be
        // down and MouseUp needs the bit to accept the release.
        state &= ~KXbuttonstatepressed;
        if ((flags & KXbuttonflagautohilite) != 0)
            state &= ~KXbuttonstatehilited;
        SetCardHilite((state & KXbuttonstatehilited) != 0);
        KXpressstate = 0;
        state |= KXbuttonstatepressed;
    }
    KXControl::MouseLeave();
}

bool KXButton::MouseUp(uint16_t button)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseUp(button);
    if (IsMenuOpen())
        return KXButtonMenuRelease(this, button);
    if ((state & KXbuttonstatepressed) == 0) {
        if ((flags & KXbuttonflagautohilite) != 0)
            SetCardHilite(false);
        return false;
    }
    // Mouse button 1 gives bit 1, button 2 gives 2 and button 3 gives 4. Numbers outside 1 to 16
    // give 0, which matches nothing held, so the pressed bit is then cleared.
    uint16_t bit = button >= 1 && button <= 16 ? uint16_t(1u << (button - 1)) : 0;
    if ((KXmousebuttons & bit) == 0 || button == 0)
        state &= ~KXbuttonstatepressed;
    // A grabbed button ends here whatever the tool and wherever the pointer is. A KXpressstate of
    // 1 leaves the hilite bit off and 0 leaves it on.
    if ((state & KXcontrolstategrabbed) != 0) {
        SetState(KXbuttonstatehilited, KXpressstate == 0);
        SendMouseUp(button);
        return true;
    }
    if (button != 1) {
        if (KXPointerIn(this)) {
            state |= KXbuttonstatevisited;
            SendMessageInt1(KXnamemouseup, button);
        } else {
            SendMessageInt1(KXnamemouserelease, button);
        }
    } else {
        uint16_t tool = KXToolInEffect(this);
        if (tool == KXtoolbutton || tool == KXtoolpointer) {
            EndPointerDrag(true, false);
        } else if (tool == KXtoolbrowse && (menuStateBits & KXmenustaterouted) != 0) {
            // The routed bit from the press decides, not the pointer's place, so the entry gets
            // its release even when a selection was dragged out of it. The bit is cleared first,
            // so the next press starts without it.
            menuStateBits &= ~KXmenustaterouted;
            if (entry != nullptr)
                entry->MouseUp(1);
        } else if (tool == KXtoolbrowse) {
            // The flags and states are read once, and the new hilite is worked out in a local
            // value that is stored in one go below.
            bool autoHilite = (flags & KXbuttonflagautohilite) != 0;
            bool autoArm = (flags & KXbuttonflagautoarm) != 0;
            bool armed = (state & KXbuttonstatearmed) != 0;
            bool hilited = (state & KXbuttonstatehilited) != 0;
            uint32_t style = flags & KXbuttonflagstylemask;
            // Buttons that waited for the release change now, and only with the pointer inside: a
            // check box goes from off to on or back, a radio button goes on and stays on if it
            // was. Released outside, they keep what they had.
            if (autoHilite && !autoArm && KXHilitesOnRelease(this)) {
                if (KXPointerIn(this))
                    hilited = style == KXbuttonstylecheckbox ? !hilited : true;
            } else if ((hilited && (autoHilite || family != 0)) || (armed && autoArm)) {
                // Where the press already changed the hilite, a check box or radio button keeps
                // it. A menu item with autoArm and autoHilite had no such change, so here an armed
                // check box toggles and a radio button takes the armed state. Other styles go off
                // again: a plain button that the press turned on ends at false.
                if (style == KXbuttonstylecheckbox)
                    hilited = autoArm && armed && autoHilite ? !hilited : hilited;
                else if (style == KXbuttonstyleradio)
                    hilited = autoArm && autoHilite ? armed : hilited;
                else
                    hilited = false;
                state &= ~KXbuttonstatearmed;
            }
            SetCardHilite(hilited);
            // Only a button that ends hilited turns its family off. This comes before mouseUp is
            // sent, so a handler finds the family settled.
            if (hilited)
                UnhiliteFamily();
            if (KXPointerIn(this)) {
                state |= KXbuttonstatevisited;
                UpdateIcon();
                SendMessageInt1(KXnamemouseup, 1);
            } else {
                SendMessageInt1(KXnamemouserelease, 1);
            }
        } else if (tool != KXtoolhelp) {
            return false;
        }
    }
    if ((state & KXbuttonstatearmed) != 0)
        state &= ~KXbuttonstatearmed;
    // The pressed bit can still be set here if KXmousebuttons went on showing the mouse button as
    // held. An autoArm button then keeps it; other buttons drop it.
    if ((flags & KXbuttonflagautoarm) == 0)
        state &= ~KXbuttonstatepressed;
    return true;
}
