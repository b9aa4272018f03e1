// The plug-in loaded by this process's audio hardware layer, as for a real unit, with a scripted
// daemon on the mapped socket path: exports, forwarding rules, translations, the name cache,
// notices, and the link or the device going away under requests in flight.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <set>
#include <thread>

#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "Software/Messaging/PropertyCatalogue.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/OrvanePropertyTransport.h"
#include "framework/tests/FakeDaemon.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"
#include "platform/hal/tests/HalTestSupport.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/Paths.h"
#include "tests/support/E2E.h"
#include "tests/support/Bytes.h"

namespace {

using namespace zarn::hal;
using namespace zarn::hal::test;

constexpr UInt32 kIn = kAudioObjectPropertyScopeInput;
constexpr UInt32 kOut = kAudioObjectPropertyScopeOutput;
// What the scripted daemon answers a registration with by default; later requests of that client
// are expected to carry it as their device.
constexpr uint32_t kControllerID = 7;
constexpr uint32_t kInputKey = 0x80000000;  // the scripted daemon's names: input channels
constexpr const char* kEngine = "AppleUSBAudioEngine:Zarn:Tetrel:FAKE:1";

// Used in both directions: each name must be found in the module, and the module may export no
// other. The order does not matter, as the comparison is between sets.
const char* const kEntryPoints[] = {
    "AudioDriverPlugInOpen",
    "AudioDriverPlugInClose",
    "AudioDriverPlugInDeviceGetPropertyInfo",
    "AudioDriverPlugInDeviceGetProperty",
    "AudioDriverPlugInDeviceSetProperty",
    "AudioDriverPlugInStreamGetPropertyInfo",
    "AudioDriverPlugInStreamGetProperty",
    "AudioDriverPlugInStreamSetProperty",
};

// What the scripted daemon saw of one request.
struct Seen {
    // Filled by HalgatePlugIn::answer. For a set, input and data are the two parts of the record
    // and dataSize stays 0; for a get, input holds the qualifier, dataSize the size asked for, and
    // data stays empty.
    unsigned identifier = 0;
    uint32_t device = 0, selector = 0, element = 0, dataSize = 0, objectID = 0;
    bool isInput = false;
    std::vector<unsigned char> input, data;
};

// Each test gets its own scripted daemon and its own device with the plug-in open. The audio
// layer, the main queue and the socket path are shared by the whole process.
class HalgatePlugIn : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // GoogleTest runs this once for each suite, and the parameterised suites below inherit it.
        // A second pass would start a second thread on the same main run loop.
        if (s_Main) return;  // once per process: every suite shares the audio layer
        // Static, so the directory outlives this function and the suites that use it.
        static zarn::e2e::TempRoot root;   // removed at exit
        ASSERT_FALSE(root.path().empty());
        ::setenv("ZARN_ROOT", root.path().c_str(), 1);
        ::setenv("ZARN_BUNDLE_ID", "com.zarn.examples", 1);
        ::setenv("ZARN_HALGATE", HALGATE_PLUGIN, 1);
        // The path is mapped only after ZARN_ROOT is set, so that the socket lies under the
        // temporary root, in the directory made on the next line.
        s_Socket = zarn::paths::Map("/var/run/com.zarn.hubrunner/Socket");
        ::mkdir(root.at("var/run/com.zarn.hubrunner").c_str(), 0755);
        // The main queue, where the plug-in hands the daemon's notices to the host.
        s_Main = new std::thread([] { zarn::RunLoop::main().run(); });
    }
    // At the end of the program, from the environment below.
    static void StopMainQueue() {
        // Null when no test of the fixture ran, for example under a filter; then there is nothing
        // to stop.
        if (!s_Main) return;
        // The devices go while the main queue still runs, because closing one may have notices
        // left to deliver there. Only then is the loop stopped and its thread joined.
        HalHost::instance().reset();
        zarn::RunLoop::main().stop();
        s_Main->join();
        delete s_Main;
        s_Main = nullptr;
    }

    void SetUp() override {
        HalHost::instance().stopUsbDiscovery();
        // The daemon listens before the plug-in is opened, so the open itself registers. Tests
        // that count registrations rely on having exactly one at their start.
        startDaemon();
        DeviceSpec spec = simpleDevice("Tetrel", HALGATE_PLUGIN);
        // The UID is the engine name that the registration is expected to carry.
        spec.uid = kEngine;
        m_Device = HalHost::instance().addDevice(spec);
        ASSERT_TRUE(HalHost::instance().waitHostIdle(10s));
        ASSERT_TRUE(HalHost::instance().plugInOpen(m_Device));
    }
    void TearDown() override {
        // Devices are closed while their daemon still answers. The daemon goes next, before the
        // fixture members that its handler uses are destroyed.
        HalHost::instance().reset();
        m_Daemon.reset();
    }

    void startDaemon() {
        // The handler captures the fixture and runs while the test thread waits in a call, so what
        // it shares with the test is kept under m_Mutex.
        m_Daemon = std::make_unique<FakeDaemon>(s_Socket, [this](const OrvaneDriverPlugInMessage& m) { return answer(m); });
    }

    // The daemon's side of each request. A registration is logged and answered with the controller
    // ID; anything else is recorded in m_Seen and answered from m_Answers, with channel names made
    // up here. Registrations never appear in m_Seen and are not slowed by m_Delay.
    FakeAnswer answer(const OrvaneDriverPlugInMessage& m) {
        Seen s;
        s.identifier = m.GetIdentifier();
        if (s.identifier == kOrvaneMessageRegistration) {
            const auto& r = static_cast<const OrvaneDrivePlugInRegistrationMessage&>(m);
            // A unique_lock, because the wait below has to give the mutex up; the test can then
            // see the new entry in m_Registrations while its answer is still held back.
            std::unique_lock lock(m_Mutex);
            // A null name or bundle ID is logged as an empty string, since a std::string must not
            // be built from a null pointer.
            m_Registrations.emplace_back(r.GetName() ? r.GetName() : "", r.GetBundleID() ? r.GetBundleID() : "");
            // A daemon still looking for the unit: the answer waits until the test lets it go.
            m_RegistrationReleased.wait_for(lock, 15s, [this] { return !m_HoldRegistrations; });
            // Read after the wait and under the lock, so a held registration is answered with the
            // ID that is current when it is released.
            return FakeAnswer{0, Bytes(m_ControllerID)};
        }
        if (s.identifier == kOrvaneMessageSetProperty) {
            const auto& r = static_cast<const OrvaneDriverPlugInMessageSetProperty&>(m);
            s.device = r.GetDeviceID();
            s.selector = r.GetSelector();
            s.element = r.GetElement();
            s.isInput = r.IsInput();
            s.objectID = r.GetObjectID();
            auto* in = static_cast<unsigned char*>(r.GetBrevantDatamInput());
            auto* data = static_cast<unsigned char*>(r.GetBrevantDatamData());
            // The bytes are copied out because the pointers lead into the message, while the
            // record is examined long after the call.
            if (in) s.input.assign(in, in + r.GetBrevantDatamInputSize());
            if (data) s.data.assign(data, data + r.GetBrevantDatamDataSize());
        } else {
            // Everything that is neither a registration nor a set is taken for a get.
            const auto& r = static_cast<const OrvaneDriverPlugInMessageGetProperty&>(m);
            s.device = r.GetDeviceID();
            s.selector = r.GetSelector();
            s.element = r.GetElement();
            s.isInput = r.IsInput();
            s.dataSize = r.GetDataSize();
            s.objectID = r.GetObjectID();
            auto* q = static_cast<const unsigned char*>(r.GetQualifier());
            if (q) s.input.assign(q, q + r.GetQualifierSize());
        }
        // A selector without a scripted answer gets this default one. The size tests count on it
        // being a success for a set.
        FakeAnswer a;
        {
            std::lock_guard lock(m_Mutex);
            m_Seen.push_back(s);
            auto it = m_Answers.find(s.selector);
            if (it != m_Answers.end()) a = it->second;
            // Names replace whatever data was scripted for this selector. Sets of a name pass here
            // too, with a dataSize of 0, and therefore also raise the count.
            if (s.selector == kAudioDevicePropertyChannelName) {
                ++m_NameFetches;
                // The top bit keeps the directions apart: input channel 5 is 0x80000005, output
                // channel 5 is plain 5. A key without an entry gives "Name 5" for either.
                const uint32_t key = s.element | (s.isInput ? kInputKey : 0);
                std::string name = m_Names.count(key) ? m_Names[key] : "Name " + std::to_string(s.element);
                // As the daemon answers names: at most the size asked for, NUL included.
                if (s.dataSize > 0 && name.size() >= s.dataSize) name.resize(s.dataSize - 1);
                a.data.assign(name.begin(), name.end());
                a.data.push_back(0);
            }
        }
        // The sleep comes after the lock is released, so a slow answer does not stop the test, or
        // another request, from using the records.
        if (m_Delay.count()) std::this_thread::sleep_for(m_Delay);
        return a;
    }

    // Replaces an earlier answer for the selector and holds for each later request, not just for
    // the next one.
    void setAnswer(UInt32 selector, FakeAnswer a) {
        std::lock_guard lock(m_Mutex);
        m_Answers[selector] = std::move(a);
    }
    // One call answered on the link, then the registrations that come next held until
    // releaseRegistrations(); how many there were so far in *before.
    void holdRegistrationsAfterOneCall(size_t* before) {
        // The call must succeed first: it shows that the link is up and that the registration
        // behind it is already counted. A failed assertion leaves only this helper, so callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        setAnswer(kBrevantPropertyMonitorOutput, FakeAnswer{0, Bytes(UInt32(5))});
        UInt32 v = 0;
        ASSERT_EQ(getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), v), 0);
        std::lock_guard lock(m_Mutex);
        // The flag and the count change under one lock, so no registration can slip in between
        // them, counted but not held.
        m_HoldRegistrations = true;
        *before = m_Registrations.size();
    }
    void releaseRegistrations() {
        {
            std::lock_guard lock(m_Mutex);
            m_HoldRegistrations = false;
        }
        // Wakes the registrations already waiting; one that arrives later finds the flag false and
        // passes at once.
        m_RegistrationReleased.notify_all();
    }
    // Returns copies in order of arrival, so the caller can look at them without the lock. An
    // identifier of 0 matches sets and gets alike.
    std::vector<Seen> seen(UInt32 selector, unsigned identifier = 0) {
        std::lock_guard lock(m_Mutex);
        std::vector<Seen> out;
        for (const Seen& s : m_Seen)
            if (s.selector == selector && (!identifier || s.identifier == identifier)) out.push_back(s);
        return out;
    }

    static inline std::string s_Socket;
    static inline std::thread* s_Main = nullptr;
    std::mutex m_Mutex;
    std::condition_variable m_RegistrationReleased;
    bool m_HoldRegistrations = false;  // guarded by m_Mutex
    std::vector<std::pair<std::string, std::string>> m_Registrations;
    std::vector<Seen> m_Seen;
    std::map<UInt32, FakeAnswer> m_Answers;
    std::map<uint32_t, std::string> m_Names;
    int m_NameFetches = 0;
    uint32_t m_ControllerID = kControllerID;  // what a registration is answered with
    std::chrono::milliseconds m_Delay{0};
    // Declared after the mutex, the records and the delay, so that it is destroyed before them and
    // its handler never meets a dead member.
    std::unique_ptr<FakeDaemon> m_Daemon;
    AudioObjectID m_Device = 0;
};

