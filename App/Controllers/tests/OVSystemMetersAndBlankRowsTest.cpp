// The meters section of the System Setup tab (pop-ups bound to the device's hold modes, the hold
// notices) and the blank rows of devices and systems that lack a tab.
#include <gtest/gtest.h>

#include "App/Controllers/OVBlankRowViewController.h"
#include "App/Controllers/OVSystemMetersViewController.h"
#include "App/Controllers/OVTabViewController.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace zarn::kit;

class FakeDevice : public Object {
    KV_CLASS(FakeDevice, Object)
public:
    long peakHoldMode() const { return m_peak; }
    void setPeakHoldMode(long m) {
        KV_SETTER("peakHoldMode");
        m_peak = m;
    }
    long oversHoldMode() const { return m_over; }
    void setOversHoldMode(long m) {
        KV_SETTER("oversHoldMode");
        m_over = m;
    }

private:
    long m_peak = 0;
    long m_over = 0;
};
KV_TABLE(FakeDevice) {
    KV_KEY(peakHoldMode, peakHoldMode, setPeakHoldMode);
    KV_KEY(oversHoldMode, oversHoldMode, setOversHoldMode);
}

class SystemMeters : public testing::Test {
protected:
    void SetUp() override {
        meters = OVViewController::create<OVSystemMetersViewController>();
        device = std::make_shared<FakeDevice>();
        device->setOversHoldMode(2);
        window = std::make_shared<Window>(Rect{0, 0, 200, 270}, BorderlessWindowMask);
        window->contentView()->addSubview(meters->view());
        window->orderFront();
    }
    std::shared_ptr<OVSystemMetersViewController> meters;
    std::shared_ptr<FakeDevice> device;
    std::shared_ptr<Window> window;
};

TEST_F(SystemMeters, PopUpsFollowTheDevicesModes) {
    ASSERT_TRUE(meters->meterPeakHoldPopup);
    ASSERT_TRUE(meters->meterOverHoldPopup);
    EXPECT_EQ(meters->meterPeakHoldPopup->numberOfItems(), 3u);
    meters->setDevice(device);
    EXPECT_EQ(meters->meterPeakHoldPopup->indexOfSelectedItem(), 0);
    EXPECT_EQ(meters->meterOverHoldPopup->indexOfSelectedItem(), 2);
    device->setPeakHoldMode(1);
    EXPECT_EQ(meters->meterPeakHoldPopup->indexOfSelectedItem(), 1);
}

TEST_F(SystemMeters, ChoosingTwoSecondsStoresTheModeAndPostsItsNotice) {
    meters->setDevice(device);
    test::NotificationRecorder notices;
    test::MenuScript menus;
    menus.choosePath({"2 Seconds"});
    meters->meterPeakHoldPopup->performClick();
    EXPECT_TRUE(menus.failures().empty());
    EXPECT_EQ(device->peakHoldMode(), 1);
    EXPECT_EQ(notices.count("ovMeterPeakHold2Seconds", device.get()), 1u);

    menus.choosePath({"Off"});
    meters->meterOverHoldPopup->performClick();
    EXPECT_EQ(device->oversHoldMode(), 0);
    EXPECT_EQ(notices.count("ovMeterOverHoldOff", device.get()), 1u);
    EXPECT_EQ(notices.notifications().size(), 2u);
}

TEST_F(SystemMeters, ANilDeviceLeavesThePopUpsUnbound) {
    meters->setDevice(device);
    EXPECT_NE(meters->meterPeakHoldPopup->infoForBinding("selectedIndex"), nullptr);
    meters->setDevice(nullptr);
    EXPECT_EQ(meters->meterPeakHoldPopup->infoForBinding("selectedIndex"), nullptr);
    EXPECT_EQ(meters->meterOverHoldPopup->infoForBinding("selectedIndex"), nullptr);
    device->setPeakHoldMode(2);
    EXPECT_EQ(meters->meterPeakHoldPopup->indexOfSelectedItem(), 0);
}

