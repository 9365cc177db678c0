#include "services/svc_notify.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The wake-up of one blocked poster: raised by the dispatcher (or by
// shutdown), consumed by the poster. Guarded by the queue's lock.
struct KXNotifyWaiter {
    KXNotifyWaiter *next = nullptr;
    std::condition_variable wake;
    bool raised = false;
};

} // namespace

struct KXNotification {
    KXNotification *next = nullptr;
    bool twoargument = false;
    KXNotifyCallback callback = nullptr;
    KXNotifyCancellableCallback cancellable = nullptr;
    void *user = nullptr;
    KXNotifyWaiter *waiter = nullptr;
};

namespace {

struct KXNotifyList {
    KXNotification *head = nullptr;
    KXNotification *tail = nullptr;
};

// Process-wide queue state. The lock is never destroyed, so a poster that
// wakes after shutdown can still take it.
std::mutex s_lock;
bool s_initialized = false;
bool s_shuttingdown = false;
int s_wakefd = -1;
std::thread::id s_mainthread;
KXNotifyList s_immediate;
KXNotifyList s_safepoint;
KXNotifyWaiter *s_freewaiters = nullptr;

void ListAppend(KXNotifyList &list, KXNotification *record)
{
    record->next = nullptr;
    if (list.tail != nullptr)
        list.tail->next = record;
    else
        list.head = record;
    list.tail = record;
}

KXNotification *ListTake(KXNotifyList &list)
{
    KXNotification *record = list.head;
    if (record != nullptr) {
        list.head = record->next;
        if (list.head == nullptr)
            list.tail = nullptr;
        record->next = nullptr;
    }
    return record;
}

void Run(KXNotification *record, int cancelled)
{
    if (record->twoargument)
        record->cancellable(record->user, cancelled);
    else if (cancelled == 0)
        record->callback(record->user);
}

// Raises the wake-up; the caller holds the lock.
void RaiseWake()
{
    if (s_wakefd < 0)
        return;
    uint64_t one = 1;
    ssize_t written = write(s_wakefd, &one, sizeof one);
    (void)written; // a full counter is already raised
}

// Lowers the wake-up; the caller holds the lock.
void ResetWake()
{
    if (s_wakefd < 0)
        return;
    uint64_t count;
    ssize_t got = read(s_wakefd, &count, sizeof count);
    (void)got; // nothing to read means it was not raised
}

// Takes a waiter from the free list or makes one; the caller holds the lock.
KXNotifyWaiter *AcquireWaiter()
{
    KXNotifyWaiter *waiter = s_freewaiters;
    if (waiter != nullptr) {
        s_freewaiters = waiter->next;
        waiter->next = nullptr;
        waiter->raised = false;
        return waiter;
    }
    return new (std::nothrow) KXNotifyWaiter;
}

bool DispatchList(KXNotifyList &list)
{
    bool ran = false;
    for (;;) {
        KXNotification *record;
        {
            std::lock_guard<std::mutex> guard(s_lock);
            // Lowered before the record is taken: a post that lands after
            // this raises it again and is not lost.
            ResetWake();
            record = ListTake(list);
        }
        if (record == nullptr)
            return ran;
        Run(record, 0);
        ran = true;
        std::unique_lock<std::mutex> guard(s_lock);
        if (record->waiter != nullptr) {
            // The poster frees the record once it wakes.
            record->waiter->raised = true;
            record->waiter->wake.notify_one();
        } else {
            guard.unlock();
            delete record;
        }
    }
}

// Takes every record of a list out at shutdown; the caller holds the lock.
KXNotification *DetachList(KXNotifyList &list)
{
    KXNotification *head = list.head;
    list.head = list.tail = nullptr;
    return head;
}

// Discards detached records outside the lock: a two-argument callback hears
// cancelled 1; a blocked poster is woken and frees its own record.
void DrainRecords(KXNotification *record)
{
    while (record != nullptr) {
        KXNotification *next = record->next;
        Run(record, 1);
        std::unique_lock<std::mutex> guard(s_lock);
        if (record->waiter != nullptr) {
            KXNotifyWaiter *waiter = record->waiter;
            record->waiter = nullptr; // the poster now owns its waiter
            waiter->raised = true;
            waiter->wake.notify_one();
        } else {
            guard.unlock();
            delete record;
        }
        record = next;
    }
}

bool Post(KXNotification *record, bool blocking, bool safepoint)
{
    if (blocking && KXNotifyIsMainThread()) {
        if (safepoint) {
            delete record;
            return false;
        }
        Run(record, 0);
        delete record;
        return true;
    }
    std::unique_lock<std::mutex> guard(s_lock);
    if (s_shuttingdown) {
        guard.unlock();
        delete record;
        return false;
    }
    KXNotifyWaiter *waiter = nullptr;
    if (blocking) {
        waiter = AcquireWaiter();
        if (waiter == nullptr) {
            guard.unlock();
            delete record;
            return false;
        }
        record->waiter = waiter;
    }
    ListAppend(safepoint ? s_safepoint : s_immediate, record);
    RaiseWake();
    if (!blocking)
        return true;
    waiter->wake.wait(guard, [waiter] { return waiter->raised; });
    if (record->waiter != nullptr && !s_shuttingdown) {
        waiter->raised = false;
        waiter->next = s_freewaiters;
        s_freewaiters = waiter;
    } else {
        // Detached at shutdown, or the free list is gone: the waiter is ours.
        delete waiter;
    }
    guard.unlock();
    delete record;
    return true;
}

} // namespace

bool KXNotifyInitialize()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_initialized)
        return true;
    s_shuttingdown = false;
    if (s_wakefd < 0)
        s_wakefd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s_mainthread = std::this_thread::get_id();
    s_initialized = true;
    return true;
}

void KXNotifyFinalize()
{
    KXNotification *immediate;
    KXNotification *safepoint;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_shuttingdown = true;
        s_initialized = false;
        immediate = DetachList(s_immediate);
        safepoint = DetachList(s_safepoint);
    }
    DrainRecords(immediate);
    DrainRecords(safepoint);
    std::lock_guard<std::mutex> guard(s_lock);
    while (s_freewaiters != nullptr) {
        KXNotifyWaiter *waiter = s_freewaiters;
        s_freewaiters = waiter->next;
        delete waiter;
    }
    if (s_wakefd >= 0) {
        close(s_wakefd);
        s_wakefd = -1;
    }
}

bool KXNotifyPost(KXNotifyCallback callback, void *user, bool blocking, bool safepoint)
{
    KXNotification *record = new (std::nothrow) KXNotification;
    if (record == nullptr)
        return false;
    record->callback = callback;
    record->user = user;
    return Post(record, blocking, safepoint);
}

bool KXNotifyPost(KXNotifyCancellableCallback callback, void *user, bool blocking, bool safepoint)
{
    KXNotification *record = new (std::nothrow) KXNotification;
    if (record == nullptr)
        return false;
    record->twoargument = true;
    record->cancellable = callback;
    record->user = user;
    return Post(record, blocking, safepoint);
}

bool KXNotifyDispatch(bool allowsafepoint)
{
    bool ran = DispatchList(s_immediate);
    if (allowsafepoint && DispatchList(s_safepoint))
        ran = true;
    return ran;
}

void KXNotifyWakeMain()
{
    std::lock_guard<std::mutex> guard(s_lock);
    RaiseWake();
}

int KXNotifyWakeDescriptor()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_wakefd;
}

bool KXNotifyIsMainThread()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_initialized && std::this_thread::get_id() == s_mainthread;
}
