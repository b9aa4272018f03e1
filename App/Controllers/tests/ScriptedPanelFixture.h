// The other models' devices for the panel's tests: a scripted description (one per model, under
// tests/scripted) loaded into this process's audio hardware layer, and the panel's model built
// over the framework and that layer as for a unit, so each pane reads and writes the device as
// the panel does. Every accepted write is recorded by the layer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelHardware.h"
#include "App/Model/OVAudioSystemModel.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/hal/HalHost.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/system/tests/EnvGuard.h"
#include "platform/testsupport/ScriptedDevices.h"
#include "tests/support/E2E.h"

namespace zarn::model::testing {

class ScriptedPanel : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("ZARN_ROOT", root.path());
        env.set("ZARN_BUNDLE_ID", "com.zarn.consolia");
        zarn::kit::Bundle::setMainForTesting(zarn::e2e::buildDir() + "/consolia.resources");
        // No unit of the bus here. The layer is not reset: the framework's own listeners on it
        // stay for the next test, as they do in the panel.
        host().stopUsbDiscovery();
        host().clearRecordedScriptedSets();
        // The main thread is the toolkit's loop here.
        host().setMainQueuePump([] { return zarn::kit::MainThread::isMainThread(); },
                                [] { zarn::kit::test::processEvents(); });
    }
    void TearDown() override {
        settle();
        model.reset();
        zarn::testing::removeScriptedDevices(devices);
        settle();
        host().clearRecordedScriptedSets();
        host().setMainQueuePump([] { return zarn::MainQueue::isMainThread(); }, [] { zarn::RunLoop::main().drain(); });
        zarn::kit::Bundle::setMainForTesting(std::nullopt);
    }
    static zarn::hal::HalHost& host() { return zarn::hal::HalHost::instance(); }

    // Adds the model's scripted devices ("<name>.plist") and builds the panel's model over them.
    void load(const std::string& name) {
        const auto keys = zarn::kit::Bundle::main().dictionaryResource("audioObjectModelPropertyKeys.plist");
        ASSERT_TRUE(keys);
        std::string error;
        std::string path = ZARN_SCRIPTED_DIR;
        path.append("/").append(name).append(".plist");
        auto loaded = zarn::testing::loadScriptedDevices(path, &*keys, &error);
        ASSERT_TRUE(loaded) << error;
        devices = *loaded;
        // The framework learns of the devices from the layer's notices, as it does of a unit.
        ASSERT_TRUE(pumpUntil([this] { return frameworkListsDevices(); }));
        model = std::make_unique<OVAudioSystemModel>();
        host().clearRecordedScriptedSets();
    }
    // Whether the framework's system object owns every listed device of the layer.
    bool frameworkListsDevices() {
        const AudioObjectPropertyAddress ownd{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, 0};
        UInt32 size = 0;
        if (zarn::model::hw::getSize(kAudioObjectSystemObject, ownd, 0, nullptr, &size) != 0 || size > 4096) return false;
        std::vector<UInt64> owned(size / 8);
        if (zarn::model::hw::get(kAudioObjectSystemObject, ownd, 0, nullptr, &size, owned.data()) != 0) return false;
        owned.resize(size / 8);
        for (AudioObjectID id : host().devices())
            if (std::find(owned.begin(), owned.end(), UInt64(id)) == owned.end()) return false;
        return owned.size() == host().devices().size();
    }
    // The device model with this model identifier (the first one), or null.
    std::shared_ptr<OVAudioDeviceModel> device(const std::string& modelUID) {
        if (!model) return nullptr;
        for (const auto& d : model->allDevices())
            if (d->modelUID() == modelUID) return d;
        return nullptr;
    }
    // The recorded writes of one selector, as 32-bit values (earliest first).
    std::vector<uint32_t> writes(UInt32 selector, UInt32 element = 0) {
        std::vector<uint32_t> out;
        for (const auto& s : host().recordedScriptedSets()) {
            if (s.address.mSelector != selector || s.address.mElement != element || s.data.size() != 4) continue;
            uint32_t v;
            std::memcpy(&v, s.data.data(), 4);
            out.push_back(v);
        }
        return out;
    }
    // The device changes a value by itself; the model follows once the notice is delivered.
    void deviceSets(const std::string& id, UInt32 selector, uint32_t value, UInt32 element = 0) {
        ASSERT_EQ(host().setScriptedValue(devices[id], zarn::testing::scriptedU32(selector, value, element)), 0);
        settle();
    }
    // Runs the main loop until the layer delivered its notices (the model's listeners hand their
    // work to the main thread and wait for it) and the model took them.
    void settle() {
        EXPECT_TRUE(pumpUntil([] { return host().waitNotificationsIdle(std::chrono::milliseconds(0)); }));
        pumpFor(std::chrono::milliseconds(20));
    }
    static bool pumpUntil(const std::function<bool()>& pred,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        return zarn::kit::test::pumpUntil(pred, timeout);
    }
    static void pumpFor(std::chrono::milliseconds time) { (void)pumpUntil([] { return false; }, time); }

    zarn::e2e::TempRoot root;
    zarn::testing::EnvGuard env;
    zarn::testing::ScriptedDevices devices;
    std::unique_ptr<OVAudioSystemModel> model;
};

}  // namespace zarn::model::testing
