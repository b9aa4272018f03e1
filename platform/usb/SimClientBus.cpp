// Client of unitsim: devices, transfers with time-outs, arrival and removal events.
#include "platform/usb/SimClientBus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/base/UniqueFd.h"
#include "platform/usb/UsbWatchers.h"
#include "platform/usb/SimWire.h"

namespace zarn::usb {

namespace {

// Presents the devices of a unitsim server, reached over a Unix socket, as a USB bus. The
// constructor's thread runs readLoop, which connects, lets serve follow the socket, and calls
// disconnect when serve returns; serve passes event messages to onEvent, which updates the device
// table and tells the watchers. Device operations and text commands go through Core::call, which
// sends a request on a second socket and matches the reply by id. Both sides share Core under
// `mutex`; its epoch, raised on every connect and disconnect, shows a call whether its socket
// still belongs to the present connection.
constexpr uint32_t kSubscribeId = 0xFFFFFFFFu;
constexpr auto kRetry = std::chrono::milliseconds(200);
constexpr auto kGrace = std::chrono::milliseconds(2000);   // beyond the transfer's own time-out

// Returns an empty descriptor on failure. A path that fills sun_path is refused, because the last
// byte must stay zero as terminator: with Linux's 108 bytes, 107 characters is the longest that
// passes.
UniqueFd connectTo(const std::string& path) {
    sockaddr_un a;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path) return {};
    std::memcpy(a.sun_path, path.data(), path.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    // A server that stops reading cannot block a sender for ever.
    timeval tv{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

}  // namespace

namespace simclient {
class ClientDevice;
}
using simclient::ClientDevice;

// Held by shared_ptr from both the bus and its thread, while devices hold it weakly. onEvent needs
// enable_shared_from_this to give new devices that weak reference.
struct SimClientBus::Core : std::enable_shared_from_this<SimClientBus::Core> {
    std::string path;
    mutable std::mutex mutex;
    std::condition_variable cv;   // replies, connection state, close
    UniqueFd fd;   // the event connection: read by the event thread, closed only by its disconnect
    // Goes up by one on connect and again on disconnect, so a value noted by a call never matches
    // a later connection: first connection 1, its loss 2, the next connection 3.
    uint64_t epoch = 0;
    bool connected = false;
    bool closed = false;
    // Set by a failed connect, by the subscription's reply or by a disconnect, whichever comes
    // first; it ends the constructor's wait and is never reset.
    bool firstAttemptDone = false;
    uint32_t nextId = 1;
    // Keyed by the server's device handle. Holds the attached devices; onEvent adds and erases
    // entries, disconnect empties it.
    std::map<uint64_t, std::shared_ptr<ClientDevice>> devices;
    UsbWatchers watchers;

    // Transfers go over a second connection that the calling thread writes and reads itself: the
    // reply wakes the caller directly instead of the event thread, which would then wake it. One
    // call at a time, as unitsim answers one connection's requests in order anyway. The descriptor
    // is used and closed by the call holding the turn; it is also closed only under `mutex`, where
    // disconnect and the destructor shut it down to end a caller's wait. The turn is a flag and a
    // condition (a timed mutex's timed lock is invisible to the thread sanitizer).
    std::mutex turnMutex;   // taken before `mutex`
    std::condition_variable turnFree;
    bool turnTaken = false;
    UniqueFd xfd;
    // The epoch under which xfd was opened; call replaces the connection when this differs from
    // the current one.
    uint64_t xferEpoch = 0;
    // Holds bytes received on xfd but not yet decoded. It is replaced with each new xfd, as half a
    // frame from an old stream would garble the new one.
    wire::Reader xferReader;

    // Sends `req` and waits for its reply. Without one: kIOReturnNoDevice when the connection is
    // (or goes) down, kIOUSBTransactionTimeout after `timeout`.
    std::optional<wire::Message> call(wire::Message req, std::chrono::milliseconds timeout, IOReturn& error);
    void dropTransferConnection();   // by the call holding the turn
    void readLoop(std::stop_token stop);
    void serve(int fd, std::stop_token& stop);
    void disconnect();
    void onEvent(const wire::Message& m);
};

namespace simclient {

class ClientDevice : public UsbDevice {
public:
    // The weak reference avoids a cycle, since the core's table owns the devices. A device kept by
    // a caller after the bus is gone fails to lock it and reports kIOReturnNoDevice.
    ClientDevice(std::weak_ptr<SimClientBus::Core> core, wire::Device info) : m_Core(std::move(core)), m_Info(std::move(info)) {}

    uint16_t vendorId() const override { return m_Info.vendorId; }
    uint16_t productId() const override { return m_Info.productId; }
    uint16_t releaseNumber() const override { return m_Info.bcdDevice; }
    uint32_t locationId() const override { return m_Info.location; }
    std::string serialNumber() const override { return m_Info.serial; }
    std::string productName() const override { return m_Info.product; }
    bool attached() const override { return m_Attached.load(); }
    // One-way: nothing sets the flag back, and a device that returns gets a new ClientDevice. It
    // is atomic because the event thread stores it while calling threads read it without the
    // core's mutex.
    void detach() { m_Attached.store(false); }

    IOReturn open() override { return op(wire::Op::Open, 0, nullptr); }
    IOReturn openSeize() override { return op(wire::Op::OpenSeize, 0, nullptr); }
    IOReturn close() override { return op(wire::Op::Close, 0, nullptr); }
    IOReturn getConfiguration(uint8_t* value) override { return op(wire::Op::GetConfiguration, 0, value); }
    IOReturn setConfiguration(uint8_t value) override { return op(wire::Op::SetConfiguration, value, nullptr); }
    IOReturn configurationValue(uint8_t index, uint8_t* value) override {
        return op(wire::Op::ConfigurationValue, index, value);
    }
    IOReturn clearPipeStallBothEnds(uint8_t ep) override { return op(wire::Op::ClearHalt, ep, nullptr); }
    IOReturn abortPipe(uint8_t ep) override { return op(wire::Op::AbortPipe, ep, nullptr); }
    IOReturn resetDevice() override { return op(wire::Op::Reset, 0, nullptr); }
    IOReturn reEnumerate() override { return op(wire::Op::ReEnumerate, 0, nullptr); }

    IOReturn deviceRequest(DeviceRequest& r) override {
        // Cleared before the first check, so that a failing request reports no bytes transferred.
        r.lenDone = 0;
        if (r.wLength > 0 && !r.data) return kIOReturnBadArgument;
        auto core = m_Core.lock();
        if (!core || !attached()) return kIOReturnNoDevice;
        wire::Message req;
        req.kind = wire::Kind::Control;
        req.handle = m_Info.handle;
        req.bmRequestType = r.bmRequestType;
        req.bRequest = r.bRequest;
        req.wValue = r.wValue;
        req.wIndex = r.wIndex;
        req.wLength = r.wLength;
        req.timeoutMs = r.completionTimeoutMs;
        // Bit 7 of bmRequestType gives the direction: set means device to host. Data goes into the
        // request only for the other direction, as decode refuses a device-to-host request that
        // carries any.
        const bool in = r.bmRequestType & 0x80;
        if (!in && r.wLength) {
            const auto* p = static_cast<const uint8_t*>(r.data);
            req.data.assign(p, p + r.wLength);
        }
        // The server applies the transfer's time-out; a silent server is given a little more.
        const auto wait = std::chrono::milliseconds(r.completionTimeoutMs ? r.completionTimeoutMs : 30000) + kGrace;
        // A request with a 500 ms time-out waits up to 2500 ms here; one with time-out 0 waits
        // 32000 ms, although the server is still sent 0.
        IOReturn error = kIOReturnSuccess;
        auto rep = core->call(std::move(req), wait, error);
        if (!rep) return error;
        if (rep->kind != wire::Kind::ControlReply) return kIOReturnError;
        if (rep->status != kIOReturnSuccess) return rep->status;
        if (in) {
            // The caller's buffer holds wLength bytes, so a longer reply is cut: with wLength 18
            // and 64 bytes received, 18 are copied and lenDone is 18.
            const size_t n = std::min<size_t>(rep->data.size(), r.wLength);
            if (n) std::memcpy(r.data, rep->data.data(), n);
            r.lenDone = uint32_t(n);
        } else {
            r.lenDone = std::min<uint32_t>(rep->lenDone, r.wLength);
        }
        return kIOReturnSuccess;
    }

    std::vector<InterfaceInfo> interfaces() override {
        auto core = m_Core.lock();
        if (!core || !attached()) return {};
        wire::Message req;
        req.kind = wire::Kind::Interfaces;
        req.handle = m_Info.handle;
        // Needs no initial value: call sets it on every path that returns no message.
        IOReturn error;
        auto rep = core->call(std::move(req), std::chrono::seconds(5), error);
        if (!rep || rep->kind != wire::Kind::InterfaceList || rep->status != kIOReturnSuccess) return {};
        return rep->interfaces;
    }

    const wire::Device& info() const { return m_Info; }

private:
    // Shared by the simple operations above. `value` may be null for those without a result, and
    // is written only when the server reports success, so a failure leaves the caller's variable
    // untouched.
    IOReturn op(wire::Op o, uint8_t arg, uint8_t* value) {
        auto core = m_Core.lock();
        if (!core || !attached()) return kIOReturnNoDevice;
        wire::Message req;
        req.kind = wire::Kind::DeviceOp;
        req.handle = m_Info.handle;
        req.op = o;
        req.arg = arg;
        IOReturn error;
        auto rep = core->call(std::move(req), std::chrono::seconds(10), error);
        if (!rep) return error;
        if (rep->kind != wire::Kind::OpReply) return kIOReturnError;
        if (rep->status == kIOReturnSuccess && value) *value = rep->value;
        return rep->status;
    }

    std::weak_ptr<SimClientBus::Core> m_Core;
    wire::Device m_Info;
    std::atomic<bool> m_Attached{true};
};

}  // namespace simclient

// Takes the turn, notes the epoch, makes sure xfd belongs to that epoch, writes the request, then
// reads until a reply with the same id arrives. A time-out leaves xfd open for the next call; a
// broken or unreadable stream closes it.
std::optional<wire::Message> SimClientBus::Core::call(wire::Message req, std::chrono::milliseconds timeout,
                                                      IOReturn& error) {
    // Fixed before waiting for the turn, so that wait counts too: a call with 10 s that queues for
    // 4 s has 6 s left for its reply.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        std::unique_lock turn(turnMutex);
        if (!turnFree.wait_until(turn, deadline, [&] { return !turnTaken; })) {
            error = kIOUSBTransactionTimeout;   // the call before this one is still under way
            return std::nullopt;
        }
        turnTaken = true;
    }
    // Gives the turn back on every return path. Without it, one early return would leave turnTaken
    // set and later calls would time out waiting.
    struct Turn {
        Core& core;
        ~Turn() {
            {
                std::lock_guard turn(core.turnMutex);
                core.turnTaken = false;
            }
            core.turnFree.notify_all();
        }
    } held{*this};
    uint64_t at;
    {
        std::lock_guard lk(mutex);
        if (!connected || closed) {
            error = kIOReturnNoDevice;
            return std::nullopt;
        }
        req.id = nextId++;
        // Ids run from 1 to 0xFFFFFFFE and then start again at 1, keeping clear of the id reserved
        // for the subscription.
        if (nextId == kSubscribeId) nextId = 1;
        at = epoch;
    }
    // A connection from before unitsim went away cannot carry this call.
    if (xfd && xferEpoch != at) dropTransferConnection();
    if (!xfd) {
        // Connects without holding `mutex`, so the event thread can go on meanwhile. The epoch and
        // closed are therefore checked again before the socket is stored; once stored under the
        // lock, disconnect and the destructor can find it and shut it down.
        UniqueFd f = connectTo(path);
        std::lock_guard lk(mutex);
        if (!f || epoch != at || closed) {
            error = kIOReturnNoDevice;
            return std::nullopt;
        }
        xfd = std::move(f);
        xferEpoch = at;
        xferReader = wire::Reader{};
    }
    if (!wire::writeAll(xfd.get(), wire::encode(req))) {
        // Part of the frame may already be sent, and a further request on this stream would be
        // read as the rest of it, so the connection cannot be kept.
        dropTransferConnection();
        error = kIOReturnNoDevice;
        return std::nullopt;
    }
    uint8_t buf[4096];
    for (;;) {
        wire::Message m;
        wire::Status s;
        while ((s = xferReader.next(m)) == wire::Status::Ok) {
            if (m.id == req.id) return m;
            // Otherwise the late reply of a call that timed out: nobody waits for it any more.
        }
        if (s != wire::Status::NeedMore) break;   // a stream we cannot follow
        // Rounds down to whole milliseconds, so less than 1 ms left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            std::lock_guard lk(mutex);
            // Tells a lost server from a slow one: if the event connection changed or the bus
            // closed during the wait, the device is gone rather than late.
            error = (epoch != at || closed) ? kIOReturnNoDevice : kIOUSBTransactionTimeout;
            return std::nullopt;
        }
        pollfd p{xfd.get(), POLLIN, 0};
        // The added millisecond makes up for the rounding, and the cap keeps the value within int.
        // A poll that ends early, at the cap for instance, goes round the loop and checks the
        // deadline again.
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left.count() + 1, 60000)));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) continue;
        if (r < 0) break;
        // Does not block even if poll reported data that is no longer there; a blocking recv could
        // outlast the deadline.
        const ssize_t n = ::recv(xfd.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        xferReader.feed(buf, size_t(n));
    }
    dropTransferConnection();
    error = kIOReturnNoDevice;
    return std::nullopt;
}

