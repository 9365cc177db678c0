// The id hash of a stack: an open-addressing set of the stack's objects
// keyed by their ids, filled as objects are looked up or placed, so that
// scripts and card references find controls by id without walking them.
// An object records that it is in a set in its changeFlags.
//
// A slot holds null (empty), the all-ones value (removed) or an object.
// The set grows before the slots in use (live or removed) reach its
// threshold, and always keeps an empty slot, so a probe for a missing id
// ends at an empty slot instead of visiting every slot.
#ifndef KX_OBJECTS_IDHASH_H
#define KX_OBJECTS_IDHASH_H

#include <cstdint>

class KXObject;

const uint32_t KXidhashcapacitycount = 40;
// Capacity of each capacity index; all prime but the 0 of an empty set.
extern const uint32_t KXidhashcapacities[KXidhashcapacitycount];
// Largest live count planned for at each capacity index.
extern const uint32_t KXidhashthresholds[KXidhashcapacitycount];
// Slots that may be in use (live or removed) at a capacity index: the
// threshold, less than the capacity so that an empty slot always remains.
uint32_t KXIdHashLimit(uint32_t capacityIndex);

struct KXIdHash {
    uint32_t capacityIndex;
    uint32_t count;         // live objects
    uint32_t removedCount;  // slots holding the removed marker
    KXObject **slots;
};

// Marker of a slot whose object was removed.
KXObject *KXIdHashRemovedMarker();

uint32_t KXIdHashMix(uint32_t id);
uint32_t KXIdHashCapacity(const KXIdHash *hash);
// The slot holding the object with the id, or -1.
int32_t KXIdHashFindSlot(const KXIdHash *hash, uint32_t id, uint32_t mixed);
// The slot holding the id, else the first removed slot met before the first
// empty one, else that empty slot; -1 when there is none.
int32_t KXIdHashFindInsertSlot(const KXIdHash *hash, uint32_t id, uint32_t mixed);
int32_t KXIdHashFindEmptySlot(const KXIdHash *hash, uint32_t mixed);
// Rebuilds the slots with room for n more objects (n = 0 keeps the
// capacity and drops the removed markers); false when memory runs out,
// the set then unchanged.
bool KXIdHashResize(KXIdHash *hash, uint32_t n);
// Registers the object; answers its slot, or -1 (it stays unregistered).
int32_t KXIdHashInsert(KXIdHash *hash, KXObject *object);
void KXIdHashRemove(KXIdHash *hash, KXObject *object);
KXObject *KXIdHashFind(const KXIdHash *hash, uint32_t id);
void KXIdHashInit(KXIdHash *hash);
// Frees the slots; objects still in the set are told they are not.
void KXIdHashFreeSlots(KXIdHash *hash);

#endif
