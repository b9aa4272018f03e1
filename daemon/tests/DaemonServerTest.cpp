// The server controller, client connections and socket server, in-process against real sockets.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Software/Messaging/FrameFormat.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "daemon/tests/DaemonTestSupport.h"
#include "Software/Messaging/LinkThreads.h"
#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "platform/base/CoreAudioTypes.h"

using namespace std::chrono_literals;
using zarn::fourcc;
using zarn::e2e::eventually;

namespace {
constexpr uint32_t kWhat = orv::kWhat;
constexpr uint32_t kWho = orv::kWho;
constexpr uint32_t kSiz = orv::kBadSize;
}  // namespace

// ---- registration -------------------------------------------------------------------------------

TEST_F(DaemonTest, RegistrationPicksTheOwnerByName) {
    TestController* unit = addUnit("S1");
    const uint32_t id = unit->GetDeviceControllerID();
    struct Case {
        const char* name;
        uint32_t regID;
        uint32_t status;
        uint32_t answer;
    } cases[] = {
        {"daemon", 0, 0, 0},
        {"daemonish", 0, 0, 0},  // six characters compared
        {"direct", id, 0, id},
        {"direct", id + 1000, kWhat, 0},
        {"AppleUSBAudioEngine:Zarn:Test:S1:1", 0, 0, id},
        {"", 0, kWhat, 0},
    };
    for (const auto& c : cases) {
        auto cl = client();
        auto r = cl->registerAs(c.name, "com.zarn.examples", c.regID);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name;
        EXPECT_EQ(r->u32(), c.answer) << c.name;
    }
}

TEST_F(DaemonTest, EngineRegistrationWaitsForTheUnitToAppear) {
    auto cl = client();
    std::thread later([this] {
        std::this_thread::sleep_for(1s);
        addUnit("LATE");
    });
    auto r = cl->registerAs("AppleUSBAudioEngine:Zarn:Test:LATE", "com.zarn.examples", 0, 8000ms);
    later.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
    EXPECT_NE(r->u32(), 0u);
    // And one that never appears is refused once the wait is over.
    auto none = client()->registerAs("AppleUSBAudioEngine:Zarn:Test:NEVER", "com.zarn.examples", 0, 8000ms);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, kWhat);
}

TEST_F(DaemonTest, SecondRegistrationKeepsTheFirstOwnerAndIsAnsweredWithItsID) {
    TestController* unit = addUnit("S2");
    const uint32_t id = unit->GetDeviceControllerID();
    auto onUnit = registered("direct", "com.zarn.examples", id);
    auto onServer = registered("daemon", "com.zarn.examples");
    struct Case {
        const char* name;
        RawLinkClient* client;
        const char* again;
        uint32_t againID;
        uint32_t owner;
    } cases[] = {
        {"UnitThenDaemon", onUnit.get(), "daemon", 0, id},
        {"UnitThenSameUnit", onUnit.get(), "direct", id, id},
        {"DaemonThenUnit", onServer.get(), "direct", id, 0},
        {"DaemonThenDaemon", onServer.get(), "daemon", 0, 0},
    };
    for (const auto& c : cases) {
        auto again = c.client->registerAs(c.again, "com.zarn.examples", c.againID);
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(again->status, 0u) << c.name;
        EXPECT_EQ(again->u32(), c.owner) << c.name;
        // In one list each, still.
        EXPECT_EQ(unit->clientCount(), 1u) << c.name;
        EXPECT_EQ(m_Server->clientCount(), 1u) << c.name;
    }
    // Each is still served by its first owner.
    auto r = onUnit->get(kbREvantPropertyDaemonAlive, 4, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
    r = onServer->get(kbREvantPropertyDaemonAlive, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, kWho);
}

// ---- server-level properties --------------------------------------------------------------------

TEST_F(DaemonTest, ServerPropertiesAnswerWithTheirSizesAndStatuses) {
    addUnit("P1", 'C');
    addUnit("P2", 'A');
    addUnit("P3", 'B');
    auto cl = registered("daemon", "com.zarn.examples");
    struct Case {
        const char* name;
        uint32_t selector;
        uint32_t size;
        uint32_t status;
        size_t bytes;
    } cases[] = {
        {"AutoLaunch", kbREvantPrivateProperty_AutoLaunchBrevant, 4, 0, 4},
        {"AutoLaunchSmall", kbREvantPrivateProperty_AutoLaunchBrevant, 3, kSiz, 0},
        {"PopUp", kbREvantPrivateProperty_EnablePopUp, 4, 0, 4},
        {"PopUpSmall", kbREvantPrivateProperty_EnablePopUp, 0, kSiz, 0},
        {"SubDeviceList", kbREvantPropertySubDeviceIDList, 64, 0, 12},
        {"Unknown", fourcc("zzzz"), 4, kWho, 0},
        {"OwndGet", kAudioObjectPropertyOwnedObjects, 4, kWho, 0},
        {"OVH8Empty", kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch, 100, 0, 0},
    };
    for (const auto& c : cases) {
        auto r = cl->get(c.selector, c.size);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name;
        EXPECT_EQ(r->data.size(), c.bytes) << c.name;
    }
    auto info = cl->getInfo(kbREvantPropertySubDeviceIDList);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->data.size(), 12u);
    uint32_t rec[3];
    memcpy(rec, info->data.data(), 12);
    EXPECT_EQ(rec[0], 12u);
    EXPECT_EQ(rec[1], 0u);
    EXPECT_EQ(rec[2], 1u);
}

TEST_F(DaemonTest, SubDeviceListIsInPrefixOrder) {
    TestController* c = addUnit("O1", 'C');
    TestController* a = addUnit("O2", 'A');
    TestController* b = addUnit("O3", 'B');
    auto cl = registered("daemon", "com.zarn.examples");
    auto r = cl->get(kbREvantPropertySubDeviceIDList, 64);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->data.size(), 12u);
    uint32_t ids[3];
    memcpy(ids, r->data.data(), 12);
    EXPECT_EQ(ids[0], a->GetDeviceControllerID());
    EXPECT_EQ(ids[1], b->GetDeviceControllerID());
    EXPECT_EQ(ids[2], c->GetDeviceControllerID());
}

TEST_F(DaemonTest, BundleToLaunchIsReadOnce) {
    auto cl = registered("daemon", "com.zarn.examples");
    m_Server->SetBundleIDToLaunch("com.zarn.consolia");
    auto first = cl->get(kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch, 100);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->data.data())), "com.zarn.consolia");
    EXPECT_EQ(first->data.size(), strlen("com.zarn.consolia") + 1);
    auto second = cl->get(kbREvantPrivateProperty_BundleIDForNextGUIAppPopUpShouldLaunch, 100);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 0u);
    EXPECT_TRUE(second->data.empty());
}

