// Deferred deletion and weak object handles.
//
// A script may delete the object whose handler is running, or objects that
// an outer event loop still holds, so deleted objects are not destroyed at
// once: they go to a deletion pool that is drained where nothing on the call
// stack can refer to them. Pools nest with the display's nested event loops
// (a wait that dispatches events pushes one and pops it when it returns),
// and every object remembers the pool current when it was made, so it is
// never destroyed inside a nested loop it outlives.
//
// Code that keeps an object across script execution without owning it holds
// a KXObjectHandle, which reads as null once the object is destroyed.
//
// Main thread only.
#ifndef KX_OBJECTS_DELETION_H
#define KX_OBJECTS_DELETION_H

#include <cstdint>
#include <deque>

class KXObject;

enum : uint8_t {
    KXdeletionpoolpopped = 0x01,
};

struct KXDeletionPool {
    // Objects made while the pool was current, plus pools pushed on it.
    uint32_t useCount;
    KXDeletionPool *outer;
    uint8_t flags;
    // Objects waiting to be destroyed, oldest first.
    std::deque<KXObject *> objects;
};

extern KXDeletionPool *KXcurrentdeletionpool;
// One freed pool record kept for the next push.
extern KXDeletionPool *KXsparedeletionpool;

// Makes the first, outermost pool current; false when it cannot be made.
bool KXDeletionPoolInitialize();
// Destroys every object still waiting, then frees the pools.
void KXDeletionPoolFinalize();
// The object records the current pool, whose use count goes up.
void KXDeletionPoolRegister(KXObject *object);
// Opens a nested pool (a wait that dispatches events). False when no pool
// record could be had; the matching pop is then still balanced.
bool KXDeletionPoolPush(bool enabled);
void KXDeletionPoolPop(bool enabled);
// Destroys the objects waiting in the current pool, except those with a
// handler still running, which wait for a later drain.
void KXDeletionPoolDrain();
// Hands a deleted object to the innermost live pool of those it may belong
// to; an object that already went to a pool is not queued again.
void KXDeletionPoolAdd(KXObject *object);
// Drops the object's use of its pool when it is destroyed.
void KXDeletionPoolRelease(KXObject *object);
// Objects waiting in the current pool.
uint32_t KXDeletionPoolPendingCount();

class KXObjectHandle {
public:
    explicit KXObjectHandle(KXObject *target) : references(0), object(target) {}

    void Retain() { references++; }
    // Count down; at 0 the object forgets the handle and the handle is freed.
    void Release();
    KXObject *Get() const { return object; }
    bool Exists() const { return object != nullptr; }
    void Detach() { object = nullptr; }

    KXObjectHandle(const KXObjectHandle &) = delete;
    KXObjectHandle &operator=(const KXObjectHandle &) = delete;

    uint32_t references;
    KXObject *object;
};

#endif
