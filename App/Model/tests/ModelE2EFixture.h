// The simulated unit end to end for the model's tests: unitsim and hubrunner as processes; in this
// process the audio hardware layer, halgate and clientry, and the model built on them (this thread
// is the model's main thread).
#pragma once

#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioSystemModel.h"
#include "App/Model/tests/PanelUnitFixture.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/Bundle.h"
#include "platform/hal/HalHost.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/tests/EnvGuard.h"
#include "platform/usb/SimClientBus.h"
#include "platform/usb/UsbBus.h"
#include "tests/support/E2E.h"

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zarn::model::testing {

class ModelE2E : public zarn::model::testing::PanelUnitFixture {
protected:
    void SetUp() override {
        startPanelUnit();
        // The process's bus is made once; each test's own simulator gets a bus of its own.
        zarn::hal::HalHost::instance().stopUsbDiscovery();
        zarn::usb::setProcessUsbBus(std::make_shared<zarn::usb::SimClientBus>(simSocket()));
        zarn::hal::HalHost::instance().startUsbDiscovery();
    }
    void TearDown() override {
        model.reset();
        zarn::hal::HalHost::instance().stopUsbDiscovery();
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        zarn::usb::setProcessUsbBus(nullptr);
        zarn::kit::Bundle::setMainForTesting(std::nullopt);
        HubrunnerFixture::TearDown();
    }
    // Runs the main loop until `pred` holds.
    static bool pumpUntil(const std::function<bool()>& pred,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            zarn::RunLoop::main().runFor(zarn::RunLoop::Millis(10));
        }
        return true;
    }
    static void pumpFor(std::chrono::milliseconds time) { (void)pumpUntil([] { return false; }, time); }
    std::string sim(const std::vector<std::string>& command) { return runSim(command).out; }
    // Host-to-device requests of the unit's log, as "<bRequest> <wValue> <wIndex> <data>".
    std::vector<std::string> hostRequests() { return zarn::e2e::unitHostWrites(sim({"log"})); }
    // Those with this bRequest, as "<wValue> <wIndex> <data>".
    std::vector<std::string> requests(int bRequest) { return zarn::e2e::unitHostWrites(sim({"log"}), bRequest); }
    // Waits until the process's audio layer lists the one unit with its plug-in open.
    bool waitForOneOpenUnit() {
        auto& host = zarn::hal::HalHost::instance();
        return pumpUntil([&] { return host.devices().size() == 1 && host.plugInOpen(host.devices()[0]); });
    }
    // Waits for the unit to be served in this process, down to the daemon's answers.
    bool waitForUnit() {
        auto& host = zarn::hal::HalHost::instance();
        return pumpUntil([&] {
            for (auto id : host.devices()) {
                if (!host.plugInOpen(id)) continue;
                UInt32 prefix = 0;
                const AudioObjectPropertyAddress a{zarn::fourcc("REs6"), kAudioObjectPropertyScopeGlobal, 0};
                if (!zarn::model::hw::getU32(id, a, &prefix)) continue;
                // And the framework's system object lists it.
                const AudioObjectPropertyAddress ownd{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, 0};
                UInt32 size = 0;
                if (zarn::model::hw::getSize(kAudioObjectSystemObject, ownd, 0, nullptr, &size) != 0 || size > 1024)
                    continue;
                std::vector<UInt64> owned(size / 8);
                if (zarn::model::hw::get(kAudioObjectSystemObject, ownd, 0, nullptr, &size, owned.data()) != 0) continue;
                for (UInt64 o : owned)
                    if (o == id) return true;
            }
            return false;
        });
    }
    bool waitForNoUnit() {
        auto& host = zarn::hal::HalHost::instance();
        return pumpUntil([&] { return host.devices().empty(); });
    }
    std::shared_ptr<OVAudioDeviceModel> unitModel() {
        if (!model) return nullptr;
        for (const auto& d : model->allDevices())
            if (d->modelUID() == "AppleUSBAudioDevice:Tesmor | Tetrel") return d;
        return nullptr;
    }

    std::unique_ptr<OVAudioSystemModel> model;
};

}  // namespace zarn::model::testing