struct MainQueueEnvironment : ::testing::Environment {
    // Runs after the last test of the program, while the statics are still alive. The main-queue
    // thread must be joined by then, as it would otherwise run on into process exit.
    void TearDown() override { HalgatePlugIn::StopMainQueue(); }
};
// Registered during static initialisation, before the tests are run. GoogleTest takes ownership of
// the object, so it is not deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MainQueueEnvironment);

// ---- the module boundary ------------------------------------------------------------------------

TEST(HalgateModule, ExportsExactlyTheEightEntryPoints) {
    // RTLD_NOW resolves every function reference at load, so an unresolved one fails here and not
    // at a first call. RTLD_LOCAL keeps the module's symbols out of the global scope.
    void* module = dlopen(HALGATE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const char* name : kEntryPoints) EXPECT_NE(dlsym(module, name), nullptr) << name;
    dlclose(module);

    // dlsym can only show that a name is there. The list of defined dynamic symbols also shows
    // that nothing else is exported.
    FILE* pipe = popen((std::string("nm -D --defined-only ") + HALGATE_PLUGIN).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[400];
        // Lines without the three fields address, type and name are skipped. Each width is one
        // below its array's size, which leaves room for the NUL.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) exported.insert(name);
    }
    // Fails when nm could not be run or reported an error, so that an incomplete list is not
    // mistaken for the module's exports.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(exported, std::set<std::string>(std::begin(kEntryPoints), std::end(kEntryPoints)));
}

// ---- registration and forwarding ---------------------------------------------------------------------

TEST_F(HalgatePlugIn, RegistersWithTheEngineIDAndTheBundleIdentifierOnce) {
    std::lock_guard lock(m_Mutex);
    // No request has been made yet: the one registration comes from the open in SetUp.
    ASSERT_EQ(m_Registrations.size(), 1u);
    EXPECT_EQ(m_Registrations[0].first, kEngine);
    EXPECT_EQ(m_Registrations[0].second, "com.zarn.examples");
}

TEST_F(HalgatePlugIn, ADaemonStartedAfterTheOpenIsRegisteredWithAtTheFirstRequest) {
    // With the daemon gone before the device is added, the open has nobody to register with and
    // must still succeed.
    m_Daemon.reset();
    const std::string engine = "AppleUSBAudioEngine:Zarn:Tetrel:LATE:1";
    DeviceSpec spec = simpleDevice("Late", HALGATE_PLUGIN);
    spec.uid = engine;
    const AudioObjectID late = HalHost::instance().addDevice(spec);
    ASSERT_TRUE(HalHost::instance().plugInOpen(late));
    UInt32 v = 0;
    // Without a daemon a request returns an error status instead of waiting for one to appear.
    EXPECT_EQ(getU32(late, addr(kBrevantPropertyMonitorOutput, kOut, 0), v), OSStatus(kAudioHardwareUnspecifiedError));

    startDaemon();
    setAnswer(kBrevantPropertyMonitorOutput, FakeAnswer{0, Bytes(UInt32(5))});
    // Polled, since a call shortly after the restart may still fail. The first one that succeeds
    // must have registered on the way.
    ASSERT_TRUE(zarn::e2e::eventually(
        [&] { return getU32(late, addr(kBrevantPropertyMonitorOutput, kOut, 0), v) == 0; }, 10000ms));
    EXPECT_EQ(v, 5u);
    std::lock_guard lock(m_Mutex);
    // Only this engine is counted, because the fixture's own device may register anew with the
    // restarted daemon. One entry means that the repeated calls did not each register.
    const auto n = std::count(m_Registrations.begin(), m_Registrations.end(),
                              std::make_pair(engine, std::string("com.zarn.examples")));
    EXPECT_EQ(n, 1);
}

