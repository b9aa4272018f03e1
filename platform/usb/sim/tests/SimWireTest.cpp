// unitsim's frames: round trips, and every bound of the decoder at its limit and one past it.
#include "platform/usb/SimWire.h"

#include <gtest/gtest.h>

using namespace zarn::usb;
using namespace zarn::usb::wire;

namespace {

// Checks the frame format from two sides: a table of byte strings, each with the status decode
// must return, and a stream of encoded messages that Reader must give back in order. The builders
// make messages, encode turns them into bytes, and withLength or a byte patch then changes one
// field that encode would have written correctly. As the cases index it, a frame is a 4-byte
// little-endian length, the kind at byte 4, four more header bytes, and the payload from byte 9.
// The length counts what follows it, so the smallest one accepted is 5.
Message control(uint8_t type, uint16_t length, size_t dataBytes) {
    Message m;
    m.kind = Kind::Control;
    m.id = 9;
    m.handle = (1ull << 48) | 3;
    m.bmRequestType = type;
    m.bRequest = 52;
    m.wLength = length;
    m.timeoutMs = 5000;
    m.data.assign(dataBytes, 0x5A);
    return m;
}

Message commandOf(size_t textBytes) {
    Message m;
    m.kind = Kind::Command;
    m.text.assign(textBytes, 'x');
    return m;
}

// Rewrites only the length field, low byte first, and leaves the number of bytes alone, so a frame
// can claim more or less than it holds. A len of 6 gives 06 00 00 00. The vector must already hold
// four bytes.
std::vector<uint8_t> withLength(std::vector<uint8_t> b, uint32_t len) {
    b[0] = uint8_t(len);
    b[1] = uint8_t(len >> 8);
    b[2] = uint8_t(len >> 16);
    b[3] = uint8_t(len >> 24);
    return b;
}

// The name becomes part of the test's name, so gtest needs it to be unique in the table and made
// of letters, digits or underscores.
struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Status want;
};

class WireDecode : public ::testing::TestWithParam<Case> {};

TEST_P(WireDecode, Status) {
    const auto& c = GetParam();
    Message m;
    // A marker that a failed decode must leave in place: the output may change only when the
    // status is Ok.
    m.text = "untouched";
    size_t used = 0;
    EXPECT_EQ(decode(c.bytes.data(), c.bytes.size(), m, used), c.want);
    if (c.want != Status::Ok) {
        EXPECT_EQ(m.text, "untouched") << "output written on failure";
    }
}

std::vector<uint8_t> eventWithFlag(uint8_t flag) {
    Message m;
    m.kind = Kind::Event;
    m.flag = true;
    m.devices.push_back(Device{1, 2, 3, 4, 5, "s", "p"});
    auto b = encode(m);
    // The flag is the first payload byte. It is patched after encoding so that a value other than
    // 0 or 1 can reach the decoder.
    b[9] = flag;
    return b;
}

// Relies on encode writing one device more than kMaxDevices, because the refusal being tested
// belongs to decode.
std::vector<uint8_t> deviceListOf(uint32_t count) {
    Message m;
    m.kind = Kind::DeviceList;
    for (uint32_t i = 0; i < count; ++i) m.devices.push_back(Device{i, 0, 0, 0, 0, "", ""});
    return encode(m);
}

