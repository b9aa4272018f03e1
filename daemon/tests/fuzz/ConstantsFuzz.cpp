// The daemon's constants file and version texts: the bytes as a constants file (key paths,
// version triples, the update decision for the unit's firmware and the application) and as a
// bundle's version text.
#include <cstdint>
#include <string_view>

#include "daemon/DaemonConstants.h"
#include "platform/cf/CF.h"
#include "platform/cf/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ParseBundleVersionText(std::string_view(reinterpret_cast<const char*>(data), size));
    zarn::CFRef<CFPropertyListRef> plist(
        zarn::plist::CreateFromXML(data, size, kCFPropertyListImmutable, nullptr, nullptr));
    if (!plist || CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) return 0;
    auto constants = static_cast<CFDictionaryRef>(plist.get());
    const char* const paths[] = {"Versions/Tetrel/XMOS", "Versions/Tetrel/FPGA", "Versions/Brevant/App", "Versions",
                                 "Versions//", "/"};
    for (const char* p : paths) {
        zarn::CFRef<CFStringRef> path(zarn::cf::MakeString(p));
        (void)NeedsUpdateIn(constants, versionData(1, 2, 3), path.get());
        zarn::CFRef<CFDictionaryRef> found(CreateDictWithPlistPathIn(constants, path.get()));
    }
    return 0;
}
