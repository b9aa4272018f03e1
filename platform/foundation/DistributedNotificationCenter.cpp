// DistributedNotificationCenter over the notice folder's datagram sockets.
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/system/DatagramNotices.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace zarn::kit {

namespace {

// Lets main-thread observers hear notices by name through a datagram socket that the first
// observe() binds. The loop's read source wakes readAll(), which takes the waiting datagrams and
// hands each name to deliver(), and that runs the matching entries. The entry list shares
// ownership of each entry and an entry points back weakly, so cancelling after the center is gone
// only clears a flag. post() bypasses this state and goes straight to the folder's sockets.
void logLine(const std::string& line) { Log::format("Distributed notices: %s", line.c_str()); }

}  // namespace

struct DistributedNotificationCenter::Entry : detail::Registration {
    std::string name;
    Handler handler;
    bool active = true;  // main thread only
    // Weak, because Impl owns its entries and a strong pointer back would keep both alive for
    // good.
    std::weak_ptr<DistributedNotificationCenter::Impl> center;
    void cancel() override;
};

struct DistributedNotificationCenter::Impl : std::enable_shared_from_this<Impl> {
    LoopBackend* backend = nullptr;
    notices::Socket socket;
    LoopBackend::SourceId source = 0;
    std::vector<std::shared_ptr<Entry>> entries;  // registration order

    bool bind(std::string* error);
    void readAll();
    void deliver(const std::string& name);
    void close();
};

// On failure nothing is stored, so the socket stays unbound and the next observe() tries again.
// The default backend is settled only once a socket exists.
bool DistributedNotificationCenter::Impl::bind(std::string* error) {
    std::optional<notices::Socket> bound = notices::Bind(error);
    if (!bound) return false;
    socket = std::move(*bound);
    if (!backend) backend = &LoopBackend::main();
    // The source holds the center only while it reads: a handler may destroy the center.
    source = backend->addReadSource(socket.fd.get(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->readAll();
    });
    return true;
}

void DistributedNotificationCenter::Impl::readAll() {
    // A handler may close the center: reading stops with it.
    auto keep = shared_from_this();
    const int fd = socket.fd.get();
    if (fd < 0) return;
    notices::ReadAll(
        fd,
        [this](const std::string& name) {
            deliver(name);
            // False ends the reading once a handler has destroyed the center and its socket is
            // closed.
            return socket.fd.valid();
        },
        logLine);
}

void DistributedNotificationCenter::Impl::deliver(const std::string& name) {
    // A snapshot: removals before their turn are skipped, additions hear the next notice.
    const std::vector<std::shared_ptr<Entry>> snapshot = entries;
    for (const auto& e : snapshot) {
        // If the first handler cancels the second, the second has left `entries` but is still in
        // the snapshot; the flag is what keeps it from running.
        if (!e->active || e->name != name) continue;
        // Caught per entry, so one throwing observer neither stops the later ones nor unwinds into
        // the loop.
        try {
            e->handler(name);
        } catch (const std::exception& ex) {
            Log::format("Exception in the observer of distributed notice \"%s\": %s", name.c_str(), ex.what());
        } catch (...) {
            Log::format("Exception in the observer of distributed notice \"%s\"", name.c_str());
        }
    }
}

void DistributedNotificationCenter::Impl::close() {
    if (!socket.fd) return;
    // The source goes before the socket, so the loop never watches a descriptor that is already
    // closed.
    backend->removeSource(source);
    notices::Unbind(socket);
}

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    static DistributedNotificationCenter* c = new DistributedNotificationCenter();  // its socket goes at exit
    return *c;
}

DistributedNotificationCenter::DistributedNotificationCenter(LoopBackend* backend) : m_impl(std::make_shared<Impl>()) {
    m_impl->backend = backend;
}

DistributedNotificationCenter::~DistributedNotificationCenter() {
    // Impl can outlive this object while readAll() holds it, so the flags stop a delivery under
    // way from calling further handlers.
    for (auto& e : m_impl->entries) e->active = false;
    m_impl->close();
}

std::optional<std::string> DistributedNotificationCenter::folder(std::string* error) { return notices::Folder(error); }

ObservationToken DistributedNotificationCenter::observe(std::string name, Handler fn) {
    if (!m_impl->socket.fd) {
        std::string error;
        if (!m_impl->bind(&error)) {
            Log::format("Distributed notices: cannot observe \"%s\": %s", name.c_str(), error.c_str());
            return {};
        }
    }
    auto e = std::make_shared<Entry>();
    e->name = std::move(name);
    e->handler = std::move(fn);
    e->center = m_impl;
    m_impl->entries.push_back(e);
    return ObservationToken(e);
}

void DistributedNotificationCenter::Entry::cancel() {
    active = false;
    if (auto c = center.lock()) {
        auto& v = c->entries;
        // Matched by identity, not by name: two observations of the same notice end separately.
        v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == this; }), v.end());
    }
}

std::string DistributedNotificationCenter::socketPath() const { return m_impl->socket.path; }

std::optional<std::string> DistributedNotificationCenter::parseNotice(const void* bytes, size_t length) {
    return notices::Parse(bytes, length);
}

DistributedNotificationCenter::Status DistributedNotificationCenter::post(std::string_view name) {
    // Reads nothing from m_impl, so posting needs no earlier observe() and touches no main-thread
    // state.
    switch (notices::Post(name, logLine)) {
        case notices::PostStatus::BadName: return Status::BadName;
        case notices::PostStatus::NoFolder: return Status::NoFolder;
        case notices::PostStatus::Ok: break;
    }
    return Status::Ok;
}

}  // namespace zarn::kit
