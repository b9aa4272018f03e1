// The command set against the simulated unit: the request log shows the same packets as the
// table, every parameter survives a set-then-get round trip, and bad replies are failures.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "daemon/usb/TetrelUSB.h"
#include "daemon/usb/USBStringDescriptor.h"
#include "daemon/usb/tests/TetrelUSBCases.h"
#include "platform/usb/sim/SimUsbBus.h"

using namespace usbtest;
using zarn::usb::sim::installSimUsbBus;
using zarn::usb::sim::SimUnit;
using zarn::usb::sim::SimUsbBus;

namespace {

// Wraps the table's C string as the std::string that gtest's name generators return. gtest accepts
// just letters, digits and underscores in these names and needs them unique within a suite, so the
// name of a new table row must follow that.
std::string Name(const char* n) { return n; }

// Members are built in declaration order, which matters here: unit and usb are both initialised
// from bus, so bus must stay first. The destructor body runs before the members are destroyed, so
// the process bus is cleared while usb, unit and bus still exist. Tests make this as a local, so
// settings, faults and log entries from one test don't reach the next.
struct SimFixture {
    std::shared_ptr<SimUsbBus> bus = installSimUsbBus(1);
    std::shared_ptr<SimUnit> unit = bus->unit(0);
    TetrelUSB usb{zarn::usb::UsbDeviceRef(bus->device(0))};
    ~SimFixture() { zarn::usb::setProcessUsbBus(nullptr); }
};

// Turns a log entry into the table's packet type so both can be compared as Describe text.
Sent FromLog(const zarn::usb::sim::LogEntry& e) {
    Sent s{e.bmRequestType, e.bRequest, e.wValue, e.wIndex, e.wLength, {}};
    // Bit 7 of bmRequestType is the USB direction bit, set when data flows from device to host.
    // For such a request the log's data is the unit's answer, not something the host sent, so it
    // is left out. For example 0x21 & 0x80 is 0 and the data is copied, while 0xA1 & 0x80 is 0x80
    // and data stays empty.
    if (!(e.bmRequestType & 0x80)) s.data = e.data;
    return s;
}

class TetrelSimWire : public ::testing::TestWithParam<SetCase> {};

// Whatever the unit answers (it stalls values out of its ranges), every attempt carries the packet.
TEST_P(TetrelSimWire, LogShowsTheTablePacket) {
    SimFixture sim;
    // The result is dropped on purpose, since a stalled set returns failure yet still leaves its
    // packets in the log.
    GetParam().call(sim.usb);
    const auto log = sim.unit->requestLog();
    // Without this check an empty log would skip the loop below and the test would pass having
    // compared nothing.
    ASSERT_FALSE(log.empty());
    for (const auto& e : log) EXPECT_EQ(Describe(FromLog(e)), Describe(GetParam().want));
}

INSTANTIATE_TEST_SUITE_P(Commands, TetrelSimWire, ::testing::ValuesIn(SetCases()),
                         [](const auto& i) { return Name(i.param.name); });

class TetrelSimGetWire : public ::testing::TestWithParam<GetCase> {};

// A get is sent once, with the table's packet, whether or not the unit accepts it.
TEST_P(TetrelSimGetWire, LogShowsTheTablePacket) {
    SimFixture sim;
    GetParam().call(sim.usb);
    const auto log = sim.unit->requestLog();
    // Has to be an ASSERT: it stops the test before log[0] is read from an empty log, and it also
    // catches a get that was repeated.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Describe(FromLog(log[0])), Describe(GetParam().want));
}

INSTANTIATE_TEST_SUITE_P(Commands, TetrelSimGetWire, ::testing::ValuesIn(GetCases()),
                         [](const auto& i) { return Name(i.param.name); });

// One row of the round-trip table. The getter folds its result and value into one string, so rows
// with bool, enum, double and text values share a single comparison, and a failed get shows up as
// a mismatch in the first field.
struct RoundTrip {
    const char* name;
    std::function<bool(TetrelUSB&)> set;
    std::function<std::string(TetrelUSB&)> get;   // "<result> <value>"
    std::string want;
};
// gtest finds this overload by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class TetrelSimRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TetrelSimRoundTrip, SetThenGet) {
    SimFixture sim;
    // Stops here if the set fails, because the value read afterwards would say nothing about the
    // round trip.
    ASSERT_TRUE(GetParam().set(sim.usb));
    EXPECT_EQ(GetParam().get(sim.usb), GetParam().want);
}

