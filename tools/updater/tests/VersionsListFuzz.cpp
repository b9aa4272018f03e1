// Fuzz target for the updater's versions list: any bytes as a property list, and any text as a
// version, are read within bounds and give a list only when every key is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/foundation/PlistFile.h"
#include "tools/updater/UpdateVersions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto v = UpdateVersions::ParseFirmwareVersion(text)) {
        // Whatever parsed prints back to a version that parses the same.
        char s[32];
        std::snprintf(s, sizeof s, "%x.%x.%x", (*v)[0], (*v)[1], (*v)[2]);
        if (UpdateVersions::ParseFirmwareVersion(s) != v) __builtin_trap();
    }
    (void)UpdateVersions::ParseFPGAVersion(text);
    if (const auto dict = zarn::kit::PlistFile::parseDict(data, size)) {
        std::string why;
        const auto list = UpdateVersions::FromDict(*dict, &why);
        if (list && (list->xmosFile.empty() || list->fpgaFile.empty() || list->resourceDataFile.empty()))
            __builtin_trap();
    }
    return 0;
}
