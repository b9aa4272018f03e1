// OrvUSB: open and close, control requests, stalled-pipe recovery and the DFU primitives.
// Discovery on the bus (init, detectDeviceLocationIDs) is in OrvUSBDiscovery.cpp.
#include "daemon/usb/OrvUSB.h"

#include <cstdio>
#include <thread>

#include "Software/Messaging/IOReturnPrintUtil.h"

using namespace zarn::usb;

namespace {

// Holds at most one USB unit and talks to it by control requests, both in normal use and to load
// firmware. A unit comes in through DeviceAdded or the constructor that takes one; m_Device,
// m_Open and m_ExclusivelyOpen record how it is held, and CloseDevice and DropDevice clear them.
// Requests built here pass through sendUSBRequest, which refuses them while nothing is open. A
// download runs as EnterDFU, then StartDFU, which sends the image in blocks and reads the status
// after each, then EndDFU, which sends the unit back to normal and restarts it.
constexpr uint8_t kDFURequestOut = 0x21;   // class request, host to device, interface
constexpr uint8_t kDFURequestIn = 0xA1;    // class request, device to host, interface
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kDFU_DNLOAD = 1;
constexpr uint8_t kDFU_GETSTATUS = 3;
constexpr uint8_t kDFU_DETACH = 0;
constexpr uint8_t kDFUStateDownloadIdle = 5;
constexpr uint8_t kVendorReset = 240;
constexpr uint8_t kVendorRevertNormal = 242;
constexpr uint8_t kVendorSetRevertId = 243;
constexpr uint8_t kVendorSetImageType = 244;
constexpr uint8_t kVendorFinalizeBootPartition = 245;

// IOReturn is signed; the cast gives the %x formats the unsigned bit pattern they expect.
unsigned hex(IOReturn r) { return static_cast<uint32_t>(r); }

// Indexed by the status byte of a DFU status reply and used as the printf format itself, so an
// entry must hold exactly one %d. Slot 0 is null because status 0 is success and is not printed.
const char* const kDFUStatusText[16] = {
    nullptr,
    "DFU status=%d. File is not targeted for use by this device\n",
    "DFU status=%d. File is for this device but fails some vendor specific verification test\n",
    "DFU status=%d. Device is unable to write memory\n",
    "DFU status=%d. Memory erase function failed\n",
    "DFU status=%d. Memory erase check failed\n",
    "DFU status=%d. Program memory function failed\n",
    "DFU status=%d. Programmed memory failed verification\n",
    "DFU status=%d. Cannot program memory due to received address that is out of range\n",
    "DFU status=%d. Received DFU_DNLOAD with wLength=0, bnut device does not think it has all of the data yet\n",
    "DFU status=%d. Device's firmware is corrupt. It cannot return to run-time (non-DFU) operations\n",
    "DFU status=%d. iString indicates a vendor specific error\n",
    "DFU status=%d. Device detected unexpected USB reset signaling\n",
    "DFU status=%d. Device detected unexpected power on reset\n",
    "DFU status=%d. Something went wrong, but the device does not know what it was\n",
    "DFU status=%d. Device stalled an unexpected request\n",
};

// Bit 7 of an endpoint address is its direction: 0x81 is in, 0x02 is out.
const char* DirectionName(const EndpointInfo& ep) { return (ep.address & 0x80) ? "in" : "out"; }

// 0 to 3 are the transfer types of a USB endpoint descriptor; ResetStalledPipe acts on 3,
// interrupt.
const char* TransferTypeName(uint8_t type) {
    switch (type) {
        case 0: return "control";
        case 1: return "isoc";
        case 2: return "bulk";
        case 3: return "interrupt";
        case 255: return "any";
        default: return "???";
    }
}

}  // namespace

// Only remembers where to look; the unit itself is taken later. Location 0 makes DeviceAdded
// accept a matching unit at any location.
OrvUSB::OrvUSB(unsigned int locationID) : m_LocationID(locationID), m_ReInit(true) {}

// Takes a device as already open, without calling open(). m_ExclusivelyOpen is not set, so
// CloseDevice lets such a device go without calling close() on it. For a detached device the ids
// and the open flag keep their initial values.
OrvUSB::OrvUSB(const UsbDeviceRef& device) : m_Device(device) {
    if (m_Device && m_Device->attached()) {
        m_VendorID = m_Device->vendorId();
        m_ProductID = m_Device->productId();
        m_LocationID = m_Device->locationId();
        m_Open = true;
    }
}

