// Loading and opening a driver plug-in, routing device and stream properties to its entry points
// with the mapped arguments, its property-changed callbacks, and closing it when the device goes.
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/FourCC.h"
#include "platform/hal/DriverPlugIn.h"
#include "platform/hal/tests/HalTestSupport.h"
#include "platform/hal/tests/TestPlugIn.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zarn::hal::test {
namespace {

// Checks how the host drives a driver plug-in, using a test module that the host itself loads. The
// module's control object programs an answer for a selector, records the calls that reach the
// entry points and fires change callbacks back into the host. The fixture adds one device on that
// module, waits for the set-up notices and clears the record, so a test sees only its own calls. A
// test then acts through the public AudioObject calls or host() and compares what was recorded.
// Opening and closing finish before the host call that caused them returns, while notices need a
// wait on idle().
constexpr UInt32 kPrivate = kbREvantPropertyMainOutLevel;
// The fixture answers this selector with an error and no data, to show what becomes of a failure
// reported by the plug-in.
constexpr UInt32 kFailing = kbREvantPropertyHeadPhone1Level;
constexpr UInt32 kIn = kAudioObjectPropertyScopeInput;
constexpr UInt32 kOut = kAudioObjectPropertyScopeOutput;
constexpr UInt32 kGlob = kAudioObjectPropertyScopeGlobal;
constexpr UInt32 kAnyScope = kAudioObjectPropertyScopeWildcard;
constexpr UInt32 kAnyElement = kAudioObjectPropertyElementWildcard;

// The host opened the module already; this finds the same instance.
TestPlugInControl* plugIn() { return LoadedTestPlugInControl(ZARN_TEST_PLUGIN); }

// Copies the record out so that later calls cannot change what a test is comparing. The list is
// empty when no control object is found.
std::vector<TestPlugInCall> calls() {
    std::vector<TestPlugInCall> out;
    TestPlugInControl* ctl = plugIn();
    for (size_t i = 0; ctl && i < ctl->callCount(); ++i) {
        TestPlugInCall c;
        if (ctl->call(i, &c)) out.push_back(c);
    }
    return out;
}

// Keeps the recorded order, so index 0 is the earliest call to that entry point.
std::vector<TestPlugInCall> callsNamed(const char* entry) {
    std::vector<TestPlugInCall> out;
    for (const auto& c : calls())
        if (std::strcmp(c.entry, entry) == 0) out.push_back(c);
    return out;
}

class HalPlugIn : public HalFixture {
protected:
    void SetUp() override {
        HalFixture::SetUp();
        spec = simpleDevice("Tetrel", ZARN_TEST_PLUGIN);
        dev = host().addDevice(spec);
        // Checked straight after addDevice, without waiting, because the open has to be complete
        // by the time addDevice returns.
        ASSERT_TRUE(host().plugInOpen(dev));
        ASSERT_TRUE(idle());   // the device-list notices of the set-up are out
        ctl = plugIn();
        ASSERT_NE(ctl, nullptr);
        // Drops the Open recorded while the device was added, so the first call a test sees is its
        // own.
        ctl->reset();
        // Four different bytes, so a shortened or byte-swapped value could not compare equal. The
        // last argument of answer makes the property settable.
        const UInt32 four = 0x01020304;
        ctl->answer(kPrivate, 0, &four, 4, true);
        ctl->answer(kFailing, kAudioHardwareUnspecifiedError, nullptr, 0, false);
    }
    DeviceSpec spec;
    AudioObjectID dev = 0;
    // Lives inside the loaded module, so it may be used only while that module stays mapped.
    TestPlugInControl* ctl = nullptr;
};

TEST_F(HalPlugIn, OpensEachDeviceOffTheMainQueueWithHostInfoAndAnswersRelatedDevicesMeanwhile) {
    DeviceSpec second = simpleDevice("Second", ZARN_TEST_PLUGIN);
    second.relatedTo = dev;
    const AudioObjectID dev2 = host().addDevice(second);
    const auto opens = callsNamed("Open");
    // Only the second device's open is here, since the fixture cleared the first. The record is
    // read without a wait because addDevice returns after the open.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].device, dev2);
    EXPECT_FALSE(opens[0].onMainThread);
    // Not the main thread and not the caller's either: the open runs on a thread of the host's
    // choosing while addDevice waits for it.
    EXPECT_FALSE(pthread_equal(pthread_t(opens[0].thread), pthread_self()));
    // The akin fields hold what the plug-in got when it asked for the related devices from inside
    // its Open. Both ids are there, so dev2 must already be in the tree and in its group, and the
    // host must be able to answer queries while an open is running.
    EXPECT_EQ(opens[0].akinStatus, 0);
    ASSERT_EQ(opens[0].akinCount, 2u);
    EXPECT_EQ(opens[0].akin[0], dev);
    EXPECT_EQ(opens[0].akin[1], dev2);

    AudioDriverPlugInHostInfo info{};
    ASSERT_TRUE(ctl->hostInfo(dev2, &info));
    EXPECT_EQ(info.mDeviceID, dev2);
    // Related devices share an engine entry, so the one given to dev2 must equal dev's. The device
    // entry is dev2's own.
    EXPECT_EQ(info.mIOAudioEngine, host().engineEntry(dev));
    EXPECT_EQ(info.mIOAudioDevice, host().deviceEntry(dev2));
    EXPECT_NE(info.mIOAudioEngine, 0u);
    EXPECT_NE(info.mDevicePropertyChangedProc, nullptr);
    EXPECT_NE(info.mStreamPropertyChangedProc, nullptr);
}

// The scope and element of the public address, with the input flag the plug-in is expected to
// receive for them.
struct RouteCase {
    const char* name;
    UInt32 scope;
    UInt32 element;
    Boolean isInput;
};

class HalPlugInRoute : public HalPlugIn, public ::testing::WithParamInterface<RouteCase> {};

// Each of the five public calls must become exactly one plug-in call. Has, settable and size all
// turn into DeviceGetPropertyInfo, while get and set have entry points of their own.
TEST_P(HalPlugInRoute, EveryDeviceCallReachesThePlugInWithMappedArguments) {
    const RouteCase& r = GetParam();
    const auto a = addr(kPrivate, r.scope, r.element);
    Boolean settable = 0;
    UInt32 size = 0, value = 0;
    EXPECT_TRUE(AudioObjectHasProperty(dev, a));
    EXPECT_EQ(AudioObjectIsPropertySettable(dev, a, &settable), 0);
    EXPECT_TRUE(settable);
    EXPECT_EQ(AudioObjectGetPropertyDataSize(dev, a, 0, nullptr, &size), 0);
    EXPECT_EQ(size, 4u);
    size = 4;
    const UInt32 qualifier = 99;
    EXPECT_EQ(AudioObjectGetPropertyData(dev, a, 4, &qualifier, &size, &value), 0);
    EXPECT_EQ(value, 0x01020304u);
    Recorder rec;
    // With both wildcards in place this listener matches the selector at whatever scope and
    // element, so an empty snapshot means the host sent nothing for it.
    ASSERT_EQ(rec.listen(dev, addr(kPrivate, kAnyScope, kAnyElement)), 0);
    EXPECT_EQ(AudioObjectSetPropertyData(dev, a, 0, nullptr, 4, &value), 0);
    // The plug-in reports its own changes; a set it took sends no notice from the host.
    ASSERT_TRUE(idle());
    EXPECT_TRUE(rec.snapshot().empty());

    const auto got = calls();
    const char* want[] = {"DeviceGetPropertyInfo", "DeviceGetPropertyInfo", "DeviceGetPropertyInfo",
                          "DeviceGetProperty", "DeviceSetProperty"};
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i]);
        EXPECT_STREQ(got[i].entry, want[i]);
        EXPECT_EQ(got[i].device, dev);
        EXPECT_EQ(got[i].selector, kPrivate);
        // The element arrives as the channel with no bits masked off: 0x100005 must not come
        // through as 5.
        EXPECT_EQ(got[i].channel, r.element);
        EXPECT_EQ(got[i].isInput, r.isInput);
        // Both output pointers are given on all three info calls, even for the has-property call,
        // whose caller asks for neither size nor settability.
        if (i < 3) {
            EXPECT_TRUE(got[i].sizePointer);
            EXPECT_TRUE(got[i].writablePointer);
        }
    }
    EXPECT_EQ(got[3].size, 4u);
    // AudioObjectSetPropertyData takes no time argument, so the host has to supply the time stamp
    // itself.
    EXPECT_TRUE(got[4].timeStamp);
    EXPECT_EQ(got[4].size, 4u);
}

