// Under a display server: the updater's window on screen, centred, offering the update of an
// older simulated unit. The screen is saved to <build>/screenshots/flashpad.png.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"
#include "tools/updater/FlashpadWindow.h"
#include "tools/updater/tests/FlashpadWindowFixture.h"

namespace {

namespace test = zarn::kit::test;
using flashpad::FlashpadWindow;

TEST(FlashpadWindowed, TheWindowOnScreen) {
    tooltest::Flow flow;
    FlashpadWindow ui(flow.window);
    ASSERT_NO_FATAL_FAILURE(tooltest::StartWithWindow(flow, ui));
    ASSERT_TRUE(test::pumpUntil([&] { return ui.window().isVisible(); }));
    test::processEvents();

    const zarn::kit::Rect frame = ui.window().frame();
    const zarn::kit::Rect screenFrame = zarn::kit::Window::screenFrame();
    EXPECT_NEAR(frame.midX(), screenFrame.midX(), 1);
    // Screen coordinates (y-up) of a point of the window's top-down layout.
    auto at = [&](double x, double yFromTop) {
        return zarn::kit::Point{frame.minX() + x, frame.maxY() - yFromTop};
    };
    // The display server maps and paints the window in its own time.
    zarn::kit::Image shot;
    test::pumpUntil([&] {
        shot = test::grabScreen();
        return shot && test::PixelProbe(shot, false).near(at(340.5, 218.5), test::gray(141), 0);
    });
    ASSERT_TRUE(shot);
    const std::filesystem::path dir = std::filesystem::path(getenv("ZARN_BUILD_DIR")) / "screenshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shot.writePng((dir / "flashpad.png").string()));

    const test::PixelProbe screen(shot, false);
    // The window's background, the Update button's left border, and dark text in the status line.
    EXPECT_TRUE(screen.near(at(445.5, 120.5), test::gray(236)));
    EXPECT_TRUE(screen.near(at(340.5, 218.5), test::gray(141), 0));
    bool text = false;
    for (double x = 20.5; x < 200 && !text; x += 1)
        for (double y = 167.5; y < 183 && !text; y += 1) text = screen.at(at(x, y)).r < 100;
    EXPECT_TRUE(text);

    // After the update: the full bar on screen (saved to flashpad-done.png).
    flow.alerts->answer("Continue");
    ui.button2().performClick();
    ASSERT_TRUE(flow.RunUntil([&] { return flow.alerts->shown().size() == 2; }));
    flow.timers.runPending();
    EXPECT_EQ(flow.window.percentage, "100 %");
    test::pumpUntil([&] {
        shot = test::grabScreen();
        return shot && test::PixelProbe(shot, false).near(at(30.5, 147.5), test::rgb(64, 128, 230));
    });
    EXPECT_TRUE(shot.writePng((dir / "flashpad-done.png").string()));
    const test::PixelProbe done(shot, false);
    EXPECT_TRUE(done.near(at(30.5, 147.5), test::rgb(64, 128, 230)));
    EXPECT_TRUE(done.near(at(370.5, 147.5), test::rgb(64, 128, 230)));
    // The last screen keeps a button to go on with: Quit where Update was.
    EXPECT_TRUE(done.near(at(340.5, 218.5), test::gray(141), 0));
}

}  // namespace
