// In-process daemon for unit tests.
#include "daemon/tests/DaemonTestSupport.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <vector>

#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/Transportable.h"

// Runs the daemon's server inside the test process and gives tests handles to stall it or reach it
// as another user. DaemonTest starts the socket server under a temporary root, hands out clients
// and units, and takes it all down in a fixed order. A TestController parks the server thread that
// calls it on one mutex and condition variable until the test lets it go, for 20 seconds at most.
// LinkAsUser forks a child that switches IDs, registers and copies the daemon's bytes into a pipe;
// the parent decodes that pipe only while one of its methods is being called.
std::atomic<int> TestController::liveCount{0};
std::atomic<uint32_t> DaemonTest::ms_NextPid{70000};

TestController::TestController(ServerServices* services, const std::string& serial, char prefix)
    : DeviceController(7, orvnDriverPlugInServer::DaemonPID(), 4, services), m_Serial(serial), m_Prefix(prefix) {
    ++liveCount;
}

TestController::~TestController() { --liveCount; }

bool TestController::HasAudioEngineName(const char* name) {
    // Only the start of the name is compared, so whatever follows the serial, such as an engine
    // number, is accepted. A null name gives false.
    const std::string key = "AppleUSBAudioEngine:Zarn:Test:" + m_Serial;
    return name && strncmp(name, key.c_str(), key.size()) == 0;
}

UInt32 TestController::SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) {
    if (msg && msg->GetSelector() == zarn::fourcc("TSLW")) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Entered = true;
        m_CV.notify_all();
        // Waiting gives up the mutex, which lets release() and waitEntered() take it. m_Released
        // is never set back, so after one release() later holds pass straight through; after 20
        // seconds the set goes on without a release.
        m_CV.wait_for(lock, std::chrono::seconds(20), [this] { return m_Released; });
        // Unlock before storing: CreateSettingsDictionary locks the same non-recursive mutex, so a
        // store that reaches it from here would deadlock.
        lock.unlock();
        EXPECT_TRUE(storeSettings());
        slowSetDone = true;
        return 0;
    }
    const UInt32 status = DeviceController::SetProperty(msg);
    // The base class has already carried out the set, so a test sees its effects while the caller
    // still waits for the status. Zero means no selector is held. The flags are the ones 'TSLW'
    // uses, so waitEntered() and release() serve both.
    if (msg && m_HoldAfter != 0 && msg->GetSelector() == m_HoldAfter) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Entered = true;
        m_CV.notify_all();
        m_CV.wait_for(lock, std::chrono::seconds(20), [this] { return m_Released; });
    }
    return status;
}

OwnedResponse TestController::GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) {
    if (msg && msg->GetSelector() == zarn::fourcc("TBIG")) {
        const std::vector<uint8_t> bytes(kBigAnswer, 0x5A);
        return std::make_unique<OrvaneDriverPlugInMessageResponse>(0, msg, static_cast<int>(bytes.size()), bytes.data());
    }
    return DeviceController::GetProperty(msg);
}

void TestController::holdSettings(bool held) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Clearing the flag wakes a waiting store. m_SettingsAsked stays set, so a second hold in the
    // same test finds waitSettingsAsked() already true.
    m_SettingsHeld = held;
    m_CV.notify_all();
}

bool TestController::waitSettingsAsked(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_CV.wait_for(lock, timeout, [this] { return m_SettingsAsked; });
}

CFMutableDictionaryRef TestController::CreateSettingsDictionary(storeRequestDescription* request, bool force) {
    {
        // The inner block drops the lock before the base class builds the dictionary, so that work
        // never runs under m_Mutex.
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_SettingsHeld) {
            m_SettingsAsked = true;
            m_CV.notify_all();
            m_CV.wait_for(lock, std::chrono::seconds(20), [this] { return !m_SettingsHeld; });
        }
    }
    return DeviceController::CreateSettingsDictionary(request, force);
}

void TestController::release() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Released = true;
    m_CV.notify_all();
}

bool TestController::waitEntered(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // m_Entered is never cleared, so a hold that began before this call is still seen and no
    // wakeup is lost.
    return m_CV.wait_for(lock, timeout, [this] { return m_Entered; });
}

