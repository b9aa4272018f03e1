// traymate as a process beside unitsim and hubrunner: every unit hears the heartbeat (an observer
// client sees the daemon's notices), also when the agent is started as scripts/run starts it from a
// shell set up for the control panel; a unit that arrives with auto-launch on starts the control
// panel once and later only brings it forward, a second agent hands over and ends, and SIGTERM
// ends the agent cleanly.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/E2E.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zarn::e2e::Process;
using zarn::e2e::SpawnOptions;

size_t countLines(const std::string& text, const std::string& start) {
    std::istringstream in(text);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(start, 0) == 0;
    return n;
}

size_t countAll(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class AgentProcess : public zarn::e2e::HubrunnerFixture {
protected:
    explicit AgentProcess(zarn::e2e::TempRoot::Reach reach = zarn::e2e::TempRoot::Reach::Owner)
        : HubrunnerFixture(reach) {}
    void SetUp() override {
        startSim();
        SpawnOptions o;
        o.env["ZARN_USB"] = "sim:" + simSocket();
        startHubrunner(o);
        runtime = m_Root.at("run/user");
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
    }
    void TearDown() override {
        // The stub panel runs in a session of its own: it is ended here.
        std::istringstream in(zarn::e2e::readFile(stubLog()));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("ready ", 0) == 0) ::kill(std::stoi(line.substr(6)), SIGTERM);
        HubrunnerFixture::TearDown();
    }
    SpawnOptions agentOptions() const {
        SpawnOptions o;
        o.env = {{"ZARN_ROOT", m_Root.path()},
                 {"ZARN_USB", "sim:" + simSocket()},
                 {"XDG_RUNTIME_DIR", runtime},
                 {"QT_QPA_PLATFORM", "offscreen"},
                 {"QT_ENABLE_HIGHDPI_SCALING", "0"},
                 {"QT_SCALE_FACTOR", "1"},
                 // No sound server: the audio layer's own defaults.
                 {"PULSE_SERVER", "unix:" + m_Root.at("no-sound-server")}};
        o.unsetEnv = {"ZARN_BUNDLE", "ZARN_BUNDLE_ID", "DISPLAY"};
        o.logDir = m_Root.at("logs");
        return o;
    }
    std::string stubLog() const { return m_Root.at("panel.log"); }
    void installStubPanel() const {
        const std::string folder = m_Root.at("usr/share/applications");
        fs::create_directories(folder);
        std::ofstream(folder + "/com.zarn.consolia.desktop")
            << "[Desktop Entry]\nType=Application\nName=consolia\nExec=" << STUB_PATH << " com.zarn.consolia "
            << stubLog() << "\n";
    }
    void writePreferences(const std::string& body) const {
        const std::string folder = m_Root.at("home/Library/Preferences");
        fs::create_directories(folder);
        std::ofstream(folder + "/com.zarn.traymate.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << body << "</dict></plist>\n";
    }

    std::string runtime;
};

TEST_F(AgentProcess, HeartbeatAutoLaunchOneInstanceAndAnOrderlyEnd) {
    installStubPanel();
    writePreferences("<key>kAutoLaunchBrevant</key><true/>");
    SpawnOptions observerOptions = agentOptions();
    observerOptions.env.erase("QT_QPA_PLATFORM");
    observerOptions.args = {"90"};
    auto observer = Process::spawn(OBSERVER_PATH, observerOptions);
    ASSERT_TRUE(zarn::e2e::eventually([&] { return observer->stdoutText().find("listening") != std::string::npos; }, 60s))
        << observer->stderrText();

    auto agent = Process::spawn(zarn::e2e::findExecutable("traymate"), agentOptions());
    // The first heartbeat comes with the unit's model, the next 10 s later.
    ASSERT_TRUE(zarn::e2e::eventually([&] { return countLines(observer->stdoutText(), "alive") >= 2; }, 90s))
        << observer->stdoutText() << agent->stderrText();
    // The unit was there at the start, with auto-launch on: the panel started once.
    ASSERT_TRUE(zarn::e2e::eventually([&] { return countLines(zarn::e2e::readFile(stubLog()), "ready") == 1; }, 60s))
        << agent->stderrText();

    // A second agent finds the first and ends.
    auto second = Process::spawn(zarn::e2e::findExecutable("traymate"), agentOptions());
    EXPECT_EQ(second->waitExit(30s), std::optional<int>(0)) << second->stderrText();

    // The unit leaves and comes back: the running panel is brought forward, not started again.
    ASSERT_TRUE(runSim({"unplug"}).ok());
    ASSERT_TRUE(zarn::e2e::eventually([&] { return agent->stderrText().find("following 1 audio devices") != std::string::npos; },
                                      60s))
        << agent->stderrText();
    ASSERT_TRUE(runSim({"plug"}).ok());
    EXPECT_TRUE(zarn::e2e::eventually([&] { return countLines(zarn::e2e::readFile(stubLog()), "activated") >= 1; }, 60s))
        << zarn::e2e::readFile(stubLog()) << agent->stderrText();
    EXPECT_EQ(countLines(zarn::e2e::readFile(stubLog()), "ready"), 1u);

    EXPECT_EQ(agent->stop(), 0) << agent->stderrText();
    expectNoSanitizerReport(*agent, "traymate");
    observer->signal(SIGTERM);
    (void)observer->waitExit(15s);
}

// Started as scripts/run starts it: the calling shell's environment with the run's root, runtime
// folder and bus, here a shell that also holds the control panel's resource folder (as one that
// ran the panel by hand does), no sound server and no test settings. A client that registers once
// the agent follows the unit hears the heartbeat every 10 s.
TEST_F(AgentProcess, StartedAsTheRunScriptStartsItTheHeartbeatReachesALaterClient) {
    SpawnOptions o;
    o.env = {{"ZARN_ROOT", m_Root.path()},
             {"ZARN_USB", "sim:" + simSocket()},
             {"XDG_RUNTIME_DIR", runtime},
             {"QT_QPA_PLATFORM", "offscreen"},
             {"ZARN_BUNDLE", zarn::e2e::buildDir() + "/consolia.resources"}};
    o.unsetEnv = {"ZARN_BUNDLE_ID", "DISPLAY", "PULSE_SERVER", "ZARN_FATAL_ASSERTS", "ZARN_BUILD_DIR", "ZARN_SOURCE_DIR"};
    o.logDir = m_Root.at("logs");
    auto agent = Process::spawn(zarn::e2e::findExecutable("traymate"), o);
    ASSERT_TRUE(zarn::e2e::eventually(
        [&] { return agent->stderrText().find("following 2 audio devices") != std::string::npos; }, 90s))
        << agent->stderrText();

    SpawnOptions observerOptions = agentOptions();
    observerOptions.env.erase("QT_QPA_PLATFORM");
    observerOptions.args = {"120"};
    auto observer = Process::spawn(OBSERVER_PATH, observerOptions);
    ASSERT_TRUE(zarn::e2e::eventually([&] { return observer->stdoutText().find("listening") != std::string::npos; }, 60s))
        << observer->stderrText();
    EXPECT_TRUE(zarn::e2e::eventually([&] { return countLines(observer->stdoutText(), "alive") >= 2; }, 90s))
        << observer->stdoutText() << agent->stderrText();

    EXPECT_EQ(agent->stop(), 0) << agent->stderrText();
    expectNoSanitizerReport(*agent, "traymate");
    observer->signal(SIGTERM);
    (void)observer->waitExit(15s);
}

// An agent whose user the daemon refuses (it runs as "nobody", not the seat's user): it says once
// why and how to be let in, and its heartbeat stops knocking at every beat; the daemon hears from
// it at its start and at the first beat, then not again within the next slow beat's period.
class RefusedAgentProcess : public AgentProcess {
protected:
    static constexpr uid_t kNobody = 65534;
    RefusedAgentProcess() : AgentProcess(zarn::e2e::TempRoot::Reach::OtherUsers) {}
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run the agent as another user";
        ASSERT_EQ(::chmod(m_Root.path().c_str(), 0755), 0);
        runtime = m_Root.at("run/user");
        for (const std::string& folder : {runtime, m_Root.at("home")}) {
            fs::create_directories(folder);
            ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        }
        ::chmod(runtime.c_str(), 0700);
        // The simulated bus is the unit's device node, which the seat's user may open: anyone may.
        SpawnOptions sim;
        sim.args = {"--socket", simSocket()};
        sim.logDir = m_Root.at("logs");
        sim.umask = 0;
        m_Sim = Process::spawn(zarn::e2e::findExecutable("unitsim"), sim);
        ASSERT_TRUE(m_Sim->waitForSocket(simSocket())) << m_Sim->stderrText();
        SpawnOptions o;
        o.args = {"-logging"};
        o.env["ZARN_USB"] = "sim:" + simSocket();
        o.unsetEnv = {"ZARN_CONSOLE_USER"};
        startHubrunner(o);
    }
};

