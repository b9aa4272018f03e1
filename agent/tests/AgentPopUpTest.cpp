// The overlay: where it sits, what it draws for each kind of change (level bars, image, number,
// group mark), the handlers' choices by model, a disabled overlay, the daemon's messages and
// launches, and the fade with the real timer.
#include "agent/PopUpController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/foundation/Object.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace traymate {
namespace {

using zarn::kit::Dict;
using zarn::kit::Value;
using zarn::kit::Window;
using zarn::kit::test::PixelProbe;

// A model object of any shape: its keys answer what the test put.
class Controls : public zarn::kit::Object {
public:
    Dict values;
    // Changes this object in place and returns it, so keys can be chained. A test can set a key
    // again between two updates, and the next updatePopUp with the same object reads the new
    // value.
    Controls& with(const std::string& key, Value v) {
        values.set(key, std::move(v));
        return *this;
    }
    // The class declares no keys of its own, so reads by key end up here and are answered from the
    // dictionary.
    Value valueForUndefinedKey(std::string_view key) override { return values.get(std::string(key)); }
    // A nil or null value removes the key instead of storing it, so a cleared key reads back like
    // one that was never put. The launch test depends on this when it expects nil for
    // applicationToLaunch.
    void setValueForUndefinedKey(std::string_view key, const Value& v) override {
        if (v.isNilOrNull())
            values.erase(std::string(key));
        else
            values.set(std::string(key), v);
    }
};

std::shared_ptr<Controls> controls() { return std::make_shared<Controls>(); }

// Packs two doubles, minimum first, in the machine's own byte order: 2 x 8 = 16 bytes. The order
// matters, as swapped ends would turn the range round.
Value range(double minimum, double maximum) {
    double b[2] = {minimum, maximum};
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), b, 16);
    return Value::bytes(std::move(bytes));
}

// Segment i's centre in the overlay's y-up coordinates.
zarn::kit::Point segment(int i) { return {34 + 9.0 * i + 3.5, 28 + 4.5}; }
// White passes with red at 255, while a muted grey bar, whose red lies below 200, does not. So a
// muted overlay counts as having no lit segments.
bool lit(const PixelProbe& p, int i) { return p.at(segment(i)).r > 200; }
// Looks at all 16 segments, whose centres run from x 37.5 to x 172.5 in steps of 9.
int litCount(const PixelProbe& p) {
    int n = 0;
    for (int i = 0; i < 16; ++i) n += lit(p, i);
    return n;
}

// Each test gets its own controller, so nothing shown, disabled or silenced carries over from one
// test to the next.
class PopUpTest : public ::testing::Test {
protected:
    PopUpView& view() { return c.popUpView(); }
    Window& window() { return *view().popUpWindow(); }
    // Takes a new picture at each call. A probe kept in a variable goes on showing the overlay as
    // it was, so it must be taken again after an update.
    PixelProbe probe() { return zarn::kit::test::probeWindow(window()); }
    PopUpController c;
};

TEST(PopUpSegmentsTest, LevelsLightTheirSegments) {
    struct Row {
        double level;
        int lit;
    };
    // The level times 16 is rounded down, but anything above zero lights at least one: 0.05 gives
    // 0.8 and still lights 1, 0.109 gives 1.74 and lights 1, 0.99 gives 15.84 and lights 15.
    // Finite levels outside 0 to 1 are clamped. Infinity gives 0, not 16, so it has to be caught
    // before the clamp.
    for (const Row& r : {Row{0, 0}, Row{0.05, 1}, Row{0.109, 1}, Row{0.11, 1}, Row{0.125, 2}, Row{0.5, 8}, Row{0.99, 15},
                         Row{1, 16}, Row{1.7, 16}, Row{-0.3, 0}, Row{NAN, 0}, Row{INFINITY, 0}})
        EXPECT_EQ(PopUpView::litSegments(r.level), r.lit) << r.level;
}

