// The simulated unit's model: standard and vendor requests, checks, change record, meters, screen,
// faults, update mode and re-enumeration.
#include "platform/usb/sim/SimUnit.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/usb/sim/SimRequests.h"

using namespace zarn::usb;
using namespace zarn::usb::sim;

namespace {

struct Result {
    IOReturn rc;
    std::vector<uint8_t> data;
};

// Runs one transfer. For a read, `data` is replaced by `length` bytes, and the result holds the
// part that arrived, or nothing after a failure. For a write, the size of `data` is the length and
// `length` is ignored. Generation 0 addresses whichever attachment is current; a real generation
// ties the call to that attachment.
Result xfer(SimUnit& u, uint8_t type, uint8_t req, uint16_t value, uint16_t index, std::vector<uint8_t> data,
            uint16_t length = 0xFFFF, uint64_t gen = 0) {
    DeviceRequest r;
    r.bmRequestType = type;
    r.bRequest = req;
    r.wValue = value;
    r.wIndex = index;
    const bool in = type & 0x80;
    // The filler shows up in comparisons if the unit counts a byte as sent without writing it.
    if (in) data.assign(length, 0xEE);
    r.wLength = uint16_t(data.size());
    r.data = data.empty() ? nullptr : data.data();
    Result res{u.transfer(gen, r), {}};
    if (in && res.rc == kIOReturnSuccess) res.data.assign(data.begin(), data.begin() + r.lenDone);
    return res;
}
// 0x40 is a vendor request to the device, host to device; get() uses 0xC0, the same with the
// direction bit set.
Result set(SimUnit& u, uint8_t req, uint16_t value, uint16_t index, std::vector<uint8_t> data) {
    return xfer(u, 0x40, req, value, index, std::move(data));
}
Result get(SimUnit& u, uint8_t req, uint16_t value, uint16_t index, uint16_t length) {
    return xfer(u, 0xC0, req, value, index, {}, length);
}

// Records attach events and lets a test wait for them.
struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<bool, AttachInfo>> list;
    // The listener is also told of an attachment that already exists, which is why tests wait for
    // one event right after this call.
    void attach(SimUnit& u) {
        u.setAttachListener([this](bool arrived, const AttachInfo& i) {
            std::lock_guard lk(m);
            list.emplace_back(arrived, i);
            cv.notify_all();
        });
    }
    // `n` is the total since attach(), not the number of new events, so an event that came before
    // the call counts. Tests therefore take the list's size before an action and wait for that
    // size plus the events they expect.
    bool waitFor(size_t n) {
        std::unique_lock lk(m);
        return cv.wait_for(lk, std::chrono::seconds(5), [&] { return list.size() >= n; });
    }
    // A copy taken under the lock, so a test can index it while the listener adds more.
    std::vector<std::pair<bool, AttachInfo>> snapshot() {
        std::lock_guard lk(m);
        return list;
    }
};

// Skips the length and type bytes and keeps the low byte of each little-endian unit, which is
// enough for ASCII. A 14-byte descriptor gives the six letters of "Tetrel"; an odd last byte is
// ignored.
std::string utf16(const std::vector<uint8_t>& d) {
    std::string s;
    for (size_t i = 2; i + 1 < d.size(); i += 2) s += char(d[i]);
    return s;
}

}  // namespace

TEST(SimUnitStandard, DescriptorsAndStrings) {
    SimUnit u;
    // Standard GET_DESCRIPTOR: the high byte of wValue is the type, the low byte the index. 0x0100
    // is the device descriptor and 0x0302 is string 2.
    auto dev = xfer(u, 0x80, 6, 0x0100, 0, {}, 18);
    ASSERT_EQ(dev.rc, kIOReturnSuccess);
    ASSERT_EQ(dev.data.size(), 18u);
    // The descriptor's words are little-endian: vendor at byte 8, product at 10, release at 12.
    // Bytes 15 and 16 are the indexes of the product and serial strings, which the reads below
    // use.
    EXPECT_EQ(dev.data[8] | dev.data[9] << 8, 0x0B0F);
    EXPECT_EQ(dev.data[10] | dev.data[11] << 8, 0x2011);
    EXPECT_EQ(dev.data[12] | dev.data[13] << 8, 0x0123);
    EXPECT_EQ(dev.data[15], 2);
    EXPECT_EQ(dev.data[16], 3);
    EXPECT_EQ(utf16(xfer(u, 0x80, 6, 0x0302, 1033, {}, 256).data), "Tetrel");
    EXPECT_EQ(utf16(xfer(u, 0x80, 6, 0x0303, 1033, {}, 256).data), "SIM0001");
    // String 0 lists the languages: length 4, type 3, then 0x0409, which is the 1033 passed as
    // wIndex for the other strings.
    EXPECT_EQ(xfer(u, 0x80, 6, 0x0300, 0, {}, 256).data, (std::vector<uint8_t>{4, 3, 0x09, 0x04}));

    // A unit without a serial has iSerialNumber 0 (after it re-attaches) and no string 3.
    Identity id;
    id.serial = "";
    u.setIdentity(id);
    u.unplug();
    u.plug();
    EXPECT_EQ(xfer(u, 0x80, 6, 0x0100, 0, {}, 18).data[16], 0);
    EXPECT_EQ(xfer(u, 0x80, 6, 0x0303, 1033, {}, 256).rc, kIOUSBPipeStalled);

    auto cfg = xfer(u, 0x80, 6, 0x0200, 0, {}, 256);
    ASSERT_EQ(cfg.rc, kIOReturnSuccess);
    // The configuration states its total length, interfaces and endpoints included. Asking for 256
    // leaves room for all of it, so the stated and received sizes have to agree.
    EXPECT_EQ(size_t(cfg.data[2] | cfg.data[3] << 8), cfg.data.size());
    EXPECT_EQ(cfg.data[4], 4);   // four interfaces in run mode
}

