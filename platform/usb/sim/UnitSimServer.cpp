// unitsim's socket server.
#include "platform/usb/sim/UnitSimServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/SocketRead.h"
#include "platform/usb/sim/SimCommands.h"

namespace zarn::usb::sim {

namespace {

// Serves a simulated bus to other processes over a Unix stream socket. An acceptor thread gives
// each client a reader and a writer thread. The reader decodes frames, runs handle() on each and
// passes the reply to enqueue(); bus events reach enqueue() from whichever thread caused them. A
// client's mutex guards its queue and its `writing` flag, which lets one thread at a time write to
// the socket without holding the mutex. Shutdown has a fixed order: join the acceptor, shut down
// the client sockets, end delayed transfers, then join the client threads.
constexpr uint64_t kMaxQueuedBytes = 64u * 1024 * 1024;   // a client that stops reading is dropped

bool fillAddress(const std::string& path, sockaddr_un& a) {
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    // The path is copied without its terminator, which the zeroed struct supplies, so one byte
    // must stay free: on Linux, where sun_path has 108 bytes, 107 is the longest path accepted.
    if (path.empty() || path.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, path.data(), path.size());
    return true;
}

}  // namespace

UnitSimServer::UnitSimServer(std::shared_ptr<SimUsbBus> bus, std::string socketPath)
    : m_Bus(std::move(bus)), m_Path(std::move(socketPath)) {}

UnitSimServer::~UnitSimServer() { stop(); }

bool UnitSimServer::start(std::string* error) {
    sockaddr_un addr;
    if (!fillAddress(m_Path, addr)) {
        if (error) *error = "socket path empty or too long: " + m_Path;
        return false;
    }
    // A live server on the path keeps it; a stale socket file is replaced.
    if (const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); probe) {
        // Connecting succeeds only while some process listens on the path. A leftover file refuses
        // the connection but would still make bind fail, hence the unlink below.
        if (::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            if (error) *error = "another simulator serves " + m_Path;
            return false;
        }
    }
    ::unlink(m_Path.c_str());
    m_Listen.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_Listen || ::bind(m_Listen.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_Listen.get(), 64) != 0) {
        if (error) *error = "cannot listen on " + m_Path + ": " + std::strerror(errno);
        // With m_Listen empty, a later stop() does not unlink the path.
        m_Listen.reset();
        return false;
    }
    m_Acceptor = std::jthread([this](std::stop_token st) { acceptLoop(st); });
    return true;
}

// May run twice, as when the destructor follows an explicit stop(): the acceptor is then no longer
// joinable, the client list is empty and m_Listen is reset. The acceptor is joined first so that
// no client can be added after the others are closed.
void UnitSimServer::stop() {
    if (m_Acceptor.joinable()) {
        m_Acceptor.request_stop();
        m_Acceptor.join();
    }
    {
        std::lock_guard lk(m_ClientsMutex);
        for (auto& c : m_Clients) closeClient(*c);
    }
    // A reader may be inside a delayed transfer: end it so the join does not wait for it.
    for (size_t i = 0; i < m_Bus->unitCount(); ++i) m_Bus->unit(i)->abortDelays();
    reap(true);
    if (m_Listen) {
        ::shutdown(m_Listen.get(), SHUT_RDWR);
        m_Listen.reset();
        ::unlink(m_Path.c_str());
    }
}

void UnitSimServer::acceptLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd p{m_Listen.get(), POLLIN, 0};
        // The timeout bounds how long a stop request goes unnoticed, and lets finished clients be
        // reaped even when nobody connects.
        const int n = ::poll(&p, 1, 100);
        reap(false);
        if (n <= 0 || !(p.revents & POLLIN)) continue;
        UniqueFd fd(::accept4(m_Listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd) continue;
        auto c = std::make_unique<Client>();
        c->fd = std::move(fd);
        // The Client stays at one heap address while its pointer moves between lists, so both
        // threads may keep this reference. Reaping happens on this thread or after it is joined,
        // so no client is reaped before both its threads are started.
        Client& ref = *c;
        {
            std::lock_guard lk(m_ClientsMutex);
            m_Clients.push_back(std::move(c));
        }
        ref.reader = std::thread([this, &ref] { readLoop(ref); });
        ref.writer = std::thread([this, &ref] { writeLoop(ref); });
    }
}

