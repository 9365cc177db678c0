// Keyed arrays: power-of-two buckets of singly linked elements, each
// element storing its key's hash so that growth never rehashes key bytes.
#include "script/scr_hasharray.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_pageblocks.h"
#include "script/scr_arrayarena.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

// Caseless equality of two keys of the same length (A-Z folded).
bool KeysEqualCaseless(const char *a, const char *b, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        if (a[i] != b[i] && KXCharToLower(a[i]) != KXCharToLower(b[i]))
            return false;
    }
    return true;
}

// Bucket arrays and integer slot tables ("tables"). A small table is a
// block of the reporting family; one of at least this many bytes is a page block of its
// own, which grows by remapping its pages: they are never copied, and
// only the pages written are ever touched. Every call about one table
// passes the bytes it was last given (or grown to), which tell the two
// kinds apart.
const size_t kMappedTableBytes = KXpageblocksize / 2;

bool IsMappedTable(size_t bytes)
{
    return bytes >= kMappedTableBytes;
}

// A table of that many bytes, not cleared; null when memory runs out. A
// page block asks for large pages, as its array's arena does (see
// KXArrayArena::PreferLargePages); a remapped block keeps the request.
void *TableAllocate(size_t bytes)
{
    if (!IsMappedTable(bytes)) {
        void *block;
        return KXMemoryAllocate(bytes, &block) ? block : nullptr;
    }
    const size_t size = KXPageBlockRound(bytes);
    void *table = size != 0 ? KXPageBlockAcquire(size) : nullptr;
#ifdef MADV_HUGEPAGE
    if (table != nullptr)
        madvise(table, size, MADV_HUGEPAGE);
#endif
    return table;
}

// A table of that many bytes with every byte zero.
void *TableAllocateCleared(size_t bytes)
{
    if (!IsMappedTable(bytes)) {
        void *block;
        return KXMemoryNew(bytes, &block) ? block : nullptr;
    }
    void *table = TableAllocate(bytes);
    if (table != nullptr)
        memset(table, 0, bytes);
    return table;
}

// The table made newBytes long (its first oldBytes kept, the rest
// undefined); null, the table unchanged, when memory runs out.
void *TableResize(void *table, size_t oldBytes, size_t newBytes)
{
    if (!IsMappedTable(newBytes)) {
        void *block;
        return !IsMappedTable(oldBytes) && KXMemoryReallocate(table, newBytes, &block) ? block : nullptr;
    }
    if (IsMappedTable(oldBytes)) {
        const size_t size = KXPageBlockRound(newBytes);
        return size != 0 ? KXPageBlockResize(table, KXPageBlockRound(oldBytes), size) : nullptr;
    }
    void *grown = TableAllocate(newBytes);
    if (grown == nullptr)
        return nullptr;
    memcpy(grown, table, oldBytes);
    KXMemoryDeallocate(table);
    return grown;
}

void TableFree(void *table, size_t bytes)
{
    if (table == nullptr)
        return;
    if (IsMappedTable(bytes))
        KXPageBlockRelease(table, KXPageBlockRound(bytes));
    else
        KXMemoryDeallocate(table);
}

// The bytes of a bucket array of n buckets.
size_t BucketBytes(uint32_t n)
{
    return sizeof(KXArrayElement *) * size_t(n);
}

// The bytes of an integer slot table of that capacity.
size_t SlotBytes(uint64_t capacity)
{
    return offsetof(KXArrayIntegerSlots, entries) + capacity * sizeof(KXArrayElement *);
}

// After a key added as text: records it in the integer slots when it is an
// integer written plainly and the slots are (or may start) in use.
void NoteAddedIntegerKey(KXHashArray &array, KXArrayElement *element)
{
    // A script's first a[i] = ... makes the array through this path, and
    // the elements after it go to the integer slots: the slots must start
    // at the first key, or the first lookup of it by value remakes the
    // whole table one entry lower (a second table as large as the first,
    // and every page of it touched again). Arrays whose keys come as text
    // keep no slots until an integer lookup wants them.
    int32_t value;
    if ((array.count == 1 || array.integerSlots != nullptr) &&
        KXHashArray::KeyPartToInt32(element->key, element->keyLength, &value))
        array.RecordSlot(value, element);
}

}  // namespace

