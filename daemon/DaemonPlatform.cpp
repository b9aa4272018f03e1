// The daemon core's view of the platform: path mapping, property-list files, alerts, system events.
#include "daemon/DaemonPlatform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <memory>

#include "platform/base/ReadFile.h"
#include "platform/base/UniqueFd.h"
#include "platform/cf/PropertyList.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/Alerts.h"
#include "platform/system/MoveAside.h"
#include "platform/system/Paths.h"
#include "platform/system/SystemEvents.h"

namespace daemonplatform {

namespace {

// One event source for the process, started by whichever registration comes first and stopped
// when both are gone. The handlers forward to what is registered at the time of the event.
std::mutex g_EventMutex;
std::function<void(PowerEvent)> g_Power;
std::function<void(const std::string&, UInt32, UInt32)> g_Login;
std::function<void()> g_Logout;
std::unique_ptr<zarn::SystemEvents> g_Events;
zarn::EventSources g_Sources;  // what the running source delivers

// The caller must hold g_EventMutex. A second call while a source runs does nothing, so g_Sources
// keeps what the first start reported. The three handlers take the mutex themselves, so they must
// not run on a thread that already holds it.
void StartEventsLocked() {
    if (g_Events) return;
    g_Events = std::make_unique<zarn::SystemEvents>();
    g_Sources = g_Events->start(
        zarn::RunLoop::main(),
        [](zarn::PowerEvent e) {
            std::function<void(PowerEvent)> power;
            {
                // The handler is copied under the mutex and called after it is released:
                // g_EventMutex is not recursive, so a handler that called back into ConsoleUser()
                // or a registration function would otherwise deadlock.
                std::lock_guard<std::mutex> lock(g_EventMutex);
                power = g_Power;
            }
            if (!power) return;
            switch (e) {
            // One platform event becomes two calls, CanSleep and then WillSleep. Both use the copy
            // taken above, so they reach the same handler even if the registration changes in
            // between.
            case zarn::PowerEvent::Sleep:
                power(PowerEvent::CanSleep);
                power(PowerEvent::WillSleep);
                break;
            case zarn::PowerEvent::Wake: power(PowerEvent::HasPoweredOn); break;
            case zarn::PowerEvent::Restart: power(PowerEvent::WillRestart); break;
            case zarn::PowerEvent::PowerOff: power(PowerEvent::WillPowerOff); break;
            }
        },
        [](const zarn::ConsoleUser& user) {
            std::function<void(const std::string&, UInt32, UInt32)> login;
            {
                std::lock_guard<std::mutex> lock(g_EventMutex);
                login = g_Login;
            }
            if (login) login(user.name, user.uid, user.gid);
        },
        [] {
            std::function<void()> logout;
            {
                std::lock_guard<std::mutex> lock(g_EventMutex);
                logout = g_Logout;
            }
            if (logout) logout();
        });
}

// Takes the caller's lock object rather than a plain lock guard because it has to release it
// early. On the early return the mutex is still held and the caller's scope lets it go; any one
// remaining handler is enough to keep the source.
void StopEventsIfUnused(std::unique_lock<std::mutex>& lock) {
    if (!g_Events || g_Power || g_Login || g_Logout) return;
    // Ownership leaves g_Events while the mutex is still held, so a registration arriving during
    // the stop sees null and starts a new source, and only this call stops the old one.
    std::unique_ptr<zarn::SystemEvents> events = std::move(g_Events);
    g_Sources = {};
    lock.unlock();  // stop() joins the reader, whose handlers take the mutex
    events->stop();
}

}  // namespace

std::string MapPath(const std::string& fixedPath) { return zarn::paths::Map(fixedPath); }

// *out is nulled before anything can fail, so a caller may release or test it whatever the result.
// A null `out` is allowed and makes the call a mere check that the file parses.
PlistRead ReadPlist(const std::string& path, CFPropertyListRef* out, CFOptionFlags mutability) {
    if (out) *out = nullptr;
    zarn::ReadFileResult file = zarn::ReadWholeFile(path, kMaxPlistFileBytes);
    switch (file.status) {
    case zarn::ReadFileStatus::Ok: break;
    case zarn::ReadFileStatus::Missing: return PlistRead::Missing;
    case zarn::ReadFileStatus::TooLarge: return PlistRead::TooLarge;
    case zarn::ReadFileStatus::NotRegular:
    case zarn::ReadFileStatus::Failed: return PlistRead::Unreadable;
    }
    zarn::plist::ReadStatus status = zarn::plist::ReadStatus::Malformed;
    CFPropertyListRef v = zarn::plist::CreateFromXML(file.bytes.data(), file.bytes.size(), mutability, &status, nullptr);
    // NotDictionary is accepted too: a well-formed list whose top level is, say, an array comes
    // back as Ok, so a caller that needs a dictionary must check the type itself.
    if (status != zarn::plist::ReadStatus::Ok && status != zarn::plist::ReadStatus::NotDictionary) {
        if (v) CFRelease(v);
        return PlistRead::NotParsable;
    }
    if (out)
        *out = v;
    else if (v)
        CFRelease(v);
    return PlistRead::Ok;
}

CFDataRef CreateXMLData(CFPropertyListRef plist) { return zarn::plist::CreateXMLData(plist, nullptr); }

CFPropertyListRef CreateFromXMLData(CFDataRef data, CFOptionFlags mutability) {
    return data ? zarn::plist::CreateFromData(data, mutability, nullptr, nullptr) : nullptr;
}

bool WritePlistAtomically(const std::string& path, CFPropertyListRef plist, std::string* error, int* errorCode,
                          const FileOwner* owner) {
    zarn::plist::WriteOptions options;
    if (owner) {
        options.setOwner = true;
        options.uid = owner->uid;
        options.gid = owner->gid;
    }
    options.setMode = true;
    options.mode = 0640;
    struct stat existing {};
    // Masking with 0770 keeps the owner and group bits and drops those of others: 0644 becomes
    // 0640, 0600 stays 0600. When the path is missing or is no regular file, the 0640 set above
    // stands.
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) options.mode = existing.st_mode & 0770;
    return zarn::plist::WriteFileAtomically(path, plist, error, errorCode, options);
}

