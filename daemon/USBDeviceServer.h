// The daemon's server singleton for USB units: watches the bus for the four-channel unit, makes
// one controller per unit (per USB location), and retires it when the unit leaves.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "daemon/orvnDriverPlugInServer.h"
#include "platform/usb/UsbBus.h"

class USBDeviceController;

// Threads: matching and removal run on the main run loop (the bus posts them there); the
// location set and the device map are touched only there and under m_MatchMutex.
class USBDeviceServer : public orvnDriverPlugInServer {
public:
    static constexpr uint16_t kVendorID = 0x0B0F;
    static constexpr uint16_t cstaUSBProductIDs[] = {0x2011};

    static USBDeviceServer* instance();
    // For GetPlugInServer's factory.
    static orvnDriverPlugInServer* createInstance() { return instance(); }
    ~USBDeviceServer() override;

    [[nodiscard]] bool configureDeviceMatching() override;
    // Stops watching the bus (shut-down and tests).
    void stopDeviceMatching();

    // Bus events (main run loop).
    void MatchedUSBDevice(const zarn::usb::UsbDeviceRef& device);
    void TerminatedUSBDevice(const zarn::usb::UsbDeviceRef& device);

    [[nodiscard]] bool HasLocation(uint32_t location);

protected:
    USBDeviceServer();

private:
    bool m_ValidUSBAudio = true;
    std::mutex m_MatchMutex;
    std::set<std::string> m_USBDevicesLocationID;
    std::map<zarn::usb::UsbDevice*, USBDeviceController*> m_Controllers;
    std::vector<zarn::usb::UsbBus::WatchId> m_Watches;
};
