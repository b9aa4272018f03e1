// The four-channel controller's life with its unit: the ready transition, front-panel changes,
// power events, settings files, unplugging, identity.
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "daemon/TetrelReplies.h"
#include "daemon/tests/TetrelTestSupport.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/usb/sim/SimRequests.h"

namespace tetreltest {
namespace {

using Snap = TetrelDeviceController::Snapshot;

std::vector<uint8_t> i32(int32_t v) { return bytesOf(v); }

TEST_F(TetrelFixture, BecomesReadyOnlyWhenRunningAndThenReadsTheWholeUnit) {
    m_Unit->setState(1);
    m_Unit->update([](UnitState& s) {
        s.inputs[2].type = 3;
        s.inputs[2].instGain = 44;
        s.outputs[0].attenuation = 33;
        s.mainMode = 3;
        s.speakerSet = 2;
        s.routes = {0, 0, 0, 0};
        s.mixers[0].fader[12] = 40;  // software return
        s.mixers[0].fader[14] = 50;  // master
        s.prefix = 'D';
        s.touchPads = {1, 2, 3};
    });
    createController(false);
    ASSERT_TRUE(eventually([&] {
        int records = 0;
        for (const LogEntry& e : m_Unit->requestLog()) records += e.bRequest == 41;
        return records >= 5;
    }));
    EXPECT_FALSE(m_Controller->snapshot().deviceReady);
    for (const LogEntry& e : m_Unit->requestLog()) EXPECT_NE(e.bRequest, 20) << "meters read before running";

    m_Unit->setState(2);
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().deviceReady; }));
    const Snap s = m_Controller->snapshot();
    EXPECT_EQ(s.inputs[2].type, 3);
    EXPECT_EQ(s.inputs[2].instrumentGain, 44);
    EXPECT_EQ(s.mainOut.attenuation, 33);
    EXPECT_EQ(s.mainOut.channelMode, 3);
    EXPECT_EQ(s.activeSpeakerSet, 2);
    EXPECT_EQ(s.mixers[0].returnLevel[0], -8.0);
    EXPECT_EQ(s.mixers[0].masterLevel[1], 2.0);
    EXPECT_EQ(s.prefix, "D");
    EXPECT_EQ(s.touchButtons, (std::array<int32_t, 3>{1, 2, 3}));
    EXPECT_TRUE(m_Unit->state().interruptDisabled);

    // Leaving the running state and coming back re-reads everything once more.
    m_Unit->setState(1);
    ASSERT_TRUE(eventually([&] { return !m_Controller->snapshot().deviceReady; }));
    m_Unit->update([](UnitState& st) { st.outputs[0].attenuation = 44; });
    m_Unit->setState(2);
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().mainOut.attenuation == 44; }));
}

// The read of the whole unit on the ready transition asks only what the unit's command set has
// (the named requests, held to it in TetrelRequestTableTest): 183 reads, so many of each. A request of the daemon's own making would reach a real unit as whatever that code means
// there.
TEST_F(TetrelFixture, TheFullReadAsksOnlyTheUnitsOwnRequests) {
    std::set<int> named;
    for (const auto& r : zarn::usb::sim::request::kNamed) named.insert(r.code);
    auto vendorRequests = [&] {
        std::vector<LogEntry> out;
        for (const LogEntry& e : m_Unit->requestLog()) {
            if ((e.bmRequestType & 0x60) != 0x40) continue;  // the standard requests (descriptors)
            EXPECT_TRUE(named.count(e.bRequest)) << "request " << int(e.bRequest) << " is none of the unit's";
            out.push_back(e);
        }
        return out;
    };
    m_Unit->setState(1);
    createController(false);
    ASSERT_TRUE(eventually([&] {
        int records = 0;
        for (const LogEntry& e : m_Unit->requestLog()) records += e.bRequest == 41;
        return records >= 2;
    }));
    (void)vendorRequests();  // what the controller asked at its start
    m_Unit->clearLog();
    m_Unit->setState(2);
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().deviceReady; }));

    std::map<int, int> reads;
    for (const LogEntry& e : vendorRequests()) {
        // Change records, meters and the firmware check's version and update-state reads aside.
        const bool isGet = (e.bmRequestType & 0x80) != 0;
        if (isGet && e.bRequest != 41 && e.bRequest != 20 && e.bRequest != 40 && e.bRequest != 85) ++reads[e.bRequest];
    }
    const std::map<int, int> expected = {
        // inputs: type, mic and instrument gain, soft limit, phantom, phase, group
        {22, 4}, {52, 4}, {62, 4}, {17, 4}, {21, 4}, {19, 4}, {68, 4},
        // outputs: reference levels, trims, main mode, attenuation, mute, dim, mono of main and
        // headphones, speaker set, monitored output
        {182, 6}, {24, 8}, {69, 1}, {51, 2}, {53, 2}, {64, 2}, {70, 2}, {71, 1}, {81, 1},
        // meter holds, routes
        {32, 1}, {31, 1}, {83, 4},
        // two mixers: 12 strips (fader, mute, solo, pan; labels of mixer 1), return and master
        // faders, return mute and solo, return source
        {76, 28}, {79, 26}, {78, 26}, {77, 24}, {80, 12}, {54, 2},
        // prefix, home lock, touch pads, encoder push
        {82, 1}, {74, 1}, {73, 3}, {75, 1},
    };
    EXPECT_EQ(reads, expected);
    int total = 0;
    for (const auto& [code, n] : reads) total += n;
    EXPECT_EQ(total, 183);
}

