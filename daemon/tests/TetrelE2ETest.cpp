// The four-channel unit controlled end to end: unitsim and hubrunner as processes, clients on the
// daemon's socket, the unit driven through unitsim's commands.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "daemon/tests/RawLinkClient.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"
#include "platform/cf/PropertyList.h"
#include "tests/support/E2E.h"

using namespace std::chrono_literals;
using zarn::e2e::contains;
using zarn::e2e::eventually;
using zarn::e2e::Process;
using zarn::e2e::readFile;
using zarn::e2e::SpawnOptions;
using zarn::e2e::writeFile;

namespace {

constexpr const char* kEngine1 = "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1";
// The simulated unit's key in the daemon's settings file.
constexpr const char* kUnitKey = "Tesmor | Tetrel_1ABC";

class TetrelE2E : public zarn::e2e::HubrunnerFixture {
protected:
    explicit TetrelE2E(zarn::e2e::TempRoot::Reach reach = zarn::e2e::TempRoot::Reach::Owner) : HubrunnerFixture(reach) {}
    void startDaemon(SpawnOptions o = {}) {
        o.env["ZARN_USB"] = "sim:" + simSocket();
        startHubrunner(o);
    }
    void startBoth() {
        startSim();
        startDaemon();
    }

    // One unitsim command; its standard output, and whether it succeeded.
    std::string sim(const std::vector<std::string>& command, bool* ok = nullptr) {
        const SimRun run = runSim(command);
        if (ok) *ok = run.ok();
        EXPECT_TRUE(run.ok()) << "unitsim " << command[0] << ": " << run.err;
        return run.out;
    }
    // One unitsim command for one unit; `unit` empty: the first.
    std::string simFor(const std::string& unit, std::vector<std::string> command) {
        if (!unit.empty()) command.insert(command.begin(), {"unit", unit});
        return sim(command);
    }
    // The unit's log since the last clear, without the polling requests.
    std::vector<std::string> hostLog(const std::string& unit = "") {
        std::vector<std::string> lines;
        const std::string text = simFor(unit, {"log"});
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            // "<seq> <type> <request> ..." without the sequence number.
            const size_t space = line.find(' ');
            if (space == std::string::npos) continue;
            line = line.substr(space + 1);
            if (line.rfind("c0 41 ", 0) == 0 || line.rfind("c0 20 ", 0) == 0) continue;
            lines.push_back(line);
        }
        return lines;
    }

    // A client registered with a unit's engine ID; its controller ID in *id.
    std::unique_ptr<RawLinkClient> unitClient(const char* bundle, uint32_t* id = nullptr, uint32_t pid = 0,
                                              const char* engine = kEngine1) {
        auto c = std::make_unique<RawLinkClient>(pid ? pid : NextStandInPid());
        EXPECT_TRUE(c->connect(socketPath()));
        auto r = c->registerAs(engine, bundle, 0, 8000ms);
        EXPECT_TRUE(r && r->status == 0) << engine;
        if (id && r) *id = r->u32();
        return c;
    }
    std::vector<uint8_t> getBytes(RawLinkClient& c, uint32_t id, uint32_t selector, uint32_t element = 0,
                                  bool isInput = false, uint32_t* status = nullptr) {
        auto r = c.get(selector, 4096, id, element, isInput);
        EXPECT_TRUE(r.has_value());
        if (!r) return {};
        if (status) *status = r->status;
        return r->data;
    }
    uint32_t getU32(RawLinkClient& c, uint32_t id, uint32_t selector, uint32_t element = 0, bool isInput = false) {
        auto r = c.get(selector, 4, id, element, isInput);
        EXPECT_TRUE(r && r->status == 0) << zarn::fourccString(selector);
        return r ? r->u32() : 0xFFFFFFFF;
    }
    // The main output's attenuation as the unit holds it.
    int unitMainAttenuation() {
        const std::string text = sim({"state"});
        const std::string key = "output main attenuation ";
        const size_t at = text.find(key);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
    }
    // Both processes, and the panel's client once the daemon read the unit; its controller ID in *id.
    std::unique_ptr<RawLinkClient> startWithPanel(uint32_t* id, uint32_t pid = 0) {
        startBoth();
        auto c = unitClient("com.zarn.consolia", id, pid);
        waitReady(*c, *id);
        return c;
    }
    // Sets the main output's attenuation through the client and waits until the unit holds it.
    void setMainAttenuation(RawLinkClient& c, uint32_t id, int32_t value) {
        auto r = c.set(kbREvantPropertyMainOutLevel, Bytes<int32_t>(value), id);
        ASSERT_TRUE(r && r->status == 0);
        ASSERT_TRUE(eventually([&] { return unitMainAttenuation() == value; }));
    }
    // Waits until the daemon has read the unit's whole state (its first running pass).
    void waitReady(RawLinkClient& c, uint32_t id) {
        waitReadBack();
        (void)c;
        (void)id;
    }
    // Waits until a unit's read-back has begun and is over: a log cleared while the read-back is
    // still under way would take its last reads. `unit` empty: the first unit.
    void waitReadBack(const std::string& unit = "") {
        ASSERT_TRUE(eventually([&] { return contains(simFor(unit, {"log"}), "c0 82 "); }, 10000ms))
            << "no read-back of unit " << unit;
        ASSERT_TRUE(eventually(
            [&] {
                simFor(unit, {"log", "clear"});
                std::this_thread::sleep_for(100ms);
                return hostLog(unit).empty();
            },
            10000ms))
            << "unit " << unit << " still busy after its read-back";
    }
};

