/*
 * Exercises a hash set of object pointers keyed by id, with prime capacities and probing from slot
 * to slot. The tests insert, find, remove and resize, then look straight at the slots and counters
 * for the rules behind the results. The main rule is that one slot at least stays null, because
 * the search for a missing id stops there. A removed object leaves a marker that keeps longer
 * probes going but uses up room like a live entry. Each object also carries a flag saying whether
 * it is registered, which has to agree with the set.
 */
#include "objects/obj_idhash.h"

#include "objects/obj_deletion.h"
#include "objects/obj_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class IdHashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXDeletionPoolInitialize());
        KXIdHashInit(&hash);
    }
    // The slots go first, because freeing them clears the registered flag in the objects they
    // point to, which must still be alive. The objects are destroyed next, before the deletion
    // pool and name table are finalized.
    void TearDown() override
    {
        KXIdHashFreeSlots(&hash);
        objects.clear();
        KXDeletionPoolFinalize();
        KXNameTableFinalize();
    }
    // The fixture owns the object and the set only points to it. The object is not registered yet.
    // Objects stay in the order they were made, so tests that number ids from 1 find id n at
    // objects[n - 1].
    KXObject *Make(uint32_t id)
    {
        objects.emplace_back(new KXObject);
        objects.back()->id = id;
        return objects.back().get();
    }
    // Counts null slots only; a removed marker is not empty, since a probe has to pass it.
    uint32_t EmptySlots() const
    {
        uint32_t empty = 0;
        for (uint32_t i = 0; i < KXIdHashCapacity(&hash); i++)
            empty += hash.slots[i] == nullptr;
        return empty;
    }
    // Reads the object's own flag and not the table, so tests can compare the two.
    bool Registered(const KXObject *o) const { return (o->changeFlags & KXobjectchangeidhashed) != 0; }

    KXIdHash hash;
    std::vector<std::unique_ptr<KXObject>> objects;
};

bool IsPrime(uint32_t n)
{
    if (n < 2)
        return false;
    // The divisor is 64 bits wide so that its square cannot wrap: for n near the 32-bit limit,
    // 65536 * 65536 would become 0 and the loop would go on.
    for (uint64_t d = 2; d * d <= n; d++)
        if (n % d == 0)
            return false;
    return true;
}

TEST(IdHashTable, CapacitiesArePrimeAndLimitsLeaveAnEmptySlot)
{
    // Index 0 stands for a set without slots; the first real capacity is at index 1.
    EXPECT_EQ(KXidhashcapacities[0], 0u);
    EXPECT_EQ(KXIdHashLimit(0), 0u);
    for (uint32_t i = 1; i < KXidhashcapacitycount; i++) {
        EXPECT_TRUE(IsPrime(KXidhashcapacities[i])) << i;
        EXPECT_GT(KXidhashcapacities[i], KXidhashcapacities[i - 1]) << i;
        // The limit is the most slots that live objects and markers may use together. Being below
        // the capacity, it guarantees a null slot.
        EXPECT_LT(KXIdHashLimit(i), KXidhashcapacities[i]) << i;
        EXPECT_LE(KXIdHashLimit(i), KXidhashthresholds[i]) << i;
        // Limits rise strictly, so moving to the next capacity is sure to make room for at least
        // one more entry.
        EXPECT_GT(KXIdHashLimit(i), KXIdHashLimit(i - 1)) << i;
    }
    EXPECT_EQ(KXidhashcapacities[39], 472907251u);
    EXPECT_EQ(KXidhashthresholds[39], 292272755u);
}

TEST(IdHashTable, Mix)
{
    // Fixed results pin the function down, including at 0 and at the largest id.
    struct Case {
        uint32_t id, mixed;
    } cases[] = {{0, 0}, {1, 1}, {1002, 0x3d3}, {0x100000, 0x112113}, {0xffffffffu, 0xf1f0ef1fu}};
    for (const Case &c : cases)
        EXPECT_EQ(KXIdHashMix(c.id), c.mixed) << c.id;
}

TEST_F(IdHashTest, EmptySetFindsNothing)
{
    // With a capacity of 0 there is no slot to reduce the mixed id to, and a modulo would divide
    // by zero, so each lookup has to answer before that: null for an object, -1 for a slot.
    EXPECT_EQ(KXIdHashCapacity(&hash), 0u);
    EXPECT_EQ(KXIdHashFind(&hash, 1), nullptr);
    EXPECT_EQ(KXIdHashFindSlot(&hash, 1, 1), -1);
    EXPECT_EQ(KXIdHashFindEmptySlot(&hash, 1), -1);
    EXPECT_EQ(KXIdHashFindInsertSlot(&hash, 1, 1), -1);
}