TEST(SimUnitStandard, StringOddities) {
    struct Case { const char* name; uint8_t oddity; uint8_t bLength; size_t bytes; };
    // A string descriptor takes 2 bytes plus 2 per character, so "Tetrel" needs 14. Oddities 1 to
    // 3 send all 14 bytes with a wrong length byte; oddity 4 states 14 and sends 7.
    const Case cases[] = {
        {"Normal", 0, 14, 14}, {"LengthZero", 1, 0, 14}, {"LengthOne", 2, 1, 14},
        {"OddLength", 3, 13, 14}, {"ShorterThanLength", 4, 14, 7},
    };
    for (const auto& c : cases) {
        SimUnit u;
        u.stringOddity(2, c.oddity);
        auto r = xfer(u, 0x80, 6, 0x0302, 1033, {}, 256);
        ASSERT_EQ(r.rc, kIOReturnSuccess) << c.name;
        EXPECT_EQ(r.data[0], c.bLength) << c.name;
        EXPECT_EQ(r.data.size(), c.bytes) << c.name;
    }
}

TEST(SimUnitStandard, ConfigurationAndOpen) {
    SimUnit u;
    Options o;
    o.configZeroUntilSet = true;
    u.setOptions(o);
    // The unit is attached anew so that it starts out with the option in force.
    u.unplug();
    u.plug();
    // 9 is neither of the expected answers, so a call that succeeds without writing `v` is
    // noticed.
    uint8_t v = 9;
    ASSERT_EQ(u.getConfiguration(0, &v), kIOReturnSuccess);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(u.setConfiguration(0, 1), kIOReturnSuccess);
    ASSERT_EQ(u.getConfiguration(0, &v), kIOReturnSuccess);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(u.setConfiguration(0, 2), kIOUSBPipeStalled);

    u.setHeld(true);
    // The second argument asks to seize the device, which succeeds even while it is held.
    EXPECT_EQ(u.open(0, false), kIOReturnExclusiveAccess);
    EXPECT_EQ(u.open(0, true), kIOReturnSuccess);
}

// Every byte parameter: round trip, value at the limit, one past it, index at the limit and past it.
struct ParamCase {
    const char* name;
    uint8_t code;
    uint16_t value, index;
    // A value the unit accepts. Where the parameter has a range this is its upper limit, so that
    // `bad` can be one past it.
    uint8_t good;
    std::optional<uint8_t> bad;   // a value that stalls
    uint16_t badIndex;            // an index that stalls (in wIndex, or wValue for mixers)
    bool badInValue = false;
};

class SimUnitParams : public ::testing::TestWithParam<ParamCase> {};

TEST_P(SimUnitParams, RoundTripAndLimits) {
    const auto& c = GetParam();
    SimUnit u;
    ASSERT_EQ(set(u, c.code, c.value, c.index, {c.good}).rc, kIOReturnSuccess);
    auto r = get(u, c.code, c.value, c.index, 1);
    ASSERT_EQ(r.rc, kIOReturnSuccess);
    EXPECT_EQ(r.data, std::vector<uint8_t>{c.good});
    // Some parameters have no stalling value in the table; for those the index and length checks
    // still run.
    if (c.bad) {
        EXPECT_EQ(set(u, c.code, c.value, c.index, {*c.bad}).rc, kIOUSBPipeStalled);
        EXPECT_EQ(get(u, c.code, c.value, c.index, 1).data, std::vector<uint8_t>{c.good}) << "a stalled set changed the state";
    }
    // Replaces just one of the two numbers. MicGainAt75 tries value 0 with index 4, while
    // MuteMixer2 tries value 2 with its valid index 3, so the stall can only come from the number
    // replaced.
    const uint16_t v = c.badInValue ? c.badIndex : c.value;
    const uint16_t i = c.badInValue ? c.index : c.badIndex;
    EXPECT_EQ(set(u, c.code, v, i, {c.good}).rc, kIOUSBPipeStalled);
    EXPECT_EQ(get(u, c.code, v, i, 1).rc, kIOUSBPipeStalled);
    // Wrong length stalls too.
    EXPECT_EQ(set(u, c.code, c.value, c.index, {c.good, 0}).rc, kIOUSBPipeStalled);
}