KXArrayElement *KXArrayElementCreate(const KXStringRef &key, uint32_t hash)
{
    size_t size = offsetof(KXArrayElement, key) + size_t(key.length) + 1;
    void *block = ::operator new(size, std::nothrow);
    if (block == nullptr)
        return nullptr;
    KXArrayElement *element = static_cast<KXArrayElement *>(block);
    element->next = nullptr;
    element->hash = hash;
    element->keyLength = key.length;
    new (&element->value) KXVariableValue();
    if (key.length != 0)
        memcpy(element->key, key.data, key.length);
    element->key[key.length] = 0;
    return element;
}

KXArrayElement *KXArrayElementCreateShared(KXArrayArena *shared, const KXStringRef &key, uint32_t hash,
                                           uint32_t extra, char **extraBytes)
{
    size_t size = KXArrayElementSharedSize(key.length);
    void *block = extra == 0 ? shared->AllocateRecord(size) : shared->Allocate(size + extra);
    if (block == nullptr)
        return nullptr;
    KXArrayElement *element = static_cast<KXArrayElement *>(block);
    element->next = nullptr;
    element->hash = hash;
    element->keyLength = key.length;
    new (&element->value) KXVariableValue();
    element->value.MarkSharedRecord();
    if (key.length != 0)
        memcpy(element->key, key.data, key.length);
    element->key[key.length] = 0;
    if (extraBytes != nullptr)
        *extraBytes = extra != 0 ? static_cast<char *>(block) + size : nullptr;
    return element;
}

size_t KXArrayElementSharedSize(uint32_t keyLength)
{
    return (offsetof(KXArrayElement, key) + size_t(keyLength) + 8) & ~size_t(7);
}

void KXArrayElementDestroy(KXArrayElement *element)
{
    bool shared = element->value.InSharedRecord();
    element->value.~KXVariableValue();
    if (!shared)
        ::operator delete(static_cast<void *>(element));
}

bool KXHashArray::Init(uint32_t n)
{
    buckets = nullptr;
    bucketCount = 0;
    count = 0;
    keyBytes = 0;
    dimensions = KXextentsfresh;
    storage = 0;
    extents = nullptr;
    arena = nullptr;
    integerSlots = nullptr;
    if (n == 0)
        return true;
    buckets = static_cast<KXArrayElement **>(TableAllocateCleared(BucketBytes(n)));
    if (buckets == nullptr)
        return false;
    bucketCount = n;
    return true;
}

void KXHashArray::InitEmpty()
{
    Init(0);
}

bool KXHashArray::InitShared(uint32_t n, KXArrayArena *shared)
{
    Init(0);
    shared->Retain();
    arena = shared;
    if (n == 0)
        return true;
    void *block = shared->Allocate(sizeof(KXArrayElement *) * size_t(n));
    if (block == nullptr)
        return false;
    memset(block, 0, sizeof(KXArrayElement *) * size_t(n));
    buckets = static_cast<KXArrayElement **>(block);
    bucketCount = n;
    storage |= KXarraysharedbuckets;
    return true;
}

void KXHashArray::Destroy()
{
    for (uint32_t i = 0; i < bucketCount; i++) {
        PrefetchAhead(i);
        KXArrayElement *element = buckets[i];
        while (element != nullptr) {
            KXArrayElement *next = element->next;
            // A record in the arena whose value holds no memory has
            // nothing to free.
            if (!element->value.InSharedRecord() || !element->value.HoldsNoMemory())
                KXArrayElementDestroy(element);
            element = next;
        }
    }
    if ((storage & KXarraysharedbuckets) == 0)
        TableFree(buckets, BucketBytes(bucketCount));
    delete[] extents;
    DropSlots();
    if (arena != nullptr)
        arena->Release();
    buckets = nullptr;
    bucketCount = 0;
    count = 0;
    keyBytes = 0;
    extents = nullptr;
    arena = nullptr;
    storage = 0;
    dimensions = KXextentsfresh;
}

uint32_t KXHashArray::Hash(const char *key, uint32_t length)
{
    uint32_t h = 0;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(key);
    for (uint32_t i = 0; i < length; i++)
        h = h * 9 + KXnativelowertable[bytes[i]];
    return h;
}

