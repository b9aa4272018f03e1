// hubrunner as a process under a temporary ZARN_ROOT: start, serve, events, files, stop, and
// its behaviour under misbehaving and many clients.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Software/Messaging/FrameFormat.h"
#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "daemon/tests/RawLinkClient.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"
#include "tests/support/E2E.h"

using namespace std::chrono_literals;
using zarn::fourcc;
using zarn::e2e::contains;
using zarn::e2e::eventually;
using zarn::e2e::readFile;
using zarn::e2e::writeFile;

class HubrunnerTest : public zarn::e2e::HubrunnerFixture {
protected:
    std::unique_ptr<RawLinkClient> connect() {
        auto c = std::make_unique<RawLinkClient>(NextStandInPid());
        EXPECT_TRUE(c->connect(socketPath()));
        return c;
    }
    std::unique_ptr<RawLinkClient> daemonClient(const char* bundle = "com.zarn.examples") {
        auto c = connect();
        auto r = c->registerAs("daemon", bundle);
        EXPECT_TRUE(r && r->status == 0);
        return c;
    }

    void sim(const std::string& command) {
        const SimRun run = runSim({command});
        EXPECT_TRUE(run.ok()) << "unitsim " << command << ": " << run.err;
    }
};

TEST_F(HubrunnerTest, ServesRegistrationsAndServerProperties) {
    startHubrunner();
    auto d = daemonClient();
    struct Case {
        const char* name;
        uint32_t selector;
        uint32_t size;
        uint32_t status;
        size_t bytes;
    } cases[] = {
        {"AutoLaunch", kbREvantPrivateProperty_AutoLaunchBrevant, 4, 0, 4},
        {"AutoLaunchSmall", kbREvantPrivateProperty_AutoLaunchBrevant, 2, orv::kBadSize, 0},
        {"PopUp", kbREvantPrivateProperty_EnablePopUp, 4, 0, 4},
        {"PopUpSmall", kbREvantPrivateProperty_EnablePopUp, 0, orv::kBadSize, 0},
        {"SubDevicesNone", kbREvantPropertySubDeviceIDList, 64, 0, 0},
        {"Message", kbREvantPrivateProperty_PopUpMessage, 100, 0, 0},
        {"BundleToLaunch", kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch, 100, 0, 0},
        {"OwnedGet", kAudioObjectPropertyOwnedObjects, 4, orv::kWho, 0},
        {"Unknown", fourcc("zzzz"), 4, orv::kWho, 0},
    };
    for (const auto& c : cases) {
        auto r = d->get(c.selector, c.size);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name;
        EXPECT_EQ(r->data.size(), c.bytes) << c.name;
    }
    for (uint32_t selector :
         std::initializer_list<uint32_t>{kbREvantPropertySubDeviceIDList, kAudioObjectPropertyOwnedObjects}) {
        auto info = d->getInfo(selector);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->status, 0u);
        EXPECT_EQ(info->data, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    }
    EXPECT_EQ(d->getInfo(kbREvantPrivateProperty_AutoLaunchBrevant)->status, orv::kWho);
    EXPECT_EQ(d->set(kbREvantPrivateProperty_EnablePopUp, {1, 0})->status, orv::kBadSize);
    EXPECT_EQ(d->set(kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch, {1, 0, 0, 0})->status, orv::kWho);
    auto tree = d->get(kBrevantPropertyRegistrationXMLCFString, 4000);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->status, 0u);
    EXPECT_TRUE(contains(std::string(tree->data.begin(), tree->data.end()), "<array"));
    auto direct = connect()->registerAs("direct", "com.zarn.examples", 124);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->status, orv::kWhat);
    auto engine = connect()->registerAs("AppleUSBAudioEngine:Zarn:Tetrel:X", "com.zarn.examples", 0, 9000ms);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->status, orv::kWhat);  // after the wait for a unit
}

