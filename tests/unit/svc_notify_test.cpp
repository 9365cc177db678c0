/*
 * Tests a queue that carries callbacks from any thread to the main thread. A post puts a callback
 * and its user pointer in an immediate or a safe-point list and raises a descriptor that can be
 * polled; a dispatch on the main thread runs what is waiting and lowers it. The callbacks here
 * write the id they were given into the log that g_log points to, so g_log has to be set before
 * anything is dispatched. Initializing comes first, on the thread that is to be the main one, and
 * finalizing ends the queue's life.
 */
#include "services/svc_notify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the callbacks saw: the order they ran in, the thread they ran on and
// the cancelled flags.
struct Log {
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    // Filled by RecordCancellable alone, so its indexes need not line up with those of order and
    // threads.
    std::vector<int> cancelled;
};

// A callback receives nothing but its user pointer, which carries the Item, so the log has to be
// reached through a global.
Log *g_log = nullptr;

// Posted by address: an Item must stay alive and in place until its callback has run or been
// discarded.
struct Item {
    int id;
};

void Record(void *user)
{
    std::lock_guard<std::mutex> guard(g_log->lock);
    g_log->order.push_back(static_cast<Item *>(user)->id);
    g_log->threads.push_back(std::this_thread::get_id());
}

// The two-argument form that KXNotifyPost also accepts; unlike Record it is told when shutdown
// cancels it.
void RecordCancellable(void *user, int cancelled)
{
    std::lock_guard<std::mutex> guard(g_log->lock);
    g_log->order.push_back(static_cast<Item *>(user)->id);
    g_log->threads.push_back(std::this_thread::get_id());
    g_log->cancelled.push_back(cancelled);
}

// Waits until the wake-up is raised; false after ten seconds.
bool WaitForWake()
{
    // A timeout gives 0 and an error -1, so both count as failure. Nothing is read here, which
    // leaves the wake-up raised for the dispatch that follows.
    struct pollfd ready = {KXNotifyWakeDescriptor(), POLLIN, 0};
    return poll(&ready, 1, 10000) == 1;
}

bool WakeIsRaised()
{
    // A timeout of 0 makes poll look at the descriptor and return at once.
    struct pollfd ready = {KXNotifyWakeDescriptor(), POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
}

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log = &m_log;
        ASSERT_TRUE(KXNotifyInitialize());
    }
    void TearDown() override
    {
        // Finalizing may still run cancelled callbacks, which write through g_log, so the pointer
        // is cleared only afterwards.
        KXNotifyFinalize();
        g_log = nullptr;
    }
    Log m_log;
};