// Only the input scope maps to a true input flag. Global and wildcard scope have no flag of their
// own and go through as false, like output.
INSTANTIATE_TEST_SUITE_P(Mapping, HalPlugInRoute,
                         ::testing::Values(RouteCase{"InputScope", kIn, 0, true},
                                           RouteCase{"OutputScope", kOut, 3, false},
                                           RouteCase{"GlobalScope", kGlob, 0, false},
                                           RouteCase{"WildcardScope", kAnyScope, 1, false},
                                           RouteCase{"HighElementBitsKept", kIn, 0x100005, true}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(HalPlugIn, PlugInStatusesPassUnchangedAndUnknownSelectorsFallBackToTheHost) {
    const auto failing = addr(kFailing);
    UInt32 size = 4, value = 0;
    Boolean settable = 0;
    // A failing info call makes the property count as absent, whatever the error. The calls that
    // do return a status must hand on the plug-in's own, without trying the host's answer.
    EXPECT_FALSE(AudioObjectHasProperty(dev, failing));
    EXPECT_EQ(AudioObjectGetPropertyData(dev, failing, 0, nullptr, &size, &value), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(AudioObjectSetPropertyData(dev, failing, 0, nullptr, 4, &value), kAudioHardwareUnspecifiedError);
    EXPECT_EQ(AudioObjectIsPropertySettable(dev, failing, &settable), kAudioHardwareUnspecifiedError);

    // 'who?' from the plug-in: the host's fallback answers (after asking the plug-in).
    ctl->reset();
    EXPECT_TRUE(AudioObjectHasProperty(dev, addr(kAudioObjectPropertyName)));
    EXPECT_EQ(getString(dev, addr(kAudioObjectPropertyName)), "Tetrel");
    // The plug-in was asked for the name first, and only its unknown-property status let the
    // host's value through. The has-property call is not counted here because it uses the info
    // entry point.
    EXPECT_EQ(callsNamed("DeviceGetProperty").size(), 1u);
    const auto unknown = addr(ZARN_FOURCC('z', 'z', 'z', 'z'));
    EXPECT_FALSE(AudioObjectHasProperty(dev, unknown));
    EXPECT_EQ(AudioObjectGetPropertyData(dev, unknown, 0, nullptr, &size, &value), kAudioHardwareUnknownPropertyError);

    // A fallback set of the nominal rate is kept and announced.
    Recorder rec;
    ASSERT_EQ(rec.listen(dev, addr(kAudioDevicePropertyNominalSampleRate)), 0);
    // 88200 has to differ from the device's current rate, since setting an unchanged value sends
    // no notice.
    const Float64 rate = 44100.0 * 2;
    ASSERT_EQ(AudioObjectSetPropertyData(dev, addr(kAudioDevicePropertyNominalSampleRate), 0, nullptr, 8, &rate), 0);
    // The plug-in was offered the set before the host kept it. The notice checked next comes from
    // the host because the host stored the value; for a set the plug-in takes, the host stays
    // silent.
    EXPECT_EQ(callsNamed("DeviceSetProperty").size(), 1u);
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(dev, kAudioDevicePropertyNominalSampleRate), 1u);
}

TEST_F(HalPlugIn, HostOwnedSelectorsNeverReachThePlugIn) {
    const AudioObjectID stream = host().streams(dev)[0];
    struct Owned {
        AudioObjectID object;
        UInt32 sel;
    };
    // These describe the object tree and the device's identity, which the host knows itself. The
    // check for an empty record further down is what proves that the plug-in was not asked.
    const Owned owned[] = {{dev, kAudioObjectPropertyClass},
                           {dev, kAudioObjectPropertyOwner},
                           {dev, kAudioObjectPropertyOwnedObjects},
                           {dev, kAudioDevicePropertyRelatedDevices},
                           {dev, kAudioDevicePropertyDeviceUID},
                           {dev, kHalDevicePropertyPreferenceFileName},
                           {dev, kAudioDevicePropertyTransportType},
                           {dev, kAudioDevicePropertyDeviceCanBeDefaultDevice},
                           {dev, kAudioDevicePropertyStreams},
                           {stream, kAudioStreamPropertyTerminalType},
                           {stream, kAudioStreamPropertyPhysicalFormat}};
    for (const Owned& o : owned) {
        UInt32 size = 0;
        EXPECT_TRUE(AudioObjectHasProperty(o.object, addr(o.sel))) << fourccString(o.sel);
        EXPECT_EQ(AudioObjectGetPropertyDataSize(o.object, addr(o.sel), 0, nullptr, &size), 0) << fourccString(o.sel);
    }
    for (UInt32 sel : {kAudioObjectPropertyClass, kAudioObjectPropertyOwner, kAudioStreamPropertyDirection,
                       kAudioStreamPropertyStartingChannel}) {
        UInt32 v = 0;
        EXPECT_EQ(getU32(stream, addr(sel), v), 0) << fourccString(sel);
    }
    // The device's first stream is its input, so the input scope must list that one alone.
    EXPECT_EQ(getIds(dev, addr(kAudioDevicePropertyStreams, kIn)), std::vector<AudioObjectID>{stream});

    // No custom properties: 'who?' from the host itself, even though the plug-in would answer.
    const UInt32 entry[3] = {kPrivate, 0, 0};
    // The programmed answer would make a leaked request succeed with 3 * 4 = 12 bytes, so the five
    // refusals below can only come from the host.
    ctl->answer(kAudioObjectPropertyCustomPropertyInfoList, 0, entry, sizeof entry, true);
    const auto cust = addr(kAudioObjectPropertyCustomPropertyInfoList);
    UInt32 size = sizeof entry, out[3];
    Boolean settable = 0;
    EXPECT_FALSE(AudioObjectHasProperty(dev, cust));
    EXPECT_EQ(AudioObjectIsPropertySettable(dev, cust, &settable), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(AudioObjectGetPropertyDataSize(dev, cust, 0, nullptr, &size), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(AudioObjectGetPropertyData(dev, cust, 0, nullptr, &size, out), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(AudioObjectSetPropertyData(dev, cust, 0, nullptr, sizeof entry, entry), kAudioHardwareUnknownPropertyError);
    // Covers the owned selectors above as well as the custom list. It has to stay ahead of the
    // rate reads, which do reach the plug-in.
    EXPECT_TRUE(calls().empty());

    // The rates are the host's only for a machine-wide device; this one leaves them to its plug-in.
    const AudioValueRange offered{48000.0, 48000.0};
    // Deliberately outside the range offered above, 48000 to 48000: reading 96000 back shows that
    // the host passes the plug-in's value on without fitting it to the range.
    const Float64 rate = 96000.0;
    ctl->answer(kAudioDevicePropertyAvailableNominalSampleRates, 0, &offered, sizeof offered, false);
    ctl->answer(kAudioDevicePropertyNominalSampleRate, 0, &rate, sizeof rate, true);
    AudioValueRange gotRange{};
    size = sizeof gotRange;
    ASSERT_EQ(AudioObjectGetPropertyData(dev, addr(kAudioDevicePropertyAvailableNominalSampleRates), 0, nullptr, &size,
                                         &gotRange),
              0);
    EXPECT_EQ(gotRange.mMinimum, offered.mMinimum);
    Float64 gotRate = 0;
    size = sizeof gotRate;
    ASSERT_EQ(AudioObjectGetPropertyData(dev, addr(kAudioDevicePropertyNominalSampleRate), 0, nullptr, &size, &gotRate), 0);
    EXPECT_EQ(gotRate, rate);
}

TEST_F(HalPlugIn, StreamCallsCarryTheStreamEntryAndElement) {
    // Index 1 is the output stream, whose name the last line of this test expects to be Out.
    const AudioObjectID stream = host().streams(dev)[1];
    const auto a = addr(kPrivate, kGlob, 6);
    UInt32 size = 0, value = 0;
    Boolean settable = 0;
    EXPECT_TRUE(AudioObjectHasProperty(stream, a));
    EXPECT_EQ(AudioObjectIsPropertySettable(stream, a, &settable), 0);
    EXPECT_TRUE(settable);
    EXPECT_EQ(AudioObjectGetPropertyDataSize(stream, a, 0, nullptr, &size), 0);
    size = 4;
    EXPECT_EQ(AudioObjectGetPropertyData(stream, a, 0, nullptr, &size, &value), 0);
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_EQ(AudioObjectSetPropertyData(stream, a, 0, nullptr, 4, &value), 0);
    const auto got = calls();
    // The same mapping as for a device: has, settable and size become info calls, then one get and
    // one set, but through the stream entry points.
    const char* want[] = {"StreamGetPropertyInfo", "StreamGetPropertyInfo", "StreamGetPropertyInfo",
                          "StreamGetProperty", "StreamSetProperty"};
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(want[i]);
        EXPECT_STREQ(got[i].entry, want[i]);
        EXPECT_EQ(got[i].device, dev);
        // The plug-in is given the stream's entry and not its object id, together with the id of
        // the device that owns the stream.
        EXPECT_EQ(got[i].stream, host().streamEntry(stream));
        EXPECT_EQ(got[i].channel, 6u);
    }
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(got[i].sizePointer && got[i].writablePointer) << want[i];
    EXPECT_EQ(got[3].size, 4u);
    EXPECT_TRUE(got[4].timeStamp);
    EXPECT_EQ(got[4].size, 4u);
    // The plug-in leaves names of streams to the host.
    EXPECT_EQ(getString(stream, addr(kAudioObjectPropertyName)), "Out");
}

TEST_F(HalPlugIn, ClockRecordSetComesBackIntoThePlugInOnTheSameThread) {
    const UInt32 source = 2;
    const auto reck = addr(kbREVantPropertyClockSource, kOut, 0);
    // Lets the plug-in accept the second set, the one it causes itself. No data is needed because
    // nothing reads the value.
    ctl->answer(kAudioDevicePropertyClockSource, 0, nullptr, 0, true);
    ASSERT_EQ(AudioObjectSetPropertyData(dev, reck, 0, nullptr, 4, &source), 0);
    const auto sets = callsNamed("DeviceSetProperty");
    // One public call, two recorded sets: while handling the first, the plug-in sets the clock
    // source, and that request comes back to it. The host must therefore allow a set from inside a
    // set.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].selector, reck.mSelector);
    EXPECT_EQ(sets[1].selector, kAudioDevicePropertyClockSource);
    EXPECT_FALSE(sets[1].isInput);
    // The nested call has to stay on the calling thread. Waiting for another thread to run it
    // could hang while the outer set is still in progress.
    EXPECT_EQ(sets[1].thread, sets[0].thread);
}

TEST_F(HalPlugIn, PropertyChangedCallbacksReachMatchingListenersOnTheNotificationThread) {
    const AudioObjectID stream = host().streams(dev)[0];
    // One recorder per listener, so that each registration is judged on its own notices.
    Recorder exact, wildcard, transport, onStream, wrongScope;
    ASSERT_EQ(exact.listen(dev, addr(kPrivate, kIn, 5)), 0);
    ASSERT_EQ(wildcard.listen(dev, addr(kPrivate, kAnyScope, kAnyElement)), 0);
    ASSERT_EQ(transport.listen(dev, addr(kbREvantPrivateProperty_NonCAListenerTransport, kOut, 0)), 0);
    ASSERT_EQ(onStream.listen(stream, addr(kPrivate, kGlob, 2)), 0);
    // The same selector and element as exact but on the output side, so the input change fired
    // below must pass it by.
    ASSERT_EQ(wrongScope.listen(dev, addr(kPrivate, kOut, 5)), 0);

    // The reverse of the mapping used for calls: channel 5 with the input flag set becomes input
    // scope, element 5.
    EXPECT_EQ(ctl->fireDevice(dev, 5, true, kPrivate), 0);
    EXPECT_EQ(ctl->fireDevice(dev, 0, false, kbREvantPrivateProperty_NonCAListenerTransport), 0);
    EXPECT_EQ(ctl->fireStream(dev, host().streamEntry(stream), 2, kPrivate), 0);
    // An entry that belongs to no stream is refused to the plug-in at once. The count of 1 for
    // onStream below also shows that no notice came of it.
    EXPECT_EQ(ctl->fireStream(dev, 0xBAD, 2, kPrivate), kAudioHardwareBadStreamError);
    ASSERT_TRUE(idle());

    // ASSERT_EQ returns only from this lambda, so a failure for one recorder still lets the others
    // be checked, and it keeps got[0] from being read when nothing arrived.
    auto one = [](Recorder& r, AudioObjectID object, AudioObjectPropertyAddress a) {
        const auto got = r.snapshot();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].object, object);
        EXPECT_TRUE(got[0].address == a);
        EXPECT_FALSE(pthread_equal(got[0].thread, pthread_self()));
    };
    one(exact, dev, addr(kPrivate, kIn, 5));
    // The wildcard listener is told the address that changed, input scope and element 5, and not
    // the wildcard it registered with.
    one(wildcard, dev, addr(kPrivate, kIn, 5));
    one(transport, dev, addr(kbREvantPrivateProperty_NonCAListenerTransport, kOut, 0));
    one(onStream, stream, addr(kPrivate, kGlob, 2));
    EXPECT_TRUE(wrongScope.snapshot().empty());
}

TEST_F(HalPlugIn, RemovalClosesThePlugInOffTheMainQueueThenAnnouncesTheDeviceList) {
    Recorder rec;
    ASSERT_EQ(rec.listen(1, addr(kAudioHardwarePropertyDevices)), 0);
    ASSERT_TRUE(host().removeDevice(dev));
    // Read without waiting: removeDevice must not return before the plug-in's Close has run.
    const auto closes = callsNamed("Close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].device, dev);
    EXPECT_FALSE(closes[0].onMainThread);
    // In a Close record, size serves as a flag that the work handed to the main queue was done.
    // While removal waits for the close it must let that queue run, or the two would wait for each
    // other.
    EXPECT_EQ(closes[0].size, 1u) << "the close's main-queue hand-off ran while removeDevice waited";
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(1, kAudioHardwarePropertyDevices), 1u);
    // Removes the Close from the record, so the empty check at the end is only about the request
    // to the dead id.
    ctl->reset();
    UInt32 size = 4, value;
    EXPECT_EQ(AudioObjectGetPropertyData(dev, addr(kPrivate), 0, nullptr, &size, &value), kAudioHardwareBadObjectError);
    EXPECT_TRUE(calls().empty());
}

TEST_F(HalPlugIn, ShutdownClosesEveryDeviceUnloadsThePlugInAndTheHostStartsAgain) {
    DeviceSpec second = simpleDevice("Second", ZARN_TEST_PLUGIN);
    second.relatedTo = dev;
    const AudioObjectID dev2 = host().addDevice(second);
    // Our own reference keeps the module mapped so that its record can be read afterwards.
    void* keep = dlopen(ZARN_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD finds a module only if it is already mapped, so a handle here also shows that
    // the host has it loaded. It adds a reference, which has to be dropped before the unload is
    // checked.
    ASSERT_NE(keep, nullptr);
    ctl->reset();
    host().shutdown();
    std::vector<AudioObjectID> closed;
    for (const auto& c : callsNamed("Close")) {
        closed.push_back(c.device);
        EXPECT_FALSE(c.onMainThread);
        EXPECT_EQ(c.size, 1u) << "the close's main-queue hand-off ran while shutdown waited";
    }
    // The test does not depend on the order in which devices are closed. After sorting, dev comes
    // first because ids grow.
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<AudioObjectID>{dev, dev2}));
    dlclose(keep);
    // With our own reference gone, a null result means nothing else keeps the module mapped. ctl
    // pointed into that module and must not be used from here on.
    EXPECT_EQ(dlopen(ZARN_TEST_PLUGIN, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the host still holds the module";

    // Any later use starts the host again, empty.
    EXPECT_TRUE(host().devices().empty());
    const AudioObjectID again = host().addDevice(simpleDevice("Again", ZARN_TEST_PLUGIN));
    // Ids go on growing across a shutdown, so an id kept from before cannot come to name a new
    // device.
    EXPECT_GT(again, dev2);
    EXPECT_TRUE(host().plugInOpen(again));
    Recorder rec;
    ASSERT_EQ(rec.listen(again, addr(kPrivate)), 0);
    // Sent by hand, with no property change behind it, to show that notices are delivered again
    // after the restart.
    host().notify(again, addr(kPrivate));
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(again, kPrivate), 1u);
}

TEST_F(HalPlugIn, DeviceRemovedFromInsideItsOwnOpenIsClosedToo) {
    // Runs inside the Open of the device being added. The removal must succeed there without
    // waiting for that same Open to end, which would hang.
    ctl->setOpenHook([](AudioDeviceID device) { EXPECT_TRUE(HalHost::instance().removeDevice(device)); });
    const AudioObjectID doomed = host().addDevice(simpleDevice("Doomed", ZARN_TEST_PLUGIN));
    // Cleared straight away, because the hook would otherwise remove the next device that is
    // opened too.
    ctl->setOpenHook(nullptr);
    // addDevice still returns the id, although the device is already gone by then.
    EXPECT_FALSE(host().plugInOpen(doomed));
    const auto opens = callsNamed("Open");
    const auto closes = callsNamed("Close");
    ASSERT_EQ(opens.size(), 1u);
    // The Open that was under way must be matched by exactly one Close: none would leave the
    // plug-in holding a dead device, two would close it twice.
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].device, doomed);
    EXPECT_FALSE(closes[0].onMainThread);
    const auto listed = host().devices();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), doomed), 0);
}