KXArrayElement *KXHashArray::FindElement(const KXStringRef &key, uint32_t h, bool exact) const
{
    if (bucketCount == 0)
        return nullptr;
    for (KXArrayElement *e = buckets[h & (bucketCount - 1)]; e != nullptr; e = e->next) {
        if (e->hash != h || e->keyLength != key.length)
            continue;
        if (exact ? memcmp(e->key, key.data, key.length) == 0 : KeysEqualCaseless(e->key, key.data, key.length))
            return e;
    }
    return nullptr;
}

KXArrayElement *KXHashArray::MakeElement(const KXStringRef &key, uint32_t hash)
{
    // (An arena that cannot be had leaves the records to the heap.)
    if (arena == nullptr && count >= kArenaElements) {
        arena = KXArrayArena::Create(uint64_t(count) * (sizeof(KXArrayElement) + 8));
        if (arena != nullptr)
            arena->PreferLargePages();
    }
    if (arena != nullptr) {
        KXArrayElement *element = KXArrayElementCreateShared(arena, key, hash, 0, nullptr);
        if (element != nullptr)
            return element;
    }
    return KXArrayElementCreate(key, hash);
}

KXArrayElement *KXHashArray::LookupIntegerKey(const KXStringRef &digits, int32_t value, bool add)
{
#ifndef NDEBUG
    int32_t written;
    assert(KeyPartToInt32(digits.data, digits.length, &written) && written == value);
#endif
    KXArrayElement *known = SlotElement(value);
    if (known != nullptr) {
        assert(known->keyLength == digits.length && memcmp(known->key, digits.data, digits.length) == 0);
        return known;
    }
    uint32_t h = 0;
    for (uint32_t i = 0; i < digits.length; i++)
        h = h * 9 + uint8_t(digits.data[i]);  // (digits and '-' fold to themselves)
    assert(h == Hash(digits));
    if (bucketCount != 0 && !SlotsHoldEveryElement()) {
        for (KXArrayElement *e = buckets[h & (bucketCount - 1)]; e != nullptr; e = e->next) {
            if (e->hash == h && e->keyLength == digits.length && memcmp(e->key, digits.data, digits.length) == 0) {
                RecordSlot(value, e);
                return e;
            }
        }
    }
    if (!add)
        return nullptr;
    if (bucketCount == 0 && !Grow(kDefaultBuckets))
        return nullptr;
    KXArrayElement *element = MakeElement(digits, h);
    if (element == nullptr)
        return nullptr;
    if (count > bucketCount && bucketCount < 0x80000000u)
        Grow(0);  // a failed growth only makes chains longer
    count++;
    UpdateExtentsInteger(value);
    keyBytes += element->keyLength + 1;
    uint32_t slot = h & (bucketCount - 1);
    element->next = buckets[slot];
    buckets[slot] = element;
    RecordSlot(value, element);
    return element;
}

KXArrayElement *KXHashArray::LookupIntegerValue(int32_t value, bool add)
{
    KXArrayElement *known = SlotElement(value);
    if (known != nullptr || (!add && SlotsHoldEveryElement()))
        return known;
    char digits[16];
    const uint32_t length = IntegerKeyText(value, digits);
    return LookupIntegerKey(KXStringRef(digits, length), value, add);
}

uint32_t KXHashArray::IntegerKeyText(int32_t value, char *out)
{
    // Digits from the end, two at a time.
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[12];
    char *end = digits + sizeof digits;
    char *p = end;
    uint32_t u = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    while (u >= 100) {
        const uint32_t pair = (u % 100) * 2;
        u /= 100;
        *--p = pairs[pair + 1];
        *--p = pairs[pair];
    }
    if (u >= 10) {
        *--p = pairs[u * 2 + 1];
        *--p = pairs[u * 2];
    } else {
        *--p = char('0' + u);
    }
    if (value < 0)
        *--p = '-';
    const uint32_t length = uint32_t(end - p);
    memcpy(out, p, length);
    return length;
}