// A pending change mask in the very record that first reports the running state is not processed:
// the whole unit is read instead, without the front-panel notices (forced, as a person's change on
// the unit is). What the read changed is announced to the clients, not forced.
TEST_F(TetrelFixture, FirstRunningRecordReadsTheUnitInsteadOfItsMask) {
    m_Unit->setState(1);
    createController(false);
    ASSERT_TRUE(eventually([&] { return !m_Unit->requestLog().empty(); }));
    m_Unit->update([](UnitState& s) {
        s.state = 2;
        s.outputs[0].attenuation = 33;
        s.changeMask = 1u;  // main level
    });
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().deviceReady; }));
    m_Unit->clearLog();
    ASSERT_TRUE(eventually([&] {
        int records = 0;
        for (const LogEntry& e : m_Unit->requestLog()) records += e.bRequest == 41;
        return records >= 3;
    }));
    EXPECT_EQ(m_Controller->snapshot().mainOut.attenuation, 33);
    EXPECT_FALSE(m_Other->hasForced(kbREvantPropertyMainOutLevel, 0, false));
    EXPECT_TRUE(m_Other->has(kbREvantPropertyMainOutLevel, 0, false, 0));
    EXPECT_FALSE(m_Other->has(kbREvantPropertyHeadPhone1Level, 0, false, 0)) << "the headphones' level did not change";
    m_Other->clear();
    // The next mask is processed.
    m_Unit->frontPanel().knob(Output::Main, 12);
    EXPECT_TRUE(eventually([&] { return m_Other->hasForced(kbREvantPropertyMainOutLevel, 0, false); }));
}

TEST_F(TetrelFixture, SampleRateChangeRenamesTheOpticalChannelsOnce) {
    createController();
    m_Unit->setRate(1);
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().sampleRate == 1; }));
    // The notices leave once the state lock is released, just after the snapshot shows the rate.
    for (uint32_t ch = 5; ch <= 12; ++ch)
        EXPECT_TRUE(eventually([&] { return m_Other->has(kAudioDevicePropertyChannelNameCFString, ch, true,
                                                         0); })) << ch;
    EXPECT_FALSE(m_Other->has(kAudioDevicePropertyChannelNameCFString, 4, true, 0));
    m_Other->clear();
    m_Unit->clearLog();
    ASSERT_TRUE(eventually([&] {
        int records = 0;
        for (const LogEntry& e : m_Unit->requestLog()) records += e.bRequest == 41;
        return records >= 3;
    }));
    EXPECT_FALSE(m_Other->has(kAudioDevicePropertyChannelNameCFString, 5, true, 0)) << "same code announced again";
}

// A prefix byte that is no visible character would make every channel name begin with it.
TEST_F(TetrelFixture, PrefixByteFromTheUnitMustBeAVisibleCharacter) {
    m_Unit->update([](UnitState& s) { s.prefix = 0; });
    createController();
    EXPECT_EQ(m_Controller->snapshot().prefix, "");
    EXPECT_EQ(get(kAudioDevicePropertyChannelName, 1, true).data, cstring("A Mic 1"));
    EXPECT_EQ(get(kBrevantPropertyPrefix, 0, false).data, cstring("A"));
}

TEST_F(TetrelFixture, SpeakerSetFollowsTheChannelMode) {
    createController();
    ASSERT_EQ(set(kbREvantPropertyMainOutChannelID, 0, false, i32(2)), 0u);
    m_Unit->clearLog();
    ASSERT_EQ(set(kBrevantPropertySpeakerSetAssignment, 0, false, i32(2)), 0u);
    EXPECT_EQ(hostRequests(), (std::vector<Req>{{0x40, 71, 0, 0, {2}}}));
    EXPECT_TRUE(m_Other->has(kBrevantPropertySpeakerSetAssignment, 0, false, 0));
    // Two speaker sets: the third is not offered, and outside the speaker-set modes nothing is.
    ASSERT_EQ(set(kBrevantPropertySpeakerSetAssignment, 0, false, i32(4)), 0u);
    ASSERT_EQ(set(kbREvantPropertyMainOutChannelID, 0, false, i32(1)), 0u);
    m_Unit->clearLog();
    ASSERT_EQ(set(kBrevantPropertySpeakerSetAssignment, 0, false, i32(1)), 0u);
    EXPECT_TRUE(hostRequests().empty());
    EXPECT_EQ(m_Controller->snapshot().activeSpeakerSet, 7);
    EXPECT_EQ(set(kBrevantPropertySpeakerSetAssignment, 0, false, i32(3)), orv::kNope);
}