bool WriteDaemonFile(const std::string& path, CFPropertyListRef plist, std::string* error, int* errorCode,
                     std::optional<gid_t> group) {
    zarn::plist::WriteOptions options;
    options.setMode = true;
    options.mode = 0640;
    options.maxBytes = kMaxPlistFileBytes;  // never one the daemon would not read back
    // Without root the group is passed over silently and the write goes ahead with the ownership
    // the file gets by itself. As root, the user ID of -1 is chown's value for leaving the user
    // unchanged, so only the group is set.
    if (group && geteuid() == 0) {
        options.setOwner = true;
        options.uid = uid_t(-1);
        options.gid = *group;
    }
    return zarn::plist::WriteFileAtomically(path, plist, error, errorCode, options);
}

void RemoveStaleTemporaryFiles(const std::string& path) {
    if (const int n = zarn::plist::RemoveStaleTemporaryFiles(path))
        fprintf(stderr, "hubrunner: removed %d temporary file%s an earlier run left beside %s\n", n, n == 1 ? "" : "s",
                path.c_str());
}

bool MoveAside(const std::string& path, const std::string& suffix, std::string* keptAs) {
    return zarn::files::MoveAside(path, suffix, keptAs);
}

bool RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    // Already at the hard limit counts as success without a second system call. Raising the soft
    // limit up to the hard one needs no privilege.
    if (limit.rlim_cur == limit.rlim_max) return true;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Climbs from `folder` to the nearest path that stat can reach and tests that one. With only /run
