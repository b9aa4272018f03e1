// Fuzzes the reading of a distributed-notice datagram.
#include "platform/foundation/DistributedNotificationCenter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto name = zarn::kit::DistributedNotificationCenter::parseNotice(data, size);
    // An accepted name must be the whole datagram, 1 to 255 bytes long. The abort turns a breach
    // into a crash the fuzzer reports.
    if (name && (name->empty() || name->size() != size || name->size() > 255)) std::abort();
    return 0;
}
