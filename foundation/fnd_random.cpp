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

// The first eight bytes of a NUL-terminated key as a big-endian word, the
// bytes past its end zero: two keys whose words differ compare as their
// words do, byte by byte unsigned, as strcmp compares them.
uint64_t KXSortPrefix(const char *key)
{
    uint64_t word = 0;
    int i = 0;
    for (; i < 8 && key[i] != '\0'; i++)
        word = (word << 8) | uint8_t(key[i]);
    return i == 0 ? 0 : i == 8 ? word : word << (8 * (8 - i));
}

// The order of two text keys with their prefixes: below, equal or above
// zero as strcmp answers. Equal words hide a difference only when both
// keys go on past eight bytes (a key that ends inside its word leaves its
// last byte zero).
inline int KXSortTextCompare(const KXSortRecord &a, const KXSortRecord &b)
{
    if (a.keyPrefix != b.keyPrefix)
        return a.keyPrefix < b.keyPrefix ? -1 : 1;
    if ((a.keyPrefix & 0xFF) == 0)
        return 0;
    return strcmp(a.keyText + 8, b.keyText + 8);
}

// Whether a must come after b in ascending order of the type's key.
inline bool KXSortKeyAfter(const KXSortRecord &a, const KXSortRecord &b, uint16_t type)
{
    switch (type) {
    case KXsorttext:
        return KXSortTextCompare(a, b) > 0;
    case KXsortinternational:
        return strcoll(a.keyText, b.keyText) > 0;
    default:
        return a.keyNumber > b.keyNumber;
    }
}

// Runs this short are sorted by insertion before they are merged.
const size_t kSortRun = 12;

// A stable merge sort for one type and direction. Each level merges from
// one array into the other (the records and the work array take turns),
// so no level copies its result back.
template <uint16_t Type, bool Descending>
struct KXSortPass {
    // Whether a is taken before b (a came first in the input): it is not
    // after b in the requested order.
    static bool TakeFirst(const KXSortRecord &a, const KXSortRecord &b)
    {
        return Descending ? !KXSortKeyAfter(b, a, Type) : !KXSortKeyAfter(a, b, Type);
    }

    static void Insertion(KXSortRecord *r, size_t n)
    {
        for (size_t i = 1; i < n; i++) {
            if (TakeFirst(r[i - 1], r[i]))
                continue;
            KXSortRecord x = r[i];
            size_t j = i;
            do {
                r[j] = r[j - 1];
                j--;
            } while (j > 0 && !TakeFirst(r[j - 1], x));
            r[j] = x;
        }
    }

    // The two sorted runs a[0, n) and b[0, m) into out.
    static void Merge(const KXSortRecord *a, size_t n, const KXSortRecord *b, size_t m, KXSortRecord *out)
    {
        const KXSortRecord *aEnd = a + n;
        const KXSortRecord *bEnd = b + m;
        while (a < aEnd && b < bEnd)
            *out++ = TakeFirst(*a, *b) ? *a++ : *b++;
        while (a < aEnd)
            *out++ = *a++;
        while (b < bEnd)
            *out++ = *b++;
    }

    // Sorts r[0, n) in place, using work[0, n).
    static void SortIn(KXSortRecord *r, KXSortRecord *work, size_t n)
    {
        if (n <= kSortRun) {
            Insertion(r, n);
            return;
        }
        const size_t half = n / 2;
        SortInto(r, work, half);
        SortInto(r + half, work + half, n - half);
        Merge(work, half, work + half, n - half, r);
    }

    // Sorts r[0, n) into out[0, n); r is left in any order.
    static void SortInto(KXSortRecord *r, KXSortRecord *out, size_t n)
    {
        if (n <= kSortRun) {
            Insertion(r, n);
            memcpy(out, r, n * sizeof *r);
            return;
        }
        const size_t half = n / 2;
        SortIn(r, out, half);
        SortIn(r + half, out + half, n - half);
        // (Already in order: a copy is all the merge would do.)
        if (TakeFirst(r[half - 1], r[half]))
            memcpy(out, r, n * sizeof *r);
        else
            Merge(r, half, r + half, n - half, out);
    }

    static void Run(KXSortRecord *records, KXSortRecord *work, size_t count) { SortIn(records, work, count); }
};

template <uint16_t Type>
void KXSortRun(KXSortRecord *records, KXSortRecord *work, size_t count, bool descending)
{
    if (descending)
        KXSortPass<Type, true>::Run(records, work, count);
    else
        KXSortPass<Type, false>::Run(records, work, count);
}

}  // namespace

bool KXSortRecords(KXSortRecord *records, size_t count, uint16_t direction, uint16_t type)
{
    if (count < 2)
        return true;
    KXSortRecord *work = new (std::nothrow) KXSortRecord[count];
    if (work == nullptr)
        return false;
    const bool descending = direction == KXsortdescending;
    if (type == KXsorttext) {
        for (size_t i = 0; i < count; i++)
            records[i].keyPrefix = KXSortPrefix(records[i].keyText);
        KXSortRun<KXsorttext>(records, work, count, descending);
    } else if (type == KXsortinternational) {
        KXSortRun<KXsortinternational>(records, work, count, descending);
    } else {
        KXSortRun<KXsortnumeric>(records, work, count, descending);
    }
    delete[] work;
    return true;
}
