#include "objects/obj_deletion.h"

#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"

#include <cassert>
#include <cstdio>
#include <new>

KXDeletionPool *KXcurrentdeletionpool = nullptr;
KXDeletionPool *KXsparedeletionpool = nullptr;

// Pushes that got no pool record; their pops must do nothing.
static uint32_t s_missed_pushes = 0;

// A pool record: the spare one when there is one.
static KXDeletionPool *KXDeletionPoolRecordTake()
{
    KXDeletionPool *pool = KXsparedeletionpool;
    if (pool != nullptr) {
        KXsparedeletionpool = nullptr;
    } else {
        pool = new (std::nothrow) KXDeletionPool;
        if (pool == nullptr)
            return nullptr;
    }
    pool->useCount = 0;
    pool->outer = nullptr;
    pool->flags = 0;
    pool->objects.clear();
    return pool;
}

static void KXDeletionPoolRecordGive(KXDeletionPool *pool)
{
    if (KXsparedeletionpool == nullptr) {
        pool->objects.clear();
        KXsparedeletionpool = pool;
    } else {
        delete pool;
    }
}

// Appends objects to a pool's list; the main loop is told when that pool
// is the current one.
static void KXDeletionPoolQueue(KXDeletionPool *pool, KXObject *object)
{
    pool->objects.push_back(object);
    if (pool == KXcurrentdeletionpool)
        KXpendingwork |= kKXPendingDeletions;
}

// Frees a popped pool that nothing uses any more; its outer pool loses the
// use the push gave it. Answers the outer pool.
static KXDeletionPool *KXDeletionPoolFree(KXDeletionPool *pool)
{
    assert((pool->flags & KXdeletionpoolpopped) != 0 && pool->useCount == 0);
    KXDeletionPool *outer = pool->outer;
    assert(outer != nullptr);
    // Objects left here (a handler of theirs still ran at the pop) move on.
    while (!pool->objects.empty()) {
        KXDeletionPoolQueue(outer, pool->objects.front());
        pool->objects.pop_front();
    }
    outer->useCount--;
    KXDeletionPoolRecordGive(pool);
    return outer;
}

bool KXDeletionPoolInitialize()
{
    if (KXcurrentdeletionpool != nullptr)
        return true;
    KXcurrentdeletionpool = KXDeletionPoolRecordTake();
    s_missed_pushes = 0;
    return KXcurrentdeletionpool != nullptr;
}

void KXDeletionPoolFinalize()
{
    // At shutdown no handler runs any more: everything still waiting goes.
    while (KXcurrentdeletionpool != nullptr) {
        KXDeletionPool *pool = KXcurrentdeletionpool;
        while (!pool->objects.empty()) {
            KXObject *object = pool->objects.front();
            pool->objects.pop_front();
            delete object;
        }
        if (pool->outer == nullptr)
            break;
        // Unbalanced pushes: fold them into the outer pool.
        KXcurrentdeletionpool = pool->outer;
        pool->outer->useCount--;
        delete pool;
    }
    delete KXcurrentdeletionpool;
    KXcurrentdeletionpool = nullptr;
    delete KXsparedeletionpool;
    KXsparedeletionpool = nullptr;
    s_missed_pushes = 0;
}

void KXDeletionPoolRegister(KXObject *object)
{
    object->deletionPool = KXcurrentdeletionpool;
    if (KXcurrentdeletionpool != nullptr)
        KXcurrentdeletionpool->useCount++;
}

bool KXDeletionPoolPush(bool enabled)
{
    if (!enabled)
        return true;
    KXDeletionPool *previous = KXcurrentdeletionpool;
    if (previous == nullptr)
        return false;
    // The wait may run inside a handler of an object waiting in the current
    // pool, so only the outermost pool (the main loop's) is drained here.
    if (previous->outer == nullptr)
        KXDeletionPoolDrain();
    KXDeletionPool *pool = KXDeletionPoolRecordTake();
    if (pool == nullptr) {
        s_missed_pushes++;
        return false;
    }
    pool->outer = previous;
    previous->useCount++;
    KXcurrentdeletionpool = pool;
    return true;
}

void KXDeletionPoolPop(bool enabled)
{
    if (!enabled)
        return;
    if (s_missed_pushes > 0) {
        s_missed_pushes--;
        return;
    }
    KXDeletionPool *pool = KXcurrentdeletionpool;
    if (pool == nullptr || pool->outer == nullptr) {
        fprintf(stderr, "DeletionPool: ERROR pop without push\n");
        return;
    }
    // Everything scheduled during the nested loop can go now.
    KXDeletionPoolDrain();
    KXDeletionPool *outer = pool->outer;
    KXcurrentdeletionpool = outer;
    pool->flags |= KXdeletionpoolpopped;
    if (pool->useCount == 0)
        KXDeletionPoolFree(pool);
    // The outer pool may hold objects of handlers that are still running
    // below this wait; only the main loop's pool is drained at once.
    if (outer->outer == nullptr)
        KXDeletionPoolDrain();
    if (!outer->objects.empty())
        KXpendingwork |= kKXPendingDeletions;
}

void KXDeletionPoolDrain()
{
    KXDeletionPool *pool = KXcurrentdeletionpool;
    if (pool == nullptr)
        return;
    std::deque<KXObject *> kept;
    while (!pool->objects.empty()) {
        KXObject *object = pool->objects.front();
        pool->objects.pop_front();
        // An object whose handler is still running is kept for later.
        if (object->handlerDepth != 0) {
            kept.push_back(object);
            continue;
        }
        delete object;
    }
    if (!kept.empty()) {
        pool->objects.insert(pool->objects.begin(), kept.begin(), kept.end());
        KXpendingwork |= kKXPendingDeletions;
    }
}

void KXDeletionPoolAdd(KXObject *object)
{
    KXDeletionPool *pool = object->deletionPool;
    if (pool == nullptr)
        return;
    object->deletionPool = nullptr;
    pool->useCount--;
    while ((pool->flags & KXdeletionpoolpopped) != 0) {
        if (pool->useCount == 0)
            pool = KXDeletionPoolFree(pool);
        else
            pool = pool->outer;
    }
    KXDeletionPoolQueue(pool, object);
}

void KXDeletionPoolRelease(KXObject *object)
{
    KXDeletionPool *pool = object->deletionPool;
    if (pool == nullptr)
        return;
    object->deletionPool = nullptr;
    pool->useCount--;
    while ((pool->flags & KXdeletionpoolpopped) != 0 && pool->useCount == 0)
        pool = KXDeletionPoolFree(pool);
}

uint32_t KXDeletionPoolPendingCount()
{
    return KXcurrentdeletionpool != nullptr ? uint32_t(KXcurrentdeletionpool->objects.size()) : 0;
}

// ---- weak handles -------------------------------------------------------------

void KXObjectHandle::Release()
{
    assert(references > 0);
    if (--references != 0)
        return;
    if (object != nullptr)
        object->handle = nullptr;
    delete this;
}
