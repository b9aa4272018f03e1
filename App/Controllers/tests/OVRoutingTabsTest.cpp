// The routing tabs: rows per routing device (one for devices sharing it, blank rows where the tab
// is not supported), stacked in three panes that scroll together vertically, the scroll origin kept
// across a rebuild, and the tab as drawn.
#include <gtest/gtest.h>

#include <cstdlib>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/routing/OVRoutingTabViewControllers.h"
#include "App/Controllers/tests/RoutingModelFixture.h"
#include "App/Model/OVUtilities.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace routingtest;
using zarn::model::OVUtilities;
using test::gray;

class RoutingTabs : public RoutingModel {
protected:
    void SetUp() override {
        RoutingModel::SetUp();
        Value::Array descriptions;
        Dict routed;
        routed.set("modelUID", Value("AppleUSBAudioDevice:Test"));
        for (const char* tab : {"hasInputRouting", "hasOutputRouting", "hasStandaloneRouting"})
            routed.set(tab, Value("TRUEPREDICATE"));
        descriptions.push_back(Value(routed));
        Dict plain;
        plain.set("modelUID", Value("AppleUSBAudioDevice:Plain"));
        descriptions.push_back(Value(plain));
        OVUtilities::setDeviceDescriptionsForTesting(descriptions);
        window = std::make_shared<Window>(Rect{0, 0, 1000, 600}, BorderlessWindowMask);
    }
    void TearDown() override {
        window->orderOut();
        window.reset();
        OVUtilities::setDeviceDescriptionsForTesting(std::nullopt);
        RoutingModel::TearDown();
    }
    // A routing device with `pairs` software output pairs and a peripheral's worth of outputs.
    std::shared_ptr<OVAudioDeviceModel> router(UInt64 id, int pairs, const char* uid = "AppleUSBAudioDevice:Test") {
        auto d = device(id, uid);
        d->setRoutingDevice(d);
        put(d, "busOutChannels", channels(d, 2 * pairs, false, "Out", 1));
        put(d, "analogOutChannels", channels(d, 8, false, "Line", 300));
        put(d, "busInChannels", channels(d, 2 * pairs, true, "In", 1));
        put(d, "analogInChannels", channels(d, 4, true, "Mic", 100));
        return d;
    }
    template <typename Tab>
    std::shared_ptr<Tab> makeTab() {
        auto tab = OVViewController::create<Tab>();
        window->contentView()->addSubview(tab->view());
        return tab;
    }
    static OVTabViewController::DeviceArray selection(std::vector<std::shared_ptr<Object>> devices) {
        return std::make_shared<const std::vector<std::shared_ptr<Object>>>(std::move(devices));
    }
    static Point origin(const OVSynchronizedScrollView& pane) { return pane.contentView()->bounds().origin; }

    std::shared_ptr<Window> window;
};

