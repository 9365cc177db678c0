#include "services/svc_clock.h"

#include "services/svc_runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <time.h>

bool KXnohighresolution = false;

namespace {

double s_baseseconds = 0.0;
uint64_t s_basetick = 0; // 0 while there is no base
double s_last = 0.0;

// The abort tick: a thread that wakes every interval and raises the flag.
std::atomic<bool> s_abortcheck{false};
std::mutex s_tickmutex;
std::condition_variable s_tickwake;
std::thread *s_tickthread = nullptr;
bool s_tickstop = false;

// Milliseconds of the monotonic clock; never 0 so it can serve as a base.
uint64_t MonotonicMilliseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u + 1u;
}

// Reads the wall clock with milliseconds, makes it the base and answers it.
double ReadWallClock()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    s_baseseconds = double(now.tv_sec) + double(now.tv_nsec / 1000000) / 1000.0;
    return s_baseseconds;
}

void TickLoop(double seconds)
{
    std::unique_lock<std::mutex> lock(s_tickmutex);
    auto interval = std::chrono::milliseconds(std::max<int64_t>(1, int64_t(seconds * 1000.0)));
    while (!s_tickstop) {
        if (!s_tickwake.wait_for(lock, interval, [] { return s_tickstop; }))
            s_abortcheck.store(true);
    }
}

} // namespace

void KXClockInitialize()
{
    KXTimeNow();
    // The monotonic counter always exists here, so the high-resolution base
    // is always taken unless a script switched it off.
    if (!KXnohighresolution) {
        s_basetick = 0;
        KXTimeNow();
        s_basetick = MonotonicMilliseconds();
    }
}

static double *s_manual = nullptr;

void KXClockSetManual(double *time)
{
    s_manual = time;
}

double *KXClockGetManual()
{
    return s_manual;
}

double KXTimeNow()
{
    if (s_manual != nullptr) {
        s_last = *s_manual;
        return s_last;
    }
    if (s_basetick != 0 && !KXnohighresolution) {
        uint64_t tick = MonotonicMilliseconds();
        if (tick >= s_basetick) {
            s_last = s_baseseconds + double(tick - s_basetick) / 1000.0;
            return s_last;
        }
        s_basetick = tick;
    }
    s_last = ReadWallClock();
    return s_last;
}

double KXTimeLast()
{
    return s_last;
}

void KXTimeResync()
{
    if (KXnohighresolution)
        return;
    ReadWallClock();
    s_basetick = MonotonicMilliseconds();
}

void KXAbortTimerSet(double seconds)
{
    if (KXServicesHasNoUserInterface())
        return;
    if (seconds <= 0.0) {
        if (s_tickthread == nullptr)
            return;
        {
            std::lock_guard<std::mutex> lock(s_tickmutex);
            s_tickstop = true;
        }
        s_tickwake.notify_all();
        s_tickthread->join();
        delete s_tickthread;
        s_tickthread = nullptr;
        return;
    }
    if (s_tickthread != nullptr)
        return;
    s_tickstop = false;
    s_tickthread = new std::thread(TickLoop, seconds);
}

bool KXAbortTimerIsRunning()
{
    return s_tickthread != nullptr;
}

bool KXAbortCheckIsRaised()
{
    return s_abortcheck.load();
}

void KXAbortCheckClear()
{
    s_abortcheck.store(false);
}
