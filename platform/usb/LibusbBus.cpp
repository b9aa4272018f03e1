// libusb backend: enumeration, hot-plug, control transfers and pipe operations of real units.
#include "platform/usb/LibusbBus.h"

#include <libusb.h>

#include <cstdio>
#include <optional>
#include <set>

namespace zarn::usb {

// Keeps libusb alive while any device still refers to it.
struct LibusbContext {
    // Null until libusb_init succeeds; the destructor then has nothing to shut down.
    libusb_context* ctx = nullptr;
    ~LibusbContext() {
        if (ctx) libusb_exit(ctx);
    }
};

namespace {

// The time-out given to a transfer that asks for none (the simulated bus waits as long).
constexpr unsigned int kUnboundedTransferMs = 30000;

// Expects zero or a negative libusb code. A positive byte count would land in the default and read
// as an error, so callers with counts pass on only negative results. A missing descriptor
// (NOT_FOUND) reads the same as a vanished device.
IOReturn fromLibusb(int rc) {
    switch (rc) {
    case LIBUSB_SUCCESS: return kIOReturnSuccess;
    case LIBUSB_ERROR_PIPE: return kIOUSBPipeStalled;
    case LIBUSB_ERROR_TIMEOUT: return kIOUSBTransactionTimeout;
    case LIBUSB_ERROR_NO_DEVICE: return kIOReturnNoDevice;
    case LIBUSB_ERROR_NOT_FOUND: return kIOReturnNoDevice;
    case LIBUSB_ERROR_BUSY: return kIOReturnExclusiveAccess;
    case LIBUSB_ERROR_ACCESS: return kIOReturnNotPermitted;
    case LIBUSB_ERROR_INVALID_PARAM: return kIOReturnBadArgument;
    case LIBUSB_ERROR_NO_MEM: return kIOReturnNoMemory;
    case LIBUSB_ERROR_OVERFLOW: return kIOReturnOverrun;
    default: return kIOReturnError;
    }
}

}  // namespace

// One present device. Opens its handle on first use; closes it when the last reference goes.
class LibusbDevice : public UsbDevice {
public:
    // Takes its own reference on `dev`, so the caller may drop its own. If the port path cannot be
    // read, the location holds the bus number alone.
    LibusbDevice(std::shared_ptr<LibusbContext> ctx, libusb_device* dev) : m_Ctx(std::move(ctx)), m_Dev(libusb_ref_device(dev)) {
        libusb_get_device_descriptor(m_Dev, &m_Desc);   // cached by libusb: no I/O
        uint8_t ports[8];
        const int n = libusb_get_port_numbers(m_Dev, ports, sizeof ports);
        m_Location = LibusbBus::locationOf(libusb_get_bus_number(m_Dev), ports, n < 0 ? 0 : n);
    }
    // The handle is closed before the device reference is dropped, and m_Ctx goes only after this
    // body, so libusb_exit cannot run while this handle is open.
    ~LibusbDevice() override {
        if (m_Handle) libusb_close(m_Handle);
        libusb_unref_device(m_Dev);
    }

    uint16_t vendorId() const override { return m_Desc.idVendor; }
    uint16_t productId() const override { return m_Desc.idProduct; }
    uint16_t releaseNumber() const override { return m_Desc.bcdDevice; }
    uint32_t locationId() const override { return m_Location; }
    std::string serialNumber() const override { return stringOf(m_Desc.iSerialNumber, m_Serial); }
    std::string productName() const override { return stringOf(m_Desc.iProduct, m_Product); }
    bool attached() const override { return m_Attached.load(); }
    // Only marks the unit as gone. The handle stays open until destruction, because another thread
    // may be inside a transfer with it.
    void detach() { m_Attached.store(false); }

    IOReturn open() override { return openAs(false); }
    IOReturn openSeize() override { return openAs(true); }
    IOReturn close() override {
        std::lock_guard lk(m_Mutex);
        if (!attached()) return kIOReturnNoDevice;
        m_Open = false;   // the handle stays for control requests, which need no open device
        return kIOReturnSuccess;
    }