struct SelectionCase {
    int selection;
    std::vector<std::pair<uint32_t, uint32_t>> notices;  // selector, channel
    bool isInput;
};
class EncoderSelection : public TetrelFixture, public ::testing::WithParamInterface<SelectionCase> {};
TEST_P(EncoderSelection, TellsEveryClientWhatTheEncoderDrives) {
    createController();
    m_Other->clear();
    m_Controller->NotifyOLEDViewSelectionChange(static_cast<eTetrelEncoderSelect>(GetParam().selection));
    // A stream property ('vold') reaches a client once as a stream notice and once as a device one.
    std::vector<Notice> got;
    for (const Notice& n : m_Other->notices())
        if (got.empty() || got.back().selector != n.selector || got.back().channel != n.channel) got.push_back(n);
    ASSERT_EQ(got.size(), GetParam().notices.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].selector, GetParam().notices[i].first);
        EXPECT_EQ(got[i].channel, GetParam().notices[i].second);
        EXPECT_EQ(bool(got[i].isInput), GetParam().isInput);
        EXPECT_TRUE(got[i].force);
    }
}
INSTANTIATE_TEST_SUITE_P(
    Selections, EncoderSelection,
    ::testing::Values(SelectionCase{0, {{kbREvantPropertyMicGain, 1}, {kAudioDevicePropertyVolumeDecibels, 1}}, true},
                      SelectionCase{3, {{kbREvantPropertyMicGain, 4}, {kAudioDevicePropertyVolumeDecibels, 4}}, true},
                      SelectionCase{4, {{kbREvantPropertyMainOutLevel, 0}}, false},
                      SelectionCase{5, {{kbREvantPropertyHeadPhone1Level, 0}}, false}, SelectionCase{6, {}, false},
                      SelectionCase{-1, {}, false}));

struct PanelCase {
    const char* name;
    std::function<void(SimUnit&)> act;
    std::function<bool(const Snap&)> shadow;
    uint32_t selector;
    uint32_t channel;
    bool isInput;
};
class FrontPanel : public TetrelFixture, public ::testing::WithParamInterface<PanelCase> {};
TEST_P(FrontPanel, ReachesTheShadowAndEveryClientAsAForcedNotice) {
    createController();
    GetParam().act(*m_Unit);
    ASSERT_TRUE(eventually([&] { return GetParam().shadow(m_Controller->snapshot()); }));
    ASSERT_TRUE(eventually([&] {
        return m_Client->has(GetParam().selector, GetParam().channel, GetParam().isInput, 0) &&
               m_Other->has(GetParam().selector, GetParam().channel, GetParam().isInput, 0);
    })) << zarn::fourccString(GetParam().selector);
}
const PanelCase kPanelCases[] = {
    {"MainKnob", [](SimUnit& u) { u.frontPanel().knob(Output::Main, 30); },
     [](const Snap& s) { return s.mainOut.attenuation == 30; }, kbREvantPropertyMainOutLevel, 0, false},
    {"HeadphoneKnob", [](SimUnit& u) { u.frontPanel().knob(Output::Headphones, 5); },
     [](const Snap& s) { return s.headphoneOut.attenuation == 5; }, kbREvantPropertyHeadPhone1Level, 0, false},
    {"Gain", [](SimUnit& u) { u.frontPanel().gain(2, 12); }, [](const Snap& s) { return s.inputs[1].micGain == 12; },
     kbREvantPropertyMicGain, 2, true},
    {"InputType", [](SimUnit& u) { u.frontPanel().type(3, 3); }, [](const Snap& s) { return s.inputs[2].type == 3; },
     kbREvantPropertyAnalogIOType, 3, true},
    {"Phantom", [](SimUnit& u) { u.frontPanel().phantom(4); }, [](const Snap& s) { return s.inputs[3].phantomPower; },
     kbREvantPropertyPhantom, 4, true},
    {"MainMute", [](SimUnit& u) { u.frontPanel().mute(Output::Main); }, [](const Snap& s) { return s.mainOut.mute; },
     kbREvantPropertyMainOutMute, 0, false},
    {"HeadphoneDim", [](SimUnit& u) { u.frontPanel().dim(Output::Headphones); },
     [](const Snap& s) { return s.headphoneOut.dim; }, kBrevantPropertyHeadphone1Dim, 0, false},
    {"MainSum", [](SimUnit& u) { u.frontPanel().sum(Output::Main); }, [](const Snap& s) { return s.mainOut.sumToMono; },
     kbREvantPropertyMainOutSum, 0, false},
    {"SampleRate", [](SimUnit& u) { u.setRate(1); }, [](const Snap& s) { return s.sampleRate == 1; },
     kAudioDevicePropertyChannelNameCFString,
     5, true},
    {"ClearMeters", [](SimUnit& u) { u.frontPanel().clearMeters(); }, [](const Snap&) { return true; },
     kbREvantPropertyGlobalOversClear,
     0, false},
};
INSTANTIATE_TEST_SUITE_P(Table, FrontPanel, ::testing::ValuesIn(kPanelCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(TetrelFixture, FrontPanelForcedNoticeOnlyForTheInputTouched) {
    m_Unit->update([](UnitState& s) { s.inputs[0].group = 1; s.inputs[1].group = 1; });
    createController();
    m_Unit->frontPanel().gain(1, 6);
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().inputs[1].micGain == 6; }));
    ASSERT_TRUE(eventually([&] { return m_Other->hasForced(kbREvantPropertyMicGain, 1, true); }));
    // The notices leave one by one after the state lock: the grouped input's comes after.
    EXPECT_TRUE(eventually([&] { return m_Other->has(kbREvantPropertyMicGain, 2, true, 0); }));
    EXPECT_FALSE(m_Other->hasForced(kbREvantPropertyMicGain, 2, true));
}

