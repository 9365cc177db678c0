// Popped-up menus of objects: a stack shown as the menu of an object, the
// pointer mapped into it while it is up, a release that picks and the
// closing that gives the pointer back.
#include "objects/obj_popupmenu.h"

#include "controls/ctl_button.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"

#include <algorithm>
#include <cstdlib>
#include <string>

// Runs the life of one popped-up menu. Opening grabs the pointer for the object's window, makes
// the object the dispatcher's menu owner and records the stack and the pointer's place in the
// globals below. While the object's menu-up bit is set, its mouse and key handlers turn the input
// over to that stack, with points mapped into its coordinates. Picking, Escape and a press outside
// end in CloseMenu, which undoes what opening did. The bit and the global stack belong together:
// the mouse handlers decline when either is missing.
KXStack *KXpopupmenustack = nullptr;
KXObject *KXpopupmenuobject = nullptr;
uint16_t KXpopupmenudepth = 0;
int16_t KXpopupmenux = 0;
int16_t KXpopupmenuy = 0;

namespace {

// Movement below which the pointer counts as not moved.
const int16_t KXpopupdragdelta = 4;

// The pointer's place mapped from the object's stack into the menu.
uint32_t KXPopupPoint(KXObject *object, int16_t x, int16_t y)
{
    KXStack *from = object->GetStack();
    if (from == nullptr || KXpopupmenustack == nullptr)
        return KXPointPack(x, y);
    return from->MapPointToStack(KXpopupmenustack, KXPointPack(x, y));
}

// The cascading menu button of the menu's card with its submenu up.
KXButton *KXPopupOpenCascade(KXStack *menu, bool focused)
{
    KXCard *card = menu != nullptr ? static_cast<KXCard *>(menu->currentCard) : nullptr;
    if (card == nullptr)
        return nullptr;
    // The mouse handlers ask for the control under the pointer, CloseMenu for the one with the
    // keyboard focus.
    KXControl *control = focused ? card->GetFocusedControl() : card->GetMouseFocus();
    // The type test has to come before the downcast, since the card may hand back a control of
    // another kind.
    if (control == nullptr || control->GetType() != KXobjecttypebutton)
        return nullptr;
    KXButton *button = static_cast<KXButton *>(control);
    return button->menuMode == KXmenumodecascade && button->IsMenuOpen() ? button : nullptr;
}

// Whether the point (screen) lies in an open submenu down the chain.
bool KXPopupInSubmenu(KXStack *menu, uint32_t screenPoint)
{
    // Each open submenu is a stack that may hold a further cascading button, so the walk goes down
    // until no submenu is open.
    for (KXButton *cascade = KXPopupOpenCascade(menu, false); cascade != nullptr && cascade->menuStack != nullptr;
         cascade = KXPopupOpenCascade(cascade->menuStack, false)) {
        // Every stack has its own coordinates, so the screen point is converted afresh at each
        // level.
        uint32_t point = cascade->menuStack->ScreenToStackPoint(screenPoint);
        if (KXRectangleContainsPoint(cascade->menuStack->GetCardRect(), KXPointPackedX(point),
                                     KXPointPackedY(point)))
            return true;
    }
    return false;
}

// The window of the object's stack, which holds the pointer while its menu
// is up.
KXWindowRef KXPopupWindow(KXObject *object)
{
    KXStack *stack = object->GetStack();
    // A zero handle stands for no stack or no window, and the opener then skips the grab.
    return KXWindowRef{0, reinterpret_cast<uintptr_t>(stack != nullptr ? stack->window : nullptr)};
}

}  // namespace

KXRectangle KXStackRectOnScreen(const KXStack *stack, const KXRectangle &r)
{
    // Mapping two opposite corners, not the origin plus the size, lets any scaling between stack
    // and screen show in the result. A negative extent becomes 0.
    uint32_t from = stack->StackToScreenPoint(KXPointPack(r.x, r.y));
    uint32_t to = stack->StackToScreenPoint(KXPointPack(int16_t(r.x + r.width), int16_t(r.y + r.height)));
    int32_t width = int32_t(KXPointPackedX(to)) - KXPointPackedX(from);
    int32_t height = int32_t(KXPointPackedY(to)) - KXPointPackedY(from);
    return KXRectangle{KXPointPackedX(from), KXPointPackedY(from), uint16_t(std::max(0, width)),
                       uint16_t(std::max(0, height))};
}

bool KXObjectBeginMenuPopup(KXObject *object, KXStack *menu)
{
    if ((object->state & KXobjectstatemenuup) != 0 || menu == nullptr)
        return false;
    KXpopupmenustack = menu;
    KXWindowRef window = KXPopupWindow(object);
    if (KXdisplay != nullptr && window.handle != 0)
        KXdisplay->GrabPointer(window);
    if (KXdispatcher != nullptr)
        KXdispatcher->SetMenuOwner(object);
    object->state |= KXobjectstatemenuup;
    KXpopupmenudepth++;
    KXpopupmenuobject = object;
    // MouseUp measures from this place to tell a click that opened the menu from a drag to an
    // item.
    KXpopupmenux = KXmousex;
    KXpopupmenuy = KXmousey;
    return true;
}

void KXObjectCancelMenuPopup(KXObject *object)
{
    if ((object->state & KXobjectstatemenuup) == 0)
        return;
    // With the global cleared first, CloseMenu skips its menu part and only gives back the
    // pointer, the ownership and the state bit.
    KXpopupmenustack = nullptr;
    object->CloseMenu(false, true);
}

