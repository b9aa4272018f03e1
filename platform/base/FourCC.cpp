/*
 * Turns a 32-bit code back into text by unpacking its bytes from high to low; a single unprintable
 * byte switches the whole result to hexadecimal.
 */
#include "platform/base/FourCC.h"

#include <cstdio>

namespace zarn {

std::string fourccString(uint32_t code) {
    char chars[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(chars[i]);
        if (c < 0x20 || c > 0x7E) {
            // "0x", eight digits and the terminator fill exactly 11 bytes.
            char hex[11];
            std::snprintf(hex, sizeof hex, "0x%08x", code);
            return hex;
        }
    }
    return std::string(chars, 4);
}

}  // namespace zarn
