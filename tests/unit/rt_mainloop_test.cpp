#include "objects/runtime/rt_mainloop.h"

#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "platform/shim/shim_fiber.h"
#include "services/svc_clock.h"
#include "services/svc_socket.h"
#include "platform/windows/win_display.h"

#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

namespace {

const uint32_t kMB = 1048576;

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXmainfiber = KXFiberConvertThread();
        ASSERT_NE(KXmainfiber, nullptr);
        KXfiberstacksize = KXfiberstackrequest = kMB;
        KXrecursionlimit = 400000;
        KXrecursioncheck = 1;
        KXquitting = 0;
    }
    void TearDown() override
    {
        KXFiberSetReserveLimit(0);
        KXFiberConvertBack(KXmainfiber);
        KXmainfiber = nullptr;
        KXstackbase = nullptr;
    }
};


void CountingFiber(void *parameter)
{
    int *counter = static_cast<int *>(parameter);
    for (;;) {
        (*counter)++;
        KXFiberSwitch(KXmainfiber);
    }
}

TEST_F(MainLoopTest, FibersSwitchBackAndForth)
{
    int counter = 0;
    KXFiber *fiber = KXFiberCreate(65536, 256 * 1024, CountingFiber, &counter);
    ASSERT_NE(fiber, nullptr);
    EXPECT_EQ(KXFiberStackSize(fiber), 256u * 1024);
    for (int i = 1; i <= 3; i++) {
        KXFiberSwitch(fiber);
        EXPECT_EQ(counter, i);
        EXPECT_EQ(KXFiberCurrent(), KXmainfiber);
    }
    KXFiberDelete(fiber);
}

void IdleFiber(void *)
{
    KXFiberSwitch(KXmainfiber);
}

TEST_F(MainLoopTest, LoopFiberReserveAndRetry)
{
    struct Case {
        uint32_t request, limit, made;
    } cases[] = {
        {1000, 0, 65536},                       // raised to the minimum
        {3 * kMB + kMB / 2, 3 * kMB, 2 * kMB + kMB / 2},
        {3 * kMB + kMB / 2, kMB, kMB / 2},      // 2.5 and 1.5 MB fail too
        {2 * kMB, 0, 2 * kMB},
    };
    for (const Case &c : cases) {
        KXFiberSetReserveLimit(c.limit);
        KXfiberstackrequest = c.request;
        KXrecursionlimit = 400000;
        KXFiber *fiber = KXLoopFiberBuild(IdleFiber);
        ASSERT_NE(fiber, nullptr) << c.request;
        EXPECT_EQ(KXfiberstackrequest, c.made) << c.request;
        EXPECT_EQ(KXfiberstacksize, c.made) << c.request;
        EXPECT_LE(KXrecursionlimit, c.made - 65536) << c.request;
        KXFiberSwitch(fiber);
        KXFiberDelete(fiber);
    }

    KXFiberSetReserveLimit(65536 - 4096);
    KXfiberstackrequest = 2 * kMB;
    EXPECT_EQ(KXLoopFiberBuild(IdleFiber), nullptr);
}

TEST_F(MainLoopTest, RecursionLimitFitsTheFiber)
{
    KXfiberstacksize = kMB;
    KXRecursionLimitSet(4000000);
    EXPECT_EQ(KXrecursionlimit, 983040u);
    KXRecursionLimitSet(10);
    EXPECT_EQ(KXrecursionlimit, 65536u);
}

size_t s_depth_reached;
size_t s_bytes_used;

// Recurses until the handler-call check refuses, as a runaway script would.
// The frame is written after the inner call returns, so that no optimiser
// can turn the recursion into a loop on one frame.
__attribute__((noinline)) size_t Recurse(size_t depth)
{
    volatile char frame[256];
    frame[0] = char(depth);
    if (KXRecursionLimitReached()) {
        s_bytes_used = KXStackDepth();
        return depth;
    }
    size_t reached = Recurse(depth + 1);
    frame[1] = char(reached);
    (void)frame;
    return reached;
}

void RecursingFiber(void *)
{
    char base;
    KXstackbase = &base;
    s_depth_reached = Recurse(0);
    KXFiberSwitch(KXmainfiber);
}

TEST_F(MainLoopTest, RecursionStopsAtTheLimitOnTheRealStack)
{
    KXfiberstackrequest = kMB;
    KXrecursionlimit = 400000;
    KXFiber *fiber = KXLoopFiberBuild(RecursingFiber);
    ASSERT_NE(fiber, nullptr);
    KXFiberSwitch(fiber);
    KXFiberDelete(fiber);
    EXPECT_GT(s_depth_reached, 100u);
    EXPECT_GT(s_bytes_used, 400000u);
    EXPECT_LT(s_bytes_used, 400000u + 4096);
}