// A unit that arrives recalls both files and is announced to the "daemon" clients (it has none
// of its own yet) with forced notices, which the agent hears too; a foreign application does not.
TEST_F(HubrunnerTest, AnArrivingUnitRecallsBothFilesAndIsAnnounced) {
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    ASSERT_TRUE(writeFile(settingsPath(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                          "<key>DTPOPEN</key><false/></dict></plist>"));
    ASSERT_TRUE(writeFile(autoLaunchPath(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                            "<key>AutoLaunchBrevant2</key><true/>"
                                            "<key>Foreign</key><string>kept</string></dict></plist>"));
    startSim();
    sim("unplug");
    startHubrunner({.env = {{"ZARN_USB", "sim:" + simSocket()}}});
    auto agent = daemonClient("com.zarn.traymate");
    auto panel = daemonClient("com.zarn.examples");
    auto foreign = daemonClient("org.example.tool");
    // The stored choices hold before any unit arrives.
    EXPECT_EQ(panel->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->u32(), 1u);
    EXPECT_EQ(panel->get(kbREvantPrivateProperty_EnablePopUp, 4)->u32(), 0u);
    // Auto-launch off is a change from what is stored, so it is stored; then on again.
    ASSERT_EQ(panel->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, 0)->status, 0u);
    EXPECT_TRUE(contains(readFile(autoLaunchPath()), "<false/>"));
    ASSERT_EQ(panel->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, 1)->status, 0u);
    EXPECT_TRUE(contains(readFile(autoLaunchPath()), "<true/>"));

    sim("plug");
    for (auto* c : {agent.get(), panel.get()}) {
        EXPECT_TRUE(c->awaitNotice(kbREvantPrivateProperty_AutoLaunchBrevant, 10000ms));
        EXPECT_TRUE(c->awaitNotice(kbREvantPrivateProperty_EnablePopUp, 10000ms));
    }
    EXPECT_FALSE(foreign->noticeArrives(kbREvantPrivateProperty_EnablePopUp, 300ms));
    EXPECT_EQ(panel->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->u32(), 1u);
    EXPECT_EQ(panel->get(kbREvantPrivateProperty_EnablePopUp, 4)->u32(), 0u);

    // The unit is listed, with its info record.
    auto list = panel->get(kbREvantPropertySubDeviceIDList, 64);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->data.size(), 4u);
    EXPECT_GE(list->u32(), 124u);
    for (uint32_t selector :
         std::initializer_list<uint32_t>{kbREvantPropertySubDeviceIDList, kAudioObjectPropertyOwnedObjects}) {
        auto info = panel->getInfo(selector);
        ASSERT_TRUE(info);
        ASSERT_EQ(info->data.size(), 12u);
        uint32_t rec[3];
        memcpy(rec, info->data.data(), sizeof(rec));
        EXPECT_EQ(rec[0], 4u);
        EXPECT_EQ(rec[1], 0u);
        EXPECT_EQ(rec[2], 1u);
    }

    // Its removal stores the settings again, with the recalled pop-up choice.
    std::filesystem::remove(settingsPath());
    sim("unplug");
    ASSERT_TRUE(eventually([&] { return contains(readFile(settingsPath()), "</plist>"); }, 10000ms));
    const std::string s = readFile(settingsPath());
    EXPECT_TRUE(contains(s, "<key>DTPOPEN</key>") && contains(s, "<false/>")) << s;
}

// "-logging" anywhere after the program name, or BVLINK_LOGGING set to any value (also an empty
// one), turns the debug lines on; nothing else does. An argument the daemon does not know is named
// on standard error and changes nothing else: the daemon serves and ends with 0.
TEST_F(HubrunnerTest, DebugPrintingFollowsItsSwitches) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool variable;
        bool on;
        const char* named;  // on standard error
    } cases[] = {
        {"ArgumentTwice", {"-logging", "-logging"}, false, true, nullptr},
        {"AfterAnUnknownOne", {"-x", "-logging"}, false, true, "hubrunner: unknown option -x (ignored)\n"},
        {"BesideAStrayWord", {"-logging", "now"}, false, true, "hubrunner: unexpected argument \"now\" (ignored)\n"},
        {"UnknownAlone", {"--verbose"}, false, false, "hubrunner: unknown option --verbose (ignored)\n"},
        {"EmptyVariable", {}, true, true, nullptr},
        {"Neither", {}, false, false, nullptr},
    };
    for (const auto& c : cases) {
        zarn::e2e::SpawnOptions o;
        o.args = c.args;
        if (c.variable)
            o.env["BVLINK_LOGGING"] = "";
        else
            o.unsetEnv = {"BVLINK_LOGGING"};
        auto& d = startHubrunner(o);
        EXPECT_EQ(d.stop(), 0) << c.name;
        EXPECT_EQ(contains(d.stdoutText(), "OrvaneDaemon: \tBVLINK_STRESS\n"), c.on) << c.name << "\n" << d.stdoutText();
        if (c.named) {
            EXPECT_TRUE(contains(d.stderrText(), c.named)) << c.name << "\n" << d.stderrText();
        }
        m_Daemon.reset();
    }
}