TEST_F(HalgatePlugIn, PrivateSetAndGetCarryTheControllerIDAndTheValue) {
    // The framework's two-part record, as the exported set builds it.
    UInt32 level = 33;
    _bREvantData set{0, 4, &level, 0, nullptr};
    // The outer size is the 32 bytes of the record; the value's own size, 4, stands inside it. The
    // daemon must see only the four value bytes.
    ASSERT_EQ(AudioObjectSetPropertyData(m_Device, addr(kbREvantPropertyMainOutLevel, kOut, 0), 0, nullptr, 32, &set),
              0);
    auto sets = seen(kbREvantPropertyMainOutLevel);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].device, kControllerID);
    EXPECT_EQ(sets[0].input, Bytes(level));
    // The second part of the record was null, so nothing may be sent for it.
    EXPECT_TRUE(sets[0].data.empty());

    setAnswer(kbREvantPropertyMicGain, FakeAnswer{0, Bytes(UInt32(42))});
    UInt32 gain = 0;
    // For a get the first part stays empty and the second names the buffer to fill and its size.
    _bREvantData get{0, 0, nullptr, 4, &gain};
    UInt32 size = 32;
    ASSERT_EQ(AudioObjectGetPropertyData(m_Device, addr(kbREvantPropertyMicGain, kIn, 3), 0, nullptr, &size, &get), 0);
    EXPECT_EQ(gain, 42u);
    auto gets = seen(kbREvantPropertyMicGain);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_TRUE(gets[0].isInput);
    EXPECT_EQ(gets[0].element, 3u);
    // The daemon is asked for the value's 4 bytes, not for the record's 32.
    EXPECT_EQ(gets[0].dataSize, 4u);
}

// One size to try. For selectors that use the two-part record, size is that of the value inside
// it; for the others it is the size handed to the call.
struct SizeCase {
    const char* name;
    UInt32 selector;
    UInt32 scope;
    UInt32 size;
    bool set;
    OSStatus want;
};

// Takes the device and the daemon from the fixture and adds only the parameter, so each case runs
// on a fresh device.
class HalgateSizes : public HalgatePlugIn, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HalgateSizes, AreCheckedBeforeAnythingIsSent) {
    const SizeCase& c = GetParam();
    // At least 64 bytes whatever size is claimed, so that a case with a small size has real memory
    // behind it.
    std::vector<unsigned char> buffer(std::max<UInt32>(c.size, 64), 0);
    const bool usesRecord = brevantPropertyUsesBrevantData(c.selector);
    std::vector<unsigned char> value(std::max<UInt32>(c.size, 8), 0);
    value[0] = 1;
    // Both parts are filled in with the same size, so one record serves sets and gets.
    _bREvantData record{0, c.size, value.data(), c.size, buffer.data()};
    void* data = usesRecord ? static_cast<void*>(&record) : buffer.data();
    UInt32 size = usesRecord ? 32 : c.size;
    const OSStatus s = c.set ? AudioObjectSetPropertyData(m_Device, addr(c.selector, c.scope, 1), 0, nullptr, size, data)
                             : AudioObjectGetPropertyData(m_Device, addr(c.selector, c.scope, 1), 0, nullptr, &size, data);
    EXPECT_EQ(s, c.want);
    // A refused size must not reach the daemon at all; an error that came back from the daemon
    // would leave an entry in seen().
    if (c.want == kAudioHardwareBadPropertySizeError) {
        EXPECT_TRUE(seen(c.selector).empty());
    }
}