TEST_F(NotifyTest, WorkerPostsRunOnMainThreadInPostingOrder)
{
    Item items[3] = {{1}, {2}, {3}};
    std::thread worker([&] {
        for (Item &item : items)
            EXPECT_TRUE(KXNotifyPost(Record, &item, false, false));
    });
    // Joining first means all three posts are queued before the checks, and the log can be read
    // without its lock because callbacks run on this thread.
    worker.join();
    EXPECT_TRUE(m_log.order.empty()) << "nothing runs before the main thread dispatches";
    EXPECT_TRUE(WakeIsRaised());
    EXPECT_TRUE(KXNotifyDispatch(false));
    EXPECT_EQ(m_log.order, (std::vector<int>{1, 2, 3}));
    for (std::thread::id id : m_log.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_FALSE(WakeIsRaised());
    EXPECT_FALSE(KXNotifyDispatch(true)) << "a second dispatch finds nothing";
}

TEST_F(NotifyTest, MainThreadPosts)
{
    Item queued{1}, inline_{2}, refused{3};
    EXPECT_TRUE(KXNotifyIsMainThread());
    // A non-blocking post is queued, also on the main thread.
    EXPECT_TRUE(KXNotifyPost(Record, &queued, false, false));
    EXPECT_TRUE(m_log.order.empty());
    // A blocking post on the main thread runs at once.
    EXPECT_TRUE(KXNotifyPost(Record, &inline_, true, false));
    EXPECT_EQ(m_log.order, (std::vector<int>{2}));
    // ... unless it asks for the safe-point list: then it is refused.
    EXPECT_FALSE(KXNotifyPost(Record, &refused, true, true));
    // This dispatch also serves the safe-point list, so a 3 missing from the order shows that the
    // refused post was not queued after all.
    EXPECT_TRUE(KXNotifyDispatch(true));
    EXPECT_EQ(m_log.order, (std::vector<int>{2, 1}));
}

TEST_F(NotifyTest, SafePointListRunsOnlyWhenAllowedAndAfterTheImmediateList)
{
    // The safe-point item is posted first, yet the dispatch with false runs just 2 and leaves 1
    // waiting for a dispatch with true.
    Item safe{1}, immediate{2};
    std::thread worker([&] {
        EXPECT_TRUE(KXNotifyPost(Record, &safe, false, true));
        EXPECT_TRUE(KXNotifyPost(Record, &immediate, false, false));
    });
    worker.join();
    EXPECT_TRUE(KXNotifyDispatch(false));
    EXPECT_EQ(m_log.order, (std::vector<int>{2}));
    EXPECT_TRUE(KXNotifyDispatch(true));
    EXPECT_EQ(m_log.order, (std::vector<int>{2, 1}));
}

TEST_F(NotifyTest, BlockingWorkerPostReturnsOnlyAfterTheCallbackRan)
{
    Item item{7};
    std::atomic<bool> returned{false};
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        posted = KXNotifyPost(Record, &item, true, false);
        returned = true;
    });
    // The wake-up tells that the post has reached the queue. Dispatching earlier could find
    // nothing, and the join below would then wait forever for a poster nobody releases.
    ASSERT_TRUE(WaitForWake());
    EXPECT_FALSE(returned.load()) << "the poster waits for the main thread";
    EXPECT_TRUE(KXNotifyDispatch(false));
    worker.join();
    EXPECT_TRUE(posted.load());
    EXPECT_EQ(m_log.order, (std::vector<int>{7}));
    EXPECT_EQ(m_log.threads[0], std::this_thread::get_id());
}

// Several workers post blocking and non-blocking notifications while the
// main thread waits on the wake-up and dispatches; every notification runs
// exactly once, on the main thread, and each worker's run in its order.
TEST_F(NotifyTest, ManyWorkersAgainstTheDispatcher)
{
    // An id is worker * 1000 + post number, so kPosts must stay at or below 1000 for the checks to
    // split it again: 3007 is post 7 of worker 3.
    const int kWorkers = 6;
    const int kPosts = 200;
    std::vector<std::vector<Item>> items(kWorkers);
    for (int w = 0; w < kWorkers; w++) {
        // All items are built before a worker starts, since push_back may move them and the posts
        // hand out their addresses.
        for (int i = 0; i < kPosts; i++)
            items[w].push_back(Item{w * 1000 + i});
    }
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; w++) {
        // The worker number is copied because the loop goes on changing w. Posts 0, 3, 6 and so on
        // block, so each worker repeatedly depends on the dispatcher below.
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPosts; i++)
                EXPECT_TRUE(KXNotifyPost(Record, &items[w][i], (i % 3) == 0, false));
            finished++;
        });
    }
    const size_t total = size_t(kWorkers) * kPosts;
    for (;;) {
        {
            // The guard's own block ends before the dispatch: Record takes the same mutex, and
            // holding it across the dispatch would deadlock.
            std::lock_guard<std::mutex> guard(m_log.lock);
            if (m_log.order.size() == total)
                break;
        }
        // Without this exit the loop would sit in WaitForWake until its timeout, as no worker is
        // left to raise the wake-up.
        if (finished.load() == kWorkers && !WakeIsRaised()) {
            // All posted and nothing pending: the last dispatch took it all.
            KXNotifyDispatch(false);
            std::lock_guard<std::mutex> guard(m_log.lock);
            ASSERT_EQ(m_log.order.size(), total);
            break;
        }
        ASSERT_TRUE(WaitForWake());
        KXNotifyDispatch(false);
    }
    for (std::thread &worker : workers)
        worker.join();
    std::vector<int> next(kWorkers, 0);
    for (size_t i = 0; i < m_log.order.size(); i++) {
        int w = m_log.order[i] / 1000;
        // next[w] is the post number expected from worker w. With the total already matched, an
        // unbroken count from 0 for each worker also rules out lost and repeated callbacks.
        EXPECT_EQ(m_log.order[i] % 1000, next[w]++) << "worker " << w << " out of order";
        EXPECT_EQ(m_log.threads[i], std::this_thread::get_id());
    }
}

