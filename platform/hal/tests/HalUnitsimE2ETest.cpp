// End to end: unitsim serves the simulated bus as a process; this process's HAL host finds the
// unit through ZARN_USB, publishes it, and follows unplug and plug commands sent to unitsim.
#include "platform/hal/tests/HalTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/usb/SimClientBus.h"
#include "tests/support/E2E.h"

#include <cstdlib>

namespace zarn::hal::test {
namespace {

// Runs unitsim as a separate process for each test, connects this process's HAL host to its
// socket, and checks what the host publishes as the unit arrives, leaves and returns. SetUp waits
// for the socket before it sets ZARN_USB, and a test must not touch the bus before that, since the
// variable is read only once. command() sends its line over a client connection of its own, so the
// host learns of an unplug only through the bus. devicesBecome() then waits for the host to catch
// up, and TearDown stops discovery before it stops unitsim.
class HalUnitsim : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::SpawnOptions options;
        options.args = {"--socket", socket()};
        options.logDir = m_Root.path();
        m_Sim = e2e::Process::spawn(e2e::findExecutable("unitsim"), options);
        ASSERT_TRUE(m_Sim);
        ASSERT_TRUE(m_Sim->waitForSocket(socket()));
        // Read once, when the process's bus is first made.
        ::setenv("ZARN_USB", ("sim:" + socket()).c_str(), 1);
        ::setenv("ZARN_HALGATE", ZARN_TEST_PLUGIN, 1);
    }
    void TearDown() override {
        HalHost::instance().stopUsbDiscovery();
        if (m_Sim) {
            // The exit status is part of the test: unitsim must end with 0 and without a sanitizer
            // report, or a test whose own checks passed still fails.
            EXPECT_EQ(m_Sim->stop(), 0);
            EXPECT_FALSE(m_Sim->sanitizerReported()) << m_Sim->stderrText();
        }
    }
    std::string socket() const { return m_Root.at("unitsim.sock"); }
    bool command(const std::string& line) {
        usb::SimClientBus client(socket());
        auto answer = client.command(line);
        return answer && answer->first;
    }
    // Idle alone is not enough: the event crosses a process boundary, so the host can be idle
    // because the event has not arrived yet. The count is therefore polled, for up to 15 seconds.
    static bool devicesBecome(size_t count) {
        return e2e::eventually(
            [&] { return HalHost::instance().waitHostIdle(10s) && HalHost::instance().devices().size() == count; },
            e2e::Millis(15000));
    }

    e2e::TempRoot m_Root;
    std::unique_ptr<e2e::Process> m_Sim;
};

TEST_F(HalUnitsim, UnitOfAnotherProcessAppearsLeavesAndComesBack) {
    HalHost& host = HalHost::instance();
    host.startUsbDiscovery();
    ASSERT_TRUE(devicesBecome(1));
    const AudioObjectID dev = host.devices()[0];
    const char* const uid = "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1";
    // One device, its input and output stream, and the engine entry a plug-in registers with.
    auto published = [&](AudioObjectID device) {
        EXPECT_EQ(getString(device, addr(kAudioDevicePropertyDeviceUID)), uid);
        const auto owned = getIds(device, addr(kAudioObjectPropertyOwnedObjects));
        EXPECT_EQ(owned, host.streams(device));
        EXPECT_EQ(getIds(device, addr(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput)).size(), 1u);
        EXPECT_EQ(getIds(device, addr(kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput)).size(), 1u);
        const auto engines = zarn::registry::FindEntries("IOAudioEngine");
        // The whole list is compared, so a stale engine entry left by an earlier device fails here
        // as well as a missing one.
        EXPECT_EQ(engines, std::vector<io_object_t>{host.engineEntry(device)});
        CFRef<CFTypeRef> id(IORegistryEntryCreateCFProperty(host.engineEntry(device), CFSTR("IOAudioEngineGlobalUniqueID"),
                                                            nullptr, 0));
        EXPECT_EQ(cf::ToStdString(id.get()), uid);
        EXPECT_TRUE(host.plugInOpen(device));
        return owned;
    };
    const auto streams = published(dev);
    // Fatal on purpose: streams[0] and streams[1] are indexed below.
    ASSERT_EQ(streams.size(), 2u);

    ASSERT_TRUE(host.waitNotificationsIdle(10s));   // the arrival's notice is out
    Recorder rec;
    // Object 1 is the audio system object. Listening starts after the arrival's notice has gone
    // out, so the count begins at 0: the unplug makes it 1 and the plug makes it 2.
    ASSERT_EQ(rec.listen(1, addr(kAudioHardwarePropertyDevices)), 0);
    ASSERT_TRUE(command("unplug"));
    ASSERT_TRUE(devicesBecome(0));
    ASSERT_TRUE(host.waitNotificationsIdle(10s));
    EXPECT_EQ(rec.count(1, kAudioHardwarePropertyDevices), 1u);
    UInt32 cls = 0;
    for (AudioObjectID gone : {dev, streams[0], streams[1]})
        EXPECT_EQ(getU32(gone, addr(kAudioObjectPropertyClass), cls), kAudioHardwareBadObjectError) << gone;
    EXPECT_TRUE(zarn::registry::FindEntries("IOAudioEngine").empty());
    EXPECT_TRUE(zarn::registry::FindEntries("IOAudioStream").empty());

    ASSERT_TRUE(command("plug"));
    ASSERT_TRUE(devicesBecome(1));
    ASSERT_TRUE(host.waitNotificationsIdle(10s));
    EXPECT_EQ(rec.count(1, kAudioHardwarePropertyDevices), 2u);
    const AudioObjectID again = host.devices()[0];
    // The returning unit gets a new object ID although its UID is the same, so an ID kept from
    // before the unplug does not name the new device.
    EXPECT_NE(again, dev);
    EXPECT_EQ(published(again).size(), 2u);
}

}  // namespace
}  // namespace zarn::hal::test
