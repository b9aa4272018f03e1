// UTF-8 decoding and encoding.
#include "platform/base/Utf8.h"

namespace zarn::utf8 {

// `at` must be below s.size(). It moves one byte before any check, so every invalid return leaves
// it there and the caller can resume at the next byte. E2 82 AC gives 2, then 0x82, then 0x20AC,
// and `at` moves by three.
char32_t next(std::string_view s, size_t& at) {
    const size_t start = at;
    const auto byte = [&](size_t k) { return uint8_t(s[k]); };
    const uint8_t b0 = byte(at);
    ++at;
    if (b0 < 0x80) return b0;
    int extra;
    // min is the smallest value that needs this length; C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    char32_t cp, min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return kInvalid;
    }
    // Counts the bytes left from start, so a sequence cut off by the end of the text is not read
    // past it.
    if (s.size() - start < size_t(extra) + 1) return kInvalid;
    for (int k = 1; k <= extra; ++k) {
        const uint8_t b = byte(start + size_t(k));
        if ((b & 0xC0) != 0x80) return kInvalid;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    at = start + size_t(extra) + 1;
    return cp;
}

bool isValid(std::string_view s) {
    for (size_t at = 0; at < s.size();)
        if (next(s, at) == kInvalid) return false;
    return true;
}

// The value alone picks the length, and the high bits go first: 0x20AC becomes E2 82 AC.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace zarn::utf8
