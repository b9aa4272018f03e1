#include "platform/foundation/Clock.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/ManualTimers.h"
#include "platform/foundation/RunLoopBackend.h"
#include "platform/foundation/Sleeper.h"
#include "platform/foundation/Timer.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace zarn::kit {
namespace {

// A fake clock with ManualTimers installed as the main backend for one test.
class TimerTest : public ::testing::Test {
protected:
    TimerTest() { LoopBackend::setMain(&timers); }
    ~TimerTest() override { LoopBackend::setMain(nullptr); }
    FakeClock clock;
    ManualTimers timers{clock};
};

TEST_F(TimerTest, RepeatingFiresEachPeriodAndStopsWhenDestroyedOrInvalidated) {
    std::vector<double> at;
    {
        Timer t = Timer::repeating(0.1, [&] { at.push_back(Clock::now()); });
        EXPECT_TRUE(t.isValid());
        EXPECT_DOUBLE_EQ(t.interval(), 0.1);
        clock.advance(0.35);
        ASSERT_EQ(at.size(), 3u);
        EXPECT_DOUBLE_EQ(at[0], 1000.1);  // the callback sees its due time
        EXPECT_DOUBLE_EQ(at[2], 1000.3);
    }
    clock.advance(1.0);
    EXPECT_EQ(at.size(), 3u);  // destroyed
    EXPECT_EQ(timers.activeTimers(), 0u);

    int ticks = 0;
    Timer t = Timer::repeating(0.1, [&] { ++ticks; });
    clock.advance(0.1);
    t.invalidate();
    EXPECT_FALSE(t.isValid());
    clock.advance(1.0);
    EXPECT_EQ(ticks, 1);
}

TEST_F(TimerTest, OneShotFiresOnceThenIsInvalid) {
    int fired = 0;
    Timer t = Timer::once(0.5, [&] { ++fired; });
    clock.advance(0.49);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(t.isValid());
    clock.advance(0.02);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(t.isValid());
    clock.advance(5);
    EXPECT_EQ(fired, 1);
}

TEST_F(TimerTest, MoveAssignmentStopsTheOldTimerAndKeepsTheNew) {
    int a = 0, b = 0;
    Timer t = Timer::repeating(0.1, [&] { ++a; });
    Timer moved = std::move(t);
    EXPECT_FALSE(t.isValid());  // NOLINT: a moved-from timer is empty
    clock.advance(0.1);
    moved = Timer::repeating(0.1, [&] { ++b; });
    clock.advance(0.3);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3);
}

TEST_F(TimerTest, ACallbackMayDestroyItsOwnTimerAndAThrowIsLoggedNotFatal) {
    LogCapture log(true);
    std::optional<Timer> self;
    int selfTicks = 0, throwTicks = 0;
    self = Timer::repeating(0.1, [&] {
        ++selfTicks;
        self.reset();  // the running callback outlives its Timer
    });
    Timer thrower = Timer::repeating(0.1, [&] {
        ++throwTicks;
        throw std::runtime_error("boom");
    });
    clock.advance(0.3);
    EXPECT_EQ(selfTicks, 1);
    EXPECT_EQ(throwTicks, 3);  // keeps firing
    EXPECT_EQ(log.count("boom"), 3u);
}

TEST(Timer, FiresDuringANestedRunOfTheRealLoop) {
    RunLoop loop;
    RunLoopBackend backend(loop);
    int ticks = 0;
    bool nestedSawTicks = false;
    Timer t = Timer::repeating(backend, 0.001, [&] { ++ticks; });
    // A modal session: a task runs the loop again and waits there for the timer.
    loop.post([&] { nestedSawTicks = loop.runUntil([&] { return ticks >= 3; }, RunLoop::Millis(20000)); });
    loop.runUntil([&] { return nestedSawTicks; }, RunLoop::Millis(20000));
    EXPECT_TRUE(nestedSawTicks);
}

TEST(Clock, RealClockIsMonotonicAndAFakeOneReplacesItWhileItLives) {
    const double a = Clock::now();
    const double b = Clock::now();
    EXPECT_LE(a, b);
    {
        FakeClock fake(50.0);
        EXPECT_EQ(Clock::now(), 50.0);
        fake.advance(1.5);  // no timers attached: only time moves
        EXPECT_EQ(Clock::now(), 51.5);
        fake.jump(-3);      // time never goes back
        EXPECT_EQ(Clock::now(), 51.5);
    }
    EXPECT_GE(Clock::now(), b);
}

TEST(Sleeper, RecordingSleeperReturnsAtOnceAndRecords) {
    {
        RecordingSleeper rec;
        Sleeper::sleep(5.0);  // would hold the test for five seconds
        Sleeper::sleep(0.25);
        EXPECT_EQ(rec.sleeps(), (std::vector<double>{5.0, 0.25}));
    }
    Sleeper::sleep(0);  // the real one again; zero returns at once
}

}  // namespace
}  // namespace zarn::kit
