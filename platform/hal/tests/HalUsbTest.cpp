// Unit discovery on an in-process simulated bus: a unit appears as one device with its two streams
// and engine entry, its plug-in is opened, and unplugging and plugging take it away and back.
#include "platform/hal/tests/HalTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/hal/tests/TestPlugIn.h"
#include "platform/usb/sim/SimUsbBus.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <tuple>

namespace zarn::hal::test {
namespace {

// The host opened the module already; this finds the same instance.
TestPlugInControl* plugIn() { return LoadedTestPlugInControl(ZARN_TEST_PLUGIN); }

// Gives each test a simulated bus inside this process. The tests act on the bus directly and then
// call devicesBecome(), because the host handles bus events on its own time.
class HalUsb : public HalFixture {
protected:
    void SetUp() override {
        HalFixture::SetUp();
        // The units' devices load the plug-in named here.
        ::setenv("ZARN_HALGATE", ZARN_TEST_PLUGIN, 1);
        // Installed before a test can start discovery, so that the host finds this bus and not one
        // left from another test.
        bus = usb::sim::installSimUsbBus(0);
    }
    void TearDown() override {
        // Discovery stops while the bus still exists; only then is the bus taken away, and the
        // base fixture is torn down last.
        host().stopUsbDiscovery();
        usb::setProcessUsbBus(nullptr);
        HalFixture::TearDown();
    }
    // Waits until the host has handled every bus event so far and lists `count` devices.
    bool devicesBecome(size_t count) {
        // Makes up to 500 tries with 10 ms between them, about 5 seconds of sleeping plus the idle
        // waits. A host that does not become idle within 10 seconds ends the wait at once.
        for (int i = 0; i < 500; ++i) {
            if (!host().waitHostIdle(10s)) return false;
            if (host().devices().size() == count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::shared_ptr<usb::sim::SimUsbBus> bus;
};

TEST_F(HalUsb, UnitAppearsAsOneDeviceWithTwoStreamsEngineAndOpenPlugIn) {
    // The unit is on the bus before discovery starts, so this covers a unit that is already
    // present and not one that arrives later.
    bus->addUnit();
    host().startUsbDiscovery();
    ASSERT_TRUE(devicesBecome(1));
    const AudioObjectID dev = host().devices()[0];
    EXPECT_EQ(getString(dev, addr(kAudioObjectPropertyName)), "Tetrel");
    EXPECT_EQ(getString(dev, addr(kAudioDevicePropertyDeviceUID)), "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1");
    // A device without kin lists itself, so the answer holds one ID and is not empty.
    EXPECT_EQ(getIds(dev, addr(kAudioDevicePropertyRelatedDevices)), (std::vector<AudioObjectID>{dev}));
    // The test plug-in does not answer the model UID: the host's own stands in.
    EXPECT_EQ(getString(dev, addr(kAudioDevicePropertyModelUID)), "AppleUSBAudioDevice:Tetrel");
    UInt32 transport = 0;
    EXPECT_EQ(getU32(dev, addr(kAudioDevicePropertyTransportType), transport), 0);
    EXPECT_EQ(transport, kAudioDeviceTransportTypeUSB);

    const auto in = getIds(dev, addr(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput));
    const auto out = getIds(dev, addr(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput));
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(out.size(), 1u);
    // Terminal types a client files as analog inputs and analog outputs.
    for (auto [stream, channels, terminal] : {std::tuple{in[0], 12u, 0x101u}, std::tuple{out[0], 8u, 0x301u}}) {
        AudioStreamBasicDescription f{};
        UInt32 size = sizeof f;
        ASSERT_EQ(AudioObjectGetPropertyData(stream, addr(kAudioStreamPropertyPhysicalFormat), 0, nullptr, &size, &f), 0);
        EXPECT_EQ(f.mChannelsPerFrame, channels);
        UInt32 type = 0;
        EXPECT_EQ(getU32(stream, addr(kAudioStreamPropertyTerminalType), type), 0);
        EXPECT_EQ(type, terminal);
        // Channel numbers start over for each direction: the output stream begins at 1, not at 13
        // after the 12 inputs.
        UInt32 first = 0;
        EXPECT_EQ(getU32(stream, addr(kAudioStreamPropertyStartingChannel), first), 0);
        EXPECT_EQ(first, 1u);
        EXPECT_NE(host().streamEntry(stream), 0u);
    }

    // The registry entries a plug-in reads: the engine's unique ID and each stream's description.
    CFRef<CFTypeRef> uid(IORegistryEntryCreateCFProperty(host().engineEntry(dev), CFSTR("IOAudioEngineGlobalUniqueID"),
                                                         nullptr, 0));
    EXPECT_EQ(cf::ToStdString(uid.get()), "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1");
    struct StreamRow {
        AudioObjectID stream;
        int32_t direction, first, channels;
    };
    // Direction is 1 for the input stream and 0 for the output stream, so swapped entries fail
    // here even if their channel counts were right.
    for (const StreamRow& r : {StreamRow{in[0], 1, 1, 12}, StreamRow{out[0], 0, 1, 8}}) {
        CFMutableDictionaryRef raw = nullptr;
        ASSERT_EQ(IORegistryEntryCreateCFProperties(host().streamEntry(r.stream), &raw, nullptr, 0), 0);
        // The Create call hands over a reference; the wrapper releases it at the end of each
        // round.
        CFRef<CFMutableDictionaryRef> props(raw);
        // No row expects -1, so a number that was not read shows up as a mismatch.
        int32_t direction = -1, first = -1, channels = -1;
        CFNumberGetValue(cf::GetNumber(props.get(), "IOAudioStreamDirection"), kCFNumberSInt32Type, &direction);
        CFNumberGetValue(cf::GetNumber(props.get(), "IOAudioStreamStartingChannelNumber"), kCFNumberSInt32Type, &first);
        CFNumberGetValue(cf::GetNumber(cf::GetDictionary(props.get(), "IOAudioStreamFormat"), "IOAudioStreamNumChannels"),
                         kCFNumberSInt32Type, &channels);
        EXPECT_EQ(direction, r.direction);
        EXPECT_EQ(first, r.first);
        EXPECT_EQ(channels, r.channels);
        EXPECT_NE(cf::GetNumber(cf::GetDictionary(props.get(), "IOAudioStreamFormat"), "IOAudioStreamSampleFormat"),
                  nullptr);
    }

    // Looked up only after the device is published, because the lookup does not load the module
    // and gives null until the host has done so.
    TestPlugInControl* ctl = plugIn();
    ASSERT_NE(ctl, nullptr);
    AudioDriverPlugInHostInfo info{};
    ASSERT_TRUE(ctl->hostInfo(dev, &info));
    // The record kept from Open must carry the same registry entry the host reports, since that is
    // where a plug-in reads the engine's properties.
    EXPECT_EQ(info.mIOAudioEngine, host().engineEntry(dev));
    EXPECT_TRUE(host().plugInOpen(dev));
}

TEST_F(HalUsb, UnplugRemovesTheDeviceAndPlugBringsItBack) {
    auto unit = bus->addUnit();
    Recorder rec;
    // The listener is added before discovery starts, so the arrival counts too: 1 after the
    // arrival, 2 after the unplug, 3 after the plug.
    ASSERT_EQ(rec.listen(1, addr(kAudioHardwarePropertyDevices)), 0);
    host().startUsbDiscovery();
    ASSERT_TRUE(devicesBecome(1));
    const AudioObjectID first = host().devices()[0];
    // Taken while the device exists; the stream IDs are needed later to show that they have become
    // bad objects.
    const auto streams = host().streams(first);
    TestPlugInControl* ctl = plugIn();
    ASSERT_NE(ctl, nullptr);
    // Drops the recorded Open, so that call 0 below is the first call made after this point, the
    // Close.
    ctl->reset();

    unit->unplug();
    ASSERT_TRUE(devicesBecome(0));
    // The device list can be right before the notices have been delivered, so the count is read
    // only after this wait.
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(1, kAudioHardwarePropertyDevices), 2u);
    UInt32 v;
    EXPECT_EQ(getU32(first, addr(kAudioObjectPropertyClass), v), kAudioHardwareBadObjectError);
    EXPECT_EQ(getU32(streams[0], addr(kAudioObjectPropertyClass), v), kAudioHardwareBadObjectError);
    EXPECT_TRUE(zarn::registry::FindEntries("IOAudioEngine").empty());
    EXPECT_TRUE(zarn::registry::FindEntries("IOAudioStream").empty());
    ASSERT_EQ(ctl->callCount(), 1u);
    TestPlugInCall close{};
    ASSERT_TRUE(ctl->call(0, &close));
    EXPECT_STREQ(close.entry, "Close");
    EXPECT_EQ(close.device, first);
    // The test plug-in's Close waits for work posted to the main queue, so running it on that
    // thread would block the work it waits for.
    EXPECT_FALSE(close.onMainThread);

    unit->plug();
    ASSERT_TRUE(devicesBecome(1));
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(1, kAudioHardwarePropertyDevices), 3u);
    const AudioObjectID again = host().devices()[0];
    // Stricter than being different: the new ID must be larger, so the old ID is not handed out
    // again.
    EXPECT_GT(again, first);
    EXPECT_EQ(host().streams(again).size(), 2u);
    EXPECT_EQ(getString(again, addr(kAudioDevicePropertyDeviceUID)), "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1");
}

TEST_F(HalUsb, OnlyTheUnitsRunModeProductsArePublishedAndUidFallsBackToLocation) {
    usb::sim::Identity noSerial;
    noSerial.serial = "";
    // Without a serial the UID takes the location in hexadecimal without leading zeros: 0x02140000
    // becomes 2140000.
    noSerial.location = 0x02140000;
    usb::sim::Identity otherProduct;
    otherProduct.productId = 0xA011;
    otherProduct.serial = "S2";
    otherProduct.location = 0x14200000;
    usb::sim::Identity updateMode;
    updateMode.productId = 0x2841;
    updateMode.location = 0x14300000;
    bus->addUnit(noSerial);
    bus->addUnit(otherProduct);
    bus->addUnit(updateMode);
    host().startUsbDiscovery();
    // Three units are on the bus but only two may be published; if the one with product 0x2841
    // were listed too, the count would settle at 3 and the wait would fail.
    ASSERT_TRUE(devicesBecome(2));
    std::vector<std::string> uids;
    for (AudioObjectID d : host().devices()) uids.push_back(getString(d, addr(kAudioDevicePropertyDeviceUID)));
    // Sorted because the order of the device list is not what is tested here; '2' sorts before
    // 'S', which gives the order expected below.
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<std::string>{"AppleUSBAudioEngine:Zarn:Tetrel:2140000:1",
                                              "AppleUSBAudioEngine:Zarn:Tetrel:S2:1"}));
}

// The settings-file name follows the unit, not the port: it comes from the serial number, so a
// replug into another port answers the same name; it never reaches the plug-in and cannot be set.
TEST_F(HalUsb, PreferenceFileNameIsStableAcrossReplugsAndPorts) {
    auto unit = bus->addUnit();
    TestPlugInControl* ctl = plugIn();
    host().startUsbDiscovery();
    ASSERT_TRUE(devicesBecome(1));
    const AudioObjectID first = host().devices()[0];
    // The first lookup may have come before the host loaded the module, so the pointer is fetched
    // again now that a device is open.
    ASSERT_NE(ctl = plugIn(), nullptr);
    ctl->reset();
    const std::string name = getString(first, addr(kHalDevicePropertyPreferenceFileName));
    // The colons of the UID are dropped and the parts close up: SIM0001 followed by 1 reads
    // SIM00011.
    EXPECT_EQ(name, "AppleUSBAudioEngineZarnTetrelSIM00011.plist");
    // No call was recorded since the reset, so the host answered by itself.
    EXPECT_EQ(ctl->callCount(), 0u);
    // Starts as true so that the check below passes only if the call really writes false.
    Boolean settable = true;
    EXPECT_EQ(AudioObjectIsPropertySettable(first, addr(kHalDevicePropertyPreferenceFileName), &settable), 0);
    EXPECT_FALSE(settable);

    unit->unplug();
    ASSERT_TRUE(devicesBecome(0));
    usb::sim::Identity otherPort;   // the same unit in another port
    otherPort.location = 0x02310000;
    // Added as a second simulated unit with the default serial. The first one stays unplugged, so
    // the count of 1 below can only be this one.
    bus->addUnit(otherPort);
    ASSERT_TRUE(devicesBecome(1));
    const AudioObjectID again = host().devices()[0];
    EXPECT_NE(again, first);
    EXPECT_EQ(getString(again, addr(kHalDevicePropertyPreferenceFileName)), name);
}

// Letters, digits, dot, underscore and hyphen stay; the other characters in these rows are
// dropped, not replaced. In the third row the slashes go but the dots stay, so "../../etc/passwd"
// becomes "....etcpasswd" and no path separator is left. The two bytes of the accented letter
// vanish as well, and an empty UID leaves the bare extension.
TEST(HalPreferenceFileName, KeepsOnlyNameSafeCharacters) {
    struct Row {
        const char* uid;
        const char* file;
    };
    for (const Row& r : {Row{"AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1", "AppleUSBAudioEngineZarnTetrelSIM00011.plist"},
                         Row{"a.b_c-D9", "a.b_c-D9.plist"},
                         Row{"Tesmor | Tetrel:../../etc/passwd", "TesmorTetrel....etcpasswd.plist"},
                         Row{"caf\xc3\xa9 \t\n/\\*", "caf.plist"},
                         Row{"", ".plist"}})
        EXPECT_EQ(preferenceFileNameFor(r.uid), r.file) << r.uid;
}

TEST_F(HalUsb, StoppingDiscoveryClosesAndRemovesTheUnits) {
    bus->addUnit();
    host().startUsbDiscovery();
    ASSERT_TRUE(devicesBecome(1));
    const AudioObjectID dev = host().devices()[0];
    host().stopUsbDiscovery();
    // Checked without a wait: stopping must have removed the devices by the time it returns.
    EXPECT_TRUE(host().devices().empty());
    EXPECT_FALSE(host().plugInOpen(dev));
    // Events after the stop are not followed.
    bus->unit(0)->unplug();
    bus->unit(0)->plug();
    // Gives the host time to handle an event it might still have followed, so that the empty list
    // below means something.
    EXPECT_TRUE(host().waitHostIdle(10s));
    EXPECT_TRUE(host().devices().empty());
}

}  // namespace
}  // namespace zarn::hal::test
