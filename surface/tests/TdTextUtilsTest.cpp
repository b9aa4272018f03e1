// Text conversions: the TDPL converters' results and pointer positions, the lenient rules and the
// 4095-unit cut of the TdTextUtils functions.
#include "surface/TDPL.h"
#include "surface/TdTextUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NTandel {
namespace {

using namespace TDPL;

// The result has no terminator, so the converters must stop at the end pointer they are given.
std::vector<UTF8> bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct Utf8Case {
    const char* name;
    std::string input;
    ConversionFlags flags;
    ConversionResult want;
    size_t consumed;             // bytes consumed
    std::vector<UTF32> output;   // what was written
};

class Utf8ToUtf32 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf32, ResultConsumedAndOutput) {
    const Utf8Case& c = GetParam();
    const auto in = bytes(c.input);
    // 16 units are more than any case writes, so running out of room cannot affect these results.
    std::vector<UTF32> out(16, 0xEEEE);
    const UTF8* s = in.data();
    UTF32* t = out.data();
    // Both pointers are passed by address and moved by the converter. Their final positions tell
    // how much was consumed and written, also when the conversion stops early.
    EXPECT_EQ(ConvertUTF8toUTF32(&s, in.data() + in.size(), &t, out.data() + out.size(), c.flags), c.want);
    EXPECT_EQ(size_t(s - in.data()), c.consumed);
    out.resize(size_t(t - out.data()));
    EXPECT_EQ(out, c.output);
}

