#include "foundation/fnd_random.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <unistd.h>

int32_t KXrandomseed = 0;
KXAngleEntry KXangletable[91];

namespace {

// The generator state: the 48-bit value, multiplier and addend of the
// drand48 family, each word kept as the sequence defines it.
struct KXRandomState {
    uint16_t x[3];  // low, middle, high
    uint16_t a[3];
    uint16_t c;
};

KXRandomState KXrandomstate = {{0x330E, 0, 0}, {0xE66D, 0xDEEC, 0x0005}, 0x000B};

uint64_t KXRandomWordsGet(const uint16_t *w)
{
    return uint64_t(w[0]) | (uint64_t(w[1]) << 16) | (uint64_t(w[2]) << 32);
}

void KXRandomWordsSet(uint16_t *w, uint64_t v)
{
    w[0] = uint16_t(v);
    w[1] = uint16_t(v >> 16);
    w[2] = uint16_t(v >> 32);
}

}  // namespace

void KXRandomSeed()
{
    uint64_t x = (uint64_t(uint32_t(KXrandomseed)) << 16) | 0x330E;
    KXRandomWordsSet(KXrandomstate.x, x);
    KXRandomWordsSet(KXrandomstate.a, 0x5DEECE66DULL);
    KXrandomstate.c = 0xB;
}

double KXRandomNext()
{
    const uint64_t mask = (uint64_t(1) << 48) - 1;
    uint64_t x = KXRandomWordsGet(KXrandomstate.x);
    uint64_t a = KXRandomWordsGet(KXrandomstate.a);
    x = (a * x + KXrandomstate.c) & mask;
    KXRandomWordsSet(KXrandomstate.x, x);
    return double(KXrandomstate.x[2]) / 65536.0 + double(KXrandomstate.x[1]) / 4294967296.0 +
           double(KXrandomstate.x[0]) / 281474976710656.0;
}

uint32_t KXRandomInteger(uint32_t n)
{
    uint32_t r = uint32_t(KXRandomNext() * double(n));
    // The fraction is below 1, so the product stays below n; the guard
    // keeps that true whatever the rounding of the product.
    return r < n ? r : (n == 0 ? 0 : n - 1);
}

void KXAngleTableFill()
{
    const double pi = 3.14159265358979323846;
    for (int n = 0; n <= 90; n++) {
        double radians = n * pi / 180.0;
        KXangletable[n].sine = int16_t(std::trunc(std::sin(radians) * 32767.0));
        KXangletable[n].cosine = int16_t(32767 - int32_t(std::trunc(std::cos(radians) * 32767.0)));
    }
}

const KXAngleEntry *KXAngleTableGet()
{
    static const bool filled = (KXAngleTableFill(), true);
    (void)filled;
    return KXangletable;
}

void KXRandomTablesInit()
{
    static uint8_t anchor;
    KXAngleTableFill();
    uint32_t sum = uint32_t(time(nullptr)) + uint32_t(getpid()) + uint32_t(reinterpret_cast<uintptr_t>(&anchor));
    KXrandomseed = int32_t(sum);
    KXRandomSeed();
}

// ---- stable sorting --------------------------------------------------------

namespace {

// Whether a must come after b in ascending order of the type's key.
bool KXSortKeyAfter(const KXSortRecord &a, const KXSortRecord &b, uint16_t type)
{
    switch (type) {
    case KXsorttext:
        return strcmp(a.keyText, b.keyText) > 0;
    case KXsortinternational:
        return strcoll(a.keyText, b.keyText) > 0;
    default:
        return a.keyNumber > b.keyNumber;
    }
}

struct KXSortPass {
    KXSortRecord *work;
    bool descending;
    uint16_t type;

    // Whether the first half's record a is taken before the second half's
    // record b: it is not after b in the requested order.
    bool TakeFirst(const KXSortRecord &a, const KXSortRecord &b) const
    {
        return descending ? !KXSortKeyAfter(b, a, type) : !KXSortKeyAfter(a, b, type);
    }

    // Sorts records[0, n) by halves merged through the work array.
    void Sort(KXSortRecord *records, size_t n) const
    {
        if (n < 2)
            return;
        size_t half = n / 2;
        Sort(records, half);
        Sort(records + half, n - half);
        size_t i = 0, j = half, k = 0;
        while (i < half && j < n) {
            if (TakeFirst(records[i], records[j]))
                work[k++] = records[i++];
            else
                work[k++] = records[j++];
        }
        while (i < half)
            work[k++] = records[i++];
        // What is left of the second half already stands in place.
        memcpy(records, work, k * sizeof *records);
    }
};

}  // namespace

bool KXSortRecords(KXSortRecord *records, size_t count, uint16_t direction, uint16_t type)
{
    if (count < 2)
        return true;
    KXSortRecord *work = new (std::nothrow) KXSortRecord[count];
    if (work == nullptr)
        return false;
    KXSortPass pass = {work, direction == KXsortdescending, type};
    pass.Sort(records, count);
    delete[] work;
    return true;
}
