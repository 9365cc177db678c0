/*
 * Finds objects by their 32-bit id in an open-addressed table of pointers, probing slot after slot
 * from a start computed from the id. Removal leaves a marker in the slot so that later entries of
 * the same probe run stay reachable, and a resize sweeps the markers out. A flag in each object
 * tells whether it is in a table; insertion, replacement, removal and freeing keep it in step with
 * the slots. The table does not own the objects, and an object's id must not change while it is
 * entered, since its slot is found from the id.
 */
#include "objects/obj_idhash.h"

#include "foundation/fnd_memory.h"
#include "objects/obj_object.h"

#include <cassert>
#include <cstdint>

const uint32_t KXidhashcapacities[KXidhashcapacitycount] = {
    0,         3,         7,         13,        23,        41,        71,        127,
    191,       251,       383,       631,       1087,      1723,      2803,      4523,
    7351,      11959,     19447,     31231,     50683,     81919,     132607,    214519,
    346607,    561109,    907759,    1468927,   2376191,   3845119,   6221311,   10066421,
    16287743,  26354171,  42641881,  68996069,  111638519, 180634607, 292272623, 472907251,
};

// Parallel to the capacities: both are indexed by capacityIndex. Read them through KXIdHashLimit,
// as a threshold may equal its capacity.
const uint32_t KXidhashthresholds[KXidhashcapacitycount] = {
    0,         3,         6,         11,        19,        32,        52,        85,
    118,       155,       237,       390,       672,       1065,      1732,      2795,
    4543,      7391,      12019,     19302,     31324,     50629,     81956,     132580,
    214215,    346784,    561026,    907847,    1468567,   2376414,   3844982,   6221390,
    10066379,  16287773,  26354132,  42641916,  68996399,  111638327, 180634415, 292272755,
};

// An all-ones pointer that is compared but not dereferenced; a probe must test for it before
// reading an id.
KXObject *KXIdHashRemovedMarker()
{
    return reinterpret_cast<KXObject *>(~uintptr_t(0));
}

// The most slots that entries and markers may fill together. It stays below the capacity, so an
// empty slot remains to end a search: capacity 3 with threshold 3 gives 2, capacity 7 with
// threshold 6 gives 6.
uint32_t KXIdHashLimit(uint32_t capacityIndex)
{
    assert(capacityIndex < KXidhashcapacitycount);
    uint32_t capacity = KXidhashcapacities[capacityIndex];
    uint32_t threshold = KXidhashthresholds[capacityIndex];
    return capacity == 0 ? 0 : (threshold < capacity ? threshold : capacity - 1);
}

// Folds the high bits into the low ones before the remainder is taken: 0x1000 becomes 0x1001, then
// 0x1121. Insertion, search and resizing must all use the same mix.
uint32_t KXIdHashMix(uint32_t id)
{
    uint32_t x = id ^ (id >> 20) ^ (id >> 12);
    return x ^ (x >> 7) ^ (x >> 4);
}

uint32_t KXIdHashCapacity(const KXIdHash *hash)
{
    return hash->slots == nullptr ? 0 : KXidhashcapacities[hash->capacityIndex];
}

// An empty slot ends the search, a removed marker does not. The probe count bounds the loop, and a
// capacity of 0 skips both the remainder and the loop.
int32_t KXIdHashFindSlot(const KXIdHash *hash, uint32_t id, uint32_t mixed)
{
    uint32_t capacity = KXIdHashCapacity(hash);
    KXObject *removed = KXIdHashRemovedMarker();
    uint32_t slot = capacity == 0 ? 0 : mixed % capacity;
    for (uint32_t probe = 0; probe < capacity; probe++) {
        KXObject *object = hash->slots[slot];
        if (object == nullptr)
            return -1;
        if (object != removed && object->id == id)
            return int32_t(slot);
        if (++slot == capacity)
            slot = 0;
    }
    return -1;
}

// Gives the slot that holds the id, else the first removed slot on the way, else the empty slot
// that ended the run. It cannot stop at a marker, because the id may lie further on and would then
// be entered twice.
int32_t KXIdHashFindInsertSlot(const KXIdHash *hash, uint32_t id, uint32_t mixed)
{
    uint32_t capacity = KXIdHashCapacity(hash);
    KXObject *removed = KXIdHashRemovedMarker();
    int32_t firstRemoved = -1;
    uint32_t slot = capacity == 0 ? 0 : mixed % capacity;
    for (uint32_t probe = 0; probe < capacity; probe++) {
        KXObject *object = hash->slots[slot];
        if (object == nullptr)
            return firstRemoved >= 0 ? firstRemoved : int32_t(slot);
        if (object == removed) {
            if (firstRemoved < 0)
                firstRemoved = int32_t(slot);
        } else if (object->id == id) {
            return int32_t(slot);
        }
        if (++slot == capacity)
            slot = 0;
    }
    return firstRemoved;
}

int32_t KXIdHashFindEmptySlot(const KXIdHash *hash, uint32_t mixed)
{
    uint32_t capacity = KXIdHashCapacity(hash);
    uint32_t slot = capacity == 0 ? 0 : mixed % capacity;
    for (uint32_t probe = 0; probe < capacity; probe++) {
        if (hash->slots[slot] == nullptr)
            return int32_t(slot);
        if (++slot == capacity)
            slot = 0;
    }
    return -1;
}