void KXHashArray::RecordSlot(int32_t value, KXArrayElement *element)
{
    // The slots cover one run of values, kept at most about twice as wide
    // as the array has elements (and a little more for small arrays): a
    // value farther out is simply not recorded.
    const uint64_t kSlack = 64;
    KXArrayIntegerSlots *s = integerSlots;
    if (s != nullptr) {
        const uint32_t k = uint32_t(value) - uint32_t(s->base);
        if (k < s->capacity) {
            // (Entries past the span hold nothing yet: those skipped
            // become empty.)
            if (k >= s->span) {
                memset(s->entries + s->span, 0, (k - s->span) * sizeof(KXArrayElement *));
                s->span = k + 1;
            } else if (s->entries[k] != nullptr) {
                assert(s->entries[k] == element);
                return;
            }
            s->entries[k] = element;
            s->recorded++;
            return;
        }
    }
    const int64_t low = s != nullptr && int64_t(s->base) < value ? int64_t(s->base) : int64_t(value);
    const int64_t high = s != nullptr && int64_t(s->base) + s->span - 1 > value ? int64_t(s->base) + s->span - 1
                                                                                : int64_t(value);
    const uint64_t span = uint64_t(high - low) + 1;
    if (span > 2 * uint64_t(count) + kSlack)
        return;
    // Room to grow upwards as much again, as keys made in a loop rise (a
    // page block's rounding gives some more).
    uint64_t capacity = 2 * span + 8;
    if (IsMappedTable(SlotBytes(capacity))) {
        const size_t size = KXPageBlockRound(SlotBytes(capacity));
        if (size == 0)
            return;
        capacity = (size - offsetof(KXArrayIntegerSlots, entries)) / sizeof(KXArrayElement *);
    }
    if (capacity > UINT32_MAX)
        return;
    const uint64_t before = s != nullptr ? uint64_t(int64_t(s->base) - low) : 0;
    const uint64_t kept = s != nullptr ? s->span : 0;
    const uint32_t recorded = s != nullptr ? s->recorded : 0;
    // A run that grew upwards keeps its entries where they lie (a large
    // table is extended without copying them); entries past the span are
    // not touched until the span reaches them.
    const bool inPlace = s != nullptr && before == 0;
    KXArrayIntegerSlots *grown = static_cast<KXArrayIntegerSlots *>(
        inPlace ? TableResize(s, SlotBytes(s->capacity), SlotBytes(capacity)) : TableAllocate(SlotBytes(capacity)));
    if (grown == nullptr)
        return;  // (the buckets still find every element; the old table stays)
    if (!inPlace) {
        memset(grown->entries, 0, before * sizeof(KXArrayElement *));
        if (s != nullptr) {
            memcpy(grown->entries + before, s->entries, kept * sizeof(KXArrayElement *));
            TableFree(s, SlotBytes(s->capacity));
        }
    }
    grown->base = int32_t(low);
    grown->capacity = uint32_t(capacity);
    grown->span = uint32_t(span);
    grown->recorded = recorded + 1;
    const uint64_t at = uint64_t(int64_t(value) - low);
    if (at > before + kept)
        memset(grown->entries + before + kept, 0, (at - before - kept) * sizeof(KXArrayElement *));
    grown->entries[at] = element;
    integerSlots = grown;
}

void KXHashArray::DropSlots()
{
    if (integerSlots != nullptr)
        TableFree(integerSlots, SlotBytes(integerSlots->capacity));
    integerSlots = nullptr;
}

void KXHashArray::UpdateExtentsInteger(int32_t value)
{
    if (extents == nullptr) {
        if (dimensions != KXextentsfresh)
            return;
        KXArrayExtent *first = new (std::nothrow) KXArrayExtent[1];
        if (first == nullptr) {
            DropExtents(KXextentsnotgrid);
            return;
        }
        first[0].min = value;
        first[0].max = value;
        extents = first;
        dimensions = 1;
        return;
    }
    // (A key of one part in an array of more dimensions is no grid.)
    if (dimensions != 1) {
        DropExtents(KXextentsnotgrid);
        return;
    }
    if (value < extents[0].min)
        extents[0].min = value;
    if (value > extents[0].max)
        extents[0].max = value;
}

void KXHashArray::LinkElement(KXArrayElement *element)
{
    assert(bucketCount != 0);
    uint32_t before = count;
    if (before > bucketCount && bucketCount < 0x80000000u)
        Grow(0);  // a failed growth only makes chains longer
    count++;
    UpdateExtents(element->key, element->keyLength);
    keyBytes += element->keyLength + 1;
    uint32_t slot = element->hash & (bucketCount - 1);
    element->next = buckets[slot];
    buckets[slot] = element;
}