TEST_F(PopUpTest, AnOutputLevelShowsItsImageAndBarsAboveTheBottomCentre) {
    auto unit = controls();
    unit->with("mainOutLevel", Value(16)).with("mainOutMute", Value(0));
    c.updatePopUp(unit, "mainOutLevel", 0);
    ASSERT_TRUE(view().currentlyDisplaying());
    ASSERT_TRUE(window().isVisible());
    const double screenWidth = Window::screenFrame().width();
    EXPECT_EQ(window().frame(), (zarn::kit::Rect{(screenWidth - 209) / 2, 140, 209, 206}));
    EXPECT_DOUBLE_EQ(window().alphaValue(), 0.8);
    EXPECT_TRUE(window().ignoresMouseEvents());
    EXPECT_EQ(view().popUpImageKey, "speaker");
    // The stored level counts down from full. With no outputLevelRange set the span is 64, so 16
    // gives 1 - 16/64 = 0.75, which is 12 of the 16 segments.
    EXPECT_DOUBLE_EQ(view().levelBars, 0.75);
    EXPECT_FALSE(view().iconNumericIndex);  // "mainOut" ends in no number

    const PixelProbe p = probe();
    EXPECT_EQ(litCount(p), 12);
    EXPECT_TRUE(p.near(segment(0), zarn::kit::test::rgb(255, 255, 255)));
    // Unlit segments: dark over the plate; the plate itself faint; outside the corner clear.
    EXPECT_LT(p.at(segment(15)).a, 255);
    EXPECT_GT(p.at(segment(15)).a, 180);
    // The middle of the 209 wide plate, below the row of bars, so this reads the plate alone.
    EXPECT_LT(p.at(104.5, 20.5).a, 60);
    EXPECT_EQ(p.at(1.5, 1.5).a, 0);
    // The image sits at y 75 and up, centred: something is drawn there.
    int inked = 0;
    // The plate's own alpha is under 60, so the threshold of 100 counts the image's pixels and not
    // the plate behind them.
    for (double x = 50.5; x < 160; x += 2)
        for (double y = 76.5; y < 134; y += 2) inked += p.at(x, y).a > 100;
    EXPECT_GT(inked, 20);

    // Muted: the muted image and grey bars, opaque (a screen without a compositor shows the
    // colour alone), between the white of a lit segment and the dark of an unlit one.
    unit->with("mainOutMute", Value(1));
    // The level is still 16, so the mute's own report must draw the same 12 segments, now in grey.
    c.updatePopUp(unit, "mainOutMute", 0);
    EXPECT_EQ(view().popUpImageKey, "speaker_muted");
    EXPECT_TRUE(view().grayOutLevelBars);
    const auto grey = [](const PixelProbe& q) {
        int n = 0;
        for (int i = 0; i < 16; ++i) {
            const auto px = q.at(segment(i));
            n += px.a == 255 && px.r > 100 && px.r < 200 && px.r == px.g && px.g == px.b;
        }
        return n;
    };
    EXPECT_EQ(grey(probe()), 12);
    EXPECT_EQ(litCount(probe()), 0);

    // Another key of a unit whose model has a gain handler (a mute brings other reports along)
    // shows nothing and leaves the bars grey.
    unit->with("name", Value("Tesmor | Tetrel")).with("clockSource", Value(1));
    c.updatePopUp(unit, "clockSource", 0);
    EXPECT_TRUE(view().grayOutLevelBars);
    EXPECT_EQ(grey(probe()), 12);
}

TEST_F(PopUpTest, TheSecondHeadphoneShowsItsNumberAndAFirstWithoutASecondShowsNone) {
    auto unit = controls();
    unit->with("headPhone1Level", Value(0)).with("headPhone2Level", Value(64));
    c.updatePopUp(unit, "headPhone2Level", 0);
    EXPECT_EQ(view().iconNumericIndex, std::optional<std::string>("2"));
    EXPECT_EQ(view().numericIconPosition, 0);
    EXPECT_EQ(view().popUpImageKey, "headphones");
    // 64 is the whole default span: 1 - 64/64 = 0, so no segment is lit.
    EXPECT_EQ(litCount(probe()), 0);
    // The number is white, at (97.5, 68.667) and up.
    int white = 0;
    const PixelProbe p = probe();
    for (double x = 97.5; x < 115; x += 1)
        for (double y = 69.5; y < 90; y += 1) white += p.at(x, y).r > 200 && p.at(x, y).a > 200;
    EXPECT_GT(white, 5);

    auto single = controls();
    // Without a headPhone2Level key the number is dropped, although the key itself ends in 1.
    // Level 0 is full, hence 16 segments.
    single->with("headPhone1Level", Value(0));
    c.updatePopUp(single, "headPhone1Level", 0);
    EXPECT_FALSE(view().iconNumericIndex);
    EXPECT_EQ(litCount(probe()), 16);
}

TEST_F(PopUpTest, AnEmptyOrReversedRangeHidesTheBars) {
    auto unit = controls();
    // Both ends are equal, so the span is zero and the level cannot be divided by it; the bars are
    // hidden instead.
    unit->with("mainOutLevel", Value(3)).with("outputLevelRange", range(-10, -10));
    c.updatePopUp(unit, "mainOutLevel", 0);
    EXPECT_TRUE(view().hideLevelBars);
    EXPECT_EQ(litCount(probe()), 0);
    unit->with("outputLevelRange", range(0, 96.9));  // the whole part: 96
    c.updatePopUp(unit, "mainOutLevel", 0);
    EXPECT_FALSE(view().hideLevelBars);
    // 1 - 3/96 = 0.96875. Dividing by 96.9 would give about 0.96904, which this comparison would
    // refuse.
    EXPECT_DOUBLE_EQ(view().levelBars, 1 - 3.0 / 96);
}

