/*
 * Keeps short values under byte-string keys in a fixed array of slots, searched linearly from the
 * slot the key's hash picks. Lookups and additions share one hash and one probe, and a null key
 * marks a free slot. An addition first evicts while a bound is reached, then probes; the slot
 * found decides between a new entry, a new value for a known key and overwriting. Keys belong to
 * the table once handed over, and the byte and entry counts must follow every change of a slot.
 */
#include "graphics/library/gfx_cachetable.h"

#include "foundation/fnd_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const size_t kSlotCharge = 16;
const size_t kTableCharge = 24;

// Leaves the entry count to the caller: EvictRandom lowers it by one, Clear zeroes it at the end.
// The length has to be subtracted before the memset wipes it.
void FreeSlot(KXGfxCacheTable *table, KXGfxCacheItem &slot)
{
    KXMemoryDeallocate(slot.key);
    table->bytes_used -= slot.length;
    std::memset(&slot, 0, sizeof slot);
}

// Forgets one entry chosen at random: the first occupied slot from a random
// starting point.
void EvictRandom(KXGfxCacheTable *table)
{
    if (table->entries <= 0)
        return;
    // A positive entry count implies at least one slot, so the modulo is never by zero. With 8
    // slots and a start of 6 the scan visits 6, 7, 0, 1 and so on.
    uint32_t start = uint32_t(table->random() % table->capacity);
    for (uint32_t i = 0; i < table->capacity; i++) {
        KXGfxCacheItem &slot = table->slots[(start + i) % table->capacity];
        if (slot.key != nullptr) {
            FreeSlot(table, slot);
            table->entries--;
            return;
        }
    }
}

void StoreValue(KXGfxCacheItem &slot, const void *value, size_t value_size)
{
    // Clearing first pads a short value: the two bytes 5, 6 are stored as 5, 6, 0, 0. A longer
    // value is cut to its first four bytes.
    std::memset(slot.value, 0, sizeof slot.value);
    std::memcpy(slot.value, value, value_size < sizeof slot.value ? value_size : sizeof slot.value);
}

} // namespace

uint32_t KXGfxCacheTableHash(const uint8_t *key, uint32_t length)
{
    const uint32_t prime = 16777619u;
    uint32_t hash = 0x811C9DC5u;
    uint32_t i = 0;
    // Four bytes a turn: the same steps with a quarter of the loop's own.
    for (; i + 4 <= length; i += 4) {
        hash = (hash ^ key[i]) * prime;
        hash = (hash ^ key[i + 1]) * prime;
        hash = (hash ^ key[i + 2]) * prime;
        hash = (hash ^ key[i + 3]) * prime;
    }
    for (; i < length; i++)
        hash = (hash ^ key[i]) * prime;
    return hash;
}

bool KXGfxCacheTableCreate(uint32_t capacity, int32_t max_entries, size_t max_bytes, KXGfxCacheTable **out)
{
    size_t start = size_t(capacity) * kSlotCharge + kTableCharge;
    // The fixed charge must lie below the limit: 100 slots cost 100 * 16 + 24 = 1624, so a limit
    // of 1624 is refused and 1625 accepted. Add relies on it, since evicting every entry then
    // brings the usage under the limit.
    if (start >= max_bytes)
        return false;
    KXGfxCacheTable *table = new (std::nothrow) KXGfxCacheTable();
    if (table == nullptr)
        return false;
    if (!KXMemoryNewArray<KXGfxCacheItem>(capacity == 0 ? 1 : capacity, &table->slots)) {
        delete table;
        return false;
    }
    table->capacity = capacity;
    table->max_entries = max_entries;
    table->max_bytes = max_bytes;
    table->bytes_used = start;
    table->random.seed(std::random_device()());
    *out = table;
    return true;
}

void KXGfxCacheTableDestroy(KXGfxCacheTable *table)
{
    if (table == nullptr)
        return;
    // Stop once every stored key is freed: the rest of the slots were never
    // written, and reading them would only fault their pages in.
    int32_t left = table->entries;
    for (uint32_t i = 0; i < table->capacity && left > 0; i++) {
        if (table->slots[i].key != nullptr) {
            KXMemoryDeallocate(table->slots[i].key);
            left--;
        }
    }
    KXMemoryDeleteArray(table->slots);
    delete table;
}

int32_t KXGfxCacheTableProbe(const KXGfxCacheTable *table, const uint8_t *key, uint32_t length, uint32_t hash)
{
    if (table->capacity == 0)
        return -1;
    uint32_t index = hash % table->capacity;
    for (uint32_t i = 0; i < table->capacity; i++) {
        const KXGfxCacheItem &slot = table->slots[index];
        // The cheap comparisons come first, so memcmp only sees keys of equal hash and length.
        if (slot.key == nullptr ||
            (slot.hash == hash && slot.length == length && std::memcmp(slot.key, key, length) == 0))
            return int32_t(index);
        index = index + 1 == table->capacity ? 0 : index + 1;
    }
    return -1;
}

const uint8_t *KXGfxCacheTableFind(const KXGfxCacheTable *table, const uint8_t *key, uint32_t length)
{
    if (table == nullptr)
        return nullptr;
    int32_t index = KXGfxCacheTableProbe(table, key, length, KXGfxCacheTableHash(key, length));
    if (index < 0)
        return nullptr;
    const KXGfxCacheItem &slot = table->slots[index];
    static const uint8_t zero[4] = {0, 0, 0, 0};
    if (slot.key == nullptr || std::memcmp(slot.value, zero, 4) == 0)
        return nullptr;
    // Points into the slot itself, so a later Add, Clear or Destroy can change or free what the
    // caller reads.
    return slot.value;
}

void KXGfxCacheTableAdd(KXGfxCacheTable *table, uint8_t *key, uint32_t length, const void *value,
                        size_t value_size)
{
    if (table == nullptr) {
        KXMemoryDeallocate(key);
        return;
    }
    // Eviction comes before the probe, because it may free the very slot a probe would have found.
    while (table->bytes_used >= table->max_bytes && table->entries > 0)
        EvictRandom(table);
    if (table->entries >= table->max_entries)
        EvictRandom(table);
    uint32_t hash = KXGfxCacheTableHash(key, length);
    int32_t index = KXGfxCacheTableProbe(table, key, length, hash);
    if (index < 0) {
        // Full: the key's home slot is overwritten.
        if (table->capacity == 0) {
            KXMemoryDeallocate(key);
            return;
        }
        // One key replaces another here, so the entry count stays and only the difference in key
        // length is charged.
        KXGfxCacheItem &slot = table->slots[hash % table->capacity];
        KXMemoryDeallocate(slot.key);
        table->bytes_used -= slot.length;
        slot.hash = hash;
        slot.key = key;
        slot.length = length;
        StoreValue(slot, value, value_size);
        table->bytes_used += length;
        return;
    }
    KXGfxCacheItem &slot = table->slots[index];
    if (slot.key != nullptr) {
        // The stored key is equal and stays, so the new buffer is surplus and the byte count does
        // not change.
        KXMemoryDeallocate(key);
        StoreValue(slot, value, value_size);
        return;
    }
    slot.hash = hash;
    slot.key = key;
    slot.length = length;
    StoreValue(slot, value, value_size);
    table->bytes_used += length;
    table->entries++;
}

void KXGfxCacheTableClear(KXGfxCacheTable *table)
{
    if (table == nullptr)
        return;
    for (uint32_t i = 0; i < table->capacity; i++)
        if (table->slots[i].key != nullptr)
            FreeSlot(table, table->slots[i]);
    table->entries = 0;
}