KXArrayElement *KXHashArray::LookupElement(const KXStringRef &key, bool exact, bool add)
{
    uint32_t h = Hash(key.data, key.length);
    KXArrayElement *found = FindElement(key, h, exact);
    if (found != nullptr || !add)
        return found;
    // An array made without buckets gets them on its first insertion.
    if (bucketCount == 0 && !Grow(kDefaultBuckets))
        return nullptr;
    KXArrayElement *element = MakeElement(key, h);
    if (element == nullptr)
        return nullptr;
    LinkElement(element);
    NoteAddedIntegerKey(*this, element);
    return element;
}

KXArrayElement *KXHashArray::LookupIndex(uint32_t index, bool add)
{
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%u", unsigned(index));
    return LookupElement(KXStringRef(digits, uint32_t(n)), true, add);
}

void KXHashArray::RemoveKey(const KXStringRef &key, bool exact)
{
    KXArrayElement *element = LookupElement(key, exact, false);
    if (element != nullptr)
        RemoveElement(element);
}

void KXHashArray::RemoveElement(KXArrayElement *element)
{
    KXArrayElement **link = &buckets[element->hash & (bucketCount - 1)];
    while (*link != element) {
        assert(*link != nullptr);
        link = &(*link)->next;
    }
    *link = element->next;
    DropSlots();
    count--;
    keyBytes -= element->keyLength + 1;
    DropExtents(count == 0 ? KXextentsfresh : KXextentsstale);
    // (A record in an arena came from this array's own: its piece is kept
    // there for the next record of its size.)
    const bool shared = element->value.InSharedRecord();
    const uint32_t keyLength = element->keyLength;
    KXArrayElementDestroy(element);
    if (shared && arena != nullptr)
        arena->GiveBack(element, KXArrayElementSharedSize(keyLength));
}

bool KXHashArray::Grow(uint32_t n)
{
    if (n == 0)
        n = bucketCount * 2;
    if (n == 0)
        return false;
    const uint32_t old = bucketCount;
    if (n / 2 == old && n % 2 == 0 && (old & (old - 1)) == 0 && (storage & KXarraysharedbuckets) == 0)
        return Double();
    KXArrayElement **fresh = static_cast<KXArrayElement **>(TableAllocateCleared(BucketBytes(n)));
    if (fresh == nullptr)
        return false;
    for (uint32_t i = 0; i < bucketCount; i++) {
        KXArrayElement *element = buckets[i];
        while (element != nullptr) {
            KXArrayElement *next = element->next;
            uint32_t slot = element->hash & (n - 1);
            element->next = fresh[slot];
            fresh[slot] = element;
            element = next;
        }
    }
    if ((storage & KXarraysharedbuckets) == 0)
        TableFree(buckets, BucketBytes(bucketCount));
    storage &= uint8_t(~KXarraysharedbuckets);
    buckets = fresh;
    bucketCount = n;
    return true;
}

bool KXHashArray::Double()
{
    const uint32_t old = bucketCount;
    assert(old != 0 && (old & (old - 1)) == 0 && (storage & KXarraysharedbuckets) == 0);
    // A large block grows where it lies (its pages are not copied) and
    // only the new half is touched.
    void *grown = TableResize(buckets, BucketBytes(old), BucketBytes(old) * 2);
    if (grown == nullptr)
        return false;
    buckets = static_cast<KXArrayElement **>(grown);
    // The elements of bucket i go to bucket i or i + old, each pushed on
    // the head of its new chain in the order of the old one.
    for (uint32_t i = 0; i < old; i++) {
        PrefetchAhead(i);
        KXArrayElement *low = nullptr;
        KXArrayElement *high = nullptr;
        KXArrayElement *element = buckets[i];
        while (element != nullptr) {
            KXArrayElement *next = element->next;
            if ((element->hash & old) != 0) {
                element->next = high;
                high = element;
            } else {
                element->next = low;
                low = element;
            }
            element = next;
        }
        buckets[i] = low;
        buckets[i + old] = high;
    }
    bucketCount = old * 2;
    return true;
}