TEST_F(DaemonTest, ServerSetsCheckSelectorAndSize) {
    auto cl = registered("daemon", "com.zarn.examples");
    EXPECT_EQ(cl->set(kbREvantPrivateProperty_AutoLaunchBrevant, {1, 0, 0})->status, kSiz);
    EXPECT_EQ(cl->set(fourcc("zzzz"), {1, 0, 0, 0})->status, kWho);
    EXPECT_EQ(cl->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, 0)->status, 0u);
    EXPECT_EQ(cl->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4)->u32(), 0u);
}

TEST_F(DaemonTest, UnknownGetIsWhatOnAUnitAndWhoOnTheServer) {
    TestController* unit = addUnit("W1");
    auto dev = registered("direct", "com.zarn.examples", unit->GetDeviceControllerID());
    auto srv = registered("daemon", "com.zarn.examples");
    EXPECT_EQ(dev->get(fourcc("zzzz"), 4)->status, kWhat);
    EXPECT_EQ(srv->get(fourcc("zzzz"), 4)->status, kWho);
}

// The wanted size comes from the wire: the answer is bounded, zero-filled and cut to fit.
TEST_F(DaemonTest, ChannelNameAnswersAreBoundedByTheName) {
    TestController* unit = addUnit("N1");
    const uint32_t id = unit->GetDeviceControllerID();
    auto cl = registered("direct", "com.zarn.examples", id);
    struct Case {
        const char* name;
        uint32_t selector;
        uint32_t element;
        uint32_t size;
        uint32_t status;
        std::string text;
    } cases[] = {
        {"CategoryHuge", kAudioDevicePropertyChannelCategoryName, 1, 0xFFFFFFF0u, 0, "Out"},
        {"NumberHuge", kAudioDevicePropertyChannelNumberName, 3, 5000, 0, "3"},
        {"CategoryCut", kAudioDevicePropertyChannelCategoryName, 1, 2, 0, "O"},
        {"ChannelZero", kAudioDevicePropertyChannelCategoryName, 0, 30, orv::kNope, ""},
        {"ChannelPastEnd", kAudioDevicePropertyChannelNumberName, 5, 30, orv::kNope, ""},
    };
    for (const auto& c : cases) {
        auto r = cl->get(c.selector, c.size, id, c.element);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name;
        if (c.status != 0) continue;
        ASSERT_EQ(r->data.size(), c.text.size() + 1) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data.data())), c.text) << c.name;
    }
}

// The selectors every unit answers from its base class, through a real connection.
TEST_F(DaemonTest, BaseSelectorsOfAUnit) {
    TestController* unit = addUnit("B1", 'C');
    const uint32_t id = unit->GetDeviceControllerID();
    auto host = registered("direct", "com.steinberg.cubase", id);
    auto panel = registered("direct", "com.zarn.consolia", id);
    const uint32_t kNope = orv::kNope;
    struct Case {
        const char* name;
        uint32_t selector;
        uint32_t element;
        uint32_t status;
        std::vector<uint8_t> data;
    } cases[] = {
        {"DaemonAlive", kbREvantPropertyDaemonAlive, 0, 0, {1, 0, 0, 0}},
        {"Latency", kbREvantPropertyChannelLatency, 1, 0, {0, 0, 0, 0}},
        {"LatencyLastChannel", kbREvantPropertyChannelLatency, 4, 0, {0, 0, 0, 0}},
        {"LatencyPastEnd", kbREvantPropertyChannelLatency, 6, kNope, {0, 0, 0, 0}},
        {"Prefix", kBrevantPropertyPrefix, 0, 0, {'C', 0}},
    };
    for (const auto& c : cases) {
        auto r = panel->get(c.selector, 4, id, c.element);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name;
        EXPECT_EQ(r->data, c.data) << c.name;
    }
    // A latency cannot be set, but the attempt is announced to every client, the setter too.
    EXPECT_EQ(panel->setU32(kbREvantPropertyChannelLatency, 64, id)->status, kNope);
    EXPECT_TRUE(panel->awaitNotice(kbREvantPropertyChannelLatency));
    EXPECT_TRUE(host->awaitNotice(kbREvantPropertyChannelLatency));
    // Core Audio's volume in dB is taken (and ignored) only from one host's bundles.
    EXPECT_EQ(host->setU32(kAudioDevicePropertyVolumeDecibels, 0, id)->status, 0u);
    EXPECT_EQ(panel->setU32(kAudioDevicePropertyVolumeDecibels, 0, id)->status, kWho);
}

