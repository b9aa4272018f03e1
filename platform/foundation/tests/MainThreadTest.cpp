/*
 * Checks how work reaches the main thread, first as single tasks that a worker may wait for, then
 * as batches gathered by the coalescing inbox. The test thread plays main, so a queued task runs
 * only when the test runs or drains the loop; until then a waiting worker stays blocked. Many
 * tests use this by letting posts pile up, looking at the queue, and only then running the loop or
 * stopping it. Results written by a worker are read after its join, which makes plain variables
 * enough for them.
 */
#include "platform/foundation/CoalescingInbox.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/MainThread.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zarn::kit {
namespace {

using namespace std::chrono_literals;
constexpr RunLoop::Millis kPatience = 20s;

// The test's thread is the main thread; RunLoop::main() is its queue. Each test leaves the queue
// empty and accepting work.
class MainThreadTest : public ::testing::Test {
protected:
    // Undoes what a test may have left behind: a stop, queued tasks and a replaced dispatcher. The
    // restart comes first, so that the queue takes work again for the next test.
    ~MainThreadTest() override {
        MainThread::restartForTesting();
        RunLoop::main().drain();
        MainQueue::setDispatcher(nullptr, nullptr);
    }
    static bool runMainUntil(const std::function<bool()>& pred) { return RunLoop::main().runUntil(pred, kPatience); }
    // Polls without running the loop, so the posted tasks stay queued and their callers stay
    // blocked. It gives up with false after kPatience instead of hanging the run.
    static bool waitForPosts(size_t n) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (RunLoop::main().pendingTasks() < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

TEST_F(MainThreadTest, PerformAndWaitRunsInlineOnMain) {
    ASSERT_TRUE(MainThread::isMainThread());
    bool ran = false;
    // The call must not queue anything here: main would wait for a task that only main itself can
    // run.
    EXPECT_EQ(MainThread::performAndWait([&] { ran = true; }), MainThread::PerformResult::Ran);
    EXPECT_TRUE(ran);
    EXPECT_EQ(RunLoop::main().pendingTasks(), 0u);
}

TEST_F(MainThreadTest, PerformAndWaitBlocksAWorkerUntilMainRanIt) {
    std::atomic<bool> ran{false}, ranOnMain{false}, workerReturned{false};
    std::optional<MainThread::PerformResult> result;
    std::thread worker([&] {
        EXPECT_FALSE(MainThread::isMainThread());
        result = MainThread::performAndWait([&] {
            ranOnMain = MainThread::isMainThread();
            ran = true;
        });
        workerReturned = true;
    });
    ASSERT_TRUE(waitForPosts(1));
    std::this_thread::sleep_for(20ms);  // a worker that did not wait would return meanwhile
    EXPECT_FALSE(workerReturned);
    // The loop is run only until the task has set its flag. The worker may still be on its way
    // back then, so its result is read after the join.
    EXPECT_TRUE(runMainUntil([&] { return ran.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(result, MainThread::PerformResult::Ran);
}

TEST_F(MainThreadTest, TheHandOffRunsInANestedLoopAndAThrowCountsAsRan) {
    LogCapture log(true);
    bool taskRan = false, nestedDone = false;
    std::optional<MainThread::PerformResult> result;
    // A modal session: main is inside a task, running the loop again.
    MainThread::post([&] { nestedDone = runMainUntil([&] { return taskRan; }); });
    // The worker's task can only run inside the nested loop, because the outer task does not
    // return until taskRan is set. If nested loops did not serve the hand-off, both sides would
    // wait for each other.
    std::thread worker([&] {
        result = MainThread::performAndWait([&] {
            taskRan = true;
            throw std::runtime_error("model gone");
        });
    });
    EXPECT_TRUE(runMainUntil([&] { return nestedDone; }));
    worker.join();
    // The exception stays on the main side, where it is logged. The waiter learns only that its
    // task was started and is over, which is why the result is Ran and not Stopped.
    EXPECT_EQ(result, MainThread::PerformResult::Ran);
    EXPECT_TRUE(log.contains("model gone"));
}

TEST_F(MainThreadTest, StopReleasesEveryWaiterAndRefusesNewWork) {
    constexpr int kWorkers = 4;
    std::atomic<int> ran{0}, stopped{0};
    std::vector<std::thread> workers;
    for (int k = 0; k < kWorkers; ++k)
        workers.emplace_back([&] {
            if (MainThread::performAndWait([&] { ++ran; }) == MainThread::PerformResult::Stopped) ++stopped;
        });
    ASSERT_TRUE(waitForPosts(kWorkers));
    MainThread::stop();  // main never runs the loop: without the stop path the joins would hang
    for (auto& w : workers) w.join();
    // Every worker made one call and was released by the stop, so the count equals the number of
    // workers. The drain that follows shows that their tasks do not run later, after the callers
    // were told Stopped.
    EXPECT_EQ(stopped, kWorkers);
    RunLoop::main().drain();
    EXPECT_EQ(ran, 0);  // released tasks are discarded

    bool late = false;
    EXPECT_EQ(MainThread::performAndWait([&] { late = true; }), MainThread::PerformResult::Stopped);
    MainThread::post([&] { late = true; });
    // After a stop a worker must be refused at once. Main is blocked in join() here and could not
    // run the task, so a call that waited would never end.
    std::thread([&] { (void)MainThread::performAndWait([&] { late = true; }); }).join();
    RunLoop::main().drain();
    EXPECT_FALSE(late);
}

TEST_F(MainThreadTest, ATaskItsQueueDropsReleasesItsWaiter) {
    // The dispatcher takes the task by value and ignores it, so the task is destroyed without
    // being called. That destruction alone has to wake the waiter, since main never sees the task.
    MainQueue::setDispatcher([](RunLoop::Task) {}, [] { return false; });  // a queue that is going away
    std::optional<MainThread::PerformResult> result;
    std::thread([&] { result = MainThread::performAndWait([] {}); }).join();
    EXPECT_EQ(result, MainThread::PerformResult::Stopped);
}

TEST_F(MainThreadTest, ManyWaitersWhileMainRunsAndStopsHalfWay) {
    constexpr int kWorkers = 6, kCalls = 200;
    std::atomic<int> executed{0}, ran{0}, stopped{0}, finished{0};
    std::vector<std::thread> workers;
    for (int k = 0; k < kWorkers; ++k)
        workers.emplace_back([&] {
            for (int c = 0; c < kCalls; ++c) {
                if (MainThread::performAndWait([&] { ++executed; }) == MainThread::PerformResult::Ran)
                    ++ran;
                else
                    ++stopped;
            }
            ++finished;
        });
    // With 6 workers of 200 calls, main serves tasks until at least 600 of the 1200 have reported
    // Ran, then stops while the workers are still calling.
    EXPECT_TRUE(runMainUntil([&] { return ran >= kWorkers * kCalls / 2; }));
    MainThread::stop();
    for (auto& w : workers) w.join();
    RunLoop::main().drain();
    EXPECT_EQ(finished, kWorkers);
    EXPECT_EQ(ran + stopped, kWorkers * kCalls);
    // executed is counted inside the task and ran by the caller. A task that ran after its caller
    // was told Stopped, or a Ran without a run, would make the two differ.
    EXPECT_EQ(executed, ran);  // every task ran exactly when its caller was told so
    EXPECT_GT(stopped, 0);
}

using Inbox = CoalescingInbox<std::pair<int, int>, std::string>;

TEST_F(MainThreadTest, InboxKeepsTheNewestPayloadPerKeyInFirstPostOrder) {
    std::vector<std::pair<std::pair<int, int>, std::string>> got;
    Inbox inbox([&](const std::pair<int, int>& k, std::string&& v) { got.emplace_back(k, std::move(v)); });
    inbox.post({1, 7}, "a1");
    inbox.post({2, 7}, "b1");
    inbox.post({1, 7}, "a2");
    inbox.post({1, 8}, "c1");
    inbox.post({2, 7}, "b2");
    // Five posts cover three keys. "a2" and "b2" replace the older payloads but keep their keys'
    // places, so the order stays {1,7}, {2,7}, {1,8}.
    EXPECT_EQ(inbox.pending(), 3u);
    EXPECT_EQ(RunLoop::main().pendingTasks(), 1u);  // one main-queue task per batch
    EXPECT_TRUE(runMainUntil([&] { return got.size() == 3; }));
    using E = std::pair<std::pair<int, int>, std::string>;
    EXPECT_EQ(got, (std::vector<E>{{{1, 7}, "a2"}, {{2, 7}, "b2"}, {{1, 8}, "c1"}}));

    // A post made while a batch is delivered goes into the next batch.
    got.clear();
    Inbox* self = &inbox;
    Inbox chained([&](const std::pair<int, int>& k, std::string&& v) {
        got.emplace_back(k, v);
        if (v == "first") self->post({9, 9}, "from the handler");
    });
    // The handler holds self by reference, so pointing it at chained before the first post is
    // enough to make the handler post into its own inbox.
    self = &chained;
    chained.post({0, 0}, "first");
    EXPECT_TRUE(runMainUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got.back().second, "from the handler");
}

TEST_F(MainThreadTest, InboxFromManyThreadsEndsWithEachKeysLastPayload) {
    constexpr int kThreads = 4, kPosts = 2000;
    std::map<std::pair<int, int>, std::string> last;
    // The counter and the map need no lock: the handler runs on the main thread, and the posting
    // threads never touch them.
    int deliveries = 0;
    Inbox inbox([&](const std::pair<int, int>& k, std::string&& v) {
        last[k] = std::move(v);
        ++deliveries;
    });
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The thread number is part of the key, so a key has a single poster and its last
            // payload is well defined. k % 3 gives three keys per thread.
            for (int k = 0; k < kPosts; ++k) inbox.post({t, k % 3}, std::to_string(k));
            ++done;
        });
    for (auto& th : threads) th.join();  // posting never waits for main
    EXPECT_EQ(done, kThreads);
    EXPECT_TRUE(runMainUntil([&] { return inbox.pending() == 0; }));
    RunLoop::main().drain();
    ASSERT_EQ(last.size(), size_t(kThreads * 3));
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < 3; ++r) {
            const std::pair<int, int> key{t, r};
            // The subtraction steps back from the last post to the nearest k of the right
            // remainder. With 2000 posts the last k is 1999: r = 0 gives 1998, r = 1 gives 1999
            // and r = 2 gives 1997.
            const int newest = kPosts - 1 - (kPosts - 1 - r) % 3;  // the last k with k % 3 == r
            EXPECT_EQ(last[key], std::to_string(newest)) << t << "," << r;
        }
    EXPECT_LT(deliveries, kThreads * kPosts);  // coalesced, not one per post
}

TEST_F(MainThreadTest, ADestroyedInboxDeliversNothingMore) {
    int delivered = 0;
    {
        Inbox inbox([&](const std::pair<int, int>&, std::string&&) { ++delivered; });
        inbox.post({1, 1}, "x");
    }
    RunLoop::main().drain();  // its scheduled task finds it gone
    EXPECT_EQ(delivered, 0);

    // Declared before it is filled, so that the handler can reach the pointer and reset it. Both
    // posts are in one batch: "x" is delivered and destroys the inbox, "y" is dropped, and the
    // count ends at 1.
    std::unique_ptr<Inbox> owned;
    owned = std::make_unique<Inbox>([&](const std::pair<int, int>&, std::string&&) {
        ++delivered;
        owned.reset();  // the handler destroys its inbox: the rest of the batch is dropped
    });
    owned->post({1, 1}, "x");
    owned->post({2, 2}, "y");
    RunLoop::main().drain();
    EXPECT_EQ(delivered, 1);
}

}  // namespace
}  // namespace zarn::kit