// The initialiser fills five bytes and the language zeroes the other fifteen. The Label row reads
// back into a zeroed 21-byte buffer, one more than the label's 20, so the text stays terminated
// even if a getter fills all 20.
const uint8_t kSnare[20] = {'S', 'n', 'a', 'r', 'e'};

// Each getter starts its local at a value other than the expected one, so a getter that reports
// success without writing its output fails. That is why OverHold, which expects 0, starts at 1.
// Enums and gains are cast to int to print as numbers, while Prefix passes the char itself and
// expects a letter. The last row sets Q before ResetAll, so reading A shows that the reset
// replaced a changed prefix and not that it was never touched.
INSTANTIATE_TEST_SUITE_P(
    Parameters, TetrelSimRoundTrip,
    ::testing::Values(
        RoundTrip{"SoftLimit", [](TetrelUSB& u) { return u.SetSoftLimit(1, true); },
                  [](TetrelUSB& u) { bool v = false; bool ok = u.GetSoftLimit(1, &v); return Out(ok, v); }, "1 1"},
        RoundTrip{"PhaseInvert", [](TetrelUSB& u) { return u.SetPhaseInvert(2, true); },
                  [](TetrelUSB& u) { bool v = false; bool ok = u.GetPhaseInvert(2, &v); return Out(ok, v); }, "1 1"},
        RoundTrip{"Phantom", [](TetrelUSB& u) { return u.SetPhantomPower(3, true); },
                  [](TetrelUSB& u) { bool v = false; bool ok = u.GetPhantomPower(3, &v); return Out(ok, v); }, "1 1"},
        RoundTrip{"InputType", [](TetrelUSB& u) { return u.SetInputType(0, kTetrelInputInst); },
                  [](TetrelUSB& u) { _TetrelInputAnalogReferenceLevel v{}; bool ok = u.GetInputType(0, &v); return Out(ok, int(v)); }, "1 3"},
        RoundTrip{"MicGain", [](TetrelUSB& u) { return u.SetMicInputGain(1, 30); },
                  [](TetrelUSB& u) { char v = 0; bool ok = u.GetMicInputGain(1, &v); return Out(ok, int(v)); }, "1 30"},
        RoundTrip{"InstrumentGain", [](TetrelUSB& u) { return u.SetInstrumentInputGain(2, 40); },
                  [](TetrelUSB& u) { char v = 0; bool ok = u.GetInstrumentInputGain(2, &v); return Out(ok, int(v)); }, "1 40"},
        RoundTrip{"MicGroup", [](TetrelUSB& u) { return u.SetMicGroup(3, 2); },
                  [](TetrelUSB& u) { char v = 0; bool ok = u.GetMicGroup(3, &v); return Out(ok, int(v)); }, "1 2"},
        RoundTrip{"Trim", [](TetrelUSB& u) { return u.SetOutputTrim(1, -3.0); },
                  [](TetrelUSB& u) { double v = 0; bool ok = u.GetOutputTrim(1, &v); return Out(ok, v); }, "1 -3"},
        RoundTrip{"Attenuation", [](TetrelUSB& u) { return u.SetOutputAttenuation(kTetrelMonitorOutputHeadphones, 33); },
                  [](TetrelUSB& u) { unsigned v = 0; bool ok = u.GetOutputAttenuation(kTetrelMonitorOutputHeadphones, &v); return Out(ok, v); }, "1 33"},
        RoundTrip{"OutputMute", [](TetrelUSB& u) { return u.SetOutputMute(kTetrelMonitorOutputSpeaker, true); },
                  [](TetrelUSB& u) { bool v = false; bool ok = u.GetOutputMute(kTetrelMonitorOutputSpeaker, &v); return Out(ok, v); }, "1 1"},
        RoundTrip{"OutputDim", [](TetrelUSB& u) { return u.SetOutputDim(kTetrelMonitorOutputHeadphones, true); },
                  [](TetrelUSB& u) { bool v = false; bool ok = u.GetOutputDim(kTetrelMonitorOutputHeadphones, &v); return Out(ok, v); }, "1 1"},
        RoundTrip{"SumToMono", [](TetrelUSB& u) { return u.SetOutputSumToMono(kTetrelMonitorOutputSpeaker, true); },
                  [](TetrelUSB& u) { bool v = false; bool ok = u.GetOutputSumToMono(kTetrelMonitorOutputSpeaker, &v); return Out(ok, v); }, "1 1"},
        RoundTrip{"SoftwareReturn", [](TetrelUSB& u) { return u.SetSoftwareReturn(1, _TetrelSoftwareReturnSource(2)); },
                  [](TetrelUSB& u) { _TetrelSoftwareReturnSource v{}; bool ok = u.GetSoftwareReturn(1, &v); return Out(ok, int(v)); }, "1 2"},
        RoundTrip{"MainOutputMode", [](TetrelUSB& u) { return u.SetMainOutputMode(kTetrelMainOutThreeSpeakerSets); },
                  [](TetrelUSB& u) { _TetrelMainOutChannelModes v{}; bool ok = u.GetMainOutputMode(&v); return Out(ok, int(v)); }, "1 3"},
        RoundTrip{"SpeakerSet", [](TetrelUSB& u) { return u.SetActiveSpeakerSet(2); },
                  [](TetrelUSB& u) { unsigned v = 0; bool ok = u.GetActiveSpeakerSet(&v); return Out(ok, v); }, "1 2"},
        RoundTrip{"MonitorOutput", [](TetrelUSB& u) { return u.SetMonitorOutput(kTetrelMonitorOutputHeadphones); },
                  [](TetrelUSB& u) { _TetrelMonitorOutput v{}; bool ok = u.GetMonitorOutput(&v); return Out(ok, int(v)); }, "1 1"},
        RoundTrip{"OutputRoute", [](TetrelUSB& u) { return u.SetOutputRoute(_TetrelOutputPair(2), kTetrelRouteMixer2); },
                  [](TetrelUSB& u) { _TetrelRouteSource v{}; bool ok = u.GetOutputRoute(_TetrelOutputPair(2), &v); return Out(ok, int(v)); }, "1 5"},
        RoundTrip{"ReferenceLevel", [](TetrelUSB& u) { return u.SetOutputReferenceLevel(4, kTetrelOutputMinus10dBV); },
                  [](TetrelUSB& u) { _TetrelOutputAnalogReferenceLevel v{}; bool ok = u.GetOutputReferenceLevel(4, &v); return Out(ok, int(v)); }, "1 1"},
        RoundTrip{"Fader", [](TetrelUSB& u) { return u.SetMixerChannelFaderLevel(1, 3, -12.0); },
                  [](TetrelUSB& u) { double v = 0; bool ok = u.GetMixerChannelFaderLevel(1, 3, &v); return Out(ok, v); }, "1 -12"},
        RoundTrip{"Pan", [](TetrelUSB& u) { return u.SetMixerChannelPan(0, 5, 0.5); },
                  [](TetrelUSB& u) { double v = 0; bool ok = u.GetMixerChannelPan(0, 5, &v); return Out(ok, v); }, "1 0.5"},
        RoundTrip{"Solo", [](TetrelUSB& u) { return u.SetMixerChannelSolo(1, 2, true); },
                  [](TetrelUSB& u) { bool v = false; bool ok = u.GetMixerChannelSolo(1, 2, &v); return Out(ok, v); }, "1 1"},
        RoundTrip{"MixerMute", [](TetrelUSB& u) { return u.SetMixerChannelMute(0, 14, true); },
                  [](TetrelUSB& u) { bool v = false; bool ok = u.GetMixerChannelMute(0, 14, &v); return Out(ok, v); }, "1 1"},
        RoundTrip{"Label", [](TetrelUSB& u) { return u.SetMixerChannelLabel(4, kSnare); },
                  [](TetrelUSB& u) { uint8_t l[21] = {}; bool ok = u.GetMixerChannelLabel(4, l); return Out(ok, (const char*)l); }, "1 Snare"},
        RoundTrip{"PeakHold", [](TetrelUSB& u) { return u.SetMeterPeakHold(_TetrelMeterPeakHold(2)); },
                  [](TetrelUSB& u) { _TetrelMeterPeakHold v{}; bool ok = u.GetMeterPeakHold(&v); return Out(ok, int(v)); }, "1 2"},
        RoundTrip{"OverHold", [](TetrelUSB& u) { return u.SetMeterOverHold(_TetrelMeterOverHold(0)); },
                  [](TetrelUSB& u) { _TetrelMeterOverHold v{1}; bool ok = u.GetMeterOverHold(&v); return Out(ok, int(v)); }, "1 0"},
        RoundTrip{"TouchPad", [](TetrelUSB& u) { return u.SetTouchPadAssignment(_TetrelTouchPad(1), _TetrelTouchButtonFunction(4)); },
                  [](TetrelUSB& u) { _TetrelTouchButtonFunction v{}; bool ok = u.GetTouchPadAssignment(_TetrelTouchPad(1), &v); return Out(ok, int(v)); }, "1 4"},
        RoundTrip{"LockHomeScreen", [](TetrelUSB& u) { return u.SetLockHomeScreen(true); },
                  [](TetrelUSB& u) { bool v = false; bool ok = u.GetLockHomeScreen(&v); return Out(ok, v); }, "1 1"},
        RoundTrip{"EncoderPush", [](TetrelUSB& u) { return u.SetEncoderPushAssignment(_TetrelEncoderPushFunction(5)); },
                  [](TetrelUSB& u) { _TetrelEncoderPushFunction v{}; bool ok = u.GetEncoderPushAssignment(&v); return Out(ok, int(v)); }, "1 5"},
        RoundTrip{"Prefix", [](TetrelUSB& u) { return u.SetDevicePrefix('C'); },
                  [](TetrelUSB& u) { char v = 0; bool ok = u.GetDevicePrefix(&v); return Out(ok, v); }, "1 C"},
        RoundTrip{"ResetAllGivesFactoryPrefix",
                  [](TetrelUSB& u) { return u.SetDevicePrefix('Q') && u.ResetAll(); },
                  [](TetrelUSB& u) { char v = 0; bool ok = u.GetDevicePrefix(&v); return Out(ok, v); }, "1 A"}),
    [](const auto& i) { return Name(i.param.name); });

