// The flat grey look: segment etches on their .5 offsets, anchor and speaker variants, boxes with
// their greys, radii and corners, routing bands and captions, and the shaded toolbar panels.
#include <gtest/gtest.h>

#include "App/controls/OVBox.h"
#include "App/controls/OVSegmentView.h"
#include "App/controls/OVToolbarBox.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace zarn::kit;
using test::gray;

// A sample point in the coordinates of the probed view, with y counted up from its bottom edge.
// Coordinates ending in .5 hit the centre of a pixel, so 297.5 reads the column that runs from 297
// to 298. The level is one grey value from 0 to 255, and the name is what a failure prints.
struct Probe {
    const char* name;
    double x, y;
    int level;
};

// A white backdrop.
class White : public View {
public:
    using View::View;
    // The fill makes the backdrop opaque white, so a pixel that the view above it leaves alone
    // reads as 255.
    void drawRect(const Rect& r) override {
        GraphicsContext::current()->setFillColor(Color::white(1));
        GraphicsContext::current()->fillRect(r);
    }
};

// The view drawn on white, probed by its own coordinates (what it leaves shows white).
test::PixelProbe onWhite(const std::shared_ptr<View>& view) {
    // The backdrop copies the size the view has now, so a resize under test has to happen before
    // this call.
    auto backdrop = std::make_shared<White>(Rect{0, 0, view->frame().width(), view->frame().height()});
    // Moving the view to the origin makes backdrop coordinates equal to the view's own. The
    // caller's view keeps that new origin and also gains a superview.
    view->setFrameOrigin({0, 0});
    backdrop->addSubview(view);
    return test::probeView(*backdrop);
}

// The tolerance is 0, so a level that is off by one fails. EXPECT rather than ASSERT lets the
// remaining probes run after a failure.
void expectProbes(const test::PixelProbe& probe, std::initializer_list<Probe> probes) {
    for (const Probe& p : probes) EXPECT_TRUE(probe.near(p.x, p.y, gray(p.level), 0)) << p.name;
}

TEST(OVSegmentView, DrawsItsEtchesOnHalfPointOffsets) {
    auto v = std::make_shared<OVSegmentView>(Rect{0, 0, 300, 100});
    // An etch is three one-point lines, 153, 240 and 228 going outwards: columns 297, 298 and 299
    // on the right, rows 2, 1 and 0 at the bottom. The corner probes fix which line wins where
    // they cross. At (298.5, 2.5) the right edge's 240 shows because the bottom dark line stops at
    // 298, while at (299.5, 1.5) the bottom 240 covers the right edge's 228.
    expectProbes(test::probeView(*v), {
                                          {"background", 150.5, 50.5, 224},
                                          {"right dark", 297.5, 50.5, 153},
                                          {"right lightest", 298.5, 50.5, 240},
                                          {"right light", 299.5, 50.5, 228},
                                          {"bottom dark", 150.5, 2.5, 153},
                                          {"bottom lightest", 150.5, 1.5, 240},
                                          {"bottom light", 150.5, 0.5, 228},
                                          {"bottom dark starts at 0", 0.5, 2.5, 153},
                                          {"bottom dark ends at 298", 298.5, 2.5, 240},
                                          {"bottom lightest runs across", 299.5, 1.5, 240},
                                          {"above the etch", 150.5, 3.5, 224},
                                      });
}

TEST(OVSegmentView, EtchesOnlyTheEdgesItIsAskedTo) {
    auto v = std::make_shared<OVSegmentView>(Rect{0, 0, 120, 60});
    v->setEtchRight(false);
    v->setEtchBottom(false);
    // These are the places where the dark lines would fall, column 120 - 3 = 117 and row 2. With
    // both etches off they show the plain fill of 224.
    expectProbes(test::probeView(*v), {{"no right etch", 117.5, 30.5, 224}, {"no bottom etch", 60.5, 2.5, 224}});
    EXPECT_EQ(v->viewTag(), 0);
}

TEST(OVSegmentView, AnchorIsDarkerAndSpeakerOutputHasTwoMoreEtches) {
    auto anchor = std::make_shared<OVAnchorSegmentView>(Rect{0, 0, 100, 80});
    // The variant changes the fill from 224 to 208 but keeps the levels and places of the edge
    // etches.
    expectProbes(test::probeView(*anchor), {
                                               {"anchor fill", 50.5, 40.5, 208},
                                               {"anchor right dark", 97.5, 40.5, 153},
                                               {"anchor bottom dark", 50.5, 2.5, 153},
                                               {"anchor bottom lightest", 50.5, 1.5, 240},
                                               {"anchor bottom light", 50.5, 0.5, 228},
                                           });
    auto speaker = std::make_shared<OVSpeakerOutputView>(Rect{0, 0, 300, 90});
    // A height of 90 puts the extra etches at 30 and 60. Each sits on its third with the dark line
    // uppermost, so the first takes rows 30, 31 and 32 as 228, 240 and 153, and the dark line of
    // the second is row 62.
    expectProbes(test::probeView(*speaker), {
                                                {"third dark", 100.5, 32.5, 153},
                                                {"third lightest", 100.5, 31.5, 240},
                                                {"third light", 100.5, 30.5, 228},
                                                {"two thirds dark", 100.5, 62.5, 153},
                                                {"between", 100.5, 45.5, 224},
                                                {"still the segment's etch", 297.5, 45.5, 153},
                                            });
}

