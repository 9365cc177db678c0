#include "objects/obj_deletion.h"

#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::set<const void *> destroyed;

// An object that notes its destruction. A new one may take the address of
// one deleted before: it is not gone.
class Probe : public KXObject {
public:
    Probe() { destroyed.erase(this); }
    Probe(const Probe &other) : KXObject(other) { destroyed.erase(this); }
    ~Probe() override { destroyed.insert(this); }
};

bool Gone(const void *object)
{
    return destroyed.count(object) != 0;
}

class DeletionPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        destroyed.clear();
        KXpendingwork = 0;
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXDeletionPoolInitialize());
        outermost = KXcurrentdeletionpool;
    }
    void TearDown() override
    {
        KXDeletionPoolFinalize();
        KXNameTableFinalize();
        KXpendingwork = 0;
    }
    KXDeletionPool *outermost = nullptr;
};

TEST_F(DeletionPoolTest, ObjectsRegisterWithTheCurrentPool)
{
    Probe *a = new Probe;
    EXPECT_EQ(a->deletionPool, outermost);
    EXPECT_EQ(outermost->useCount, 1u);
    Probe *b = new Probe(*a);
    EXPECT_EQ(b->deletionPool, outermost);
    EXPECT_EQ(outermost->useCount, 2u);
    delete a;
    delete b;
    EXPECT_EQ(outermost->useCount, 0u);
}

TEST_F(DeletionPoolTest, DeletedObjectWaitsForTheMainLoopDrain)
{
    Probe *a = new Probe;
    a->ScheduleDelete(false);
    EXPECT_FALSE(Gone(a));
    EXPECT_EQ(a->deletionPool, nullptr);
    EXPECT_EQ(outermost->useCount, 0u);
    EXPECT_NE(KXpendingwork & kKXPendingDeletions, 0u);
    EXPECT_EQ(KXDeletionPoolPendingCount(), 1u);
    KXDeferredWorkRun(kKXPendingDeletions);
    EXPECT_TRUE(Gone(a));
    EXPECT_EQ(KXpendingwork & kKXPendingDeletions, 0u);
    EXPECT_EQ(KXDeletionPoolPendingCount(), 0u);
}

TEST_F(DeletionPoolTest, SchedulingTwiceQueuesOnce)
{
    Probe *a = new Probe;
    a->ScheduleDelete(false);
    a->ScheduleDelete(false);
    EXPECT_EQ(KXDeletionPoolPendingCount(), 1u);
    KXDeletionPoolDrain();
    EXPECT_TRUE(Gone(a));
}

TEST_F(DeletionPoolTest, PartOfItsOwnerIsNotQueued)
{
    Probe *a = new Probe;
    a->ScheduleDelete(true);
    EXPECT_EQ(KXDeletionPoolPendingCount(), 0u);
    EXPECT_EQ(a->deletionPool, outermost);
    delete a;
}

// An object made before a nested wait and deleted inside it outlives the
// wait, and goes when the pool it was made in drains.
TEST_F(DeletionPoolTest, ObjectOutlivesTheNestedWaitItWasDeletedIn)
{
    ASSERT_TRUE(KXDeletionPoolPush(true));  // the main loop's wait
    KXDeletionPool *loop = KXcurrentdeletionpool;
    Probe *a = new Probe;
    ASSERT_TRUE(KXDeletionPoolPush(true));  // a wait inside a handler
    a->ScheduleDelete(false);
    EXPECT_EQ(loop->objects.size(), 1u);
    KXDeletionPoolDrain();
    KXDeletionPoolPop(true);
    EXPECT_EQ(KXcurrentdeletionpool, loop);
    EXPECT_FALSE(Gone(a));
    EXPECT_NE(KXpendingwork & kKXPendingDeletions, 0u);
    KXDeletionPoolPop(true);
    EXPECT_TRUE(Gone(a));
    EXPECT_EQ(KXcurrentdeletionpool, outermost);
}

// A handler of an object deletes the object and then waits with messages:
// neither the push nor the pop of that wait, nor a drain while the handler
// runs, may destroy the object under its own handler.
TEST_F(DeletionPoolTest, NothingIsDestroyedUnderItsRunningHandler)
{
    struct Case {
        bool inLoop;  // the handler runs inside the main loop's wait
    } cases[] = {{true}, {false}};
    for (const Case &c : cases) {
        destroyed.clear();
        if (c.inLoop) {
            ASSERT_TRUE(KXDeletionPoolPush(true));
        }
        Probe *a = new Probe;
        a->handlerDepth = 1;
        a->ScheduleDelete(false);
        ASSERT_TRUE(KXDeletionPoolPush(true));
        EXPECT_FALSE(Gone(a)) << c.inLoop;
        KXDeletionPoolPop(true);
        EXPECT_FALSE(Gone(a)) << c.inLoop;
        KXDeferredWorkRun(kKXPendingDeletions);
        EXPECT_FALSE(Gone(a)) << c.inLoop;
        EXPECT_NE(KXpendingwork & kKXPendingDeletions, 0u) << c.inLoop;
        a->handlerDepth = 0;
        KXDeferredWorkRun(kKXPendingDeletions);
        EXPECT_TRUE(Gone(a)) << c.inLoop;
        if (c.inLoop)
            KXDeletionPoolPop(true);
        EXPECT_EQ(KXcurrentdeletionpool, outermost);
    }
}

