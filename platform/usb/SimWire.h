// The byte protocol between unitsim and the processes that use its bus: frames, their encoding and
// a bounds-checked decoder.
//
// A frame is a little-endian u32 length of the rest, then a kind byte, a u32 request id and the
// body of that kind. Strings and byte blocks are a u32 length and the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb/UsbBus.h"

namespace zarn::usb::wire {

inline constexpr uint64_t kMaxFrameBytes = 16u * 1024 * 1024;   // the length field's limit
inline constexpr uint32_t kMaxDevices = 256;
inline constexpr uint32_t kMaxInterfaces = 32;
inline constexpr uint32_t kMaxEndpoints = 32;

enum class Kind : uint8_t {
    // client to server
    Enumerate = 1,   // reply DeviceList
    Subscribe = 2,   // reply DeviceList, then Event frames (id 0) as units come and go
    Control = 3,     // reply ControlReply
    DeviceOp = 4,    // reply OpReply
    Interfaces = 5,  // reply InterfaceList
    Command = 6,     // reply CommandReply
    // server to client
    DeviceList = 64,
    ControlReply = 65,
    OpReply = 66,
    InterfaceList = 67,
    CommandReply = 68,
    Event = 69,
};

enum class Op : uint8_t {
    Open = 1, OpenSeize, Close, GetConfiguration, SetConfiguration, ConfigurationValue,
    ClearHalt, AbortPipe, Reset, ReEnumerate,
};

struct Device {
    uint64_t handle = 0;
    uint16_t vendorId = 0, productId = 0, bcdDevice = 0;
    uint32_t location = 0;
    std::string serial, product;
};

// One frame. Which fields are meaningful depends on `kind`.
struct Message {
    Kind kind = Kind::Enumerate;
    uint32_t id = 0;
    uint64_t handle = 0;
    // Control
    uint8_t bmRequestType = 0, bRequest = 0;
    uint16_t wValue = 0, wIndex = 0, wLength = 0;
    uint32_t timeoutMs = 0;
    // DeviceOp
    Op op = Op::Open;
    uint8_t arg = 0;
    // replies
    int32_t status = 0;
    uint32_t lenDone = 0;
    uint8_t value = 0;
    bool flag = false;   // Event: arrived; CommandReply: ok
    std::vector<uint8_t> data;
    std::string text;
    std::vector<Device> devices;   // DeviceList, or one for Event
    std::vector<InterfaceInfo> interfaces;
};

enum class Status { Ok, NeedMore, TooLarge, Malformed };

// The whole frame, length prefix included.
std::vector<uint8_t> encode(const Message& m);

// Decodes the first frame of `bytes`. Ok: `out` holds it and `consumed` its size. NeedMore: the
// frame is not complete yet (`out` untouched). TooLarge or Malformed: the stream cannot go on.
[[nodiscard]] Status decode(const uint8_t* bytes, size_t size, Message& out, size_t& consumed);

// Accumulates stream bytes and yields whole frames.
class Reader {
public:
    void feed(const uint8_t* bytes, size_t size) { m_Buffer.insert(m_Buffer.end(), bytes, bytes + size); }
    // Ok with one frame, NeedMore when none is complete, else the stream is bad.
    [[nodiscard]] Status next(Message& out);

private:
    std::vector<uint8_t> m_Buffer;
    size_t m_Start = 0;
};

// Writes all of `bytes` to a stream socket (no SIGPIPE). False when the peer is gone.
[[nodiscard]] bool writeAll(int fd, const std::vector<uint8_t>& bytes);

}  // namespace zarn::usb::wire