// Takes `mutex` for the close, so that disconnect or the destructor never shuts down a descriptor
// number already closed and perhaps reused. Harmless when there is no connection.
void SimClientBus::Core::dropTransferConnection() {
    std::lock_guard lk(mutex);
    if (!xfd) return;
    ::shutdown(xfd.get(), SHUT_RDWR);
    xfd.reset();
}

// Flag true means arrival, false removal. A second arrival of a known handle and the removal of an
// unknown one are ignored, so watchers are not told twice.
void SimClientBus::Core::onEvent(const wire::Message& m) {
    if (m.devices.empty()) return;
    const wire::Device& d = m.devices.front();
    std::lock_guard lk(mutex);
    auto it = devices.find(d.handle);
    if (m.flag) {
        if (it != devices.end()) return;
        auto dev = std::make_shared<ClientDevice>(weak_from_this(), d);
        devices[d.handle] = dev;
        watchers.arrived(dev);
    } else {
        if (it == devices.end()) return;
        // Keeps the device alive past the erase, which may drop the last other reference. It is
        // detached before the watchers are told, so whoever hears of the removal finds attached()
        // false.
        auto dev = it->second;
        devices.erase(it);
        dev->detach();
        watchers.removed(dev);
    }
}

// Runs on the event thread after every connection, even one refused because the bus was closing.
// The flag, the epoch and the table change under one lock, so a call cannot see an old epoch with
// a lost connection.
void SimClientBus::Core::disconnect() {
    std::lock_guard lk(mutex);
    if (fd) {
        ::shutdown(fd.get(), SHUT_RDWR);
        fd.reset();
    }
    // A transfer under way ends now; the caller closes the connection.
    if (xfd) ::shutdown(xfd.get(), SHUT_RDWR);
    connected = false;
    ++epoch;
    for (auto& [h, dev] : devices) {
        dev->detach();
        watchers.removed(dev);
    }
    devices.clear();
    firstAttemptDone = true;
    cv.notify_all();
}

