// DistributedNotificationCenter over AF_UNIX datagram sockets.
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/base/Utf8.h"
#include "platform/system/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include <dirent.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarn::kit {

namespace {

constexpr const char* kFolderName = "com.zarn.notify";
constexpr const char* kSuffix = ".sock";

// Sockets bound by this process, unlinked at exit (a killed process leaves its socket to the next
// poster, which unlinks it when the send is refused).
struct BoundPaths {
    std::mutex lock;
    std::set<std::string> paths;
};
BoundPaths& boundPaths() {
    static BoundPaths* b = new BoundPaths();
    return *b;
}
void unlinkBoundAtExit() {
    std::lock_guard<std::mutex> g(boundPaths().lock);
    for (const std::string& p : boundPaths().paths) ::unlink(p.c_str());
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    if (path.size() > DistributedNotificationCenter::kMaxSocketPath) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

std::string randomTag() {
    uint64_t r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != ssize_t(sizeof r)) r = std::random_device{}() * 0x9E3779B97F4A7C15ull;
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(r));
    return out;
}

bool endsWith(const char* s, const char* suffix) {
    const size_t n = std::strlen(s), m = std::strlen(suffix);
    return n > m && std::memcmp(s + n - m, suffix, m) == 0;
}

}  // namespace

struct DistributedNotificationCenter::Entry : detail::Registration {
    std::string name;
    Handler handler;
    bool active = true;  // main thread only
    std::weak_ptr<DistributedNotificationCenter::Impl> center;
    void cancel() override;
};

struct DistributedNotificationCenter::Impl : std::enable_shared_from_this<Impl> {
    LoopBackend* backend = nullptr;
    int fd = -1;
    LoopBackend::SourceId source = 0;
    std::string path;
    std::vector<std::shared_ptr<Entry>> entries;  // registration order

    bool bind(std::string* error);
    void readAll();
    void deliver(const std::string& name);
    void close();
};

bool DistributedNotificationCenter::Impl::bind(std::string* error) {
    const std::optional<std::string> dir = folder(error);
    if (!dir) return false;
    const std::string p = *dir + "/" + std::to_string(::getpid()) + "-" + randomTag() + kSuffix;
    sockaddr_un addr;
    if (!fillAddress(p, addr)) {
        *error = "socket path is " + std::to_string(p.size()) + " bytes long, more than the " +
                 std::to_string(kMaxSocketPath) + " the system accepts: " + p;
        return false;
    }
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        *error = "bind " + p + ": " + std::strerror(errno);
        ::close(s);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(boundPaths().lock);
        static const bool registered = std::atexit(unlinkBoundAtExit) == 0;
        (void)registered;
        boundPaths().paths.insert(p);
    }
    fd = s;
    path = p;
    if (!backend) backend = &LoopBackend::main();
    // The source holds the center only while it reads: a handler may destroy the center.
    source = backend->addReadSource(fd, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->readAll();
    });
    return true;
}

void DistributedNotificationCenter::Impl::readAll() {
    char buf[kMaxNameBytes + 1];
    while (fd >= 0) {  // a handler may close the center
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) Log::format("Distributed notices: recv: %s", std::strerror(errno));
            return;
        }
        // MSG_TRUNC gives the datagram's real length: an oversized one is refused whole.
        const std::optional<std::string> name =
            size_t(n) <= kMaxNameBytes ? parseNotice(buf, size_t(n)) : std::nullopt;
        if (!name) {
            Log::format("Distributed notices: dropped a malformed notice of %zd bytes", n);
            continue;
        }
        deliver(*name);
    }
}

void DistributedNotificationCenter::Impl::deliver(const std::string& name) {
    // A snapshot: removals before their turn are skipped, additions hear the next notice.
    const std::vector<std::shared_ptr<Entry>> snapshot = entries;
    for (const auto& e : snapshot) {
        if (!e->active || e->name != name) continue;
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
    if (fd < 0) return;
    backend->removeSource(source);
    ::unlink(path.c_str());
    {
        std::lock_guard<std::mutex> g(boundPaths().lock);
        boundPaths().paths.erase(path);
    }
    ::close(fd);
    fd = -1;
}

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    static DistributedNotificationCenter* c = new DistributedNotificationCenter();  // its socket goes at exit
    return *c;
}

