// Lock utilities and the message queue: scoped locks, counters that hold their owner, state waits and the worker queue.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/tests/FrameTestSupport.h"
#include "Software/Messaging/LockUtilities.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "Software/Messaging/orvaneDriverPlugInMessageQueue.h"

using namespace std::chrono_literals;

namespace {
size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}
}  // namespace

TEST(lockWrapper, NullReportsEinvalAndLockedMutexIsHeldForScope) {
    int result = 0;
    { lockWrapper none(static_cast<pthread_mutex_t*>(nullptr), &result); }
    EXPECT_EQ(result, 22);

    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    {
        lockWrapper held(m, &result);
        EXPECT_EQ(result, 0);
        std::thread other([&] { EXPECT_EQ(pthread_mutex_trylock(&m), EBUSY); });
        other.join();
    }
    std::thread after([&] {
        EXPECT_EQ(pthread_mutex_trylock(&m), 0);
        pthread_mutex_unlock(&m);
    });
    after.join();
    pthread_mutex_destroy(&m);
}

TEST(UnLockAndDestroyMutex, GivesUpOnMutexHeldByAnotherThread) {
#if defined(__SANITIZE_THREAD__)
    // The unlock attempt on another thread's mutex is this case's point, and exactly what the
    // thread sanitizer reports; the plain and address-sanitizer runs cover it.
    GTEST_SKIP();
#endif
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_t m;
    pthread_mutex_init(&m, &attr);
    pthread_mutexattr_destroy(&attr);
    std::atomic<bool> locked{false}, release{false};
    std::thread holder([&] {
        pthread_mutex_lock(&m);
        locked = true;
        while (!release) std::this_thread::sleep_for(1ms);
        pthread_mutex_unlock(&m);
    });
    while (!locked) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(UnLockAndDestroyMutex(&m, 2000), 1);
    // Given up without taking the mutex from its holder.
    EXPECT_EQ(pthread_mutex_trylock(&m), EBUSY);
    release = true;
    holder.join();
    EXPECT_EQ(UnLockAndDestroyMutex(&m, 2000), 0);
    EXPECT_EQ(UnLockAndDestroyMutex(nullptr, 2000), 1);
}

TEST(lockedCounter, DestructorWaitsUntilCountIsZero) {
    auto* counter = new lockedCounter;
    ASSERT_FALSE(counter->inc());
    ASSERT_FALSE(counter->inc());
    std::atomic<bool> destroyed{false};
    std::atomic<int> decsBeforeDestroyed{-1};
    std::atomic<int> decs{0};
    std::thread owner([&] {
        delete counter;
        decsBeforeDestroyed = decs.load();
        destroyed = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(destroyed);
    ++decs;
    ASSERT_FALSE(counter->dec());
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(destroyed);
    ++decs;
    ASSERT_FALSE(counter->dec());
    owner.join();
    EXPECT_EQ(decsBeforeDestroyed.load(), 2);
}

TEST(lockedCounter, CopyTakesCountAndWrapperRaisesForItsScope) {
    lockedCounter c;
    lockedCounter* holder = &c;
    {
        lockedCounterWrapper guard(&holder);
        EXPECT_EQ(c.count(), 1);
        lockedCounterWrapper copy(guard);  // copies the holder only
        EXPECT_EQ(c.count(), 1);
        lockedCounter snapshot(c);
        EXPECT_EQ(snapshot.count(), 1);
        (void)snapshot.dec();
    }
    EXPECT_EQ(c.count(), 0);
    lockedCounter* none = nullptr;
    { lockedCounterWrapper guard(&none); }
    { lockedCounterWrapper guard(nullptr); }
}

TEST(waitWrapper, ConditionalSetAndWaits) {
    waitWrapper w(0, "state");
    EXPECT_STREQ(w.name(), "state");
    w.setstate(2, 1);
    EXPECT_TRUE(w.compare(0));  // expected 1, found 0: nothing changes

    w.setstate(1);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        w.waitForState(2, true);
        woke = true;
    });
    std::this_thread::sleep_for(10ms);
    w.setstate(2, 1);
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_TRUE(w.compare(2));

    waitWrapper five(5, nullptr);
    EXPECT_EQ(five.waitForState(3, false), 0);     // differs already
    EXPECT_EQ(five.waitForState(3, true, 7), 0);   // not 7 on entry: no wait
    std::string longName(400, 'n');
    waitWrapper named(0, longName.c_str());
    EXPECT_EQ(std::string(named.name()).size(), 255u);
}

