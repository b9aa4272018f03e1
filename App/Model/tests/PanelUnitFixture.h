// The simulated unit end to end, as the panel's tests start it: unitsim and hubrunner as processes,
// and this process pointed at them as the control panel is (the run folder, the simulated bus, the
// panel's bundle identifier, its resources and the driver plug-in: HALGATE_PLUGIN, defined by each
// test target that uses this). In this process the audio hardware layer, halgate and clientry, and
// the model built on them; this thread is their main thread. Which loop it runs while a test waits
// is the one thing the model's tests and the panel's differ in (mainLoop()).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelHardware.h"
#include "App/Model/OVAudioSystemModel.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/foundation/Bundle.h"
#include "platform/hal/HalHost.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/tests/EnvGuard.h"
#include "platform/usb/SimClientBus.h"
#include "platform/usb/UsbBus.h"
#include "tests/support/E2E.h"

namespace zarn::model::testing {

using Devices = std::vector<std::shared_ptr<OVAudioDeviceModel>>;

// The loop this process's main thread runs: how the audio layer keeps it going while that thread
// waits for a listener call, and how a test's wait runs it.
struct MainLoop {
    std::function<bool()> isMainThread;
    std::function<void()> pump;
    std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)> until;
};

// The platform's run loop (the audio layer's own choice).
inline MainLoop runLoop() {
    return {[] { return zarn::MainQueue::isMainThread(); }, [] { zarn::RunLoop::main().drain(); },
            [](const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
                const auto end = std::chrono::steady_clock::now() + timeout;
                while (!pred()) {
                    if (std::chrono::steady_clock::now() > end) return false;
                    zarn::RunLoop::main().runFor(zarn::RunLoop::Millis(10));
                }
                return true;
            }};
}

class PanelUnitFixture : public zarn::e2e::HubrunnerFixture {
protected:
    explicit PanelUnitFixture(zarn::e2e::TempRoot::Reach reach = zarn::e2e::TempRoot::Reach::Owner)
        : HubrunnerFixture(reach) {}
    // The model's tests run the platform's loop; the panel's run the toolkit's.
    virtual MainLoop mainLoop() const { return runLoop(); }
    // unitsim's options ("--units 2", ...).
    virtual std::vector<std::string> simOptions() const { return {}; }

    void SetUp() override {
        m_Loop = mainLoop();
        startSim(simOptions());
        zarn::e2e::SpawnOptions o;
        o.env["ZARN_USB"] = "sim:" + simSocket();
        startHubrunner(o);
        env.set("ZARN_ROOT", m_Root.path());
        env.set("ZARN_USB", "sim:" + simSocket());
        env.set("ZARN_BUNDLE_ID", "com.zarn.consolia");
        env.set("ZARN_HALGATE", HALGATE_PLUGIN);
        zarn::kit::Bundle::setMainForTesting(zarn::e2e::buildDir() + "/consolia.resources");
        // Named images and the controls' pictures are looked up there too.
        env.set("ZARN_BUNDLE", zarn::e2e::buildDir() + "/consolia.resources");
        auto& host = zarn::hal::HalHost::instance();
        host.setMainQueuePump(m_Loop.isMainThread, m_Loop.pump);
        // The process's bus is made once; each test's own simulator gets a bus of its own.
        host.stopUsbDiscovery();
        zarn::usb::setProcessUsbBus(std::make_shared<zarn::usb::SimClientBus>(simSocket()));
        host.startUsbDiscovery();
    }
    // A fixture that holds more ends its own objects first, then calls this.
    void TearDown() override {
        model.reset();
        auto& host = zarn::hal::HalHost::instance();
        host.stopUsbDiscovery();
        pumpFor(std::chrono::milliseconds(50));
        zarn::usb::setProcessUsbBus(nullptr);
        const MainLoop platform = runLoop();
        host.setMainQueuePump(platform.isMainThread, platform.pump);
        zarn::kit::Bundle::setMainForTesting(std::nullopt);
        HubrunnerFixture::TearDown();
    }

    // ---- waits ------------------------------------------------------------------------------------
    // Runs the main loop until `pred` holds (the time-out only bounds a hang).
    bool pumpUntil(const std::function<bool()>& pred,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        return m_Loop.until(pred, timeout);
    }
    void pumpFor(std::chrono::milliseconds time) { (void)pumpUntil([] { return false; }, time); }