OrvUSB::~OrvUSB() { unInit(); }

// These four send nothing to a unit: the answers are fixed, and only HardwareOneTimeInit reports
// success.
bool OrvUSB::ResetFactorySettingsNVRAM() { return false; }
bool OrvUSB::init(int) { return false; }
bool OrvUSB::HardwareOneTimeInit() { return true; }
bool OrvUSB::EraseFirmware() { return false; }

// The waits in this class go through Sleep, so a replacement here can shorten even the 13 seconds
// after finalizing. An empty function brings back the real sleep.
void OrvUSB::setSleeper(Sleeper sleeper) { m_Sleeper = std::move(sleeper); }

void OrvUSB::Sleep(std::chrono::milliseconds duration) const {
    if (m_Sleeper)
        m_Sleeper(duration);
    else
        std::this_thread::sleep_for(duration);
}

// Notifications are cut off before the unit is closed, so that none can bring a unit back in
// during the teardown. A second call finds no watch and no open unit and changes nothing.
void OrvUSB::unInit() {
    if (m_Watch) {
        // No new notification is posted after unwatch; one already posted finds no owner.
        if (m_Watch->bus) m_Watch->bus->unwatch(m_Watch->id);
        {
            // The owner is cleared under the watch's mutex, so code that reads it with the lock
            // held sees either a live object or null.
            std::lock_guard<std::mutex> lock(m_Watch->mutex);
            m_Watch->owner = nullptr;
        }
        m_Watch.reset();
    }
    CloseDevice();
}

// Forgets the unit without calling close() on it; CloseDevice does that first when it is needed.
void OrvUSB::DropDevice() {
    m_Device.reset();
    m_Open = false;
    m_ExclusivelyOpen = false;
}

bool OrvUSB::DeviceAdded(const std::vector<UsbDeviceRef>& services) {
    // A held unit can leave without its removal reaching this object (between init's first look
    // at the bus and the watch): let it go, so that it is taken again when it comes back.
    if (m_Device && !m_Device->attached()) {
        // CloseDevice drops the unit only if it was open; the DropDevice after it also lets go of
        // one that was held but not open.
        CloseDevice();
        DropDevice();
    }
    // One unit per object: a later arrival never replaces the held one.
    if (m_Device) return m_Open;
    for (const UsbDeviceRef& service : services) {
        if (!service) continue;
        if (service->vendorId() != m_VendorID || service->productId() != m_ProductID) continue;
        // Location 0 means that any location will do.
        if (m_LocationID != 0 && service->locationId() != m_LocationID) continue;
        m_SerialName = service->serialNumber();
        m_Device = service;
        // The first match decides: if it can't be opened, the rest of the list is not tried.
        return OpenDevice();
    }
    return false;
}

void OrvUSB::DeviceRemoved(const std::vector<UsbDeviceRef>& services) {
    for (const UsbDeviceRef& service : services) {
        // Checked on each pass, because CloseDevice below may have let go of the unit while
        // entries are still left in the list.
        if (!service || !m_Device) continue;
        if (service->vendorId() != m_VendorID || service->productId() != m_ProductID) continue;
        // Only the unit that went: with two units attached, the other one stays open.
        if (service == m_Device || service->locationId() == m_Device->locationId()) CloseDevice();
    }
}

// Tries a plain open, and when another client has the device, a seizing open in the same round.
// With m_OpenRetries at 3 there are up to three such rounds with a one-second wait in each; at 0
// there is one open and one seize with no wait. Errors other than exclusive access end the loop at
// once.
bool OrvUSB::OpenDevice() {
    if (!m_Device) return false;
    int tries = 0;
    IOReturn result;
    do {
        result = m_Device->open();
        if (result == kIOReturnExclusiveAccess) {
            ++tries;
            std::fprintf(stderr, "Exclusive access err, sleeping on it %d\n", tries);
            if (m_OpenRetries != 0) Sleep(std::chrono::seconds(1));
            result = m_Device->openSeize();
        }
    } while (result == kIOReturnExclusiveAccess && tries < m_OpenRetries);
    if (result == kIOReturnSuccess) {
        m_Open = true;
        // Set after a plain open as well as a seizing one: it tells CloseDevice that close() is
        // owed.
        m_ExclusivelyOpen = true;
        return true;
    }
    std::fprintf(stderr, "unable to open device: %08x\n", hex(result));
    // A unit that won't open is not kept, since DeviceAdded takes no new unit while one is held.
    DropDevice();
    return false;
}