// Both mutes in one record: the monitored output's mute is taken from the unit (a forced notice),
// the other output's value is written back to the unit.
class BothMutes : public TetrelFixture, public ::testing::WithParamInterface<int> {};
TEST_P(BothMutes, MonitoredOneFromTheUnitOtherOneWrittenBack) {
    const int monitored = GetParam();
    m_Unit->update([&](UnitState& s) { s.monitorOutput = uint8_t(monitored); });
    createController();
    ASSERT_EQ(m_Controller->snapshot().monitorOutput, monitored);
    m_Unit->update([](UnitState& s) {
        s.outputs[0].mute = 1;
        s.outputs[1].mute = 1;
        s.changeMask |= (1u << 6) | (1u << 9);
    });
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().mainOut.mute && m_Controller->snapshot().headphoneOut.mute; }));
    const uint16_t other = uint16_t(1 - monitored);
    std::vector<uint16_t> writtenBack;
    for (const Req& r : hostRequests())
        if (r.type == 0x40 && r.request == 53) writtenBack.push_back(r.index);
    EXPECT_EQ(writtenBack, std::vector<uint16_t>{other});
    const uint32_t monitoredSel = monitored == 0 ? kbREvantPropertyMainOutMute : kBrevantPropertyHeadphone1Mute;
    const uint32_t otherSel = monitored == 0 ? kBrevantPropertyHeadphone1Mute : kbREvantPropertyMainOutMute;
    EXPECT_TRUE(eventually([&] { return m_Other->hasForced(monitoredSel, 0, false); }));
    // The notices leave one by one after the state lock, the main output's first.
    EXPECT_TRUE(eventually([&] { return m_Other->has(otherSel, 0, false, 0); }));
    EXPECT_FALSE(m_Other->hasForced(otherSel, 0, false));
}
INSTANTIATE_TEST_SUITE_P(Monitor, BothMutes, ::testing::Values(0, 1));

TEST_F(TetrelFixture, SleepWakeRestartAndPowerOffReachTheUnit) {
    m_Unit->setOptions([&] { Options o = m_Unit->options(); o.autoResume = true; return o; }());
    createController();
    ASSERT_EQ(set(kbREvantPropertyIdentify, 0, false, {1}), 0u);
    m_Controller->SystemSleep();
    EXPECT_FALSE(m_Controller->EnabledGetChangesFromHW());
    EXPECT_FALSE(m_Controller->snapshot().deviceReady);
    EXPECT_EQ(m_Unit->suspendEvents(), (std::vector<uint16_t>{1}));
    m_Unit->clearLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(m_Unit->requestLog().empty()) << "polled while asleep";

    m_Other->clear();
    m_Controller->SystemWake();
    EXPECT_TRUE(m_Controller->EnabledGetChangesFromHW());
    EXPECT_FALSE(m_Controller->snapshot().identify);
    EXPECT_TRUE(m_Other->has(kbREvantPropertyIdentify, 0, false, 0));
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().deviceReady; }));

    m_Controller->SystemRestart();
    EXPECT_EQ(m_Unit->suspendEvents(), (std::vector<uint16_t>{1, 2}));
    m_Controller->SystemWake();  // a wake without a sleep does not restart polling
    EXPECT_FALSE(m_Controller->EnabledGetChangesFromHW());
    m_Controller->ShutDown();
    EXPECT_EQ(m_Unit->suspendEvents(), (std::vector<uint16_t>{1, 2, 2}));
}

TEST_F(TetrelFixture, UnplugInTheMiddleOfASetLeavesAControllerThatGoesCleanly) {
    createController();
    m_Unit->unplugDuringNextTransfer(52);
    // The write fails at the unit; the shadow keeps the value and the client gets its answer.
    EXPECT_EQ(set(kbREvantPropertyMicGain, 1, true, i32(20)), 0u);
    EXPECT_EQ(m_Controller->snapshot().inputs[0].micGain, 20);
    EXPECT_EQ(get(kbREvantPropertyMicGain, 1, true).status, 0u);
    destroyController();  // joins the polling thread against a unit that is gone
    SUCCEED();
}