namespace {
std::atomic<int> g_Deleted{0};
class CountedMessage : public OrvaneDriverPlugInPropertyChangeMessage {
public:
    explicit CountedMessage(unsigned int channel) : OrvaneDriverPlugInPropertyChangeMessage(1, 1, channel, false, false) {}
    ~CountedMessage() override { ++g_Deleted; }
};
unsigned int channelOf(OrvaneDriverPlugInMessage* m) {
    return static_cast<OrvaneDriverPlugInPropertyChangeMessage*>(m)->GetChannel();
}
}  // namespace

TEST(orvaneDriverPlugInMessageQueue, FifoOrderTimeOutAndShutdown) {
    orvaneDriverPlugInMessageQueue q;
    for (unsigned int c = 1; c <= 3; ++c) (void)q.AddMessage(std::make_unique<CountedMessage>(c));
    for (unsigned int c = 1; c <= 3; ++c) {
        std::unique_ptr<OrvaneDriverPlugInMessage> m = q.WaitForNextMessageInList();
        ASSERT_NE(m.get(), nullptr);
        EXPECT_EQ(channelOf(m.get()), c);
    }
    EXPECT_EQ(q.WaitForNextMessageInList().get(), nullptr);  // nothing arrives: null after the wait slice

    (void)q.AddMessage(std::make_unique<CountedMessage>(9));
    g_Deleted = 0;
    q.waitForShutDown();
    EXPECT_EQ(g_Deleted.load(), 1);  // what was queued is freed
    (void)q.AddMessage(std::make_unique<CountedMessage>(10));
    EXPECT_EQ(g_Deleted.load(), 2);  // refused after shutdown, and freed
    EXPECT_EQ(q.WaitForNextMessageInList().get(), nullptr);
}

// A full queue refuses and frees what it is given; taking one makes room again.
TEST(orvaneDriverPlugInMessageQueue, RefusesPastItsCapacity) {
    orvaneDriverPlugInMessageQueue q(2);
    g_Deleted = 0;
    EXPECT_TRUE(q.AddMessage(std::make_unique<CountedMessage>(1)));
    EXPECT_TRUE(q.AddMessage(std::make_unique<CountedMessage>(2)));
    EXPECT_FALSE(q.AddMessage(std::make_unique<CountedMessage>(3)));
    EXPECT_EQ(g_Deleted.load(), 1);
    (void)q.WaitForNextMessageInList();  // and dropped
    EXPECT_TRUE(q.AddMessage(std::make_unique<CountedMessage>(4)));
    std::unique_ptr<OrvaneDriverPlugInMessage> m = q.WaitForNextMessageInList();
    ASSERT_NE(m.get(), nullptr);
    EXPECT_EQ(channelOf(m.get()), 2u);
    q.waitForShutDown();
}

