// Fuzz target for the updater's image manifest: any bytes as a property list give a manifest only
// when every entry is well formed, and a manifest written back reads back the same.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/PlistFile.h"
#include "tools/updater/ImageManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto dict = zarn::kit::PlistFile::parseDict(data, size);
    if (!dict) return 0;
    constexpr uint64_t kLimit = DFUClass::kMaxImageBytes;
    std::string why;
    const auto manifest = ImageManifest::FromDict(*dict, kLimit, &why);
    if (!manifest) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& [name, entry] : manifest->images) {
        if (name.empty() || name.find('/') != std::string::npos || entry.size == 0 || entry.size > kLimit)
            __builtin_trap();
        // A check never reads past the bytes it is given.
        if (manifest->check(name, data, size) == ImageManifest::Check::Ok && entry.size != size) __builtin_trap();
    }
    const auto again = ImageManifest::FromDict(manifest->ToDict(), kLimit, nullptr);
    if (!again || again->ToDict() != manifest->ToDict()) __builtin_trap();
    return 0;
}
