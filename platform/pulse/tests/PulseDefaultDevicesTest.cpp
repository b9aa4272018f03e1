// The sound server's defaults: which of its devices is a unit's, making the unit's sink and source
// the defaults (checked with the server itself), changes told, and the audio layer's 'dIn ' and
// 'dOut' following the server while it answers and its own values when it does not.
#include "platform/pulse/PulseDefaultDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/hal/AudioHardware.h"
#include "platform/hal/HalHost.h"
#include "platform/system/tests/EnvGuard.h"
#include "tests/support/PulseServer.h"

namespace zarn::pulse {
namespace {

using namespace std::chrono_literals;
using zarn::e2e::PulseServer;
using zarn::hal::UsbIdentity;

// Checks the defaults at three levels: matches() on plain values, the backend against a sound
// server started for each test, and the audio layer's system object with that backend installed.
// The fixture starts the server and points PULSE_SERVER at it, so that connect() finds it through
// the environment. Changes go in through the backend, pactl or the property calls, and are read
// back from the backend and from the server itself, so a stale copy would show.
const UsbIdentity kUnit{0x0B0F, 0x2011, "SIM0001"};
// Same vendor and product IDs as kUnit, so only the serial can tell the two apart.
const UsbIdentity kOtherUnit{0x0B0F, 0x2011, "SIM0002"};

TEST(PulseMatchTest, AServerDeviceIsTheUnitsByVendorProductAndSerial) {
    struct Row {
        ServerDevice device;
        bool want;
    };
    // "0x0B0F" and "b0f" both read as the number 0x0B0F and match, while the "z" in "0b0fz" spoils
    // it. "XSIM0001" ends with the serial but has no "_" right before it, and an empty serial does
    // not match a unit that has one.
    const Row rows[] = {
        {{"a", "0b0f", "2011", "SIM0001"}, true},
        {{"b", "0x0B0F", "0x2011", "SIM0001"}, true},
        {{"c", "0b0f", "2011", "Zarn_Tetrel_SIM0001"}, true},   // udev's vendor_model_serial
        {{"d", "0b0f", "2011", "Zarn_Tetrel_XSIM0001"}, false},
        {{"e", "0b0f", "2011", "SIM0002"}, false},
        {{"f", "0b0f", "2011", ""}, false},
        {{"g", "0b0f", "2012", "SIM0001"}, false},
        {{"h", "", "", "SIM0001"}, false},
        {{"i", "0b0fz", "2011", "SIM0001"}, false},
        {{"j", "b0f", "2011", "SIM0001"}, true},
    };
    for (const Row& row : rows) EXPECT_EQ(matches(row.device, kUnit), row.want) << row.device.name;
    // A unit without a serial is matched by its IDs alone; an empty identity never.
    EXPECT_TRUE(matches(ServerDevice{"k", "0b0f", "2011", "whatever"}, UsbIdentity{0x0B0F, 0x2011, ""}));
    // The IDs are given as "0" rather than left empty, so the refusal cannot be put down to
    // unreadable numbers.
    EXPECT_FALSE(matches(ServerDevice{"l", "0", "0", ""}, UsbIdentity{}));
}

class PulseServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseServer::available()) GTEST_SKIP() << PulseServer::program() << " is not installed";
        std::string error;
        // The flag is false for a sink and true for a source. Only the unit_ devices carry IDs and
        // a serial, and the tests expect the builtin pair to be the defaults at the start.
        server = PulseServer::start(root.path(),
                                    {{"builtin", false, "", "", ""},
                                     {"unit_out", false, "0b0f", "2011", "Zarn_Tetrel_SIM0001"},
                                     {"builtin_in", true, "", "", ""},
                                     {"unit_in", true, "0b0f", "2011", "Zarn_Tetrel_SIM0001"}},
                                    &error);
        ASSERT_TRUE(server) << error;
        env.set("PULSE_SERVER", server->address());
    }

    std::shared_ptr<PulseDefaultDevices> connect() {
        std::string error;
        auto backend = PulseDefaultDevices::connect(10s, &error);
        // ASSERT macros return void and cannot be used in a function with a result, so callers
        // must check the pointer themselves.
        EXPECT_TRUE(backend) << error;
        return backend;
    }

    zarn::e2e::TempRoot root;
    std::unique_ptr<PulseServer> server;
    zarn::testing::EnvGuard env;
};