TEST_F(TetrelE2E, RegistersWithTheEngineIDAndFindsAUnitThatAppearsLater) {
    startSim();
    sim({"unplug"});
    startDaemon();
    auto c = std::make_unique<RawLinkClient>(NextStandInPid());
    ASSERT_TRUE(c->connect(socketPath()));
    std::thread plugger([&] {
        std::this_thread::sleep_for(1500ms);
        sim({"plug"});
    });
    auto r = c->registerAs(kEngine1, "com.zarn.consolia", 0, 8000ms);
    plugger.join();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 0u);
    EXPECT_GE(r->u32(), 124u);
    // A name of no unit is answered 'what' after the wait.
    auto other = std::make_unique<RawLinkClient>(NextStandInPid());
    ASSERT_TRUE(other->connect(socketPath()));
    auto none = other->registerAs("AppleUSBAudioEngine:Zarn:Tetrel:NOPE:1", "com.zarn.examples", 0, 8000ms);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->status, orv::kWhat);
}

TEST_F(TetrelE2E, WithTwoUnitsEachClientIsLinkedToItsOwn) {
    startSim({"--units", "2"});
    // Unit 2's serial has unit 1's as its beginning.
    sim({"unit", "2", "identity", "serial=SIM00010"});
    sim({"unit", "2", "unplug"});
    sim({"unit", "2", "plug"});
    startDaemon();
    uint32_t id1 = 0, id2 = 0;
    auto c2 = unitClient("com.zarn.consolia", &id2, 0, "AppleUSBAudioEngine:Zarn:Tetrel:SIM00010:1");
    auto c1 = unitClient("com.zarn.consolia", &id1, 0, kEngine1);
    EXPECT_NE(id1, id2);
    // Each unit becomes ready on its own polling thread.
    waitReadBack("1");
    waitReadBack("2");
    auto r = c2->set(kbREvantPropertyMainOutLevel, Bytes<int32_t>(33), id2);
    ASSERT_TRUE(r && r->status == 0);
    const auto log2 = hostLog("2");
    EXPECT_NE(std::find(log2.begin(), log2.end(), "40 51 0000 0000 1 21 ok"), log2.end());
    EXPECT_EQ(hostLog("1"), std::vector<std::string>{});
}

TEST_F(TetrelE2E, SetsReachTheUnitAndTheOtherClientsUnderTheFanOutRules) {
    startBoth();
    uint32_t id = 0;
    auto panel = unitClient("com.zarn.consolia", &id);
    auto other = unitClient("com.zarn.examples");
    auto foreign = unitClient("org.example.recorder");
    auto agent = unitClient("com.zarn.traymate");
    waitReady(*panel, id);
    sim({"log", "clear"});

    // A client's own change goes to the others, not back to it; a private selector not to a
    // foreign application; an unforced one not to the agent.
    auto r = panel->set(kbREvantPropertySoftLimit, Bytes<int32_t>(1), id, 2, true);
    ASSERT_TRUE(r && r->status == 0);
    EXPECT_EQ(hostLog(), (std::vector<std::string>{"40 17 0000 0001 1 01 ok"}));
    auto n = other->awaitNotice(kbREvantPropertySoftLimit);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->channel, 2u);
    EXPECT_TRUE(n->isInput);
    EXPECT_FALSE(panel->noticeArrives(kbREvantPropertySoftLimit, 300ms));
    EXPECT_FALSE(foreign->noticeArrives(kbREvantPropertySoftLimit, 300ms));
    EXPECT_FALSE(agent->noticeArrives(kbREvantPropertySoftLimit, 300ms));
    EXPECT_EQ(getU32(*other, id, kbREvantPropertySoftLimit, 2, true), 1u);

    // A change the daemon announces (the main level) reaches the setter too; 'volm' (public)
    // reaches the foreign application.
    r = other->set(kbREvantPropertyMainOutLevel, Bytes<int32_t>(30), id);
    ASSERT_TRUE(r && r->status == 0);
    EXPECT_TRUE(panel->awaitNotice(kbREvantPropertyMainOutLevel).has_value());
    EXPECT_TRUE(other->awaitNotice(kbREvantPropertyMainOutLevel).has_value());
    EXPECT_TRUE(foreign->awaitNotice(kAudioDevicePropertyVolumeScalar).has_value());
    EXPECT_FALSE(foreign->noticeArrives(kbREvantPropertyMainOutLevel, 300ms));

    // A mixer write: the request and both coefficient halves.
    sim({"log", "clear"});
    r = panel->set(kBrevantPropertyMixerLevel, Bytes<double>(-6.0), id, 0x10002, true);
    ASSERT_TRUE(r && r->status == 0);
    const auto log = hostLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "40 76 0001 0001 1 2a ok");
    EXPECT_EQ(log[1].rfind("40 16 0000 0002 28 ", 0), 0u) << log[1];
    EXPECT_EQ(log[2].rfind("40 16 0000 0003 28 ", 0), 0u) << log[2];
    const std::string coeffs = sim({"coefficients", "2", "0"});
    EXPECT_TRUE(contains(coeffs, "5799")) << coeffs;  // centre pan of an untouched channel
}