LinkAsUser::LinkAsUser(const std::string& socket, uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                       const char* name, const char* bundle, uint32_t id, std::chrono::milliseconds hold) {
    // Everything the child needs is made here: after fork it makes only async-signal-safe calls
    // (this process has threads).
    OrvaneDrivePlugInRegistrationMessage reg(id, name, bundle);
    const std::vector<uint8_t> payload = PackMessage(reg, NextStandInPid());
    std::vector<uint8_t> frame = {0x4B, 0x4C, 0x56, 0x42, 0, 0, 0, 0};
    // The length goes in at offset 4 in the machine's byte order and counts the payload alone: a
    // 47-byte payload makes a 55-byte frame.
    const uint32_t length = uint32_t(payload.size());
    memcpy(frame.data() + 4, &length, 4);
    frame.insert(frame.end(), payload.begin(), payload.end());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The copy below includes the terminating zero, so the path must be shorter than the array. On
    // this and the other early returns m_Child and m_Report stay -1, and ran() and closed() then
    // answer false.
    if (socket.size() >= sizeof addr.sun_path) return;
    memcpy(addr.sun_path, socket.c_str(), socket.size() + 1);
    int report[2];
    if (pipe(report) != 0) return;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return;
    }
    if (child == 0) {
        // Reports: 1 byte 'y' (ran) or 'n', then every byte the daemon sends as it comes. Exit
        // status 0: the daemon closed the link; 1: held to the end.
        close(report[0]);
        // Order matters: groups and group ID change while the process is still root, because after
        // setresuid it may no longer change them. The socket is connected only after the switch,
        // so the daemon sees the new user's credentials.
        const int fd = (setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
                        setresuid(uid, uid, uid) == 0)
                           ? ::socket(AF_UNIX, SOCK_STREAM, 0)
                           : -1;
        // MSG_NOSIGNAL turns a link the daemon has already closed into an error; SIGPIPE would
        // kill the child before it could report 'n'.
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) {
            (void)!write(report[1], "n", 1);
            // _exit skips the exit handlers and stdio buffers copied from the parent, which must
            // not run or be flushed twice.
            _exit(2);
        }
        (void)!write(report[1], "y", 1);
        // The first answer's header, to know when it is whole; the hold starts then.
        uint8_t head[8];
        size_t have = 0, total = 0;
        bool answered = false;
        timespec until{};
        uint8_t chunk[4096];
        for (;;) {
            int wait = 10000;
            if (answered) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                // The nanosecond part may be negative and still sums correctly: from 11.9 s to
                // 12.1 s gives 1000 - 800 = 200 ms.
                const long long left = (until.tv_sec - now.tv_sec) * 1000LL + (until.tv_nsec - now.tv_nsec) / 1000000;
                if (left <= 0) _exit(1);
                wait = int(left);
            }
            pollfd p{fd, POLLIN, 0};
            // A timeout means the hold ran out (1) once an answer has come, but a failure (2)
            // before that.
            if (poll(&p, 1, wait) != 1) _exit(answered ? 1 : 2);
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) _exit(n == 0 ? 0 : 2);
            (void)!write(report[1], chunk, size_t(n));
            for (ssize_t k = 0; k < n && have < sizeof head; ++k) head[have++] = chunk[k];
            uint32_t len = 0;
            if (have == sizeof head) memcpy(&len, head + 4, 4);
            // Bytes seen so far cover the first frame: the hold begins.
            total += size_t(n);
            // A read may end inside the header, so len counts only once all 8 bytes are in. With a
            // length of 20 the hold starts at 28 bytes.
            if (!answered && have == sizeof head && total >= 8 + size_t(len)) {
                answered = true;
                clock_gettime(CLOCK_MONOTONIC, &until);
                until.tv_sec += hold.count() / 1000;
                until.tv_nsec += (hold.count() % 1000) * 1000000;
                // Carry into the seconds: 1500 ms added at 10.7 s gives 11 s and 1200000000 ns,
                // which becomes 12.2 s.
                if (until.tv_nsec >= 1000000000) {
                    until.tv_sec += 1;
                    until.tv_nsec -= 1000000000;
                }
            }
        }
    }
    // The parent must drop its write end, or the pipe would never reach its end when the child
    // exits and closed() would wait forever.
    close(report[1]);
    m_Child = child;
    m_Report = report[0];
}

LinkAsUser::~LinkAsUser() {
    // Once closed() has reaped the child its process ID may belong to another process, so it is
    // signalled only while m_Exit is empty.
    if (m_Child > 0 && !m_Exit) {
        kill(m_Child, SIGKILL);
        int st = 0;
        waitpid(m_Child, &st, 0);
    }
    if (m_Report >= 0) close(m_Report);
}

