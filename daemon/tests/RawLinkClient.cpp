// Hand-made link client for daemon tests.
#include "daemon/tests/RawLinkClient.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <algorithm>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Software/Messaging/FrameFormat.h"
#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "Software/Messaging/Transportable.h"

// Data shorter than four bytes reads as 0, so a caller that must tell a short reply from a real
// zero checks data.size() or the status itself.
uint32_t Reply::u32() const {
    uint32_t v = 0;
    if (data.size() >= 4) memcpy(&v, data.data(), 4);
    return v;
}

// The counter is atomic, so clients made on several threads get different IDs: the first call
// returns 60000, the next 60001.
uint32_t NextStandInPid() {
    static std::atomic<uint32_t> pid{60000};
    return pid++;
}

std::vector<uint8_t> PackMessage(OrvaneDriverPlugInMessage& message, uint32_t pid) {
    std::vector<uint8_t> payload(message.GetTotalPackedSize());
    int used = 0;
    // A nonzero result from Pack is a failure and yields an empty payload.
    if (message.Pack(reinterpret_cast<char*>(payload.data()), static_cast<unsigned>(payload.size()), &used)) return {};
    // The stamp overwrites bytes 20 to 23 and must follow Pack, which fills the buffer.
    memcpy(payload.data() + 20, &pid, 4);  // sender process ID
    return payload;
}

RawLinkClient::RawLinkClient(uint32_t pid) : m_Pid(pid) {}
RawLinkClient::~RawLinkClient() { close(); }

bool RawLinkClient::connect(const std::string& path) {
    // Dropping any earlier socket first lets one client object connect again and again.
    close();
    m_Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_Fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating zero: with the 108 bytes Linux gives sun_path, 107
    // characters fit and 108 are refused.
    if (path.size() >= sizeof(addr.sun_path)) return false;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(m_Fd);
        m_Fd = -1;
        return false;
    }
    // An end-of-file mark left from an earlier connection would make pump() give up before it
    // reads the new socket.
    m_Eof = false;
    return true;
}

// May be called repeatedly, as the destructor does after an explicit close, because m_Fd is -1
// afterwards. Replies and notices already sorted stay available.
void RawLinkClient::close() {
    if (m_Fd >= 0) {
        shutdown(m_Fd, SHUT_RDWR);
        ::close(m_Fd);
    }
    m_Fd = -1;
}