    // Needs no prior open(): handle() opens the libusb handle if necessary. The transfer runs
    // without m_Mutex, so a slow unit does not block calls that need the lock.
    IOReturn deviceRequest(DeviceRequest& r) override {
        // Cleared first, so every failure reports zero bytes. On success it holds the length of
        // the data stage, which may be shorter than wLength.
        r.lenDone = 0;
        if (r.wLength > 0 && !r.data) return kIOReturnBadArgument;
        libusb_device_handle* h = nullptr;
        if (IOReturn rc = handle(h); rc != kIOReturnSuccess) return rc;
        // libusb waits for ever on 0; no transfer here may.
        const unsigned int timeoutMs = r.completionTimeoutMs ? r.completionTimeoutMs : kUnboundedTransferMs;
        const int n = libusb_control_transfer(h, r.bmRequestType, r.bRequest, r.wValue, r.wIndex,
                                              static_cast<unsigned char*>(r.data), r.wLength, timeoutMs);
        if (n < 0) return fromLibusb(n);
        r.lenDone = uint32_t(n);
        return kIOReturnSuccess;
    }

    IOReturn getConfiguration(uint8_t* value) override {
        libusb_device_handle* h = nullptr;
        if (IOReturn rc = handle(h); rc != kIOReturnSuccess) return rc;
        int c = 0;
        const int rc = libusb_get_configuration(h, &c);
        // *value is written only on success; libusb reports an unconfigured device as 0.
        if (rc == 0 && value) *value = uint8_t(c);
        return fromLibusb(rc);
    }

    IOReturn setConfiguration(uint8_t value) override {
        libusb_device_handle* h = nullptr;
        if (IOReturn rc = handle(h); rc != kIOReturnSuccess) return rc;
        // If the current value cannot be read, the code goes on to set the configuration anyway.
        int c = -1;
        // Asking for the configuration already set would fail while kernel drivers hold interfaces.
        if (libusb_get_configuration(h, &c) == 0 && c == value) return kIOReturnSuccess;
        return fromLibusb(libusb_set_configuration(h, value));
    }

    // `index` is the position of the configuration, counted from 0, not its bConfigurationValue.
    // The descriptor comes from the device, so no handle is opened. An index past the last one
    // gives kIOReturnNoDevice through the NOT_FOUND mapping.
    IOReturn configurationValue(uint8_t index, uint8_t* value) override {
        if (!attached()) return kIOReturnNoDevice;
        libusb_config_descriptor* cfg = nullptr;
        const int rc = libusb_get_config_descriptor(m_Dev, index, &cfg);
        if (rc != 0) return fromLibusb(rc);
        if (value) *value = cfg->bConfigurationValue;
        libusb_free_config_descriptor(cfg);
        return kIOReturnSuccess;
    }

    // Describes the active configuration or, when none can be had, as on an unconfigured device,
    // the first one. A detached unit or unreadable descriptors give an empty list.
    std::vector<InterfaceInfo> interfaces() override {
        std::vector<InterfaceInfo> out;
        if (!attached()) return out;
        libusb_config_descriptor* cfg = nullptr;
        if (libusb_get_active_config_descriptor(m_Dev, &cfg) != 0 &&
            libusb_get_config_descriptor(m_Dev, 0, &cfg) != 0)
            return out;
        for (int i = 0; i < cfg->bNumInterfaces; ++i) {
            const libusb_interface& itf = cfg->interface[i];
            if (itf.num_altsetting < 1) continue;
            // Endpoints of every alternate setting: the streaming interfaces have them only there.
            InterfaceInfo info;
            info.number = itf.altsetting[0].bInterfaceNumber;
            info.interfaceClass = itf.altsetting[0].bInterfaceClass;
            info.interfaceSubClass = itf.altsetting[0].bInterfaceSubClass;
            // Endpoints are listed once per interface, by address. The address includes the
            // direction bit, so 0x01 and 0x81 are two endpoints. One that recurs in later settings
            // keeps the packet size of the first: 288 in setting 1 and 144 in setting 2 gives 288.
            std::set<uint8_t> seen;
            for (int a = 0; a < itf.num_altsetting; ++a)
                for (int e = 0; e < itf.altsetting[a].bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor& ep = itf.altsetting[a].endpoint[e];
                    if (!seen.insert(ep.bEndpointAddress).second) continue;
                    // The low two bits of bmAttributes are the transfer type; the rest is masked
                    // off. An asynchronous isochronous endpoint with 0x05 gives 1.
                    info.endpoints.push_back(EndpointInfo{ep.bEndpointAddress, uint8_t(ep.bmAttributes & 3), ep.wMaxPacketSize});
                }
            out.push_back(std::move(info));
        }
        libusb_free_config_descriptor(cfg);
        return out;
    }

