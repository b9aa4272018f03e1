// The two-channel unit's command set: what goes on the wire for each operation (read back from
// the simulated bus's request log), what is refused without a request, and how replies are read.
#include <gtest/gtest.h>

#include <functional>

#include "daemon/usb/tests/FakeUsbDevice.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "tools/updater/BinorIIUSB.h"

using usbtest::FakeUsbDevice;
using zarn::usb::sim::LogEntry;
using zarn::usb::sim::SimUsbBus;

namespace {

// What a row expects of one control transfer: the setup packet's five fields, then the payload.
// Type 0x40 is a vendor request from host to device and 0xC0 a vendor request from device to host,
// which is how the loop below tells sets from gets.
struct Wire {
    uint8_t type;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
    std::vector<uint8_t> data;   // host-to-device bytes; not compared for gets
};

// Streamed into each field check, so that a mismatch prints the complete logged request and not
// just the one number that differs.
std::string Describe(const LogEntry& e) {
    return zarn::usb::sim::formatLogEntry(e);
}

// Each row runs one operation on the same open object and compares what the simulated unit logged
// with the expected request. The log is the evidence here; the operation's own result serves only
// to tell how many entries there should be.
TEST(BinorIIUSB, RequestsOnTheWire) {
    // These buffers are static so that the lambdas with an empty capture list can use them. Rows
    // that need the other locals capture by reference, which holds because the rows are run before
    // this function returns.
    static uint8_t screen[4] = {1, 2, 3, 4};
    static uint8_t readBack[3];
    // Two values are wider than 16 bits on purpose: only the low 16 bits go out, high byte first.
    // 0x12345 is sent as 23 45 and 0xABCD0102 as 01 02.
    const unsigned coefficients[4] = {0x12345, 0xFFFF, 0x0001, 0xABCD0102};
    struct Row {
        const char* name;
        std::function<bool(BinorIIUSB&)> op;
        Wire want;
    };
    const uint64_t id = 0x0102030405060708ull;
    // The unique ID is expected in the host's memory order, hence the memcpy. The session token
    // differs: 0xBEEF goes out high byte first, as BE EF, whatever the host.
    std::vector<uint8_t> idBytes(8);
    std::memcpy(idBytes.data(), &id, 8);
    // Numbering differs by command: SetPhaseInvert(2) puts 1 in the index field, while
    // SetMicInputGain(2) puts 2. An attenuation of 100 for a volume control is capped at 64, but
    // 70 for a numbered output passes unchanged. Routing values out of range are sent as 0 instead
    // of being refused. Screen rectangles travel as first and last corner, one byte per
    // coordinate: start 2,3 with size 10 by 4 ends at 2+10-1=11 and 3+4-1=6, so value 0x0203 and
    // index 0x0B06. The I2C register 0x1FF is cut to its low byte, 0xFF.
    const std::vector<Row> rows = {
        {"OutputAttenuation", [](BinorIIUSB& u) { return u.SetOutputAttenuation(4u, 70); }, {0x40, 51, 0, 4, 1, {70}}},
        {"ControlAttenuationCapped", [](BinorIIUSB& u) { return u.SetOutputAttenuation(_BinorIIVolumeControl(7), 100); },
         {0x40, 51, 0, 7, 1, {64}}},
        {"ControlAttenuation", [](BinorIIUSB& u) { return u.SetOutputAttenuation(_BinorIIVolumeControl(2), 30); },
         {0x40, 51, 0, 2, 1, {30}}},
        {"OutputMute", [](BinorIIUSB& u) { return u.SetOutputMute(1, 1); }, {0x40, 53, 0, 1, 1, {1}}},
        {"MicGain", [](BinorIIUSB& u) { return u.SetMicInputGain(2, 40); }, {0x40, 52, 0, 2, 1, {40}}},
        {"InstrumentGain", [](BinorIIUSB& u) { return u.SetInstrumentInputGain(0, 12); }, {0x40, 62, 0, 0, 1, {12}}},
        {"MixerCoefficients", [&](BinorIIUSB& u) { return u.SetMixerCoefficients(1, coefficients); },
         {0x40, 16, 0, 1, 8, {0x23, 0x45, 0xFF, 0xFF, 0x00, 0x01, 0x01, 0x02}}},
        {"MixerInputRouting", [](BinorIIUSB& u) { return u.SetMixerInputRouting(2); }, {0x40, 54, 0, 0, 1, {2}}},
        {"MixerInputRoutingOutOfRange", [](BinorIIUSB& u) { return u.SetMixerInputRouting(3); }, {0x40, 54, 0, 0, 1, {0}}},
        {"OutputRouting", [](BinorIIUSB& u) { return u.SetOutputRouting(3, 2); }, {0x40, 55, 0, 0, 1, {0x32}}},
        {"OutputRoutingOutOfRange", [](BinorIIUSB& u) { return u.SetOutputRouting(4, 9); }, {0x40, 55, 0, 0, 1, {0}}},
        {"SumToMono", [](BinorIIUSB& u) { return u.SetMonitorSumToMono(1, 1); }, {0x40, 56, 0, 0, 1, {0x11}}},
        {"PhaseInvert", [](BinorIIUSB& u) { return u.SetPhaseInvert(2, true); }, {0x40, 19, 0, 1, 1, {1}}},
        {"SoftLimit", [](BinorIIUSB& u) { return u.SetSoftLimit(1, true); }, {0x40, 17, 0, 0, 1, {1}}},
        {"Phantom", [](BinorIIUSB& u) { return u.SetPhantomPower(2, false); }, {0x40, 21, 0, 1, 1, {0}}},
        {"InputType", [](BinorIIUSB& u) { return u.SetInputType(1, 3); }, {0x40, 22, 0, 0, 1, {3}}},
        {"OutputReferenceLevel", [](BinorIIUSB& u) { return u.SetOutputReferenceLevel(2, 1); }, {0x40, 24, 0, 1, 1, {1}}},
        {"PeakHold", [](BinorIIUSB& u) { return u.SetMeterPeakHold(2); }, {0x40, 31, 0, 0, 1, {2}}},
        {"OverHold", [](BinorIIUSB& u) { return u.SetMeterOverHold(3); }, {0x40, 32, 0, 0, 1, {3}}},
        {"MeterEnable", [](BinorIIUSB& u) { return u.SetMeterEnable(true); }, {0x40, 37, 0, 0, 1, {1}}},
        {"Identify", [](BinorIIUSB& u) { return u.SetIdentify(true); }, {0x40, 38, 0, 0, 1, {1}}},
        {"ClearMeters", [](BinorIIUSB& u) { return u.ClearMeters(); }, {0x40, 39, 0, 0, 1, {1}}},
        {"MeterDisplayMode", [](BinorIIUSB& u) { return u.SetMeterDisplayMode(2, 5); }, {0x40, 42, 0, 0, 2, {2, 5}}},
        {"MeterUpdateLimit", [](BinorIIUSB& u) { return u.SetMeterUpdateLimit(9); }, {0x40, 43, 0, 0, 1, {9}}},
        {"CapSenseThreshold", [](BinorIIUSB& u) { return u.SetCapSenseThreshold(77); }, {0x40, 57, 0, 0, 1, {77}}},
        {"SuspendEvent", [](BinorIIUSB& u) { return u.SetSuspendEvent(0x0102); }, {0x40, 59, 0x0102, 0, 0, {}}},
        {"HardwareMute", [](BinorIIUSB& u) { return u.SetHardwareMute(true); }, {0x40, 61, 0, 0, 1, {1}}},
        {"SetSessionToken", [](BinorIIUSB& u) { return u.SetSessionToken(0xBEEF); }, {0x40, 63, 0, 0, 2, {0xBE, 0xEF}}},
        {"GetSessionToken", [](BinorIIUSB& u) { uint16_t t; return u.GetSessionToken(&t); }, {0xC0, 63, 0, 0, 2, {}}},
        {"GlobalDACMute", [](BinorIIUSB& u) { return u.SetGlobalDACMute(true); }, {0x40, 171, 0, 0, 1, {1}}},
        {"LocalControl", [](BinorIIUSB& u) { return u.SetLocalControlEnable(false); }, {0x40, 173, 0, 0, 1, {0}}},
        {"SetUniqueID", [&](BinorIIUSB& u) { return u.SetHardwareUniqueID(id); }, {0x40, 50, 0, 0, 8, idBytes}},
        {"GetUniqueID", [](BinorIIUSB& u) { uint64_t v; return u.GetHardwareUniqueID(&v); }, {0xC0, 49, 0, 0, 8, {}}},
        {"VersionInfo", [](BinorIIUSB& u) { uint8_t v[3]; return u.GetVersionInfo(1, v); }, {0xC0, 40, 0, 1, 3, {}}},
        {"MeterData", [](BinorIIUSB& u) { uint16_t v[10]; return u.GetMeterData(v); }, {0xC0, 20, 0, 0, 20, {}}},
        {"HardwareChanges", [](BinorIIUSB& u) { _BinorIIHardwareChanges c; return u.GetHardwareChanges(&c); },
         {0xC0, 41, 0, 0, 29, {}}},
        {"UserInputChanges", [](BinorIIUSB& u) { _BinorIIUserInputChanges c; return u.GetUserInputChanges(&c); },
         {0xC0, 48, 0, 0, 5, {}}},
        {"ExternalPower", [](BinorIIUSB& u) { bool b; return u.GetExternalPowerActive(&b); }, {0xC0, 58, 0, 0, 1, {}}},
        {"CurrentDraw", [](BinorIIUSB& u) { double a; return u.GetCurrentDraw(&a); }, {0xC0, 64, 0, 0, 2, {}}},
        {"EncoderHold", [](BinorIIUSB& u) { bool b; return u.GetEncoderPressHoldState(&b); }, {0xC0, 65, 0, 0, 1, {}}},
        {"ScreenStart", [](BinorIIUSB& u) { return u.SendScreenDataStart(2, 3, 10, 4, 4, screen); },
         {0x40, 33, 0x0203, 0x0B06, 4, {1, 2, 3, 4}}},
        {"ScreenData", [](BinorIIUSB& u) { return u.SendScreenData(3, screen); }, {0x40, 34, 0, 0, 3, {1, 2, 3}}},
        {"ScreenFill", [](BinorIIUSB& u) { return u.SendScreenFill(0, 0, 128, 64, 0xF800); },
         {0x40, 35, 0x0000, 0x7F3F, 2, {0xF8, 0x00}}},
        {"DebugPin", [](BinorIIUSB& u) { return u.SetDebugHardwarePinState(5, true); }, {0x40, 161, 0, 5, 1, {1}}},
        {"I2cWrite", [](BinorIIUSB& u) { return u.DebugI2cWrite(1, 0x50, 0x10, 0x99); },
         {0x40, 162, 0x0150, 0, 2, {0x10, 0x99}}},
        {"I2cRead", [](BinorIIUSB& u) { return u.DebugI2cRead(2, 0x51, 0x1FF, 3, readBack); },
         {0xC0, 162, 0x0251, 0x00FF, 3, {}}},
        {"UserInputPoll", [](BinorIIUSB& u) { return u.DebugEnableUserInputPoll(true); }, {0x40, 165, 0, 0, 1, {1}}},
        {"ResetFromDFUOld", [](BinorIIUSB& u) { return u.ResetFromDFU_v0_1_31_AndOlder(); }, {0x40, 167, 0, 2, 1, {0}}},
        {"CapSenseInit", [](BinorIIUSB& u) { return u.DebugCapSenseInit(1, 2, 3, 4); }, {0x40, 178, 0, 0, 4, {1, 2, 3, 4}}},
        {"CapSenseError", [](BinorIIUSB& u) { unsigned a, b; return u.DebugGetCapSenseError(&a, &b); },
         {0xC0, 180, 0, 0, 2, {}}},
    };
    SimUsbBus bus(1);
    BinorIIUSB usb(std::static_pointer_cast<zarn::usb::UsbDevice>(bus.device(0)));
    // All the rows share this object, so a failed open ends the test here instead of showing up as
    // a failure in every row.
    ASSERT_TRUE(usb.IsOpen());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops what opening the unit or the previous row logged; the count below must cover this
        // row's requests alone.
        bus.unit(0)->clearLog();
        // Not asserted to be true: the simulated unit may refuse a set, and the request it was
        // sent is still worth checking.
        const bool ok = row.op(usb);
        const auto log = bus.unit(0)->requestLog();
        // Without this a refused set that sent nothing would pass: the count check would compare
        // false with false, and the loop would have no entry to look at.
        ASSERT_FALSE(log.empty());
        // One request; a set the unit refused is the same request again (its retries), a get is sent once.
        const bool isGet = row.want.type == 0xC0;
        // The equality works both ways. A set that succeeded must have logged exactly one request,
        // and a set that failed must not have, so a failure with a single entry is an error too.
        EXPECT_EQ(log.size() == 1, ok || isGet) << log.size();
        // Retries are compared as strictly as the first attempt, so a repeat with altered fields
        // or payload fails.
        for (const LogEntry& e : log) {
            EXPECT_EQ(e.bmRequestType, row.want.type) << Describe(e);
            EXPECT_EQ(e.bRequest, row.want.request) << Describe(e);
            EXPECT_EQ(e.wValue, row.want.value) << Describe(e);
            EXPECT_EQ(e.wIndex, row.want.index) << Describe(e);
            EXPECT_EQ(e.wLength, row.want.length) << Describe(e);
            if (!isGet) {
                EXPECT_EQ(e.data, row.want.data) << Describe(e);
            }
        }
    }
}