// Most pairs are a limit and the value after it, such as 75 and 76 for microphone gain or 64 and
// 65 for attenuation. SpeakerSet4 differs: 4 is accepted and the smaller 3 is not, so its values
// are a set and not a range. In TrimAt7 the 7 is the index, and the value goes up to 255.
INSTANTIATE_TEST_SUITE_P(
    Table, SimUnitParams,
    ::testing::Values(
        ParamCase{"MicGainAt75", 52, 0, 3, 75, 76, 4}, ParamCase{"InstGainAt65", 62, 0, 0, 65, 66, 4},
        ParamCase{"InputTypeAt3", 22, 0, 1, 3, 4, 4}, ParamCase{"GroupAt2", 68, 0, 2, 2, 3, 4},
        ParamCase{"SoftLimit", 17, 0, 0, 1, std::nullopt, 4}, ParamCase{"Phase", 19, 0, 0, 1, std::nullopt, 4},
        ParamCase{"Phantom", 21, 0, 3, 1, std::nullopt, 4}, ParamCase{"TrimAt7", 24, 0, 7, 255, std::nullopt, 8},
        ParamCase{"AttenuationAt64", 51, 0, 1, 64, 65, 2}, ParamCase{"Mute", 53, 0, 1, 1, std::nullopt, 2},
        ParamCase{"Dim", 64, 0, 0, 1, std::nullopt, 2}, ParamCase{"Sum", 70, 0, 1, 1, std::nullopt, 2},
        ParamCase{"ReturnSourceAt3", 54, 0, 1, 3, 4, 2}, ParamCase{"MainModeAt4", 69, 0, 0, 4, 5, 1},
        ParamCase{"SpeakerSet4", 71, 0, 0, 4, 3, 1}, ParamCase{"MonitorAt1", 81, 0, 0, 1, 2, 1},
        ParamCase{"RouteAt5", 83, 0, 3, 5, 6, 4}, ParamCase{"ReferenceLevelAt5", 182, 0, 5, 1, 2, 6},
        ParamCase{"FaderChannel15", 76, 1, 15, 0, std::nullopt, 16}, ParamCase{"PanAt128", 77, 0, 0, 128, 129, 16},
        ParamCase{"SoloMixer2", 78, 1, 0, 1, std::nullopt, 2, true}, ParamCase{"MuteMixer2", 79, 1, 3, 1, std::nullopt, 2, true},
        ParamCase{"TouchPadAt2", 73, 0, 2, 5, std::nullopt, 3}, ParamCase{"Lock", 74, 0, 0, 1, std::nullopt, 1},
        ParamCase{"Encoder", 75, 0, 0, 7, std::nullopt, 1}, ParamCase{"Prefix", 82, 0, 0, 'C', std::nullopt, 1},
        ParamCase{"PeakHold", 31, 0, 0, 2, std::nullopt, 1}, ParamCase{"OverHold", 32, 0, 0, 0, std::nullopt, 1}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(SimUnitVendor, DirectionLengthAndOptions) {
    SimUnit u;
    EXPECT_EQ(set(u, 186, 0, 0, {1}).rc, kIOUSBPipeStalled) << "DAC type is read-only";
    EXPECT_EQ(get(u, 61, 0, 0, 1).rc, kIOUSBPipeStalled) << "hardware mute is write-only";
    EXPECT_EQ(xfer(u, 0x41, 52, 0, 0, {1}).rc, kIOUSBPipeStalled) << "interface recipient";
    // The change record is read as exactly 7 bytes; asking for 6 is a stall and not a shortened
    // reply.
    EXPECT_EQ(get(u, 41, 0, 0, 6).rc, kIOUSBPipeStalled);
    EXPECT_EQ(set(u, 17, 1, 0, {1}).rc, kIOUSBPipeStalled) << "input requests take wValue 0";

    // Lenient clamps instead of stalling; trueAsTwo reads "on" as 2.
    Options o;
    o.lenient = true;
    o.trueAsTwo = true;
    u.setOptions(o);
    // 90 is past the microphone limit of 75, so it is stored as 75 and the request succeeds.
    EXPECT_EQ(set(u, 52, 0, 0, {90}).rc, kIOReturnSuccess);
    EXPECT_EQ(get(u, 52, 0, 0, 1).data[0], 75);
    // The host writes 1 and reads 2 back, so a caller has to treat any non-zero byte as on.
    ASSERT_EQ(set(u, 53, 0, 0, {1}).rc, kIOReturnSuccess);
    EXPECT_EQ(get(u, 53, 0, 0, 1).data[0], 2);
    // Index checks stay strict under lenient.
    EXPECT_EQ(set(u, 52, 0, 4, {1}).rc, kIOUSBPipeStalled);
}

// Every named request has a row, and only those and the generic update-mode requests are known; a
// code the unit does not know stalls either way.
TEST(SimUnitVendor, EveryNamedRequestHasARow) {
    std::set<int> named;
    for (const auto& n : request::kNamed) named.insert(n.code);
    SimUnit u;
    // An int counter, because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        const bool generic =
            code >= request::kFirstGeneric && code <= request::kLastGeneric && code != request::kGenericUnused;
        const bool known = named.count(code) || generic;
        EXPECT_EQ(SimUnit::knowsVendorRequest(uint8_t(code)), known) << code;
        // Known codes have lengths and directions of their own, so a one-byte probe would say
        // nothing about them.
        if (known) continue;
        EXPECT_EQ(set(u, uint8_t(code), 0, 0, {1}).rc, kIOUSBPipeStalled) << code;
        EXPECT_EQ(get(u, uint8_t(code), 0, 0, 1).rc, kIOUSBPipeStalled) << code;
    }
}

TEST(SimUnitVendor, LogLineFormat) {
    SimUnit u;
    u.clearLog();
    ASSERT_EQ(set(u, 52, 0, 0, {30}).rc, kIOReturnSuccess);
    ASSERT_EQ(get(u, 186, 0, 0, 1).rc, kIOReturnSuccess);
    ASSERT_EQ(set(u, 52, 0, 9, {30}).rc, kIOUSBPipeStalled);
    auto log = u.requestLog();
    ASSERT_EQ(log.size(), 3u);
    // Numbers are compared relative to the first entry, so the test does not depend on whether
    // clearing the log restarts the count.
    const uint64_t s = log[0].sequence;
    // The columns are sequence, type in hex, request in decimal, wValue and wIndex as four hex
    // digits, length, data and result. 30 is logged as 1e. A read shows the byte it returned, and
    // a refused request is logged too.
    EXPECT_EQ(formatLogEntry(log[0]), std::to_string(s) + " 40 52 0000 0000 1 1e ok");
    EXPECT_EQ(formatLogEntry(log[1]), std::to_string(s + 1) + " c0 186 0000 0000 1 00 ok");
    EXPECT_EQ(formatLogEntry(log[2]), std::to_string(s + 2) + " 40 52 0000 0009 1 1e stall");
}

TEST(SimUnitVendor, MultiByteCommands) {
    SimUnit u;
    // Coefficients: mixer 1 part 1 is index 3, big-endian words.
    std::vector<uint8_t> coeff(28, 0);
    // 28 bytes make 14 words. Bytes 0 and 1 give 0x2000 as the first word, bytes 26 and 27 give
    // 0x0001 as the last.
    coeff[0] = 0x20;
    coeff[27] = 0x01;
    ASSERT_EQ(set(u, 16, 0, 3, coeff).rc, kIOReturnSuccess);
    EXPECT_EQ(u.coefficients(1, 1)[0], 0x2000);
    EXPECT_EQ(u.coefficients(1, 1)[13], 0x0001);
    // The index is twice the mixer plus the part, so 3 is the highest for two mixers of two parts,
    // and 4 stalls.
    EXPECT_EQ(set(u, 16, 0, 4, coeff).rc, kIOUSBPipeStalled);

    std::vector<uint8_t> label(20, 0);
    label[0] = 'K';
    // 11 is the last label index; a label is always sent as 20 bytes, padded with zeros here.
    ASSERT_EQ(set(u, 80, 0, 11, label).rc, kIOReturnSuccess);
    EXPECT_EQ(get(u, 80, 0, 11, 20).data, label);
    EXPECT_EQ(set(u, 80, 0, 12, label).rc, kIOUSBPipeStalled);

    EXPECT_EQ(get(u, 49, 0, 0, 8).data, (std::vector<uint8_t>{0xBC, 0x0A, 0, 0, 1, 0, 0, 0}));
    // The index picks which version is read. Index 0 is the one that changes when the download
    // test installs its image.
    EXPECT_EQ(get(u, 40, 0, 0, 3).data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(get(u, 40, 0, 1, 3).data, (std::vector<uint8_t>{4, 0, 0}));
    EXPECT_EQ(get(u, 208, 0, 7, 4).data, (std::vector<uint8_t>{0, 0, 0, 0x11}));

    // Factory reset needs the magic and data 1.
    ASSERT_EQ(set(u, 52, 0, 0, {40}).rc, kIOReturnSuccess);
    // The gain of 40 serves as a marker. With wIndex one too low the request stalls and the marker
    // stays; the right pair puts the gain back to 0, the attenuation to 20 and the speaker set to
    // 7.
    EXPECT_EQ(set(u, 166, 0xBCFF, 0xDAEE, {1}).rc, kIOUSBPipeStalled);
    EXPECT_EQ(get(u, 52, 0, 0, 1).data[0], 40);
    ASSERT_EQ(set(u, 166, 0xBCFF, 0xDAEF, {1}).rc, kIOReturnSuccess);
    EXPECT_EQ(get(u, 52, 0, 0, 1).data[0], 0);
    EXPECT_EQ(get(u, 51, 0, 0, 1).data[0], 20);
    EXPECT_EQ(get(u, 71, 0, 0, 1).data[0], 7);
}

TEST(SimUnitVendor, HostGainWriteMovesGroupPartners) {
    SimUnit u;
    // Type 3 makes the instrument gain the one that counts for the second input, so the partner's
    // change has to show there and not in its microphone gain.
    u.update([](UnitState& s) {
        s.inputs[0].group = s.inputs[1].group = 1;
        s.inputs[1].type = 3;
        s.inputs[0].micGain = 10;
        s.inputs[1].instGain = 60;
        s.inputs[2].micGain = 10;   // other group: stays
    });
    ASSERT_EQ(set(u, 52, 0, 0, {20}).rc, kIOReturnSuccess);
    const auto s = u.state();
    EXPECT_EQ(s.inputs[0].micGain, 20);
    // The write raises the first input by 10, from 10 to 20. The partner would go from 60 to 70
    // and stops at 65, while the written input still gets its full value.
    EXPECT_EQ(s.inputs[1].instGain, 65) << "partner moves by the same delta, clamped to its range";
    EXPECT_EQ(s.inputs[2].micGain, 10);
    EXPECT_EQ(s.changeMask, 0u) << "host writes set no change bits";
}

TEST(SimUnitChanges, FrontPanelActionsSetBitsAndState) {
    struct Case {
        const char* name;
        std::function<void(SimUnit::FrontPanel&)> act;
        uint32_t mask;
        std::function<bool(const UnitState&)> check;
    };
    // The panel counts inputs from 1, so gain(3, 5) changes inputs[2]. MainKnob turns to 80 and
    // ends at the limit of 64. ClearMeters expects an empty mask because it is reported in its own
    // byte of the record. For SpeakerSet only the change bit is tested.
    const Case cases[] = {
        {"MainKnob", [](auto& f) { f.knob(Output::Main, 80); }, 1u << 0, [](const UnitState& s) { return s.outputs[0].attenuation == 64; }},
        {"HpKnob", [](auto& f) { f.knob(Output::Headphones, 30); }, 1u << 1, [](const UnitState& s) { return s.outputs[1].attenuation == 30; }},
        {"Gain3", [](auto& f) { f.gain(3, 5); }, 1u << 4, [](const UnitState& s) { return s.inputs[2].micGain == 5; }},
        {"Type4", [](auto& f) { f.type(4, 3); }, 1u << 16, [](const UnitState& s) { return s.inputs[3].type == 3; }},
        {"Phantom2", [](auto& f) { f.phantom(2); }, 1u << 18, [](const UnitState& s) { return s.inputs[1].phantom == 1; }},
        {"MainMute", [](auto& f) { f.mute(Output::Main); }, 1u << 6, [](const UnitState& s) { return s.outputs[0].mute == 1; }},
        {"HpDim", [](auto& f) { f.dim(Output::Headphones); }, 1u << 10, [](const UnitState& s) { return s.outputs[1].dim == 1; }},
        {"MainSum", [](auto& f) { f.sum(Output::Main); }, 1u << 8, [](const UnitState& s) { return s.outputs[0].sum == 1; }},
        {"SpeakerSet", [](auto& f) { f.speakerSet(); }, 1u << 12, [](const UnitState&) { return true; }},
        {"ClearMeters", [](auto& f) { f.clearMeters(); }, 0, [](const UnitState& s) { return s.clearMeters == 1; }},
    };
    for (const auto& c : cases) {
        SimUnit u;
        c.act(u.frontPanel());
        EXPECT_TRUE(c.check(u.state())) << c.name;
        // Taken before the record is read, since that read also drops the flag in the unit.
        const bool clear = u.state().clearMeters;
        auto r = get(u, 41, 0, 0, 7);
        ASSERT_EQ(r.rc, kIOReturnSuccess) << c.name;
        // The first byte is the run state, 2 when running; byte 2 is the clear-meters flag, and
        // bytes 3 to 6 hold the change mask, lowest byte first.
        EXPECT_EQ(r.data[0], 2) << c.name;
        EXPECT_EQ(r.data[2], clear ? 1 : 0) << c.name;
        // The top byte is widened before the shift; as an int, a value of 0x80 or more moved up by
        // 24 would not fit.
        EXPECT_EQ(uint32_t(r.data[3] | r.data[4] << 8 | r.data[5] << 16 | uint32_t(r.data[6]) << 24), c.mask) << c.name;
        // Read to clear.
        auto again = get(u, 41, 0, 0, 7);
        EXPECT_EQ(again.data, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0})) << c.name;
    }
}