// One row of the table below. The box is held through its base class, so a single loop can check
// the whole family.
struct BoxLook {
    const char* name;
    std::shared_ptr<OVBox> box;
    int level;
    double radius;
};

TEST(OVBox, EachKindHasItsGreyAndRadius) {
    // Half the shorter side is 15, well above the largest radius of 8, so the radii here are not
    // cut down by the size of the box.
    const Rect r{0, 0, 60, 30};
    const BoxLook looks[] = {
        {"OVBox", std::make_shared<OVBox>(r), 205, 8},
        {"OVPrimaryLabelBox", std::make_shared<OVPrimaryLabelBox>(r), 60, 6},
        {"OVPopupLabelBox", std::make_shared<OVPopupLabelBox>(r), 60, 6},
        {"OVSecondaryLabelBox", std::make_shared<OVSecondaryLabelBox>(r), 135, 6},
        {"OVTertiaryLabelBox", std::make_shared<OVTertiaryLabelBox>(r), 178, 5},
        {"OVSideLabelBox", std::make_shared<OVSideLabelBox>(r), 178, 5},
        {"OVMainSideLabelBox", std::make_shared<OVMainSideLabelBox>(r), 135, 5},
        {"OVRoutingBox", std::make_shared<OVRoutingBox>(r), 76, 0},
    };
    for (const BoxLook& l : looks) {
        EXPECT_EQ(l.box->cornerRadius(), l.radius) << l.name;
        const test::PixelProbe probe = onWhite(l.box);
        EXPECT_TRUE(probe.near(30.5, 15.5, gray(l.level), 0)) << l.name;
        EXPECT_TRUE(probe.near(0.5, 15.5, gray(l.level), 0)) << l.name;  // the edge is filled to the bounds
        // The corner pixel: outside the outline (and its 1-point outer stroke) unless square.
        if (l.radius == 0) {
            EXPECT_TRUE(probe.near(0.5, 29.5, gray(l.level), 0)) << l.name;
        } else {
            // Take radius 5: the arc is centred on (5, 25), and the pixel's centre is about 6.4
            // away. Its inner corner (1, 29) is only about 5.7 away, within the 6 that the stroke
            // reaches, so a little grey may land here. That is why the tolerance is 15 and not 0.
            EXPECT_TRUE(probe.near(0.5, 29.5, gray(255), 15)) << l.name;  // at most a trace of antialiasing
        }
    }
}

TEST(OVBox, ANarrowBoxRoundsWithHalfItsWidth) {
    // This kind normally has radius 6, more than half of the 10-point width, so the outline has to
    // fall back to 5.
    auto box = std::make_shared<OVPrimaryLabelBox>(Rect{0, 0, 10, 40});
    Path want;
    want.addRoundedRect(Rect{0, 0, 10, 40}, 5);
    EXPECT_EQ(box->path().controlPointBounds(), want.controlPointBounds());
    const test::PixelProbe probe = onWhite(box);
    // The top is a half circle about (5, 35): its corner pixel stays (nearly) white.
    EXPECT_TRUE(probe.near(0.5, 39.5, gray(255), 15));
    // This point is 3.5 above the centre of the half circle, inside its radius of 5, so it has the
    // full fill.
    EXPECT_TRUE(probe.near(5, 38.5, gray(60), 0));
}

TEST(OVBox, KeepsTheOutlineMadeAtCreationWhenResized) {
    auto box = std::make_shared<OVBox>(Rect{0, 0, 40, 40});
    // The frame doubles in width while the outline stays 40 wide. So x 20.5 is still filled, and x
    // 60.5 lies within the new frame but outside the outline and shows the backdrop.
    box->setFrameSize(Size{80, 40});
    const test::PixelProbe probe = onWhite(box);
    EXPECT_TRUE(probe.near(20.5, 20.5, gray(205), 0));
    EXPECT_TRUE(probe.near(60.5, 20.5, gray(255), 0));
}

