// Choosing a button from the keyboard: what a click would leave behind,
// without the pointer.
#include "controls/ctl_button.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_names.h"

void KXButton::Activate(uint16_t key)
{
    if ((flags & KXobjectflagdisabled) != 0)
        return;
    if ((flags & KXbuttonflagstylemask) == KXbuttonstylemenu && (menuText != nullptr || menuName != nullptr)) {
        ActivateMenu(key);
        return;
    }
    // A button without a menu is pressed and released.
    if ((flags & KXbuttonflagautohilite) != 0) {
        KXStack *stack = GetStack();
        uint32_t cardId = stack != nullptr && stack->currentCard != nullptr ? stack->currentCard->id : 0;
        uint8_t style = uint8_t(flags & KXbuttonflagstylemask);
        uint8_t hilite = KXhilitefalse;
        FindHilite(cardId, &hilite);
        if (style == KXbuttonstyleradio) {
            StoreHilite(cardId, KXhilitetrue);
            state |= KXbuttonstatehilited;
            if (owner != nullptr && owner->GetType() == KXobjecttypegroup)
                static_cast<KXGroup *>(owner)->RadioHilite(cardId, this);
        } else if (style == KXbuttonstylecheckbox) {
            bool on = hilite != KXhilitetrue;
            StoreHilite(cardId, on ? KXhilitetrue : KXhilitefalse);
            if (on)
                state |= KXbuttonstatehilited;
            else
                state &= ~KXbuttonstatehilited;
        }
        // Any other button shows itself pressed and comes back up, which
        // leaves its hilite as it was.
        state |= KXbuttonstatevisited;
    }
    SendMessageText1(KXnamemouseup, KXStringRef("1", 1));
    // A menu popped up elsewhere goes, as a click outside it would take it.
    if (KXdispatcher != nullptr)
        KXdispatcher->CloseMenu();
}
