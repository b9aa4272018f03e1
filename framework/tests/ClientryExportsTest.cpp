// The framework as clients see it: only libclientry.so's exports, over the in-process audio layer
// with a test plug-in standing in for the driver plug-in and its daemon.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/OVAudio.h"
#include "framework/tests/SubDevicePlugIn.h"
#include "platform/hal/HalHost.h"
#include "tests/support/E2E.h"

namespace {

using zarn::hal::HalHost;
// The C API takes scope and element in the address struct, so most calls below build one from
// these scopes with element 0.
constexpr UInt32 kGlob = kAudioObjectPropertyScopeGlobal;
constexpr UInt32 kOutp = kAudioObjectPropertyScopeOutput;
// A 64-bit id carries a kind in its high word and a number in its low word. kSub sets the high
// word to 0xF, so kSub | 5 is 0x0000000F00000005, while an audio-layer device has a zero high
// word.
constexpr UInt64 kSub = UInt64(0xF) << 32;
// The two selectors are kept apart on purpose: the sub-object fixture stores values under this one
// on 5 and 7, and under kOtherSel on 9.
constexpr UInt32 kValueSel = ZARN_FOURCC('X', 'X', 'a', 'b');
constexpr UInt32 kOtherSel = ZARN_FOURCC('X', 'X', 'c', 'd');

// Asks for the size first and then fetches that many 8-byte ids. If the data call fails, the
// result still has size / 8 entries, all zero unless the call wrote some. Callers that care about
// failure pass status, which gets the first error or 0.
std::vector<UInt64> readIDs(UInt64 id, UInt32 selector, OSStatus* status = nullptr) {
    const AudioObjectPropertyAddress a{selector, kGlob, 0};
    UInt32 size = 0;
    OSStatus s = OVAudioObjectGetPropertyDataSize(id, &a, 0, nullptr, &size);
    std::vector<UInt64> ids(size / 8);
    // An empty list skips the second call, so no null buffer is handed over, and the status stays
    // that of the size call.
    if (s == 0 && size) s = OVAudioObjectGetPropertyData(id, &a, 0, nullptr, &size, ids.data());
    if (status) *status = s;
    return ids;
}

// Polls for about five seconds (500 tries, 10 ms apart) and checks once more after the last sleep.
// The predicate runs on the calling thread, so it must take any lock that guards data a listener
// writes.
bool waitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// Base fixture. The audio layer, the plug-in image and its control object are shared by the whole
// process, while m_Devices belongs to one test, because gtest builds a new fixture object for
// each. A test must therefore leave no device or listener behind.
class ClientryExports : public ::testing::Test {
protected:
    // gtest runs this once for each suite, and the derived fixtures inherit it, so it is entered
    // several times. A failed ASSERT returns early with s_Control still null, and the next suite
    // then tries again.
    static void SetUpTestSuite() {
        if (s_Control) return;  // once per process: every suite shares the audio layer and the tree
        static zarn::e2e::TempRoot root;   // removed at exit
        ASSERT_FALSE(root.path().empty());
        // Both variables are set before the first call into the audio layer and the framework, so
        // whatever reads them from there on sees the test's values.
        setenv("ZARN_ROOT", root.path().c_str(), 1);
        setenv("ZARN_BUNDLE_ID", "com.zarn.examples", 1);
        HalHost::instance().stopUsbDiscovery();
        // Loads the same path that addDevice gives as plugInPath. A shared object opened twice in
        // a process is mapped once, so a second dlopen of it gets the same globals. The handle is
        // never closed, which keeps s_Control pointing into mapped memory, and RTLD_LOCAL means
        // its symbols are looked up through the handle.
        s_PlugIn = dlopen(CLIENTRY_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_PlugIn, nullptr) << dlerror();
        auto control = reinterpret_cast<SubDevicePlugInControl* (*)()>(dlsym(s_PlugIn, "ZarnTestSubDevicePlugInControl"));
        ASSERT_NE(control, nullptr);
        s_Control = control();
        // The first use of object 1 builds the tree.
        readIDs(1, kAudioHardwarePropertyDevices);
    }

    // Runs after the test body, so its local variables are already gone: a listener that points at
    // one must be removed in the body. The wait lets the removal notices go out before the next
    // test starts.
    void TearDown() override {
        for (AudioObjectID d : m_Devices) (void)HalHost::instance().removeDevice(d);  // some went in the test
        HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
    }

