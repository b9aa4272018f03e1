// XMOSUSB: the vendor request with its retry rule and the XMOS update-mode switches.
#include "daemon/usb/XMOSUSB.h"

#include <cstdio>

using namespace zarn::usb;

namespace {
constexpr uint8_t kClassOut = 0x21;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kResetIntoDFU = 242;
constexpr uint8_t kResetFromDFU = 243;
constexpr uint8_t kSetUpdateType = 244;
}  // namespace

bool XMOSUSB::EndDFU(unsigned int) { return XMOSResetFromDFU(); }

bool XMOSUSB::SendScreenDataStart(unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                                  unsigned int, const uint8_t*) {
    return false;
}

bool XMOSUSB::SendScreenData(unsigned int, unsigned int, const uint8_t*) { return false; }

bool XMOSUSB::SendScreenFill(unsigned int, unsigned int, unsigned int, unsigned int, unsigned int, uint16_t) {
    return false;
}

bool XMOSUSB::USBRequest(uint8_t command, bool isSet, uint32_t argument, void* data, uint16_t length) {
    if (!m_Open || !m_Device) return false;
    if (length != 0 && !data) return false;
    const int attempts = isSet ? kSetAttempts : 1;
    for (int i = 0; i < attempts; ++i) {
        DeviceRequest r;
        r.bmRequestType = isSet ? kVendorOut : kVendorIn;
        r.bRequest = command;
        r.wValue = uint16_t(argument >> 16);
        r.wIndex = uint16_t(argument & 0xFFFF);
        r.wLength = length;
        r.data = data;
        const IOReturn result = sendUSBRequest(&r);
        // A unit that left, or that lets a transfer run out its time, is not helped by asking
        // again at once: a hundred time-outs would hold the caller for minutes.
        if (result == kIOReturnNoDevice || result == kIOReturnTimeout || result == kIOUSBTransactionTimeout ||
            result == kIOReturnAborted)
            return false;
        if (result != kIOReturnSuccess) continue;
        // A short reply leaves part of the caller's buffer unwritten: not a success.
        if (!isSet && r.lenDone < length) continue;
        return true;
    }
    return false;
}

bool XMOSUSB::XMOSResetIntoDFU() {
    if (!m_Open || !m_Device) return false;
    const IOReturn r = SendNoDataRequest(kClassOut, kResetIntoDFU, 1000, 3);
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "Bad status from XMOS DFU command: %x\n", unsigned(r));
        return false;
    }
    return true;
}

bool XMOSUSB::XMOSResetFromDFU() {
    if (!m_Open || !m_Device) return false;
    for (int i = 0; i < kResetFromDFUAttempts; ++i) {
        const IOReturn r = SendNoDataRequest(kClassOut, kResetFromDFU, 1000, 0);
        if (r == kIOReturnSuccess) return true;
        std::fprintf(stderr, "Bad status from XMOS DFU command: %x\n", unsigned(r));
    }
    return false;
}

bool XMOSUSB::XMOSDFUSetUpdateType(int type) {
    std::printf("OrvUSB::XMOSDFUSetUpdateType(%d)\n", type);
    std::fflush(stdout);
    const IOReturn r = SendNoDataRequest(kVendorOut, kSetUpdateType, uint16_t(type), 0);
    if (r != kIOReturnSuccess) {
        std::fprintf(stderr, "Bad status from XMOSDFUSetUpdateType command %#x\n", unsigned(r));
        return false;
    }
    return true;
}
