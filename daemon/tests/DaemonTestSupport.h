// In-process daemon for unit tests: a server with no USB matching, test units, a temporary
// ZARN_ROOT and the socket server started in it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "daemon/DaemonPlatform.h"
#include "platform/base/FourCC.h"
#include "daemon/DeviceController.h"
#include "daemon/ServerBiDirLocalSocketConnection.h"
#include "daemon/orvnDriverPlugInServer.h"
#include "daemon/tests/RawLinkClient.h"
#include "tests/support/E2E.h"

class TestServer : public orvnDriverPlugInServer {
public:
    TestServer()
        : orvnDriverPlugInServer(CFSTR("hubrunner"), CFSTR("/Library/Preferences/com.zarn.hubrunner.plist"),
                                 CFSTR("./hubrunnerConstants.plist")) {}
    bool configureDeviceMatching() override { return true; }
    // The console user and the control group the rule of who may control the units sees (-1:
    // none), instead of the machine's.
    std::atomic<int64_t> consoleUser{-1};
    std::atomic<int64_t> controlGroup{-1};

protected:
    std::optional<uid_t> ConsoleUserID() override {
        const int64_t v = consoleUser;
        return v < 0 ? std::nullopt : std::optional<uid_t>(uid_t(v));
    }
    std::optional<gid_t> ControlGroupID() override {
        const int64_t v = controlGroup;
        return v < 0 ? std::nullopt : std::optional<gid_t>(gid_t(v));
    }
};

// A registration made by a child process that runs as another user (root only: the child takes
// the user's IDs), so that the daemon sees that user's credentials on its socket.
struct RegistrationAsUser {
    bool ran = false;                // the child took the IDs and connected
    std::optional<uint32_t> status;  // the answer's status; none when no answer came
    bool closed = false;             // the daemon closed the link after it answered
};
// `closeWait`: how long to wait for the link's end after the answer (0: not at all).
RegistrationAsUser RegisterAsUser(const std::string& socket, uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                  const char* name, const char* bundle, uint32_t id = 0,
                                  std::chrono::milliseconds closeWait = std::chrono::milliseconds(3000));
// A client of another user (a child process that takes the user's IDs; root only) that
// registers, then holds its link until the daemon closes it or `hold` has passed since the first
// answer; what the daemon sends is read as it comes.
class LinkAsUser {
public:
    LinkAsUser(const std::string& socket, uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const char* name,
               const char* bundle, uint32_t id, std::chrono::milliseconds hold);
    ~LinkAsUser();
    LinkAsUser(const LinkAsUser&) = delete;
    LinkAsUser& operator=(const LinkAsUser&) = delete;
    // Whether the child took the IDs and connected.
    [[nodiscard]] bool ran(std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));
    // The statuses of the responses received so far, in order, after waiting up to `timeout` for
    // at least `count` (fewer when the link ended first).
    std::vector<uint32_t> statuses(size_t count, std::chrono::milliseconds timeout);
    // Waits for the child's end: true when the daemon closed the link, false when it was held to
    // the end (or the child failed).
    [[nodiscard]] bool closed();

private:
    bool readReport(std::chrono::milliseconds timeout);

    pid_t m_Child = -1;
    int m_Report = -1;
    bool m_Started = false;
    bool m_Ran = false;
    std::vector<uint8_t> m_Stream;
    std::vector<uint32_t> m_Statuses;
    std::optional<int> m_Exit;
};

// A user or group ID from `from` on that names no user (or group) on this machine.
uid_t UnusedUserID(uid_t from = 40000);
gid_t UnusedGroupID(gid_t from = 40000);

// A unit standing in for a real one: it answers engine names "AppleUSBAudioEngine:Zarn:Test:<serial>..."
// and a few test selectors. 'TSLW' set blocks until released, then stores settings (it needs
// the server's map mutex), so tests can close or remove while a set is in progress; holdAfter
// holds a set once it has run. 'TBIG' get
// answers kBigAnswer bytes, so a client that does not read fills its socket quickly.
class TestController : public DeviceController {
public:
    TestController(ServerServices* services, const std::string& serial, char prefix = 'A');
    ~TestController() override;
    bool HasAudioEngineName(const char* name) override;
    bool SupportAutoLaunchBrevant() override { return true; }
    CFStringRef DeviceUIDCFStringRef() override { return zarn::cf::MakeString("TestUnit-" + m_Serial); }
    char GetPrefix() override { return m_Prefix; }
    UInt32 SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) override;
    OwnedResponse GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) override;
    static constexpr size_t kBigAnswer = 4000;

    void release();
    bool waitEntered(std::chrono::milliseconds timeout);
    // From now on a set of this selector is held after it ran (its store done) until release(),
    // as a thread the scheduler stops there would be.
    void holdAfter(uint32_t selector) { m_HoldAfter = selector; }
    // While held, the unit's settings cannot be taken (as a unit busy with its hardware holds
    // them): a store that needs them waits until released, 20 s at most.
    void holdSettings(bool held);
    bool waitSettingsAsked(std::chrono::milliseconds timeout);
    CFMutableDictionaryRef CreateSettingsDictionary(storeRequestDescription* request, bool force) override;
    std::atomic<bool> slowSetDone{false};
    static std::atomic<int> liveCount;

private:
    std::string m_Serial;
    char m_Prefix;
    std::mutex m_Mutex;
    std::condition_variable m_CV;
    bool m_Released = false;
    bool m_Entered = false;
    std::atomic<uint32_t> m_HoldAfter{0};
    bool m_SettingsHeld = false;   // under m_Mutex
    bool m_SettingsAsked = false;  // a store waited for them while held
};

// The boolean stored under `key` in the property-list file at `path`; nullopt when the file, the
// key or a boolean value is missing.
std::optional<bool> StoredFlag(const std::string& path, const char* key);

class DaemonTest : public ::testing::Test {
protected:
    explicit DaemonTest(zarn::e2e::TempRoot::Reach reach = zarn::e2e::TempRoot::Reach::Owner) : m_Root(reach) {}
    void SetUp() override;
    void TearDown() override;

    // A connected client stamped with its own fake process ID.
    std::unique_ptr<RawLinkClient> client();
    // A client registered under that name and bundle identifier.
    std::unique_ptr<RawLinkClient> registered(const char* name, const char* bundle, uint32_t id = 0);
    // Adds a unit to the server (the server owns it).
    TestController* addUnit(const std::string& serial, char prefix = 'A');
    size_t connectionCount();

    zarn::e2e::TempRoot m_Root;
    std::unique_ptr<TestServer> m_Server;
    std::string m_Socket;
    // Fake client PIDs, unique in the process: the daemon keeps some (the agent's) in statics.
    static std::atomic<uint32_t> ms_NextPid;
};
