/*
 * Checks the Mac Roman conversion between bytes, code points and UTF-8, and the quoted
 * four-character type codes that rest on it. Fixed tables pin known values, and round trips over
 * the byte range and over chosen codes check that the two directions agree. Text that cannot be
 * converted gives nullopt, while a malformed type text gives the code 0.
 */
#include "platform/foundation/HfsType.h"
#include "platform/foundation/MacRoman.h"

#include <gtest/gtest.h>

#include <set>

namespace zarn::kit {
namespace {

TEST(MacRomanTest, BytesDecodeToTheirCharacters) {
    struct Case {
        unsigned char byte;
        char32_t cp;
    };
    for (const Case& c : {Case{0x00, 0x0000}, Case{0x41, 'A'}, Case{0x7F, 0x7F}, Case{0x80, 0x00C4}, Case{0x8E, 0x00E9},
                          Case{0xA5, 0x2022}, Case{0xCA, 0x00A0}, Case{0xDB, 0x20AC}, Case{0xDE, 0xFB01},
                          Case{0xF0, 0xF8FF}, Case{0xFF, 0x02C7}}) {
        SCOPED_TRACE(int(c.byte));
        EXPECT_EQ(MacRoman::decode(c.byte), c.cp);
        EXPECT_EQ(MacRoman::encode(c.cp), c.byte);
    }
    EXPECT_EQ(MacRoman::toUtf8("V1.2 \x8E\xA9"), "V1.2 \xC3\xA9\xC2\xA9");  // "V1.2 é©"
}

TEST(MacRomanTest, EveryByteRoundTripsAndNoCharacterIsShared) {
    std::string all;
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        all += char(b);
        // insert() reports false in second when the code point was seen before, so two bytes
        // sharing a character would fail here and leave the way back ambiguous.
        EXPECT_TRUE(seen.insert(MacRoman::decode(static_cast<unsigned char>(b))).second) << b;
    }
    const std::string text = MacRoman::toUtf8(all);
    EXPECT_EQ(MacRoman::fromUtf8(text), all);
}

TEST(MacRomanTest, TextWithoutAMacRomanFormIsRefused) {
    // The other cases are a sequence cut short, a stray byte after good text, a character beyond
    // the table, and an encoded surrogate.
    for (const char* bad : {"\xC2\xA4" /* U+00A4, no byte */, "\xE2\x82", "a\xFF", "\xF0\x9F\x8E\xB5", "\xED\xA0\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(MacRoman::fromUtf8(bad), std::nullopt);
    }
    EXPECT_EQ(MacRoman::fromUtf8(""), "");
}

TEST(HfsTypeTest, QuotedFourCharactersGiveTheBigEndianCode) {
    struct Case {
        const char* text;
        uint32_t code;
    };
    // The first character lands in the top byte: m, u, t, e are 6D, 75, 74, 65. The last literal
    // is split so that the c is not read as part of the hex escape.
    const Case cases[] = {
        {"'mute'", 0x6D757465}, {"'REt1'", 0x52457431},     {"'    '", 0x20202020},
        {"'\xC3\xA9t\xC3\xA9s'", 0x8E748E73},  // "'étés'": one Mac Roman byte per character
        {"'abc'", 0},           {"'abcde'", 0},             {"abcd", 0},
        {"'abcd", 0},           {"abcd'", 0},               {"\"abcd\"", 0},
        {"", 0},                {"''", 0},                  {"'ab\xE2\x82\xAC\xC2\xA4'", 0},  // U+00A4 has no byte
        {"'ab\xFF" "c'", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HfsType::codeFromFileType(c.text), c.code);
    }
}

TEST(HfsTypeTest, EveryCodeWritesTextThatReadsBack) {
    EXPECT_EQ(HfsType::fileTypeForCode(0x6D757465), "'mute'");
    EXPECT_EQ(HfsType::fileTypeForCode(0x8E748E73), "'\xC3\xA9t\xC3\xA9s'");
    // 0xDBF0CA00 mixes characters of two and three UTF-8 bytes with a trailing zero byte, so the
    // text must keep its length and not end at the zero.
    for (uint32_t code : {0u, 1u, 0x7F7F7F7Fu, 0x80818283u, 0xFFFFFFFFu, 0xDBF0CA00u, 0x52457431u}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(HfsType::codeFromFileType(HfsType::fileTypeForCode(code)), code);
    }
}

}  // namespace
}  // namespace zarn::kit
