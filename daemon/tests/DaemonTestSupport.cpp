// In-process daemon for unit tests.
#include "daemon/tests/DaemonTestSupport.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <vector>

#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/Transportable.h"

std::atomic<int> TestController::liveCount{0};
std::atomic<uint32_t> DaemonTest::ms_NextPid{70000};

TestController::TestController(const std::string& serial, char prefix)
    : DeviceController(7, orvnDriverPlugInServer::DaemonPID(), 4), m_Serial(serial), m_Prefix(prefix) {
    ++liveCount;
}

TestController::~TestController() { --liveCount; }

bool TestController::HasAudioEngineName(const char* name) {
    const std::string key = "AppleUSBAudioEngine:Zarn:Test:" + m_Serial;
    return name && strncmp(name, key.c_str(), key.size()) == 0;
}

UInt32 TestController::SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) {
    if (msg && msg->GetSelector() == zarn::fourcc("TSLW")) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Entered = true;
        m_CV.notify_all();
        m_CV.wait_for(lock, std::chrono::seconds(20), [this] { return m_Released; });
        lock.unlock();
        EXPECT_TRUE(storeSettings());
        slowSetDone = true;
        return 0;
    }
    const UInt32 status = DeviceController::SetProperty(msg);
    if (msg && m_HoldAfter != 0 && msg->GetSelector() == m_HoldAfter) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Entered = true;
        m_CV.notify_all();
        m_CV.wait_for(lock, std::chrono::seconds(20), [this] { return m_Released; });
    }
    return status;
}

OrvaneDriverPlugInMessageResponse* TestController::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (msg && msg->GetSelector() == zarn::fourcc("TBIG")) {
        const std::vector<uint8_t> bytes(kBigAnswer, 0x5A);
        return new OrvaneDriverPlugInMessageResponse(0, msg, static_cast<int>(bytes.size()), bytes.data());
    }
    return DeviceController::GetProperty(msg);
}

void TestController::release() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Released = true;
    m_CV.notify_all();
}

bool TestController::waitEntered(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_CV.wait_for(lock, timeout, [this] { return m_Entered; });
}

RegistrationAsUser RegisterAsUser(const std::string& socket, uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                  const char* name, const char* bundle, uint32_t id,
                                  std::chrono::milliseconds closeWait) {
    RegistrationAsUser result;
    // Everything the child needs is made here: after fork it makes only async-signal-safe calls
    // (this process has threads).
    OrvaneDrivePlugInRegistrationMessage reg(id, name, bundle);
    const std::vector<uint8_t> payload = PackMessage(reg, NextStandInPid());
    std::vector<uint8_t> frame = {0x4B, 0x4C, 0x56, 0x42, 0, 0, 0, 0};
    const uint32_t length = uint32_t(payload.size());
    memcpy(frame.data() + 4, &length, 4);
    frame.insert(frame.end(), payload.begin(), payload.end());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket.size() >= sizeof addr.sun_path) return result;
    memcpy(addr.sun_path, socket.c_str(), socket.size() + 1);
    int report[2];
    if (pipe(report) != 0) return result;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return result;
    }
    if (child == 0) {
        // Reports: 1 byte 'y' (ran) or 'n', then what the daemon sent (up to 4096 bytes), then
        // 1 byte 'c' when it closed the link afterwards.
        close(report[0]);
        const int fd = (setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
                        setresuid(uid, uid, uid) == 0)
                           ? ::socket(AF_UNIX, SOCK_STREAM, 0)
                           : -1;
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) {
            (void)!write(report[1], "n", 1);
            _exit(0);
        }
        (void)!write(report[1], "y", 1);
        static uint8_t answer[4096];
        size_t have = 0;
        bool closed = false;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) break;
            const ssize_t n = recv(fd, answer + have, sizeof answer - have, 0);
            if (n <= 0) {
                closed = n == 0;
                break;
            }
            have += size_t(n);
            uint32_t len = 0;
            if (have >= 8) memcpy(&len, answer + 4, 4);
            // Once the answer is whole, wait a while for the end of the link.
            if (have >= 8 && have >= 8 + size_t(len)) {
                pollfd q{fd, POLLIN, 0};
                closed = poll(&q, 1, int(closeWait.count())) == 1 && recv(fd, answer + have, 1, MSG_PEEK) == 0;
                break;
            }
            if (have == sizeof answer) break;
        }
        (void)!write(report[1], answer, have);
        if (closed) (void)!write(report[1], "c", 1);
        _exit(0);
    }
    close(report[1]);
    std::vector<uint8_t> got;
    uint8_t buf[4096];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
    close(report[0]);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    if (got.empty() || got[0] != 'y') return result;
    result.ran = true;
    got.erase(got.begin());
    uint32_t len = 0;
    if (got.size() >= 8) memcpy(&len, got.data() + 4, 4);
    if (got.size() >= 8 + size_t(len) && len > 0) {
        std::unique_ptr<Transportable> t(Transportable::Unpack(reinterpret_cast<const char*>(got.data() + 8), int(len)));
        if (auto* r = dynamic_cast<OrvaneDriverPlugInMessageResponse*>(t.get())) result.status = r->GetStatus();
        result.closed = got.size() == 8 + size_t(len) + 1 && got.back() == 'c';
    }
    return result;
}