// Marker files left by an earlier run are removed once the daemon serves; the last one is
// relative to the working directory.
TEST_F(HubrunnerTest, RemovesTheKeepAliveMarkers) {
    const std::string work = m_Root.at("work");
    ASSERT_TRUE(std::filesystem::create_directories(work));
    const std::vector<std::string> markers = {m_Root.at("unloadusbOrvaneDaemonTemp"),
                                              m_Root.at("unloadsorvithIOUSBDaemonTemp"),
                                              m_Root.at("unloadSorvDaemonTemp"), work + "/unloadOrvanePopupTemp"};
    for (const auto& m : markers) ASSERT_TRUE(writeFile(m, "1")) << m;
    startHubrunner({.cwd = work});
    for (const auto& m : markers) EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(m); })) << m;
}

TEST_F(HubrunnerTest, SigtermShutsDownOnceAndRemovesTheSocketFolder) {
    auto& d = startHubrunner({.args = {"-logging"}});
    auto c = daemonClient();  // a client still connected at the stop
    EXPECT_EQ(d.stop(), 0);
    const std::string out = d.stdoutText();
    size_t count = 0;
    for (size_t at = out.find("orvnDriverPlugInServer::ShutDown()"); at != std::string::npos;
         at = out.find("orvnDriverPlugInServer::ShutDown()", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << out;
    EXPECT_FALSE(std::filesystem::exists(m_Root.at("var/run/com.zarn.hubrunner")));
    EXPECT_FALSE(std::filesystem::exists(eventsFifo()));
    expectNoSanitizerReport(d, "hubrunner");
    m_Daemon.reset();
}

TEST_F(HubrunnerTest, PowerOffThenSigtermShutsDownOnce) {
    auto& d = startHubrunner({.args = {"-logging"}});
    ASSERT_TRUE(sendEvent("poweroff"));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(socketPath()); }));
    EXPECT_TRUE(contains(readFile(settingsPath()), "DTPOPEN"));
    EXPECT_EQ(d.stop(), 0);
    const std::string out = d.stdoutText();
    EXPECT_EQ(out.find("orvnDriverPlugInServer::ShutDown()"), out.rfind("orvnDriverPlugInServer::ShutDown()")) << out;
    m_Daemon.reset();
}

// Fault: a SIGTERM while waiting for a console user must not be lost.
TEST_F(HubrunnerTest, WaitsForAConsoleUserAndStopsCleanlyMeanwhile) {
    auto& d = startHubrunner({.env = {{"ZARN_CONSOLE_USER", ""}}}, false);
    // The events FIFO appears after the signal handler is in place; only then is the SIGTERM
    // below one the daemon can see (a slow start under a sanitizer would otherwise die of it).
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(eventsFifo()); }, 20000ms));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(d.running());
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
    EXPECT_EQ(d.stop(5000ms), 0);
    EXPECT_FALSE(std::filesystem::exists(m_Root.at("var/run/com.zarn.hubrunner")));
    expectNoSanitizerReport(d, "hubrunner");
    m_Daemon.reset();
}

