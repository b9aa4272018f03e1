// Fuzzes the property-list reader: any bytes give a value or a status, and a value that was read
// writes out and reads back equal.
#include "platform/cf/PropertyList.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zarn::plist;
    ReadStatus status = ReadStatus::Ok;
    std::string error;
    zarn::CFRef<CFPropertyListRef> v(CreateFromXML(data, size, kCFPropertyListMutableContainers, &status, &error));
    if (!v) {
        if (status != ReadStatus::Malformed) std::abort();
        return 0;
    }
    std::string xml;
    if (!ToXML(v.get(), &xml, &error)) return 0;  // e.g. a string holding a character we refuse to write
    zarn::CFRef<CFPropertyListRef> again(CreateFromXML(xml.data(), xml.size(), kCFPropertyListImmutable, nullptr, &error));
    if (!again || !CFEqual(v.get(), again.get())) {
        std::fprintf(stderr, "round trip changed the value: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
