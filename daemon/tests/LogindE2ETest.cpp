// hubrunner following the machine through a mock login manager on a private system bus: the wait
// for a console user, sleep with its delay lock, wake, shutdown, session switches, and the bus
// going away. unitsim stands in for the unit.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "daemon/tests/RawLinkClient.h"
#include "tests/support/E2E.h"
#include "tests/support/MockLogind.h"

using namespace std::chrono_literals;
using zarn::e2e::contains;
using zarn::e2e::eventually;
using zarn::e2e::Process;
using zarn::e2e::readFile;
using zarn::e2e::SpawnOptions;

namespace {

constexpr const char* kEngine = "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1";

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// User plus system CPU time of a process so far, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int k = 3; fields >> f && k <= 15; ++k)
        if (k == 14 || k == 15) ticks += std::stod(f);  // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

class LogindE2E : public zarn::e2e::HubrunnerFixture {
protected:
    explicit LogindE2E(zarn::e2e::TempRoot::Reach reach = zarn::e2e::TempRoot::Reach::Owner) : HubrunnerFixture(reach) {}
    void SetUp() override {
        if (const std::string why = zarn::e2e::MockLogind::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(m_Mock.start(m_Root.at("bus")));
    }

    Process& startDaemon(bool waitSocket = true) {
        SpawnOptions o;
        o.args = {"-logging"};
        o.env = {{"ZARN_USB", "sim:" + simSocket()}, {"DBUS_SYSTEM_BUS_ADDRESS", m_Mock.address()}};
        o.unsetEnv = {"ZARN_CONSOLE_USER"};
        return startHubrunner(o, waitSocket);
    }

    std::string sim(const std::vector<std::string>& command) {
        const SimRun run = runSim(command);
        EXPECT_TRUE(run.ok()) << "unitsim " << command[0] << ": " << run.err;
        return run.out;
    }

    std::unique_ptr<RawLinkClient> client(const char* name = "daemon") {
        auto c = std::make_unique<RawLinkClient>(NextStandInPid());
        EXPECT_TRUE(c->connect(socketPath()));
        auto r = c->registerAs(name, "com.zarn.consolia", 0, 8000ms);
        EXPECT_TRUE(r && r->status == 0) << name;
        return c;
    }

    // The unit is running and read back in full.
    void waitUnitReady() {
        ASSERT_TRUE(eventually([&] { return contains(sim({"log"}), "c0 82 "); }, 10000ms)) << "no read-back";
    }

    zarn::e2e::MockLogind m_Mock;
};

TEST_F(LogindE2E, WaitsForAnActiveSessionThenServes) {
    ASSERT_TRUE(m_Mock.addSeat("seat0"));
    startSim();
    Process& d = startDaemon(false);
    // The daemon has asked for seat0's active session (the mock logs each call) and waits.
    ASSERT_TRUE(eventually([&] { return contains(m_Mock.mockLog(), "Seat.ActiveSession"); }, 20000ms))
        << m_Mock.mockLog();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(d.running());
    EXPECT_FALSE(std::filesystem::exists(socketPath())) << "served with nobody at the console";

    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    ASSERT_TRUE(d.waitForSocket(socketPath()));
    EXPECT_TRUE(contains(d.stderrText(), "console user alice (uid 1000)")) << d.stderrText();
    auto c = client(kEngine);  // the unit was matched after the login
    EXPECT_EQ(c->get(kbREvantPrivateProperty_EnablePopUp, 4)->status, 0u);
}

TEST_F(LogindE2E, SleepWakeAndShutdownReachTheUnitAroundTheLock) {
    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    startSim();
    Process& d = startDaemon();
    auto c = client(kEngine);
    waitUnitReady();
    ASSERT_TRUE(eventually([&] { return m_Mock.sleepDelayLocks() == 1; })) << m_Mock.mockLog();

    // Sleep: the settings stored and the unit suspended before the lock goes.
    std::filesystem::remove(settingsPath());
    ASSERT_TRUE(m_Mock.emitPrepareForSleep(true));
    ASSERT_TRUE(eventually([&] { return m_Mock.sleepDelayLocks() == 0; }));
    EXPECT_TRUE(contains(sim({"suspends"}), "1"));
    EXPECT_TRUE(contains(readFile(settingsPath()), "DTPOPEN"));
    sim({"log", "clear"});
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(contains(sim({"log"}), "c0 41 ")) << "polled while asleep";

    // Wake: polling again (a full read-back once the unit runs) and a new lock.
    sim({"resume"});
    ASSERT_TRUE(m_Mock.emitPrepareForSleep(false));
    EXPECT_TRUE(eventually([&] { return contains(sim({"log"}), "c0 82 "); }, 10000ms)) << "no re-read after wake";
    EXPECT_TRUE(eventually([&] { return m_Mock.sleepDelayLocks() == 1; }));

    // Power-off: stored, the unit told, the socket closed; the SIGTERM after it shuts down nothing.
    std::filesystem::remove(settingsPath());
    ASSERT_TRUE(m_Mock.setScheduledShutdown("poweroff"));
    ASSERT_TRUE(m_Mock.emitPrepareForShutdown(true));
    EXPECT_TRUE(eventually([&] { return contains(sim({"suspends"}), "2"); }));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(socketPath()); }));
    EXPECT_TRUE(contains(readFile(settingsPath()), "DTPOPEN"));
    EXPECT_EQ(d.stop(), 0);
    EXPECT_EQ(Count(d.stdoutText(), "orvnDriverPlugInServer::ShutDown()"), 1u) << d.stdoutText();
    EXPECT_TRUE(contains(d.stdoutText(), "kIOMessageSystemWillPowerOff")) << d.stdoutText();
    expectNoSanitizerReport(d, "hubrunner");
    m_Daemon.reset();
}

