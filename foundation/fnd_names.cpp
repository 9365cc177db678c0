/*
 * Interns texts as reference-counted records in one hash table for the process, so that two
 * requests for the same bytes yield the same pointer. Records chain off a power-of-two bucket
 * array, and spellings that differ only in case form an unbroken run headed by their key; lookup,
 * insertion and resizing rely on that layout. A variant holds a reference on its key, so releasing
 * a variant can free the key and shrink the table. KXNameTableInitialize must run before names are
 * created, and names must be released before KXNameTableFinalize, since unlinking walks the
 * buckets.
 */
#include "foundation/fnd_names.h"

#include "foundation/fnd_recordpool.h"

#include <cassert>
#include <cstring>

namespace {

// Must be a power of two, since BucketOf masks the hash; doubling and halving keep the count one.
// Shrinking stops here.
const uint32_t kMinimumBuckets = 1024;

// The one name table of the process (main thread only).
struct KXNameTable {
    KXName **buckets = nullptr;
    uint32_t bucket_count = 0;
    // Variants lengthen the chains but are left out of this load figure, which drives growth and
    // shrinking.
    uint32_t key_count = 0;
    KXName *empty = nullptr;
};

KXNameTable s_table;

inline KXName **BucketOf(uint32_t hash)
{
    return &s_table.buckets[hash & (s_table.bucket_count - 1)];
}

// The key of the caseless group matching the text, or null.
KXName *FindGroup(const char *chars, uint32_t length, uint32_t hash)
{
    // Only keys are compared, because a variant matches whatever its key matches. A mismatch skips
    // the whole run, which is why a key must stay ahead of its variants.
    KXName *record = *BucketOf(hash);
    while (record != nullptr) {
        assert(record->key == record);
        // Most texts looked up are spelt as the key is: try the bytes first.
        if (record->hash == hash && record->length == length &&
            (std::memcmp(record->text, chars, length) == 0 || KXTextCompareNoCase(record->text, chars, length) == 0))
            return record;
        KXName *key = record;
        do
            record = record->next;
        while (record != nullptr && record->key == key);
    }
    return nullptr;
}

// Moves every record of buckets first..end-1 to its bucket under count n,
// keeping runs that share a new bucket together and in order.
void Rehash(uint32_t first, uint32_t end, uint32_t n)
{
    // Growing from 1024 buckets sends a record of bucket 5 to 5 or 1029; shrinking back sends 1029
    // to 5. A target is either the bucket itself or outside the range being scanned, so no run is
    // moved twice.
    for (uint32_t i = first; i < end; i++) {
        KXName **link = &s_table.buckets[i];
        while (*link != nullptr) {
            KXName *run_first = *link;
            uint32_t target = run_first->hash & (n - 1);
            KXName *run_last = run_first;
            while (run_last->next != nullptr && (run_last->next->hash & (n - 1)) == target)
                run_last = run_last->next;
            if (target == i) {
                link = &run_last->next;
                continue;
            }
            *link = run_last->next;
            run_last->next = s_table.buckets[target];
            s_table.buckets[target] = run_first;
        }
    }
}

void Grow()
{
    uint32_t old_count = s_table.bucket_count;
    // Doubling past this would overflow the 32-bit count. Here, and when memory runs out, the
    // table keeps its size and the chains just get longer.
    if (old_count > UINT32_MAX / 2)
        return;
    void *block = s_table.buckets;
    if (!KXMemoryReallocate(block, sizeof(KXName *) * size_t(old_count) * 2, &block))
        return;
    s_table.buckets = static_cast<KXName **>(block);
    // The new upper half has to read as empty before Rehash links runs into it.
    KXMemoryClear(s_table.buckets + old_count, sizeof(KXName *) * old_count);
    s_table.bucket_count = old_count * 2;
    Rehash(0, old_count, s_table.bucket_count);
}

void Shrink()
{
    uint32_t half = s_table.bucket_count / 2;
    // The upper half is emptied first because the reallocation cuts it off. Records of the lower
    // half already sit where the smaller mask puts them.
    Rehash(half, s_table.bucket_count, half);
    // The records now all sit in the lower half; keeping the larger block
    // when it cannot be reallocated is harmless.
    void *block = s_table.buckets;
    if (KXMemoryReallocate(block, sizeof(KXName *) * half, &block))
        s_table.buckets = static_cast<KXName **>(block);
    s_table.bucket_count = half;
}

void Unlink(KXName *record)
{
    KXName **link = BucketOf(record->hash);
    while (*link != record) {
        assert(*link != nullptr);
        link = &(*link)->next;
    }
    *link = record->next;
}

// The bytes of a name's block: the record and its text with a NUL.
size_t RecordSize(uint32_t length)
{
    return sizeof(KXName) + size_t(length) + 1;
}

} // namespace

