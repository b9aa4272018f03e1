// The contract every LoopBackend keeps, as a typed test suite. A backend's test file defines a
// traits class and instantiates the suite:
//
//   struct MyTraits {
//       LoopBackend& backend();
//       bool runUntil(const std::function<bool()>& pred, double maxSeconds);  // runs the loop
//       void stall(double seconds);   // called on the loop thread: the loop is busy that long
//   };
//   namespace zarn::kit::contract {
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, LoopBackendContract, ::testing::Types<MyTraits>);
//   }
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/LoopBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zarn::kit::contract {

// Bounds a hang; a working backend is done long before.
inline constexpr double kPatience = 20.0;

template <class Traits>
class LoopBackendContract : public ::testing::Test {
protected:
    Traits traits;
    LoopBackend& backend() { return traits.backend(); }
    bool runUntil(const std::function<bool()>& pred) { return traits.runUntil(pred, kPatience); }
    // Lets the loop run for about `seconds` (nothing is expected to end it).
    void idle(double seconds) { traits.runUntil([] { return false; }, seconds); }
};

TYPED_TEST_SUITE_P(LoopBackendContract);

TYPED_TEST_P(LoopBackendContract, PostsRunOnceEachInOrderOnTheLoopThread) {
    const auto loopThread = std::this_thread::get_id();
    std::vector<std::string> seen;
    std::atomic<bool> offThread{false};
    auto record = [&](std::string what) {
        return [&, what] {
            if (std::this_thread::get_id() != loopThread) offThread = true;
            seen.push_back(what);
        };
    };
    this->backend().post(record("a"));
    this->backend().post([&, record] {
        record("b")();
        this->backend().post(record("d"));  // posted by a task: after what was queued before it
    });
    this->backend().post(record("c"));
    std::thread other([&] {
        for (int k = 0; k < 50; ++k) this->backend().post(record("t" + std::to_string(k)));
    });
    other.join();
    ASSERT_TRUE(this->runUntil([&] { return seen.size() == 54; }));
    EXPECT_FALSE(offThread);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 3), (std::vector<std::string>{"a", "b", "c"}));
    std::vector<std::string> fromThread;
    for (auto& s : seen)
        if (s[0] == 't') fromThread.push_back(s);
    ASSERT_EQ(fromThread.size(), 50u);
    for (int k = 0; k < 50; ++k) EXPECT_EQ(fromThread[size_t(k)], "t" + std::to_string(k));
    this->idle(0.02);
    EXPECT_EQ(seen.size(), 54u);
}

TYPED_TEST_P(LoopBackendContract, TimersFireInDueOrderOneShotsOnce) {
    std::vector<std::string> order;
    int repeats = 0;
    LoopBackend& b = this->backend();
    const auto late = b.addTimer(0.06, false, [&] { order.push_back("late"); });
    const auto early = b.addTimer(0.01, false, [&] {
        order.push_back("early");
        b.addTimer(0.01, false, [&] { order.push_back("nested"); });  // a timer made by a timer
    });
    const auto rep = b.addTimer(0.005, true, [&] { ++repeats; });
    EXPECT_NE(late, early);
    EXPECT_NE(late, 0u);
    ASSERT_TRUE(this->runUntil([&] { return order.size() == 3 && repeats >= 3; }));
    // Made in reverse order, fired in due order; the timer made by a timer fires too.
    EXPECT_EQ(order.front(), "early");
    EXPECT_NE(std::find(order.begin(), order.end(), "late"), order.end());
    EXPECT_NE(std::find(order.begin(), order.end(), "nested"), order.end());
    b.cancelTimer(rep);
    const int stopped = repeats;
    this->idle(0.05);
    EXPECT_EQ(order.size(), 3u);  // one-shots never come back
    EXPECT_EQ(repeats, stopped);
}

TYPED_TEST_P(LoopBackendContract, CancelStopsATimerAlsoFromItsOwnTask) {
    LoopBackend& b = this->backend();
    int selfCancelled = 0, neverFired = 0, ticks = 0;
    LoopBackend::TimerId self = 0;
    self = b.addTimer(0.002, true, [&] {
        if (++selfCancelled == 3) b.cancelTimer(self);
    });
    const auto doomed = b.addTimer(0.002, false, [&] { ++neverFired; });
    b.cancelTimer(doomed);
    b.cancelTimer(doomed);      // twice
    b.cancelTimer(987654321);   // never made
    const auto ticker = b.addTimer(0.002, true, [&] { ++ticks; });
    ASSERT_TRUE(this->runUntil([&] { return ticks >= 10; }));
    b.cancelTimer(ticker);
    EXPECT_EQ(selfCancelled, 3);
    EXPECT_EQ(neverFired, 0);
}

TYPED_TEST_P(LoopBackendContract, ARepeatingTimerThatFellBehindFiresOnce) {
    LoopBackend& b = this->backend();
    std::vector<double> fired;
    const double period = 0.02;
    const auto id = b.addTimer(period, true, [&] {
        fired.push_back(Clock::now());
        if (fired.size() == 1) this->traits.stall(10 * period);  // ten periods missed
    });
    ASSERT_TRUE(this->runUntil([&] { return fired.size() >= 3; }));
    b.cancelTimer(id);
    // The missed periods collapse into one firing (the second); the third waits a whole period
    // after it instead of following at once.
    EXPECT_GE(fired[1] - fired[0], 9 * period);
    EXPECT_GE(fired[2] - fired[1], period * 0.75);
}

TYPED_TEST_P(LoopBackendContract, ReadSourceRunsWhileReadableUntilRemoved) {
    LoopBackend& b = this->backend();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    int reads = 0, selfRemoving = 0;
    const auto id = b.addReadSource(fds[0], [&] {
        char c;
        if (::read(fds[0], &c, 1) == 1) ++reads;  // one byte per call: it must be called again
    });
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    ASSERT_TRUE(this->runUntil([&] { return reads == 3; }));
    b.removeSource(id);
    b.removeSource(id);
    ASSERT_EQ(::write(fds[1], "d", 1), 1);
    this->idle(0.03);
    EXPECT_EQ(reads, 3);

    // A source that removes itself in its own task is not called again.
    LoopBackend::SourceId self = 0;
    self = b.addReadSource(fds[0], [&] {
        ++selfRemoving;
        b.removeSource(self);
    });
    ASSERT_TRUE(this->runUntil([&] { return selfRemoving == 1; }));
    this->idle(0.03);
    EXPECT_EQ(selfRemoving, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

REGISTER_TYPED_TEST_SUITE_P(LoopBackendContract, PostsRunOnceEachInOrderOnTheLoopThread,
                            TimersFireInDueOrderOneShotsOnce, CancelStopsATimerAlsoFromItsOwnTask,
                            ARepeatingTimerThatFellBehindFiresOnce, ReadSourceRunsWhileReadableUntilRemoved);

}  // namespace zarn::kit::contract
