// Small integer helpers: sorted lists of disjoint inclusive ranges and the
// position and width of the bits a mask sets.
#ifndef KX_FOUNDATION_RANGELIST_H
#define KX_FOUNDATION_RANGELIST_H

#include <cstdint>

// One inclusive range of a range list.
struct KXRange {
    int32_t from;
    int32_t to;
};

// Adds from..to to a sorted list of ranges that neither overlap nor touch,
// merging what it overlaps or touches. The list is replaced by a new array
// (KXMemory array form); false when memory runs out (the list is kept).
bool KXRangeListAdd(KXRange **list, uint32_t *count, int32_t from, int32_t to);
// Whether a value lies in one of the ranges (binary search).
bool KXRangeListContains(const KXRange *list, uint32_t count, int32_t value);
void KXRangeListFree(KXRange **list, uint32_t *count);

// The zero bits below the lowest set bit of the mask (32 for 0) and the
// number of consecutive set bits from there.
void KXMaskShiftWidth(uint32_t mask, uint32_t *shift, uint32_t *width);

#endif