TEST_F(PopUpTest, KeysOnlyMatchWholeItemsAndTheModelsOwnGainKey) {
    auto unit = controls();
    unit->with("name", Value("Tetrel")).with("micGain", Value(10)).with("refLevel", Value(3));
    // Beginnings of real keys, the gain key with a letter too many, and the empty key. They share
    // one controller, so a key that wrongly shows something fails at its own turn.
    for (const char* key : {"head", "mainOu", "micGainX", "mainMute", ""}) {
        c.updatePopUp(unit, key, 1);
        EXPECT_FALSE(view().currentlyDisplaying()) << key;
    }
    c.updatePopUp(nullptr, "mainOutLevel", 0);
    EXPECT_FALSE(view().currentlyDisplaying());
}

// What each model's handler shows for a gain change.
TEST_F(PopUpTest, EachModelsHandlerChoosesImagePlaceNumberAndLevel) {
    // An empty number means that none may be shown. Where shown is false the fields after it are
    // not compared, and where hidden is true the level is not.
    struct Row {
        const char* name;
        int ref;
        double gain, minimum, maximum;
        bool shown;
        const char* image;
        int position;
        bool hidden;
        double level;
        const char* number;
    };
    // The level is (gain - minimum) / (maximum - minimum): 30 in 10 to 60 gives 20/50 = 0.4.
    // "Binor USB" turns it round to 1 - 0.4 = 0.6, while "Binor" with the same values does not, so
    // the full name decides.
    const Row rows[] = {
        {"Tetrel", 3, 30, 10, 60, true, "mic", 1, false, 0.4, "2"},
        {"Tesmor | Tetrel", 3, 30, 10, 60, true, "mic", 1, false, 0.4, "2"},
        {"Tetrel", 4, 10, 10, 60, true, "instrument", 3, false, 0, "2"},
        {"Tetrel", 1, 35, 10, 60, true, "lineIn", 4, true, 0, "2"},
        {"Binor USB", 3, 30, 10, 60, true, "mic", 1, false, 0.6, "2"},
        {"Binor", 3, 30, 10, 60, true, "mic", 1, false, 0.4, "2"},
        {"Marquel", 0, 30, 10, 60, false, "", 0, false, 0, ""},
        {"Marquel", 3, 30, 10, 60, true, "mic", 1, false, 0.4, "7"},
        {"Unaro", 5, 25, 0, 50, true, "intMic", 0, false, 0.5, ""},
        {"Unaro", 2, 25, 0, 50, false, "", 0, false, 0, ""},
        {"Tetrel", 3, 30, 40, 40, true, "mic", 1, true, 0, "2"},   // no range: no bars
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " ref " + std::to_string(r.ref));
        // A controller for each row: an overlay left up by the row before would make a row that
        // expects nothing fail.
        PopUpController fresh;
        auto channel = controls();
        channel->with("name", Value(r.name))
            .with("micGain", Value(r.gain))
            .with("gainMinimum", Value(r.minimum))
            .with("gainMaximum", Value(r.maximum))
            .with("refLevel", Value(r.ref))
            .with("index", Value(7));
        // The index passed here is 2 while the channel's own index key says 7, so the number shown
        // tells which of the two a handler used.
        fresh.updatePopUp(channel, "micGain", 2);
        PopUpView& v = fresh.popUpView();
        ASSERT_EQ(v.currentlyDisplaying(), r.shown);
        if (!r.shown) continue;
        EXPECT_EQ(v.popUpImageKey, r.image);
        if (*r.number) {
            EXPECT_EQ(v.iconNumericIndex, std::optional<std::string>(r.number));
            EXPECT_EQ(v.numericIconPosition, r.position);
        } else {
            EXPECT_FALSE(v.iconNumericIndex);
        }
        EXPECT_EQ(v.hideLevelBars, r.hidden);
        if (!r.hidden) {
            EXPECT_NEAR(v.levelBars, r.level, 1e-9);
        }
        EXPECT_FALSE(v.grayOutLevelBars);
    }
}

