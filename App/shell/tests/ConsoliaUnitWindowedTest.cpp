// The panel and its unit as a person meets them under a display server, at the smallest size the
// window allows and maximised: nothing acts on a unit the panel cannot reach (a veil over the
// controls says why, and a click on them changes nothing); what changed on a suspended unit shows
// once it runs; and the window keeps drawing and answering while a setup is recalled, its progress
// on screen, and while the unit takes a routing reset.
#include <gtest/gtest.h>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/MenuBarTesting.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/ViewTesting.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "App/Controllers/input/OVInputStripControllers.h"
#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/Controllers/routing/OVRoutingTabRowViewController.h"
#include "App/Controllers/routing/OVRoutingTabViewControllers.h"
#include "App/Controllers/toolbar/OVPeripheralViewController.h"
#include "App/Controllers/toolbar/OVSystemViewController.h"
#include "App/controls/OVRotaryKnobControl.h"
#include "App/controls/OVStickyButton.h"
#include "App/controls/tests/RoutingGridChecks.h"
#include "App/shell/OVApplicationShell.h"
#include "App/shell/OVSetupRecall.h"
#include "App/shell/OVUnitVeilView.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appshell/Application.h"
#include "platform/foundation/Timer.h"
#include "platform/testkit/FileDialogScript.h"
#include "platform/testkit/ScriptedAlertPresenter.h"

namespace {

int brightness(const kit::Rgba8& c) { return (int(c.r) + int(c.g) + int(c.b)) / 3; }

class UnitWindowed : public ConsoliaLaunchedAppTest {
protected:
    UnitWindowed() : ConsoliaLaunchedAppTest({.filePanel = true}) {}
    void SetUp() override {
        ConsoliaLaunchedAppTest::SetUp();
        fs::create_directories(m_Root.at("setups"));
    }

    // The application launched, with the Input tab shown.
    void launchApplication() {
        ASSERT_NO_FATAL_FAILURE(ConsoliaLaunchedAppTest::launchApplication());
        showInputTab();
    }

    std::string title() { return ktest::shownWindowTitle(win()); }
    void settle(std::chrono::milliseconds t = 300ms) { pumpFor(t); }

    void click(const View& v) {
        ktest::EventScript ev(win());
        ev.click(centre(v));
    }

    void showInputTab() {
        click(*window().tabButton(0));
        auto tab = std::dynamic_pointer_cast<OVInputTabViewController>(window().tabViewController(0));
        ASSERT_TRUE(tab);
        ASSERT_TRUE(pumpUntil([&] {
            auto row = tab->rows().empty() ? nullptr : std::dynamic_pointer_cast<OVInputTabRowViewController>(tab->rows()[0]);
            return row && row->analogInputs().size() == 4;
        }));
    }
    OVAnalogInputController& strip(size_t i) {
        auto tab = std::dynamic_pointer_cast<OVInputTabViewController>(window().tabViewController(0));
        auto row = std::dynamic_pointer_cast<OVInputTabRowViewController>(tab->rows().at(0));
        return *row->analogInputs().at(i);
    }

    // The File menu's item, as the menu shows it when opened with the pointer.
    std::optional<ktest::ShownMenuItem> fileItem(const std::string& name) {
        if (!ktest::openMenuBarMenu(win(), "File")) return std::nullopt;
        std::optional<ktest::ShownMenuItem> found;
        for (const auto& i : ktest::shownMenuItems())
            if (i.title == name) found = i;
        ktest::closeShownMenu();
        return found;
    }
    // Saves the setup as `path` through the real dialog; true once the unit's file is in it.
    bool saveAs(const std::string& path) {
        ktest::FileDialogScript dialogs;
        dialogs.choose(path);
        ktest::typeKeyThroughSystem(win(), "s", kit::CommandKeyMask | kit::ShiftKeyMask);
        const std::string settings = unit()->valueForKey("preferenceFileName").stringValue();
        return pumpUntil([&] { return current() && current()->fileURL() == path; }, 15s) &&
               pumpUntil([&] { return fs::exists(fs::path(path) / settings) && fs::file_size(fs::path(path) / settings) > 0; }, 15s);
    }
    // Opens a setup with File > Open, double-clicking it in the real dialog.
    void openThroughTheMenu(const std::string& path) {
        ktest::FileDialogScript dialogs;
        dialogs.doubleClick(fs::path(path).filename().string());
        choose("File", "Open...");
        EXPECT_TRUE(pumpUntil([&] { return dialogs.unanswered() == 0 && dialogs.shownTitles().size() == 1; }, 15s));
    }

