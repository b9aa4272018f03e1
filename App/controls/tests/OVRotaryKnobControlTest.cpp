// The rotary knobs: vertical drags with one unit per point (four with Shift), clamped; the wheel,
// one unit a notch; the floating tip while the
// mouse is down; the value, ring and pointer drawn for values across the range, enabled and
// disabled; values set from code and through bindings.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "App/controls/OVRotaryKnobControl.h"
#include "App/controls/tests/ControlTestSupport.h"
#include "platform/appkit/views/ScrollView.h"
#include "platform/foundation/LogCapture.h"

namespace ovtest {
namespace {

using test::gray;
using test::rgb;

constexpr Rgba8 kRing = rgb(133, 175, 251);
constexpr Rgba8 kTrack = gray(92);
constexpr Rgba8 kDisabledRing = gray(220);
constexpr Rgba8 kDot = gray(40);

// What the knobs send to the floating tip.
struct ToolTipLog {
    ToolTipLog() {
        OVSetKnobToolTipSink({[this](bool hidden) { shown.push_back(!hidden); },
                              [this](const std::string& s, Point p, View* v) {
                                  texts.push_back(s);
                                  points.push_back(p);
                                  views.push_back(v);
                              }});
    }
    ~ToolTipLog() { OVSetKnobToolTipSink({}); }
    std::vector<bool> shown;
    std::vector<std::string> texts;
    std::vector<Point> points;
    std::vector<View*> views;
};

class Knob : public ControlWindow {};

TEST_F(Knob, ANewKnobReadsZeroBetweenMinus25And25) {
    for (std::shared_ptr<OVRotaryKnobControl> k : std::vector<std::shared_ptr<OVRotaryKnobControl>>{
             std::make_shared<OVRotaryKnobControl>(), std::make_shared<OVSmallRotaryKnobControl>()}) {
        EXPECT_EQ(k->objectValue(), Value(0));
        EXPECT_EQ(k->minimumValue(), Value(-25));
        EXPECT_EQ(k->maximumValue(), Value(25));
    }
}

TEST_F(Knob, TurnsOneUnitPerPointOfVerticalTravelWithinItsRange) {
    auto k = add(std::make_shared<OVRotaryKnobControl>(Rect{50, 50, 48, 48}));
    OVRotaryKnobCell& cell = *k->knobCell();
    struct Case {
        long start;
        double dy;
        long want;
    };
    // Fractions of a point truncate toward zero.
    for (const Case& c : {Case{0, 10, 10}, Case{0, 40, 25}, Case{0, -100, -25}, Case{0, 0.9, 0}, Case{5, -0.9, 4},
                          Case{-25, 50, 25}}) {
        k->setValue(Value(c.start));
        const Point start{24, 24};
        ASSERT_TRUE(cell.startTrackingAt(start, *k));
        cell.continueTracking(start, Point{start.x + 7, start.y + c.dy}, *k);
        EXPECT_EQ(k->objectValue(), Value(c.want)) << c.start << " moved " << c.dy;
        cell.stopTracking(start, Point{start.x, start.y + c.dy}, *k, true);
    }
}

TEST_F(Knob, ARealDragTurnsItAndSendsEachChange) {
    ToolTipLog tips;
    auto k = add(std::make_shared<OVRotaryKnobControl>(Rect{50, 50, 48, 48}));
    test::EventScript ev(*window);
    const Point c = centre(*k);
    ev.mouseDown(c);
    ev.mouseDrag(Point{c.x, c.y + 4});
    ev.mouseDrag(Point{c.x + 30, c.y + 4});  // sideways: no change
    ev.mouseDrag(Point{c.x + 30, c.y + 60});  // far outside, still the knob's: clamped
    EXPECT_EQ(k->objectValue(), Value(25));
    ev.mouseDrag(Point{c.x, c.y - 12});
    ev.mouseUp(Point{c.x, c.y - 12});
    EXPECT_EQ(k->objectValue(), Value(-12));
    // One action per change, and the end of the press.
    ASSERT_EQ(target->values.size(), 4u);
    EXPECT_EQ(target->values[0], Value(4));
    EXPECT_EQ(target->values[1], Value(25));
    EXPECT_EQ(target->values[2], Value(-12));

    // The tip shows at the press, follows every step and hides at the up.
    EXPECT_EQ(tips.shown, (std::vector<bool>{true, false}));
    ASSERT_FALSE(tips.texts.empty());
    EXPECT_EQ(tips.texts.front(), "0 dB");
    EXPECT_EQ(tips.texts.back(), "-12 dB");
    EXPECT_EQ(tips.views.back(), k.get());
    EXPECT_EQ(tips.points.back(), (Point{24, 24 - 12}));
    EXPECT_EQ(k->toolTip(), "-12 dB");
}

// With Shift held a drag takes four points a unit, fine enough to stop on any value; pressing or
// letting go of Shift mid-drag goes on from where the knob stands, without a jump.
TEST_F(Knob, ShiftMakesADragFine) {
    auto k = add(std::make_shared<OVRotaryKnobControl>(Rect{50, 50, 48, 48}));
    test::EventScript ev(*window);
    const Point c = centre(*k);
    struct Step {
        double dy;  // from the press
        uint64_t modifiers;
        long want;
    };
    ev.mouseDown(c, ShiftKeyMask);
    for (const Step& s : {Step{3, ShiftKeyMask, 0}, Step{4, ShiftKeyMask, 1}, Step{9, ShiftKeyMask, 2},
                          Step{-4, ShiftKeyMask, -1}, Step{-5, ShiftKeyMask, -2},
                          Step{-2, 0, 1},               // Shift let go at -5: three points on, three units
                          Step{-2, ShiftKeyMask, 1},    // pressed again: still 1
                          Step{6, ShiftKeyMask, 3}}) {  // eight points fine: two units
        ev.mouseDrag(Point{c.x, c.y + s.dy}, s.modifiers);
        EXPECT_EQ(k->objectValue(), Value(s.want)) << "at " << s.dy << (s.modifiers ? " with Shift" : "");
    }
    ev.mouseUp(Point{c.x, c.y + 6}, ShiftKeyMask);
    EXPECT_EQ(k->objectValue(), Value(3));
    EXPECT_EQ(target->values.back(), Value(3));
}

// A notch of the wheel turns an enabled knob one unit (up turns it up), a touchpad's small steps
// add up to notches, the range holds; the row holding the knob still scrolls sideways under it, and
// under a disabled knob it scrolls both ways.
TEST_F(Knob, TheWheelTurnsItOneUnitANotch) {
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 300, 200});
    scroll->setHasHorizontalScroller(true);
    scroll->setHasVerticalScroller(true);
    auto doc = std::make_shared<View>(Rect{0, 0, 900, 600});
    scroll->setDocumentView(doc);
    window->contentView()->addSubview(scroll);
    auto k = std::make_shared<OVRotaryKnobControl>(Rect{20, 500, 48, 48});
    k->setTarget(target);
    k->setAction("act:");
    doc->addSubview(k);
    scroll->contentView()->scrollToPoint(Point{0, 400});
    const Point origin = scroll->contentView()->bounds().origin;
    test::EventScript ev(*window);
    const Point c = centre(*k);
    struct Turn {
        double notches;
        long want;
    };
    for (const Turn& t : {Turn{1, 1}, Turn{1, 2}, Turn{-3, -1}, Turn{0.5, -1}, Turn{0.5, 0}, Turn{40, 25}, Turn{1, 25},
                          Turn{-60, -25}}) {
        ev.wheel(c, 0, t.notches);
        EXPECT_EQ(k->objectValue(), Value(t.want)) << t.notches;
    }
    EXPECT_EQ(target->values.back(), Value(-25));
    EXPECT_EQ(scroll->contentView()->bounds().origin, origin) << "the wheel that turned the knob scrolled the row";
    ev.wheel(c, -2, 0);
    EXPECT_GT(scroll->contentView()->bounds().origin.x, origin.x) << "a sideways wheel over the knob did not scroll";
    EXPECT_EQ(k->objectValue(), Value(-25));