// Sub-object changes wait in a per-client queue that the client drains with 'OVH7' gets; a client
// that is not told (private selector) gets no entry.
TEST_F(DaemonTest, ListenerTransportQueuesInOrderPerClient) {
    TestController* unit = addUnit("T1");
    const uint32_t id = unit->GetDeviceControllerID();
    auto panel = registered("direct", "com.zarn.consolia", id);
    auto foreign = registered("direct", "org.example.host", id);
    const AudioObjectPropertyAddress first{kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, 0};
    const AudioObjectPropertyAddress second{kbREvantPropertySubDeviceIDList, kAudioObjectPropertyScopeWildcard,
                                            0xFFFFFFFF};
    unit->spawnPropertyChangeNotifyForObjectID(0xA0000100, unit->originatorPID(), first, false);
    unit->spawnPropertyChangeNotifyForObjectID(0xA0000101, unit->originatorPID(), second, false);
    EXPECT_TRUE(panel->awaitNotice(kbREvantPrivateProperty_NonCAListenerTransport));
    EXPECT_TRUE(panel->awaitNotice(kbREvantPrivateProperty_NonCAListenerTransport));
    for (const auto& [object, address] : {std::pair{0xA0000100u, first}, std::pair{0xA0000101u, second}}) {
        auto r = panel->get(kbREvantPrivateProperty_NonCAListenerTransport, 48, id);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 0u);
        ASSERT_EQ(r->data.size(), 48u);
        uint32_t rec[4];
        memcpy(rec, r->data.data(), sizeof(rec));
        EXPECT_EQ(rec[0], object);
        EXPECT_EQ(rec[1], address.mSelector);
        EXPECT_EQ(rec[2], address.mScope);
        EXPECT_EQ(rec[3], address.mElement);
        EXPECT_TRUE(std::all_of(r->data.begin() + 16, r->data.end(), [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(panel->get(kbREvantPrivateProperty_NonCAListenerTransport, 48, id)->status, orv::kUnop);
    EXPECT_FALSE(foreign->noticeArrives(kbREvantPrivateProperty_NonCAListenerTransport, 0ms));
    EXPECT_EQ(foreign->get(kbREvantPrivateProperty_NonCAListenerTransport, 48, id)->status, orv::kUnop);
}

// ---- fan-out ------------------------------------------------------------------------------------

TEST_F(DaemonTest, ServerChangeReachesEveryOtherDaemonClient) {
    auto a = registered("daemon", "com.zarn.examples");
    auto b = registered("daemon", "com.zarn.examples");
    auto agent = registered("daemon", "com.zarn.traymate");
    auto foreign = registered("daemon", "org.example.tool");
    // A pop-up change through a "daemon" connection is made, announced and answered as done.
    ASSERT_EQ(a->setU32(kbREvantPrivateProperty_EnablePopUp, 0)->status, 0u);
    EXPECT_TRUE(b->awaitNotice(kbREvantPrivateProperty_EnablePopUp));
    EXPECT_TRUE(agent->awaitNotice(kbREvantPrivateProperty_EnablePopUp));  // forced
    EXPECT_FALSE(foreign->noticeArrives(kbREvantPrivateProperty_EnablePopUp, 300ms));  // private selector
    EXPECT_FALSE(a->noticeArrives(kbREvantPrivateProperty_EnablePopUp, 300ms));        // its own change
    EXPECT_EQ(b->get(kbREvantPrivateProperty_EnablePopUp, 4)->u32(), 0u);
    const std::string file = zarn::e2e::readFile(m_Server->settingsFilePath());
    EXPECT_NE(file.find("<key>DTPOPEN</key>"), std::string::npos);
    EXPECT_NE(file.find("<false/>"), std::string::npos);
}

TEST_F(DaemonTest, UnitNoticesFollowTheClientRules) {
    TestController* unit = addUnit("F1");
    const uint32_t id = unit->GetDeviceControllerID();
    auto watcher = registered("daemon", "com.zarn.examples");
    const uint32_t kPublic = kAudioDevicePropertyNominalSampleRate;
    const uint32_t kPrivate = kbREvantPropertyDaemonAlive;
    // No client of its own: the unit's changes go to the "daemon" clients.
    unit->spawnPropertyChangeNotify(unit->originatorPID(), kPublic, 0, 0, false);
    EXPECT_TRUE(watcher->awaitNotice(kPublic));

    auto panel = registered("direct", "com.zarn.consolia", id);
    auto agent = registered("direct", "com.zarn.traymate", id);
    auto foreign = registered("direct", "org.example.host", id);
    unit->spawnPropertyChangeNotify(unit->originatorPID(), kPrivate, 0, 0, false);
    EXPECT_TRUE(panel->awaitNotice(kPrivate));
    EXPECT_FALSE(agent->noticeArrives(kPrivate, 300ms));    // not forced
    EXPECT_FALSE(foreign->noticeArrives(kPrivate, 300ms));  // private selector
    EXPECT_FALSE(watcher->noticeArrives(kPrivate, 300ms));  // the unit has clients now

    unit->spawnPropertyChangeNotify(unit->originatorPID(), kPublic, 2, 1, true);
    auto n = agent->awaitNotice(kPublic);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->channel, 2u);
    EXPECT_TRUE(n->isInput);
    EXPECT_TRUE(foreign->awaitNotice(kPublic));

    // 'REda' set by a client is announced under the daemon's PID and forced: the setter and the
    // agent hear it too; a client outside the private API does not.
    ASSERT_EQ(panel->set(kPrivate, {}, id)->status, 0u);
    EXPECT_TRUE(panel->awaitNotice(kPrivate));
    EXPECT_TRUE(agent->awaitNotice(kPrivate));
    EXPECT_FALSE(foreign->noticeArrives(kPrivate, 300ms));
}

// Sets from several clients at once: every client is told of the changes in one and the same
// order, each setter's in the order it made them, and a setter's answer comes with the notices of
// its own change and of every change told before it (they were queued on its link before the
// answer; the other clients' are written apart and may come later).
TEST_F(DaemonTest, ConcurrentSetsAreToldInOneOrderBeforeTheyAreAnswered) {
    TestController* unit = addUnit("ORD");
    const uint32_t id = unit->GetDeviceControllerID();
    constexpr int kSetters = 6, kSets = 30;
    const uint32_t kLatency =
        kbREvantPropertyChannelLatency;  // told under the daemon's PID, the element as its channel
    auto witness = registered("direct", "com.zarn.examples", id);
    std::vector<std::unique_ptr<RawLinkClient>> setters;
    for (int c = 0; c < kSetters; ++c) setters.push_back(registered("direct", "com.zarn.examples", id));
    struct Answer {
        uint32_t channel;
        size_t held;  // notices the setter held once it had the answer
    };
    std::vector<std::vector<Answer>> answers(kSetters);
    std::vector<std::thread> threads;
    for (int c = 0; c < kSetters; ++c) {
        threads.emplace_back([&, c] {
            for (int n = 0; n < kSets; ++n) {
                const uint32_t channel = uint32_t((c + 1) * 1000 + n);
                auto r = setters[size_t(c)]->set(kLatency, {0, 0, 0, 0}, id, channel);
                answers[size_t(c)].push_back({channel, r ? setters[size_t(c)]->heldNotices(kLatency) : 0});
            }
        });
    }
    for (auto& t : threads) t.join();
    auto told = [&](RawLinkClient& cl) {
        std::vector<uint32_t> channels;
        while (channels.size() < size_t(kSetters * kSets)) {
            auto n = cl.awaitNotice(kLatency, 10s);
            if (!n) break;
            channels.push_back(n->channel);
        }
        return channels;
    };
    const std::vector<uint32_t> order = told(*witness);
    ASSERT_EQ(order.size(), size_t(kSetters * kSets));
    for (size_t c = 0; c < setters.size(); ++c) EXPECT_EQ(told(*setters[c]), order) << "setter " << c;
    for (size_t c = 0; c < answers.size(); ++c) {
        size_t last = 0;
        for (const Answer& a : answers[c]) {
            const size_t at = size_t(std::find(order.begin(), order.end(), a.channel) - order.begin());
            ASSERT_LT(at, order.size()) << a.channel;
            EXPECT_TRUE(last == 0 || at > last) << a.channel;
            last = at;
            EXPECT_GE(a.held, at + 1) << "answered before setter " << c << " was told of " << a.channel;
        }
    }
}

// Which clients hear an unforced change of a private selector, by bundle identifier: a prefix
// test of "com.apple." or "com.zarn." (dot included), except the login window.
TEST_F(DaemonTest, PrivateNoticesGoOnlyToTheAllowedBundles) {
    TestController* unit = addUnit("F3");
    const uint32_t id = unit->GetDeviceControllerID();
    struct Case {
        const char* bundle;
        bool hears;
    } cases[] = {
        {"com.apple.logic10", true},       {"com.zarn.consolia", true},  {"com.apple.garageband10", true},
        {"com.apple.loginwindow", false},  {"org.example.host", false},  {"com.zarnish.tool", false},
        {"com.apple", false},              {"", false},
    };
    std::vector<std::unique_ptr<RawLinkClient>> clients;
    for (const auto& c : cases) clients.push_back(registered("direct", c.bundle, id));
    const uint32_t kPrivate = kbREvantPropertyDaemonAlive;
    const uint32_t kPublic = kAudioDevicePropertyNominalSampleRate;
    unit->spawnPropertyChangeNotify(unit->originatorPID(), kPrivate, 0, 0, false);
    unit->spawnPropertyChangeNotify(unit->originatorPID(), kPublic, 0, 0, false);
    for (size_t i = 0; i < clients.size(); ++i) {
        // The public notice, sent after the private one, reaches everyone: once it is here the
        // private one has arrived or never will.
        ASSERT_TRUE(clients[i]->awaitNotice(kPublic)) << cases[i].bundle;
        EXPECT_EQ(clients[i]->noticeArrives(kPrivate, 0ms), cases[i].hears) << cases[i].bundle;
    }
}

TEST_F(DaemonTest, ASetStampedWithAnotherProcessIsRefused) {
    TestController* unit = addUnit("F2");
    const uint32_t id = unit->GetDeviceControllerID();
    auto victim = registered("direct", "com.zarn.consolia", id);
    auto liar = registered("direct", "com.zarn.consolia", id);
    const uint32_t kPrivate = kbREvantPropertyDaemonAlive;
    std::vector<uint8_t> none;
    OrvaneDriverPlugInMessageSetProperty forged(id, 0, kPrivate, 0, false, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(liar->sendFrame(PackMessage(forged, victim->pid())));
    auto r = liar->awaitResponse(forged.GetUniqueID());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, orv::kNope);
    EXPECT_FALSE(victim->noticeArrives(kPrivate, 300ms));  // nothing was set in its name
    // Its own sets still go through.
    ASSERT_EQ(liar->set(kPrivate, none, id)->status, 0u);
}

TEST_F(DaemonTest, AddingAUnitAnnouncesAutoLaunchAndPopUp) {
    auto watcher = registered("daemon", "com.zarn.examples");
    ASSERT_EQ(watcher->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, 1)->status, 0u);
    addUnit("L1");
    EXPECT_TRUE(watcher->awaitNotice(kbREvantPrivateProperty_AutoLaunchBrevant));
    EXPECT_TRUE(watcher->awaitNotice(kbREvantPrivateProperty_EnablePopUp));
    ASSERT_EQ(watcher->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, 0)->status, 0u);
    watcher->awaitNotice(kbREvantPrivateProperty_AutoLaunchBrevant, 300ms);  // the change itself, from the unit
    addUnit("L2");
    EXPECT_TRUE(watcher->awaitNotice(kbREvantPrivateProperty_EnablePopUp));
    EXPECT_FALSE(watcher->noticeArrives(kbREvantPrivateProperty_AutoLaunchBrevant, 300ms));
}

