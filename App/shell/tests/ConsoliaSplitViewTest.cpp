// The main window's sidebar split: a window resize keeps the sidebar's width and gives the rest to
// the right side; dragging the divider keeps the sidebar at least 56 wide and the right side at
// least 300; the tab area and the tab buttons follow the divider. No unit needed.
#include <gtest/gtest.h>

#include <algorithm>

#include "App/shell/OVBrevantFullViewWindow.h"
#include "App/shell/OVDocument.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testkit/ViewTesting.h"

using zarn::kit::Point;
using zarn::kit::Rect;
using zarn::kit::test::EventScript;

namespace {

class SplitViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::kit::UserDefaults::resetStandardForTesting();
        controller = std::make_shared<OVBrevantFullViewWindow>();
        controller->init();
        controller->showWindow();
    }
    void TearDown() override {
        if (controller) controller->close();
        controller.reset();
        zarn::kit::UserDefaults::resetStandardForTesting();
    }
    zarn::kit::Window& window() { return *controller->window(); }
    // A view's frame in window coordinates (y-up).
    static Rect inWindow(const zarn::kit::View& v) { return v.convertRectToView(v.bounds(), nullptr); }
    double contentWidth() { return window().contentView()->frame().width(); }
    double contentHeight() { return window().contentView()->frame().height(); }
    // The layout the split gives a sidebar of this width, for the window's size now.
    void expectLayout(double sidebar, const std::string& why) {
        SCOPED_TRACE(why);
        const double divider = controller->splitView()->dividerThickness();
        const Rect side = inWindow(*controller->sidebarViewBox());
        EXPECT_EQ(side, (Rect{0, 0, sidebar, contentHeight()}));
        const Rect right = inWindow(*controller->splitView()->subviews().at(1));
        EXPECT_EQ(right, (Rect{sidebar + divider, 0, contentWidth() - sidebar - divider, contentHeight()}));
        // The tab area fills the right side below the tab row; the tab row starts 10 past the sidebar.
        const Rect tabs = inWindow(*controller->dynamicTabView());
        EXPECT_EQ(tabs, (Rect{sidebar + divider, 0, contentWidth() - sidebar - divider, contentHeight() - 90}));
        EXPECT_EQ(inWindow(*controller->tabButton(0)).origin.x, sidebar + 10);
    }
    // A press on the divider's middle, a drag to x, a release there.
    void dragDivider(double x) {
        const Rect d = controller->splitView()->convertRectToView(controller->splitView()->dividerRect(0), nullptr);
        const double y = d.midY();
        EventScript events(window());
        events.mouseDown(Point{d.minX(), y});
        events.mouseDrag(Point{(d.minX() + x) / 2, y});
        events.mouseDrag(Point{x, y});
        events.mouseUp(Point{x, y});
    }

    std::shared_ptr<OVBrevantFullViewWindow> controller;
};

TEST_F(SplitViewTest, TheSidebarStartsBesideTheTabAreaAndKeepsItsWidthWhenTheWindowResizes) {
    // It opens 1000 wide, or as wide as its header needs.
    ASSERT_EQ(contentWidth(), std::max(1000.0, controller->windowMinimumSize().width));
    expectLayout(200, "at start");
    // The fixed controls keep their place beside the sidebar.
    const Rect clearAtStart = inWindow(*controller->clearMetersButton());
    zarn::kit::test::resizeFromToolkit(window(), 1300, 720);
    ASSERT_EQ(contentWidth(), 1300);
    ASSERT_EQ(contentHeight(), 720);
    expectLayout(200, "wider and taller");
    EXPECT_EQ(inWindow(*controller->clearMetersButton()).origin.x, clearAtStart.origin.x);
    zarn::kit::test::resizeFromToolkit(window(), 1100, 600);
    expectLayout(200, "narrower again");
}

TEST_F(SplitViewTest, DraggingTheDividerIsHeldBetweenTheSidebarMinimumAndTheRightSidesMinimum) {
    const double divider = controller->splitView()->dividerThickness();
    struct Case {
        double to, sidebar;
        const char* why;
    };
    const double widest = contentWidth() - divider - 300;
    for (const Case c : {Case{350, 350, "freely inside the range"}, Case{10, 56, "held at the sidebar's minimum"},
                         Case{56, 56, "at the sidebar's minimum"}, Case{widest, widest, "at the right side's minimum"},
                         Case{950, widest, "held at the right side's minimum"}, Case{260, 260, "back inside"}}) {
        dragDivider(c.to);
        expectLayout(c.sidebar, c.why);
    }
    // A resize after the drag keeps the width the user gave the sidebar.
    zarn::kit::test::resizeFromToolkit(window(), 1250, 700);
    expectLayout(260, "resized after the drag");
    dragDivider(2000);
    expectLayout(contentWidth() - divider - 300, "the wider window's right-side minimum");
}

TEST_F(SplitViewTest, TheSetupDocumentLaysOutItsSplitTheSameWay) {
    OVDocument doc;
    zarn::kit::SplitView split(Rect{0, 0, 800, 400});
    split.setDividerThickness(1);
    split.addSubview(std::make_shared<zarn::kit::View>(Rect{0, 0, 150, 400}));
    split.addSubview(std::make_shared<zarn::kit::View>(Rect{151, 0, 649, 400}));
    split.setDelegate(&doc);
    split.setFrameSize(zarn::kit::Size{1000, 500});
    EXPECT_EQ(split.subviews()[0]->frame(), (Rect{0, 0, 150, 500}));
    EXPECT_EQ(split.subviews()[1]->frame(), (Rect{151, 0, 849, 500}));
    split.setPosition(20, 0);
    EXPECT_EQ(split.subviews()[0]->frame().width(), 56);
    split.setPosition(900, 0);
    EXPECT_EQ(split.subviews()[0]->frame().width(), 1000 - 1 - 300);
}

}  // namespace