DistributedNotificationCenter::DistributedNotificationCenter(LoopBackend* backend) : m_impl(std::make_shared<Impl>()) {
    m_impl->backend = backend;
}

DistributedNotificationCenter::~DistributedNotificationCenter() {
    for (auto& e : m_impl->entries) e->active = false;
    m_impl->close();
}

std::optional<std::string> DistributedNotificationCenter::folder(std::string* error) {
    std::string why;
    const std::optional<std::string> runtime = paths::RuntimeFolder(&why);
    if (!runtime) {
        if (error) *error = "no runtime folder: " + why;
        return std::nullopt;
    }
    const std::string dir = *runtime + "/" + kFolderName;
    if (!paths::EnsurePrivateFolder(dir, &why)) {
        if (error) *error = why;
        return std::nullopt;
    }
    return dir;
}

ObservationToken DistributedNotificationCenter::observe(std::string name, Handler fn) {
    if (m_impl->fd < 0) {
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
        v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == this; }), v.end());
    }
}

std::string DistributedNotificationCenter::socketPath() const { return m_impl->path; }

std::optional<std::string> DistributedNotificationCenter::parseNotice(const void* bytes, size_t length) {
    if (length == 0 || length > kMaxNameBytes) return std::nullopt;
    const std::string_view s(static_cast<const char*>(bytes), length);
    if (s.find('\0') != std::string_view::npos || !utf8::isValid(s)) return std::nullopt;
    return std::string(s);
}

DistributedNotificationCenter::Status DistributedNotificationCenter::post(std::string_view name) {
    if (!parseNotice(name.data(), name.size())) {
        Log::format("Distributed notices: refused to post a name of %zu bytes that is empty, too long or not UTF-8 text",
                    name.size());
        return Status::BadName;
    }
    std::string error;
    const std::optional<std::string> dir = folder(&error);
    if (!dir) {
        Log::format("Distributed notices: cannot post \"%.*s\": %s", int(name.size()), name.data(), error.c_str());
        return Status::NoFolder;
    }
    DIR* d = ::opendir(dir->c_str());
    if (!d) {
        Log::format("Distributed notices: cannot post \"%.*s\": %s: %s", int(name.size()), name.data(), dir->c_str(),
                    std::strerror(errno));
        return Status::NoFolder;
    }
    std::vector<std::string> targets;
    while (const dirent* ent = ::readdir(d))
        if (endsWith(ent->d_name, kSuffix)) targets.push_back(*dir + "/" + ent->d_name);
    ::closedir(d);
    if (targets.empty()) return Status::Ok;

    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        Log::format("Distributed notices: socket: %s", std::strerror(errno));
        return Status::Ok;  // nobody could be told; there is nothing the caller can do about it
    }
    for (const std::string& target : targets) {
        sockaddr_un addr;
        if (!fillAddress(target, addr)) {
            Log::format("Distributed notices: skipped %s: path longer than %zu bytes", target.c_str(), kMaxSocketPath);
            continue;
        }
        ssize_t n;
        do {
            n = ::sendto(s, name.data(), name.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        } while (n < 0 && errno == EINTR);
        if (n >= 0) continue;
        if (errno == ECONNREFUSED || errno == ENOENT) {
            ::unlink(target.c_str());  // its process is gone
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Log::format("Distributed notices: \"%.*s\" dropped for %s: its queue is full", int(name.size()),
                        name.data(), target.c_str());
        } else {
            Log::format("Distributed notices: \"%.*s\" not sent to %s: %s", int(name.size()), name.data(),
                        target.c_str(), std::strerror(errno));
        }
    }
    ::close(s);
    return Status::Ok;
}

}  // namespace zarn::kit
