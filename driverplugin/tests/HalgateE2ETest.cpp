// The main road end to end: unitsim and hubrunner as processes; in this process the audio
// hardware layer finds the unit on the same bus and loads halgate.so, and the test talks only
// through libclientry.so's exports.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/OVAudio.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/hal/HalHost.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/E2E.h"

namespace {

using namespace std::chrono_literals;
using zarn::e2e::eventually;
using zarn::e2e::Process;
using zarn::e2e::SpawnOptions;

constexpr UInt32 kIn = kAudioObjectPropertyScopeInput;
constexpr UInt32 kOut = kAudioObjectPropertyScopeOutput;
// The wildcards serve for registering listeners, so that a change in any scope or element matches.
// Gets and sets in the tests name a definite address.
constexpr UInt32 kAnyScope = kAudioObjectPropertyScopeWildcard;
constexpr UInt32 kAnyElement = kAudioObjectPropertyElementWildcard;
constexpr OSStatus kBadSize = kAudioHardwareBadPropertySizeError;

// Defaults to element 0 of the output scope, where the main level, mute and dim properties are
// addressed. Input properties must pass their scope and channel.
AudioObjectPropertyAddress At(UInt32 selector, UInt32 scope = kOut, UInt32 element = 0) {
    return {selector, scope, element};
}

// The type of the value decides the byte count sent, so callers cast on purpose: UInt32(20) sends
// 4 bytes, while UInt64(20) sends 8 and is refused for the main level.
template <typename T>
OSStatus Set(UInt64 device, const AudioObjectPropertyAddress& a, T value) {
    return OVAudioObjectSetPropertyData(device, &a, 0, nullptr, sizeof value, &value);
}
// The pointed-to type gives the size, and an array works too: a pointer to UInt64[2] asks for 16
// bytes. The value also travels inward for conversions such as decibels to scalar.
template <typename T>
OSStatus Get(UInt64 device, const AudioObjectPropertyAddress& a, T* value) {
    UInt32 size = sizeof *value;
    return OVAudioObjectGetPropertyData(device, &a, 0, nullptr, &size, value);
}
// Asks for the size first and then for the text. A failure in either step gives an empty string,
// and the status, if wanted, tells it from an empty name.
std::string GetName(UInt64 device, UInt32 scope, UInt32 channel, OSStatus* status = nullptr) {
    const AudioObjectPropertyAddress a = At(kAudioDevicePropertyChannelName, scope, channel);
    UInt32 size = 0;
    OSStatus s = OVAudioObjectGetPropertyDataSize(device, &a, 0, nullptr, &size);
    char text[64] = {};
    if (s == 0) {
        // Clips the reported size to the local array, so a longer name cannot be written past its
        // end.
        if (size > sizeof text) size = sizeof text;
        s = OVAudioObjectGetPropertyData(device, &a, 0, nullptr, &size, text);
    }
    if (status) *status = s;
    return s == 0 ? text : "";
}

// Records the listener calls of one device with the value of the property read at that time.
struct Heard {
    // Keeps the address as delivered and the thread it came on. The property's value is not
    // stored, so tests read it separately.
    struct Call {
        UInt32 selector;
        UInt32 scope;
        UInt32 element;
        pthread_t thread;
    };
    // The data pointer is the Heard given at registration, which must therefore outlive the
    // registration. One call can carry several addresses, and each becomes its own entry.
    static OSStatus proc(UInt64, UInt32 count, const AudioObjectPropertyAddress* a, void* data) {
        auto* self = static_cast<Heard*>(data);
        std::lock_guard lock(self->mutex);
        for (UInt32 i = 0; i < count; ++i) self->calls.push_back({a[i].mSelector, a[i].mScope, a[i].mElement, pthread_self()});
        return 0;
    }
    // Takes the lock because the listener may be appending from another thread while the test
    // polls.
    size_t count(UInt32 selector) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const Call& c : calls) n += c.selector == selector;
        return n;
    }
    // Returns a copy, so the caller can walk the calls without holding the lock against the
    // listener.
    std::vector<Call> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<Call> calls;
};

