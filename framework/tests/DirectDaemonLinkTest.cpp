// The direct daemon link against a scripted daemon: device list, properties, notices on the main
// queue, and the system object's children following the daemon's list.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "Software/Messaging/LinkThreads.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/DirectDaemonCom.h"
#include "framework/DirectDaemonsCommunication.h"
#include "framework/OVAudio.h"
#include "framework/OVAudioObject.h"
#include "framework/FrameworkCatalogue.h"
#include "framework/OrvanePropertyTransport.h"
#include "framework/link/ClientBiDirLocalSocketConnection.h"
#include "framework/tests/FakeDaemon.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/E2E.h"

namespace {

// Object ids carry a kind tag in the upper 32 bits and the daemon's own number in the lower 32, so
// sub-device 3 is expected as 0xF00000003.
constexpr UInt64 kSub = UInt64(0xF) << 32;
// Same layout for devices reached over the direct link: daemon device 5 is expected as
// 0x1FF00000005.
constexpr UInt64 kDirect = UInt64(0x1FF) << 32;

// The daemon's state: its device list (what 'REsi' returns), the size 'REsi' info reports, and a
// 4-byte value per device.
struct Script {
    // The handler reads this state on a connection's receive thread while a test body changes it,
    // so both sides take this lock.
    std::mutex m;
    std::vector<UInt32> devices{5, 6};
    // Kept apart from the list so that a test can announce a size the list does not have. The
    // default of 8 agrees with two 4-byte ids.
    UInt32 infoBytes = 8;
    UInt32 value = 0x11223344;
    std::vector<UInt32> setValues;
    // Sub-devices a device lists in its own 'REsi', and the gain of each sub-device.
    std::map<UInt32, std::vector<UInt32>> subDevices;
    std::map<UInt32, UInt32> subValues;
    // What the last get of the gain asked for: object, wanted size, qualifier size.
    UInt32 lastGainObject = 0, lastGainWanted = 0, lastGainQualifier = 0;
    std::vector<std::pair<UInt32, std::string>> setStrings;  // object, text of a label set
};

// Runs with the script locked from start to end. A FakeAnswer starts as status 0 with no data, so
// a branch that sets nothing still answers with success.
FakeAnswer answer(Script& s, const OrvaneDriverPlugInMessage& request) {
    FakeAnswer a;
    std::lock_guard lock(s.m);
    switch (request.GetIdentifier()) {
        case kOrvaneMessageGetPropertyInfo: {
            const auto& get = static_cast<const OrvaneDriverPlugInMessageGetProperty&>(request);
            UInt32 bytes = 4;
            // Device 0 stands for the whole daemon and reports the scripted size. A device itself
            // reports 4 bytes per listed sub-device, so {3} gives 4, and a device without an entry
            // gives 0 because the map lookup creates an empty list. A sub-object reports 0.
            if (get.GetSelector() == kbREvantPropertySubDeviceIDList)
                bytes = get.GetDeviceID() == 0 ? s.infoBytes
                        : get.GetObjectID() == 0 ? UInt32(s.subDevices[get.GetDeviceID()].size() * 4)
                                                 : 0u;
            const OrvanePropertyTransportInfo info{bytes, 1u, 1u};
            a.data.resize(sizeof info);
            std::memcpy(a.data.data(), &info, sizeof info);
            break;
        }
        case kOrvaneMessageGetProperty: {
            const auto& get = static_cast<const OrvaneDriverPlugInMessageGetProperty&>(request);
            // A sub-object, where both numbers are set, does not match here. It falls through to
            // the unknown-property status, although its info request above succeeds with size 0.
            if (get.GetSelector() == kbREvantPropertySubDeviceIDList &&
                (get.GetDeviceID() == 0 || get.GetObjectID() == 0)) {
                const auto& list = get.GetDeviceID() == 0 ? s.devices : s.subDevices[get.GetDeviceID()];
                a.data.resize(list.size() * 4);
                // An empty vector may hand out a null pointer, which memcpy must not be given even
                // for zero bytes.
                if (!a.data.empty()) std::memcpy(a.data.data(), list.data(), a.data.size());
            } else if (get.GetSelector() == kbREvantPropertyMicGain) {
                s.lastGainObject = get.GetObjectID();
                s.lastGainWanted = get.GetDataSize();
                s.lastGainQualifier = get.GetQualifierSize();
                // Object 0 means the device itself and reads the shared value, whatever the device
                // number is. Another object reads its own entry, or 0 if the test gave it none.
                const UInt32 v = get.GetObjectID() ? s.subValues[get.GetObjectID()] : s.value;
                a.data.resize(4);
                std::memcpy(a.data.data(), &v, 4);
            } else {
                a.status = kAudioHardwareUnknownPropertyError;
            }
            break;
        }
        case kOrvaneMessageSetProperty: {
            const auto& set = static_cast<const OrvaneDriverPlugInMessageSetProperty&>(request);
            if (set.GetSelector() == kBrevantPropertyChannelLabel) {
                const auto* text = static_cast<const char*>(set.GetBrevantDatamInput());
                // The text is built from the transmitted size rather than up to a zero byte, so a
                // terminator sent along stays visible to the test.
                s.setStrings.emplace_back(set.GetObjectID(), std::string(text, set.GetBrevantDatamInputSize()));
            } else if (set.GetBrevantDatamInputSize() == 4) {
                // Only payloads of exactly 4 bytes are recorded. Another size still gets status 0
                // but leaves no entry, so a wrapped value that was not unpacked shows up as a
                // missing one.
                UInt32 v;
                std::memcpy(&v, set.GetBrevantDatamInput(), 4);
                s.setValues.push_back(v);
            }
            break;
        }
        default:
            break;
    }
    return a;
}

// Each test gets a fresh script and a fresh daemon on the same socket path, while the environment
// and the temporary root are shared by the whole process.
class DirectDaemonLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool done = false;
        // A repeated suite run, as with --gtest_repeat, returns here and keeps the root and the
        // variables of the first one.
        if (std::exchange(done, true)) return;
        static zarn::e2e::TempRoot root;   // removed at exit
        ASSERT_FALSE(root.path().empty());
        // The suite setup runs before a fixture is constructed, so these variables are in place
        // when m_Path is initialised from DefaultDaemonPath().
        setenv("ZARN_ROOT", root.path().c_str(), 1);
        setenv("ZARN_BUNDLE_ID", "com.zarn.examples", 1);
        const std::string dir = root.at("var/run/com.zarn.usbOrvaneDaemon");
        // Binding a Unix socket does not create missing directories, so the path is made before
        // the first daemon starts.
        ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    }
    void SetUp() override {
        m_Daemon = std::make_unique<FakeDaemon>(DirectDaemonsCommunication::DefaultDaemonPath(),
                                                [this](const OrvaneDriverPlugInMessage& r) { return answer(m_Script, r); });
    }
    Script m_Script;
    const std::string m_Path = DirectDaemonsCommunication::DefaultDaemonPath();  // the links keep a pointer to it
    // Declared last and therefore destroyed first: its destructor waits for the receive threads,
    // whose handler still uses m_Script through the captured fixture pointer.
    std::unique_ptr<FakeDaemon> m_Daemon;
};