TEST_F(PulseServerTest, MakingTheUnitTheDefaultSetsTheServersSinkAndSource) {
    auto backend = connect();
    ASSERT_TRUE(backend);
    const auto state = backend->state();
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.defaultSink, "builtin");
    EXPECT_EQ(state.defaultSource, "builtin_in");
    // Monitors are no inputs.
    for (const ServerDevice& s : state.sources) EXPECT_EQ(s.name.find(".monitor"), std::string::npos) << s.name;

    // kUnit sits at index 1, behind a unit with the same IDs. The 1 expected below therefore shows
    // that the serial was compared; IDs alone would give 0.
    const std::vector<UsbIdentity> devices{kOtherUnit, kUnit};
    // -1 says that the server answered, but its default belongs to none of the listed units.
    EXPECT_EQ(backend->defaultDevice(false, devices), -1);
    EXPECT_EQ(backend->defaultDevice(true, devices), -1);

    std::atomic<int> told{0};
    backend->setChangeHandler([&] { ++told; });
    EXPECT_EQ(backend->makeDefault(false, kUnit), 0);
    EXPECT_EQ(backend->makeDefault(true, kUnit), 0);
    // Read at once after each change, and what the server itself says.
    EXPECT_EQ(backend->defaultDevice(false, devices), 1);
    EXPECT_EQ(backend->defaultDevice(true, devices), 1);
    EXPECT_EQ(server->defaultSink(), "unit_out");
    EXPECT_EQ(server->defaultSource(), "unit_in");
    // Only a lower bound, as the number of calls for the two changes is not fixed.
    EXPECT_GE(told.load(), 1);

    // A unit the server has no device for is refused, and nothing changes.
    EXPECT_EQ(backend->makeDefault(false, kOtherUnit), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(server->defaultSink(), "unit_out");
}