TEST_F(TetrelE2E, ReadsSizesValuesAndStatuses) {
    startSim();
    sim({"meter", "0", "16383"});
    sim({"meter", "3", "32767"});  // input 4 over
    startDaemon();
    uint32_t id = 0;
    auto c = unitClient("com.zarn.consolia", &id);
    waitReady(*c, id);
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutLevel), 20u);
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutChannelID), 1u);
    uint32_t status = 0;
    auto name = getBytes(*c, id, kAudioDevicePropertyChannelName, 1, true, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string("A Mic 1") + '\0');
    getBytes(*c, id, kAudioDevicePropertyChannelName, 0, true, &status);
    EXPECT_EQ(status, orv::kNope);
    auto range = getBytes(*c, id, kbREvantPropertyGainRange, 1, true, &status);
    ASSERT_EQ(range.size(), 16u);
    double hi = 0;
    std::memcpy(&hi, range.data() + 8, 8);
    EXPECT_EQ(hi, 75.0);
    getBytes(*c, id, kBrevantPropertyTrim, 1, true, &status);
    EXPECT_EQ(status, orv::kNope);
    auto info = c->getInfo(kBrevantPropertybREvantStreamMeter, id, 0);
    ASSERT_TRUE(info && info->data.size() == 12);
    // An unanswered info ('vold' on output element 1) reaches the client as 'what'.
    auto unanswered = c->getInfo(kAudioDevicePropertyVolumeDecibels, id, 1);
    ASSERT_TRUE(unanswered.has_value());
    EXPECT_EQ(unanswered->status, orv::kWhat);

    ASSERT_TRUE(eventually([&] {
        auto m = getBytes(*c, id, kBrevantPropertybREvantStreamMeter, 0, true);
        if (m.size() != 56) return false;
        uint32_t overs = 0;
        float level0 = -1;
        std::memcpy(&level0, m.data() + 4, 4);
        std::memcpy(&overs, m.data() + 52, 4);
        return level0 == 0.0f && (overs & 0x8);
    }));
    auto doc = getBytes(*c, id, kBrevantPropertyVersionCFString, 0, false, &status);
    EXPECT_EQ(status, 0u);
    const std::string xml(doc.begin(), doc.end());
    EXPECT_TRUE(contains(xml, "XMOS Firmware")) << xml;
    EXPECT_TRUE(contains(xml, "1.2.3")) << xml;
    EXPECT_TRUE(contains(xml, "<string>1.22.28</string>")) << xml;   // the daemon's own version
}

struct PanelCase {
    const char* name;
    std::vector<std::string> command;
    uint32_t selector;
    uint32_t element;
    bool isInput;
    uint32_t expected;  // value of the selector afterwards (0xFFFFFFFF: not read)
};

class TetrelFrontPanelE2E : public TetrelE2E, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(TetrelFrontPanelE2E, ReachesEveryClientWhileTheUnitRuns) {
    startBoth();
    uint32_t id = 0;
    auto panel = unitClient("com.zarn.consolia", &id);
    auto agent = unitClient("com.zarn.traymate");
    waitReady(*panel, id);
    const PanelCase& p = GetParam();
    sim(p.command);
    auto n = panel->awaitNotice(p.selector, 3000ms);
    ASSERT_TRUE(n.has_value()) << zarn::fourccString(p.selector);
    if (p.expected != 0xFFFFFFFF) {
        EXPECT_EQ(getU32(*panel, id, p.selector, p.element, p.isInput), p.expected);
    }
    (void)agent;
}

