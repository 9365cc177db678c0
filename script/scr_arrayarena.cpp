// Arenas for arrays read from bytes: bump allocation in blocks that grow
// from a few kilobytes to 2 MB, mapped blocks kept for reuse.
#include "script/scr_arrayarena.h"

#include <cassert>
#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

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

// Released mapped blocks, kept for the next arena.
struct KeptBlock {
    void *address;
    size_t size;
};
std::mutex s_keptLock;
std::vector<KeptBlock> s_kept;
size_t s_keptBytes = 0;

// A fresh mapping of size bytes (a multiple of the large block size),
// aligned to it so that the kernel can back it with huge pages.
void *MapBlock(size_t size)
{
    const size_t align = KXArrayArena::kLargeBlockSize;
    void *raw = mmap(nullptr, size + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    uintptr_t start = uintptr_t(raw);
    uintptr_t aligned = (start + align - 1) & ~uintptr_t(align - 1);
    if (aligned != start)
        munmap(raw, aligned - start);
    uintptr_t end = start + size + align;
    if (end != aligned + size)
        munmap(reinterpret_cast<void *>(aligned + size), end - (aligned + size));
    void *block = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
}

// A kept block of exactly that size, else a fresh mapping; null when the
// system has no memory to give.
void *AcquireMapped(size_t size)
{
    {
        std::lock_guard<std::mutex> guard(s_keptLock);
        for (size_t i = s_kept.size(); i-- > 0;) {
            if (s_kept[i].size == size) {
                void *block = s_kept[i].address;
                s_kept.erase(s_kept.begin() + std::ptrdiff_t(i));
                s_keptBytes -= size;
                return block;
            }
        }
    }
    return MapBlock(size);
}

// Keeps a released block while the kept total stays within the limit
// (its pages left for the kernel to take when it needs them), else unmaps it.
void ReleaseMapped(void *block, size_t size)
{
    {
        std::lock_guard<std::mutex> guard(s_keptLock);
        if (s_keptBytes + size <= KXArrayArena::kKeptLimit) {
#ifdef MADV_FREE
            madvise(block, size, MADV_FREE);
#endif
            s_kept.push_back(KeptBlock{block, size});
            s_keptBytes += size;
            return;
        }
    }
    munmap(block, size);
}

}  // namespace

KXArrayArena *KXArrayArena::Create(uint64_t expected)
{
    KXArrayArena *arena = new (std::nothrow) KXArrayArena;
    if (arena == nullptr)
        return nullptr;
    uint64_t size = expected + kHeader;
    arena->nextSize = size < kFirstBlockSize ? kFirstBlockSize : size > kLargeBlockSize ? kLargeBlockSize : size_t(size);
    return arena;
}

KXArrayArena::~KXArrayArena()
{
    Block *block = blocks;
    while (block != nullptr) {
        Block *next = block->next;
        if (block->mapped)
            ReleaseMapped(block, block->size);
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
    if (size < n)
        return nullptr;
    Block *block;
    bool mapped = size >= kLargeBlockSize / 2;
    if (mapped) {
        if (size > SIZE_MAX - kLargeBlockSize)
            return nullptr;
        size = (size + kLargeBlockSize - 1) & ~(kLargeBlockSize - 1);
        block = static_cast<Block *>(AcquireMapped(size));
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
    if (n >= kOwnBlockSize) {
        Block *own = AddBlock(n);
        return own != nullptr ? reinterpret_cast<char *>(own) + kHeader : nullptr;
    }
    size_t size = nextSize;
    while (size - kHeader < n)
        size *= 2;
    Block *block = AddBlock(size - kHeader);
    if (block == nullptr)
        return nullptr;
    if (nextSize < kLargeBlockSize)
        nextSize = size * 2 < kLargeBlockSize ? size * 2 : kLargeBlockSize;
    cursor = reinterpret_cast<char *>(block) + kHeader;
    limit = reinterpret_cast<char *>(block) + block->size;
    void *piece = cursor;
    cursor += n;
    return piece;
}

size_t KXArrayArenaKeptBytes()
{
    std::lock_guard<std::mutex> guard(s_keptLock);
    return s_keptBytes;
}

void KXArrayArenaTrim()
{
    std::lock_guard<std::mutex> guard(s_keptLock);
    for (const KeptBlock &kept : s_kept)
        munmap(kept.address, kept.size);
    s_kept.clear();
    s_keptBytes = 0;
}
