// The four-channel unit's commands as a table: each call and the exact request it must put on
// the wire. Shared by the tests against the recording fake and against the simulated unit.
#pragma once

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/usb/TetrelUSB.h"
#include "daemon/usb/tests/FakeUsbDevice.h"

namespace usbtest {

// Request type of the setters: a vendor request to the device, with data going out. In the tables
// it is the first field of the expected request.
inline constexpr uint8_t S = 0x40;
// Request type of the getters: the same vendor request with the direction bit 0x80 added, so data
// comes in. A command that can be both set and read uses one request number with either type.
inline constexpr uint8_t G = 0xC0;

// One setter call and the request it has to produce. The fields of `want` are type, request,
// value, index, length and data: SoftLimitOn expects request 17 with value 0, index 2 for the
// third channel, and one data byte 1. The length is written out beside the data, so the two have
// to agree when a row is changed.
struct SetCase {
    const char* name;
    std::function<bool(TetrelUSB&)> call;
    Sent want;
};
// Google Test finds this through the namespace of its argument. Without it, a failing parameter
// would be printed as a dump of the object's bytes instead of its name.
inline void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

// Screen positions are packed two to a word: start 10, 20 is value 0x0a14. The index holds the
// last position, not the size: 10 + 8 - 1 = 17 and 20 + 4 - 1 = 23 give 0x1117. The second screen
// sets the top bit of the index's low byte: 128 by 64 from 0, 0 ends at 127, 63, and 63 + 128 =
// 0xbf makes 0x7fbf. The ScreenData row sends only two of these three bytes, so the length passed
// in must be kept to.
inline const uint8_t kPixels[3] = {0xAA, 0xBB, 0xCC};
// The 16 bytes not listed are zero. The whole field of 20 bytes is sent, padding included, so the
// row checks that the setter does not stop at the end of the text.
inline const uint8_t kLabel[20] = {'K', 'i', 'c', 'k'};
// Two runs with no value in common, so that swapped arrays or a wrong offset change the expected
// bytes. The setter is given no length for them: ten bytes from each are expected on the wire,
// after the four single values.
inline const uint8_t kCapX[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
inline const uint8_t kCapY[10] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Bytes 0, 3, 6 up to 189. None of the 64 repeats, since 63 * 3 stays below 256, so a shifted or
// shortened block can't pass for the right one.
inline std::vector<uint8_t> Block64() {
    std::vector<uint8_t> b(64);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 3);
    return b;
}

// Fourteen gains, the count that one coefficient request carries in its 28 bytes. 0x12345 does not
// fit in 16 bits and goes out as 23 45, its low half, with no limiting to 0xFFFF. 0x0100 at the
// end tells the byte order, 01 00 against 00 01, and its place shows that the last gain is sent.
inline const unsigned int kGains[14] = {8192, 0, 0xFFFF, 0x12345, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0100};

// The expected data for kGains: two bytes each, high byte first, so 8192 (0x2000) becomes 20 00.
// The casts drop what lies above 16 bits, just as the setter is expected to.
inline std::vector<uint8_t> GainBytes() {
    std::vector<uint8_t> out;
    for (unsigned g : kGains) {
        out.push_back(uint8_t(g >> 8));
        out.push_back(uint8_t(g));
    }
    return out;
}

// Reads exactly ten bytes from each pointer, so both arrays must hold at least that many. With a
// head of four this makes the 24 bytes of CapSenseInit24.
inline std::vector<uint8_t> Concat(std::initializer_list<uint8_t> head, const uint8_t* a, const uint8_t* b) {
    std::vector<uint8_t> v(head);
    v.insert(v.end(), a, a + 10);
    v.insert(v.end(), b, b + 10);
    return v;
}

// Input and output commands carry the channel in the index and leave the value 0. Mixer channel
// commands use both: the mixer in the value, the channel in the index. The coefficient request
// packs its two arguments into the index alone, so 1, 1 gives 3 and 0, 1 gives 1. Suspend events
// have no data at all; the event is the value. DebugI2CWrite packs its first two arguments into
// the value with the second on top: 0x12, 0x34 becomes 0x3412.
inline std::vector<SetCase> SetCases() {
    // Levels are converted to one byte. A trim is sent as tenths below zero: -3.0 is 30, -25.5 is
    // 255, and -0.05 rounds up to 1 where -0.04 gives 0. A fader adds 48 to its whole part: 0.0 is
    // 48, and -6.5 is 42 because the fraction is dropped toward zero; -60 stops at 0 and 1e300 at
    // 255. A pan runs from 0 through 64 to 128, so -3.0 is held at 0. Without these limits an
    // out-of-range level would wrap into some other valid byte.
    return {
        SetCase{"SoftLimitOn", [](TetrelUSB& u) { return u.SetSoftLimit(2, true); }, {S, 17, 0, 2, 1, {1}}},
        SetCase{"SoftLimitOff", [](TetrelUSB& u) { return u.SetSoftLimit(0, false); }, {S, 17, 0, 0, 1, {0}}},
        SetCase{"PhaseInvert", [](TetrelUSB& u) { return u.SetPhaseInvert(1, true); }, {S, 19, 0, 1, 1, {1}}},
        SetCase{"PhantomPower", [](TetrelUSB& u) { return u.SetPhantomPower(3, true); }, {S, 21, 0, 3, 1, {1}}},
        SetCase{"InputType", [](TetrelUSB& u) { return u.SetInputType(0, kTetrelInputInst); }, {S, 22, 0, 0, 1, {3}}},
        SetCase{"MicGain", [](TetrelUSB& u) { return u.SetMicInputGain(1, 30); }, {S, 52, 0, 1, 1, {0x1e}}},
        SetCase{"MicGainNegative", [](TetrelUSB& u) { return u.SetMicInputGain(0, -5); }, {S, 52, 0, 0, 1, {0xfb}}},
        SetCase{"InstrumentGain", [](TetrelUSB& u) { return u.SetInstrumentInputGain(2, 65); }, {S, 62, 0, 2, 1, {65}}},
        SetCase{"MicGroup", [](TetrelUSB& u) { return u.SetMicGroup(3, 2); }, {S, 68, 0, 3, 1, {2}}},
        SetCase{"LocalInput", [](TetrelUSB& u) { return u.EnableLocalInput(true); }, {S, 173, 0, 0, 1, {1}}},
        SetCase{"TrimMinus3", [](TetrelUSB& u) { return u.SetOutputTrim(1, -3.0); }, {S, 24, 0, 1, 1, {30}}},
        SetCase{"TrimRoundsDown", [](TetrelUSB& u) { return u.SetOutputTrim(0, -0.04); }, {S, 24, 0, 0, 1, {0}}},
        SetCase{"TrimRoundsUp", [](TetrelUSB& u) { return u.SetOutputTrim(0, -0.05); }, {S, 24, 0, 0, 1, {1}}},
        SetCase{"TrimLargest", [](TetrelUSB& u) { return u.SetOutputTrim(7, -25.5); }, {S, 24, 0, 7, 1, {255}}},
        SetCase{"Attenuation", [](TetrelUSB& u) { return u.SetOutputAttenuation(kTetrelMonitorOutputHeadphones, 20); },
                {S, 51, 0, 1, 1, {20}}},
        SetCase{"OutputMute", [](TetrelUSB& u) { return u.SetOutputMute(kTetrelMonitorOutputSpeaker, true); },
                {S, 53, 0, 0, 1, {1}}},
        SetCase{"OutputDim", [](TetrelUSB& u) { return u.SetOutputDim(kTetrelMonitorOutputHeadphones, true); },
                {S, 64, 0, 1, 1, {1}}},
        SetCase{"SumToMono", [](TetrelUSB& u) { return u.SetOutputSumToMono(kTetrelMonitorOutputSpeaker, true); },
                {S, 70, 0, 0, 1, {1}}},
        SetCase{"SoftwareReturn", [](TetrelUSB& u) { return u.SetSoftwareReturn(1, _TetrelSoftwareReturnSource(3)); },
                {S, 54, 0, 1, 1, {3}}},
        SetCase{"MainOutputMode", [](TetrelUSB& u) { return u.SetMainOutputMode(kTetrelMainOut5_1); },
                {S, 69, 0, 0, 1, {4}}},
        SetCase{"SpeakerSet", [](TetrelUSB& u) { return u.SetActiveSpeakerSet(7); }, {S, 71, 0, 0, 1, {7}}},
        SetCase{"MonitorOutput", [](TetrelUSB& u) { return u.SetMonitorOutput(kTetrelMonitorOutputHeadphones); },
                {S, 81, 0, 0, 1, {1}}},
        SetCase{"OutputRoute", [](TetrelUSB& u) { return u.SetOutputRoute(_TetrelOutputPair(3), kTetrelRouteMixer2); },
                {S, 83, 0, 3, 1, {5}}},
        SetCase{"ReferenceLevel",
                [](TetrelUSB& u) { return u.SetOutputReferenceLevel(5, kTetrelOutputMinus10dBV); },
                {S, 182, 0, 5, 1, {1}}},
        SetCase{"HardwareMute", [](TetrelUSB& u) { return u.SetHardwareMute(true); }, {S, 61, 0, 0, 1, {1}}},
        SetCase{"GlobalDACMute", [](TetrelUSB& u) { return u.SetGlobalDACMute(false); }, {S, 171, 0, 0, 1, {0}}},
        SetCase{"Coefficients", [](TetrelUSB& u) { return u.SetMixerCoefficients(1, 1, kGains); },
                {S, 16, 0, 3, 28, GainBytes()}},
        SetCase{"CoefficientsFirst", [](TetrelUSB& u) { return u.SetMixerCoefficients(0, 1, kGains); },
                {S, 16, 0, 1, 28, GainBytes()}},
        SetCase{"FaderSilent", [](TetrelUSB& u) { return u.SetMixerChannelFaderLevel(0, 2, -60.0); },
                {S, 76, 0, 2, 1, {0}}},
        SetCase{"FaderUnity", [](TetrelUSB& u) { return u.SetMixerChannelFaderLevel(1, 0, 0.0); },
                {S, 76, 1, 0, 1, {48}}},
        SetCase{"FaderIntegerPart", [](TetrelUSB& u) { return u.SetMixerChannelFaderLevel(0, 15, -6.5); },
                {S, 76, 0, 15, 1, {42}}},
        SetCase{"FaderHugeLimited", [](TetrelUSB& u) { return u.SetMixerChannelFaderLevel(0, 0, 1e300); },
                {S, 76, 0, 0, 1, {255}}},
        SetCase{"PanLeft", [](TetrelUSB& u) { return u.SetMixerChannelPan(0, 1, -1.0); }, {S, 77, 0, 1, 1, {0}}},
        SetCase{"PanCentre", [](TetrelUSB& u) { return u.SetMixerChannelPan(1, 1, 0.0); }, {S, 77, 1, 1, 1, {64}}},
        SetCase{"PanRight", [](TetrelUSB& u) { return u.SetMixerChannelPan(0, 12, 1.0); }, {S, 77, 0, 12, 1, {128}}},
        SetCase{"PanBeyondLeft", [](TetrelUSB& u) { return u.SetMixerChannelPan(0, 0, -3.0); }, {S, 77, 0, 0, 1, {0}}},
        SetCase{"Solo", [](TetrelUSB& u) { return u.SetMixerChannelSolo(1, 13, true); }, {S, 78, 1, 13, 1, {1}}},
        SetCase{"Mute", [](TetrelUSB& u) { return u.SetMixerChannelMute(0, 15, true); }, {S, 79, 0, 15, 1, {1}}},
        SetCase{"Label", [](TetrelUSB& u) { return u.SetMixerChannelLabel(11, kLabel); },
                {S, 80, 0, 11, 20, std::vector<uint8_t>(kLabel, kLabel + 20)}},
        SetCase{"PeakHold", [](TetrelUSB& u) { return u.SetMeterPeakHold(_TetrelMeterPeakHold(2)); },
                {S, 31, 0, 0, 1, {2}}},
        SetCase{"OverHold", [](TetrelUSB& u) { return u.SetMeterOverHold(_TetrelMeterOverHold(1)); },
                {S, 32, 0, 0, 1, {1}}},
        SetCase{"MeterEnableSecond", [](TetrelUSB& u) { return u.SetMeterEnable(5, true); }, {S, 37, 0, 1, 1, {1}}},
        SetCase{"MeterEnableFirst", [](TetrelUSB& u) { return u.SetMeterEnable(0, false); }, {S, 37, 0, 0, 1, {0}}},
        SetCase{"ClearMeters", [](TetrelUSB& u) { return u.ClearMeters(); }, {S, 39, 0, 0, 1, {1}}},
        SetCase{"MeterDisplayMode",
                [](TetrelUSB& u) {
                    // The first argument picks the target through the index; the other three
                    // travel as data in argument order. They are 2, 3 and 4 here, all different,
                    // so a swapped pair is caught.
                    return u.SetMeterDisplayMode(1, _TetrelMeterScreenLayout(2), _TetrelMeterSource(3), 4);
                },
                {S, 42, 0, 1, 3, {2, 3, 4}}},
        SetCase{"MeterUpdateLimit", [](TetrelUSB& u) { return u.SetMeterUpdateLimit(0, 10); }, {S, 43, 0, 0, 1, {10}}},
        SetCase{"EnableMetering", [](TetrelUSB& u) { return u.EnableMetering(true); }, {S, 176, 0, 0, 1, {1}}},
        SetCase{"Identify", [](TetrelUSB& u) { return u.SetIdentify(true); }, {S, 38, 0, 0, 1, {1}}},
        SetCase{"LEDState", [](TetrelUSB& u) { return u.SetLEDState(_TetrelTouchPad(2), 5); }, {S, 66, 0, 0, 2, {2, 5}}},
        SetCase{"LEDTransition", [](TetrelUSB& u) { return u.SetLEDTransition(_TetrelTouchPad(1), 2, 3, 0x1234); },
                {S, 67, 0, 0, 5, {1, 2, 3, 0x12, 0x34}}},
        SetCase{"TouchPad",
                [](TetrelUSB& u) { return u.SetTouchPadAssignment(_TetrelTouchPad(2), _TetrelTouchButtonFunction(9)); },
                {S, 73, 0, 2, 1, {9}}},
        SetCase{"LockHomeScreen", [](TetrelUSB& u) { return u.SetLockHomeScreen(true); }, {S, 74, 0, 0, 1, {1}}},
        SetCase{"EncoderPush", [](TetrelUSB& u) { return u.SetEncoderPushAssignment(_TetrelEncoderPushFunction(3)); },
                {S, 75, 0, 0, 1, {3}}},
        SetCase{"Prefix", [](TetrelUSB& u) { return u.SetDevicePrefix('B'); }, {S, 82, 0, 0, 1, {'B'}}},
        SetCase{"ScreenDataStart", [](TetrelUSB& u) { return u.SendScreenDataStart(0, 10, 20, 8, 4, 3, kPixels); },
                {S, 33, 0x0a14, 0x1117, 3, {0xaa, 0xbb, 0xcc}}},
        SetCase{"ScreenDataStartSecondScreen",
                [](TetrelUSB& u) { return u.SendScreenDataStart(1, 0, 0, 128, 64, 3, kPixels); },
                {S, 33, 0x0000, 0x7fbf, 3, {0xaa, 0xbb, 0xcc}}},
        SetCase{"ScreenData", [](TetrelUSB& u) { return u.SendScreenData(1, 2, kPixels); }, {S, 34, 0, 1, 2, {0xaa, 0xbb}}},
        SetCase{"ScreenFill", [](TetrelUSB& u) { return u.SendScreenFill(1, 0, 0, 128, 64, 0xF800); },
                {S, 35, 0x0000, 0x7fbf, 2, {0xf8, 0x00}}},
        SetCase{"SuspendSleep", [](TetrelUSB& u) { return u.SetSuspendEvent(kTetrelSuspendSleep); }, {S, 59, 1, 0, 0, {}}},
        SetCase{"SuspendRestart", [](TetrelUSB& u) { return u.SetSuspendEvent(kTetrelSuspendRestart); },
                {S, 59, 2, 0, 0, {}}},
        SetCase{"DisableInterrupt", [](TetrelUSB& u) { return u.DisableFeatureUnitInterruptEndpoint(); },
                {S, 84, 0, 0, 1, {1}}},
        SetCase{"ResetAll", [](TetrelUSB& u) { return u.ResetAll(); }, {S, 166, 0xbcff, 0xdaef, 1, {1}}},
        SetCase{"I2CWrite", [](TetrelUSB& u) { return u.DebugI2CWrite(0x12, 0x34, 0x56, 0x78); },
                {S, 162, 0x3412, 0, 2, {0x56, 0x78}}},
        SetCase{"CapSenseInit24", [](TetrelUSB& u) { return u.DebugCapSenseInit(1, 2, 3, 4, kCapX, kCapY); },
                {S, 177, 0, 0, 24, Concat({1, 2, 3, 4}, kCapX, kCapY)}},
        SetCase{"CapSenseInit6", [](TetrelUSB& u) { return u.DebugCapSenseInit(1u, 2u, 3u, 4u, 5u, 6u); },
                {S, 178, 0, 0, 6, {1, 2, 3, 4, 5, 6}}},
        SetCase{"UpdateDownload64",
                [](TetrelUSB& u) {
                    // The block is built inside the call because the setter takes a plain pointer,
                    // and the data has to live until the request has been sent. The expected side
                    // builds its own copy, so a setter that changed the buffer would not go
                    // unnoticed.
                    auto b = Block64();
                    return u.DebugiOSUpdateDownload(7, b.data(), 64);
                },
                {S, 216, 7, 0, 64, Block64()}},
        SetCase{"UpdateBoot", [](TetrelUSB& u) { return u.DebugiOSUpdateBootIntoImage(); }, {S, 218, 0, 0, 1, {1}}},
        SetCase{"UpdateType", [](TetrelUSB& u) { return u.DebugiOSUpdateSetUpdateType(kTetrelImageFPGA); },
                {S, 220, 0, 0, 1, {2}}}};
}

// The getters: the request each sends and the value it decodes from a given reply.
struct GetCase {
    const char* name;
    // What the unit answers. It needs as many bytes as the length in `want`, since a getter that
    // receives fewer has no complete value to decode.
    std::vector<uint8_t> reply;
    // Runs the getter and puts its result and outputs into one string, which lets getters with
    // different output types share a table. The outputs start from a value other than the expected
    // one, so a getter that writes nothing fails.
    std::function<std::string(TetrelUSB&)> call;   // "<result> <outputs...>"
    // The data is empty in these rows because a getter sends none; the length is the number of
    // bytes it asks for.
    Sent want;
    // The text that Out must produce: first 1 for success, then the decoded values, separated by
    // spaces.
    std::string decoded;
};

// Writes values with the stream's plain formatting: a bool is 1 or 0, and -25.5 keeps its
// fraction. A character type would print as a character, so the rows convert small numbers to int
// first; the Prefix row leaves its char as it is because there the letter is the value.
template <typename... T>
inline std::string Out(bool ok, T... values) {
    std::ostringstream s;
    s << ok;
    ((s << ' ' << values), ...);
    return s.str();
}

inline void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

// A reply of 30 words with two bytes each, high byte first. Word n starts at byte 2n, so word 29
// is bytes 58 and 59. The row expects 0x3fff = 16383, 0x4001 = 16385 with the over bit left in the
// value, 0 for an untouched word, and 0x1234 = 4660.
inline std::vector<uint8_t> MeterReply() {
    std::vector<uint8_t> r(60, 0);
    r[0] = 0x3f, r[1] = 0xff;     // word 0: full scale
    r[2] = 0x40, r[3] = 0x01;     // word 1: over bit with level 1
    r[58] = 0x12, r[59] = 0x34;   // word 29
    return r;
}

// On/off replies are not read alike. Soft limit, phase invert, sum to mono and the DFU reset state
// are on only for exactly 1, so a reply of 2 means off. Output mute, solo and the home screen lock
// are on for a non-zero reply such as 2, 5 or 3. The rows with these odd replies pin the
// difference; one shared helper for both kinds would break some of them.
inline std::vector<GetCase> GetCases() {
    // Byte order differs by command. The change mask and the unique ID come low byte first: 01 02
    // 03 04 is 0x04030201 = 67305985. ReadP2P comes high byte first: 01 02 03 11 is 0x01020311 =
    // 16909073. The levels undo the setters: a fader reply of 48 is 0, a pan reply of 96 is (96 -
    // 64) / 64 = 0.5, and 0xfb is the signed gain -5. A fader reply of 0 reads as -48, so a level
    // set to -60 does not come back as -60. VerifyDetailOnly passes null for an output it does not
    // want and still gets the second byte.
    return {
        GetCase{"SoftLimitOne", {1}, [](TetrelUSB& u) { bool v = false; bool ok = u.GetSoftLimit(1, &v); return Out(ok, v); },
                {G, 17, 0, 1, 1, {}}, "1 1"},
        GetCase{"SoftLimitTwoIsOff", {2}, [](TetrelUSB& u) { bool v = true; bool ok = u.GetSoftLimit(1, &v); return Out(ok, v); },
                {G, 17, 0, 1, 1, {}}, "1 0"},
        GetCase{"PhaseTwoIsOff", {2}, [](TetrelUSB& u) { bool v = true; bool ok = u.GetPhaseInvert(2, &v); return Out(ok, v); },
                {G, 19, 0, 2, 1, {}}, "1 0"},
        GetCase{"Phantom", {1}, [](TetrelUSB& u) { bool v = false; bool ok = u.GetPhantomPower(3, &v); return Out(ok, v); },
                {G, 21, 0, 3, 1, {}}, "1 1"},
        GetCase{"InputType", {3}, [](TetrelUSB& u) { _TetrelInputAnalogReferenceLevel v{}; bool ok = u.GetInputType(3, &v); return Out(ok, int(v)); },
                {G, 22, 0, 3, 1, {}}, "1 3"},
        GetCase{"MicGainSigned", {0xfb}, [](TetrelUSB& u) { char v = 0; bool ok = u.GetMicInputGain(0, &v); return Out(ok, int(v)); },
                {G, 52, 0, 0, 1, {}}, "1 -5"},
        GetCase{"InstrumentGain", {65}, [](TetrelUSB& u) { char v = 0; bool ok = u.GetInstrumentInputGain(1, &v); return Out(ok, int(v)); },
                {G, 62, 0, 1, 1, {}}, "1 65"},
        GetCase{"MicGroup", {2}, [](TetrelUSB& u) { char v = 0; bool ok = u.GetMicGroup(2, &v); return Out(ok, int(v)); },
                {G, 68, 0, 2, 1, {}}, "1 2"},
        GetCase{"TrimLargest", {255}, [](TetrelUSB& u) { double v = 0; bool ok = u.GetOutputTrim(2, &v); return Out(ok, v); },
                {G, 24, 0, 2, 1, {}}, "1 -25.5"},
        GetCase{"Attenuation", {64}, [](TetrelUSB& u) { unsigned v = 0; bool ok = u.GetOutputAttenuation(kTetrelMonitorOutputHeadphones, &v); return Out(ok, v); },
                {G, 51, 0, 1, 1, {}}, "1 64"},
        GetCase{"MuteNonZeroIsOn", {2}, [](TetrelUSB& u) { bool v = false; bool ok = u.GetOutputMute(kTetrelMonitorOutputSpeaker, &v); return Out(ok, v); },
                {G, 53, 0, 0, 1, {}}, "1 1"},
        GetCase{"DimOff", {0}, [](TetrelUSB& u) { bool v = true; bool ok = u.GetOutputDim(kTetrelMonitorOutputHeadphones, &v); return Out(ok, v); },
                {G, 64, 0, 1, 1, {}}, "1 0"},
        GetCase{"SumTwoIsOff", {2}, [](TetrelUSB& u) { bool v = true; bool ok = u.GetOutputSumToMono(kTetrelMonitorOutputSpeaker, &v); return Out(ok, v); },
                {G, 70, 0, 0, 1, {}}, "1 0"},
        GetCase{"SoftwareReturn", {3}, [](TetrelUSB& u) { _TetrelSoftwareReturnSource v{}; bool ok = u.GetSoftwareReturn(1, &v); return Out(ok, int(v)); },
                {G, 54, 0, 1, 1, {}}, "1 3"},
        GetCase{"MainOutputMode", {4}, [](TetrelUSB& u) { _TetrelMainOutChannelModes v{}; bool ok = u.GetMainOutputMode(&v); return Out(ok, int(v)); },
                {G, 69, 0, 0, 1, {}}, "1 4"},
        GetCase{"SpeakerSet", {7}, [](TetrelUSB& u) { unsigned v = 0; bool ok = u.GetActiveSpeakerSet(&v); return Out(ok, v); },
                {G, 71, 0, 0, 1, {}}, "1 7"},
        GetCase{"MonitorOutput", {1}, [](TetrelUSB& u) { _TetrelMonitorOutput v{}; bool ok = u.GetMonitorOutput(&v); return Out(ok, int(v)); },
                {G, 81, 0, 0, 1, {}}, "1 1"},
        GetCase{"OutputRoute", {4}, [](TetrelUSB& u) { _TetrelRouteSource v{}; bool ok = u.GetOutputRoute(_TetrelOutputPair(2), &v); return Out(ok, int(v)); },
                {G, 83, 0, 2, 1, {}}, "1 4"},
        GetCase{"ReferenceLevel", {1}, [](TetrelUSB& u) { _TetrelOutputAnalogReferenceLevel v{}; bool ok = u.GetOutputReferenceLevel(4, &v); return Out(ok, int(v)); },
                {G, 182, 0, 4, 1, {}}, "1 1"},
        GetCase{"DacType", {3}, [](TetrelUSB& u) { _TetrelDacType v{}; bool ok = u.GetDacType(v); return Out(ok, int(v)); },
                {G, 186, 0, 0, 1, {}}, "1 3"},
        GetCase{"FaderUnity", {48}, [](TetrelUSB& u) { double v = 1; bool ok = u.GetMixerChannelFaderLevel(1, 3, &v); return Out(ok, v); },
                {G, 76, 1, 3, 1, {}}, "1 0"},
        GetCase{"FaderSilent", {0}, [](TetrelUSB& u) { double v = 1; bool ok = u.GetMixerChannelFaderLevel(0, 0, &v); return Out(ok, v); },
                {G, 76, 0, 0, 1, {}}, "1 -48"},
        GetCase{"PanHalfRight", {96}, [](TetrelUSB& u) { double v = 0; bool ok = u.GetMixerChannelPan(0, 1, &v); return Out(ok, v); },
                {G, 77, 0, 1, 1, {}}, "1 0.5"},
        GetCase{"SoloNonZero", {5}, [](TetrelUSB& u) { bool v = false; bool ok = u.GetMixerChannelSolo(1, 2, &v); return Out(ok, v); },
                {G, 78, 1, 2, 1, {}}, "1 1"},
        GetCase{"MixerMuteOff", {0}, [](TetrelUSB& u) { bool v = true; bool ok = u.GetMixerChannelMute(0, 14, &v); return Out(ok, v); },
                {G, 79, 0, 14, 1, {}}, "1 0"},
        GetCase{"Label", {'V', 'o', 'x', 0, 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', '!'},
                [](TetrelUSB& u) { uint8_t l[20] = {}; bool ok = u.GetMixerChannelLabel(4, l); return Out(ok, (const char*)l, int(l[19])); },
                {G, 80, 0, 4, 20, {}}, "1 Vox 33"},
        GetCase{"Meters", MeterReply(),
                [](TetrelUSB& u) { _TetrelMeters m; bool ok = u.GetMeterData(&m); return Out(ok, m.values[0], m.values[1], m.values[2], m.values[29]); },
                {G, 20, 0, 0, 60, {}}, "1 16383 16385 0 4660"},
        GetCase{"PeakHold", {2}, [](TetrelUSB& u) { _TetrelMeterPeakHold v{}; bool ok = u.GetMeterPeakHold(&v); return Out(ok, int(v)); },
                {G, 31, 0, 0, 1, {}}, "1 2"},
        GetCase{"OverHold", {1}, [](TetrelUSB& u) { _TetrelMeterOverHold v{}; bool ok = u.GetMeterOverHold(&v); return Out(ok, int(v)); },
                {G, 32, 0, 0, 1, {}}, "1 1"},
        GetCase{"TouchPad", {6}, [](TetrelUSB& u) { _TetrelTouchButtonFunction v{}; bool ok = u.GetTouchPadAssignment(_TetrelTouchPad(1), &v); return Out(ok, int(v)); },
                {G, 73, 0, 1, 1, {}}, "1 6"},
        GetCase{"LockNonZero", {3}, [](TetrelUSB& u) { bool v = false; bool ok = u.GetLockHomeScreen(&v); return Out(ok, v); },
                {G, 74, 0, 0, 1, {}}, "1 1"},
        GetCase{"EncoderPush", {3}, [](TetrelUSB& u) { _TetrelEncoderPushFunction v{}; bool ok = u.GetEncoderPushAssignment(&v); return Out(ok, int(v)); },
                {G, 75, 0, 0, 1, {}}, "1 3"},
        GetCase{"Prefix", {'A'}, [](TetrelUSB& u) { char v = 0; bool ok = u.GetDevicePrefix(&v); return Out(ok, v); },
                {G, 82, 0, 0, 1, {}}, "1 A"},
        GetCase{"FirmwareFPGA", {4, 0, 9},
                [](TetrelUSB& u) { uint8_t a = 0, b = 0, c = 0; bool ok = u.GetFirmwareVersion(kTetrelVersionFPGA, &a, &b, &c); return Out(ok, int(a), int(b), int(c)); },
                {G, 40, 0, 1, 3, {}}, "1 4 0 9"},
        GetCase{"ChangesRunning", {0x02, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00},
                [](TetrelUSB& u) { _TetrelHardwareChanges c; bool ok = u.GetHardwareChanges(&c); return Out(ok, c.state, c.sampleRate, c.clearMeters, c.changeMask); },
                {G, 41, 0, 0, 7, {}}, "1 2 5 0 1"},
        GetCase{"ChangesMaskLittleEndian", {0x01, 0x00, 0x07, 0x01, 0x02, 0x03, 0x04},
                [](TetrelUSB& u) { _TetrelHardwareChanges c; bool ok = u.GetHardwareChanges(&c); return Out(ok, c.state, c.sampleRate, c.clearMeters, c.changeMask); },
                {G, 41, 0, 0, 7, {}}, "1 1 0 1 67305985"},
        GetCase{"UniqueID", {0xbc, 0x0a, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
                [](TetrelUSB& u) { unsigned long long v = 0; bool ok = u.GetHardwareUniqueID(&v); return Out(ok, v); },
                {G, 49, 0, 0, 8, {}}, "1 4294970044"},
        GetCase{"DFUResetOne", {1}, [](TetrelUSB& u) { bool v = false; bool ok = u.GetDFUResetState(&v); return Out(ok, v); },
                {G, 85, 0, 0, 1, {}}, "1 1"},
        GetCase{"DFUResetTwoIsOff", {2}, [](TetrelUSB& u) { bool v = true; bool ok = u.GetDFUResetState(&v); return Out(ok, v); },
                {G, 85, 0, 0, 1, {}}, "1 0"},
        GetCase{"P2PBigEndian", {0x01, 0x02, 0x03, 0x11},
                [](TetrelUSB& u) { unsigned v = 0; bool ok = u.ReadP2P(7, &v); return Out(ok, v); },
                {G, 208, 0, 7, 4, {}}, "1 16909073"},
        GetCase{"UserInput", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xff},
                [](TetrelUSB& u) { _TetrelUserInputChanges c; bool ok = u.DebugGetUserInput(&c); return Out(ok, c.values[0], c.values[11]); },
                {G, 48, 0, 0, 12, {}}, "1 1 255"},
        GetCase{"I2CRead", {9}, [](TetrelUSB& u) { uint8_t v = 0; bool ok = u.DebugI2CRead(0x12, 0x34, 0x56, v); return Out(ok, int(v)); },
                {G, 162, 0x3412, 0x56, 1, {}}, "1 9"},
        GetCase{"CapSenseError", {1, 2, 3},
                [](TetrelUSB& u) { unsigned a = 0, b = 0, c = 0; bool ok = u.DebugGetCapSenseError(a, b, c); return Out(ok, a, b, c); },
                {G, 185, 0, 0, 3, {}}, "1 1 2 3"},
        GetCase{"VerifyDetailOnly", {5, 6},
                [](TetrelUSB& u) { uint8_t d = 0; bool ok = u.DebugiOSUpdateVerifyLastUpdate(nullptr, &d, 1); return Out(ok, int(d)); },
                {G, 217, 0, 1, 2, {}}, "1 6"}};
}

}  // namespace usbtest