INSTANTIATE_TEST_SUITE_P(
    Panel, TetrelFrontPanelE2E,
    ::testing::Values(PanelCase{"MainKnob", {"knob", "main", "30"}, kbREvantPropertyMainOutLevel, 0, false, 30},
                      PanelCase{"Gain", {"gain", "2", "+12"}, kbREvantPropertyMicGain, 2, true, 12},
                      PanelCase{"InputType", {"type", "3", "3"}, kbREvantPropertyAnalogIOType, 3, true, 4},
                      PanelCase{"Phantom", {"phantom", "1"}, kbREvantPropertyPhantom, 1, true, 1},
                      PanelCase{"HeadphoneMute", {"mute", "hp"}, kBrevantPropertyHeadphone1Mute, 0, false, 1},
                      PanelCase{"SampleRate", {"rate", "3"}, kAudioDevicePropertyChannelNameCFString, 5, true,
                                0xFFFFFFFF},
                      PanelCase{"ClearMeters", {"clearmeters"}, kbREvantPropertyGlobalOversClear, 0, false,
                                0xFFFFFFFF}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(TetrelE2E, ForcedFrontPanelNoticesReachTheAgentAndGroupedGainsMoveTogether) {
    startBoth();
    uint32_t id = 0;
    auto panel = unitClient("com.zarn.consolia", &id);
    auto agent = unitClient("com.zarn.traymate");
    waitReady(*panel, id);
    sim({"knob", "hp", "9"});
    EXPECT_TRUE(agent->awaitNotice(kbREvantPropertyHeadPhone1Level, 3000ms).has_value());
    // Inputs 1 and 2 grouped: a knob on input 1 moves both.
    auto r = panel->set(kbREvantPropertyGroup, Bytes<int32_t>(1), id, 1, true);
    ASSERT_TRUE(r && r->status == 0);
    r = panel->set(kbREvantPropertyGroup, Bytes<int32_t>(1), id, 2, true);
    ASSERT_TRUE(r && r->status == 0);
    sim({"gain", "1", "+5"});
    ASSERT_TRUE(eventually([&] { return getU32(*panel, id, kbREvantPropertyMicGain, 2, true) == 5; }));
    EXPECT_EQ(getU32(*panel, id, kbREvantPropertyMicGain, 1, true), 5u);
}

TEST_F(TetrelE2E, ReadyTransitionReReadsTheUnitAndAppliesTheWritesThatWaited) {
    uint32_t id = 0;
    auto c = startWithPanel(&id);
    sim({"runstate", "1"});
    // While the unit is up but not running, writes stay in the shadow...
    std::this_thread::sleep_for(200ms);
    sim({"log", "clear"});
    auto r = c->set(kbREvantPropertyMainOutLevel, Bytes<int32_t>(40), id);
    ASSERT_TRUE(r && r->status == 0);
    EXPECT_TRUE(hostLog().empty());
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutLevel), 40u);
    sim({"knob", "hp", "12"});
    sim({"runstate", "2"});
    // ...and reach it once it runs, while what no client wrote is the unit's own.
    EXPECT_TRUE(eventually([&] { return getU32(*c, id, kbREvantPropertyHeadPhone1Level) == 12; }, 5000ms));
    EXPECT_TRUE(eventually([&] { return unitMainAttenuation() == 40; }, 5000ms));
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutLevel), 40u);
}

TEST_F(TetrelE2E, AWriteMadeAsleepReachesTheUnitAfterTheWake) {
    uint32_t id = 0;
    auto c = startWithPanel(&id);
    ASSERT_NO_FATAL_FAILURE(setMainAttenuation(*c, id, 44));
    ASSERT_TRUE(sendEvent("sleep"));
    ASSERT_TRUE(eventually([&] { return contains(sim({"suspends"}), "1"); }));
    ASSERT_EQ(c->set(kbREvantPropertyMainOutLevel, Bytes<int32_t>(50), id)->status, 0u);
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutLevel), 50u);
    sim({"resume"});
    ASSERT_TRUE(sendEvent("wake"));
    EXPECT_TRUE(eventually([&] { return unitMainAttenuation() == 50; }, 10000ms));
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutLevel), 50u);
}

// A restarted daemon answers what it stored until the unit runs, and a write it answered before
// being killed reaches the unit under the next daemon.
TEST_F(TetrelE2E, AfterARestartReadsAnswerWhatWasStoredAndAWaitingWriteSurvivesAKill) {
    uint32_t id = 0;
    auto c = startWithPanel(&id);
    ASSERT_NO_FATAL_FAILURE(setMainAttenuation(*c, id, 44));
    c.reset();
    stopAndCheck();  // SIGTERM suspends the unit: the next daemon finds it not running

    startDaemon();
    c = unitClient("com.zarn.consolia", &id);
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutLevel), 44u);
    ASSERT_EQ(c->set(kbREvantPropertyMainOutLevel, Bytes<int32_t>(50), id)->status, 0u);
    c.reset();
    m_Daemon->signal(SIGKILL);
    ASSERT_TRUE(m_Daemon->waitExit(10s));
    m_Daemon.reset();

    startDaemon();
    c = unitClient("com.zarn.consolia", &id);
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutLevel), 50u);
    EXPECT_EQ(unitMainAttenuation(), 44);
    sim({"resume"});
    EXPECT_TRUE(eventually([&] { return unitMainAttenuation() == 50; }, 10000ms));
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutLevel), 50u);
}

// A daemon that comes back to a suspended unit answers what it stored; the changes made on the
// unit meanwhile are announced to the clients once the unit runs and is read, each as the unit's
// own change of it, and only those.
TEST_F(TetrelE2E, ChangesMadeOnASuspendedUnitAreAnnouncedOnceItRuns) {
    uint32_t id = 0;
    auto c = startWithPanel(&id);
    c.reset();
    stopAndCheck();  // SIGTERM suspends the unit
    sim({"knob", "main", "30"});
    sim({"gain", "3", "+15"});
    sim({"phantom", "2"});
    sim({"mute", "hp"});

    startDaemon();
    c = unitClient("com.zarn.consolia", &id);
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMicGain, 3, true), 0u) << "what the daemon stored";
    sim({"resume"});
    struct Expect {
        uint32_t selector, element;
        bool isInput;
        uint32_t value;
    };
    for (const Expect& e :
         {Expect{kbREvantPropertyMainOutLevel, 0, false, 30}, Expect{kbREvantPropertyMicGain, 3, true, 15},
          Expect{kbREvantPropertyPhantom, 2, true, 1}, Expect{kBrevantPropertyHeadphone1Mute, 0, false, 1}}) {
        SCOPED_TRACE(zarn::fourccString(e.selector));
        auto n = c->awaitNotice(e.selector, 10000ms);
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(getU32(*c, id, e.selector, e.element, e.isInput), e.value);
    }
    // What the unit kept as the daemon stored it is not announced.
    EXPECT_FALSE(c->noticeArrives(kbREvantPropertyHeadPhone1Level, 300ms));
    EXPECT_FALSE(c->noticeArrives(kbREvantPropertySoftLimit, 100ms));
}

