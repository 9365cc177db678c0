/*
 * Runs the engine's main loop on a fiber of its own and holds the state that each step resets.
 * KXMainLoopFibersRun builds a loop fiber and switches to it; the fiber repeats KXMainLoopStep
 * until the engine quits or a script asks for another stack size, then switches back to be deleted
 * and, if need be, replaced. A step waits for events, clears leftover locks, then does the
 * deferred work. Handlers that need the locks kept use the save and restore pair.
 */
#include "objects/runtime/rt_mainloop.h"

#include "objects/obj_deletion.h"
#include "objects/obj_message.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_object.h"
#include "objects/obj_screen.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_tooltip.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"
#include "script/scr_variable.h"
#include "services/svc_clock.h"

#include <algorithm>
#include <cassert>

uint32_t KXfiberstacksize = 1048576;
uint32_t KXfiberstackrequest = 1048576;
uint32_t KXrecursionlimit = 400000;
uint8_t KXrecursioncheck = 1;
char *KXstackbase = nullptr;
uint32_t KXquitting = 0;
// The debugger part starts at 1, so KXAttentionRaised answers true from the start, until that part
// is cleared.
KXRunAttention KXattention = {0, 0, 1, {0, 0}};
uint16_t KXiconiccount = 0;
uint16_t KXsocketcount = 0;
KXObject *KXtracetarget = nullptr;
KXStack *KXdefaultstack = nullptr;
KXStack *KXstaticdefaultstack = nullptr;
KXStack *KXmousestack = nullptr;

uint16_t KXlockscreen = 0;
uint8_t KXbusycursor = 0;
uint8_t KXlockcursor = 0;
uint32_t KXscriptcursor = 0;
uint8_t KXlockerrordialogs = 0;
uint8_t KXlockmessages = 0;
uint8_t KXlockmenus = 0;
uint8_t KXlockrecent = 0;
uint8_t KXinterruptpending = 0;
uint8_t KXselectionredraw = 0;
uint16_t KXdragspeed = 0;
KXObject *KXpathobject = nullptr;
KXObject *KXerrorobject = nullptr;
KXObject *KXerrordialogtarget = nullptr;
uint8_t KXdynamicpathactive = 0;

// ---- the loop fiber ---------------------------------------------------------

KXFiber *KXLoopFiberBuild(KXFiberProc proc)
{
    if (KXfiberstackrequest < kKXFiberStackMinimum)
        KXfiberstackrequest = kKXFiberStackMinimum;
    KXFiber *fiber = KXFiberCreate(kKXFiberStackMinimum, KXfiberstackrequest, proc, nullptr);
    // When the reserve cannot be had, smaller ones are tried step by step, but none below the
    // minimum. The lowered figure stays in KXfiberstackrequest.
    while (fiber == nullptr && KXfiberstackrequest >= kKXFiberStackRetryStep) {
        KXfiberstackrequest -= kKXFiberStackRetryStep;
        if (KXfiberstackrequest < kKXFiberStackMinimum)
            break;
        fiber = KXFiberCreate(kKXFiberStackMinimum, KXfiberstackrequest, proc, nullptr);
    }
    if (fiber == nullptr)
        return nullptr;
    // Size and request must be equal here: the loop fiber leaves as soon as they differ.
    KXfiberstacksize = KXfiberstackrequest;
    // Only ever lowers the limit, keeping the minimum stack free beyond it. The subtraction cannot
    // wrap, because a fiber is never built with less than the minimum.
    KXrecursionlimit = std::min(KXrecursionlimit, KXfiberstacksize - kKXFiberStackMinimum);
    return fiber;
}

bool KXMainLoopFibersRun()
{
    while (KXquitting == 0) {
        KXFiber *loop = KXLoopFiberBuild(KXMainLoopFiberProc);
        if (loop == nullptr)
            return false;
        // Comes back when the loop fiber switches to KXmainfiber, so this function has to run on
        // that fiber. Only then is the loop's stack out of use and free to delete.
        KXFiberSwitch(loop);
        KXFiberDelete(loop);
    }
    return true;
}