// The counterpart of the test above: arguments that must be turned down before any transfer is
// made.
TEST(BinorIIUSB, OutOfRangeSendsNothing) {
    const unsigned words[4] = {};
    static uint8_t buffer[4];
    // Several rows sit just past an accepted value: channel 0 or 3 where channels count from 1 to
    // 2, output 5 where 4 is accepted, mixer 2 where 1 is. A mono flag of 16 does not fit the four
    // bits it is packed into, and a fill from 200 with a width of 100 would end at 299, beyond
    // what one byte can carry.
    const std::vector<std::pair<const char*, std::function<bool(BinorIIUSB&)>>> rows = {
        {"PhaseInvert0", [](BinorIIUSB& u) { return u.SetPhaseInvert(0, true); }},
        {"PhaseInvert3", [](BinorIIUSB& u) { return u.SetPhaseInvert(3, true); }},
        {"SoftLimit0", [](BinorIIUSB& u) { return u.SetSoftLimit(0, true); }},
        {"Phantom3", [](BinorIIUSB& u) { return u.SetPhantomPower(3, true); }},
        {"InputType3", [](BinorIIUSB& u) { return u.SetInputType(3, 1); }},
        {"ReferenceLevel0", [](BinorIIUSB& u) { return u.SetOutputReferenceLevel(0, 1); }},
        {"Output5", [](BinorIIUSB& u) { return u.SetOutputAttenuation(5u, 1); }},
        {"Mute5", [](BinorIIUSB& u) { return u.SetOutputMute(5, 1); }},
        {"MicGain3", [](BinorIIUSB& u) { return u.SetMicInputGain(3, 1); }},
        {"InstGain3", [](BinorIIUSB& u) { return u.SetInstrumentInputGain(3, 1); }},
        {"Mixer2", [&](BinorIIUSB& u) { return u.SetMixerCoefficients(2, words); }},
        {"NoWords", [](BinorIIUSB& u) { return u.SetMixerCoefficients(0, nullptr); }},
        {"SumNibbleTooWide", [](BinorIIUSB& u) { return u.SetMonitorSumToMono(16, 0); }},
        {"EmptyScreenRect", [](BinorIIUSB& u) { return u.SendScreenDataStart(0, 0, 0, 4, 4, buffer); }},
        {"ScreenRectTooFar", [](BinorIIUSB& u) { return u.SendScreenFill(200, 0, 100, 1, 0); }},
        {"I2cReadNothing", [](BinorIIUSB& u) { return u.DebugI2cRead(0, 1, 2, 0, buffer); }},
        {"NullOutput", [](BinorIIUSB& u) { return u.GetCurrentDraw(nullptr); }},
    };
    SimUsbBus bus(1);
    BinorIIUSB usb(std::static_pointer_cast<zarn::usb::UsbDevice>(bus.device(0)));
    for (const auto& [name, op] : rows) {
        SCOPED_TRACE(name);
        bus.unit(0)->clearLog();
        EXPECT_FALSE(op(usb));
        // The false result alone would not do, since a set the unit refuses also returns false;
        // the empty log shows that the arguments were rejected on the host.
        EXPECT_TRUE(bus.unit(0)->requestLog().empty());
    }
}