// The length is judged before the body arrives: kMaxFrameBytes waits as NeedMore, and one more is
// TooLarge. With 0xFFFFFFFF, adding the field's own 4 bytes in 32 bits would wrap to 3 and pass a
// limit check. Request type 0x40 sends data, so the data must match wLength; 0xC0 reads, so the
// request must carry none. StringLengthHuge sets the top byte of the string length, turning 4 into
// 0xFF000004.
INSTANTIATE_TEST_SUITE_P(
    Limits, WireDecode,
    ::testing::Values(
        Case{"Empty", {}, Status::NeedMore},
        Case{"HeaderOnly", {5, 0, 0, 0}, Status::NeedMore},
        Case{"LengthBelowHeader", {4, 0, 0, 0, 1, 0, 0, 0}, Status::Malformed},
        Case{"LengthAtLimitIncomplete", withLength(encode(commandOf(0)), uint32_t(kMaxFrameBytes)), Status::NeedMore},
        Case{"LengthPastLimit", withLength(encode(commandOf(0)), uint32_t(kMaxFrameBytes + 1)), Status::TooLarge},
        Case{"LengthWrapsIn32Bits", {0xFF, 0xFF, 0xFF, 0xFF, 1}, Status::TooLarge},
        Case{"UnknownKind", {5, 0, 0, 0, 99, 0, 0, 0, 0}, Status::Malformed},
        Case{"TrailingByte", withLength([] { auto b = encode(Message{}); b.push_back(0); return b; }(), 6), Status::Malformed},
        Case{"ControlOutAt65535", encode(control(0x40, 0xFFFF, 0xFFFF)), Status::Ok},
        Case{"ControlOutDataShort", encode(control(0x40, 2, 1)), Status::Malformed},
        Case{"ControlInWithData", encode(control(0xC0, 2, 2)), Status::Malformed},
        Case{"StringLengthPastFrame", [] { auto b = encode(commandOf(4)); b[9] = 5; return b; }(), Status::Malformed},
        Case{"StringLengthHuge", [] { auto b = encode(commandOf(4)); b[12] = 0xFF; return b; }(), Status::Malformed},
        Case{"EventFlag1", eventWithFlag(1), Status::Ok},
        Case{"EventFlag2", eventWithFlag(2), Status::Malformed},
        Case{"DevicesAtLimit", deviceListOf(kMaxDevices), Status::Ok},
        Case{"DevicesPastLimit", deviceListOf(kMaxDevices + 1), Status::Malformed},
        Case{"BadOp", [] { Message m; m.kind = Kind::DeviceOp; auto b = encode(m); b[17] = 11; return b; }(), Status::Malformed}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(WireRoundTrip, EveryKindSurvivesStreamedInPieces) {
    std::vector<Message> msgs;
    msgs.push_back(control(0x40, 3, 3));
    Message ifs;
    ifs.kind = Kind::InterfaceList;
    ifs.id = 4;
    ifs.interfaces = {InterfaceInfo{0, 1, 1, {EndpointInfo{0x81, 3, 8}}}, InterfaceInfo{3, 0xFE, 1, {}}};
    msgs.push_back(ifs);
    Message rep;
    rep.kind = Kind::ControlReply;
    rep.status = kIOUSBPipeStalled;
    rep.lenDone = 2;
    rep.data = {1, 2};
    msgs.push_back(rep);
    Message ev;
    ev.kind = Kind::Event;
    ev.flag = true;
    // The handle has bits above the low 32, as in control(), so these messages exercise the full
    // 64-bit field.
    ev.devices.push_back(Device{(2ull << 48) | 7, 0x0B0F, 0x2841, 0x0123, 0x14200000, "SIM0002", "Tetrel"});
    msgs.push_back(ev);
    Message cr;
    cr.kind = Kind::CommandReply;
    cr.flag = true;
    cr.text = "ok";
    msgs.push_back(cr);

    std::vector<uint8_t> stream;
    for (const auto& m : msgs) {
        auto b = encode(m);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    Reader r;
    std::vector<Message> got;
    // Three bytes are fewer than the length field, so even that field arrives split and Reader has
    // to keep partial input between calls.
    for (size_t i = 0; i < stream.size(); i += 3) {
        r.feed(stream.data() + i, std::min<size_t>(3, stream.size() - i));
        Message m;
        while (r.next(m) == Status::Ok) got.push_back(m);
    }
    // Stops the test here on a wrong count, since the checks below index got directly.
    ASSERT_EQ(got.size(), msgs.size());
    EXPECT_EQ(got[0].data, msgs[0].data);
    EXPECT_EQ(got[0].handle, msgs[0].handle);
    ASSERT_EQ(got[1].interfaces.size(), 2u);
    EXPECT_EQ(got[1].interfaces[0].endpoints[0].address, 0x81);
    EXPECT_EQ(got[2].status, kIOUSBPipeStalled);
    EXPECT_EQ(got[3].devices[0].serial, "SIM0002");
    EXPECT_EQ(got[3].devices[0].productId, 0x2841);
    EXPECT_EQ(got[4].text, "ok");
}

}  // namespace
