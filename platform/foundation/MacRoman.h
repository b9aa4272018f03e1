// Mac Roman text (version strings the unit reports, four-character codes written as text) to and
// from UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarn::kit {

class MacRoman {
public:
    // Every byte is a character (0x00-0x7F as ASCII), so this always succeeds.
    static std::string toUtf8(std::string_view bytes);
    // nullopt when `text` is not valid UTF-8 or holds a character Mac Roman lacks.
    static std::optional<std::string> fromUtf8(std::string_view text);
    // The character of one byte / the byte of one character (nullopt when it has none).
    static char32_t decode(unsigned char byte);
    static std::optional<unsigned char> encode(char32_t cp);
};

}  // namespace zarn::kit
