// The gradient buttons: mute toggles and carries its value to the model, momentary and talkback
// hold 1 exactly while pressed, clear-meters is lit while held and acts on a completed click, an
// Option-click is reported once with the new state; the gradients, outline and labels drawn for
// off, on and disabled.
#include <gtest/gtest.h>

#include "App/controls/OVGradientButtons.h"
#include "App/controls/tests/ControlTestSupport.h"
#include "platform/foundation/LogCapture.h"

namespace ovtest {
namespace {

using test::gray;
using test::rgb;

class Delegate : public OVGradientButtonCellDelegate {
public:
    // Stores the cell's state at the moment of the call, so the tests can tell whether the report
    // comes before or after the toggle.
    void onButtonCellOptionClicked(OVGradientButtonCell& cell) override { states.push_back(cell.on()); }
    std::vector<bool> states;
};

class GradientButtons : public ControlWindow {
protected:
    template <typename T>
    std::shared_ptr<T> makeButton() {
        // Every button gets the same frame. A test that keeps two at once must move one, or the
        // clicks meant for one could reach the other.
        return add(std::make_shared<T>(Rect{40, 40, 24, 20}));
    }
};

// A press previews the new state on the button, and only a release inside makes it final, writes
// it to the bound model and sends the action.
TEST_F(GradientButtons, MuteTogglesAndWritesItsBinding) {
    auto unbound = makeButton<OVMuteButton>();
    test::EventScript ev(*window);
    ev.click(centre(*unbound));
    EXPECT_EQ(unbound->integerValue(), 1);
    ev.click(centre(*unbound));
    EXPECT_EQ(unbound->integerValue(), 0);
    EXPECT_EQ(target->actions.size(), 2u);

    auto mute = makeButton<OVMuteButton>();
    // The unbound button is still in the window at x 40 to 64, so this one moves clear of it.
    mute->setFrameOrigin(Point{100, 40});
    mute->bind("integerValue", model, "mute");
    ev.click(centre(*mute));
    EXPECT_EQ(model->mute(), 1);
    EXPECT_TRUE(mute->gradientCell()->on());
    ev.click(centre(*mute));
    EXPECT_EQ(model->mute(), 0);
    EXPECT_EQ(model->writeLog, (std::vector<long>{1, 0}));

    // The model's own change shows, and is not written back.
    model->setMute(1);
    // setMute logs its own write, which accounts for the third entry; an echo from the button
    // would add a fourth.
    EXPECT_EQ(mute->integerValue(), 1);
    EXPECT_EQ(model->writeLog, (std::vector<long>{1, 0, 1}));

    // Pressed, then left before the release: the preview goes and nothing is written.
    ev.mouseDown(centre(*mute));
    EXPECT_FALSE(mute->gradientCell()->on());  // previewing the new state
    // Far outside the button's frame of 24 by 20 at (100, 40), so the release cancels the click.
    ev.mouseDrag(Point{300, 250});
    ev.mouseUp(Point{300, 250});
    EXPECT_TRUE(mute->gradientCell()->on());
    EXPECT_EQ(model->writeLog.size(), 3u);
}

// The key is held only on the release, so it is the modifier of the mouse-up that decides. An
// Option-click still toggles and writes like a plain one; the delegate is told in addition.
TEST_F(GradientButtons, OptionClickIsReportedOnceWithTheNewState) {
    auto mute = makeButton<OVMuteButton>();
    mute->bind("integerValue", model, "mute");
    auto delegate = std::make_shared<Delegate>();
    mute->setDelegate(delegate);
    test::EventScript ev(*window);
    ev.click(centre(*mute));  // a plain click tells nobody
    EXPECT_TRUE(delegate->states.empty());
    ev.mouseDown(centre(*mute));
    ev.mouseUp(centre(*mute), AlternateKeyMask);
    // The plain click left the button on, so the first Option-click turns it off and reports
    // false.
    EXPECT_EQ(delegate->states, (std::vector<bool>{false}));
    ev.mouseDown(centre(*mute));
    ev.mouseUp(centre(*mute), AlternateKeyMask);
    EXPECT_EQ(delegate->states, (std::vector<bool>{false, true}));
    // The old state is never written on the way.
    EXPECT_EQ(model->writeLog, (std::vector<long>{1, 0, 1}));

    // A clear-meters press ends without the base cell's steps: nothing to report.
    auto clear = makeButton<OVClearMetersButton>();
    clear->setFrameOrigin(Point{100, 40});
    clear->setDelegate(delegate);
    ev.mouseDown(centre(*clear));
    ev.mouseUp(centre(*clear), AlternateKeyMask);
    EXPECT_EQ(delegate->states.size(), 2u);
    // A delegate that is gone is not called.
    delegate.reset();
    ev.mouseDown(centre(*mute));
    ev.mouseUp(centre(*mute), AlternateKeyMask);
    EXPECT_EQ(model->mute(), 0);
}

// These buttons write on both edges: 1 on the press and 0 on the release. Unlike the mute, a
// release outside is no cancel and writes 0 too, so the model cannot be left at 1.
TEST_F(GradientButtons, MomentaryAndTalkbackHoldOneWhilePressed) {
    for (bool talkback : {false, true}) {
        SCOPED_TRACE(talkback ? "talkback" : "momentary");
        // A new model for each pass, so that the write log starts empty and can be compared as a
        // whole.
        auto m = std::make_shared<FakeModel>();
        std::shared_ptr<OVValueGradientButton> b;
        if (talkback)
            b = makeButton<OVTalkbackButton>();
        else
            b = makeButton<OVMomentaryButton>();
        b->bind("integerValue", m, "mute");
        test::EventScript ev(*window);
        ev.mouseDown(centre(*b));
        EXPECT_EQ(m->mute(), 1);
        EXPECT_EQ(b->integerValue(), 1);
        ev.mouseUp(centre(*b));
        EXPECT_EQ(m->mute(), 0);
        EXPECT_FALSE(b->gradientCell()->on());

        // Released outside: 0 all the same.
        ev.mouseDown(centre(*b));
        ev.mouseDrag(Point{300, 250});
        ev.mouseUp(Point{300, 250});
        EXPECT_EQ(m->writeLog, (std::vector<long>{1, 0, 1, 0}));
        EXPECT_EQ(b->integerValue(), 0);
        // The next pass puts its button in the same place.
        b->removeFromSuperview();
    }
}

// The press lights the button and any release darkens it, but the action is sent only when the
// release is inside; the count stays at 1 after the drag out.
TEST_F(GradientButtons, ClearMetersIsLitWhileHeldAndActsOnACompletedClick) {
    auto clear = makeButton<OVClearMetersButton>();
    test::EventScript ev(*window);
    ev.mouseDown(centre(*clear));
    EXPECT_TRUE(clear->gradientCell()->on());
    ev.mouseUp(centre(*clear));
    EXPECT_FALSE(clear->gradientCell()->on());
    EXPECT_EQ(target->actions.size(), 1u);
    ev.mouseDown(centre(*clear));
    ev.mouseDrag(Point{300, 250});
    ev.mouseUp(Point{300, 250});
    EXPECT_FALSE(clear->gradientCell()->on());
    EXPECT_EQ(target->actions.size(), 1u);
}

TEST_F(GradientButtons, ABindingWithoutItsObjectOrKeyPathIsLogged) {
    auto mute = makeButton<OVMuteButton>();
    {
        // The model dies at the end of this block while the binding stays, which shows that the
        // binding does not own its object.
        auto gone = std::make_shared<FakeModel>();
        mute->bind("integerValue", gone, "mute");
    }
    LogCapture log(true);
    mute->setIntegerValue(1);
    // The button takes the value even though the binding has nowhere to write it.
    EXPECT_TRUE(mute->gradientCell()->on());
    EXPECT_TRUE(log.contains(
        "ERROR: NSObservedObjectKey was nil for binding \"integerValue\" in -[OVMuteButton setIntegerValue:]"));

    auto talk = makeButton<OVTalkbackButton>();
    talk->bind("integerValue", model, "");
    // Empties the capture, so the match below can only come from the talkback button.
    log.clear();
    talk->setIntegerValue(1);
    EXPECT_TRUE(talk->gradientCell()->on());
    EXPECT_TRUE(log.contains(
        "ERROR: NSObservedKeyPathKey was nil for binding \"integerValue\" in -[OVTalkbackButton setIntegerValue:]"));
}

// Blends each channel linearly and rounds to the nearest whole: 255 to 234 at 0.35 is 247.65, so
// 248. A `t` of 0 gives `a`, and 1 gives `b`.
Rgba8 mix(Rgba8 a, Rgba8 b, double t) {
    auto m = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return rgb(m(a.r, b.r), m(a.g, b.g), m(a.b, b.b));
}

TEST_F(GradientButtons, DrawTheirGradientsOutlineAndLabel) {
    // The upper gradient runs from the top (y 20) to the middle, the lower from there to y 0.
    struct Case {
        const char* name;
        // The table shares ownership, so a button outlives its removal from the window at the end
        // of its turn.
        std::shared_ptr<OVGradientButtonControl> button;
        bool on, enabled;
        Rgba8 top0, top1, bottom0, bottom1, edge;
        bool label;
    };
    auto base = std::make_shared<OVGradientButtonControl>(Rect{40, 40, 24, 20});
    // The base control is given its cell by hand; the other buttons in the table are used as
    // constructed.
    base->setCell(std::make_shared<OVGradientButtonCell>());
    const Rgba8 blue0 = rgb(150, 188, 247), blue1 = rgb(142, 181, 250), blue2 = rgb(105, 139, 186);
    const Case cases[] = {
        {"mute off", std::make_shared<OVMuteButton>(Rect{40, 40, 24, 20}), false, true, gray(255), gray(234), gray(234),
         gray(214), gray(141), true},
        {"mute on", std::make_shared<OVMuteButton>(Rect{40, 40, 24, 20}), true, true, blue0, blue1, blue1, blue2, gray(141),
         true},
        {"mute disabled", std::make_shared<OVMuteButton>(Rect{40, 40, 24, 20}), true, false, gray(255), gray(235),
         gray(210), gray(160), gray(180), true},
        {"momentary on", std::make_shared<OVMomentaryButton>(Rect{40, 40, 24, 20}), true, true, rgb(244, 245, 247),
         rgb(205, 220, 237), blue1, blue2, gray(141), false},
        {"talkback on", std::make_shared<OVTalkbackButton>(Rect{40, 40, 24, 20}), true, true, blue0, blue1, blue1, blue2,
         gray(141), true},
        {"clear on", std::make_shared<OVClearMetersButton>(Rect{40, 40, 24, 20}), true, true, gray(150), gray(120),
         gray(100), gray(90), gray(141), false},
        {"base on", base, true, true, gray(255), gray(255), gray(255), gray(255), gray(141), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->contentView()->addSubview(c.button);
        // The disabled mute is also switched on, yet its row expects greys: the disabled look wins
        // over the lit one.
        c.button->gradientCell()->setOn(c.on);
        c.button->setEnabled(c.enabled);
        const test::PixelProbe p = test::probeView(*c.button);
        // Each gradient covers 10 of the 20 points. The row at 16.5 is 3.5 below the top, hence
        // 0.35; the row at 3.5 is 6.5 below the middle, hence 0.65.
        EXPECT_TRUE(p.near(4.5, 16.5, mix(c.top0, c.top1, 0.35), 3));
        EXPECT_TRUE(p.near(4.5, 3.5, mix(c.bottom0, c.bottom1, 0.65), 3));
        EXPECT_TRUE(p.near(0.5, 10.5, c.edge, 3));  // the inner half of the 2-point outline
        // The label's dark glyph strokes lie in the middle.
        int dark = 0;
        // Counts pixels with red below 60. The darkest gradient colour in the table is gray(90),
        // so only label strokes can count.
        for (double y = 4.5; y < 17; ++y)
            for (double x = 7.5; x < 17; ++x) dark += p.at(x, y).r < 60;
        EXPECT_EQ(dark > 0, c.label) << dark;
        c.button->removeFromSuperview();
    }
}

// The first drawing fixes the shape at 24 points wide, and a later resize does not widen it. Only
// the width changes here, so the gradient keeps its rows and the expected colour stays the same.
TEST_F(GradientButtons, KeepTheOutlineOfTheirFirstSize) {
    auto mute = makeButton<OVMuteButton>();
    (void)test::renderToImage(*mute);
    // Must follow the drawing above; resized earlier, the button would take 40 as its first width.
    mute->setFrameSize(Size{40, 20});
    const test::PixelProbe p = test::probeView(*mute);
    EXPECT_TRUE(p.near(4.5, 16.5, mix(gray(255), gray(234), 0.35), 3));
    // Past the first width nothing is painted.
    const Rgba8 outside = p.at(32.5, 10.5);
    // x 32.5 lies between the old width of 24 and the new one of 40, so it is inside the view but
    // outside the painted shape.
    EXPECT_NE(outside, p.at(4.5, 10.5));
    EXPECT_GT(int(outside.r), 235);
}

}  // namespace
}  // namespace ovtest
