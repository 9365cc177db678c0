// Arenas for arrays read from bytes: bump allocation in blocks that grow
// from a few hundred bytes to a page block.
#include "script/scr_arrayarena.h"

#include "foundation/fnd_pageblocks.h"

#include <cassert>
#include <cstdint>
#include <new>
#include <sys/mman.h>

// Sits at the start of its block, with the pieces following from kHeader bytes on. The list runs
// newest first and serves only to free the blocks.
struct KXArrayArena::Block {
    Block *next;
    size_t size;  // the whole block, header included
    bool mapped;
};

namespace {

// Room for a block's header, kept a multiple of 8 (checked in AddBlock).
const size_t kHeader = 32;
// The smallest first block: an arena for a handful of elements.
const size_t kFirstBlockSize = 256;

}  // namespace

KXArrayArena *KXArrayArena::Create(uint64_t expected)
{
    KXArrayArena *arena = new (std::nothrow) KXArrayArena;
    if (arena == nullptr)
        return nullptr;
    uint64_t size = expected + kHeader;
    // The first block is made by the first allocation, not here. An expected of 0 gives 32, raised
    // to 256; 1000 gives 1032.
    arena->nextSize = size < kFirstBlockSize ? kFirstBlockSize : size > kLargeBlockSize ? kLargeBlockSize : size_t(size);
    return arena;
}

KXArrayArena::~KXArrayArena()
{
    Block *block = blocks;
    while (block != nullptr) {
        // The link lies inside the block, so it is read before the block is freed.
        Block *next = block->next;
        if (block->mapped)
            KXPageBlockRelease(block, block->size);
        else
            ::operator delete(static_cast<void *>(block));
        block = next;
    }
}

void KXArrayArena::Release()
{
    assert(references > 0);
    if (--references == 0)
        delete this;
}

KXArrayArena::Block *KXArrayArena::AddBlock(size_t n)
{
    static_assert(sizeof(Block) <= kHeader, "the block header outgrew its room");
    size_t size = n + kHeader;
    // The sum wrapped around.
    if (size < n)
        return nullptr;
    Block *block;
    bool mapped = size >= kLargeBlockSize / 2;
    if (mapped) {
        size = KXPageBlockRound(size);
        if (size == 0)
            return nullptr;
        block = static_cast<Block *>(KXPageBlockAcquire(size));
#ifdef MADV_HUGEPAGE
        if (block != nullptr && largePages)
            madvise(block, size, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
        // Faults the pages in with one call, after the large page request so that it can take
        // effect. A failure is harmless: pages then arrive on first touch.
        if (block != nullptr)
            madvise(block, size, MADV_POPULATE_WRITE);
#endif
    } else {
        block = static_cast<Block *>(::operator new(size, std::nothrow));
    }
    if (block == nullptr)
        return nullptr;
    block->size = size;
    block->mapped = mapped;
    block->next = blocks;
    blocks = block;
    return block;
}

void *KXArrayArena::AllocateSlow(size_t n)
{
    // The cursor stays where it is, so the current block's remaining room still serves later small
    // pieces.
    if (n >= kOwnBlockSize) {
        Block *own = AddBlock(n);
        return own != nullptr ? reinterpret_cast<char *>(own) + kHeader : nullptr;
    }
    size_t size = nextSize;
    // From 256, a piece of 600 bytes needs 1024: 224 and 480 are too small, 992 is enough.
    while (size - kHeader < n)
        size *= 2;
    Block *block = AddBlock(size - kHeader);
    if (block == nullptr)
        return nullptr;
    if (nextSize < kLargeBlockSize)
        nextSize = size * 2 < kLargeBlockSize ? size * 2 : kLargeBlockSize;
    cursor = reinterpret_cast<char *>(block) + kHeader;
    // Taken from the block, since rounding to page blocks may have made it larger than asked.
    limit = reinterpret_cast<char *>(block) + block->size;
    void *piece = cursor;
    cursor += n;
    return piece;
}