TEST_F(RoutingTabs, RowsStackInPanesThatScrollTogether) {
    auto tab = makeTab<OVOutputRoutingTabViewController>();
    EXPECT_EQ(tab->tabSelectionScope(), 1);
    auto a = router(0x10, 8);
    auto plain = router(0x20, 2, "AppleUSBAudioDevice:Plain");
    auto b = router(0x30, 4);
    tab->setTabContext(selection({a, plain, b}));
    ASSERT_EQ(tab->rows().size(), 3u);
    auto first = std::dynamic_pointer_cast<OVOutputRoutingTabRowViewController>(tab->rows()[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<OVRoutingBlankRowViewController>(tab->rows()[1]), nullptr);
    auto third = std::dynamic_pointer_cast<OVOutputRoutingTabRowViewController>(tab->rows()[2]);
    ASSERT_NE(third, nullptr);

    // Row heights: 8 grid rows + headers, the blank row, then 4 grid rows + headers.
    const double h0 = 20 * 8 + 126, h1 = 270, h2 = 20 * 4 + 126;
    EXPECT_EQ(tab->totalHeight(), h0 + h1 + h2);
    EXPECT_EQ(third->view()->frame().minY(), h0 + h1);
    EXPECT_EQ(third->anchor()->view()->frame().minY(), h0 + h1);
    EXPECT_EQ(third->rowLabels()->view()->frame().origin, (Point{100, h0 + h1}));
    EXPECT_EQ(tab->mainScrollView->documentView()->frame().height(), h0 + h1 + h2);
    EXPECT_EQ(tab->leftAnchorScrollView->documentView()->frame().height(), h0 + h1 + h2);
    EXPECT_EQ(tab->verticalScroller->documentView()->frame().height(), h0 + h1 + h2);
    // Rows are widened to the widest.
    EXPECT_EQ(tab->rows()[1]->view()->frame().width(), tab->maxRowWidth());

    // Scrolling the grids moves the anchors and the scroller with them, vertically only.
    // (762 points of rows in a 600-point window.)
    tab->mainScrollView->contentView()->scrollToPoint(Point{0, 120});
    EXPECT_EQ(origin(*tab->leftAnchorScrollView).y, 120);
    EXPECT_EQ(origin(*tab->verticalScroller).y, 120);
    tab->verticalScroller->contentView()->scrollToPoint(Point{0, 150});
    EXPECT_EQ(origin(*tab->mainScrollView).y, 150);
    EXPECT_EQ(origin(*tab->leftAnchorScrollView).y, 150);
    EXPECT_EQ(origin(*tab->mainScrollView).x, 0);

    // The tab as drawn, scrolled back to the top: the first row's grid with its stripes and labels.
    tab->mainScrollView->contentView()->scrollToPoint(Point{0, 0});
    first->deviceColumns()[0]->grid->checkCellAtRow(1, 2);
    const test::PixelProbe p = test::probeView(*tab->view());
    // With ZARN_SHOTS set, the tab as drawn goes to that folder (to look at).
    if (const char* shots = std::getenv("ZARN_SHOTS"); shots && *shots) p.save(std::string(shots) + "/routing-tab.png");
    // Flipped tab: main pane at x 234. The grid's top is 123 below the row's top, its cells 44 x 20.
    const double gridX = 234, gridTop = 123;
    // One check per column here, so the stripes run down the columns: 0 and 2 grey, 1 white.
    EXPECT_TRUE(p.near(gridX + 20.5, gridTop + 10.5, gray(243)));
    EXPECT_TRUE(p.near(gridX + 44 + 20.5, gridTop + 10.5, gray(255)));
    EXPECT_TRUE(p.near(gridX + 88 + 5.5, gridTop + 20 + 1.5, test::rgb(159, 160, 161), 3));  // the check, (1, 2)
    EXPECT_TRUE(p.near(gridX + 43.5, gridTop + 10.5, gray(230)));           // the cell line
    // Column captions sit just above the grid; the row-label column beside the anchor.
    EXPECT_TRUE(p.near(gridX + 3.5, gridTop - 3.5, gray(129)));
    EXPECT_TRUE(p.near(100 + 4 + 2.5, gridTop + 8.5, gray(153), 3));  // a row number label
    EXPECT_TRUE(p.near(100 + 4 + 90.5, gridTop + 8.5, gray(243), 3));  // a row name label
}

TEST_F(RoutingTabs, DevicesSharingARoutingDeviceGetOneRow) {
    auto tab = makeTab<OVInputRoutingTabViewController>();
    auto r = router(0x10, 2);
    auto member = device(0x11, "AppleUSBAudioDevice:Card");
    member->setRoutingDevice(r);
    tab->setTabContext(selection({member, r}));
    ASSERT_EQ(tab->rows().size(), 1u);
    auto row = std::dynamic_pointer_cast<OVInputRoutingTabRowViewController>(tab->rows()[0]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->selectedDevice(), r);
    // The same selection again rebuilds rather than stacking a second set.
    tab->setTabContext(tab->selectedDevices());
    EXPECT_EQ(tab->rows().size(), 1u);
    EXPECT_EQ(tab->mainScrollView->documentView()->subviews().size(), 1u);
    // An empty selection builds nothing and still redraws.
    tab->view()->setNeedsDisplay(false);
    tab->setTabContext(selection({}));
    EXPECT_TRUE(tab->rows().empty());
    EXPECT_TRUE(tab->mainScrollView->documentView()->subviews().empty());
    EXPECT_TRUE(tab->leftAnchorScrollView->documentView()->subviews().empty());
    EXPECT_TRUE(tab->view()->needsDisplay());
}

TEST_F(RoutingTabs, StandaloneTabGivesUnsupportedDevicesTheirOwnBlankRow) {
    auto tab = makeTab<OVStandaloneRoutingTabViewController>();
    EXPECT_EQ(tab->tabSelectionScope(), 0);
    auto r = router(0x10, 2);
    auto member = device(0x11, "AppleUSBAudioDevice:Test");
    member->setRoutingDevice(r);
    auto plain = router(0x20, 2, "AppleUSBAudioDevice:Plain");
    tab->setTabContext(selection({r, member, plain}));
    ASSERT_EQ(tab->rows().size(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<OVStandaloneRoutingTabRowViewController>(tab->rows()[0]), nullptr);
    auto blank = std::dynamic_pointer_cast<OVStandaloneRoutingBlankRowViewController>(tab->rows()[1]);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->anchorDevice()->device(), plain);
}

TEST_F(RoutingTabs, TheScrollOriginIsKeptAcrossARebuild) {
    auto tab = makeTab<OVOutputRoutingTabViewController>();
    auto a = router(0x10, 16);
    auto b = router(0x30, 16);
    tab->setTabContext(selection({a, b}));
    tab->mainScrollView->contentView()->scrollToPoint(Point{0, 240});
    tab->storeScrollPosition();
    EXPECT_TRUE(tab->scrollPositionValid());
    tab->setTabContext(selection({a, b}));  // a new selection object: the rows are rebuilt
    EXPECT_EQ(tab->rows().size(), 2u);
    EXPECT_EQ(origin(*tab->mainScrollView).y, 240);
    EXPECT_EQ(origin(*tab->leftAnchorScrollView).y, 240);
    tab->resetScrollPosition();
    tab->setTabContext(selection({a, b}));
    EXPECT_EQ(origin(*tab->mainScrollView).y, 0);
    EXPECT_EQ(origin(*tab->leftAnchorScrollView).y, 0);
}

}  // namespace