// close() is called only for a device that OpenDevice opened. The serial name is cleared even when
// nothing was open.
void OrvUSB::CloseDevice() {
    if (m_Device && m_Open) {
        if (m_ExclusivelyOpen) (void)m_Device->close();  // let go of either way
        DropDevice();
    }
    m_SerialName.clear();
}

// Answers kIOReturnError without touching the bus when nothing is open. The request is passed on
// in place, so the caller reads lenDone from its own copy afterwards.
IOReturn OrvUSB::sendUSBRequest(DeviceRequest* request) {
    if (!m_Open || !m_Device || !request) return kIOReturnError;
    return m_Device->deviceRequest(*request);
}

IOReturn OrvUSB::SendNoDataRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index) {
    DeviceRequest r;
    r.bmRequestType = requestType;
    r.bRequest = request;
    r.wValue = value;
    r.wIndex = index;
    r.wLength = 0;
    return sendUSBRequest(&r);
}

// Returns the number of bytes received, or -1 on failure. The bytes are read as an 18-byte device
// descriptor whatever type is asked for.
int OrvUSB::GetDescriptor(uint8_t type, uint8_t index, DeviceDescriptor* out) {
    if (!out) return -1;
    // Zeroed, so that after a short reply the fields beyond it read as 0; the returned count tells
    // how far the data is real.
    uint8_t b[18] = {};
    DeviceRequest r;
    r.bmRequestType = 0x80;
    r.bRequest = 6;
    // Type in the high byte, index in the low one: type 1, index 0 gives 0x0100.
    r.wValue = uint16_t((type << 8) + index);
    r.wIndex = 0;
    r.wLength = sizeof b;
    r.data = b;
    if (sendUSBRequest(&r) != kIOReturnSuccess) return -1;
    // The count is capped, so the result can't exceed the buffer.
    const uint32_t done = r.lenDone < sizeof b ? r.lenDone : uint32_t(sizeof b);
    // USB sends 16-bit fields low byte first: 0x34, 0x12 becomes 0x1234.
    auto u16 = [&](int at) { return uint16_t(b[at] | (b[at + 1] << 8)); };
    out->bLength = b[0];
    out->bDescriptorType = b[1];
    out->bcdUSB = u16(2);
    out->bDeviceClass = b[4];
    out->bDeviceSubClass = b[5];
    out->bDeviceProtocol = b[6];
    out->bMaxPacketSize0 = b[7];
    out->idVendor = u16(8);
    out->idProduct = u16(10);
    out->bcdDevice = u16(12);
    out->iManufacturer = b[14];
    out->iProduct = b[15];
    out->iSerialNumber = b[16];
    out->bNumConfigurations = b[17];
    return int(done);
}

// Needs an attached unit but not an open one, since no control request is sent from here.
bool OrvUSB::GetDeviceReleaseNumber(uint16_t* release) {
    if (!m_Device || !release || !m_Device->attached()) return false;
    *release = m_Device->releaseNumber();
    return true;
}

// The release number is binary-coded decimal, two digits for each part: 0x1234 gives major 12 and
// minor 34, and 0x0105 gives 1 and 5. On failure neither output is written.
bool OrvUSB::GetVersion(int* major, int* minor) {
    uint16_t r = 0;
    if (!major || !minor || !GetDeviceReleaseNumber(&r)) return false;
    *major = ((r & 0xF000) >> 12) * 10 + ((r & 0x0F00) >> 8);
    *minor = ((r & 0x00F0) >> 4) * 10 + (r & 0x000F);
    return true;
}

// Works on a held unit even if it is not open, because it does not go through sendUSBRequest.
IOReturn OrvUSB::ResetDevice() {
    if (!m_Device) return kIOReturnError;
    // Re-enumerated even after a failed reset; the reset's failure is the result then.
    const IOReturn reset = m_Device->resetDevice();
    const IOReturn enumerated = m_Device->reEnumerate();
    return reset != kIOReturnSuccess ? reset : enumerated;
}

