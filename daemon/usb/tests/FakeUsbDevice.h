// A recording stand-in for one unit on the bus: logs every control transfer and answers from a
// script, so tests see exactly what the USB classes send and can feed them bad replies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/usb/UsbBus.h"

namespace usbtest {

using zarn::usb::IOReturn;

// Plays the device end of the UsbDevice interface for tests, which set public fields before a call
// and read the log, counters and lists afterwards. A control transfer is recorded first, then
// refused if the unit is detached, and otherwise answered from the queued statuses, the handler or
// the canned reply. Opens draw on queues of their own, while the reset and pipe calls count or
// record and return a status. The replay struct at the end turns a byte string into successive
// answers, keeping its own read position.
struct Sent {
    uint8_t type = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    std::vector<uint8_t> data;   // host-to-device data stage
    bool operator==(const Sent&) const = default;
};

// One line per transfer: type, request, value, index, length, then the data in hex. Type 0x40,
// request 41, value 1, index 2 and the single byte 0x0A give "40 41 0001 0002 1 [0a]".
inline std::string Describe(const Sent& s) {
    char head[64];
    std::snprintf(head, sizeof head, "%02x %u %04x %04x %u", s.type, s.request, s.value, s.index, s.length);
    std::string out = head;
    out += " [";
    for (uint8_t b : s.data) {
        char h[4];
        std::snprintf(h, sizeof h, "%02x", b);
        out += h;
    }
    return out + "]";
}

class FakeUsbDevice : public zarn::usb::UsbDevice {
public:
    uint16_t vid = 0x0B0F;
    uint16_t pid = 0x2011;
    uint16_t bcd = 0x0123;
    uint32_t location = 0x14100000;
    std::string serial = "SIM0001";
    std::string product = "Tetrel";
    bool isAttached = true;

    // Transfers are appended even when they then fail, so a retry loop leaves one entry per
    // attempt.
    std::vector<Sent> log;
    // Statuses for the coming transfers, consumed first; then `onRequest`, then success.
    std::deque<IOReturn> results;
    // Device-to-host reply bytes; lenDone = min(reply size, wLength). Empty: zeros, full length.
    std::vector<uint8_t> reply;
    // Supplies the whole answer: it has to fill the data and set lenDone itself, which is 0 on
    // entry.
    std::function<IOReturn(zarn::usb::DeviceRequest&)> onRequest;

    std::deque<IOReturn> openResults, seizeResults;
    int opens = 0, seizes = 0, closes = 0, resets = 0, reEnumerates = 0;
    // Must keep at least one value, because the read takes the front unconditionally. {0, 1}
    // answers 0 once and 1 from then on.
    std::vector<uint8_t> configurations{1};   // successive getConfiguration answers (last repeats)
    IOReturn configurationValueResult = zarn::usb::kIOReturnSuccess;
    IOReturn setConfigurationResult = zarn::usb::kIOReturnSuccess;
    std::vector<uint8_t> configurationsSet;
    std::vector<zarn::usb::InterfaceInfo> interfaceList;
    std::vector<uint8_t> cleared, aborted;
    IOReturn clearResult = zarn::usb::kIOReturnSuccess;
    IOReturn resetResult = zarn::usb::kIOReturnSuccess;

    uint16_t vendorId() const override { return vid; }
    uint16_t productId() const override { return pid; }
    uint16_t releaseNumber() const override { return bcd; }
    uint32_t locationId() const override { return location; }
    std::string serialNumber() const override { return serial; }
    std::string productName() const override { return product; }
    bool attached() const override { return isAttached; }

    IOReturn open() override {
        ++opens;
        return pop(openResults);
    }
    IOReturn openSeize() override {
        ++seizes;
        return pop(seizeResults);
    }
    IOReturn close() override {
        ++closes;
        return zarn::usb::kIOReturnSuccess;
    }

