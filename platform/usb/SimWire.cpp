// Encoding and bounds-checked decoding of unitsim's frames.
#include "platform/usb/SimWire.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace zarn::usb::wire {

namespace {

// Turns Message values into length-prefixed binary frames and back. encode appends fields through
// Out and fills in the length last; decode checks the prefix, reads the same fields in the same
// order through In, and accepts a frame only if every byte is used. Reader keeps a stream's bytes
// and cuts frames from them with decode, while writeAll puts an encoded frame on a socket. The two
// switch statements define the format together, so a field added to one must be added to the other
// at the same place.
class Out {
public:
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { u8(uint8_t(v)); u8(uint8_t(v >> 8)); }
    void u32(uint32_t v) { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
    void u64(uint64_t v) { u32(uint32_t(v)); u32(uint32_t(v >> 32)); }
    void bytes(const uint8_t* p, size_t n) {
        u32(uint32_t(n));
        b.insert(b.end(), p, p + n);
    }
    void str(const std::string& s) { bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    std::vector<uint8_t> b;
};

// Every read checks the bytes left; a failed read poisons the reader.
class In {
public:
    // Borrows the bytes, which must outlive the reader.
    In(const uint8_t* p, uint64_t n) : m_P(p), m_Left(n) {}
    bool ok() const { return m_Ok; }
    bool done() const { return m_Ok && m_Left == 0; }
    uint64_t left() const { return m_Left; }
    uint8_t u8() {
        if (!take(1)) return 0;
        // take has already moved past the byte, hence the index -1. After a failure the result is
        // 0, and callers can check ok() once at the end of a group of reads.
        return m_P[-1];
    }
    // Low byte first: 34 12 reads as 0x1234. The low half is read in its own statement because C++
    // does not fix the order in which the operands of | are evaluated.
    uint16_t u16() { uint16_t lo = u8(); return uint16_t(lo | (uint16_t(u8()) << 8)); }
    uint32_t u32() { uint32_t lo = u16(); return lo | (uint32_t(u16()) << 16); }
    uint64_t u64() { uint64_t lo = u32(); return lo | (uint64_t(u32()) << 32); }
    // The length is checked against the limit and the bytes left before anything is copied, so a
    // false length causes no large allocation. On failure `out` is unchanged.
    bool bytes(std::vector<uint8_t>& out, uint64_t limit) {
        const uint64_t n = u32();
        if (!m_Ok || n > limit || n > m_Left) return fail();
        out.assign(m_P, m_P + n);
        take(n);
        return true;
    }
    bool str(std::string& out, uint64_t limit) {
        const uint64_t n = u32();
        if (!m_Ok || n > limit || n > m_Left) return fail();
        out.assign(reinterpret_cast<const char*>(m_P), size_t(n));
        take(n);
        return true;
    }
    // Returns false so that a caller can fail and return in one statement. Nothing sets m_Ok back
    // to true.
    bool fail() {
        m_Ok = false;
        return false;
    }

private:
    bool take(uint64_t n) {
        if (!m_Ok || n > m_Left) return fail();
        m_P += n;
        m_Left -= n;
        return true;
    }
    const uint8_t* m_P;
    uint64_t m_Left;
    bool m_Ok = true;
};

// Accepts just 0 and 1; another value fails the frame instead of passing as true.
bool flagByte(In& in) {
    const uint8_t f = in.u8();
    if (f > 1) in.fail();
    return f == 1;
}

void putDevice(Out& o, const Device& d) {
    o.u64(d.handle);
    o.u16(d.vendorId);
    o.u16(d.productId);
    o.u16(d.bcdDevice);
    o.u32(d.location);
    o.str(d.serial);
    o.str(d.product);
}

// Must read in the order putDevice writes. A string over 256 bytes poisons the reader, so the
// single check at the end covers the whole record.
bool getDevice(In& in, Device& d) {
    d.handle = in.u64();
    d.vendorId = in.u16();
    d.productId = in.u16();
    d.bcdDevice = in.u16();
    d.location = in.u32();
    in.str(d.serial, 256);
    in.str(d.product, 256);
    return in.ok();
}

}  // namespace

std::vector<uint8_t> encode(const Message& m) {
    Out o;
    o.u32(0);   // length, filled below
    o.u8(uint8_t(m.kind));
    o.u32(m.id);
    switch (m.kind) {
    case Kind::Enumerate:
    case Kind::Subscribe:
        break;
    case Kind::Control:
        o.u64(m.handle);
        o.u8(m.bmRequestType);
        o.u8(m.bRequest);
        o.u16(m.wValue);
        o.u16(m.wIndex);
        o.u16(m.wLength);
        o.u32(m.timeoutMs);
        o.bytes(m.data.data(), m.data.size());
        break;
    case Kind::DeviceOp:
        o.u64(m.handle);
        o.u8(uint8_t(m.op));
        o.u8(m.arg);
        break;
    case Kind::Interfaces:
        o.u64(m.handle);
        break;
    case Kind::Command:
    case Kind::CommandReply:
        if (m.kind == Kind::CommandReply) o.u8(m.flag ? 1 : 0);
        o.str(m.text);
        break;
    case Kind::DeviceList:
        o.u32(uint32_t(m.devices.size()));
        for (const auto& d : m.devices) putDevice(o, d);
        break;
    case Kind::Event:
        o.u8(m.flag ? 1 : 0);
        // An event without a device still gets a blank record, because decode expects one in every
        // event.
        putDevice(o, m.devices.empty() ? Device{} : m.devices.front());
        break;
    case Kind::ControlReply:
        o.u32(uint32_t(m.status));
        o.u32(m.lenDone);
        o.bytes(m.data.data(), m.data.size());
        break;
    case Kind::OpReply:
        o.u32(uint32_t(m.status));
        o.u8(m.value);
        break;
    case Kind::InterfaceList:
        o.u32(uint32_t(m.status));
        o.u32(uint32_t(m.interfaces.size()));
        for (const auto& i : m.interfaces) {
            o.u8(i.number);
            o.u8(i.interfaceClass);
            o.u8(i.interfaceSubClass);
            o.u32(uint32_t(i.endpoints.size()));
            for (const auto& e : i.endpoints) {
                o.u8(e.address);
                o.u8(e.transferType);
                o.u16(e.maxPacketSize);
            }
        }
        break;
    }
    // The length leaves out its own four bytes. A Subscribe frame has one byte of kind and four of
    // id, so its length is 5 and the frame takes 9 bytes.
    const uint32_t len = uint32_t(o.b.size() - 4);
    o.b[0] = uint8_t(len);
    o.b[1] = uint8_t(len >> 8);
    o.b[2] = uint8_t(len >> 16);
    o.b[3] = uint8_t(len >> 24);
    return o.b;
}

// Writes `out` and `consumed` only when it returns Ok. NeedMore means the bytes so far are the
// start of a frame; the same start must be passed again with more behind it.
Status decode(const uint8_t* bytes, size_t size, Message& out, size_t& consumed) {
    if (size < 4) return Status::NeedMore;
    const uint64_t len = uint64_t(bytes[0]) | uint64_t(bytes[1]) << 8 | uint64_t(bytes[2]) << 16 | uint64_t(bytes[3]) << 24;
    // Judged from the prefix alone, before the body arrives, so an oversized frame is refused
    // instead of being collected first.
    if (len > kMaxFrameBytes) return Status::TooLarge;
    // A body needs at least the kind byte and the four-byte id.
    if (len < 5) return Status::Malformed;
    const uint64_t total = 4 + len;
    if (uint64_t(size) < total) return Status::NeedMore;

    In in(bytes + 4, len);
    Message m;
    const uint8_t kind = in.u8();
    m.id = in.u32();
    switch (Kind(kind)) {
    case Kind::Enumerate:
    case Kind::Subscribe:
        break;
    case Kind::Control: {
        m.handle = in.u64();
        m.bmRequestType = in.u8();
        m.bRequest = in.u8();
        m.wValue = in.u16();
        m.wIndex = in.u16();
        m.wLength = in.u16();
        m.timeoutMs = in.u32();
        in.bytes(m.data, 0xFFFF);
        // Host-to-device carries exactly wLength bytes; device-to-host carries none.
        const bool inDir = (m.bmRequestType & 0x80) != 0;
        if (in.ok() && (inDir ? !m.data.empty() : m.data.size() != m.wLength)) in.fail();
        break;
    }
    case Kind::DeviceOp: {
        m.handle = in.u64();
        const uint8_t op = in.u8();
        // The check relies on Open and ReEnumerate staying the lowest and highest values of Op.
        if (op < uint8_t(Op::Open) || op > uint8_t(Op::ReEnumerate)) in.fail();
        m.op = Op(op);
        m.arg = in.u8();
        break;
    }
    case Kind::Interfaces:
        m.handle = in.u64();
        break;
    case Kind::Command:
        in.str(m.text, kMaxFrameBytes);
        break;
    case Kind::CommandReply:
        m.flag = flagByte(in);
        in.str(m.text, kMaxFrameBytes);
        break;
    case Kind::DeviceList: {
        const uint32_t n = in.u32();
        if (n > kMaxDevices) in.fail();
        // The loop also ends at the first failed read, so a count larger than the frame can hold
        // does not run on.
        for (uint32_t k = 0; k < n && in.ok(); ++k) {
            Device d;
            if (getDevice(in, d)) m.devices.push_back(std::move(d));
        }
        break;
    }
    case Kind::Event: {
        m.flag = flagByte(in);
        Device d;
        if (getDevice(in, d)) m.devices.push_back(std::move(d));
        break;
    }
    case Kind::ControlReply:
        m.status = int32_t(in.u32());
        m.lenDone = in.u32();
        in.bytes(m.data, 0xFFFF);
        // More bytes done than sent back is an error, except with no data at all: 64 done with no
        // data passes, as for a host-to-device transfer, but 18 done with 8 bytes fails.
        if (in.ok() && m.lenDone > m.data.size() && !m.data.empty()) in.fail();
        break;
    case Kind::OpReply:
        m.status = int32_t(in.u32());
        m.value = in.u8();
        break;
    case Kind::InterfaceList: {
        m.status = int32_t(in.u32());
        const uint32_t n = in.u32();
        if (n > kMaxInterfaces) in.fail();
        for (uint32_t k = 0; k < n && in.ok(); ++k) {
            InterfaceInfo i;
            i.number = in.u8();
            i.interfaceClass = in.u8();
            i.interfaceSubClass = in.u8();
            const uint32_t ne = in.u32();
            // Poisoning the reader here stops both this loop and the one around it.
            if (ne > kMaxEndpoints) in.fail();
            for (uint32_t e = 0; e < ne && in.ok(); ++e) {
                EndpointInfo ep;
                ep.address = in.u8();
                ep.transferType = in.u8();
                ep.maxPacketSize = in.u16();
                i.endpoints.push_back(ep);
            }
            m.interfaces.push_back(std::move(i));
        }
        break;
    }
    default:
        return Status::Malformed;
    }
    // Bytes left over are as wrong as missing ones; both mean the sender used another layout.
    if (!in.done()) return Status::Malformed;
    m.kind = Kind(kind);
    out = std::move(m);
    consumed = size_t(total);
    return Status::Ok;
}

// Frames are taken by moving m_Start, and the used front is erased only once it passes 65536
// bytes, which saves shifting the buffer for every small frame. After a result other than Ok
// nothing is consumed, so a malformed frame would be met again on the next call.
Status Reader::next(Message& out) {
    size_t used = 0;
    const Status s = decode(m_Buffer.data() + m_Start, m_Buffer.size() - m_Start, out, used);
    if (s == Status::Ok) {
        m_Start += used;
        if (m_Start == m_Buffer.size()) {
            m_Buffer.clear();
            m_Start = 0;
        } else if (m_Start > 65536) {
            m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + long(m_Start));
            m_Start = 0;
        }
    }
    return s;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the data, so the loop goes on from `done`. MSG_NOSIGNAL turns
        // a closed peer into an error return instead of a SIGPIPE that could end the process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Also reached when the socket's send time-out expires. Some bytes may have gone out
            // by then, so the stream is no longer at a frame boundary.
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace zarn::usb::wire
