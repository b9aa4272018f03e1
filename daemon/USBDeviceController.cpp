// Base of the controllers of USB units.
#include "daemon/USBDeviceController.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "daemon/DaemonStatus.h"
#include "daemon/ServerServices.h"
#include "daemon/usb/OrvUSB.h"
#include "daemon/usb/USBStringDescriptor.h"
#include "platform/base/CoreAudioTypes.h"

// Serves one USB unit: it reads product name and serial from the unit's descriptors and derives
// the unit's strings, its unique key and its default prefix letter from them. GetProductName,
// GetDeviceSpecificUniqueID and HasAudioEngineName go through readIdentity, which asks the unit
// until one read succeeds and then answers from the kept copy. GetUniqueKeyCopy joins the product
// name and the ID, and registrations are matched against that key. Property requests go to the
// base controller first, and this class steps in where the base has no answer.
std::mutex USBDeviceController::ms_DefaultPrefixMutex;
// Controllers now choosing a default letter, guarded by ms_DefaultPrefixMutex.
std::list<USBDeviceController*> USBDeviceController::m_DefaultPrefixList;

USBDeviceController::USBDeviceController(const zarn::usb::UsbDeviceRef& device, int daemonPID, int channelCount,
                                         ServerServices* services)
    : DeviceController(7, daemonPID, channelCount, services), m_Device(device) {
    // Without a device there is no descriptor access, so the location stays 0 and readIdentity
    // returns false.
    if (m_Device) {
        m_LocationID = m_Device->locationId();
        m_Access = std::make_unique<OrvUSB>(m_Device);
    }
}

// Defined here because the header only forward-declares OrvUSB, and destroying the unique_ptr
// needs the full type.
USBDeviceController::~USBDeviceController() = default;

namespace {
constexpr auto kIdentityRetryPause = std::chrono::seconds(1);
}  // namespace

bool USBDeviceController::readIdentity(std::string* product, std::string* serial) {
    // Held across the read, so a second caller waits for the first one's result instead of asking
    // the unit too.
    std::lock_guard lock(m_IdentityMutex);
    if (!m_HaveIdentity && m_Access && std::chrono::steady_clock::now() >= m_IdentityRetryAt) {
        // Moved on before the read, so every failure path below leaves the pause in place.
        m_IdentityRetryAt = std::chrono::steady_clock::now() + kIdentityRetryPause;
        OrvUSB::DeviceDescriptor d{};
        // A USB device descriptor (type 1) is 18 bytes long; a shorter answer counts as a failed
        // read.
        if (m_Access->GetDescriptor(1, 0, &d) == 18) {
            std::string p, s;
            const bool productOk = ReadUSBStringDescriptor(*m_Access, d.iProduct, &p) == zarn::usb::kIOReturnSuccess;
            const bool serialOk = ReadUSBStringDescriptor(*m_Access, d.iSerialNumber, &s) == zarn::usb::kIOReturnSuccess;
            // Name and serial are kept only as a pair, so a half-failed read never leaves a mixed
            // identity.
            if (productOk && serialOk) {
                m_Product = p;
                m_Serial = s;
                m_HaveIdentity = true;
            } else if (!productOk) {
                std::printf("Returning NULL for product name\n");
            }
        }
    }
    // On failure the caller's strings are left untouched.
    if (!m_HaveIdentity) return false;
    *product = m_Product;
    *serial = m_Serial;
    return true;
}

CFStringRef USBDeviceController::GetLocationID() {
    char text[16];
    std::snprintf(text, sizeof text, "%x", m_LocationID);
    return zarn::cf::MakeString(text);
}

CFStringRef USBDeviceController::GetProductName() {
    std::string product, serial;
    if (!readIdentity(&product, &serial)) return zarn::cf::MakeString("");
    return zarn::cf::MakeString(product);
}