// Writers, readers, the polling thread and the unit's front panel at once; then the controller
// goes while they have just stopped.
TEST_F(TetrelFixture, ConcurrentClientsPollingAndFrontPanel) {
    m_Unit->meterGenerator(MeterGenerator::Sine);
    createController();
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; !stop; ++i) {
                if (set(kbREvantPropertyMainOutLevel, 0, false, i32(10 + (i + k) % 40)) != 0) ++failures;
                if (set(kBrevantPropertyMixerLevel, uint32_t(1 + i % 12), true,
                        bytesOf(-double(i % 30))) != 0) ++failures;
                if (set(kBrevantPropertyChannelLabel, uint32_t(1 + i % 12), true,
                        cstring(k ? "Left" : "Right")) != 0) ++failures;
            }
        });
    for (int k = 0; k < 2; ++k)
        threads.emplace_back([&] {
            while (!stop) {
                if (get(kBrevantPropertybREvantStreamMeter, 0, true).data.size() != 56) ++failures;
                if (get(kBrevantPropertybREvantMixerMeter, 0x10000, false).data.size() != 72) ++failures;
                if (get(kBrevantPropertyChannelLabel, 3, true).status != 0) ++failures;
                (void)get(kAudioDevicePropertyChannelName, 2, false);
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            m_Unit->frontPanel().knob(Output::Headphones, i % 64);
            m_Unit->frontPanel().gain(1 + i % 4, (i % 2) ? 3 : -3);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    destroyController();
}

TEST_F(TetrelFixture, ControllerIdentity) {
    m_Unit->update([](UnitState& s) { s.uniqueId = (uint64_t(1) << 32) | 0xAB; });
    createController();
    zarn::CFRef<CFStringRef> uid(m_Controller->DeviceUIDCFStringRef());
    EXPECT_EQ(zarn::cf::ToStdString(uid.get()), "Tesmor | Tetrel_1AB");
    zarn::CFRef<CFStringRef> key(m_Controller->GetUniqueKeyCopy());
    EXPECT_EQ(zarn::cf::ToStdString(key.get()), "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001");
    struct Name {
        const char* name;
        bool match;
    };
    for (Name n : {Name{"AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1", true},
                   Name{"AppleUSBAudioEngine:Zarn:Tetrel:SIM0001", true},
                   Name{"AppleUSBAudioEngine:Zarn:Tetrel:SIM00010:1", false},
                   Name{"AppleUSBAudioEngine:Zarn:Tetrel:SIM000", false}, Name{"", false}})
        EXPECT_EQ(m_Controller->HasAudioEngineName(n.name), n.match) << n.name;
    EXPECT_FALSE(m_Controller->HasAudioEngineName(nullptr));
    UInt32 list[2] = {0, 0};
    EXPECT_EQ(m_Controller->FillInMonitorDevices(list, 0), 0);
    EXPECT_EQ(list[0], 0u);
    EXPECT_EQ(m_Controller->FillInMonitorDevices(list, 2), 1);
    EXPECT_EQ(list[0], m_Controller->GetDeviceControllerID());
}

TEST_F(TetrelFixture, AUnitThatDoesNotAnswerItsDescriptorsIsNotAskedOnEveryRegistration) {
    // Registrations look for their unit every 100 ms under the server's lock: a unit that stalls
    // its descriptors must not be asked each time.
    m_Unit->stallNext(6, 100000);
    createController();
    m_Unit->clearLog();
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(m_Controller->HasAudioEngineName("AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1"));
    size_t asked = 0;
    for (const auto& e : m_Unit->requestLog()) asked += e.bRequest == 6 && e.bmRequestType == 0x80;
    EXPECT_LE(asked, 2u);
    // Once it answers, it is found again.
    m_Unit->clearFaults();
    EXPECT_TRUE(eventually([&] { return m_Controller->HasAudioEngineName("AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1"); },
                           std::chrono::milliseconds(5000)));
}

TEST_F(TetrelFixture, MuidUsesTheProductNameWhenNoPeripheralNameIsSet) {
    createController();
    Answer a = get(kAudioDevicePropertyModelUID, 0, false);
    EXPECT_EQ(a.status, 0u);
    EXPECT_EQ(a.data, cstring("USB_Tetrel"));
}

TEST_F(TetrelFixture, UnitWithoutSerialIsKeyedByItsLocation) {
    Identity id = m_Unit->identity();
    id.serial = "";
    id.location = 0x14200000;
    m_Unit->setIdentity(id);
    m_Unit->unplug();
    m_Unit->plug();
    ASSERT_TRUE(eventually([&] { return m_Bus->device(0) != nullptr; }));
    createController();
    zarn::CFRef<CFStringRef> key(m_Controller->GetUniqueKeyCopy());
    EXPECT_EQ(zarn::cf::ToStdString(key.get()), "AppleUSBAudioEngine:Zarn:Tetrel:14200000");
}

TEST_F(TetrelFixture, ResetToDefaultsRestoresEveryDefaultButKeepsThePrefix) {
    m_Unit->update([](UnitState& s) {
        s.routes = {3, 3, 3, 3};
        s.mixers[1].fader[0] = 30;
        s.outputs[0].attenuation = 5;
        s.inputs[0].type = 3;
        s.prefix = 'Q';
    });
    createController();
    m_Controller->ResetToDefaults(nullptr);
    const Snap s = m_Controller->snapshot();
    EXPECT_EQ(s.routing, (std::array<int32_t, 4>{0, 1, 2, 0}));
    EXPECT_EQ(s.mixers[1].channelLevel[0], 0.0);
    EXPECT_EQ(s.mainOut.attenuation, 20);
    EXPECT_EQ(s.mainOut.channelMode, 1);
    EXPECT_EQ(s.inputs[0].type, 2);
    EXPECT_EQ(s.touchButtons, (std::array<int32_t, 3>{10, 6, 9}));
    EXPECT_EQ(s.activeSpeakerSet, 7);
    EXPECT_EQ(s.overHold, 1);
    EXPECT_EQ(s.prefix, "Q");
}

class SettingsFiles : public TetrelFixture {
protected:
    void SetUp() override {
        TetrelFixture::SetUp();
        char dir[] = "/tmp/tetrel-settings-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_Dir = dir;
    }
    void TearDown() override {
        TetrelFixture::TearDown();
        std::system(("rm -rf '" + m_Dir + "'").c_str());
    }
    std::string m_Dir;
};

TEST_F(SettingsFiles, StoreThenRecallIntoAnotherUnitReproducesTheSettings) {
    createController();
    ASSERT_EQ(set(kbREvantPropertyMicGain, 2, true, i32(33)), 0u);
    ASSERT_EQ(set(kbREvantPropertyHeadPhone1Level, 0, false, i32(7)), 0u);
    ASSERT_EQ(set(kBrevantPropertyMixerLevel, 4, true, bytesOf(-12.0)), 0u);
    ASSERT_EQ(set(kBrevantPropertyChannelLabel, 2, true, cstring("Kick")), 0u);
    ASSERT_EQ(set(kBrevantPropertyPrefix, 0, false, {'E'}), 0u);
    ASSERT_EQ(set(kbREvantPropertyMainOutMute, 0, false, {1}), 0u);
    ASSERT_EQ(set(kBrevantPropertyHeadphone1Mute, 0, false, {1}), 0u);
    ASSERT_EQ(set(kBrevantPropertyHeadphone1Dim, 0, false, {1}), 0u);
    const std::string path = m_Dir + "/setup.plist";
    // The daemon's own store; a client's store is checked against its credentials (end to end).
    EXPECT_EQ(m_Controller->StoreSettingsToPreferenceFile(path.c_str()), 0u);
    ASSERT_EQ(access(path.c_str(), R_OK), 0);
    const Snap stored = m_Controller->snapshot();
    destroyController();

    // A unit at factory state gets the file applied and sent to it.
    m_Unit->factoryReset();
    createController();
    m_Unit->clearLog();
    ASSERT_TRUE(m_Controller->RecallSettingsFromPreferenceFile(path.c_str()));
    m_Controller->ApplySettingsToHardware(true);
    const Snap recalled = m_Controller->snapshot();
    EXPECT_EQ(recalled.inputs[1].micGain, 33);
    EXPECT_EQ(recalled.headphoneOut.attenuation, 7);
    EXPECT_EQ(recalled.mixers[0].channelLevel[3], -12.0);
    EXPECT_EQ(recalled.mixers[0].channelLabel[1], std::optional<std::string>("Kick"));
    EXPECT_EQ(recalled.prefix, "E");
    EXPECT_EQ(recalled.routing, stored.routing);
    const UnitState unit = m_Unit->state();
    EXPECT_EQ(unit.inputs[1].micGain, 33);
    EXPECT_EQ(unit.outputs[1].attenuation, 7);
    EXPECT_EQ(unit.mixers[0].fader[3], 36);
    EXPECT_EQ(unit.prefix, 'E');
    EXPECT_EQ(unit.outputs[0].mute, 1);
    EXPECT_EQ(unit.outputs[1].mute, 1);
    EXPECT_EQ(unit.outputs[1].dim, 1);
    EXPECT_TRUE(m_Other->has(kbREvantPropertyMainOutMute, 0, false, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit.labels[1].data())), "Kick");
}

TEST_F(SettingsFiles, RecallAppliesTheFileEvenAfterARecallWithoutSettings) {
    createController();
    ASSERT_EQ(set(kbREvantPropertyMainOutLevel, 0, false, i32(12)), 0u);
    const std::string path = m_Dir + "/a.plist";
    ASSERT_EQ(m_Controller->StoreSettingsToPreferenceFile(path.c_str()), 0u);
    ASSERT_EQ(set(kbREvantPropertyMainOutLevel, 0, false, i32(40)), 0u);
    // The server's recall finds no settings file: the shadow the unit gave stays.
    m_Controller->SetSettingsFromDictionary(nullptr);
    EXPECT_EQ(m_Controller->snapshot().mainOut.attenuation, 40);
    EXPECT_TRUE(m_Controller->snapshot().settingsReset);
    ASSERT_TRUE(m_Controller->RecallSettingsFromPreferenceFile(path.c_str()));
    m_Controller->ApplySettingsToHardware(true);
    EXPECT_FALSE(m_Controller->snapshot().settingsReset);
    EXPECT_EQ(m_Controller->snapshot().mainOut.attenuation, 12);
    EXPECT_EQ(m_Unit->state().outputs[0].attenuation, 12);
}

// A setup's file is no one else's to read: a new one is 0640, a rewritten one keeps its mode but
// never what it gave other users (the user's private setup stays private).
TEST_F(SettingsFiles, ARewrittenSetupKeepsItsModeAndLeavesNoTemporaryFile) {
    createController();
    const struct {
        const char* name;
        mode_t before;  // 0: no file yet
        mode_t after;
    } cases[] = {{"new", 0, 0640}, {"private", 0600, 0600}, {"group-writable", 0660, 0660}, {"everyone's", 0666, 0660}};
    int value = 20;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = m_Dir + "/" + k.name + ".plist";
        if (k.before) {
            ASSERT_EQ(m_Controller->StoreSettingsToPreferenceFile(path.c_str()), 0u);
            ASSERT_EQ(chmod(path.c_str(), k.before), 0);
            ASSERT_EQ(set(kbREvantPropertyMainOutLevel, 0, false, i32(++value)), 0u);
        }
        ASSERT_EQ(m_Controller->StoreSettingsToPreferenceFile(path.c_str()), 0u);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.after);
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"everyone's.plist", "group-writable.plist", "new.plist", "private.plist"}));
}