// Returning is how it reports any failure; readLoop then disconnects and tries again. The recv has
// no time-out, so a stop request is noticed only after data arrives or the destructor shuts the
// socket down.
void SimClientBus::Core::serve(int f, std::stop_token& stop) {
    wire::Message sub;
    sub.kind = wire::Kind::Subscribe;
    sub.id = kSubscribeId;
    if (!wire::writeAll(f, wire::encode(sub))) return;
    wire::Reader reader;
    std::vector<uint8_t> buf(65536);
    while (!stop.stop_requested()) {
        const ssize_t n = ::recv(f, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        reader.feed(buf.data(), size_t(n));
        wire::Message m;
        wire::Status s;
        while ((s = reader.next(m)) == wire::Status::Ok) {
            if (m.kind == wire::Kind::Event) {
                // Only events change the device table; the subscription's reply below just lets
                // the constructor go on.
                onEvent(m);
            } else if (m.kind == wire::Kind::DeviceList && m.id == kSubscribeId) {
                std::lock_guard lk(mutex);
                firstAttemptDone = true;
                cv.notify_all();
            }
        }
        if (s != wire::Status::NeedMore) return;   // a stream we cannot follow: reconnect
    }
}

void SimClientBus::Core::readLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        UniqueFd connection = connectTo(path);
        if (!connection) {
            std::unique_lock lk(mutex);
            // Also set on failure, so that with no server running the constructor returns at once
            // instead of using up its whole wait.
            firstAttemptDone = true;
            cv.notify_all();
            cv.wait_for(lk, kRetry, [&] { return closed || stop.stop_requested(); });
            continue;
        }
        // Served through `f` while the core owns it: only this thread's disconnect closes it.
        const int f = connection.get();
        bool live;
        {
            std::lock_guard lk(mutex);
            fd = std::move(connection);
            // If the destructor has already set closed, it found no socket here to shut down;
            // serve must then be skipped, or its recv could block the join.
            live = connected = !closed;
            ++epoch;
        }
        if (live) serve(f, stop);
        disconnect();
    }
}

