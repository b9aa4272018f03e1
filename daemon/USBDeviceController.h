// Base of the controllers of USB units: the unit's device, location and identity (unique key,
// product name, unique ID), the default prefix letter and the 'muid' property.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "daemon/DeviceController.h"
#include "platform/usb/UsbBus.h"

class OrvUSB;

class USBDeviceController : public DeviceController {
public:
    static constexpr uint16_t kVendorID = 0x0B0F;

    USBDeviceController(const zarn::usb::UsbDeviceRef& device, int daemonPID, int channelCount,
                        ServerServices* services);
    ~USBDeviceController() override;

    UInt32 SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) override;
    OwnedResponse GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) override;
    [[nodiscard]] bool versionMismatch() override { return true; }
    char DefaultPrefix() override;
    // True when `name` is the unit's unique key followed by ':' or by nothing: a key that is only
    // a prefix of another unit's ("...:SIM0001" of "...:SIM00010:1") does not match.
    [[nodiscard]] bool HasAudioEngineName(const char* name) override;

    // New strings (caller releases).
    CFStringRef GetLocationID();
    CFStringRef GetUniqueKeyCopy();
    CFStringRef GetProductName();
    CFStringRef GetDeviceSpecificUniqueID();

    uint32_t locationID() const { return m_LocationID; }
    const zarn::usb::UsbDeviceRef& device() const { return m_Device; }

protected:
    // Product name and serial number as the unit reports them; read once (they do not change
    // while the unit is attached). False when the unit did not answer.
    [[nodiscard]] bool readIdentity(std::string* product, std::string* serial);

    zarn::usb::UsbDeviceRef m_Device;
    uint32_t m_LocationID = 0;

private:
    std::mutex m_IdentityMutex;
    std::unique_ptr<OrvUSB> m_Access;  // descriptor reads only
    bool m_HaveIdentity = false;
    std::string m_Product, m_Serial;
    // After a failed read the unit is not asked again before this (registrations poll under the
    // server's lock, and a unit that does not answer makes every ask wait for its time-out).
    std::chrono::steady_clock::time_point m_IdentityRetryAt{};

    static std::mutex ms_DefaultPrefixMutex;
    static std::list<USBDeviceController*> m_DefaultPrefixList;
};
