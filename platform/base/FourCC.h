// Four-character codes (selectors, scopes, statuses) as 32-bit values and back.
#pragma once

#include <cstdint>
#include <string>

namespace zarn {

// 'abcd' spelled as a string literal; the first character lands in the high byte, as the
// platform's multi-character constants do.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// The code as four characters when all are printable, else as "0x%08x".
std::string fourccString(uint32_t code);

}  // namespace zarn