SimClientBus::SimClientBus(std::string socketPath, std::chrono::milliseconds firstConnect)
    : m_Core(std::make_shared<Core>()) {
    m_Core->path = std::move(socketPath);
    // The lambda holds its own reference to the core, which therefore lives until the thread's
    // function has ended.
    m_Thread = std::jthread([core = m_Core](std::stop_token st) { core->readLoop(st); });
    std::unique_lock lk(m_Core->mutex);
    m_Core->cv.wait_for(lk, firstConnect, [&] { return m_Core->firstAttemptDone; });
}

// Sets closed and shuts the sockets down under one lock, so a connection is either stored already
// and woken here, or stored later and seen as not live. The sockets are not closed here, as other
// threads may still be using them.
SimClientBus::~SimClientBus() {
    m_Core->watchers.clear();
    m_Thread.request_stop();
    std::lock_guard lk(m_Core->mutex);
    m_Core->closed = true;
    if (m_Core->fd) ::shutdown(m_Core->fd.get(), SHUT_RDWR);   // ends a blocked recv
    if (m_Core->xfd) ::shutdown(m_Core->xfd.get(), SHUT_RDWR);   // and a transfer's wait
    m_Core->cv.notify_all();
    // m_Thread joins after this body; the thread then removes every device.
}

// A snapshot in handle order; a device in it may be detached by the time the caller uses it.
std::vector<UsbDeviceRef> SimClientBus::enumerate() {
    std::lock_guard lk(m_Core->mutex);
    std::vector<UsbDeviceRef> out;
    for (auto& [h, d] : m_Core->devices) out.push_back(d);
    return out;
}

