// Shared storage for arrays read from bytes. A stack file may hold
// millions of custom properties; giving each element record, key and short
// text a heap block of its own makes loading and freeing them dominated by
// the allocator. An arena instead hands out pieces of a few large blocks,
// in order, and frees them all at once when the last array using it goes.
//
// One arena serves the array a reader fills and every array nested in it:
// each holds one reference. Pieces are never freed one by one: the piece of
// an element removed from such an array is kept for the next element
// record of its size. A large array that a script fills gets an arena of
// its own for the element records it adds (see KXHashArray).
//
// Blocks of the largest size are page blocks (fnd_pageblocks.h), kept for
// the next arena when released: touching new pages is what loading costs
// most once the allocator is out of the way.
#ifndef KX_SCRIPT_ARRAYARENA_H
#define KX_SCRIPT_ARRAYARENA_H

#include "foundation/fnd_pageblocks.h"

#include <cstddef>
#include <cstdint>

class KXArrayArena {
public:
    // A new arena with one reference; expected is a guess of the bytes it
    // will hand out (0 when unknown), used to size its first block. Null
    // when memory runs out.
    static KXArrayArena *Create(uint64_t expected);

    void Retain() { references++; }
    // Asks for large pages for the page blocks made from now on: an array
    // a script fills touches its memory first while it writes each
    // element, and on some systems each fresh small page costs far more
    // than the work done in it.
    void PreferLargePages() { largePages = true; }
    // Drops one reference; the last frees every block.
    void Release();

    // n bytes aligned to 8, valid until the arena goes; null when memory
    // runs out.
    void *Allocate(size_t n)
    {
        n = (n + 7) & ~size_t(7);
        if (n <= size_t(limit - cursor)) {
            void *piece = cursor;
            cursor += n;
            return piece;
        }
        return AllocateSlow(n);
    }

    // A piece for an element record of n bytes: one given back before
    // when there is one of that size, else as Allocate.
    void *AllocateRecord(size_t n)
    {
        n = (n + 7) & ~size_t(7);
        if (n <= kLargestKept) {
            void *kept = keptRecords[n / 8];
            if (kept != nullptr) {
                keptRecords[n / 8] = *static_cast<void **>(kept);
                return kept;
            }
        }
        return Allocate(n);
    }
    // Takes back the piece of a record of n bytes that is no longer used,
    // for the next record of that size (a larger piece is left unused
    // until the arena goes).
    void GiveBack(void *piece, size_t n)
    {
        n = (n + 7) & ~size_t(7);
        if (n < sizeof(void *) || n > kLargestKept)
            return;
        *static_cast<void **>(piece) = keptRecords[n / 8];
        keptRecords[n / 8] = piece;
    }
    // The largest record piece kept for reuse.
    static const size_t kLargestKept = 256;

    // Pieces at least this long get a block of their own.
    static const size_t kOwnBlockSize = 256 * 1024;
    // The largest regular block: a page block.
    static const size_t kLargeBlockSize = KXpageblocksize;

private:
    struct Block;

    KXArrayArena() = default;
    ~KXArrayArena();
    KXArrayArena(const KXArrayArena &) = delete;
    KXArrayArena &operator=(const KXArrayArena &) = delete;

    void *AllocateSlow(size_t n);
    // A block with room for at least n bytes after its header, linked in.
    Block *AddBlock(size_t n);

    Block *blocks = nullptr;
    char *cursor = nullptr;
    char *limit = nullptr;
    size_t nextSize = 0;
    uint32_t references = 1;
    bool largePages = false;
    // Record pieces given back, a list for each size in steps of 8 bytes
    // (linked through their first word).
    void *keptRecords[kLargestKept / 8 + 1] = {};
};

#endif