TEST(SimUnitChanges, BitsAccumulateAndGroupedPanelGainIsClamped) {
    SimUnit u;
    u.update([](UnitState& s) {
        s.inputs[0].group = s.inputs[3].group = 2;
        s.inputs[0].micGain = 70;
        s.inputs[3].micGain = 40;
    });
    // A panel turn is cut to what the whole group can follow: input 1 has room for 5 below 75, so
    // input 4 goes from 40 to 45 instead of 50. A host write differs, as there only the partner is
    // clamped.
    u.frontPanel().gain(4, 10);   // input 1 can rise only by 5
    u.frontPanel().mute(Output::Main);
    u.frontPanel().mute(Output::Headphones);
    const auto s = u.state();
    EXPECT_EQ(s.inputs[0].micGain, 75);
    EXPECT_EQ(s.inputs[3].micGain, 45);
    auto r = get(u, 41, 0, 0, 7);
    // Three actions give three bits: gain of input 4, main mute and headphone mute. The partner
    // that moved along has no bit of its own.
    EXPECT_EQ(uint32_t(r.data[3] | r.data[4] << 8 | r.data[5] << 16), (1u << 5) | (1u << 6) | (1u << 9));
}

TEST(SimUnitChanges, BootScriptSuspendAndResume) {
    SimUnit u;
    // Two reads answer state 0 and one answers state 1 before the unit reports 2, so the script
    // advances with each read of the record and not with time.
    u.bootScript(2, 1);
    std::vector<uint8_t> states;
    for (int i = 0; i < 4; ++i) states.push_back(get(u, 41, 0, 0, 7).data[0]);
    EXPECT_EQ(states, (std::vector<uint8_t>{0, 0, 1, 2}));

    // The suspend request carries no data. Its wValue is what suspendEvents() lists afterwards.
    ASSERT_EQ(set(u, 59, 1, 0, {}).rc, kIOReturnSuccess);
    EXPECT_EQ(get(u, 41, 0, 0, 7).data[0], 1);
    EXPECT_EQ(get(u, 41, 0, 0, 7).data[0], 1) << "stays suspended without auto-resume";
    u.resume();
    EXPECT_EQ(get(u, 41, 0, 0, 7).data[0], 2);

    Options o;
    o.autoResume = true;
    u.setOptions(o);
    ASSERT_EQ(set(u, 59, 2, 0, {}).rc, kIOReturnSuccess);
    // With auto-resume the suspended state is seen by one read, and the next read finds the unit
    // running again.
    EXPECT_EQ(get(u, 41, 0, 0, 7).data[0], 1);
    EXPECT_EQ(get(u, 41, 0, 0, 7).data[0], 2);
    EXPECT_EQ(u.suspendEvents(), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(set(u, 59, 1, 1, {}).rc, kIOUSBPipeStalled);
}

TEST(SimUnitMeters, WordsOversAndEnable) {
    SimUnit u;
    // Meter words are sent high byte first, 30 words in 60 bytes, so word 29 sits at bytes 58 and
    // 59.
    u.setMeterWord(0, 0x3FFF);
    u.setMeterWord(29, 0x0102);
    auto r = get(u, 20, 0, 0, 60);
    ASSERT_EQ(r.data.size(), 60u);
    EXPECT_EQ(r.data[0], 0x3F);
    EXPECT_EQ(r.data[1], 0xFF);
    EXPECT_EQ(r.data[58], 0x01);
    EXPECT_EQ(r.data[59], 0x02);

    u.overBurst(2);
    // 0x40 in the high byte is bit 14 of the word, just above the 14-bit level whose maximum is
    // 0x3FFF.
    EXPECT_EQ(get(u, 20, 0, 0, 60).data[0] & 0x40, 0x40);
    ASSERT_EQ(set(u, 39, 0, 0, {1}).rc, kIOReturnSuccess);   // clear drops the held over
    EXPECT_EQ(get(u, 20, 0, 0, 60).data[0] & 0x40, 0);

    // With metering switched off the reply keeps its full length but is all zeros, although words
    // 0 and 29 were set above.
    ASSERT_EQ(set(u, 176, 0, 0, {0}).rc, kIOReturnSuccess);
    EXPECT_EQ(get(u, 20, 0, 0, 60).data, std::vector<uint8_t>(60, 0));

    ASSERT_EQ(set(u, 176, 0, 0, {1}).rc, kIOReturnSuccess);
    u.meterGenerator(MeterGenerator::Sine);
    // Two reads in a row have to differ, which shows that the generator moves on. The bound below
    // also means that it sets no over bit.
    auto a = get(u, 20, 0, 0, 60).data;
    auto b = get(u, 20, 0, 0, 60).data;
    EXPECT_NE(a, b);
    for (size_t i = 0; i < 60; i += 2) EXPECT_LE(a[i] << 8 | a[i + 1], 0x3FFF);
}

TEST(SimUnitScreen, RectangleDataAndFill) {
    SimUnit u;
    // Fill all of screen 1 (128 x 64) red: wValue 0x0000, wIndex 0x7FBF.
    ASSERT_EQ(set(u, 35, 0x0000, 0x7FBF, {0xF8, 0x00}).rc, kIOReturnSuccess);
    auto fb1 = u.framebuffer(1);
    EXPECT_EQ(fb1[0], 0xF800);
    EXPECT_EQ(fb1[size_t(kScreenWidth * kScreenHeight - 1)], 0xF800);
    EXPECT_EQ(u.framebuffer(0)[0], 0);

    // A 3 x 2 rectangle at (10, 5) on screen 0, sent as a start chunk and one more.
    ASSERT_EQ(set(u, 33, 0x0A05, 0x0C06, {0, 1, 0, 2, 0, 3, 0, 4}).rc, kIOReturnSuccess);
    ASSERT_EQ(set(u, 34, 0, 0, {0, 5, 0, 6, 0xAA, 0xBB}).rc, kIOReturnSuccess);   // the extra pixel is dropped
    auto fb = u.framebuffer(0);
    auto px = [&](int x, int y) { return fb[size_t(y * kScreenWidth + x)]; };
    EXPECT_EQ(px(10, 5), 1);
    EXPECT_EQ(px(12, 5), 3);
    EXPECT_EQ(px(10, 6), 4);
    EXPECT_EQ(px(12, 6), 6);
    // A seventh pixel would land here if the rectangle's end were not respected.
    EXPECT_EQ(px(10, 7), 0);
}

TEST(SimUnitFaults, InjectedFailuresStallsShortRepliesAndTimeouts) {
    SimUnit u;
    // Arms two failures for request 52 at index 1. The write to index 0 passes and does not use up
    // either of them.
    u.failNext(52, 2, 1);
    EXPECT_EQ(set(u, 52, 0, 0, {1}).rc, kIOReturnSuccess) << "other index unaffected";
    EXPECT_EQ(set(u, 52, 0, 1, {1}).rc, kIOReturnNotResponding);
    EXPECT_EQ(set(u, 52, 0, 1, {1}).rc, kIOReturnNotResponding);
    EXPECT_EQ(set(u, 52, 0, 1, {1}).rc, kIOReturnSuccess);

    // A stall is a refusal by the device and has a different code from the injected failure above,
    // where the device does not respond.
    u.stallNext(41, 1);
    EXPECT_EQ(get(u, 41, 0, 0, 7).rc, kIOUSBPipeStalled);
    EXPECT_EQ(get(u, 41, 0, 0, 7).rc, kIOReturnSuccess);

    u.shortReply(20, 10);
    auto r = get(u, 20, 0, 0, 60);
    EXPECT_EQ(r.rc, kIOReturnSuccess);
    EXPECT_EQ(r.data.size(), 10u);

    // The delay of 200 ms is longer than the 20 ms allowed. The request is built by hand because
    // xfer() has no time-out parameter.
    u.delayNext(186, 200);
    DeviceRequest req;
    uint8_t b = 0;
    req.bmRequestType = 0xC0;
    req.bRequest = 186;
    req.wLength = 1;
    req.data = &b;
    req.completionTimeoutMs = 20;
    EXPECT_EQ(u.transfer(0, req), kIOUSBTransactionTimeout);
    EXPECT_EQ(req.lenDone, 0u);
    // A transfer that timed out still gets a log entry, with Error as its result.
    const auto log = u.requestLog();
    EXPECT_EQ(log.back().result, LogResult::Error);
}

TEST(SimUnitFaults, UnplugDuringTransferFailsAndRemoves) {
    SimUnit u;
    Events ev;
    ev.attach(u);
    ASSERT_TRUE(ev.waitFor(1));
    // The real generation is needed here: with 0 the last reads would follow the unit to its new
    // attachment.
    const uint64_t gen = u.attachment()->generation;
    // Armed for request 41 alone, so the write of 52 that follows goes through and leaves the
    // fault waiting.
    u.unplugDuringNextTransfer(41);
    EXPECT_EQ(set(u, 52, 0, 0, {1}).rc, kIOReturnSuccess);
    EXPECT_EQ(xfer(u, 0xC0, 41, 0, 0, {}, 7, gen).rc, kIOReturnNoDevice);
    ASSERT_TRUE(ev.waitFor(2));
    EXPECT_FALSE(ev.snapshot()[1].first);
    EXPECT_EQ(xfer(u, 0xC0, 41, 0, 0, {}, 7, gen).rc, kIOReturnNoDevice);
    u.plug();
    ASSERT_TRUE(ev.waitFor(3));
    EXPECT_TRUE(ev.snapshot()[2].first);
    EXPECT_EQ(xfer(u, 0xC0, 41, 0, 0, {}, 7, gen).rc, kIOReturnNoDevice) << "an old attachment stays gone";
    // The same read with generation 0 reaches the new attachment, so the refusal above comes from
    // the old generation and not from the unit.
    EXPECT_EQ(get(u, 41, 0, 0, 7).rc, kIOReturnSuccess);
}

TEST(SimUnitFaults, UnplugEndsADelayedTransfer) {
    SimUnit u;
    u.delayNext(41, 60000);
    // The read below blocks this thread in its delay, so the unplug has to come from another one.
    // It has to wake the transfer at once instead of letting the 60 seconds run.
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        u.unplug();
    });
    EXPECT_EQ(get(u, 41, 0, 0, 7).rc, kIOReturnNoDevice);
    t.join();
}