TEST_F(DeletionPoolTest, PushDrainsOnlyTheMainLoopPool)
{
    Probe *a = new Probe;
    a->ScheduleDelete(false);
    ASSERT_TRUE(KXDeletionPoolPush(true));
    EXPECT_TRUE(Gone(a));
    Probe *b = new Probe;
    b->ScheduleDelete(false);
    ASSERT_TRUE(KXDeletionPoolPush(true));
    EXPECT_FALSE(Gone(b));
    KXDeletionPoolPop(true);
    EXPECT_FALSE(Gone(b));
    KXDeletionPoolPop(true);
    EXPECT_TRUE(Gone(b));
}

// A pool popped while objects made during it live stays allocated until
// the last of them is scheduled or destroyed.
TEST_F(DeletionPoolTest, PoppedPoolLivesAsLongAsItsObjects)
{
    ASSERT_TRUE(KXDeletionPoolPush(true));
    KXDeletionPool *nested = KXcurrentdeletionpool;
    Probe *a = new Probe;
    Probe *b = new Probe;
    KXDeletionPoolPop(true);
    EXPECT_EQ(a->deletionPool, nested);
    EXPECT_NE(nested->flags & KXdeletionpoolpopped, 0);
    EXPECT_EQ(nested->useCount, 2u);
    EXPECT_EQ(outermost->useCount, 1u);  // the pushed pool's use
    delete a;
    EXPECT_EQ(nested->useCount, 1u);
    EXPECT_EQ(outermost->useCount, 1u);
    // b's pool is popped: b goes to the outer, live pool and the popped
    // record is let go.
    b->ScheduleDelete(false);
    EXPECT_EQ(outermost->useCount, 0u);
    EXPECT_EQ(outermost->objects.size(), 1u);
    EXPECT_NE(KXpendingwork & kKXPendingDeletions, 0u);
    KXDeferredWorkRun(kKXPendingDeletions);
    EXPECT_TRUE(Gone(b));
}

TEST_F(DeletionPoolTest, DisabledPushAndPopDoNothing)
{
    Probe *a = new Probe;
    a->ScheduleDelete(false);
    EXPECT_TRUE(KXDeletionPoolPush(false));
    EXPECT_EQ(KXcurrentdeletionpool, outermost);
    KXDeletionPoolPop(false);
    EXPECT_FALSE(Gone(a));
    KXDeletionPoolDrain();
    EXPECT_TRUE(Gone(a));
}

TEST_F(DeletionPoolTest, OutermostPoolIsNeverPopped)
{
    kxtest::CapturedOutput stderrTaken(2);
    KXDeletionPoolPop(true);
    EXPECT_EQ(stderrTaken.Take(), "DeletionPool: ERROR pop without push\n");
    EXPECT_EQ(KXcurrentdeletionpool, outermost);
}

TEST_F(DeletionPoolTest, FinalizeDestroysWhatIsStillWaiting)
{
    Probe *a = new Probe;
    a->handlerDepth = 1;
    a->ScheduleDelete(false);
    KXDeletionPoolFinalize();
    EXPECT_TRUE(Gone(a));
    ASSERT_TRUE(KXDeletionPoolInitialize());
}

// ---- weak handles

TEST_F(DeletionPoolTest, HandleToADestroyedObjectReadsAsGone)
{
    Probe *a = new Probe;
    KXObjectHandle *h = a->GetHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(a->GetHandle(), h);
    EXPECT_EQ(h->references, 2u);
    EXPECT_EQ(h->Get(), a);
    EXPECT_TRUE(h->Exists());
    a->ScheduleDelete(false);
    EXPECT_TRUE(h->Exists());  // still waiting in the pool
    KXDeletionPoolDrain();
    EXPECT_FALSE(h->Exists());
    EXPECT_EQ(h->Get(), nullptr);
    h->Release();
    h->Release();
}

TEST_F(DeletionPoolTest, DeleteDetachesTheHandle)
{
    Probe *a = new Probe;
    KXObjectHandle *h = a->GetHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(a->Delete());
    EXPECT_FALSE(h->Exists());
    EXPECT_EQ(a->handle, nullptr);
    h->Release();
    delete a;
}

TEST_F(DeletionPoolTest, ReleasedHandleIsForgotten)
{
    Probe *a = new Probe;
    KXObjectHandle *h = a->GetHandle();
    ASSERT_NE(h, nullptr);
    h->Release();
    EXPECT_EQ(a->handle, nullptr);
    KXObjectHandle *again = a->GetHandle();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Get(), a);
    again->Release();
    delete a;
}

}  // namespace