class HalgateE2E : public ::testing::Test {
public:
    // One simulated unit, one daemon and one audio layer for the whole program: the process's
    // bus is chosen once.
    static void SetUpTestSuite() {
        // HalgateProperties derives from this fixture, so the test framework calls this once for
        // each of the two suites. The second call finds the root set and keeps the running
        // processes.
        if (s_Root) return;
        s_Root = new zarn::e2e::TempRoot();
        ::setenv("ZARN_ROOT", s_Root->path().c_str(), 1);
        ::setenv("ZARN_USB", ("sim:" + simSocket()).c_str(), 1);
        ::setenv("ZARN_BUNDLE_ID", "com.zarn.examples", 1);
        ::setenv("ZARN_HALGATE", HALGATE_PLUGIN, 1);
        // The simulator must be listening before the daemon starts, as the daemon is pointed at
        // its socket. Discovery in this process comes last, when both are up.
        SpawnOptions o;
        o.args = {"--socket", simSocket()};
        o.logDir = s_Root->at("logs");
        // The raw pointer now owns the process; Finish stops and deletes it.
        s_Sim = Process::spawn(zarn::e2e::findExecutable("unitsim"), o).release();
        ASSERT_TRUE(s_Sim->waitForSocket(simSocket())) << s_Sim->stderrText();
        startDaemon();
        // The main run loop blocks its thread, and the test thread has to go on with the tests, so
        // the loop gets a thread of its own. Its id is kept so that a test can show listeners run
        // elsewhere.
        s_MainQueue = new std::thread([] {
            s_MainThread = pthread_self();
            zarn::RunLoop::main().run();
        });
        zarn::hal::HalHost::instance().startUsbDiscovery();
    }
    static void Finish() {
        // With a filter that runs no test of this fixture nothing was started, and there is
        // nothing to take down.
        if (!s_Root) return;
        // Taken down in the reverse order: discovery, then the run loop, then the daemon, and the
        // simulator last, so that the daemon still has its unit while it stops.
        zarn::hal::HalHost::instance().stopUsbDiscovery();
        zarn::RunLoop::main().stop();
        s_MainQueue->join();
        delete s_MainQueue;
        stopDaemon();
        // The exit code and the sanitizer's report are checked here because this is the first time
        // the simulator process ends. An error in it during any test shows up at this point.
        EXPECT_EQ(s_Sim->stop(), 0);
        EXPECT_FALSE(s_Sim->sanitizerReported()) << s_Sim->stderrText();
        delete s_Sim;
        delete s_Root;
        s_Root = nullptr;
    }

protected:
    void SetUp() override {
        // Looked up afresh for every test, since the unit can come back under another id after it
        // was unplugged.
        m_Device = findUnit();
        ASSERT_NE(m_Device, 0u) << "no unit published";
        EXPECT_TRUE(zarn::hal::HalHost::instance().plugInOpen(AudioObjectID(m_Device)));
        // The daemon has read the unit once it answers a value.
        ASSERT_TRUE(eventually([&] {
            UInt32 v;
            return Get(m_Device, At(kbREvantPropertyMainOutLevel), &v) == 0;
        }, 15000ms));
    }

    static std::string simSocket() { return s_Root->at("unitsim.sock"); }
    // Called at the start and again by the restart tests. The root and the bus address stay the
    // same, so a new daemon serves the same simulated unit on the same socket path, while the
    // counter gives every start its own log directory.
    static void startDaemon() {
        SpawnOptions o;
        o.env["ZARN_ROOT"] = s_Root->path();
        o.env["ZARN_USB"] = "sim:" + simSocket();
        o.logDir = s_Root->at("logs/hubrunner" + std::to_string(++s_Starts));
        s_Daemon = Process::spawn(zarn::e2e::findExecutable("hubrunner"), o).release();
        ASSERT_TRUE(s_Daemon->waitForSocket(zarn::e2e::daemonSocketPath(s_Root->path()))) << s_Daemon->stderrText();
    }
    static void stopDaemon() {
        // A test that has killed and deleted the daemon itself leaves the pointer null, and
        // stopping is then a no-op.
        if (!s_Daemon) return;
        // Expects a clean exit with code 0, so this does not suit a daemon that was killed by a
        // signal.
        EXPECT_EQ(s_Daemon->stop(), 0);
        EXPECT_FALSE(s_Daemon->sanitizerReported()) << s_Daemon->stderrText();
        delete s_Daemon;
        // Cleared so that a later stop does not touch the deleted process.
        s_Daemon = nullptr;
    }