    // ---- the picture ----
    struct Screen {
        kit::Image shot;
        Rect frame;
        double contentHeight = 0;
    };
    Screen grab(const std::string& name = {}) {
        Screen s{ktest::grabScreen(), win().frame(), win().contentView()->frame().height()};
        if (const char* dir = std::getenv("ZARN_BUILD_DIR"); dir && s.shot && !name.empty()) {
            fs::create_directories(fs::path(dir) / "screenshots");
            (void)s.shot.writePng((fs::path(dir) / "screenshots" / ("consolia-unit-" + name + ".png")).string());
        }
        return s;
    }
    // A point in window coordinates (y up) on the screen's picture.
    static kit::Rgba8 at(const Screen& s, Point p) {
        const ktest::PixelProbe probe(s.shot, true);
        const double top = kit::Window::screenFrame().height() - s.frame.maxY();
        return probe.at(s.frame.origin.x + p.x, top + (s.contentHeight - p.y));
    }
    // The veil's word drawn on the screen: its box pale, with dark text in the heading's line;
    // with `bar`, the progress bar's blue in the box's lower part.
    ::testing::AssertionResult veilDrawn(const Screen& s, bool bar) {
        auto veil = window().tabVeil();
        if (!veil || veil->isHiddenOrHasHiddenAncestor()) return ::testing::AssertionFailure() << "no veil";
        const Rect box = veil->convertRectToView(veil->messageRect(), nullptr);
        if (box.isEmpty()) return ::testing::AssertionFailure() << "no word on the veil";
        // The heading's line: 16 to 34 points below the box's top (window y is up).
        int dark = 0, pale = 0, blue = 0;
        for (double x = box.minX() + 20.5; x < box.maxX() - 20; x += 1) {
            for (double y = box.maxY() - 33.5; y < box.maxY() - 17; y += 2) {
                const auto c = at(s, Point{x, y});
                if (brightness(c) < 110) ++dark;
                if (brightness(c) > 240) ++pale;
            }
            for (double y = box.minY() + 4.5; y < box.minY() + 30; y += 1) {
                const auto c = at(s, Point{x, y});
                if (int(c.b) > int(c.r) + 80) ++blue;
            }
        }
        if (dark < 40) return ::testing::AssertionFailure() << "no heading drawn (" << dark << " dark pixels)";
        if (pale < 200) return ::testing::AssertionFailure() << "no pale box (" << pale << ")";
        if (bar && blue < 10) return ::testing::AssertionFailure() << "no progress drawn (" << blue << " blue pixels)";
        return ::testing::AssertionSuccess();
    }