// Starts each test in run mode with the first arrival already received, so later waits count on
// from one event.
class SimUnitDfu : public ::testing::Test {
protected:
    void SetUp() override {
        Options o;
        o.dfuDelay = std::chrono::milliseconds(10);
        u.setOptions(o);
        ev.attach(u);
        ASSERT_TRUE(ev.waitFor(1));
    }
    // Restarts into update mode and waits for the arrival.
    void enterUpdateMode() {
        // Taken before the restart, so l[n] is the removal and l[n + 1] the arrival in update
        // mode.
        const size_t n = ev.snapshot().size();
        ASSERT_EQ(xfer(u, 0x21, 242, 1000, 3, {}).rc, kIOReturnSuccess);
        ASSERT_TRUE(ev.waitFor(n + 2));
        auto l = ev.snapshot();
        ASSERT_FALSE(l[n].first);
        ASSERT_TRUE(l[n + 1].first);
        upd = l[n + 1].second;
    }
    // DFU GETSTATUS: byte 0 is the status, bytes 1 to 3 the poll time-out with the lowest byte
    // first, byte 4 the state. The states seen here are 2 for idle, 5 for waiting for the next
    // block and 10 for error. A failed read gives an empty vector.
    std::vector<uint8_t> status() { return xfer(u, 0xA1, 3, 0, 0, {}, 6).data; }
    SimUnit u;
    Events ev;
    AttachInfo upd;
};

