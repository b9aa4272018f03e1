// System events from a mock login manager on a private system bus: sleep with its delay lock,
// wake, shutdown, the console user of seat0, and the bus going away.
#include "platform/system/LogindEvents.h"

#include "platform/runloop/RunLoop.h"
#include "platform/system/SystemEvents.h"
#include "tests/support/MockLogind.h"

#include "EnvGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <time.h>
#include <unistd.h>

namespace zarn {
namespace {

using namespace std::chrono_literals;
// Upper limit for one wait on deliveries. It is generous so that a slow machine does not fail a
// test.
constexpr RunLoop::Millis kPatience = 20s;

// `name` becomes part of the test's name, where GoogleTest allows no '-', so a type such as
// "soft-reboot" cannot serve as its own name.
struct ShutdownCase {
    const char* name;
    const char* type;
    PowerEvent want;
};

class ShutdownType : public ::testing::TestWithParam<ShutdownCase> {};

TEST_P(ShutdownType, NamesRestartOrPowerOff) { EXPECT_EQ(ShutdownEventFor(GetParam().type), GetParam().want); }

// The type has to match as a whole: "rebootx" is a power-off although it begins with "reboot".
// Unknown and empty types fall to power-off too.
INSTANTIATE_TEST_SUITE_P(Table, ShutdownType,
                         ::testing::Values(ShutdownCase{"Reboot", "reboot", PowerEvent::Restart},
                                           ShutdownCase{"SoftReboot", "soft-reboot", PowerEvent::Restart},
                                           ShutdownCase{"DryReboot", "dry-reboot", PowerEvent::Restart},
                                           ShutdownCase{"Kexec", "kexec", PowerEvent::Restart},
                                           ShutdownCase{"PowerOff", "poweroff", PowerEvent::PowerOff},
                                           ShutdownCase{"DryPowerOff", "dry-poweroff", PowerEvent::PowerOff},
                                           ShutdownCase{"Halt", "halt", PowerEvent::PowerOff},
                                           ShutdownCase{"RebootPrefixOnly", "rebootx", PowerEvent::PowerOff},
                                           ShutdownCase{"NoneScheduled", "", PowerEvent::PowerOff}),
                         [](const auto& i) { return std::string(i.param.name); });

// Indexed by the enumerator's value, so the order must stay that of PowerEvent: Sleep is 0 and
// PowerOff is 3. A new enumerator needs a new entry, or the read runs past the array.
const char* Name(PowerEvent p) {
    const char* names[] = {"sleep", "wake", "restart", "poweroff"};
    return names[int(p)];
}

// Processor time used by all threads of this process, not time passed: a loop that sleeps for a
// second adds almost nothing, one that spins adds about a second.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs SystemEvents against a mock login manager on a private bus. SetUp() points the environment
// at that bus, a test then calls start(), and the handlers write each delivery as text into m_Got,
// which the tests compare in order. Sessions that should exist from the beginning are added to the
// mock before start().
class LogindTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here also keeps the test's body from running, so no test meets a mock that was
        // not started.
        if (const std::string why = e2e::MockLogind::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(m_Mock.start(m_Root.at("bus")));
        m_Env.set("ZARN_ROOT", m_Root.path());
        m_Env.set("DBUS_SYSTEM_BUS_ADDRESS", m_Mock.address());
        // A value inherited from the shell would name the console user in place of the seat's
        // session.
        m_Env.set("ZARN_CONSOLE_USER", std::nullopt);
    }

    // Starts the events, recording every delivery in m_Got.
    EventSources start(SystemEvents::Options options = {}) {
        // Made here: it reads its environment when made.
        m_Events = std::make_unique<SystemEvents>(std::move(options));
        return m_Events->start(
            m_Loop,
            [this](PowerEvent p) {
                // Recorded before the hook below runs, so whatever the hook sets off is listed
                // after its power event.
                m_Got.push_back(Name(p));
                // What the login manager sees while the handling runs.
                if (p == PowerEvent::Sleep) m_LocksDuringSleep = m_Mock.sleepDelayLocks();
                if (m_DuringPower) m_DuringPower(p);
            },
            [this](const ConsoleUser& u) {
                m_Got.push_back("login " + u.name + " " + std::to_string(u.uid) + " " + std::to_string(u.gid));
            },
            [this] { m_Got.push_back("logout"); });
    }
    // `n` counts all deliveries since the test began, not those since the last wait.
    bool runUntilGot(size_t n) {
        return m_Loop.runUntil([&] { return m_Got.size() >= n; }, kPatience);
    }