// A level must be exactly 4 bytes, so 3 and 8 are refused on either side. A fader takes 8 and
// refuses 4, which shows that the rule depends on the selector and is not one common size.
INSTANTIATE_TEST_SUITE_P(
    Limits, HalgateSizes,
    ::testing::Values(
        SizeCase{"LevelOf4", kbREvantPropertyMainOutLevel, kOut, 4, true, 0},
        SizeCase{"LevelOf8", kbREvantPropertyMainOutLevel, kOut, 8, true, kAudioHardwareBadPropertySizeError},
        SizeCase{"LevelOf3", kbREvantPropertyMainOutLevel, kOut, 3, true, kAudioHardwareBadPropertySizeError},
        SizeCase{"FaderOf8", kBrevantPropertyMixerLevel, kIn, 8, true, 0},
        SizeCase{"FaderOf4", kBrevantPropertyMixerLevel, kIn, 4, true, kAudioHardwareBadPropertySizeError},
        SizeCase{"RangeOf8", kAudioDevicePropertyVolumeRangeDecibels, kIn, 8, false,
                 kAudioHardwareBadPropertySizeError},
        SizeCase{"NameOf1", kAudioDevicePropertyChannelName, kIn, 1, false, kAudioHardwareBadPropertySizeError},
        SizeCase{"MuteOf2", kAudioDevicePropertyMute, kOut, 2, true, kAudioHardwareBadPropertySizeError}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(HalgatePlugIn, ChannelNameSetsAreBoundedByTheCallersBuffer) {
    const std::string thirty(30, 'n'), thirtyOne(31, 'n');
    // 30 characters and the NUL fill the 31 bytes given: the longest name accepted in this form.
    EXPECT_EQ(AudioObjectSetPropertyData(m_Device, addr(kAudioDevicePropertyChannelName, kIn, 1), 0, nullptr, 31,
                                         thirty.c_str()),
              0);
    // One character more makes 32 bytes with the NUL. The buffer holds them, but the name itself
    // is too long.
    EXPECT_EQ(AudioObjectSetPropertyData(m_Device, addr(kAudioDevicePropertyChannelName, kIn, 1), 0, nullptr, 32,
                                         thirtyOne.c_str()),
              kAudioHardwareBadPropertySizeError);
    // No NUL inside the given size: refused without reading past it.
    const char noNul[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(AudioObjectSetPropertyData(m_Device, addr(kAudioDevicePropertyChannelName, kIn, 2), 0, nullptr, 4, noNul),
              kAudioHardwareBadPropertySizeError);
    auto sets = seen(kAudioDevicePropertyChannelName);
    // Only the first of the three sets got through; the two refused ones left no trace at the
    // daemon.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].input.size(), 31u);
    EXPECT_EQ(sets[0].input.back(), 0);

    // The string form: 29 characters go as a name, 30 do not.
    for (const size_t length : {size_t(29), size_t(30)}) {
        CFStringRef name = CFStringCreateWithCString(nullptr, std::string(length, 's').c_str(), kCFStringEncodingUTF8);
        const OSStatus status = AudioObjectSetPropertyData(
            m_Device, addr(kAudioDevicePropertyChannelNameCFString, kOut, 3), 0, nullptr, sizeof name, &name);
        // The test owns the string it created and releases it once the set has returned; what was
        // sent is checked from the daemon's record.
        CFRelease(name);
        EXPECT_EQ(status, length == 29 ? 0 : kAudioHardwareBadPropertySizeError) << length;
    }
    // The string form is sent under the plain name selector, which is why the count there rises
    // from 1 to 2 and nothing is looked up under the CFString selector.
    sets = seen(kAudioDevicePropertyChannelName);
    ASSERT_EQ(sets.size(), 2u);
    std::vector<unsigned char> sent(29, 's');
    // The 29 characters travel with their NUL, 30 bytes in all, in the same format as a name set
    // from a C string.
    sent.push_back(0);
    EXPECT_EQ(sets[1].input, sent);
    EXPECT_FALSE(sets[1].isInput);
    EXPECT_EQ(sets[1].element, 3u);
}

TEST_F(HalgatePlugIn, StringsFromRepliesStopAtTheFirstNul) {
    const unsigned char reply[] = {'A', 'B', 0, 'C', 'D'};
    setAnswer(kBrevantPropertyPrefix, FakeAnswer{0, {std::begin(reply), std::end(reply)}});
    // The reply is 5 bytes long, but the text ends at the NUL in third place, so 'C' and 'D' are
    // dropped.
    EXPECT_EQ(getString(m_Device, addr(kBrevantPropertyPrefix, kOut, 0)), "AB");
    // A reply without any NUL is bounded by its size.
    setAnswer(kBrevantPropertyPrefix, FakeAnswer{0, {'X', 'Y'}});
    EXPECT_EQ(getString(m_Device, addr(kBrevantPropertyPrefix, kOut, 0)), "XY");
}

TEST_F(HalgatePlugIn, RepliesOutsideTheBufferAndErrorsAreReportedNotCopied) {
    // A pattern that no reply here contains, so that even a partial copy would be noticed.
    UInt32 value = 0xAAAAAAAA;
    // Six bytes for a 4-byte value: the call fails, and the first four are not copied either.
    setAnswer(kBrevantPropertyMonitorOutput, FakeAnswer{0, {1, 2, 3, 4, 5, 6}});
    EXPECT_EQ(getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), value),
              kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(value, 0xAAAAAAAAu);
    // Here the daemon's own status is passed through to the caller unchanged.
    setAnswer(kBrevantPropertyMonitorOutput, FakeAnswer{UInt32(kAudioHardwareIllegalOperationError), {}});
    EXPECT_EQ(getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), value),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(value, 0xAAAAAAAAu);
}

// ---- volume law ------------------------------------------------------------------------------------------

struct LawCase {
    const char* name;
    UInt32 selector;
    Float32 in;
    Float32 want;
};
class HalgateVolumeLaw : public HalgatePlugIn, public ::testing::WithParamInterface<LawCase> {};

// Both conversion selectors take their input from the caller's buffer and put the result in the
// same place, which is why v is set before what is formally a get.
TEST_P(HalgateVolumeLaw, ConvertsInThePlugIn) {
    const LawCase& c = GetParam();
    Float32 v = c.in;
    UInt32 size = sizeof v;
    ASSERT_EQ(AudioObjectGetPropertyData(m_Device, addr(c.selector, kOut, 0), 0, nullptr, &size, &v), 0);
    EXPECT_NEAR(v, c.want, 1e-5);
    // The daemon saw no request under this selector, so the conversion is done locally.
    EXPECT_TRUE(seen(c.selector).empty());
}

// The points follow scalar = 2^(dB/16): -40 dB gives 2^-2.5 = 0.1767767, and 0.25 gives 16 *
// log2(0.25) = -32 dB. The bottom is a special case: -64 dB would be 0.0625 by the formula but
// must be 0, and a scalar of 0, which has no logarithm, must give -64 dB.
INSTANTIATE_TEST_SUITE_P(
    Points, HalgateVolumeLaw,
    ::testing::Values(LawCase{"AtMinimum", kAudioDevicePropertyVolumeDecibelsToScalar, -64.0f, 0.0f},
                      LawCase{"JustAboveMinimum", kAudioDevicePropertyVolumeDecibelsToScalar, -63.9f, 0.0627713f},
                      LawCase{"Minus40", kAudioDevicePropertyVolumeDecibelsToScalar, -40.0f, 0.1767767f},
                      LawCase{"Minus6", kAudioDevicePropertyVolumeDecibelsToScalar, -6.0f, 0.7711054f},
                      LawCase{"Unity", kAudioDevicePropertyVolumeDecibelsToScalar, 0.0f, 1.0f},
                      LawCase{"ScalarZero", kAudioDevicePropertyVolumeScalarToDecibels, 0.0f, -64.0f},
                      LawCase{"Quarter", kAudioDevicePropertyVolumeScalarToDecibels, 0.25f, -32.0f},
                      LawCase{"Half", kAudioDevicePropertyVolumeScalarToDecibels, 0.5f, -16.0f},
                      LawCase{"One", kAudioDevicePropertyVolumeScalarToDecibels, 1.0f, 0.0f}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(HalgatePlugIn, OutputVolumeScalarTravelsAsDecibels) {
    // Only the decibel selector is scripted. The scalar get has to ask for it and convert -16 dB
    // to 2^-1 = 0.5.
    setAnswer(kAudioDevicePropertyVolumeDecibels, FakeAnswer{0, Bytes(-16.0f)});
    Float32 scalar = 0;
    UInt32 size = sizeof scalar;
    ASSERT_EQ(AudioObjectGetPropertyData(m_Device, addr(kAudioDevicePropertyVolumeScalar, kOut, 0), 0, nullptr, &size,
                                         &scalar),
              0);
    EXPECT_NEAR(scalar, 0.5f, 1e-5);

    const Float32 quarter = 0.25f;
    ASSERT_EQ(
        AudioObjectSetPropertyData(m_Device, addr(kAudioDevicePropertyVolumeScalar, kOut, 0), 0, nullptr, 4, &quarter),
        0);
    // Restricted to sets, because the get above was recorded under the same selector.
    auto sets = seen(kAudioDevicePropertyVolumeDecibels, kOrvaneMessageSetProperty);
    ASSERT_EQ(sets.size(), 1u);
    Float32 dB = 0;
    // The length is asserted first, as the copy below reads four bytes.
    ASSERT_EQ(sets[0].input.size(), 4u);
    std::memcpy(&dB, sets[0].input.data(), 4);
    EXPECT_NEAR(dB, -32.0f, 1e-4);
    // In the input scope the scalar goes as it is.
    const Float32 input = 0.75f;
    ASSERT_EQ(
        AudioObjectSetPropertyData(m_Device, addr(kAudioDevicePropertyVolumeScalar, kIn, 2), 0, nullptr, 4, &input), 0);
    // This single entry is the input set. The output get and set above left none, so they never
    // went out under the scalar selector.
    ASSERT_EQ(seen(kAudioDevicePropertyVolumeScalar).size(), 1u);
    EXPECT_EQ(seen(kAudioDevicePropertyVolumeScalar)[0].input, Bytes(input));
}

// ---- local answers ---------------------------------------------------------------------------------------

TEST_F(HalgatePlugIn, AnswersItsOwnPropertiesAndInformation) {
    EXPECT_EQ(getString(m_Device, addr(kAudioDevicePropertyModelUID)), "AppleUSBAudioDevice:Tesmor | Tetrel");
    EXPECT_EQ(getString(m_Device, addr(kAudioDevicePropertyConfigurationApplication)), "com.zarn.consolia");
    UInt32 size = 0;
    // 48 is the size of the outer transport record, the same size the mixer test passes when it
    // reads through it.
    EXPECT_EQ(
        AudioObjectGetPropertyDataSize(m_Device, addr(kbREvantPrivateProperty_PropertyTransport), 0, nullptr, &size),
        0);
    EXPECT_EQ(size, 48u);
    // Mute and phantom power do not report a size here; the caller gets an error status instead.
    EXPECT_EQ(AudioObjectGetPropertyDataSize(m_Device, addr(kAudioDevicePropertyMute, kOut, 2), 0, nullptr, &size),
              kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(
        AudioObjectGetPropertyDataSize(m_Device, addr(kAudioDevicePropertyPhantomPower, kOut, 1), 0, nullptr, &size),
        kAudioHardwareUnsupportedOperationError);
    // A plain private value reports its own size, so that sizing first and then reading works.
    EXPECT_EQ(AudioObjectGetPropertyDataSize(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), 0, nullptr, &size),
              0);
    EXPECT_EQ(size, 4u);
}

TEST_F(HalgatePlugIn, PropertyInfoWritesOnlyThePointersGiven) {
    // RTLD_NOLOAD gives a handle only if the module is already in the process. The function found
    // is thus the one in the instance the host loaded, where m_Device is open.
    void* module = dlopen(HALGATE_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto info = reinterpret_cast<AudioDriverPlugInDeviceGetPropertyInfoProc>(
        dlsym(module, "AudioDriverPlugInDeviceGetPropertyInfo"));
    ASSERT_NE(info, nullptr);
    UInt32 size = 0;
    Boolean writable = false;
    for (UInt32 selector : std::initializer_list<UInt32>{
             kbREvantPrivateProperty_PropertyTransport, kbREvantPrivateProperty_NonCAListenerTransport,
             kbREvantPropertyMainOutLevel, kAudioDevicePropertyMute, kAudioDevicePropertyChannelName}) {
        SCOPED_TRACE(zarn::fourccString(selector));
        EXPECT_EQ(info(m_Device, 0, false, selector, nullptr, nullptr), 0);
        // Cleared again so that no value from an earlier selector is carried over.
        writable = false;
        // Now channel 1 of the input, with the size pointer still null. Mute and the channel name
        // are unknown there, while the other three selectors answer 0.
        EXPECT_EQ(info(m_Device, 1, true, selector, nullptr, &writable),
                  selector == kAudioDevicePropertyMute || selector == kAudioDevicePropertyChannelName
                      ? kAudioHardwareUnknownPropertyError
                      : 0);
        // The opposite mix: a size pointer without a writable one. The status is left unchecked,
        // since the point is that the null pointer is not written through.
        info(m_Device, 0, false, selector, &size, nullptr);
    }
    // Gives back the reference taken by dlopen above; the host's own keeps the module loaded.
    dlclose(module);
}

// ---- output -----------------------------------------------------------------------------------------

// The plug-in runs inside audio applications: without debug printing it prints nothing of its own,
// neither when a request finds no daemon nor when its device closes.
TEST_F(HalgatePlugIn, PrintsNothingIntoTheHostApplication) {
    ::testing::internal::CaptureStdout();
    UInt32 v = 0;
    // One request with the daemon there, then one without it, then the removal of the device: all
    // three happen while stdout is captured.
    getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), v);
    m_Daemon.reset();
    EXPECT_NE(getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), v), 0);
    EXPECT_TRUE(HalHost::instance().removeDevice(m_Device));
    // Work still queued after the removal could print as well, so it is waited for before the
    // capture ends.
    ASSERT_TRUE(HalHost::instance().waitNotificationsIdle(10s));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// ---- the channel-name cache ------------------------------------------------------------------------------

TEST_F(HalgatePlugIn, ChannelNamesAreFetchedOnceAndRefreshedByANotice) {
    // Any channel may be first; the size comes from the daemon's name.
    UInt32 size = 0;
    ASSERT_EQ(
        AudioObjectGetPropertyDataSize(m_Device, addr(kAudioDevicePropertyChannelName, kIn, 5), 0, nullptr, &size), 0);
    EXPECT_EQ(size, 7u);  // "Name 5" and its NUL
    char name[32] = {};
    // The size is still 7 from the call before, so the name and its NUL must fit exactly the
    // buffer size that was reported.
    ASSERT_EQ(
        AudioObjectGetPropertyData(m_Device, addr(kAudioDevicePropertyChannelName, kIn, 5), 0, nullptr, &size, name),
        0);
    EXPECT_STREQ(name, "Name 5");
    EXPECT_EQ(getString(m_Device, addr(kAudioDevicePropertyChannelNameCFString, kIn, 5)), "Name 5");
    // The size, the C string and the CFString form were all served from a single fetch.
    EXPECT_EQ(m_NameFetches, 1);

    {
        std::lock_guard lock(m_Mutex);
        m_Names[5 | kInputKey] = std::string(40, 'x');  // longer than a name may be
    }
    // The new name is not seen until this notice tells the plug-in that channel 5 of the input has
    // changed.
    m_Daemon->sendPropertyChange(kAudioDevicePropertyChannelName, 5, true);
    // Polled, since the notice arrives on its own time and the old name may be returned until
    // then. The daemon sends 33 of the 40 characters, and the plug-in keeps 29 of those.
    ASSERT_TRUE(zarn::e2e::eventually([&] {
        char n[64] = {};
        UInt32 s = sizeof n;
        return AudioObjectGetPropertyData(m_Device, addr(kAudioDevicePropertyChannelName, kIn, 5), 0, nullptr, &s, n) ==
                   0 &&
               std::string(n) == std::string(29, 'x');
    }));
    ASSERT_EQ(
        AudioObjectGetPropertyDataSize(m_Device, addr(kAudioDevicePropertyChannelName, kIn, 5), 0, nullptr, &size), 0);
    // 29 characters and the NUL; the size follows the shortened name and not the daemon's 34
    // bytes.
    EXPECT_EQ(size, 30u);
    // The other direction is a different channel.
    EXPECT_EQ(getString(m_Device, addr(kAudioDevicePropertyChannelNameCFString, kOut, 5)), "Name 5");
    // Each fetch asks for a name's 34 bytes.
    for (const Seen& f : seen(kAudioDevicePropertyChannelName, kOrvaneMessageGetProperty)) EXPECT_EQ(f.dataSize, 34u);
}

TEST_F(HalgatePlugIn, AFailedNameFetchIsAnErrorNotAnEmptyName) {
    // No name has been read from this device yet, so nothing cached can answer in the daemon's
    // place.
    m_Daemon.reset();
    char name[32] = "untouched";
    UInt32 size = sizeof name;
    EXPECT_NE(
        AudioObjectGetPropertyData(m_Device, addr(kAudioDevicePropertyChannelName, kIn, 1), 0, nullptr, &size, name),
        0);
}

// ---- notices ------------------------------------------------------------------------------------------

TEST_F(HalgatePlugIn, DaemonNoticesReachListenersThroughTheMainQueue) {
    Recorder rec;
    // Wildcards for scope and element let the listener catch the notice wherever it is announced,
    // so the exact address can be checked afterwards.
    ASSERT_EQ(rec.listen(m_Device, addr(kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeWildcard,
                                        kAudioObjectPropertyElementWildcard)),
              0);
    UInt32 v;
    getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), v);  // the link is up
    m_Daemon->sendPropertyChange(kbREvantPropertyMainOutLevel, 0, false);
    ASSERT_TRUE(zarn::e2e::eventually([&] { return rec.count(m_Device, kbREvantPropertyMainOutLevel) == 1; }));
    const auto calls = rec.snapshot();
    // Channel 0 with the input flag false must be announced as the output scope and element 0, not
    // as the wildcards listened for.
    EXPECT_EQ(calls[0].address.mScope, kOut);
    EXPECT_EQ(calls[0].address.mElement, 0u);
}

