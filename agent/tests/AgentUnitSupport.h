// The agent in this process against the simulated unit: unitsim and hubrunner as processes, the
// audio layer, halgate and clientry in here, the application delegate launched under AppHarness
// without its start-up wait.
#pragma once

#include "agent/ApplicationDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/hal/HalHost.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/tests/EnvGuard.h"
#include "platform/testkit/AppHarness.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/usb/UsbBus.h"
#include "tests/support/E2E.h"

#include <sys/stat.h>

#include <filesystem>

namespace traymate::testing {

// Runs the agent's application delegate in the test process against a simulated unit that lives in
// other processes. SetUp starts the simulator and hubrunner, points this process at the same root
// and simulated USB bus, and then starts device discovery. The test itself calls launch(), after
// which it changes the unit with sim() and reads the result through unit(). Waiting goes through
// pumpUntil(), because the agent shares the test's main thread and needs its events processed.
// TearDown ends the application before it takes away the audio layer and bus beneath it.
class AgentUnitFixture : public zarn::e2e::HubrunnerFixture {
protected:
    void SetUp() override {
        startSim();
        zarn::e2e::SpawnOptions o;
        o.env["ZARN_USB"] = "sim:" + simSocket();
        startHubrunner(o);
        env.set("ZARN_ROOT", m_Root.path());
        env.set("ZARN_USB", "sim:" + simSocket());
        env.set("ZARN_BUNDLE_ID", "com.zarn.traymate");
        env.set("ZARN_HALGATE", HALGATE_PLUGIN);
        const std::string runtime = m_Root.at("run/user");
        // create_directories() is subject to the umask, so the chmod after it fixes the mode at
        // owner-only.
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        // While the agent runs, main-thread work goes through the application kit's event
        // processing; TearDown puts the plain run loop back.
        zarn::hal::HalHost::instance().setMainQueuePump([] { return zarn::kit::MainThread::isMainThread(); },
                                                        [] { zarn::kit::test::processEvents(); });
        zarn::usb::setProcessUsbBus(zarn::usb::makeUsbBus());
        zarn::hal::HalHost::instance().startUsbDiscovery();
    }
    void TearDown() override {
        // The harness is null if the test never called launch(), and a test may already have ended
        // the application itself.
        if (harness && !harness->app().isTerminating()) harness->terminate();
        harness.reset();
        delegate.reset();
        zarn::hal::HalHost::instance().stopUsbDiscovery();
        zarn::hal::HalHost::instance().setDefaultDeviceBackend(nullptr);
        // The predicate is never true, so this processes events for the full 50 ms, giving work
        // already queued a chance to run before the bus is removed.
        zarn::kit::test::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        zarn::usb::setProcessUsbBus(nullptr);
        zarn::hal::HalHost::instance().setMainQueuePump([] { return zarn::MainQueue::isMainThread(); },
                                                        [] { zarn::RunLoop::main().drain(); });
        HubrunnerFixture::TearDown();
    }
    // Launches the agent and waits until it follows the unit.
    void launch() {
        harness = std::make_unique<zarn::kit::test::AppHarness>(
            zarn::kit::test::AppHarness::Options{zarn::kit::ActivationPolicy::Accessory, {}, "com.zarn.traymate"});
        ApplicationDelegate::Options o;
        o.startDelaySeconds = 0;
        // Does nothing, so a request to open the control panel starts no other process during a
        // test.
        o.launchControlPanel = [] {};
        delegate = std::make_shared<ApplicationDelegate>(std::move(o));
        harness->launch([this](zarn::kit::Application& app) { app.setDelegate(delegate); });
        // Generous: a machine running the whole suite in parallel can take long to bring the unit up.
        ASSERT_TRUE(pumpUntil([&] { return unit() && !unit()->valueForKey("name").isNilOrNull(); }, std::chrono::seconds(60)));
    }
    // Returns null until the delegate, its system model and a device with this exact model UID all
    // exist, so it can be polled from the moment of launch.
    std::shared_ptr<OVAudioDeviceModel> unit() {
        if (!delegate || !delegate->systemModel()) return nullptr;
        for (const auto& d : delegate->systemModel()->allDevices())
            if (d->modelUID() == "AppleUSBAudioDevice:Tesmor | Tetrel") return d;
        return nullptr;
    }
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return zarn::kit::test::pumpUntil(pred, timeout);
    }
    std::string sim(const std::vector<std::string>& command) { return runSim(command).out; }

    zarn::testing::EnvGuard env;
    std::unique_ptr<zarn::kit::test::AppHarness> harness;
    std::shared_ptr<ApplicationDelegate> delegate;
};

}  // namespace traymate::testing