TEST_F(DirectDaemonLink, CountsAndFillsDevicesFromOneList) {
    DirectDaemonCom com(m_Path.c_str());
    EXPECT_EQ(com.NumberOfDevicesConnected(), 2);
    // Filled with 9 so that the zeroing of unused slots can be seen: two devices are written and
    // the other two slots must turn from 9 to 0.
    UInt64 ids[4] = {9, 9, 9, 9};
    EXPECT_EQ(com.FillInDevicesConnected(ids, sizeof ids), 2);
    EXPECT_EQ(ids[0], kDirect | 5);
    EXPECT_EQ(ids[1], kDirect | 6);
    EXPECT_EQ(ids[2], 0u);
    EXPECT_EQ(ids[3], 0u);
    // The link must introduce itself before it asks for anything, so registration is the first
    // request the daemon records.
    EXPECT_EQ(m_Daemon->identifiersSeen().front(), unsigned(kOrvaneMessageRegistration));
}

TEST_F(DirectDaemonLink, SystemObjectListsOnlyTheDevicesReturnedAndDropsVanishedOnes) {
    {
        std::lock_guard lock(m_Script.m);
        m_Script.infoBytes = 12;  // says three, lists two: only the two listed become objects
    }
    OVAudioObject::Ref system = OVAudioObject::objectForID(1, true);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->updateChildren(true), 0);
    auto children = system->Children();
    EXPECT_NE(std::find(children.begin(), children.end(), kDirect | 5), children.end());
    EXPECT_NE(std::find(children.begin(), children.end(), kDirect | 6), children.end());
    // The announced 12 bytes leave room for three ids but only two arrive. The unfilled third slot
    // must not become a child with id 0.
    EXPECT_EQ(std::find(children.begin(), children.end(), UInt64(0)), children.end());
    EXPECT_NE(OVAudioObject::objectForID(kDirect | 6, false), nullptr);

    {
        std::lock_guard lock(m_Script.m);
        m_Script.devices = {5};
        m_Script.infoBytes = 4;
    }
    ASSERT_EQ(system->updateChildren(true), 0);
    children = system->Children();
    EXPECT_EQ(std::find(children.begin(), children.end(), kDirect | 6), children.end());
    // Leaving the child list is not enough: the lookup that found device 6 before the update must
    // now give null.
    EXPECT_EQ(OVAudioObject::objectForID(kDirect | 6, false), nullptr);

    // The remaining device answers through its own link.
    const AudioObjectPropertyAddress gain{kbREvantPropertyMicGain, kAudioObjectPropertyScopeInput, 1};
    UInt32 v = 0, size = 4;
    ASSERT_EQ(OVAudioObjectGetPropertyData(kDirect | 5, &gain, 0, nullptr, &size, &v), 0);
    EXPECT_EQ(v, 0x11223344u);
}