// Selects the configuration at index 0. Its value is read first, as a configuration's value need
// not equal its index. The result is 0 or -1, not an IOReturn.
int OrvUSB::ConfigureDevice(UsbDevice* device) {
    if (!device) return -1;
    uint8_t value = 0;
    IOReturn r = device->configurationValue(0, &value);
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "\tunable to get config descriptor for index %d (err = %08x)\n", 0, hex(r));
        return -1;
    }
    r = device->setConfiguration(value);
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "\tunable to set configuration to value %d (err=%08x)\n", value, hex(r));
        return -1;
    }
    return 0;
}

// Value 0 means the device is not configured yet, and a failed read counts the same. There is a 1
// ms wait after each miss, so tries is roughly a limit in milliseconds; 0 or less returns false at
// once.
bool OrvUSB::waitForConfigurationNotZero(int tries) {
    if (!m_Device) return false;
    for (int i = 0; i < tries; ++i) {
        uint8_t value = 0;
        if (m_Device->getConfiguration(&value) == kIOReturnSuccess && value != 0) return true;
        Sleep(std::chrono::milliseconds(1));
    }
    return false;
}

// Clears and aborts the interrupt pipes, then reopens and resets the device. Failures on the pipes
// are only printed: the result is the reopen's or the reset's.
IOReturn OrvUSB::ResetStalledPipe() {
    if (!m_Device) return kIOReturnError;
    // Taken before the close, so the walk below works on its own list.
    const std::vector<InterfaceInfo> interfaces = m_Device->interfaces();
    // Re-opened below: a failed close shows there.
    if (m_ExclusivelyOpen) (void)m_Device->close();
    m_ExclusivelyOpen = false;

    IOReturn kr = kIOReturnSuccess;
    bool stop = false;
    for (const InterfaceInfo& itf : interfaces) {
        std::printf("Interface class %d, subclass %d\n", itf.interfaceClass, itf.interfaceSubClass);
        std::printf("Interface has %d endpoints\n", int(itf.endpoints.size()));
        // Printed pipe numbers start at 1 within an interface; the calls below go by endpoint
        // address instead.
        int pipeRef = 0;
        for (const EndpointInfo& ep : itf.endpoints) {
            ++pipeRef;
            std::printf("PipeRef %d: ", pipeRef);
            std::printf("direction %s, ", DirectionName(ep));
            std::printf("transfer type %s, maxPacketSize %d (%08x)\n", TransferTypeName(ep.transferType),
                        ep.maxPacketSize, 0u);
            // Only interrupt endpoints are recovered; the others are just listed.
            if (ep.transferType != 3) continue;
            kr = m_Device->clearPipeStallBothEnds(ep.address);
            if (kr != kIOReturnSuccess) {
                std::printf("Unable to clear stalled pipe (%08x)\n", hex(kr));
                stop = true;
                break;
            }
            kr = m_Device->abortPipe(ep.address);
            if (kr != kIOReturnSuccess) {
                std::printf("Unable to abort pipe (%08x)\n", hex(kr));
                stop = true;
                break;
            }
        }
        // Ends the walk over the interfaces too, but the reopen and reset below still take place.
        if (stop) break;
    }
    std::fflush(stdout);

    // On failure OpenDevice has already dropped the unit, so there is nothing left to reset.
    if (!OpenDevice()) {
        std::printf("Unable to reopen USB device\n");
        std::fflush(stdout);
        return kIOReturnError;
    }
    kr = ResetDevice();
    if (kr != kIOReturnSuccess) std::printf("Unable to reset USB device (%08x)\n", hex(kr));
    std::fflush(stdout);
    return kr;
}