    IOReturn clearPipeStallBothEnds(uint8_t ep) override {
        libusb_device_handle* h = nullptr;
        if (IOReturn rc = handle(h); rc != kIOReturnSuccess) return rc;
        return fromLibusb(libusb_clear_halt(h, ep));
    }

    IOReturn abortPipe(uint8_t) override {
        // Transfers here are synchronous: nothing is pending on a pipe to abort.
        return attached() ? kIOReturnSuccess : kIOReturnNoDevice;
    }

    // When the unit comes back changed and must be found anew, libusb answers NOT_FOUND, which
    // callers see as kIOReturnNoDevice.
    IOReturn resetDevice() override {
        libusb_device_handle* h = nullptr;
        if (IOReturn rc = handle(h); rc != kIOReturnSuccess) return rc;
        return fromLibusb(libusb_reset_device(h));
    }

    IOReturn reEnumerate() override {
        // libusb has no re-enumeration of its own; a port reset makes the unit enumerate again.
        return resetDevice();
    }

private:
    // Opens the handle once, under the lock, so two threads cannot both open it. The pointer may
    // be used after the lock is released because only the destructor closes it; the caller must
    // hold a reference to this device meanwhile. A failed open leaves m_Handle null, so the next
    // call tries again.
    IOReturn handle(libusb_device_handle*& h) {
        std::lock_guard lk(m_Mutex);
        if (!attached()) return kIOReturnNoDevice;
        if (!m_Handle) {
            const int rc = libusb_open(m_Dev, &m_Handle);
            if (rc != 0) {
                m_Handle = nullptr;
                return fromLibusb(rc);
            }
        }
        h = m_Handle;
        return kIOReturnSuccess;
    }

    // m_Open is a flag of this object, not a claim on the system: a second open() gets
    // kIOReturnExclusiveAccess until close(), while seizing succeeds either way.
    IOReturn openAs(bool seize) {
        libusb_device_handle* h = nullptr;
        if (IOReturn rc = handle(h); rc != kIOReturnSuccess) return rc;
        // Locked only after handle() has returned, since handle() takes the same non-recursive
        // mutex.
        std::lock_guard lk(m_Mutex);
        if (m_Open && !seize) return kIOReturnExclusiveAccess;
        m_Open = true;
        return kIOReturnSuccess;
    }

    // Index 0 means the unit has no such string. A string once read stays available after the unit
    // is detached, because the cache is checked before attached(). Failures are not cached, so a
    // later call reads again.
    std::string stringOf(uint8_t index, std::optional<std::string>& cache) const {
        if (index == 0) return {};
        std::lock_guard lk(m_Mutex);
        if (cache) return *cache;
        if (!attached()) return {};
        libusb_device_handle* h = m_Handle;
        bool temporary = false;
        // This method is const and cannot keep a handle it opens, so it borrows m_Handle if there
        // is one and otherwise opens and closes its own.
        if (!h) {
            if (libusb_open(m_Dev, &h) != 0) return {};
            temporary = true;
        }
        unsigned char buf[256];
        const int n = libusb_get_string_descriptor_ascii(h, index, buf, sizeof buf);
        if (temporary) libusb_close(h);
        if (n < 0) return {};
        cache = std::string(reinterpret_cast<char*>(buf), size_t(n));
        return *cache;
    }

