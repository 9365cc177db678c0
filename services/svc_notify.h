// The main-thread notification queue.
//
// Only the main thread touches objects, scripts and engine state. Worker
// threads hand work to it here: a poster gives a callback and a user value,
// the queue wakes the main thread, and the main thread runs the callback the
// next time the display's wait loop dispatches notifications. A poster may
// block until its callback has run.
//
// Two lists: the immediate list, run on every dispatch, and the safe-point
// list, run only where the waiting code allows it. One lock guards both
// lists, the free list of waiters and the shutting-down test; callbacks never
// run under it. Each blocked poster owns its own wake-up.
#ifndef KX_SERVICES_NOTIFY_H
#define KX_SERVICES_NOTIFY_H

// The one-argument form, and the two-argument form that also hears whether
// the notification was discarded at shutdown (cancelled 1) instead of run.
typedef void (*KXNotifyCallback)(void *user);
typedef void (*KXNotifyCancellableCallback)(void *user, int cancelled);

struct KXNotification;

// Once per process until KXNotifyFinalize: creates the wake-up, records the
// calling thread as the main thread. Called when the display is created.
bool KXNotifyInitialize();
// At shutdown: later posts are refused, queued notifications are discarded
// (a two-argument callback hears cancelled 1, a one-argument one is not
// called) and blocked posters return.
void KXNotifyFinalize();

// Posts a callback. A blocking post made on the main thread runs at once
// (refused when it asks for the safe-point list); a non-blocking post is
// always queued, also on the main thread. A blocking post from a worker
// returns once the main thread has run the callback or shutdown discarded
// it. False when the post was refused (shutting down, no waiter to be had).
bool KXNotifyPost(KXNotifyCallback callback, void *user, bool blocking, bool safepoint);
bool KXNotifyPost(KXNotifyCancellableCallback callback, void *user, bool blocking, bool safepoint);

// Runs the immediate list and then, when allowed, the safe-point list;
// true when any callback ran. Main thread only.
bool KXNotifyDispatch(bool allowsafepoint);

// Raises the wake-up so that the display's wait returns.
void KXNotifyWakeMain();
// A descriptor that polls readable while the wake-up is raised (the display
// waits on it with its other sources); -1 before initialisation.
int KXNotifyWakeDescriptor();
bool KXNotifyIsMainThread();

#endif
