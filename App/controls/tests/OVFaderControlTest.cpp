// The fader and the trim: value rounding, actions only on real changes (also after the model moved
// the fader), the Option-click reset, the track and knob drawing, the level transformer, and both
// directions of the bindings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "App/controls/OVFaderControl.h"
#include "App/controls/OVTrimControl.h"
#include "App/controls/tests/ControlTestSupport.h"

namespace ovtest {
namespace {

using test::gray;

constexpr double kInf = std::numeric_limits<double>::infinity();

class Fader : public ControlWindow {
protected:
    // A mixer-strip fader: -48 to 6, 4 points per dB of travel (236 - the 20-point knob = 216).
    template <typename T = OVFaderControl>
    std::shared_ptr<T> makeFader() {
        auto f = add(std::make_shared<T>(Rect{50, 40, 24, 236}));
        f->setMaxValue(6.0);
        f->setMinValue(-48.0);
        return f;
    }
    // The window point whose knob centre stands for `value` (before rounding).
    static Point pointFor(const View& fader, double value) { return at(fader, Point{12, 10 + (6 - value) * 4}); }
};

TEST_F(Fader, RoundsEveryValueItIsGiven) {
    struct Case {
        double max, value, want;
    };
    const Case cases[] = {
        {2.0, 1.27, 1.3},  {2.0, 0.04, 0.0},   {2.0, 1.25, 1.2},  // printf rounding of the binary value
        {2.0000001, 1.27, 1}, {2.0000001, 0.04, 0},                 // any other maximum: whole numbers
        {6, -47.9, -47},   {6, 3.7, 3},        {6, -3.7, -3},     // toward zero
        {6, 1e300, 6},     {6, -kInf, -48},    {6, std::nan(""), -48},  // clamped, never overflowing
    };
    for (bool trim : {false, true}) {
        std::shared_ptr<OVFaderControl> f = trim ? makeFader<OVTrimControl>() : makeFader();
        for (const Case& c : cases) {
            f->setMaxValue(c.max);
            f->setDoubleValue(c.value);
            EXPECT_EQ(f->doubleValue(), c.want) << (trim ? "trim " : "fader ") << c.max << " " << c.value;
        }
    }
}

TEST_F(Fader, DragSendsEachNewValueOnce) {
    auto f = makeFader();
    // A new fader holds 0: a click from code with that value sends nothing.
    f->performClick();
    EXPECT_TRUE(target->actions.empty());

    test::EventScript ev(*window);
    ev.mouseDown(pointFor(*f, -6.25));
    ev.mouseDrag(pointFor(*f, -6.5));
    ev.mouseDrag(pointFor(*f, -6.75));
    EXPECT_EQ(f->doubleValue(), -6);
    ev.mouseDrag(pointFor(*f, -20.5));
    ev.mouseUp(pointFor(*f, -20.5));
    ASSERT_EQ(target->values.size(), 2u);
    EXPECT_EQ(target->values[0], Value(-6.0));
    EXPECT_EQ(target->values[1], Value(-20.0));
    EXPECT_EQ(f->lastDoubleValue(), -20);
}

TEST_F(Fader, AMoveBackToTheLastSentValueIsSentAfterTheModelMovedTheFader) {
    auto f = makeFader();
    f->bind("value", model, "level");
    test::EventScript ev(*window);
    ev.click(pointFor(*f, -6.5));
    EXPECT_EQ(model->level(), Value(-6.0));

    // The level changes elsewhere: the fader follows without an action or a write.
    const size_t actions = target->actions.size();
    const int writes = model->writes;
    model->setLevel(Value(-20.7));
    EXPECT_EQ(f->doubleValue(), -20);
    EXPECT_EQ(target->actions.size(), actions);
    EXPECT_EQ(model->writes, writes + 1);

    // The user puts it back where it was: the unit must hear it.
    ev.click(pointFor(*f, -6.5));
    EXPECT_EQ(target->actions.size(), actions + 1);
    EXPECT_EQ(model->level(), Value(-6.0));
}

TEST_F(Fader, OptionClickResetsToTheResetValue) {
    test::EventScript ev(*window);
    auto optionClick = [&](const View& f) {
        ev.mouseDown(pointFor(f, -6.5));
        ev.mouseUp(pointFor(f, -6.5), AlternateKeyMask);
    };
    // The reset value follows the minimum until one is set.
    auto f = makeFader();
    optionClick(*f);
    EXPECT_EQ(f->doubleValue(), -48);
    EXPECT_EQ(target->values.back(), Value(-48.0));
    // A plain click does not reset.
    ev.click(pointFor(*f, -6.5));
    EXPECT_EQ(f->doubleValue(), -6);

    f->setResetValue(0);
    f->setMinValue(-60);
    optionClick(*f);
    EXPECT_EQ(f->doubleValue(), 0);

    f->setResetValue(0.5);  // its integer part
    ev.click(pointFor(*f, -6.5));
    optionClick(*f);
    EXPECT_EQ(f->doubleValue(), 0);

    // A trim stays where the press put it.
    auto trim = makeFader<OVTrimControl>();
    trim->setFrame(Rect{150, 40, 24, 236});
    optionClick(*trim);
    EXPECT_EQ(trim->doubleValue(), -6);
}

TEST_F(Fader, AFaderFromAnInterfaceFileGetsItsCellAndResetsToItsMinimum) {
    for (bool trim : {false, true}) {
        std::shared_ptr<OVFaderControl> f = trim ? add(std::make_shared<OVTrimControl>(Rect{50, 40, 24, 236}))
                                                 : add(std::make_shared<OVFaderControl>(Rect{50, 40, 24, 236}));
        auto plain = std::make_shared<SliderCell>();
        plain->setMaxValue(6);
        plain->setMinValue(-60);
        plain->setDoubleValue(-10.25);
        plain->setTarget(target);
        plain->setAction("nib:");
        f->setCell(plain);
        f->awakeFromNib();

        ASSERT_NE(f->faderCell(), nullptr);
        EXPECT_EQ(dynamic_cast<OVTrimCell*>(f->faderCell()) != nullptr, trim);
        EXPECT_EQ(f->minValue(), -60);
        EXPECT_EQ(f->maxValue(), 6);
        EXPECT_EQ(f->doubleValue(), -10.25);
        EXPECT_EQ(f->action(), "nib:");
        EXPECT_EQ(f->target(), target);
        EXPECT_EQ(f->faderCell()->resetValue(), -60);
        f->removeFromSuperview();
    }
}

TEST_F(Fader, DrawsTrackCapsAndKnobWhereTheValuePutsIt) {
    auto f = makeFader();
    // The knob's 20 rows start (1 - t) * 216 below the top; its dark value mark is on rows 9-10.
    struct Case {
        double value;
        double knobTop;
        double grooveY;  // a row of bare groove
    };
    const Case cases[] = {{6, 0, 40}, {-21, 108, 60}, {-48, 216, 150}};
    for (bool enabled : {true, false}) {
        f->setEnabled(enabled);
        for (const Case& c : cases) {
            f->setDoubleValue(c.value);
            const test::PixelProbe p = test::probeView(*f);
            SCOPED_TRACE(testing::Message() << "value " << c.value << (enabled ? "" : " disabled"));
            EXPECT_TRUE(p.near(6.5, c.knobTop + 10.5, gray(20), 6));
            EXPECT_TRUE(p.near(11.5, c.grooveY + 0.5, gray(22)));
            EXPECT_GT(int(p.at(4.5, c.grooveY + 0.5).r), 200);  // the track is 8 points in
        }
    }
    // The top cap's end row sits half a knob below the top.
    EXPECT_TRUE(test::probeView(*f).near(11.5, 11.5, gray(96)));
    EXPECT_GT(int(test::probeView(*f).at(11.5, 5.5).r), 200);

    // Without a groove image neither caps nor groove are drawn; the knob still is.
    f->faderCell()->setVerticalGrooveImage(Image());
    f->setNeedsDisplay(true);
    const test::PixelProbe bare = test::probeView(*f);
    EXPECT_GT(int(bare.at(11.5, 60.5).r), 200);
    EXPECT_GT(int(bare.at(11.5, 11.5).r), 200);
    EXPECT_TRUE(bare.near(6.5, 226.5, gray(20), 6));
}

TEST_F(Fader, TrimDrawsItsOwnKnob) {
    auto trim = makeFader<OVTrimControl>();
    trim->setDoubleValue(-21);
    const Rgba8 body = test::probeView(*trim).at(6.5, 108 + 5.5);
    EXPECT_GT(int(body.b), int(body.r) + 20) << body;
    // Its mark is light.
    EXPECT_TRUE(test::probeView(*trim).near(6.5, 118.5, gray(255), 6));
}

TEST_F(Fader, LevelTransformerShowsTheFloorAsMinusInfinity) {
    auto t = ValueTransformer::named("MixerFaderSliderValueTransformer");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->allowsReverse());
    struct Case {
        double in, shown;
    };
    for (const Case& c : {Case{-47, -47}, Case{-48, -kInf}, Case{-60, -kInf}, Case{3.9, 3}, Case{0, 0}}) {
        const std::optional<Value> v = t->transform(Value(c.in));
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->doubleValue(), c.shown) << c.in;
        EXPECT_TRUE(v->isFloatMade());
    }
    for (const Case& c : {Case{-50, -48}, Case{-48, -48}, Case{-kInf, -48}, Case{-12.6, -12}}) {
        const std::optional<Value> v = t->reverse(Value(c.in));
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->doubleValue(), c.shown) << c.in;
    }
}