bool KXHashArray::Copy(const KXHashArray &other)
{
    if (!Init(other.bucketCount))
        return false;
    if (other.extents != nullptr) {
        extents = new (std::nothrow) KXArrayExtent[other.dimensions];
        if (extents == nullptr) {
            Destroy();
            return false;
        }
        memcpy(extents, other.extents, sizeof(KXArrayExtent) * other.dimensions);
    }
    dimensions = other.dimensions;
    for (uint32_t i = 0; i < other.bucketCount; i++) {
        for (const KXArrayElement *e = other.buckets[i]; e != nullptr; e = e->next) {
            KXArrayElement *copy = KXArrayElementCreate(e->GetKey(), e->hash);
            if (copy == nullptr) {
                Destroy();
                return false;
            }
            copy->next = buckets[i];
            buckets[i] = copy;
            count++;
            keyBytes += e->keyLength + 1;
            if (!copy->value.Copy(e->value)) {
                Destroy();
                return false;
            }
        }
    }
    return true;
}

void KXHashArray::TakeFrom(KXHashArray &other)
{
    *this = other;
    other.buckets = nullptr;
    other.bucketCount = 0;
    other.count = 0;
    other.keyBytes = 0;
    other.extents = nullptr;
    other.arena = nullptr;
    other.integerSlots = nullptr;
    other.storage = 0;
    other.dimensions = KXextentsnotgrid;
}

bool KXHashArray::ListKeys(KXWorkValue &value) const
{
    value.Clear();
    char *out = value.Reserve(keyBytes);
    if (out == nullptr)
        return false;
    uint32_t length = 0;
    for (uint32_t i = 0; i < bucketCount; i++) {
        for (const KXArrayElement *e = buckets[i]; e != nullptr; e = e->next) {
            memcpy(out + length, e->key, e->keyLength);
            length += e->keyLength;
            out[length++] = '\n';
        }
    }
    value.text = KXStringRef(out, length == 0 ? 0 : length - 1);
    value.form = KXformtext;
    return true;
}

uint32_t KXHashArray::CollectKeys(const char **keys, uint32_t n) const
{
    uint32_t stored = 0;
    for (uint32_t i = 0; i < bucketCount && stored < n; i++) {
        for (const KXArrayElement *e = buckets[i]; e != nullptr && stored < n; e = e->next)
            keys[stored++] = e->key;
    }
    return stored;
}

KXArrayElement *KXHashArray::NextElement(const KXArrayElement *element) const
{
    uint32_t slot = 0;
    if (element != nullptr) {
        if (element->next != nullptr)
            return element->next;
        slot = (element->hash & (bucketCount - 1)) + 1;
    }
    for (; slot < bucketCount; slot++) {
        if (buckets[slot] != nullptr)
            return buckets[slot];
    }
    return nullptr;
}

KXArrayElement *KXHashArray::NextInBuckets(uint32_t *cursor, const KXArrayElement *element) const
{
    if (element != nullptr && element->next != nullptr)
        return element->next;
    for (; *cursor < bucketCount; (*cursor)++) {
        if (buckets[*cursor] != nullptr)
            return buckets[(*cursor)++];
    }
    return nullptr;
}

KXArrayElement *KXHashArray::NextForRepeat(uint32_t *cursor, const KXArrayElement *element, bool ordered,
                                           KXWorkValue &value)
{
    KXArrayElement *next;
    if (ordered && dimensions == 1 && extents != nullptr) {
        int64_t key = int64_t(extents[0].min) + *cursor;
        if (key > extents[0].max)
            return nullptr;
        (*cursor)++;
        char digits[24];
        int n = snprintf(digits, sizeof digits, "%lld", static_cast<long long>(key));
        next = LookupElement(KXStringRef(digits, uint32_t(n)), false, false);
    } else {
        next = NextInBuckets(cursor, element);
    }
    if (next != nullptr && next->value.GetKind() == KXvaluenumber)
        next->value.EnsureText(value);
    return next;
}

bool KXHashArray::HasNestedArrays() const
{
    for (uint32_t i = 0; i < bucketCount; i++) {
        for (const KXArrayElement *e = buckets[i]; e != nullptr; e = e->next) {
            if (e->value.IsArray())
                return true;
        }
    }
    return false;
}

void KXHashArray::DropExtents(uint8_t state)
{
    delete[] extents;
    extents = nullptr;
    dimensions = state;
}

