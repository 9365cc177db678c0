/*
 * Exercises a hash table with a fixed number of slots that maps byte-string keys to small values,
 * here floats. The helpers build heap keys, hand them to the table and read values back. The tests
 * start with the hash, then cover the byte accounting, and end with what gives way when the entry
 * limit, the byte limit or the slots run out. They read the table's counters and slots directly,
 * so they depend on its layout as well as its functions.
 */
#include "graphics/library/gfx_cachetable.h"

#include "foundation/fnd_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Returns a buffer that the table takes over on Add, so no test frees it. The extra byte keeps the
// request above zero for an empty string; no terminator is written, as the length travels
// separately.
uint8_t *Key(const std::string &s)
{
    void *block = nullptr;
    EXPECT_TRUE(KXMemoryAllocate(s.size() + 1, &block));
    uint8_t *key = static_cast<uint8_t *>(block);
    std::memcpy(key, s.data(), s.size());
    return key;
}

void Add(KXGfxCacheTable *t, const std::string &s, float value)
{
    KXGfxCacheTableAdd(t, Key(s), uint32_t(s.size()), &value, sizeof value);
}

// On a miss this returns false and leaves *value as it was.
bool Find(KXGfxCacheTable *t, const std::string &s, float *value)
{
    const uint8_t *v = KXGfxCacheTableFind(t, reinterpret_cast<const uint8_t *>(s.data()), uint32_t(s.size()));
    if (v == nullptr)
        return false;
    std::memcpy(value, v, 4);
    return true;
}

TEST(GfxCacheTable, FnvHash)
{
    // Published FNV-1a 32-bit values.
    EXPECT_EQ(KXGfxCacheTableHash(nullptr, 0), 0x811C9DC5u);
    EXPECT_EQ(KXGfxCacheTableHash(reinterpret_cast<const uint8_t *>("a"), 1), 0xE40C292Cu);
    EXPECT_EQ(KXGfxCacheTableHash(reinterpret_cast<const uint8_t *>("foobar"), 6), 0xBF9CF968u);
}

TEST(GfxCacheTable, HashIsFnvOfEveryLength)
{
    // Byte by byte, as the published function is defined, for keys of
    // every length around the steps the hash takes.
    std::string key;
    for (uint32_t length = 0; length < 40; length++) {
        uint32_t expected = 0x811C9DC5u;
        for (uint32_t i = 0; i < length; i++) {
            // The cast matters where char is signed: the byte at index 11 is 0x82, which would
            // otherwise extend to 0xFFFFFF82 and flip the upper 24 bits.
            expected ^= uint8_t(key[i]);
            expected *= 16777619u;
        }
        EXPECT_EQ(KXGfxCacheTableHash(reinterpret_cast<const uint8_t *>(key.data()), length), expected) << length;
        // Growing the key after the check means the first round hashes an empty key, and
        // key.size() equals length at the top of the loop.
        key += char(0x35 + length * 7);
    }
}

TEST(GfxCacheTable, CreateNeedsRoomBeyondTheSlots)
{
    KXGfxCacheTable *t = nullptr;
    // The slots and fixed overhead take 10 * 16 + 24 = 184 bytes. A limit of exactly 184 is
    // refused, and 185 is enough.
    EXPECT_FALSE(KXGfxCacheTableCreate(10, 5, 10 * 16 + 24, &t));
    ASSERT_TRUE(KXGfxCacheTableCreate(10, 5, 10 * 16 + 25, &t));
    EXPECT_EQ(t->bytes_used, 10u * 16 + 24);
    KXGfxCacheTableDestroy(t);
    KXGfxCacheTableDestroy(nullptr);
}