CFStringRef USBDeviceController::GetDeviceSpecificUniqueID() {
    std::string product, serial;
    // A unit that gives no serial is identified by its location in hex, so its ID changes with the
    // port.
    if (readIdentity(&product, &serial) && !serial.empty()) return zarn::cf::MakeString(serial);
    return GetLocationID();
}

CFStringRef USBDeviceController::GetUniqueKeyCopy() {
    zarn::CFRef<CFStringRef> product(GetProductName());
    zarn::CFRef<CFStringRef> id(GetDeviceSpecificUniqueID());
    // With product "P" and ID "S1" the key is "AppleUSBAudioEngine:Zarn:P:S1".
    return zarn::cf::MakeString("AppleUSBAudioEngine:Zarn:" + zarn::cf::ToStdString(product.get()) + ":" +
                                zarn::cf::ToStdString(id.get()));
}

bool USBDeviceController::HasAudioEngineName(const char* name) {
    if (!name) return false;
    std::string product, serial;
    // Checked first, because GetUniqueKeyCopy builds a key even when the identity could not be
    // read.
    if (!readIdentity(&product, &serial)) return false;
    zarn::CFRef<CFStringRef> keyRef(GetUniqueKeyCopy());
    const std::string key = zarn::cf::ToStdString(keyRef.get());
    const size_t n = std::strlen(name);
    if (n < key.size() || std::memcmp(name, key.data(), key.size()) != 0) return false;
    return n == key.size() || name[key.size()] == ':';
}

UInt32 USBDeviceController::SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) {
    return DeviceController::SetProperty(msg);
}

OwnedResponse USBDeviceController::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (!msg) return nullptr;
    if (msg->GetIdentifier() == kOrvaneMessageGetPropertyInfo) return GetPropertyInfo(msg);
    OwnedResponse first = DeviceController::GetProperty(msg);
    // An answer with any other status, errors included, is final.
    if (first && first->GetStatus() != orv::kWho) return first;
    // A 'who?' answer, or none at all: this unit may know the selector itself.
    if (msg->GetSelector() == kAudioDevicePropertyModelUID) {
        // Nothing sets a peripheral name for these units: the product name stands in.
        std::string name;
        if (const char* peripheral = PeripheralName())
            name = peripheral;
        else {
            zarn::CFRef<CFStringRef> product(GetProductName());
            name = zarn::cf::ToStdString(product.get());
        }
        char text[256];
        const int len = std::snprintf(text, sizeof text, "USB_%s", name.c_str());
        // snprintf returns the untruncated length, so it is capped before the NUL is added:
        // "USB_Tetrel" gives 10 + 1 = 11, a 300-character name gives 255 + 1 = 256.
        const int size = std::min<int>(len, int(sizeof text) - 1) + 1;
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, size, text);
    }
    return DeviceController::GetProperty(msg);
}

// Picks the first letter from A to Y that no other USB controller holds, or Z when all 25 are
// taken: with A and C in use the answer is B.
char USBDeviceController::DefaultPrefix() {
    {
        std::lock_guard lock(ms_DefaultPrefixMutex);
        // A call for a controller already on the list gets 'A' at once, which ends any recursion
        // through GetPrefix.
        if (std::find(m_DefaultPrefixList.begin(), m_DefaultPrefixList.end(), this) != m_DefaultPrefixList.end())
            return 'A';
        m_DefaultPrefixList.push_back(this);
    }
    // The scan runs without the mutex, which is not recursive, so a nested call can still take it.
    bool taken[26] = {};
    if (m_Services) {
        for (DeviceController* other : m_Services->ControllersInIDOrder()) {
            if (other == this || !dynamic_cast<USBDeviceController*>(other)) continue;
            const char p = other->GetPrefix();
            if (p >= 'A' && p <= 'Z') taken[p - 'A'] = true;
        }
    }
    char letter = 'Z';
    for (char c = 'A'; c <= 'Y'; ++c)
        if (!taken[c - 'A']) {
            letter = c;
            break;
        }
    std::lock_guard lock(ms_DefaultPrefixMutex);
    m_DefaultPrefixList.remove(this);
    return letter;
}
