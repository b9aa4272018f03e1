// The meter: levels stored and mapped to LEDs, the fall-back, peak and over hold in their modes,
// the strips each update invalidates, what it draws, and the over-box click.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "App/controls/OVAudioMeterView.h"
#include "App/controls/OVImageCache.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Clock.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace zarn::kit;
using test::rgb;

// Doubles as a marker: in the drawing cases below a NaN peak means that no peak hold is set up.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The height of 136 holds 32 LEDs at 4 points each, 128 in all, plus 8 points at the top for the
// over strip. The strip and pixel checks below depend on these numbers.
std::shared_ptr<OVAudioMeterView> bigMeter() { return std::make_shared<OVAudioMeterView>(Rect{0, 0, 12, 136}); }

// A pushed level and the value that must read back. The comparison is exact, so `stored` is
// written as the same double that the truncation yields.
struct Stored {
    const char* name;
    double in;
    double stored;
};

class MeterLevel : public testing::TestWithParam<Stored> {};

// The value is read back without an update, so this covers the setter alone. A stored NaN would
// fail even against itself, so the NaN case can pass only if the setter replaces it.
TEST_P(MeterLevel, IsClampedAndTruncatedBeforeItIsStored) {
    auto m = bigMeter();
    m->setSoundLevelInDBFS(GetParam().in);
    EXPECT_EQ(m->soundLevelInDBFS(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeterLevel,
                         testing::Values(Stored{"BelowFloor", -60, -48}, Stored{"Truncated", -3.4567, -3.45},
                                         Stored{"TowardZero", -0.004, 0.0}, Stored{"Positive", 3.339, 3.33},
                                         Stored{"NaNIsFloor", kNaN, -48}, Stored{"MinusInfinity", -kInf, -48},
                                         Stored{"PlusInfinityCapped", kInf, 24}, Stored{"HugeCapped", 1e12, 24}),
                         [](const auto& i) { return std::string(i.param.name); });

struct Led {
    const char* name;
    double level;
    // Counted from 0 at the bottom to 31 at the top; -1 means that no LED is lit.
    long index;
};

class MeterLEDScale : public testing::TestWithParam<Led> {};

TEST_P(MeterLEDScale, MapsLevelsToLEDs) { EXPECT_EQ(OVAudioMeterView::getLEDIndex(GetParam().level), GetParam().index); }

// Each bound belongs to the LED above it: -16 lights 14, while -16.0001 lights only 13. The scale
// is uneven: the 20 dB from -36 to -16 cover ten LEDs (4 to 14), and the 15.75 dB from -16 to
// -0.25 cover seventeen (14 to 31).
INSTANTIATE_TEST_SUITE_P(
    Cases, MeterLEDScale,
    testing::Values(Led{"TopBound", -0.25, 31}, Led{"Zero", 0.0, 31}, Led{"Above", 24, 31},
                    Led{"JustBelowTop", -0.2500001, 30}, Led{"Minus16", -16, 14}, Led{"JustBelow16", -16.0001, 13},
                    Led{"Minus36", -36, 4}, Led{"Minus37", -37, 3}, Led{"Minus45", -45, 1}, Led{"LowestLED", -47.99999, 0},
                    Led{"Floor", -48, -1}, Led{"NaN", kNaN, -1}),
    [](const auto& i) { return std::string(i.param.name); });

// The comparison is with the stored value, not the pushed one: -10.001 was cut to -10.0, so
// pushing -10.0 afterwards counts as no change.
TEST(OVAudioMeterView, AnUnchangedLevelTouchesNoTimeStamp) {
    FakeClock clock;
    auto m = bigMeter();
    m->setSoundLevelInDBFS(-10.001);  // stored as -10.0
    const auto stamp = m->levelChangedTime();
    // Without a stamp here, the equality below could hold between two empty values and prove
    // nothing.
    ASSERT_TRUE(stamp);
    // Time has to move, or a stamp rewritten by the second push would look the same as the first.
    clock.advance(1);
    m->setSoundLevelInDBFS(-10.0);
    EXPECT_EQ(m->levelChangedTime(), stamp);
    EXPECT_FALSE(m->needsDisplay());  // a pushed level asks for no redraw by itself
}

// The pushed level jumps, while the drawn level follows in updateMeter: straight up on a rise, and
// by 40 dB times the elapsed seconds on a fall. With ticks of 0.05 s that is 2 dB per tick.
TEST(OVAudioMeterView, RisesAtOnceAndFallsAtFortyDBPerSecond) {
    FakeClock clock;
    auto m = bigMeter();
    m->setSoundLevelInDBFS(-10);
    // This update brings the drawn level up to -10 before the drop. Without it the meter would
    // have nothing to fall from.
    m->updateMeter();
    EXPECT_EQ(m->soundLevelInDBFSToDraw(), -10);
    m->setSoundLevelInDBFS(-30);
    std::vector<double> drawn;
    // Ten ticks cover the 20 dB from -10 to -30; the last two show that the fall has stopped.
    for (int tick = 0; tick < 12; ++tick) {
        clock.advance(0.05);
        m->updateMeter();
        drawn.push_back(m->soundLevelInDBFSToDraw());
    }
    // Tick 0 gives -12 and tick 9 gives -30. The tolerance absorbs the rounding of repeated small
    // steps, while the two checks after it are exact because the fall ends on the level itself.
    for (int tick = 0; tick < 10; ++tick) EXPECT_NEAR(drawn[size_t(tick)], -12 - 2 * tick, 1e-9) << tick;
    EXPECT_EQ(drawn[10], -30);  // never below the level
    EXPECT_EQ(drawn[11], -30);
}

// A strip runs from the lower to the higher of the old and new LED, both included: y is the lower
// index times 4, and the height is the number of LEDs times 4. Clearing the display flag also
// empties the dirty list, so each block sees a single update.
TEST(OVAudioMeterView, EachUpdateInvalidatesOnlyTheStripOfLEDsThatChanged) {
    FakeClock clock;
    auto m = bigMeter();
    m->setSoundLevelInDBFS(-10);  // LED 20
    m->updateMeter();
    // Rising from no LED (-1) to 20: LEDs -1 ... 20 at a pitch of 4 points.
    ASSERT_EQ(m->dirtyRects().size(), 1u);
    // The old index of -1 is used as it is, which puts the strip's start at -4, below the view; 22
    // indices from -1 to 20 make the height of 88.
    EXPECT_EQ(m->dirtyRects()[0], (Rect{0, -4, 12, 88}));

    m->setNeedsDisplay(false);
    m->setSoundLevelInDBFS(-9);  // LED 21
    // The clock has not moved since the last update: a rise needs no elapsed time. LEDs 20 and 21
    // start at 80 and take 8 points.
    m->updateMeter();
    ASSERT_EQ(m->dirtyRects().size(), 1u);
    EXPECT_EQ(m->dirtyRects()[0], (Rect{0, 80, 12, 8}));

    m->setNeedsDisplay(false);
    m->setSoundLevelInDBFS(-20);  // falls 2 dB in 0.05 s: -11, LED 19
    clock.advance(0.05);
    m->updateMeter();
    ASSERT_EQ(m->dirtyRects().size(), 1u);
    EXPECT_EQ(m->dirtyRects()[0], (Rect{0, 76, 12, 12}));  // LEDs 19 ... 21

    m->setNeedsDisplay(false);
    // 0.00625 s at 40 dB per second is a fall of 0.25 dB, just enough to leave LED 19, whose lower
    // bound is -11.
    clock.advance(0.00625);  // -11.25: LED 18
    m->updateMeter();
    ASSERT_EQ(m->dirtyRects().size(), 1u);
    EXPECT_EQ(m->dirtyRects()[0], (Rect{0, 72, 12, 8}));

    m->setNeedsDisplay(false);
    clock.advance(0.00625);  // -11.5: the same LED
    m->updateMeter();
    EXPECT_DOUBLE_EQ(m->soundLevelInDBFSToDraw(), -11.5);
    // The drawn level did move, by another 0.25 dB, but it stayed within LED 18. Redraws depend on
    // the index and not on the level.
    EXPECT_TRUE(m->dirtyRects().empty());

    // An idle meter costs nothing.
    clock.advance(5);
    // This update ends the fall to -20 and may itself invalidate, so the flag is cleared again
    // before the update that is being checked.
    m->updateMeter();
    m->setNeedsDisplay(false);
    m->updateMeter();
    EXPECT_TRUE(m->dirtyRects().empty());
}

TEST(OVAudioMeterView, OnlyTheChangedMetersOfARowInvalidate) {
    FakeClock clock;
    std::vector<std::shared_ptr<OVAudioMeterView>> row;
    for (int i = 0; i < 12; ++i) row.push_back(std::make_shared<OVAudioMeterView>(Rect{14.0 * i, 0, 12, 136}));
    // Each meter is first settled at -20 and then cleared; otherwise its first rise from the floor
    // would leave it marked and hide which meters the later updates touch.
    for (auto& m : row) {
        m->setSoundLevelInDBFS(-20);
        m->updateMeter();
        m->setNeedsDisplay(false);
    }
    clock.advance(0.05);
    row[3]->setSoundLevelInDBFS(-3);
    row[7]->setSoundLevelInDBFS(-20.5);  // same LED: nothing to redraw
    for (auto& m : row) m->updateMeter();
    for (size_t i = 0; i < row.size(); ++i) EXPECT_EQ(row[i]->needsDisplay(), i == 3) << i;
}

// One over hold mode with two moments, both counted from the over: one before the hold ends and
// one after it.
struct OverCase {
    const char* name;
    int mode;
    double stillLitAt;  // seconds after the over
    double darkAt;      // < 0: never goes out
};

class MeterOverHold : public testing::TestWithParam<OverCase> {};

// The over is set and dropped at once, so whatever keeps it lit is the hold and not the flag.
// Holding is on here without a call to setHoldOver.
TEST_P(MeterOverHold, KeepsTheOverLEDLitForItsHoldTime) {
    const OverCase& c = GetParam();
    FakeClock clock;
    auto m = bigMeter();
    m->setOverHoldMode(c.mode);
    m->setOver(true);
    m->setOver(false);  // held: a later false does not darken it
    EXPECT_TRUE(m->over());
    EXPECT_TRUE(m->needsDisplay());
    clock.advance(c.stillLitAt);
    m->updateMeter();
    EXPECT_TRUE(m->over());
    if (c.darkAt < 0) {
        clock.advance(3600);
        m->updateMeter();
        EXPECT_TRUE(m->over());
        // Time does not end this mode's hold, not even an hour, so clearOver is what darkens the
        // LED.
        m->clearOver();
        EXPECT_FALSE(m->over());
        return;
    }
    // Only the difference is added, so the total since the over is darkAt: 1.99 + 0.02 = 2.01 s in
    // the two-second mode.
    clock.advance(c.darkAt - c.stillLitAt);
    // setOver already marked the view. Clearing that mark makes the last check prove that going
    // dark asks for a redraw of its own.
    m->setNeedsDisplay(false);
    m->updateMeter();
    EXPECT_FALSE(m->over());
    EXPECT_TRUE(m->needsDisplay());
}

// Each pair brackets the hold time: mode 0 lets go between 0.09 and 0.11 s, so it still holds for
// a moment, and mode 1 between 1.99 and 2.01 s.
INSTANTIATE_TEST_SUITE_P(Modes, MeterOverHold,
                         testing::Values(OverCase{"Off", 0, 0.09, 0.11}, OverCase{"TwoSeconds", 1, 1.99, 2.01},
                                         OverCase{"UntilCleared", 2, 0, -1}),
                         [](const auto& i) { return std::string(i.param.name); });

// The mode in force at the update decides, not the one in force when the over was lit. After the
// switch, 0.2 s is past the hold of mode 0, so the next update darkens the LED.
TEST(OVAudioMeterView, AnOverLitWhenTheModeLeavesUntilClearedStillGoesOut) {
    FakeClock clock;
    auto m = bigMeter();
    m->setOverHoldMode(2);
    m->setOver(true);
    clock.advance(10);
    m->updateMeter();
    ASSERT_TRUE(m->over());
    m->setOverHoldMode(0);  // the user picks "off" while the LED is lit
    clock.advance(0.2);
    m->updateMeter();
    EXPECT_FALSE(m->over());
}

// With holding off, setOver(false) takes effect at once, with neither a clock nor an updateMeter
// call in between.
TEST(OVAudioMeterView, WithoutOverHoldTheLEDFollowsTheFlag) {
    auto m = bigMeter();
    m->setHoldOver(false);
    m->setOver(true);
    EXPECT_TRUE(m->over());
    m->setNeedsDisplay(false);
    m->setOver(true);
    EXPECT_FALSE(m->needsDisplay());  // unchanged
    m->setOver(false);
    EXPECT_FALSE(m->over());
    EXPECT_TRUE(m->needsDisplay());
}

TEST(OVAudioMeterView, PeakHeldTwoSecondsThenFallsToTheLevel) {
    FakeClock clock;
    auto m = bigMeter();
    m->setPeakHoldMode(1);
    m->setSoundLevelInDBFS(-6);
    m->updateMeter();
    m->setSoundLevelInDBFS(-30);
    // The peak stays although the level has just dropped to -30 and no update has run since.
    EXPECT_EQ(m->peakLevelInDBFS(), -6);
    double t = 0;
    // The sum of 0.05 steps is inexact. The margin stops the loop after 40 ticks; one tick more
    // would reach 2.05 s here and shift every release step below by one.
    while (t < 2.0 - 1e-9) {
        clock.advance(0.05);
        t += 0.05;
        m->updateMeter();
        EXPECT_EQ(m->peakLevelInDBFS(), -6) << t;
    }
    clock.advance(0.05);  // 2.05 s: the release starts (the first step measures from now)
    m->updateMeter();
    EXPECT_EQ(m->peakLevelInDBFS(), -6);
    clock.advance(0.05);
    m->updateMeter();
    // The peak falls at the same 40 dB per second as the level, so 0.05 s takes it from -6 to -8.
    EXPECT_NEAR(m->peakLevelInDBFS(), -8, 1e-9);
    // By now the drawn level has long rested at -30 (24 dB take 0.6 s), so the strip checked below
    // comes from the peak alone.
    m->setNeedsDisplay(false);
    clock.advance(0.05);
    m->updateMeter();
    EXPECT_NEAR(m->peakLevelInDBFS(), -10, 1e-9);
    // -8 (LED 22) to -10 (LED 20): the strip between them, both included.
    ASSERT_EQ(m->dirtyRects().size(), 1u);
    EXPECT_EQ(m->dirtyRects()[0], (Rect{0, 80, 12, 12}));
    // At that rate 5 s would be 200 dB; the peak stops at the current level instead.
    clock.advance(5);
    m->updateMeter();
    EXPECT_EQ(m->peakLevelInDBFS(), -30);
}

TEST(OVAudioMeterView, PeakHeldUntilClearedNeverFalls) {
    FakeClock clock;
    auto m = bigMeter();
    m->setPeakHoldMode(2);
    m->setSoundLevelInDBFS(-6);
    m->updateMeter();
    m->setSoundLevelInDBFS(-30);
    // 200 ticks of 0.05 s make 10 s, five times the hold of mode 1.
    for (int i = 0; i < 200; ++i) {
        clock.advance(0.05);
        m->updateMeter();
    }
    EXPECT_EQ(m->peakLevelInDBFS(), -6);
    // clearMeter drops the pushed level to the floor together with the peak.
    m->clearMeter();
    EXPECT_EQ(m->peakLevelInDBFS(), -48);
    EXPECT_EQ(m->soundLevelInDBFS(), -48);
}

TEST(OVAudioMeterView, HoldPeakBackOnStartsAtTheDrawnLevel) {
    FakeClock clock;
    auto m = bigMeter();
    m->setSoundLevelInDBFS(-12);
    m->updateMeter();
    // Turning the hold off sends the peak to the floor at once, and turning it on again picks up
    // the drawn level without an update.
    m->setHoldPeak(false);
    EXPECT_EQ(m->peakLevelInDBFS(), -48);
    m->setHoldPeak(true);
    EXPECT_EQ(m->peakLevelInDBFS(), -12);
}

// With the flag set, one update takes the new level into the peak only, leaves the drawn level at
// -48 and drops the flag. It invalidates the whole view instead of a strip. The next update raises
// the drawn level as usual.
TEST(OVAudioMeterView, IgnoreFallbackMovesOnlyThePeakOnce) {
    FakeClock clock;
    auto m = bigMeter();
    m->setHoldPeak(true);
    m->setIgnoreFallback(true);
    m->setSoundLevelInDBFS(-5);
    m->setNeedsDisplay(false);
    m->updateMeter();
    EXPECT_EQ(m->peakLevelInDBFS(), -5);
    EXPECT_EQ(m->soundLevelInDBFSToDraw(), -48);
    EXPECT_FALSE(m->ignoreFallback());
    ASSERT_EQ(m->dirtyRects().size(), 1u);
    EXPECT_EQ(m->dirtyRects()[0], m->bounds());
    clock.advance(0.05);
    m->updateMeter();
    EXPECT_EQ(m->soundLevelInDBFSToDraw(), -5);
}

// ---- drawing ----

struct Lit {
    const char* name;
    bool small;
    double level;
    double peak;  // held peak (NaN: no peak hold)
    bool over;
    bool enabled;
};

class MeterDrawing : public testing::TestWithParam<Lit> {};

// Compares the colour at the centre of all 32 LEDs with what getLEDIndex says should be lit, for
// both meter sizes.
TEST_P(MeterDrawing, ShowsTheLitLEDsThePeakAndTheOver) {
    const Lit& c = GetParam();
    FakeClock clock;
    std::shared_ptr<OVAudioMeterView> m;
    if (c.small)
        m = std::make_shared<OVSmallAudioMeterView>(Rect{0, 0, 8, 104});
    else
        m = bigMeter();
    const double pitch = c.small ? 3 : 4;
    const double w = c.small ? 8 : 12;
    if (!std::isnan(c.peak)) {
        // The peak goes in first, in the mode that holds until cleared, so it outlasts the 10 s
        // wait below.
        m->setPeakHoldMode(2);
        m->setSoundLevelInDBFS(c.peak);
        m->updateMeter();
    }
    m->setSoundLevelInDBFS(c.level);
    // Long enough for the drawn level to fall from the peak to the level; 0 to -40 needs 1 s.
    clock.advance(10);
    m->updateMeter();
    // Set after the wait, so no hold time can run out before the drawing.
    m->setOver(c.over);
    m->setEnabled(c.enabled);
    const test::PixelProbe probe = test::probeView(*m);
    // The lowest point of each pitch is the gap and the LED fills the rest: LED 0 of the large
    // meter is centred at 0 + 1 + 1.5 = 2.5.
    auto ledCentre = [&](long led) { return Point{w / 2, pitch * double(led) + 1 + (pitch - 1) / 2}; };
    const long lit = OVAudioMeterView::getLEDIndex(c.level);
    const long peak = std::isnan(c.peak) ? -1 : OVAudioMeterView::getLEDIndex(c.peak);
    auto zoneColour = [](long led) { return led <= 21 ? rgb(46, 224, 64) : led <= 30 ? rgb(246, 222, 38) : rgb(255, 136, 20); };
    for (long led = 0; led < 32; ++led) {
        const Rgba8 px = probe.at(ledCentre(led));
        // A disabled meter shows the same grey for every LED, whatever its level and peak.
        if (!c.enabled) {
            EXPECT_EQ(px, rgb(96, 96, 96)) << led;
        } else if (led <= lit || led == peak) {
            EXPECT_EQ(px, zoneColour(led)) << led;
        } else {
            EXPECT_NE(px, zoneColour(led)) << led;
        }
    }
    // The gap between LEDs and the body stay dark; the over strip sits 1 point inside the top.
    if (c.enabled) {
        EXPECT_EQ(probe.at(w / 2, 0.5), rgb(18, 18, 18));
    }
    // The middle of the over box, which starts 7 points below the top and is 6 high: 129 + 3 = 132
    // on the large meter.
    const Point overCentre{w / 2, m->bounds().height() - 4};
    if (c.over && c.enabled) {
        EXPECT_EQ(probe.at(overCentre), rgb(236, 32, 32));
    } else {
        EXPECT_NE(probe.at(overCentre), rgb(236, 32, 32));
    }
    EXPECT_EQ(m->overBox(), (Rect{1, m->bounds().height() - 7, w - 2, 6}));
}

INSTANTIATE_TEST_SUITE_P(
    Values, MeterDrawing,
    testing::Values(Lit{"Silent", false, -48, kNaN, false, true}, Lit{"MidGreen", false, -20, kNaN, false, true},
                    Lit{"LowWithGreenPeak", false, -30, -8.5, false, true},
                    Lit{"FullWithOver", false, 0, kNaN, true, true}, Lit{"PeakOrange", false, -40, 0, true, true},
                    Lit{"Disabled", false, -10, -3, true, false}, Lit{"SmallMid", true, -12, -2, false, true},
                    Lit{"SmallFullOver", true, -0.1, kNaN, true, true}, Lit{"SmallDisabled", true, -12, kNaN, false, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(OVAudioMeterView, TakesItsImagesFromTheSharedCache) {
    auto a = bigMeter();
    auto b = bigMeter();
    a->setSoundLevelInDBFS(-1);
    a->updateMeter();
    const test::PixelProbe probe = test::probeView(*a);
    EXPECT_EQ(a->levelLEDIndex(), 29);
    // Drawn as image 29 of the cache, pixel for pixel.
    const Image cached = OVImageCache::sharedImageCache().getMeterLEDWithIndex(29);
    // A step of 3 rows against a pitch of 4 drifts through the pattern, so gaps and LEDs are both
    // sampled.
    for (int y = 0; y < 136; y += 3) EXPECT_EQ(probe.image().pixelAt(6, y), cached.pixelAt(6, y)) << y;
}

// ---- the over box ----

class Delegate : public OVAudioMeterViewDelegate {
public:
    void onOverClicked(OVAudioMeterView& m) override { clicked.push_back(&m); }
    // Plain pointers, used only to tell which meter called.
    std::vector<OVAudioMeterView*> clicked;
};

TEST(OVAudioMeterView, AClickOnTheOverAreaTellsTheDelegateAndPostsTheNotice) {
    auto window = std::make_shared<Window>(Rect{100, 100, 60, 160}, BorderlessWindowMask);
    auto m = std::make_shared<OVAudioMeterView>(Rect{20, 10, 12, 136});
    window->contentView()->addSubview(m);
    auto delegate = std::make_shared<Delegate>();
    m->setDelegate(delegate);
    window->orderFront();
    // The over box is worked out when the meter draws, so a click before the first drawing would
    // have no box to hit.
    test::probeWindow(*window);  // drawn once: the over box is known
    test::NotificationRecorder notices(kOVOverClickedNotification);
    test::EventScript input(*window);

    // In window coordinates the meter starts at (20, 10) and its over box spans y 139 to 145; the
    // click lands at 142.
    input.click({26, 10 + 136 - 4});  // inside the over box, LED dark
    EXPECT_EQ(notices.count(kOVOverClickedNotification, m.get()), 1u);
    ASSERT_EQ(delegate->clicked.size(), 1u);
    EXPECT_EQ(delegate->clicked[0], m.get());

    input.click({26, 10 + 136 - 12});  // below it: the LEDs
    EXPECT_EQ(notices.count(kOVOverClickedNotification), 1u);

    // A disabled meter ignores the click entirely: neither the notice count nor the delegate's
    // list grows.
    m->setEnabled(false);
    input.click({26, 10 + 136 - 4});
    EXPECT_EQ(notices.count(kOVOverClickedNotification), 1u);
    EXPECT_EQ(delegate->clicked.size(), 1u);
}

}  // namespace
