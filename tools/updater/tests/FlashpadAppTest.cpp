// The updater as an application in this process: launched through the kit's application object
// with its window, sheets and menu bar, on the simulated unit. The Quit item is refused while an
// image is being written; the flow's end ends the application with its status.
#include <gtest/gtest.h>

#include <thread>

#include "platform/appkit/controls/Menu.h"
#include "platform/appshell/MenuBar.h"
#include "platform/testkit/AppHarness.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "tools/updater/FlashpadApp.h"

namespace {

using namespace std::chrono_literals;
using zarn::kit::test::AppHarness;

TEST(FlashpadApp, UpdatesThroughTheWindowWithQuitRefusedWhileWriting) {
    auto bus = std::make_shared<zarn::usb::sim::SimUsbBus>(1);
    auto o = bus->unit(0)->options();
    o.dfuDelay = 20ms;
    bus->unit(0)->setOptions(o);
    zarn::usb::setProcessUsbBus(bus);
    {
        AppHarness::Options options;
        options.bundle = std::string(getenv("ZARN_BUILD_DIR")) + "/flashpad.resources";
        AppHarness harness(options);
        FirmwareUpdateGUIAppDelegate::Environment env;
        env.workerSleeper = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(std::min(d, 5ms)); };
        env.dfuTiming = {0ms, 5000ms, 10ms};
        env.returnLimit = 5000ms;
        env.returnStep = 10ms;
        std::shared_ptr<flashpad::FlashpadAppDelegate> delegate;
        harness.alerts().answer("OK");
        harness.launch([&](zarn::kit::Application& app) { delegate = flashpad::BuildApplication(app, {}, env); });

        ASSERT_TRUE(harness.pumpUntil([&] { return delegate->model().status == "Press Update to Proceed."; }));
        EXPECT_TRUE(delegate->ui().window().isVisible());
        ASSERT_EQ(harness.alerts().shown().size(), 1u);
        // The first sheet sits on the window.
        EXPECT_EQ(harness.alerts().shown()[0].parentWindow, &delegate->ui().window());
        const auto quit = harness.app().mainMenu()->itemWithTitle("Quit");
        ASSERT_TRUE(quit);
        EXPECT_EQ(quit->keyEquivalent(), "q");
        EXPECT_TRUE(harness.app().validateMenuItem(*quit));

        delegate->ui().button2().performClick();
        ASSERT_TRUE(harness.pumpUntil([&] { return delegate->flow().updateThreadRunning(); }));
        EXPECT_FALSE(harness.app().validateMenuItem(*quit));
        harness.app().performMenuItem(quit);
        EXPECT_FALSE(harness.app().isTerminating());

        harness.alerts().answer("Quit");
        ASSERT_TRUE(harness.pumpUntil([&] { return delegate->exitStatus().has_value(); }, 60s));
        EXPECT_EQ(delegate->exitStatus(), 0);
        EXPECT_TRUE(harness.app().isTerminating());
        EXPECT_EQ(harness.alerts().shown().back().message, "Firmware updated successfully");
        EXPECT_EQ(bus->unit(0)->state().firmwareVersion, (std::array<uint8_t, 3>{1, 3, 0}));
    }
    zarn::usb::setProcessUsbBus(nullptr);
}

}  // namespace