// A stream socket may take only part of the bytes, so the loop goes on from where the last send
// stopped. MSG_NOSIGNAL turns a write to a closed peer into a false return; otherwise SIGPIPE
// could end the whole test process.
bool RawLinkClient::sendBytes(const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        ssize_t n = ::send(m_Fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// The header is two 32-bit words in host byte order, the second being the payload length without
// the header: a 20-byte payload makes a 28-byte frame. pump() relies on the same layout.
void AppendFrame(std::vector<uint8_t>& out, const std::vector<uint8_t>& payload) {
    const uint32_t header[2] = {FrameFormat::kMagicPlain, static_cast<uint32_t>(payload.size())};
    const auto* h = reinterpret_cast<const uint8_t*>(header);
    out.insert(out.end(), h, h + sizeof(header));
    out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace

std::vector<uint8_t> GetBurst(uint32_t pid, uint32_t deviceID, uint32_t selector, uint32_t wanted, int count) {
    std::vector<uint8_t> all;
    for (int i = 0; i < count; ++i) {
        OrvaneDriverPlugInMessageGetProperty m(deviceID, selector, 0, false, wanted, nullptr, 0, 0);
        AppendFrame(all, PackMessage(m, pid));
    }
    return all;
}

// Samples the unread byte count every 50 ms and wants five repeats in a row. Readings of 4096,
// 8192 and then 8192 five more times succeed, while one different value starts the count again.
bool WaitUntilStalled(const RawLinkClient& c, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int last = -1;
    for (int stable = 0; stable < 5;) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int now = 0;
        if (ioctl(c.fd(), FIONREAD, &now) != 0) now = -1;
        // An empty socket (0) or a failed ioctl (-1) never counts as stalled, however often it
        // repeats.
        stable = now == last && now > 0 ? stable + 1 : 0;
        last = now;
    }
    return true;
}

// The payload goes out unchecked, so a deliberately damaged one is framed like any other.
bool RawLinkClient::sendFrame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame;
    AppendFrame(frame, payload);
    return sendBytes(frame.data(), frame.size());
}

// The ID is returned whether or not the bytes went out; a lost link shows up later, as an empty
// result from awaitResponse().
uint32_t RawLinkClient::send(OrvaneDriverPlugInMessage& message) {
    sendFrame(PackMessage(message, m_Pid));
    return message.GetUniqueID();
}

// Buffered frames are served before the link state and the deadline are looked at. So messages
// received before an end of file are still delivered, and a zero time-out sorts what is already in
// m_In without reading the socket.
bool RawLinkClient::pump(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A whole frame held: sort it.
        if (m_In.size() - m_InAt >= 8) {
            const uint8_t* frame = m_In.data() + m_InAt;
            uint32_t length = 0;
            memcpy(&length, frame + 4, 4);
            // The sum is made in 64 bits because the length comes from the peer: in 32 bits, 8 +
            // 0xFFFFFFFF would wrap to 7 and pass as a complete frame.
            if (m_In.size() - m_InAt >= 8 + uint64_t{length}) {
                // The frame pointer points into m_In, so unpacking has to come before the buffer
                // is trimmed below.
                const std::unique_ptr<Transportable> t =
                    Transportable::Unpack(reinterpret_cast<const char*>(frame + 8), static_cast<int>(length));
                // Frames are taken from the front without moving the rest each time (a client under
                // a fan-out holds many); what is left moves down once half the buffer is spent.
                m_InAt += 8 + size_t{length};
                if (m_InAt == m_In.size()) {
                    m_In.clear();
                    m_InAt = 0;
                } else if (m_InAt > m_In.size() / 2) {
                    m_In.erase(m_In.begin(), m_In.begin() + static_cast<std::ptrdiff_t>(m_InAt));
                    m_InAt = 0;
                }
                if (auto* r = dynamic_cast<OrvaneDriverPlugInMessageResponse*>(t.get())) {
                    Reply reply;
                    reply.status = r->GetStatus();
                    const auto* d = static_cast<const uint8_t*>(r->GetData());
                    if (d) reply.data.assign(d, d + r->GetDataSize());
                    m_Replies.emplace_back(r->GetUniqueID(), std::move(reply));
                } else if (auto* n = dynamic_cast<OrvaneDriverPlugInPropertyChangeMessage*>(t.get())) {
                    m_Notices.push_back(Notice{n->GetDeviceID(), n->GetSelector(), n->GetChannel(), n->IsInput()});
                }
                // A frame that is neither a response nor a notice is dropped but still counts as
                // one message, so callers look through their list again after each true.
                return true;
            }
        }
        if (m_Fd < 0 || m_Eof) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_Fd, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the top, where the deadline decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t buf[4096];
        ssize_t n = recv(m_Fd, buf, sizeof(buf), 0);
        // End of file and a receive error are treated alike; the next pass returns false, as no
        // whole frame is left.
        if (n <= 0) {
            m_Eof = true;
            continue;
        }
        m_In.insert(m_In.end(), buf, buf + n);
    }
}

// The kept replies are searched before reading, since an earlier wait may have sorted this one
// already. Replies to other requests stay in the list, so answers may be awaited in any order.
std::optional<Reply> RawLinkClient::awaitResponse(uint32_t uniqueID, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (auto it = m_Replies.begin(); it != m_Replies.end(); ++it) {
            if (it->first == uniqueID) {
                Reply r = std::move(it->second);
                m_Replies.erase(it);
                return r;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pump(left)) {
            // The remaining time is cut to whole milliseconds and can read 0 just before the
            // deadline, so the clock is checked again before giving up.
            if (std::chrono::steady_clock::now() >= deadline || m_Eof) return std::nullopt;
        }
    }
}