    e2e::TempRoot m_Root;
    e2e::MockLogind m_Mock;
    testing::EnvGuard m_Env;
    RunLoop m_Loop;
    // Declared after m_Loop, so it is destroyed first: its destructor calls stop(), and the loop
    // must outlive that.
    std::unique_ptr<SystemEvents> m_Events;
    std::vector<std::string> m_Got;
    // Starts below any possible lock count, so a test whose sleep handler never ran cannot pass by
    // chance.
    int m_LocksDuringSleep = -2;
    std::function<void(PowerEvent)> m_DuringPower;  // runs inside the handling of a power event
};

TEST_F(LogindTest, SleepIsHandledBeforeTheLockGoesAndWakeTakesANewOne) {
    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    const EventSources sources = start();
    EXPECT_TRUE(sources.power);
    EXPECT_TRUE(sources.login);
    // The lock is already held once start() returns, before any sleep is announced.
    ASSERT_EQ(m_Mock.sleepDelayLocks(), 1);
    const auto locks = m_Mock.inhibitors();
    ASSERT_TRUE(locks && locks->size() == 1u);
    EXPECT_EQ(locks->front().who, "hubrunner");

    ASSERT_TRUE(m_Mock.emitPrepareForSleep(true));
    ASSERT_TRUE(runUntilGot(1));
    EXPECT_EQ(m_LocksDuringSleep, 1);  // held while the handling ran
    // Polled, because the lock goes after the handler has returned and the mock may still count it
    // at this moment.
    EXPECT_TRUE(e2e::eventually([&] { return m_Mock.sleepDelayLocks() == 0; }));

    ASSERT_TRUE(m_Mock.emitPrepareForSleep(false));
    ASSERT_TRUE(runUntilGot(2));
    EXPECT_TRUE(e2e::eventually([&] { return m_Mock.sleepDelayLocks() == 1; }));
    // alice was active before start(), so she is not delivered as a login; consoleUser() is the
    // way to learn of a user who is already there.
    EXPECT_EQ(m_Got, (std::vector<std::string>{"sleep", "wake"}));

    m_Events->stop();  // the lock goes with the events
    EXPECT_TRUE(e2e::eventually([&] { return m_Mock.sleepDelayLocks() == 0; }));
}

// A program that takes power only: its own name on the lock, no console user followed.
TEST_F(LogindTest, APowerOnlySourceHoldsItsOwnLockAndIgnoresTheSeat) {
    m_Env.set("ZARN_ROOT", std::nullopt);  // the bus from DBUS_SYSTEM_BUS_ADDRESS, no FIFO
    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    SystemEvents::Options options;
    options.name = "consolia";
    options.sleepLockReason = "Telling consolia that the machine sleeps";
    options.consoleUser = false;
    const EventSources sources = start(options);
    // Without a FIFO, power can come only from the login manager, so this also proves that the bus
    // was reached.
    EXPECT_TRUE(sources.power);
    EXPECT_FALSE(sources.login);
    const auto locks = m_Mock.inhibitors();
    ASSERT_TRUE(locks && locks->size() == 1u);
    EXPECT_EQ(locks->front().who, "consolia");
    EXPECT_EQ(locks->front().why, "Telling consolia that the machine sleeps");

    ASSERT_TRUE(m_Mock.addSession("c2", "seat0", 1001, "bob"));
    ASSERT_TRUE(m_Mock.emitPrepareForSleep(true));  // after the switch, so the switch came first
    ASSERT_TRUE(runUntilGot(1));
    EXPECT_EQ(m_LocksDuringSleep, 1);
    EXPECT_TRUE(e2e::eventually([&] { return m_Mock.sleepDelayLocks() == 0; }));
    // Had the switch to bob been followed, "logout" and "login bob 1001 1001" would stand before
    // "sleep".
    EXPECT_EQ(m_Got, (std::vector<std::string>{"sleep"}));
}

TEST_F(LogindTest, ShutdownIsARestartOnlyWhenARebootIsScheduled) {
    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    ASSERT_TRUE(start().power);
    // The template has no ScheduledShutdown until a test adds it: a power-off.
    ASSERT_TRUE(m_Mock.emitPrepareForShutdown(true));
    // The signal itself says only true or false, so restart or power-off comes from the schedule.
    // The first event must be delivered before the schedule changes, or it could be taken for a
    // restart.
    ASSERT_TRUE(runUntilGot(1));
    ASSERT_TRUE(m_Mock.setScheduledShutdown("reboot"));
    ASSERT_TRUE(m_Mock.emitPrepareForShutdown(false));  // cancelled: nothing to do
    ASSERT_TRUE(m_Mock.emitPrepareForShutdown(true));
    // A cancelled shutdown that was delivered by mistake would be counted here and would show up
    // in the final list.
    ASSERT_TRUE(runUntilGot(2));
    ASSERT_TRUE(m_Mock.setScheduledShutdown("poweroff"));
    ASSERT_TRUE(m_Mock.emitPrepareForShutdown(true));
    ASSERT_TRUE(runUntilGot(3));
    EXPECT_EQ(m_Got, (std::vector<std::string>{"poweroff", "restart", "poweroff"}));
}

TEST_F(LogindTest, TheConsoleUserIsSeatZerosActiveSession) {
    ASSERT_TRUE(m_Mock.addSeat("seat0"));
    ASSERT_TRUE(start().login);
    // Differs from a machine that has no seat0 at all, where the process's user counts as logged
    // in.
    EXPECT_FALSE(m_Events->consoleUser());  // a seat with no active session: nobody

    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    ASSERT_TRUE(runUntilGot(1));
    ASSERT_TRUE(m_Events->consoleUser());
    EXPECT_EQ(m_Events->consoleUser()->name, "alice");

    // To another user and back: each switch is a logout and a login.
    ASSERT_TRUE(m_Mock.addSession("c2", "seat0", 1001, "bob"));
    // The total grows by two for a switch, a logout and then a login: 1 becomes 3, then 5.
    // Clearing the active session adds a logout alone, which makes 6.
    ASSERT_TRUE(runUntilGot(3));
    ASSERT_TRUE(m_Mock.setActiveSession("seat0", "c1"));
    ASSERT_TRUE(runUntilGot(5));
    ASSERT_TRUE(m_Mock.setActiveSession("seat0", ""));
    ASSERT_TRUE(runUntilGot(6));
    EXPECT_EQ(m_Got, (std::vector<std::string>{"login alice 1000 1000", "logout", "login bob 1001 1001", "logout",
                                               "login alice 1000 1000", "logout"}));
    EXPECT_FALSE(m_Events->consoleUser());
}

// The wake's handling asks for a new sleep lock; a seat change sent before that answer reaches
// the events' connection first and must still be followed.
TEST_F(LogindTest, ASeatChangeWhileAWakeIsHandledIsFollowed) {
    ASSERT_TRUE(m_Mock.addSession("c2", "seat0", 1001, "bob"));
    // The session added last becomes the active one, so alice is the user at the start and bob's
    // session waits to be switched to.
    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    ASSERT_TRUE(start().login);
    ASSERT_TRUE(m_Events->consoleUser());
    EXPECT_EQ(m_Events->consoleUser()->name, "alice");
    ASSERT_TRUE(m_Mock.emitPrepareForSleep(true));
    ASSERT_TRUE(runUntilGot(1));
    // Switches the seat from inside the wake handler, which places the change ahead of the answer
    // to the lock request that follows the handling.
    m_DuringPower = [this](PowerEvent p) {
        if (p == PowerEvent::Wake) {
            EXPECT_TRUE(m_Mock.setActiveSession("seat0", "c2"));
        }
    };
    ASSERT_TRUE(m_Mock.emitPrepareForSleep(false));
    // Four deliveries: sleep, wake, and the logout and login of the switch. If the change were
    // lost while the lock's answer is awaited, the count would stay at 2.
    EXPECT_TRUE(runUntilGot(4));
    EXPECT_EQ(m_Got, (std::vector<std::string>{"sleep", "wake", "logout", "login bob 1001 1001"}));
    // The new lock must be obtained as well; following the seat may not cost the answer to that
    // request.
    EXPECT_TRUE(e2e::eventually([&] { return m_Mock.sleepDelayLocks() == 1; }));
}

TEST_F(LogindTest, AMachineWithoutSeatCountsAsLoggedIn) {
    // No seat or session was added to the mock. The login source is reported all the same, and the
    // user is the one running the test.
    ASSERT_TRUE(start().login);
    ASSERT_TRUE(m_Events->consoleUser());
    EXPECT_EQ(m_Events->consoleUser()->uid, ::getuid());
}

TEST_F(LogindTest, ZarnConsoleUserOverridesTheSeat) {
    // Has to be set before start(), because SystemEvents reads its environment when it is made.
    m_Env.set("ZARN_CONSOLE_USER", "dave");
    m_Env.set("ZARN_ROOT", std::nullopt);  // the bus from DBUS_SYSTEM_BUS_ADDRESS, no FIFO
    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    const EventSources sources = start();
    EXPECT_TRUE(sources.power);
    // The variable replaces the seat, and with ZARN_ROOT unset there is no FIFO whose login lines
    // could count as a source instead.
    EXPECT_FALSE(sources.login);
    ASSERT_TRUE(m_Events->consoleUser());
    EXPECT_EQ(m_Events->consoleUser()->name, "dave");
    ASSERT_TRUE(m_Mock.addSession("c2", "seat0", 1001, "bob"));
    ASSERT_TRUE(m_Mock.emitPrepareForSleep(true));  // after the switch, so the switch came first
    ASSERT_TRUE(runUntilGot(1));
    EXPECT_EQ(m_Got, (std::vector<std::string>{"sleep"}));
    EXPECT_EQ(m_Events->consoleUser()->name, "dave");
}

// A system bus without a login manager (a container): one line, and the defaults.
TEST(LogindWithoutManager, ABusWithoutLoginManagerLeavesTheDefaults) {
    if (const std::string why = e2e::MockLogind::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    e2e::TempRoot root;
    e2e::MockLogind bus;
    // The false starts the bus without a login manager, which is why this test does not use the
    // fixture above.
    ASSERT_TRUE(bus.start(root.at("bus"), false));
    testing::EnvGuard env;
    // With a root set, the FIFO would count as a source and both flags expected to be false below
    // could be true.
    env.set("ZARN_ROOT", std::nullopt);
    env.set("ZARN_CONSOLE_USER", std::nullopt);
    env.set("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
    RunLoop loop;
    SystemEvents events;
    ::testing::internal::CaptureStderr();
    const EventSources sources = events.start(loop, nullptr, nullptr, nullptr);
    // Gives the loop time to print or deliver something late, while standard error is still
    // captured.
    loop.runFor(100ms);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(sources.power);
    EXPECT_FALSE(sources.login);
    ASSERT_TRUE(events.consoleUser());
    EXPECT_EQ(events.consoleUser()->uid, ::getuid());
    EXPECT_NE(err.find("no login manager"), std::string::npos) << err;
    // Counts line ends: exactly one means the report is there and is not repeated.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(LogindTest, TheBusGoingAwayIsReportedAndLeavesTheDefaults) {
    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    ASSERT_TRUE(start().power);
    ::testing::internal::CaptureStderr();
    // The capture is already running at this point, since the loss may be reported as soon as the
    // loop sees it.
    m_Mock.stopBus();
    // Back to the defaults: the process's user counts as logged in.
    ASSERT_TRUE(runUntilGot(2));
    const double before = CpuSeconds();
    // One second on a dead connection. A loop that kept waking for the closed socket would use
    // close to a full second of processor time, well over the 0.5 allowed.
    m_Loop.runFor(1000ms);
    const double spent = CpuSeconds() - before;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(spent, 0.5) << "the loop keeps turning over a closed bus";
    EXPECT_NE(err.find("lost the system bus"), std::string::npos) << err;
    // The first and the last match are the same, so the line was printed once. The check above is
    // needed with it, since two failed searches would be equal too.
    EXPECT_EQ(err.find("lost the system bus"), err.rfind("lost the system bus")) << err;
    ASSERT_TRUE(m_Events->consoleUser());
    EXPECT_EQ(m_Events->consoleUser()->uid, ::getuid());
    ASSERT_EQ(m_Got.size(), 2u);
    EXPECT_EQ(m_Got[0], "logout");
    // Compares the prefix alone, because the rest depends on who runs the test; the uid was
    // checked above.
    EXPECT_EQ(m_Got[1].rfind("login ", 0), 0u);
}

}  // namespace
}  // namespace zarn
