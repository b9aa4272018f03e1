// The updater's window on the flow, headless: what it shows at each stage, its buttons, selector
// and close box reaching the flow, and the progress bar as drawn.
#include <gtest/gtest.h>

#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"
#include "tools/updater/FlashpadWindow.h"
#include "tools/updater/tests/FlashpadWindowFixture.h"

namespace {

using flashpad::FlashpadWindow;
using tooltest::Flow;
using zarn::kit::Point;
namespace test = zarn::kit::test;

// The centre of a view of the window, in the window's coordinates (y-up).
Point CentreInWindow(const zarn::kit::View& view) {
    const zarn::kit::Rect f = view.frame();
    return Point{f.midX(), FlashpadWindow::kHeight - f.midY()};
}

// An older unit: the window shows both versions and offers the update; a click on Update writes
// every image while the close box is refused, and the bar ends full.
TEST(FlashpadWindow, ShowsTheFlowAndTakesItsClicks) {
    Flow flow;
    FlashpadWindow ui(flow.window);
    ASSERT_NO_FATAL_FAILURE(tooltest::StartWithWindow(flow, ui));
    test::processEvents();

    EXPECT_EQ(ui.window().title(), "Tetrel Firmware Updater");
    EXPECT_EQ(ui.selector().itemTitles(), std::vector<std::string>{"Tetrel"});
    EXPECT_EQ(ui.selector().indexOfSelectedItem(), 0);
    EXPECT_TRUE(ui.selector().isEnabled());
    EXPECT_EQ(ui.currentFirmware().stringValue(), "1.2.3");
    EXPECT_EQ(ui.currentFPGA().stringValue(), "4");
    EXPECT_EQ(ui.newFirmware().stringValue(), "1.3.0");
    EXPECT_EQ(ui.newFPGA().stringValue(), "5");
    EXPECT_EQ(ui.status().stringValue(), "Press Update to Proceed.");
    EXPECT_EQ(ui.button1().title(), "Cancel");
    EXPECT_EQ(ui.button2().title(), "Update");
    EXPECT_FALSE(ui.button2().isHidden());
    EXPECT_TRUE(ui.button2().isEnabled());
    EXPECT_TRUE(ui.progress().isHidden());
    // The button is drawn: its border at mid-height.
    EXPECT_TRUE(test::probeView(ui.button2()).near(0.5, 14.5, test::gray(141), 0));

    test::EventScript script(ui.window());
    script.click(CentreInWindow(ui.button2()));
    EXPECT_TRUE(ui.button1().isHidden());
    EXPECT_TRUE(ui.button2().isHidden());
    EXPECT_FALSE(ui.progress().isHidden());
    EXPECT_FALSE(ui.selector().isEnabled());
    EXPECT_EQ(ui.percentage().stringValue(), "0 %");

    ASSERT_TRUE(flow.RunUntil([&] { return flow.delegate->updateThreadRunning(); }));
    test::closeFromToolkit(ui.window());
    EXPECT_TRUE(ui.window().isVisible());
    EXPECT_FALSE(flow.exitStatus);

    flow.alerts->answer("Continue");
    ASSERT_TRUE(flow.RunUntil([&] { return flow.alerts->shown().size() == 2; }));
    flow.timers.runPending();
    test::processEvents();
    EXPECT_EQ(flow.alerts->shown().back().message, "Firmware updated successfully");
    EXPECT_FALSE(flow.exitStatus);
    EXPECT_EQ(ui.percentage().stringValue(), "100 %");
    EXPECT_EQ(ui.status().stringValue(), "Update Complete!!");
    const auto bar = test::probeView(ui.progress());
    EXPECT_TRUE(bar.near(5.5, 7.5, test::rgb(64, 128, 230)));
    EXPECT_TRUE(bar.near(ui.progress().frame().width() - 5.5, 7.5, test::rgb(64, 128, 230)));
    // The last screen has its buttons, and the unit's new versions as the current ones.
    EXPECT_FALSE(ui.button2().isHidden());
    EXPECT_EQ(ui.button2().title(), "Quit");
    EXPECT_EQ(ui.button1().title(), "Force Updates");

    // Idle again: the close box quits.
    test::closeFromToolkit(ui.window());
    EXPECT_EQ(flow.exitStatus, 0);
}

// Two units: choosing the second in the selector shows its versions; the up-to-date one offers
// only a forced update.
TEST(FlashpadWindow, SelectorChoosesTheUnit) {
    Flow flow(2);
    flow.unit(1).setFirmware(0, {1, 3, 0});
    flow.unit(1).setFirmware(1, {5, 0, 0});
    FlashpadWindow ui(flow.window);
    ASSERT_NO_FATAL_FAILURE(tooltest::StartWithWindow(flow, ui));
    EXPECT_EQ(ui.selector().itemTitles(), (std::vector<std::string>{"Tetrel #1", "Tetrel #2"}));

    ui.selector().selectItemAtIndex(1);
    ASSERT_TRUE(ui.selector().sendAction(ui.selector().action(), ui.selector().target()));
    EXPECT_EQ(ui.selector().indexOfSelectedItem(), 1);
    EXPECT_EQ(ui.currentFirmware().stringValue(), "1.3.0");
    EXPECT_EQ(ui.currentFPGA().stringValue(), "5");
    EXPECT_EQ(ui.status().stringValue(), "All Firmware Up to Date.");
    EXPECT_EQ(ui.button1().title(), "Force Updates");
    EXPECT_EQ(ui.button2().title(), "Quit");

    test::EventScript script(ui.window());
    script.click(CentreInWindow(ui.button2()));
    EXPECT_EQ(flow.exitStatus, 0);
    EXPECT_EQ(flow.out, "");
}

}  // namespace
