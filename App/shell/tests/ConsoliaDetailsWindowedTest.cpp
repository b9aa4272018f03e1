// Details of the main window as a person sees them under a display server: the Window menu, opened
// with the pointer, marks the tab shown whichever way it was chosen; between the groups of tab
// buttons stand upright rules, not stray dots, at the smallest size the window allows and maximised.
#include <gtest/gtest.h>

// The probe first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/PixelProbe.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "App/Controllers/toolbar/OVPeripheralViewController.h"
#include "App/shell/OVApplicationShell.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/graphics/ImageCanvas.h"
#include "platform/appkit/views/Event.h"
#include "platform/appshell/Application.h"
#include "platform/testkit/MenuBarTesting.h"
#include "platform/testkit/ViewTesting.h"

namespace {

class DetailsWindowed : public ConsoliaLaunchedAppTest {
protected:
    DetailsWindowed() : ConsoliaLaunchedAppTest({}) {}

    // The titles the Window menu, opened with the pointer, shows checked; its tab items' enabling.
    struct Marks {
        std::vector<std::string> checked;
        std::map<std::string, bool> enabled;
    };
    Marks windowMenu() {
        Marks m;
        if (!ktest::openMenuBarMenu(win(), "Window")) {
            ADD_FAILURE() << "the Window menu did not open";
            return m;
        }
        for (const auto& item : ktest::shownMenuItems()) {
            if (item.checked) m.checked.push_back(item.title);
            m.enabled[item.title] = item.enabled;
        }
        ktest::closeShownMenu();
        return m;
    }
    std::vector<std::string> shownTab() { return {OVBrevantFullViewWindow::tabTitle(int(window().getCurrentTabID()))}; }
};

// Keys, the tab buttons and the menu itself each move the mark with the tab. Without the unit no
// tab item is marked (nor enabled), as no tab button is on; with it back, the tab shown is marked.
TEST_F(DetailsWindowed, TheWindowMenuMarksTheTabShown) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    EXPECT_EQ(windowMenu().checked, shownTab());

    ktest::typeKeyThroughSystem(win(), "2", kit::CommandKeyMask);
    ASSERT_TRUE(pumpUntil([&] { return window().getCurrentTabID() == 1; }));
    EXPECT_EQ(windowMenu().checked, std::vector<std::string>{"Output"});

    ktest::EventScript(win()).click(centre(*window().tabButton(6)));
    ASSERT_TRUE(pumpUntil([&] { return window().getCurrentTabID() == 6; }));
    EXPECT_EQ(windowMenu().checked, std::vector<std::string>{"Mixer"});

    choose("Window", "Device Settings");
    ASSERT_TRUE(pumpUntil([&] { return window().getCurrentTabID() == 2; }));
    EXPECT_EQ(windowMenu().checked, std::vector<std::string>{"Device Settings"});

    auto& popup = *window().peripheralViewController()->devicePopup;
    sim({"unplug"});
    ASSERT_TRUE(pumpUntil([&] { return popup.titleOfSelectedItem() == OVPeripheralViewController::kNoUnitTitle; }, 30s));
    const Marks away = windowMenu();
    EXPECT_TRUE(away.checked.empty()) << away.checked.front();
    ASSERT_EQ(away.enabled.count("Device Settings"), 1u);
    EXPECT_FALSE(away.enabled.at("Device Settings"));

    sim({"plug"});
    ASSERT_TRUE(pumpUntil([&] { return unit() && window().getCurrentTabID() >= 0 && window().tabButton(0)->isEnabled(); }, 30s));
    EXPECT_EQ(windowMenu().checked, shownTab());
}

// The window's part of the screen, read by the window's coordinates (y-up, as the kit's).
struct Screen {
    kit::Image shot;
    Rect frame;
    double screenHeight = 0;
    kit::Rgba8 at(Point p) const {
        return ktest::PixelProbe(shot, true).at(frame.minX() + p.x, screenHeight - frame.minY() - p.y);
    }
};

// Between the Device Settings, Output Routing, Mixer and System Setup buttons stand the row's
// separators: each an upright rule the height of the buttons' row, and nothing else in the gaps.
TEST_F(DetailsWindowed, UprightRulesStandBetweenTheTabGroups) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    std::vector<std::shared_ptr<kit::Button>> row;
    for (int t = 0; t < OVBrevantFullViewWindow::kTabCount; ++t)
        if (!window().tabButton(t)->isHidden()) row.push_back(window().tabButton(t));
    row.push_back(window().clearMetersButton());
    std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a->frame().minX() < b->frame().minX(); });
    ASSERT_GE(row.size(), 7u) << "the unit's six tabs and Clear Meters";

    atBothSizes([&](const std::string& size) {
        pumpFor(300ms);
        const Screen s{ktest::grabScreen(), win().frame(), kit::Window::screenFrame().height()};
        ASSERT_TRUE(s.shot);
        if (const char* dir = std::getenv("ZARN_BUILD_DIR")) {
            kit::ImageCanvas canvas(int(s.frame.width()), int(s.frame.height()));
            canvas.draw([&](kit::GraphicsContext& gc) { gc.drawImageAt(s.shot, Point{-s.frame.minX(), -s.frame.minY()}); });
            fs::create_directories(fs::path(dir) / "screenshots");
            (void)canvas.image().writePng((fs::path(dir) / "screenshots" / ("tab-row-" + size + ".png")).string());
        }
        std::map<std::string, int> rules;  // by the title of the button to their left
        for (size_t i = 0; i + 1 < row.size(); ++i) {
            const Rect left = inWindow(*row[i]), right = inWindow(*row[i + 1]);
            if (!insideContent(right)) continue;
            SCOPED_TRACE(row[i]->title() + " | " + row[i + 1]->title());
            // Each column of the gap that has ink holds it from the row's top to its bottom.
            for (double x = left.maxX() + 1.5; x < right.minX() - 1; x += 1) {
                int ink = 0;
                for (double y = left.minY() + 0.5; y < left.maxY(); y += 1) ink += s.at(Point{x, y}).r < 200;
                if (ink == 0) continue;
                EXPECT_GE(ink, 15) << "a stray mark " << ink << " pixels tall at x " << x;
                ++rules[row[i]->title()];
            }
        }
        EXPECT_EQ(rules, (std::map<std::string, int>{{"Device Settings", 1}, {"Output Routing", 1}, {"Mixer", 1}}));
    });
}

}  // namespace
