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
// Blocks whose pages stay as they are, and blocks whose pages were offered
// back to the kernel (which may have taken them: touching them again then
// costs as much as fresh ones). Requests take the first kind first.
std::vector<KeptBlock> s_hot;
std::vector<KeptBlock> s_offered;
size_t s_keptBytes = 0;
size_t s_hotBytes = 0;

// Takes a kept block of the size out of the list; null when there is none.
void *TakeKept(std::vector<KeptBlock> &list, size_t size)
{
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].size == size) {
            void *block = list[i].address;
            list.erase(list.begin() + std::ptrdiff_t(i));
            return block;
        }
    }
    return nullptr;
}

// A fresh mapping of size bytes aligned to the block size. No large pages
// are asked for: where the kernel compacts memory for such a request when a
// page is first touched, a load that follows another process freeing its
// memory stalls on the compaction, and loads measured without the request
// were as fast.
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
        void *block = TakeKept(s_hot, size);
        if (block != nullptr) {
            s_hotBytes -= size;
        } else {
            block = TakeKept(s_offered, size);
        }
        if (block != nullptr) {
            s_keptBytes -= size;
            return block;
        }
    }
    return MapBlock(size);
}

void KXPageBlockRelease(void *block, size_t size)
{
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (s_keptBytes + size <= KXpageblockskeptlimit) {
            if (s_hotBytes + size <= KXpageblockshotlimit) {
                s_hot.push_back(KeptBlock{block, size});
                s_hotBytes += size;
            } else {
#ifdef MADV_FREE
                madvise(block, size, MADV_FREE);
#endif
                s_offered.push_back(KeptBlock{block, size});
            }
            s_keptBytes += size;
            return;
        }
    }
    munmap(block, size);
}

void *KXPageBlockResize(void *block, size_t oldSize, size_t newSize)
{
    if (newSize == oldSize)
        return block;
    void *moved = mremap(block, oldSize, newSize, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
}

size_t KXPageBlockKeptBytes()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_keptBytes;
}

size_t KXPageBlockHotBytes()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_hotBytes;
}

void KXPageBlockTrim()
{
    std::lock_guard<std::mutex> guard(s_lock);
    for (std::vector<KeptBlock> *list : {&s_hot, &s_offered}) {
        for (const KeptBlock &kept : *list)
            munmap(kept.address, kept.size);
        list->clear();
    }
    s_keptBytes = 0;
    s_hotBytes = 0;
}