    std::shared_ptr<LibusbContext> m_Ctx;
    libusb_device* m_Dev;
    libusb_device_descriptor m_Desc{};
    uint32_t m_Location = 0;
    // Guards m_Handle, m_Open and the two cached strings. m_Attached is atomic instead, as it is
    // read and cleared without this lock.
    mutable std::mutex m_Mutex;
    libusb_device_handle* m_Handle = nullptr;
    bool m_Open = false;
    mutable std::optional<std::string> m_Serial, m_Product;
    std::atomic<bool> m_Attached{true};
};

// Puts the bus in the top byte and up to six ports below it, four bits each from the hub outwards:
// bus 1 with ports 2 and 3 gives 0x01230000. Deeper ports are left out. The value depends on where
// a unit is plugged in, not on which unit it is.
uint32_t LibusbBus::locationOf(uint8_t bus, const uint8_t* ports, int count) {
    uint32_t loc = uint32_t(bus) << 24;
    for (int i = 0; i < count && i < 6; ++i) loc |= uint32_t(ports[i] & 0xF) << (20 - 4 * i);
    return loc;
}

// m_Context is set only when libusb starts. While it is null, rescan() does nothing and watch()
// starts no event thread, so the bus simply looks empty.
LibusbBus::LibusbBus() {
    auto ctx = std::make_shared<LibusbContext>();
    if (libusb_init(&ctx->ctx) != 0) {
        ctx->ctx = nullptr;
        std::fprintf(stderr, "libusb could not start; no USB units will be seen\n");
        return;
    }
    m_Context = std::move(ctx);
}

// The event thread must end before the queue and table are emptied, since it uses both. The stop
// request precedes the interrupt: the other way round, the loop could wake, see no request and
// wait again.
LibusbBus::~LibusbBus() {
    m_Watchers.clear();
    if (m_Events.joinable()) {
        m_Events.request_stop();
        if (m_Context) libusb_interrupt_event_handler(m_Context->ctx);
        m_Events.join();
    }
    if (m_HotplugRegistered) libusb_hotplug_deregister_callback(m_Context->ctx, m_Hotplug);
    std::lock_guard lk(m_Mutex);
    // Events never handled still hold the device reference taken in the callback.
    for (auto& [d, q] : m_Queued) libusb_unref_device(q);
    m_Queued.clear();
    // Clients may keep their references after the bus is gone; from here on those devices report
    // themselves as detached.
    for (auto& [raw, dev] : m_Devices) dev->detach();
    m_Devices.clear();
}

// Returns null for a device already in the table, so a unit seen by both a scan and a hot-plug
// event is announced once. Call with m_Mutex held. The raw pointer is a sound key because the
// LibusbDevice holds a reference, so libusb cannot reuse the address while the entry exists.
std::shared_ptr<LibusbDevice> LibusbBus::adopt(libusb_device* dev) {
    auto it = m_Devices.find(dev);
    if (it != m_Devices.end()) return nullptr;
    auto d = std::make_shared<LibusbDevice>(m_Context, dev);
    m_Devices[dev] = d;
    return d;
}

// Call with m_Mutex held; an unknown device is ignored. The local reference keeps the object alive
// past the erase, and it is detached before watchers are told, so they find it already gone.
void LibusbBus::removeDevice(libusb_device* dev) {
    auto it = m_Devices.find(dev);
    if (it == m_Devices.end()) return;
    auto d = it->second;
    m_Devices.erase(it);
    d->detach();
    m_Watchers.removed(d);
}

// Brings the table in line with libusb's current list and announces the differences. It locks
// m_Mutex itself, so callers must not hold it. If the list cannot be read, the table stays as it
// was.
void LibusbBus::rescan() {
    if (!m_Context) return;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(m_Context->ctx, &list);
    if (n < 0) return;
    std::lock_guard lk(m_Mutex);
    std::set<libusb_device*> present(list, list + n);
    // Collected first because removeDevice erases from m_Devices, which would break the loop over
    // it. Removals are announced before arrivals, so a replugged unit is seen to go before it
    // returns.
    std::vector<libusb_device*> gone;
    for (auto& [raw, d] : m_Devices)
        if (!present.count(raw)) gone.push_back(raw);
    for (auto* raw : gone) removeDevice(raw);
    for (ssize_t i = 0; i < n; ++i)
        if (auto d = adopt(list[i])) m_Watchers.arrived(d);
    // The 1 also drops the list's references; adopted devices have their own.
    libusb_free_device_list(list, 1);
}

struct LibusbHotplug {
    static int callback(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* self) {
        auto* bus = static_cast<LibusbBus*>(self);
        // Only queue: opening or closing devices inside libusb's callback is not allowed.
        std::lock_guard lk(bus->m_Mutex);
        // The extra reference keeps `dev` valid until the event thread has dealt with it.
        // Returning 0 keeps the callback registered.
        bus->m_Queued.emplace_back(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, libusb_ref_device(dev));
        return 0;
    }
};

// Runs on the event thread. With hot-plug it lets libusb deliver callbacks, then works off what
// they queued; without it, it polls by rescanning.
void LibusbBus::eventLoop(std::stop_token stop) {
    const bool hotplug = m_HotplugRegistered;
    auto lastScan = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        if (hotplug) {
            timeval tv{0, 200000};
            // Called without m_Mutex, because the callback it runs takes that lock. The 200 ms
            // limit makes the loop look at the stop token even when nothing happens.
            libusb_handle_events_timeout_completed(m_Context->ctx, &tv, nullptr);
            std::deque<std::pair<bool, libusb_device*>> queued;
            {
                std::lock_guard lk(m_Mutex);
                queued.swap(m_Queued);
                // Handled in the order queued, so a quick unplug and replug ends with the unit
                // present.
                for (auto& [arrived, dev] : queued) {
                    if (arrived) {
                        if (auto d = adopt(dev)) m_Watchers.arrived(d);
                    } else {
                        removeDevice(dev);
                    }
                }
            }
            // References dropped here, on the event thread, never in the callback.
            for (auto& [a, dev] : queued) libusb_unref_device(dev);
        } else {
            // Short naps let a stop be noticed within about 100 ms, though the bus is scanned only
            // once a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (std::chrono::steady_clock::now() - lastScan >= std::chrono::seconds(1)) {
                rescan();
                lastScan = std::chrono::steady_clock::now();
            }
        }
    }
}