TEST_F(HubrunnerTest, ALoginEventEndsTheWait) {
    auto& d = startHubrunner({.env = {{"ZARN_CONSOLE_USER", ""}}}, false);
    ASSERT_TRUE(sendEvent("login alice 501 20"));
    EXPECT_TRUE(d.waitForSocket(socketPath()));
    auto c = daemonClient();
    ASSERT_TRUE(sendEvent("logout"));
    ASSERT_TRUE(sendEvent("login bob 502 20"));
    EXPECT_EQ(c->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
}

// No event source at all (the FIFO's path taken by a file, no system bus): the power and login
// registrations report their failure and the daemon serves with the defaults.
TEST_F(HubrunnerTest, ServesWithoutAnyEventSourceAndSaysSo) {
    std::filesystem::create_directories(m_Root.at("var/run"));
    ASSERT_TRUE(writeFile(eventsFifo(), "not a fifo"));
    auto& d = startHubrunner({.args = {"-logging"}});
    auto c = daemonClient();
    EXPECT_EQ(c->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
    const std::string out = d.stdoutText();
    EXPECT_TRUE(contains(out, "ERROR registering for sleep/wake")) << out;
    EXPECT_TRUE(contains(out, "Trouble installing Login/out notifiers")) << out;
    EXPECT_EQ(readFile(eventsFifo()), "not a fifo");  // not ours to remove
}

TEST_F(HubrunnerTest, ExitsOneWhenTheSocketCannotBeServed) {
    // A socket path of 104 bytes or more cannot be bound.
    const std::string deep = m_Root.at(std::string(80, 'd'));
    ASSERT_TRUE(std::filesystem::create_directories(deep));
    m_Daemon = zarn::e2e::Process::spawn(zarn::e2e::findExecutable("hubrunner"),
                                         {.env = {{"ZARN_ROOT", deep}}, .cwd = m_Root.path(), .logDir = m_Root.at("logs")});
    auto status = m_Daemon->waitExit(10000ms);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(contains(m_Daemon->stdoutText(), "FATAL ERROR STARTING SERVER"));
    expectNoSanitizerReport(*m_Daemon, "hubrunner");
    m_Daemon.reset();
}

// A root it cannot write in (a file where the folder should be) is said in one line, before
// anything starts.
TEST_F(HubrunnerTest, ARootItCannotWriteInIsSaidInOneLine) {
    const std::string file = m_Root.at("not-a-folder");
    ASSERT_TRUE(writeFile(file, "x"));
    m_Daemon = zarn::e2e::Process::spawn(zarn::e2e::findExecutable("hubrunner"),
                                         {.env = {{"ZARN_ROOT", file}}, .cwd = m_Root.path(), .logDir = m_Root.at("logs")});
    auto status = m_Daemon->waitExit(10000ms);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(m_Daemon->stdoutText(), "");
    EXPECT_EQ(m_Daemon->stderrText(), "hubrunner: cannot write in " + file +
                                          " (Not a directory); ZARN_ROOT must name a folder the daemon may write in\n");
    expectNoSanitizerReport(*m_Daemon, "hubrunner");
    m_Daemon.reset();
}

// A second daemon under the same root leaves; the first keeps its socket and its clients.
TEST_F(HubrunnerTest, ASecondDaemonLeavesTheFirstServing) {
    // The lock is the daemon's alone (a user who could open it could hold it), also one an older
    // daemon made readable by everyone.
    const std::string lock = m_Root.at("com.zarn.hubrunner.lock");
    ASSERT_TRUE(writeFile(lock, ""));
    ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    startHubrunner();
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    auto c = daemonClient();
    auto second = zarn::e2e::Process::spawn(zarn::e2e::findExecutable("hubrunner"),
                                            {.env = {{"ZARN_ROOT", m_Root.path()}}, .cwd = m_Root.path(),
                                             .logDir = m_Root.at("logs/second")});
    auto status = second->waitExit(10000ms);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    expectNoSanitizerReport(*second, "second hubrunner");
    EXPECT_TRUE(std::filesystem::exists(socketPath()));
    EXPECT_TRUE(std::filesystem::exists(eventsFifo()));
    EXPECT_EQ(c->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
    EXPECT_EQ(daemonClient()->get(kbREvantPrivateProperty_EnablePopUp, 4)->status, 0u);
}

// Fault: under a restrictive creation mask the daemon's own new folder must still pass its check.
TEST_F(HubrunnerTest, ServesUnderRestrictiveUmask) {
    startHubrunner({.umask = 077});
    struct stat st;
    ASSERT_EQ(stat(m_Root.at("var/run/com.zarn.hubrunner").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(daemonClient()->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
}

TEST_F(HubrunnerTest, StoresBothFilesOnTheEventsThatCallForThem) {
    startHubrunner();
    // The auto-launch file keeps keys that are not the daemon's.
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    ASSERT_TRUE(writeFile(autoLaunchPath(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                            "<key>Foreign</key><string>kept</string></dict></plist>"));
    auto c = daemonClient();
    ASSERT_EQ(c->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, 1)->status,
              0u);  // auto-launch starts false: a change
    std::string al = readFile(autoLaunchPath());
    EXPECT_TRUE(contains(al, "<key>AutoLaunchBrevant2</key>")) << al;
    EXPECT_TRUE(contains(al, "<true/>")) << al;
    EXPECT_TRUE(contains(al, "<key>Foreign</key>")) << al;
    ASSERT_EQ(c->setU32(kbREvantPrivateProperty_EnablePopUp, 0)->status, 0u);
    std::string s = readFile(settingsPath());
    EXPECT_TRUE(contains(s, "<key>DTPOPEN</key>")) << s;
    EXPECT_TRUE(contains(s, "<false/>")) << s;
    EXPECT_TRUE(contains(s, "<string>v1.22.28</string>")) << s;
    EXPECT_TRUE(contains(s, "<key>FILE_WRITE_TIME</key>")) << s;
    // Sleep stores again (the pop-up choice as it is now).
    ASSERT_EQ(c->setU32(kbREvantPrivateProperty_EnablePopUp, 1)->status, 0u);
    std::filesystem::remove(settingsPath());
    ASSERT_TRUE(sendEvent("sleep"));
    EXPECT_TRUE(eventually([&] { return contains(readFile(settingsPath()), "<true/>"); }));
    ASSERT_TRUE(sendEvent("wake"));
    std::filesystem::remove(settingsPath());
    ASSERT_TRUE(sendEvent("restart"));
    EXPECT_TRUE(eventually([&] { return contains(readFile(settingsPath()), "DTPOPEN"); }));
}

// Fault: an unreadable settings file must never be deleted; it is kept aside and reported.
TEST_F(HubrunnerTest, CorruptSettingsFileIsKeptAside) {
    const std::string corrupt = "<?xml version=\"1.0\"?><plist><dict><key>TestUnit</key><dict>";
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    ASSERT_TRUE(writeFile(settingsPath(), corrupt));
    auto& d = startHubrunner();
    auto c = daemonClient();
    ASSERT_EQ(c->setU32(kbREvantPrivateProperty_EnablePopUp, 1)->status, 0u);
    EXPECT_EQ(readFile(settingsPath() + ".unreadable"), corrupt);
    EXPECT_TRUE(contains(readFile(settingsPath()), "DTPOPEN"));
    EXPECT_TRUE(contains(d.stderrText(), "could not be read"));
    EXPECT_EQ(c->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
}

// A daemon killed while it wrote a file leaves its temporary file; the next one clears them.
TEST_F(HubrunnerTest, TemporaryFilesOfAKilledDaemonAreRemovedAtStart) {
    const std::string prefs = m_Root.at("Library/Preferences");
    std::filesystem::create_directories(prefs);
    const std::vector<std::string> stale = {".com.zarn.hubrunner.plist.Ab12Cd", ".com.zarn.daemon.plist.Zz98Yx"};
    for (const auto& n : stale) ASSERT_TRUE(writeFile(prefs + "/" + n, "<?xml version="));
    ASSERT_TRUE(writeFile(prefs + "/.other.plist.Ab12Cd", "not ours"));
    startHubrunner();
    for (const auto& n : stale) EXPECT_FALSE(std::filesystem::exists(prefs + "/" + n)) << n;
    EXPECT_EQ(readFile(prefs + "/.other.plist.Ab12Cd"), "not ours");
}

// A choice that cannot be stored is refused, not answered as done and forgotten at the next start.
TEST_F(HubrunnerTest, AChoiceThatCannotBeStoredIsRefusedAndReported) {
    auto& d = startHubrunner({.args = {"-logging"}});
    auto c = daemonClient();
    ASSERT_EQ(c->setU32(kbREvantPrivateProperty_EnablePopUp, 0)->status, 0u);
    ASSERT_EQ(c->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, 0)->status, 0u);  // each choice writes its own file
    const std::string before = readFile(settingsPath());
    const std::string alBefore = readFile(autoLaunchPath());
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(alBefore.empty());
    // Make every write fail (root ignores modes): the folder is moved away and a plain file put
    // in its place, so no temporary file can be made there.
    const std::string prefs = m_Root.at("Library/Preferences");
    const std::string oldDir = prefs + ".old";
    std::filesystem::rename(prefs, oldDir);
    ASSERT_TRUE(writeFile(m_Root.at("Library/Preferences"), "not a folder"));
    EXPECT_EQ(c->setU32(kbREvantPrivateProperty_EnablePopUp, 1)->status, orv::kWhat);
    EXPECT_EQ(c->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, 1)->status, orv::kWhat);
    EXPECT_EQ(c->get(kbREvantPrivateProperty_EnablePopUp, 4)->u32(), 0u);
    EXPECT_EQ(c->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->u32(), 0u);
    EXPECT_TRUE(contains(d.stderrText(), "could not save settings file"));
    EXPECT_TRUE(eventually([&] {
        return contains(d.stdoutText(), "Trouble saving BrevantLink settings file at " + settingsPath() + " (error=20)");
    }));
    std::filesystem::remove(m_Root.at("Library/Preferences"));
    std::filesystem::rename(oldDir, prefs);
    EXPECT_EQ(readFile(settingsPath()), before);
    EXPECT_EQ(readFile(autoLaunchPath()), alBefore);
    // Once the folder is back the same sets are stored.
    EXPECT_EQ(c->setU32(kbREvantPrivateProperty_EnablePopUp, 1)->status, 0u);
    EXPECT_EQ(c->get(kbREvantPrivateProperty_EnablePopUp, 4)->u32(), 1u);
}

// ---- reliability --------------------------------------------------------------------------------

TEST_F(HubrunnerTest, GarbageClientsLeaveOthersServedAndTheLogQuiet) {
    auto& d = startHubrunner();
    auto good = daemonClient();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto frame = [](uint32_t magic, uint32_t len, std::vector<uint8_t> body) {
        std::vector<uint8_t> f(8);
        memcpy(f.data(), &magic, 4);
        memcpy(f.data() + 4, &len, 4);
        f.insert(f.end(), body.begin(), body.end());
        return f;
    };
    std::vector<uint8_t> reg(47, 0);
    const uint32_t classRegistration = 3;
    memcpy(reg.data() + 4, &classRegistration, 4);
    reg[8] = 'L';
    reg[24] = 7;  // wrong identifier for the class
    Case cases[] = {
        {"HugeLength", frame(FrameFormat::kMagicPlain, 0xFFFFFFF8, {1, 2, 3})},
        {"BadCrc", frame(FrameFormat::kMagicCRC, 20, std::vector<uint8_t>(24, 0x55))},
        {"WrongPair", frame(FrameFormat::kMagicPlain, 47, reg)},
        {"Truncated", frame(FrameFormat::kMagicPlain, 20, std::vector<uint8_t>(20, 0))},
        {"Noise", std::vector<uint8_t>(5000, 0x42)},
    };
    for (const auto& c : cases) {
        auto bad = connect();
        bad->sendBytes(c.bytes.data(), c.bytes.size());
        auto r = good->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, 0u) << c.name;
    }
    auto fresh = daemonClient();
    EXPECT_EQ(fresh->get(kbREvantPrivateProperty_EnablePopUp, 4)->status, 0u);
    // Without "-logging" none of it reaches the daemon's output.
    EXPECT_EQ(d.stop(), 0);
    const std::string out = d.stdoutText();
    for (const char* line : {"DROPPING", "dropping", "CRC error", "Dropping", "malformed"})
        EXPECT_FALSE(contains(out, line)) << line << " in:\n" << out;
    m_Daemon.reset();
}

TEST_F(HubrunnerTest, ClientsThatDieMidRequestLeaveNothingBehind) {
    auto& d = startHubrunner();
    auto probe = daemonClient();
    ASSERT_EQ(probe->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
    const int threads = d.threadCount();
    const int fds = d.openDescriptorCount();
    for (int round = 0; round < 20; ++round) {
        // Registered, a request half-sent, then gone; another dies before registering.
        auto c = daemonClient();
        const uint8_t half[12] = {0x4B, 0x4C, 0x56, 0x42, 56, 0, 0, 0, 0, 0, 0, 0};
        c->sendBytes(half, sizeof(half));
        c.reset();
        auto early = connect();
        early.reset();
    }
    // One that dies while its registration waits for a unit that never comes.
    {
        auto waiting = connect();
        OrvaneDrivePlugInRegistrationMessage reg(0, "AppleUSBAudioEngine:Zarn:Tetrel:GONE:1", "com.zarn.examples");
        waiting->send(reg);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(eventually([&] { return d.threadCount() <= threads && d.openDescriptorCount() <= fds; }, 10000ms))
        << "threads " << d.threadCount() << " (was " << threads << "), descriptors " << d.openDescriptorCount()
        << " (was " << fds << ")";
    EXPECT_EQ(probe->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u);
}

TEST_F(HubrunnerTest, TwoHundredClientsAtOnceAreAllServed) {
    startHubrunner();
    constexpr int kClients = 200;
    std::vector<std::unique_ptr<RawLinkClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawLinkClient>(NextStandInPid()));
        ASSERT_TRUE(clients.back()->connect(socketPath())) << i;
    }
    std::vector<std::thread> threads;
    std::atomic<int> served{0};
    for (auto& c : clients) {
        threads.emplace_back([&c, &served] {
            auto reg = c->registerAs("daemon", "com.zarn.examples", 0, 20000ms);
            if (!reg || reg->status != 0) return;
            auto r = c->get(kbREvantPrivateProperty_EnablePopUp, 4);
            if (r && r->status == 0 && r->data.size() == 4) ++served;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(served.load(), kClients);
}

// Out of descriptors, the accept loop pauses and tries again; once descriptors are free the
// waiting clients are taken and served. A served client holds three of the daemon's descriptors
// (its socket and two threads' waits on it) and the listening socket queues 21 more: the limit
// leaves room for more than 30 - 21 of them, so that every connect returns, and for fewer than 30.
TEST_F(HubrunnerTest, AcceptSurvivesRunningOutOfDescriptors) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit not available";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer runtimes open descriptors of their own (to probe memory) and report false
    // errors once none are left, so this runs in the plain build only.
    GTEST_SKIP() << "not under sanitizers";
#endif
    m_Daemon = zarn::e2e::Process::spawn(
        "/usr/bin/prlimit", {.args = {"--nofile=64", zarn::e2e::findExecutable("hubrunner")},
                             .env = {{"ZARN_ROOT", m_Root.path()}}, .cwd = m_Root.path(), .logDir = m_Root.at("logs")});
    ASSERT_TRUE(m_Daemon->waitForSocket(socketPath()));
    constexpr int kClients = 30;
    std::vector<std::unique_ptr<RawLinkClient>> clients;
    std::vector<uint32_t> uids;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawLinkClient>(NextStandInPid()));
        ASSERT_TRUE(clients.back()->connect(socketPath())) << i;
        OrvaneDrivePlugInRegistrationMessage reg(0, "daemon", "com.zarn.examples");
        uids.push_back(clients.back()->send(reg));
    }
    std::vector<bool> served(kClients, false);
    int first = 0;
    for (int i = 0; i < kClients; ++i) {
        auto r = clients[i]->awaitResponse(uids[i], 300ms);
        served[i] = r && r->status == 0;
        first += served[i] ? 1 : 0;
    }
    ASSERT_LT(first, kClients) << "the descriptor limit was never reached";
    ASSERT_GT(first, 0);
    // Served clients leave, which frees descriptors for the ones still waiting. The deadline only
    // bounds a hang: on a loaded machine the accept loop's pauses and the clients' waits add up.
    int done = first;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (done < kClients && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < kClients; ++i) {
            if (served[i]) {
                clients[i].reset();
                continue;
            }
            auto r = clients[i]->awaitResponse(uids[i], 100ms);
            if (!r) continue;
            EXPECT_EQ(r->status, 0u);
            EXPECT_EQ(clients[i]->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->status, 0u) << i;
            served[i] = true;
            ++done;
        }
    }
    EXPECT_EQ(done, kClients);
}

// hubrunner started by a user who may not run it, a real one (nobody; the tests run as root).
class HubrunnerUserTest : public zarn::e2e::HubrunnerFixture {
protected:
    HubrunnerUserTest() : HubrunnerFixture(zarn::e2e::TempRoot::Reach::OtherUsers) {}

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "runs hubrunner as another user, which needs root";
        const passwd* pw = getpwnam("nobody");
        ASSERT_NE(pw, nullptr);
        m_User = {pw->pw_uid, pw->pw_gid};
        m_UserName = pw->pw_name;
        // Others may pass through the root (not write in it) to the program's copy below.
        ASSERT_EQ(chmod(m_Root.path().c_str(), 0711), 0);
        // The build folder may be out of other users' reach: hubrunner and the libraries of the
        // build it loads are copied where they may run it.
        m_Bin = m_Root.at("bin");
        std::filesystem::create_directories(m_Bin);
        const std::string exe = zarn::e2e::findExecutable("hubrunner");
        std::filesystem::copy_file(exe, m_Bin + "/hubrunner");
        FILE* ldd = popen(("ldd '" + exe + "'").c_str(), "r");
        ASSERT_NE(ldd, nullptr);
        char line[4096];
        const std::string build = zarn::e2e::buildDir();
        while (fgets(line, sizeof line, ldd)) {
            // "\tlibname.so => /path/libname.so (0x...)"
            const std::string text(line);
            const size_t arrow = text.find("=> ");
            if (arrow == std::string::npos) continue;
            const std::string lib = text.substr(arrow + 3, text.find(' ', arrow + 3) - arrow - 3);
            if (lib.rfind(build, 0) == 0)
                std::filesystem::copy_file(lib, m_Bin + "/" + std::filesystem::path(lib).filename().string());
        }
        ASSERT_EQ(pclose(ldd), 0);
    }

    // hubrunner as the user, with ZARN_ROOT set to `root` (unset when empty).
    std::unique_ptr<zarn::e2e::Process> startAsUser(const std::string& root, const std::string& logs) {
        zarn::e2e::SpawnOptions o{.env = {{"LD_LIBRARY_PATH", m_Bin}}, .cwd = m_Bin, .logDir = logs, .user = m_User};
        if (root.empty())
            o.unsetEnv.push_back("ZARN_ROOT");
        else
            o.env["ZARN_ROOT"] = root;
        o.unsetEnv.push_back("DBUS_SYSTEM_BUS_ADDRESS");
        return zarn::e2e::Process::spawn(m_Bin + "/hubrunner", o);
    }

    zarn::e2e::SpawnOptions::User m_User{};
    std::string m_UserName;
    std::string m_Bin;
};

// Not root, and the folders it would write in are not the user's: one line says why and how to run
// it (the service, or a folder of the user's own for a trial), status 1, nothing started or made.
TEST_F(HubrunnerUserTest, AUserWhoMayNotRunItIsToldWhyAndHowInOneLine) {
    struct Case {
        const char* name;
        std::string root;     // ZARN_ROOT; empty: unset (the system's own folders)
        std::string blocked;  // the folder the line names; empty: whichever system folder
    } cases[] = {
        {"system folders", "", ""},
        {"a root that root made", m_Root.path(), m_Root.path()},
    };
    for (const Case& c : cases) {
        auto d = startAsUser(c.root, m_Root.at(std::string("logs/") + (c.root.empty() ? "system" : "root")));
        const auto status = d->waitExit(10000ms);
        ASSERT_TRUE(status) << c.name;
        EXPECT_EQ(*status, 1) << c.name;
        EXPECT_EQ(d->stdoutText(), "") << c.name;
        const std::string err = d->stderrText();
        const std::string program = m_Bin + "/hubrunner";
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        EXPECT_EQ(err.rfind("hubrunner: user " + m_UserName + " may not write in " + c.blocked, 0), 0u)
            << c.name << ": " << err;
        for (const std::string& part :
             {std::string("(Permission denied)"), std::string("sudo systemctl start hubrunner"), "sudo " + program,
              "give it a folder of its own: ZARN_ROOT=$(mktemp -d) " + program + "\n"})
            EXPECT_TRUE(contains(err, part)) << c.name << ": " << err;
        EXPECT_FALSE(contains(err, "FATAL")) << c.name;
        expectNoSanitizerReport(*d, "hubrunner");
    }
    // Nothing of the daemon's was made in the root (its lock, its socket's folder).
    EXPECT_FALSE(std::filesystem::exists(m_Root.at("com.zarn.hubrunner.lock")));
    EXPECT_FALSE(std::filesystem::exists(m_Root.at("var")));
}

// What the line offers for a trial works: under a folder of its own the user's daemon serves, and
// ends 0 on SIGTERM.
TEST_F(HubrunnerUserTest, AUserRunsItUnderAFolderOfItsOwn) {
    const std::string own = m_Root.at("own");
    ASSERT_TRUE(std::filesystem::create_directory(own));
    ASSERT_EQ(chown(own.c_str(), m_User.uid, m_User.gid), 0);
    auto d = startAsUser(own, m_Root.at("logs/own"));
    const std::string socket = zarn::e2e::daemonSocketPath(own);
    EXPECT_TRUE(d->waitForSocket(socket)) << d->stdoutText() << d->stderrText();
    struct stat st {};
    ASSERT_EQ(stat(std::filesystem::path(socket).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, m_User.uid);
    EXPECT_EQ(d->stop(), 0) << d->stderrText();
    expectNoSanitizerReport(*d, "hubrunner");
}