TEST_F(SettingsFiles, FailuresAreReportedAndForeignFilesStay) {
    createController();
    const std::string notPlist = m_Dir + "/notes.txt";
    { std::ofstream(notPlist) << "keep me"; }
    EXPECT_EQ(m_Controller->StoreSettingsToPreferenceFile(notPlist.c_str()), orv::kNope);
    std::ifstream in(notPlist);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep me");
    EXPECT_EQ(m_Controller->StoreSettingsToPreferenceFile((m_Dir + "/missing/dir/x.plist").c_str()), orv::kNope);
    EXPECT_FALSE(m_Controller->RecallSettingsFromPreferenceFile((m_Dir + "/absent.plist").c_str()));
    EXPECT_FALSE(m_Controller->RecallSettingsFromPreferenceFile(notPlist.c_str()));
    if (geteuid() == 0) {
        // Permitted, but the write itself fails: reported, not success.
        EXPECT_EQ(m_Controller->StoreSettingsToPreferenceFile("/proc/zarn-settings.plist"), orv::kWhat);
    }
    EXPECT_EQ(set(kBrevantPropertyStorePreferenceFile, 0, false, {}), 0u);  // no path: nothing to do
    // A client without a socket the daemon can ask for its credentials may not write anywhere.
    EXPECT_EQ(set(kBrevantPropertyStorePreferenceFile, 0, false, cstring(m_Dir + "/client.plist")), orv::kNope);
    EXPECT_NE(access((m_Dir + "/client.plist").c_str(), F_OK), 0);
    EXPECT_EQ(set(kBrevantPropertyRecallPreferenceFile, 0, false, cstring(notPlist)), orv::kNope);
}