    // ---- the unit as the simulator sees it ----------------------------------------------------------
    // One unitsim command; its output.
    std::string sim(const std::vector<std::string>& command) { return runSim(command).out; }
    // Host-to-device requests of the unit's log, as "<bRequest> <wValue> <wIndex> <data>"; `unit`
    // ("1", "2", ...) picks one of several simulated units.
    std::vector<std::string> hostRequests(const std::string& unit = {}) {
        return zarn::e2e::unitHostWrites(sim(unitCommand(unit, "log")));
    }
    // Those with this bRequest, as "<wValue> <wIndex> <data>".
    std::vector<std::string> requests(int bRequest, const std::string& unit = {}) {
        return zarn::e2e::unitHostWrites(sim(unitCommand(unit, "log")), bRequest);
    }
    bool logHas(const std::string& request) {
        for (const auto& r : hostRequests())
            if (r == request) return true;
        return false;
    }
    size_t logCount(const std::string& prefix) {
        size_t n = 0;
        for (const auto& r : hostRequests()) n += r.rfind(prefix, 0) == 0;
        return n;
    }
    // A request as the log shows it.
    static std::string request(int bRequest, unsigned wValue, unsigned wIndex, unsigned data) {
        char line[40];
        std::snprintf(line, sizeof line, "%d %04x %04x %02x", bRequest, wValue, wIndex, data);
        return line;
    }
    // Waits until the unit took `request`; when it did not, says what it took.
    ::testing::AssertionResult unitGets(const std::string& request,
                                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        if (pumpUntil([&] { return logHas(request); }, timeout)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the unit did not get " << request << ": "
                                             << ::testing::PrintToString(hostRequests());
    }
    // The requests the unit took once a write-back had time to happen.
    std::vector<std::string> requestsAfterAWhile() {
        pumpFor(std::chrono::milliseconds(300));
        return hostRequests();
    }
    // One line of the unit's state ("output main ...", "mainMode ..."), or "".
    std::string stateLine(const std::string& prefix, const std::string& unit = {}) {
        std::istringstream in(sim(unitCommand(unit, "state")));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) return line;
        return {};
    }

    // ---- the unit in this process --------------------------------------------------------------------
    // Waits until the audio layer lists `count` units with their plug-ins open.
    bool waitForOpenUnits(size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        auto& host = zarn::hal::HalHost::instance();
        return pumpUntil([&] {
            const auto devices = host.devices();
            size_t open = 0;
            for (auto id : devices) open += host.plugInOpen(id) ? 1 : 0;
            return devices.size() == count && open == count;
        }, timeout);
    }
    // Waits for the unit to be served in this process, down to the daemon's answers.
    bool waitForUnit() {
        auto& host = zarn::hal::HalHost::instance();
        return pumpUntil([&] {
            for (auto id : host.devices()) {
                if (!host.plugInOpen(id)) continue;
                UInt32 prefix = 0;
                const AudioObjectPropertyAddress a{kBrevantPropertyPeakHoldMode, kAudioObjectPropertyScopeGlobal, 0};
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
    // The model's units of the four-channel model (none while there is no model).
    Devices unitModels() {
        Devices out;
        if (!model) return out;
        for (const auto& d : model->allDevices())
            if (d->modelUID() == "AppleUSBAudioDevice:Tesmor | Tetrel") out.push_back(d);
        return out;
    }
    std::shared_ptr<OVAudioDeviceModel> unitModel() {
        const Devices all = unitModels();
        return all.empty() ? nullptr : all.front();
    }
    // Once `count` units are open, the model the panel builds on them (made once: reset `model` for
    // a fresh one) and its units; none when they do not come.
    Devices openUnits(size_t count = 1) {
        if (model) return unitModels();
        if (!waitForOpenUnits(count)) return {};
        model = std::make_unique<OVAudioSystemModel>();
        return unitModels();
    }

    zarn::testing::EnvGuard env;
    std::unique_ptr<OVAudioSystemModel> model;

private:
    // A unitsim command for one of several units ("1", "2", ...), or for the one unit.
    static std::vector<std::string> unitCommand(const std::string& unit, const char* command) {
        if (unit.empty()) return {command};
        return {"unit", unit, command};
    }

    MainLoop m_Loop = runLoop();
};

}  // namespace zarn::model::testing