// A base that cannot measure the depth (none, or a frame below the
// running one, as a base left from another fiber can be) never refuses a
// call; a base far enough above refuses it unless the check is off.
TEST_F(MainLoopTest, RecursionLimitWithoutAMeasurableBase)
{
    char here;
    // (Addresses are worked out as numbers: they lie outside any object.)
    auto at = [&here](intptr_t offset) { return reinterpret_cast<char *>(uintptr_t(&here) + uintptr_t(offset)); };
    KXrecursionlimit = 65536;
    struct Case {
        const char *what;
        char *base;
        uint8_t check;
        bool reached;
    } cases[] = {
        {"no base", nullptr, 1, false},
        {"base below the running frame", at(-200000), 1, false},
        {"base just above", at(100), 1, false},
        {"base beyond the limit", at(70000), 1, true},
        {"beyond the limit, check off", at(70000), 0, false},
    };
    for (const Case &c : cases) {
        KXstackbase = c.base;
        KXrecursioncheck = c.check;
        EXPECT_EQ(KXRecursionLimitReached(), c.reached) << c.what;
    }
    KXrecursioncheck = 1;
    KXstackbase = nullptr;
}

TEST_F(MainLoopTest, LockStateSaveRestoreAndReset)
{
    KXDisplay display;
    KXdisplay = &display;
    KXlockmessages = 1;
    KXlockscreen = 3;
    KXbusycursor = 1;
    KXdragspeed = 20;
    display.SetLockMoves(true);

    KXLockState saved;
    KXLockStateSave(saved);
    EXPECT_EQ(KXbusycursor, 0);  // saving clears the live flag
    KXLockStateReset(true);
    EXPECT_EQ(KXlockmessages, 0);
    EXPECT_EQ(KXlockscreen, 0);
    EXPECT_EQ(KXdragspeed, 0);
    EXPECT_FALSE(display.GetLockMoves());

    KXLockStateRestore(saved);
    EXPECT_EQ(KXlockmessages, 1);
    EXPECT_EQ(KXlockscreen, 3);
    EXPECT_EQ(KXbusycursor, 1);
    EXPECT_EQ(KXdragspeed, 20);
    EXPECT_TRUE(display.GetLockMoves());

    KXlockscreen = 2;
    KXLockStateReset(false);  // a partial reset keeps the screen lock
    EXPECT_EQ(KXlockscreen, 2);
    KXlockscreen = 0;
    KXbusycursor = 0;
    KXdisplay = nullptr;
}

TEST_F(MainLoopTest, LoopEndsWhenNothingIsLeftToWaitFor)
{
    KXDisplay display;
    KXdisplay = &display;
    KXsocketcount = 1;
    EXPECT_FALSE(KXMainLoopQuitDue());
    KXsocketcount = 0;
    KXiconiccount = 1;
    EXPECT_FALSE(KXMainLoopQuitDue());
    KXiconiccount = 0;
    ASSERT_TRUE(KXMainLoopQuitDue());

    KXfiberstackrequest = KXfiberstacksize;
    EXPECT_TRUE(KXMainLoopFibersRun());
    EXPECT_EQ(KXquitting, 1u);
    KXquitting = 0;
    KXdisplay = nullptr;
}

TEST_F(MainLoopTest, LoopTellsTheDefaultStackItShutsDown)
{
    KXVariable *log = nullptr;
    ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
    KXDisplay display;
    KXdisplay = &display;
    KXdispatcher = new KXDispatch;
    KXStack *stack = new KXStack;
    stack->owner = KXdispatcher;
    ASSERT_TRUE(KXCStringClone("on shutDown\n  global gLog\n  put \"down\" after gLog\nend shutDown\n"
                               "on traceDone\n  global gLog\n  put \"traced \" after gLog\nend traceDone\n",
                               &stack->script));
    KXdefaultstack = KXstaticdefaultstack = stack;

    // A step that waits (an open socket keeps the loop alive) tells a
    // pending trace target once, after the wait.
    double clock = 5000.0;
    KXClockSetManual(&clock);
    KXSocket *socket = KXSocketListen(0, stack, nullptr, false, false);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(KXSocketTableAppend(socket));
    KXtracetarget = stack;
    char base;
    KXstackbase = &base;
    KXMainLoopStep();
    EXPECT_EQ(kxtest::VariableText(log), "traced ");
    EXPECT_EQ(KXtracetarget, nullptr);
    EXPECT_DOUBLE_EQ(clock, 5060.0);  // the step waited its 60 seconds
    KXMainLoopStep();
    EXPECT_EQ(kxtest::VariableText(log), "traced ");
    KXSocketsShutdown();
    // An open stack keeps the loop waiting as well, with no window system
    // and nothing pending: only a script can close it or quit.
    KXstacklist.Add(stack, KXstackmodetoplevel);
    KXMainLoopStep();
    EXPECT_EQ(KXquitting, 0u);
    EXPECT_DOUBLE_EQ(clock, 5180.0);
    KXstacklist.Remove(stack);
    KXClockSetManual(nullptr);

    KXfiberstackrequest = KXfiberstacksize;
    EXPECT_TRUE(KXMainLoopFibersRun());
    EXPECT_EQ(KXquitting, 1u);
    EXPECT_EQ(kxtest::VariableText(log), "traced down");

    KXquitting = 0;
    KXdefaultstack = KXstaticdefaultstack = nullptr;
    stack->owner = nullptr;
    delete stack;
    delete KXdispatcher;
    KXdispatcher = nullptr;
    KXdisplay = nullptr;
    kxtest::ScriptRuntimeStop();
}

} // namespace
