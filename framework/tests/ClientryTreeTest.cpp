// The object tree under overlapping updates: a child list read before a newer one has been applied
// must not replace it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "framework/OVAudio.h"
#include "framework/OVAudioObject.h"
#include "framework/tests/SubDevicePlugIn.h"
#include "platform/hal/HalHost.h"
#include "tests/support/E2E.h"

namespace {

using zarn::hal::HalHost;
constexpr UInt64 kSub = UInt64(0xF) << 32;

TEST(ClientryTree, AStaleSubDeviceListDoesNotReplaceANewerOne) {
    static zarn::e2e::TempRoot root;   // removed at exit
    ASSERT_FALSE(root.path().empty());
    setenv("ZARN_ROOT", root.path().c_str(), 1);
    HalHost::instance().stopUsbDiscovery();
    void* plugIn = dlopen(CLIENTRY_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugIn, nullptr) << dlerror();
    auto control = reinterpret_cast<SubDevicePlugInControl* (*)()>(dlsym(plugIn, "ZarnTestSubDevicePlugInControl"))();
    control->reset();
    control->addSubObject(0, 5);
    control->addSubObject(0, 9);

    zarn::hal::DeviceSpec spec;
    spec.name = "Tetrel";
    spec.uid = "tree-uid";
    spec.plugInPath = CLIENTRY_TEST_PLUGIN;
    const AudioObjectID unit = HalHost::instance().addDevice(spec);
    HalHost::instance().waitHostIdle(std::chrono::seconds(5));
    HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
    OVAudioObject::Ref device = OVAudioObject::objectForID(unit, true);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Children(), (std::vector<UInt64>{kSub | 5, kSub | 9}));

    // An update reads the list {5, 9} and is held before it answers; meanwhile 9 goes, 11 comes,
    // and a later update applies {5, 11}. The held one then finishes with its old list.
    control->holdNextSubDeviceRead();
    OSStatus staleStatus = -1;
    std::thread stale([&] { staleStatus = device->updateChildren(true); });
    ASSERT_TRUE(control->waitSubDeviceReadHeld());
    control->removeSubObject(9);
    control->addSubObject(0, 11);
    EXPECT_EQ(device->updateChildren(true), 0);
    EXPECT_EQ(device->Children(), (std::vector<UInt64>{kSub | 5, kSub | 11}));
    control->releaseSubDeviceRead();
    stale.join();
    EXPECT_EQ(staleStatus, 0);

    EXPECT_EQ(device->Children(), (std::vector<UInt64>{kSub | 5, kSub | 11}));
    EXPECT_NE(OVAudioObject::objectForID(kSub | 11, false), nullptr);

    EXPECT_TRUE(HalHost::instance().removeDevice(unit));
    HalHost::instance().waitNotificationsIdle(std::chrono::seconds(5));
    control->reset();
}

}  // namespace