// A recall answers what it did: 0 only when it applied the file; 'what' when there is no file;
// 'nope' for a file that is no settings file, a value of the wrong type included. Only a whole
// settings file is applied: a refused one changes nothing, not even its well-typed settings.
TEST_F(SettingsFiles, RecallAnswersWhetherItAppliedTheFile) {
    createController();
    ASSERT_EQ(set(kbREvantPropertyMainOutLevel, 0, false, i32(12)), 0u);
    const std::string stored = m_Dir + "/stored.plist";
    ASSERT_EQ(m_Controller->StoreSettingsToPreferenceFile(stored.c_str()), 0u);
    ASSERT_EQ(set(kbREvantPropertyMainOutLevel, 0, false, i32(40)), 0u);
    const int micGainBefore = m_Controller->snapshot().inputs[0].micGain;
    ASSERT_NE(micGainBefore, 30);
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
    const auto dict = [&](const std::string& entries) { return head + "<dict>" + entries + "</dict></plist>"; };
    struct Row {
        const char* name;
        std::string content;  // empty: no file
        uint32_t status;
    };
    const std::vector<Row> rows = {
        {"NoFile", "", orv::kWhat},
        {"NotAPropertyList", "keep me", orv::kNope},
        {"ArrayAtTheRoot", head + "<array><integer>1</integer></array></plist>", orv::kNope},
        {"NoSettingInIt", dict("<key>Something</key><string>else</string>"), orv::kNope},
        {"TextForALevel",
         dict("<key>MicGain1</key><integer>30</integer><key>MainOutLevel</key><string>twelve</string>"),
         orv::kNope},
        {"RealForAnInteger", dict("<key>MicGain1</key><real>30.5</real>"), orv::kNope},
        {"TextForASwitch", dict("<key>MicGain1</key><integer>30</integer><key>MainOutMute</key><string>yes</string>"),
         orv::kNope},
        {"NamesNotTexts", dict("<key>MicGain1</key><integer>30</integer><key>INPUT_NAMES</key><array><integer>1</integer></array>"),
         orv::kNope},
        {"RoutingNotNumbers", dict("<key>MicGain1</key><integer>30</integer><key>OutputPairRouting</key><string>0</string>"),
         orv::kNope},
        // Values the unit cannot hold are refused, not brought into range.
        {"GainOfTwoToThe64", dict("<key>MicGain1</key><integer>18446744073709551615</integer>"), orv::kNope},
        {"HugeLevel", dict("<key>MicGain1</key><integer>30</integer><key>MainOutLevel</key><integer>99999999999</integer>"),
         orv::kNope},
        {"NegativeLevel", dict("<key>MicGain1</key><integer>30</integer><key>HeadphoneOutLevel</key><integer>-1</integer>"),
         orv::kNope},
        {"FaderAtMinus1e300", dict("<key>MicGain1</key><integer>30</integer><key>Mixer1_Level3</key><real>-1e300</real>"),
         orv::kNope},
        {"TrimAbove0", dict("<key>MicGain1</key><integer>30</integer><key>OutputTrim2</key><real>0.5</real>"),
         orv::kNope},
        {"SwitchOfTwo", dict("<key>MicGain1</key><integer>30</integer><key>MainOutMute</key><integer>2</integer>"),
         orv::kNope},
        {"HugeHoldMode", dict("<key>MicGain1</key><integer>30</integer><key>PeakHold</key><integer>4294967296</integer>"),
         orv::kNope},
        {"RouteOfNine",
         dict("<key>MicGain1</key><integer>30</integer><key>OutputPairRouting</key><array><integer>0</integer>"
              "<integer>9</integer></array>"),
         orv::kNope},
        // Stored by a unit of another model.
        {"AnotherModels",
         dict("<key>MicGain1</key><integer>30</integer><key>Tesmor | Binor_5A17</key><dict><key>TIME</key>"
              "<string>now</string></dict>"),
         orv::kNope},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = m_Dir + "/" + row.name + ".plist";
        if (!row.content.empty()) std::ofstream(path) << row.content;
        EXPECT_EQ(m_Controller->RecallSettingsFromPreferenceFileFor(path.c_str(), -1), row.status);
        EXPECT_EQ(m_Controller->snapshot().mainOut.attenuation, 40);
        EXPECT_EQ(m_Controller->snapshot().inputs[0].micGain, micGainBefore);
    }
    // A link is not followed, even to a settings file.
    ASSERT_EQ(symlink(stored.c_str(), (m_Dir + "/link.plist").c_str()), 0);
    EXPECT_EQ(m_Controller->RecallSettingsFromPreferenceFileFor((m_Dir + "/link.plist").c_str(), -1), orv::kNope);
    // A partial settings file of the right types is applied, the rest kept.
    const std::string partial = m_Dir + "/partial.plist";
    // A setup of a twin unit (same model, another serial) is one of this model's.
    std::ofstream(partial) << dict("<key>MicGain1</key><integer>30</integer><key>MainOutMute</key><true/>"
                                   "<key>Tesmor | Tetrel_5A17</key><dict><key>TIME</key><string>now</string></dict>");
    EXPECT_EQ(m_Controller->RecallSettingsFromPreferenceFileFor(partial.c_str(), -1), 0u);
    EXPECT_EQ(m_Controller->snapshot().inputs[0].micGain, 30);
    EXPECT_EQ(m_Controller->snapshot().mainOut.attenuation, 40);
    // The stored file is a settings file, whole.
    EXPECT_EQ(m_Controller->RecallSettingsFromPreferenceFileFor(stored.c_str(), -1), 0u);
    EXPECT_EQ(m_Controller->snapshot().mainOut.attenuation, 12);
}