    // Adds a device and returns once the host and the notification queue have gone idle, or after
    // the timeouts, whose outcome is not checked. The uid comes from the name ("Alpha" gives
    // "Alpha-uid"), so devices in one test need different names to have different uids.
    AudioObjectID addDevice(const std::string& name, bool withPlugIn = false) {
        zarn::hal::DeviceSpec spec;
        spec.name = name;
        spec.manufacturer = "Zarn";
        spec.uid = name + "-uid";
        if (withPlugIn) spec.plugInPath = CLIENTRY_TEST_PLUGIN;
        const AudioObjectID id = HalHost::instance().addDevice(spec);
        // Recorded before the waits, so TearDown removes the device however the test ends.
        m_Devices.push_back(id);
        // Host work is awaited first, so that notices raised by that work are covered by the
        // second wait.
        HalHost::instance().waitHostIdle(std::chrono::seconds(5));
        HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
        return id;
    }

    // For removals that are part of a test: the device must still exist. The id is taken off
    // m_Devices so that TearDown does not try it again, and the wait lets listeners see the
    // removal before the test goes on.
    void removeDevice(AudioObjectID id) {
        EXPECT_TRUE(HalHost::instance().removeDevice(id));
        m_Devices.erase(std::remove(m_Devices.begin(), m_Devices.end(), id), m_Devices.end());
        HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
    }

    static inline void* s_PlugIn = nullptr;
    // Null until set-up has succeeded, so it doubles as the "already done" flag. State put into it
    // outlives a test, which is why ClientrySubObjects resets it on both sides.
    static inline SubDevicePlugInControl* s_Control = nullptr;
    std::vector<AudioObjectID> m_Devices;
};

// The library exports its own interface and the re-exported link services, nothing else.
TEST(ClientryLibrary, ExportsOnlyItsInterface) {
    // -D lists the dynamic symbols, --defined-only drops the ones the library merely imports, and
    // c++filt turns mangled names into readable ones, so C++ functions appear with their parameter
    // lists.
    const std::string command = std::string("nm -D --defined-only ") + CLIENTRY_LIBRARY + " | c++filt";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        // A line reads "address type name", and the name starts after the second space. In
        // "0000000000001234 T PropertyNameToID" the spaces are at 16 and 18, so the name begins at
        // 19. Taking the rest of the line keeps demangled names that contain spaces. A line
        // without a space gives npos; npos + 1 wraps to 0, the second search fails too, and the
        // line is skipped.
        const size_t at = s.find(' ', s.find(' ') + 1);
        if (at != std::string::npos) names.insert(s.substr(at + 1));
    }
    pclose(pipe);
    // These are compared as whole names. C functions and variables have no parentheses, while C++
    // functions need the demangled form, parentheses included.
    const char* required[] = {"OVAudioObjectGetPropertyData", "OVAudioObjectSetPropertyData",
                              "OVAudioObjectAddPropertyListener", "OVAudioObjectRemovePropertyListener",
                              "OVAudioStartRestoreMode", "OVAudioDeviceGetNearestStartTime",
                              "brevantPropertyUsesBrevantData", "initializeMessagingSystem()",
                              "PropertyNameToID", "printCoreAudioOrBrevantCstName", "AudioPrintEnableDEBUGPRINTF",
                              "g_fEnableDebugPrinting", "TranslateMixerModelDataFromFixed",
                              "TranslateBinorMeterDataToFixed", "bREvantStreamMeterUtilSizeForChannels",
                              "lockedCounter::inc()", "lockWrapper::~lockWrapper()"};
    for (const char* r : required) EXPECT_TRUE(names.count(r)) << r;
    // These are compared as prefixes, so a new export in one of these families passes, while a
    // name from outside them fails the loop below. A new family has to be added here.
    const char* allowedPrefixes[] = {"OVAudio", "brevant", "bREvantStreamMeterUtil", "TranslateBinorMeterData",
                                     "TranslateMixerModelData", "PropertyNameToID", "printCoreAudioOrBrevant",
                                     "AudioPrintEnableDEBUGPRINTF", "g_fEnableDebugPrinting",
                                     "initializeMessagingSystem", "UnLockAndDestroyMutex", "lockWrapper::",
                                     "lockedCounter::", "lockedCounterWrapper::", "waitWrapper::"};
    for (const std::string& n : names) {
        // rfind with position 0 can match only at the start, which makes it a "starts with" test.
        // Names beginning with LIBCLIENTRY are passed over without a prefix check.
        if (n.rfind("LIBCLIENTRY", 0) == 0 || n.empty()) continue;
        bool ok = false;
        for (const char* p : allowedPrefixes) ok = ok || n.rfind(p, 0) == 0;
        EXPECT_TRUE(ok) << "unexpected export: " << n;
    }
}