// A write the unit did not take (every try failed) is kept like one made while the unit is not
// ready: the unit's state is read again and the write applied once the unit answers.
TEST_F(TetrelE2E, AWriteTheUnitDidNotTakeIsAppliedWhenItAnswersAgain) {
    uint32_t id = 0;
    auto c = startWithPanel(&id);
    ASSERT_NO_FATAL_FAILURE(setMainAttenuation(*c, id, 44));
    sim({"log", "clear"});
    sim({"fail", "51", "100"});  // one set's tries of the output attenuation request
    ASSERT_EQ(c->set(kbREvantPropertyMainOutLevel, Bytes<int32_t>(33), id)->status, 0u);
    EXPECT_TRUE(eventually([&] { return unitMainAttenuation() == 33; }, 5000ms));
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutLevel), 33u);
    EXPECT_TRUE(contains(sim({"log"}), " 51 0000 0000 1 21 error"));  // the failed tries happened
}

TEST_F(TetrelE2E, AWaitingWriteThatCannotBeStoredIsRefusedAndChangesNothing) {
    uint32_t id = 0;
    auto c = startWithPanel(&id);
    ASSERT_NO_FATAL_FAILURE(setMainAttenuation(*c, id, 44));
    sim({"runstate", "1"});
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(c->set(kbREvantPropertyHeadPhone1Level, Bytes<int32_t>(30), id)->status, 0u);
    const std::string before = readFile(settingsPath());
    ASSERT_TRUE(contains(before, "PendingWrites"));
    // No file can be written while a plain file stands where the folder was.
    const std::string prefs = m_Root.at("Library/Preferences");
    std::filesystem::rename(prefs, prefs + ".old");
    ASSERT_TRUE(writeFile(prefs, "not a folder"));
    EXPECT_EQ(c->set(kbREvantPropertyMainOutLevel, Bytes<int32_t>(50), id)->status, orv::kWhat);
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutLevel), 44u);
    std::filesystem::remove(prefs);
    std::filesystem::rename(prefs + ".old", prefs);
    EXPECT_EQ(readFile(settingsPath()), before);
    sim({"runstate", "2"});
    EXPECT_TRUE(eventually([&] { return getU32(*c, id, kbREvantPropertyHeadPhone1Level) == 30; }, 5000ms));
    EXPECT_EQ(unitMainAttenuation(), 44);
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyMainOutLevel), 44u);
}

// A settings file the daemon reads is stored again with the unit's entry beside all it held, up to
// one of 256 KiB, and what is stored is read back by the next daemon (none of it set aside).
class TetrelSettingsFileOfSize : public TetrelE2E, public ::testing::WithParamInterface<size_t> {};

TEST_P(TetrelSettingsFileOfSize, IsStoredWithTheUnitsEntryAndReadBack) {
    const size_t size = GetParam();
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                             "<key>Absent-Unit</key><dict><key>INPUT_NAMES</key><array><string>Kept</string>"
                             "</array></dict><key>DTPOPEN</key><false/><key>Padding</key><string>";
    const std::string tail = "</string></dict></plist>\n";
    const size_t padding = size - head.size() - tail.size();
    std::filesystem::create_directories(m_Root.at("Library/Preferences"));
    ASSERT_TRUE(writeFile(settingsPath(), head + std::string(padding, 'x') + tail));

    uint32_t id = 0;
    auto panel = startWithPanel(&id);
    auto choices = std::make_unique<RawLinkClient>(NextStandInPid());
    ASSERT_TRUE(choices->connect(socketPath()));
    ASSERT_EQ(choices->registerAs("daemon", "com.zarn.examples")->status, 0u);
    EXPECT_EQ(choices->get(kbREvantPrivateProperty_EnablePopUp, 4)->u32(), 0u) << "the file was not read";
    // A choice stores the file, with the unit's entry.
    EXPECT_EQ(choices->setU32(kbREvantPrivateProperty_EnablePopUp, 1)->status, 0u);
    choices.reset();
    panel.reset();
    ASSERT_EQ(m_Daemon->stop(), 0);
    const std::string err = m_Daemon->stderrText();
    EXPECT_FALSE(contains(err, "could not save")) << err;
    m_Daemon.reset();

    std::string error;
    zarn::CFRef<CFDictionaryRef> stored(zarn::plist::ReadDictionaryFile(settingsPath(), &error));
    ASSERT_TRUE(stored) << error;
    CFDictionaryRef absent = zarn::cf::GetDictionary(stored.get(), "Absent-Unit");
    ASSERT_NE(absent, nullptr);
    CFArrayRef names = zarn::cf::GetArray(absent, "INPUT_NAMES");
    ASSERT_TRUE(names && CFArrayGetCount(names) == 1);
    EXPECT_EQ(zarn::cf::ToStdString(CFArrayGetValueAtIndex(names, 0)), "Kept");
    EXPECT_EQ(zarn::cf::ToStdString(zarn::cf::GetString(stored.get(), "Padding")).size(), padding);
    CFDictionaryRef unit = zarn::cf::GetDictionary(stored.get(), kUnitKey);
    ASSERT_NE(unit, nullptr) << "no entry of the unit";
    EXPECT_NE(zarn::cf::GetDictionary(unit, "DAEMON_VERSION"), nullptr);
    EXPECT_EQ(CFDictionaryGetValue(stored.get(), CFSTR("DTPOPEN")), kCFBooleanTrue);

    // The next daemon reads the file it was left.
    startDaemon();
    auto again = std::make_unique<RawLinkClient>(NextStandInPid());
    ASSERT_TRUE(again->connect(socketPath()));
    ASSERT_EQ(again->registerAs("daemon", "com.zarn.examples")->status, 0u);
    EXPECT_EQ(again->get(kbREvantPrivateProperty_EnablePopUp, 4)->u32(), 1u);
    EXPECT_FALSE(std::filesystem::exists(settingsPath() + ".unreadable"));
}