TEST_F(HalgatePlugIn, NoticesWaitingForTheMainQueueAreDeliveredBeforeTheClientGoes) {
    Recorder rec;
    ASSERT_EQ(rec.listen(m_Device, addr(kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeWildcard,
                                        kAudioObjectPropertyElementWildcard)),
              0);
    UInt32 v;
    getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), v);  // the link is up
    // The main queue is busy while a notice arrives and the device is closed.
    std::promise<void> release;
    // Shared, because the posted task has to be copyable and a plain future is not.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> busy{false};
    // Occupies the main queue until release is set, for 10 seconds at most, so that the notice
    // below has to wait behind it.
    zarn::MainQueue::post([&busy, released] {
        busy = true;
        released.wait_for(10s);
    });
    // The notice is sent only once the task is really running; otherwise it could be delivered
    // before the queue is blocked.
    ASSERT_TRUE(zarn::e2e::eventually([&] { return busy.load(); }));
    m_Daemon->sendPropertyChange(kbREvantPropertyMainOutLevel, 0, false);
    // The notice and this answer come over the same link in order, so when the call returns the
    // notice has already reached the plug-in.
    getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), v);  // answered after the notice was sent
    // On a thread of its own, because the close may wait for the main queue, which only this test
    // thread can release.
    std::thread closing([&] { (void)HalHost::instance().removeDevice(m_Device); });
    std::this_thread::sleep_for(1s);  // the close is past its pause by now
    release.set_value();
    closing.join();
    ASSERT_TRUE(HalHost::instance().waitNotificationsIdle(10s));
    // Exactly one call: the notice was neither dropped by the close nor delivered twice.
    EXPECT_EQ(rec.count(m_Device, kbREvantPropertyMainOutLevel), 1u);
}

