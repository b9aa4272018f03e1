// Property reads and property info of the four-channel controller: sizes, values and statuses.
#include <cmath>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonStatus.h"
#include "daemon/TetrelReplies.h"
#include "daemon/tests/TetrelTestSupport.h"
#include "platform/base/CoreAudioTypes.h"

// Moves the meter groups' last read back in time.
class TetrelDeviceControllerTestAccess {
public:
    // Lets a test cross a time limit without sleeping: the read times move back by the given age,
    // so a test reaches an age of 5900 ms at once.
    static void ageMeterReads(TetrelDeviceController& c, std::chrono::milliseconds age) {
        // The meter times belong to the controller's shared state, so they are changed under its
        // own mutex like any other access from outside.
        std::lock_guard lock(c.m_Mutex);
        const auto then = std::chrono::steady_clock::now() - age;
        // All three groups get the same age, so a caller need not say which group it is about to
        // read.
        c.m_Meters.inputReadTime = c.m_Meters.outputReadTime = c.m_Meters.mixerReadTime = then;
    }
};

namespace tetreltest {
namespace {

// Expected answers are compared as raw bytes, so the width of the helper is part of the
// expectation: u32 and f32 give four bytes, f64 gives eight. A row that expects f64(0.0) would
// fail on a four-byte zero.
std::vector<uint8_t> u32(uint32_t v) { return bytesOf(v); }
std::vector<uint8_t> f32(float v) { return bytesOf(v); }
std::vector<uint8_t> f64(double v) { return bytesOf(v); }
// Two doubles, lower bound first, 16 bytes in all. Whole numbers in the table convert on the call,
// so range(0, 75) holds 0.0 and 75.0.
std::vector<uint8_t> range(double a, double b) {
    auto r = f64(a);
    auto s = f64(b);
    r.insert(r.end(), s.begin(), s.end());
    return r;
}
// Packs the values one after the other with no count in front: ids({0, 1, 3, 4}) is 16 bytes. The
// order counts, because the comparison is byte by byte.
std::vector<uint8_t> ids(std::initializer_list<uint32_t> l) {
    std::vector<uint8_t> r;
    for (uint32_t v : l) {
        auto b = u32(v);
        r.insert(r.end(), b.begin(), b.end());
    }
    return r;
}
// A property info answer is three words in the order size, settable, exists. For example info(4,
// 1, 1) is a settable four-byte property, and info(0, 0, 0) is an answer saying that the property
// does not exist.
std::vector<uint8_t> info(uint32_t size, uint32_t settable, uint32_t exists) { return ids({size, settable, exists}); }

// One row of the table: the request, then the exact status and bytes it must give. The rows fill
// the members by position, so a new member belongs at the end with a default, or the rows have to
// change with it.
struct GetCase {
    const char* name;
    uint32_t selector;
    // Channels count from 1. For mixer properties the upper half selects the mixer from 0 and the
    // lower half the channel: 0x10005 is the second mixer's channel 5, kept in mixers[1].fader[4].
    uint32_t element;
    bool isInput;
    std::vector<uint8_t> qualifier;
    uint32_t status;
    std::vector<uint8_t> data;
    // Last and defaulted, so that only the rows asking for property info need to name it.
    bool info = false;
};

// The unit's state before the controller reads it: input 1 Inst at 40 dB, input 2 Mic at 30 dB
// with phantom, input 3 line, main output at 10 dB, monitoring the headphones at 12 dB, prefix C,
// channel 2 of the first mixer soloed.
class GetProperty : public TetrelFixture, public ::testing::WithParamInterface<GetCase> {
protected:
    // Only prepares the unit. The controller is created later, in the test body, so that its first
    // read of the unit already finds these values.
    void SetUp() override {
        TetrelFixture::SetUp();
        m_Unit->update([](UnitState& s) {
            // The unit's code and the property's code differ: type 3 here is read back as 4 in
            // AnalogTypeInst. Input 2 keeps its default type, which the table expects to behave as
            // a mic.
            s.inputs[0].type = 3;
            s.inputs[0].instGain = 40;
            s.inputs[1].micGain = 30;
            s.inputs[1].phantom = 1;
            s.inputs[2].type = 0;
            s.outputs[0].attenuation = 10;
            // Attenuations are stored as positive dB and answered as negative volume: 12 gives
            // -12.0 dB, and as a scalar (64 - 12) / 64 = 52/64.
            s.outputs[1].attenuation = 12;
            // Selects which output the device volume refers to. With 1 the volume rows see the 12
            // of outputs[1], while MainLevel still reads the 10 of outputs[0].
            s.monitorOutput = 1;
            s.prefix = 'C';
            // The output rows fit one entry for each pair of channels: channel 3 uses the second
            // entry, channel 5 the third, and channel 7 the fourth, whose 0 means unfed and gives
            // the name N.A.
            s.routes = {0, 1, 5, 0};
            // Trim is stored in tenths of a dB of attenuation, so 30 on trims[1] is read as -3.0
            // at element 2.
            s.trims[1] = 30;
            // Labels belong to the channel and not to a mixer: this one is set once and read
            // through the second mixer as element 0x10003.
            std::memcpy(s.labels[2].data(), "Vox", 3);
            // This fader step is expected as -6.0 dB on the input scope. The same element on the
            // output scope is another control and still reads 0.0.
            s.mixers[1].fader[4] = 42;
            // Solo must not show up as mute: element 2 reads solo 1 and mute 0.
            s.mixers[0].solo[1] = 1;
            s.rateCode = 3;
        });
    }
};

TEST_P(GetProperty, AnswersFromTheShadow) {
    createController();
    const GetCase& c = GetParam();
    const Answer a = get(c.selector, c.element, c.isInput, c.qualifier, c.info);
    // Stops here when there is no answer, since status and data would then say nothing.
    ASSERT_TRUE(a.present);
    EXPECT_EQ(a.status, c.status) << zarn::fourccString(a.status);
    // The rows with an error status expect empty data, so a failing read must not hand back any
    // bytes.
    EXPECT_EQ(a.data, c.data);
}

// String properties are expected as C strings here, including those whose selector is a CFString
// one, such as ChannelNameLine.
std::vector<uint8_t> text(const std::string& s) { return cstring(s); }

// Input scalars are gain over the top of the type's range: 40/65 for Inst, 30/75 for Mic. The
// error statuses are not interchangeable: a property that does not apply to a line input gives
// kWho, while a mixer out of range gives kNope. Name lookups take the ID to be named as a
// four-byte qualifier. Info and read can differ for the same element: the type list of input 5
// fails to read with kWhat, yet its info succeeds with size 0 and exists 1.
const GetCase kGetCases[] = {
    {"VolumeScalarInst", kAudioDevicePropertyVolumeScalar, 1, true, {}, 0, f32(40.0f / 65.0f)},
    {"VolumeScalarMic", kAudioDevicePropertyVolumeScalar, 2, true, {}, 0, f32(30.0f / 75.0f)},
    {"VolumeScalarLineInput", kAudioDevicePropertyVolumeScalar, 3, true, {}, orv::kWho, {}},
    {"VolumeScalarOutput", kAudioDevicePropertyVolumeScalar, 0, false, {}, 0, f32(52.0f / 64.0f)},
    {"VolumeDBInput", kAudioDevicePropertyVolumeDecibels, 2, true, {}, 0, f32(30.0f)},
    {"VolumeDBOutputHeadphones", kAudioDevicePropertyVolumeDecibels, 0, false, {}, 0, f32(-12.0f)},
    {"VolumeDBOutputElement1", kAudioDevicePropertyVolumeDecibels, 1, false, {}, orv::kWho, {}},
    {"VolumeRangeMic", kAudioDevicePropertyVolumeRangeDecibels, 2, true, {}, 0, range(0, 75)},
    {"VolumeRangeOutput", kAudioDevicePropertyVolumeRangeDecibels, 2, false, {}, orv::kWho, {}},
    {"Mute", kAudioDevicePropertyMute, 0, false, {}, 0, u32(0)},
    {"DeviceName", kAudioObjectPropertyName, 0, false, {}, 0, text("Tesmor | Tetrel")},
    {"PhantomCoreAudioMic", kAudioDevicePropertyPhantomPower, 2, true, {}, 0, u32(1)},
    {"PhantomCoreAudioInst", kAudioDevicePropertyPhantomPower, 1, true, {}, orv::kWho, {}},
    {"PhantomCoreAudioOutput", kAudioDevicePropertyPhantomPower, 2, false, {}, orv::kNope, {}},
    {"PhantomPrivateAnyType", kbREvantPropertyPhantom, 1, true, {}, 0, u32(0)},
    {"PhaseLineInput", kAudioDevicePropertyPhaseInvert, 3, true, {}, orv::kWho, {}},
    {"MicGainInst", kbREvantPropertyMicGain, 1, true, {}, 0, u32(40)},
    {"MicGainLine", kbREvantPropertyMicGain, 3, true, {}, 0, u32(0)},
    {"GainRangeInst", kbREvantPropertyGainRange, 1, false, {}, 0, range(0, 65)},
    {"GroupOutputScope", kbREvantPropertyGroup, 1, false, {}, orv::kNope, {}},
    {"AnalogTypeInst", kbREvantPropertyAnalogIOType, 1, true, {}, 0, u32(4)},
    {"AnalogTypeInput5", kbREvantPropertyAnalogIOType, 5, true, {}, orv::kUnop, {}},
    {"AnalogTypeOutput7", kbREvantPropertyAnalogIOType, 7, false, {}, orv::kUnop, {}},
    {"MonitorOutput", kBrevantPropertyMonitorOutput, 0, false, {}, 0, u32(1)},
    {"MainLevel", kbREvantPropertyMainOutLevel, 0, false, {}, 0, u32(10)},
    {"HeadphoneLevel", kbREvantPropertyHeadPhone1Level, 0, false, {}, 0, u32(12)},
    {"ChannelMode", kbREvantPropertyMainOutChannelID, 0, false, {}, 0, u32(1)},
    {"SpeakerSets", kBrevantPropertySpeakerSetAssignmentsCount, 0, false, {}, 0, u32(0)},
    {"TouchButton1", kBrevantPropertyTouchFunction1, 0, false, {}, 0, u32(10)},
    {"TouchButton2", kBrevantPropertyTouchFunction2, 0, false, {}, 0, u32(6)},
    {"TouchButton3", kBrevantPropertyTouchFunction3, 0, false, {}, 0, u32(9)},
    {"OverHold", kBrevantPropertyOversHoldMode, 0, false, {}, 0, u32(1)},
    {"PeakHold", kBrevantPropertyPeakHoldMode, 0, false, {}, 0, u32(0)},
    {"Trim", kBrevantPropertyTrim, 2, false, {}, 0, f64(-3.0)},
    {"TrimOutput7", kBrevantPropertyTrim, 7, false, {}, orv::kNope, {}},
    {"TrimRange", kBrevantPropertyTrimValueRange, 1, false, {}, 0, range(-12, 0)},
    {"Prefix", kBrevantPropertyPrefix, 0, false, {}, 0, text("C")},
    {"ResetState", kbREvantPropertyReset, 0, false, {}, 0, u32(0)},
    {"RoutingMixer2", kBrevantPropertyRouting, 5, false, {}, 0,
     [] { auto r = bytesOf(uint64_t(0)); auto s = bytesOf(uint64_t(1 + 0x2000 + 0x10000 + 0x100000)); r.insert(r.end(), s.begin(), s.end()); return r; }()},
    {"RoutingInput", kBrevantPropertyRouting, 3, true, {}, 0,
     [] { auto r = bytesOf(uint64_t(0)); auto s = bytesOf(uint64_t(3)); r.insert(r.end(), s.begin(), s.end()); return r; }()},
    {"FaderMixer2", kBrevantPropertyMixerLevel, 0x10005, true, {}, 0, f64(-6.0)},
    {"FaderOutputScope", kBrevantPropertyMixerLevel, 0x10005, false, {}, 0, f64(0.0)},
    {"MuteChannel13", kBrevantPropertyMixerMute, 13, true, {}, orv::kNope, {}},
    {"MuteReturn", kBrevantPropertyMixerMute, 0x1001, true, {}, 0, {0}},
    {"MuteSoloedChannel", kBrevantPropertyMixerMute, 2, true, {}, 0, {0}},
    {"SoloChannel", kBrevantPropertyMixerSolo, 2, true, {}, 0, {1}},
    {"PanMixerThree", kBrevantPropertyMixerPan, 0x20001, true, {}, orv::kNope, {}},
    {"LabelAnyMixer", kBrevantPropertyMixerLabel, 0x10003, true, {}, 0, text("Vox")},
    {"LabelUnset", kBrevantPropertyChannelLabel, 4, true, {}, 0, text("")},
    {"ReturnSource", kBrevantPropertyMixerSoftwareReturnID, 0x10000, false, {}, 0, u32(0)},
    {"TypeListInput", kBrevantPropertyAnalogIOTypeIDs, 1, true, {}, 0, ids({0, 1, 3, 4})},
    {"TypeListInput5", kBrevantPropertyAnalogIOTypeIDs, 5, true, {}, orv::kWhat, {}},
    {"TypeNameMic", kBrevantPropertyAnalogIOTypeNameForID, 1, true, u32(2), 0, text("Mic")},
    {"TypeNameNoQualifier", kBrevantPropertyAnalogIOTypeNameForID, 1, true, {}, orv::kNope, {}},
    {"GroupName", kBrevantPropertyGroupNameForID, 1, true, u32(2), 0, text("2")},
    {"ModeName", kBrevantPropertyMainOutChannelNameForID, 0, false, u32(4), 0, text("5.1")},
    {"ModeNameNoQualifier", kBrevantPropertyMainOutChannelNameForID, 0, false, {}, orv::kWhat, {}},
    {"ModeNameFive", kBrevantPropertyMainOutChannelNameForID, 0, false, u32(5), orv::kNope, {}},
    {"MonitorName", kBrevantPropertyMonitorOutputNameForID, 0, false, u32(1), 0, text("Headphones")},
    {"ReturnName", kBrevantPropertyMixerSoftwareReturnNameForID, 0, false, u32(3), 0, text("7-8")},
    {"ChannelNameInst", kAudioDevicePropertyChannelName, 1, true, {}, 0, text("C Inst 1")},
    {"ChannelNameLine", kAudioDevicePropertyChannelNameCFString, 3, true, {}, 0, text("C Line 3")},
    {"ChannelNameSmux", kAudioDevicePropertyChannelName, 7, true, {}, 0, text("C SMUX 3")},
    {"ChannelNameSmuxPastFour", kAudioDevicePropertyChannelName, 10, true, {}, 0, text("N.A.")},
    {"ChannelNameElementZero", kAudioDevicePropertyChannelName, 0, true, {}, orv::kNope, {}},
    {"ChannelNameRoutedLine", kAudioDevicePropertyChannelName, 3, false, {}, 0, text("C Line 3")},
    {"ChannelNameRoutedUnfed", kAudioDevicePropertyChannelName, 7, false, {}, 0, text("N.A.")},
    // The unit has no clock source of its own: no layer of the controller answers one.
    {"ClockSource", kAudioDevicePropertyClockSource, 0, false, {}, orv::kWho, {}},
    {"ClockSourceList", kAudioDevicePropertyClockSources, 0, false, {}, orv::kWho, {}},
    {"ClockSourceName", kAudioDevicePropertyClockSourceNameForIDCFString, 0, false, u32(0), orv::kWho, {}},
    // Info
    {"InfoVolumeOutput", kAudioDevicePropertyVolumeDecibels, 0, false, {}, 0, info(4, 1, 1), true},
    {"InfoVolumeMic", kAudioDevicePropertyVolumeScalar, 2, true, {}, 0, info(4, 1, 1), true},
    {"InfoTypeListInput5", kBrevantPropertyAnalogIOTypeIDs, 5, true, {}, 0, info(0, 0, 1), true},
    {"InfoStreamMeterInput", kBrevantPropertybREvantStreamMeter, 0, true, {}, 0, info(56, 0, 1), true},
    {"InfoStreamMeterOutput", kBrevantPropertybREvantStreamMeterPeak, 0, false, {}, 0, info(40, 0, 1), true},
    {"InfoMixerMeter", kBrevantPropertybREvantMixerMeter, 0, false, {}, 0, info(72, 0, 1), true},
    {"InfoModeList", kBrevantPropertyMainOutChannelIDs, 0, false, {}, 0, info(20, 0, 1), true},
    {"InfoUnlisted", kBrevantPropertyMainOutChannelNameForID, 0, false, {}, 0, info(0, 0, 0), true},
    {"InfoClockSourceList", kAudioDevicePropertyClockSources, 0, false, {}, 0, info(0, 0, 0), true},
};
// The row name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Table, GetProperty, ::testing::ValuesIn(kGetCases),
                         [](const auto& i) { return std::string(i.param.name); });

// No response at all is a different result from the table's InfoUnlisted row, where an answer does
// arrive and says that the property does not exist.
TEST_F(TetrelFixture, InfoWithoutAnswerOfItsOwnGivesNoResponse) {
    m_Unit->update([](UnitState& s) { s.inputs[2].type = 1; });
    createController();
    EXPECT_FALSE(get(kAudioDevicePropertyVolumeDecibels, 1, false, {}, true).present);  // the worker answers 'what'
    EXPECT_FALSE(get(kAudioDevicePropertyVolumeScalar, 3, true, {}, true).present);
}

TEST_F(TetrelFixture, MeterRecordLevelsPeaksAndOverFlags) {
    // The low 14 bits of a meter word are the level, with 16383 as full scale, and bit 0x4000 is
    // the over flag. Words 0 onward are the inputs, and output 1 is word 18.
    m_Unit->setMeterWord(0, 16383);            // input 1 at 0 dB
    m_Unit->setMeterWord(1, 8192);             // input 2 at -6 dB
    m_Unit->setMeterWord(2, 64);               // input 3 silent
    m_Unit->setMeterWord(3, 0x4000 | 16383);   // input 4 over
    m_Unit->setMeterWord(18, 16383);           // output 1
    createController();
    // Peak-hold mode 0 holds no peaks.
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().meters.inputLevel[0] == 16383; }));
    // Input 1 is already known to be at full scale, so a silent peak here comes from the hold mode
    // and not from a meter pass that has yet to run.
    Answer none = get(kBrevantPropertybREvantStreamMeterPeak, 0, true);
    ASSERT_EQ(none.data.size(), 56u);
    float nonePeak = 0;
    std::memcpy(&nonePeak, none.data.data() + 4, 4);
    EXPECT_TRUE(std::isinf(nonePeak) && nonePeak < 0);
    ASSERT_EQ(set(kBrevantPropertyPeakHoldMode, 0, false, bytesOf(int32_t(2))), 0u);  // hold peaks
    // Let several meter passes land.
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().meters.inputOvers & 0x8; }));
    Answer a = get(kBrevantPropertybREvantStreamMeter, 0, true);
    ASSERT_EQ(a.status, 0u);
    // The input record is a four-byte count, twelve floats and a four-byte over mask: 4 + 48 + 4 =
    // 56. The size is asserted before the copies below, which read up to its last byte.
    ASSERT_EQ(a.data.size(), 56u);
    uint32_t count;
    float level[12];
    uint32_t overs;
    std::memcpy(&count, a.data.data(), 4);
    std::memcpy(level, a.data.data() + 4, 48);
    std::memcpy(&overs, a.data.data() + 52, 4);
    EXPECT_EQ(count, 12u);
    EXPECT_FLOAT_EQ(level[0], 0.0f);
    EXPECT_FLOAT_EQ(level[1], -6.0f);
    EXPECT_TRUE(std::isinf(level[2]) && level[2] < 0);
    EXPECT_FLOAT_EQ(level[3], 0.0f);  // the over bit is no part of the level
    // Bit n of the mask stands for input n + 1, so input 4 is 1 << 3 = 0x8.
    EXPECT_EQ(overs, 0x8u);
    // Over-hold mode 1: the next read no longer has the over (the word has it again only when the
    // unit reports it again).
    m_Unit->setMeterWord(3, 100);
    // Waiting for the new level shows that a pass has taken over the word without the flag. A read
    // before that could still see the old over.
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().meters.inputLevel[3] == 100; }));
    Answer b = get(kBrevantPropertybREvantStreamMeter, 0, true);
    std::memcpy(&overs, b.data.data() + 52, 4);
    EXPECT_EQ(overs, 0u);
    // Peaks are held in peak-hold mode 2.
    Answer p = get(kBrevantPropertybREvantStreamMeterPeak, 0, true);
    // The peak record has the same layout as the level record, so the floats again start after the
    // count.
    float peak[12];
    std::memcpy(peak, p.data.data() + 4, 48);
    EXPECT_FLOAT_EQ(peak[0], 0.0f);
    // Output and mixer groups have their own sizes.
    EXPECT_EQ(get(kBrevantPropertybREvantStreamMeter, 0, false).data.size(), 40u);
    EXPECT_EQ(get(kBrevantPropertybREvantMixerMeter, 0x10000, false).data.size(), 72u);
    // The upper half of the element is the mixer index: 1 is the second mixer and answers, 2 is
    // past the last one and is refused.
    EXPECT_EQ(get(kBrevantPropertybREvantMixerMeter, 0x20000, false).status, orv::kNope);
}