TEST_F(PopUpTest, TheThunderboltModelsReferenceChangeSilencesItsNextGainReport) {
    auto channel = controls();
    channel->with("name", Value("Marquel Thunderbolt")).with("micGain", Value(20)).with("gainMinimum", Value(0))
        .with("gainMaximum", Value(40)).with("refLevel", Value(3)).with("index", Value(1));
    // The reference change must come first. It swallows exactly one gain report: the gain stays at
    // 20 throughout, yet the second micGain update shows the overlay.
    c.updatePopUp(channel, "refLevel", 1);
    c.updatePopUp(channel, "micGain", 1);
    EXPECT_FALSE(view().currentlyDisplaying());
    c.updatePopUp(channel, "micGain", 1);
    EXPECT_TRUE(view().currentlyDisplaying());
}

TEST_F(PopUpTest, AMutedItemWithoutItsMutedImageShowsThePlainOneAndAnUnknownOneNone) {
    EXPECT_EQ(PopUpView::imageNameFor("speaker_muted"), "speaker_muted");
    // With no muted image of its own, the name falls back to the part before "_muted".
    EXPECT_EQ(PopUpView::imageNameFor("mic_muted"), "mic");
    EXPECT_EQ(PopUpView::imageNameFor("nothing_muted"), "");
    EXPECT_EQ(PopUpView::imageNameFor(""), "");
}

TEST_F(PopUpTest, ADisabledOverlayDrawsNothingAndADisablingHidesAShownOne) {
    auto unit = controls();
    unit->with("mainOutLevel", Value(0));
    c.updatePopUp(unit, "mainOutLevel", 0);
    ASSERT_TRUE(window().isVisible());
    c.enablePopUp(false);
    // Checked without running any events, so disabling has to hide the window at once and not by
    // way of the fade.
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(view().currentlyDisplaying());
    c.updatePopUp(unit, "mainOutLevel", 0);
    EXPECT_FALSE(window().isVisible());
    // An update while disabled must not start the hold and fade either.
    EXPECT_FALSE(view().isFading());
    c.enablePopUp(true);
    c.updatePopUp(unit, "mainOutLevel", 0);
    EXPECT_TRUE(window().isVisible());
}

TEST_F(PopUpTest, TheOverlayHoldsThenFadesAndGoes) {
    auto unit = controls();
    unit->with("mainOutLevel", Value(32));
    c.updatePopUp(unit, "mainOutLevel", 0);
    std::vector<double> alphas{window().alphaValue()};
    ASSERT_TRUE(zarn::kit::test::pumpUntil(
        [&] {
            // Keeps an alpha when it differs from the last one, so the hold adds no entries. It is
            // read before the visibility check, so the final 0 is recorded in the same look that
            // ends the wait.
            if (alphas.back() != window().alphaValue()) alphas.push_back(window().alphaValue());
            return !window().isVisible();
        },
        std::chrono::seconds(30)));
    // Held at 0.8, then down in steps of 0.08 to nothing.
    ASSERT_GE(alphas.size(), 2u);
    EXPECT_DOUBLE_EQ(alphas.front(), 0.8);
    // A look may come after several steps have passed, so the test asks for a steady fall and not
    // for each step of 0.08.
    for (size_t i = 1; i < alphas.size(); ++i) EXPECT_LT(alphas[i], alphas[i - 1]);
    EXPECT_EQ(alphas.back(), 0.0);
    EXPECT_FALSE(view().currentlyDisplaying());
}

TEST_F(PopUpTest, TheDaemonsMessageIsShownAsTextAndItsApplicationLaunchedOnce) {
    auto unit = controls();
    unit->with("popUpMessage", Value("<b>Update</b> & restart"));
    c.updatePopUp(unit, "popUpMessage", 0);
    EXPECT_TRUE(c.popupMessagePanel().isVisible());
    // The markup characters must come through as they are, neither interpreted nor escaped.
    EXPECT_EQ(c.popupMessage().stringValue(), "<b>Update</b> & restart");
    c.popupMessageClose();
    EXPECT_FALSE(c.popupMessagePanel().isVisible());

    std::vector<std::string> launched;
    // Stands in for the real launch, so no application starts. It holds a reference to the local
    // list, while the controller outlives the test body, so nothing may launch after the body
    // ends.
    c.setLaunch([&](const std::string& id) {
        launched.push_back(id);
        return true;
    });
    unit->with("applicationToLaunch", Value("com.zarn.consolia"));
    c.updatePopUp(unit, "applicationToLaunch", 0);
    EXPECT_EQ(launched, std::vector<std::string>{"com.zarn.consolia"});
    // The request is cleared once handled, so a later report of the same key finds nothing to
    // launch again.
    EXPECT_TRUE(unit->valueForKey("applicationToLaunch").isNilOrNull());
    EXPECT_FALSE(c.launchApplication(""));
}

}  // namespace
}  // namespace traymate
