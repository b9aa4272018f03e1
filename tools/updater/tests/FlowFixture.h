// The updater's flow in this process on the simulated unit, with the kit's manual timers, short
// worker waits and a scripted alert presenter; shared by the flow and window tests.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/usb/TetrelUSB.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ManualTimers.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "tools/updater/FirmwareUpdateGUIAppDelegate.h"
#include "tools/updater/tests/ScriptedAlerts.h"

namespace tooltest {

using namespace std::chrono_literals;
using zarn::usb::sim::SimUnit;
using zarn::usb::sim::SimUsbBus;

inline std::string BuildResources() { return std::string(getenv("ZARN_BUILD_DIR")) + "/flashpad.resources"; }

struct Flow {
    zarn::kit::FakeClock clock;
    zarn::kit::ManualTimers timers{clock};
    std::shared_ptr<SimUsbBus> bus;
    std::shared_ptr<tooltest::ScriptedAlerts> alerts = tooltest::ScriptedAlerts::Install();
    UpdaterWindow window;
    std::vector<std::string> statuses;
    std::vector<double> progressValues;  // each value the bar took, in order
    std::optional<int> exitStatus;
    std::string out;
    std::unique_ptr<FirmwareUpdateGUIAppDelegate> delegate;
    // The loop backend before this flow's manual timers (the toolkit's in window tests).
    zarn::kit::LoopBackend* previousLoop = &zarn::kit::LoopBackend::main();
    bool sawQuitDisabledWhileWriting = false;
    // Changes the environment Start gives the flow (a test's own waits).
    std::function<void(FirmwareUpdateGUIAppDelegate::Environment&)> adjustEnvironment;

    explicit Flow(size_t units = 1, const std::string& resources = BuildResources())
        : bus(std::make_shared<SimUsbBus>(units)) {
        for (size_t i = 0; i < units; ++i) {
            auto o = bus->unit(i)->options();
            o.dfuDelay = 20ms;
            bus->unit(i)->setOptions(o);
        }
        zarn::usb::setProcessUsbBus(bus);
        zarn::kit::LoopBackend::setMain(&timers);
        zarn::kit::Bundle::setMainForTesting(resources);
        window.changed = [this] {
            if (statuses.empty() || statuses.back() != window.status) statuses.push_back(window.status);
            if (progressValues.empty() || progressValues.back() != window.progressValue)
                progressValues.push_back(window.progressValue);
            if (delegate && delegate->updateThreadRunning() && !window.quitEnabled) sawQuitDisabledWhileWriting = true;
        };
    }
    ~Flow() {
        delegate.reset();
        zarn::kit::Bundle::setMainForTesting(std::nullopt);
        zarn::kit::LoopBackend::setMain(previousLoop);
        zarn::usb::setProcessUsbBus(nullptr);
        zarn::alerts::SetPresenter(nullptr);
    }
    SimUnit& unit(size_t i = 0) { return *bus->unit(i); }

    void Start(std::vector<std::string> args) {
        FirmwareUpdateGUIAppDelegate::Environment env;
        env.exit = [this](int s) { exitStatus = s; };
        env.writeStdout = [this](const std::string& s) { out += s; };
        // Waits are short; the simulated unit still needs real time to come back.
        env.workerSleeper = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(std::min(d, 5ms)); };
        env.dfuTiming = {0ms, 5000ms, 10ms};
        env.returnLimit = 5000ms;
        env.returnStep = 10ms;
        if (adjustEnvironment) adjustEnvironment(env);
        delegate = std::make_unique<FirmwareUpdateGUIAppDelegate>(window, std::move(args), env);
        delegate->applicationDidFinishLaunching();
    }
    // Lets time pass until `done` holds (or a generous real-time limit).
    bool RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            timers.runPending();
            clock.advance(0.25);
            timers.runPending();
            // Time only runs on while the worker writes an image.
            if (delegate && delegate->updateThreadRunning()) std::this_thread::sleep_for(1ms);
        }
        return done();
    }
    bool RunToExit() {
        return RunUntil([this] { return exitStatus.has_value(); });
    }
    bool Saw(const std::string& status) const {
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
    // Puts the unit into update mode, as an interrupted update leaves it.
    void LeaveInUpdateMode(size_t i = 0) {
        const auto at = unit(i).attachment();
        ASSERT_TRUE(at);
        TetrelUSB usb(at->location);
        ASSERT_TRUE(usb.init(0x2011, 0));
        ASSERT_TRUE(usb.XMOSResetIntoDFU());
        // The unit is in update mode before the bus has delivered its arrival; the updater lists
        // what the bus has, so wait for the bus.
        const auto listed = [&] { return unit(i).inUpdateMode() && bus->listsPresentAttachment(i); };
        for (int n = 0; n < 500 && !listed(); ++n) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(listed());
    }
};

}  // namespace tooltest