// Here the fake device hands back scripted bytes, and the test checks how each getter decodes
// them. A reply stays in place until it is replaced, so one can serve several getters in a row.
TEST(BinorIIUSB, RepliesAreRead) {
    auto dev = std::make_shared<FakeUsbDevice>();
    dev->vid = BinorIIUSB::kBinorVendorID;
    dev->pid = BinorIIUSB::kProductID;
    BinorIIUSB usb(std::static_pointer_cast<zarn::usb::UsbDevice>(dev));

    // The 29 bytes are six one-byte change fields, ten 16-bit levels with the high byte first, one
    // flag byte and a final 16-bit value. Level 0 is at offset 6, level 9 at 24 (FF FE), the flag
    // at 26 and the value at 27.
    dev->reply = {1, 2, 3, 4, 5, 6, 0x00, 0x10, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 7, 0xAB, 0xCD};
    _BinorIIHardwareChanges changes;
    ASSERT_TRUE(usb.GetHardwareChanges(&changes));
    EXPECT_EQ(std::vector<uint32_t>(changes.changes, changes.changes + 6), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(changes.levels[0], 0x0010);
    EXPECT_EQ(changes.levels[1], 0x1234);
    EXPECT_EQ(changes.levels[9], 0xFFFE);
    // The flag byte is 7: anything but zero counts as set, not just 1.
    EXPECT_TRUE(changes.flag);
    EXPECT_EQ(changes.value, 0xABCD);

    dev->reply = {9, 8, 7, 6, 5};
    _BinorIIUserInputChanges input;
    ASSERT_TRUE(usb.GetUserInputChanges(&input));
    EXPECT_EQ(std::vector<uint32_t>(input.fields, input.fields + 5), (std::vector<uint32_t>{9, 8, 7, 6, 5}));

    // The same two bytes are read three ways: as the 16-bit number 256 times 0.04 for the current,
    // as the token 0x0100, and as two separate one-byte values, 1 and 0.
    dev->reply = {0x01, 0x00};
    double amps = 0;
    ASSERT_TRUE(usb.GetCurrentDraw(&amps));
    EXPECT_DOUBLE_EQ(amps, 256 * 0.04);
    uint16_t token = 0;
    ASSERT_TRUE(usb.GetSessionToken(&token));
    EXPECT_EQ(token, 0x0100);
    unsigned a = 0, b = 0;
    ASSERT_TRUE(usb.DebugGetCapSenseError(&a, &b));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 0u);

    dev->reply = {2};
    bool on = false;
    ASSERT_TRUE(usb.GetExternalPowerActive(&on));
    EXPECT_TRUE(on);
    dev->reply = {0};
    // Preset to true so that the false below can only have come from the reply.
    on = true;
    ASSERT_TRUE(usb.GetEncoderPressHoldState(&on));
    EXPECT_FALSE(on);

    dev->reply = {1, 2, 3, 4, 5, 6, 7, 8};
    uint64_t id = 0;
    ASSERT_TRUE(usb.GetHardwareUniqueID(&id));
    // The expectation is built by memcpy, as in the wire test, because the ID's bytes are taken in
    // memory order and not swapped.
    uint64_t want;
    std::memcpy(&want, dev->reply.data(), 8);
    EXPECT_EQ(id, want);

    // A short reply fails and leaves the output as it was.
    dev->reply = {0x12};
    // A marker that the earlier reply and the single byte 0x12 could not produce, so a partial
    // store would be noticed.
    token = 0x5555;
    EXPECT_FALSE(usb.GetSessionToken(&token));
    EXPECT_EQ(token, 0x5555);
    uint8_t version[3] = {9, 9, 9};
    // Two of the three bytes arrive; had they been copied before the length was checked,
    // version[0] would be 1.
    dev->reply = {1, 2};
    EXPECT_FALSE(usb.GetVersionInfo(0, version));
    EXPECT_EQ(version[0], 9);
}

