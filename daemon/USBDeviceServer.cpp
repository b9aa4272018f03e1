// The daemon's server singleton for USB units: hot-plug matching and removal.
#include "daemon/USBDeviceServer.h"

#include <cstdio>

#include "daemon/DaemonLog.h"
#include "daemon/TetrelDeviceController.h"
#include "daemon/USBDeviceController.h"
#include "platform/runloop/RunLoop.h"

namespace {

// Turns bus events into controllers. configureDeviceMatching sets one watch per product ID; a
// matched unit gets a controller, which is initialised and handed to the base server, and a
// terminated one is looked up by its device object and retired through deviceWasRemoved. The
// location set keeps a second service of the same unit out, and its keys are the location in hex,
// made by one helper so that insert, lookup and erase agree. m_MatchMutex covers the set, the map
// and the watch list, but is not held while controllers are made, added or removed.
std::string locationKey(uint32_t location) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", location);
    return text;
}

constexpr UInt32 kIOMessageServiceIsTerminated = 0xE0000010;

// A controller for the unit (null for a product this daemon does not control). Made here, above
// the controllers, so that their base needs none of the units' classes.
USBDeviceController* createController(const zarn::usb::UsbDeviceRef& device, int daemonPID, ServerServices* services) {
    if (!device) return nullptr;
    if (device->productId() == TetrelUSB::kProductID) return new TetrelDeviceController(daemonPID, device, services);
    return nullptr;
}

}  // namespace

USBDeviceServer::USBDeviceServer()
    : orvnDriverPlugInServer(CFSTR("hubrunner"), CFSTR("/Library/Preferences/com.zarn.hubrunner.plist"),
                             CFSTR("./hubrunnerConstants.plist")) {}

// The watch handlers capture this object, so they are taken off before its members go.
USBDeviceServer::~USBDeviceServer() { stopDeviceMatching(); }

USBDeviceServer* USBDeviceServer::instance() {
    static USBDeviceServer* s_Instance = nullptr;
    // A plain mutex: the constructor must not call back into instance().
    std::lock_guard<std::mutex> lock(m_initLock);
    if (!s_Instance) s_Instance = new USBDeviceServer();
    return s_Instance;
}

bool USBDeviceServer::configureDeviceMatching() {
    ORV_DEBUG("OrvaneDaemon: USBDeviceServer::configureDeviceMatching\n");
    ORV_DEBUG("OrvaneDaemon: this orvnPlugInServer lives at address : %p\n", static_cast<void*>(this));
    if (!m_ValidUSBAudio) return false;
    zarn::usb::UsbBus& bus = zarn::usb::processUsbBus();
    for (uint16_t product : cstaUSBProductIDs) {
        zarn::usb::UsbMatch match{kVendorID, product};
        const auto id = bus.watch(
            zarn::RunLoop::main(), match, [this](const zarn::usb::UsbDeviceRef& d) { MatchedUSBDevice(d); },
            [this](const zarn::usb::UsbDeviceRef& d) { TerminatedUSBDevice(d); });
        // Taken only after watch returns, so a handler that runs meanwhile can lock it.
        std::lock_guard lock(m_MatchMutex);
        m_Watches.push_back(id);
    }
    return true;
}

void USBDeviceServer::stopDeviceMatching() {
    std::vector<zarn::usb::UsbBus::WatchId> watches;
    {
        std::lock_guard lock(m_MatchMutex);
        // Swapped out so that unwatch runs without the mutex; a second call finds an empty list
        // and does nothing.
        watches.swap(m_Watches);
    }
    for (auto id : watches) zarn::usb::processUsbBus().unwatch(id);
}

bool USBDeviceServer::HasLocation(uint32_t location) {
    std::lock_guard lock(m_MatchMutex);
    return m_USBDevicesLocationID.count(locationKey(location)) != 0;
}

void USBDeviceServer::MatchedUSBDevice(const zarn::usb::UsbDeviceRef& device) {
    if (!device || device->vendorId() != kVendorID) return;
    const std::string key = locationKey(device->locationId());
    {
        std::lock_guard lock(m_MatchMutex);
        // One controller per unit: a second service of the same location is skipped.
        if (m_USBDevicesLocationID.count(key)) return;
    }
    USBDeviceController* controller = createController(device, DaemonPID(), this);
    if (!controller) return;
    {
        std::lock_guard lock(m_MatchMutex);
        // The location is claimed only once a controller exists, so a product without one leaves
        // no entry.
        m_USBDevicesLocationID.insert(key);
    }
    if (!controller->init()) {
        std::printf("USBDeviceController init() FAILED !!!\n");
        delete controller;
        return;
    }
    {
        std::lock_guard lock(m_MatchMutex);
        // Keyed by the device object's address, which TerminatedUSBDevice uses to find the
        // controller again.
        m_Controllers[device.get()] = controller;
    }
    // Only a null controller is refused, and this one is not.
    (void)AddDeviceController(controller);
}

void USBDeviceServer::TerminatedUSBDevice(const zarn::usb::UsbDeviceRef& device) {
    if (!device) return;
    USBDeviceController* controller = nullptr;
    {
        std::lock_guard lock(m_MatchMutex);
        auto it = m_Controllers.find(device.get());
        if (it != m_Controllers.end()) {
            controller = it->second;
            m_Controllers.erase(it);
        }
        // The same unit plugged in again gets a new controller.
        m_USBDevicesLocationID.erase(locationKey(device->locationId()));
    }
    if (!controller) return;
    // Compares addresses only, so a controller the server no longer lists is not touched here.
    if (!GetConnectedDeviceAndIncProtection(controller)) return;
    ORV_DEBUG("OrvaneDaemon: kIOMessageServiceIsTerminated (device was terminated, don't use it anymore)\n");
    (void)kIOMessageServiceIsTerminated;
    // Given back before the removal, because cleanUp waits until the controller is unprotected and
    // would wait for this very caller.
    controller->decProtection();
    // The controller may be deleted in this call and must not be used after it.
    deviceWasRemoved(controller);
}
