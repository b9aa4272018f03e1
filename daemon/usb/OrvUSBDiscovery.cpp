// OrvUSB on the process's USB bus: finding a unit with `init` and watching it arrive and leave,
// and listing the locations of present units.
#include <strings.h>

#include <algorithm>

#include "daemon/usb/OrvUSB.h"
#include "platform/runloop/RunLoop.h"

using namespace zarn::usb;

bool OrvUSB::init(int vendorID, int productID, int openRetries) {
    if (m_ReInit) unInit();
    if (m_Open) return true;
    m_ProductID = uint16_t(productID);
    m_VendorID = uint16_t(vendorID);
    m_OpenRetries = openRetries;
    if (m_Device) return false;

    UsbBus& bus = processUsbBus();
    UsbMatch match;
    match.vendorId = m_VendorID;
    match.productId = m_ProductID;

    // The units present now are taken at once, as the first-match notification would.
    std::vector<UsbDeviceRef> present;
    for (const UsbDeviceRef& d : bus.enumerate()) {
        if (d && match.matches(*d)) present.push_back(d);
    }
    (void)DeviceAdded(present);  // no unit present or none opened: it logs and waits for the next

    // Later arrivals and removals: only when this thread runs a loop to deliver them.
    if (zarn::RunLoop* loop = zarn::RunLoop::current()) {
        auto token = std::make_shared<WatchToken>();
        token->owner = this;
        token->bus = &bus;
        // The watch reports the present units again; they were handled above.
        auto seen = std::make_shared<std::vector<std::weak_ptr<UsbDevice>>>(present.begin(), present.end());
        std::weak_ptr<WatchToken> weak = token;
        auto onArrival = [weak, seen](const UsbDeviceRef& device) {
            auto t = weak.lock();
            if (!t) return;
            std::lock_guard<std::mutex> lock(t->mutex);
            if (!t->owner) return;
            auto it = std::find_if(seen->begin(), seen->end(),
                                   [&](const std::weak_ptr<UsbDevice>& w) { return w.lock() == device; });
            if (it != seen->end()) {
                seen->erase(it);
                return;
            }
            (void)t->owner->DeviceAdded({device});
        };
        auto onRemoval = [weak](const UsbDeviceRef& device) {
            auto t = weak.lock();
            if (!t) return;
            std::lock_guard<std::mutex> lock(t->mutex);
            if (t->owner) t->owner->DeviceRemoved({device});
        };
        token->id = bus.watch(*loop, match, onArrival, onRemoval);
        m_Watch = std::move(token);
    }
    return m_Open;
}

bool OrvUSB::detectDeviceLocationIDs(int vendorID, int productID, unsigned int* locationIDs,
                                     unsigned int* count, const char* productName, unsigned int capacity) {
    if (!locationIDs || !count) return false;
    *count = 0;
    for (const UsbDeviceRef& d : processUsbBus().enumerate()) {
        if (!d) continue;
        if (d->vendorId() != uint16_t(vendorID) || d->productId() != uint16_t(productID)) continue;
        if (productName && strcasecmp(d->productName().c_str(), productName) != 0) continue;
        if (*count >= capacity) break;
        locationIDs[(*count)++] = d->locationId();
    }
    return true;
}
