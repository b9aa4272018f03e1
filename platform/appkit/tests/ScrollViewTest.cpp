// Scroll and clip views: the clip takes the whole scroll view (bars over it), the origin is
// clamped to the document, bar positions follow the origin in both kinds of clip (bar 0 shows the
// top), bar drags and wheels scroll through scrollToPoint and post the bounds notice, and a
// partner synchronized through that notice follows; the horizontal bar can lie under a short
// document.
#include <gtest/gtest.h>

#include <memory>

#include "platform/appkit/views/ScrollView.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace zarn::kit {
namespace {

class Doc : public View {
public:
    Doc(Rect frame, bool flipped) : View(frame), m_flipped(flipped) {}
    bool isFlipped() const override { return m_flipped; }

private:
    bool m_flipped;
};

std::shared_ptr<ScrollView> makeScroll(bool flippedDoc, Size docSize = {300, 1000}) {
    auto s = std::make_shared<ScrollView>(Rect{0, 0, 200, 100});
    s->setHasVerticalScroller(true);
    s->setHasHorizontalScroller(true);
    s->setDocumentView(std::make_shared<Doc>(Rect{{0, 0}, docSize}, flippedDoc));
    return s;
}

TEST(ScrollView, TheClipTakesTheWholeScrollViewWithItsBarsShown) {
    auto w = std::make_shared<Window>(Rect{0, 0, 300, 200}, BorderlessWindowMask);
    auto s = makeScroll(true);
    w->contentView()->addSubview(s);
    w->orderFront();
    test::processEvents();
    EXPECT_EQ(s->contentView()->frame(), s->bounds());
    const test::WidgetBox clip = test::widgetBoxInWindow(*s->contentView());
    const test::WidgetBox scroll = test::widgetBoxInWindow(*s);
    EXPECT_EQ(clip.width, scroll.width);
    EXPECT_EQ(clip.height, scroll.height);
    s->setFrameSize(Size{180, 90});
    test::processEvents();
    EXPECT_EQ(s->contentView()->frame(), (Rect{0, 0, 180, 90}));
    EXPECT_EQ(s->documentVisibleRect(), (Rect{0, 0, 180, 90}));
    w->orderOut();
}

TEST(ScrollView, TheOriginIsClampedAndTheBarsFollowItInBothKindsOfClip) {
    for (bool flipped : {true, false}) {
        SCOPED_TRACE(flipped ? "flipped document" : "y-up document");
        auto s = makeScroll(flipped);
        ClipView& clip = *s->contentView();
        EXPECT_EQ(clip.isFlipped(), flipped);
        clip.scrollToPoint(Point{-50, 5000});
        EXPECT_EQ(clip.bounds().origin, (Point{0, 900}));  // document 1000 high, clip 100
        // Bar 0 shows the top: in a y-up clip the top is the largest origin.
        EXPECT_EQ(s->verticalScrollerValue(), flipped ? 900 : 0);
        clip.scrollToPoint(Point{40, 0});
        EXPECT_EQ(s->verticalScrollerValue(), flipped ? 0 : 900);
        EXPECT_EQ(s->horizontalScrollerValue(), 40);
        // A bar moved by the user moves the origin.
        s->setVerticalScrollerValue(100);
        EXPECT_EQ(clip.bounds().origin.y, flipped ? 100 : 800);
    }
    // A document smaller than the clip sits at the origin corner.
    auto small = makeScroll(false, {50, 50});
    small->contentView()->scrollToPoint(Point{10, 10});
    EXPECT_EQ(small->contentView()->bounds().origin, (Point{0, 0}));
}

// Asked to, a scroll view whose flipped document ends above its bottom lays the horizontal bar
// right under the document, and follows the document as it grows, the view as it is resized, and
// the toolkit's own relayouts; a y-up document (at the bottom already) and a scroll view not asked
// keep the bar at the bottom edge.
TEST(ScrollView, TheHorizontalBarCanLieUnderAShortDocument) {
    auto w = std::make_shared<Window>(Rect{0, 0, 300, 300}, BorderlessWindowMask);
    auto s = std::make_shared<ScrollView>(Rect{0, 0, 200, 200});
    s->setHasHorizontalScroller(true);
    s->setHasVerticalScroller(true);
    auto doc = std::make_shared<Doc>(Rect{0, 0, 500, 80}, true);
    s->setDocumentView(doc);
    w->contentView()->addSubview(s);
    w->orderFront();
    test::processEvents();
    // The bar's top, from the scroll view's top (the window is as high as its content view: 300).
    const auto barTop = [&] {
        test::processEvents();
        const Rect bar = test::scrollerFrameInWindow(*s, true);
        return bar.isEmpty() ? -1.0 : 300 - bar.maxY() - (300 - s->frame().maxY());
    };
    const double atBottom = barTop();
    ASSERT_GT(atBottom, 150) << "no bar at the bottom to begin with";
    s->setHorizontalScrollerFollowsDocument(true);
    EXPECT_EQ(barTop(), 80);
    EXPECT_EQ(s->documentBottomInClip(), 80.0);
    doc->setFrameSize(Size{500, 120});
    EXPECT_EQ(barTop(), 120);
    s->setFrameSize(Size{180, 150});
    EXPECT_EQ(barTop(), 120);
    // Taller than the view: the bar goes back to the bottom edge.
    doc->setFrameSize(Size{500, 400});
    EXPECT_EQ(s->documentBottomInClip(), std::nullopt);
    EXPECT_GT(barTop(), 120);
    doc->setFrameSize(Size{500, 60});
    EXPECT_EQ(barTop(), 60);
    s->setHorizontalScrollerFollowsDocument(false);
    EXPECT_GT(barTop(), 120);

    auto up = std::make_shared<ScrollView>(Rect{0, 0, 200, 200});
    up->setHasHorizontalScroller(true);
    up->setDocumentView(std::make_shared<Doc>(Rect{0, 0, 500, 80}, false));
    up->setHorizontalScrollerFollowsDocument(true);
    EXPECT_EQ(up->documentBottomInClip(), std::nullopt);
    w->orderOut();
}

TEST(ScrollView, BarDragsAndWheelsPostTheBoundsNoticeAndAPartnerFollows) {
    auto w = std::make_shared<Window>(Rect{0, 0, 420, 100}, BorderlessWindowMask);
    auto left = makeScroll(true);
    auto right = makeScroll(true);
    right->setFrameOrigin(Point{210, 0});
    w->contentView()->addSubview(left);
    w->contentView()->addSubview(right);
    // The partner follows the left clip's vertical position (as synchronized scroll views do).
    ClipView* leftClip = left->contentView().get();
    ClipView* rightClip = right->contentView().get();
    ObservationToken sync = NotificationCenter::defaultCenter().addObserver(
        "NSViewBoundsDidChangeNotification", Value(left->contentView()), [&](const Notification&) {
            rightClip->scrollToPoint(Point{rightClip->bounds().origin.x, leftClip->bounds().origin.y});
        });
    test::NotificationRecorder rec("NSViewBoundsDidChangeNotification");
    left->setVerticalScrollerValue(120);  // a bar drag
    EXPECT_EQ(rec.count("NSViewBoundsDidChangeNotification", leftClip), 1u);
    EXPECT_EQ(rightClip->bounds().origin.y, 120);
    EXPECT_EQ(right->verticalScrollerValue(), 120);
    test::EventScript script(*w);
    script.wheel({50, 50}, 0, 1);  // one step away from the user: back up 10
    EXPECT_EQ(leftClip->bounds().origin.y, 110);
    EXPECT_EQ(rightClip->bounds().origin.y, 110);
    EXPECT_EQ(rec.count("NSViewBoundsDidChangeNotification", leftClip), 2u);
    // Setting the same place again posts nothing; a clip told not to post stays quiet.
    leftClip->scrollToPoint(leftClip->bounds().origin);
    rightClip->setPostsBoundsChangedNotifications(false);
    rightClip->scrollToPoint(Point{0, 300});
    EXPECT_EQ(rec.count("NSViewBoundsDidChangeNotification", leftClip), 2u);
    EXPECT_EQ(rec.count("NSViewBoundsDidChangeNotification", rightClip), 2u);  // the two follows
    w->orderOut();
}

TEST(ScrollView, AnInstalledRuleDecidesTheClipsFlippedness) {
    auto s = makeScroll(false);
    EXPECT_FALSE(s->contentView()->isFlipped());
    ClipView::installFlippedRule([](const ClipView& c) -> std::optional<bool> {
        if (c.scrollView()) return true;
        return std::nullopt;
    });
    EXPECT_TRUE(s->contentView()->isFlipped());
    ClipView::installFlippedRule(nullptr);
    EXPECT_FALSE(s->contentView()->isFlipped());
}

}  // namespace
}  // namespace zarn::kit