// The lenient flag does not rescue malformed UTF-8: conversion stops before the bad sequence and
// keeps what came earlier. ED A0 80 would be the surrogate 0xD800, F4 90 80 80 would be 0x110000,
// one above the maximum, and E0 80 AF spells 0x2F in three bytes where one is enough. A sequence
// cut off by the end of the input reports sourceExhausted instead, so a caller can tell it from a
// broken one.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToUtf32, ::testing::Values(
    Utf8Case{"Ascii", "ab", strictConversion, conversionOK, 2, {'a', 'b'}},
    Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", strictConversion, conversionOK, 4, {0x1F600}},
    Utf8Case{"CutAtTheEnd", "a\xE2\x88", lenientConversion, sourceExhausted, 1, {'a'}},
    Utf8Case{"IllegalEndsWithWhatCameBefore", "ab\xC0\xAFz", lenientConversion, sourceIllegal, 2, {'a', 'b'}},
    Utf8Case{"StrayContinuation", "a\x80", lenientConversion, sourceIllegal, 1, {'a'}},
    Utf8Case{"EncodedSurrogateIsIllegal", "\xED\xA0\x80", lenientConversion, sourceIllegal, 0, {}},
    Utf8Case{"AboveMaxIsIllegal", "\xF4\x90\x80\x80", lenientConversion, sourceIllegal, 0, {}},
    Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", strictConversion, sourceIllegal, 0, {}},
    Utf8Case{"FiveByteForm", "\xF8\x88\x80\x80\x80", lenientConversion, sourceIllegal, 0, {}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(TdplTest, Utf32ToUtf16SurrogatesAndOutOfRange) {
    struct Case {
        const char* name;
        std::vector<UTF32> in;
        ConversionFlags flags;
        ConversionResult want;
        std::vector<UTF16> out;
    };
    // For the pair, 0x1F600 - 0x10000 = 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its
    // lower ten, 0x200, give 0xDE00. Lenient mode puts 0xFFFD in place of a value that UTF-16
    // cannot hold, while strict mode stops before it.
    const Case cases[] = {
        {"Pair", {0x1F600}, strictConversion, conversionOK, {0xD83D, 0xDE00}},
        {"LenientSurrogate", {'a', 0xD800, 'b'}, lenientConversion, conversionOK, {'a', 0xFFFD, 'b'}},
        {"LenientAboveMax", {0x110000}, lenientConversion, conversionOK, {0xFFFD}},
        {"StrictSurrogate", {'a', 0xDC00}, strictConversion, sourceIllegal, {'a'}},
        {"StrictAboveMax", {0x7FFFFFFF}, strictConversion, sourceIllegal, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UTF16> out(8);
        const UTF32* s = c.in.data();
        UTF16* t = out.data();
        EXPECT_EQ(ConvertUTF32toUTF16(&s, c.in.data() + c.in.size(), &t, out.data() + out.size(), c.flags), c.want);
        out.resize(size_t(t - out.data()));
        EXPECT_EQ(out, c.out);
    }
}

TEST(TdplTest, Utf16UnpairedSurrogatesLenientAndStrict) {
    struct Case {
        const char* name;
        std::vector<UTF16> in;
        ConversionFlags flags;
        ConversionResult want;
        size_t consumed;
        std::vector<UTF32> out;
    };
    // In this direction lenient mode copies an unpaired surrogate unchanged instead of replacing
    // it. A high surrogate as the last unit is sourceExhausted even then, because its partner
    // could still follow, and it is left unconsumed.
    const Case cases[] = {
        {"LenientLowCopied", {'a', 0xDC00, 'b'}, lenientConversion, conversionOK, 3, {'a', 0xDC00, 'b'}},
        {"LenientHighBeforeOther", {0xD800, 'b'}, lenientConversion, conversionOK, 2, {0xD800, 'b'}},
        {"HighCutOffAtTheEnd", {'a', 0xD800}, lenientConversion, sourceExhausted, 1, {'a'}},
        {"StrictLow", {'a', 0xDC00}, strictConversion, sourceIllegal, 1, {'a'}},
        {"StrictHighBeforeOther", {0xD800, 'b'}, strictConversion, sourceIllegal, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UTF32> out(8);
        const UTF16* s = c.in.data();
        UTF32* t = out.data();
        EXPECT_EQ(ConvertUTF16toUTF32(&s, c.in.data() + c.in.size(), &t, out.data() + out.size(), c.flags), c.want);
        EXPECT_EQ(size_t(s - c.in.data()), c.consumed);
        out.resize(size_t(t - out.data()));
        EXPECT_EQ(out, c.out);
    }
}

TEST(TdplTest, TargetExhaustedLeavesTheSourceAtTheUnconvertedCharacter) {
    // "a" then U+1F600: room for three units takes "a" and not the pair's... then for two bytes of
    // UTF-8 not the four of the emoji.
    const std::vector<UTF32> in = {'a', 0x1F600, 'b'};
    {
        // With room for two units, "a" takes one and the pair needs two. The pair is not split:
        // both pointers stay where they were after "a".
        std::vector<UTF16> out(2);
        const UTF32* s = in.data();
        UTF16* t = out.data();
        EXPECT_EQ(ConvertUTF32toUTF16(&s, in.data() + 3, &t, out.data() + 2, strictConversion), targetExhausted);
        EXPECT_EQ(s, in.data() + 1);
        EXPECT_EQ(t, out.data() + 1);
    }
    {
        // One byte goes to "a", which leaves three for a character that needs four.
        std::vector<UTF8> out(4);
        const UTF32* s = in.data();
        UTF8* t = out.data();
        EXPECT_EQ(ConvertUTF32toUTF8(&s, in.data() + 3, &t, out.data() + 4, strictConversion), targetExhausted);
        EXPECT_EQ(s, in.data() + 1);
    }
    {
        const std::vector<UTF16> u16 = {'x', 0xD83D, 0xDE00};
        std::vector<UTF8> out(3);
        const UTF16* s = u16.data();
        UTF8* t = out.data();
        EXPECT_EQ(ConvertUTF16toUTF8(&s, u16.data() + 3, &t, out.data() + 3, strictConversion), targetExhausted);
        // The source points at the high surrogate again, although both halves had to be read to
        // find that four bytes do not fit in the two left. A caller can go on from here with a
        // fresh target.
        EXPECT_EQ(s, u16.data() + 1);
        const auto u8 = bytes("x\xF0\x9F\x98\x80");
        std::vector<UTF16> o16(2);
        const UTF8* s8 = u8.data();
        UTF16* t16 = o16.data();
        EXPECT_EQ(ConvertUTF8toUTF16(&s8, u8.data() + u8.size(), &t16, o16.data() + 2, strictConversion), targetExhausted);
        // The same rule for a multi-byte source: it goes back to the lead byte F0, not to
        // somewhere inside the sequence.
        EXPECT_EQ(s8, u8.data() + 1);
    }
}

TEST(TdplTest, LegalSequences) {
    struct Case {
        const char* text;
        bool legal;
    };
    // C1 BF is 0x7F spelled in two bytes where one is enough, so it is illegal. F4 8F BF BF is
    // 0x10FFFF, the highest code point, and is still legal.
    for (const Case& c : {Case{"a", true}, Case{"\xC3\xA9", true}, Case{"\xC1\xBF", false}, Case{"\xE2\x82", false},
                          Case{"\xF4\x8F\xBF\xBF", true}, Case{"\xF5\x80\x80\x80", false}, Case{"\xBF", false},
                          // After ED or F4 too, the second byte is a continuation byte.
                          Case{"\xED\x06\xB8", false}, Case{"\xF4\x06\xB8\x80", false}}) {
        SCOPED_TRACE(c.text);
        const auto b = bytes(c.text);
        EXPECT_EQ(isLegalUTF8Sequence(b.data(), b.data() + b.size()), c.legal);
    }
    // An empty range is not a legal sequence, and the null pointer must not be read to find that
    // out.
    EXPECT_FALSE(isLegalUTF8Sequence(nullptr, nullptr));
}

TEST(TextUtilsTest, LongTextsAreCutAt4095UnitsAtAWholeCharacter) {
    EXPECT_EQ(TdTextUtils::NarrowTextToWideString(std::string(5000, 'x').c_str()).size(), 4095u);
    // Exactly 4095 characters pass whole, so the cut starts with the next one.
    EXPECT_EQ(TdTextUtils::NarrowTextToWideString(std::string(4095, 'x').c_str()).size(), 4095u);
    // 4094 ASCII characters and one of four bytes: the narrow result has room for 4095 bytes only,
    // so the last character goes whole.
    std::wstring wide(4094, L'x');
    wide += wchar_t(0x1F600);
    // 4094 + 4 = 4098 bytes would pass the limit of 4095, and a cut inside the character would
    // leave invalid UTF-8.
    EXPECT_EQ(TdTextUtils::WideTextToNarrowString(wide.c_str()), std::string(4094, 'x'));
    EXPECT_EQ(TdTextUtils::WideTextToShortString(wide.c_str()).size(), 4094u);  // the pair does not fit
    std::wstring wide2(4093, L'x');
    wide2 += wchar_t(0x1F600);
    // 4093 + 2 = 4095 units, so here the pair just fits.
    EXPECT_EQ(TdTextUtils::WideTextToShortString(wide2.c_str()).size(), 4095u);
}

TEST(TextUtilsTest, RoundTripsAndLenientReplacements) {
    // Mixes characters of one, two, three and four bytes, so the round trip covers all the UTF-8
    // lengths.
    const std::string utf8 = "In 3 - Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB8";
    const tTdString wide(utf8.c_str());
    EXPECT_EQ(wide, L"In 3 - Caf\u00E9 \u65E5 \U0001F3B8");
    EXPECT_EQ(wide.ToNarrow(), utf8);
    EXPECT_EQ(tTdString(reinterpret_cast<const unsigned short*>(wide.ToShort().c_str())), wide);
    EXPECT_EQ(std::string(wide), utf8);

    // The zero ends the text. Both the surrogate and the value above 0x10FFFF become U+FFFD, and
    // conversion goes on to the "b" behind them.
    const unsigned int raw[] = {'a', 0xD800, 0x110000, 'b', 0};
    EXPECT_EQ(tTdString(raw), L"a\uFFFD\uFFFDb");
    const wchar_t bad[] = {L'a', wchar_t(0xDFFF), 0};
    // EF BF BD is U+FFFD in UTF-8: the lone surrogate is replaced, not dropped.
    EXPECT_EQ(TdTextUtils::WideTextToNarrowString(bad), "a\xEF\xBF\xBD");
    EXPECT_EQ(tTdString("ok\xE2\x88"), L"ok");        // incomplete sequence at the end stops
    EXPECT_EQ(tTdString("ok\xFFno"), L"ok");          // illegal sequence ends the text
    EXPECT_EQ(tTdString(static_cast<const char*>(nullptr)), L"");
    // The zero is the terminator and not part of the text, so the high surrogate is the last unit
    // and has no partner.
    const unsigned short cut[] = {'h', 'i', 0xD83D, 0};
    EXPECT_EQ(tTdString(cut), L"hi");  // a high surrogate cut off at the end stops
    // The bounded form never reads past its length.
    const char noTerminator[3] = {'a', 'b', 'c'};
    // Only the length bounds this read: 2 of the 3 characters are taken, and there is no
    // terminator to stop at.
    EXPECT_EQ(TdTextUtils::NarrowTextToWideString(noTerminator, 2), L"ab");
}

}  // namespace
}  // namespace NTandel