TEST_F(SettingsFiles, ClientCredentialsDecideWhatMayBeWritten) {
    // A client's credentials, as its socket reports them.
    const std::string mine = m_Dir + "/mine.plist";
    SettingsFileAccess self(getuid(), getgid());
    EXPECT_TRUE(self.mayWrite(mine));
    if (getuid() == 0) {
        // Root runs the tests: check what an ordinary user may do in a root-owned folder.
        SettingsFileAccess user(65534, 65534);
        EXPECT_FALSE(user.mayWrite(m_Dir + "/x.plist"));  // mkdtemp made it 0700
        EXPECT_FALSE(user.mayWrite("/etc/passwd"));
        chmod(m_Dir.c_str(), 0777);
        EXPECT_TRUE(user.mayWrite(m_Dir + "/x.plist"));
    }
    EXPECT_FALSE(self.mayWrite("relative.plist"));
    symlink("/etc/hostname", (m_Dir + "/link.plist").c_str());
    EXPECT_FALSE(self.mayWrite(m_Dir + "/link.plist"));
    EXPECT_FALSE(self.mayRead(m_Dir + "/link.plist"));
    // A request whose process has no registered connection gets nothing.
    SettingsFileAccess unknown(4242, std::vector<PeerCredentials>{});
    EXPECT_FALSE(unknown.mayWrite(mine));
    // A connection that claims another process's ID is not believed.
    SettingsFileAccess liar(4242, std::vector<PeerCredentials>{PeerCredentials{9999, 0, 0}});
    EXPECT_FALSE(liar.mayWrite(mine));
}

}  // namespace
}  // namespace tetreltest
