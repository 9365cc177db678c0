// The display context: the one object through which the engine reaches
// windows, input, timers and pending messages. A plain KXDisplay is the
// display without a user interface ("-u"): every operation has a body that
// works without any window system.
#ifndef KX_PLATFORM_WINDOWS_DISPLAY_H
#define KX_PLATFORM_WINDOWS_DISPLAY_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

class KXDisplay {
public:
    KXDisplay();
    virtual ~KXDisplay();

    virtual bool HasFeature(uint32_t feature);
    virtual bool Open();
    virtual bool Close(bool force);

    // Waits up to `seconds`, handling what arrives; true when the wait ended
    // because the engine is quitting.
    virtual bool Wait(double seconds, bool dispatch, bool any_event);
    // Wakes a wait that sleeps, from any thread.
    void InterruptWait();
    // Delivers the signals that arrived since the last call.
    virtual void DeliverSignals();
    // Whether the user asked to interrupt the running script; nothing can
    // ask that without a user interface.
    virtual bool CheckAbortKey();

    // Messages queued for later delivery; the main loop may only end at 0.
    uint32_t GetPendingMessageCount() const { return m_entry_count; }

    bool GetLockMoves() const { return m_lock_moves; }
    void SetLockMoves(bool lock);

    KXDisplay(const KXDisplay &) = delete;
    KXDisplay &operator=(const KXDisplay &) = delete;

protected:
    uint32_t m_entry_count = 0;
    bool m_lock_moves = false;
    double m_lock_start = 0.0;

private:
    std::mutex m_wake_lock;
    std::condition_variable m_wake;
    bool m_woken = false;
};

// The display of the running engine; null before start-up made it.
extern KXDisplay *KXdisplay;
// Raised while any wait runs.
extern uint16_t KXwaitdepth;

#endif