TEST_F(SimUnitDfu, DownloadAndReturnInstallTheImage) {
    enterUpdateMode();
    EXPECT_EQ(upd.productId, kUpdateProductId);
    EXPECT_NE(upd.location, kDefaultLocation);
    EXPECT_EQ(get(u, 41, 0, 0, 7).rc, kIOUSBPipeStalled) << "no run-mode requests in update mode";

    // Selects what the download is for; wValue 0 is the slot that installedImage(0) reads at the
    // end.
    ASSERT_EQ(set(u, 244, 0, 0, {}).rc, kIOReturnSuccess);
    std::vector<uint8_t> image(128);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i + 7);
    ASSERT_EQ(xfer(u, 0x21, 1, 0, 0, {image.begin(), image.begin() + 64}).rc, kIOReturnSuccess);
    EXPECT_EQ(status(), (std::vector<uint8_t>{0, 0, 0, 0, 5, 0}));
    ASSERT_EQ(xfer(u, 0x21, 1, 1, 0, {image.begin() + 64, image.end()}).rc, kIOReturnSuccess);
    // A download without data ends the image. Its number jumps from 1 to 3, so numbers may skip
    // ahead, and the unit returns to idle.
    ASSERT_EQ(xfer(u, 0x21, 1, 3, 0, {}).rc, kIOReturnSuccess);   // terminator skips block 2
    EXPECT_EQ(status()[4], 2);
    EXPECT_EQ(u.dfuBlocks(), (std::vector<uint32_t>{0, 1, 3}));

    const size_t n = ev.snapshot().size();
    ASSERT_EQ(xfer(u, 0x21, 243, 1000, 0, {}).rc, kIOReturnSuccess);
    ASSERT_TRUE(ev.waitFor(n + 2));
    auto back = ev.snapshot()[n + 1].second;
    EXPECT_EQ(back.productId, kRunProductId);
    EXPECT_EQ(back.location, kDefaultLocation);
    // The version now comes from the image: its first three bytes are 0, 1 and 2, each plus 7.
    EXPECT_EQ(get(u, 40, 0, 0, 3).data, (std::vector<uint8_t>{7, 8, 9}));
    ASSERT_TRUE(u.installedImage(0));
    EXPECT_EQ(u.installedImage(0)->bytes, image);
    EXPECT_EQ(get(u, 85, 0, 0, 1).data[0], 1);
    EXPECT_EQ(get(u, 85, 0, 0, 1).data[0], 0) << "the DFU-reset state drops once read";
}

