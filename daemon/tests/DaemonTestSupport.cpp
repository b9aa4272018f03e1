// In-process daemon for unit tests.
#include "daemon/tests/DaemonTestSupport.h"

#include <cstdlib>
#include <cstring>

#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"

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