    // One unitsim command; its output.
    static std::string sim(const std::vector<std::string>& command) {
        // Runs unitsim a second time as a short-lived client: with a command after the socket it
        // talks to the running simulator instead of being one.
        SpawnOptions o;
        o.args = {"--socket", simSocket()};
        o.args.insert(o.args.end(), command.begin(), command.end());
        o.logDir = s_Root->at("logs/cmd" + std::to_string(++s_Commands));
        auto p = Process::spawn(zarn::e2e::findExecutable("unitsim"), o);
        const auto status = p->waitExit(10s);
        // Failure is recorded without ending the test, so the caller still gets whatever was
        // printed.
        EXPECT_TRUE(status && *status == 0) << command[0] << ": " << p->stderrText();
        return p->stdoutText();
    }
    // The host's vendor writes since the last clear ("40 ..." lines, without the sequence number).
    static std::vector<std::string> vendorWrites() {
        std::vector<std::string> lines;
        const std::string text = sim({"log"});
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // The last line may lack a newline; it then runs to the end of the text.
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const size_t space = line.find(' ');
            // The first field is the sequence number, and the text after the first space must
            // begin with \"40 \". A line \"17 40 51 0000 0000 1 21\" is kept as \"40 51 0000 0000
            // 1 21\", which lets tests compare without knowing the number.
            if (space != std::string::npos && line.compare(space + 1, 3, "40 ") == 0) lines.push_back(line.substr(space + 1));
        }
        return lines;
    }

    // Polls for up to 20 seconds, since discovery runs on its own, and returns 0 if no unit
    // appears. Object 1 is the system object, whose device list is read.
    static UInt64 findUnit() {
        UInt64 found = 0;
        eventually([&] {
            const AudioObjectPropertyAddress devs = At(kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal);
            UInt32 size = 0;
            // Device ids are 8 bytes here, so fewer bytes than that means the list is still empty.
            if (OVAudioObjectGetPropertyDataSize(1, &devs, 0, nullptr, &size) != 0 || size < 8) return false;
            std::vector<UInt64> ids(size / 8);
            if (OVAudioObjectGetPropertyData(1, &devs, 0, nullptr, &size, ids.data()) != 0) return false;
            for (UInt64 id : ids) {
                UInt32 v;
                // A device counts as the unit if it answers the private main-level property, which
                // also passes over devices of other kinds and ones not ready yet.
                if (id && Get(id, At(kbREvantPropertyMainOutLevel), &v) == 0) {
                    found = id;
                    return true;
                }
            }
            return false;
        }, 20000ms);
        return found;
    }

    static inline zarn::e2e::TempRoot* s_Root = nullptr;
    static inline Process* s_Sim = nullptr;
    static inline Process* s_Daemon = nullptr;
    static inline std::thread* s_MainQueue = nullptr;
    static inline pthread_t s_MainThread{};
    static inline int s_Commands = 0;
    static inline int s_Starts = 0;
    UInt64 m_Device = 0;
};

// Runs after all suites. A suite-level teardown would end the shared processes after the first
// suite and leave the second without them.
struct Finisher : ::testing::Environment {
    void TearDown() override { HalgateE2E::Finish(); }
};
// The pointer is there for its initializer, which registers the environment before the tests are
// run. The framework takes ownership of the object.
const auto* const kFinisher = ::testing::AddGlobalTestEnvironment(new Finisher);

// ---- private properties set and read back, with the vendor request at the unit --------------------------

struct PropertyCase {
    const char* name;
    UInt32 selector;
    UInt32 scope;
    UInt32 element;
    double value;  // sent as UInt32, or as Float64 when isFloat
    bool isFloat;
    // Compared as a prefix of the log line, so further fields after it do not matter.
    const char* request;  // the vendor write's request and value fields as the unit logs them
};

// Makes the framework print a case by its name in failure messages instead of dumping the struct's
// bytes.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }

class HalgateProperties : public HalgateE2E, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(HalgateProperties, SetReachesTheUnitAndReadsBack) {
    const PropertyCase& c = GetParam();
    const AudioObjectPropertyAddress a = At(c.selector, c.scope, c.element);
    // From another value, so that the set changes something (an equal value is not sent on).
    if (c.isFloat) Set(m_Device, a, Float64(c.value == 0 ? 1 : 0));
    else Set(m_Device, a, UInt32(c.value == 0 ? 1 : 0));
    // Clears the log after the preparatory set, so that its write cannot be mistaken for the one
    // under test.
    sim({"log", "clear"});
    if (c.isFloat) {
        ASSERT_EQ(Set(m_Device, a, Float64(c.value)), 0);
        // Starts at a value no case uses, so a get that reports success without writing anything
        // fails the comparison.
        Float64 back = 1e9;
        ASSERT_EQ(Get(m_Device, a, &back), 0);
        EXPECT_NEAR(back, c.value, 1e-9);
    } else {
        ASSERT_EQ(Set(m_Device, a, UInt32(c.value)), 0);
        UInt32 back = 0xFFFFFFFF;
        ASSERT_EQ(Get(m_Device, a, &back), 0);
        EXPECT_EQ(back, UInt32(c.value));
    }
    const auto writes = vendorWrites();
    bool found = false;
    std::string all;
    for (const std::string& w : writes) {
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // prefix test. Other writes caused by the same set are allowed.
        found = found || w.rfind(c.request, 0) == 0;
        all += w + "\n";
    }
    // Lists all writes seen, so a failure shows what was sent instead.
    EXPECT_TRUE(found) << "no write \"" << c.request << "...\" in:\n" << all;
}

