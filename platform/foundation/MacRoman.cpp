// MacRoman.h.
#include "platform/foundation/MacRoman.h"

#include "platform/base/Utf8.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zarn::kit {

namespace {

// Bytes 0x80-0xFF (0xDB is the euro sign, 0xF0 a private-use character).
constexpr std::array<char16_t, 128> kHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// (character, byte) sorted by character, for encoding.
const std::array<std::pair<char16_t, unsigned char>, 128>& reverseTable() {
    // Built once, on the first encode, from kHigh itself, so both directions follow the same
    // table.
    static const auto table = [] {
        std::array<std::pair<char16_t, unsigned char>, 128> t{};
        for (size_t i = 0; i < 128; ++i) t[i] = {kHigh[i], static_cast<unsigned char>(0x80 + i)};
        // Pairs compare by character first, which is the order the binary search in encode relies
        // on.
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

}  // namespace

// The high half is indexed from its own start: 0x80 reads kHigh[0], U+00C4, and 0xFF reads
// kHigh[127], U+02C7.
char32_t MacRoman::decode(unsigned char byte) { return byte < 0x80 ? char32_t(byte) : char32_t(kHigh[byte - 0x80]); }

std::optional<unsigned char> MacRoman::encode(char32_t cp) {
    if (cp < 0x80) return static_cast<unsigned char>(cp);
    // Must come before the narrowing to char16_t below: U+100C4 would be cut to U+00C4 and wrongly
    // encode as 0x80.
    if (cp > 0xFFFF) return std::nullopt;
    const auto& t = reverseTable();
    // Stored bytes start at 0x80, so a probe with byte 0 sorts just before the pair of its
    // character.
    auto it = std::lower_bound(t.begin(), t.end(), std::make_pair(char16_t(cp), static_cast<unsigned char>(0)));
    // For a missing character the search stops at the next greater one (U+0100 lands on U+0131),
    // hence the comparison.
    if (it == t.end() || it->first != cp) return std::nullopt;
    return it->second;
}

std::string MacRoman::toUtf8(std::string_view bytes) {
    std::string out;
    // A lower bound only: ASCII stays one byte, but 0xDB becomes U+20AC, three bytes in UTF-8.
    out.reserve(bytes.size());
    for (char c : bytes) utf8::append(out, decode(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> MacRoman::fromUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // No step in the header: utf8::next moves `at` past what it read.
    for (size_t at = 0; at < text.size();) {
        const char32_t cp = utf8::next(text, at);
        if (cp == utf8::kInvalid) return std::nullopt;
        const auto b = encode(cp);
        // One character without a byte rejects the whole text and drops the part already
        // converted; empty text gives an empty string.
        if (!b) return std::nullopt;
        out += static_cast<char>(*b);
    }
    return out;
}

}  // namespace zarn::kit