TEST_F(HalgatePlugIn, StreamNoticesReachTheStreamThatCarriesTheChannel) {
    const auto streams = HalHost::instance().streams(m_Device);
    // One stream for each direction is expected; the directions are read at the end instead of
    // relying on the order of the list.
    ASSERT_EQ(streams.size(), 2u);
    Recorder rec;
    for (AudioObjectID s : streams)
        ASSERT_EQ(rec.listen(s, addr(kbREvantPropertyAnalogIOType, kAudioObjectPropertyScopeWildcard,
                                     kAudioObjectPropertyElementWildcard)),
                  0);
    UInt32 v;
    getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), v);  // the link is up
    // Input channel 5 and output channel 7 each belong to one stream. The third message names
    // input channel 13, which no stream carries, and must reach no listener.
    OrvaneDriverPlugInPropertyChangeMessage input(1, kbREvantPropertyAnalogIOType, 5, true, true);
    m_Daemon->sendToClients(input);
    OrvaneDriverPlugInPropertyChangeMessage output(1, kbREvantPropertyAnalogIOType, 7, false, true);
    m_Daemon->sendToClients(output);
    OrvaneDriverPlugInPropertyChangeMessage nowhere(1, kbREvantPropertyAnalogIOType, 13, true,
                                                    true);  // no stream has it
    m_Daemon->sendToClients(nowhere);
    // Waits for the two expected calls first and then for the host to fall idle, so that a wrong
    // third one would have arrived before the count is taken.
    ASSERT_TRUE(zarn::e2e::eventually([&] { return rec.snapshot().size() >= 2; }));
    ASSERT_TRUE(HalHost::instance().waitNotificationsIdle(10s));
    const auto calls = rec.snapshot();
    ASSERT_EQ(calls.size(), 2u);
    std::map<AudioObjectID, UInt32> channelOf;
    for (const auto& c : calls) channelOf[c.object] = c.address.mElement;
    // Two different objects among two calls: each stream was told once, and neither was told of
    // both channels.
    EXPECT_EQ(channelOf.size(), 2u);
    for (AudioObjectID s : streams) {
        // 2 is not a direction. The property reads 1 for an input stream and 0 for an output
        // stream.
        UInt32 direction = 2;
        getU32(s, addr(kAudioStreamPropertyDirection), direction);
        EXPECT_EQ(channelOf[s], direction == 1 ? 5u : 7u) << "stream " << s;
    }
}

// ---- transport records and the mixer record -------------------------------------------------------------

TEST_F(HalgatePlugIn, MixerRecordIsReLaidBothWaysAndTransportGetsAskTheInnerSize) {
    std::vector<unsigned char> plugInSide(228, 0);
    // Bytes 0 to 95 hold 1 to 96 and keep their offsets on the way, so d[0] is 1 and d[95] is 96.
    for (int i = 0; i < 96; ++i) plugInSide[i] = uint8_t(i + 1);
    plugInSide[96] = 5;      // a flag: travels as 1 at daemon offset 188
    plugInSide[132] = 0x77;  // daemon offset 116
    plugInSide[225] = 9;     // a 32-bit 1 at daemon offset 112
    _bREvantData set{0, 228, plugInSide.data(), 0, nullptr};
    ASSERT_EQ(AudioObjectSetPropertyData(m_Device, addr(kbREvantPrivateProperty_MixerModelData), 0, nullptr, 32, &set),
              0);
    auto sets = seen(kbREvantPrivateProperty_MixerModelData);
    ASSERT_EQ(sets.size(), 1u);
    const auto& d = sets[0].input;
    ASSERT_EQ(d.size(), 228u);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[95], 96);
    EXPECT_EQ(d[188], 1);
    EXPECT_EQ(d[116], 0x77);
    EXPECT_EQ(d[112], 1);

    // The daemon's answer to a sub-object's get comes back in the plug-in's layout, and the
    // request asks for the value's size, not the 32-byte record's.
    setAnswer(kbREvantPrivateProperty_MixerModelData, FakeAnswer{0, d});
    std::vector<unsigned char> out(228, 0);
    // The value's buffer is described by this inner record, and the transport record below points
    // to it. That makes three sizes: 228 for the value, 32 for the inner record and 48 for the
    // outer one.
    _bREvantData inner{0, 0, nullptr, 228, out.data()};
    _OrvanePropertyTransport t{};
    t.mSubObjectID = 3;
    t.mAddress = {kbREvantPrivateProperty_MixerModelData, kAudioObjectPropertyScopeGlobal, 0};
    t.mDataSize = 32;
    t.mData = &inner;
    UInt32 size = 48;
    ASSERT_EQ(
        AudioObjectGetPropertyData(m_Device, addr(kbREvantPrivateProperty_PropertyTransport), 0, nullptr, &size, &t),
        0);
    auto gets = seen(kbREvantPrivateProperty_MixerModelData);
    // The set from above is the first entry, so the get through the transport is the second.
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[1].dataSize, 228u);
    EXPECT_EQ(gets[1].objectID, 3u);
    EXPECT_EQ(out[0], 1);
    // The flag went in as 5 and comes back as 1, and byte 225 likewise went in as 9. The round
    // trip keeps whether a flag is set, not its number.
    EXPECT_EQ(out[96], 1);
    EXPECT_EQ(out[132], 0x77);
    EXPECT_EQ(out[225], 1);
}