void OrvUSB::PrintUSBErr(int error) {
    struct Name {
        uint32_t code;
        const char* text;
    };
    static const Name kNames[] = {
        {0xE0004049, "kIOUSBDeviceNotHighSpeed\n"},
        {0xE000404A, "kIOUSBSyncRequestOnWLThread\n"},
        {0xE000404B, "kIOUSBHighSpeedSplitError\n"},
        {0xE000404C, "kIOUSBLowLatencyFrameListNotPreviouslyAllocated\n"},
        {0xE000404D, "kIOUSBLowLatencyBufferNotPreviouslyAllocated\n"},
        {0xE000404E, "kIOUSBInterfaceNotFound\n"},
        {0xE000404F, "kIOUSBPipeStalled\n"},
        {0xE0004050, "kIOUSBTransactionReturned\n"},
        {0xE0004051, "kIOUSBTransactionTimeout\n"},
        {0xE0004056, "kIOUSBConfigNotFound\n"},
        {0xE0004057, "kIOUSBEndpointNotFound\n"},
        {0xE000405D, "kIOUSBNotEnoughPowerErr\n"},
        {0xE000405E, "kIOUSBNotEnoughPipesErr\n"},
        {0xE000405F, "kIOUSBNoAsyncPortErr\n"},
        {0xE0004060, "kIOUSBTooManyPipesErr\n"},
        {0xE0004061, "kIOUSBUnknownPipeErr\n"},
        {0xE00002BE, "kIOReturnNoResources\n"},
    };
    // The table's codes have the top bit set, so the comparison is made on unsigned values. A code
    // not in the table is printed in hex.
    const uint32_t code = static_cast<uint32_t>(error);
    for (const Name& n : kNames) {
        if (n.code == code) {
            std::fputs(n.text, stderr);
            return;
        }
    }
    std::fprintf(stderr, "Error: 0x%x\n", code);
}

// --- DFU ---

bool OrvUSB::SupportsDFU() {
    // Not a pure query: it also sets the device's configuration. That result is ignored, as the
    // interface list gives the answer.
    if (!m_Device) return false;
    ConfigureDevice(m_Device.get());
    for (const InterfaceInfo& itf : m_Device->interfaces()) {
        // Class 254, subclass 1 is the USB code for firmware upgrade.
        if (itf.interfaceClass == 254 && itf.interfaceSubClass == 1) return true;
    }
    return false;
}

// The held unit must carry the ids this object was set up for, or nothing is sent. If a block
// fails later, the unit stays held and open; only a failed configuration closes it.
bool OrvUSB::StartDFU(const uint8_t* image, uint32_t size) {
    if (!m_Device) return false;
    if (m_Device->vendorId() != m_VendorID || m_Device->productId() != m_ProductID) {
        std::fprintf(stderr, "Unexpected vendor || product\n");
        return false;
    }
    const int configured = ConfigureDevice(m_Device.get());
    if (configured != 0) {
        std::fprintf(stderr, "unable to configure device: %08x\n", unsigned(configured));
        // CloseDevice clears the held unit and the open flag, so nothing is released twice later.
        CloseDevice();
        return false;
    }
    return WriteDFUBlocks(image, size) == kIOReturnSuccess;
}

// With blocks of 64, an image of 150 bytes goes out as blocks 0 and 1 from offsets 0 and 64, the
// last 22 bytes as block 2, and an empty block 3 to close. The block size must not be 0, and
// WriteDFUBlock refuses one above 0xFFFF.
IOReturn OrvUSB::WriteDFUBlocks(const uint8_t* image, uint32_t size) {
    if (!image && size != 0) return kIOReturnBadArgument;
    const uint32_t blockSize = m_DFUBlockSize;
    const uint32_t fullBlocks = size / blockSize;
    // The unit takes the image in order; after a failed block or status nothing more is sent.
    for (uint32_t i = 0; i < fullBlocks; ++i) {
        // The offset is computed in 64 bits, so the product of block number and size can't wrap.
        IOReturn r = WriteDFUBlock(i, image + uint64_t(i) * blockSize, blockSize);
        if (r != kIOReturnSuccess) {
            std::fprintf(stderr, "Block=%d. Trouble writing data to memory\n", int(i));
            IOReturnPrintUtil(uint32_t(r));
            return r;
        }
        r = ReadDFUStatus();
        if (r != kIOReturnSuccess) {
            std::fprintf(stderr, "Block=%d. Trouble reading DFU status\n", int(i));
            return r;
        }
        // Reported only after the unit has confirmed the block, so progress doesn't run ahead of
        // what was accepted.
        if (m_DownloadProgress) m_DownloadProgress(uint64_t(i + 1) * blockSize, size);
    }
    const uint32_t rest = size - fullBlocks * blockSize;
    if (rest != 0) {
        IOReturn r = WriteDFUBlock(fullBlocks, image + uint64_t(fullBlocks) * blockSize, rest);
        if (r == kIOReturnSuccess) r = ReadDFUStatus();
        if (r != kIOReturnSuccess) {
            std::fprintf(stderr, "Trouble writing remainder data to memory\n");
            return r;
        }
        if (m_DownloadProgress) m_DownloadProgress(size, size);
    }
    // A download request of length 0 tells the unit that the image is complete. An empty image
    // sends only this one.
    IOReturn r = WriteDFUBlock(fullBlocks + 1, nullptr, 0);
    if (r == kIOReturnSuccess) r = ReadDFUStatus();
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "Trouble writing final DFU block\n");
        return r;
    }
    return kIOReturnSuccess;
}