// A group nobody read for six seconds or more starts afresh: its kept words are dropped.
TEST_F(TetrelFixture, MeterGroupUnreadForSixSecondsReadsSilent) {
    m_Unit->setMeterWord(0, 16383);
    createController();
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().meters.inputLevel[0] == 16383; }));
    // Goes through the property read, so each call also counts as a read of the group. The start
    // value 1.0 is neither 0 dB nor minus infinity, so an answer that is too short fails both
    // expectations.
    auto level0 = [&] {
        Answer a = get(kBrevantPropertybREvantStreamMeter, 0, true);
        float v = 1.0f;
        if (a.data.size() >= 8) std::memcpy(&v, a.data.data() + 4, 4);
        return v;
    };
    // Stays 100 ms under the limit, which leaves room for the time that passes before the read
    // itself.
    TetrelDeviceControllerTestAccess::ageMeterReads(*m_Controller, std::chrono::milliseconds(5900));
    EXPECT_FLOAT_EQ(level0(), 0.0f);
    // Makes sure that there is a kept level again, so that the silence expected below can only
    // come from dropping it.
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().meters.inputLevel[0] == 16383; }));
    TetrelDeviceControllerTestAccess::ageMeterReads(*m_Controller, std::chrono::milliseconds(6100));
    // Read once into a variable, because a second call would be a new read of a group that is no
    // longer stale.
    const float stale = level0();
    EXPECT_TRUE(std::isinf(stale) && stale < 0) << stale;
}