// ---- one client per unit, entered under every related device -----------------------------------------------

// The entry points as the module exports them, for calls the host would not make itself.
struct EntryPoints {
    EntryPoints() {
        // With RTLD_NOLOAD the module must already be loaded by the host. Otherwise the pointers
        // stay null, so a test has to check the ones it uses before calling them.
        module = dlopen(HALGATE_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
        if (!module) return;
        open = reinterpret_cast<AudioDriverPlugInOpenProc>(dlsym(module, "AudioDriverPlugInOpen"));
        close = reinterpret_cast<AudioDriverPlugInCloseProc>(dlsym(module, "AudioDriverPlugInClose"));
        get = reinterpret_cast<AudioDriverPlugInDeviceGetPropertyProc>(dlsym(module, "AudioDriverPlugInDeviceGetProperty"));
    }
    ~EntryPoints() {
        if (module) dlclose(module);
    }
    // Calls the module directly for channel 0 of the output, so the host's own knowledge of the
    // device plays no part in the result.
    OSStatus getU32(AudioDeviceID device, UInt32 selector, UInt32& value) const {
        UInt32 size = sizeof value;
        return get(device, 0, false, selector, &size, &value);
    }
    void* module = nullptr;
    AudioDriverPlugInOpenProc open = nullptr;
    AudioDriverPlugInCloseProc close = nullptr;
    AudioDriverPlugInDeviceGetPropertyProc get = nullptr;
};

TEST_F(HalgatePlugIn, ARelatedGroupSharesOneClientUntilItsClose) {
    EntryPoints plugIn;
    ASSERT_TRUE(plugIn.open && plugIn.close && plugIn.get);
    // Three devices of one unit, published without the plug-in: this test opens and closes it.
    const std::string engine = "AppleUSBAudioEngine:Zarn:Tetrel:RELATED:1";
    DeviceSpec first = simpleDevice("Related A");
    first.engineUniqueID = engine;
    const AudioObjectID a = HalHost::instance().addDevice(first);
    DeviceSpec other = simpleDevice("Related B");
    // Relates the device to the first one. The same spec is used again for the third, so B and C
    // both belong to A.
    other.relatedTo = a;
    const AudioObjectID b = HalHost::instance().addDevice(other);
    other.name = "Related C";
    const AudioObjectID c = HalHost::instance().addDevice(other);
    // Counts only this unit's engine; the fixture's device has registered with the same daemon.
    auto registrations = [&] {
        std::lock_guard lock(m_Mutex);
        return std::count_if(m_Registrations.begin(), m_Registrations.end(),
                             [&](const auto& r) { return r.first == engine; });
    };

    AudioDriverPlugInHostInfo info{};
    // Opened through the last of the three, which has no engine ID in its own spec. The client
    // must still be registered under the unit's engine and serve all three devices.
    info.mDeviceID = c;
    info.mIOAudioEngine = HalHost::instance().engineEntry(c);
    ASSERT_EQ(plugIn.open(&info), 0);
    EXPECT_EQ(registrations(), 1);
    // Opening another device of the served unit makes no second client.
    info.mDeviceID = a;
    ASSERT_EQ(plugIn.open(&info), 0);
    EXPECT_EQ(registrations(), 1);

    setAnswer(kBrevantPropertyMonitorOutput, FakeAnswer{0, Bytes(UInt32(5))});
    for (AudioObjectID device : {a, b, c}) {
        UInt32 v = 0;
        EXPECT_EQ(plugIn.getU32(device, kBrevantPropertyMonitorOutput, v), 0) << device;
        EXPECT_EQ(v, 5u);
    }
    for (const Seen& s : seen(kBrevantPropertyMonitorOutput)) EXPECT_EQ(s.device, kControllerID);

    // Closing one of them while the others are in use: the client leaves every entry and goes
    // only once no call holds it.
    m_Delay = 5ms;
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    // The threads use A and C while B is closed, so the close comes through an ID that none of
    // them is using.
    for (AudioObjectID device : {a, c, a, c})
        threads.emplace_back([&, device] {
            while (!stop) {
                UInt32 v;
                plugIn.getU32(device, kBrevantPropertyMonitorOutput, v);
                ++calls;
            }
        });
    ASSERT_TRUE(zarn::e2e::eventually([&] { return calls > 8; }));
    EXPECT_EQ(plugIn.close(b), 0);
    // As soon as the close returns, all three IDs have lost the client, not just the one that was
    // closed.
    for (AudioObjectID device : {a, b, c}) {
        UInt32 v = 0;
        EXPECT_EQ(plugIn.getU32(device, kBrevantPropertyMonitorOutput, v), OSStatus(kAudioHardwareUnspecifiedError))
            << device;
    }
    stop = true;
    // Joined while the daemon and the entry points still exist, as the threads use both until they
    // stop.
    for (auto& t : threads) t.join();
    // The other IDs have nothing left to close; a device never opened closes with 0 too.
    EXPECT_EQ(plugIn.close(a), 0);
    EXPECT_EQ(plugIn.close(0xDEAD), 0);
}

// A call that outlasts the close keeps the client until it returns; then the client goes (its
// link closes) instead of being kept for ever, and the close itself does not wait for the call.
TEST_F(HalgatePlugIn, ACloseUnderALongCallFreesTheClientWhenTheCallReturns) {
    EntryPoints plugIn;
    ASSERT_TRUE(plugIn.close);
    size_t registrations = 0;
    ASSERT_NO_FATAL_FAILURE(holdRegistrationsAfterOneCall(&registrations));
    // The next call reconnects and stays inside the client while its registration is held.
    m_Daemon->dropClients();
    // A call made before the plug-in has seen the drop fails on the old link without
    // reconnecting; the caller asks again until one call is inside the held registration.
    std::atomic<bool> registering{false};
    // A registration is logged before its answer is held, so a higher count means that one is
    // waiting at the daemon right now.
    auto reconnected = [&] {
        std::lock_guard lock(m_Mutex);
        return m_Registrations.size() > registrations;
    };
    std::thread caller([&] {
        // The deadline ends the loop if no registration ever comes, so that the join on the
        // failure path cannot hang.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!registering && std::chrono::steady_clock::now() < deadline) {
            UInt32 value = 0;
            (void)getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), value);
            // Calls that fail on the old link return quickly; the pause keeps them from spinning
            // until the drop is noticed.
            if (!reconnected()) std::this_thread::sleep_for(10ms);
        }
    });
    // Also tells the caller to stop: once the held call returns, it must not start another one
    // against the closed device.
    registering = zarn::e2e::eventually(reconnected, 10000ms);
    if (!registering) {
        // The thread has to be joined before FAIL leaves the function, since destroying a joinable
        // std::thread ends the process.
        caller.join();
        FAIL() << "the plug-in never registered anew";
    }

    std::atomic<bool> closed{false};
    // On its own thread, so that a close that waits for the call shows up as a failed expectation
    // and not as a test that hangs.
    std::thread closer([&] {
        EXPECT_EQ(plugIn.close(m_Device), 0);
        closed = true;
    });
    // Five seconds is well within the 15 for which the daemon holds the registration, so a close
    // that returns in time has not waited for the call.
    EXPECT_TRUE(zarn::e2e::eventually([&] { return closed.load(); }, 5000ms));
    EXPECT_EQ(m_Daemon->connectedClients(), 1);  // still held by the call
    // Lets the held call finish. The last use of the client ends with it, and the connection count
    // below must then fall to 0.
    releaseRegistrations();
    caller.join();
    closer.join();
    EXPECT_TRUE(zarn::e2e::eventually([&] { return m_Daemon->connectedClients() == 0; }, 10000ms));
}

