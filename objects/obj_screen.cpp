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
    // Syncing a stack runs no script, so the list stays as it is.
    for (uint32_t i = 0; i < KXstacklist.GetCount(); i++)
        KXstacklist.GetAt(i)->SyncWindow();
    KXredrawpending = 0;
}