    kit::test::ScopedAlertPresenter alerts;
};

// While hubrunner is stopped nothing in the window acts on the unit: a veil over the controls says
// so, a click on 48V changes neither the button, nor the setup, nor the unit; Save and Open are
// off. With the unit served again the controls act again.
TEST_F(UnitWindowed, NothingActsOnTheUnitWhileItsDaemonIsGone) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    const std::string live = m_Root.at("setups/Live.zsetup");
    ASSERT_TRUE(saveAs(live));
    auto& status = *window().systemViewController()->clockStatus;
    atBothSizes([&](const std::string& size) {
        showInputTab();
        auto& phantom = *strip(2).phantomPowerButton;
        ASSERT_EQ(phantom.state(), 0);
        EXPECT_TRUE(window().isUnitReachable());
        EXPECT_EQ(window().unitVeilHeading(), "");

        stopAndCheck();
        ASSERT_TRUE(pumpUntil([&] { return status.stringValue() == OVSystemViewController::kDaemonStoppedStatus; }, 10s));
        EXPECT_FALSE(window().isUnitReachable());
        EXPECT_EQ(window().unitVeilHeading(), OVBrevantFullViewWindow::kDaemonStoppedHeading);
        settle();
        const Screen veiled = grab("daemon-stopped-" + size);
        EXPECT_TRUE(veilDrawn(veiled, false));

        click(phantom);
        click(*window().peripheralViewController()->mainOutputMuteButton);
        settle();
        EXPECT_EQ(phantom.state(), 0) << "48V lit while the unit cannot hear";
        EXPECT_EQ(window().peripheralViewController()->mainOutputMuteButton->integerValue(), 0);
        EXPECT_EQ(title(), "Live \u2014 consolia");
        EXPECT_EQ(unitValue("input 3", "phantom"), 0);
        EXPECT_FALSE(window().clearMetersButton()->isEnabled());
        for (const char* item : {"Save", "Save As...", "Open..."}) {
            const auto shown = fileItem(item);
            ASSERT_TRUE(shown) << item;
            EXPECT_FALSE(shown->enabled) << item;
        }

        zarn::e2e::SpawnOptions o;
        o.env["ZARN_USB"] = "sim:" + simSocket();
        startHubrunner(o);
        sim({"resume"});  // the stopped daemon suspended the unit
        ASSERT_TRUE(pumpUntil([&] { return window().isUnitReachable() && status.stringValue() == "Ready"; }, 20s));
        EXPECT_EQ(window().unitVeilHeading(), "");
        EXPECT_TRUE(window().clearMetersButton()->isEnabled());
        showInputTab();
        auto& again = *strip(2).phantomPowerButton;
        click(again);
        EXPECT_TRUE(pumpUntil([&] { return unitValue("input 3", "phantom") == 1; }, 10s));
        EXPECT_EQ(again.state(), 1);
        EXPECT_EQ(title(), "Live* \u2014 consolia");
        click(again);
        ASSERT_TRUE(pumpUntil([&] { return unitValue("input 3", "phantom") == 0; }, 10s));
        ktest::typeKeyThroughSystem(win(), "s", kit::CommandKeyMask);
        ASSERT_TRUE(pumpUntil([&] { return title() == "Live \u2014 consolia"; }));
    });
}

// The daemon comes back while the unit is still suspended: what changed on the unit in the gap
// (Mic 3 turned up on its front panel) shows once the unit runs.
TEST_F(UnitWindowed, WhatChangedOnASuspendedUnitShowsOnceItRuns) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    atBothSizes([&](const std::string& size) {
        showInputTab();
        auto& status = *window().systemViewController()->clockStatus;
        const long before = unitValue("input 3", "mic");
        ASSERT_EQ(strip(2).micPreGain->intValue(), before);
        stopAndCheck();
        ASSERT_TRUE(pumpUntil([&] { return status.stringValue() == OVSystemViewController::kDaemonStoppedStatus; }, 10s));
        sim({"gain", "3", "+15"});
        ASSERT_EQ(unitValue("input 3", "mic"), before + 15);

        zarn::e2e::SpawnOptions o;
        o.env["ZARN_USB"] = "sim:" + simSocket();
        startHubrunner(o);
        ASSERT_TRUE(pumpUntil([&] { return window().isUnitReachable(); }, 20s));
        showInputTab();
        settle(500ms);
        EXPECT_EQ(strip(2).micPreGain->intValue(), before) << "the daemon's stored value, until the unit runs";
        sim({"resume"});
        EXPECT_TRUE(pumpUntil([&] { return strip(2).micPreGain->intValue() == before + 15; }, 20s))
            << strip(2).micPreGain->intValue();
        EXPECT_EQ(strip(2).micPreGainValue->stringValue(), std::to_string(before + 15));
        settle();
        (void)grab("resumed-" + size);
        // Back where it was, for the next round.
        sim({"gain", "3", "-15"});
        ASSERT_TRUE(pumpUntil([&] { return strip(2).micPreGain->intValue() == before; }, 10s));
    });
}

