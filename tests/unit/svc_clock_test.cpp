#include "services/svc_clock.h"
#include "foundation/fnd_memoryfailure.h"
#include "services/svc_runtime.h"
#include "services/svc_system.h"
#include "platform/shim/shim_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

TEST(ClockTest, NowFollowsTheWallClockAndNeverRunsBackwards)
{
    KXnohighresolution = false;
    KXClockInitialize();
    double wall = double(std::time(nullptr));
    double previous = KXTimeNow();
    EXPECT_NEAR(previous, wall, 2.0);
    for (int i = 0; i < 100000; i++) {
        double now = KXTimeNow();
        ASSERT_GE(now, previous);
        previous = now;
    }
    EXPECT_EQ(KXTimeLast(), previous);
    // Milliseconds: every value is a whole number of milliseconds past the
    // base, whatever the base's own fraction.
    double a = KXTimeNow();
    double step = (a - KXTimeNow()) * 1000.0;
    EXPECT_NEAR(step, std::round(step), 1e-3);
    KXTimeResync();
    EXPECT_NEAR(KXTimeNow(), double(std::time(nullptr)), 2.0);
}

TEST(ClockTest, WithoutHighResolutionEveryCallReadsTheWallClock)
{
    KXnohighresolution = true;
    double now = KXTimeNow();
    EXPECT_NEAR(now, double(std::time(nullptr)), 2.0);
    KXTimeResync(); // nothing to resynchronise
    EXPECT_GE(KXTimeNow(), now);
    KXnohighresolution = false;
    KXClockInitialize();
}

// Waits up to ten seconds for the tick to raise the flag.
bool AbortFlagRises()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!KXAbortCheckIsRaised() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return KXAbortCheckIsRaised();
}

// Runs before any other test arms the tick: the ticker, once made, lives
// for the process.
TEST(AbortTickTest, ATickerThatCannotBeMadeLeavesTheTickOff)
{
    KXServicesSetNoUserInterface(false);
    KXMemorySetFailAfter(1);
    KXAbortTimerSet(0.001);
    bool running = KXAbortTimerIsRunning();
    KXMemorySetFailAfter(0);
    EXPECT_FALSE(running);
    // A later arming tries again.
    KXAbortTimerSet(0.001);
    EXPECT_TRUE(KXAbortTimerIsRunning());
    KXAbortTimerSet(0);
}

TEST(AbortTickTest, RaisesTheFlagUntilStopped)
{
    KXServicesSetNoUserInterface(false);
    KXAbortCheckClear();
    KXAbortTimerSet(0.001);
    EXPECT_TRUE(KXAbortTimerIsRunning());
    KXAbortTimerSet(10.0); // a tick already runs: unchanged
    EXPECT_TRUE(AbortFlagRises());
    // It keeps ticking: cleared, the flag comes up again.
    KXAbortCheckClear();
    EXPECT_TRUE(AbortFlagRises());
    KXAbortTimerSet(0);
    EXPECT_FALSE(KXAbortTimerIsRunning());
    KXAbortCheckClear();
    EXPECT_FALSE(KXAbortCheckIsRaised());
    KXAbortTimerSet(0); // stopping twice is harmless
}

// The engine stops the tick at every main-loop turn and starts it at the
// next message: a tick started again, at once or after the ticker went
// idle, raises the flag again every time.
TEST(AbortTickTest, StartsAgainAfterEveryStop)
{
    KXServicesSetNoUserInterface(false);
    for (int round = 0; round < 50; round++) {
        KXAbortTimerSet(0);
        KXAbortCheckClear();
        if (round % 10 == 9)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        KXAbortTimerSet(0.001);
        ASSERT_TRUE(AbortFlagRises()) << "round " << round;
    }
    KXAbortTimerSet(0);
    KXAbortCheckClear();
}

TEST(AbortTickTest, NothingWithoutAUserInterface)
{
    KXServicesSetNoUserInterface(true);
    KXAbortTimerSet(0.5);
    EXPECT_FALSE(KXAbortTimerIsRunning());
    KXServicesSetNoUserInterface(false);
}

TEST(SystemTest, ErrorNumber)
{
    KXErrnoSet(ENOENT);
    EXPECT_EQ(KXErrnoGet(), ENOENT);
    KXErrnoSet(0);
    EXPECT_EQ(KXErrnoGet(), 0);
}

TEST(SystemTest, MachineQueries)
{
    EXPECT_GT(std::strlen(KXMachineType()), 0u);
    EXPECT_STREQ(KXProcessorType(), KXMachineType());
    uint32_t version = KXOSVersionGet();
    char expected[64];
    std::snprintf(expected, sizeof expected, " %u.%u", unsigned(version >> 8), unsigned(version & 0xFF));
    std::string text = KXOSVersionText();
    EXPECT_EQ(text.substr(text.find(' ')), expected) << text;
    std::string drivers = "x";
    EXPECT_TRUE(KXDriverNamesList(&drivers));
    EXPECT_EQ(drivers, "");
    std::string drives;
    KXDriveList(&drives);
    EXPECT_EQ(drives, "/");
    EXPECT_GT(KXDiskFreeSpace(), 0.0);
    char reply[256];
    EXPECT_FALSE(KXMediaControlCommand("open cdaudio", reply));
    EXPECT_STREQ(reply, "not supported");
    EXPECT_TRUE(KXNumberIsNaN(std::nan("")));
    EXPECT_FALSE(KXNumberIsNaN(1.0));
}

} // namespace