bool KXObject::MouseMove(int16_t x, int16_t y)
{
    if ((state & KXobjectstatemenuup) == 0 || KXpopupmenustack == nullptr)
        return false;
    uint32_t point = KXPopupPoint(this, x, y);
    KXpopupmenustack->MouseMove(KXPointPackedX(point), KXPointPackedY(point));
    return true;
}

bool KXObject::MouseDown(uint16_t button)
{
    if ((state & KXobjectstatemenuup) == 0 || KXpopupmenustack == nullptr)
        return false;
    uint32_t point = KXPopupPoint(this, KXmousex, KXmousey);
    KXRectangle card = KXpopupmenustack->GetCardRect();
    if (KXRectangleContainsPoint(card, int16_t(KXPointPackedX(point) - 1), int16_t(KXPointPackedY(point) - 1))) {
        // The press mark makes CloseMenu skip its focus-out step until MouseUp clears it.
        state |= KXobjectstatemenupress;
        KXpopupmenustack->MouseDown(button);
        return true;
    }
    // A press in an open submenu is marked and taken here, but not passed to the top menu, whose
    // card does not contain it.
    if (KXPopupInSubmenu(KXpopupmenustack, KXpopupmenustack->StackToScreenPoint(point))) {
        state |= KXobjectstatemenupress;
        return true;
    }
    // A press outside the whole chain closes the menu and is reported as not taken.
    CloseMenu(false, true);
    state &= ~KXobjectstatemenupress;
    return false;
}

bool KXObject::MouseUp(uint16_t button)
{
    if ((state & KXobjectstatemenuup) == 0 || KXpopupmenustack == nullptr)
        return false;
    // Opened at 100,100, a release at 103,98 leaves the menu up, while one at 104,100 goes on to
    // pick.
    if (std::abs(KXmousex - KXpopupmenux) < KXpopupdragdelta && std::abs(KXmousey - KXpopupmenuy) < KXpopupdragdelta)
        return true;
    state &= ~KXobjectstatemenupress;
    // CloseMenu clears the global, so the menu is held in a local for the rest of the release.
    KXStack *menu = KXpopupmenustack;
    if (KXButton *cascade = KXPopupOpenCascade(menu, false)) {
        // With a submenu up, the release goes to its button and not to the top menu, and then the
        // whole chain closes.
        cascade->MouseUp(button);
        CloseMenu(true, true);
        return true;
    }
    std::string text;
    uint16_t number = 0;
    menu->MenuMouseUp(button, &text, &number);
    CloseMenu(true, true);
    return true;
}

void KXObject::CloseMenu(bool pick, bool second)
{
    if ((state & KXobjectstatemenuup) == 0)
        return;
    if (KXdisplay != nullptr)
        KXdisplay->UngrabPointer();
    // Clearing the bit before the menu is touched makes a nested call return at the guard above.
    state &= ~KXobjectstatemenuup;
    if (KXdispatcher != nullptr && KXdispatcher->menuOwner == this)
        KXdispatcher->ClearMenuOwner();
    if (GetType() >= KXobjecttypegroup)
        static_cast<KXControl *>(this)->Redraw();
    KXStack *menu = KXpopupmenustack;
    if (menu != nullptr) {
        if (pick && (state & KXobjectstatemenupress) == 0) {
            menu->state |= KXobjectstatefocused;
            menu->KeyFocusOut();
        }
        // The open submenu closes before the menu that holds its button.
        if (KXButton *cascade = KXPopupOpenCascade(menu, true))
            cascade->CloseMenu(pick, second);
        menu->CloseMenuStack();
    }
    // The test keeps the unsigned count from wrapping below 0.
    if (KXpopupmenudepth > 0)
        KXpopupmenudepth--;
    KXpopupmenustack = nullptr;
    if (KXpopupmenuobject == this)
        KXpopupmenuobject = nullptr;
}

bool KXObjectPopupMenuKey(KXObject *object, const char *text, uint32_t key)
{
    if ((object->state & KXobjectstatemenuup) == 0)
        return false;
    KXStack *menu = KXpopupmenustack;
    // Escape is tested before the null check, so it closes the popup even when the global stack is
    // gone.
    if (key == KXkeyescape) {
        object->CloseMenu(true, true);
        return true;
    }
    if (menu == nullptr)
        return false;
    std::string pick;
    uint16_t number = 0;
    if (key == ' ' || key == KXkeyreturn || key == KXkeyenter) {
        // The menu handles the key while it is still up. The message goes out after the close,
        // when the object no longer counts as having a menu.
        menu->MenuKeyDown(text, key, &pick, &number);
        object->CloseMenu(false, true);
        object->SendMessageInt1(KXnamemouseup, 1);
        return true;
    }
    KXObject *item = text != nullptr && text[0] != '\0' ? menu->FindMenuMnemonic(text[0]) : nullptr;
    if (item == nullptr)
        return false;
    menu->MenuKeyDown(text, key, &pick, &number);
    object->CloseMenu(false, true);
    // Going through uint8_t keeps a letter above 127 positive: byte 0xE9 arrives as 233, not as a
    // sign-extended 65513.
    if (item->GetType() == KXobjecttypebutton)
        static_cast<KXButton *>(item)->Activate(uint16_t(uint8_t(text[0])));
    object->SendMessageInt1(KXnamemouseup, 1);
    return true;
}
