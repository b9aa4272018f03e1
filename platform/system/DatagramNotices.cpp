// The notice folder's protocol over AF_UNIX datagram sockets.
#include "platform/system/DatagramNotices.h"

#include "platform/base/Utf8.h"
#include "platform/system/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarn::notices {

namespace {

constexpr const char* kFolderName = "com.zarn.notify";
// Bind gives each socket this ending and Post sends only to entries that have it, so the two must
// agree.
constexpr const char* kSuffix = ".sock";

// Sockets bound by this process, unlinked at exit (a killed process leaves its socket to the next
// poster, which unlinks it when the send is refused).
struct BoundPaths {
    std::mutex lock;
    std::set<std::string> paths;
};
// Allocated once and never destroyed, so the exit handler can still use the lock and the set
// whatever order static objects are torn down in.
BoundPaths& boundPaths() {
    static BoundPaths* b = new BoundPaths();
    return *b;
}
void unlinkBoundAtExit() {
    std::lock_guard<std::mutex> g(boundPaths().lock);
    for (const std::string& p : boundPaths().paths) ::unlink(p.c_str());
}

// Refuses a path over the limit instead of cutting it short, which would name a different socket.
bool fillAddress(const std::string& path, sockaddr_un& addr) {
    if (path.size() > kMaxSocketPath) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

std::string randomTag() {
    uint64_t r = 0;
    // GRND_NONBLOCK makes the call fail rather than wait when the system has no entropy ready yet;
    // the fallback then spreads one random_device value over 64 bits.
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != ssize_t(sizeof r)) r = std::random_device{}() * 0x9E3779B97F4A7C15ull;
    // Sixteen hexadecimal digits, padded with zeros, and the terminator.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(r));
    return out;
}

bool endsWith(const char* s, const char* suffix) {
    const size_t n = std::strlen(s), m = std::strlen(suffix);
    // Strictly longer, so an entry named just ".sock" doesn't count.
    return n > m && std::memcmp(s + n - m, suffix, m) == 0;
}

void tell(const LogFn& log, const std::string& line) {
    if (log) log(line);
}

}  // namespace

std::optional<std::string> Folder(std::string* error) {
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

std::optional<std::string> Parse(const void* bytes, size_t length) {
    if (length == 0 || length > kMaxNameBytes) return std::nullopt;
    const std::string_view s(static_cast<const char*>(bytes), length);
    // A zero byte is valid UTF-8, so it needs a test of its own.
    if (s.find('\0') != std::string_view::npos || !utf8::isValid(s)) return std::nullopt;
    return std::string(s);
}

std::optional<Socket> Bind(std::string* error) {
    std::string why;
    const std::optional<std::string> dir = Folder(&why);
    if (!dir) {
        if (error) *error = why;
        return std::nullopt;
    }
    // The process id alone wouldn't do: one process may bind several sockets, and a reused id
    // could meet a file left by a killed process, on which bind fails.
    const std::string p = *dir + "/" + std::to_string(::getpid()) + "-" + randomTag() + kSuffix;
    sockaddr_un addr;
    if (!fillAddress(p, addr)) {
        if (error)
            *error = "socket path is " + std::to_string(p.size()) + " bytes long, more than the " +
                     std::to_string(kMaxSocketPath) + " the system accepts: " + p;
        return std::nullopt;
    }
    // Close-on-exec matters for the cleanup: a program started from here would otherwise inherit
    // the socket and keep it open after this process ends, so posters would never be refused and
    // would never remove the file.
    UniqueFd s(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (error) *error = "bind " + p + ": " + std::strerror(errno);
        return std::nullopt;
    }
    {
        std::lock_guard<std::mutex> g(boundPaths().lock);
        // A static initialised once, so the handler is registered a single time however many
        // sockets are bound.
        static const bool registered = std::atexit(unlinkBoundAtExit) == 0;
        (void)registered;
        boundPaths().paths.insert(p);
    }
    return Socket{std::move(s), p};
}

// The file is unlinked before the descriptor closes, so new posters stop finding the socket while
// it still exists. A second call finds no descriptor and does nothing, which keeps it from
// touching the path again.
void Unbind(Socket& socket) {
    if (!socket.fd) return;
    ::unlink(socket.path.c_str());
    {
        std::lock_guard<std::mutex> g(boundPaths().lock);
        boundPaths().paths.erase(socket.path);
    }
    socket.fd.reset();
}

void ReadAll(int fd, const std::function<bool(const std::string&)>& onNotice, const LogFn& log) {
    // recv may report more bytes than this holds, so the length is checked before Parse looks at
    // the buffer; otherwise it would read past the end.
    char buf[kMaxNameBytes + 1];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR) continue;
            // An empty queue is the normal way out and isn't logged; other errors are logged and
            // also end the loop.
            if (errno != EAGAIN && errno != EWOULDBLOCK) tell(log, std::string("recv: ") + std::strerror(errno));
            return;
        }
        // MSG_TRUNC gives the datagram's real length: an oversized one is refused whole.
        const std::optional<std::string> name = size_t(n) <= kMaxNameBytes ? Parse(buf, size_t(n)) : std::nullopt;
        if (!name) {
            tell(log, "dropped a malformed notice of " + std::to_string(n) + " bytes");
            continue;
        }
        // A false answer stops reading at once; datagrams still queued wait for the next call.
        if (!onNotice(*name)) return;
    }
}

