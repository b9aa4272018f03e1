// Property writes of the four-channel controller against the simulated unit: the shadow, the exact
// vendor requests, the mixer coefficients and the notices.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "daemon/tests/TetrelTestSupport.h"
#include "platform/base/CoreAudioTypes.h"

namespace tetreltest {
namespace {

using Snap = TetrelDeviceController::Snapshot;
constexpr uint8_t S = 0x40;  // host-to-device vendor request

// One row of the table: the write to make, the exact requests it must cause, a predicate on the
// snapshot taken afterwards, and the notices the second client must have recorded. A row can leave
// notices empty when there is nothing to look for.
struct SetCase {
    const char* name;
    uint32_t selector;
    uint32_t element;
    bool isInput;
    std::vector<uint8_t> value;
    std::vector<Req> requests;
    // A predicate and not a value, because each row looks at different fields of the snapshot. A
    // write whose effect does not show there just returns true, as ClearMeters does.
    std::function<bool(const Snap&)> shadow;
    // Notices the other clients must get: selector, channel, isInput, from the requester (R) or
    // the daemon (D).
    struct N {
        uint32_t selector, channel;
        // True expects the process's own PID as originator, false expects 0.
        bool isInput, fromRequester;
    };
    std::vector<N> notices;
};

// The helpers fix the blob's size as well as its value: i32 makes 4 bytes, u8 one and f64 eight.
// Passing the wrong one changes what the size checks see.
std::vector<uint8_t> i32(int32_t v) { return bytesOf(v); }
std::vector<uint8_t> u8(uint8_t v) { return {v}; }
std::vector<uint8_t> f64(double v) { return bytesOf(v); }

// TetrelFixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class SetProperty : public TetrelFixture, public ::testing::WithParamInterface<SetCase> {};

// The checks run as soon as set() returns, without waiting, so they rely on SetProperty having
// sent its requests and offered its notices by then. Requests are compared as a whole list, so an
// extra, missing or reordered one fails the row. Notices are only looked up, so further ones do
// not matter.
TEST_P(SetProperty, ChangesShadowSendsRequestsAndNotifies) {
    const SetCase& c = GetParam();
    createController();
    // Start-up has its own traffic; without these clears it would end up in the exact comparison,
    // and an early notice could satisfy a row.
    m_Unit->clearLog();
    m_Client->clear();
    m_Other->clear();
    ASSERT_EQ(set(c.selector, c.element, c.isInput, c.value), 0u);
    EXPECT_EQ(hostRequests(), c.requests);
    EXPECT_TRUE(c.shadow(m_Controller->snapshot()));
    for (const auto& n : c.notices)
        EXPECT_TRUE(m_Other->has(n.selector, n.channel, n.isInput, n.fromRequester ? self() : 0))
            << zarn::fourccString(n.selector) << " ch " << n.channel;
}

// Elements count from 1 for inputs and outputs while the request index and the snapshot arrays
// count from 0: Group on element 2 sends index 1 and lands in inputs[1]. Values may be converted
// on the way. Trim -3.0 goes out as 30, tenths of a dB without the sign; input type 4 goes out as
// 3; a main level of 80 is limited to 64. RoutePlaybackPair turns channels into pairs: element 3
// becomes index (3-1)/2 = 1 and source 5 becomes (5-1)/2 = 2. HeadphoneDim must send its level
// before the dim flag.
const SetCase kSetCases[] = {
    {"MicGain", kbREvantPropertyMicGain, 1, true, i32(30), {{S, 52, 0, 0, {30}}},
     [](const Snap& s) { return s.inputs[0].micGain == 30; },
     {{kbREvantPropertyMicGain, 1, true, false}, {kAudioDevicePropertyVolumeDecibels, 1, true, false},
      {kAudioDevicePropertyVolumeScalar, 1, true, false}}},
    {"Group", kbREvantPropertyGroup, 2, true, i32(1), {{S, 68, 0, 1, {1}}},
     [](const Snap& s) { return s.inputs[1].group == 1; }, {{kbREvantPropertyGroup, 2, true, false}}},
    {"SoftLimit", kbREvantPropertySoftLimit, 1, true, i32(1), {{S, 17, 0, 0, {1}}},
     [](const Snap& s) { return s.inputs[0].softLimit == 1; }, {{kbREvantPropertySoftLimit, 1, true, true}}},
    {"Phantom", kAudioDevicePropertyPhantomPower, 3, true, u8(1), {{S, 21, 0, 2, {1}}},
     [](const Snap& s) { return s.inputs[2].phantomPower; },
     {{kAudioDevicePropertyPhantomPower, 3, true, true}, {kbREvantPropertyPhantom, 3, true, false}}},
    {"PhaseReverse", kbREvantPropertyPhaseReverse, 1, true, u8(1), {{S, 19, 0, 0, {1}}},
     [](const Snap& s) { return s.inputs[0].phaseInvert; },
     {{kbREvantPropertyPhaseReverse, 1, true, true}, {kAudioDevicePropertyPhaseInvert, 1, true, false}}},
    {"InputTypeInst", kbREvantPropertyAnalogIOType, 1, true, i32(4), {{S, 22, 0, 0, {3}}},
     [](const Snap& s) { return s.inputs[0].type == 3; },
     {{kbREvantPropertyAnalogIOType, 1, true, false}, {kbREvantPropertyGainRange, 1, true, false},
      {kAudioDevicePropertyChannelName, 1, true, false}}},
    {"OutputReferenceLevel", kbREvantPropertyAnalogIOType, 3, false, i32(1), {{S, 182, 0, 2, {1}}},
     [](const Snap& s) { return s.outputReferenceLevel[2] == 1; }, {}},
    {"OutputTrim", kBrevantPropertyTrim, 2, false, f64(-3.0), {{S, 24, 0, 1, {30}}},
     [](const Snap& s) { return s.outputTrim[1] == -3.0; }, {{kBrevantPropertyTrim, 2, false, true}}},
    {"MainLevel", kbREvantPropertyMainOutLevel, 0, false, i32(30), {{S, 51, 0, 0, {30}}},
     [](const Snap& s) { return s.mainOut.attenuation == 30; },
     {{kbREvantPropertyMainOutLevel, 0, false, false}, {kAudioDevicePropertyVolumeScalar, 0, false, false}}},
    {"MainLevelSilentNotifiesMute", kbREvantPropertyMainOutLevel, 0, false, i32(80), {{S, 51, 0, 0, {64}}},
     [](const Snap& s) { return s.mainOut.attenuation == 64; },
     {{kbREvantPropertyMainOutMute, 0, false, false}, {kAudioDevicePropertyMute, 0, false, false}}},
    {"HeadphoneLevel", kbREvantPropertyHeadPhone1Level, 0, false, i32(10), {{S, 51, 0, 1, {10}}},
     [](const Snap& s) { return s.headphoneOut.attenuation == 10; }, {{kbREvantPropertyHeadPhone1Level, 0, false,
                                                                       false}}},
    {"MainMute", kbREvantPropertyMainOutMute, 0, false, u8(1), {{S, 53, 0, 0, {1}}},
     [](const Snap& s) { return s.mainOut.mute; },
     {{kbREvantPropertyMainOutMute, 0, false, false}, {kAudioDevicePropertyMute, 0, false, false}}},
    {"HeadphoneMute", kBrevantPropertyHeadphone1Mute, 0, false, u8(1), {{S, 53, 0, 1, {1}}},
     [](const Snap& s) { return s.headphoneOut.mute; }, {{kBrevantPropertyHeadphone1Mute, 0, false, false}}},
    {"MainDim", kbREvantPropertyMainOutDim, 0, false, u8(1), {{S, 64, 0, 0, {1}}},
     [](const Snap& s) { return s.mainOut.dim; },
     {{kbREvantPropertyMainOutDim, 0, false, true}}},
    {"HeadphoneDim", kBrevantPropertyHeadphone1Dim, 0, false, u8(1), {{S, 51, 0, 1, {20}}, {S, 64, 0, 1, {1}}},
     [](const Snap& s) { return s.headphoneOut.dim; }, {{kBrevantPropertyHeadphone1Dim, 0, false, true}}},
    {"MainSum", kbREvantPropertyMainOutSum, 0, false, u8(1), {{S, 70, 0, 0, {1}}},
     [](const Snap& s) { return s.mainOut.sumToMono; }, {{kbREvantPropertyMainOutSum, 0, false, true}}},
    {"HeadphoneSum", kBrevantPropertyHeadphone1Sum, 0, false, u8(1), {{S, 70, 0, 1, {1}}},
     [](const Snap& s) { return s.headphoneOut.sumToMono; }, {{kBrevantPropertyHeadphone1Sum, 0, false, true}}},
    {"MonitorOutput", kBrevantPropertyMonitorOutput, 0, false, i32(1), {{S, 81, 0, 0, {1}}},
     [](const Snap& s) { return s.monitorOutput == 1; },
     {{kBrevantPropertyMonitorOutput, 0, false, true}, {kAudioDevicePropertyVolumeScalar, 0, false, false},
      {kAudioDevicePropertyMute, 0, false, false}}},
    {"TwoSpeakerSets", kbREvantPropertyMainOutChannelID, 0, false, i32(2),
     {{S, 70, 0, 0, {0}}, {S, 69, 0, 0, {2}}, {S, 71, 0, 0, {1}}, {S, 83, 0, 0, {0}}, {S, 83, 0, 1, {0}},
      {S, 83, 0, 2, {1}}, {S, 83, 0, 3, {0}}, {S, 64, 0, 0, {0}}, {S, 51, 0, 0, {20}}},
     [](const Snap& s) {
         // The array repeats what the four requests numbered 83 carried for indexes 0 to 3, so
         // shadow and unit must agree on the routing. In the same way channelMode matches the 2
         // sent with request 69 and activeSpeakerSet the 1 sent with request 71.
         return s.mainOut.channelMode == 2 && s.activeSpeakerSet == 1 && s.routing == std::array<int32_t, 4>{0, 0, 1, 0};
     },
     {{kbREvantPropertyMainOutChannelID, 0, false, false}, {kBrevantPropertySpeakerSetAssignment, 0, false, false}}},
    {"LineModeDisablesLevel", kbREvantPropertyMainOutChannelID, 0, false, i32(0),
     {{S, 70, 0, 0, {0}}, {S, 83, 0, 0, {0}}, {S, 83, 0, 1, {1}}, {S, 83, 0, 2, {2}}, {S, 83, 0, 3, {0}},
      {S, 69, 0, 0, {0}}, {S, 71, 0, 0, {7}}, {S, 64, 0, 0, {0}}},
     [](const Snap& s) { return s.mainOut.channelMode == 0 && (s.guiDisableMask & 2); },
     {{kbREvantPropertyGUIComponentDisable, 0, true, false}, {kAudioDevicePropertyVolumeScalar, 0, false, false}}},
    {"OverHold", kBrevantPropertyOversHoldMode, 0, false, i32(2), {{S, 32, 0, 0, {2}}},
     [](const Snap& s) { return s.overHold == 2; },
     {{kBrevantPropertyOversHoldMode, 0, false, true}}},
    {"PeakHold", kBrevantPropertyPeakHoldMode, 0, false, i32(2), {{S, 31, 0, 0, {2}}},
     [](const Snap& s) { return s.peakHold == 2; },
     {{kBrevantPropertyPeakHoldMode, 0, false, true}}},
    {"ClearMeters", kbREvantPropertyGlobalOversClear, 0, false, u8(0), {{S, 39, 0, 0, {1}}},
     [](const Snap&) { return true; }, {}},
    {"Identify", kbREvantPropertyIdentify, 0, false, u8(1), {{S, 38, 0, 0, {1}}},
     [](const Snap& s) { return s.identify; }, {}},
    {"Prefix", kBrevantPropertyPrefix, 0, false, u8('C'), {{S, 82, 0, 0, {'C'}}},
     [](const Snap& s) { return s.prefix == "C"; },
     {{kBrevantPropertyPrefix, 0, false, true}, {kAudioDevicePropertyChannelName, 12, true, false},
      {kAudioDevicePropertyChannelNameCFString, 8 | 0x100000, false, false}}},
    {"EncoderPush", kBrevantPropertyEncoderPushFunction, 0, false, i32(5), {{S, 75, 0, 0, {5}}},
     [](const Snap& s) { return s.encoderPush == 5; }, {{kBrevantPropertyEncoderPushFunction, 0, false, true}}},
    {"LockHomeScreen", kBrevantPropertyLockHomeScreen, 0, false, u8(1), {{S, 74, 0, 0, {1}}},
     [](const Snap& s) { return s.lockHomeScreen; }, {{kBrevantPropertyLockHomeScreen, 0, false, true}}},
    {"TouchButton3", kBrevantPropertyTouchFunction3, 0, false, i32(4), {{S, 73, 0, 2, {4}}},
     [](const Snap& s) { return s.touchButtons[2] == 4; }, {{kBrevantPropertyTouchFunction3, 0, false, true}}},
    {"SoftwareReturnMixer2", kBrevantPropertyMixerSoftwareReturnID, 0x10000, false, i32(2), {{S, 54, 0, 1, {2}}},
     [](const Snap& s) { return s.mixers[1].returnSource == 2; }, {{kBrevantPropertyMixerSoftwareReturnID, 0, false,
                                                                    true}}},
    {"RoutePlaybackPair", kBrevantPropertyRouting, 3, false, [] { std::vector<uint8_t> r(16); r[8] = 5; return r; }(),
     {{S, 83, 0, 1, {2}}}, [](const Snap& s) { return s.routing[1] == 2; },
     {{kAudioDevicePropertyChannelNameCFString, 5 | 0x100000, false, false}, {kAudioDevicePropertyChannelNameCFString,
                                                                              3 | 0x100000, false, false}}},
    {"ResetRouting", kBrevantPropertyResetRouting, 0, false, u8(0),
     {{S, 83, 0, 0, {0}}, {S, 83, 0, 1, {1}}, {S, 83, 0, 2, {2}}, {S, 83, 0, 3, {0}}},
     [](const Snap& s) { return s.routing == std::array<int32_t, 4>{0, 1, 2, 0}; },
     {{kBrevantPropertyRouting, 8, false, false}}},
    {"Label", kBrevantPropertyChannelLabel, 3, true, cstring("Vox"),
     {{S, 80, 0, 2, {'V', 'o', 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
     [](const Snap& s) { return s.mixers[0].channelLabel[2] == std::optional<std::string>("Vox"); },
     {{kBrevantPropertyChannelLabel, 3, true, false}}},
};

// The row's name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits; GoogleTest rejects spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Table, SetProperty, ::testing::ValuesIn(kSetCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The grouped case needs inputs 1 and 2 in group 1 first.
TEST_F(TetrelFixture, InputTypeChangeUngroupsPartners) {
    // The groups are planted in the unit before the controller exists, so it picks them up while
    // starting and no set() adds requests of its own.
    m_Unit->update([](UnitState& s) { s.inputs[0].group = 1; s.inputs[1].group = 1; });
    createController();
    m_Unit->clearLog();
    ASSERT_EQ(set(kbREvantPropertyAnalogIOType, 1, true, i32(0)), 0u);
    // The type goes out first, then group 0 for both members. Input 2 is released too, although
    // only input 1 was written.
    EXPECT_EQ(hostRequests(), (std::vector<Req>{{S, 22, 0, 0, {0}}, {S, 68, 0, 0, {0}}, {S, 68, 0, 1, {0}}}));
    const Snap s = m_Controller->snapshot();
    EXPECT_EQ(s.inputs[0].group, 0);
    EXPECT_EQ(s.inputs[1].group, 0);
}

// A group moves by one common step, and the member nearest the limit decides how far. Asking for
// 100 from 70 would be +30, but input 2 stands at 72 and may only reach 75, so both move by 3: 70
// becomes 73, 72 becomes 75, and the distance of 2 is kept.
TEST_F(TetrelFixture, GroupedGainMovesPartnersAndSendsOnlyOwnRequest) {
    m_Unit->update([](UnitState& s) {
        s.inputs[0].group = 1;
        s.inputs[1].group = 1;
        s.inputs[0].micGain = 70;
        s.inputs[1].micGain = 72;
    });
    createController();
    m_Unit->clearLog();
    ASSERT_EQ(set(kbREvantPropertyMicGain, 1, true, i32(100)), 0u);
    const Snap s = m_Controller->snapshot();
    EXPECT_EQ(s.inputs[0].micGain, 73);
    EXPECT_EQ(s.inputs[1].micGain, 75);
    // Only the written input has a request, carrying the limited 73 and not the 100 asked for. The
    // partner's move shows in the shadow and in its own notice, which has originator 0 because no
    // client wrote that element.
    EXPECT_EQ(hostRequests(), (std::vector<Req>{{S, 52, 0, 0, {73}}}));
    EXPECT_TRUE(m_Other->has(kbREvantPropertyMicGain, 2, true, 0));
}

// The element packs three things: the mixer index from bit 16 up, then 0x1000 for the software
// return or 0x2000 for the master, then a number counted from 1. So 0x10002 is channel 2 of the
// second mixer and 0x12002 the right master of the same mixer.
TEST_F(TetrelFixture, MixerWritesSendRequestAndRecomputedCoefficients) {
    createController();
    m_Unit->clearLog();
    ASSERT_EQ(set(kBrevantPropertyMixerLevel, 0x10002, true, f64(-6.0)), 0u);     // mixer 2, channel 2
    ASSERT_EQ(set(kBrevantPropertyMixerPan, 0x10002, true, f64(1.0)), 0u);      // hard right
    ASSERT_EQ(set(kBrevantPropertyMixerMute, 0x11001, true, u8(1)), 0u);        // software return muted
    ASSERT_EQ(set(kBrevantPropertyMixerLevel, 0x12002, true, f64(-3.0)), 0u);     // master right
    // Each of the four writes puts its own request first and two more behind it, so the own ones
    // sit at 0, 3, 6 and 9. The coefficients are compared further down, from what the unit holds
    // at the end.
    const std::vector<Req> log = hostRequests();
    ASSERT_GE(log.size(), 4u);
    // The request value is the mixer and the index the strip: channels start at 0, the return is
    // 12 and the right master 15. A level is sent as dB plus 48, so -6 gives 42 and -3 gives 45.
    // Hard right pan is sent as 128.
    EXPECT_EQ(log[0], (Req{S, 76, 1, 1, {42}}));
    EXPECT_EQ(log[3], (Req{S, 77, 1, 1, {128}}));
    EXPECT_EQ(log[6], (Req{S, 79, 1, 12, {1}}));
    EXPECT_EQ(log[9], (Req{S, 76, 1, 15, {45}}));

    // The same four changes made by hand on a default state. They go through the same function as
    // the expected coefficients, so this part checks that the right state reached the unit; the
    // arithmetic has its own test in TetrelMixerMath.
    TetrelMixerState expected;
    expected.channelLevel[1] = -6.0;
    expected.channelPan[1] = 1.0;
    expected.returnMute = true;
    expected.masterLevel[1] = -3.0;
    // First index is the side, 0 for left and 1 for right. Second is the source: twelve channels,
    // then the left and right software return at 12 and 13.
    unsigned gains[2][14];
    ComputeTetrelMixerGains(expected, gains);
    for (int part = 0; part < 2; ++part) {
        const auto coeffs = m_Unit->coefficients(1, part);
        for (int k = 0; k < 14; ++k) EXPECT_EQ(coeffs[size_t(k)], gains[part][k]) << "part " << part << " k " << k;
    }
    // Hard right: nothing of channel 2 on the left, the return muted on both sides.
    EXPECT_EQ(gains[0][1], 0u);
    EXPECT_EQ(gains[0][12], 0u);
    EXPECT_EQ(gains[1][13], 0u);
    // The other clients hear of each change at its own element; a refused one is not told.
    EXPECT_TRUE(m_Other->has(kBrevantPropertyMixerLevel, 0x10002, true, self()));
    EXPECT_TRUE(m_Other->has(kBrevantPropertyMixerPan, 0x10002, true, self()));
    EXPECT_TRUE(m_Other->has(kBrevantPropertyMixerMute, 0x11001, true, self()));
    EXPECT_TRUE(m_Other->has(kBrevantPropertyMixerLevel, 0x12002, true, self()));
    // The write must fail and also stay silent: a notice for a refused write would make the other
    // clients believe in a change that did not happen.
    ASSERT_NE(set(kBrevantPropertyMixerSolo, 0x12001, true, u8(1)), 0u);  // a master has no solo
    EXPECT_FALSE(m_Other->has(kBrevantPropertyMixerSolo, 0x12001, true, self()));
}

// Gains are linear with 8192 as unity, so centre pan gives 8192 * 10^(-3/20), about 5799. The
// default state has its faders at 0 dB and its pans in the centre, which is why the first checks
// need no setup.
TEST(TetrelMixerMath, CentreUnityAndLimits) {
    TetrelMixerState m;
    unsigned g[2][14];
    ComputeTetrelMixerGains(m, g);
    EXPECT_EQ(g[0][0], 5799u);  // pan law centre: -3 dB
    EXPECT_EQ(g[1][0], 5799u);
    EXPECT_EQ(g[0][12], 8192u);  // return left goes left at unity
    EXPECT_EQ(g[0][13], 0u);
    m.channelLevel[0] = -48.0;
    // One solo silences the channels that are not soloed, whatever their own level: channel index
    // 2 stays at 0 here even with +12 dB on its fader.
    m.channelSolo[1] = true;
    m.channelLevel[2] = 12.0;
    m.masterLevel = {12.0, 12.0};
    // Hard left costs the left side nothing, so fader and master add up to the full 12 + 12 = 24
    // dB.
    m.channelPan[2] = -1.0;
    ComputeTetrelMixerGains(m, g);
    EXPECT_EQ(g[0][0], 0u);        // fader at -48 is silent
    EXPECT_EQ(g[0][3], 0u);        // not soloed while another channel is
    EXPECT_EQ(g[0][2], 0u);        // not soloed either
    // With the solo gone, channel index 2 is heard again. At +24 dB it would need about 8192 *
    // 15.85 = 129800, more than 16 bits can hold, so the result has to stop at 65535 and not wrap
    // to a small number.
    m.channelSolo[1] = false;
    ComputeTetrelMixerGains(m, g);
    EXPECT_EQ(g[0][2], 65535u);    // +24 dB does not wrap the 16-bit field
}

struct PanCase {
    float pan;
    float gain;
};
// Needs no unit and no controller, so it uses the plain parameter base and not the fixture.
class PanLaw : public ::testing::TestWithParam<PanCase> {};
// The gain, in dB, comes from a table without interpolation: the first row whose position is not
// below the pan is used. So -0.01 already gets the centre row's -3.0, while 0.01 moves on to the
// next row with -3.1. A pan of 1.5 lies past the last row and yields 0.0.
TEST_P(PanLaw, FirstRowAtOrAbovePosition) { EXPECT_FLOAT_EQ(PanToLeftGain(GetParam().pan), GetParam().gain); }
INSTANTIATE_TEST_SUITE_P(Rows, PanLaw,
                         ::testing::Values(PanCase{-1.0f, 0.0f}, PanCase{-0.9f, -0.1f}, PanCase{-0.01f, -3.0f},
                                           PanCase{0.0f, -3.0f}, PanCase{0.01f, -3.1f}, PanCase{1.0f, -200.0f},
                                           PanCase{1.5f, 0.0f}));

// A write that must be turned down, with the exact status it has to return.
struct BadCase {
    const char* name;
    uint32_t selector;
    uint32_t element;
    bool isInput;
    std::vector<uint8_t> value;
    uint32_t status;
};
class SetRefused : public TetrelFixture, public ::testing::WithParamInterface<BadCase> {};
// A refused write must leave no trace: the status is the expected one, no request goes out and the
// shadow keeps its values. The snapshot before the write serves as reference, so the test does not
// depend on the start-up defaults.
TEST_P(SetRefused, ChangesNothing) {
    createController();
    const Snap before = m_Controller->snapshot();
    m_Unit->clearLog();
    EXPECT_EQ(set(GetParam().selector, GetParam().element, GetParam().isInput, GetParam().value), GetParam().status);
    // Polling goes on in the background, but hostRequests() filters it out, so an empty list is a
    // fair demand.
    EXPECT_TRUE(hostRequests().empty());
    const Snap after = m_Controller->snapshot();
    // Levels, gain and trim are compared, including the arrays next to the out-of-range mixer
    // elements in the table. Rows for other properties rest on the status and the empty log.
    EXPECT_EQ(after.mixers[0].masterLevel, before.mixers[0].masterLevel);
    EXPECT_EQ(after.mixers[0].returnLevel, before.mixers[0].returnLevel);
    EXPECT_EQ(after.mixers[1].channelLevel, before.mixers[1].channelLevel);
    EXPECT_EQ(after.inputs[0].micGain, before.inputs[0].micGain);
    EXPECT_EQ(after.outputTrim, before.outputTrim);
}
// The status tells the kinds of refusal apart. A blob of the wrong size or a label without its NUL
// is kBadSize, no blob at all is kNoObj, and a value out of range is kNope. A bad element gives
// kWho for mixer levels and mic gain but kNope for labels and the software return, so take the
// status per property. The NaN rows matter because every ordered comparison with NaN is false: a
// check written as "below the minimum or above the maximum" would let it through.
const BadCase kBadCases[] = {
    {"ShortDoubleBlob", kBrevantPropertyMixerLevel, 1, true, {1}, orv::kBadSize},
    {"ShortRoutingRecord", kBrevantPropertyRouting, 1, false, std::vector<uint8_t>(11), orv::kBadSize},
    {"LabelWithoutNul", kBrevantPropertyChannelLabel, 1, true, {'a', 'b'}, orv::kBadSize},
    {"MasterIndexThree", kBrevantPropertyMixerLevel, 0x2003, true, f64(0.0), orv::kWho},
    {"ReturnIndexZero", kBrevantPropertyMixerLevel, 0x1000, true, f64(0.0), orv::kWho},
    {"MixerIndexTwo", kBrevantPropertyMixerLevel, 0x20001, true, f64(0.0), orv::kWho},
    {"LabelChannelZero", kBrevantPropertyChannelLabel, 0, true, cstring("x"), orv::kNope},
    {"LabelChannel13", kBrevantPropertyChannelLabel, 13, true, cstring("x"), orv::kNope},
    {"SoftwareReturnMixerTwo", kBrevantPropertyMixerSoftwareReturnID, 0x20000, false, i32(1), orv::kNope},
    {"SoftwareReturnSourceFour", kBrevantPropertyMixerSoftwareReturnID, 0, false, i32(4), orv::kNope},
    {"TrimPositive", kBrevantPropertyTrim, 1, false, f64(0.5), orv::kNope},
    {"TrimInputScope", kBrevantPropertyTrim, 1, true, f64(-1.0), orv::kNope},
    {"TrimNaN", kBrevantPropertyTrim, 1, false, f64(std::nan("")), orv::kNope},
    {"FaderNaN", kBrevantPropertyMixerLevel, 1, true, f64(std::nan("")), orv::kNope},
    {"MicGainInput5", kbREvantPropertyMicGain, 5, true, i32(10), orv::kWho},
    {"MicGainNoBlob", kbREvantPropertyMicGain, 1, true, {}, orv::kNoObj},
    {"GroupThree", kbREvantPropertyGroup, 1, true, i32(3), orv::kNope},
    {"MonitorOutputTwo", kBrevantPropertyMonitorOutput, 0, false, i32(2), orv::kNope},
    {"ChannelModeFive", kbREvantPropertyMainOutChannelID, 0, false, i32(5), orv::kNope},
    {"PrefixNul", kBrevantPropertyPrefix, 0, false, u8(0), orv::kNope},
    // The unit has no clock source of its own: nothing answers the choice, and nothing reaches it.
    {"ClockSource", kAudioDevicePropertyClockSource, 0, false, i32(1), orv::kWho},
};
INSTANTIATE_TEST_SUITE_P(Table, SetRefused, ::testing::ValuesIn(kBadCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The first write of each of three kinds, input volume, output volume and mute, reports success
// but sends nothing. Each kind has its own first time: the input write does not use up the one for
// the output.
TEST_F(TetrelFixture, FirstCoreAudioVolumeAndMuteWritesAreSwallowed) {
    createController();
    m_Unit->clearLog();
    const float db = 20.0f;
    ASSERT_EQ(set(kAudioDevicePropertyVolumeDecibels, 1, true, bytesOf(db)), 0u);  // swallowed
    ASSERT_EQ(set(kAudioDevicePropertyVolumeDecibels, 0, false, bytesOf(-10.0f)), 0u);
    ASSERT_EQ(set(kAudioDevicePropertyMute, 0, false, u8(1)), 0u);
    EXPECT_TRUE(hostRequests().empty());
    // The same three writes again, and now they go out. Decibels turn into whole numbers, +20 as
    // gain 20 on the input and -10 as attenuation 10 on the output.
    ASSERT_EQ(set(kAudioDevicePropertyVolumeDecibels, 1, true, bytesOf(db)), 0u);
    ASSERT_EQ(set(kAudioDevicePropertyVolumeDecibels, 0, false, bytesOf(-10.0f)), 0u);
    ASSERT_EQ(set(kAudioDevicePropertyMute, 0, false, u8(1)), 0u);
    EXPECT_EQ(hostRequests(), (std::vector<Req>{{S, 52, 0, 0, {20}}, {S, 51, 0, 0, {10}}, {S, 53, 0, 0, {1}}}));
    // The scalar of a Mic input spans 0-75 dB.
    m_Unit->clearLog();
    // This is the first scalar write, yet it is not swallowed, as the decibel writes above already
    // used up the input's turn. 0.4 of 75 dB gives 30.
    ASSERT_EQ(set(kAudioDevicePropertyVolumeScalar, 1, true, bytesOf(0.4f)), 0u);
    EXPECT_EQ(hostRequests(), (std::vector<Req>{{S, 52, 0, 0, {30}}}));
}

TEST_F(TetrelFixture, OutputScalarVolumeIsReadableAndSettable) {
    createController();
    (void)set(kAudioDevicePropertyVolumeScalar, 0, false, bytesOf(0.5f));  // the first output volume write is swallowed
    ASSERT_EQ(set(kAudioDevicePropertyVolumeScalar, 0, false, bytesOf(0.5f)), 0u);
    // The output scalar spans 64 steps of attenuation, so 0.5 becomes 32 and reads back as exactly
    // 0.5.
    EXPECT_EQ(m_Controller->snapshot().mainOut.attenuation, 32);
    EXPECT_FLOAT_EQ(getValue<float>(kAudioDevicePropertyVolumeScalar, 0, false), 0.5f);
}

// The unit is held in a state in which the controller does not become ready, so createController
// must not wait for it.
TEST_F(TetrelFixture, WritesBeforeTheUnitRunsOnlyChangeTheShadow) {
    m_Unit->setState(1);
    createController(false);
    // Lets the start-up requests go out before the log is cleared; otherwise they could arrive
    // later and mix with those of the two writes.
    ASSERT_TRUE(eventually([&] { return m_Unit->requestLog().size() > 4; }));
    m_Unit->clearLog();
    ASSERT_EQ(set(kbREvantPropertyMainOutLevel, 0, false, i32(40)), 0u);
    ASSERT_EQ(set(kBrevantPropertyMixerLevel, 1, true, f64(-10.0)), 0u);
    EXPECT_EQ(m_Controller->snapshot().mainOut.attenuation, 40);
    // Only the mixer request goes out; no coefficients while not ready.
    EXPECT_EQ(hostRequests(), (std::vector<Req>{{S, 76, 0, 0, {38}}}));
    // Confirms that the controller was still not ready when the writes were made, since otherwise
    // the test would show nothing.
    EXPECT_FALSE(m_Controller->snapshot().deviceReady);
}

// A client whose notices take long to send (one that does not read, a slow machine): it holds up
// the set that changed the value, not the other clients' gets.
class SlowNode : public reflectorNode {
public:
    explicit SlowNode(int pid) { m_PID = uint32_t(pid); }
    // Reports that it was entered, then blocks the sending thread until release(). The wait gives
    // up the mutex, so the test's thread can get at the flags meanwhile. The 30 seconds keep a
    // failed test from hanging for good. Once released, later notices return at once.
    bool sendPropertyChangeNotification(int, uint32_t, uint32_t, uint8_t, bool, bool) override {
        std::unique_lock lock(m_Mutex);
        m_Entered = true;
        m_Changed.notify_all();
        m_Changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_Released; });
        return true;
    }
    // Returns false if no notice arrived within 10 seconds. The flag stays set, so it does not
    // matter whether the notice comes before or after this call.
    bool waitEntered() {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_Entered; });
    }
    void release() {
        std::lock_guard lock(m_Mutex);
        m_Released = true;
        // Both waits share one condition variable, so all waiters are woken and each checks its
        // own flag.
        m_Changed.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Entered = false;
    bool m_Released = false;
};

TEST_F(TetrelFixture, GetsAreAnsweredWhileASetsNoticesAreStillGoingOut) {
    createController();
    auto* slow = new SlowNode(779);  // owned by the controller's list until TearDown
    m_Controller->addReflectorNode(slow);
    // Needs its own thread, because this set does not return while the slow client holds its
    // notice.
    std::thread setter([&] { EXPECT_EQ(set(kbREvantPropertyMicGain, 1, true, i32(30)), 0u); });
    ASSERT_TRUE(slow->waitEntered());
    // Atomic, since the getter thread writes it while this thread polls it.
    std::atomic<bool> answered{false};
    std::thread getter([&] {
        // The new value is already readable while the notices are still going out, so the shadow
        // has to change before they are sent.
        EXPECT_EQ(getValue<uint32_t>(kbREvantPropertyMicGain, 1, true), 30u);
        answered = true;
    });
    // The 10 seconds are shorter than the slow client's 30, so a get stuck behind the notices
    // fails here and is not rescued by that timeout. EXPECT and not ASSERT, because the release
    // and the joins below must run in either case.
    EXPECT_TRUE(eventually([&] { return answered.load(); }, std::chrono::seconds(10)))
        << "a get waited for another client's notices";
    // Has to come before the joins, or the setter would sit out the slow client's whole timeout.
    slow->release();
    getter.join();
    setter.join();
    EXPECT_TRUE(m_Other->has(kbREvantPropertyMicGain, 1, true, 0));
}

}  // namespace
}  // namespace tetreltest
