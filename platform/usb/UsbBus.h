// The USB seam of the platform: a bus that enumerates and watches units, and a device with the
// control-pipe, configuration, interface and pipe operations the USB classes use. Backends: libusb
// (real units) and the simulated bus (ZARN_USB=sim:<socket>, or a bus installed by a test).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarn {
class RunLoop;
}

namespace zarn::usb {

using IOReturn = int32_t;

// Result codes, with the platform's values (what the USB classes print and compare).
inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = int32_t(0xE00002BC);
inline constexpr IOReturn kIOReturnNoMemory = int32_t(0xE00002BD);
inline constexpr IOReturn kIOReturnNoResources = int32_t(0xE00002BE);
inline constexpr IOReturn kIOReturnBadArgument = int32_t(0xE00002C2);
inline constexpr IOReturn kIOReturnExclusiveAccess = int32_t(0xE00002C5);
inline constexpr IOReturn kIOReturnNoDevice = int32_t(0xE00002C0);
inline constexpr IOReturn kIOReturnNotOpen = int32_t(0xE00002CD);
inline constexpr IOReturn kIOReturnTimeout = int32_t(0xE00002D6);
inline constexpr IOReturn kIOReturnNotPermitted = int32_t(0xE00002E2);
inline constexpr IOReturn kIOReturnAborted = int32_t(0xE00002EB);
inline constexpr IOReturn kIOReturnUnderrun = int32_t(0xE00002E7);
inline constexpr IOReturn kIOReturnOverrun = int32_t(0xE00002E8);
inline constexpr IOReturn kIOReturnNotResponding = int32_t(0xE00002ED);
inline constexpr IOReturn kIOUSBPipeStalled = int32_t(0xE000404F);
inline constexpr IOReturn kIOUSBTransactionTimeout = int32_t(0xE0004051);

// One control transfer on the default pipe. `data` is written (device to host) or read (host to
// device) for wLength bytes; `lenDone` receives the bytes actually moved.
struct DeviceRequest {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
    void* data = nullptr;
    uint32_t lenDone = 0;
    uint32_t noDataTimeoutMs = 5000;
    uint32_t completionTimeoutMs = 5000;
};

struct EndpointInfo {
    uint8_t address = 0;        // bit 7 = IN
    uint8_t transferType = 0;   // 0 control, 1 isoc, 2 bulk, 3 interrupt
    uint16_t maxPacketSize = 0;
};

struct InterfaceInfo {
    uint8_t number = 0;
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    std::vector<EndpointInfo> endpoints;
};

// One attached unit. Thread-safe: requests may come from several threads. After the unit leaves
// the bus every call fails with kIOReturnNoDevice; the object stays valid while referenced.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    virtual uint16_t vendorId() const = 0;
    virtual uint16_t productId() const = 0;
    virtual uint16_t releaseNumber() const = 0;   // bcdDevice
    virtual uint32_t locationId() const = 0;
    // Registry strings of the unit ("USB Serial Number", "USB Product Name"); empty when absent.
    virtual std::string serialNumber() const = 0;
    virtual std::string productName() const = 0;
    [[nodiscard]] virtual bool attached() const = 0;

    // Exclusive open: Open fails with kIOReturnExclusiveAccess while another holder has it;
    // OpenSeize takes it anyway. Control requests do not need an open device.
    [[nodiscard]] virtual IOReturn open() = 0;
    [[nodiscard]] virtual IOReturn openSeize() = 0;
    [[nodiscard]] virtual IOReturn close() = 0;

    [[nodiscard]] virtual IOReturn deviceRequest(DeviceRequest& request) = 0;

    [[nodiscard]] virtual IOReturn getConfiguration(uint8_t* value) = 0;
    [[nodiscard]] virtual IOReturn setConfiguration(uint8_t value) = 0;
    // bConfigurationValue of configuration descriptor `index`.
    [[nodiscard]] virtual IOReturn configurationValue(uint8_t index, uint8_t* value) = 0;
    virtual std::vector<InterfaceInfo> interfaces() = 0;
    [[nodiscard]] virtual IOReturn clearPipeStallBothEnds(uint8_t endpointAddress) = 0;
    [[nodiscard]] virtual IOReturn abortPipe(uint8_t endpointAddress) = 0;
    [[nodiscard]] virtual IOReturn resetDevice() = 0;
    [[nodiscard]] virtual IOReturn reEnumerate() = 0;
};

using UsbDeviceRef = std::shared_ptr<UsbDevice>;

struct UsbMatch {
    uint16_t vendorId = 0;
    std::optional<uint16_t> productId;   // any product when empty
    [[nodiscard]] bool matches(const UsbDevice& d) const {
        return d.vendorId() == vendorId && (!productId || d.productId() == *productId);
    }
};

class UsbBus {
public:
    using ArrivalFn = std::function<void(const UsbDeviceRef&)>;
    using RemovalFn = std::function<void(const UsbDeviceRef&)>;
    using WatchId = uint64_t;

    virtual ~UsbBus() = default;
    // The units present now.
    virtual std::vector<UsbDeviceRef> enumerate() = 0;
    // Calls onArrival for each matching unit present now and each that arrives later, and onRemoval
    // when one leaves; both run as tasks posted to `loop`. Thread-safe.
    virtual WatchId watch(RunLoop& loop, const UsbMatch& match, ArrivalFn onArrival, RemovalFn onRemoval) = 0;
    // After it returns no callback of the watch is posted any more (ones already posted still run).
    virtual void unwatch(WatchId id) = 0;
};

// A new bus as ZARN_USB selects: "sim:<socket path>" a client of unitsim, unset (or "libusb")
// libusb.
std::shared_ptr<UsbBus> makeUsbBus();
// The process's bus: the one a test installed, else makeUsbBus()'s, created on first use and kept
// until exit.
UsbBus& processUsbBus();
// Tests: replace the process's bus (in-process simulated unit). Pass null to go back.
void setProcessUsbBus(std::shared_ptr<UsbBus> bus);

}  // namespace zarn::usb