    IOReturn deviceRequest(zarn::usb::DeviceRequest& r) override {
        Sent s{r.bmRequestType, r.bRequest, r.wValue, r.wIndex, r.wLength, {}};
        const bool in = (r.bmRequestType & 0x80) != 0;
        // Copied now because the caller owns the buffer and may reuse it before the test looks at
        // the log.
        if (!in && r.wLength && r.data) {
            auto* p = static_cast<const uint8_t*>(r.data);
            s.data.assign(p, p + r.wLength);
        }
        log.push_back(s);
        // Cleared up front so that the error returns below report no bytes moved.
        r.lenDone = 0;
        if (!isAttached) return zarn::usb::kIOReturnNoDevice;
        if (!results.empty()) {
            const IOReturn status = results.front();
            results.pop_front();
            // A queued success goes on to the canned reply and skips onRequest; the handler is
            // asked only once the queue is empty.
            if (status != zarn::usb::kIOReturnSuccess) return status;
        } else if (onRequest) {
            return onRequest(r);
        }
        if (in) {
            if (reply.empty()) {
                if (r.data) std::memset(r.data, 0, r.wLength);
                r.lenDone = r.wLength;
            } else {
                // A reply shorter than wLength still returns success with a smaller lenDone: 4
                // bytes for a request of 12 give 4, which XMOSUSB::USBRequest treats as a failed
                // get.
                const size_t n = std::min<size_t>(reply.size(), r.wLength);
                std::memcpy(r.data, reply.data(), n);
                r.lenDone = uint32_t(n);
            }
        } else {
            r.lenDone = r.wLength;
        }
        return zarn::usb::kIOReturnSuccess;
    }

    IOReturn getConfiguration(uint8_t* value) override {
        *value = configurations.front();
        if (configurations.size() > 1) configurations.erase(configurations.begin());
        return zarn::usb::kIOReturnSuccess;
    }
    IOReturn setConfiguration(uint8_t value) override {
        configurationsSet.push_back(value);
        return setConfigurationResult;
    }
    IOReturn configurationValue(uint8_t, uint8_t* value) override {
        *value = 1;
        return configurationValueResult;
    }
    std::vector<zarn::usb::InterfaceInfo> interfaces() override { return interfaceList; }
    IOReturn clearPipeStallBothEnds(uint8_t ep) override {
        cleared.push_back(ep);
        return clearResult;
    }
    IOReturn abortPipe(uint8_t ep) override {
        aborted.push_back(ep);
        return zarn::usb::kIOReturnSuccess;
    }
    IOReturn resetDevice() override {
        ++resets;
        return resetResult;
    }
    IOReturn reEnumerate() override {
        ++reEnumerates;
        return zarn::usb::kIOReturnSuccess;
    }

private:
    // An empty queue means success, so a test lists only the results up to the last one it cares
    // about.
    static IOReturn pop(std::deque<IOReturn>& q) {
        if (q.empty()) return zarn::usb::kIOReturnSuccess;
        const IOReturn r = q.front();
        q.pop_front();
        return r;
    }
};

// Fuzz input as a run of replies: one byte of length, then that many bytes (cut to the
// request's wLength); the length byte's top bit makes the transfer stall instead; an exhausted
// input is a unit that left.
struct InputReplies {
    // Borrowed, not copied: the bytes must outlive this object.
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    zarn::usb::IOReturn next(zarn::usb::DeviceRequest& r) {
        if (at >= size) return zarn::usb::kIOReturnNoDevice;
        const uint8_t head = data[at++];
        // A stall uses up just this one byte; the next call reads the following byte as a new
        // head.
        if (head & 0x80) return zarn::usb::kIOUSBPipeStalled;
        size_t n = head;
        // A length running past the end is cut to what is left, which keeps the copy inside the
        // input.
        if (n > size - at) n = size - at;
        if ((r.bmRequestType & 0x80) && r.data) {
            const size_t copy = n < r.wLength ? n : r.wLength;
            std::memcpy(r.data, data + at, copy);
            r.lenDone = uint32_t(copy);
        } else {
            r.lenDone = r.wLength;
        }
        // Moves past the full run even if the request took less: 03 AA BB CC with wLength 2
        // delivers AA BB, and the next head is the byte after CC.
        at += n;
        return zarn::usb::kIOReturnSuccess;
    }
};

}  // namespace usbtest
