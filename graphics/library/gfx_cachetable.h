// A small open-addressing hash table with byte-string keys and 4-byte
// values, bounded in entries and in bytes, which forgets entries at random
// when a bound is reached (the text-measure cache).
#ifndef KX_GRAPHICS_LIBRARY_CACHETABLE_H
#define KX_GRAPHICS_LIBRARY_CACHETABLE_H

#include <cstddef>
#include <cstdint>
#include <random>

struct KXGfxCacheItem {
    uint32_t hash;
    uint32_t length;
    uint8_t *key;  // KXMemoryAllocate's, owned by the table; none when the slot is empty
    uint8_t value[4];
};

struct KXGfxCacheTable {
    uint32_t capacity;
    int32_t entries;
    int32_t max_entries;
    size_t max_bytes;
    // Starts at capacity * 16 + 24 and grows by each stored key's length.
    size_t bytes_used;
    KXGfxCacheItem *slots;
    // Eviction's own generator: nothing else in the process draws from it.
    std::minstd_rand random;
};

// 32-bit FNV-1a.
uint32_t KXGfxCacheTableHash(const uint8_t *key, uint32_t length);
bool KXGfxCacheTableCreate(uint32_t capacity, int32_t max_entries, size_t max_bytes, KXGfxCacheTable **out);
void KXGfxCacheTableDestroy(KXGfxCacheTable *table);
// Slot index of the key or of the first empty slot of its probe run; -1 when
// the table has no slots or every examined slot holds another key.
int32_t KXGfxCacheTableProbe(const KXGfxCacheTable *table, const uint8_t *key, uint32_t length, uint32_t hash);
// The stored 4-byte value, or none (also for a value of zero).
const uint8_t *KXGfxCacheTableFind(const KXGfxCacheTable *table, const uint8_t *key, uint32_t length);
// Stores up to 4 bytes under the key; the table takes the key buffer (from
// KXMemoryAllocate) in every case.
void KXGfxCacheTableAdd(KXGfxCacheTable *table, uint8_t *key, uint32_t length, const void *value,
                        size_t value_size);
void KXGfxCacheTableClear(KXGfxCacheTable *table);

#endif
