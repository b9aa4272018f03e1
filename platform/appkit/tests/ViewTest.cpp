// Views on their widgets: frames and conversions against the real widget positions (y-up and
// flipped parents, fractional frames, a parent height change, a scrolled clip), autoresizing under
// both parent kinds, drawing with the right orientation, invalidation of a part only, and views
// drawn by their superview's paint.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/ScrollView.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace zarn::kit {
namespace {

using test::gray;
using test::rgb;

class TestView : public View {
public:
    explicit TestView(Rect frame, bool flipped = false, Color fill = Color::clear())
        : View(frame), m_flipped(flipped), m_fill(fill) {}
    bool isFlipped() const override { return m_flipped; }
    void setFlippedAnswer(bool f) { m_flipped = f; }
    void drawRect(const Rect& r) override {
        drawn.push_back(r);
        if (m_fill.alpha > 0) {
            GraphicsContext* g = GraphicsContext::current();
            g->setFillColor(m_fill);
            g->fillRect(bounds());
        }
        if (paint) paint(*GraphicsContext::current());
    }
    void setFill(Color fill) { m_fill = fill; }
    std::vector<Rect> drawn;
    std::function<void(GraphicsContext&)> paint;

private:
    bool m_flipped;
    Color m_fill;
};

std::shared_ptr<Window> makeWindow(double w = 400, double h = 300) {
    auto win = std::make_shared<Window>(Rect{100, 100, w, h}, BorderlessWindowMask);
    win->setBackgroundColor(Color::white(1));
    return win;
}

// The kit's window point of p and the toolkit's real pixel position of p agree (Qt pixel (x, H - y)).
void expectConversionMatchesWidgets(const View& v, const Window& win, Point p) {
    const Point w = v.convertPointToView(p, nullptr);
    const Point q = test::toolkitPointInWindow(v, p);
    EXPECT_NEAR(q.x, w.x, 1e-9) << p;
    EXPECT_NEAR(q.y, win.frame().height() - w.y, 1e-9) << p;
    EXPECT_EQ(v.convertPoint(w, nullptr).x, p.x);
    EXPECT_NEAR(v.convertPoint(w, nullptr).y, p.y, 1e-9);
}

void expectWidgetCoversFrame(const View& v, const Window& win) {
    const Rect r = v.convertRectToView(v.bounds(), nullptr);
    const double H = win.frame().height();
    const test::WidgetBox box = test::widgetBoxInWindow(v);
    EXPECT_EQ(box.x, std::lround(r.minX()));
    EXPECT_EQ(box.x + box.width, std::lround(r.maxX()));
    EXPECT_EQ(box.y, std::lround(H - r.maxY()));
    EXPECT_EQ(box.y + box.height, std::lround(H - r.minY()));
}

struct GeometryCase {
    const char* name;
    bool parentFlipped;
    bool childFlipped;
    Rect parentFrame;
    Rect childFrame;
};

class ViewGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(ViewGeometry, ConversionsMatchTheRealWidgetPositions) {
    const GeometryCase& c = GetParam();
    auto win = makeWindow();
    auto parent = std::make_shared<TestView>(c.parentFrame, c.parentFlipped);
    auto child = std::make_shared<TestView>(c.childFrame, c.childFlipped);
    auto grandchild = std::make_shared<TestView>(Rect{2.5, 3.5, 10, 5});
    win->contentView()->addSubview(parent);
    parent->addSubview(child);
    child->addSubview(grandchild);
    for (const View* v : {static_cast<View*>(parent.get()), static_cast<View*>(child.get()), static_cast<View*>(grandchild.get())}) {
        expectWidgetCoversFrame(*v, *win);
        for (Point p : {Point{0, 0}, Point{1.5, 2.25}, Point{v->bounds().width(), v->bounds().height()}})
            expectConversionMatchesWidgets(*v, *win, p);
    }
    // The child's origin corner in its parent's coordinates is its frame origin.
    EXPECT_EQ(parent->convertPoint(c.childFlipped == c.parentFlipped ? Point{0, 0} : Point{0, c.childFrame.height()},
                                   child.get()),
              c.childFrame.origin);
    // Between siblings' descendants directly.
    const Point there = grandchild->convertPoint(Point{4, 4}, parent.get());
    EXPECT_NEAR(parent->convertPoint(there, grandchild.get()).x, 4, 1e-9);
    EXPECT_NEAR(parent->convertPoint(there, grandchild.get()).y, 4, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewGeometry,
    testing::Values(GeometryCase{"YUpInYUp", false, false, {10, 20, 200, 100}, {5, 10, 50, 30}},
                    GeometryCase{"FlippedInYUp", false, true, {10, 20, 200, 100}, {5, 10, 50, 30}},
                    GeometryCase{"YUpInFlipped", true, false, {10, 20, 200, 100}, {5, 10, 50, 30}},
                    GeometryCase{"FlippedInFlipped", true, true, {10, 20, 200, 100}, {5, 10, 50, 30}},
                    GeometryCase{"FractionalYUp", false, false, {10.5, 20.25, 200.5, 100.75}, {5.25, 10.75, 50.5, 30.25}},
                    GeometryCase{"FractionalFlipped", true, true, {10.5, 20.25, 200.5, 100.75}, {5.25, 10.75, 50.5, 30.25}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(ViewGeometryChanges, AYUpParentsHeightChangeMovesItsChildrenWithItsBottom) {
    auto win = makeWindow();
    auto parent = std::make_shared<TestView>(Rect{10, 10, 200, 100});
    auto child = std::make_shared<TestView>(Rect{5, 10, 50, 30});
    win->contentView()->addSubview(parent);
    parent->addSubview(child);
    const test::WidgetBox before = test::widgetBoxInWindow(*child);
    parent->setFrameSize(Size{200, 140});
    const test::WidgetBox after = test::widgetBoxInWindow(*child);
    // Bottom-anchored: the parent grew upwards, the child stays at the same window place.
    EXPECT_EQ(after.y, before.y);
    expectWidgetCoversFrame(*child, *win);
    // Growing the window (content view) keeps everything at the bottom too.
    win->setFrame(Rect{100, 100, 400, 350}, false);
    expectWidgetCoversFrame(*parent, *win);
    expectWidgetCoversFrame(*child, *win);
    expectConversionMatchesWidgets(*child, *win, Point{1.5, 2.5});
    EXPECT_EQ(win->contentView()->frame(), (Rect{0, 0, 400, 350}));
}

TEST(ViewGeometryChanges, ADocumentInAScrolledClipConvertsAsItsWidgetSits) {
    auto win = makeWindow();
    auto scroll = std::make_shared<ScrollView>(Rect{20, 20, 150, 100});
    scroll->setHasVerticalScroller(true);
    auto doc = std::make_shared<TestView>(Rect{0, 0, 150, 400}, true);
    auto row = std::make_shared<TestView>(Rect{0, 60, 150, 20});
    doc->addSubview(row);
    scroll->setDocumentView(doc);
    win->contentView()->addSubview(scroll);
    scroll->contentView()->scrollToPoint(Point{0, 50.25});
    EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{0, 50.25}));
    // The clip takes the scroll view's whole bounds, bars over it.
    EXPECT_EQ(scroll->contentView()->frame(), scroll->bounds());
    for (const View* v : {static_cast<View*>(doc.get()), static_cast<View*>(row.get())}) {
        expectWidgetCoversFrame(*v, *win);
        expectConversionMatchesWidgets(*v, *win, Point{3, 4.5});
    }
    // The row (doc y 60..80) shows 9.75 below the clip's top (clip coordinates include the origin).
    const Point top = row->convertPointToView(Point{0, 20}, scroll->contentView().get());
    EXPECT_NEAR(top.y, 60, 1e-9);
    const Point inWindow = row->convertPointToView(Point{0, 20}, nullptr);
    const Point clipTop = scroll->contentView()->convertPointToView(Point{0, 50.25}, nullptr);
    EXPECT_NEAR(clipTop.y - inWindow.y, 9.75, 1e-9);
}

// Autoresizing inside real views under both parent kinds: MinYMargin is the bottom margin under a
// y-up superview and the top margin under a flipped one.
TEST(ViewAutoresizing, MarginsAreInTheSuperviewsCoordinatesOfEitherKind) {
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "flipped parent" : "y-up parent");
        auto win = makeWindow();
        auto parent = std::make_shared<TestView>(Rect{0, 0, 100, 100}, flipped);
        win->contentView()->addSubview(parent);
        auto pinnedLow = std::make_shared<TestView>(Rect{10, 10, 20, 20});   // keeps its y = 10 margin
        pinnedLow->setAutoresizingMask(ViewMaxYMargin);
        auto pinnedHigh = std::make_shared<TestView>(Rect{10, 10, 20, 20});  // keeps its far margin
        pinnedHigh->setAutoresizingMask(ViewMinYMargin);
        auto stretched = std::make_shared<TestView>(Rect{10, 10, 20, 20});
        stretched->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
        for (auto& v : {pinnedLow, pinnedHigh, stretched}) parent->addSubview(v);
        parent->setFrameSize(Size{140, 160});
        EXPECT_EQ(pinnedLow->frame(), (Rect{10, 10, 20, 20}));
        EXPECT_EQ(pinnedHigh->frame(), (Rect{10, 70, 20, 20}));
        EXPECT_EQ(stretched->frame(), (Rect{10, 10, 60, 80}));
        // On screen: under a flipped parent y = 10 is 10 below the top edge, else above the bottom.
        const Rect low = pinnedLow->convertRectToView(pinnedLow->bounds(), nullptr);
        const Rect p = parent->convertRectToView(parent->bounds(), nullptr);
        if (flipped)
            EXPECT_EQ(p.maxY() - low.maxY(), 10);
        else
            EXPECT_EQ(low.minY() - p.minY(), 10);
        expectWidgetCoversFrame(*pinnedHigh, *win);
        // autoresizesSubviews NO: nothing moves.
        parent->setAutoresizesSubviews(false);
        parent->setFrameSize(Size{100, 100});
        EXPECT_EQ(stretched->frame(), (Rect{10, 10, 60, 80}));
    }
}

TEST(ViewDrawing, DrawingIsInTheViewsOwnOrientationAndSubviewsDrawOnTop) {
    auto win = makeWindow(100, 100);
    auto up = std::make_shared<TestView>(Rect{0, 0, 50, 100}, false);
    auto down = std::make_shared<TestView>(Rect{50, 0, 50, 100}, true);
    for (auto& v : {up, down}) {
        v->paint = [](GraphicsContext& g) {
            g.setFillColor(Color::rgb8(255, 0, 0));
            g.fillRect({0, 0, 10, 10});  // the origin corner
        };
        win->contentView()->addSubview(v);
    }
    auto over = std::make_shared<TestView>(Rect{20, 40, 10, 10}, false, Color::rgb8(0, 0, 255));
    up->addSubview(over);
    const auto probe = test::probeWindow(*win);
    EXPECT_TRUE(probe.near(5.5, 5.5, rgb(255, 0, 0)));    // y-up: bottom-left
    EXPECT_TRUE(probe.near(55.5, 95.5, rgb(255, 0, 0)));  // flipped: top-left
    EXPECT_TRUE(probe.near(55.5, 5.5, gray(255)));
    EXPECT_TRUE(probe.near(25.5, 45.5, rgb(0, 0, 255)));
    // Read by view coordinates.
    EXPECT_TRUE(test::probeView(*down).near(5.5, 5.5, rgb(255, 0, 0)));
    EXPECT_TRUE(test::probeView(*up).near(5.5, 5.5, rgb(255, 0, 0)));
}

TEST(ViewDrawing, AViewWithoutAWindowRendersAndIsLeftAsItWas) {
    auto lone = std::make_shared<TestView>(Rect{30, 40, 20, 10}, true, Color::rgb8(0, 0, 255));
    lone->paint = [](GraphicsContext& g) {
        g.setFillColor(Color::rgb8(255, 0, 0));
        g.fillRect({0, 0, 5, 5});  // top-left in a flipped view
    };
    const auto probe = test::probeView(*lone);
    EXPECT_TRUE(probe.near(2.5, 2.5, rgb(255, 0, 0)));
    EXPECT_TRUE(probe.near(15.5, 7.5, rgb(0, 0, 255)));
    EXPECT_EQ(lone->superview(), nullptr);
    EXPECT_EQ(lone->window(), nullptr);
    EXPECT_EQ(lone->frame(), (Rect{30, 40, 20, 10}));
}

TEST(ViewDrawing, AFractionalFrameDrawsAtItsExactPlace) {
    auto win = makeWindow(40, 20);
    auto v = std::make_shared<TestView>(Rect{10.5, 5, 10, 10}, false, Color::rgb8(0, 0, 0));
    win->contentView()->addSubview(v);
    const auto probe = test::probeWindow(*win);
    // The widget covers whole pixels 11-20 (edges rounded); drawing keeps the exact place, so
    // the last column is half covered.
    EXPECT_TRUE(probe.near(20.5, 10.5, gray(128), 3));
    EXPECT_TRUE(probe.near(10.5, 10.5, gray(255)));
    EXPECT_TRUE(probe.near(15.5, 10.5, gray(0)));
}

TEST(ViewInvalidation, APartialInvalidationIsRecordedAndRedrawsOnlyThatPart) {
    auto win = makeWindow(200, 200);
    auto a = std::make_shared<TestView>(Rect{10, 10, 100, 100}, false, Color::rgb8(0, 255, 0));
    auto b = std::make_shared<TestView>(Rect{120, 10, 50, 50}, true);
    win->contentView()->addSubview(a);
    win->contentView()->addSubview(b);
    win->orderFront();
    ASSERT_TRUE(test::pumpUntil([&] { return !a->drawn.empty() && !b->drawn.empty(); }));
    test::processEvents();
    a->drawn.clear();
    b->drawn.clear();
    EXPECT_FALSE(a->needsDisplay());

    a->setNeedsDisplayInRect(Rect{20, 30, 10, 5});
    a->setNeedsDisplayInRect(Rect{90, 90, 40, 40});  // reaches past the bounds
    EXPECT_TRUE(a->needsDisplay());
    EXPECT_EQ(a->dirtyRects(), (std::vector<Rect>{{20, 30, 10, 5}, {90, 90, 40, 40}}));
    ASSERT_TRUE(test::pumpUntil([&] { return !a->drawn.empty(); }));
    EXPECT_FALSE(a->needsDisplay());
    EXPECT_TRUE(b->drawn.empty());
    Rect all;
    for (const Rect& r : a->drawn) {
        EXPECT_TRUE(a->bounds().containsRect(r)) << r;
        all = all.unionWith(r);
    }
    // Only the two parts (their bounding box at most), never the whole view.
    EXPECT_TRUE((Rect{20, 30, 80, 70}).containsRect(all)) << all;

    // In a flipped view the rect arrives in flipped coordinates.
    b->setNeedsDisplayInRect(Rect{0, 0, 10, 10});
    ASSERT_TRUE(test::pumpUntil([&] { return !b->drawn.empty(); }));
    EXPECT_EQ(b->drawn.back(), (Rect{0, 0, 10, 10}));
    // setNeedsDisplay(false) forgets the record.
    a->setNeedsDisplay(true);
    a->setNeedsDisplay(false);
    EXPECT_FALSE(a->needsDisplay());
}

TEST(ViewTree, SubviewOrderHiddenHitTestAndWindowMoves) {
    struct Recorder : TestView {
        using TestView::TestView;
        void viewWillMoveToWindow(Window* w) override { log.push_back(w ? "will:window" : "will:none"); }
        void viewDidMoveToWindow() override { log.push_back(window() ? "did:window" : "did:none"); }
        std::vector<std::string> log;
    };
    auto win = makeWindow(100, 100);
    auto a = std::make_shared<TestView>(Rect{0, 0, 60, 60}, false, Color::rgb8(255, 0, 0));
    auto b = std::make_shared<TestView>(Rect{30, 30, 60, 60}, false, Color::rgb8(0, 0, 255));
    auto inner = std::make_shared<Recorder>(Rect{5, 5, 10, 10});
    b->addSubview(inner);
    win->contentView()->addSubview(a);
    win->contentView()->addSubview(b);
    EXPECT_EQ(inner->log, (std::vector<std::string>{"will:window", "did:window"}));
    EXPECT_EQ(inner->window(), win.get());
    EXPECT_TRUE(test::probeWindow(*win).near(45.5, 45.5, rgb(0, 0, 255)));  // b is on top
    View* content = win->contentView().get();
    EXPECT_EQ(content->hitTest(Point{50, 50}), b.get());
    EXPECT_EQ(content->hitTest(Point{10, 10}), a.get());
    EXPECT_EQ(content->hitTest(Point{36, 36}), inner.get());
    EXPECT_EQ(content->hitTest(Point{95, 5}), content);
    // Below a instead: a draws over b.
    win->contentView()->addSubview(b, View::Place::Below, a.get());
    EXPECT_EQ(content->subviews().front(), b);
    EXPECT_TRUE(test::probeWindow(*win).near(45.5, 45.5, rgb(255, 0, 0)));
    EXPECT_EQ(content->hitTest(Point{50, 50}), a.get());
    a->setHidden(true);
    EXPECT_EQ(content->hitTest(Point{50, 50}), b.get());
    EXPECT_TRUE(test::probeWindow(*win).near(45.5, 45.5, rgb(0, 0, 255)));
    EXPECT_TRUE(a->visibleRect().isEmpty());
    b->removeFromSuperview();
    EXPECT_EQ(inner->window(), nullptr);
    EXPECT_EQ(inner->log.back(), "did:none");
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_TRUE(test::probeWindow(*win).near(45.5, 45.5, gray(255)));
    // A view cannot go inside itself.
    inner->addSubview(b);
    EXPECT_EQ(b->superview(), nullptr);
}

TEST(ViewTree, VisibleRectIsClippedByTheSuperviews) {
    auto win = makeWindow(100, 100);
    auto parent = std::make_shared<TestView>(Rect{0, 0, 50, 50}, true);
    auto child = std::make_shared<TestView>(Rect{40, 40, 20, 20}, true);
    win->contentView()->addSubview(parent);
    parent->addSubview(child);
    EXPECT_EQ(child->visibleRect(), (Rect{0, 0, 10, 10}));
}

TEST(ViewTree, ToolTipsAndTagsAndFlippednessChanges) {
    auto win = makeWindow(100, 100);
    auto parent = std::make_shared<TestView>(Rect{0, 0, 100, 100}, false);
    auto child = std::make_shared<TestView>(Rect{0, 0, 10, 10}, false, Color::rgb8(255, 0, 0));
    win->contentView()->addSubview(parent);
    parent->addSubview(child);
    child->setToolTip("-12 dB");
    EXPECT_EQ(child->toolTip(), "-12 dB");
    EXPECT_EQ(parent->viewWithTag(-1), parent.get());
    EXPECT_TRUE(test::probeWindow(*win).near(5.5, 5.5, rgb(255, 0, 0)));
    // The parent turns flipped: its child moves to the top once it says so.
    parent->setFlippedAnswer(true);
    parent->flippednessChanged();
    EXPECT_TRUE(test::probeWindow(*win).near(5.5, 95.5, rgb(255, 0, 0)));
    expectWidgetCoversFrame(*child, *win);
}

// A view that draws the views under it: the same picture as when each draws itself, and every
// request to redraw one of them (a part, a hide, a move, a display now) repaints it there.
struct PaintedTree {
    std::shared_ptr<Window> win = makeWindow(120, 100);
    std::shared_ptr<TestView> host = std::make_shared<TestView>(Rect{10, 10, 100, 80}, false, Color::rgb8(200, 200, 200));
    std::shared_ptr<TestView> a = std::make_shared<TestView>(Rect{10.5, 5, 40, 40}, true, Color::rgb8(0, 0, 255));
    std::shared_ptr<TestView> inner = std::make_shared<TestView>(Rect{30, 30, 20, 20}, false, Color::rgb8(0, 160, 0));
    std::shared_ptr<TestView> b = std::make_shared<TestView>(Rect{40, 30, 30, 30}, false);
    std::shared_ptr<TestView> hidden = std::make_shared<TestView>(Rect{70, 0, 30, 30}, false, Color::rgb8(0, 0, 0));
    explicit PaintedTree(bool paints) {
        host->setPaintsSubviews(paints);
        a->paint = [](GraphicsContext& g) {  // top-left corner of a flipped view
            g.setFillColor(Color::rgb8(255, 0, 0));
            g.fillRect({0, 0, 8, 8});
        };
        b->paint = [](GraphicsContext& g) {
            g.setStrokeColor(Color::rgb8(255, 128, 0));
            g.setLineWidth(3);
            g.strokeEllipse({4, 4, 22, 22});
        };
        win->contentView()->addSubview(host);
        host->addSubview(a);
        a->addSubview(inner);  // reaches past a's corner: clipped to a
        host->addSubview(b);   // over a
        host->addSubview(hidden);
        hidden->setHidden(true);
    }
};

TEST(ViewsPaintedByTheirSuperview, DrawTheSamePictureAndKeepTheirInput) {
    PaintedTree own(false), painted(true);
    const auto want = test::probeWindow(*own.win), got = test::probeWindow(*painted.win);
    int differ = 0;
    for (double y = 0.5; y < 100; ++y)
        for (double x = 0.5; x < 120; ++x)
            if (!got.near(x, y, want.at(x, y), 0)) ++differ;
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(got.near(24.5, 51.5, rgb(255, 0, 0)));  // a's top-left corner
    EXPECT_TRUE(got.near(55.5, 20.5, rgb(0, 160, 0)));  // inner, inside a
    EXPECT_TRUE(got.near(62.5, 20.5, gray(200)));       // inner past a's edge: cut off
    EXPECT_TRUE(got.near(95.5, 25.5, gray(200)));       // the hidden view
    // Each view still answers for its own place and keeps its widget's tool tip.
    View* content = painted.win->contentView().get();
    EXPECT_EQ(content->hitTest(Point{24.5, 51.5}), painted.a.get());
    EXPECT_EQ(content->hitTest(Point{55.5, 20.5}), painted.inner.get());
    EXPECT_EQ(content->hitTest(Point{75.5, 55.5}), painted.b.get());
    EXPECT_EQ(content->hitTest(Point{95.5, 25.5}), painted.host.get());
    painted.b->setToolTip("-6 dB");
    EXPECT_EQ(painted.b->toolTip(), "-6 dB");
    // A grab of one of them alone draws it with what is under it.
    const auto alone = test::probeView(*painted.a);
    EXPECT_TRUE(alone.near(4.5, 4.5, rgb(255, 0, 0)));
    EXPECT_TRUE(alone.near(35.5, 35.5, rgb(0, 160, 0)));  // the part of inner inside a
}

TEST(ViewsPaintedByTheirSuperview, EveryRedrawRequestRepaintsThem) {
    PaintedTree t(true);
    t.win->orderFront();
    ASSERT_TRUE(test::pumpUntil([&] { return !t.host->drawn.empty() && !t.inner->drawn.empty(); }));
    test::processEvents();
    const auto clear = [&] {
        for (auto* v : {t.host.get(), t.a.get(), t.inner.get(), t.b.get(), t.hidden.get()}) v->drawn.clear();
    };
    clear();
    // A part of a view two levels down (in the top half, which a does not cut off): drawn
    // again, its record cleared.
    t.inner->setNeedsDisplayInRect(Rect{2, 12, 5, 5});
    EXPECT_TRUE(t.inner->needsDisplay());
    ASSERT_TRUE(test::pumpUntil([&] { return !t.inner->drawn.empty(); }));
    EXPECT_FALSE(t.inner->needsDisplay());
    EXPECT_TRUE(t.inner->bounds().containsRect(t.inner->drawn.back()));
    EXPECT_TRUE(t.hidden->drawn.empty());
    // Drawn now, not on a later turn.
    clear();
    t.b->setNeedsDisplay(true);
    t.win->contentView()->displayIfNeeded();
    EXPECT_FALSE(t.b->drawn.empty());
    clear();
    t.a->display();
    EXPECT_FALSE(t.a->drawn.empty());
    EXPECT_FALSE(t.inner->drawn.empty());
    // Shown, hidden and moved: the host repaints the place (whole pixels of it: the fractional
    // edges are inset).
    const auto hostDrew = [&](const Rect& r) {
        return test::pumpUntil([&] {
            Rect all;
            for (const Rect& d : t.host->drawn) all = all.unionWith(d);
            return all.containsRect(r.insetBy(1, 1));
        });
    };
    clear();
    t.hidden->setHidden(false);
    EXPECT_TRUE(hostDrew(t.hidden->frame()));
    EXPECT_FALSE(t.hidden->drawn.empty());
    clear();
    t.b->setHidden(true);
    EXPECT_TRUE(hostDrew(t.b->frame()));
    EXPECT_TRUE(t.b->drawn.empty());
    clear();
    const Rect was = t.inner->convertRectToView(t.inner->bounds(), t.host.get());
    t.inner->setFrameOrigin(Point{2, 2});
    EXPECT_TRUE(hostDrew(was.intersection(t.a->frame())));
    EXPECT_TRUE(hostDrew(t.inner->convertRectToView(t.inner->bounds(), t.host.get())));
    clear();
    const Rect aWas = t.a->frame();
    t.a->removeFromSuperview();
    EXPECT_TRUE(hostDrew(aWas));
    // Back in a view that draws only itself: their widgets paint them again.
    t.win->contentView()->addSubview(t.a);
    clear();
    t.inner->setNeedsDisplay(true);
    EXPECT_TRUE(test::pumpUntil([&] { return !t.inner->drawn.empty(); }));
}

// A view that paints its subviews and says it is opaque: a redraw inside it paints nothing of
// what lies under it (its fill covers that), and once it is no longer opaque what lies under it
// shows again at the next redraw; the window holds what a full redraw draws either way.
TEST(ViewsPaintedByTheirSuperview, AnOpaqueOneLeavesWhatIsUnderItToItself) {
    struct Host : TestView {
        using TestView::TestView;
        bool isOpaque() const override { return opaque; }
        bool opaque = true;
    };
    auto win = makeWindow(120, 100);
    auto under = std::make_shared<TestView>(Rect{0, 0, 120, 100}, false, Color::rgb8(0, 0, 200));
    auto host = std::make_shared<Host>(Rect{10, 10, 100, 80}, false, Color::rgb8(200, 200, 200));
    auto child = std::make_shared<TestView>(Rect{20, 20, 30, 30}, false, Color::rgb8(255, 0, 0));
    host->setPaintsSubviews(true);
    win->contentView()->addSubview(under);
    under->addSubview(host);
    host->addSubview(child);
    win->orderFront();
    ASSERT_TRUE(test::pumpUntil([&] { return !test::windowBackBuffer(*win).isNull() && !child->drawn.empty(); }));
    test::processEvents();
    // After `ask`, the view under the host is drawn or not, and the window then holds what a
    // full redraw draws.
    const auto redraw = [&](const std::function<void()>& ask, bool underDrawn) {
        under->drawn.clear();
        child->drawn.clear();
        ask();
        EXPECT_TRUE(test::pumpUntil([&] { return !child->drawn.empty() && (!underDrawn || !under->drawn.empty()); }));
        test::processEvents();
        EXPECT_EQ(!under->drawn.empty(), underDrawn);
        const Image ticked = test::windowBackBuffer(*win);
        win->display();
        EXPECT_EQ(test::differingPixels(ticked, test::windowBackBuffer(*win)), 0);
        EXPECT_EQ(test::differingPixels(ticked, test::renderToImage(*win)), 0);
        return ticked;
    };
    redraw([&] { child->setNeedsDisplay(true); }, false);
    // A redraw of what lies under it, now or on the next turn, redraws it too.
    child->drawn.clear();
    win->display();
    EXPECT_FALSE(child->drawn.empty());
    child->drawn.clear();
    under->setNeedsDisplay(true);
    EXPECT_TRUE(test::pumpUntil([&] { return !child->drawn.empty(); }));
    // No longer opaque, its fill gone, after its redraw was asked for: what is under it shows
    // through all the same.
    const Image shown = redraw(
        [&] {
            host->setNeedsDisplay(true);
            host->opaque = false;
            host->setFill(Color::clear());
        },
        true);
    EXPECT_TRUE(test::PixelProbe(shown, true).near(15.5, 15.5, rgb(0, 0, 200), 0));
}

TEST(ViewNotices, FrameChangesArePostedWhenEnabled) {
    auto v = std::make_shared<TestView>(Rect{0, 0, 10, 10});
    test::NotificationRecorder rec("NSViewFrameDidChangeNotification");
    v->setFrameSize(Size{20, 20});
    v->setPostsFrameChangedNotifications(false);
    v->setFrameSize(Size{30, 20});
    EXPECT_EQ(rec.count("NSViewFrameDidChangeNotification", v.get()), 1u);
}

}  // namespace
}  // namespace zarn::kit