TEST_F(HalPlugIn, PlugInPathCanBeSetAndClearedOnALiveDevice) {
    const AudioObjectID plain = host().addDevice(simpleDevice("Plain"));
    EXPECT_FALSE(host().plugInOpen(plain));
    UInt32 size = 4, value = 0;
    // Without a plug-in nobody answers the private selector, so the unknown-property status here
    // is the baseline for the two changes that follow.
    EXPECT_EQ(AudioObjectGetPropertyData(plain, addr(kPrivate), 0, nullptr, &size, &value), kAudioHardwareUnknownPropertyError);

    ASSERT_TRUE(host().setPlugInPath(plain, ZARN_TEST_PLUGIN));
    // The open is finished when setPlugInPath returns, as it is with addDevice, so the property
    // can be read at once.
    EXPECT_EQ(callsNamed("Open").size(), 1u);
    size = 4;
    EXPECT_EQ(AudioObjectGetPropertyData(plain, addr(kPrivate), 0, nullptr, &size, &value), 0);
    EXPECT_EQ(value, 0x01020304u);

    ASSERT_TRUE(host().setPlugInPath(plain, ""));
    const auto closes = callsNamed("Close");
    // Only plain is closed. The fixture's device uses the same module and must stay open.
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].device, plain);
    ctl->reset();
    size = 4;
    EXPECT_EQ(AudioObjectGetPropertyData(plain, addr(kPrivate), 0, nullptr, &size, &value), kAudioHardwareUnknownPropertyError);
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(host().setPlugInPath(0x7777, ZARN_TEST_PLUGIN));
}