// A tiny bus of scripted units, for the listing.
class FakeBus : public zarn::usb::UsbBus {
public:
    // Returned in the order added, so the test decides the order in which the bus reports its
    // units.
    std::vector<zarn::usb::UsbDeviceRef> units;
    std::vector<zarn::usb::UsbDeviceRef> enumerate() override { return units; }
    // The arrival and removal callbacks are dropped: units on this bus do not come or go, and the
    // fixed id needs no bookkeeping.
    WatchId watch(zarn::RunLoop&, const zarn::usb::UsbMatch&, ArrivalFn, RemovalFn) override { return 1; }
    void unwatch(WatchId) override {}
};

// Listing filters by vendor and product and groups by product: units with product 0x0007 come
// first, in bus order, followed by those with 0x8007.
TEST(BinorIIUSB, ListsBothProductsInOrder) {
    auto bus = std::make_shared<FakeBus>();
    auto add = [&](uint16_t vid, uint16_t pid, uint32_t location) {
        auto d = std::make_shared<FakeUsbDevice>();
        d->vid = vid;
        d->pid = pid;
        d->location = location;
        bus->units.push_back(d);
    };
    // The 0x8007 unit is added first but expected last, so a listing that merely kept the bus
    // order would fail.
    add(0x0C60, 0x8007, 0x100);
    add(0x0B0F, 0x0007, 0x200);   // another maker's product 7
    add(0x0C60, 0x0007, 0x300);
    add(0x0C60, 0x0008, 0x400);
    add(0x0C60, 0x0007, 0x500);
    // The bus is installed for the whole process, which is how the static listing call and the
    // object built from a location alone find these units.
    zarn::usb::setProcessUsbBus(bus);
    unsigned ids[20] = {};
    unsigned count = 0;
    ASSERT_TRUE(BinorIIUSB::detectDeviceLocationIDs(ids, &count));
    EXPECT_EQ(std::vector<unsigned>(ids, ids + count), (std::vector<unsigned>{0x300, 0x500, 0x100}));
    // The third argument limits how many locations are stored: three units match, two are
    // reported, and the call still succeeds.
    ASSERT_TRUE(BinorIIUSB::detectDeviceLocationIDs(ids, &count, 2));
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(BinorIIUSB::detectDeviceLocationIDs(nullptr, &count));

    BinorIIUSB unit(0x100u);
    EXPECT_FALSE(unit.init(0));   // product 7 is not at that location
    // The same object can be tried again after a failed init; naming the other product finds the
    // unit at 0x100.
    EXPECT_TRUE(unit.init(BinorIIUSB::kProductIDAlt, 0));
    // Uninstalls the fake so that later tests in this process do not list its units.
    zarn::usb::setProcessUsbBus(nullptr);
}

}  // namespace