// A stored choice is answered as soon as its file is in place, before any later store: a set
// whose thread is held right after its store (as one the scheduler stops there) is answered all
// the same, and a later set of another client, stored after it, is answered after it and is
// what the file holds. Through a unit and through the server alike.
TEST_F(DaemonTest, AStoredChoiceIsAnsweredBeforeTheNextStore) {
    struct Case {
        uint32_t selector;
        const char* file;  // mapped path
        const char* key;
    } cases[] = {
        {kbREvantPrivateProperty_EnablePopUp, "/Library/Preferences/com.zarn.hubrunner.plist", "DTPOPEN"},
        {kbREvantPrivateProperty_AutoLaunchBrevant, "/Library/Preferences/com.zarn.daemon.plist", "AutoLaunchBrevant2"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(zarn::fourccString(k.selector));
        const std::string path = daemonplatform::MapPath(k.file);
        TestController* unit = addUnit("ST" + std::to_string(++n));
        const uint32_t id = unit->GetDeviceControllerID();
        unit->holdAfter(k.selector);
        auto viaUnit = registered("direct", "org.example.tool", id);
        auto viaServer = registered("daemon", "org.example.tool");
        ASSERT_EQ(viaServer->setU32(k.selector, 0)->status, 0u);

        uint32_t one = 1;
        OrvaneDriverPlugInMessageSetProperty set(id, 0, k.selector, 0, false, sizeof one, &one, 0, nullptr);
        const uint32_t uid = viaUnit->send(set);
        ASSERT_TRUE(unit->waitEntered(10s));
        auto answer = viaUnit->awaitResponse(uid, 10s);
        ASSERT_TRUE(answer) << "not answered while its thread is held after the store";
        EXPECT_EQ(answer->status, 0u);
        EXPECT_EQ(StoredFlag(path, k.key), std::optional<bool>(true));

        ASSERT_EQ(viaServer->setU32(k.selector, 0)->status, 0u);
        EXPECT_EQ(StoredFlag(path, k.key), std::optional<bool>(false));
        unit->release();
        // The held set ends without a second answer.
        EXPECT_FALSE(viaUnit->awaitResponse(uid, 500ms));
        ASSERT_EQ(viaUnit->get(k.selector, 4, id)->u32(), 0u);
    }
}

// Each choice is stored in its own file alone: while a unit's settings cannot be taken (a unit
// busy with its hardware), the auto-launch choice is answered and in its file, and a pop-up choice
// (in the settings file, which holds the unit's settings too) waits for the unit and leaves the
// auto-launch file as it was.
TEST_F(DaemonTest, EachChoiceWaitsOnlyForItsOwnFile) {
    TestController* unit = addUnit("BUSY");
    const uint32_t id = unit->GetDeviceControllerID();
    auto viaServer = registered("daemon", "org.example.tool");
    ASSERT_EQ(viaServer->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, 0)->status, 0u);
    ASSERT_EQ(viaServer->setU32(kbREvantPrivateProperty_EnablePopUp, 0)->status, 0u);
    const std::string autoLaunch = daemonplatform::MapPath("/Library/Preferences/com.zarn.daemon.plist");
    const std::string settings = daemonplatform::MapPath("/Library/Preferences/com.zarn.hubrunner.plist");
    const std::string autoLaunchBefore = zarn::e2e::readFile(autoLaunch);

    unit->holdSettings(true);
    auto popUp = registered("direct", "org.example.tool", id);
    uint32_t one = 1;
    OrvaneDriverPlugInMessageSetProperty set(id, 0, kbREvantPrivateProperty_EnablePopUp, 0, false, sizeof one, &one, 0,
                                             nullptr);
    const uint32_t popUpID = popUp->send(set);
    ASSERT_TRUE(unit->waitSettingsAsked(10s));
    // The pop-up set now holds the stores; the auto-launch choice does not need them.
    auto answer = viaServer->setU32(kbREvantPrivateProperty_AutoLaunchBrevant, 1);
    unit->holdSettings(false);
    ASSERT_TRUE(answer) << "the auto-launch choice waited for the unit";
    EXPECT_EQ(answer->status, 0u);
    EXPECT_EQ(StoredFlag(autoLaunch, "AutoLaunchBrevant2"), std::optional<bool>(true));

    auto popUpAnswer = popUp->awaitResponse(popUpID, 10s);
    ASSERT_TRUE(popUpAnswer);
    EXPECT_EQ(popUpAnswer->status, 0u);
    EXPECT_EQ(StoredFlag(settings, "DTPOPEN"), std::optional<bool>(true));
    ASSERT_EQ(viaServer->setU32(kbREvantPrivateProperty_EnablePopUp, 0)->status, 0u);
    // Only the auto-launch choice's own set rewrote its file.
    EXPECT_NE(zarn::e2e::readFile(autoLaunch), autoLaunchBefore);
    const std::string autoLaunchNow = zarn::e2e::readFile(autoLaunch);
    ASSERT_EQ(viaServer->setU32(kbREvantPrivateProperty_EnablePopUp, 1)->status, 0u);
    EXPECT_EQ(zarn::e2e::readFile(autoLaunch), autoLaunchNow);
}

