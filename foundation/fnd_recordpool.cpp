// The record pool: one free list per slot size, and the block records are
// carved from in turn.
#include "foundation/fnd_recordpool.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_memoryfailure.h"
#include "foundation/fnd_pageblocks.h"

#include <cassert>
#include <new>

#if !defined(KX_SANITIZE)
namespace {

const size_t kGranule = 16;
const size_t kSizes = KXrecordpoollargest / kGranule;

static_assert(KXrecordpoollargest % kGranule == 0, "slot sizes are whole granules");

struct KXFreeSlot {
    KXFreeSlot *next;
};

struct KXRecordPool {
    // Freed slots by size in granules (index 0 unused).
    KXFreeSlot *freed[kSizes + 1] = {};
    // The unused rest of the current block.
    char *cursor = nullptr;
    char *limit = nullptr;
};

KXRecordPool s_pool;

// The slot size of a record, in granules: 1 to kSizes.
size_t GranulesOf(size_t size)
{
    assert(size <= KXrecordpoollargest);
    return size == 0 ? 1 : (size + kGranule - 1) / kGranule;
}

// Moves on to a fresh block; false when the system has none.
bool TakeBlock()
{
    void *block = KXPageBlockAcquire(KXpageblocksize);
    if (block == nullptr)
        return false;
    s_pool.cursor = static_cast<char *>(block);
    s_pool.limit = s_pool.cursor + KXpageblocksize;
    return true;
}

// A slot of the pool for a record of at most KXrecordpoollargest bytes;
// null when the system has no block to give.
void *TakeSlot(size_t size)
{
    size_t granules = GranulesOf(size);
    KXFreeSlot *slot = s_pool.freed[granules];
    if (slot != nullptr) {
        s_pool.freed[granules] = slot->next;
        return slot;
    }
    size_t bytes = granules * kGranule;
    // The few bytes left at the end of a block stay unused.
    if (size_t(s_pool.limit - s_pool.cursor) < bytes && !TakeBlock())
        return nullptr;
    void *record = s_pool.cursor;
    s_pool.cursor += bytes;
    return record;
}

}  // namespace
#endif

void *KXRecordAllocate(size_t size)
{
#if defined(KX_SANITIZE)
    return ::operator new(size > 0 ? size : 1, std::nothrow);
#else
    if (size > KXrecordpoollargest)
        return ::operator new(size, std::nothrow);
    if (KXMemoryFailsNow())
        return nullptr;
    return TakeSlot(size);
#endif
}

void *KXRecordAllocateOrExit(size_t size)
{
#if defined(KX_SANITIZE)
    return ::operator new(size > 0 ? size : 1);
#else
    if (size > KXrecordpoollargest)
        return ::operator new(size);
    void *record = TakeSlot(size);
    if (record == nullptr)
        KXMemoryExhausted();
    return record;
#endif
}

void KXRecordFree(void *record, size_t size)
{
    if (record == nullptr)
        return;
#if defined(KX_SANITIZE)
    (void)size;
    ::operator delete(record);
#else
    if (size > KXrecordpoollargest) {
        ::operator delete(record);
        return;
    }
    size_t granules = GranulesOf(size);
    KXFreeSlot *slot = static_cast<KXFreeSlot *>(record);
    slot->next = s_pool.freed[granules];
    s_pool.freed[granules] = slot;
#endif
}