TEST(TetrelSim, IdentityStatusAndFrontPanel) {
    SimFixture sim;
    uint8_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(sim.usb.GetFirmwareVersion(kTetrelVersionXMOS, &a, &b, &c));
    // The bytes are widened to int so that a mismatch prints numbers instead of characters.
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 2, 3}));
    unsigned long long id = 0;
    ASSERT_TRUE(sim.usb.GetHardwareUniqueID(&id));
    EXPECT_EQ(id, 0x0000000100000ABCull);
    EXPECT_TRUE(sim.usb.ADATInputLocked(0));
    EXPECT_TRUE(sim.usb.ADATInputLocked(1));

    // The mute and the rate are changed on the unit itself, not through usb, so the host can learn
    // of them just by asking.
    sim.unit->frontPanel().mute(zarn::usb::sim::Output::Main);
    sim.unit->setRate(3);
    _TetrelHardwareChanges changes;
    ASSERT_TRUE(sim.usb.GetHardwareChanges(&changes));
    EXPECT_EQ(changes.state, 2u);
    EXPECT_EQ(changes.sampleRate, 3u);
    // The whole mask is compared, so bit 6 (value 64) must be set and every other bit clear.
    EXPECT_EQ(changes.changeMask, 1u << 6);
    // This read overwrites the same struct, so the checks on the first answer have to come before
    // it. Nothing changes on the unit between the two reads, hence the empty mask.
    ASSERT_TRUE(sim.usb.GetHardwareChanges(&changes));   // read-to-clear
    EXPECT_EQ(changes.changeMask, 0u);

    // The two words differ in their high and low bytes, so a swapped byte order would show: 0x3FFF
    // would read as 0xFF3F and 0x4001 as 0x0140. Using two separate slots also catches a wrong
    // offset into the array.
    sim.unit->setMeterWord(0, 0x3FFF);
    sim.unit->setMeterWord(29, 0x4001);
    _TetrelMeters meters;
    ASSERT_TRUE(sim.usb.GetMeterData(&meters));
    EXPECT_EQ(meters.values[0], 0x3FFFu);
    EXPECT_EQ(meters.values[29], 0x4001u);

    ASSERT_TRUE(sim.usb.SetMixerCoefficients(1, 0, kGains));
    // Read from the unit's own state with the same pair of indexes as the set, so this checks what
    // arrived there and not what a getter reports.
    const auto coefficients = sim.unit->coefficients(1, 0);
    EXPECT_EQ(coefficients[0], 8192);
    EXPECT_EQ(coefficients[3], 0x2345);
}

