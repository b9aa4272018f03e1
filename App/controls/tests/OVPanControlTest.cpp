// The pan knob: vertical drags (a third with Command), the Option-click back to the centre, the
// fill arc and end marks for values across the travel, the value text, and the bindings.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "App/controls/OVPanControl.h"
#include "App/controls/tests/ControlTestSupport.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/foundation/LogCapture.h"

namespace ovtest {
namespace {

using test::gray;
using test::rgb;

constexpr Rgba8 kFill = rgb(133, 175, 251);
constexpr Rgba8 kBack = gray(153);
constexpr Rgba8 kInner = gray(111);
constexpr Rgba8 kHash = gray(189);

class Pan : public ControlWindow {
protected:
    std::shared_ptr<OVPanControl> makePan() { return add(std::make_shared<OVPanControl>(Rect{60, 60, 44, 44})); }
};

TEST_F(Pan, DragsStepOnePerPointOrAThirdWithCommand) {
    auto pan = makePan();
    test::EventScript ev(*window);
    const Point c = centre(*pan);
    struct Case {
        long start;
        double dy;
        uint64_t modifiers;
        long want;
    };
    const Case cases[] = {
        {0, 20, 0, 20},
        {0, 20, CommandKeyMask, 6},  // 20/3 toward zero
        {0, -100, 0, -64},
        {0, 100, 0, 64},
        {10, -20, CommandKeyMask, 3},  // 10 - 6.67
        {-3, -2, CommandKeyMask, -3},
    };
    for (const Case& k : cases) {
        pan->setValue(Value(k.start));
        ev.mouseDown(c);
        ev.mouseDrag(Point{c.x + 40, c.y + k.dy}, k.modifiers);  // sideways and outside: still the pan's
        ev.mouseUp(Point{c.x + 40, c.y + k.dy});
        EXPECT_EQ(pan->objectValue(), Value(k.want)) << k.start << " moved " << k.dy;
    }
    EXPECT_EQ(target->values.back(), Value(-3));

    // A disabled pan ignores the press.
    pan->setEnabled(false);
    ev.mouseDown(c);
    ev.mouseDrag(Point{c.x, c.y + 30});
    ev.mouseUp(Point{c.x, c.y + 30});
    EXPECT_EQ(pan->objectValue(), Value(-3));
}

TEST_F(Pan, OptionClickCentres) {
    auto pan = makePan();
    pan->setValue(Value(-30));
    target->values.clear();
    test::EventScript ev(*window);
    ev.mouseDown(centre(*pan));
    ev.mouseUp(centre(*pan), AlternateKeyMask);
    EXPECT_EQ(pan->objectValue(), Value(0));
    ASSERT_FALSE(target->values.empty());
    EXPECT_EQ(target->values.front(), Value(0));
    // Option during a drag, not at the up, does not.
    ev.mouseDown(centre(*pan));
    ev.mouseDrag(Point{centre(*pan).x, centre(*pan).y + 9}, AlternateKeyMask);
    ev.mouseUp(Point{centre(*pan).x, centre(*pan).y + 9});
    EXPECT_EQ(pan->objectValue(), Value(9));
}

TEST_F(Pan, ValuesFromCodeAreKeptAsGiven) {
    auto pan = makePan();
    pan->setValue(Value(100));
    EXPECT_EQ(pan->objectValue(), Value(100));
    pan->setValue(Value(100));
    EXPECT_EQ(target->actions.size(), 1u);
    pan->setObjectValue(Value("-5"));
    EXPECT_EQ(pan->objectValue(), Value(-5));
    LogCapture log(true);
    pan->setObjectValue(Value(Value::Array{}));
    EXPECT_TRUE(log.contains("-[OVPanCell setObjectValue:] Invalid object"));
    EXPECT_EQ(pan->objectValue(), Value(-5));
}

TEST_F(Pan, TextShowsTheSide) {
    struct Case {
        long pan;
        const char* text;
    };
    for (const Case& c : {Case{0, "<0>"}, Case{-12, "<12"}, Case{12, "12>"}, Case{-64, "<64"}, Case{100, "100>"}})
        EXPECT_EQ(OVPanCell::panText(Value(c.pan)), c.text);
}

// The pixel where the fill arc's middle passes at `degrees` (centre (22, 22), radius 17.5).
Point arcPixel(double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    return Point{std::floor(22 + 17.5 * std::cos(a)) + 0.5, std::floor(22 + 17.5 * std::sin(a)) + 0.5};
}

TEST_F(Pan, FillRunsFromTheTopTowardsThePanSide) {
    struct Case {
        long pan;
        std::vector<std::pair<double, Rgba8>> arc;  // angle -> colour there
    };
    const Case cases[] = {
        {0, {{90, kBack}, {45, kBack}, {135, kBack}}},
        {20, {{70, kFill}, {55, kFill}, {40, kBack}, {110, kBack}}},  // to 47.8 degrees
        {-12, {{100, kFill}, {110, kFill}, {120, kBack}, {80, kBack}}},  // to 115.3 degrees
        {-64, {{200, kFill}, {227.5, kInner}, {232.5, kHash}, {270, kBack}, {20, kBack}}},
        {64, {{340, kFill}, {312.5, kInner}, {307.5, kHash}, {270, kBack}, {160, kBack}}},
        {100, {{270, kFill}, {200, kBack}, {312.5, kInner}}},  // past the end mark, to 239.1 degrees
    };
    auto pan = makePan();
    for (const Case& c : cases) {
        pan->setValue(Value(c.pan));
        const test::PixelProbe p = test::probeView(*pan);
        SCOPED_TRACE(testing::Message() << "pan " << c.pan);
        for (auto [angle, colour] : c.arc) EXPECT_TRUE(p.near(arcPixel(angle), colour, 8)) << angle;
    }
}

// Knobs put back from the pixels an earlier knob left show exactly what drawing them afresh shows,
// in the window's buffer and in a grab, for values across the travel (text of every width),
// disabled knobs, a knob half a point into a pixel and another window background.
TEST_F(Pan, KnobsPutBackAreTheKnobsDrawnAfresh) {
    std::vector<std::shared_ptr<OVPanControl>> pans;
    for (int i = 0; i < 4; ++i) pans.push_back(add(std::make_shared<OVPanControl>(Rect{10.0 + 50 * i, 60, 44, 44})));
    pans.push_back(add(std::make_shared<OVPanControl>(Rect{210.5, 60, 44, 44})));
    window->orderFront();
    ASSERT_TRUE(test::waitForBackBuffer(*window)) << "no back buffer in memory";
    const auto show = [&](bool reuse) {
        GraphicsContext::setReusingPixels(reuse);
        window->display();
        return std::pair{test::windowBackBuffer(*window), test::renderToImage(*window)};
    };
    struct Case {
        std::vector<long> values;
        bool enabled;
        Color background;
    };
    const Color white = Color::white(1);
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, true, white},
        {{-64, -12, 5, 64, -12}, true, white},
        {{-1, 1, 100, -100, 63}, true, white},
        {{-64, -12, 5, 64, -12}, false, white},
        {{-64, -12, 5, 64, -12}, true, Color::rgb8(224, 224, 224)},
    };
    for (const Case& c : cases) {
        window->setBackgroundColor(c.background);
        for (size_t i = 0; i < pans.size(); ++i) {
            pans[i]->setValue(Value(c.values[i]));
            pans[i]->setEnabled(c.enabled);
        }
        const auto fresh = show(false);
        ASSERT_FALSE(fresh.first.isNull());
        (void)show(true);
        const auto reused = show(true);
        SCOPED_TRACE(testing::Message() << "pans " << c.values[0] << " " << c.values[1] << " ...; enabled "
                                        << c.enabled);
        EXPECT_EQ(test::differingPixels(reused.first, fresh.first), 0) << "back buffer";
        EXPECT_EQ(test::differingPixels(reused.second, fresh.second), 0) << "grab";
    }
    GraphicsContext::setReusingPixels(true);
}

TEST_F(Pan, BindingsMoveItWithoutAnActionAndDragsWriteBack) {
    auto pan = makePan();
    pan->bind("value", model, "level");
    const int writes = model->writes;
    model->setLevel(Value(-40));
    EXPECT_EQ(pan->objectValue(), Value(-40));
    EXPECT_TRUE(target->actions.empty());
    EXPECT_EQ(model->writes, writes + 1);

    test::EventScript ev(*window);
    ev.mouseDown(centre(*pan));
    ev.mouseDrag(Point{centre(*pan).x, centre(*pan).y + 15});
    EXPECT_EQ(model->level(), Value(-25));
    ev.mouseUp(Point{centre(*pan).x, centre(*pan).y + 15}, AlternateKeyMask);
    EXPECT_EQ(model->level(), Value(0));
}

}  // namespace
}  // namespace ovtest
