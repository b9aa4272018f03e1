// Under a display server (Xvfb): a knob-like view shows the shared tip while it is dragged, the
// tip sits at the view's bottom-right corner on the screen, follows the view as it changes, and
// is gone after the release.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "App/controls/OVToolTip.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace zarn::kit;
using test::rgb;

// Turns as a knob does: the tip shows at the press, tells the value on each drag, hides at the up.
class Turner : public View {
public:
    using View::View;
    void drawRect(const Rect&) override {
        GraphicsContext::current()->setFillColor(Color::rgb8(60, 60, 60));
        GraphicsContext::current()->fillRect(bounds());
    }
    void mouseDown(Event& e) override {
        m_startY = e.locationInWindow().y;
        OVToolTip::setHidden(false);
        show(e);
    }
    void mouseDragged(Event& e) override { show(e); }
    void mouseUp(Event& e) override {
        show(e);
        OVToolTip::setHidden(true);
    }
    int value = 0;

private:
    void show(Event& e) {
        value = int(e.locationInWindow().y - m_startY);
        char text[32];
        std::snprintf(text, sizeof text, "%d dB", value);
        OVToolTip::setString(text, e.locationInWindow(), this);
    }
    double m_startY = 0;
};

// The tip's pale yellow at a screen point (left of the text, inside the field's hairline frame).
bool tipShownAt(Point screenPoint) {
    const test::PixelProbe p(test::grabScreen(), false, Point{0, 0});
    return p.near(screenPoint, rgb(255, 250, 196), 6);
}

TEST(OVToolTipWindowed, ShowsFollowsAndHidesDuringADrag) {
    const Rect screen = Window::screenFrame();
    ASSERT_GT(screen.width(), 0);
    auto window = std::make_shared<Window>(Rect{200, screen.height() - 150 - 200, 300, 200}, TitledWindowMask);
    window->setBackgroundColor(Color::white(1));
    auto knob = std::make_shared<Turner>(Rect{40, 60, 48, 48});
    window->contentView()->addSubview(knob);
    window->orderFront();
    test::processEvents();

    test::EventScript input(*window);
    input.mouseDown({64, 84});
    for (int i = 1; i <= 5; ++i) input.mouseDrag({64, 84.0 + 4 * i});
    ASSERT_NE(OVToolTip::sharedToolTip(), nullptr);
    EXPECT_EQ(OVToolTip::sharedToolTip()->textField()->stringValue(), "20 dB");
    // Just below and right of the knob's bottom-right corner.
    const Point corner = window->convertPointToScreen(Point{40 + 48, 60});
    EXPECT_TRUE(test::pumpUntil([&] { return tipShownAt({corner.x + 2, corner.y - 8}); }, std::chrono::seconds(5)));
    if (const char* dir = std::getenv("ZARN_BUILD_DIR")) {
        EXPECT_TRUE(test::grabScreen().writePng(std::string(dir) + "/App/controls/tooltip-windowed.png"));
    }

    // The knob moves within its window: the tip follows it at the next value.
    knob->setFrameOrigin({140, 100});
    input.mouseDrag({64, 110});
    const Point moved = window->convertPointToScreen(Point{140 + 48, 100});
    EXPECT_EQ((Point{OVToolTip::sharedToolTip()->window()->frame().minX(),
                     OVToolTip::sharedToolTip()->window()->frame().maxY()}),
              moved);
    EXPECT_TRUE(test::pumpUntil([&] { return tipShownAt({moved.x + 2, moved.y - 8}); }, std::chrono::seconds(5)));

    input.mouseUp({64, 110});
    EXPECT_EQ(OVToolTip::sharedToolTip(), nullptr);
    EXPECT_TRUE(test::pumpUntil([&] { return !tipShownAt({moved.x + 2, moved.y - 8}); }, std::chrono::seconds(5)));
    window->orderOut();
}

}  // namespace
