// Under a display server: the uninstaller's confirmation on screen, centred, Yes as the default;
// Escape from the keyboard answers No. The screen is saved to <build>/screenshots/purgekit.png.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"
#include "tools/uninstaller/PurgekitWindow.h"

namespace {

namespace test = zarn::kit::test;
using purgekit::PurgekitWindow;

TEST(PurgekitWindowed, TheConfirmationOnScreen) {
    purgekit::UnInstallerSeams seams;
    int terminated = 0;
    seams.terminate = [&] { ++terminated; };
    PurgekitWindow ui;
    purgekit::UnInstallerController controller(ui, seams);
    ui.attach(controller);
    controller.awakeFromNib();
    ASSERT_TRUE(test::pumpUntil([&] { return ui.window().isVisible(); }));
    test::processEvents();

    const zarn::kit::Rect frame = ui.window().frame();
    EXPECT_NEAR(frame.midX(), zarn::kit::Window::screenFrame().midX(), 1);
    auto at = [&](double x, double yFromTop) {
        return zarn::kit::Point{frame.minX() + x, frame.maxY() - yFromTop};
    };
    const auto& yes = ui.yesButton().frame();
    const auto& no = ui.noButton().frame();
    // The display server maps and paints the window in its own time.
    zarn::kit::Image shot;
    test::pumpUntil([&] {
        shot = test::grabScreen();
        return shot && test::PixelProbe(shot, false).near(at(yes.minX() + 10.5, yes.midY() + 0.5), test::rgb(50, 120, 230));
    });
    ASSERT_TRUE(shot);
    const std::filesystem::path dir = std::filesystem::path(getenv("ZARN_BUILD_DIR")) / "screenshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shot.writePng((dir / "purgekit.png").string()));

    const test::PixelProbe screen(shot, false);
    EXPECT_TRUE(screen.near(at(yes.minX() + 10.5, yes.midY() + 0.5), test::rgb(50, 120, 230)));
    EXPECT_TRUE(screen.near(at(no.minX() + 10.5, no.midY() + 0.5), test::gray(240)));
    // The bold question: dark pixels along its line.
    int dark = 0;
    for (double x = 20.5; x < PurgekitWindow::kWidth - 20; x += 1)
        for (double y = 24.5; y < 44; y += 1) dark += screen.at(at(x, y)).r < 100;
    EXPECT_GT(dark, 200);

    // Escape through the display server, as a person presses it: the answer No, which ends the
    // program without removing anything.
    ASSERT_TRUE(test::pumpUntil([&] { return ui.window().isKeyWindow(); }));
    EXPECT_EQ(std::system("xdotool key Escape"), 0);
    EXPECT_TRUE(test::pumpUntil([&] { return terminated > 0; }));
    EXPECT_EQ(terminated, 1);
}

}  // namespace