// ---- connection lifetimes -----------------------------------------------------------------------

TEST_F(DaemonTest, ClosedConnectionsAreDeletedWhateverTheirState) {
    TestController* unit = addUnit("C1");
    auto keeper = registered("daemon", "com.zarn.examples");
    const size_t base = connectionCount();
    {
        auto never = client();  // closes before registering
        auto refused = client();
        ASSERT_EQ(refused->registerAs("direct", "com.zarn.examples", 99999)->status, kWhat);
        auto dev = registered("direct", "com.zarn.examples", unit->GetDeviceControllerID());
        auto srv = registered("daemon", "com.zarn.examples");
        EXPECT_TRUE(eventually([&] { return connectionCount() == base + 4; }));
    }
    EXPECT_TRUE(eventually([&] { return connectionCount() == base; }));
    EXPECT_EQ(unit->clientCount(), 0u);
    EXPECT_EQ(m_Server->clientCount(), 1u);
    // The remaining "daemon" client is still reached.
    ASSERT_EQ(client()->registerAs("daemon", "com.zarn.examples")->status, 0u);
    m_Server->spawnPropertyChangeNotify(1, kbREvantPrivateProperty_EnablePopUp, 0, 0, true);
    EXPECT_TRUE(keeper->awaitNotice(kbREvantPrivateProperty_EnablePopUp));
}

// Clients that leave in the middle of a message, or with an answer on its way, many at once and
// one after another: each connection is retired (its threads joined, then destroyed by its
// owner), none is left behind, and the daemon goes on serving. Run under the sanitizers too.
TEST_F(DaemonTest, ClientsThatVanishMidMessageAreAllRetired) {
    TestController* unit = addUnit("VM1");
    const uint32_t id = unit->GetDeviceControllerID();
    auto keeper = registered("daemon", "com.zarn.examples");
    const size_t base = connectionCount();
    struct Case {
        const char* name;
        bool registers;
        // What the client sends before it goes, given its get request framed.
        std::vector<uint8_t> (*bytes)(uint32_t pid, uint32_t unit, const std::vector<uint8_t>& request);
    };
    const Case cases[] = {
        {"HalfAHeader", false,
         [](uint32_t, uint32_t, const std::vector<uint8_t>&) { return std::vector<uint8_t>{0x4B, 0x4C}; }},
        {"HeaderWithoutPayload", true,
         [](uint32_t, uint32_t, const std::vector<uint8_t>& r) { return std::vector<uint8_t>(r.begin(), r.begin() + 8); }},
        {"MidPayload", true,
         [](uint32_t, uint32_t, const std::vector<uint8_t>& r) {
             return std::vector<uint8_t>(r.begin(), r.begin() + 8 + 20);
         }},
        {"AnswerUnread", true, [](uint32_t, uint32_t, const std::vector<uint8_t>& r) { return r; }},
        {"ManyAnswersUnread", true,
         [](uint32_t pid, uint32_t unit, const std::vector<uint8_t>&) {
             return GetBurst(pid, unit, fourcc("TBIG"), TestController::kBigAnswer, 40);
         }},
    };
    std::vector<std::thread> threads;
    std::atomic<int> connected{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                const Case& c = cases[size_t(i + t) % std::size(cases)];
                RawLinkClient cl(NextStandInPid());
                if (!cl.connect(m_Socket)) continue;
                ++connected;
                if (c.registers && !cl.registerAs("direct", "com.zarn.examples", id)) continue;
                OrvaneDriverPlugInMessageGetProperty big(id, fourcc("TBIG"), 0, false, TestController::kBigAnswer, nullptr,
                                                         0, 0);
                std::vector<uint8_t> request = PackMessage(big, cl.pid());
                request.insert(request.begin(), {0x4B, 0x4C, 0x56, 0x42, 0, 0, 0, 0});
                const uint32_t length = uint32_t(request.size() - 8);
                std::memcpy(request.data() + 4, &length, 4);
                const std::vector<uint8_t> bytes = c.bytes(cl.pid(), id, request);
                (void)cl.sendBytes(bytes.data(), bytes.size());  // the client then goes at once
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_GT(connected.load(), 100);
    EXPECT_TRUE(eventually([&] { return connectionCount() == base; }, 10s)) << connectionCount() << " vs " << base;
    EXPECT_EQ(unit->clientCount(), 0u);
    auto r = keeper->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
}

// The server shutting down while a unit goes: the unit closes its clients (held up by a set in
// progress, so that it closes the rest after the reaper has ended) while the shut-down retires
// every connection still listed. Each connection is destroyed once, by its owner, and both end.
TEST_F(DaemonTest, ShutDownWhileAUnitGoesRetiresEachConnectionOnce) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            ASSERT_EQ(ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(m_Socket.c_str(), m_Server.get()), 0);
        }
        TestController* unit = addUnit("SG" + std::to_string(round));
        const uint32_t id = unit->GetDeviceControllerID();
        std::vector<std::unique_ptr<RawLinkClient>> clients;
        for (int i = 0; i < 6; ++i) clients.push_back(registered("direct", "com.zarn.examples", id));
        clients.push_back(registered("daemon", "com.zarn.examples"));
        for (int i = 0; i < 3; ++i) clients.push_back(client());  // not registered
        OrvaneDriverPlugInMessageSetProperty slow(id, 0, fourcc("TSLW"), 0, false, 0, nullptr, 0, nullptr);
        clients.front()->send(slow);
        ASSERT_TRUE(unit->waitEntered(5s));
        std::thread removal([&] { m_Server->deviceWasRemoved(unit); });  // waits for the set
        ASSERT_TRUE(eventually([&] { return m_Server->controllerCount() == 0; }, 5s));
        std::thread shutDown([] { ServerBiDirLocalSocketConnection::ShutDownLocalSocketServer(); });
        std::this_thread::sleep_for(100ms);  // the reaper ends meanwhile
        unit->release();
        removal.join();
        shutDown.join();
        EXPECT_EQ(connectionCount(), 0u);
        for (auto& c : clients) EXPECT_TRUE(c->closedByPeer(5s));
    }
}