TEST_F(NotifyTest, CallbackMayPostAgainAndRunsInTheSameDispatch)
{
    // Static because a member function of a local struct cannot use the automatic variables of the
    // function around it.
    static Item second{2};
    Item first{1};
    struct Chain {
        static void Run(void *user)
        {
            Record(user);
            KXNotifyPost(Record, &second, false, false);
        }
    };
    std::thread worker([&] { KXNotifyPost(Chain::Run, &first, false, false); });
    worker.join();
    EXPECT_TRUE(KXNotifyDispatch(false));
    EXPECT_EQ(m_log.order, (std::vector<int>{1, 2}));
}

TEST_F(NotifyTest, WakeMainInterruptsTheWaitAndOnlyTheMainThreadIsMain)
{
    EXPECT_FALSE(WakeIsRaised());
    std::thread other([] {
        KXNotifyWakeMain();
        EXPECT_FALSE(KXNotifyIsMainThread());
        // Called from another thread, it succeeds without making that thread the main one, as the
        // check after the join confirms.
        EXPECT_TRUE(KXNotifyInitialize()) << "a second call changes nothing";
    });
    other.join();
    EXPECT_TRUE(WakeIsRaised());
    EXPECT_TRUE(KXNotifyIsMainThread());
    EXPECT_FALSE(KXNotifyDispatch(true)) << "a wake-up alone runs nothing";
    EXPECT_FALSE(WakeIsRaised()) << "the dispatcher lowers it";
}

// Uses no fixture because it finalizes in the middle and then tests what is left working.
TEST(NotifyShutdownTest, DiscardsQueuedNotificationsAndReleasesBlockedPosters)
{
    Log log;
    g_log = &log;
    ASSERT_TRUE(KXNotifyInitialize());
    Item once{1}, dropped{2}, blocked{3}, late{4};
    std::thread poster([&] {
        EXPECT_TRUE(KXNotifyPost(RecordCancellable, &once, false, false));
        EXPECT_TRUE(KXNotifyPost(Record, &dropped, false, true));
    });
    poster.join();
    std::atomic<bool> released{false};
    std::atomic<bool> result{false};
    std::thread waiter([&] {
        result = KXNotifyPost(Record, &blocked, true, false);
        released = true;
    });
    // Wait until the blocked post is in the list: each post raises the
    // wake-up counter once and nothing dispatches, so three raises in all.
    uint64_t raised = 0;
    while (raised < 3) {
        struct pollfd ready = {KXNotifyWakeDescriptor(), POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 10000), 1);
        uint64_t count = 0;
        ASSERT_EQ(read(KXNotifyWakeDescriptor(), &count, sizeof count), ssize_t(sizeof count));
        // One read can return several raises together, for example 2 and later 1, so the counts
        // are added up.
        raised += count;
    }
    EXPECT_FALSE(released.load());
    // Has to come before the join, since no dispatch will release the waiting poster.
    KXNotifyFinalize();
    waiter.join();
    EXPECT_TRUE(released.load());
    EXPECT_TRUE(result.load()) << "a poster released by shutdown still reports its post";
    // Only the two-argument callback heard of it, once, cancelled.
    EXPECT_EQ(log.order, (std::vector<int>{1}));
    EXPECT_EQ(log.cancelled, (std::vector<int>{1}));
    // After shutdown posts are refused and never run.
    std::thread after([&] { EXPECT_FALSE(KXNotifyPost(Record, &late, false, false)); });
    after.join();
    EXPECT_FALSE(KXNotifyPost(Record, &late, false, false));
    EXPECT_FALSE(KXNotifyDispatch(true));
    EXPECT_EQ(log.order.size(), 1u);
    // The log is a local variable, so the global must not keep pointing to it.
    g_log = nullptr;
}

} // namespace