TEST(GfxCacheTable, AddFindReplaceClear)
{
    KXGfxCacheTable *t = nullptr;
    ASSERT_TRUE(KXGfxCacheTableCreate(16, 100, 100000, &t));
    size_t start = t->bytes_used;
    Add(t, "hello", 12.5f);
    Add(t, "world", 3.0f);
    float v = 0;
    ASSERT_TRUE(Find(t, "hello", &v));
    EXPECT_EQ(v, 12.5f);
    EXPECT_FALSE(Find(t, "nothing", &v));
    EXPECT_EQ(t->entries, 2);
    // Just the key bytes are added to the count, 5 + 5; the values do not show up in it.
    EXPECT_EQ(t->bytes_used, start + 10);

    Add(t, "hello", 7.0f);  // the new key buffer is freed (ASan checks)
    EXPECT_EQ(t->entries, 2);
    EXPECT_EQ(t->bytes_used, start + 10);
    ASSERT_TRUE(Find(t, "hello", &v));
    EXPECT_EQ(v, 7.0f);

    Add(t, "zero", 0.0f);  // stored, but answered as absent
    EXPECT_EQ(t->entries, 3);
    EXPECT_FALSE(Find(t, "zero", &v));

    KXGfxCacheTableClear(t);
    EXPECT_EQ(t->entries, 0);
    // Clearing drops the count back to the fixed overhead, not to zero, so the table stays usable.
    EXPECT_EQ(t->bytes_used, start);
    EXPECT_FALSE(Find(t, "world", &v));
    KXGfxCacheTableDestroy(t);
}

TEST(GfxCacheTable, EntryLimitEvictsExactlyOne)
{
    KXGfxCacheTable *t = nullptr;
    ASSERT_TRUE(KXGfxCacheTableCreate(64, 8, 100000, &t));
    // Values start at 1 because a stored zero is reported as absent and would spoil the count of
    // survivors below.
    for (int i = 0; i < 8; i++)
        Add(t, "key" + std::to_string(i), float(i + 1));
    EXPECT_EQ(t->entries, 8);
    Add(t, "another", 1.0f);
    EXPECT_EQ(t->entries, 8);
    // Which key is evicted is left open; the test counts how many of the old ones remain.
    int found = 0;
    float v;
    for (int i = 0; i < 8; i++)
        found += Find(t, "key" + std::to_string(i), &v);
    EXPECT_EQ(found, 7);
    EXPECT_TRUE(Find(t, "another", &v));
    KXGfxCacheTableDestroy(t);
}

TEST(GfxCacheTable, ByteLimitEvictsBeforeInserting)
{
    KXGfxCacheTable *t = nullptr;
    // The overhead is 88 bytes and the limit 108. The first key brings the count to 103, still
    // under the limit, so the second may go in and take it to 118.
    ASSERT_TRUE(KXGfxCacheTableCreate(4, 100, 4 * 16 + 24 + 20, &t));
    Add(t, std::string(15, 'a'), 1.0f);
    Add(t, std::string(15, 'b'), 2.0f);  // allowed: the limit is checked before inserting
    EXPECT_EQ(t->entries, 2);
    EXPECT_GE(t->bytes_used, t->max_bytes);
    Add(t, std::string(3, 'c'), 3.0f);  // evicts until under the limit
    // Taking off the 3 new bytes gives the count just before the insert: evicting one 15-byte key
    // leaves 103, under 108.
    EXPECT_LT(t->bytes_used - 3, t->max_bytes);
    float v;
    EXPECT_TRUE(Find(t, "ccc", &v));
    KXGfxCacheTableDestroy(t);
}

TEST(GfxCacheTable, FullTableOverwritesTheHomeSlot)
{
    KXGfxCacheTable *t = nullptr;
    // Both limits are far out of reach, so the four slots are what runs out.
    ASSERT_TRUE(KXGfxCacheTableCreate(4, 100, 100000, &t));
    for (int i = 0; i < 4; i++)
        Add(t, "k" + std::to_string(i), float(i + 1));
    EXPECT_EQ(t->entries, 4);
    std::string key = "new";
    uint32_t home = KXGfxCacheTableHash(reinterpret_cast<const uint8_t *>(key.data()), 3) % 4;
    // With no free slot and no matching key the probe reports -1, and Add then falls back to the
    // slot at hash % 4.
    EXPECT_EQ(KXGfxCacheTableProbe(t, reinterpret_cast<const uint8_t *>(key.data()), 3,
                                   KXGfxCacheTableHash(reinterpret_cast<const uint8_t *>(key.data()), 3)),
              -1);
    Add(t, key, 9.0f);
    // One old entry was replaced by the new one, so the count stays at 4.
    EXPECT_EQ(t->entries, 4);
    EXPECT_EQ(t->slots[home].length, 3u);
    EXPECT_EQ(std::memcmp(t->slots[home].key, "new", 3), 0);
    KXGfxCacheTableDestroy(t);
}

} // namespace