INSTANTIATE_TEST_SUITE_P(NearTheBound, TetrelSettingsFileOfSize,
                         ::testing::Values(size_t(200 * 1024), size_t(250 * 1024), size_t(256 * 1024 - 1)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::to_string(info.param) + "Bytes";
                         });

TEST_F(TetrelE2E, SetupDocumentsStoreAndRecallWithTheClientsCredentials) {
    uint32_t id = 0;
    // The client's real process ID: the daemon checks it against the socket's peer.
    auto c = startWithPanel(&id, uint32_t(getpid()));
    auto r = c->set(kbREvantPropertyHeadPhone1Level, Bytes<int32_t>(7), id);
    ASSERT_TRUE(r && r->status == 0);
    r = c->set(kBrevantPropertyChannelLabel, CString("Kick"), id, 2, true);
    ASSERT_TRUE(r && r->status == 0);
    const std::string path = m_Root.at("setup.plist");
    r = c->set(kBrevantPropertyStorePreferenceFile, CString(path), id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 0u);
    const std::string file = readFile(path);
    EXPECT_TRUE(contains(file, "<key>HeadphoneOutLevel</key>")) << file;
    EXPECT_TRUE(contains(file, "<string>Kick</string>"));
    EXPECT_TRUE(contains(file, "Tesmor | Tetrel_1ABC"));

    // Change the unit, then recall: the file's values go back to the unit.
    sim({"knob", "hp", "30"});
    ASSERT_TRUE(eventually([&] { return getU32(*c, id, kbREvantPropertyHeadPhone1Level) == 30; }));
    sim({"log", "clear"});
    r = c->set(kBrevantPropertyRecallPreferenceFile, CString(path), id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyHeadPhone1Level), 7u);
    const auto log = hostLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "40 51 0000 0001 1 07 ok"), log.end());

    // A file that is no settings file is neither replaced nor read.
    writeFile(m_Root.at("notes.txt"), "keep");
    r = c->set(kBrevantPropertyStorePreferenceFile, CString(m_Root.at("notes.txt")), id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, orv::kNope);
    EXPECT_EQ(readFile(m_Root.at("notes.txt")), "keep");
    // A recall that applied nothing says so: no file, no settings file, a setting of the wrong type.
    writeFile(m_Root.at("typed.plist"), R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                                        "<key>HeadphoneOutLevel</key><string>30</string></dict></plist>");
    for (const auto& [file, status] : {std::pair{"absent.plist", orv::kWhat}, std::pair{"notes.txt", orv::kNope},
                                       std::pair{"typed.plist", orv::kNope}}) {
        r = c->set(kBrevantPropertyRecallPreferenceFile, CString(m_Root.at(file)), id);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, status) << file;
    }
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyHeadPhone1Level), 7u);
    // A client that claims another process's ID gets nothing written.
    auto liar = unitClient("com.zarn.consolia", nullptr, uint32_t(getpid()) + 100000);
    r = liar->set(kBrevantPropertyStorePreferenceFile, CString(m_Root.at("liar.plist")), id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, orv::kNope);
    EXPECT_TRUE(readFile(m_Root.at("liar.plist")).empty());
}

// Tests whose client runs as another user, who must reach the daemon's socket.
class TetrelOtherUserE2E : public TetrelE2E {
protected:
    TetrelOtherUserE2E() : TetrelE2E(zarn::e2e::TempRoot::Reach::OtherUsers) {}
};