TEST(BlankRows, DeviceBlankRowShowsTheAnchorWithoutResetAndA75PointSection) {
    auto device = std::make_shared<FakeDevice>();
    auto row = OVViewController::create<OVDeviceBlankRowViewController>();
    row->setDevice(device);
    EXPECT_EQ(row->selectedDevice(), device);
    ASSERT_TRUE(row->anchorDevice());
    EXPECT_EQ(row->anchorDevice()->device(), device);
    EXPECT_FALSE(row->anchorDevice()->isResetButtonShown());
    ASSERT_TRUE(row->anchorDevice()->anchorView());
    ASSERT_TRUE(row->segmentView());
    EXPECT_EQ(row->segmentView()->frame(), (Rect{0, 0, 75, 270}));
    ASSERT_TRUE(std::dynamic_pointer_cast<OVDeviceBlankRowView>(row->view()));
    EXPECT_EQ(row->view()->frame().size, (Size{75, 270}));

    // Widened to the tab's widest row.
    OVRowTabViewController tab;
    tab.rows().push_back(row);
    tab.setMaxRowWidth(900);
    tab.checkRowWidths();
    EXPECT_EQ(row->segmentView()->frame().width(), 900);
    EXPECT_EQ(row->view()->frame().width(), 900);
}

TEST(BlankRows, SystemBlankRowHidesResetAndSubLabelWithA480PointSection) {
    auto system = std::make_shared<FakeDevice>();
    auto row = OVViewController::create<OVSystemBlankRowViewController>();
    row->setDevice(system);
    ASSERT_TRUE(row->anchorSystem());
    EXPECT_EQ(row->anchorSystem()->systemDevice(), system);
    EXPECT_FALSE(row->anchorSystem()->isResetButtonShown());
    EXPECT_FALSE(row->anchorSystem()->isSubLabelShown());
    EXPECT_EQ(row->segmentView()->frame().width(), 480);
    EXPECT_TRUE(std::dynamic_pointer_cast<OVSystemBlankRowView>(row->view()));
}

TEST(BlankRows, RoutingBlankRowsCarryABlankRowLabelColumn) {
    auto device = std::make_shared<FakeDevice>();
    auto routing = OVViewController::create<OVRoutingBlankRowViewController>();
    routing->setDevice(device);
    ASSERT_TRUE(routing->rowLabels());
    EXPECT_TRUE(std::dynamic_pointer_cast<OVBlankRoutingGridRowLabelSegmentView>(routing->rowLabels()->view()));
    EXPECT_TRUE(routing->anchorSystem());
    EXPECT_TRUE(std::dynamic_pointer_cast<OVSystemBlankRowView>(routing->view()));
    EXPECT_EQ(routing->segmentView()->frame().width(), 75);

    auto standalone = OVViewController::create<OVStandaloneRoutingBlankRowViewController>();
    standalone->setDevice(device);
    EXPECT_TRUE(standalone->rowLabels());
    EXPECT_TRUE(standalone->anchorDevice());
    EXPECT_TRUE(std::dynamic_pointer_cast<OVDeviceBlankRowView>(standalone->view()));
    EXPECT_EQ(standalone->segmentView()->frame().width(), 75);
}

TEST(BlankRows, TheAnchorsResetButtonPostsItsNoticeWithTheDevice) {
    auto device = std::make_shared<FakeDevice>();
    auto anchor = OVViewController::create<OVAnchorDeviceViewController>();
    anchor->setDevice(device);
    anchor->showResetButton(true);
    EXPECT_TRUE(anchor->isResetButtonShown());
    test::NotificationRecorder notices(kOVAnchorSegmentViewResetButtonClicked);
    anchor->resetButton->performClick();
    EXPECT_EQ(notices.count(kOVAnchorSegmentViewResetButtonClicked, device.get()), 1u);
}

}  // namespace
