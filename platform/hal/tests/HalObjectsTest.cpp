// The object tree and the host's own answers: system object, devices, related devices, streams,
// sizes and statuses, host-owned settable values and the notices they send.
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/hal/tests/HalTestSupport.h"

#include <cstring>

namespace zarn::hal::test {
namespace {

// Exercises the host through the public AudioObject calls on devices that carry no driver plug-in,
// so the answers checked come from the host's own object tree. A test adds devices through host(),
// reads properties back with the fixture's getU32, getIds and getString helpers or with the raw
// calls, and compares ids, sizes and statuses. Object 1 is the system object throughout. Notices
// are delivered asynchronously, so a test that counts them registers a Recorder first, then makes
// the change, then waits on idle() before it looks.
class HalObjects : public HalFixture {};

TEST_F(HalObjects, SystemObjectListsDevicesInCreationOrderWithRelatedGroups) {
    const AudioObjectID a = host().addDevice(simpleDevice("A"));
    DeviceSpec bSpec = simpleDevice("B");
    // b joins a's group by naming a's id, so a has to be added first. c names nobody and ends up
    // alone in its group.
    bSpec.relatedTo = a;
    const AudioObjectID b = host().addDevice(bSpec);
    const AudioObjectID c = host().addDevice(simpleDevice("C"));

    UInt32 cls = 0;
    EXPECT_EQ(getU32(1, addr(kAudioObjectPropertyClass), cls), 0);
    EXPECT_EQ(cls, kAudioSystemObjectClassID);
    // Device ids stay clear of the system object's fixed id 1 by starting no lower than 0x20.
    EXPECT_GE(a, 0x20u);
    EXPECT_EQ(getIds(1, addr(kAudioHardwarePropertyDevices)), (std::vector<AudioObjectID>{a, b, c}));
    EXPECT_EQ(getIds(1, addr(kAudioObjectPropertyOwnedObjects)), (std::vector<AudioObjectID>{a, b, c}));
    // The list includes the device that is asked, and both members give the same answer in
    // creation order: a and b each return {a, b}.
    EXPECT_EQ(getIds(a, addr(kAudioDevicePropertyRelatedDevices)), (std::vector<AudioObjectID>{a, b}));
    EXPECT_EQ(getIds(b, addr(kAudioDevicePropertyRelatedDevices)), (std::vector<AudioObjectID>{a, b}));
    EXPECT_EQ(getIds(c, addr(kAudioDevicePropertyRelatedDevices)), (std::vector<AudioObjectID>{c}));
    // Related devices share one engine entry.
    EXPECT_EQ(host().engineEntry(a), host().engineEntry(b));
    EXPECT_NE(host().engineEntry(a), host().engineEntry(c));

    // IDs are never reused, and a removed device leaves its group.
    ASSERT_TRUE(host().removeDevice(a));
    const AudioObjectID d = host().addDevice(simpleDevice("D"));
    const auto cStreams = host().streams(c);
    // Streams and devices draw on one id space. c's streams were the last objects made before d,
    // so d must be above the largest of them instead of filling the gap a left.
    EXPECT_GT(d, *std::max_element(cStreams.begin(), cStreams.end()));
    EXPECT_EQ(getIds(b, addr(kAudioDevicePropertyRelatedDevices)), (std::vector<AudioObjectID>{b}));
    EXPECT_EQ(getIds(1, addr(kAudioHardwarePropertyDevices)), (std::vector<AudioObjectID>{b, c, d}));
    UInt32 size = 4;
    UInt32 value;
    // Adding d must not bring the old id back to life: a still fails the object lookup, and value
    // is never read.
    EXPECT_EQ(AudioObjectGetPropertyData(a, addr(kAudioObjectPropertyClass), 0, nullptr, &size, &value),
              kAudioHardwareBadObjectError);
}

TEST_F(HalObjects, DeviceAndStreamAnswerTheirOwnProperties) {
    const AudioObjectID dev = host().addDevice(simpleDevice("Tetrel"));
    const auto streams = host().streams(dev);
    ASSERT_EQ(streams.size(), 2u);
    // Input comes first and output second. The direction rows below depend on this order, with 1
    // for input and 0 for output.
    const AudioObjectID in = streams[0], out = streams[1];

    struct Row {
        const char* name;
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        UInt32 want;
    };
    // One row per property that fits in a UInt32. The owner rows tie the tree together: the device
    // is owned by object 1, the stream by its device.
    const Row rows[] = {
        {"device class", dev, addr(kAudioObjectPropertyClass), kAudioDeviceClassID},
        {"device owner", dev, addr(kAudioObjectPropertyOwner), 1},
        {"device transport", dev, addr(kAudioDevicePropertyTransportType), kAudioDeviceTransportTypeUSB},
        {"device can be default", dev, addr(kAudioDevicePropertyDeviceCanBeDefaultDevice, kAudioObjectPropertyScopeOutput), 1},
        {"stream class", in, addr(kAudioObjectPropertyClass), kAudioStreamClassID},
        {"stream owner", out, addr(kAudioObjectPropertyOwner), dev},
        {"input direction", in, addr(kAudioStreamPropertyDirection), 1},
        {"output direction", out, addr(kAudioStreamPropertyDirection), 0},
        {"starting channel", out, addr(kAudioStreamPropertyStartingChannel), 1},
        {"terminal type", in, addr(kAudioStreamPropertyTerminalType), 0x101},
    };
    for (const Row& r : rows) {
        // Zero is a wanted answer for the output direction, so starting from zero would hide a
        // call that returned 0 without writing anything.
        UInt32 v = 0xDEADBEEF;
        EXPECT_EQ(getU32(r.object, r.address, v), 0) << r.name;
        EXPECT_EQ(v, r.want) << r.name;
    }

    EXPECT_EQ(getIds(dev, addr(kAudioObjectPropertyOwnedObjects)), (std::vector<AudioObjectID>{in, out}));
    // Scope filters the stream list: input scope gives only in, output scope only out, and the
    // default global scope gives both in tree order.
    EXPECT_EQ(getIds(dev, addr(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput)), (std::vector<AudioObjectID>{in}));
    EXPECT_EQ(getIds(dev, addr(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput)), (std::vector<AudioObjectID>{out}));
    EXPECT_EQ(getIds(dev, addr(kAudioDevicePropertyStreams)), (std::vector<AudioObjectID>{in, out}));

    EXPECT_EQ(getString(dev, addr(kAudioDevicePropertyDeviceUID)), "uid-Tetrel");
    EXPECT_EQ(getString(dev, addr(kAudioObjectPropertyName)), "Tetrel");
    EXPECT_EQ(getString(dev, addr(kAudioObjectPropertyManufacturer)), "Zarn");
    EXPECT_EQ(getString(1, addr(kAudioObjectPropertyName)), "System");

    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format;
    ASSERT_EQ(AudioObjectGetPropertyData(in, addr(kAudioStreamPropertyPhysicalFormat), 0, nullptr, &size, &format), 0);
    // One Float64 for the sample rate and eight UInt32 fields: 8 + 8 * 4 = 40 bytes.
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(format.mChannelsPerFrame, 12u);
    EXPECT_EQ(format.mSampleRate, 44100.0);

    // A string result belongs to the caller.
    CFStringRef s = nullptr;
    size = sizeof s;
    ASSERT_EQ(AudioObjectGetPropertyData(dev, addr(kAudioObjectPropertyName), 0, nullptr, &size, &s), 0);
    // A count of 1 means the call handed over the only reference, so the release below ends the
    // string's life. A string shared with the host would show a higher count.
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);
}

TEST_F(HalObjects, GetWritesBackTheBytesWrittenAndCutsIdListsToTheRoomGiven) {
    const AudioObjectID a = host().addDevice(simpleDevice("A"));
    const AudioObjectID b = host().addDevice(simpleDevice("B"));
    struct Row {
        const char* name;
        AudioObjectPropertyAddress address;
        UInt32 room;
        OSStatus want;
        UInt32 wantSize;
    };
    // Two devices make a full list of 8 bytes. Room for 4 yields one id, room for 12 yields both
    // and reports 8, and room for 3 holds no whole id, so 0 bytes come back with status 0. Single
    // values are not cut: too little room is an error.
    const Row rows[] = {
        {"list, room for one of two", addr(kAudioHardwarePropertyDevices), 4, 0, 4},
        {"list, room for three", addr(kAudioHardwarePropertyDevices), 12, 0, 8},
        {"list, room for less than one", addr(kAudioHardwarePropertyDevices), 3, 0, 0},
        {"u32, exact room", addr(kAudioObjectPropertyClass), 4, 0, 4},
        {"u32, more room", addr(kAudioObjectPropertyClass), 8, 0, 4},
        {"u32, one byte short", addr(kAudioObjectPropertyClass), 3, kAudioHardwareBadPropertySizeError, 3},
        {"string, short", addr(kAudioObjectPropertyName), 4, kAudioHardwareBadPropertySizeError, 4},
    };
    for (const Row& r : rows) {
        // Four slots are 16 bytes, more than the largest room in the table (12), so a row can
        // never write past the buffer while the host respects the size it is given.
        AudioObjectID buffer[4] = {0, 0, 0, 0};
        UInt32 size = r.room;
        EXPECT_EQ(AudioObjectGetPropertyData(1, &r.address, 0, nullptr, &size, buffer), r.want) << r.name;
        // On failure the size keeps the room passed in: 3 stays 3, and 4 stays 4 for the string,
        // whose result is a CFStringRef pointer and needs 8 bytes on a 64-bit build.
        EXPECT_EQ(size, r.wantSize) << r.name;
        if (r.address.mSelector == kAudioHardwarePropertyDevices) {
            const std::vector<AudioObjectID> want = {a, b};
            // Slots beyond the reported size must be untouched. With wantSize 4, buffer[0] is a
            // while buffer[1] and buffer[2] are still 0.
            for (UInt32 i = 0; i < 3; ++i) EXPECT_EQ(buffer[i], i < r.wantSize / 4 ? want[i] : 0u) << r.name << " " << i;
        }
    }
}

TEST_F(HalObjects, BadRequestsGetTheirStatuses) {
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    const AudioObjectID stream = host().streams(dev)[0];
    const AudioObjectID unknown = 0x7777;
    // The content plays no part: the rows that pass it are refused for the object, the selector,
    // the read-only property or the size.
    const UInt32 four = 0;
    UInt32 size = 4, out = 0;
    Boolean settable = 0;

    struct Row {
        const char* name;
        OSStatus got;
        OSStatus want;
    };
    const auto c = addr(kAudioObjectPropertyClass);
    const auto nobody = addr(ZARN_FOURCC('z', 'z', 'z', 'z'));
    const auto dIn = addr(kAudioHardwarePropertyDefaultInputDevice);
    // A live object of the wrong kind. The object being addressed is the valid system object, so
    // the refusal must be about the value (bad device) and not about the target (bad object).
    const UInt32 notADevice = stream;
    // A braced list is evaluated left to right, so the calls run in row order while the table is
    // built, sharing size and out. The loop afterwards only compares the stored statuses.
    const Row rows[] = {
        {"get, unknown object", AudioObjectGetPropertyData(unknown, &c, 0, nullptr, &size, &out), kAudioHardwareBadObjectError},
        {"size, unknown object", AudioObjectGetPropertyDataSize(unknown, &c, 0, nullptr, &size), kAudioHardwareBadObjectError},
        {"settable, unknown object", AudioObjectIsPropertySettable(unknown, &c, &settable), kAudioHardwareBadObjectError},
        {"set, unknown object", AudioObjectSetPropertyData(unknown, &c, 0, nullptr, 4, &four), kAudioHardwareBadObjectError},
        {"listen, unknown object", AudioObjectAddPropertyListener(unknown, &c, Recorder::proc, nullptr), kAudioHardwareBadObjectError},
        {"get, unknown selector", AudioObjectGetPropertyData(dev, &nobody, 0, nullptr, &size, &out), kAudioHardwareUnknownPropertyError},
        {"size, unknown selector", AudioObjectGetPropertyDataSize(stream, &nobody, 0, nullptr, &size), kAudioHardwareUnknownPropertyError},
        {"set, unknown selector", AudioObjectSetPropertyData(1, &nobody, 0, nullptr, 4, &four), kAudioHardwareUnknownPropertyError},
        {"set, read-only", AudioObjectSetPropertyData(dev, &c, 0, nullptr, 4, &four), kAudioHardwareIllegalOperationError},
        {"set default, wrong size", AudioObjectSetPropertyData(1, &dIn, 0, nullptr, 2, &four), kAudioHardwareBadPropertySizeError},
        {"set default, not a device", AudioObjectSetPropertyData(1, &dIn, 0, nullptr, 4, &notADevice), kAudioHardwareBadDeviceError},
        {"get, no size pointer", AudioObjectGetPropertyData(dev, &c, 0, nullptr, nullptr, &out), kAudioHardwareBadPropertySizeError},
        {"get, no buffer", AudioObjectGetPropertyData(dev, &c, 0, nullptr, &size, nullptr), kAudioHardwareBadPropertySizeError},
        {"get, no address", AudioObjectGetPropertyData(dev, nullptr, 0, nullptr, &size, &out), kAudioHardwareIllegalOperationError},
        {"custom list, none", AudioObjectGetPropertyDataSize(dev, addr(kAudioObjectPropertyCustomPropertyInfoList), 0, nullptr, &size),
         kAudioHardwareUnknownPropertyError},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
    // This call has no status to return, so an unknown object, an unknown selector and a null
    // address all have to collapse into false.
    EXPECT_FALSE(AudioObjectHasProperty(unknown, &c));
    EXPECT_FALSE(AudioObjectHasProperty(dev, &nobody));
    EXPECT_FALSE(AudioObjectHasProperty(dev, nullptr));
    EXPECT_TRUE(AudioObjectHasProperty(stream, &c));
}

TEST_F(HalObjects, CustomPropertyListIsTwelveByteEntries) {
    DeviceSpec spec = simpleDevice("A");
    spec.customProperties = {{ZARN_FOURCC('R', 'E', 'x', '1'), kAudioCustomPropertyDataTypeCFPropertyList, 0},
                             {ZARN_FOURCC('R', 'E', 'x', '2'), kAudioCustomPropertyDataTypeCFPropertyList, 0}};
    const AudioObjectID dev = host().addDevice(spec);
    const auto cust = addr(kAudioObjectPropertyCustomPropertyInfoList);
    UInt32 size = 0;
    ASSERT_EQ(AudioObjectGetPropertyDataSize(dev, &cust, 0, nullptr, &size), 0);
    // An entry is three UInt32 values, selector, data type and qualifier type, so two entries take
    // 2 * 12 = 24 bytes.
    EXPECT_EQ(size, 24u);
    AudioCustomPropertyInfo info[2]{};
    size = 23;   // room for one whole entry only
    ASSERT_EQ(AudioObjectGetPropertyData(dev, &cust, 0, nullptr, &size, info), 0);
    // 23 bytes hold one entry of 12 with 11 left over. The list is cut to whole entries with
    // status 0, as id lists are, and the zeroed second entry must stay zero.
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(info[0].mSelector, ZARN_FOURCC('R', 'E', 'x', '1'));
    EXPECT_EQ(info[1].mSelector, 0u);
}

TEST_F(HalObjects, SettableValuesNotifyOnlyWhenTheyChange) {
    Recorder rec;
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    // Listening starts before the first write, so the counts further down cover each set made in
    // this test.
    ASSERT_EQ(rec.listen(1, addr(kAudioHardwarePropertyDefaultInputDevice)), 0);
    ASSERT_EQ(rec.listen(dev, addr(kAudioDevicePropertyNominalSampleRate)), 0);

    struct Row {
        const char* name;
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        bool settable;
    };
    const Row rows[] = {
        {"default input", 1, addr(kAudioHardwarePropertyDefaultInputDevice), true},
        {"default output", 1, addr(kAudioHardwarePropertyDefaultOutputDevice), true},
        {"device list", 1, addr(kAudioHardwarePropertyDevices), false},
        {"nominal rate (no plug-in)", dev, addr(kAudioDevicePropertyNominalSampleRate), true},
        // A device that offers no clock source keeps the one it has.
        {"clock source (no plug-in, none offered)", dev, addr(kAudioDevicePropertyClockSource), false},
        {"device uid", dev, addr(kAudioDevicePropertyDeviceUID), false},
        {"related devices", dev, addr(kAudioDevicePropertyRelatedDevices), false},
    };
    for (const Row& r : rows) {
        // An unwritten flag would read as true from 7, which the rows that expect false would
        // catch.
        Boolean settable = 7;
        EXPECT_EQ(AudioObjectIsPropertySettable(r.object, &r.address, &settable), 0) << r.name;
        EXPECT_EQ(bool(settable), r.settable) << r.name;
    }

    const auto dIn = addr(kAudioHardwarePropertyDefaultInputDevice);
    ASSERT_EQ(AudioObjectSetPropertyData(1, &dIn, 0, nullptr, 4, &dev), 0);
    ASSERT_EQ(AudioObjectSetPropertyData(1, &dIn, 0, nullptr, 4, &dev), 0);   // same value: no notice
    UInt32 value = 0;
    EXPECT_EQ(getU32(1, dIn, value), 0);
    EXPECT_EQ(value, dev);

    const Float64 rate = 48000.0;
    const auto nsrt = addr(kAudioDevicePropertyNominalSampleRate);
    // The rate is a Float64, so four bytes are refused and must change nothing. Only the 8-byte
    // set that follows may notify, and the count of 1 below relies on that.
    EXPECT_EQ(AudioObjectSetPropertyData(dev, &nsrt, 0, nullptr, 4, &rate), kAudioHardwareBadPropertySizeError);
    ASSERT_EQ(AudioObjectSetPropertyData(dev, &nsrt, 0, nullptr, 8, &rate), 0);
    Float64 got = 0;
    UInt32 size = 8;
    ASSERT_EQ(AudioObjectGetPropertyData(dev, &nsrt, 0, nullptr, &size, &got), 0);
    EXPECT_EQ(got, 48000.0);
    const UInt32 source = 1;
    const auto csrc = addr(kAudioDevicePropertyClockSource);
    // The refusal agrees with the false row in the table above: a property reported as not
    // settable gives the illegal-operation status when it is set.
    EXPECT_EQ(AudioObjectSetPropertyData(dev, &csrc, 0, nullptr, 4, &source), kAudioHardwareIllegalOperationError);
    // Preset so that the 0 checked next has to come from the call.
    value = 7;
    EXPECT_EQ(getU32(dev, csrc, value), 0);
    EXPECT_EQ(value, 0u);

    ASSERT_TRUE(idle());
    // Two sets of the same device give one notice, because the second found the value already in
    // place.
    EXPECT_EQ(rec.count(1, kAudioHardwarePropertyDefaultInputDevice), 1u);
    EXPECT_EQ(rec.count(dev, kAudioDevicePropertyNominalSampleRate), 1u);

    // The default device leaving resets the default and says so.
    rec.clear();
    ASSERT_TRUE(host().removeDevice(dev));
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(1, kAudioHardwarePropertyDefaultInputDevice), 1u);
    // An id of 0 means that no device is the default. The host must not go on naming a device that
    // has left.
    EXPECT_EQ(getU32(1, dIn, value), 0);
    EXPECT_EQ(value, 0u);
}

// A sound server's defaults, through a backend standing in for it: reads name the device it says,
// writes go to it (without the host's own value changing), its change notices reach the listeners,
// and while it cannot be asked (or once it is removed) the host's own values hold.
TEST_F(HalObjects, DefaultDevicesFollowABackendWhileItAnswers) {
    // Plays a server that knows devices by USB identity instead of by object id. The mutex guards
    // its fields because the host may call in from a thread other than the test's.
    struct FakeServer : DefaultDeviceBackend {
        std::mutex lock;
        bool available = true;
        std::optional<UsbIdentity> output, input;
        // The writes the server took, in order. The first member is the direction, true for input.
        std::vector<std::pair<bool, UsbIdentity>> made;
        std::function<void()> handler;
        // The answer has three forms. No value means the server cannot be asked and the host uses
        // its own default; -1 means it was asked but its default is none of the devices listed;
        // otherwise the result is an index into devices.
        std::optional<int> defaultDevice(bool in, const std::vector<UsbIdentity>& devices) override {
            std::lock_guard g(lock);
            if (!available) return std::nullopt;
            const auto& want = in ? input : output;
            // The test of want in the loop condition ends the loop at once when no default is set,
            // so *want is never read from an empty optional.
            for (size_t i = 0; want && i < devices.size(); ++i)
                if (devices[i] == *want) return int(i);
            return -1;
        }
        OSStatus makeDefault(bool in, const UsbIdentity& device) override {
            std::function<void()> h;
            {
                std::lock_guard g(lock);
                made.emplace_back(in, device);
                (in ? input : output) = device;
                // The handler is copied under the lock and called after the lock is released. It
                // may lead the host back into defaultDevice, which takes the same non-recursive
                // mutex and would deadlock if it were still held.
                h = handler;
            }
            if (h) h();
            return 0;
        }
        void setChangeHandler(std::function<void()> h) override {
            std::lock_guard g(lock);
            handler = std::move(h);
        }
    };
    DeviceSpec unitSpec = simpleDevice("Unit");
    // The backend can only match a device by this identity. Plain is given none here, which is why
    // setting it through the server is refused later.
    unitSpec.usb = UsbIdentity{0x0B0F, 0x2011, "S1"};
    const AudioObjectID plain = host().addDevice(simpleDevice("Plain"));
    const AudioObjectID unit = host().addDevice(unitSpec);
    const auto dIn = addr(kAudioHardwarePropertyDefaultInputDevice), dOut = addr(kAudioHardwarePropertyDefaultOutputDevice);
    // Stored before a backend is installed, so it can be told apart from the server's choice: the
    // test ends by reading plain back.
    ASSERT_EQ(AudioObjectSetPropertyData(1, &dOut, 0, nullptr, 4, &plain), 0);  // the host's own value

    auto server = std::make_shared<FakeServer>();
    Recorder rec;
    // Registered before the backend is installed, because its arrival is itself one of the notices
    // counted below.
    ASSERT_EQ(rec.listen(1, dOut), 0);
    host().setDefaultDeviceBackend(server);
    UInt32 value = 99;
    EXPECT_EQ(getU32(1, dOut, value), 0);
    EXPECT_EQ(value, 0u);  // the server's default is none of the host's devices
    // Output is set first and input second, the order in which made is checked below.
    EXPECT_EQ(AudioObjectSetPropertyData(1, &dOut, 0, nullptr, 4, &unit), 0);
    EXPECT_EQ(AudioObjectSetPropertyData(1, &dIn, 0, nullptr, 4, &unit), 0);
    EXPECT_EQ(getU32(1, dOut, value), 0);
    EXPECT_EQ(value, unit);
    EXPECT_EQ(getU32(1, dIn, value), 0);
    EXPECT_EQ(value, unit);
    {
        // The block releases the lock before the next property calls, which can enter the backend
        // and need the same mutex.
        std::lock_guard g(server->lock);
        ASSERT_EQ(server->made.size(), 2u);
        EXPECT_FALSE(server->made[0].first);
        EXPECT_EQ(server->made[0].second, unitSpec.usb);
        EXPECT_TRUE(server->made[1].first);
    }
    // A device the server cannot name, and one the host does not list.
    EXPECT_EQ(AudioObjectSetPropertyData(1, &dOut, 0, nullptr, 4, &plain), kAudioHardwareIllegalOperationError);
    const UInt32 stranger = 0x7777;
    // An id that names no device gets the bad-device status with a backend installed, just as it
    // does without one.
    EXPECT_EQ(AudioObjectSetPropertyData(1, &dOut, 0, nullptr, 4, &stranger), kAudioHardwareBadDeviceError);
    ASSERT_TRUE(idle());
    // A lower bound and not an exact count: the handler carries no direction, so the input set
    // above may also raise a notice for the output default.
    EXPECT_GE(rec.count(1, kAudioHardwarePropertyDefaultOutputDevice), 2u);  // the backend's arrival and its change

    // The server unreachable: the host's own value, untouched by the writes the server took.
    {
        std::lock_guard g(server->lock);
        server->available = false;
    }
    EXPECT_EQ(getU32(1, dOut, value), 0);
    EXPECT_EQ(value, plain);
    host().setDefaultDeviceBackend(nullptr);
    {
        std::lock_guard g(server->lock);
        // The test still holds the server through its shared_ptr, so the server outlives its
        // removal. Clearing the handler is what stops later changes from calling into a host that
        // has let it go.
        EXPECT_FALSE(server->handler);
    }
    EXPECT_EQ(getU32(1, dOut, value), 0);
    EXPECT_EQ(value, plain);
}

TEST_F(HalObjects, DeviceListChangesAreNotifiedOnTheSystemObject) {
    Recorder rec;
    ASSERT_EQ(rec.listen(1, addr(kAudioHardwarePropertyDevices)), 0);
    // A device is both in the device list and owned by the system object, so one add or one
    // removal has to raise each selector once.
    ASSERT_EQ(rec.listen(1, addr(kAudioObjectPropertyOwnedObjects)), 0);
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    // Waiting between the add and the removal keeps their notices apart. The recorder is not
    // cleared, so the counts add up: 1 after the add, 2 after the removal.
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(1, kAudioHardwarePropertyDevices), 1u);
    EXPECT_EQ(rec.count(1, kAudioObjectPropertyOwnedObjects), 1u);
    ASSERT_TRUE(host().removeDevice(dev));
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(1, kAudioHardwarePropertyDevices), 2u);
    EXPECT_EQ(rec.count(1, kAudioObjectPropertyOwnedObjects), 2u);
    // addr(selector) rebuilds the address with its default scope and element, so the comparison
    // fails if a notice carries others.
    for (const auto& c : rec.snapshot()) EXPECT_TRUE(c.address == addr(c.address.mSelector)) << "scope glob, element 0";
    // The first removal took the id out of the tree, so a second one finds nothing and must report
    // false.
    EXPECT_FALSE(host().removeDevice(dev));
}