IOReturn OrvUSB::WriteDFUBlock(uint32_t blockNumber, const uint8_t* data, uint32_t length) {
    // wLength has 16 bits: a length of 0x10000 would be cut to 0 and read as the end of the image.
    if (length > 0xFFFF || (length != 0 && !data)) return kIOReturnBadArgument;
    DeviceRequest r;
    r.bmRequestType = kDFURequestOut;
    r.bRequest = kDFU_DNLOAD;
    r.wValue = uint16_t(blockNumber);   // the block counter wraps at 16 bits
    r.wIndex = 0;
    r.wLength = uint16_t(length);
    // The cast is only for the field's type; the transfer goes to the device, so the image is read
    // and not written.
    r.data = const_cast<uint8_t*>(data);
    r.noDataTimeoutMs = kDFUTimeoutMs;
    r.completionTimeoutMs = kDFUTimeoutMs;
    return sendUSBRequest(&r);
}

// Reads the six-byte status that follows a block and waits as long as the unit asks before the
// next one may be sent.
IOReturn OrvUSB::ReadDFUStatus() {
    uint8_t b[6] = {};
    DeviceRequest r;
    r.bmRequestType = kDFURequestIn;
    r.bRequest = kDFU_GETSTATUS;
    r.wValue = 0;
    r.wIndex = 0;
    r.wLength = sizeof b;
    r.data = b;
    const IOReturn result = sendUSBRequest(&r);
    if (result != kIOReturnSuccess) return result;
    // A short reply could leave the status byte at its initial 0, which would pass for success.
    if (r.lenDone < sizeof b) return kIOReturnUnderrun;
    const uint8_t status = b[0];
    // The wait is a 24-bit count of milliseconds, low byte first: 0xE8, 0x03, 0x00 is 1000.
    uint32_t pollMs = uint32_t(b[1]) | (uint32_t(b[2]) << 8) | (uint32_t(b[3]) << 16);
    const uint8_t state = b[4];
    if (status != 0) {
        // A status of 16 or more has no text here but still fails.
        if (status < 16) std::fprintf(stderr, kDFUStatusText[status], int(status));
        return kIOReturnError;
    }
    // Waits only in the state where the unit expects another block; in other states a status of 0
    // returns at once.
    if (state == kDFUStateDownloadIdle) {
        // 24 bits can ask for more than four and a half hours, so the wait is capped.
        if (pollMs > kMaxDFUPollMs) pollMs = kMaxDFUPollMs;
        Sleep(std::chrono::milliseconds(pollMs));
    }
    return kIOReturnSuccess;
}

// Only a refused detach request makes this fail. The timeout travels in wValue and is cut to 16
// bits.
bool OrvUSB::EnterDFU(int timeout) {
    if (SendNoDataRequest(kDFURequestOut, kDFU_DETACH, uint16_t(timeout), 0) != kIOReturnSuccess) return false;
    // The unit re-enumerates into update mode and may have left already.
    if (m_Device) (void)m_Device->reEnumerate();
    (void)ResetDevice();
    return true;
}