TEST_F(RefusedAgentProcess, IsToldOnceAndDoesNotAskAtEveryBeat) {
    // Each refused connection ends in one line of the daemon's log.
    const auto connections = [&] { return countAll(m_Daemon->stdoutText(), "ReceiveData socket:"); };
    SpawnOptions o = agentOptions();
    o.env["HOME"] = m_Root.at("home");
    o.user = SpawnOptions::User{kNobody, kNobody};
    auto agent = Process::spawn(zarn::e2e::findExecutable("traymate"), o);
    ASSERT_TRUE(zarn::e2e::eventually(
        [&] { return agent->stderrText().find("may not control the units") != std::string::npos; }, 90s))
        << agent->stderrText();
    const size_t before = connections();
    // Five of the usual beats' periods (short of the slow beat's): at most the connection of the
    // beat that was refused ends meanwhile.
    std::this_thread::sleep_for(50s);
    EXPECT_LE(connections() - before, 1u) << m_Daemon->stdoutText();
    EXPECT_TRUE(agent->running());
    const std::string said = agent->stderrText();
    EXPECT_EQ(countAll(said, "may not control the units"), 1u) << said;
    EXPECT_NE(said.find("join the group \"zarn\", then log in again"), std::string::npos) << said;
    EXPECT_EQ(agent->stop(), 0) << said;
    expectNoSanitizerReport(*agent, "traymate");
}

}  // namespace