TEST_F(DirectDaemonLink, NoticesRunOnTheMainQueueWithOneRecentEntryPerAddress) {
    const UInt64 device = kDirect | 5;
    DirectDaemonCom com(device, m_Path.c_str());
    // The daemon sends changes only to connections it already holds, so the link has to be up
    // before the two sends below.
    ASSERT_NE(com.GetConnection(), nullptr);
    struct Seen {
        std::atomic<int> calls{0};
        std::atomic<bool> onMain{true};
    } seen;
    // Without captures the lambda converts to a plain function pointer, so the counters reach it
    // through the client data argument.
    auto proc = [](UInt64, UInt32, const AudioObjectPropertyAddress*, void* cd) -> OSStatus {
        auto* s = static_cast<Seen*>(cd);
        if (!zarn::MainQueue::isMainThread()) s->onMain = false;
        s->calls++;
        return 0;
    };
    const AudioObjectPropertyAddress a{kbREvantPropertyMicGain, kAudioObjectPropertyScopeInput, 1};
    ASSERT_EQ(OVAudioObjectAddPropertyListener(device, &a, proc, &seen), 0);
    m_Daemon->sendPropertyChange(kbREvantPropertyMicGain, 1, true);
    m_Daemon->sendPropertyChange(kbREvantPropertyMicGain, 1, true);
    // This thread is the one that runs the main loop, so it has to keep it turning while it waits
    // for both calls. After five seconds the check fails instead of hanging.
    EXPECT_TRUE(zarn::RunLoop::main().runUntil([&] { return seen.calls.load() == 2; }, std::chrono::seconds(5)));
    EXPECT_TRUE(seen.onMain.load());
    // Two equal notices mean two listener calls but a single recent entry, because the entries are
    // kept per address.
    EXPECT_EQ(com.RecentChanges().size(), 1u);
    EXPECT_EQ(com.PendingNotices(), 0);
    EXPECT_EQ(OVAudioObjectRemovePropertyListener(device, &a, proc, &seen), 0);
}

TEST_F(DirectDaemonLink, ReconnectsAfterTheDaemonRestarts) {
    DirectDaemonCom com(kDirect | 5, m_Path.c_str());
    // The gain travels in the two-part record, as the exports wrap it.
    const AudioObjectPropertyAddress gain{kbREvantPropertyMicGain, kAudioObjectPropertyScopeInput, 1};
    UInt32 v = 0;
    // For a get, the last two fields give the wanted size and the buffer to fill. The outer size
    // is that of the record, not the 4 bytes of the value.
    _bREvantData get{0, 0, nullptr, 4, &v};
    UInt32 size = sizeof get;
    ASSERT_EQ(com.GetPropertyData(kDirect | 5, &gain, 0, nullptr, &size, &get), 0);
    m_Daemon->dropClients();
    // The daemon's ends are closed when dropClients returns, but the client notices that on its
    // own threads. The pause gives it time to do so before the next request.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Cleared so that the value checked below can only come from the second get.
    v = 0;
    EXPECT_EQ(com.GetPropertyData(kDirect | 5, &gain, 0, nullptr, &size, &get), 0);
    EXPECT_EQ(v, 0x11223344u);
    UInt32 value = 7;
    // A set uses the second and third fields instead, the input size and pointer, and leaves the
    // output pair empty.
    _bREvantData set{0, 4, &value, 0, nullptr};
    EXPECT_EQ(com.SetPropertyData(kDirect | 5, &gain, 0, nullptr, sizeof set, &set), 0);
    std::lock_guard lock(m_Script.m);
    // Exactly one entry: the value arrived over the new link and was not sent twice.
    EXPECT_EQ(m_Script.setValues, std::vector<UInt32>{7});
}

