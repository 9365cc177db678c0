#include "script/scr_chunkindex.h"

#include "foundation/fnd_memoryfailure.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <new>

namespace {

// A few texts read at once (nested loops over two variables, lines and
// items of one) each keep their index.
const int kSlots = 4;
KXChunkIndex slots[kSlots];
uint64_t clock = 0;
// The slot For answered last: a loop reading one text asks for it again.
KXChunkIndex *recent = nullptr;

}  // namespace

KXChunkIndex *KXChunkIndex::For(uint64_t generation, uint32_t length, int kind, uint32_t firstOffset)
{
    if (recent != nullptr && recent->Describes(generation, length, kind)) {
        recent->lastUse = ++clock;
        return recent;
    }
    KXChunkIndex *oldest = &slots[0];
    for (KXChunkIndex &slot : slots) {
        if (slot.Describes(generation, length, kind)) {
            slot.lastUse = ++clock;
            recent = &slot;
            return &slot;
        }
        if (slot.lastUse < oldest->lastUse)
            oldest = &slot;
    }
    oldest->samples.clear();
    oldest->kind = -1;
    oldest->lastChunk = -1;
    if (!KXMemoryTry([&] {
        oldest->samples.reserve(64);
        oldest->samples.push_back(firstOffset);
    })) {
        return nullptr;
    }
    oldest->generation = generation;
    oldest->length = length;
    oldest->kind = kind;
    oldest->strideShift = kind == kWords ? kWordStrideShift : 0;
    oldest->lastUse = ++clock;
    recent = oldest;
    return oldest;
}

void KXChunkIndex::Carry(uint64_t before, uint64_t after, uint32_t length, uint32_t offset)
{
    for (KXChunkIndex &slot : slots) {
        if (slot.generation != before || slot.samples.empty())
            continue;
        // The first chunk starts before any change only when it starts
        // before offset; else the index starts afresh when next asked.
        // (The samples rise: the first at or past offset is found by halves,
        // a text of many lines changed line by line costing no walk of all.)
        std::size_t keep =
            std::size_t(std::lower_bound(slot.samples.begin(), slot.samples.end(), offset) - slot.samples.begin());
        if (keep == 0) {
            slot.samples.clear();
            slot.kind = -1;
            slot.lastChunk = -1;
            continue;
        }
        slot.samples.resize(keep);
        if (slot.lastOffset >= offset)
            slot.lastChunk = -1;
        slot.generation = after;
        slot.length = length;
    }
}

void KXChunkIndex::Append(uint32_t offset)
{
    assert(samples.empty() || samples.back() <= offset);
    // Without memory for more samples the index stays as it is: reads past
    // it walk from its last sample.
    KXMemoryTry([&] { samples.push_back(offset); });
}