TEST_F(ClientryExports, DeviceListIsWidenedAndZeroFilled) {
    const AudioObjectID a = addDevice("Alpha");
    const AudioObjectID b = addDevice("Beta");
    const AudioObjectPropertyAddress devs{kAudioHardwarePropertyDevices, kGlob, 0};
    UInt32 size = 0;
    ASSERT_EQ(OVAudioObjectGetPropertyDataSize(1, &devs, 0, nullptr, &size), 0);
    // Two devices at 8 bytes per id make at least 16 bytes.
    ASSERT_GE(size, 16u);
    // Room for two more than there are: the tail is zero, not stale bytes; the size is untouched.
    const UInt32 room = size + 16;
    // The buffer starts as a non-zero pattern, so an entry the call left alone would show. With
    // just two devices, size is 16 and room is 32: four entries, of which the last two must come
    // back as zero.
    std::vector<UInt64> ids(room / 8, 0xABABABABABABABABull);
    UInt32 ioSize = room;
    ASSERT_EQ(OVAudioObjectGetPropertyData(1, &devs, 0, nullptr, &ioSize, ids.data()), 0);
    EXPECT_EQ(ioSize, room);
    EXPECT_NE(std::find(ids.begin(), ids.end(), UInt64(a)), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), UInt64(b)), ids.end());
    EXPECT_EQ(ids[ids.size() - 1], 0u);
    EXPECT_EQ(ids[ids.size() - 2], 0u);
    // Audio-layer ids are 32 bits wide, so widening must leave the high word clear. An untouched
    // pattern entry would fail here as well.
    for (UInt64 id : ids) EXPECT_EQ(id >> 32, 0u);
}

// A listener on object 1 reads the object's list from inside the callback. This pins the order:
// the framework must have updated its tree before it calls listeners.
TEST_F(ClientryExports, SystemObjectFollowsDeviceListAndListenersRunOnNotificationThread) {
    struct Seen {
        std::mutex m;
        std::vector<std::thread::id> threads;
        std::vector<std::vector<UInt64>> owned;  // object 1's 'ownd' read inside the listener
    } seen;
    // The lambda captures nothing, so that it converts to the plain function pointer the C
    // interface takes. Its state comes in through the client-data pointer.
    auto proc = [](UInt64 id, UInt32, const AudioObjectPropertyAddress*, void* cd) -> OSStatus {
        auto* s = static_cast<Seen*>(cd);
        // Read before the lock is taken, so no call into the framework is made while holding the
        // mutex that the test thread also wants.
        auto owned = readIDs(id, kAudioObjectPropertyOwnedObjects);
        std::lock_guard lock(s->m);
        s->threads.push_back(std::this_thread::get_id());
        s->owned.push_back(owned);
        return 0;
    };
    const AudioObjectPropertyAddress owndAddress{kAudioObjectPropertyOwnedObjects, kGlob, 0};
    ASSERT_EQ(OVAudioObjectAddPropertyListener(1, &owndAddress, proc, &seen), 0);

    const AudioObjectID d = addDevice("Gamma");
    // The callback runs on another thread and may be called more than once, so each recorded list
    // is searched and a single one with the new device is enough.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(seen.m);
        for (auto& o : seen.owned)
            if (std::find(o.begin(), o.end(), UInt64(d)) != o.end()) return true;
        return false;
    })) << "the listener's read of 'ownd' must already list the new device";
    {
        std::lock_guard lock(seen.m);
        for (auto t : seen.threads) EXPECT_NE(t, std::this_thread::get_id());
    }
    removeDevice(d);
    auto owned = readIDs(1, kAudioObjectPropertyOwnedObjects);
    EXPECT_EQ(std::find(owned.begin(), owned.end(), UInt64(d)), owned.end());
    // The same address, procedure and data pointer identify the registration. It must go before
    // the function returns, because seen lives on this stack frame.
    EXPECT_EQ(OVAudioObjectRemovePropertyListener(1, &owndAddress, proc, &seen), 0);
    // Removing twice is not an error.
    EXPECT_EQ(OVAudioObjectRemovePropertyListener(1, &owndAddress, proc, &seen), 0);
}

// The name becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores, and must be unique in the list.
struct BadIDCase {
    const char* name;
    UInt64 id;
};
// Takes the shared set-up and TearDown from ClientryExports and adds just the parameter, since the
// other base is not itself a test class.
class ClientryBadIDs : public ClientryExports, public ::testing::WithParamInterface<BadIDCase> {};

