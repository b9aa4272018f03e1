// Under a display server: an application with a menu bar on its window; one item chosen with its
// key equivalent, another from the bar's menu with the pointer; the screen shows the bar above the
// untouched content.
#include "platform/appshell/Application.h"
#include "platform/appshell/MenuBar.h"
#include "platform/appshell/qt/ScreenGrab.h"
#include "platform/appshell/qt/ShellSleep.h"

#include "platform/appkit/views/Window.h"
#include "platform/foundation/MainThread.h"
#include "platform/testkit/MenuBarTesting.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;

const Color kRed = Color::rgb8(200, 30, 30);
const Color kBlue = Color::rgb8(30, 40, 200);

// Paints the window it is told about; "Nothing" is never enabled.
class Painter : public ApplicationDelegate, public ActionValidation {
public:
    std::weak_ptr<Window> window;
    std::vector<std::string> performed;
    bool respondsToAction(std::string_view action) const override {
        return action == "paintRed:" || action == "paintBlue:" || action == "nothing:";
    }
    bool validateMenuItem(const MenuItem& item) override { return item.action() != "nothing:"; }
    bool performAction(std::string_view action, Object*) override {
        auto w = window.lock();
        if (!w || !respondsToAction(action)) return false;
        performed.emplace_back(action);
        w->setBackgroundColor(action == "paintRed:" ? kRed : kBlue);
        w->display();
        return true;
    }
};

TEST(AppWindowedTest, AMenuBarOnTheWindowTakesKeyEquivalentsAndClicks) {
    Application app;
    auto painter = std::make_shared<Painter>();
    app.setDelegate(painter);
    auto bar = std::make_shared<MenuBar>();
    auto colours = bar->addMenu("Colours");
    colours->addItem("Paint Red", "paintRed:", "r");
    colours->addItem("Paint Blue", "paintBlue:", "b");
    colours->addItem("Nothing", "nothing:");
    bar->addMenu("Window")->addItem("Minimize", "performMiniaturize:", "m");
    app.setMainMenu(bar);

    const Rect content{400, 300, 300, 200};
    auto window = std::make_shared<Window>(content);
    window->setTitle("Painter");
    window->setBackgroundColor(Color::gray8(236));
    painter->window = window;
    app.setMenuBarWindow(window);
    app.finishLaunching();
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(test::pumpUntil([&] { return window->isVisible() && window->isKeyWindow(); }));
    test::processEvents();

    // The content rectangle is where it was asked to be; the bar sits above it.
    EXPECT_EQ(window->frame(), content);
    EXPECT_EQ(test::menuBarTitles(*window), (std::vector<std::string>{"Colours", "Window"}));
    const int barHeight = test::menuBarHeight(*window);
    EXPECT_GT(barHeight, 10);

    // Ctrl+R (Ctrl stands for the command key), through the window system's key path.
    test::typeKeyThroughSystem(*window, "r", CommandKeyMask);
    ASSERT_TRUE(test::pumpUntil([&] { return painter->performed.size() == 1; }));

    // The bar's menu, opened with the pointer: validated before it shows, then chosen.
    ASSERT_TRUE(test::openMenuBarMenu(*window, "Colours"));
    const auto items = test::shownMenuItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].shortcut, "Ctrl+R");
    EXPECT_TRUE(items[1].enabled);
    EXPECT_FALSE(items[2].enabled) << "validation disables Nothing";
    // The open menu on the screen, over the red content just below the bar.
    auto menuOnScreen = [](const Image& shot) {
        const Rgba8 p = test::PixelProbe(shot, false).at(420.5, 480.5);
        return p.r > 150 && p.g > 150 && p.b > 150;
    };
    Image withMenu;
    EXPECT_TRUE(test::pumpUntil([&] {
        withMenu = test::grabScreen();
        return menuOnScreen(withMenu);
    }));
    ASSERT_TRUE(test::clickShownMenuItem("Paint Blue"));
    ASSERT_TRUE(test::pumpUntil([&] { return painter->performed.size() == 2; }));
    EXPECT_EQ(painter->performed, (std::vector<std::string>{"paintRed:", "paintBlue:"}));
    test::pumpUntil([&] { return test::shownMenuItems().empty(); }, std::chrono::seconds(2));
    test::processEvents();

    // A menu the application adds later is on the bar once the bar is used again.
    bar->addMenu("Help")->addItem("Painter Help", "help:");
    ASSERT_TRUE(test::openMenuBarMenu(*window, "Window"));
    EXPECT_EQ(test::menuBarTitles(*window), (std::vector<std::string>{"Colours", "Window", "Help"}));
    test::closeShownMenu();

    // A screenshot on request, probed in screen coordinates (y-up).
    char t[] = "/tmp/kawXXXXXX";
    const std::string dir = ::mkdtemp(t);
    const std::string shot = dir + "/screen.png";
    // The blue paint reaches the screen a frame or more after the action on a loaded server.
    test::pumpUntil(
        [&] {
            const Image now = test::grabScreen();
            return now && bool(test::PixelProbe(now, false).near(550.5, 400.5, test::rgb(30, 40, 200)));
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(qt::grabScreenToPng(shot));
    const Image image = Image::fromFile(shot);
    ASSERT_TRUE(image);
    const test::PixelProbe screen(image, false);
    // The content, blue to its top row: the bar covers none of it.
    EXPECT_TRUE(screen.near(550.5, 400.5, test::rgb(30, 40, 200)));
    EXPECT_TRUE(screen.near(550.5, 499.5, test::rgb(30, 40, 200)));
    EXPECT_TRUE(screen.near(401.5, 300.5, test::rgb(30, 40, 200)));
    // The bar: above the content, not the content's colour, with its titles' dark text in it.
    const Rgba8 barPixel = screen.at(690.5, 500.5 + barHeight / 2.0);
    EXPECT_FALSE(barPixel.b > 150 && barPixel.r < 80) << "the bar is drawn over by the content";
    int dark = 0;
    for (int x = 400; x < 520; ++x)
        for (int y = 501; y < 500 + barHeight; ++y) {
            const Rgba8 p = screen.at(x + 0.5, y + 0.5);
            if (p.r < 100 && p.g < 100 && p.b < 100) ++dark;
        }
    EXPECT_GT(dark, 10) << "no title text in the menu bar";
    // Before the click the content was red, with the open menu over it.
    const test::PixelProbe before(withMenu, false);
    EXPECT_TRUE(before.near(690.5, 310.5, test::rgb(200, 30, 30)));

    fs::remove_all(dir);
    app.terminate();
    MainThread::restartForTesting();
}

// A splash shown right before the main thread sleeps is on the screen during the sleep: nothing
// else runs the loop between showing it and looking.
TEST(AppWindowedTest, AWindowShownBeforeASleepIsDrawnOnTheScreen) {
    auto splash = std::make_shared<Window>(Rect{900, 600, 160, 100}, BorderlessWindowMask);
    splash->setBackgroundColor(Color::rgb8(240, 180, 20));
    splash->orderFront();
    qt::sleepDrawingWindows(0.3);
    const test::PixelProbe screen(test::grabScreen(), false);
    EXPECT_TRUE(screen.near(980.5, 650.5, test::rgb(240, 180, 20)));
    splash->close();
}

}  // namespace
}  // namespace zarn::kit
