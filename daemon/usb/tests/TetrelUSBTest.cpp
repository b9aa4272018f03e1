// The four-channel unit's command set on the wire: every command's setup packet and data bytes,
// the decoding of every reply, and what happens with null outputs, failures and short replies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "daemon/usb/TetrelUSB.h"
#include "daemon/usb/tests/FakeUsbDevice.h"
#include "daemon/usb/tests/TetrelUSBCases.h"

using namespace usbtest;

namespace {

std::string Name(const char* n) { return n; }

class TetrelSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(TetrelSet, SendsExactlyThisRequest) {
    auto device = std::make_shared<FakeUsbDevice>();
    TetrelUSB usb(device);
    ASSERT_TRUE(GetParam().call(usb));
    ASSERT_EQ(device->log.size(), 1u);
    EXPECT_EQ(Describe(device->log[0]), Describe(GetParam().want));
}

INSTANTIATE_TEST_SUITE_P(Commands, TetrelSet, ::testing::ValuesIn(SetCases()),
                         [](const auto& i) { return Name(i.param.name); });

// --- Getters: the request sent and the value decoded from the reply ---

struct GetCase {
    const char* name;
    std::vector<uint8_t> reply;
    std::function<std::string(TetrelUSB&)> call;   // "<result> <outputs...>"
    Sent want;
    std::string decoded;
};

template <typename... T>
std::string Out(bool ok, T... values) {
    std::ostringstream s;
    s << ok;
    ((s << ' ' << values), ...);
    return s.str();
}

void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

class TetrelGet : public ::testing::TestWithParam<GetCase> {};

TEST_P(TetrelGet, SendsThisRequestAndDecodesTheReply) {
    auto device = std::make_shared<FakeUsbDevice>();
    device->reply = GetParam().reply;
    TetrelUSB usb(device);
    EXPECT_EQ(GetParam().call(usb), GetParam().decoded);
    ASSERT_EQ(device->log.size(), 1u);
    EXPECT_EQ(Describe(device->log[0]), Describe(GetParam().want));
}

std::vector<uint8_t> MeterReply() {
    std::vector<uint8_t> r(60, 0);
    r[0] = 0x3f, r[1] = 0xff;     // word 0: full scale
    r[2] = 0x40, r[3] = 0x01;     // word 1: over bit with level 1
    r[58] = 0x12, r[59] = 0x34;   // word 29
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TetrelGet,
    ::testing::Values(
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
                {G, 217, 0, 1, 2, {}}, "1 6"}),
    [](const auto& i) { return Name(i.param.name); });

// --- Calls that must not reach the unit ---

struct RefusedCase {
    const char* name;
    std::function<bool(TetrelUSB&)> call;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class TetrelRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TetrelRefused, ReturnsFalseAndSendsNothing) {
    auto device = std::make_shared<FakeUsbDevice>();
    TetrelUSB usb(device);
    EXPECT_FALSE(GetParam().call(usb));
    EXPECT_TRUE(device->log.empty());
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    BadArguments, TetrelRefused,
    ::testing::Values(
        RefusedCase{"SoftwareReturnSource4", [](TetrelUSB& u) { return u.SetSoftwareReturn(0, _TetrelSoftwareReturnSource(4)); }},
        RefusedCase{"SoftwareReturnNegative", [](TetrelUSB& u) { return u.SetSoftwareReturn(0, _TetrelSoftwareReturnSource(-1)); }},
        RefusedCase{"CoefficientsMixer2", [](TetrelUSB& u) { return u.SetMixerCoefficients(2, 0, kGains); }},
        RefusedCase{"CoefficientsPart2", [](TetrelUSB& u) { return u.SetMixerCoefficients(0, 2, kGains); }},
        RefusedCase{"CoefficientsNull", [](TetrelUSB& u) { return u.SetMixerCoefficients(0, 0, nullptr); }},
        RefusedCase{"Download65", [](TetrelUSB& u) { std::vector<uint8_t> b(65); return u.DebugiOSUpdateDownload(0, b.data(), 65); }},
        RefusedCase{"DownloadWithoutData", [](TetrelUSB& u) { return u.DebugiOSUpdateDownload(0, nullptr, 5); }},
        RefusedCase{"FirmwareVersionNullOutput", [](TetrelUSB& u) { uint8_t a, b; return u.GetFirmwareVersion(kTetrelVersionXMOS, &a, &b, nullptr); }},
        RefusedCase{"ScreenStartWithoutData", [](TetrelUSB& u) { return u.SendScreenDataStart(0, 0, 0, 1, 1, 2, nullptr); }},
        RefusedCase{"ScreenDataWithoutData", [](TetrelUSB& u) { return u.SendScreenData(0, 2, nullptr); }},
        RefusedCase{"LabelSetNull", [](TetrelUSB& u) { return u.SetMixerChannelLabel(0, nullptr); }},
        RefusedCase{"LabelGetNull", [](TetrelUSB& u) { return u.GetMixerChannelLabel(0, nullptr); }},
        RefusedCase{"CapSenseNull", [](TetrelUSB& u) { return u.DebugCapSenseInit(1, 2, 3, 4, kCapX, nullptr); }},
        RefusedCase{"TrimNaN", [](TetrelUSB& u) { return u.SetOutputTrim(0, kNaN); }},
        RefusedCase{"FaderInfinite", [](TetrelUSB& u) { return u.SetMixerChannelFaderLevel(0, 0, -kInf); }},
        RefusedCase{"PanNaN", [](TetrelUSB& u) { return u.SetMixerChannelPan(0, 0, kNaN); }},
        RefusedCase{"SoftLimitNullOutput", [](TetrelUSB& u) { return u.GetSoftLimit(0, nullptr); }},
        RefusedCase{"MeterNullOutput", [](TetrelUSB& u) { return u.GetMeterData(nullptr); }},
        RefusedCase{"ChangesNullOutput", [](TetrelUSB& u) { return u.GetHardwareChanges(nullptr); }},
        RefusedCase{"P2PNullOutput", [](TetrelUSB& u) { return u.ReadP2P(7, nullptr); }}),
    [](const auto& i) { return Name(i.param.name); });