    k->setEnabled(false);
    const Point before = scroll->contentView()->bounds().origin;
    const size_t sent = target->values.size();
    ev.wheel(centre(*k), 0, -1);
    EXPECT_EQ(k->objectValue(), Value(-25));
    EXPECT_EQ(target->values.size(), sent);
    EXPECT_NE(scroll->contentView()->bounds().origin, before) << "a disabled knob kept the wheel from its row";
}

TEST_F(Knob, ValuesFromCodeAreKeptAsGivenAndSentOnce) {
    auto k = add(std::make_shared<OVSmallRotaryKnobControl>(Rect{50, 50, 36, 36}));
    k->setValue(Value(100));  // not clamped
    EXPECT_EQ(k->objectValue(), Value(100));
    k->setValue(Value(100));
    k->setValue(Value());  // nil: ignored
    EXPECT_EQ(target->actions.size(), 1u);
    EXPECT_EQ(k->toolTip(), "100 dB");

    k->setObjectValue(Value("-5"));
    EXPECT_EQ(k->objectValue(), Value(-5));
    LogCapture log(true);
    k->setObjectValue(Value(Value::Array{Value(1)}));
    EXPECT_EQ(k->objectValue(), Value(-5));
    EXPECT_TRUE(log.contains("-[OVRotaryKnobCell setObjectValue:] Invalid object"));
    // Changing the range neither moves nor clamps the value.
    k->setMaximumValue(Value(-10));
    EXPECT_EQ(k->objectValue(), Value(-5));
}