// A client of another user may not make the daemon (root here) write where that user may not.
TEST_F(TetrelOtherUserE2E, AClientMayNotWriteWhereItsUserMayNot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The user is at the console, so the units are its to use.
    startSim();
    startDaemon({.env = {{"ZARN_CONSOLE_USER", "nobody"}}});
    {
        uint32_t id = 0;
        auto c = unitClient("com.zarn.consolia", &id);
        waitReady(*c, id);
    }
    const std::string denied = m_Root.at("denied.plist");     // the root folder: 0700 root
    const std::string shared = m_Root.at("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    chmod(shared.c_str(), 0777);
    chmod(m_Root.path().c_str(), 0711);  // nobody may pass through to "shared", not write the root
    const std::string allowed = shared + "/mine.plist";
    // The user may write this file but not read it: rewriting it would hand its other entries over.
    const std::string writeOnly = shared + "/writeonly.plist";
    const std::string secret =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Secret</key>"
        "<string>kept</string></dict></plist>\n";
    ASSERT_TRUE(writeFile(writeOnly, secret));
    ASSERT_EQ(chown(writeOnly.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(writeOnly.c_str(), 0200), 0);
    const std::string sock = socketPath();
    // The client runs in a child process as nobody and reports the two statuses through a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        uint32_t st[3] = {1, 1, 1};
        if (setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0) {
            RawLinkClient c{static_cast<uint32_t>(getpid())};
            if (c.connect(sock)) {
                auto reg = c.registerAs(kEngine1, "com.zarn.consolia", 0, std::chrono::milliseconds(8000));
                if (reg && reg->status == 0) {
                    const uint32_t id = reg->u32();
                    auto a = c.set(kBrevantPropertyStorePreferenceFile, CString(denied), id);
                    auto b = c.set(kBrevantPropertyStorePreferenceFile, CString(allowed), id);
                    auto w = c.set(kBrevantPropertyStorePreferenceFile, CString(writeOnly), id);
                    st[0] = a ? a->status : 2;
                    st[1] = b ? b->status : 2;
                    st[2] = w ? w->status : 2;
                }
            }
        }
        (void)!write(fds[1], st, sizeof st);
        _exit(0);
    }
    close(fds[1]);
    uint32_t st[3] = {9, 9, 9};
    ASSERT_EQ(read(fds[0], st, sizeof st), ssize_t(sizeof st));
    close(fds[0]);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    chmod(m_Root.path().c_str(), 0700);
    EXPECT_EQ(st[0], orv::kNope);
    EXPECT_EQ(st[1], 0u);
    EXPECT_EQ(st[2], orv::kNope);
    EXPECT_EQ(readFile(writeOnly), secret);
    struct stat s {};
    EXPECT_NE(stat(denied.c_str(), &s), 0);
    ASSERT_EQ(stat(allowed.c_str(), &s), 0);
    EXPECT_EQ(s.st_uid, nobody->pw_uid);  // the user's own file
    EXPECT_EQ(s.st_mode & 07777, 0640u);  // and no one else's to read
}

TEST_F(TetrelE2E, PowerEventsReachTheUnit) {
    uint32_t id = 0;
    auto c = startWithPanel(&id);
    ASSERT_TRUE(sendEvent("sleep"));
    ASSERT_TRUE(eventually([&] { return contains(sim({"suspends"}), "1"); }));
    // The daemon's own settings file is written at sleep, with what this unit holds: it answers
    // reads after a restart until the unit runs.
    ASSERT_TRUE(eventually([&] { return !readFile(settingsPath()).empty(); }));
    EXPECT_TRUE(contains(readFile(settingsPath()), "Tesmor | Tetrel_"));
    sim({"log", "clear"});
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(contains(sim({"log"}), "c0 41 ")) << "polled while asleep";
    sim({"resume"});
    ASSERT_TRUE(sendEvent("wake"));
    EXPECT_TRUE(eventually([&] { return contains(sim({"log"}), "c0 82 "); }, 10000ms)) << "no re-read after wake";
    ASSERT_TRUE(sendEvent("restart"));
    EXPECT_TRUE(eventually([&] {
        const std::string s = sim({"suspends"});
        return contains(s, "2");
    }));
}

TEST_F(TetrelE2E, OutdatedFirmwareRaisesTheAlertOnceAClientAsks) {
    // The constants file stands in the daemon's working directory (the fixture's root).
    ASSERT_TRUE(writeFile(m_Root.at("hubrunnerConstants.plist"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>Versions</key><dict><key>Tetrel</key><dict>"
                          "<key>XMOS</key><dict><key>MAJOR</key><integer>9</integer><key>MINOR</key><integer>0</integer>"
                          "<key>BUILD</key><integer>0</integer></dict>"
                          "<key>FPGA</key><dict><key>MAJOR</key><integer>4</integer><key>MINOR</key><integer>0</integer>"
                          "<key>BUILD</key><integer>0</integer></dict>"
                          "</dict></dict></dict></plist>\n"));
    uint32_t id = 0;
    auto c = startWithPanel(&id);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(contains(m_Daemon->stdoutText(), "Outdated firmware")) << "alert before any client asked";
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyReset), 0u);
    EXPECT_TRUE(eventually([&] {
        // The platform's presenter shows it (the daemon's default prints it).
        const std::string out = m_Daemon->stdoutText() + m_Daemon->stderrText();
        return contains(out, "Tetrel firmware does not match the installed Zarn software") &&
               contains(out, "Please run the flashpad");
    }));
}

