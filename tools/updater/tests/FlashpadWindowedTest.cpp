// Under a display server: the updater's window on screen, centred, offering the update of an
// older simulated unit, and its bar moving as the images' blocks reach the unit. The screens are
// saved to <build>/screenshots/flashpad*.png.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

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

// Update pressed with the pointer: the bar fills as the blocks of each image reach the unit, in
// many small steps, never back, to 100 % at the end; on the screen its filled part follows the
// percentage shown beside it.
TEST(FlashpadWindowed, TheBarMovesAsBlocksAreWritten) {
    tooltest::Flow flow;
    // Each transfer takes a while, as on a real unit: the images take seconds, not an instant.
    flow.unit().latency(std::chrono::microseconds(600));
    FlashpadWindow ui(flow.window);
    ASSERT_NO_FATAL_FAILURE(tooltest::StartWithWindow(flow, ui));
    ASSERT_TRUE(test::pumpUntil([&] { return ui.window().isVisible(); }));
    flow.alerts->answer("Continue");
    flow.progressValues.clear();
    test::EventScript ev(ui.window());
    ev.click(ui.button2().convertPointToView(
        zarn::kit::Point{ui.button2().bounds().midX(), ui.button2().bounds().midY()}, nullptr));

    const zarn::kit::Rect frame = ui.window().frame();
    auto at = [&](double x, double yFromTop) { return zarn::kit::Point{frame.minX() + x, frame.maxY() - yFromTop}; };
    zarn::kit::Image midway;
    double midwayValue = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (flow.window.status != "Update Complete!!" && std::chrono::steady_clock::now() < deadline) {
        flow.timers.runPending();
        flow.clock.advance(0.25);
        flow.timers.runPending();
        test::processEvents();
        // Once, part of the way through the first image: the screen as a person sees it then.
        if (!midway && flow.window.progressValue >= 5 && flow.window.progressValue <= 20) {
            midwayValue = flow.window.progressValue;
            test::pumpUntil([&] {
                midway = test::grabScreen();
                return midway && test::PixelProbe(midway, false).near(at(22.5, 147.5), test::rgb(64, 128, 230));
            });
        }
        if (flow.delegate && flow.delegate->updateThreadRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(flow.window.status, "Update Complete!!");
    const std::vector<double>& seen = flow.progressValues;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the bar went back";
    const auto within = [&](double lo, double hi) {
        return std::count_if(seen.begin(), seen.end(), [&](double v) { return v > lo && v < hi; });
    };
    // Each of the three images moves it through its quarter.
    EXPECT_GE(within(0, 25), 5);
    EXPECT_GE(within(25, 50), 5);
    EXPECT_GE(within(50, 75), 5);

    ASSERT_TRUE(midway) << "no screen while the first image was written";
    const std::filesystem::path dir = std::filesystem::path(getenv("ZARN_BUILD_DIR")) / "screenshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(midway.writePng((dir / "flashpad-writing.png").string()));
    const test::PixelProbe screen(midway, false);
    double filledTo = 0;
    for (double x = 21.5; x < 380; x += 1)
        if (screen.near(at(x, 147.5), test::rgb(64, 128, 230), 8)) filledTo = x + 0.5;
    EXPECT_NEAR(filledTo - 21, 358 * midwayValue / 100, 3) << midwayValue << " %";
}

// The unit's restart into update mode is most of an image's time on a fast link: the bar moves
// through it before the first block reaches the unit. The test holds the restart part of the way
// through and looks at the window then (saved to flashpad-restarting.png).
TEST(FlashpadWindowed, TheBarMovesWhileTheUnitRestarts) {
    using namespace std::chrono_literals;
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool held = false, open = false;
        void holdUntilOpen() {
            std::unique_lock<std::mutex> g(lock);
            held = true;
            changed.notify_all();
            // Bounded: a test that fails before it opens the gate must still end.
            changed.wait_for(g, 120s, [&] { return open; });
        }
        void release() {
            std::lock_guard<std::mutex> g(lock);
            open = true;
            changed.notify_all();
        }
        bool isHeld() {
            std::lock_guard<std::mutex> g(lock);
            return held;
        }
    };
    auto gate = std::make_shared<Gate>();
    tooltest::Flow flow;
    // Opened before the flow joins its worker, whatever the test found.
    struct Release {
        std::shared_ptr<Gate> gate;
        ~Release() { gate->release(); }
    } release{gate};
    flow.adjustEnvironment = [gate](FirmwareUpdateGUIAppDelegate::Environment& env) {
        env.dfuTiming.resetSettle = 5000ms;
        env.dfuTiming.findStep = 500ms;
        // The restart's wait, in its ten steps; held as the ninth begins (four seconds in).
        env.workerSleeper = [gate, steps = 0](std::chrono::milliseconds d) mutable {
            if (d == 500ms && ++steps == 9) gate->holdUntilOpen();
            std::this_thread::sleep_for(std::min(d, 1ms));
        };
    };
    FlashpadWindow ui(flow.window);
    ASSERT_NO_FATAL_FAILURE(tooltest::StartWithWindow(flow, ui));
    ASSERT_TRUE(test::pumpUntil([&] { return ui.window().isVisible(); }));
    flow.alerts->answer("Continue");
    test::EventScript ev(ui.window());
    ev.click(ui.button2().convertPointToView(
        zarn::kit::Point{ui.button2().bounds().midX(), ui.button2().bounds().midY()}, nullptr));

    // Four fifths of the restart's part (30 of the first image's 100) of the first quarter.
    const auto heldThere = [&] {
        flow.timers.runPending();
        flow.clock.advance(0.25);
        flow.timers.runPending();
        return gate->isHeld() && flow.window.percentage == "6 %";
    };
    ASSERT_TRUE(test::pumpUntil(heldThere, 60s))
        << "the restart held (" << gate->isHeld() << ") with the bar at 6 %, not " << flow.window.percentage;
    EXPECT_EQ(flow.window.progressValue, 6);
    EXPECT_EQ(flow.window.status, "Updating firmware...");
    EXPECT_TRUE(flow.unit().dfuBlocks().empty()) << "a block reached the unit before the restart ended";

    const zarn::kit::Rect frame = ui.window().frame();
    auto at = [&](double x, double yFromTop) { return zarn::kit::Point{frame.minX() + x, frame.maxY() - yFromTop}; };
    const auto filledTo = [&](const zarn::kit::Image& shot) {
        const test::PixelProbe screen(shot, false);
        double to = 0;
        for (double x = 21.5; x < 380; x += 1)
            if (screen.near(at(x, 147.5), test::rgb(64, 128, 230), 8)) to = x + 0.5;
        return to - 21;
    };
    zarn::kit::Image shot;
    test::pumpUntil([&] {
        shot = test::grabScreen();
        return shot && std::abs(filledTo(shot) - 358 * 0.06) <= 3;
    });
    ASSERT_TRUE(shot);
    const std::filesystem::path dir = std::filesystem::path(getenv("ZARN_BUILD_DIR")) / "screenshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shot.writePng((dir / "flashpad-restarting.png").string()));
    EXPECT_NEAR(filledTo(shot), 358 * 0.06, 3);

    gate->release();
    ASSERT_TRUE(flow.RunUntil([&] { return flow.window.status == "Update Complete!!"; }));
    const std::vector<double>& seen = flow.progressValues;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the bar went back";
    EXPECT_EQ(seen.back(), 100);
}

}  // namespace
