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

// Turns the case's C string into the std::string that googletest wants from a name generator. The
// name becomes part of the test's name, so case names must be unique within a suite and hold no
// spaces or dashes.
std::string Name(const char* n) { return n; }

class TetrelSet : public ::testing::TestWithParam<SetCase> {};

// The call's own result is only a success flag here, so the check of what was asked rests on the
// fake device's log. One call must leave exactly one entry there: a command that sent a second
// request would fail on the count even if its first request were right.
TEST_P(TetrelSet, SendsExactlyThisRequest) {
    auto device = std::make_shared<FakeUsbDevice>();
    TetrelUSB usb(device);
    ASSERT_TRUE(GetParam().call(usb));
    // Asserted rather than expected, because the comparison below indexes log[0], which must not
    // happen on an empty log.
    ASSERT_EQ(device->log.size(), 1u);
    EXPECT_EQ(Describe(device->log[0]), Describe(GetParam().want));
}

INSTANTIATE_TEST_SUITE_P(Commands, TetrelSet, ::testing::ValuesIn(SetCases()),
                         [](const auto& i) { return Name(i.param.name); });

// --- Getters: the request sent and the value decoded from the reply ---

class TetrelGet : public ::testing::TestWithParam<GetCase> {};

// Unlike the setters' calls, a getter case's call returns what was decoded, so it is compared with
// the expected value instead of being tested for true. The reply is put in place before the call,
// since the fake answers while the getter runs.
TEST_P(TetrelGet, SendsThisRequestAndDecodesTheReply) {
    auto device = std::make_shared<FakeUsbDevice>();
    device->reply = GetParam().reply;
    TetrelUSB usb(device);
    EXPECT_EQ(GetParam().call(usb), GetParam().decoded);
    ASSERT_EQ(device->log.size(), 1u);
    EXPECT_EQ(Describe(device->log[0]), Describe(GetParam().want));
}

INSTANTIATE_TEST_SUITE_P(Commands, TetrelGet, ::testing::ValuesIn(GetCases()),
                         [](const auto& i) { return Name(i.param.name); });

// --- Calls that must not reach the unit ---

struct RefusedCase {
    const char* name;
    std::function<bool(TetrelUSB&)> call;
};

// googletest finds this overload by argument-dependent lookup and uses it to print the parameter.
// Without it a failure would show the raw bytes of the struct, as std::function has no printed
// form.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class TetrelRefused : public ::testing::TestWithParam<RefusedCase> {};

// Both checks are needed. False alone could also come from a request that was sent and failed; the
// empty log shows that the arguments were turned down before any transfer.
TEST_P(TetrelRefused, ReturnsFalseAndSendsNothing) {
    auto device = std::make_shared<FakeUsbDevice>();
    TetrelUSB usb(device);
    EXPECT_FALSE(GetParam().call(usb));
    EXPECT_TRUE(device->log.empty());
}

// Non-finite levels need cases of their own: every ordered comparison with a NaN is false, so
// std::clamp hands a NaN back unchanged instead of bringing it into range.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Each case has one thing wrong with it, so that its refusal can be laid to that argument.
// Download65 passes a real buffer of 65 bytes, leaving only the length to object to, and
// FirmwareVersionNullOutput gives two good outputs and one null, which must be enough to refuse
// the call.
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
    // The counterpart of the null-output cases above: these four report success and do send their
    // request. There is no explicit check for a store, as a write through the null pointer would
    // crash the test.
    const std::vector<std::pair<const char*, std::function<bool(TetrelUSB&)>>> calls = {
        {"GetOutputTrim", [](TetrelUSB& u) { return u.GetOutputTrim(3, nullptr); }},
        {"GetOutputRoute", [](TetrelUSB& u) { return u.GetOutputRoute(_TetrelOutputPair(1), nullptr); }},
        {"GetTouchPadAssignment", [](TetrelUSB& u) { return u.GetTouchPadAssignment(_TetrelTouchPad(2), nullptr); }},
        {"GetEncoderPushAssignment", [](TetrelUSB& u) { return u.GetEncoderPushAssignment(nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // A new device for each call keeps the log to that call's request, so the count of 1 holds
        // in every round.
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
    // Sets up the fake so that the next request goes wrong. It is run again before each getter, so
    // it must work when repeated on the same device.
    std::function<void(FakeUsbDevice&)> arrange;
};

void PrintTo(const BadReply& c, std::ostream* os) { *os << c.name; }

class TetrelBadReply : public ::testing::TestWithParam<BadReply> {};

// Every output starts with a value that a wrong store would be likely to change, and is compared
// with it after the failed call. ReadP2P is the exception: it must overwrite its output with 0.
TEST_P(TetrelBadReply, GettersFailAndLeaveOutputsAlone) {
    auto device = std::make_shared<FakeUsbDevice>();
    TetrelUSB usb(device);
    // A queued result serves one request only, so the Stall and Timeout cases must be armed anew
    // before each getter. Without that, the second getter would meet no failure.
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
    // Two entries far apart are marked, so that a copy of just the received part of a short reply
    // shows up as well as a full one.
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
    // Fills the whole array, as the getter must not leave even an empty string behind when it
    // fails.
    std::memset(label, 'x', sizeof label);
    EXPECT_FALSE(usb.GetMixerChannelLabel(0, label));
    EXPECT_EQ(label[0], 'x');

    // A failed P2P read reads as 0, so the optical ports read as unlocked.
    arm();
    // Starts with all bits set, so the 0 expected below can only have been stored by the failed
    // call.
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
                     // Fills the whole buffer and reports success, but counts one byte less: a
                     // request for 4 bytes gets four times 0xEE and lenDone 3. Only a getter that
                     // compares lenDone with the length it needs will notice. The condition keeps
                     // a wLength of 0 from wrapping round to a huge count.
                     d.onRequest = [](zarn::usb::DeviceRequest& r) {
                         std::memset(r.data, 0xEE, r.wLength);
                         r.lenDone = r.wLength > 1 ? r.wLength - 1u : 0u;
                         return 0;
                     };
                 }},
        BadReply{"Unplugged", [](FakeUsbDevice& d) { d.isAttached = false; }}),
    [](const auto& i) { return Name(i.param.name); });

// The lock bits are in the fourth reply byte: 0x01 is port 0 and 0x10 is port 1, so 0x11 locks
// both. Port 2 must read as unlocked whatever the bits are.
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
        // Looks only at the first request, the one made for port 0. Using at() makes an empty log
        // throw instead of being read out of bounds.
        EXPECT_EQ(Describe(device->log.at(0)), Describe(Sent{G, 208, 0, 7, 4, {}}));
    }
}

// --- The vendor request's retry rule ---

TEST(XMOSRequest, SetRetriedUpTo100GetOnce) {
    // `failures` is the number of stalls queued before the call, and `sent` the number of requests
    // expected in the log. Two stalls and a set give 3 requests, the third succeeding; one stall
    // and a get give 1 request and false.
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
        // One queued stall is used up by each attempt. With exactly 100 of them, a 101st attempt
        // would succeed, and both the result and the count would give it away.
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

    // Made from a location rather than a device object, so there is no fake whose log could be
    // checked; the false results are all that can be seen here.
    TetrelUSB byLocation(0x14100000u);
    EXPECT_FALSE(byLocation.SetIdentify(true));
    bool v = false;
    EXPECT_FALSE(byLocation.GetLockHomeScreen(&v));
}

}  // namespace
