// HfsType.h.
#include "platform/foundation/HfsType.h"

#include "platform/foundation/MacRoman.h"

namespace zarn::kit {

// Converts between quoted four-character text and a 32-bit code, by way of Mac Roman.
uint32_t HfsType::codeFromFileType(std::string_view text) {
    if (text.size() < 6 || text.front() != '\'' || text.back() != '\'') return 0;
    const auto bytes = MacRoman::fromUtf8(text.substr(1, text.size() - 2));
    if (!bytes || bytes->size() != 4) return 0;
    uint32_t code = 0;
    // The first character ends up highest: 'abcd' gives 0x61626364. The cast stops bytes above
    // 0x7F from sign-extending over the earlier ones.
    for (char c : *bytes) code = (code << 8) | static_cast<unsigned char>(c);
    return code;
}

std::string HfsType::fileTypeForCode(uint32_t code) {
    const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return "'" + MacRoman::toUtf8(std::string_view(bytes, 4)) + "'";
}

}  // namespace zarn::kit
