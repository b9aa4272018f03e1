// The web's versions list, from any bytes: parsed without a crash, and every version read from it
// is whole numbers within range.
#include "agent/VersionList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto list = traymate::parseVersionList(body);
    if (!list) return 0;
    for (const auto& [component, keys] : *list) {
        if (!keys.isDict()) std::abort();
        for (const auto& [key, version] : keys.asDict()) {
            const traymate::Version v = traymate::versionInList(*list, component, key);
            if (v.major < 0 || v.minor < 0 || v.build < 0) std::abort();
        }
    }
    (void)traymate::Version::parse(body.substr(0, 64));
    return 0;
}
