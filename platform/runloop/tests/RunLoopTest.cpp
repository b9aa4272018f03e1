#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zarn {
namespace {

using namespace std::chrono_literals;

// Generous bound for waits that normally end at once; a hang fails instead of blocking CTest.
constexpr RunLoop::Millis kPatience = 20s;

TEST(RunLoop, PostsFromManyThreadsRunOnceEachInOrderOnTheLoopThread) {
    RunLoop loop;
    constexpr int kThreads = 6, kPosts = 500;
    std::vector<std::vector<int>> seen(kThreads);  // touched only by the loop thread
    std::atomic<int> total{0};
    std::atomic<bool> offThread{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int k = 0; k < kPosts; ++k)
                loop.post([&, t, k] {
                    if (!loop.isLoopThread() || RunLoop::current() != &loop) offThread = true;
                    seen[size_t(t)].push_back(k);
                    ++total;
                });
        });
    EXPECT_TRUE(loop.runUntil([&] { return total == kThreads * kPosts; }, kPatience));
    for (auto& p : posters) p.join();
    loop.drain();  // nothing may be left over
    EXPECT_EQ(total, kThreads * kPosts);
    EXPECT_FALSE(offThread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[size_t(t)].size(), size_t(kPosts));
        for (int k = 0; k < kPosts; ++k) ASSERT_EQ(seen[size_t(t)][size_t(k)], k) << "thread " << t;
    }
    EXPECT_FALSE(loop.isLoopThread());
}

// Each round posts while the loop sleeps (often two posts, which share one wake-up) and waits
// for both to run before the next: a post that counted on a wake already consumed leaves the
// loop asleep, and the round's wait runs out.
TEST(RunLoop, PostsAlwaysWakeALoopThatWentBackToSleep) {
    RunLoop loop;
    std::thread runner([&] { loop.run(); });
    std::mutex m;
    std::condition_variable cv;
    int ran = 0;
    bool lost = false;
    for (int round = 0; round < 5000 && !lost; ++round) {
        const int posts = 1 + round % 2;
        for (int k = 0; k < posts; ++k)
            loop.post([&] {
                std::lock_guard<std::mutex> g(m);
                ++ran;
                cv.notify_all();
            });
        std::unique_lock<std::mutex> g(m);
        lost = !cv.wait_for(g, kPatience, [&] { return ran == posts; });
        ran = 0;
    }
    EXPECT_FALSE(lost) << "a post did not wake the loop";
    loop.stop();
    runner.join();
}

TEST(RunLoop, TimersFireRepeatAndCancel) {
    RunLoop loop;
    int oneShot = 0, repeats = 0, cancelledBefore = 0;
    loop.addTimer(1ms, false, [&] { ++oneShot; });
    RunLoop::TimerId never = loop.addTimer(5ms, false, [&] { ++cancelledBefore; });
    loop.cancelTimer(never);
    RunLoop::TimerId rep = 0;
    rep = loop.addTimer(1ms, true, [&] {
        if (++repeats == 3) loop.cancelTimer(rep);  // cancelling itself from its own task
    });
    EXPECT_TRUE(loop.runUntil([&] { return repeats == 3 && oneShot == 1; }, kPatience));
    // Give cancelled and one-shot timers the chance to misfire.
    loop.runFor(30ms);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(cancelledBefore, 0);

    // A timer cancelled by another timer's task in the same round does not fire. The canceller is
    // added first, so that it is due first however long the thread takes between the two adds.
    int victim = 0;
    RunLoop::TimerId v = 0;
    loop.addTimer(1ms, false, [&] { loop.cancelTimer(v); });
    v = loop.addTimer(2ms, false, [&] { ++victim; });
    loop.runFor(40ms);
    EXPECT_EQ(victim, 0);
}

TEST(RunLoop, CancelFromAnotherThreadWaitsForTheRunningCall) {
    // A canceller that frees what the timer's task uses must find the task finished, also when the
    // loop took the task just before the cancel.
    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "repeating" : "one-shot");
        auto loop = std::make_unique<RunLoop>();
        std::mutex m;
        std::condition_variable cv;
        bool started = false, gateOpen = false;
        std::atomic<bool> finished{false};
        std::atomic<int> calls{0};
        const RunLoop::TimerId id = loop->addTimer(1ms, repeat, [&] {
            ++calls;
            std::unique_lock<std::mutex> l(m);
            started = true;
            cv.notify_all();
            cv.wait_for(l, kPatience, [&] { return gateOpen; });
            finished = true;
        });
        std::thread runner([&] { loop->run(); });
        {
            std::unique_lock<std::mutex> l(m);
            ASSERT_TRUE(cv.wait_for(l, kPatience, [&] { return started; }));
        }
        std::atomic<bool> finishedWhenCancelReturned{false};
        std::thread canceller([&] {
            loop->cancelTimer(id);
            finishedWhenCancelReturned = finished.load();
        });
        std::this_thread::sleep_for(20ms);  // let the cancel reach the loop while the call runs
        {
            std::lock_guard<std::mutex> l(m);
            gateOpen = true;
            cv.notify_all();
        }
        canceller.join();
        EXPECT_TRUE(finishedWhenCancelReturned);
        const int callsAtCancel = calls.load();
        std::this_thread::sleep_for(20ms);  // a repeating timer would have fired again by now
        EXPECT_EQ(calls.load(), callsAtCancel);
        loop->stop();
        runner.join();
    }
}