TEST_P(ClientryBadIDs, AreRefusedWithTheFrameworksStatus) {
    const UInt64 id = GetParam().id;
    const AudioObjectPropertyAddress a{kAudioObjectPropertyName, kGlob, 0};
    // Starts at 8, the size a CFStringRef needs, so the id is the only thing wrong with the read.
    // The check at the end shows that neither the size call nor the read changed it on refusal.
    UInt32 size = 8;
    CFStringRef name = nullptr;
    Boolean settable = false;
    const UInt32 value = 1;
    EXPECT_FALSE(OVAudioObjectHasProperty(id, &a));
    EXPECT_EQ(OVAudioObjectGetPropertyDataSize(id, &a, 0, nullptr, &size), kOVAudioErrorBadObject);
    EXPECT_EQ(OVAudioObjectGetPropertyData(id, &a, 0, nullptr, &size, &name), kOVAudioErrorBadObject);
    EXPECT_EQ(OVAudioObjectSetPropertyData(id, &a, 0, nullptr, 4, &value), kOVAudioErrorBadObject);
    EXPECT_EQ(OVAudioObjectIsPropertySettable(id, &a, &settable), kOVAudioErrorBadObject);
    EXPECT_EQ(size, 8u);
}

// The cases go by the high word: 0 with a zero number, 1, 0x100 (2^40 shifted right by 32), 0x200
// and all ones. The two "Unlisted" ids have high words 0xF and 0x1FF but numbers that no object in
// the tree has, so a check of the high word alone would not refuse them.
INSTANTIATE_TEST_SUITE_P(
    Ids, ClientryBadIDs,
    ::testing::Values(BadIDCase{"Zero", 0}, BadIDCase{"HighWord1", (UInt64(1) << 32) | 5},
                      BadIDCase{"At2Pow40", UInt64(1) << 40}, BadIDCase{"HighWord0x200", (UInt64(0x200) << 32) | 1},
                      BadIDCase{"HighWordAllOnes", ~UInt64(0)},
                      BadIDCase{"UnlistedSubObject", kSub | 0x7777},
                      BadIDCase{"UnlistedDirectDevice", (UInt64(0x1FF) << 32) | 0x42}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(ClientryExports, RestoreModeWritesFourBytesToTheSystemObject) {
    // Recording is on just around the two calls, and is switched off before the first ASSERT,
    // which could otherwise return and leave it on for later tests.
    HalHost::instance().setRecordPrivateSystemSets(true);
    EXPECT_EQ(OVAudioStartRestoreMode(), 0);
    EXPECT_EQ(OVAudioStopRestoreMode(), 0);
    auto sets = HalHost::instance().recordedSystemSets();
    HalHost::instance().setRecordPrivateSystemSets(false);
    ASSERT_GE(sets.size(), 2u);
    // The last two records are taken, since the list may hold earlier ones. The start call comes
    // first, so it is the one before last.
    const auto& on = sets[sets.size() - 2];
    const auto& off = sets[sets.size() - 1];
    for (const auto* s : {&on, &off}) {
        EXPECT_EQ(s->object, 1u);
        EXPECT_EQ(s->address.mSelector, kbREvantPrivatePropertyRestoreMode);
        EXPECT_EQ(s->address.mScope, kGlob);
        // Must hold before the copies below, which read four bytes from each record.
        ASSERT_EQ(s->data.size(), 4u);
    }
    UInt32 v;
    // Copied instead of cast, because a byte vector promises nothing about the type or alignment
    // of what it holds.
    std::memcpy(&v, on.data.data(), 4);
    EXPECT_EQ(v, 1u);
    std::memcpy(&v, off.data.data(), 4);
    EXPECT_EQ(v, 0u);
}

// Fixture state of the plug-in's unit: sub-devices 5 and 9 below the device, 7 below 5.
class ClientrySubObjects : public ClientryExports {
protected:
    // The plug-in's state is filled in before the device is added, so the objects are already
    // there when the framework first looks at the unit. Parent 0 stands for the device itself. The
    // sixteen bytes run from 1 to 16, which later checks rely on.
    void SetUp() override {
        s_Control->reset();
        s_Control->addSubObject(0, 5);
        s_Control->addSubObject(0, 9);
        s_Control->addSubObject(5, 7);
        std::vector<uint8_t> sixteen(16);
        for (int i = 0; i < 16; ++i) sixteen[i] = uint8_t(i + 1);
        s_Control->setValue(5, kValueSel, sixteen);
        s_Control->setValue(7, kValueSel, {1, 2, 3, 4});
        s_Control->setValue(9, kOtherSel, {0, 0, 0, 0});
        m_Unit = addDevice("Tetrel", true);
    }
    // The unit goes first, while the plug-in still has its sub-objects, and the state is cleared
    // only after that.
    void TearDown() override {
        ClientryExports::TearDown();
        s_Control->reset();
    }
    AudioObjectID m_Unit = 0;
};

TEST_F(ClientrySubObjects, AppearInTheTreeWithLocalOwnerAndChildren) {
    // The vectors are compared whole, so order counts and 7 must not show up here: a list holds
    // direct children, not deeper ones.
    EXPECT_EQ(readIDs(m_Unit, kAudioObjectPropertyOwnedObjects), (std::vector<UInt64>{kSub | 5, kSub | 9}));
    EXPECT_EQ(readIDs(kSub | 5, kAudioObjectPropertyOwnedObjects), (std::vector<UInt64>{kSub | 7}));

    const AudioObjectPropertyAddress owner{kAudioObjectPropertyOwner, kGlob, 0};
    UInt64 parent = 0;
    // An owner is a 64-bit id, so a 4-byte buffer is refused instead of being given half of it.
    UInt32 size = 4;
    EXPECT_EQ(OVAudioObjectGetPropertyData(kSub | 7, &owner, 0, nullptr, &size, &parent), kOVAudioErrorBadSize);
    size = 8;
    EXPECT_EQ(OVAudioObjectGetPropertyData(kSub | 7, &owner, 0, nullptr, &size, &parent), 0);
    EXPECT_EQ(parent, kSub | 5);

    // 'ownd' with a size that is not children x 8 writes nothing.
    const AudioObjectPropertyAddress owned{kAudioObjectPropertyOwnedObjects, kGlob, 0};
    // The unit has two children, so 16 bytes is the one size accepted, and 32 is refused. This is
    // stricter than the device list, which takes extra room and fills it with zeros. The non-zero
    // start values show whether anything was written.
    std::array<UInt64, 4> buffer{11, 12, 13, 14};
    size = 32;
    EXPECT_EQ(OVAudioObjectGetPropertyData(m_Unit, &owned, 0, nullptr, &size, buffer.data()), kOVAudioErrorBadSize);
    EXPECT_EQ(buffer[0], 11u);
}

TEST_F(ClientrySubObjects, PropertiesTravelInTheTransportRecord) {
    // Scope and element differ from the usual global and 0, although the plug-in's setValue takes
    // neither: the stored value is found by object and selector.
    const AudioObjectPropertyAddress value{kValueSel, kOutp, 3};
    UInt32 size = 0;
    ASSERT_EQ(OVAudioObjectGetPropertyDataSize(kSub | 5, &value, 0, nullptr, &size), 0);
    EXPECT_EQ(size, 16u);
    std::array<uint8_t, 16> out{};
    size = 16;
    ASSERT_EQ(OVAudioObjectGetPropertyData(kSub | 5, &value, 0, nullptr, &size, out.data()), 0);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[15], 16);
    UInt32 recordSize = 0;
    void* recordData = nullptr;
    s_Control->lastTransportGet(&recordSize, &recordData);
    EXPECT_EQ(recordSize, 16u);
    // The plug-in saw the client's own buffer address, so the bytes go straight into the caller's
    // memory with no buffer in between.
    EXPECT_EQ(recordData, out.data());

    const UInt32 newValue = 0x01020304;
    const AudioObjectPropertyAddress other{kOtherSel, kGlob, 0};
    ASSERT_EQ(OVAudioObjectSetPropertyData(kSub | 9, &other, 0, nullptr, 4, &newValue), 0);
    // Read from the plug-in's own store, not through the framework, so it proves that the write
    // arrived there.
    const auto stored = s_Control->value(9, kOtherSel);
    ASSERT_EQ(stored.size(), 4u);
    UInt32 v;
    std::memcpy(&v, stored.data(), 4);
    EXPECT_EQ(v, newValue);

    // The sub-object can be written, as just shown, yet the question whether it is settable is
    // answered with an error.
    Boolean settable = true;
    EXPECT_EQ(OVAudioObjectIsPropertySettable(kSub | 9, &other, &settable), kOVAudioErrorUnsupported);

    // The manufacturer is the root device's.
    const AudioObjectPropertyAddress maker{kAudioObjectPropertyManufacturer, kGlob, 0};
    CFStringRef subMaker = nullptr, rootMaker = nullptr;
    // In and out: the first read leaves its size here for the second, and both transfer one
    // CFStringRef.
    size = sizeof(CFStringRef);
    ASSERT_EQ(OVAudioObjectGetPropertyData(kSub | 7, &maker, 0, nullptr, &size, &subMaker), 0);
    ASSERT_EQ(OVAudioObjectGetPropertyData(m_Unit, &maker, 0, nullptr, &size, &rootMaker), 0);
    EXPECT_TRUE(CFEqual(subMaker, rootMaker));
    // Each read hands the caller a reference of its own, so both are released.
    CFRelease(subMaker);
    CFRelease(rootMaker);
}

// Queues three changes but sends one notice, so the framework has to keep pulling until the queue
// is empty. It must get past a change nobody listens to and past a listener that returns an error.
TEST_F(ClientrySubObjects, ChangeQueueDrainsPastUnheardChangesAndFailingListeners) {
    struct Calls {
        std::mutex m;
        std::vector<UInt64> ids;
        std::vector<std::thread::id> threads;
    } calls;
    auto proc = [](UInt64 id, UInt32, const AudioObjectPropertyAddress*, void* cd) -> OSStatus {
        auto* c = static_cast<Calls*>(cd);
        std::lock_guard lock(c->m);
        c->ids.push_back(id);
        c->threads.push_back(std::this_thread::get_id());
        return kOVAudioErrorUnspecified;  // a failing listener must not stop the drain
    };
    // The scope and element wildcards let one registration match both the change in the output
    // scope at element 2 and the global one at element 0.
    const AudioObjectPropertyAddress any{kValueSel, kAudioObjectPropertyScopeWildcard, kAudioObjectPropertyElementWildcard};
    ASSERT_EQ(OVAudioObjectAddPropertyListener(kSub | 5, &any, proc, &calls), 0);
    ASSERT_EQ(OVAudioObjectAddPropertyListener(kSub | 7, &any, proc, &calls), 0);

    // Nobody listens to 9; its change comes first.
    s_Control->queueChange(9, {kValueSel, kGlob, 0});
    s_Control->queueChange(5, {kValueSel, kOutp, 2});
    s_Control->queueChange(7, {kValueSel, kGlob, 0});
    // The notice carries no change itself; it only tells the framework to fetch what is queued, so
    // it must come after the three queueChange calls.
    s_Control->notifyDevice(kbREvantPrivateProperty_NonCAListenerTransport, false, 0);
    HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(calls.m);
        return calls.ids.size() >= 2;
    }));
    {
        std::lock_guard lock(calls.m);
        // An exact comparison: queue order is kept, each change is delivered once, and 9 does not
        // appear.
        EXPECT_EQ(calls.ids, (std::vector<UInt64>{kSub | 5, kSub | 7}));
        for (auto t : calls.threads) EXPECT_NE(t, std::this_thread::get_id());
    }
    // Zero means the change for 9 was taken off the queue as well, although it had no listener.
    EXPECT_EQ(s_Control->pendingChanges(), 0u);
    EXPECT_EQ(OVAudioObjectRemovePropertyListener(kSub | 5, &any, proc, &calls), 0);
    EXPECT_EQ(OVAudioObjectRemovePropertyListener(kSub | 7, &any, proc, &calls), 0);
}

