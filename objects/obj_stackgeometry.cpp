// Bringing an open stack's rectangle, its view and its window into
// agreement: after its rectangle changed while the screen was locked,
// while it opens, and when a move of its window waits for the next flush.
// The window itself follows the view when the display next syncs it.
#include "objects/obj_stack.h"

#include "objects/obj_screen.h"
#include "objects/obj_stacklist.h"
#include "platform/windows/win_display.h"

namespace {

// Whether stacks get windows at all: not without a user interface.
bool KXStackWindowsExist()
{
    return KXdisplay != nullptr && KXdisplay->HasWindowSystem();
}

}  // namespace

void KXStack::UpdateWindowGeometry()
{
    if (!KXStackWindowsExist() || !KXstacklist.Contains(this))
        return;
    if (window == nullptr) {
        // No window yet (the display makes it once the stack is open): the
        // card alone must have the stack's size, and is told when it had
        // another.
        state &= ~KXstackstateredrawpending;
        KXRectangle card = currentCard != nullptr ? currentCard->rect : GetCardRect();
        if (KXRectanglesEqual(card, GetCardRect()))
            return;
        KXScreenLock();
        SendResizeStack(card.width, uint16_t(int32_t(card.height) - verticalScroll));
        KXScreenUnlock();
        return;
    }
    KXRectangle before = GetViewWindowRect();
    KXRectangle given = RequestWindowRect(rect);
    KXObject::SetRect(given);
    state &= ~KXstackstateredrawpending;
    if (given.width != before.width || given.height != before.height)
        SendResizeStack(before.width, before.height);
}

void KXStack::ApplyPendingReshape()
{
    if (!view.reshapePending)
        return;
    if (window != nullptr)
        UpdateWindowGeometry();
    view.reshapePending = false;
}
