// The USB bus of real units, on libusb-1.0.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/usb/UsbBus.h"
#include "platform/usb/UsbWatchers.h"

struct libusb_context;
struct libusb_device;

namespace zarn::usb {

class LibusbDevice;
struct LibusbContext;

// Thread-safe. The first watch starts the bus's event thread (libusb hot-plug, or a 1 s rescan
// where hot-plug is missing); the destructor stops and joins it. The hot-plug callback only queues;
// devices are made, removed and closed on the event thread outside libusb's callback.
class LibusbBus : public UsbBus {
public:
    LibusbBus();
    ~LibusbBus() override;

    // False when libusb could not start (then the bus stays empty).
    [[nodiscard]] bool usable() const { return m_Context != nullptr; }

    std::vector<UsbDeviceRef> enumerate() override;
    WatchId watch(RunLoop& loop, const UsbMatch& match, ArrivalFn onArrival, RemovalFn onRemoval) override;
    void unwatch(WatchId id) override;

    // (bus << 24), then one hexadecimal digit per port of the path from the root.
    static uint32_t locationOf(uint8_t bus, const uint8_t* ports, int count);

private:
    friend struct LibusbHotplug;
    void eventLoop(std::stop_token stop);
    void rescan();   // present devices: arrivals and removals against the table
    std::shared_ptr<LibusbDevice> adopt(libusb_device* dev);   // m_Mutex held
    void removeDevice(libusb_device* dev);                     // m_Mutex held

    std::shared_ptr<LibusbContext> m_Context;
    mutable std::mutex m_Mutex;
    std::map<libusb_device*, std::shared_ptr<LibusbDevice>> m_Devices;
    std::deque<std::pair<bool, libusb_device*>> m_Queued;   // from the hot-plug callback (referenced)
    UsbWatchers m_Watchers;
    int m_Hotplug = 0;
    bool m_HotplugRegistered = false;
    std::atomic<bool> m_Started{false};
    std::jthread m_Events;   // last
};

}  // namespace zarn::usb
