// String descriptor request and its bounds-checked UTF-16 decoding.
#include "daemon/usb/USBStringDescriptor.h"

#include "platform/base/Utf8.h"

// Fetches a string descriptor with one control request and turns its UTF-16LE characters into
// UTF-8. The reader hands the decoder only as many bytes as the transfer reported, and the decoder
// narrows that again to the descriptor's own length byte. The text is built in a local string and
// moved out at the end.
bool DecodeUSBStringDescriptor(const uint8_t* bytes, uint64_t lenDone, std::string* text) {
    if (!text || !bytes || lenDone < 2) return false;
    if (bytes[1] != 3) return false;
    const uint64_t usable = bytes[0] < lenDone ? uint64_t(bytes[0]) : lenDone;
    std::string out;
    if (usable >= 2) {
        // The two header bytes come off first and halving drops an odd last byte: 7 usable bytes
        // give (7 - 2) / 2 = 2 units.
        const uint64_t units = (usable - 2) / 2;
        const uint8_t* p = bytes + 2;
        for (uint64_t i = 0; i < units; ++i) {
            uint32_t u = uint32_t(p[2 * i]) | (uint32_t(p[2 * i + 1]) << 8);
            if (u == 0) break;
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
                const uint32_t lo = uint32_t(p[2 * i + 2]) | (uint32_t(p[2 * i + 3]) << 8);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    zarn::utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                    ++i;
                    continue;
                }
            }
            if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
            zarn::utf8::append(out, u);
        }
    }
    *text = std::move(out);
    return true;
}

zarn::usb::IOReturn ReadUSBStringDescriptor(OrvUSB& usb, uint8_t index, std::string* text) {
    if (!text) return zarn::usb::kIOReturnBadArgument;
    if (index == 0) {
        text->clear();
        return zarn::usb::kIOReturnSuccess;
    }
    uint8_t reply[256] = {};
    zarn::usb::DeviceRequest r;
    r.bmRequestType = 0x80;
    r.bRequest = 6;
    // Descriptor type 3 sits in the high byte and the string index in the low byte.
    r.wValue = uint16_t(0x0300 + index);
    r.wIndex = 1033;
    r.wLength = sizeof reply;
    r.data = reply;
    const zarn::usb::IOReturn status = usb.sendUSBRequest(&r);
    if (status != zarn::usb::kIOReturnSuccess) return status;
    const uint64_t done = r.lenDone < sizeof reply ? r.lenDone : sizeof reply;
    if (!DecodeUSBStringDescriptor(reply, done, text)) return zarn::usb::kIOReturnUnderrun;
    return zarn::usb::kIOReturnSuccess;
}
