/*
 * Keeps a list of inclusive integer ranges sorted, disjoint and never touching, and splits a bit
 * mask into shift and width. Adding builds a new array and swaps it in, while lookup is a binary
 * search that relies on that order.
 */
#include "foundation/fnd_rangelist.h"

#include "foundation/fnd_memory.h"

#include <algorithm>

bool KXRangeListAdd(KXRange **list, uint32_t *count, int32_t from, int32_t to)
{
    if (from > to)
        std::swap(from, to);
    KXRange *made;
    // One extra slot is enough, as an add creates at most one range. On failure the old list and
    // count are untouched.
    if (!KXMemoryNewArray(size_t(*count) + 1, &made))
        return false;
    const KXRange *old = *list;
    uint32_t n = 0, i = 0;
    // 64-bit ends keep the + 1 tests from overflowing at the largest int32_t. Adding 4-6 to {1-3,
    // 7-9} gives a = 1, then b = 9: the single range 1-9.
    int64_t a = from, b = to;
    // Ranges that end more than one below the new one stay as they are.
    while (i < *count && int64_t(old[i].to) + 1 < a)
        made[n++] = old[i++];
    if (i < *count)
        a = std::min<int64_t>(a, old[i].from);
    // Ranges that overlap or touch the new one merge into it.
    while (i < *count && int64_t(old[i].from) <= b + 1) {
        b = std::max<int64_t>(b, old[i].to);
        i++;
    }
    made[n++] = KXRange{int32_t(a), int32_t(b)};
    while (i < *count)
        made[n++] = old[i++];
    KXMemoryDeleteArray(*list);
    *list = made;
    *count = n;
    return true;
}

bool KXRangeListContains(const KXRange *list, uint32_t count, int32_t value)
{
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (value < list[middle].from)
            high = middle;
        else if (value > list[middle].to)
            low = middle + 1;
        else
            return true;
    }
    return false;
}

void KXRangeListFree(KXRange **list, uint32_t *count)
{
    KXMemoryDeleteArray(*list);
    *list = nullptr;
    *count = 0;
}

// Measures the lowest run of set bits: 0xFF00 gives shift 8, width 8. A zero mask gives shift 32,
// width 0, and bits above a gap are ignored.
void KXMaskShiftWidth(uint32_t mask, uint32_t *shift, uint32_t *width)
{
    uint32_t s = 0;
    while (s < 32 && (mask & (1u << s)) == 0)
        s++;
    uint32_t w = 0;
    while (s + w < 32 && (mask & (1u << (s + w))) != 0)
        w++;
    *shift = s;
    *width = w;
}
