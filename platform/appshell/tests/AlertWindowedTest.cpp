// Under a display server: a real message box over a window, answered with a key through the
// server, seen on a screenshot.
#include "platform/appshell/Alert.h"
#include "platform/appshell/qt/QtAlertPresenter.h"
#include "platform/appshell/qt/ScreenGrab.h"

#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/views/Window.h"
#include "platform/system/Alerts.h"
#include "platform/testkit/AlertDialogScript.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;

TEST(AlertWindowedTest, ARealBoxShowsOverItsWindowAndEscapeChoosesCancel) {
    zarn::alerts::SetPresenter(qt::makeAlertPresenter());
    auto window = std::make_shared<Window>(Rect{200, 200, 1200, 600}, BorderlessWindowMask);
    window->setBackgroundColor(Color::rgb8(20, 160, 60));
    window->orderFront();
    ASSERT_TRUE(test::pumpUntil([&] { return window->isVisible(); }));
    test::processEvents();

    char t[] = "/tmp/kawXXXXXX";
    const std::string dir = ::mkdtemp(t);
    const std::string shot = dir + "/alert.png";
    test::AlertDialogScript script;
    bool grabbed = false;
    script.setWhileShown([&](const test::AlertDialogScript::Shown& s) {
        // Mapped is not yet painted: a loaded display server draws the window and the box a few
        // frames later, so grab until both show (or the deadline passes; the checks below fail then).
        test::pumpUntil(
            [&] {
                grabbed = qt::grabScreenToPng(shot);
                const Image image = grabbed ? Image::fromFile(shot) : Image{};
                if (!image || s.screenRect.width() <= 0) return false;
                const test::PixelProbe screen(image, false);
                const double x = s.screenRect.minX() + 10.5, y = s.screenRect.maxY() - 10.5;
                return bool(screen.near(205.5, 205.5, test::rgb(20, 160, 60))) &&
                       !screen.near(x, y, test::rgb(20, 160, 60), 30) && !screen.near(x, y, test::rgb(0, 0, 0), 30);
            },
            std::chrono::seconds(20));
    });
    script.setAnswerer([](const test::AlertDialogScript::Shown&) {
        // A key through the display server, not a call into the box.
        EXPECT_EQ(std::system("xdotool key Escape"), 0);
    });

    Alert a;
    a.setMessageText("The audio interface mode has changed");
    a.setInformativeText("To save settings for the current mode click OK.");
    a.addButtonWithTitle("OK");
    a.addButtonWithTitle("Cancel");
    a.setMinimumWidth(700);
    EXPECT_EQ(a.runModal(), AlertSecondButtonReturn);

    ASSERT_EQ(script.shown().size(), 1u);
    const test::AlertDialogScript::Shown& s = script.shown()[0];
    EXPECT_EQ(s.clicked, "Cancel");
    EXPECT_GE(s.width, 700);
    ASSERT_TRUE(grabbed);
    const Image image = Image::fromFile(shot);
    ASSERT_TRUE(image);
    const test::PixelProbe screen(image, false);
    // The window shows beside the box; inside the box its own background covers the window.
    const Rect box = s.screenRect;
    ASSERT_GT(box.width(), 0);
    EXPECT_TRUE(screen.near(205.5, 205.5, test::rgb(20, 160, 60)));
    const Rgba8 inside = screen.at(box.minX() + 10.5, box.maxY() - 10.5);
    EXPECT_FALSE(screen.near(box.minX() + 10.5, box.maxY() - 10.5, test::rgb(20, 160, 60), 30))
        << int(inside.r) << "," << int(inside.g) << "," << int(inside.b);
    fs::remove_all(dir);

    // A sheet sits over its own window, which stays blocked until Return takes the default button.
    script.setWhileShown({});
    script.setAnswerer([](const test::AlertDialogScript::Shown&) { EXPECT_EQ(std::system("xdotool key Return"), 0); });
    auto titled = std::make_shared<Window>(Rect{300, 300, 800, 400});
    titled->makeKeyAndOrderFront();
    ASSERT_TRUE(test::pumpUntil([&] { return titled->isVisible(); }));
    Alert sheet = Alert::alertWithMessageText("Restart Tetrel", "Continue", "Quit", "", "Press Continue when done");
    std::optional<long> result;
    sheet.beginSheetModalForWindow(titled, [&](long r) { result = r; });
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, AlertDefaultReturn);
    ASSERT_EQ(script.shown().size(), 2u);
    const test::AlertDialogScript::Shown& onWindow = script.shown()[1];
    EXPECT_TRUE(onWindow.windowModal);
    EXPECT_EQ(onWindow.clicked, "Continue");
    const Rect frame = titled->frame();
    EXPECT_TRUE(frame.contains(Point{onWindow.screenRect.midX(), onWindow.screenRect.midY()}));
    zarn::alerts::SetPresenter(nullptr);
}

}  // namespace
}  // namespace zarn::kit
