// The Device Settings and System Setup tabs on a display server: the tab buttons clicked through
// the display, a rate chosen in the clocking pane's menu as shown on screen (the unit offers no
// clock source to choose), and the screen read back: the panes' sections beside the unit's header,
// the narrowed clocking pane followed by the meters pane, the toolbar's rate.
#include <gtest/gtest.h>

// The probe first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

#include "App/Controllers/settings/OVSettingsTabViewControllers.h"
#include "App/Controllers/settings/OVSystemClockingViewController.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appshell/qt/ScreenGrab.h"

using namespace zarn::kit;

namespace {

class SettingsOnScreen : public ConsoliaAppTest {
protected:
    // A view's rectangle on the screen grab (top-left origin, as the grab's pixels).
    Rect onScreen(View& v) {
        const Rect inWindow = v.convertRectToView(v.bounds(), nullptr);
        const Rect screen = window().window()->convertRectToScreen(inWindow);
        return Rect{screen.origin.x, Window::screenFrame().size.height - screen.maxY(), screen.size.width,
                    screen.size.height};
    }
    Point centre(View& v) { return v.convertPointToView(Point{v.bounds().midX(), v.bounds().midY()}, nullptr); }
    test::PixelProbe grab(const std::string& name) {
        const std::string shot = zarn::e2e::buildDir() + "/App/shell/" + name;
        EXPECT_TRUE(zarn::kit::qt::grabScreenToPng(shot));
        return test::PixelProbe(Image::fromFile(shot), true);
    }
};

TEST_F(SettingsOnScreen, TheSettingsTabsShowTheUnitsPanesAndTakeAChoice) {
    ASSERT_NO_FATAL_FAILURE(launch());
    window().window()->makeKeyAndOrderFront();
    test::processEvents();
    test::EventScript ev(*window().window());

    ev.click(centre(*window().tabButton(2)));
    ASSERT_TRUE(pumpUntil([&] { return window().getCurrentTabID() == 2; }));
    auto settings = std::dynamic_pointer_cast<OVDeviceSettingsTabViewController>(window().tabViewController(2));
    ASSERT_TRUE(settings && !settings->rows().empty());
    auto row = std::dynamic_pointer_cast<OVDeviceSettingsTabRowViewController>(settings->rows()[0]);
    ASSERT_TRUE(row);
    pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    {
        const auto screen = grab("device-settings-windowed.png");
        ASSERT_FALSE(screen.image().isNull());
        // The header's darker grey beside the lighter panes, each pane ending in its etched edge.
        const Rect anchor = onScreen(*row->anchorDevice()->view());
        EXPECT_TRUE(screen.near(anchor.origin.x + 8.5, anchor.origin.y + 60.5, test::gray(208), 6));
        const Rect content = onScreen(*window().window()->contentView());
        for (const auto& slot : row->paneOrder()) {
            SCOPED_TRACE(slot);
            const Rect pane = onScreen(*row->pane(slot)->view());
            if (pane.maxX() > content.maxX()) continue;  // scrolled to, not shown
            EXPECT_TRUE(screen.near(pane.origin.x + 4.5, pane.maxY() - 20.5, test::gray(224), 6));
            EXPECT_TRUE(screen.near(pane.maxX() - 2.5, pane.origin.y + 100.5, test::gray(153), 10));
        }
    }

    ev.click(centre(*window().tabButton(7)));
    ASSERT_TRUE(pumpUntil([&] { return window().getCurrentTabID() == 7; }));
    auto setup = std::dynamic_pointer_cast<OVSystemSetupTabViewController>(window().tabViewController(7));
    ASSERT_TRUE(setup && !setup->rows().empty());
    auto setupRow = std::dynamic_pointer_cast<OVSystemSetupTabRowViewController>(setup->rows()[0]);
    auto clocking = setupRow->paneAs<OVSystemClockingViewController>("clocking");
    ASSERT_TRUE(clocking);
    // The rate chosen in the menu the click opens on the screen.
    test::MenuScript menus;
    menus.choosePath({"88.2 kHz"});
    ev.click(centre(*clocking->sampleRatePopup));
    EXPECT_TRUE(menus.failures().empty()) << menus.failures().front();
    ASSERT_TRUE(pumpUntil([&] { return window().systemViewController()->sampleRate->stringValue() == "88.2 kHz"; }))
        << window().systemViewController()->sampleRate->stringValue();
    // The unit offers no clock source to choose: none is shown, and the header names its own.
    EXPECT_TRUE(clocking->clockSourcePopup->isHidden());
    EXPECT_EQ(window().systemViewController()->clockSource->stringValue(), "Internal");
    pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    const auto screen = grab("system-setup-windowed.png");
    // The clocking pane takes half its width; the meters pane starts where it ends.
    const Rect clock = onScreen(*clocking->view());
    const Rect meters = onScreen(*setupRow->pane("metersControl")->view());
    EXPECT_EQ(clock.size.width, 180);
    EXPECT_EQ(meters.origin.x, clock.maxX());
    EXPECT_TRUE(screen.near(clock.maxX() - 2.5, clock.origin.y + 100.5, test::gray(153), 10));
    EXPECT_TRUE(screen.near(meters.origin.x + 4.5, meters.maxY() - 20.5, test::gray(224), 6));
}

}  // namespace