namespace {
// The client of the connection being disposed of, closed by the seam below.
std::atomic<RawLinkClient*> g_PeerToClose{nullptr};

// Run as a disposal starts: the client goes, so its connection is handed to the reaper while it
// is off its client list but not yet disposed of; then the reaper is given its chance to destroy
// it (which it must not take while the disposal holds it: then this waits the whole second).
void ClosePeerAndLetTheReaperRun(ServerBiDirConnection* c) {
    if (RawLinkClient* peer = g_PeerToClose.exchange(nullptr)) peer->close();
    (void)eventually(
        [c] {
            std::lock_guard<std::mutex> lock(ServerBiDirConnection::ms_NewConnectionListMutex);
            return !ServerBiDirConnection::InNewConnectionList(c);
        },
        1s);
}
}  // namespace

// A client taken off its list by the server or a unit, to be disposed of, while the client goes
// and the reaper retires its connection: the connection is destroyed once, after the disposal is
// done with it (the sanitizers see a use after free otherwise), and the daemon goes on serving.
TEST_F(DaemonTest, AConnectionBeingDisposedOfIsNotDestroyedUnderItsDisposal) {
    TestController* unit = addUnit("DR1");
    const uint32_t id = unit->GetDeviceControllerID();
    const size_t base = connectionCount();
    struct Case {
        const char* name;
        bool onUnit;
        void (*remove)(orvnDriverPlugInServer& server, TestController& unit, ServerBiDirConnection* c);
    };
    const Case cases[] = {
        {"ServerRemovesTheNode", false, [](orvnDriverPlugInServer& s, TestController&, ServerBiDirConnection* c) {
             s.removeReflectorNode(static_cast<reflectorNode*>(c));
         }},
        {"ServerRemovesTheConnection", false,
         [](orvnDriverPlugInServer& s, TestController&, ServerBiDirConnection* c) { s.removeConnection(c); }},
        {"ServerRemovesThePid", false,
         [](orvnDriverPlugInServer& s, TestController&, ServerBiDirConnection* c) { s.removeReflectorNode(c->getPID()); }},
        {"ServerEmptiesItsList", false,
         [](orvnDriverPlugInServer& s, TestController&, ServerBiDirConnection*) { s.EmptyAllReflectorNodes(); }},
        {"UnitRemovesTheNode", true, [](orvnDriverPlugInServer&, TestController& u, ServerBiDirConnection* c) {
             u.removeReflectorNode(static_cast<reflectorNode*>(c));
         }},
        {"UnitRemovesTheConnection", true,
         [](orvnDriverPlugInServer&, TestController& u, ServerBiDirConnection* c) { u.removeConnection(c); }},
        {"UnitEmptiesItsList", true,
         [](orvnDriverPlugInServer&, TestController& u, ServerBiDirConnection*) { u.EmptyAllReflectorNodes(); }},
    };
    ServerBiDirConnection::ms_DisposeStartsForTest = ClosePeerAndLetTheReaperRun;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto goer = k.onUnit ? registered("direct", "com.zarn.examples", id) : registered("daemon", "com.zarn.examples");
        reflectorNode* node = k.onUnit ? unit->findReflector(int(goer->pid())) : m_Server->findReflector(int(goer->pid()));
        auto* c = dynamic_cast<ServerBiDirConnection*>(node);
        ASSERT_NE(c, nullptr);
        g_PeerToClose = goer.get();
        k.remove(*m_Server, *unit, c);
        EXPECT_EQ(g_PeerToClose.load(), nullptr) << "the disposal did not start";
        EXPECT_TRUE(eventually([&] { return connectionCount() == base; }, 10s)) << connectionCount();
        EXPECT_EQ(m_Server->clientCount(), 0u);
        EXPECT_EQ(unit->clientCount(), 0u);
    }
    ServerBiDirConnection::ms_DisposeStartsForTest = nullptr;
    auto after = registered("daemon", "com.zarn.examples");
    auto r = after->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
}

// A set that waits on a slow unit stops neither the connection's gets nor the reading of what
// comes after it: gets sent behind it are answered meanwhile, and a set sent behind it waits its
// turn (answered, and told to the others, only after the slow one).
TEST_F(DaemonTest, GetsAreAnsweredWhileASetWaitsOnTheUnitAndTheNextSetWaitsItsTurn) {
    TestController* unit = addUnit("SLOW");
    const uint32_t id = unit->GetDeviceControllerID();
    auto setter = registered("direct", "com.zarn.examples", id);
    auto witness = registered("direct", "com.zarn.examples", id);
    const uint32_t kLatency =
        kbREvantPropertyChannelLatency;  // told to every other client (the test unit has no channel 3)
    OrvaneDriverPlugInMessageSetProperty slow(id, 0, fourcc("TSLW"), 0, false, 0, nullptr, 0, nullptr);
    const uint32_t slowID = setter->send(slow);
    ASSERT_TRUE(unit->waitEntered(5s));
    const uint32_t latency = 0;
    OrvaneDriverPlugInMessageSetProperty next(id, 0, kLatency, 3, false, sizeof latency, &latency, 0, nullptr);
    const uint32_t nextID = setter->send(next);
    for (int i = 0; i < 3; ++i) {
        auto r = setter->get(fourcc("TBIG"), TestController::kBigAnswer, id);
        ASSERT_TRUE(r) << "get " << i << " not answered while a set waits";
        EXPECT_EQ(r->data.size(), TestController::kBigAnswer);
    }
    EXPECT_FALSE(setter->awaitResponse(nextID, 300ms)) << "the next set overtook the one before it";
    EXPECT_FALSE(witness->noticeArrives(kLatency, 100ms));
    unit->release();
    auto first = setter->awaitResponse(slowID, 10s);
    auto second = setter->awaitResponse(nextID, 10s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->status, 0u);
    EXPECT_TRUE(unit->slowSetDone.load());
    auto told = witness->awaitNotice(kLatency, 5s);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->channel, 3u);
}

