// The screen lock count, the pending and suspended redraw flags, and the
// redraw pass over the open stacks.
#include "objects/obj_screen.h"

#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"

uint8_t KXredrawpending = 0;
uint8_t KXredrawsuspended = 0;

void KXScreenScheduleRedraw()
{
    if (KXlockscreen == 0 && KXredrawpending != 0 && KXredrawsuspended == 0)
        KXpendingwork |= kKXPendingRedraw;
}

void KXScreenLock()
{
    KXlockscreen++;
    if (KXlockscreen == 0)
        KXScreenScheduleRedraw();
}

void KXScreenUnlock()
{
    if (KXlockscreen == 0)
        return;
    if (--KXlockscreen == 0)
        KXScreenScheduleRedraw();
}

void KXScreenUnlockAll()
{
    KXlockscreen = 0;
    KXScreenScheduleRedraw();
}

uint16_t KXScreenSaveLock()
{
    return KXlockscreen;
}

void KXScreenRestoreLock(uint16_t count)
{
    KXlockscreen = count;
    if (count == 0)
        KXScreenScheduleRedraw();
}

bool KXScreenIsLocked()
{
    return KXlockscreen != 0;
}

void KXScreenRequestRedraw()
{
    KXredrawpending = 1;
    KXScreenScheduleRedraw();
}

bool KXScreenRedrawEnabled()
{
    return KXredrawsuspended == 0;
}

void KXScreenSuspendRedraws()
{
    KXredrawsuspended = 1;
}

void KXScreenResumeRedraws()
{
    KXredrawsuspended = 0;
    KXScreenScheduleRedraw();
}

bool KXScreenIsRedrawPending()
{
    return KXredrawpending != 0;
}

void KXStacksRedrawAll()
{
    for (uint32_t i = 0; i < KXstacklist.GetCount(); i++)
        KXstacklist.GetAt(i)->AddUpdateAll();
}

void KXRedrawPendingStacks()
{
    if (KXlockscreen != 0 || KXredrawpending == 0 || KXredrawsuspended != 0)
        return;
    // A stack whose window waited for the screen takes its geometry and
    // comes forward, which can reorder the list: the walk starts again.
    // The bit is cleared first, so that no stack is met twice.
    uint32_t i = 0;
    while (i < KXstacklist.GetCount()) {
        KXStack *stack = KXstacklist.GetAt(i);
        if ((stack->state & KXstackstateredrawpending) == 0) {
            stack->SyncWindow();
            i++;
            continue;
        }
        stack->state &= ~KXstackstateredrawpending;
        stack->UpdateWindowGeometry();
        // Opening it again raises its window; a hidden stack stays hidden.
        if ((stack->flags & KXobjectflagvisible) != 0)
            stack->OpenAs(stack->rect, KXstackmodeownstyle, nullptr, 0, 0);
        if (KXlockscreen != 0 || KXredrawpending == 0 || KXredrawsuspended != 0)
            return;
        i = 0;
    }
    KXredrawpending = 0;
}