TEST_F(ClientrySubObjects, ListChangeRemovesVanishedSubDevices) {
    // The object is removed before the notice goes out, because the notice is what makes the
    // framework compare its tree with the plug-in's list.
    s_Control->removeSubObject(9);
    s_Control->notifyDevice(kbREvantPropertySubDeviceIDList, false, 0);
    HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
    // Polled, so the test does not depend on the tree being up to date as soon as the notices are
    // idle.
    ASSERT_TRUE(waitFor([&] { return readIDs(m_Unit, kAudioObjectPropertyOwnedObjects) == std::vector<UInt64>{kSub | 5}; }));
    const AudioObjectPropertyAddress owner{kAudioObjectPropertyOwner, kGlob, 0};
    UInt64 parent = 0;
    UInt32 size = 8;
    // Once out of the tree, the id gets the same status as one that was never listed.
    EXPECT_EQ(OVAudioObjectGetPropertyData(kSub | 9, &owner, 0, nullptr, &size, &parent), kOVAudioErrorBadObject);
}

TEST_F(ClientrySubObjects, UnpluggingTheUnitRemovesItsSubObjects) {
    // Takes away the device alone. Object 7 sits two levels below it, so checking it shows that
    // the whole branch goes, not just the direct children.
    removeDevice(m_Unit);
    const AudioObjectPropertyAddress owner{kAudioObjectPropertyOwner, kGlob, 0};
    UInt64 parent = 0;
    UInt32 size = 8;
    EXPECT_EQ(OVAudioObjectGetPropertyData(kSub | 7, &owner, 0, nullptr, &size, &parent), kOVAudioErrorBadObject);
    EXPECT_EQ(OVAudioObjectGetPropertyData(kSub | 5, &owner, 0, nullptr, &size, &parent), kOVAudioErrorBadObject);
}

