// The reviewer's picture: every meter and flat-look view of this folder in its states, side by
// side, written to <build>/App/controls/views-gallery.png. Checks that each piece landed where it
// was put (a probe per piece), so the picture cannot silently come out blank.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "App/controls/OVAudioMeterView.h"
#include "App/controls/OVBox.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVSegmentView.h"
#include "App/controls/OVToolTip.h"
#include "App/controls/OVToolbarBox.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/foundation/Clock.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace zarn::kit;
using test::gray;
using test::rgb;

class Backdrop : public View {
public:
    using View::View;
    void drawRect(const Rect& r) override {
        GraphicsContext::current()->setFillColor(Color::white(1));
        GraphicsContext::current()->fillRect(r);
    }
};

struct MeterState {
    double level;
    double peak;  // < -48: no peak hold
    bool over;
    bool enabled;
};

std::shared_ptr<OVAudioMeterView> meter(bool small, Point at, const MeterState& s, FakeClock& clock) {
    std::shared_ptr<OVAudioMeterView> m;
    if (small)
        m = std::make_shared<OVSmallAudioMeterView>(Rect{at.x, at.y, 8, 104});
    else
        m = std::make_shared<OVAudioMeterView>(Rect{at.x, at.y, 12, 136});
    if (s.peak >= -48) {
        m->setPeakHoldMode(2);
        m->setSoundLevelInDBFS(s.peak);
        m->updateMeter();
    }
    m->setSoundLevelInDBFS(s.level);
    clock.advance(5);
    m->updateMeter();
    m->setOver(s.over);
    m->setEnabled(s.enabled);
    return m;
}

std::shared_ptr<TextField> caption(const std::string& text, Rect r) {
    auto t = std::make_shared<TextField>(r);
    t->setStringValue(text);
    t->setBezeled(false);
    t->setDrawsBackground(false);
    t->setFont(Font::systemFont(9));
    return t;
}

