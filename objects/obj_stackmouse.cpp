// Pointer events reaching a stack go to its current card while the stack is
// open and not closing.
#include "objects/obj_stack.h"

#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_globals.h"

namespace {

bool KXStackTakesEvents(KXStack *stack)
{
    return KXStackIsShown(stack) && (stack->state & KXstackstateclosing) == 0 &&
           stack->currentCard != nullptr;
}

}  // namespace

bool KXStack::MouseMove(int16_t x, int16_t y)
{
    if (!KXStackTakesEvents(this))
        return false;
    // While a cut menu scrolls, no item is under the pointer.
    if (MenuScrollMouseMove(x, y))
        return currentCard->MouseMove(-32767, -32767);
    return currentCard->MouseMove(x, y);
}

bool KXStack::MouseUp(uint16_t button)
{
    if (!KXStackTakesEvents(this))
        return false;
    bool handled = currentCard->MouseUp(button);
    // The card sees the pointer where it now is, so that what the release
    // changed under it is entered or left.
    if (KXStackTakesEvents(this) && GetMode() < KXstackmodepulldown && KXmousestack == this)
        currentCard->MouseMove(KXmousex, KXmousey);
    return handled;
}

bool KXStack::DoubleDown(uint16_t button)
{
    return KXStackTakesEvents(this) && currentCard->DoubleDown(button);
}

bool KXStack::DoubleUp(uint16_t button)
{
    return KXStackTakesEvents(this) && currentCard->DoubleUp(button);
}

void KXStack::SetMouseFocus(KXObject *control)
{
    if (KXStackTakesEvents(this))
        currentCard->SetMouseFocus(control);
}

void KXStack::StartDrag()
{
    if (KXStackTakesEvents(this))
        currentCard->StartDrag();
}

void KXStack::MouseLeave()
{
    if (KXmousestack == this)
        KXmousestack = nullptr;
    if (currentCard != nullptr && GetTool(this) != KXtoolselect)
        currentCard->MouseLeave();
}
