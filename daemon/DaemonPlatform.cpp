// Platform services of the daemon core: path mapping, property-list files (libplist), alerts, and
// system events (power, console user), with the test events FIFO under ZARN_ROOT.
#include "daemon/DaemonPlatform.h"

#include <fcntl.h>
#include <plist/plist.h>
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

// ---- plist <-> CF --------------------------------------------------------------------------------

CFTypeRef FromPlist(plist_t node, CFOptionFlags mutability) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return CFRetain(b ? kCFBooleanTrue : kCFBooleanFalse);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Negative numbers are stored as their two's complement; read them back signed.
        const int64_t s = static_cast<int64_t>(v);
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &s);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &d);
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        CFStringRef r = zarn::cf::MakeString(s ? s : "");
        free(s);
        return r;
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t n = 0;
        plist_get_data_val(node, &d, &n);
        CFDataRef r = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(d), static_cast<CFIndex>(n));
        free(d);
        return r;
    }
    case PLIST_ARRAY: {
        CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            CFTypeRef v = FromPlist(plist_array_get_item(node, i), mutability);
            if (v) {
                CFArrayAppendValue(a, v);
                CFRelease(v);
            }
        }
        if (mutability == kCFPropertyListImmutable) {
            CFArrayRef c = CFArrayCreateCopy(nullptr, a);
            CFRelease(a);
            return c;
        }
        return a;
    }
    case PLIST_DICT: {
        CFMutableDictionaryRef d =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                free(key);
                break;
            }
            CFTypeRef v = FromPlist(item, mutability);
            if (key && v) {
                zarn::CFRef<CFStringRef> k(zarn::cf::MakeString(key));
                CFDictionarySetValue(d, k.get(), v);
            }
            if (v) CFRelease(v);
            free(key);
        }
        free(it);
        if (mutability == kCFPropertyListImmutable) {
            CFDictionaryRef c = CFDictionaryCreateCopy(nullptr, d);
            CFRelease(d);
            return c;
        }
        return d;
    }
    default:
        return nullptr;
    }
}

plist_t ToPlist(CFTypeRef v) {
    if (!v) return nullptr;
    const CFTypeID t = CFGetTypeID(v);
    if (t == CFBooleanGetTypeID()) return plist_new_bool(CFBooleanGetValue(static_cast<CFBooleanRef>(v)) ? 1 : 0);
    if (t == CFNumberGetTypeID()) {
        auto n = static_cast<CFNumberRef>(v);
        if (CFNumberIsFloatType(n)) {
            double d = 0;
            CFNumberGetValue(n, kCFNumberFloat64Type, &d);
            return plist_new_real(d);
        }
        if (ZarnCFNumberIsUnsigned(n)) {
            uint64_t u = 0;
            CFNumberGetValue(n, kCFNumberUInt64Type, &u);
            return plist_new_uint(u);
        }
        int64_t s = 0;
        CFNumberGetValue(n, kCFNumberSInt64Type, &s);
        return plist_new_uint(static_cast<uint64_t>(s));
    }
    if (t == CFStringGetTypeID()) return plist_new_string(zarn::cf::ToStdString(v).c_str());
    if (t == CFDataGetTypeID()) {
        auto d = static_cast<CFDataRef>(v);
        return plist_new_data(reinterpret_cast<const char*>(CFDataGetBytePtr(d)), static_cast<uint64_t>(CFDataGetLength(d)));
    }
    if (t == CFArrayGetTypeID()) {
        plist_t a = plist_new_array();
        auto arr = static_cast<CFArrayRef>(v);
        for (CFIndex i = 0; i < CFArrayGetCount(arr); ++i) {
            if (plist_t item = ToPlist(CFArrayGetValueAtIndex(arr, i))) plist_array_append_item(a, item);
        }
        return a;
    }
    if (t == CFDictionaryGetTypeID()) {
        plist_t d = plist_new_dict();
        auto dict = static_cast<CFDictionaryRef>(v);
        const CFIndex n = CFDictionaryGetCount(dict);
        std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        for (CFIndex i = 0; i < n; ++i) {
            if (CFGetTypeID(keys[i]) != CFStringGetTypeID()) continue;
            if (plist_t item = ToPlist(values[i])) plist_dict_set_item(d, zarn::cf::ToStdString(keys[i]).c_str(), item);
        }
        return d;
    }
    return nullptr;
}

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
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? PlistRead::Missing : PlistRead::Unreadable;
    if (!S_ISREG(st.st_mode)) return PlistRead::Unreadable;
    std::ifstream in(path, std::ios::binary);
    if (!in) return PlistRead::Unreadable;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return PlistRead::Unreadable;
    const std::string bytes = s.str();
    if (bytes.empty()) return PlistRead::NotParsable;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return PlistRead::NotParsable;
    CFTypeRef v = FromPlist(root, mutability);
    plist_free(root);
    if (!v) return PlistRead::NotParsable;
    if (out)
        *out = v;
    else
        CFRelease(v);
    return PlistRead::Ok;
}

CFDataRef CreateXMLData(CFPropertyListRef plist) {
    plist_t p = ToPlist(plist);
    if (!p) return nullptr;
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(p, &xml, &len);
    plist_free(p);
    if (!xml) return nullptr;
    CFDataRef d = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml), len);
    plist_to_xml_free(xml);
    return d;
}

CFPropertyListRef CreateFromXMLData(CFDataRef data, CFOptionFlags mutability) {
    if (!data) return nullptr;
    plist_t root = nullptr;
    plist_from_xml(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), static_cast<uint32_t>(CFDataGetLength(data)),
                   &root);
    if (!root) return nullptr;
    CFTypeRef v = FromPlist(root, mutability);
    plist_free(root);
    return v;
}

int WritePlistAtomically(const std::string& path, CFPropertyListRef plist) {
    zarn::CFRef<CFDataRef> xml(CreateXMLData(plist));
    if (!xml) return EINVAL;
    const std::string tmp = path + ".tmp-" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    const UInt8* p = CFDataGetBytePtr(xml.get());
    size_t left = static_cast<size_t>(CFDataGetLength(xml.get()));
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            close(fd);
            unlink(tmp.c_str());
            return err;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        return err;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        return err;
    }
    return 0;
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