// Sets the id, then reverts, then resets; the restart comes last because the earlier requests need
// a unit that is still answering. A failed step closes the unit, so the caller has to take it
// again before retrying.
bool OrvUSB::SelectFirmwareID(unsigned int id) {
    if (!m_Device) return false;
    if (m_Device->vendorId() != m_VendorID || m_Device->productId() != m_ProductID) {
        std::fprintf(stderr, "Unexpected vendor || product\n");
        return false;
    }
    IOReturn r = VendorSpecificSetRevertId(id);
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "unable to send VendorSpecificSetRevertId to device: %08x\n", hex(r));
        CloseDevice();
        return false;
    }
    r = VendorSpecificRevertNormal();
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "unable to send VendorSpecificSetRevertNormal to device: %08x\n", hex(r));
        CloseDevice();
        return false;
    }
    r = VendorSpecificReset();
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "unable to send VendorSpecificReset to device: %08x\n", hex(r));
        CloseDevice();
        return false;
    }
    return true;
}

// The id and the boot partition are settled before the revert and the restart, and finalizing
// alone takes 13 seconds. Unlike SelectFirmwareID, a failed step leaves the unit open.
bool OrvUSB::EndDFU(unsigned int id) {
    // A failed step leaves the unit in update mode; say so instead of resetting blindly.
    if (VendorSpecificSetRevertId(id) != kIOReturnSuccess) return false;
    if (VendorSpecificFinalizeBootPartition() != kIOReturnSuccess) return false;
    if (VendorSpecificRevertNormal() != kIOReturnSuccess) return false;
    if (VendorSpecificReset() != kIOReturnSuccess) return false;
    // Gives the unit time to restart by itself before the bus is reset.
    Sleep(std::chrono::seconds(4));
    // The unit has been told to restart and may have left the bus: the reset's result is not
    // the download's.
    (void)ResetDevice();
    return true;
}

// Ends a download without choosing an id or finalizing the boot partition, so it has none of the
// long waits.
bool OrvUSB::EndDFU() {
    if (VendorSpecificRevertNormal() != kIOReturnSuccess) return false;
    if (VendorSpecificReset() != kIOReturnSuccess) return false;
    (void)ResetDevice();  // it restarts on the reset request; the bus reset only hurries it
    return true;
}

IOReturn OrvUSB::VendorSpecificReset() {
    const IOReturn r = SendNoDataRequest(kVendorOut, kVendorReset, 0, 0);
    if (r != kIOReturnSuccess) std::fprintf(stderr, "Bad status from reset vendor specific reset command %#x\n", hex(r));
    return r;
}

IOReturn OrvUSB::VendorSpecificRevertNormal() {
    const IOReturn r = SendNoDataRequest(kVendorOut, kVendorRevertNormal, 0, 0);
    if (r != kIOReturnSuccess)
        std::fprintf(stderr, "Bad status from reset vendor specific revert command %#x\n", hex(r));
    return r;
}

IOReturn OrvUSB::VendorSpecificSetRevertId(unsigned int id) {
    // Only the low 16 bits of the id reach the unit: 0x12345 arrives as 0x2345.
    const IOReturn r = SendNoDataRequest(kVendorOut, kVendorSetRevertId, uint16_t(id), 0);
    if (r != kIOReturnSuccess)
        std::fprintf(stderr, "Bad status from reset vendor specific set revert id command %#x\n", hex(r));
    return r;
}

IOReturn OrvUSB::VendorSpecificSetImageType(unsigned int type) {
    // Prints nothing on failure, unlike the other vendor requests here; the caller has to report
    // it.
    return SendNoDataRequest(kVendorOut, kVendorSetImageType, uint16_t(type), 0);
}

IOReturn OrvUSB::VendorSpecificFinalizeBootPartition() {
    const IOReturn r = SendNoDataRequest(kVendorOut, kVendorFinalizeBootPartition, 0, 0);
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "Bad status from reset vendor specific finalize boot partition command %#x\n", hex(r));
        return r;
    }
    // The request returns before the unit is done, so the calling thread is held here; after a
    // failed request there is no wait.
    Sleep(std::chrono::seconds(13));
    return r;
}

bool OrvUSB::SetFlashType(eSorvithIOFlashType type) {
    std::printf("OrvUSB::SetFlashType(%d)\n", int(type));
    // Flushed so that the line is out before the request, which may block or fail.
    std::fflush(stdout);
    // The same request as VendorSpecificSetImageType sends, with the failure printed and turned
    // into a bool.
    const IOReturn r = SendNoDataRequest(kVendorOut, kVendorSetImageType, uint16_t(type), 0);
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "Bad status from SetFlashType command %#x\n", hex(r));
        return false;
    }
    return true;
}
