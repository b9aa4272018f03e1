// Decoding string descriptors from the unit: only bytes that are both inside bLength and actually
// received are read, and odd or broken lengths never leak bytes or fail open.
#include <gtest/gtest.h>

#include "daemon/usb/USBStringDescriptor.h"

namespace {

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t lenDone;   // bytes received; may be fewer than `bytes` holds
    bool ok;
    std::string text;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class StringDescriptorDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(StringDescriptorDecode, Text) {
    const DecodeCase& c = GetParam();
    std::string text = "untouched";
    EXPECT_EQ(DecodeUSBStringDescriptor(c.bytes.data(), c.lenDone, &text), c.ok);
    EXPECT_EQ(text, c.ok ? c.text : "untouched");
}

// "Tetrel" in UTF-16LE after the header, with a trailing byte that must never be read.
std::vector<uint8_t> Tetrel(uint8_t bLength) {
    return {bLength, 3, 'T', 0, 'e', 0, 't', 0, 'r', 0, 'e', 0, 'l', 0, 'X'};
}

INSTANTIATE_TEST_SUITE_P(
    Replies, StringDescriptorDecode,
    ::testing::Values(
        DecodeCase{"Normal", Tetrel(14), 14, true, "Tetrel"},
        DecodeCase{"LengthZeroIsNoString", Tetrel(0), 14, true, ""},
        DecodeCase{"LengthOne", Tetrel(1), 14, true, ""},
        DecodeCase{"LengthTwoHeaderOnly", Tetrel(2), 14, true, ""},
        DecodeCase{"OddLengthDropsHalfCharacter", Tetrel(13), 15, true, "Tetre"},
        DecodeCase{"ReceivedLessThanLength", Tetrel(14), 9, true, "Tet"},
        DecodeCase{"LengthBeyondReply", Tetrel(255), 15, true, "Tetrel"},
        DecodeCase{"OnlyOneByte", Tetrel(14), 1, false, ""},
        DecodeCase{"NothingReceived", Tetrel(14), 0, false, ""},
        DecodeCase{"NotAString", {14, 1, 'T', 0, 'e', 0}, 6, false, ""},
        DecodeCase{"EndsAtNul", {8, 3, 'A', 0, 0, 0, 'B', 0}, 8, true, "A"},
        DecodeCase{"NonAscii", {6, 3, 0xE9, 0x00, 0xAC, 0x20}, 6, true, "\xC3\xA9\xE2\x82\xAC"},
        DecodeCase{"SurrogatePair", {6, 3, 0x3D, 0xD8, 0x00, 0xDE}, 6, true, "\xF0\x9F\x98\x80"},
        DecodeCase{"LoneHighSurrogateAtEnd", {6, 3, 'A', 0, 0x3D, 0xD8}, 6, true, "A\xEF\xBF\xBD"},
        DecodeCase{"LoneLowSurrogate", {6, 3, 0x00, 0xDE, 'B', 0}, 6, true, "\xEF\xBF\xBD" "B"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