// A link whose shutdown report cannot start a thread still ends and is replaced by the next request.
TEST_F(DirectDaemonLink, ADeadLinkThatCouldNotReportItselfIsReplaced) {
    DirectDaemonCom com(kDirect | 5, m_Path.c_str());
    // Holding this reference keeps the old link's address from being reused, which makes the
    // pointer comparison at the end of the test meaningful.
    auto first = com.GetConnection();
    ASSERT_NE(first, nullptr);
    LinkThreadStartFailuresForTest() = 0b1;  // the shutdown thread of the dropped link
    m_Daemon->dropClients();
    ASSERT_TRUE(zarn::RunLoop::main().runUntil([&] { return first->IsLinkClosed(); }, std::chrono::seconds(5)));
    // Back at zero, the scheduled failure has been used up, so the link did close by way of a
    // thread that could not start.
    EXPECT_EQ(LinkThreadStartFailuresForTest().load(), 0u);
    const AudioObjectPropertyAddress gain{kbREvantPropertyMicGain, kAudioObjectPropertyScopeInput, 1};
    UInt32 v = 0;
    _bREvantData get{0, 0, nullptr, 4, &v};
    UInt32 size = sizeof get;
    EXPECT_EQ(com.GetPropertyData(kDirect | 5, &gain, 0, nullptr, &size, &get), 0);
    EXPECT_EQ(v, 0x11223344u);
    EXPECT_NE(com.GetConnection(), first);
    first.reset();
}

// A direct-link device's own sub-devices: their requests travel as transport records on the
// device's link, and the two-part record and the string inside them are unpacked as for the device.
TEST_F(DirectDaemonLink, SubDevicesOfADirectDeviceUnpackTheirRecords) {
    {
        std::lock_guard lock(m_Script.m);
        m_Script.devices = {5, 8};
        m_Script.infoBytes = 8;
        m_Script.subDevices[8] = {3};
        m_Script.subValues[3] = 0x55667788;
    }
    OVAudioObject::Ref system = OVAudioObject::objectForID(1, true);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->updateChildren(true), 0);
    ASSERT_NE(OVAudioObject::objectForID(kDirect | 8, false), nullptr);
    // No update is requested for device 8 itself; its sub-device list is already loaded once the
    // system object's update has created it.
    EXPECT_EQ(OVAudioObject::objectForID(kDirect | 8, false)->Children(), std::vector<UInt64>{kSub | 3});

    // The gain comes back in the caller's buffer; the daemon was asked for 4 bytes, not for the
    // 32 of the record that wraps them.
    const AudioObjectPropertyAddress gain{kbREvantPropertyMicGain, kAudioObjectPropertyScopeInput, 1};
    UInt32 v = 0, size = 4;
    ASSERT_EQ(OVAudioObjectGetPropertyData(kSub | 3, &gain, 0, nullptr, &size, &v), 0);
    EXPECT_EQ(v, 0x55667788u);
    {
        std::lock_guard lock(m_Script.m);
        // The daemon sees its own number 3, without the tag from the upper half of the id.
        EXPECT_EQ(m_Script.lastGainObject, 3u);
        EXPECT_EQ(m_Script.lastGainWanted, 4u);
        EXPECT_EQ(m_Script.lastGainQualifier, 0u);
        m_Script.setValues.clear();
    }

    const UInt32 newGain = 9;
    // The caller passes a bare 4-byte value. Since the script records only 4-byte payloads,
    // finding {9} below shows that the wrapping record was taken off before the daemon's handler
    // saw it.
    ASSERT_EQ(OVAudioObjectSetPropertyData(kSub | 3, &gain, 0, nullptr, 4, &newGain), 0);
    CFStringRef label = CFStringCreateWithCString(nullptr, "Vox", kCFStringEncodingUTF8);
    const AudioObjectPropertyAddress labelAddress{kBrevantPropertyChannelLabel, kAudioObjectPropertyScopeInput, 1};
    // The size is that of the string reference, not of its text. The caller keeps its own
    // reference and releases it after the call.
    EXPECT_EQ(OVAudioObjectSetPropertyData(kSub | 3, &labelAddress, 0, nullptr, sizeof label, &label), 0);
    CFRelease(label);
    std::lock_guard lock(m_Script.m);
    EXPECT_EQ(m_Script.setValues, std::vector<UInt32>{9});
    ASSERT_EQ(m_Script.setStrings.size(), 1u);
    EXPECT_EQ(m_Script.setStrings[0].first, 3u);
    // The length of 4 counts the terminating zero, so the daemon must receive 'V', 'o', 'x' and
    // the zero byte.
    EXPECT_EQ(m_Script.setStrings[0].second, std::string("Vox", 4));
}

}  // namespace