// These getters send their request even without an output; they must not store through it.
TEST(TetrelNullOutput, SendsButNeverStores) {
    const std::vector<std::pair<const char*, std::function<bool(TetrelUSB&)>>> calls = {
        {"GetOutputTrim", [](TetrelUSB& u) { return u.GetOutputTrim(3, nullptr); }},
        {"GetOutputRoute", [](TetrelUSB& u) { return u.GetOutputRoute(_TetrelOutputPair(1), nullptr); }},
        {"GetTouchPadAssignment", [](TetrelUSB& u) { return u.GetTouchPadAssignment(_TetrelTouchPad(2), nullptr); }},
        {"GetEncoderPushAssignment", [](TetrelUSB& u) { return u.GetEncoderPushAssignment(nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        auto device = std::make_shared<FakeUsbDevice>();
        device->reply = {0x7f};
        TetrelUSB usb(device);
        EXPECT_TRUE(call(usb));
        ASSERT_EQ(device->log.size(), 1u);
        EXPECT_EQ(device->log[0].type, G);
    }
}

// --- Replies that fail: error, stall, short, unplugged ---

struct BadReply {
    const char* name;
    std::function<void(FakeUsbDevice&)> arrange;
};

void PrintTo(const BadReply& c, std::ostream* os) { *os << c.name; }

class TetrelBadReply : public ::testing::TestWithParam<BadReply> {};

TEST_P(TetrelBadReply, GettersFailAndLeaveOutputsAlone) {
    auto device = std::make_shared<FakeUsbDevice>();
    TetrelUSB usb(device);
    auto arm = [&] { GetParam().arrange(*device); };

    arm();
    bool flag = true;
    EXPECT_FALSE(usb.GetOutputMute(kTetrelMonitorOutputSpeaker, &flag));
    EXPECT_TRUE(flag);

    arm();
    double trim = 7.0;
    EXPECT_FALSE(usb.GetOutputTrim(0, &trim));
    EXPECT_EQ(trim, 7.0);

    arm();
    _TetrelMeters meters;
    meters.values[0] = 99;
    meters.values[29] = 98;
    EXPECT_FALSE(usb.GetMeterData(&meters));
    EXPECT_EQ(meters.values[0], 99u);
    EXPECT_EQ(meters.values[29], 98u);

    arm();
    _TetrelHardwareChanges changes;
    changes.state = 2;
    changes.changeMask = 0x55;
    EXPECT_FALSE(usb.GetHardwareChanges(&changes));
    EXPECT_EQ(changes.state, 2u);
    EXPECT_EQ(changes.changeMask, 0x55u);

    arm();
    unsigned long long id = 42;
    EXPECT_FALSE(usb.GetHardwareUniqueID(&id));
    EXPECT_EQ(id, 42u);

    arm();
    uint8_t label[20];
    std::memset(label, 'x', sizeof label);
    EXPECT_FALSE(usb.GetMixerChannelLabel(0, label));
    EXPECT_EQ(label[0], 'x');

    // A failed P2P read reads as 0, so the optical ports read as unlocked.
    arm();
    unsigned value = 0xFFFFFFFF;
    EXPECT_FALSE(usb.ReadP2P(7, &value));
    EXPECT_EQ(value, 0u);
    arm();
    EXPECT_FALSE(usb.ADATInputLocked(0));
    arm();
    EXPECT_FALSE(usb.ADATInputLocked(1));
}

INSTANTIATE_TEST_SUITE_P(
    Unit, TetrelBadReply,
    ::testing::Values(
        BadReply{"Stall", [](FakeUsbDevice& d) { d.results = {zarn::usb::kIOUSBPipeStalled}; }},
        BadReply{"Timeout", [](FakeUsbDevice& d) { d.results = {zarn::usb::kIOUSBTransactionTimeout}; }},
        BadReply{"EmptyReply", [](FakeUsbDevice& d) { d.reply = {}; d.onRequest = [](zarn::usb::DeviceRequest& r) { r.lenDone = 0; return 0; }; }},
        BadReply{"OneByteShort", [](FakeUsbDevice& d) {
                     d.onRequest = [](zarn::usb::DeviceRequest& r) {
                         std::memset(r.data, 0xEE, r.wLength);
                         r.lenDone = r.wLength > 1 ? r.wLength - 1u : 0u;
                         return 0;
                     };
                 }},
        BadReply{"Unplugged", [](FakeUsbDevice& d) { d.isAttached = false; }}),
    [](const auto& i) { return Name(i.param.name); });

TEST(TetrelADAT, PortBits) {
    struct Row {
        uint8_t low;
        bool port0, port1, port2;
    };
    for (const Row& row : {Row{0x00, false, false, false}, Row{0x01, true, false, false}, Row{0x10, false, true, false},
                           Row{0x11, true, true, false}}) {
        auto device = std::make_shared<FakeUsbDevice>();
        device->reply = {0, 0, 0, row.low};
        TetrelUSB usb(device);
        SCOPED_TRACE(int(row.low));
        EXPECT_EQ(usb.ADATInputLocked(0), row.port0);
        EXPECT_EQ(usb.ADATInputLocked(1), row.port1);
        EXPECT_EQ(usb.ADATInputLocked(2), row.port2);
        EXPECT_EQ(Describe(device->log.at(0)), Describe(Sent{G, 208, 0, 7, 4, {}}));
    }
}

// --- The vendor request's retry rule ---

TEST(XMOSRequest, SetRetriedUpTo100GetOnce) {
    struct Row {
        const char* name;
        int failures;
        bool isSet;
        bool want;
        size_t sent;
    };
    for (const Row& row : {Row{"SetSucceedsOnThird", 2, true, true, 3}, Row{"SetFailsAll", 100, true, false, 100},
                           Row{"SetFirstTime", 0, true, true, 1}, Row{"GetFailsOnce", 1, false, false, 1}}) {
        SCOPED_TRACE(row.name);
        auto device = std::make_shared<FakeUsbDevice>();
        for (int i = 0; i < row.failures; ++i) device->results.push_back(zarn::usb::kIOUSBPipeStalled);
        TetrelUSB usb(device);
        const bool got = row.isSet ? usb.SetIdentify(true) : [&] { bool v; return usb.GetLockHomeScreen(&v); }();
        EXPECT_EQ(got, row.want);
        EXPECT_EQ(device->log.size(), row.sent);
    }
}

TEST(XMOSRequest, NothingSentWithoutAnOpenUnit) {
    auto gone = std::make_shared<FakeUsbDevice>();
    gone->isAttached = false;   // left before the object was made: never open
    TetrelUSB fromGone(gone);
    EXPECT_FALSE(fromGone.IsOpen());
    EXPECT_FALSE(fromGone.SetIdentify(true));
    EXPECT_TRUE(gone->log.empty());

    TetrelUSB byLocation(0x14100000u);
    EXPECT_FALSE(byLocation.SetIdentify(true));
    bool v = false;
    EXPECT_FALSE(byLocation.GetLockHomeScreen(&v));
}

}  // namespace