// The waiters' slice is far longer than the test may take, so only the shutdown's wake-up can
// end their waits.
TEST(orvaneDriverPlugInMessageQueue, ShutdownWakesEveryWaiter) {
    orvaneDriverPlugInMessageQueue q(orvaneDriverPlugInMessageQueue::kUnbounded, std::chrono::hours(1));
    std::atomic<int> woke{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&] {
            EXPECT_EQ(q.WaitForNextMessageInList().get(), nullptr);
            ++woke;
        });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (q.waiting() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(q.waiting(), 3);
    q.waitForShutDown();
    while (woke < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // Unwoken waiters would hang the joins: fail here instead, before the process ends.
    if (woke < 3) {
        ADD_FAILURE() << "only " << woke << " of 3 waiters woke";
        std::fflush(stdout);
        std::_Exit(1);
    }
    for (auto& w : workers) w.join();
}

// Messages added under a batched wake reach waiting takers of every queue added to once the batch
// ends (a nested batch wakes at its own end), in order. The slice is an hour: a wake
// that went missing hangs the test instead of passing after a time-out.
TEST(orvaneDriverPlugInMessageQueue, BatchedWakeWakesEachQueuesTakersWhenItEnds) {
    orvaneDriverPlugInMessageQueue a(orvaneDriverPlugInMessageQueue::kUnbounded, std::chrono::hours(1));
    orvaneDriverPlugInMessageQueue b(orvaneDriverPlugInMessageQueue::kUnbounded, std::chrono::hours(1));
    std::vector<unsigned int> fromA, fromB;
    std::atomic<int> done{0};
    auto take = [&](orvaneDriverPlugInMessageQueue& q, std::vector<unsigned int>& into, size_t count) {
        while (into.size() < count) {
            std::unique_ptr<OrvaneDriverPlugInMessage> m = q.WaitForNextMessageInList();
            if (!m) break;
            into.push_back(channelOf(m.get()));
        }
        ++done;
    };
    std::thread takerA(take, std::ref(a), std::ref(fromA), 3), takerB(take, std::ref(b), std::ref(fromB), 1);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((a.waiting() < 1 || b.waiting() < 1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    {
        orvaneDriverPlugInMessageQueue::BatchedWake outer;
        EXPECT_TRUE(a.AddMessage(std::make_unique<CountedMessage>(1)));
        {
            orvaneDriverPlugInMessageQueue::BatchedWake inner;
            EXPECT_TRUE(a.AddMessage(std::make_unique<CountedMessage>(2)));
            EXPECT_TRUE(b.AddMessage(std::make_unique<CountedMessage>(7)));
        }
        EXPECT_TRUE(a.AddMessage(std::make_unique<CountedMessage>(3)));
    }
    while (done < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    if (done < 2) {
        ADD_FAILURE() << "a taker was not woken";
        std::fflush(stdout);
        std::_Exit(1);
    }
    takerA.join();
    takerB.join();
    EXPECT_EQ(fromA, (std::vector<unsigned int>{1, 2, 3}));
    EXPECT_EQ(fromB, (std::vector<unsigned int>{7}));
    a.waitForShutDown();
    b.waitForShutDown();
}

// Two threads hand messages back and forth through two queues, one at a time, so that every
// addition finds its taker asleep or about to sleep: a wake-up lost between a taker's last look
// and its sleep stops the exchange (the slice is an hour) instead of passing after a time-out.
TEST(orvaneDriverPlugInMessageQueue, PingPongLosesNoWakeUp) {
    orvaneDriverPlugInMessageQueue ping(orvaneDriverPlugInMessageQueue::kUnbounded, std::chrono::hours(1));
    orvaneDriverPlugInMessageQueue pong(orvaneDriverPlugInMessageQueue::kUnbounded, std::chrono::hours(1));
    constexpr unsigned int kRounds = 20000;
    std::atomic<unsigned int> returned{0};
    std::atomic<bool> outOfOrder{false};
    std::thread echo([&] {
        for (;;) {
            std::unique_ptr<OrvaneDriverPlugInMessage> m = ping.WaitForNextMessageInList();
            if (!m) return;  // shut down
            const unsigned int c = channelOf(m.get());
            m.reset();
            if (!pong.AddMessage(std::make_unique<CountedMessage>(c))) return;
        }
    });
    std::thread player([&] {
        for (unsigned int k = 0; k < kRounds; ++k) {
            if (!ping.AddMessage(std::make_unique<CountedMessage>(k))) return;
            std::unique_ptr<OrvaneDriverPlugInMessage> m = pong.WaitForNextMessageInList();
            if (!m) return;
            if (channelOf(m.get()) != k) outOfOrder = true;
            ++returned;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (returned < kRounds && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(returned.load(), kRounds) << "the exchange stopped: a wake-up was lost";
    ping.waitForShutDown();  // ends both threads, stuck or not
    pong.waitForShutDown();
    player.join();
    echo.join();
    EXPECT_FALSE(outOfOrder);
}

TEST(orvaneDriverPlugInMessageQueue, DestroyingUnshutQueueReportsOnceAndFreesMessages) {
    frametest::DebugPrinting debug(true);
    g_Deleted = 0;
    ::testing::internal::CaptureStdout();
    {
        orvaneDriverPlugInMessageQueue q;
        (void)q.AddMessage(std::make_unique<CountedMessage>(1));
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "FATAL ERROR ~orvaneDriverPlugInMessageQueue"), 1u);
    EXPECT_EQ(g_Deleted.load(), 1);
}
