// Collects a bus watch's arrivals (true) and removals (false) on a run loop the test runs.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/usb/UsbBus.h"

namespace zarn::usb::testing {

struct UsbWatcher {
    std::vector<std::pair<bool, UsbDeviceRef>> events;
    UsbBus::WatchId id = 0;
    void start(UsbBus& bus, RunLoop& loop, uint16_t vendorId) {
        id = bus.watch(loop, UsbMatch{vendorId, std::nullopt},
                       [this](const UsbDeviceRef& d) { events.emplace_back(true, d); },
                       [this](const UsbDeviceRef& d) { events.emplace_back(false, d); });
    }
};

}  // namespace zarn::usb::testing