// A set of capacity 3 would be full after three inserts, and a lookup of a
// missing id would then probe every slot: the third insert grows it.
TEST_F(IdHashTest, GrowsBeforeItFills)
{
    // The capacity is the one expected after the insert. Capacity 3 takes two entries and 7 takes
    // six, so the third and the seventh insert grow the set.
    struct Step {
        uint32_t id;
        uint32_t capacity;
    } steps[] = {{11, 3}, {12, 3}, {13, 7}, {14, 7}, {15, 7}, {16, 7}, {17, 13}};
    for (const Step &s : steps) {
        KXObject *o = Make(s.id);
        ASSERT_GE(KXIdHashInsert(&hash, o), 0) << s.id;
        EXPECT_EQ(KXIdHashCapacity(&hash), s.capacity) << s.id;
        EXPECT_GE(EmptySlots(), 1u) << s.id;
    }
    // The first ids have been moved by two resizes and must still be found in their new slots.
    for (const Step &s : steps)
        EXPECT_EQ(KXIdHashFind(&hash, s.id)->id, s.id);
    EXPECT_EQ(hash.count, 7u);
}

TEST_F(IdHashTest, ManyObjectsAllFoundWithAnEmptySlotLeft)
{
    const uint32_t n = 5000;
    for (uint32_t i = 1; i <= n; i++) {
        ASSERT_GE(KXIdHashInsert(&hash, Make(i * 7919u)), 0) << i;
        ASSERT_GE(EmptySlots(), 1u) << i;
        // Markers count toward the limit together with live objects.
        ASSERT_LE(hash.count + hash.removedCount, KXIdHashLimit(hash.capacityIndex)) << i;
    }
    EXPECT_EQ(hash.count, n);
    for (uint32_t i = 1; i <= n; i++)
        ASSERT_EQ(KXIdHashFind(&hash, i * 7919u), objects[i - 1].get()) << i;
    // This id was never inserted, so the search ends only if it reaches a null slot.
    EXPECT_EQ(KXIdHashFind(&hash, 7919u * (n + 1)), nullptr);
}

// Removed markers occupy slots too: churn with a small live count must not
// fill the set with them.
TEST_F(IdHashTest, RemovedMarkersNeverFillTheSet)
{
    KXObject *kept = Make(1);
    ASSERT_GE(KXIdHashInsert(&hash, kept), 0);
    for (uint32_t id = 2; id < 2000; id++) {
        KXObject *o = Make(id);
        ASSERT_GE(KXIdHashInsert(&hash, o), 0) << id;
        KXIdHashRemove(&hash, o);
        ASSERT_FALSE(Registered(o));
        ASSERT_GE(EmptySlots(), 1u) << id;
        ASSERT_EQ(KXIdHashFind(&hash, id), nullptr) << id;
    }
    EXPECT_EQ(hash.count, 1u);
    // At most two objects are live at once, which is all capacity 3 allows. After 1998 rounds the
    // set is still that size, so leftover markers must be reused or cleared without growing.
    EXPECT_EQ(KXIdHashCapacity(&hash), 3u);
    EXPECT_EQ(KXIdHashFind(&hash, 1), kept);
}

TEST_F(IdHashTest, RemoveAndInsertSameIdReusesTheSlot)
{
    for (uint32_t id = 1; id <= 5; id++)
        ASSERT_GE(KXIdHashInsert(&hash, Make(id)), 0);
    KXObject *three = objects[2].get();
    // Noted before the removal, to compare with the slot the later insert returns.
    int32_t slot = KXIdHashFindSlot(&hash, 3, KXIdHashMix(3));
    ASSERT_GE(slot, 0);
    KXIdHashRemove(&hash, three);
    // The slot holds the marker and not null, which would cut off probes for ids stored further
    // along.
    EXPECT_EQ(hash.slots[slot], KXIdHashRemovedMarker());
    EXPECT_EQ(KXIdHashFind(&hash, 3), nullptr);
    EXPECT_EQ(hash.count, 4u);
    EXPECT_EQ(KXIdHashInsert(&hash, three), slot);
    EXPECT_EQ(KXIdHashFind(&hash, 3), three);
    EXPECT_EQ(hash.count, 5u);
    // Taking over the marked slot also takes the marker off the count; otherwise the limit would
    // be reached too early.
    EXPECT_EQ(hash.removedCount, 0u);
}