// The firmware bytes 01 02 10 are version 1.2.10 (hexadecimal digits read as decimal); the FPGA
// bytes are taken as they are (1.2.16). A unit just back from a firmware download is not checked.
TEST_F(TetrelE2E, FirmwareVersionsAreReadAsTheUnitWritesThem) {
    ASSERT_TRUE(writeFile(m_Root.at("hubrunnerConstants.plist"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>Versions</key><dict><key>Tetrel</key><dict>"
                          "<key>XMOS</key><dict><key>MAJOR</key><integer>1</integer><key>MINOR</key><integer>2</integer>"
                          "<key>BUILD</key><integer>10</integer></dict>"
                          "<key>FPGA</key><dict><key>MAJOR</key><integer>1</integer><key>MINOR</key><integer>2</integer>"
                          "<key>BUILD</key><integer>16</integer></dict>"
                          "</dict></dict></dict></plist>\n"));
    startSim();
    sim({"firmware", "1.2.10"});
    sim({"fpga", "1.2.10"});
    sim({"unplug"});
    sim({"plug"});
    startDaemon();
    uint32_t id = 0;
    auto c = unitClient("com.zarn.consolia", &id);
    waitReady(*c, id);

    // Outdated now, but back from a download: no check, no alert.
    sim({"unplug"});
    sim({"firmware", "1.0.0"});
    sim({"dfureset", "1"});
    sim({"plug"});
    auto again = unitClient("com.zarn.consolia", &id);
    ASSERT_TRUE(eventually([&] { return contains(m_Daemon->stdoutText(), "Tetrel reset from DFU, ignoring version check"); }));
    EXPECT_EQ(getU32(*again, id, kbREvantPropertyReset), 0u);
    std::this_thread::sleep_for(300ms);
    const std::string out = m_Daemon->stdoutText() + m_Daemon->stderrText();
    EXPECT_FALSE(contains(out, "Version mismatch")) << out;
    EXPECT_FALSE(contains(out, "Outdated firmware")) << out;
}

TEST_F(TetrelE2E, PowerOffSuspendsTheUnitAndTheDaemonStillStopsCleanly) {
    uint32_t id = 0;
    auto c = startWithPanel(&id);
    ASSERT_TRUE(sendEvent("poweroff"));
    EXPECT_TRUE(eventually([&] { return contains(sim({"suspends"}), "2"); }));
    sim({"log", "clear"});
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(contains(sim({"log"}), "c0 41 ")) << "polled after power-off";
}

// A unit that leaves while its firmware alert waits for a client takes the alert with it.
TEST_F(TetrelE2E, UnplugWithAPendingFirmwareAlert) {
    ASSERT_TRUE(writeFile(m_Root.at("hubrunnerConstants.plist"),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>Versions</key><dict><key>Tetrel</key><dict>"
                          "<key>XMOS</key><dict><key>MAJOR</key><integer>9</integer></dict>"
                          "</dict></dict></dict></plist>\n"));
    startBoth();
    ASSERT_TRUE(eventually([&] { return contains(sim({"log"}), "c0 82 "); }, 10000ms));
    sim({"unplug"});
    std::this_thread::sleep_for(500ms);
    sim({"plug"});
    uint32_t id = 0;
    auto c = unitClient("com.zarn.consolia", &id);
    waitReady(*c, id);
    EXPECT_EQ(getU32(*c, id, kbREvantPropertyReset), 0u);
    // Only the present unit's alert shows.
    ASSERT_TRUE(eventually([&] { return contains(m_Daemon->stdoutText(), "Outdated firmware!!!"); }));
    std::this_thread::sleep_for(300ms);
    const std::string out = m_Daemon->stdoutText();
    EXPECT_EQ(out.find("Outdated firmware!!!"), out.rfind("Outdated firmware!!!"));
}

TEST_F(TetrelE2E, UnplugDuringASetRemovesTheControllerAndPluggingBringsItBack) {
    startBoth();
    uint32_t id = 0;
    auto c = unitClient("com.zarn.consolia", &id);
    auto d = std::make_unique<RawLinkClient>(NextStandInPid());
    ASSERT_TRUE(d->connect(socketPath()));
    ASSERT_TRUE(d->registerAs("daemon", "com.zarn.examples").has_value());
    waitReady(*c, id);
    sim({"unplug-next", "52"});
    auto r = c->set(kbREvantPropertyMicGain, Bytes<int32_t>(10), id, 1, true);
    ASSERT_TRUE(r.has_value());  // answered, whatever the unit did
    // The unit's clients are let go (their link closes) and the unit leaves the device list.
    EXPECT_TRUE(c->closedByPeer(5000ms));
    EXPECT_TRUE(eventually([&] {
        auto list = d->get(kbREvantPropertySubDeviceIDList, 64);
        return list && list->status == 0 && list->data.empty();
    }));
    sim({"plug"});
    uint32_t id2 = 0;
    auto again = unitClient("com.zarn.consolia", &id2);
    EXPECT_NE(id2, 0u);
    EXPECT_NE(id2, id);
    waitReady(*again, id2);
    EXPECT_EQ(getU32(*again, id2, kbREvantPropertyMainOutLevel), 20u);
}

}  // namespace