// Where the ring's middle passes at `degrees` on a knob of `size` (its frame's centre, radius
// size/2 - 4.5), as the probe pixel that holds it.
Point ringPixel(double size, double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    const double r = size / 2 - 4.5;
    return Point{std::floor(size / 2 + r * std::cos(a)) + 0.5, std::floor(size / 2 + r * std::sin(a)) + 0.5};
}

TEST_F(Knob, DrawsRingAndPointerForItsValue) {
    struct Case {
        bool small;
        bool enabled;
        long value;
        std::vector<std::pair<double, Rgba8>> ring;  // angle -> colour there
        Point dot;                                    // a pixel inside the pointer dot
    };
    // Big: pointer centre (24, 23), radius 12; small: centre (17, 17), radius 9. The dot is
    // placed by its lower-left corner.
    const Case cases[] = {
        {false, true, -25, {{180, kTrack}, {0, kTrack}}, {16.5, 15.5}},
        {false, true, 0, {{180, kRing}, {135, kRing}, {45, kTrack}, {0, kTrack}}, {25.5, 36.5}},
        {false, true, 25, {{0, kRing}, {330, kRing}, {180, kRing}}, {33.5, 15.5}},
        {false, false, 0, {{0, kDisabledRing}, {180, kDisabledRing}}, {33.5, 15.5}},
        {false, false, -25, {{180, kTrack}, {0, kTrack}}, {16.5, 15.5}},
        {true, true, -25, {{180, kTrack}}, {11.5, 11.5}},
        {true, true, 0, {{180, kRing}, {0, kTrack}}, {18.5, 27.5}},
        {true, true, 25, {{0, kRing}}, {24.5, 11.5}},
        {true, false, 10, {{0, kDisabledRing}}, {24.5, 11.5}},
    };
    for (const Case& c : cases) {
        const double size = c.small ? 36 : 48;
        std::shared_ptr<OVRotaryKnobControl> k =
            c.small ? std::make_shared<OVSmallRotaryKnobControl>(Rect{50, 50, size, size})
                    : std::make_shared<OVRotaryKnobControl>(Rect{50, 50, size, size});
        window->contentView()->addSubview(k);
        k->setValue(Value(c.value));
        k->setEnabled(c.enabled);
        const test::PixelProbe p = test::probeView(*k);
        SCOPED_TRACE(testing::Message() << (c.small ? "small " : "big ") << c.value << (c.enabled ? "" : " disabled"));
        for (auto [angle, colour] : c.ring) EXPECT_TRUE(p.near(ringPixel(size, angle), colour, 6)) << angle;
        EXPECT_TRUE(p.near(c.dot, kDot, 30));
        // Nothing is drawn in the gap of the sweep, at the bottom.
        EXPECT_GT(int(p.at(ringPixel(size, 270)).r), 200);
        k->removeFromSuperview();
    }
}

TEST_F(Knob, AnEmptyRangeShowsTheWholeSweepOffItsMinimum) {
    auto k = add(std::make_shared<OVRotaryKnobControl>(Rect{50, 50, 48, 48}));
    k->setMinimumValue(Value(0));
    k->setMaximumValue(Value(0));
    k->setValue(Value(5));
    const test::PixelProbe p = test::probeView(*k);
    EXPECT_TRUE(p.near(ringPixel(48, 0), kRing, 6));
    EXPECT_TRUE(p.near(Point{16.5, 15.5}, kDot, 30));  // the pointer rests at 225 degrees
    k->setValue(Value(0));
    EXPECT_TRUE(test::probeView(*k).near(ringPixel(48, 0), kTrack, 6));
}

TEST_F(Knob, BindingsMoveItWithoutAnActionAndDragsWriteBack) {
    auto k = add(std::make_shared<OVSmallRotaryKnobControl>(Rect{50, 50, 36, 36}));
    model->setMinimum(0);
    model->setMaximum(60);
    model->setGain(Value(12));
    k->bind("minimumValue", model, "minimum");
    k->bind("maximumValue", model, "maximum");
    k->bind("value", model, "gain");
    EXPECT_EQ(k->minimumValue(), Value(0.0));
    EXPECT_EQ(k->maximumValue(), Value(60.0));
    EXPECT_EQ(k->objectValue(), Value(12));

    const int writes = model->writes;
    model->setGain(Value(40));
    EXPECT_EQ(k->objectValue(), Value(40));
    EXPECT_TRUE(target->actions.empty());
    EXPECT_EQ(model->writes, writes + 1);

    test::EventScript ev(*window);
    const Point c = centre(*k);
    ev.mouseDown(c);
    ev.mouseDrag(Point{c.x, c.y - 5});
    EXPECT_EQ(model->gain(), Value(35));
    ev.mouseDrag(Point{c.x, c.y + 50});
    ev.mouseUp(Point{c.x, c.y + 50});
    EXPECT_EQ(model->gain(), Value(60));
}

}  // namespace
}  // namespace ovtest
