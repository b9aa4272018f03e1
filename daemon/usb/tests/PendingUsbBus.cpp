// Used only while platform/usb has no bus of its own yet: the process's bus is whatever a test
// installs, else an empty bus.
#include <mutex>

#include "platform/usb/UsbBus.h"

namespace zarn::usb {
namespace {
class EmptyBus : public UsbBus {
public:
    std::vector<UsbDeviceRef> enumerate() override { return {}; }
    WatchId watch(RunLoop&, const UsbMatch&, ArrivalFn, RemovalFn) override { return 1; }
    void unwatch(WatchId) override {}
};
std::mutex g_mutex;
std::shared_ptr<UsbBus> g_bus;
}  // namespace

UsbBus& processUsbBus() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_bus) g_bus = std::make_shared<EmptyBus>();
    return *g_bus;
}

void setProcessUsbBus(std::shared_ptr<UsbBus> bus) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_bus = std::move(bus);
}
}  // namespace zarn::usb
