#include "App/shell/tests/ConsoliaAppSupport.h"

#include "platform/appshell/Document.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/runloop/RunLoop.h"
#include "platform/usb/UsbBus.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/hal/HalHost.h"
#include "platform/testkit/TestEnvironment.h"

using namespace std::chrono_literals;

void ConsoliaAppTest::SetUp() {
    startPanelUnit(simOptions());
    zarn::kit::UserDefaults::resetStandardForTesting();
    // A listener call waiting for the main queue is served while the main thread waits for it.
    zarn::hal::HalHost::instance().setMainQueuePump([] { return zarn::kit::MainThread::isMainThread(); },
                                                    [] { zarn::kit::test::processEvents(); });
    // Each test has its own simulator: a bus for it.
    zarn::usb::setProcessUsbBus(zarn::usb::makeUsbBus());
    zarn::hal::HalHost::instance().startUsbDiscovery();
    sleeper = std::make_unique<zarn::kit::RecordingSleeper>();
}

void ConsoliaAppTest::TearDown() {
    quit();
    zarn::hal::HalHost::instance().stopUsbDiscovery();
    pumpUntil([] { return false; }, 50ms);
    zarn::usb::setProcessUsbBus(nullptr);
    zarn::hal::HalHost::instance().setMainQueuePump([] { return zarn::MainQueue::isMainThread(); },
                                                    [] { zarn::RunLoop::main().drain(); });
    zarn::kit::UserDefaults::resetStandardForTesting();
    zarn::kit::Bundle::setMainForTesting(std::nullopt);
    sleeper.reset();
    HubrunnerFixture::TearDown();
}

void ConsoliaAppTest::launch() {
    delegate = std::make_unique<OVApplicationDelegate>();
    delegate->launch();
    // Generous: a machine running the whole suite in parallel can take long to bring the unit up.
    constexpr auto kLaunchLimit = std::chrono::seconds(60);
    ASSERT_TRUE(pumpUntil([&] {
        return !delegate->documentController().documents().empty() && window().isWindowLoaded() &&
               window().window()->isVisible();
    }, kLaunchLimit));
    // The unit may come a moment after the model's first build: its arrival rebuilds the window.
    ASSERT_TRUE(pumpUntil([&] { return unit() && window().getCurrentTabID() >= 0; }, kLaunchLimit));
    // Notices of the arrival still on their way may rebuild it once more: let them settle.
    auto settled = document();
    for (int i = 0; i < 10; ++i) {
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        if (document() != settled) {
            settled = document();
            i = 0;
        }
    }
    ASSERT_TRUE(unit());
}

void ConsoliaAppTest::quit() {
    if (!delegate) return;
    delegate->onWillTerminate();
    delegate.reset();
    zarn::kit::test::processEvents();
}

bool ConsoliaAppTest::pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    return zarn::kit::test::pumpUntil(pred, timeout);
}

std::string ConsoliaAppTest::sim(const std::vector<std::string>& command) { return runSim(command).out; }

std::shared_ptr<OVAudioDeviceModel> ConsoliaAppTest::unit() {
    auto all = window().sidebarViewController()->allDevices();
    if (!all || all->empty()) return nullptr;
    return std::dynamic_pointer_cast<OVAudioDeviceModel>(all->front());
}
