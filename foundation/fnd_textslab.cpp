#include "foundation/fnd_textslab.h"

#include "foundation/fnd_memory.h"

#include <cassert>
#include <cstdint>

namespace {

// The head of a slab, at its start: the texts are laid out after it. The
// slab being filled counts itself as one more text, so that it is not
// freed while texts are still to come.
struct Slab {
    uint32_t texts;
    uint32_t used;  // bytes taken, the head included
};

// Texts start on this boundary, so that UTF-16 text and the head's words
// are read in place.
const size_t kTextAlignment = 8;
const size_t kHeadSize = (sizeof(Slab) + kTextAlignment - 1) & ~(kTextAlignment - 1);

static_assert((KXtextslabsize & (KXtextslabsize - 1)) == 0, "a slab is found from its texts by its alignment");
static_assert(kHeadSize + KXtextslablongest <= KXtextslabsize, "the longest text fits an empty slab");

Slab *filling = nullptr;

Slab *SlabOf(void *text)
{
    return reinterpret_cast<Slab *>(reinterpret_cast<uintptr_t>(text) & ~uintptr_t(KXtextslabsize - 1));
}

void Drop(Slab *slab)
{
    assert(slab->texts > 0 && "a slab released more often than it gave out texts");
    if (--slab->texts == 0)
        KXMemoryDeallocate(slab);
}

}  // namespace

bool KXTextSlabAllocate(size_t n, void **text)
{
    assert(n > 0 && n <= KXtextslablongest);
    size_t room = (n + kTextAlignment - 1) & ~(kTextAlignment - 1);
    if (filling == nullptr || filling->used + room > KXtextslabsize) {
        void *block;
        if (!KXMemoryAllocateAligned(KXtextslabsize, KXtextslabsize, &block))
            return false;
        KXTextSlabFinish();
        filling = static_cast<Slab *>(block);
        filling->texts = 1;
        filling->used = uint32_t(kHeadSize);
    }
    *text = reinterpret_cast<char *>(filling) + filling->used;
    filling->used += uint32_t(room);
    filling->texts++;
    return true;
}

void KXTextSlabRelease(void *text)
{
    Slab *slab = SlabOf(text);
    // A text never starts a slab: the head is there.
    assert(static_cast<char *>(text) >= reinterpret_cast<char *>(slab) + kHeadSize &&
           static_cast<char *>(text) < reinterpret_cast<char *>(slab) + slab->used);
    Drop(slab);
}

void KXTextSlabFinish()
{
    if (filling == nullptr)
        return;
    Slab *slab = filling;
    filling = nullptr;
    Drop(slab);
}