// A set in progress needs the map mutex: closing its connection must not wait for it while
// holding that mutex.
TEST_F(DaemonTest, ClosingDuringASetDoesNotDeadlock) {
    TestController* unit = addUnit("D1");
    auto cl = registered("direct", "com.zarn.examples", unit->GetDeviceControllerID());
    OrvaneDriverPlugInMessageSetProperty slow(unit->GetDeviceControllerID(), 0, fourcc("TSLW"), 0, false, 0, nullptr, 0,
                                              nullptr);
    cl->send(slow);
    ASSERT_TRUE(unit->waitEntered(5s));
    cl->close();
    std::this_thread::sleep_for(200ms);  // let the disconnect path start
    unit->release();
    EXPECT_TRUE(eventually([&] { return unit->slowSetDone.load() && unit->clientCount() == 0; }, 10s));
}

TEST_F(DaemonTest, RemovingAUnitDuringASetDoesNotDeadlock) {
    TestController* unit = addUnit("D2");
    auto cl = registered("direct", "com.zarn.examples", unit->GetDeviceControllerID());
    OrvaneDriverPlugInMessageSetProperty slow(unit->GetDeviceControllerID(), 0, fourcc("TSLW"), 0, false, 0, nullptr, 0,
                                              nullptr);
    cl->send(slow);
    ASSERT_TRUE(unit->waitEntered(5s));
    const int before = TestController::liveCount.load();
    std::thread releaser([unit] {
        std::this_thread::sleep_for(300ms);
        unit->release();
    });
    m_Server->deviceWasRemoved(unit);  // joins the worker, which needs the map mutex
    releaser.join();
    EXPECT_EQ(TestController::liveCount.load(), before - 1);
    EXPECT_EQ(m_Server->controllerCount(), 0u);
    EXPECT_TRUE(cl->closedByPeer(5s));
}

// A unit removed while notices wait in its clients' send queues (one client reads nothing, so its
// queue is full and its send thread stuck; another leaves while they are written): nothing hangs,
// the unit goes, its clients are closed, and what was queued is freed with them.
TEST_F(DaemonTest, RemovingAUnitWithNoticesStillQueuedNeitherHangsNorLeaks) {
    TestController* unit = addUnit("PQ");
    const uint32_t id = unit->GetDeviceControllerID();
    auto stalled = registered("direct", "com.zarn.consolia", id);
    auto reader = registered("direct", "com.zarn.consolia", id);
    auto leaving = registered("direct", "com.zarn.consolia", id);
    const uint32_t kPrivate = kbREvantPropertyDaemonAlive;
    for (uint32_t i = 0; i < 12000; ++i) {
        unit->spawnPropertyChangeNotify(unit->originatorPID(), kPrivate, i, 0, true);
        if (i == 6000) leaving->close();
    }
    EXPECT_TRUE(reader->awaitNotice(kPrivate));
    EXPECT_TRUE(WaitUntilStalled(*stalled));
    const int before = TestController::liveCount.load();
    m_Server->deviceWasRemoved(unit);
    EXPECT_EQ(TestController::liveCount.load(), before - 1);
    EXPECT_TRUE(reader->closedByPeer(10s));
    EXPECT_TRUE(stalled->closedByPeer(10s));
}

// Clients coming and going with sets that store and fan out, a unit that keeps announcing changes,
// and another unit added and removed under them: nothing hangs, nothing is left behind.
TEST_F(DaemonTest, ChurnOfClientsUnitsAndChangesNeitherHangsNorLeaks) {
    TestController* steady = addUnit("CH0");
    const uint32_t steadyID = steady->GetDeviceControllerID();
    // Reached by the unit's changes whenever it has no client, but filtered out (private
    // selector): it reads nothing until the end.
    auto watcher = registered("daemon", "org.example.watcher");
    const size_t base = connectionCount();
    std::atomic<uint32_t> comingID{0};
    std::atomic<bool> stop{false};

    std::thread announcer([&] {
        while (!stop) {
            steady->spawnPropertyChangeNotify(steady->originatorPID(), kbREvantPropertyDaemonAlive, 0, 0, true);
            std::this_thread::sleep_for(100us);
        }
    });
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                RawLinkClient c(ms_NextPid++);
                if (!c.connect(m_Socket)) continue;
                const uint32_t id = (i + t) % 2 ? steadyID : comingID.load();
                auto reg = c.registerAs("direct", "com.zarn.consolia", id);
                if (!reg || reg->status != 0) continue;
                auto r = c.setU32(kbREvantPrivateProperty_EnablePopUp, static_cast<uint32_t>(i % 2), id);
                if (r) ++answered;
                c.get(kbREvantPropertySubDeviceIDList, 64);
                if (i % 3 == 0) continue;  // sometimes leave with a request still in flight
                c.get(kbREvantPrivateProperty_EnablePopUp, 4, id);
            }
        });
    }
    for (int cycle = 0; cycle < 20; ++cycle) {
        TestController* coming = addUnit("CH" + std::to_string(cycle + 1));
        comingID = coming->GetDeviceControllerID();
        std::this_thread::sleep_for(10ms);
        comingID = 0;
        m_Server->deviceWasRemoved(coming);
    }
    for (auto& t : clients) t.join();
    stop = true;
    announcer.join();

    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(m_Server->controllerCount(), 1u);
    EXPECT_TRUE(eventually([&] { return connectionCount() == base; }, 10s)) << connectionCount() << " vs " << base;
    EXPECT_EQ(steady->clientCount(), 0u);
    auto r = watcher->get(kbREvantPrivateProperty_EnablePopUp, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
}

TEST_F(DaemonTest, RefusedPayloadsAreDiscardedAndTheClientKept) {
    auto other = registered("daemon", "com.zarn.examples");
    OrvaneDrivePlugInRegistrationMessage reg(0, "daemon", "com.zarn.examples");
    OrvaneDriverPlugInPropertyChangeMessage notice(0, kbREvantPrivateProperty_EnablePopUp, 0, false, false);
    OrvaneDriverPlugInMessageGetProperty get(0, kbREvantPrivateProperty_AutoLaunchBrevant, 0, false, 4, nullptr, 0, 0);
    OrvaneDriverPlugInMessageResponse unasked(0, &get, 0, nullptr);
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, std::vector<uint8_t> p) { cases.push_back({name, std::move(p)}); };
    add("WrongPair", PackMessage(reg, 1234));
    cases.back().payload[24] = 5;  // a registration body claiming to be a get
    add("Truncated", PackMessage(reg, 1234));
    cases.back().payload.resize(cases.back().payload.size() - 4);
    add("UnknownClass", PackMessage(reg, 1234));
    cases.back().payload[4] = 42;
    add("Short", {1, 2, 3});
    add("BareTransportable", PackMessage(notice, 1234));
    cases.back().payload[4] = 0;
    cases.back().payload.resize(12);
    add("BareMessage", PackMessage(notice, 1234));
    cases.back().payload[4] = 1;
    cases.back().payload[24] = 11;
    cases.back().payload.resize(28);
    add("UnknownIdentifier", PackMessage(notice, 1234));
    cases.back().payload[24] = 12;
    add("NoticeFromAClient", PackMessage(notice, 1234));
    add("UnaskedResponse", PackMessage(unasked, 1234));

    // Before and after registering: the same connection goes on being served.
    auto late = client();
    for (const auto& c : cases) ASSERT_TRUE(late->sendFrame(c.payload)) << c.name;
    auto r = late->registerAs("daemon", "com.zarn.examples");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
    auto cl = registered("daemon", "com.zarn.examples");
    for (const auto& c : cases) {
        ASSERT_TRUE(cl->sendFrame(c.payload)) << c.name;
        r = cl->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, 0u) << c.name;
        EXPECT_FALSE(cl->closedByPeer(0ms)) << c.name;
    }
    r = other->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
}