std::vector<UsbDeviceRef> LibusbBus::enumerate() {
    // Without the event thread nobody else keeps the table current.
    if (!m_Started.load()) rescan();
    std::lock_guard lk(m_Mutex);
    std::vector<UsbDeviceRef> out;
    for (auto& [raw, d] : m_Devices) out.push_back(d);
    return out;
}

UsbBus::WatchId LibusbBus::watch(RunLoop& loop, const UsbMatch& match, ArrivalFn onArrival, RemovalFn onRemoval) {
    // The exchange lets only the first call start the machinery, even if several threads call at
    // once.
    if (m_Context && !m_Started.exchange(true)) {
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            // Registered without the enumerate flag, so units already plugged in cause no
            // callback; the rescan below finds them. Registering first means a unit that arrives
            // in between is queued rather than missed, and adopt() drops any double.
            const int rc = libusb_hotplug_register_callback(
                m_Context->ctx,
                libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                libusb_hotplug_flag(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                &LibusbHotplug::callback, this, &m_Hotplug);
            m_HotplugRegistered = rc == LIBUSB_SUCCESS;
        }
        rescan();
        m_Events = std::jthread([this](std::stop_token st) { eventLoop(st); });
    }
    // Held over both the snapshot and add(), so no unit can come or go between them and be missed
    // by the new watcher.
    std::lock_guard lk(m_Mutex);
    std::vector<UsbDeviceRef> present;
    for (auto& [raw, d] : m_Devices) present.push_back(d);
    return m_Watchers.add(loop, match, std::move(onArrival), std::move(onRemoval), present);
}

void LibusbBus::unwatch(WatchId id) { m_Watchers.remove(id); }

}  // namespace zarn::usb