TEST_F(HalObjects, PrivateSystemSetsAreRefusedUnlessRecorded) {
    const auto restore = addr(kbREvantPrivatePropertyRestoreMode);
    const UInt32 on = 1;
    // The same call is made twice, with only the recording switch changed in between. While it is
    // off, the selector counts as unknown.
    EXPECT_EQ(AudioObjectSetPropertyData(1, &restore, 0, nullptr, 4, &on), kAudioHardwareUnknownPropertyError);
    host().setRecordPrivateSystemSets(true);
    EXPECT_EQ(AudioObjectSetPropertyData(1, &restore, 0, nullptr, 4, &on), 0);
    const auto sets = host().recordedSystemSets();
    // Exactly one entry: the set refused before recording was switched on must leave no trace.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].address.mSelector, restore.mSelector);
    ASSERT_EQ(sets[0].data.size(), 4u);
    UInt32 v;
    // The recorded value is a run of bytes, so it is copied into a UInt32 instead of being read
    // through a cast, which would depend on alignment.
    std::memcpy(&v, sets[0].data.data(), 4);
    EXPECT_EQ(v, 1u);
}

TEST_F(HalObjects, DeviceIoCallsAreUnsupported) {
    const AudioObjectID dev = host().addDevice(simpleDevice("A"));
    AudioTimeStamp ts{}, ts2{};
    AudioDeviceIOProcID procId = nullptr;
    // The device is live, so the status is about the operation and not about a bad object. The
    // calls run in list order as the array is built.
    const OSStatus got[] = {
        AudioDeviceCreateIOProcID(dev, nullptr, nullptr, &procId),
        AudioDeviceDestroyIOProcID(dev, nullptr),
        AudioDeviceStart(dev, nullptr),
        AudioDeviceStop(dev, nullptr),
        AudioDeviceStartAtTime(dev, nullptr, &ts, 0),
        AudioDeviceGetCurrentTime(dev, &ts),
        AudioDeviceTranslateTime(dev, &ts, &ts2),
        AudioDeviceGetNearestStartTime(dev, &ts, 0),
    };
    // The index printed on failure is the position in the list above: 2, for example, is
    // AudioDeviceStart.
    for (size_t i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], kAudioHardwareUnsupportedOperationError) << i;
}

}  // namespace
}  // namespace zarn::hal::test