TEST(RunLoop, StopFromAnotherThreadWakesAWaitingRun) {
    RunLoop loop;
    std::atomic<bool> running{false};
    loop.post([&] { running = true; });
    std::thread stopper([&] {
        while (!running) std::this_thread::yield();
        std::this_thread::sleep_for(10ms);  // let run() go to sleep in poll
        loop.stop();
    });
    // The timer is only a safety net: the test fails if it, not the stop, ends the run.
    bool timedOut = false;
    loop.addTimer(kPatience, false, [&] {
        timedOut = true;
        loop.stop();
    });
    loop.run();
    stopper.join();
    EXPECT_TRUE(running);
    EXPECT_FALSE(timedOut);

    // A stop before run() makes the next run return at once, and only that one.
    EXPECT_FALSE(loop.stopPending());
    loop.stop();
    EXPECT_TRUE(loop.stopPending());
    int ran = 0;
    loop.post([&] { ++ran; });
    loop.run();
    EXPECT_FALSE(loop.stopPending());
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(loop.runFor(20ms));  // times out: the earlier stop was consumed
    EXPECT_EQ(ran, 1);
}

RunLoop* g_signalLoop = nullptr;
void onSigTerm(int) { g_signalLoop->stopFromSignal(); }

TEST(RunLoop, SigTermHandlerStopsRun) {
    RunLoop loop;
    g_signalLoop = &loop;
    struct sigaction sa {}, old{};
    sa.sa_handler = onSigTerm;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &sa, &old), 0);
    bool timedOut = false;
    loop.addTimer(kPatience, false, [&] {
        timedOut = true;
        loop.stop();
    });
    // Sent from another thread once the loop is waiting; the handler may run on any thread.
    loop.addTimer(5ms, false, [] {
        std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
    });
    loop.run();
    sigaction(SIGTERM, &old, nullptr);
    EXPECT_FALSE(timedOut);
}

TEST(RunLoop, PostAndWaitRunsOnTheLoopAndInlineOnItsOwnThread) {
    auto loop = std::make_unique<RunLoop>();
    std::thread runner([&] { loop->run(); });
    std::thread::id ranOn;
    int value = 0;
    ASSERT_TRUE(loop->postAndWait([&] {
        ranOn = std::this_thread::get_id();
        // Inline: a nested postAndWait on the loop thread must not deadlock.
        EXPECT_TRUE(loop->postAndWait([&] { value = 42; }));
    }));
    EXPECT_EQ(ranOn, runner.get_id());
    EXPECT_EQ(value, 42);  // visible at once: postAndWait returned after the task
    loop->stop();
    runner.join();

    // A loop destroyed with the task still queued releases the waiter with false.
    std::atomic<bool> result{true};
    bool ranLate = false;
    RunLoop* raw = loop.get();
    std::thread waiter([&] { result = raw->postAndWait([&] { ranLate = true; }); });
    while (raw->pendingTasks() == 0) std::this_thread::yield();
    loop.reset();  // never run again
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(ranLate);
}

TEST(RunLoop, ReadSourceRunsWhileReadableAndNotAfterRemoval) {
    RunLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::string got;
    RunLoop::SourceId id = loop.addReadSource(fds[0], [&] {
        char buf[2];  // small reads: the source must fire again while bytes remain
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, size_t(n));
    });
    ASSERT_EQ(::write(fds[1], "hello", 5), 5);
    EXPECT_TRUE(loop.runUntil([&] { return got == "hello"; }, kPatience));
    loop.removeSource(id);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    loop.runFor(20ms);
    EXPECT_EQ(got, "hello");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(RunLoop, ThrowingTaskDoesNotEndTheLoop) {
    RunLoop loop;
    bool after = false;
    loop.post([] { throw std::runtime_error("boom"); });
    loop.post([&] { after = true; });
    EXPECT_TRUE(loop.runUntil([&] { return after; }, kPatience));
}

TEST(MainQueue, DispatcherReplacesTheDestinationAndPostAndWaitWaits) {
    RunLoop other;
    std::thread otherThread;
    MainQueue::setDispatcher([&](RunLoop::Task t) { other.post(std::move(t)); },
                             [&] { return other.isLoopThread(); });
    otherThread = std::thread([&] { other.run(); });
    bool onOther = false;
    std::thread client([&] { MainQueue::postAndWait([&] { onOther = other.isLoopThread(); }); });
    client.join();
    EXPECT_TRUE(onOther);
    other.stop();
    otherThread.join();
    MainQueue::setDispatcher(nullptr, nullptr);

    // Default: the main loop. This test runs on the process's first thread, which counts as main
    // before anyone runs the main loop, so postAndWait runs inline.
    EXPECT_TRUE(MainQueue::isMainThread());
    int inlineRan = 0;
    MainQueue::postAndWait([&] { ++inlineRan; });
    EXPECT_EQ(inlineRan, 1);
    bool posted = false;
    MainQueue::post([&] { posted = RunLoop::main().isLoopThread(); });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return posted; }, kPatience));
    std::thread([] { EXPECT_FALSE(MainQueue::isMainThread()); }).join();

    // Once another thread runs the main loop, that thread is main and this one is not.
    std::atomic<bool> runnerIsMain{false};
    std::thread runner([&] {
        RunLoop::main().runUntil(
            [&] {
                if (MainQueue::isMainThread()) runnerIsMain = true;
                return runnerIsMain.load();
            },
            kPatience);
    });
    // Posts wake the loop so the predicate is checked; the test thread waits for its answer.
    while (!runnerIsMain) {
        MainQueue::post([] {});
        std::this_thread::sleep_for(1ms);
    }
    runner.join();
    EXPECT_TRUE(runnerIsMain);
}

}  // namespace
}  // namespace zarn