TEST_F(SimUnitDfu, StatusErrorsAndShortStatus) {
    enterUpdateMode();
    // Without an update type, strict mode reports "not targeted".
    ASSERT_EQ(xfer(u, 0x21, 1, 0, 0, std::vector<uint8_t>(64, 1)).rc, kIOReturnSuccess);
    auto st = status();
    EXPECT_EQ(st[0], 1);
    EXPECT_EQ(st[4], 10);
    EXPECT_EQ(xfer(u, 0x21, 1, 1, 0, std::vector<uint8_t>(64, 1)).rc, kIOUSBPipeStalled) << "no download in dfuERROR";
    // The error state refuses downloads until it is cleared, so this has to come before the next
    // block.
    ASSERT_EQ(xfer(u, 0x21, 4, 0, 0, {}).rc, kIOReturnSuccess);   // CLRSTATUS

    ASSERT_EQ(set(u, 244, 2, 0, {}).rc, kIOReturnSuccess);
    // Block 2 is to report status 7. Block 1 is sent first and passes, which shows that the fault
    // waits for its block.
    u.dfuErrorAt(2, 7);
    Options o = u.options();
    // The three bytes differ, so the status shows their order: 0x000102 is sent as 02, 01, 00.
    o.pollTimeoutMs = 0x000102;
    u.setOptions(o);
    ASSERT_EQ(xfer(u, 0x21, 1, 1, 0, std::vector<uint8_t>(64, 1)).rc, kIOReturnSuccess);
    EXPECT_EQ(status(), (std::vector<uint8_t>{0, 0x02, 0x01, 0x00, 5, 0}));
    ASSERT_EQ(xfer(u, 0x21, 1, 2, 0, std::vector<uint8_t>(64, 1)).rc, kIOReturnSuccess);
    st = status();
    EXPECT_EQ(st[0], 7);
    EXPECT_EQ(st[4], 10);

    u.shortReply(3, 5);
    EXPECT_EQ(status().size(), 5u);

    // Returning without a terminated image installs nothing.
    const size_t n = ev.snapshot().size();
    // The unit still returns to run mode with its removal and arrival, although the download ended
    // in an error. The version at index 1 stays at 4.
    ASSERT_EQ(xfer(u, 0x21, 243, 1000, 0, {}).rc, kIOReturnSuccess);
    ASSERT_TRUE(ev.waitFor(n + 2));
    EXPECT_FALSE(u.installedImage(2));
    EXPECT_EQ(get(u, 40, 0, 1, 3).data[0], 4);
}