// Joins finished clients (or all, after closeClient) outside the clients lock.
void UnitSimServer::reap(bool all) {
    std::list<std::unique_ptr<Client>> done;
    {
        std::lock_guard lk(m_ClientsMutex);
        for (auto it = m_Clients.begin(); it != m_Clients.end();) {
            // Each of the two loops takes one off `running` as its last step, so zero means that
            // neither will touch the client again.
            if (all || (*it)->running.load() == 0) {
                done.push_back(std::move(*it));
                it = m_Clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done) {
        if (c->reader.joinable()) c->reader.join();
        if (c->writer.joinable()) c->writer.join();
    }
    // `done` closes their sockets as it goes: no thread of theirs is left.
}

// Shuts the socket down but leaves the descriptor open, because the client's threads may still be
// using it. The shutdown ends a blocked read or write, and the notify lets a sleeping writer see
// `closing`. Repeated calls are harmless. The caller must not hold c.mutex.
void UnitSimServer::closeClient(Client& c) {
    std::lock_guard lk(c.mutex);
    if (!c.closing) {
        c.closing = true;
        ::shutdown(c.fd.get(), SHUT_RDWR);
    }
    c.wake.notify_all();
}

void UnitSimServer::enqueue(Client& c, const wire::Message& m, bool direct) {
    auto bytes = wire::encode(m);
    std::unique_lock lk(c.mutex);
    if (c.closing) return;
    // A reply may be written on the calling thread, sparing a wake-up of the writer, but only with
    // nothing queued or being written; otherwise it would overtake earlier frames. Setting
    // `writing` keeps other threads off the socket while the mutex is released.
    if (direct && c.out.empty() && !c.writing) {
        c.writing = true;
        lk.unlock();
        const bool ok = wire::writeAll(c.fd.get(), bytes);
        lk.lock();
        c.writing = false;
        // The writer thread sleeps on unless something was queued meanwhile or the client closes.
        const bool handOver = !c.out.empty() || c.closing;
        lk.unlock();
        if (handOver) c.wake.notify_all();
        if (!ok) closeClient(c);
        return;
    }
    c.outBytes += bytes.size();
    // The new frame counts too: with 63 MiB waiting, a 2 MiB frame drops the client, while a total
    // of exactly 64 MiB is still queued. The closing is done in place because closeClient() would
    // lock c.mutex again.
    if (c.outBytes > kMaxQueuedBytes) {
        c.closing = true;
        ::shutdown(c.fd.get(), SHUT_RDWR);
    } else {
        c.out.push_back(std::move(bytes));
    }
    // Whoever is writing takes the queue next; only an idle writer thread needs waking.
    const bool idle = !c.writing;
    lk.unlock();
    if (idle) c.wake.notify_all();
}

void UnitSimServer::writeLoop(Client& c) {
    for (;;) {
        std::vector<uint8_t> bytes;
        {
            std::unique_lock lk(c.mutex);
            // When closing, frames still queued are tried first; the loop ends once the queue is
            // empty or a write fails.
            c.wake.wait(lk, [&] { return (c.closing && !c.writing) || (!c.out.empty() && !c.writing); });
            if (c.out.empty()) break;   // closing and drained
            bytes = std::move(c.out.front());
            c.out.pop_front();
            // Subtracted when the frame is taken, so the limit covers waiting frames and not the
            // one being written.
            c.outBytes -= bytes.size();
            c.writing = true;
        }
        const bool ok = wire::writeAll(c.fd.get(), bytes);
        {
            std::lock_guard lk(c.mutex);
            // No notify is needed: this thread goes back to the wait and checks the queue itself.
            c.writing = false;
        }
        if (!ok) {
            closeClient(c);
            break;
        }
    }
    c.running.fetch_sub(1);
}

void UnitSimServer::readLoop(Client& c) {
    wire::Reader reader;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = receiveWhenReadable(c.fd.get(), buf, sizeof buf);
        if (n <= 0) break;
        // One read may bring several frames or part of one; the reader keeps an incomplete frame
        // until more bytes come.
        reader.feed(buf, size_t(n));
        wire::Message req;
        wire::Status s;
        bool bad = false;
        while ((s = reader.next(req)) == wire::Status::Ok) enqueue(c, handle(c, req), true);
        if (s != wire::Status::NeedMore) bad = true;   // malformed stream: drop the client
        if (bad) break;
    }
    // The event callback holds a reference to this client, so it must be gone before `running`
    // drops and the client can be destroyed.
    if (c.subscription) m_Bus->unsubscribe(c.subscription);
    closeClient(c);
    c.running.fetch_sub(1);
}

wire::Device UnitSimServer::deviceOf(size_t unitIndex, const SimDevice& d) const {
    const AttachInfo& i = d.info();
    return wire::Device{handleOf(unitIndex, i.generation), i.vendorId, i.productId, i.bcdDevice, i.location, i.serial,
                        i.product};
}

// Splits a handle into unit index plus one (top 16 bits) and generation (low 48 bits):
// 0x0002000000000005 is unit 1, generation 5. A zero in either part, or an index past the last
// unit, gives null. Whether the generation is still current is left to the caller or the unit.
std::shared_ptr<SimUnit> UnitSimServer::unitOf(uint64_t handle, uint64_t& generation) const {
    const uint64_t index = handle >> 48;
    generation = handle & 0xFFFFFFFFFFFFull;
    if (index == 0 || generation == 0) return nullptr;
    return m_Bus->unit(size_t(index - 1));
}

wire::Message UnitSimServer::handle(Client& c, const wire::Message& req) {
    using wire::Kind;
    wire::Message rep;
    rep.id = req.id;
    uint64_t gen = 0;
    switch (req.kind) {
    case Kind::Enumerate:
    case Kind::Subscribe: {
        rep.kind = Kind::DeviceList;
        // The first Subscribe gets an empty list, queued behind the replayed events. A repeated
        // one keeps the existing subscription and is answered like Enumerate.
        if (req.kind == Kind::Subscribe && !c.subscription) {
            // Present devices arrive as events first, in bus order with later ones.
            c.subscription = m_Bus->subscribe(
                [this, &c](bool arrived, size_t index, const std::shared_ptr<SimDevice>& d) {
                    wire::Message ev;
                    ev.kind = Kind::Event;
                    ev.flag = arrived;
                    ev.devices.push_back(deviceOf(index, *d));
                    // Runs under the bus lock, so the event is only queued: a direct write to a
                    // slow client would stall the whole bus.
                    enqueue(c, ev);
                },
                true);
            break;
        }
        for (size_t i = 0; i < m_Bus->unitCount(); ++i)
            if (auto d = m_Bus->device(i)) rep.devices.push_back(deviceOf(i, *d));
        break;
    }
    case Kind::Control: {
        rep.kind = Kind::ControlReply;
        auto unit = unitOf(req.handle, gen);
        if (!unit) {
            rep.status = kIOReturnNoDevice;
            break;
        }
        std::vector<uint8_t> buf = req.data;
        const bool in = req.bmRequestType & 0x80;
        // Bit 7 of bmRequestType marks a device-to-host request. Its buffer is sized by wLength
        // and later cut to what was transferred: of 18 bytes asked for, a transfer of 8 returns 8.
        if (in) buf.assign(req.wLength, 0);
        DeviceRequest r;
        r.bmRequestType = req.bmRequestType;
        r.bRequest = req.bRequest;
        r.wValue = req.wValue;
        r.wIndex = req.wIndex;
        r.wLength = req.wLength;
        r.data = buf.empty() ? nullptr : buf.data();
        r.completionTimeoutMs = req.timeoutMs;
        r.noDataTimeoutMs = req.timeoutMs;
        rep.status = unit->transfer(gen, r);
        rep.lenDone = r.lenDone;
        if (in && rep.status == kIOReturnSuccess) {
            buf.resize(r.lenDone);
            rep.data = std::move(buf);
        }
        break;
    }
    case Kind::DeviceOp: {
        rep.kind = Kind::OpReply;
        auto unit = unitOf(req.handle, gen);
        if (!unit) {
            rep.status = kIOReturnNoDevice;
            break;
        }
        using wire::Op;
        switch (req.op) {
        case Op::Open: rep.status = unit->open(gen, false); break;
        case Op::OpenSeize: rep.status = unit->open(gen, true); break;
        case Op::Close: rep.status = unit->close(gen); break;
        case Op::GetConfiguration: rep.status = unit->getConfiguration(gen, &rep.value); break;
        case Op::SetConfiguration: rep.status = unit->setConfiguration(gen, req.arg); break;
        case Op::ConfigurationValue: {
            // Gives the same answers as SimDevice::configurationValue, with the handle's
            // generation checked before the index.
            auto a = unit->attachment();
            if (!a || a->generation != gen) rep.status = kIOReturnNoDevice;
            else if (req.arg != 0) rep.status = kIOReturnBadArgument;
            else rep.value = 1;
            break;
        }
        case Op::ClearHalt: rep.status = unit->clearHalt(gen, req.arg); break;
        case Op::AbortPipe: rep.status = unit->abortPipe(gen, req.arg); break;
        case Op::Reset: rep.status = unit->resetDevice(gen); break;
        case Op::ReEnumerate: rep.status = unit->reEnumerate(gen); break;
        }
        break;
    }
    case Kind::Interfaces: {
        rep.kind = Kind::InterfaceList;
        auto unit = unitOf(req.handle, gen);
        auto a = unit ? unit->attachment() : std::nullopt;
        // An interface list carries no error of its own, so the generation is compared here to
        // tell a detached device from one without interfaces.
        if (!a || a->generation != gen) rep.status = kIOReturnNoDevice;
        else rep.interfaces = unit->interfaces(gen);
        break;
    }
    case Kind::Command: {
        rep.kind = Kind::CommandReply;
        const CommandResult r = runCommand(*m_Bus, req.text);
        rep.flag = r.ok;
        rep.text = r.text;
        break;
    }
    default:
        // An unexpected kind in a well-formed frame gets a failed reply and the connection stays
        // open; readLoop drops the client only when the stream cannot be decoded.
        rep.kind = Kind::CommandReply;
        rep.flag = false;
        rep.text = "unexpected frame";
        break;
    }
    return rep;
}

}  // namespace zarn::usb::sim
