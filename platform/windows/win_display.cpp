#include "platform/windows/win_display.h"

#include "objects/runtime/rt_globals.h"

#include <chrono>

KXDisplay *KXdisplay = nullptr;
uint16_t KXwaitdepth = 0;

// Seconds on the monotonic clock.
static double KXDisplayNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

KXDisplay::KXDisplay() = default;

KXDisplay::~KXDisplay() = default;

bool KXDisplay::HasFeature(uint32_t)
{
    return false;
}

bool KXDisplay::Open()
{
    return true;
}

bool KXDisplay::Close(bool)
{
    return true;
}

bool KXDisplay::Wait(double seconds, bool, bool)
{
    KXwaitdepth++;
    double deadline = KXDisplayNow() + (seconds > 0.0 ? seconds : 0.0);
    {
        std::unique_lock<std::mutex> lock(m_wake_lock);
        while (!m_woken && KXquitting == 0) {
            double left = deadline - KXDisplayNow();
            if (left <= 0.0)
                break;
            m_wake.wait_for(lock, std::chrono::duration<double>(left));
        }
        m_woken = false;
    }
    KXwaitdepth--;
    return KXquitting != 0;
}

void KXDisplay::InterruptWait()
{
    {
        std::lock_guard<std::mutex> lock(m_wake_lock);
        m_woken = true;
    }
    m_wake.notify_one();
}

void KXDisplay::DeliverSignals()
{
}

bool KXDisplay::CheckAbortKey()
{
    return false;
}

void KXDisplay::SetLockMoves(bool lock)
{
    if (lock == m_lock_moves)
        return;
    m_lock_moves = lock;
    if (lock)
        m_lock_start = KXDisplayNow();
}