TEST_F(ClientrySubObjects, SystemObjectAnswersAutoLaunchFromTheUnitThatHasIt) {
    // A second device without the plug-in, so object 1 has to pick out the one that has the
    // property.
    addDevice("Plain");
    const AudioObjectPropertyAddress launch{kbREvantPrivateProperty_AutoLaunchBrevant, kGlob, 0};
    // While no device has the property, object 1 must not claim it either. It appears as soon as
    // the unit has it, with no notice sent in between.
    EXPECT_FALSE(OVAudioObjectHasProperty(1, &launch));
    s_Control->setAutoLaunch(true, 42);
    EXPECT_TRUE(OVAudioObjectHasProperty(1, &launch));
    UInt32 v = 0, size = 4;
    ASSERT_EQ(OVAudioObjectGetPropertyData(1, &launch, 0, nullptr, &size, &v), 0);
    EXPECT_EQ(v, 42u);
    // Written through object 1 and read back from the unit itself, so the 7 shows that the write
    // was passed on to the device that has the property.
    const UInt32 seven = 7;
    ASSERT_EQ(OVAudioObjectSetPropertyData(1, &launch, 0, nullptr, 4, &seven), 0);
    ASSERT_EQ(OVAudioObjectGetPropertyData(m_Unit, &launch, 0, nullptr, &size, &v), 0);
    EXPECT_EQ(v, 7u);
}