// present, "/run/a/b" tries /run/a/b, /run/a and then /run, and `checked` becomes "/run".
// `checked` must not be null, as it is written on every path.
int FolderWriteError(const std::string& folder, std::string* checked) {
    std::filesystem::path at(folder);
    struct stat st {};
    while (::stat(at.c_str(), &st) != 0) {
        std::filesystem::path up = at.parent_path();
        if (up.empty()) up = ".";  // a relative path: up to the working directory
        if (up == at) break;       // nothing above: stat's error stands
        at = std::move(up);
    }
    *checked = at.string();
    // Asked again so that errno is fresh when the loop gave up at the top; the path operations in
    // between may have changed it.
    if (::stat(at.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // Making an entry in a folder needs both write and search permission. AT_EACCESS tests the
    // effective user, where a plain access check would use the real one.
    return ::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

InstanceLock AcquireSingleInstanceLock() {
    const std::string path = MapPath(kInstanceLockPath);
    // The daemon's alone: another user who could open it could hold the lock and keep the daemon
    // from starting.
    zarn::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // The mode given to open counts only when it creates the file. The call is skipped when open
    // failed, so errno still tells open's reason in the message below.
    if (fd) (void)fchmod(fd.get(), 0600);  // one an older daemon made
    if (!fd) {
        fprintf(stderr, "hubrunner: cannot open %s (%s); not guarded against a second daemon\n", path.c_str(),
                strerror(errno));
        return InstanceLock::Unavailable;
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the other
    // daemon to end. The lock belongs to this one opening of the file, so a second call in the
    // same process would also get HeldByOther.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        // Kept open on purpose, by no owner: the kernel lets the lock go when the process ends,
        // however it ends.
        (void)fd.release();
        return InstanceLock::Acquired;
    }
    // Saved first because fprintf may change errno before strerror reads it.
    const int err = errno;
    if (err == EWOULDBLOCK) return InstanceLock::HeldByOther;
    fprintf(stderr, "hubrunner: cannot lock %s (%s); not guarded against a second daemon\n", path.c_str(),
            strerror(err));
    return InstanceLock::Unavailable;
}

std::string ResourcePath(const std::string& name) {
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    // readlink adds no terminator, so the string is built from the returned length. An executable
    // /opt/x/bin/d gives "/opt/x/bin/../Resources/<name>"; when the link cannot be read, the path
    // is relative to the working directory.
    const std::string dir =
        n > 0 ? std::filesystem::path(std::string(exe, static_cast<size_t>(n))).parent_path().string() : ".";
    return dir + "/../Resources/" + name;
}

void PresentAlert(const std::string& header, const std::string& message, const std::string& icon) {
    zarn::alerts::Alert alert;
    alert.level = kCFUserNotificationCautionAlertLevel;
    alert.iconPath = icon;
    alert.header = header;
    alert.message = message;
    alert.waitsForAnswer = false;  // the daemon never waits for a user
    // With no presenter the alert is dropped without a word to the caller.
    if (auto presenter = zarn::alerts::Presenter()) presenter->present(alert);
}

// Unlike ConsoleUser(), this never starts the event source, so asking has no side effect. The
// mutex is held throughout so that the source cannot be taken away by a stop meanwhile.
std::optional<uint32_t> ConsoleUserID() {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    if (!g_Events) return std::nullopt;
    const auto user = g_Events->consoleUser();
    if (!user) return std::nullopt;
    return user->uid;
}

std::string ConsoleUser() {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    // Merely asking for the name starts the source, even with no handler registered. It then runs
    // until a deregistration finds all handlers empty.
    StartEventsLocked();
    auto user = g_Events->consoleUser();
    return user ? user->name : std::string();
}

bool RegisterForSystemPower(std::function<void(PowerEvent)> handler) {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    // Replaces any earlier handler, and is stored before the source starts so that its first event
    // finds it.
    g_Power = std::move(handler);
    StartEventsLocked();
    return g_Sources.power;
}

void DeregisterForSystemPower() {
    std::unique_lock<std::mutex> lock(g_EventMutex);
    g_Power = nullptr;
    StopEventsIfUnused(lock);
}

bool InstallLoginLogout(std::function<void(const std::string&, UInt32, UInt32)> login, std::function<void()> logout) {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    // Both handlers change under one lock, and either one alone keeps the source running.
    g_Login = std::move(login);
    g_Logout = std::move(logout);
    StartEventsLocked();
    return g_Sources.login;
}

void RemoveLoginLogout() {
    std::unique_lock<std::mutex> lock(g_EventMutex);
    g_Login = nullptr;
    g_Logout = nullptr;
    // Stops the source only if the power handler is gone as well. Removal works in either order:
    // whichever call clears the last handler does the stopping, and a later one finds no source
    // and returns.
    StopEventsIfUnused(lock);
}

}  // namespace daemonplatform