TEST(OVPopupLabelBox, AClickAnywhereActsAsItsPopUpAndShowsTheChoice) {
    auto window = std::make_shared<Window>(Rect{0, 0, 200, 100}, BorderlessWindowMask);
    auto box = std::make_shared<OVPopupLabelBox>(Rect{10, 10, 160, 40});
    auto popup = std::make_shared<PopUpButton>(Rect{80, 8, 70, 22});
    popup->addItemsWithTitles({"44.1 kHz", "48 kHz", "96 kHz"});
    popup->selectItemAtIndex(0);
    auto label = std::make_shared<TextField>(Rect{6, 10, 70, 16});
    label->setStringValue("44.1 kHz");
    box->addSubview(popup);
    box->addSubview(label);
    // The pop-up and the label are already subviews, but the box is also told which of them to
    // operate and which to update.
    box->setPopupMenu(popup);
    box->setLabel(label);
    window->contentView()->addSubview(box);
    window->orderFront();
    test::MenuScript menus;
    // The choice is scripted before the click, because its result is expected as soon as the click
    // returns.
    menus.choosePath({"96 kHz"});
    test::EventScript input(*window);
    // In box coordinates this is (3, 3). The label starts at (6, 10) and the pop-up at (80, 8), so
    // neither is under the pointer and the box itself has to handle the click.
    input.click({13, 13});  // on the box, away from the pop-up and the label
    EXPECT_TRUE(menus.failures().empty());
    EXPECT_EQ(popup->indexOfSelectedItem(), 2);
    EXPECT_EQ(label->stringValue(), "96 kHz");
    // Dismissing the menu without a choice must leave the label at the earlier selection.
    menus.cancel();
    input.click({13, 13});
    EXPECT_EQ(label->stringValue(), "96 kHz");
}

TEST(OVRoutingBox, BandsAndCornersOfTheRoutingBoxes) {
    // The second argument is the height of the band, measured down from the top: 10 of 30 points
    // fill y 20 to 30 and leave the rest undrawn.
    auto band = std::make_shared<OVRoutingBox>(Rect{0, 0, 40, 30}, 10);
    const test::PixelProbe b = onWhite(band);
    EXPECT_TRUE(b.near(0.5, 29.5, gray(76), 0));  // square
    EXPECT_TRUE(b.near(20.5, 21.5, gray(76), 0));
    EXPECT_TRUE(b.near(20.5, 15.5, gray(255), 0));  // below the dark band

    auto column = std::make_shared<OVRoutingColumnLabelBox>(Rect{0, 0, 60, 20});
    const test::PixelProbe c = onWhite(column);
    EXPECT_TRUE(c.near(0.5, 19.5, gray(76), 0));   // top left square
    EXPECT_TRUE(c.near(59.5, 19.5, gray(76), 0));  // top right square
    EXPECT_TRUE(c.near(0.5, 0.5, gray(255), 0));  // bottom corners rounded
    EXPECT_TRUE(c.near(59.5, 0.5, gray(255), 0));

    auto row = std::make_shared<OVRoutingRowLabelBox>(Rect{0, 0, 60, 20});
    const test::PixelProbe r = onWhite(row);
    EXPECT_TRUE(r.near(59.5, 19.5, gray(255), 0));  // only the top right rounded
    EXPECT_TRUE(r.near(0.5, 19.5, gray(76), 0));
    EXPECT_TRUE(r.near(0.5, 0.5, gray(76), 0));
    EXPECT_TRUE(r.near(59.5, 0.5, gray(76), 0));
}

// Light pixels of a caption inside the rectangle.
int captionPixels(const test::PixelProbe& probe, Rect r) {
    // Counts sampled points whose red is above 160, which separates white text from the grey 76
    // box. White backdrop counts as well, so a rectangle must keep clear of rounded corners.
    // Sampling starts half a point in: a rectangle at y 7.5 with height 11 is read at y 8, 9 and
    // so on up to 18.
    int n = 0;
    for (double y = r.minY() + 0.5; y < r.maxY(); y += 1)
        for (double x = r.minX() + 0.5; x < r.maxX(); x += 1) n += probe.at(x, y).r > 160;
    return n;
}

