// Four-character codes written as file-type text: "'abcd'" <-> the 32-bit code with 'a' in the
// high byte (the resource plists that map attribute names to selectors use this form).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarn::kit {

class HfsType {
public:
    // The code of "'abcd'": exactly four characters between single quotes, each one Mac Roman
    // byte. Anything else is malformed and gives 0.
    static uint32_t codeFromFileType(std::string_view text);
    // "'abcd'" for a code, its bytes read as Mac Roman (so every code reads back the same).
    static std::string fileTypeForCode(uint32_t code);
};

}  // namespace zarn::kit