TEST(HalPlugInPath, ComesFromTheEnvironmentElseLiesBesideTheLayersLibrary) {
    const char* saved = std::getenv("ZARN_HALGATE");
    // Copied before the variable is touched, because changing the environment may invalidate the
    // pointer getenv returned.
    const std::string keep = saved ? saved : "";
    ::unsetenv("ZARN_HALGATE");
    Dl_info info{};
    // Looking up the address of a function the layer exports gives the path of the library that
    // contains it.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&AudioObjectGetPropertyData), &info), 0);
    std::string lib = info.dli_fname;
    EXPECT_NE(lib.find("libzarn_hal.so"), std::string::npos) << lib;
    // The file name after the last slash is replaced, so /a/b/libzarn_hal.so gives
    // /a/b/halgate.so.
    EXPECT_EQ(defaultPlugInPath(), lib.substr(0, lib.rfind('/')) + "/halgate.so");
    ::setenv("ZARN_HALGATE", "/opt/other/halgate.so", 1);
    EXPECT_EQ(defaultPlugInPath(), "/opt/other/halgate.so");
    // Puts the environment back for later tests in the same process. saved serves only as a flag
    // here, since its text may no longer be valid; the value comes from the copy.
    if (saved) ::setenv("ZARN_HALGATE", keep.c_str(), 1);
    else ::unsetenv("ZARN_HALGATE");
}

TEST_F(HalPlugIn, PlugInMissingAnEntryPointIsRefused) {
    std::string error;
    // One missing entry point fails the whole load, and the error text has to name it so that the
    // cause can be found.
    EXPECT_EQ(DriverPlugIn::load(ZARN_INCOMPLETE_PLUGIN, error), nullptr);
    EXPECT_NE(error.find("AudioDriverPlugInStreamSetProperty"), std::string::npos) << error;
    EXPECT_EQ(DriverPlugIn::load("/nonexistent/halgate.so", error), nullptr);

    // A device naming it still works, answering from the host.
    const AudioObjectID other = host().addDevice(simpleDevice("Other", ZARN_INCOMPLETE_PLUGIN));
    // A plug-in that cannot be loaded does not make addDevice fail. The device is added without
    // one, and trying the same path again below must report false.
    EXPECT_FALSE(host().plugInOpen(other));
    EXPECT_FALSE(host().setPlugInPath(other, ZARN_INCOMPLETE_PLUGIN));
    EXPECT_EQ(getString(other, addr(kAudioObjectPropertyName)), "Other");
}

}  // namespace
}  // namespace zarn::hal::test
