// The main window's actions and notices against the simulated unit: clearing meters, identify,
// the window's minimum width, identify lights turned off when the panel quits, and the scroll origin
// the window keeps for the Input tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appshell/MenuBar.h"
#include "platform/foundation/NotificationCenter.h"

using namespace std::chrono_literals;
using zarn::kit::Notification;
using zarn::kit::Value;

namespace {

class ActionsTest : public ConsoliaAppTest {
protected:
    // Records the notices of one name.
    std::vector<Notification> heard;
    zarn::kit::ObservationToken listen(const char* name) {
        return zarn::kit::NotificationCenter::defaultCenter().addObserver(
            std::string(name), Value(), [this](const Notification& n) { heard.push_back(n); });
    }
};

TEST_F(ActionsTest, ClearMetersTellsTheMetersAndClearsTheSelectedUnit) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto token = listen("ovClearMeters");
    sim({"log", "clear"});
    window().clearMetersButton()->performClick();
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(heard.front().object.isObject());
    EXPECT_TRUE(pumpUntil([&] { return !requests(39).empty(); }, 5s));

    // An over-LED click with nothing selected still tells the meters but writes nothing.
    window().sidebarViewController()->setSelectedDevices({});
    heard.clear();
    sim({"log", "clear"});
    zarn::kit::NotificationCenter::defaultCenter().post("ovOverClicked");
    EXPECT_FALSE(heard.empty());
    pumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(requests(39).empty());
}

TEST_F(ActionsTest, IdentifyClicksPassTheDeviceOnAndQuitTurnsIdentifyOff) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto token = listen("ovIdentify");
    auto& nc = zarn::kit::NotificationCenter::defaultCenter();
    nc.post("ovIdentifyClicked", Value(unit()));
    nc.post("ovIdentifyClicked", Value("not a device"));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].object, Value(unit()));
    EXPECT_TRUE(heard[1].object.isNil());

    unit()->setValue("identify", 1);
    ASSERT_TRUE(pumpUntil([&] { return !requests(38).empty(); }, 5s));
    sim({"log", "clear"});
    quit();
    const auto writes = requests(38);
    ASSERT_FALSE(writes.empty());
    EXPECT_NE(writes.back().find(" 00"), std::string::npos) << writes.back();
}

TEST_F(ActionsTest, TheMinimumWidthFollowsTheMonitorOutputsFromTheWindowsOwnMinimum) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const double base = OVBrevantFullViewWindow::kDefinedMinimumSize.width;
    struct Step {
        long outputs;
        double width;
    };
    // Each notice starts from the window's own minimum: repeated notices never shrink it further,
    // and more outputs widen it again.
    for (const Step s : {Step{2, base - 132}, Step{2, base - 132}, Step{1, base - 264}, Step{0, base - 264},
                         Step{3, base}, Step{2, base - 132}, Step{4, base}}) {
        window().setMonitorOutputCount(s.outputs);
        zarn::kit::NotificationCenter::defaultCenter().post("ovBrevantUpdateWindowMinimumSize");
        EXPECT_EQ(window().outputsMinimumSize().width, s.width) << s.outputs << " outputs";
        EXPECT_EQ(window().outputsMinimumSize().height, OVBrevantFullViewWindow::kDefinedMinimumSize.height);
        // The window itself holds the user to it, or to what its header needs where that is more.
        const double header = std::ceil(window().headerMinimumWidth());
        EXPECT_EQ(window().windowMinimumSize(),
                  (zarn::kit::Size{std::max(s.width, header), OVBrevantFullViewWindow::kDefinedMinimumSize.height}));
        EXPECT_EQ(window().window()->contentMinSize(), window().windowMinimumSize());
    }
}

TEST_F(ActionsTest, ActionsNeedAUnit) {
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_TRUE(window().validateAction("selectMixerView:"));
    EXPECT_FALSE(window().validateAction("selectSomethingElse:"));
    auto mixerItem = delegate->windowMenu()->itemWithTitle("Mixer");
    ASSERT_TRUE(mixerItem);
    EXPECT_TRUE(zarn::kit::MenuBar::validateItem(*mixerItem, {}));
    sim({"unplug"});
    ASSERT_TRUE(pumpUntil([&] { return window().sidebarViewController()->outlineView()->numberOfRows() == 0; }));
    EXPECT_FALSE(window().validateAction("selectMixerView:"));
    // The Window menu still lists the tabs, but their items are disabled.
    EXPECT_FALSE(zarn::kit::MenuBar::validateItem(*mixerItem, {}));
    // Without a unit the window still lists the tabs, but their buttons are off and disabled.
    for (int t = 0; t < OVBrevantFullViewWindow::kTabCount; ++t) {
        EXPECT_EQ(window().tabButton(t)->state(), 0);
        EXPECT_FALSE(window().tabButton(t)->isEnabled());
    }
}

// The Input tab is one of the tabs whose scroll origin the window keeps and forgets, as the routing
// tabs are.
TEST_F(ActionsTest, TheWindowKeepsAndForgetsTheInputTabsScrollOrigin) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_EQ(window().getCurrentTabID(), 0);
    auto tab = std::dynamic_pointer_cast<OVInputTabViewController>(window().tabViewController(0));
    ASSERT_TRUE(tab);
    EXPECT_FALSE(tab->scrollPositionValid());
    window().retainScrollSettingForCurrentView();
    EXPECT_TRUE(tab->scrollPositionValid());
    window().invalidateScrollSettings();
    EXPECT_FALSE(tab->scrollPositionValid());
}

}  // namespace
