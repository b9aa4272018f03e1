// Every control of the panel's control set in its states, rendered into one picture
// (<build>/controls-gallery.png) for people to look at; each control must have drawn something.
#include <gtest/gtest.h>

#include <cstdlib>

#include "App/controls/OVFaderControl.h"
#include "App/controls/OVGradientButtons.h"
#include "App/controls/OVIdentifyButton.h"
#include "App/controls/OVPanControl.h"
#include "App/controls/OVRotaryKnobControl.h"
#include "App/controls/OVStickyButton.h"
#include "App/controls/OVTrimControl.h"
#include "App/controls/tests/ControlTestSupport.h"
#include "platform/appkit/graphics/GraphicsContext.h"

namespace ovtest {
namespace {

// A line of small text under a control.
class Caption : public View {
public:
    Caption(Rect frame, std::string text) : View(frame), m_text(std::move(text)) {}
    void drawRect(const Rect&) override {
        TextAttributes a;
        a.font = Font::systemFont(9);
        a.alignment = TextAlignment::Center;
        // Text wider than the caption is cut off instead of wrapping onto a second line.
        a.lineBreak = LineBreak::Clip;
        GraphicsContext::current()->drawText(m_text, bounds(), a);
    }

private:
    std::string m_text;
};

// Enlarges the shared window for the whole picture and remembers what was placed in it, so that
// the test can go back over each control's frame once everything is rendered.
class Gallery : public ControlWindow {
protected:
    void SetUp() override {
        ControlWindow::SetUp();
        window->setFrame(Rect{0, 0, 900, 560});
        // The pixel check at the end takes grey 224 as "nothing drawn", so the two values have to
        // change together.
        window->setBackgroundColor(Color::gray8(224));
    }
    // Places a control with its caption at column x of the row whose bottom is y.
    template <typename T>
    std::shared_ptr<T> place(std::shared_ptr<T> c, double x, double y, const std::string& caption) {
        const Size s = c->frame().size;
        // The 14 points leave room for the 12-point caption: in the row at y = 390 the caption
        // fills 390 to 402 and the control starts at 404.
        c->setFrameOrigin(Point{x, y + 14});
        window->contentView()->addSubview(c);
        window->contentView()->addSubview(std::make_shared<Caption>(Rect{x + s.width / 2 - 40, y, 80, 12}, caption));
        // Only the control is remembered; its caption is not put through the pixel check.
        placed.push_back(c);
        return c;
    }
    std::vector<std::shared_ptr<View>> placed;
};

// Fills the window row by row, one family of controls at a time, then writes the picture and
// probes the pixels. Each family's code shares x, placing a control and then moving x on, so the
// order of the calls is the order of the columns from left to right.
TEST_F(Gallery, EveryControlInItsStates) {
    // Faders and trims.
    double x = 20;
    auto fader = [&](bool trim, double v, bool enabled, const std::string& caption) {
        std::shared_ptr<OVFaderControl> f = trim ? std::make_shared<OVTrimControl>(Rect{0, 0, 24, 150})
                                                 : std::make_shared<OVFaderControl>(Rect{0, 0, 24, 150});
        // The range goes in before the value, so the value arrives with -48 to 6 already in force.
        f->setMaxValue(6);
        f->setMinValue(-48);
        f->setDoubleValue(v);
        f->setEnabled(enabled);
        place(f, x, 390, caption);
        x += 60;
    };
    fader(false, -48, true, "fader -48");
    fader(false, -21, true, "fader -21");
    fader(false, 6, true, "fader 6");
    fader(false, -10, false, "fader off");
    fader(true, 0, true, "trim 0");
    fader(true, 6, false, "trim off");

    // Knobs.
    x = 400;
    auto knob = [&](bool small, long v, bool enabled, const std::string& caption) {
        const double size = small ? 36 : 48;
        std::shared_ptr<OVRotaryKnobControl> k = small ? std::make_shared<OVSmallRotaryKnobControl>(Rect{0, 0, size, size})
                                                       : std::make_shared<OVRotaryKnobControl>(Rect{0, 0, size, size});
        k->setValue(Value(v));
        k->setEnabled(enabled);
        // A small knob covers y from 404 to 440, which keeps it clear of the large row's captions
        // at 460.
        place(k, x, small ? 390 : 460, caption);
        x += 80;
        if (x > 800) x = 400;
    };
    for (bool small : {false, true}) {
        knob(small, -25, true, "min");
        knob(small, 0, true, "0");
        knob(small, 25, true, "max");
        knob(small, 10, false, "10 off");
        knob(small, -25, false, "min off");
        // Five knobs take the columns 400 to 720 and leave x at 800, so the next size has to be
        // sent back to 400.
        x = 400;
    }

    // Pan.
    x = 20;
    // Six values 70 points apart use the columns 20 to 370, which leaves x at 440 for the disabled
    // one.
    for (long v : {0L, -12L, 20L, -64L, 64L, 100L}) {
        auto p = std::make_shared<OVPanControl>(Rect{0, 0, 44, 44});
        p->setValue(Value(v));
        place(p, x, 300, "pan " + std::to_string(v));
        x += 70;
    }
    auto offPan = std::make_shared<OVPanControl>(Rect{0, 0, 44, 44});
    offPan->setValue(Value(-30));
    offPan->setEnabled(false);
    place(offPan, x, 300, "pan off");

    // Gradient buttons.
    x = 20;
    auto button = [&](std::shared_ptr<OVGradientButtonControl> b, bool on, bool enabled, const std::string& caption) {
        b->setFrameSize(Size{24, 20});
        // Value buttons are lit through their integer value, the others directly through their
        // cell.
        if (auto* v = dynamic_cast<OVValueGradientButton*>(b.get()))
            v->setIntegerValue(on ? 1 : 0);
        else
            b->gradientCell()->setOn(on);
        b->setEnabled(enabled);
        place(b, x, 220, caption);
        x += 56;
    };
    button(std::make_shared<OVMuteButton>(), false, true, "mute");
    button(std::make_shared<OVMuteButton>(), true, true, "mute on");
    button(std::make_shared<OVMuteButton>(), true, false, "mute off");
    button(std::make_shared<OVMomentaryButton>(), false, true, "moment.");
    button(std::make_shared<OVMomentaryButton>(), true, true, "held");
    button(std::make_shared<OVTalkbackButton>(), false, true, "talkback");
    button(std::make_shared<OVTalkbackButton>(), true, true, "talk on");
    button(std::make_shared<OVClearMetersButton>(), false, true, "clear");
    button(std::make_shared<OVClearMetersButton>(), true, true, "clearing");
    button(std::make_shared<OVClearMetersButton>(), false, false, "clear off");
    auto plain = std::make_shared<OVGradientButtonControl>();
    // The base control needs a gradient cell before the lambda runs, since the lambda turns it on
    // through gradientCell().
    plain->setCell(std::make_shared<OVGradientButtonCell>());
    button(plain, true, true, "base on");

    // Identify buttons.
    x = 20;
    auto identify = [&](bool on, bool enabled, std::optional<std::string> prefix, const std::string& caption) {
        auto b = std::make_shared<OVIdentifyButton>(Rect{0, 0, 20, 20});
        b->setButtonState(on);
        b->setEnabled(enabled);
        b->setDevicePrefix(std::move(prefix));
        place(b, x, 150, caption);
        x += 56;
    };
    identify(false, true, "A", "ident");
    identify(true, true, "A", "lit");
    identify(true, false, "A", "off");
    identify(false, true, "AB", "AB");
    // Passing nullopt shows the button with no prefix at all.
    identify(false, true, std::nullopt, "none");

    // Sticky buttons.
    x = 20;
    for (const char* stem : {"Phase", "Phantom_Power", "Mute", "Solo"}) {
        for (int state : {0, 1, 2, 3}) {
            auto b = std::make_shared<OVStickyButton>(Rect{0, 0, 24, 18});
            b->setButtonType(ButtonType::PushOnPushOff);
            b->cell()->setImage(Image::named(stem));
            // Loop value 2 is the off state with the button disabled, which selects the
            // "_Disabled" bitmap; value 3 is mixed and enabled, the one case in which drawRect
            // leaves the bounds untouched.
            b->setState(state == 1 ? OnState : state == 3 ? MixedState : OffState);
            b->setEnabled(state != 2);
            const char* names[] = {"", " on", " dis", " mix"};
            // Stems are cut to five letters to keep captions short, so "Phantom_Power" when
            // disabled reads "Phant dis".
            place(b, x, 80, std::string(stem).substr(0, 5) + names[state]);
            x += 53;
        }
    }

    const Image shot = test::renderToImage(*window);
    const char* dir = std::getenv("ZARN_BUILD_DIR");
    // A picture that can't be written ends the test here, before the pixels are checked; without
    // the environment variable it goes to /tmp.
    ASSERT_TRUE(shot.writePng(std::string(dir ? dir : "/tmp") + "/controls-gallery.png"));

    // Each control drew something other than the window's grey, except the mixed sticky buttons.
    const test::PixelProbe p = test::probeWindow(*window);
    for (const auto& v : placed) {
        const Rect r = v->frame();
        int drawn = 0;
        // Samples one point in the middle of each unit square. A sticky button 24 by 18 with its
        // origin at y = 94 is read from 94.5 to 111.5, 432 points in all, and a point counts as
        // drawn when it isn't near the background grey within a tolerance of 3.
        for (double py = r.minY() + 0.5; py < r.maxY(); py += 1)
            for (double px = r.minX() + 0.5; px < r.maxX(); px += 1)
                if (!p.near(px, py, test::gray(224), 3)) ++drawn;
        // The cast gives null for other controls, which then need at least 21 drawn points; a
        // mixed sticky button must have none, so even one stray point fails.
        auto* sticky = dynamic_cast<OVStickyButton*>(v.get());
        if (sticky && sticky->state() == MixedState)
            EXPECT_EQ(drawn, 0) << "mixed sticky button at " << r;
        else
            EXPECT_GT(drawn, 20) << "control at " << r;
    }
}

}  // namespace
}  // namespace ovtest