// False means either a timeout or the end of the pipe; callers tell them apart by m_Report, which
// is -1 after the end.
bool LinkAsUser::readReport(std::chrono::milliseconds timeout) {
    if (m_Report < 0) return false;
    pollfd p{m_Report, POLLIN, 0};
    if (poll(&p, 1, int(timeout.count())) != 1) return false;
    uint8_t buf[4096];
    const ssize_t n = read(m_Report, buf, sizeof buf);
    if (n <= 0) {
        close(m_Report);
        m_Report = -1;
        return false;
    }
    size_t k = 0;
    // The very first byte is the child's 'y' or 'n', not daemon data, whichever method happens to
    // read it.
    if (!m_Started) {
        m_Started = true;
        m_Ran = buf[0] == 'y';
        k = 1;
    }
    m_Stream.insert(m_Stream.end(), buf + k, buf + n);
    // Whole frames: an 8-byte header (its length at 4), then the payload.
    for (;;) {
        uint32_t len = 0;
        if (m_Stream.size() < 8) break;
        memcpy(&len, m_Stream.data() + 4, 4);
        // An incomplete frame stays in m_Stream until a later read completes it.
        if (m_Stream.size() < 8 + size_t(len)) break;
        std::unique_ptr<Transportable> t(
            len ? Transportable::Unpack(reinterpret_cast<const char*>(m_Stream.data() + 8), int(len)) : nullptr);
        // Messages of other types are dropped from the stream without adding a status.
        if (auto r = dynamic_cast<OrvaneDriverPlugInMessageResponse*>(t.get())) m_Statuses.push_back(r->GetStatus());
        m_Stream.erase(m_Stream.begin(), m_Stream.begin() + 8 + len);
    }
    return true;
}

bool LinkAsUser::ran(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_Started && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The deadline can pass after the loop's check, and poll takes a negative timeout as no
        // limit, hence the floor of 1 ms.
        if (!readReport(std::max(left, std::chrono::milliseconds(1))) && m_Report < 0) break;
    }
    return m_Ran;
}

std::vector<uint32_t> LinkAsUser::statuses(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_Statuses.size() < count && m_Report >= 0 && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        (void)readReport(std::max(left, std::chrono::milliseconds(1)));
    }
    return m_Statuses;
}

bool LinkAsUser::closed() {
    if (m_Child <= 0) return false;
    if (!m_Exit) {
        // What it reported before it ended is read first: it may fill the pipe.
        while (m_Report >= 0) (void)readReport(std::chrono::milliseconds(15000));
        int st = 0;
        // A child can be reaped only once, so its status is kept for later calls. 128 stands for a
        // death by signal or a failed wait, and reads as not closed.
        if (waitpid(m_Child, &st, 0) == m_Child) m_Exit = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        else m_Exit = 128;
    }
    return *m_Exit == 0;
}

RegistrationAsUser RegisterAsUser(const std::string& socket, uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                  const char* name, const char* bundle, uint32_t id,
                                  std::chrono::milliseconds closeWait) {
    RegistrationAsUser result;
    LinkAsUser link(socket, uid, gid, groups, name, bundle, id, closeWait);
    if (!link.ran()) return result;
    result.ran = true;
    const std::vector<uint32_t> answers = link.statuses(1, std::chrono::milliseconds(15000));
    if (!answers.empty()) result.status = answers.front();
    // Closed right after the answer, with nothing more sent.
    result.closed = link.closed() && link.statuses(2, std::chrono::milliseconds(0)).size() == 1;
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
    // A value of another type, such as a number or string, gives nullopt and not false.
    if (!v || CFGetTypeID(v) != CFBooleanGetTypeID()) return std::nullopt;
    // Core Foundation has just two boolean objects, so comparing pointers is enough.
    return v == kCFBooleanTrue;
}

void DaemonTest::SetUp() {
    // Set before the server is built and the socket path mapped, so that both see the temporary
    // root.
    setenv("ZARN_ROOT", m_Root.path().c_str(), 1);
    m_Server = std::make_unique<TestServer>();
    m_Socket = daemonplatform::MapPath("/var/run/com.zarn.hubrunner/Socket");
    ASSERT_EQ(ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(m_Socket.c_str(), m_Server.get()), 0);
}

void DaemonTest::TearDown() {
    // GoogleTest calls TearDown even when SetUp failed or skipped, possibly before a server
    // existed.
    if (!m_Server) return;
    m_Server->ShutDown();
    // Retire every unit as a removal would.
    for (DeviceController* dc : m_Server->ControllersInIDOrder()) dc->setActive(false);
    m_Server->cleanUp(false);
    m_Server->EmptyAllReflectorNodes();
    m_Server.reset();
    // The connection list is static and outlives the server, so a leftover would show up in the
    // next test.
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
    // The server owns the unit; the returned pointer is borrowed and must not be deleted by the
    // test.
    auto* u = new TestController(m_Server.get(), serial, prefix);
    EXPECT_TRUE(m_Server->AddDeviceController(u));
    return u;
}

size_t DaemonTest::connectionCount() {
    std::lock_guard<std::mutex> lock(ServerBiDirConnection::ms_NewConnectionListMutex);
    return ServerBiDirConnection::ms_NewConnectionList.size();
}
