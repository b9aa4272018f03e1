// The drawing checks inside real views of both kinds: arcs follow the angle rule in the view's
// own coordinates (so a clockwise arc turns the other way on screen in a flipped view), images
// and text stay upright with their anchor at the upper-left corner in a flipped view.
#include <gtest/gtest.h>

#include <functional>
#include <numbers>

#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/graphics/ImageCanvas.h"
#include "platform/appkit/tests/MarkerImage.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/ViewTesting.h"

namespace zarn::kit {
namespace {

using test::rgb;
constexpr double kPi = std::numbers::pi;

class DrawView : public View {
public:
    DrawView(Rect frame, bool flipped, std::function<void(GraphicsContext&)> fn)
        : View(frame), m_flipped(flipped), m_fn(std::move(fn)) {}
    bool isFlipped() const override { return m_flipped; }
    void drawRect(const Rect&) override {
        GraphicsContext* g = GraphicsContext::current();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->isFlipped(), m_flipped);
        EXPECT_TRUE(lockFocus());  // a no-op inside a draw
        m_fn(*g);
    }

private:
    bool m_flipped;
    std::function<void(GraphicsContext&)> m_fn;
};

struct Drawn {
    std::shared_ptr<Window> window;
    test::PixelProbe inView;    // by the view's coordinates
    test::PixelProbe onScreen;  // by window coordinates (y-up)
};

Drawn drawIn(bool flipped, double size, std::function<void(GraphicsContext&)> fn) {
    auto window = std::make_shared<Window>(Rect{0, 0, size, size}, BorderlessWindowMask);
    window->setBackgroundColor(Color::white(1));
    auto v = std::make_shared<DrawView>(Rect{0, 0, size, size}, flipped, std::move(fn));
    window->contentView()->addSubview(v);
    return Drawn{window, test::probeView(*v), test::probeWindow(*window)};
}

void ring(GraphicsContext& g, double a0, double a1, bool clockwise) {
    g.setLineWidth(4);
    g.setStrokeColor(Color::rgb8(0, 0, 255));
    Path p;
    p.addArc({24, 24}, 19.5, a0, a1, clockwise);
    g.strokePath(p);
}

struct ArcCase {
    const char* name;
    bool flipped;
    bool clockwise;
    bool inkAtScreenTop;  // where the arc passes, seen on screen
};

class ArcsInViews : public testing::TestWithParam<ArcCase> {};

TEST_P(ArcsInViews, FollowTheAngleRuleInTheViewsCoordinates) {
    const ArcCase& c = GetParam();
    const Drawn d = drawIn(c.flipped, 48, [&](GraphicsContext& g) { ring(g, 5 * kPi / 4, 7 * kPi / 4, c.clockwise); });
    // In view coordinates the rule is the same for both kinds: clockwise passes 90 degrees.
    EXPECT_TRUE(d.inView.near(24, c.clockwise ? 43.5 : 4.5, rgb(0, 0, 255)));
    EXPECT_GT(d.inView.at(24, c.clockwise ? 4.5 : 43.5).r, 200);  // no ink there
    EXPECT_TRUE(d.onScreen.near(24, c.inkAtScreenTop ? 43.5 : 4.5, rgb(0, 0, 255)));
}

INSTANTIATE_TEST_SUITE_P(DrawingChecks, ArcsInViews,
                         testing::Values(ArcCase{"ClockwiseYUp", false, true, true},
                                         ArcCase{"CounterClockwiseYUp", false, false, false},
                                         ArcCase{"ClockwiseFlipped", true, true, false},
                                         ArcCase{"CounterClockwiseFlipped", true, false, true}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(DrawingChecks, ImagesAreUprightAndAnchoredUpperLeftInAFlippedView) {
    const Image marker = test::markerImage();
    const Drawn d = drawIn(true, 20, [&](GraphicsContext& g) {
        g.drawImageAt(marker, {10, 10});
        g.drawImage(marker, {0, 0, 8, 6});
    });
    // Flipped view coordinates: the image covers y 10..13 downwards; upright on screen means its
    // red corner is at the bottom (the larger y).
    EXPECT_TRUE(d.inView.near(10.5, 12.5, rgb(255, 0, 0), 0));
    EXPECT_TRUE(d.inView.near(13.5, 10.5, rgb(0, 0, 255), 0));
    EXPECT_TRUE(d.inView.near(0.5, 5.5, rgb(255, 0, 0), 0));
    EXPECT_TRUE(d.inView.near(7.5, 0.5, rgb(0, 0, 255), 0));
    // And in a y-up view the anchor is the lower-left.
    const Drawn u = drawIn(false, 20, [&](GraphicsContext& g) { g.drawImageAt(marker, {10, 10}); });
    EXPECT_TRUE(u.inView.near(10.5, 10.5, rgb(255, 0, 0), 0));
    EXPECT_TRUE(u.inView.near(13.5, 12.5, rgb(0, 0, 255), 0));
}

TEST(DrawingChecks, TextIsUprightAndHangsFromItsPointInAFlippedView) {
    TextAttributes attrs;
    attrs.font = Font::systemFont(20);
    const Drawn d = drawIn(true, 60, [&](GraphicsContext& g) { g.drawText("L", Point{10, 10}, attrs); });
    // Ink rows in screen terms (y-up window coordinates): the line box runs from window y 50 down.
    int lo = 60, hi = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if (d.onScreen.at(x + 0.5, y + 0.5).r < 128) {
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
    const Font& f = attrs.font;
    ASSERT_GE(hi, 0);
    EXPECT_LT(hi, 50);
    EXPECT_GE(lo, 50 - f.lineHeight() - 1);
    EXPECT_NEAR(lo, 50 - f.lineHeight() + f.descent() + f.leading(), 1.0);  // on the baseline
    // Upright: the foot of the L (lowest ink on screen) is wider than its top.
    int bottomInk = 0, topInk = 0;
    for (int x = 0; x < 60; ++x) {
        bottomInk += d.onScreen.at(x + 0.5, lo + 0.5).r < 128;
        topInk += d.onScreen.at(x + 0.5, hi + 0.5).r < 128;
    }
    EXPECT_GT(bottomInk, 2 * topInk);
}

}  // namespace
}  // namespace zarn::kit