void KXMainLoopFiberProc(void *)
{
    char base;
    KXstackbase = &base;
    // At least one step runs on each new fiber before the stack request is compared.
    if (KXquitting == 0) {
        do
            KXMainLoopStep();
        while (KXquitting == 0 && KXfiberstackrequest == KXfiberstacksize);
    }
    // Leaves by a switch instead of returning, so that the other fiber can delete this one.
    KXFiberSwitch(KXmainfiber);
}

// ---- one step -----------------------------------------------------------------

// An open stack keeps the engine running, with or without a window
// system: without one, only a script (a pending message, a timer, a
// socket's handler) can close it or quit.
bool KXMainLoopQuitDue()
{
    return KXiconiccount == 0 && KXdisplay->GetPendingMessageCount() == 0 && KXstacklist.IsEmpty() &&
           KXsocketcount == 0;
}

void KXMainLoopStep()
{
    char base;
    KXstackbase = &base;
    assert(KXdisplay != nullptr);

    if (KXMainLoopQuitDue()) {
        KXObject *target = KXDefaultMessageTarget();
        if (target != nullptr)
            target->SendMessage(KXnameshutdown, nullptr, true, false, false);
        // Set whatever the shutdown handler did: a stack it opened does not keep the engine
        // running, as the conditions are not tested again.
        KXquitting = 1;
        return;
    }
    KXdisplay->Wait(kKXMainLoopWaitSeconds, true, true);
    // Between steps, locks left by finished handlers must not last. The reset comes before the
    // redraw so that a forgotten screen lock is released first.
    KXLockStateReset(true);
    if ((KXpendingwork & kKXPendingRedraw) != 0)
        KXDeferredWorkRun(kKXPendingRedraw);
    KXmemoryexhausted = 0;
    if (KXtracetarget != nullptr) {
        KXtracetarget->SendMessage(KXnametracedone, nullptr, true, false, false);
        KXtracetarget = nullptr;
    }
    if (!KXclosingstacks.IsEmpty()) {
        // The tooltip is closed before the closing stacks are destroyed.
        if (KXtooltip != nullptr)
            KXtooltip->Close();
        KXclosingstacks.DestroyAll();
    }
    KXInsertedScriptsPurge();
    KXdisplay->DeliverSignals();
    // A default stack chosen by a script lasts no longer than the step; the static one takes over
    // again.
    KXdefaultstack = KXstaticdefaultstack;
    KXAbortTimerSet(0);
}

// ---- deferred work ----------------------------------------------------------------

// The deletion pool drain and the redraw pass of open stacks hang off these
// bits; the redraw pass arrives with the stack objects.
void KXDeferredWorkRun(uint32_t mask)
{
    // (Work run in the middle of a handler sees the result as it is.)
    KXPendingResultSettle();
    // Only work both pending and asked for is done: with 5 pending (redraw and deletions) and a
    // mask of 1, the redraw runs and the deletions stay pending. Each bit is cleared before its
    // work, so a request raised during that work is kept for a later pass.
    uint32_t bits = KXpendingwork & mask;
    if ((bits & kKXPendingDeletions) != 0) {
        KXpendingwork &= ~uint32_t(kKXPendingDeletions);
        KXDeletionPoolDrain();
    }
    if ((bits & kKXPendingRedraw) != 0) {
        KXpendingwork &= ~uint32_t(kKXPendingRedraw);
        KXRedrawPendingStacks();
    }
}

void KXRedrawIfPending()
{
    if ((KXpendingwork & kKXPendingRedraw) != 0)
        KXDeferredWorkRun(kKXPendingRedraw);
}

// ---- recursion limit ------------------------------------------------------------------

void KXRecursionLimitSet(uint32_t limit)
{
    // Held in 64 bits because three times the depth might not fit in 32. The limit is raised to
    // cover the current depth, so a depth of 100000 asks for at least 300000, but the ceiling is
    // applied last and wins over both lower bounds.
    uint64_t value = limit;
    value = std::max<uint64_t>(value, uint64_t(KXStackDepth()) * 3);
    value = std::max<uint64_t>(value, kKXFiberStackMinimum);
    uint64_t ceiling = KXfiberstacksize > kKXFiberStackMinimum ? KXfiberstacksize - kKXFiberStackMinimum : 0;
    value = std::min(value, ceiling);
    KXrecursionlimit = uint32_t(value);
}