// The data source in the global scope is read and set in the input scope; its size call and any
// other scope go as asked. The unit's plug-in keeps one value per direction.
TEST_F(ClientrySubObjects, GlobalDataSourceIsAskedInTheInputScope) {
    constexpr UInt32 kInpt = kAudioObjectPropertyScopeInput;
    const UInt32 ssrc = kAudioDevicePropertyDataSource, sscCount = kAudioDevicePropertyDataSources;
    // Starts from 0xFFFF, a value none of the writes use, so a read that reports success without
    // writing would show.
    auto get = [&](UInt32 scope) {
        const AudioObjectPropertyAddress a{ssrc, scope, 0};
        UInt32 v = 0xFFFF, size = 4;
        EXPECT_EQ(OVAudioObjectGetPropertyData(m_Unit, &a, 0, nullptr, &size, &v), 0);
        EXPECT_EQ(size, 4u);
        return v;
    };
    const AudioObjectPropertyAddress global{ssrc, kGlob, 0}, output{ssrc, kOutp, 0};
    const UInt32 seven = 7, three = 3;
    // The global write stores 7 for the input direction and the next one stores 3 for output. A
    // global read must then give 7: a 3 would mean it had gone to the output value.
    ASSERT_EQ(OVAudioObjectSetPropertyData(m_Unit, &global, 0, nullptr, 4, &seven), 0);
    ASSERT_EQ(OVAudioObjectSetPropertyData(m_Unit, &output, 0, nullptr, 4, &three), 0);
    EXPECT_EQ(get(kInpt), 7u);
    EXPECT_EQ(get(kGlob), 7u);
    EXPECT_EQ(get(kOutp), 3u);
    EXPECT_TRUE(OVAudioObjectHasProperty(m_Unit, &global));

    UInt32 size = 0;
    const AudioObjectPropertyAddress listGlobal{sscCount, kGlob, 0}, listInput{sscCount, kInpt, 0};
    // The plug-in answers 8 bytes for the global scope and 4 for input. Were the size call
    // redirected like the read, both would be 4.
    ASSERT_EQ(OVAudioObjectGetPropertyDataSize(m_Unit, &listGlobal, 0, nullptr, &size), 0);
    EXPECT_EQ(size, 8u);
    ASSERT_EQ(OVAudioObjectGetPropertyDataSize(m_Unit, &listInput, 0, nullptr, &size), 0);
    EXPECT_EQ(size, 4u);
}