TEST_F(Fader, BindingsMoveTheFaderAndCarryUserMovesBack) {
    auto f = makeFader();
    model->setMinimum(-60);
    model->setMaximum(10);
    f->bind("minValue", model, "minimum");
    f->bind("maxValue", model, "maximum");
    f->bind("value", model, "level");
    EXPECT_EQ(f->minValue(), -60);
    EXPECT_EQ(f->maxValue(), 10);

    const int writes = model->writes;
    for (double v : {-30.0, 4.0, -60.0}) {
        model->setLevel(Value(v));
        EXPECT_EQ(f->doubleValue(), v);
    }
    EXPECT_TRUE(target->actions.empty());
    EXPECT_EQ(model->writes, writes + 3);  // only the model's own sets

    // 70 dB over 216 points; the drag's values go back to the model as they are sent.
    test::EventScript ev(*window);
    ev.mouseDown(at(*f, Point{12, 10 + 108}));
    EXPECT_EQ(model->level(), Value(-25.0));
    ev.mouseDrag(at(*f, Point{12, 10 + 54}));
    EXPECT_EQ(model->level(), Value(-7.0));  // -7.5 toward zero
    ev.mouseUp(at(*f, Point{12, 10 + 54}));
    EXPECT_EQ(target->actions.size(), 2u);
}

}  // namespace
}  // namespace ovtest
