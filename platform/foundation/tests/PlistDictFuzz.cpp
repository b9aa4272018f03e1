// Fuzzes reading a dictionary file's bytes into kit values.
#include "platform/foundation/PlistFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (auto d = zarn::kit::PlistFile::parseDict(data, size)) {
        for (const auto& [key, value] : *d) (void)value.describe();
    }
    return 0;
}