// ---- the link or the device going away under requests ----------------------------------------------------

// Requests on several threads while something is torn down: every call returns a status, the
// process survives, and no call touches a freed client or connection (sanitizers check that).
void Hammer(AudioObjectID device, std::atomic<bool>& stop, std::atomic<int>& calls) {
    while (!stop) {
        UInt32 v = 0;
        _bREvantData get{0, 0, nullptr, 4, &v};
        UInt32 size = 32;
        (void)AudioObjectGetPropertyData(device, addr(kbREvantPropertyMicGain, kIn, 1), 0, nullptr, &size,
                                         &get);  // racing the close
        // Failed calls count too, so a test can wait for progress even while no request succeeds.
        ++calls;
    }
}

// A restarted daemon may give the unit another controller ID (and the old one to another unit):
// the request that makes the plug-in register anew must already carry the new one.
TEST_F(HalgatePlugIn, TheRequestThatReconnectsCarriesTheNewControllerID) {
    UInt32 level = 12;
    _bREvantData set{0, 4, &level, 0, nullptr};
    // Makes the plug-in use the first controller ID, 7, before the daemon is replaced.
    ASSERT_EQ(AudioObjectSetPropertyData(m_Device, addr(kbREvantPropertyMainOutLevel, kOut, 0), 0, nullptr, 32, &set),
              0);
    m_Daemon.reset();
    {
        std::lock_guard lock(m_Mutex);
        // Cleared while no daemon runs, so that each entry from here on belongs to the new daemon,
        // which hands out 8.
        m_Seen.clear();
        m_ControllerID = kControllerID + 1;
    }
    startDaemon();
    // Sets may fail until the plug-in notices the lost link and connects again. Those are of no
    // interest; the first one the new daemon sees is.
    ASSERT_TRUE(zarn::e2e::eventually(
        [&] {
            return AudioObjectSetPropertyData(m_Device, addr(kbREvantPropertyMainOutLevel, kOut, 0), 0, nullptr, 32,
                                              &set) == 0;
        },
        10000ms));
    std::lock_guard lock(m_Mutex);
    ASSERT_FALSE(m_Seen.empty());
    EXPECT_EQ(m_Seen.front().selector, kbREvantPropertyMainOutLevel);
    // Not only the successful request is checked: nothing sent to the new daemon may still carry
    // 7.
    for (const Seen& s : m_Seen) EXPECT_EQ(s.device, kControllerID + 1) << zarn::fourccString(s.selector);
}

TEST_F(HalgatePlugIn, LinkDroppedUnderRequestsReconnectsAndRegistersAgain) {
    // With 20 ms for each answer, the four threads nearly always have requests open when the link
    // is cut.
    m_Delay = 20ms;
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back(Hammer, m_Device, std::ref(stop), std::ref(calls));
    ASSERT_TRUE(zarn::e2e::eventually([&] { return calls > 8; }));
    m_Daemon->dropClients();
    const int before = calls;
    // Eight more calls returning, with whatever status, shows that the drop left no thread stuck
    // waiting for an answer.
    ASSERT_TRUE(zarn::e2e::eventually([&] { return calls > before + 8; }, 10000ms));
    stop = true;
    for (auto& t : threads) t.join();
    // Reset only after the threads are joined. The check below is about a correct value over the
    // new link, not about timing.
    m_Delay = 0ms;
    setAnswer(kbREvantPropertyMicGain, FakeAnswer{0, Bytes(UInt32(12))});
    ASSERT_TRUE(zarn::e2e::eventually([&] {
        UInt32 v = 0;
        _bREvantData get{0, 0, nullptr, 4, &v};
        UInt32 size = 32;
        return AudioObjectGetPropertyData(m_Device, addr(kbREvantPropertyMicGain, kIn, 1), 0, nullptr, &size, &get) ==
                   0 &&
               v == 12;
    }, 10000ms));
    std::lock_guard lock(m_Mutex);
    // The one from the open and at least one after the drop; further reconnections would be no
    // error here.
    EXPECT_GE(m_Registrations.size(), 2u);
}

TEST_F(HalgatePlugIn, ARegistrationInProgressDoesNotStallOtherCallers) {
    size_t registrations = 0;
    ASSERT_NO_FATAL_FAILURE(holdRegistrationsAfterOneCall(&registrations));
    m_Daemon->dropClients();
    // One caller reconnects and waits for its registration's answer...
    std::atomic<bool> served{false};
    // Repeats its call because the first ones may fail on the old link. The one that reconnects
    // then stays inside until the registration is answered.
    std::thread reconnecting([&] {
        zarn::e2e::eventually([&] {
            UInt32 value = 0;
            return getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), value) == 0;
        }, 20000ms);
        served = true;
    });
    // From here on a registration is known to be held at the daemon, so the next call meets it in
    // progress.
    ASSERT_TRUE(zarn::e2e::eventually([&] {
        std::lock_guard lock(m_Mutex);
        return m_Registrations.size() > registrations;
    }, 10000ms));
    // ...while another is answered with a status instead of queueing behind it.
    UInt32 v = 0;
    // The caller gets an error at once; if it waited for the held registration it would return 0
    // with the value instead.
    EXPECT_EQ(getU32(m_Device, addr(kBrevantPropertyMonitorOutput, kOut, 0), v),
              OSStatus(kAudioHardwareUnspecifiedError));
    // Confirms that the other caller was still waiting, so the status above was indeed given
    // during the registration.
    EXPECT_FALSE(served);
    releaseRegistrations();
    reconnecting.join();
    EXPECT_TRUE(served);
    // The held registration was the one that went through: it was not given up and repeated.
    std::lock_guard lock(m_Mutex);
    // Exactly one more than before the drop: the refused caller did not start a registration of
    // its own either.
    EXPECT_EQ(m_Registrations.size(), registrations + 1);
}

TEST_F(HalgatePlugIn, DeviceClosedUnderRequestsAndNotices) {
    m_Delay = 20ms;
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back(Hammer, m_Device, std::ref(stop), std::ref(calls));
    // Notices run alongside the requests, so the close meets traffic in both directions.
    std::thread notices([&] {
        while (!stop) {
            m_Daemon->sendPropertyChange(kbREvantPropertyMainOutLevel, 0, false);
            std::this_thread::sleep_for(2ms);
        }
    });
    ASSERT_TRUE(zarn::e2e::eventually([&] { return calls > 8; }));
    // The device goes while the four threads are still calling; they run on afterwards and must
    // simply be given error statuses.
    ASSERT_TRUE(HalHost::instance().removeDevice(m_Device));
    // Calls after the close find no client.
    UInt32 v = 0;
    _bREvantData get{0, 0, nullptr, 4, &v};
    UInt32 size = 32;
    EXPECT_NE(AudioObjectGetPropertyData(m_Device, addr(kbREvantPropertyMicGain, kIn, 1), 0, nullptr, &size, &get), 0);
    stop = true;
    for (auto& t : threads) t.join();
    // The thread uses m_Daemon, so it has to end before TearDown destroys the daemon.
    notices.join();
}

}  // namespace
