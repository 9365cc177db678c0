// Page blocks: aligned anonymous mappings, released ones kept by size.
#include "foundation/fnd_pageblocks.h"

#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <vector>

namespace {

struct KeptBlock {
    void *address;
    size_t size;
};
std::mutex s_lock;
std::vector<KeptBlock> s_kept;
size_t s_keptBytes = 0;

// A fresh mapping of size bytes aligned to the block size.
void *MapBlock(size_t size)
{
    const size_t align = KXpageblocksize;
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

}  // namespace

size_t KXPageBlockRound(size_t n)
{
    if (n > SIZE_MAX - 2 * KXpageblocksize)
        return 0;
    return (n + KXpageblocksize - 1) & ~(KXpageblocksize - 1);
}

void *KXPageBlockAcquire(size_t size)
{
    {
        std::lock_guard<std::mutex> guard(s_lock);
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

void KXPageBlockRelease(void *block, size_t size)
{
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (s_keptBytes + size <= KXpageblockskeptlimit) {
#ifdef MADV_FREE
            if (s_keptBytes + size > KXpageblockshotlimit)
                madvise(block, size, MADV_FREE);
#endif
            s_kept.push_back(KeptBlock{block, size});
            s_keptBytes += size;
            return;
        }
    }
    munmap(block, size);
}

size_t KXPageBlockKeptBytes()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_keptBytes;
}

void KXPageBlockTrim()
{
    std::lock_guard<std::mutex> guard(s_lock);
    for (const KeptBlock &kept : s_kept)
        munmap(kept.address, kept.size);
    s_kept.clear();
    s_keptBytes = 0;
}
