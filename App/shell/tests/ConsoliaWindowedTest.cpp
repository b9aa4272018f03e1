// The control panel under a display server: the main window on the screen with the unit selected
// in its sidebar and the first tab's button on, read back from a screenshot of the screen.
#include <gtest/gtest.h>

// The probe first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/PixelProbe.h"

#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appshell/qt/ScreenGrab.h"

namespace {

int brightness(const zarn::kit::Rgba8& c) { return (int(c.r) + int(c.g) + int(c.b)) / 3; }

TEST_F(ConsoliaAppTest, TheWindowShowsTheUnitOnScreen) {
    ASSERT_NO_FATAL_FAILURE(launch());
    window().window()->makeKeyAndOrderFront();
    pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    const std::string shot = m_Root.at("screen.png");
    ASSERT_TRUE(zarn::kit::qt::grabScreenToPng(shot));
    const zarn::kit::test::PixelProbe screen(zarn::kit::Image::fromFile(shot), true);
    ASSERT_FALSE(screen.image().isNull());
    const auto frame = window().window()->frame();
    const double left = frame.origin.x, top = zarn::kit::Window::screenFrame().size.height - frame.maxY();
    // The unit's row, selected: a blue band with its name in dark text.
    const auto band = screen.at(left + 180.5, top + 11.5);
    EXPECT_GT(int(band.b), int(band.r) + 20);
    int darkest = 255;
    for (double x = 4.5; x < 100; x += 1) darkest = std::min(darkest, brightness(screen.at(left + x, top + 11.5)));
    EXPECT_LT(darkest, 90);
    // The Input tab's button is on (lit), the Output tab's off.
    // Their places in the (flipped) content view: they sit beside the sidebar, inside the split.
    const auto* content = window().window()->contentView().get();
    auto inContent = [&](int tab) {
        const auto& b = *window().tabButton(tab);
        return b.convertRectToView(b.bounds(), content);
    };
    const auto input = inContent(0), output = inContent(1);
    const auto on = screen.at(left + input.origin.x + 4.5, top + input.origin.y + input.size.height / 2);
    const auto off = screen.at(left + output.origin.x + 4.5, top + output.origin.y + output.size.height / 2);
    EXPECT_GT(int(on.b), int(on.r) + 20);
    EXPECT_LT(std::abs(int(off.b) - int(off.r)), 10);
}

}  // namespace