uid_t UnusedUserID(uid_t from) {
    for (uid_t u = from;; ++u)
        if (!getpwuid(u)) return u;
}

gid_t UnusedGroupID(gid_t from) {
    for (gid_t g = from;; ++g)
        if (!getgrgid(g)) return g;
}

std::optional<bool> StoredFlag(const std::string& path, const char* key) {
    CFPropertyListRef plist = nullptr;
    if (daemonplatform::ReadPlist(path, &plist, kCFPropertyListImmutable) != daemonplatform::PlistRead::Ok) return std::nullopt;
    zarn::CFRef<CFPropertyListRef> owner(plist);
    if (!plist || CFGetTypeID(plist) != CFDictionaryGetTypeID()) return std::nullopt;
    zarn::CFRef<CFStringRef> k(zarn::cf::MakeString(key));
    CFTypeRef v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), k.get());
    if (!v || CFGetTypeID(v) != CFBooleanGetTypeID()) return std::nullopt;
    return v == kCFBooleanTrue;
}

void DaemonTest::SetUp() {
    setenv("ZARN_ROOT", m_Root.path().c_str(), 1);
    m_Server = std::make_unique<TestServer>();
    m_Socket = daemonplatform::MapPath("/var/run/com.zarn.hubrunner/Socket");
    ASSERT_EQ(ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(m_Socket.c_str()), 0);
}

void DaemonTest::TearDown() {
    if (!m_Server) return;
    m_Server->ShutDown();
    // Retire every unit as a removal would.
    int n = 0;
    DeviceController** all = m_Server->CreateArrayOfDeviceControllerPtrs(n);
    for (int i = 0; i < n; ++i) all[i]->setActive(false);
    free(all);
    m_Server->cleanUp(false);
    m_Server->EmptyAllReflectorNodes();
    m_Server.reset();
    EXPECT_EQ(connectionCount(), 0u) << "connections left after shut-down";
    unsetenv("ZARN_ROOT");
}

std::unique_ptr<RawLinkClient> DaemonTest::client() {
    auto c = std::make_unique<RawLinkClient>(ms_NextPid++);
    EXPECT_TRUE(c->connect(m_Socket));
    return c;
}

std::unique_ptr<RawLinkClient> DaemonTest::registered(const char* name, const char* bundle, uint32_t id) {
    auto c = client();
    auto r = c->registerAs(name, bundle, id);
    EXPECT_TRUE(r.has_value());
    if (r) {
        EXPECT_EQ(r->status, 0u) << name;
    }
    return c;
}

TestController* DaemonTest::addUnit(const std::string& serial, char prefix) {
    auto* u = new TestController(serial, prefix);
    EXPECT_TRUE(m_Server->AddDeviceController(u));
    return u;
}

size_t DaemonTest::connectionCount() {
    std::lock_guard<std::mutex> lock(ServerBiDirConnection::ms_NewConnectionListMutex);
    return ServerBiDirConnection::ms_NewConnectionList.size();
}