// With n of 0 the capacity stays and only the markers go; otherwise the smallest capacity with
// room for n more entries is chosen. Six entries and n of 1 need 7, which passes the limits 0, 2
// and 6 and takes 11, capacity 13. On failure the table is left as it was.
bool KXIdHashResize(KXIdHash *hash, uint32_t n)
{
    uint32_t index = hash->capacityIndex;
    if (n != 0) {
        uint64_t wanted = uint64_t(hash->count) + n;
        index = 0;
        while (index < KXidhashcapacitycount && KXIdHashLimit(index) < wanted)
            index++;
        if (index == KXidhashcapacitycount)
            return false;
    }
    uint32_t capacity = KXidhashcapacities[index];
    KXObject **slots = nullptr;
    if (capacity != 0 && !KXMemoryNewArray(capacity, &slots))
        return false;
    if (capacity != 0)
        KXMemoryClear(slots, sizeof(KXObject *) * capacity);

    uint32_t oldCapacity = KXIdHashCapacity(hash);
    KXObject *removed = KXIdHashRemovedMarker();
    for (uint32_t i = 0; i < oldCapacity; i++) {
        KXObject *object = hash->slots[i];
        if (object == nullptr || object == removed)
            continue;
        // The ids in the table are distinct and the new array has no markers, so the first empty
        // slot will do without comparing ids.
        uint32_t slot = KXIdHashMix(object->id) % capacity;
        while (slots[slot] != nullptr)
            slot = slot + 1 == capacity ? 0 : slot + 1;
        slots[slot] = object;
    }
    KXMemoryDeleteArray(hash->slots);
    hash->slots = slots;
    hash->capacityIndex = index;
    hash->removedCount = 0;
    return true;
}

// Returns the object's slot, or -1 if the table could not grow. The slot number holds only until
// the next resize.
int32_t KXIdHashInsert(KXIdHash *hash, KXObject *object)
{
    uint32_t mixed = KXIdHashMix(object->id);
    if ((object->changeFlags & KXobjectchangeidhashed) != 0)
        return KXIdHashFindSlot(hash, object->id, mixed);

    int32_t slot = KXIdHashFindInsertSlot(hash, object->id, mixed);
    KXObject *removed = KXIdHashRemovedMarker();
    if (slot >= 0 && hash->slots[slot] != nullptr && hash->slots[slot] != removed) {
        // Another object with this id: the newcomer takes its place.
        KXObject *previous = hash->slots[slot];
        if (previous != object) {
            // The displaced object loses its flag, so a later KXIdHashRemove for it leaves the
            // newcomer alone. The count does not change.
            previous->changeFlags &= uint8_t(~KXobjectchangeidhashed);
            hash->slots[slot] = object;
        }
        object->changeFlags |= KXobjectchangeidhashed;
        return slot;
    }
    // Reusing a marker fills no further slot, so it needs no limit check. With capacity 7, 4
    // entries and 2 markers, an empty slot would make 7 against a limit of 6; the resize then
    // wants room for 5, keeps capacity 7 and drops the markers.
    bool reuse = slot >= 0 && hash->slots[slot] == removed;
    if (!reuse && (slot < 0 || hash->count + hash->removedCount + 1 > KXIdHashLimit(hash->capacityIndex))) {
        // Taking another empty slot would pass the limit: grow (or at least
        // sweep the removed markers) first.
        if (!KXIdHashResize(hash, 1))
            return -1;
        slot = KXIdHashFindEmptySlot(hash, mixed);
        if (slot < 0)
            return -1;
    }
    if (hash->slots[slot] == removed)
        hash->removedCount--;
    hash->slots[slot] = object;
    hash->count++;
    object->changeFlags |= KXobjectchangeidhashed;
    return slot;
}

void KXIdHashRemove(KXIdHash *hash, KXObject *object)
{
    if ((object->changeFlags & KXobjectchangeidhashed) == 0)
        return;
    object->changeFlags &= uint8_t(~KXobjectchangeidhashed);
    int32_t slot = KXIdHashFindSlot(hash, object->id, KXIdHashMix(object->id));
    // The slot is cleared only if it holds this very object, not another one with the same id.
    if (slot < 0 || hash->slots[slot] != object)
        return;
    // An empty slot here would cut the probe run and hide entries placed beyond it.
    hash->slots[slot] = KXIdHashRemovedMarker();
    hash->count--;
    hash->removedCount++;
}

KXObject *KXIdHashFind(const KXIdHash *hash, uint32_t id)
{
    int32_t slot = KXIdHashFindSlot(hash, id, KXIdHashMix(id));
    return slot < 0 ? nullptr : hash->slots[slot];
}

void KXIdHashInit(KXIdHash *hash)
{
    hash->capacityIndex = 0;
    hash->count = 0;
    hash->removedCount = 0;
    hash->slots = nullptr;
}

// Clears the flags of the entered objects before the slots go; with the flag still set,
// KXIdHashInsert would only search and not enter them again. The table ends up empty and ready for
// use.
void KXIdHashFreeSlots(KXIdHash *hash)
{
    uint32_t capacity = KXIdHashCapacity(hash);
    KXObject *removed = KXIdHashRemovedMarker();
    for (uint32_t i = 0; i < capacity; i++) {
        KXObject *object = hash->slots[i];
        if (object != nullptr && object != removed)
            object->changeFlags &= uint8_t(~KXobjectchangeidhashed);
    }
    KXMemoryDeleteArray(hash->slots);
    KXIdHashInit(hash);
}
