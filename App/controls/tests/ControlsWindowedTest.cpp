// Under a display server (Xvfb): a fader and a knob dragged with input through the window system;
// the knob's drag shows the shared floating tip at the knob's bottom-right corner, and a
// screenshot shows both controls where the drags left them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "App/controls/OVFaderControl.h"
#include "App/controls/OVRotaryKnobControl.h"
#include "App/controls/OVToolTip.h"
#include "App/controls/tests/ControlTestSupport.h"

namespace ovtest {
namespace {

using test::rgb;

TEST(ControlsWindowed, DragAFaderAndAKnobWithTheTipShowing) {
    const Rect screen = Window::screenFrame();
    ASSERT_GT(screen.width(), 0);
    auto window = std::make_shared<Window>(Rect{100, screen.height() - 100 - 300, 400, 300}, TitledWindowMask);
    window->setTitle("controls");
    window->setBackgroundColor(Color::white(1));
    auto target = std::make_shared<RecordingTarget>();

    auto fader = std::make_shared<OVFaderControl>(Rect{40, 40, 24, 236});
    fader->setMaxValue(6);
    fader->setMinValue(-48);
    auto knob = std::make_shared<OVRotaryKnobControl>(Rect{150, 100, 48, 48});
    for (const std::shared_ptr<Control>& c : std::vector<std::shared_ptr<Control>>{fader, knob}) {
        window->contentView()->addSubview(c);
        c->setTarget(target);
        c->setAction("act:");
    }
    test::EventScript s(*window);

    // The fader: 4 points per dB; its knob centre follows the pointer in steps.
    auto faderPoint = [&](double value) { return fader->convertPointToView(Point{12, 10 + (6 - value) * 4}, nullptr); };
    s.mouseDown(faderPoint(-6.5));
    for (double v = -8.5; v >= -20.5; v -= 2) s.mouseDrag(faderPoint(v));
    s.mouseUp(faderPoint(-20.5));
    EXPECT_EQ(fader->doubleValue(), -20);
    EXPECT_EQ(target->values.size(), 8u);  // -6, -8, ..., -20: one action per new value

    // The knob: 10 points up, held.
    const Point c = knob->convertPointToView(Point{24, 24}, nullptr);
    s.mouseDown(c);
    for (int i = 1; i <= 5; ++i) s.mouseDrag(Point{c.x, c.y + 2.0 * i});
    EXPECT_EQ(knob->objectValue(), Value(10));
    OVToolTip* tip = OVToolTip::sharedToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->textField()->stringValue(), "10 dB");
    const Rect knobOnScreen = window->convertRectToScreen(knob->convertRectToView(knob->bounds(), nullptr));
    const Rect f = tip->window()->frame();
    EXPECT_EQ((Point{f.minX(), f.maxY()}), (Point{knobOnScreen.maxX(), knobOnScreen.minY()}));
    // The screen shows the pale tip there, and the knob's value ring up to 10.
    EXPECT_TRUE(test::pumpUntil([&] {
        const test::PixelProbe p(test::grabScreen(), false, Point{0, 0});
        return p.near(f.maxX() - 2.5, f.midY(), rgb(255, 250, 196), 8) &&
               p.near(window->convertPointToScreen(knob->convertPointToView(Point{4.5, 24.5}, nullptr)),
                      rgb(133, 175, 251), 8);
    }));
    const Image shot = test::grabScreen();
    const char* dir = std::getenv("ZARN_BUILD_DIR");
    EXPECT_TRUE(shot.writePng(std::string(dir ? dir : "/tmp") + "/controls-windowed.png"));

    // The up hides it.
    s.mouseUp(Point{c.x, c.y + 10});
    EXPECT_EQ(OVToolTip::sharedToolTip(), nullptr);
    EXPECT_TRUE(OVToolTip::isHidden());

    // The fader's knob shows where the drag left it (its dark mark 10 points below the knob top).
    const double knobTop = (1 - (-20 + 48) / 54.0) * 216;
    EXPECT_TRUE(test::pumpUntil([&] {
        const test::PixelProbe p(test::grabScreen(), false, Point{0, 0});
        return p.near(window->convertPointToScreen(fader->convertPointToView(Point{6.5, knobTop + 10.5}, nullptr)),
                      rgb(20, 20, 20), 10);
    }));
    window->orderOut();
}

}  // namespace
}  // namespace ovtest
