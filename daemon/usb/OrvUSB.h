// Access to one of the maker's USB units: finding it on the bus, exclusive open, control requests on
// the default pipe, stalled-pipe recovery and the device-firmware-upgrade (DFU) primitives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/UsbBus.h"

// No lock of its own: the owner serialises its calls. Bus notifications armed by `init` run on the
// run loop of the thread that called `init` (none when that thread runs no loop).
class OrvUSB {
public:
    using IOReturn = zarn::usb::IOReturn;
    using UsbDeviceRef = zarn::usb::UsbDeviceRef;
    // Every sleep of this layer goes through the sleeper, so tests can run fast and see the
    // durations asked for.
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    // Told after each block of a download the unit took: the bytes sent so far and the image's.
    using DownloadProgress = std::function<void(uint64_t sent, uint64_t total)>;

    // Flash types are the units' firmware's values, passed through unchanged.
    enum eSorvithIOFlashType : int32_t {};

    // The standard 18-byte device descriptor, decoded field by field.
    struct DeviceDescriptor {
        uint8_t bLength = 0;
        uint8_t bDescriptorType = 0;
        uint16_t bcdUSB = 0;
        uint8_t bDeviceClass = 0;
        uint8_t bDeviceSubClass = 0;
        uint8_t bDeviceProtocol = 0;
        uint8_t bMaxPacketSize0 = 0;
        uint16_t idVendor = 0;
        uint16_t idProduct = 0;
        uint16_t bcdDevice = 0;
        uint8_t iManufacturer = 0;
        uint8_t iProduct = 0;
        uint8_t iSerialNumber = 0;
        uint8_t bNumConfigurations = 0;
    };

    static constexpr uint16_t kVendorID = 0x0B0F;
    // Callers of detectDeviceLocationIDs pass arrays of this many entries per product.
    static constexpr unsigned int kMaxLocationIDs = 20;
    static constexpr uint32_t kDFUTimeoutMs = 10000;
    // bwPollTimeout comes from the unit; a longer wait than this is treated as this long.
    static constexpr uint32_t kMaxDFUPollMs = 60000;

    // No unit yet; `init` finds the one at `locationID` (0 = any location).
    explicit OrvUSB(unsigned int locationID);
    // Takes a unit the caller found; open when it is still attached. Not opened exclusively:
    // control requests need no exclusive access.
    explicit OrvUSB(const UsbDeviceRef& device);
    virtual ~OrvUSB();
    OrvUSB(const OrvUSB&) = delete;
    OrvUSB& operator=(const OrvUSB&) = delete;

    [[nodiscard]] virtual bool ResetFactorySettingsNVRAM();
    [[nodiscard]] virtual bool init(int);
    [[nodiscard]] virtual bool HardwareOneTimeInit();
    [[nodiscard]] virtual bool EndDFU(unsigned int id);
    [[nodiscard]] virtual bool EraseFirmware();

    // Finds and opens the unit; true when it is open. Arms arrival and removal notifications on
    // the calling thread's run loop.
    [[nodiscard]] bool init(int vendorID, int productID, int openRetries);
    void unInit();

    // Bus notifications: DeviceAdded opens the first matching unit (at the held location when one
    // is set) while none is held; DeviceRemoved closes the held unit when it is the one that left.
    [[nodiscard]] bool DeviceAdded(const std::vector<UsbDeviceRef>& services);
    void DeviceRemoved(const std::vector<UsbDeviceRef>& services);

    [[nodiscard]] bool OpenDevice();
    void CloseDevice();
    [[nodiscard]] bool DeviceDetected() const { return m_Device != nullptr; }
    uint32_t GetLocationID() const { return m_LocationID; }

    // Location IDs of the present units of (vendor, product), optionally only those whose product
    // name equals `productName` ignoring case. At most `capacity` are written. False when an
    // output is null.
    [[nodiscard]] static bool detectDeviceLocationIDs(int vendorID, int productID, unsigned int* locationIDs,
                                        unsigned int* count, const char* productName,
                                        unsigned int capacity = kMaxLocationIDs);