TEST_F(IdHashTest, CollidingIdsAreBothFound)
{
    // Capacity 3 holds only two entries, so room for 4 gives 7. Sized in advance, the set does not
    // grow during the two inserts, and their slots can be compared.
    ASSERT_TRUE(KXIdHashResize(&hash, 4));
    uint32_t capacity = KXIdHashCapacity(&hash);
    ASSERT_EQ(capacity, 7u);
    uint32_t first = 1, second = 0;
    // Looks for the next id that starts at the same slot as the first; 0 means none found yet.
    for (uint32_t id = 2; second == 0; id++)
        if (KXIdHashMix(id) % capacity == KXIdHashMix(first) % capacity)
            second = id;
    KXObject *a = Make(first);
    KXObject *b = Make(second);
    int32_t slotA = KXIdHashInsert(&hash, a);
    int32_t slotB = KXIdHashInsert(&hash, b);
    // The second object goes to the next slot, wrapping from 6 to 0. Id 1 mixes to 1, so here the
    // slots are 1 and 2.
    EXPECT_EQ(uint32_t(slotB), (uint32_t(slotA) + 1) % capacity);
    EXPECT_EQ(KXIdHashFind(&hash, first), a);
    EXPECT_EQ(KXIdHashFind(&hash, second), b);
    // The probe for b passes a's removed marker.
    KXIdHashRemove(&hash, a);
    EXPECT_EQ(KXIdHashFind(&hash, second), b);
    EXPECT_EQ(KXIdHashFind(&hash, first), nullptr);
}

TEST_F(IdHashTest, InsertingTwiceRegistersOnce)
{
    KXObject *o = Make(42);
    int32_t slot = KXIdHashInsert(&hash, o);
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(Registered(o));
    // Repeating the insert gives back the slot the object already has.
    EXPECT_EQ(KXIdHashInsert(&hash, o), slot);
    EXPECT_EQ(hash.count, 1u);
}

// Ids are unique in a stack, but should two objects claim one, the newer
// takes the slot and the older is no longer registered, so removing the
// older cannot take the newer out.
TEST_F(IdHashTest, SecondObjectWithAnIdReplacesTheFirst)
{
    KXObject *older = Make(9);
    KXObject *newer = Make(9);
    ASSERT_GE(KXIdHashInsert(&hash, older), 0);
    ASSERT_GE(KXIdHashInsert(&hash, newer), 0);
    EXPECT_FALSE(Registered(older));
    EXPECT_TRUE(Registered(newer));
    EXPECT_EQ(hash.count, 1u);
    // The older object has the same id as the newer, so a removal that went by id alone would take
    // out the wrong one.
    KXIdHashRemove(&hash, older);
    EXPECT_EQ(KXIdHashFind(&hash, 9), newer);
}

// An id change: the object leaves the set under its old id and is found
// under the new one once registered again.
TEST_F(IdHashTest, IdChangeReregisters)
{
    for (uint32_t id = 1; id <= 6; id++)
        ASSERT_GE(KXIdHashInsert(&hash, Make(id)), 0);
    KXObject *o = objects[3].get();
    // Removal has to come before the id changes, since the slot was found from the old id.
    KXIdHashRemove(&hash, o);
    o->id = 1004;
    EXPECT_EQ(KXIdHashFind(&hash, 4), nullptr);
    EXPECT_EQ(KXIdHashFind(&hash, 1004), nullptr);
    ASSERT_GE(KXIdHashInsert(&hash, o), 0);
    EXPECT_EQ(KXIdHashFind(&hash, 1004), o);
    EXPECT_EQ(KXIdHashFind(&hash, 4), nullptr);
    EXPECT_EQ(hash.count, 6u);
}

TEST_F(IdHashTest, ResizeKeepsObjectsAndDropsMarkers)
{
    for (uint32_t id = 1; id <= 10; id++)
        ASSERT_GE(KXIdHashInsert(&hash, Make(id)), 0);
    for (uint32_t id = 1; id <= 10; id += 2)
        KXIdHashRemove(&hash, objects[id - 1].get());
    EXPECT_EQ(hash.removedCount, 5u);
    uint32_t index = hash.capacityIndex;
    // Asking for 0 more rebuilds at the same capacity. The five objects left would fit in 7, but
    // the set does not shrink; only the markers go.
    ASSERT_TRUE(KXIdHashResize(&hash, 0));
    EXPECT_EQ(hash.capacityIndex, index);
    EXPECT_EQ(hash.removedCount, 0u);
    for (uint32_t i = 0; i < KXIdHashCapacity(&hash); i++)
        EXPECT_NE(hash.slots[i], KXIdHashRemovedMarker());
    for (uint32_t id = 2; id <= 10; id += 2)
        EXPECT_EQ(KXIdHashFind(&hash, id), objects[id - 1].get());
    // n picks the smallest capacity whose limit holds count + n.
    ASSERT_TRUE(KXIdHashResize(&hash, 20));
    EXPECT_EQ(KXIdHashCapacity(&hash), 41u);
}

TEST_F(IdHashTest, FreeingTheSlotsUnregistersObjects)
{
    KXObject *o = Make(5);
    ASSERT_GE(KXIdHashInsert(&hash, o), 0);
    // TearDown frees the slots once more, so a second call on an already freed set has to work.
    KXIdHashFreeSlots(&hash);
    EXPECT_FALSE(Registered(o));
    EXPECT_EQ(KXIdHashFind(&hash, 5), nullptr);
    EXPECT_EQ(hash.count, 0u);
}

}  // namespace
