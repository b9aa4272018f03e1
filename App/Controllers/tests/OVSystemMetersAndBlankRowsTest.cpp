// The meters section of the System Setup tab (pop-ups bound to the device's hold modes, the hold
// notices) and the blank rows of devices and systems that lack a tab.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/settings/OVSystemMetersViewController.h"
#include "App/Controllers/shared/OVTabViewController.h"
#include "App/controls/OVFlippedView.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace zarn::kit;

// Drives the meters section and the blank rows through FakeDevice, an object with two hold modes
// that can be bound by name. The meters tests go both ways: a mode set on the device must move the
// bound pop-up, and an item chosen in a pop-up must write the mode back and post a notice carrying
// the device. The blank-row tests hand each new row its device first, then read the anchor,
// section and view behind it. The gallery lays both kinds of row out together and checks single
// pixels of the drawing.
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
// Binding needs both halves of each key: the getter fills the pop-up from the device, and the
// setter stores what the user chose.
KV_TABLE(FakeDevice) {
    KV_KEY(peakHoldMode, peakHoldMode, setPeakHoldMode);
    KV_KEY(oversHoldMode, oversHoldMode, setOversHoldMode);
}

class SystemMeters : public testing::Test {
protected:
    // The two modes start apart, peak at 0 and overs at 2, so pop-ups bound to each other's key
    // would show up at once. The controller does not get the device here; each test calls
    // setDevice itself.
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

// A mode is used directly as an item index: overs mode 2 selects item 2. Three items therefore
// cover modes 0 to 2.
TEST_F(SystemMeters, PopUpsFollowTheDevicesModes) {
    ASSERT_TRUE(meters->meterPeakHoldPopup);
    ASSERT_TRUE(meters->meterOverHoldPopup);
    EXPECT_EQ(meters->meterPeakHoldPopup->numberOfItems(), 3u);
    meters->setDevice(device);
    EXPECT_EQ(meters->meterPeakHoldPopup->indexOfSelectedItem(), 0);
    EXPECT_EQ(meters->meterOverHoldPopup->indexOfSelectedItem(), 2);
    // Nothing is called on the controller before the next check, so only the binding can carry the
    // change to the pop-up.
    device->setPeakHoldMode(1);
    EXPECT_EQ(meters->meterPeakHoldPopup->indexOfSelectedItem(), 1);
}

TEST_F(SystemMeters, ChoosingTwoSecondsStoresTheModeAndPostsItsNotice) {
    meters->setDevice(device);
    // Created without a name, the recorder counts notices of both pop-ups, which the total at the
    // end relies on.
    test::NotificationRecorder notices;
    test::MenuScript menus;
    // The choice is scripted before the click, because the click is what brings up the menu the
    // script has to answer.
    menus.choosePath({"2 Seconds"});
    meters->meterPeakHoldPopup->performClick();
    EXPECT_TRUE(menus.failures().empty());
    EXPECT_EQ(device->peakHoldMode(), 1);
    EXPECT_EQ(notices.count("ovMeterPeakHold2Seconds", device.get()), 1u);

    menus.choosePath({"Off"});
    meters->meterOverHoldPopup->performClick();
    EXPECT_EQ(device->oversHoldMode(), 0);
    EXPECT_EQ(notices.count("ovMeterOverHoldOff", device.get()), 1u);
    // One notice for each choice: a repeated post, or an extra one for the other pop-up, would
    // push the total past two.
    EXPECT_EQ(notices.notifications().size(), 2u);
}

TEST_F(SystemMeters, ANilDeviceLeavesThePopUpsUnbound) {
    meters->setDevice(device);
    EXPECT_NE(meters->meterPeakHoldPopup->infoForBinding("selectedIndex"), nullptr);
    meters->setDevice(nullptr);
    EXPECT_EQ(meters->meterPeakHoldPopup->infoForBinding("selectedIndex"), nullptr);
    EXPECT_EQ(meters->meterOverHoldPopup->infoForBinding("selectedIndex"), nullptr);
    // The fixture still holds the device, so a binding left behind would move the pop-up to 2. It
    // stays at 0, the mode it showed while bound.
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
    // The only row is 75 points wide, so 900 can come from nowhere but this stored maximum:
    // checkRowWidths stretches rows to it and does not measure them itself.
    tab.setMaxRowWidth(900);
    tab.checkRowWidths();
    EXPECT_EQ(row->segmentView()->frame().width(), 900);
    EXPECT_EQ(row->view()->frame().width(), 900);
}

// Unlike the device row, this one hands its device to a system anchor, hides the sub-label as well
// as the reset button, and starts 480 points wide instead of 75.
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

// Both routing rows add a label column but differ in the rest: the first pairs a system anchor
// with a system row view, the standalone one a device anchor with a device row view. Their
// sections are 75 points wide in both cases, even under the system row view.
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
    // The device travels as the notice's object, which is how a listener can tell whose anchor was
    // clicked.
    EXPECT_EQ(notices.count(kOVAnchorSegmentViewResetButtonClicked, device.get()), 1u);
}