TEST(OVRoutingBox, CaptionsAreWhiteBelowOrAboveTheCentre) {
    auto row = std::make_shared<OVRoutingRowLabelBox>(Rect{0, 0, 80, 30});
    row->setLabel("In 1");
    auto column = std::make_shared<OVRoutingColumnLabelBox>(Rect{0, 0, 80, 30});
    column->setLabel("In 1");
    const test::PixelProbe r = test::probeView(*row);
    const test::PixelProbe c = onWhite(column);
    // The line box starts at x 5 and y (30 - 9) / 2 -/+ 3: 7.5 for a row, 13.5 for a column.
    EXPECT_EQ(captionPixels(r, {0, 0, 5, 30}), 0);
    // Asking for more than 5 light pixels proves that text is there without depending on the exact
    // glyph shapes.
    EXPECT_GT(captionPixels(r, {5, 7.5, 30, 11}), 5);
    EXPECT_EQ(captionPixels(r, {5, 19, 30, 11}), 0);
    EXPECT_GT(captionPixels(c, {5, 13.5, 30, 11}), 5);
    // The column's bottom corners are rounded and let the white backdrop through, so this
    // rectangle starts at x 5 to stay off the left one.
    EXPECT_EQ(captionPixels(c, {5, 0, 30, 13}), 0);
    auto empty = std::make_shared<OVRoutingRowLabelBox>(Rect{0, 0, 80, 30});
    // Without a label nothing light may be drawn. The inset of 2 keeps the edges and the rounded
    // top right corner out of the count.
    EXPECT_EQ(captionPixels(test::probeView(*empty), {2, 2, 76, 26}), 0);
}

TEST(OVToolbarBox, IsLightestInTheMiddleWithARoundedOutline) {
    auto box = std::make_shared<OVToolbarBox>(Rect{0, 0, 200, 60});
    const test::PixelProbe p = onWhite(box);
    // The two rows either side of the middle, y 30, match, and the rows 2.5 from each end match
    // too, so the shading is symmetrical.
    EXPECT_TRUE(p.near(100.5, 30.5, gray(238), 1));
    EXPECT_TRUE(p.near(100.5, 29.5, gray(238), 1));
    EXPECT_TRUE(p.near(100.5, 2.5, gray(235), 1));
    EXPECT_TRUE(p.near(100.5, 57.5, gray(235), 1));
    // The outline at the box's edge: half a point of grey 141 inside the clip.
    const int edge = p.at(100.5, 0.5).r;
    // Half coverage of 141 over a fill of about 235 gives roughly 188, which lies between these
    // bounds.
    EXPECT_LT(edge, 200);
    EXPECT_GT(edge, 141);
    EXPECT_TRUE(p.near(0.5, 0.5, gray(255), 0));  // rounded corner
}

TEST(OVToolbarBox, SystemHeaderHasADottedLine) {
    auto v = std::make_shared<OVSystemView>(Rect{0, 0, 200, 60});
    const test::PixelProbe p = test::probeView(*v);
    // A 1-point line on y 29 covers half of rows 28 and 29; dashes 1 on, 1 off from x 12.
    EXPECT_LT(p.at(12.5, 28.5).r, p.at(13.5, 28.5).r);
    EXPECT_LT(p.at(14.5, 29.5).r, p.at(15.5, 29.5).r);
    // The panel is shaded, so the reference is the panel itself at the same x, 12 points higher,
    // with a tolerance of 2 for the change in shade. The line keeps the same margin at the right:
    // 200 - 12 = 188.
    EXPECT_TRUE(p.near(10.5, 28.5, p.at(10.5, 40.5), 2));  // starts 12 in
    EXPECT_TRUE(p.near(188.5, 28.5, p.at(188.5, 40.5), 2));
}

TEST(OVToolbarBox, PeripheralSeparatorsFollowTheSections) {
    auto v = std::make_shared<OVPeripheralView>(Rect{0, 0, 400, 54});
    EXPECT_TRUE(v->separatorOffsets().empty());
    // The sections are all created at x 0, so their positions cannot account for the offsets.
    // Three sections give two separators, with none after the last, and the second offset is the
    // first plus the middle width: 120 + 80 = 200.
    for (double w : {100.6, 80.0, 90.0}) v->addSubview(std::make_shared<View>(Rect{0, 0, w, 10}));
    EXPECT_EQ(v->separatorOffsets(), (std::vector<double>{120, 200}));
    const test::PixelProbe p = test::probeView(*v);
    // Dashes from y 7 up: on over [7, 8), off over [8, 9), and so on.
    EXPECT_LT(p.at(119.5, 21.5).r, p.at(110.5, 21.5).r - 20);  // on
    // A row is on when its distance from 7 is even: 21 - 7 = 14 is on and 20 - 7 = 13 is off. Each
    // probe is compared with a point 9 to its left in the same row, which cancels out the vertical
    // shading.
    EXPECT_TRUE(p.near(119.5, 20.5, p.at(110.5, 20.5), 2));     // off
    EXPECT_LT(p.at(199.5, 7.5).r, p.at(190.5, 7.5).r - 20);
    EXPECT_TRUE(p.near(119.5, 48.5, p.at(110.5, 48.5), 2));     // ends at 46
}

}  // namespace
