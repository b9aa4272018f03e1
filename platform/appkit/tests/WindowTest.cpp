// Windows: content frames in y-up screen coordinates (what the toolkit shows, and moves made by
// the toolkit coming back), centring, ordering and key state, closing with its notice and the
// delegate's say, the toolkit flags a style and level give.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace zarn::kit {
namespace {

using test::rgb;

struct RecordingDelegate : WindowDelegate {
    bool allowClose = true;
    std::vector<std::string> log;
    std::vector<std::string> closing() const {
        std::vector<std::string> out;
        for (auto& s : log)
            if (s == "should" || s == "will") out.push_back(s);
        return out;
    }
    bool windowShouldClose(Window&) override {
        log.push_back("should");
        return allowClose;
    }
    void windowWillClose(Window&) override { log.push_back("will"); }
    void windowDidBecomeKey(Window&) override { log.push_back("key"); }
    void windowDidResignKey(Window&) override { log.push_back("resignKey"); }
    void windowDidResize(Window&) override { log.push_back("resize"); }
};

TEST(Window, FramesAreYUpScreenRectsOfTheContent) {
    const Rect screen = Window::screenFrame();
    ASSERT_GT(screen.height(), 0);
    auto w = std::make_shared<Window>(Rect{50, 60, 200, 100});
    // Toolkit y = screen height - y - h.
    const test::WidgetBox box = test::widgetBoxInWindow(*w->contentView());
    EXPECT_EQ(box.x, 0);
    EXPECT_EQ(w->contentView()->frame(), (Rect{0, 0, 200, 100}));
    EXPECT_EQ(w->convertPointToScreen(Point{10, 20}), (Point{60, 80}));
    EXPECT_EQ(w->convertRectFromScreen(Rect{60, 80, 5, 5}), (Rect{10, 20, 5, 5}));
    const Rect vf = Window::screenVisibleFrame();
    w->center();
    const Rect f = w->frame();
    EXPECT_NEAR(f.midX(), vf.midX(), 0.5);
    // Free height split 1:2 above:below.
    EXPECT_NEAR((vf.maxY() - f.maxY()) * 2, f.minY() - vf.minY(), 1.0);
    // setContentSize keeps the top edge.
    w->setContentSize(Size{220, 80});
    EXPECT_EQ(w->frame().maxY(), f.maxY());
    EXPECT_EQ(w->contentView()->frame().size, (Size{220, 80}));
}

TEST(Window, ShowsWhereItsFrameSaysAndFollowsToolkitResizes) {
    auto w = std::make_shared<Window>(Rect{40, 30, 120, 80}, BorderlessWindowMask);
    RecordingDelegate d;
    w->setDelegate(&d);
    w->setBackgroundColor(Color::rgb8(0, 128, 0));
    auto v = std::make_shared<View>(Rect{0, 0, 120, 80});
    v->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    w->contentView()->addSubview(v);
    w->orderFront();
    ASSERT_TRUE(test::pumpUntil([&] { return w->isVisible(); }));
    EXPECT_TRUE(test::probeWindow(*w).near(5.5, 5.5, rgb(0, 128, 0)));
    // Qt reports a resize (as a window manager would): frame, content and subviews follow.
    test::resizeFromToolkit(*w, 150, 90);
    EXPECT_EQ(w->frame().size, (Size{150, 90}));
    EXPECT_EQ(w->frame().maxY(), 30 + 80.0);  // the toolkit kept the top-left corner
    EXPECT_EQ(v->frame(), (Rect{0, 0, 150, 90}));
    EXPECT_EQ(d.log, (std::vector<std::string>{"resize"}));
    // A user cannot make it smaller than its content minimum.
    w->setContentMinSize(Size{130, 85});
    test::resizeFromToolkit(*w, 100, 60);
    EXPECT_EQ(w->frame().size, (Size{130, 85}));
    EXPECT_EQ(v->frame(), (Rect{0, 0, 130, 85}));
}

TEST(Window, CloseHidesPostsTheNoticeAndAsksTheDelegateOnlyForUserCloses) {
    auto w = std::make_shared<Window>(Rect{0, 0, 100, 100});
    RecordingDelegate d;
    w->setDelegate(&d);
    test::NotificationRecorder rec("NSWindowWillCloseNotification");
    w->orderFront();
    d.allowClose = false;
    w->performClose();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(d.closing(), (std::vector<std::string>{"should"}));
    d.allowClose = true;
    d.log.clear();
    test::closeFromToolkit(*w);  // the window manager's close button
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(d.closing(), (std::vector<std::string>{"should", "will"}));
    EXPECT_EQ(rec.count("NSWindowWillCloseNotification", w.get()), 1u);
    d.log.clear();
    w->orderFront();
    w->close();  // a programmatic close asks nothing
    EXPECT_EQ(d.closing(), (std::vector<std::string>{"will"}));
    EXPECT_EQ(rec.count("NSWindowWillCloseNotification", w.get()), 2u);
}

TEST(Window, KeyStateFollowsActivationAndBorderlessWindowsNeverBecomeKey) {
    auto titled = std::make_shared<Window>(Rect{0, 0, 100, 100});
    RecordingDelegate d;
    titled->setDelegate(&d);
    titled->makeKeyAndOrderFront();
    ASSERT_TRUE(test::pumpUntil([&] { return titled->isKeyWindow(); }));
    EXPECT_TRUE(titled->isMainWindow());
    EXPECT_EQ(d.log, (std::vector<std::string>{"key"}));
    auto tip = std::make_shared<Window>(Rect{0, 0, 50, 20}, BorderlessWindowMask);
    tip->setLevel(WindowLevel::Status);
    EXPECT_FALSE(tip->canBecomeKeyWindow());
    tip->makeKeyAndOrderFront();
    test::processEvents();
    EXPECT_TRUE(tip->isVisible());
    EXPECT_FALSE(tip->isKeyWindow());
    EXPECT_TRUE(titled->isKeyWindow());
    // Flags that a level, a style and input settings give.
    const unsigned flags = test::toolkitWindowFlags(*tip);
    EXPECT_TRUE(flags & test::kFlagStaysOnTop);
    EXPECT_TRUE(flags & test::kFlagFrameless);
    EXPECT_TRUE(flags & test::kFlagNoFocus);
    tip->setIgnoresMouseEvents(true);
    EXPECT_TRUE(test::toolkitWindowFlags(*tip) & test::kFlagTransparentForInput);
    tip->setAlphaValue(0.5);
    EXPECT_EQ(tip->alphaValue(), 0.5);
    titled->orderOut();
    tip->orderOut();
}

}  // namespace
}  // namespace zarn::kit