PostStatus Post(std::string_view name, const LogFn& log) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    // The same check ReadAll applies on arrival, so a name that passes here isn't dropped there as
    // malformed. The log line gives only the size, since the bytes may not be printable text.
    if (!Parse(name.data(), name.size())) {
        tell(log, "refused to post a name of " + std::to_string(name.size()) +
                      " bytes that is empty, too long or not UTF-8 text");
        return PostStatus::BadName;
    }
    std::string error;
    const std::optional<std::string> dir = Folder(&error);
    if (!dir) {
        tell(log, "cannot post " + quoted + ": " + error);
        return PostStatus::NoFolder;
    }
    DIR* d = ::opendir(dir->c_str());
    if (!d) {
        tell(log, "cannot post " + quoted + ": " + *dir + ": " + std::strerror(errno));
        return PostStatus::NoFolder;
    }
    // The folder is listed in full and closed before anything is sent, because the sending loop
    // may unlink entries from it.
    std::vector<std::string> targets;
    while (const dirent* ent = ::readdir(d))
        if (endsWith(ent->d_name, kSuffix)) targets.push_back(*dir + "/" + ent->d_name);
    ::closedir(d);
    // Having no listeners counts as success.
    if (targets.empty()) return PostStatus::Ok;

    const UniqueFd s(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s) {
        tell(log, std::string("socket: ") + std::strerror(errno));
        return PostStatus::Ok;  // nobody could be told; there is nothing the caller can do about it
    }
    for (const std::string& target : targets) {
        sockaddr_un addr;
        if (!fillAddress(target, addr)) {
            tell(log, "skipped " + target + ": path longer than " + std::to_string(kMaxSocketPath) + " bytes");
            continue;
        }
        ssize_t n;
        do {
            // MSG_DONTWAIT keeps one receiver with a full queue from holding up the poster and the
            // remaining targets; that receiver misses this notice, as there is no retry.
            n = ::sendto(s.get(), name.data(), name.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        } while (n < 0 && errno == EINTR);
        if (n >= 0) continue;
        // Refused means the file is there but no socket is bound to it any more; ENOENT means it
        // vanished after the listing, and the unlink then changes nothing.
        if (errno == ECONNREFUSED || errno == ENOENT) {
            ::unlink(target.c_str());  // its process is gone
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            tell(log, quoted + " dropped for " + target + ": its queue is full");
        } else {
            tell(log, quoted + " not sent to " + target + ": " + std::strerror(errno));
        }
    }
    // Ok says that the name was valid and the folder could be read, not that each target received
    // it; failed sends appear only in the log.
    return PostStatus::Ok;
}

}  // namespace zarn::notices