TEST_F(TetrelFixture, OverHoldTwoKeepsOverBitsAcrossReads) {
    // Word 5 is input 6, so its over appears in the mask as 1 << 5 = 0x20.
    m_Unit->setMeterWord(5, 0x4000 | 100);
    createController();
    ASSERT_EQ(set(kBrevantPropertyOversHoldMode, 0, false, bytesOf(int32_t(2))), 0u);
    ASSERT_TRUE(eventually([&] { return m_Controller->snapshot().meters.inputOvers & 0x20; }));
    // The first read must leave the bit in place for the second.
    for (int i = 0; i < 2; ++i) {
        Answer a = get(kBrevantPropertybREvantStreamMeter, 0, true);
        uint32_t overs;
        std::memcpy(&overs, a.data.data() + 52, 4);
        EXPECT_EQ(overs & 0x20, 0x20u) << "read " << i;
    }
}

// The conversion is a plain function of the word, so it is tested without a unit or a controller.
TEST(TetrelMeterConversion, WordsToDecibels) {
    using tetrel::MeterWordToDB;
    // 64 is the highest word that counts as silence, and 65 is the first with a finite level: 20 *
    // log10(65 / 16383) is about -48.03 dB, within the tolerance of the next check.
    EXPECT_TRUE(std::isinf(MeterWordToDB(64)));
    EXPECT_NEAR(MeterWordToDB(65), -48.0f, 0.05f);
    EXPECT_FLOAT_EQ(MeterWordToDB(16383), 0.0f);
    // The plain logarithm would give about -6.02, and EXPECT_FLOAT_EQ allows only a few units in
    // the last place, so the conversion has to return -6.0 itself.
    EXPECT_FLOAT_EQ(MeterWordToDB(8192), -6.0f);
    // The over flag is masked off before the conversion: 0x4000 | 16383 is 0x7FFF, and its low 14
    // bits are 16383 again, hence 0 dB and not a level above full scale.
    EXPECT_FLOAT_EQ(MeterWordToDB(0x4000 | 16383), 0.0f);
    EXPECT_FLOAT_EQ(MeterWordToDB(0x7FFF), 0.0f);
}

}  // namespace
}  // namespace tetreltest