void KXStackLimitSet(uint32_t request)
{
    // Takes effect after the current step, when the loop fiber sees that the request differs from
    // its size and makes way for a new one.
    KXfiberstackrequest = request;
}

// ---- interaction locks --------------------------------------------------------------------

void KXLockStateSave(KXLockState &state)
{
    state.lockscreen = KXlockscreen;
    state.errorsuppression = KXerrorsuppression;
    state.busycursor = KXbusycursor;
    // The one value that saving also changes: the code run until the restore starts without a busy
    // cursor.
    KXbusycursor = 0;
    state.lockerrordialogs = KXlockerrordialogs;
    state.lockmessages = KXlockmessages;
    state.lockmoves = KXdisplay != nullptr && KXdisplay->GetLockMoves();
    state.lockrecent = KXlockrecent;
    state.interruptpending = KXinterruptpending;
    state.dragspeed = KXdragspeed;
    state.pathobject = KXpathobject;
    state.errorobject = KXerrorobject;
    state.errordialogtarget = KXerrordialogtarget;
    state.exitall = KXexitall;
}

void KXLockStateRestore(const KXLockState &state)
{
    KXScreenRestoreLock(state.lockscreen);
    KXerrorsuppression = state.errorsuppression;
    KXbusycursor = state.busycursor;
    KXlockerrordialogs = state.lockerrordialogs;
    KXlockmessages = state.lockmessages;
    if (KXdisplay != nullptr)
        KXdisplay->SetLockMoves(state.lockmoves != 0);
    KXlockrecent = state.lockrecent;
    KXinterruptpending = state.interruptpending;
    KXdragspeed = state.dragspeed;
    // A changed path object calls for a new call epoch; an unchanged one does not.
    if (KXpathobject != state.pathobject)
        KXCallEpochAdvance();
    KXpathobject = state.pathobject;
    KXerrorobject = state.errorobject;
    KXerrordialogtarget = state.errordialogtarget;
    KXexitall = state.exitall;
}

// A partial reset leaves the screen lock, cursor, menu lock and selection redraw as they are; the
// other locks are cleared either way.
void KXLockStateReset(bool full)
{
    if (full) {
        if (KXbusycursor != 0 || KXscriptcursor != 0) {
            // A locked cursor keeps its script-set shape through the reset, while the busy flag is
            // cleared regardless.
            if (KXlockcursor == 0)
                KXscriptcursor = 0;
            KXbusycursor = 0;
        }
        KXScreenUnlockAll();
        KXlockmenus = 0;
        KXselectionredraw = 0;
    }
    KXerrorsuppression = 0;
    KXlockrecent = 0;
    KXlockmessages = 0;
    KXlockerrordialogs = 0;
    if (KXdisplay != nullptr)
        KXdisplay->SetLockMoves(false);
    KXerrordialogtarget = nullptr;
    KXinterruptpending = 0;
    if (KXpathobject != nullptr)
        KXCallEpochAdvance();
    KXpathobject = nullptr;
    KXdynamicpathactive = 0;
    KXexitall = 0;
    KXdragspeed = 0;
}

// Sets the busy flag and lets the stack show the cursor it now calls for.
static void KXCursorSetBusy(uint8_t busy, KXStack *stack, bool force)
{
    // While the cursor is locked, even the flag stays unchanged.
    if (KXlockcursor != 0)
        return;
    KXbusycursor = busy;
    // Without a given stack, the one under KXmousestack is preferred to the default stack; with
    // neither, only the flag changes.
    if (stack == nullptr)
        stack = KXmousestack != nullptr ? KXmousestack : KXdefaultstack;
    if (stack != nullptr)
        stack->ResetCursor(force);
}

void KXCursorShowBusy(KXStack *stack, bool force)
{
    KXCursorSetBusy(1, stack, force);
}

void KXCursorHideBusy(KXStack *stack, bool force)
{
    KXCursorSetBusy(0, stack, force);
}