bool KXHashArray::KeyPartToInt32(const char *part, uint32_t length, int32_t *value)
{
    bool negative = length != 0 && part[0] == '-';
    uint32_t at = negative ? 1 : 0;
    // At least one digit, no leading zero but in "0" itself, no "-0".
    if (at == length || (part[at] == '0' && (length - at != 1 || negative)))
        return false;
    int64_t magnitude = 0;
    for (; at < length; at++) {
        if (part[at] < '0' || part[at] > '9')
            return false;
        magnitude = magnitude * 10 + (part[at] - '0');
        if (magnitude > int64_t(INT32_MAX) + 1)
            return false;
    }
    int64_t number = negative ? -magnitude : magnitude;
    if (number > INT32_MAX)
        return false;
    *value = int32_t(number);
    return true;
}

void KXHashArray::UpdateExtents(const char *key, uint32_t length)
{
    bool first = extents == nullptr;
    if (first) {
        if (dimensions != KXextentsfresh)
            return;
        dimensions = 0;
    }
    // The room a first key may need: one record per part.
    uint32_t parts = 0;
    uint32_t start = 0;
    KXArrayExtent *grown = nullptr;
    while (start < length) {
        uint32_t end = start;
        while (end < length && key[end] != ',')
            end++;
        int32_t v;
        if (!KeyPartToInt32(key + start, end - start, &v) || parts >= kMaximumDimensions) {
            delete[] grown;
            DropExtents(KXextentsnotgrid);
            return;
        }
        if (first) {
            KXArrayExtent *bigger = new (std::nothrow) KXArrayExtent[parts + 1];
            if (bigger == nullptr) {
                delete[] grown;
                DropExtents(KXextentsnotgrid);
                return;
            }
            if (parts != 0)
                memcpy(bigger, grown, sizeof(KXArrayExtent) * parts);
            delete[] grown;
            grown = bigger;
            grown[parts].min = v;
            grown[parts].max = v;
        } else {
            if (parts >= dimensions) {
                DropExtents(KXextentsnotgrid);
                return;
            }
            if (v < extents[parts].min)
                extents[parts].min = v;
            if (v > extents[parts].max)
                extents[parts].max = v;
        }
        parts++;
        start = end + 1;  // a trailing comma ends the key
    }
    if (first) {
        if (parts == 0) {  // the empty key is no integer
            DropExtents(KXextentsnotgrid);
            return;
        }
        extents = grown;
        dimensions = uint8_t(parts);
    } else if (parts < dimensions) {
        DropExtents(KXextentsnotgrid);
    }
}

void KXHashArray::ComputeExtents()
{
    if (extents != nullptr || dimensions != KXextentsstale)
        return;
    dimensions = KXextentsfresh;
    for (uint32_t i = 0; i < bucketCount; i++) {
        for (const KXArrayElement *e = buckets[i]; e != nullptr; e = e->next) {
            UpdateExtents(e->key, e->keyLength);
            if (extents == nullptr)
                return;
        }
    }
}

uint64_t KXHashArray::GetExtentLength(uint32_t i) const
{
    if (extents == nullptr || i >= dimensions)
        return 0;
    return uint64_t(int64_t(extents[i].max) - int64_t(extents[i].min) + 1);
}

bool KXHashArray::IsDense()
{
    ComputeExtents();
    if (buckets == nullptr || extents == nullptr)
        return false;
    // Every length is at least 1, so the product only grows: stop as soon
    // as it passes the element count, and it never overflows 64 bits.
    uint64_t product = 1;
    for (uint32_t i = 0; i < dimensions; i++) {
        product *= GetExtentLength(i);
        if (product > count)
            return false;
    }
    return product == count;
}

bool KXHashArray::IsSequence()
{
    return IsDense() && dimensions == 1 && extents[0].min == 1;
}

bool KXHashArray::ListExtents(KXWorkValue &value)
{
    ComputeExtents();
    value.Clear();
    if (extents == nullptr)
        return true;
    for (uint32_t i = 0; i < dimensions; i++) {
        if (!value.AppendFormat(i == 0 ? "%d,%d" : "\n%d,%d", int(extents[i].min), int(extents[i].max)))
            return false;
    }
    return true;
}