TEST(OVViewsGallery, DrawsEveryViewInItsStates) {
    FakeClock clock;
    auto gallery = std::make_shared<Backdrop>(Rect{0, 0, 760, 600});

    // Row 1: meters, big then small, at several levels with peak, over and disabled.
    const MeterState states[] = {{-48, -100, false, true}, {-20, -100, false, true}, {-30, -6, false, true},
                                 {-9, -0.1, true, true},   {0, -100, true, true},    {-10, -3, true, false}};
    double x = 10;
    for (const MeterState& s : states) {
        gallery->addSubview(meter(false, {x, 270}, s, clock));
        gallery->addSubview(meter(true, {x + 16, 270}, s, clock));
        x += 34;
    }
    gallery->addSubview(caption("meters: floor, -20, peak, over+peak, full, disabled", {10, 408, 300, 12}));

    // Row 2: segments.
    gallery->addSubview(std::make_shared<OVSegmentView>(Rect{220, 270, 160, 130}));
    // An anchor draws over its frame taken in its own coordinates: it sits at its holder's origin,
    // as the tabs place anchors.
    auto anchorHolder = std::make_shared<View>(Rect{390, 270, 100, 130});
    anchorHolder->addSubview(std::make_shared<OVAnchorSegmentView>(Rect{0, 0, 100, 130}));
    gallery->addSubview(anchorHolder);
    gallery->addSubview(std::make_shared<OVSpeakerOutputView>(Rect{500, 270, 160, 120}));

    // Row 3: boxes.
    const std::pair<const char*, std::shared_ptr<OVBox>> boxes[] = {
        {"OVBox", std::make_shared<OVBox>(Rect{10, 200, 80, 50})},
        {"Primary", std::make_shared<OVPrimaryLabelBox>(Rect{100, 200, 80, 24})},
        {"Secondary", std::make_shared<OVSecondaryLabelBox>(Rect{190, 200, 80, 24})},
        {"Tertiary", std::make_shared<OVTertiaryLabelBox>(Rect{280, 200, 80, 24})},
        {"Side", std::make_shared<OVSideLabelBox>(Rect{370, 200, 60, 40})},
        {"MainSide", std::make_shared<OVMainSideLabelBox>(Rect{440, 200, 60, 40})},
        {"Routing band", std::make_shared<OVRoutingBox>(Rect{510, 200, 60, 40}, 16)},
        {"Narrow", std::make_shared<OVPrimaryLabelBox>(Rect{580, 200, 10, 40})},
    };
    for (const auto& [name, box] : boxes) gallery->addSubview(box);
    auto rowLabel = std::make_shared<OVRoutingRowLabelBox>(Rect{600, 200, 70, 22});
    rowLabel->setLabel("Analog 1-2");
    auto columnLabel = std::make_shared<OVRoutingColumnLabelBox>(Rect{680, 200, 70, 22});
    columnLabel->setLabel("Mix 3-4");
    gallery->addSubview(rowLabel);
    gallery->addSubview(columnLabel);

    // Row 4: toolbars.
    gallery->addSubview(std::make_shared<OVToolbarBox>(Rect{10, 120, 200, 60}));
    gallery->addSubview(std::make_shared<OVSystemView>(Rect{220, 120, 240, 60}));
    auto peripheral = std::make_shared<OVPeripheralView>(Rect{470, 120, 280, 54});
    for (double w : {100.6, 80.0, 60.0}) peripheral->addSubview(std::make_shared<View>(Rect{0, 0, w, 10}));
    gallery->addSubview(peripheral);

    // Row 5: a run-time tab background holding a row of three sections and a spacer.
    auto tab = std::make_shared<OVDynamicTabView>(Rect{10, 430, 740, 160});
    auto row = std::make_shared<OVTabRowView>(Rect{100, 4, 0, 0});
    for (double w : {180.0, 120.0, 150.0}) row->addRowSubview(std::make_shared<OVSegmentView>(Rect{0, 0, w, 150}));
    row->addSpacerSubview();
    tab->addSubview(row);
    gallery->addSubview(tab);

    // The tool tip, drawn by itself beside the toolbars.
    OVToolTip::setHidden(false);
    OVToolTip::setString("-12 dB", {}, gallery.get());
    const Image tip = test::renderToImage(*OVToolTip::sharedToolTip()->window());
    OVToolTip::setHidden(true);
    class Picture : public View {
    public:
        Picture(Rect f, Image i) : View(f), m_image(std::move(i)) {}
        void drawRect(const Rect&) override { GraphicsContext::current()->drawImage(m_image, bounds()); }

    private:
        Image m_image;
    };
    gallery->addSubview(std::make_shared<Picture>(Rect{10, 60, tip.size().width, tip.size().height}, tip));

    const test::PixelProbe probe = test::probeView(*gallery);
    const char* dir = std::getenv("ZARN_BUILD_DIR");
    ASSERT_NE(dir, nullptr);
    const std::string out = std::string(dir) + "/App/controls/views-gallery.png";
    std::filesystem::create_directories(std::string(dir) + "/App/controls");
    ASSERT_TRUE(probe.image().writePng(out));
    std::printf("gallery: %s\n", out.c_str());

    // One probe per piece, in gallery coordinates.
    EXPECT_TRUE(probe.near(10 + 34 + 6, 270 + 4 * 10 + 2.5, rgb(46, 224, 64), 0));  // -20: LED 10 lit
    EXPECT_TRUE(probe.near(10 + 3 * 34 + 6, 270 + 136 - 4, rgb(236, 32, 32), 0));   // over
    EXPECT_TRUE(probe.near(10 + 5 * 34 + 6, 270 + 62.5, rgb(96, 96, 96), 0));       // disabled
    EXPECT_TRUE(probe.near(220 + 157.5, 330.5, gray(153), 0));                       // segment etch
    EXPECT_TRUE(probe.near(440.5, 330.5, gray(208), 0));                             // anchor
    EXPECT_TRUE(probe.near(500 + 80.5, 270 + 40 + 2.5, gray(153), 0));               // speaker etch
    EXPECT_TRUE(probe.near(50.5, 225.5, gray(205), 0));
    EXPECT_TRUE(probe.near(140.5, 212.5, gray(60), 0));
    EXPECT_TRUE(probe.near(540.5, 235.5, gray(76), 0));
    EXPECT_TRUE(probe.near(540.5, 210.5, gray(255), 0));  // below the routing band
    EXPECT_TRUE(probe.near(110.5, 150.5, gray(238), 1));  // toolbar middle
    EXPECT_TRUE(probe.near(10 + 97.5, 500.5, gray(153), 0));  // the tab's etched left column
    EXPECT_TRUE(probe.near(10 + 100 + 90.5, 500.5, gray(224), 0));  // a section
    EXPECT_TRUE(probe.near(10 + 100 + 177.5, 500.5, gray(153), 0));  // its right etch
    EXPECT_TRUE(probe.near(12.5, 60 + tip.size().height - 1.5, rgb(255, 250, 196), 1));  // the tip
}

}  // namespace