// The picture of these controllers' views: the meters section and, in a run-time tab, a device
// blank row and a system blank row evened out to the widest row, with their anchors beside them.
TEST(BlankRows, Gallery) {
    auto device = std::make_shared<FakeDevice>();
    device->setPeakHoldMode(1);
    auto meters = OVViewController::create<OVSystemMetersViewController>();
    meters->setDevice(device);
    auto deviceRow = OVViewController::create<OVDeviceBlankRowViewController>();
    deviceRow->setDevice(device);
    auto systemRow = OVViewController::create<OVSystemBlankRowViewController>();
    systemRow->setDevice(device);

    OVRowTabViewController tab;
    tab.rows() = {deviceRow, systemRow};
    // The device row has to grow from 75 to 480 points here, while the system row already has that
    // width.
    tab.setMaxRowWidth(480);
    tab.checkRowWidths();

    auto gallery = std::make_shared<OVDynamicTabView>(Rect{0, 0, 800, 560});
    meters->view()->setFrameOrigin({590, 10});
    gallery->addSubview(meters->view());
    // Each band takes 275 points, a 270-point row and a gap of 5, so the second row starts at 285.
    double y = 10;
    for (const auto& row : {std::static_pointer_cast<OVBlankRowViewController>(deviceRow),
                            std::static_pointer_cast<OVBlankRowViewController>(systemRow)}) {
        row->view()->setFrameOrigin({100, y});
        gallery->addSubview(row->view());
        y += 275;
    }
    // Anchors draw over their frame taken in their own coordinates, so each sits at the origin of
    // a holder on its row's band.
    y = 10;
    for (const auto& anchor : {deviceRow->anchorDevice()->view(), systemRow->anchorSystem()->view()}) {
        auto holder = std::make_shared<OVFlippedView>(Rect{0, y, 100, 270});
        holder->addSubview(anchor);
        gallery->addSubview(holder);
        y += 275;
    }

    const test::PixelProbe probe = test::probeView(*gallery);  // flipped: y from the top
    const char* dir = std::getenv("ZARN_BUILD_DIR");
    // Checked before use, since building a std::string from a null pointer is undefined.
    ASSERT_NE(dir, nullptr);
    std::filesystem::create_directories(std::string(dir) + "/App/Controllers");
    EXPECT_TRUE(probe.image().writePng(std::string(dir) + "/App/Controllers/controllers-gallery.png"));
    // Both blank sections run to 480 points, their etch at the right edge (segments are not
    // flipped: the bottom etch is at the row's foot).
    EXPECT_TRUE(probe.near(100 + 477.5, 100.5, test::gray(153), 0));
    // The same spot in the second band: 375.5 is 90.5 below its top at 285, as 100.5 is below 10.
    EXPECT_TRUE(probe.near(100 + 477.5, 375.5, test::gray(153), 0));
    // 200 points into the row, well past the original 75, so the bottom etch must have been drawn
    // at the stretched width.
    EXPECT_TRUE(probe.near(300.5, 10 + 270 - 2.5, test::gray(153), 0));
    EXPECT_TRUE(probe.near(50.5, 100.5, test::gray(208), 0));  // the anchors
    EXPECT_TRUE(probe.near(50.5, 375.5, test::gray(208), 0));
}

}  // namespace
