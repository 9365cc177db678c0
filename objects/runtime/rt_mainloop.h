// The main loop: it runs on a fiber of its own whose stack size scripts can
// change, waits through the display, then runs the work deferred to the end
// of each step. Also the stack-depth limit of handler calls and the
// interaction locks saved around nested runs.
#ifndef KX_OBJECTS_RUNTIME_MAINLOOP_H
#define KX_OBJECTS_RUNTIME_MAINLOOP_H

#include "foundation/fnd_memory.h"
#include "objects/runtime/rt_globals.h"
#include "platform/shim/shim_fiber.h"

#include <cstddef>
#include <cstdint>

const uint32_t kKXFiberStackMinimum = 65536;
const uint32_t kKXFiberStackRetryStep = 1048576;
const double kKXMainLoopWaitSeconds = 60.0;

// Builds a fiber running proc with the reserve KXfiberstackrequest asks for,
// at least 64 KB, retrying 1 MB smaller while it cannot be made. On success
// the request and KXfiberstacksize hold the size made and the recursion
// limit fits it; null when no size could be made.
KXFiber *KXLoopFiberBuild(KXFiberProc proc);
// Entry point's part: builds loop fibers and runs them until quitting.
// False when no fiber of any permitted size could be made.
bool KXMainLoopFibersRun();
void KXMainLoopFiberProc(void *unused);
void KXMainLoopStep();
// Whether the loop has nothing left to wait for and must end.
bool KXMainLoopQuitDue();

// Runs the deferred work that the mask and KXpendingwork both select.
void KXDeferredWorkRun(uint32_t mask);
void KXRedrawIfPending();

// Bytes of the running fiber's stack in use below KXstackbase (kept
// inline, as the check below: every handler run asks it).
inline size_t KXStackDepth()
{
    char here;
    if (KXstackbase == nullptr)
        return 0;
    // Stacks grow downwards: the outermost frame lies above the current one.
    return KXstackbase > &here ? size_t(KXstackbase - &here) : 0;
}
// Whether a handler call must not run because the stack is too deep. The
// depth is found with one subtraction: without a base (0), or above it,
// the difference is negative and no limit is reached, as KXStackDepth
// answers 0 there.
inline bool KXRecursionLimitReached()
{
    char here;
    const intptr_t depth = intptr_t(uintptr_t(KXstackbase) - uintptr_t(&here));
    // (The depth first: it is almost always within the limit, and the
    // switch need not be read then.)
    return KX_UNLIKELY(depth > intptr_t(KXrecursionlimit)) && KXrecursioncheck != 0;
}
// The "recursionlimit" setting: raised to three times the current depth and
// to 64 KB, lowered to the fiber size less 64 KB.
void KXRecursionLimitSet(uint32_t limit);
// The "stacklimit" setting: the loop fiber is rebuilt between two steps.
void KXStackLimitSet(uint32_t request);

// Interaction locks saved and restored around nested script runs.
struct KXLockState {
    uint16_t lockscreen;
    uint16_t errorsuppression;
    uint8_t busycursor;
    uint8_t lockerrordialogs;
    uint8_t lockmessages;
    uint8_t lockmoves;
    uint8_t lockrecent;
    uint8_t interruptpending;
    uint16_t dragspeed;
    KXObject *pathobject;
    KXObject *errorobject;
    KXObject *errordialogtarget;
    uint8_t exitall;
};

void KXLockStateSave(KXLockState &state);
void KXLockStateRestore(const KXLockState &state);
void KXLockStateReset(bool full);

// The watch cursor while a long command works: unless the cursor is
// locked, shows or hides it and resets the cursor of the stack given, else
// of the stack under the mouse, else of the default stack.
void KXCursorShowBusy(KXStack *stack, bool force);
void KXCursorHideBusy(KXStack *stack, bool force);

#endif