namespace {

// Every byte with A-Z folded to a-z, for hashing without a branch per
// byte; built at compile time, so it is ready before any initialiser runs.
struct KXNameFoldTable {
    uint8_t lower[256] = {};
    constexpr KXNameFoldTable()
    {
        for (int c = 0; c < 256; c++)
            lower[c] = uint8_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
};

constexpr KXNameFoldTable s_fold;

} // namespace

uint32_t KXNameHash(const char *chars, uint32_t length)
{
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(chars);
    uint32_t h = 0;
    // Both "Ab" and "aB" give 97 * 9 + 98 = 971. Bytes from 0x80 up are not folded.
    for (uint32_t i = 0; i < length; i++)
        h = h * 9 + s_fold.lower[bytes[i]];
    return h;
}

bool KXNameCreateWithChars(const char *chars, uint32_t length, KXName **out)
{
    assert(s_table.buckets != nullptr);
    // The first empty name, made by KXNameTableInitialize, takes the full path below; later
    // requests share it.
    if (length == 0 && s_table.empty != nullptr) {
        *out = KXNameRetain(s_table.empty);
        return true;
    }
    uint32_t hash = KXNameHash(chars, length);
    KXName *group = FindGroup(chars, length, hash);
    if (group != nullptr) {
        for (KXName *record = group; record != nullptr && record->key == group; record = record->next) {
            if (record->length == length && std::memcmp(record->text, chars, length) == 0) {
                *out = KXNameRetain(record);
                return true;
            }
        }
    }

    // The text sits in the record's own block, right after it: one block
    // per name, and the bytes compared on a lookup lie next to the fields
    // read before them.
    void *block = KXRecordAllocate(RecordSize(length));
    if (block == nullptr)
        return false;
    KXName *record = static_cast<KXName *>(block);
    record->text = reinterpret_cast<char *>(record + 1);
    if (length > 0)
        std::memcpy(record->text, chars, length);
    record->text[length] = '\0';
    record->length = length;
    record->hash = hash;
    record->references = 1;

    if (group != nullptr) {
        record->key = group;
        // Linked right behind the key, which thus stays first in its run.
        record->next = group->next;
        group->next = record;
        // This reference keeps the key alive as long as the variant; KXNameRelease gives it back.
        group->references++;
    } else {
        record->key = record;
        // Growing comes before the bucket is picked, because a new count changes where the hash
        // leads.
        if (s_table.key_count == s_table.bucket_count)
            Grow();
        KXName **bucket = BucketOf(hash);
        record->next = *bucket;
        *bucket = record;
        s_table.key_count++;
    }
    *out = record;
    return true;
}

bool KXNameCreate(const char *s, KXName **out)
{
    return KXNameCreateWithChars(s != nullptr ? s : "", uint32_t(KXCStringLength(s)), out);
}

bool KXNameCreateWithStringRef(const KXStringRef &s, KXName **out)
{
    return KXNameCreateWithChars(s.length > 0 ? s.data : "", s.length, out);
}

bool KXNameRetain(KXName *name, KXName **out)
{
    *out = KXNameRetain(name);
    return true;
}

KXName *KXNameRetain(KXName *name)
{
    assert(name != nullptr);
    name->references++;
    return name;
}

void KXNameRelease(KXName *name)
{
    // Runs at most twice: freeing a variant passes on to its key, and a key passes on nothing. A
    // null name does nothing.
    while (name != nullptr) {
        assert(name->references > 0);
        if (--name->references != 0)
            return;
        Unlink(name);
        KXName *key = nullptr;
        if (name->key != name) {
            key = name->key;
        } else {
            s_table.key_count--;
            // With 2048 buckets this shrinks at 639 keys but not at 640. The 1024 buckets left are
            // then under two thirds full, so a few new names do not grow the table again at once.
            if (s_table.bucket_count > kMinimumBuckets &&
                (s_table.key_count * 16) / s_table.bucket_count < 5)
                Shrink();
        }
        // The size must equal the one allocated, so a name's length may not change during its
        // life.
        KXRecordFree(name, RecordSize(name->length));
        // A variant held one reference on its key.
        name = key;
    }
}

KXName *KXNameLookup(const char *chars, uint32_t length, bool caseless)
{
    if (s_table.buckets == nullptr)
        return nullptr;
    uint32_t hash = KXNameHash(chars, length);
    KXName *group = FindGroup(chars, length, hash);
    // A caseless lookup yields the key, whose spelling may differ from the text asked for.
    if (group == nullptr || caseless)
        return group;
    // Members of a group have equal lengths, so the bytes alone decide.
    for (KXName *record = group; record != nullptr && record->key == group; record = record->next)
        if (std::memcmp(record->text, chars, length) == 0)
            return record;
    return nullptr;
}

KXName *KXNameLookupCString(const char *s, bool caseless)
{
    return KXNameLookup(s != nullptr ? s : "", uint32_t(KXCStringLength(s)), caseless);
}

KXName *KXNameLookupStringRef(const KXStringRef &s, bool caseless)
{
    return KXNameLookup(s.length > 0 ? s.data : "", s.length, caseless);
}

bool KXNameIsEqualTo(const KXName *a, const KXName *b, bool caseless)
{
    if (a == b)
        return true;
    return caseless && a->key == b->key;
}

bool KXNameIsEqualToChars(const KXName *name, const char *chars, uint32_t length)
{
    if (name->length != length)
        return false;
    if (name->text == chars)
        return true;
    return KXTextCompareNoCase(name->text, chars, length) == 0;
}

bool KXNameIsEqualToCString(const KXName *name, const char *s)
{
    return KXNameIsEqualToChars(name, s, uint32_t(KXCStringLength(s)));
}

bool KXNameIsEqualToStringRef(const KXName *name, const KXStringRef &s)
{
    return KXNameIsEqualToChars(name, s.data, s.length);
}

bool KXNameTableInitialize()
{
    if (s_table.buckets == nullptr) {
        KXName **buckets;
        if (!KXMemoryNewArray<KXName *>(kMinimumBuckets, &buckets))
            return false;
        s_table.buckets = buckets;
        s_table.bucket_count = kMinimumBuckets;
        s_table.key_count = 0;
    }
    if (s_table.empty != nullptr) {
        KXNameRetain(s_table.empty);
        return true;
    }
    KXName *empty;
    if (!KXNameCreateWithChars("", 0, &empty))
        return false;
    s_table.empty = empty;
    return true;
}

void KXNameTableFinalize()
{
    KXName *empty = s_table.empty;
    s_table.empty = nullptr;
    // Released while the buckets still stand, as unlinking walks them. A shrink may also replace
    // the array, so its pointer is read from the table afterwards.
    KXNameRelease(empty);
    KXMemoryDeleteArray(s_table.buckets);
    s_table.buckets = nullptr;
    s_table.bucket_count = 0;
    s_table.key_count = 0;
}

KXName *KXNameEmpty()
{
    return s_table.empty;
}

uint32_t KXNameTableBucketCount()
{
    return s_table.bucket_count;
}

uint32_t KXNameTableKeyCount()
{
    return s_table.key_count;
}