TEST_F(SimUnitDfu, BlockNumbersWrapAt16BitsButNeverGoBack) {
    enterUpdateMode();
    ASSERT_EQ(set(u, 244, 1, 0, {}).rc, kIOReturnSuccess);
    // The first block of a download may have any number, which lets the test start just below the
    // wrap.
    ASSERT_EQ(xfer(u, 0x21, 1, 0xFFFE, 0, std::vector<uint8_t>(64, 1)).rc, kIOReturnSuccess);
    ASSERT_EQ(xfer(u, 0x21, 1, 0xFFFF, 0, std::vector<uint8_t>(64, 2)).rc, kIOReturnSuccess);
    EXPECT_EQ(status()[0], 0);
    ASSERT_EQ(xfer(u, 0x21, 1, 0, 0, std::vector<uint8_t>(64, 3)).rc, kIOReturnSuccess);
    EXPECT_EQ(status()[0], 0) << "the counter after 0xFFFF is 0";
    // The same number again does not move forward, so it is reported as an error through the
    // status, while the transfer itself succeeds.
    ASSERT_EQ(xfer(u, 0x21, 1, 0, 0, std::vector<uint8_t>(64, 4)).rc, kIOReturnSuccess);
    EXPECT_EQ(status()[0], 8) << "a repeated block is out of order";
}

TEST_F(SimUnitDfu, ResetAndReEnumerateWhileReattachingAreNoOps) {
    const uint64_t runGen = u.attachment()->generation;
    ASSERT_EQ(xfer(u, 0x21, 0, 1000, 0, {}).rc, kIOReturnSuccess);   // DFU DETACH
    // Both calls come right after the detach, before the unit is back. They name the attachment
    // being left and still succeed, and the unit goes on into update mode.
    EXPECT_EQ(u.reEnumerate(runGen), kIOReturnSuccess);
    EXPECT_EQ(u.resetDevice(runGen), kIOReturnSuccess);
    ASSERT_TRUE(ev.waitFor(3));
    EXPECT_TRUE(u.inUpdateMode());
    // Now that the new attachment stands, the old generation is refused like an unplugged device.
    EXPECT_EQ(u.resetDevice(runGen), kIOReturnNoDevice);
    EXPECT_EQ(u.interfaces(0).size(), 1u);
    EXPECT_EQ(u.interfaces(0)[0].interfaceClass, 0xFE);
}

TEST(SimUnitPipes, InterruptStallIsClearedByClearHalt) {
    SimUnit u;
    const auto ifs = u.interfaces(0);
    ASSERT_EQ(ifs.size(), 4u);
    ASSERT_EQ(ifs[0].endpoints.size(), 1u);
    // Transfer type 3 is an interrupt endpoint, the one stalled below; 0x81 is its address,
    // endpoint 1 towards the host.
    EXPECT_EQ(ifs[0].endpoints[0].transferType, 3);
    EXPECT_EQ(ifs[3].interfaceClass, 0xFE);
    u.stallInterruptEndpoint();
    EXPECT_TRUE(u.interruptEndpointStalled());
    EXPECT_EQ(u.abortPipe(0, 0x81), kIOReturnSuccess);
    EXPECT_EQ(u.clearHalt(0, 0x81), kIOReturnSuccess);
    EXPECT_FALSE(u.interruptEndpointStalled());
    // The unit has no endpoint 0x85, and that is reported as a bad argument and not as a stall.
    EXPECT_EQ(u.clearHalt(0, 0x85), kIOReturnBadArgument);
}
