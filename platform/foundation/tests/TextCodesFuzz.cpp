// Fuzzes Mac Roman conversion and four-character codes written as text: any bytes read as Mac
// Roman come back unchanged, and any text that gives a code is what that code writes.
#include "platform/foundation/HfsType.h"
#include "platform/foundation/MacRoman.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zarn::kit;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto back = MacRoman::fromUtf8(MacRoman::toUtf8(bytes));
    if (!back || *back != bytes) __builtin_trap();
    MacRoman::fromUtf8(bytes);  // arbitrary text: a result or nullopt, never a fault
    if (const uint32_t code = HfsType::codeFromFileType(bytes)) {
        if (HfsType::fileTypeForCode(code) != bytes) __builtin_trap();
    }
    return 0;
}