// A recall takes seconds (the units settle after their files): meanwhile the window draws its
// progress over the controls, a timer of the window's keeps ticking, a tab button answers, and the
// controls under the veil and Save take nothing.
TEST_F(UnitWindowed, TheWindowDrawsAndAnswersWhileASetupIsRecalled) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    const std::string studio = m_Root.at("setups/Studio.zsetup");
    ASSERT_TRUE(saveAs(studio));
    const std::string live = m_Root.at("setups/Live.zsetup");
    ASSERT_TRUE(saveAs(live));
    // The real pauses from here on: the settling takes its seconds.
    pauses.reset();
    atBothSizes([&](const std::string& size) {
        const bool smallest = size == "smallest";
        showInputTab();
        int ticks = 0;
        kit::Timer ticker = kit::Timer::repeating(0.05, [&] { ++ticks; });
        const std::string other = smallest ? studio : live;
        openThroughTheMenu(other);
        ASSERT_TRUE(pumpUntil([&] {
            auto recall = window().setupRecall();
            return recall && recall->progress().step == OVSetupRecall::Step::Settling;
        }, 20s));
        const int ticksAtStart = ticks;
        settle(800ms);
        ASSERT_TRUE(window().isRecallingSetup()) << "the recall ended before the window could be seen";
        EXPECT_GT(ticks, ticksAtStart) << "the main thread did not run the window's timer";
        EXPECT_NE(window().unitVeilHeading().find("Recalling"), std::string::npos) << window().unitVeilHeading();
        const Screen during = grab("recalling-" + size);
        EXPECT_TRUE(veilDrawn(during, true));
        EXPECT_NE(title().find("Opening"), std::string::npos) << title();
        // The window answers: a tab button switches the tab; the controls under the veil do nothing.
        click(*window().tabButton(1));
        EXPECT_EQ(window().getCurrentTabID(), 1);
        click(*window().peripheralViewController()->mainOutputMuteButton);
        settle(100ms);
        EXPECT_EQ(unitValue("output main", "mute"), 0);
        const auto save = fileItem("Save");
        ASSERT_TRUE(save);
        EXPECT_FALSE(save->enabled);
        // It ends: the setup is open, the veil gone.
        EXPECT_TRUE(pumpUntil([&] { return !window().isRecallingSetup(); }, 20s));
        EXPECT_TRUE(pumpUntil([&] { return current() && current()->fileURL() == other; }, 10s));
        EXPECT_EQ(window().unitVeilHeading(), "");
        EXPECT_EQ(title(), (smallest ? "Studio" : "Live") + std::string(" \u2014 consolia"));
    });
}

// The unit's routes line of its state: the source (0-5) of each of its four output pairs.
std::string unitRoutes(const std::string& state) {
    std::istringstream lines(state);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("routes ", 0) == 0) return line.substr(7);
    return "";
}

using ovtest::gridChecks;