UsbBus::WatchId SimClientBus::watch(RunLoop& loop, const UsbMatch& match, ArrivalFn onArrival, RemovalFn onRemoval) {
    // The list of present devices and the registration share one lock with onEvent. A device
    // arriving in between would otherwise be missed.
    std::lock_guard lk(m_Core->mutex);
    std::vector<UsbDeviceRef> present;
    for (auto& [h, d] : m_Core->devices) present.push_back(d);
    return m_Core->watchers.add(loop, match, std::move(onArrival), std::move(onRemoval), present);
}

void SimClientBus::unwatch(WatchId id) { m_Core->watchers.remove(id); }

// True as soon as the event socket is connected, which may be before the first devices are known.
bool SimClientBus::connected() const {
    std::lock_guard lk(m_Core->mutex);
    return m_Core->connected;
}

std::optional<std::pair<bool, std::string>> SimClientBus::command(const std::string& line,
                                                                  std::chrono::milliseconds timeout) {
    wire::Message req;
    req.kind = wire::Kind::Command;
    req.text = line;
    IOReturn error;
    auto rep = m_Core->call(std::move(req), timeout, error);
    // A reply of another kind counts as no answer. A command the server turned down still returns
    // a pair, with false first.
    if (!rep || rep->kind != wire::Kind::CommandReply) return std::nullopt;
    return std::make_pair(rep->flag, rep->text);
}

}  // namespace zarn::usb