    // kIOReturnError when not open, without a unit or without a request; else the transfer's result.
    [[nodiscard]] IOReturn sendUSBRequest(zarn::usb::DeviceRequest* request);
    // GET_DESCRIPTOR of 18 bytes: bytes transferred, or -1.
    int GetDescriptor(uint8_t type, uint8_t index, DeviceDescriptor* out);
    [[nodiscard]] bool GetDeviceReleaseNumber(uint16_t* release);
    [[nodiscard]] bool GetVersion(int* major, int* minor);
    void SetSerialName(const std::string& name) { m_SerialName = name; }
    const std::string& SerialName() const { return m_SerialName; }
    [[nodiscard]] IOReturn ResetDevice();
    // 0 on success, -1 on failure.
    int ConfigureDevice(zarn::usb::UsbDevice* device);
    [[nodiscard]] bool waitForConfigurationNotZero(int tries);
    [[nodiscard]] IOReturn ResetStalledPipe();
    static void PrintUSBErr(int error);

    // DFU primitives.
    [[nodiscard]] bool SupportsDFU();
    // Downloads the whole image; true only when every block and status succeeded. On a failed
    // configuration the unit is closed.
    [[nodiscard]] bool StartDFU(const uint8_t* image, uint32_t size);
    // Stops at the first failed block or status and returns it; 0 when all went through.
    [[nodiscard]] IOReturn WriteDFUBlocks(const uint8_t* image, uint32_t size);
    [[nodiscard]] IOReturn WriteDFUBlock(uint32_t blockNumber, const uint8_t* data, uint32_t length);
    [[nodiscard]] IOReturn ReadDFUStatus();
    [[nodiscard]] bool EnterDFU(int timeout);
    [[nodiscard]] bool SelectFirmwareID(unsigned int id);
    [[nodiscard]] bool EndDFU();
    [[nodiscard]] IOReturn VendorSpecificReset();
    [[nodiscard]] IOReturn VendorSpecificRevertNormal();
    [[nodiscard]] IOReturn VendorSpecificSetRevertId(unsigned int id);
    [[nodiscard]] IOReturn VendorSpecificSetImageType(unsigned int type);
    [[nodiscard]] IOReturn VendorSpecificFinalizeBootPartition();
    [[nodiscard]] bool SetFlashType(eSorvithIOFlashType type);

    void setSleeper(Sleeper sleeper);
    void setDownloadProgress(DownloadProgress progress) { m_DownloadProgress = std::move(progress); }
    [[nodiscard]] bool IsOpen() const { return m_Open; }
    const UsbDeviceRef& Device() const { return m_Device; }

protected:
    void Sleep(std::chrono::milliseconds duration) const;
    // One no-data request on the default pipe (the vendor DFU commands, the XMOS mode switches).
    [[nodiscard]] IOReturn SendNoDataRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index);

    UsbDeviceRef m_Device;
    uint16_t m_VendorID = 0;
    uint16_t m_ProductID = 0;
    uint32_t m_DFUBlockSize = 64;
    bool m_Open = false;
    int32_t m_OpenRetries = 0;
    uint32_t m_LocationID = 0;
    std::string m_SerialName;
    bool m_ReInit = false;

private:
    // Shared with the notification callbacks: a callback already posted when this object goes
    // finds `owner` null and does nothing.
    struct WatchToken {
        std::mutex mutex;
        OrvUSB* owner = nullptr;
        zarn::usb::UsbBus* bus = nullptr;
        zarn::usb::UsbBus::WatchId id = 0;
    };
    void DropDevice();

    // The bus watch armed by init; the token lets a notification already posted find out that
    // this object has gone.
    std::shared_ptr<WatchToken> m_Watch;
    // True only while this object holds the unit's exclusive open (so close is sent only then).
    bool m_ExclusivelyOpen = false;
    Sleeper m_Sleeper;
    DownloadProgress m_DownloadProgress;
};
