#include "services/svc_clock.h"

#include "platform/shim/shim_clock.h"
#include "services/svc_resolve.h"
#include "services/svc_runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <time.h>

bool KXnohighresolution = false;

namespace {

double s_baseseconds = 0.0;
uint64_t s_basetick = 0; // 0 while there is no base
double s_last = 0.0;

// The abort tick: one thread, made on the first arming and kept for the
// life of the process, that raises the flag every interval while armed.
// Arming and stopping happen on every message and every main-loop turn, so
// both are a flag check when nothing changes; only arming a parked ticker
// takes the lock and wakes it. Stopping never waits for the ticker: a tick
// that is due when the ticker wakes after a stop is dropped, and one already
// on its way only asks the display for one more abort-key check. The lock
// and the condition live on the heap and are never freed, so the ticker
// may still be parked on them while the process exits.
std::atomic<bool> s_abortcheck{false};
std::atomic<bool> s_armed{false};
struct KXAbortTicker {
    std::mutex mutex;
    std::condition_variable wake;
    std::chrono::milliseconds interval{500};
    bool parked = false; // waiting to be armed (guarded by the mutex)
};
KXAbortTicker *s_ticker = nullptr;

// Milliseconds of the monotonic clock; never 0 so it can serve as a base.
uint64_t MonotonicMilliseconds()
{
    return KXShimClockMilliseconds() + 1u;
}

// Reads the wall clock with milliseconds, makes it the base and answers it.
double ReadWallClock()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    s_baseseconds = double(now.tv_sec) + double(now.tv_nsec / 1000000) / 1000.0;
    return s_baseseconds;
}

// The ticker's life: parked while stopped; while armed, the flag goes up
// once every interval, the first interval counted from its waking.
void TickLoop(KXAbortTicker *ticker)
{
    std::unique_lock<std::mutex> lock(ticker->mutex);
    for (;;) {
        ticker->parked = true;
        ticker->wake.wait(lock, [] { return s_armed.load(); });
        ticker->parked = false;
        auto due = std::chrono::steady_clock::now() + ticker->interval;
        while (std::chrono::steady_clock::now() < due)
            ticker->wake.wait_until(lock, due);
        if (s_armed.load())
            s_abortcheck.store(true);
    }
}

// The ticker thread's entry.
void TickThread(void *ticker)
{
    TickLoop(static_cast<KXAbortTicker *>(ticker));
}

// Makes the ticker and its thread; false, and no ticker, when either cannot
// be made (the tick then stays off and a later arming tries again).
bool TickerStart()
{
    KXAbortTicker *ticker = new (std::nothrow) KXAbortTicker;
    if (ticker == nullptr)
        return false;
    if (!KXThreadStart(TickThread, ticker)) {
        delete ticker;
        return false;
    }
    s_ticker = ticker;
    return true;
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
        s_armed.store(false);
        return;
    }
    if (s_armed.load())
        return;
    if (s_ticker == nullptr && !TickerStart())
        return;
    bool parked;
    {
        std::lock_guard<std::mutex> lock(s_ticker->mutex);
        s_ticker->interval = std::chrono::milliseconds(std::max<int64_t>(1, int64_t(seconds * 1000.0)));
        s_armed.store(true);
        parked = s_ticker->parked;
    }
    // A ticker counting out its interval is left to it; a parked one is woken.
    if (parked)
        s_ticker->wake.notify_one();
}

bool KXAbortTimerIsRunning()
{
    return s_armed.load();
}

bool KXAbortCheckIsRaised()
{
    return s_abortcheck.load();
}

void KXAbortCheckClear()
{
    s_abortcheck.store(false);
}
