// Platform services of the daemon core: path mapping, property-list files (libplist), alerts, and
// system events (power, console user), with the test events FIFO under ZARN_ROOT.
#include "daemon/DaemonPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/cf/PropertyList.h"
#include "platform/runloop/RunLoop.h"

namespace daemonplatform {

namespace {

std::string Root() {
    const char* r = getenv("ZARN_ROOT");
    return r && *r ? std::string(r) : std::string();
}

void MakeDirs(const std::string& dir) {
    std::string at;
    std::stringstream in(dir);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (part.empty()) {
            if (at.empty()) at = "/";
            continue;
        }
        at += (at.empty() || at.back() == '/') ? part : "/" + part;
        mkdir(at.c_str(), 0755);
    }
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// ---- system events -------------------------------------------------------------------------------

std::mutex g_EventMutex;
std::function<void(PowerEvent)> g_Power;
std::function<void(const std::string&, UInt32, UInt32)> g_Login;
std::function<void()> g_Logout;
bool g_UserKnown = false;
std::string g_ConsoleUser;
int g_FifoFd = -1;
int g_FifoKeepOpen = -1;
zarn::RunLoop::SourceId g_FifoSource = 0;
std::string g_FifoBuffer;

std::string FifoPath() { return Root() + "/var/run/hubrunner.events"; }

void InitConsoleUser() {
    if (g_UserKnown) return;
    g_UserKnown = true;
    const char* u = getenv("ZARN_CONSOLE_USER");
    if (u) {
        g_ConsoleUser = u;
        return;
    }
    const char* user = getenv("USER");
    g_ConsoleUser = user && *user ? user : "console";
}

void HandleLine(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::function<void(PowerEvent)> power;
    std::function<void(const std::string&, UInt32, UInt32)> login;
    std::function<void()> logout;
    {
        std::lock_guard<std::mutex> lock(g_EventMutex);
        power = g_Power;
        login = g_Login;
        logout = g_Logout;
    }
    if (word == "sleep") {
        if (power) {
            power(PowerEvent::CanSleep);
            power(PowerEvent::WillSleep);
        }
    } else if (word == "wake") {
        if (power) power(PowerEvent::HasPoweredOn);
    } else if (word == "restart") {
        if (power) power(PowerEvent::WillRestart);
    } else if (word == "poweroff") {
        if (power) power(PowerEvent::WillPowerOff);
    } else if (word == "login") {
        std::string user;
        UInt32 uid = 0, gid = 0;
        in >> user >> uid >> gid;
        if (user.empty()) return;
        {
            std::lock_guard<std::mutex> lock(g_EventMutex);
            InitConsoleUser();
            g_ConsoleUser = user;
        }
        if (login) login(user, uid, gid);
    } else if (word == "logout") {
        {
            std::lock_guard<std::mutex> lock(g_EventMutex);
            InitConsoleUser();
            g_ConsoleUser.clear();
        }
        if (logout) logout();
    }
}

void ReadFifo() {
    char buf[512];
    for (;;) {
        ssize_t n = read(g_FifoFd, buf, sizeof(buf));
        if (n <= 0) break;
        g_FifoBuffer.append(buf, static_cast<size_t>(n));
        // A line longer than any event is garbage: drop it rather than grow without bound.
        if (g_FifoBuffer.size() > 4096 && g_FifoBuffer.find('\n') == std::string::npos) g_FifoBuffer.clear();
    }
    size_t nl;
    while ((nl = g_FifoBuffer.find('\n')) != std::string::npos) {
        const std::string line = g_FifoBuffer.substr(0, nl);
        g_FifoBuffer.erase(0, nl + 1);
        HandleLine(line);
    }
}

void OpenFifoIfNeeded() {
    if (Root().empty() || g_FifoFd >= 0) return;
    const std::string path = FifoPath();
    MakeDirs(Root() + "/var/run");
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0) return;
    g_FifoFd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Our own writer keeps the FIFO from reporting end-of-file between test writers.
    g_FifoKeepOpen = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (g_FifoFd >= 0) g_FifoSource = zarn::RunLoop::main().addReadSource(g_FifoFd, ReadFifo);
}

void CloseFifoIfUnused() {
    if (g_FifoFd < 0 || g_Power || g_Login || g_Logout) return;
    zarn::RunLoop::main().removeSource(g_FifoSource);
    close(g_FifoFd);
    if (g_FifoKeepOpen >= 0) close(g_FifoKeepOpen);
    g_FifoFd = g_FifoKeepOpen = -1;
    unlink(FifoPath().c_str());
}

}  // namespace