// Values in the request are hexadecimal: level 33 is expected as 21, gain 30 as 1e. Input 2
// appears as index 0001, one below the element. The input type is also one lower at the unit, 4
// becoming 03, and the Float64 cases are converted: a fader at -6.0 is expected as 2a, a pan of
// 0.5 as 60.
INSTANTIATE_TEST_SUITE_P(
    Unit, HalgateProperties,
    ::testing::Values(PropertyCase{"InputTypeInst", kbREvantPropertyAnalogIOType, kIn, 2, 4, false,
                                   "40 22 0000 0001 1 03"},
                      PropertyCase{"MicGain", kbREvantPropertyMicGain, kIn, 1, 30, false, "40 52 0000 0000 1 1e"},
                      PropertyCase{"Phantom", kbREvantPropertyPhantom, kIn, 1, 1, false, "40 21 0000 0000 1 01"},
                      PropertyCase{"MainLevel", kbREvantPropertyMainOutLevel, kOut, 0, 33, false,
                                   "40 51 0000 0000 1 21"},
                      PropertyCase{"HeadphoneLevel", kbREvantPropertyHeadPhone1Level, kOut, 0, 12, false,
                                   "40 51 0000 0001 1 0c"},
                      PropertyCase{"MainMute", kbREvantPropertyMainOutMute, kOut, 0, 1, false, "40 53 0000 0000 1 01"},
                      PropertyCase{"MainDim", kbREvantPropertyMainOutDim, kOut, 0, 1, false, "40 64 0000 0000 1 01"},
                      PropertyCase{"MixerFader", kBrevantPropertyMixerLevel, kIn, 2, -6.0, true,
                                   "40 76 0000 0001 1 2a"},
                      PropertyCase{"MixerPan", kBrevantPropertyMixerPan, kIn, 2, 0.5, true, "40 77 0000 0001 1 60"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(HalgateE2E, RoutingAndLabelsTravelAsTheirOwnRecords) {
    // Output 1 fed from playback channel 3: the source comes back as playback pair 1, routed.
    const UInt32 route[4] = {0, 0, 3, 0};
    // The cast binds the temporary address to a const reference so that its address can be taken.
    // The temporary lives until the end of the whole expression, which covers the call.
    ASSERT_EQ(
        OVAudioObjectSetPropertyData(m_Device, &(const AudioObjectPropertyAddress&)At(kBrevantPropertyRouting, kOut, 1),
                                     0, nullptr, sizeof route, route),
        0);
    UInt64 back[2] = {};
    ASSERT_EQ(Get(m_Device, At(kBrevantPropertyRouting, kOut, 1), &back), 0);
    // The expected word is 0x100003: the 3 written in the third field of the route, with bit 20
    // set beside it.
    EXPECT_EQ(back[1], 3u | 0x100000u);

    CFStringRef label = CFStringCreateWithCString(nullptr, "Vox", kCFStringEncodingUTF8);
    // What is passed is the string reference itself, so the size is that of a pointer. The caller
    // keeps its own reference and releases it after the set.
    ASSERT_EQ(Set(m_Device, At(kBrevantPropertyChannelLabel, kIn, 1), label), 0);
    CFRelease(label);
    CFStringRef read = nullptr;
    ASSERT_EQ(Get(m_Device, At(kBrevantPropertyChannelLabel, kIn, 1), &read), 0);
    ASSERT_NE(read, nullptr);
    char text[32] = {};
    CFStringGetCString(read, text, sizeof text, kCFStringEncodingUTF8);
    // The string from a get belongs to the caller, who must release it.
    CFRelease(read);
    EXPECT_STREQ(text, "Vox");
}

TEST_F(HalgateE2E, OptionNamesTravelAsValueTranslations) {
    struct Case {
        UInt32 option;
        OSStatus status;
        const char* name;
    };
    // Input type options of input 1: 2 mic, 4 instrument; 9 is no option.
    for (const Case& c : {Case{2, 0, "Mic"}, Case{4, 0, "Inst"}, Case{9, OSStatus(kAudioHardwareIllegalOperationError),
                                                                      nullptr}}) {
        SCOPED_TRACE(c.option);
        UInt32 option = c.option;
        CFStringRef name = nullptr;
        // The struct holds pointers to the option and to the name, so the name arrives in the
        // local variable while the property's own data size remains that of the struct.
        AudioValueTranslation t{&option, sizeof option, &name, sizeof name};
        const AudioObjectPropertyAddress a = At(kBrevantPropertyAnalogIOTypeNameForID, kIn, 1);
        UInt32 size = sizeof t;
        ASSERT_EQ(OVAudioObjectGetPropertyData(m_Device, &a, 0, nullptr, &size, &t), c.status);
        if (!c.name) {
            // A refused option must leave the output alone, or a caller would release a reference
            // it was never given.
            EXPECT_EQ(name, nullptr);
            continue;
        }
        ASSERT_NE(name, nullptr);
        char text[32] = {};
        CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8);
        CFRelease(name);
        EXPECT_STREQ(text, c.name);
    }
}

TEST_F(HalgateE2E, WrongSizesAreRefusedBeforeTheUnitIsTouched) {
    // Emptied first, so that the check at the end sees just what these four sets might have
    // caused.
    sim({"log", "clear"});
    // Every set here has a size that does not fit: 8 bytes for a UInt32 level, 4 for the Float64
    // mixer level, 2 for the mute, and a name of 41 bytes with its terminator.
    EXPECT_EQ(Set(m_Device, At(kbREvantPropertyMainOutLevel), UInt64(20)), kBadSize);
    EXPECT_EQ(Set(m_Device, At(kBrevantPropertyMixerLevel, kIn, 1), UInt32(1)), kBadSize);
    EXPECT_EQ(Set(m_Device, At(kAudioDevicePropertyMute), UInt16(1)), kBadSize);
    const std::string longName(40, 'n');
    EXPECT_EQ(OVAudioObjectSetPropertyData(
                  m_Device, &(const AudioObjectPropertyAddress&)At(kAudioDevicePropertyChannelName, kIn, 1), 0, nullptr,
                  UInt32(longName.size() + 1), longName.c_str()),
              kBadSize);
    // The error status alone would not show that the refusal came early; an empty write log does.
    EXPECT_TRUE(vendorWrites().empty());
}

TEST_F(HalgateE2E, VolumeScalarFollowsTheVolumeLaw) {
    // The variable is both input and output: it carries decibels in and the scalar back.
    Float32 v = -16.0f;
    ASSERT_EQ(Get(m_Device, At(kAudioDevicePropertyVolumeDecibelsToScalar), &v), 0);
    // The law is the amplitude raised to 1/2.6575. For -16 dB the amplitude is 10^-0.8, about
    // 0.158, and the result is 0.5, so each further 16 dB halves the scalar.
    EXPECT_NEAR(v, std::pow(std::pow(10.0, -16.0 / 20.0), 1.0 / 2.6575424759098896), 1e-5);
    // The monitored output's level as a scalar: attenuation 16 dB reads as -16 dB, scalar 0.5.
    ASSERT_EQ(Set(m_Device, At(kBrevantPropertyMonitorOutput), UInt32(1)), 0);  // headphones monitored
    ASSERT_EQ(Set(m_Device, At(kbREvantPropertyHeadPhone1Level), UInt32(16)), 0);
    Float32 scalar = 0;
    ASSERT_EQ(Get(m_Device, At(kAudioDevicePropertyVolumeScalar), &scalar), 0);
    EXPECT_NEAR(scalar, 0.5f, 1e-4);
    // The way back through the law: 0.25 is two halvings, hence 32 dB of attenuation. The f suffix
    // matters, because a double would be sent as 8 bytes.
    ASSERT_EQ(Set(m_Device, At(kAudioDevicePropertyVolumeScalar), 0.25f), 0);
    UInt32 attenuation = 0;
    ASSERT_EQ(Get(m_Device, At(kbREvantPropertyHeadPhone1Level), &attenuation), 0);
    EXPECT_EQ(attenuation, 32u);
}

// ---- changes reach listeners ---------------------------------------------------------------------

TEST_F(HalgateE2E, FrontPanelActionReachesAListenerOnTheNotificationThread) {
    Heard heard;
    const AudioObjectPropertyAddress any = At(kbREvantPropertyMainOutLevel, kAnyScope, kAnyElement);
    ASSERT_EQ(OVAudioObjectAddPropertyListener(m_Device, &any, Heard::proc, &heard), 0);
    // Turns the knob at the simulated unit, so the change starts outside this process and has to
    // come up through the daemon.
    sim({"knob", "main", "27"});
    EXPECT_TRUE(eventually([&] { return heard.count(kbREvantPropertyMainOutLevel) >= 1; }, 10000ms));
    ASSERT_EQ(OVAudioObjectRemovePropertyListener(m_Device, &any, Heard::proc, &heard), 0);
    UInt32 level = 0;
    ASSERT_EQ(Get(m_Device, At(kbREvantPropertyMainOutLevel), &level), 0);
    EXPECT_EQ(level, 27u);
    for (const auto& c : heard.snapshot()) {
        // The registration used wildcards, but the calls are expected to carry the real scope.
        EXPECT_EQ(c.scope, kOut);
        EXPECT_FALSE(pthread_equal(c.thread, s_MainThread)) << "listeners run on the notification thread";
    }
}

TEST_F(HalgateE2E, AChangeByAnotherApplicationReachesThisOne) {
    Heard heard;
    const AudioObjectPropertyAddress any = At(kbREvantPropertyMainOutLevel, kAnyScope, kAnyElement);
    ASSERT_EQ(OVAudioObjectAddPropertyListener(m_Device, &any, Heard::proc, &heard), 0);
    // A separate process sets the level through the same daemon, with the root and bus taken from
    // the environment this fixture has set.
    SpawnOptions o;
    o.args = {"--set-main-level", "44", "--listen", "0"};
    o.logDir = s_Root->at("logs/other" + std::to_string(++s_Commands));
    auto other = Process::spawn(zarn::e2e::findExecutable("unitdemo"), o);
    const auto status = other->waitExit(60s);
    ASSERT_TRUE(status && *status == 0) << other->stdoutText() << other->stderrText();
    EXPECT_FALSE(other->sanitizerReported()) << other->stderrText();
    EXPECT_TRUE(eventually([&] { return heard.count(kbREvantPropertyMainOutLevel) >= 1; }, 10000ms));
    ASSERT_EQ(OVAudioObjectRemovePropertyListener(m_Device, &any, Heard::proc, &heard), 0);
    UInt32 level = 0;
    ASSERT_EQ(Get(m_Device, At(kbREvantPropertyMainOutLevel), &level), 0);
    EXPECT_EQ(level, 44u);
}

TEST_F(HalgateE2E, AnApplicationDoesNotHearItsOwnChange) {
    // The dim button's notice names its setter (the daemon's own notices, such as a level's,
    // go to every client).
    Heard heard;
    const AudioObjectPropertyAddress dim = At(kbREvantPropertyMainOutDim, kAnyScope, kAnyElement);
    const AudioObjectPropertyAddress mute = At(kbREvantPropertyMainOutMute, kAnyScope, kAnyElement);
    ASSERT_EQ(OVAudioObjectAddPropertyListener(m_Device, &dim, Heard::proc, &heard), 0);
    ASSERT_EQ(OVAudioObjectAddPropertyListener(m_Device, &mute, Heard::proc, &heard), 0);
    UInt32 now = 0;
    ASSERT_EQ(Get(m_Device, At(kbREvantPropertyMainOutDim), &now), 0);
    // Toggles the value just read, because an equal value would not be sent on and the test would
    // then pass without any change having been made.
    ASSERT_EQ(Set(m_Device, At(kbREvantPropertyMainOutDim), UInt32(now ? 0 : 1)), 0);
    // A front-panel change after it: notices keep their order, so an echo would come first.
    sim({"mute", "main"});
    EXPECT_TRUE(eventually([&] { return heard.count(kbREvantPropertyMainOutMute) >= 1; }, 10000ms));
    // Once the later mute notice is in, an echo of the dim would have come before it. The zero
    // count is therefore conclusive without waiting for a fixed time.
    EXPECT_EQ(heard.count(kbREvantPropertyMainOutDim), 0u);
    ASSERT_EQ(OVAudioObjectRemovePropertyListener(m_Device, &dim, Heard::proc, &heard), 0);
    ASSERT_EQ(OVAudioObjectRemovePropertyListener(m_Device, &mute, Heard::proc, &heard), 0);
}

// ---- channel names through the cache ---------------------------------------------------------------

TEST_F(HalgateE2E, ChannelNamesFollowTheInputTypeFromThePanelAndFromThisProcess) {
    ASSERT_EQ(Set(m_Device, At(kbREvantPropertyAnalogIOType, kIn, 3), UInt32(3)), 0);  // mic
    const std::string mic = GetName(m_Device, kIn, 3);
    ASSERT_NE(mic.find("Mic 3"), std::string::npos) << mic;
    // Changed on the unit: the daemon's notice makes the cached name stale.
    sim({"type", "3", "3"});
    // Polls because the notice takes its way through the daemon, and until it arrives the old
    // cached name may still be returned.
    EXPECT_TRUE(eventually([&] { return GetName(m_Device, kIn, 3).find("Inst 3") != std::string::npos; }, 10000ms));
    // Changed by this process, which hears no notice of its own change.
    ASSERT_EQ(Set(m_Device, At(kbREvantPropertyAnalogIOType, kIn, 3), UInt32(0)), 0);
    // Read without polling: with no notice to wait for, the set itself has to make the cached name
    // stale before it returns.
    EXPECT_NE(GetName(m_Device, kIn, 3).find("Line 3"), std::string::npos);
}

// ---- the daemon restarted, the unit unplugged --------------------------------------------------------

TEST_F(HalgateE2E, DaemonRestartedUnderTheApplication) {
    // The application hears that the daemon went (its daemon-alive property changed) and finds it
    // gone when it reads the property.
    Heard gone;
    const AudioObjectPropertyAddress alive = At(kbREvantPropertyDaemonAlive, kAnyScope, kAnyElement);
    ASSERT_EQ(OVAudioObjectAddPropertyListener(m_Device, &alive, Heard::proc, &gone), 0);
    stopDaemon();
    // The listener hears of the loss without this process making a request that fails first.
    EXPECT_TRUE(eventually([&] { return gone.count(kbREvantPropertyDaemonAlive) >= 1; }, 10000ms));
    ASSERT_EQ(OVAudioObjectRemovePropertyListener(m_Device, &alive, Heard::proc, &gone), 0);
    UInt32 answer = 0;
    EXPECT_NE(Get(m_Device, At(kbREvantPropertyDaemonAlive), &answer), 0);
    // Requests in the gap fail with a status (and quickly: the plug-in backs off after a failed connect).
    for (int i = 0; i < 5; ++i) {
        UInt32 level = 0;
        EXPECT_NE(Get(m_Device, At(kbREvantPropertyMainOutLevel), &level), 0);
    }
    startDaemon();
    sim({"resume"});  // the stopped daemon suspended the unit, as at system sleep
    // Retries the set until the new daemon has both been reached and read the unit, since its
    // socket exists before that.
    ASSERT_TRUE(eventually([&] { return Set(m_Device, At(kbREvantPropertyMainOutLevel), UInt32(21)) == 0; }, 20000ms));
    UInt32 level = 0;
    ASSERT_EQ(Get(m_Device, At(kbREvantPropertyMainOutLevel), &level), 0);
    EXPECT_EQ(level, 21u);
    // Registered again: the new daemon's notices arrive.
    Heard heard;
    const AudioObjectPropertyAddress any = At(kbREvantPropertyMainOutLevel, kAnyScope, kAnyElement);
    ASSERT_EQ(OVAudioObjectAddPropertyListener(m_Device, &any, Heard::proc, &heard), 0);
    // Uses 25, not the 21 just set, so that the knob really changes the level.
    sim({"knob", "main", "25"});
    EXPECT_TRUE(eventually([&] { return heard.count(kbREvantPropertyMainOutLevel) >= 1; }, 10000ms))
        << s_Daemon->stdoutText() << s_Daemon->stderrText() << sim({"log"});
    ASSERT_EQ(OVAudioObjectRemovePropertyListener(m_Device, &any, Heard::proc, &heard), 0);
}

TEST_F(HalgateE2E, DaemonKilledUnderRequestsInFlight) {
    // Gets and sets on several threads while the daemon dies without a word: every call returns
    // a status, and once a new daemon serves the unit the same threads get through again.
    std::atomic<bool> stop{false};
    // Counted apart so that the test can tell calls that return at all from calls that succeed;
    // without a daemon the first must go on rising.
    std::atomic<int> calls{0}, successes{0};
    std::vector<std::thread> threads;
    const UInt64 device = m_Device;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, device, i] {
            while (!stop) {
                UInt32 level = 0;
                // Threads 1 and 3 set the headphone level to 11 and 13, threads 0 and 2 read the
                // main level, so both kinds of request are in flight when the daemon dies.
                const OSStatus s = i % 2 ? Set(device, At(kbREvantPropertyHeadPhone1Level), UInt32(10 + i))
                                         : Get(device, At(kbREvantPropertyMainOutLevel), &level);
                if (s == 0) ++successes;
                ++calls;
            }
        });
    // Waits until requests are really being served, so the kill falls into running traffic.
    ASSERT_TRUE(eventually([&] { return successes > 20; }));
    s_Daemon->signal(SIGKILL);
    const auto killed = s_Daemon->waitExit(10s);
    ASSERT_TRUE(killed.has_value());
    // Deleted by hand, because stopDaemon expects an exit code of 0 and a killed process has none.
    delete s_Daemon;
    s_Daemon = nullptr;
    const int before = calls;
    // More than 20 further returns from four threads show that calls come back with a status
    // instead of waiting for the dead daemon.
    ASSERT_TRUE(eventually([&] { return calls > before + 20; }, 15000ms)) << "calls hang without a daemon";
    UInt32 level = 0;
    EXPECT_NE(Get(m_Device, At(kbREvantPropertyMainOutLevel), &level), 0);

    // No resume is sent to the unit here, unlike after an orderly stop: a killed daemon had no
    // chance to suspend it.
    startDaemon();
    // Taken after the restart so that successes from the old daemon do not count towards the 20
    // expected.
    const int served = successes;
    EXPECT_TRUE(eventually([&] { return successes > served + 20; }, 20000ms));
    stop = true;
    for (auto& t : threads) t.join();
    // Set after the threads have joined. They do not write the main level, so the value read back
    // must be the one set here.
    ASSERT_EQ(Set(m_Device, At(kbREvantPropertyMainOutLevel), UInt32(23)), 0);
    ASSERT_EQ(Get(m_Device, At(kbREvantPropertyMainOutLevel), &level), 0);
    EXPECT_EQ(level, 23u);
    // Registered again under the unit: the new daemon's notices arrive.
    Heard heard;
    const AudioObjectPropertyAddress any = At(kbREvantPropertyMainOutMute, kAnyScope, kAnyElement);
    ASSERT_EQ(OVAudioObjectAddPropertyListener(m_Device, &any, Heard::proc, &heard), 0);
    sim({"mute", "main"});
    EXPECT_TRUE(eventually([&] { return heard.count(kbREvantPropertyMainOutMute) >= 1; }, 10000ms));
    ASSERT_EQ(OVAudioObjectRemovePropertyListener(m_Device, &any, Heard::proc, &heard), 0);
}

TEST_F(HalgateE2E, UnitUnpluggedUnderRequestsAndBack) {
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0}, failures{0};
    std::vector<std::thread> threads;
    // The old id is copied for the threads and for the comparison at the end, where it must differ
    // from the new one.
    const UInt64 device = m_Device;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, device] {
            while (!stop) {
                UInt32 level;
                if (Get(device, At(kbREvantPropertyMainOutLevel), &level) != 0) ++failures;
                ++calls;
            }
        });
    ASSERT_TRUE(eventually([&] { return calls > 20; }));
    sim({"unplug"});
    // Requests on the vanished device have to return errors; a call that hung would keep the count
    // from rising.
    ASSERT_TRUE(eventually([&] { return failures > 20; }, 15000ms));
    // The threads end before the unit is plugged in again, so nothing still uses the old id when
    // the new device appears.
    stop = true;
    for (auto& t : threads) t.join();
    sim({"plug"});
    const UInt64 again = findUnit();
    ASSERT_NE(again, 0u);
    // The unit comes back as a new device. An application has to look it up again instead of
    // keeping the id it had.
    EXPECT_NE(again, device);
}

}  // namespace