TEST_F(DaemonTest, HugeFrameLengthsAndBadCrcsAreSurvived) {
    auto good = registered("daemon", "com.zarn.examples");
    auto bad = client();
    const uint32_t huge[2] = {FrameFormat::kMagicPlain, 0xFFFFFFF8};
    bad->sendBytes(huge, sizeof(huge));
    uint8_t crcFrame[22] = {0x43, 0x4C, 0x56, 0x42, 10, 0, 0, 0, 0xDE, 0xAD};
    bad->sendBytes(crcFrame, sizeof(crcFrame));
    std::vector<uint8_t> noise(9000, 0x4B);
    bad->sendBytes(noise.data(), noise.size());
    // The garbled client can still register afterwards or be dropped, but the others are served.
    auto r = good->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
}

TEST_F(DaemonTest, AClientWhoseThreadsCannotStartIsDroppedAndOthersServed) {
    auto good = registered("daemon", "com.zarn.examples");
    // The send thread fails; then the send thread starts and the receive thread fails.
    for (unsigned plan : {0b1u, 0b10u}) {
        LinkThreadStartFailuresForTest() = plan;
        auto bad = client();
        EXPECT_TRUE(bad->closedByPeer(3s)) << plan;
        EXPECT_EQ(LinkThreadStartFailuresForTest().load(), 0u) << plan;
        auto r = good->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
        ASSERT_TRUE(r) << plan;
        EXPECT_EQ(r->status, 0u) << plan;
    }
    auto later = registered("daemon", "com.zarn.examples");
    auto r = later->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
}

// A registration whose workers cannot start: the client is closed, and no unit keeps it on its
// list once its connection is gone (a notice to the unit's clients would reach a freed one).
TEST_F(DaemonTest, AClientWhoseWorkersCannotStartIsOnNoUnitsList) {
    TestController* unit = addUnit("WF1");
    const uint32_t id = unit->GetDeviceControllerID();
    const size_t base = connectionCount();
    auto bad = client();  // its receive and send threads have started
    ASSERT_TRUE(eventually([&] { return connectionCount() == base + 1; }));
    LinkThreadStartFailuresForTest() = 0b1;  // its workers
    (void)bad->registerAs("direct", "com.zarn.examples", id);
    EXPECT_EQ(LinkThreadStartFailuresForTest().load(), 0u);
    EXPECT_TRUE(bad->closedByPeer(5s));
    EXPECT_TRUE(eventually([&] { return connectionCount() == base; }, 10s));
    EXPECT_EQ(unit->clientCount(), 0u);
    unit->spawnPropertyChangeNotify(unit->originatorPID(), kAudioDevicePropertyNominalSampleRate, 0, 0, true);
    auto good = registered("direct", "com.zarn.examples", id);
    auto r = good->get(kbREvantPrivateProperty_AutoLaunchBrevant, 4, id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0u);
}

// ---- socket directory ---------------------------------------------------------------------------

class SocketBindTest : public ::testing::Test {
protected:
    zarn::e2e::TempRoot m_Root;
};

TEST_F(SocketBindTest, RefusesBadPathsBeforeCreatingAnything) {
    const std::string longPath = m_Root.path() + "/" + std::string(110, 'x') + "/Socket";
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {{"TooLong", longPath}, {"NoSlash", "Socket"}, {"NoGrandparent", "/Socket"}};
    for (const auto& c : cases) EXPECT_EQ(ServerBiDirLocalSocketConnection::SafeBindUnixDomainSocket(c.path.c_str()), EINVAL) << c.name;
}

TEST_F(SocketBindTest, ExistingDirectoryWithOtherModeIsRefusedAndLeftAlone) {
    const std::string dir = m_Root.at("sock");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(ServerBiDirLocalSocketConnection::StartUpLocalSocketServer((dir + "/Socket").c_str(), nullptr), 1);
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A file left at the path by an earlier run is replaced; a second start in one process is refused
// and leaves the first serving.
TEST_F(SocketBindTest, StaleSocketIsReplacedAndASecondStartIsRefused) {
    const std::string dir = m_Root.at("stale");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string path = dir + "/Socket";
    ASSERT_TRUE(zarn::e2e::writeFile(path, "left over"));
    ASSERT_EQ(ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(path.c_str(), nullptr), 0);
    EXPECT_EQ(ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(path.c_str(), nullptr), 1);
    RawLinkClient c(1);
    EXPECT_TRUE(c.connect(path));
    c.close();
    ServerBiDirLocalSocketConnection::ShutDownLocalSocketServer();
}

// The accept and reaper threads have an owner that joins them: a process that exits while the
// server runs (no ShutDownLocalSocketServer) ends normally instead of in std::terminate.
TEST_F(SocketBindTest, AnExitWhileServingStopsTheServerThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = m_Root.at("exit");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string path = dir + "/Socket";
    EXPECT_EXIT(
        {
            if (ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(path.c_str(), nullptr) != 0) _exit(3);
            RawLinkClient c(1);
            if (!c.connect(path)) _exit(4);
            // The child's own copy of the fixture's folder: exit() skips its destructor.
            std::error_code ec;
            std::filesystem::remove_all(m_Root.path(), ec);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The new directory must come out 0755 and the socket 0666 (who may control the units is checked
// at registration) whatever the creation mask.
TEST_F(SocketBindTest, ServesUnderRestrictiveMasks) {
    for (mode_t mask : {mode_t(0), mode_t(027), mode_t(077)}) {
        const std::string dir = m_Root.at("m" + std::to_string(mask));
        const mode_t old = umask(mask);
        const int r = ServerBiDirLocalSocketConnection::StartUpLocalSocketServer((dir + "/Socket").c_str(), nullptr);
        umask(old);
        EXPECT_EQ(r, 0) << "mask " << mask;
        struct stat st {};
        ASSERT_EQ(stat((dir + "/Socket").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666u) << "mask " << mask;
        RawLinkClient c(1);
        EXPECT_TRUE(c.connect(dir + "/Socket"));
        c.close();
        ServerBiDirLocalSocketConnection::ShutDownLocalSocketServer();
        EXPECT_EQ(umask(old), old) << "mask restored";
    }
}