// A device's 'ownd' and object 1's 'ownd' are the audio layer's lists, widened; with no daemon on
// the direct-link path object 1 adds nothing.
TEST_F(ClientryExports, OwnedObjectsAreTheAudioLayersWidened) {
    zarn::hal::DeviceSpec spec;
    spec.name = "Eta";
    spec.uid = "eta-uid";
    // Two streams give the device something to own, so its comparison below is not between two
    // empty lists.
    spec.streams.push_back(zarn::hal::StreamSpec{});
    spec.streams.push_back(zarn::hal::StreamSpec{});
    const AudioObjectID d = HalHost::instance().addDevice(spec);
    // This path bypasses addDevice, so the id has to be recorded by hand for TearDown.
    m_Devices.push_back(d);
    HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));

    for (AudioObjectID object : {AudioObjectID(1), d}) {
        const AudioObjectPropertyAddress owned{kAudioObjectPropertyOwnedObjects, kGlob, 0};
        UInt32 caSize = 0;
        // Asks the audio layer directly, where an id takes 4 bytes. Two ids are 8 bytes here and
        // 16 through the framework, and the values and their order must agree.
        ASSERT_EQ(AudioObjectGetPropertyDataSize(object, &owned, 0, nullptr, &caSize), 0);
        std::vector<AudioObjectID> ca(caSize / 4);
        ASSERT_EQ(AudioObjectGetPropertyData(object, &owned, 0, nullptr, &caSize, ca.data()), 0);
        const std::vector<UInt64> widened(ca.begin(), ca.end());
        EXPECT_EQ(readIDs(object, kAudioObjectPropertyOwnedObjects), widened) << object;
    }
}

TEST_F(ClientryExports, TwoListenersOnOneSelectorAreEachCalledOncePerNotice) {
    const AudioObjectID d = addDevice("Delta");
    struct Count {
        // Atomic because the notification thread increments it while the test thread reads it.
        std::atomic<int> n{0};
    } wide, narrow;
    auto proc = [](UInt64, UInt32, const AudioObjectPropertyAddress*, void* cd) -> OSStatus {
        static_cast<Count*>(cd)->n++;
        return 0;
    };
    const UInt32 sel = kAudioDevicePropertyNominalSampleRate;
    const AudioObjectPropertyAddress wildcard{sel, kAudioObjectPropertyScopeWildcard, kAudioObjectPropertyElementWildcard};
    const AudioObjectPropertyAddress exact{sel, kOutp, 0};
    ASSERT_EQ(OVAudioObjectAddPropertyListener(d, &wildcard, proc, &wide), 0);
    ASSERT_EQ(OVAudioObjectAddPropertyListener(d, &exact, proc, &narrow), 0);
    // Both registrations match this address. Three notices must give three calls each: six would
    // mean a listener was called once per registration on the selector, and fewer would mean
    // notices had been merged.
    for (int i = 0; i < 3; ++i) HalHost::instance().notify(d, exact);
    HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
    EXPECT_EQ(wide.n.load(), 3);
    EXPECT_EQ(narrow.n.load(), 3);
    EXPECT_EQ(OVAudioObjectRemovePropertyListener(d, &wildcard, proc, &wide), 0);
    // With the wildcard registration gone, its count stays at 3 while the other moves to 4, so
    // removing one leaves its neighbour on the same selector in place.
    HalHost::instance().notify(d, exact);
    HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
    EXPECT_EQ(wide.n.load(), 3);
    EXPECT_EQ(narrow.n.load(), 4);
    EXPECT_EQ(OVAudioObjectRemovePropertyListener(d, &exact, proc, &narrow), 0);
}

TEST_F(ClientryExports, StreamListenersAreKeptInTheGlobalScope) {
    zarn::hal::DeviceSpec spec;
    spec.name = "Zeta";
    spec.uid = "zeta-uid";
    spec.streams.push_back(zarn::hal::StreamSpec{});
    const AudioObjectID d = HalHost::instance().addDevice(spec);
    m_Devices.push_back(d);
    HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
    const auto streams = HalHost::instance().streams(d);
    ASSERT_EQ(streams.size(), 1u);
    const AudioObjectID stream = streams[0];

    std::atomic<int> calls{0};
    auto proc = [](UInt64, UInt32, const AudioObjectPropertyAddress*, void* cd) -> OSStatus {
        (*static_cast<std::atomic<int>*>(cd))++;
        return 0;
    };
    const UInt32 sel = kBrevantPropertybREvantStreamMeter;
    // Registered for the input scope, while the notices below carry the global one. The call
    // arrives only because the framework files a stream's listener under the global scope.
    const AudioObjectPropertyAddress asked{sel, kAudioObjectPropertyScopeInput, 0};
    ASSERT_EQ(OVAudioObjectAddPropertyListener(stream, &asked, proc, &calls), 0);
    // Stream notices always come in the global scope.
    HalHost::instance().notify(stream, {sel, kGlob, 0});
    HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
    EXPECT_EQ(calls.load(), 1);
    // Removed with the scope the client gave.
    EXPECT_EQ(OVAudioObjectRemovePropertyListener(stream, &asked, proc, &calls), 0);
    // A removal that looked under the input scope could report success and still leave the
    // listener in place. This further notice would then raise the count to 2.
    HalHost::instance().notify(stream, {sel, kGlob, 0});
    HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