TEST_F(LogindE2E, AScheduledRebootIsARestart) {
    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    startSim();
    Process& d = startDaemon();
    auto c = client(kEngine);
    waitUnitReady();
    ASSERT_TRUE(m_Mock.setScheduledShutdown("reboot"));
    ASSERT_TRUE(m_Mock.emitPrepareForShutdown(true));
    EXPECT_TRUE(eventually([&] { return contains(sim({"suspends"}), "2"); }));
    EXPECT_TRUE(eventually([&] { return contains(d.stdoutText(), "kIOMessageSystemWillRestart"); })) << d.stdoutText();
    // A restart stores and stops the unit but leaves the shut-down to the SIGTERM that follows.
    EXPECT_TRUE(std::filesystem::exists(socketPath()));
}

TEST_F(LogindE2E, SessionSwitchesAreLogoutsAndLogins) {
    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    startSim();
    Process& d = startDaemon();
    auto c = client();
    ASSERT_TRUE(m_Mock.addSession("c2", "seat0", 1001, "bob"));
    ASSERT_TRUE(eventually([&] { return contains(d.stderrText(), "console user bob (uid 1001)"); }))
        << d.stderrText();
    ASSERT_TRUE(m_Mock.setActiveSession("seat0", "c1"));
    ASSERT_TRUE(eventually([&] {
        const std::string err = d.stderrText();
        return err.find("console user alice (uid 1000)", err.find("console user bob")) != std::string::npos;
    })) << d.stderrText();
    // Serving all along, to the same client.
    EXPECT_EQ(c->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
}

TEST_F(LogindE2E, TheBusGoingAwayLeavesTheDaemonServing) {
    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", 1000, "alice"));
    startSim();
    Process& d = startDaemon();
    auto c = client();
    m_Mock.stopBus();
    ASSERT_TRUE(eventually([&] { return contains(d.stderrText(), "lost the system bus"); })) << d.stderrText();
    const double before = CpuSeconds(d.pid());
    std::this_thread::sleep_for(1000ms);
    const double spent = CpuSeconds(d.pid()) - before;
    EXPECT_LT(spent, 0.5) << "busy after losing the bus";
    EXPECT_EQ(Count(d.stderrText(), "lost the system bus"), 1u) << d.stderrText();
    EXPECT_EQ(c->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
    auto unit = client(kEngine);  // new clients too
    EXPECT_EQ(unit->get(kbREvantPrivateProperty_EnablePopUp, 4)->status, 0u);
}

// Tests whose clients run as other users, who must reach the daemon's socket.
class LogindOtherUsersE2E : public LogindE2E {
protected:
    LogindOtherUsersE2E() : LogindE2E(zarn::e2e::TempRoot::Reach::OtherUsers) {}
};

// The user of seat0's active session is served and another user is refused, each with the one
// log line, and when the seat passes to the other user's session the two swap; root is served
// all along.
TEST_F(LogindOtherUsersE2E, TheSeatsUserIsServedAndAnotherRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run clients as other users";
    ASSERT_EQ(chmod(m_Root.path().c_str(), 0755), 0);
    const uid_t alice = UnusedUserID(), bob = UnusedUserID(alice + 1);
    ASSERT_TRUE(m_Mock.addSession("c1", "seat0", alice, "alice"));
    startSim();
    Process& d = startDaemon();
    auto root = client();
    const auto kRefused = orv::kNotPermitted;
    const auto registerAs = [&](uid_t user) { return RegisterAsUser(socketPath(), user, user, {}, kEngine, "com.zarn.consolia"); };

    RegistrationAsUser a = registerAs(alice);
    ASSERT_TRUE(a.ran && a.status);
    EXPECT_EQ(*a.status, 0u);
    EXPECT_FALSE(a.closed);
    for (int i = 0; i < 2; ++i) {
        RegistrationAsUser b = registerAs(bob);
        ASSERT_TRUE(b.ran && b.status);
        EXPECT_EQ(*b.status, kRefused);
        EXPECT_TRUE(b.closed);
    }

    ASSERT_TRUE(m_Mock.addSession("c2", "seat0", bob, "bob"));
    ASSERT_TRUE(eventually([&] { return contains(d.stderrText(), "console user bob"); })) << d.stderrText();
    RegistrationAsUser b = registerAs(bob);
    ASSERT_TRUE(b.ran && b.status);
    EXPECT_EQ(*b.status, 0u);
    a = registerAs(alice);
    ASSERT_TRUE(a.ran && a.status);
    EXPECT_EQ(*a.status, kRefused);
    EXPECT_EQ(root->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
    const std::string log = d.stdoutText();
    EXPECT_EQ(Count(log, "refusing user " + std::to_string(bob) + " "), 1u) << log;
    EXPECT_EQ(Count(log, "refusing user " + std::to_string(alice) + " "), 1u) << log;
}

}  // namespace