std::string MapPath(const std::string& fixedPath) {
    const std::string root = Root();
    if (fixedPath.empty() || fixedPath[0] != '/') return fixedPath;
    if (!root.empty()) {
        // The mapped system folders exist, as on a real system; folders of our own are made by
        // their owners (the socket folder is made and checked by the socket server).
        for (const char* sys : {"/var/run/", "/Library/Preferences/"}) {
            if (StartsWith(fixedPath, sys)) MakeDirs(root + std::string(sys, strlen(sys) - 1));
        }
        return root + fixedPath;
    }
    if (StartsWith(fixedPath, "/Library/Preferences/")) {
        MakeDirs("/var/lib/zarn");
        return "/var/lib/zarn/" + fixedPath.substr(strlen("/Library/Preferences/"));
    }
    if (StartsWith(fixedPath, "/var/run/")) return fixedPath;
    if (fixedPath.find('/', 1) == std::string::npos) {
        MakeDirs("/run/zarn");
        return "/run/zarn" + fixedPath;
    }
    return fixedPath;
}

PlistRead ReadPlist(const std::string& path, CFPropertyListRef* out, CFOptionFlags mutability) {
    if (out) *out = nullptr;
    zarn::plist::ReadStatus status = zarn::plist::ReadStatus::Missing;
    CFPropertyListRef v = zarn::plist::ReadFile(path, nullptr, &status, mutability);
    switch (status) {
    case zarn::plist::ReadStatus::Ok:
    case zarn::plist::ReadStatus::NotDictionary:
        if (out)
            *out = v;
        else if (v)
            CFRelease(v);
        return PlistRead::Ok;
    case zarn::plist::ReadStatus::Missing: return PlistRead::Missing;
    case zarn::plist::ReadStatus::Unreadable: return PlistRead::Unreadable;
    case zarn::plist::ReadStatus::Malformed: break;
    }
    if (v) CFRelease(v);
    return PlistRead::NotParsable;
}

CFDataRef CreateXMLData(CFPropertyListRef plist) { return zarn::plist::CreateXMLData(plist, nullptr); }

CFPropertyListRef CreateFromXMLData(CFDataRef data, CFOptionFlags mutability) {
    return data ? zarn::plist::CreateFromData(data, mutability, nullptr, nullptr) : nullptr;
}

bool WritePlistAtomically(const std::string& path, CFPropertyListRef plist, std::string* error) {
    return zarn::plist::WriteFileAtomically(path, plist, error);
}

void PresentAlert(const std::string& header, const std::string& message, const std::string&) {
    printf("hubrunner alert: %s: %s\n", header.c_str(), message.c_str());
    fflush(stdout);
}

std::string ConsoleUser() {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    InitConsoleUser();
    return g_ConsoleUser;
}

bool RegisterForSystemPower(std::function<void(PowerEvent)> handler) {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    g_Power = std::move(handler);
    OpenFifoIfNeeded();
    return true;
}

void DeregisterForSystemPower() {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    g_Power = nullptr;
    CloseFifoIfUnused();
}

bool InstallLoginLogout(std::function<void(const std::string&, UInt32, UInt32)> login, std::function<void()> logout) {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    g_Login = std::move(login);
    g_Logout = std::move(logout);
    OpenFifoIfNeeded();
    return true;
}

void RemoveLoginLogout() {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    g_Login = nullptr;
    g_Logout = nullptr;
    CloseFifoIfUnused();
}

}  // namespace daemonplatform
