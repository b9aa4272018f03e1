// Under a display server: the overlay stays where it was put and fades; a screenshot on request
// shows the screen.
#include "platform/appshell/Overlay.h"
#include "platform/appshell/qt/ScreenGrab.h"

#include "platform/foundation/ManualTimers.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"
// After the testkit: it names a `testing` namespace of ours.
#include "platform/system/tests/EnvGuard.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;

// The window goes up before the overlay, and both checks run on the real screen size, so this test
// needs a 1920-wide display.
TEST(ShellWindowedTest, TheOverlaySitsInPlaceAndFadesAndAScreenshotShowsAWindow) {
    auto window = std::make_shared<Window>(Rect{300, 500, 80, 60}, BorderlessWindowMask);
    window->setBackgroundColor(Color::rgb8(20, 160, 60));
    window->orderFront();
    auto overlay = std::make_shared<OverlayWindow>();
    overlay->orderFront();
    test::processEvents();
    ASSERT_TRUE(test::pumpUntil([&] { return overlay->isVisible() && window->isVisible(); }));
    const double screenWidth = Window::screenFrame().width();
    EXPECT_EQ(screenWidth, 1920);
    test::processEvents();
    // The x origin keeps its fraction: (1920 - 209) / 2 is 855.5.
    EXPECT_EQ(overlay->frame(), (Rect{(screenWidth - 209) / 2, 140, 209, 206}));

    FakeClock clock;
    ManualTimers loop(clock);
    // The fader runs on hand-driven timers, so the fade depends on the steps given here and not on
    // real time.
    OverlayFader fader([&](double a) { overlay->setAlphaValue(a); }, &loop);
    fader.display();
    loop.advance(0.1);
    EXPECT_DOUBLE_EQ(overlay->alphaValue(), 0.8);
    // With the first step this makes 36 steps of 0.1, or 3.6 on the fake clock.
    for (int i = 0; i < 35; ++i) loop.advance(0.1);
    EXPECT_EQ(overlay->alphaValue(), 0.0);

    char t[] = "/tmp/kswXXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array.
    const std::string dir = ::mkdtemp(t);
    const std::string shot = dir + "/screen.png";
    testing::EnvGuard env;
    env.set("ZARN_GRAB", shot + ":0.2:quit");
    bool quit = false;
    ASSERT_TRUE(qt::installScreenGrabFromEnvironment([&] { quit = true; }));
    ASSERT_TRUE(test::pumpUntil([&] { return quit; }));
    const Image image = Image::fromFile(shot);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.pixelWidth(), 1920);
    const test::PixelProbe screen(image, false);
    // This is the middle of the window: 300 + 80 / 2 and 500 + 60 / 2, plus 0.5 to hit a pixel
    // centre.
    EXPECT_TRUE(screen.near(340.5, 530.5, test::rgb(20, 160, 60)));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zarn::kit
