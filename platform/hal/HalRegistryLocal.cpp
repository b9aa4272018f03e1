// Registry entries kept inside the HAL host, until the process-wide registry is linked in.
#include "platform/hal/HalRegistry.h"

#include <atomic>

namespace zarn::hal::registry {

namespace {
std::atomic<io_object_t> g_Next{0x1000};
}

io_object_t createEngineEntry(const std::string&) { return g_Next++; }
io_object_t createDeviceEntry(const std::string&) { return g_Next++; }
io_object_t createStreamEntry(bool, uint32_t, uint32_t, uint32_t) { return g_Next++; }
void releaseEntry(io_object_t) {}

}  // namespace zarn::hal::registry