// A click on Output Routing's reset while the unit's server is slow to set the first route: the
// window keeps drawing and answering meanwhile (a timer of the window's ticks, a second click in
// the grid checks its cell at once, the unit still routes as before), and the unit then takes both
// in order; the grid shows what it routes.
TEST_F(UnitWindowed, TheWindowAnswersWhileTheUnitTakesARoutingReset) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    const std::vector<std::string> factory{"1001", "0100", "0010", "0000", "0000", "0000"};
    atBothSizes([&](const std::string& size) {
        auto tab = showTab<OVOutputRoutingTabViewController>(5);
        ASSERT_TRUE(tab && !tab->rows().empty());
        auto row = std::dynamic_pointer_cast<OVOutputRoutingTabRowViewController>(tab->rows().at(0));
        ASSERT_TRUE(row && !row->deviceColumns().empty());
        auto grid = row->deviceColumns()[0]->grid;
        // Rows: software pairs 1-4, mixers 1-2; columns: the unit's output pairs.
        auto clickCell = [&](unsigned r, unsigned c) {
            ktest::EventScript ev(win());
            ev.click(grid->convertPointToView(Point{44.0 * c + 22, 20.0 * (grid->rowCount() - 1 - r) + 10}, nullptr));
        };
        ASSERT_EQ(unitRoutes(sim({"state"})), "0 1 2 0");
        ASSERT_EQ(gridChecks(*grid), factory);
        // Mixer 1 to output pair 2.
        clickCell(4, 1);
        ASSERT_TRUE(pumpUntil([&] { return unitRoutes(sim({"state"})) == "0 4 2 0"; }, 20s)) << sim({"state"});
        ASSERT_TRUE(pumpUntil([&] { return gridChecks(*grid)[4] == "0100"; }));

        // The unit takes 700 ms over the reset's first route (within the client link's second).
        sim({"delay", "83", "700", "1"});
        int ticks = 0;
        kit::Timer ticker = kit::Timer::repeating(0.02, [&] { ++ticks; });
        auto& reset = *row->anchorDevice()->resetButton;
        ASSERT_TRUE(shownWhole(reset));
        ASSERT_TRUE(reset.isEnabled());
        click(reset);
        const int ticksAtClick = ticks;
        EXPECT_TRUE(pumpUntil([&] { return ticks >= ticksAtClick + 3; }, 10s)) << "the window's timer did not run";
        EXPECT_EQ(unitRoutes(sim({"state"})), "0 4 2 0") << "the window's timer ran only after the reset";
        // A second click meanwhile: mixer 2 to the phones, checked at once and drawn so.
        clickCell(5, 3);
        EXPECT_TRUE(grid->cellAtDisplayRow(5, 3)->isOn());
        settle(100ms);
        EXPECT_EQ(unitRoutes(sim({"state"})), "0 4 2 0") << "the click was handled only after the reset";
        const Screen waiting = grab("routing-reset-waiting-" + size);
        // The checked cell's dark grey, beside its white mark; an unchecked cell is pale.
        const Point checkedCell = grid->convertPointToView(Point{44.0 * 3 + 6, 20.0 * 0 + 10}, nullptr);
        const Point paleCell = grid->convertPointToView(Point{44.0 * 2 + 6, 20.0 * 0 + 10}, nullptr);
        EXPECT_LT(brightness(at(waiting, checkedCell)), 170);
        EXPECT_GT(brightness(at(waiting, paleCell)), 200);

        // The unit took the reset, then the click.
        EXPECT_TRUE(pumpUntil([&] { return unitRoutes(sim({"state"})) == "0 1 2 5"; }, 20s)) << sim({"state"});
        const std::vector<std::string> after{"1000", "0100", "0010", "0000", "0000", "0001"};
        EXPECT_TRUE(pumpUntil([&] { return gridChecks(*grid) == after; })) << gridChecks(*grid)[0] << " " << gridChecks(*grid)[5];
        ticker.invalidate();
        (void)grab("routing-reset-done-" + size);
        // Software pair 1 to the phones again, for the next round.
        clickCell(0, 3);
        ASSERT_TRUE(pumpUntil([&] { return unitRoutes(sim({"state"})) == "0 1 2 0"; }, 20s)) << sim({"state"});
        ASSERT_TRUE(pumpUntil([&] { return gridChecks(*grid) == factory; }));
    });
}

}  // namespace