// A unit that answers 2 for "on": soft limit, phase, phantom and sum read on only for 1; mute, dim,
// solo, mixer mute and lock read on for any non-zero byte.
TEST(TetrelSim, TwoReadRulesForBooleans) {
    SimFixture sim;
    // The options are read, changed in one field and written back, so the others keep their
    // values.
    auto options = sim.unit->options();
    options.trueAsTwo = true;
    sim.unit->setOptions(options);
    // Here get hands back the bool separately from its result, because a reply of 2 must count as
    // a successful read even where it decodes to false.
    struct Row {
        const char* name;
        std::function<bool(TetrelUSB&)> set;
        std::function<bool(TetrelUSB&, bool*)> get;
        bool want;
    };
    // Some lambdas below capture this local by reference, so rows must not outlive this function.
    const auto main = kTetrelMonitorOutputSpeaker;
    const std::vector<Row> rows = {
        {"SoftLimit", [](TetrelUSB& u) { return u.SetSoftLimit(0, true); }, [](TetrelUSB& u, bool* v) { return u.GetSoftLimit(0, v); }, false},
        {"Phase", [](TetrelUSB& u) { return u.SetPhaseInvert(1, true); }, [](TetrelUSB& u, bool* v) { return u.GetPhaseInvert(1, v); }, false},
        {"Phantom", [](TetrelUSB& u) { return u.SetPhantomPower(2, true); }, [](TetrelUSB& u, bool* v) { return u.GetPhantomPower(2, v); }, false},
        {"Sum", [&](TetrelUSB& u) { return u.SetOutputSumToMono(main, true); }, [&](TetrelUSB& u, bool* v) { return u.GetOutputSumToMono(main, v); }, false},
        {"Mute", [&](TetrelUSB& u) { return u.SetOutputMute(main, true); }, [&](TetrelUSB& u, bool* v) { return u.GetOutputMute(main, v); }, true},
        {"Dim", [&](TetrelUSB& u) { return u.SetOutputDim(main, true); }, [&](TetrelUSB& u, bool* v) { return u.GetOutputDim(main, v); }, true},
        {"Solo", [](TetrelUSB& u) { return u.SetMixerChannelSolo(1, 3, true); }, [](TetrelUSB& u, bool* v) { return u.GetMixerChannelSolo(1, 3, v); }, true},
        {"MixerMute", [](TetrelUSB& u) { return u.SetMixerChannelMute(0, 3, true); }, [](TetrelUSB& u, bool* v) { return u.GetMixerChannelMute(0, 3, v); }, true},
        {"Lock", [](TetrelUSB& u) { return u.SetLockHomeScreen(true); }, [](TetrelUSB& u, bool* v) { return u.GetLockHomeScreen(v); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.set(sim.usb));
        // Starts as the opposite of the expected value, so a getter that leaves it alone fails.
        // For Phase, which expects false, it starts true and the getter has to write false.
        bool on = !row.want;
        ASSERT_TRUE(row.get(sim.usb, &on));
        EXPECT_EQ(on, row.want);
        // Taken after the get, so the last entry is that get and its data is the unit's reply.
        const auto log = sim.unit->requestLog();
        // Shows that a 2 really came back. Without this, a false for SoftLimit or Sum could just
        // as well mean that the set never took effect.
        EXPECT_EQ(log.back().data, std::vector<uint8_t>{2}) << "the unit answered 2";
    }
}

TEST(TetrelSim, BadRepliesAreFailures) {
    SimFixture sim;
    sim.unit->shortReply(41, 3);
    _TetrelHardwareChanges changes;
    // A marker value: the failed get below must leave the caller's struct as it was.
    changes.changeMask = 0x77;
    EXPECT_FALSE(sim.usb.GetHardwareChanges(&changes));
    EXPECT_EQ(changes.changeMask, 0x77u);

    sim.unit->stallNext(20, 1);
    _TetrelMeters meters;
    EXPECT_FALSE(sim.usb.GetMeterData(&meters));

    // A set survives a few failed attempts.
    sim.unit->failNext(38, 3);
    // Three attempts fail and the fourth gets through, so the caller sees a plain success.
    EXPECT_TRUE(sim.usb.SetIdentify(true));
    // The log still holds the two failed gets above, one entry apiece because gets are not
    // retried, plus three failed and one good attempt of the set: 6 in total. A request added
    // earlier in this test changes this number.
    EXPECT_EQ(sim.unit->requestLog().size(), 2u + 4u);

    // Unplugged in the middle of a request: this and every later request fail, none hangs.
    sim.unit->unplugDuringNextTransfer();
    EXPECT_FALSE(sim.usb.SetIdentify(false));
    char prefix = 'x';
    EXPECT_FALSE(sim.usb.GetDevicePrefix(&prefix));
    // On failure this getter leaves the output as the caller set it.
    EXPECT_EQ(prefix, 'x');
    unsigned value = 5;
    EXPECT_FALSE(sim.usb.ReadP2P(7, &value));
    // ReadP2P behaves differently from GetDevicePrefix on failure: it overwrites the output with
    // 0, so the 5 does not survive.
    EXPECT_EQ(value, 0u);
}

// A set is retried when the unit refuses it, not when it lets the transfer run out its time: a
// hundred time-outs would hold the controller for minutes.
TEST(TetrelSim, ASetThatTimesOutIsNotSentAgain) {
    SimFixture sim;
    sim.unit->clearLog();
    sim.unit->delayNext(38, 6000);  // past the transfer's 5 s
    EXPECT_FALSE(sim.usb.SetIdentify(true));
    size_t sent = 0;
    // The comparison yields 0 or 1, so this counts the log entries for request 38.
    for (const auto& e : sim.unit->requestLog()) sent += e.bRequest == 38;
    // Counted before the second SetIdentify below, which would add an entry of its own.
    EXPECT_EQ(sent, 1u);
    // The delay was used up by the first transfer, and the earlier time-out leaves the connection
    // usable.
    EXPECT_TRUE(sim.usb.SetIdentify(true));  // the next set goes through
}

TEST(TetrelSim, StringDescriptorsAndTheirOddities) {
    SimFixture sim;
    OrvUSB::DeviceDescriptor d;
    // Type 1, index 0 is the standard device descriptor, 18 bytes long. The call returns the byte
    // count, and the string indexes used below come from this struct, so the test stops if it did
    // not arrive whole.
    ASSERT_EQ(sim.usb.GetDescriptor(1, 0, &d), 18);
    EXPECT_EQ(d.idVendor, 0x0B0F);
    EXPECT_EQ(d.idProduct, 0x2011);
    EXPECT_EQ(d.bcdDevice, 0x0123);
    std::string text;
    ASSERT_EQ(ReadUSBStringDescriptor(sim.usb, d.iProduct, &text), zarn::usb::kIOReturnSuccess);
    EXPECT_EQ(text, "Tetrel");
    ASSERT_EQ(ReadUSBStringDescriptor(sim.usb, d.iSerialNumber, &text), zarn::usb::kIOReturnSuccess);
    EXPECT_EQ(text, "SIM0001");

    // Each oddity decodes to at most the real text, within the bytes that arrived.
    for (uint8_t oddity : {1, 2, 3, 4}) {
        // Cast to int because a uint8_t would be traced as an unprintable character.
        SCOPED_TRACE(int(oddity));
        sim.unit->stringOddity(d.iProduct, oddity);
        // Set again on every pass, so text left by the previous oddity cannot be taken for this
        // one's result.
        text = "unchanged";
        const auto status = ReadUSBStringDescriptor(sim.usb, d.iProduct, &text);
        // Either outcome is accepted: a shortened text with success, or an error that leaves the
        // output alone.
        if (status == zarn::usb::kIOReturnSuccess) {
            // compare returns 0 when text is a prefix of the real name: Tet is matched against the
            // first three letters and passes, and so does an empty text. A longer text such as
            // TetrelX is matched against all six letters and fails.
            EXPECT_EQ(std::string("Tetrel").compare(0, text.size(), text), 0) << text;
            // Tetrel has six letters, so a successful read here must come out at least one letter
            // short. The full name would fail.
            EXPECT_LT(text.size(), 6u);
        } else {
            EXPECT_EQ(text, "unchanged");
        }
    }
}

}  // namespace