TEST_F(PulseServerTest, AChangeMadeByAnotherClientIsToldAndFollowed) {
    auto backend = connect();
    ASSERT_TRUE(backend);
    // The unit becomes the default first, so that the switch to builtin is a real change to
    // announce.
    ASSERT_EQ(backend->makeDefault(false, kUnit), 0);
    std::atomic<int> told{0};
    backend->setChangeHandler([&] { ++told; });
    ASSERT_TRUE(server->pactl({"set-default-sink", "builtin"}));
    const auto end = std::chrono::steady_clock::now() + 15s;
    // The change arrives on another thread, so poll for both the call and the new name, whichever
    // comes first. After 15 s the loop gives up and the checks below fail instead of the test
    // hanging.
    while ((told == 0 || backend->state().defaultSink != "builtin") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_GE(told.load(), 1);
    EXPECT_EQ(backend->defaultDevice(false, {kUnit}), -1);

    // The server going away leaves the defaults to the audio layer.
    told = 0;
    ASSERT_EQ(server->process().stop(10000ms), 0);
    // The server having stopped does not mean the backend has noticed yet, so wait for that as
    // well.
    const auto gone = std::chrono::steady_clock::now() + 15s;
    while (backend->state().connected && std::chrono::steady_clock::now() < gone) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(backend->state().connected);
    // Not the -1 seen above: without a server there is no answer at all, and the audio layer uses
    // its own value.
    EXPECT_EQ(backend->defaultDevice(false, {kUnit}), std::nullopt);
    EXPECT_EQ(backend->makeDefault(false, kUnit), kAudioHardwareNotRunningError);
    EXPECT_GE(told.load(), 1);
}

// The audio layer's system object, with the backend in place: the unit's device reads as the
// default once the server says so, a device without a USB identity is refused, and without the
// backend the layer's own values come back.
TEST_F(PulseServerTest, TheAudioLayersDefaultsFollowTheServer) {
    auto& host = zarn::hal::HalHost::instance();
    host.stopUsbDiscovery();
    host.reset();
    zarn::hal::DeviceSpec unitSpec;
    unitSpec.name = "Tetrel";
    unitSpec.uid = "unit";
    unitSpec.usb = kUnit;
    unitSpec.streams = {zarn::hal::StreamSpec{}};
    zarn::hal::DeviceSpec plainSpec = unitSpec;
    plainSpec.name = "Plain";
    plainSpec.uid = "plain";
    plainSpec.usb = UsbIdentity{};
    const AudioObjectID unit = host.addDevice(unitSpec), plain = host.addDevice(plainSpec);

    auto backend = connect();
    ASSERT_TRUE(backend);
    host.setDefaultDeviceBackend(backend);
    auto read = [](UInt32 selector) {
        const AudioObjectPropertyAddress a{selector, kAudioObjectPropertyScopeGlobal, 0};
        // Starts at a value no check expects, so a call that wrote nothing is not taken for device
        // 0.
        UInt32 v = 0xFFFF, size = sizeof v;
        EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &v), 0);
        return v;
    };
    auto write = [](UInt32 selector, UInt32 device) {
        const AudioObjectPropertyAddress a{selector, kAudioObjectPropertyScopeGlobal, 0};
        return AudioObjectSetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, sizeof device, &device);
    };
    // The server's defaults are the builtin devices, which the host does not have, so the layer
    // reports 0 for no device.
    EXPECT_EQ(read(kAudioHardwarePropertyDefaultOutputDevice), 0u);
    EXPECT_EQ(read(kAudioHardwarePropertyDefaultInputDevice), 0u);

    std::atomic<int> notices{0};
    const AudioObjectPropertyAddress dOut{kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, 0};
    // Captures nothing, so that it converts to a C function pointer; the counter comes in through
    // the client data.
    auto proc = [](AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* n) -> OSStatus {
        ++*static_cast<std::atomic<int>*>(n);
        return 0;
    };
    ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject, &dOut, proc, &notices), 0);

    EXPECT_EQ(write(kAudioHardwarePropertyDefaultOutputDevice, unit), 0);
    EXPECT_EQ(write(kAudioHardwarePropertyDefaultInputDevice, unit), 0);
    EXPECT_EQ(read(kAudioHardwarePropertyDefaultOutputDevice), unit);
    EXPECT_EQ(read(kAudioHardwarePropertyDefaultInputDevice), unit);
    EXPECT_EQ(server->defaultSink(), "unit_out");
    EXPECT_EQ(server->defaultSource(), "unit_in");
    // plain exists but has no USB identity to look for at the server, while 0x7777 names no
    // device, hence the two different errors.
    EXPECT_EQ(write(kAudioHardwarePropertyDefaultOutputDevice, plain), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(write(kAudioHardwarePropertyDefaultOutputDevice, 0x7777), kAudioHardwareBadDeviceError);
    // Listener calls may still be under way, so let them finish before reading the count.
    EXPECT_TRUE(host.waitNotificationsIdle(10s));
    EXPECT_GE(notices.load(), 1);

    host.setDefaultDeviceBackend(nullptr);
    // The unit was made the default at the server only, so the layer's own value is still 0.
    EXPECT_EQ(read(kAudioHardwarePropertyDefaultOutputDevice), 0u);
    EXPECT_EQ(write(kAudioHardwarePropertyDefaultOutputDevice, plain), 0);
    EXPECT_EQ(read(kAudioHardwarePropertyDefaultOutputDevice), plain);
    // With the backend gone, setting plain stayed within the layer and did not reach the server.
    EXPECT_EQ(server->defaultSink(), "unit_out");
    (void)AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &dOut, proc, &notices);
    host.reset();
}

TEST(PulseNoServerTest, NoServerAnswersNullQuickly) {
    zarn::e2e::TempRoot root;
    zarn::testing::EnvGuard env;
    // A socket path in a fresh directory, where nothing listens.
    env.set("PULSE_SERVER", "unix:" + root.path() + "/nothing-here");
    std::string error;
    EXPECT_EQ(PulseDefaultDevices::connect(5s, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zarn::pulse