// On success the tests take the reply's u32() as the deviceID for later requests.
std::optional<Reply> RawLinkClient::registerAs(const char* name, const char* bundleID, uint32_t id,
                                               std::chrono::milliseconds timeout) {
    OrvaneDrivePlugInRegistrationMessage m(id, name, bundleID);
    return awaitResponse(send(m), timeout);
}

std::optional<Reply> RawLinkClient::get(uint32_t selector, uint32_t dataSize, uint32_t deviceID, uint32_t element,
                                        bool isInput, uint32_t objectID) {
    OrvaneDriverPlugInMessageGetProperty m(deviceID, selector, element, isInput, dataSize, nullptr, 0, objectID);
    return awaitResponse(send(m));
}

std::optional<Reply> RawLinkClient::getInfo(uint32_t selector, uint32_t deviceID, uint32_t element) {
    OrvaneDriverPlugInMessageGetProperty m(deviceID, selector, element, false, 12, nullptr, 0, 0);
    // The identifier has to change before send(), which packs the message.
    m.SetIdentifier(kOrvaneMessageGetPropertyInfo);
    return awaitResponse(send(m));
}

std::optional<Reply> RawLinkClient::set(uint32_t selector, const std::vector<uint8_t>& input, uint32_t deviceID,
                                        uint32_t element, bool isInput) {
    // Empty input is passed as a null pointer with size 0.
    OrvaneDriverPlugInMessageSetProperty m(deviceID, 0, selector, element, isInput, static_cast<unsigned>(input.size()),
                                           input.empty() ? nullptr : input.data(), 0, nullptr);
    return awaitResponse(send(m));
}

// Suits properties that travel as a 32-bit integer in host byte order; one-byte values go through
// set() with a single-element vector.
std::optional<Reply> RawLinkClient::setU32(uint32_t selector, uint32_t value, uint32_t deviceID) {
    std::vector<uint8_t> in(4);
    memcpy(in.data(), &value, 4);
    return set(selector, in, deviceID);
}

// Takes the oldest kept match first, which may have arrived before this call. Use dropNotices()
// beforehand when only a new one should count.
std::optional<Notice> RawLinkClient::awaitNotice(uint32_t selector, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (auto it = m_Notices.begin(); it != m_Notices.end(); ++it) {
            if (it->selector == selector) {
                Notice n = *it;
                m_Notices.erase(it);
                return n;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (!pump(left) && (m_Eof || std::chrono::steady_clock::now() >= deadline)) return std::nullopt;
    }
}

size_t RawLinkClient::heldNotices(uint32_t selector) {
    while (m_Fd >= 0 && !m_Eof) {
        uint8_t buf[4096];
        const ssize_t n = recv(m_Fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n == 0) m_Eof = true;
        // With MSG_DONTWAIT a negative result usually means that nothing is waiting, so it ends
        // the loop without marking the link as ended.
        if (n <= 0) break;
        m_In.insert(m_In.end(), buf, buf + n);
    }
    // The zero time-out sorts each complete frame in m_In; a partial one stays there for a later
    // read.
    while (pump(std::chrono::milliseconds(0))) {
    }
    return size_t(std::count_if(m_Notices.begin(), m_Notices.end(), [&](const Notice& n) { return n.selector == selector; }));
}

// Covers only notices already sorted; those still in m_In or on the socket turn up later unless
// heldNotices() has drawn them in first.
size_t RawLinkClient::dropNotices() {
    const size_t n = m_Notices.size();
    m_Notices.clear();
    return n;
}

// A notice that is found is also taken off the list.
bool RawLinkClient::noticeArrives(uint32_t selector, std::chrono::milliseconds within) {
    return awaitNotice(selector, within).has_value();
}

// End of file shows only after the bytes queued before it are read, so input is read and thrown
// away in steps of up to 50 ms. The discarding can cut a frame in two, so this belongs at the end
// of a client's use.
bool RawLinkClient::closedByPeer(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!m_Eof && std::chrono::steady_clock::now() < deadline) {
        m_In.clear();
        m_InAt = 0;
        pump(std::chrono::milliseconds(50));
    }
    return m_Eof;
}
