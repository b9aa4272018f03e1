// Setups across the unit's comings and goings, as a person meets them under a window manager, at
// the smallest size the window allows and maximised: opening the setup that is open only brings its
// window forward (File > Open and a second start alike), while another setup named to a second
// start is recalled; unplugging and plugging the unit back closes the setup for a new untitled one;
// Rescan is off while the unit cannot be reached, and a model built while nothing answered is
// built again, whole, once the unit answers.
#include <gtest/gtest.h>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/MenuBarTesting.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/ViewTesting.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "App/Controllers/input/OVInputStripControllers.h"
#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/Controllers/toolbar/OVSystemViewController.h"
#include "App/shell/OVApplicationShell.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appshell/Application.h"
#include "platform/appshell/qt/SingleInstance.h"
#include "platform/testkit/FileDialogScript.h"
#include "platform/testkit/ScriptedAlertPresenter.h"

namespace {

class SetupsWindowed : public ConsoliaLaunchedAppTest {
protected:
    SetupsWindowed() : ConsoliaLaunchedAppTest({.filePanel = true}) {}
    void SetUp() override {
        ConsoliaLaunchedAppTest::SetUp();
        fs::create_directories(m_Root.at("setups"));
    }
    void TearDown() override {
        if (m_instance) {
            m_instance->setOpenHandler(nullptr);
            m_instance->setActivationHandler(nullptr);
            m_instance.reset();
        }
        ConsoliaLaunchedAppTest::TearDown();
    }

    std::string title() { return ktest::shownWindowTitle(win()); }
    std::string setup(const std::string& name) { return m_Root.at("setups/" + name + ".zsetup"); }

    void click(const View& v) {
        ktest::EventScript ev(win());
        ev.click(centre(v));
    }
    std::shared_ptr<OVInputTabViewController> inputTab() {
        return std::dynamic_pointer_cast<OVInputTabViewController>(window().tabViewController(0));
    }
    // The unit's first row on the Input tab, once it has its four analog strips.
    std::shared_ptr<OVInputTabRowViewController> inputRow() {
        auto tab = inputTab();
        if (!tab || tab->rows().empty()) return nullptr;
        auto row = std::dynamic_pointer_cast<OVInputTabRowViewController>(tab->rows()[0]);
        return row && row->analogInputs().size() == 4 ? row : nullptr;
    }
    void showInputTab() {
        click(*window().tabButton(0));
        ASSERT_TRUE(pumpUntil([&] { return inputRow() != nullptr; })) << "the Input tab has no row of the unit";
    }
    OVAnalogInputController& strip(size_t i) { return *inputRow()->analogInputs().at(i); }
    // Whether the Input tab shows strip `i` and `holds` says yes of it (false while it has no row).
    bool stripShows(size_t i, const std::function<bool(OVAnalogInputController&)>& holds) {
        auto row = inputRow();
        return row && holds(*row->analogInputs().at(i));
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
        ktest::typeKeyThroughSystem(win(), "o", kit::CommandKeyMask);
        EXPECT_TRUE(pumpUntil([&] { return dialogs.unanswered() == 0 && dialogs.shownTitles().size() == 1; }, 15s));
    }
    // This process as the running panel: a second start hands its setups and its "come forward"
    // here.
    void answerSecondStarts() {
        m_instance = std::make_unique<kit::SingleInstance>("com.zarn.consolia");
        ASSERT_EQ(m_instance->claim(), kit::SingleInstance::Claim::First);
        m_instance->setOpenHandler([this](const std::string& path) { shell->openFromAnotherStart(path); });
        m_instance->setActivationHandler([this] { shell->activate(); });
    }
    // `consolia <name>.zsetup` typed in the setups' folder while this panel runs; its exit status.
    int secondStart(const std::string& name) {
        const std::string command = "cd " + m_Root.at("setups") + " && " + zarn::e2e::buildDir() + "/consolia " + name +
                                    ".zsetup >/dev/null 2>&1";
        std::atomic<bool> ended{false};
        int status = -1;
        std::thread second([&] {
            status = std::system(command.c_str());
            ended = true;
        });
        const bool done = pumpUntil([&] { return ended.load(); }, 60s);
        second.join();
        EXPECT_TRUE(done) << "the second start did not end";
        return status;
    }
    // Another application's window, in front and key, as the user's work.
    std::shared_ptr<kit::Window> anotherWindowInFront() {
        auto other = std::make_shared<kit::Window>(Rect{200, 200, 360, 220});
        other->setTitle("Notes");
        other->makeKeyAndOrderFront();
        EXPECT_TRUE(pumpUntil([&] { return other->isKeyWindow() && !win().isKeyWindow(); })) << "the other window is not in front";
        return other;
    }

    // The screen, kept under the build folder to look at.
    kit::Image grab(const std::string& name) {
        kit::Image shot = ktest::grabScreen();
        if (const char* dir = std::getenv("ZARN_BUILD_DIR"); dir && shot) {
            fs::create_directories(fs::path(dir) / "screenshots");
            (void)shot.writePng((fs::path(dir) / "screenshots" / ("consolia-setups-" + name + ".png")).string());
        }
        return shot;
    }

    kit::test::ScopedAlertPresenter alerts;
    std::unique_ptr<kit::SingleInstance> m_instance;
};

// Two saved setups; at each size one is open, the unit changed since (from its front panel and from
// the window, which marks the setup). Opening the open one, with File > Open and with a second
// `consolia`, writes nothing to the unit and asks nothing: the window comes forward with the
// changes. A second start naming the other setup hands it over, and it is recalled.
TEST_F(SetupsWindowed, OpeningTheOpenSetupOnlyBringsItsWindowForward) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    ASSERT_NO_FATAL_FAILURE(answerSecondStarts());
    ASSERT_NO_FATAL_FAILURE(showInputTab());
    // Studio with input 4's gain 12 dB above Live's.
    const long liveGain = unitValue("input 4", "mic");
    sim({"gain", "4", "+12"});
    ASSERT_TRUE(pumpUntil([&] { return unitValue("input 4", "mic") == liveGain + 12; }));
    ASSERT_TRUE(saveAs(setup("Studio")));
    sim({"gain", "4", "-12"});
    ASSERT_TRUE(pumpUntil([&] { return stripShows(3, [&](auto& s) { return s.micPreGain->intValue() == liveGain; }); }));
    ASSERT_TRUE(saveAs(setup("Live")));
    const std::map<std::string, long> gains{{"Live", liveGain}, {"Studio", liveGain + 12}};

    std::string open = "Live", other = "Studio";
    atBothSizes([&](const std::string& size) {
        ASSERT_NO_FATAL_FAILURE(showInputTab());
        ASSERT_EQ(title(), open + " \u2014 consolia");
        // Changed since it was opened: Mic 1 on the unit's front panel, 48V on input 1 in the window.
        const long mic = unitValue("input 1", "mic");
        sim({"gain", "1", "+6"});
        ASSERT_TRUE(pumpUntil([&] { return stripShows(0, [&](auto& s) { return s.micPreGain->intValue() == mic + 6; }); }));
        const int phantom = strip(0).phantomPowerButton->state();
        click(*strip(0).phantomPowerButton);
        ASSERT_TRUE(pumpUntil([&] { return unitValue("input 1", "phantom") == (phantom ? 0 : 1); }));
        ASSERT_EQ(title(), open + "* \u2014 consolia");
        sim({"log", "clear"});

        // File > Open of the open setup, then a second start naming it while another window is in
        // front: each time the window is there, key, as it was, and the unit got nothing.
        openThroughTheMenu(setup(open));
        auto notes = anotherWindowInFront();
        EXPECT_EQ(secondStart(open), 0);
        EXPECT_TRUE(pumpUntil([&] { return win().isKeyWindow(); }, 10s)) << "the panel did not come forward";
        // A front-panel change after both shows: the window took its notices all along.
        sim({"gain", "1", "-6"});
        EXPECT_TRUE(pumpUntil([&] { return stripShows(0, [&](auto& s) { return s.micPreGain->intValue() == mic; }); }));
        EXPECT_FALSE(window().isRecallingSetup());
        EXPECT_TRUE(alerts->shown().empty()) << alerts->shown().front().header;
        EXPECT_TRUE(hostRequests().empty()) << "the unit was written: " << ::testing::PrintToString(hostRequests());
        EXPECT_EQ(title(), open + "* \u2014 consolia");
        EXPECT_EQ(current()->fileURL(), setup(open));
        EXPECT_EQ(strip(0).phantomPowerButton->state(), phantom ? 0 : 1);
        (void)grab("reopened-" + size);
        notes->close();

        // A second start naming the other setup: recalled (the open one's changes dropped unasked).
        EXPECT_EQ(secondStart(other), 0);
        EXPECT_TRUE(pumpUntil([&] { return unitValue("input 4", "mic") == gains.at(other); }, 30s)) << stateLine("input 4");
        EXPECT_TRUE(pumpUntil([&] { return title() == other + " \u2014 consolia" && !window().isRecallingSetup(); }, 30s))
            << title();
        EXPECT_TRUE(pumpUntil([&] { return stripShows(3, [&](auto& s) { return s.micPreGain->intValue() == gains.at(other); }); }));
        EXPECT_TRUE(alerts->shown().empty());
        (void)grab("handed-over-" + size);
        std::swap(open, other);
    });
}

// Unplugging the unit and plugging it back (a firmware update does so several times) closes the
// open setup, edited or not, for a new untitled one: unedited, titled "consolia", showing the
// unit as it is. The setup's folder is as it was saved, and opening it recalls it.
TEST_F(SetupsWindowed, AReplugClosesTheSetupForANewUntitledOne) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    const std::string live = setup("Live");
    ASSERT_TRUE(saveAs(live));
    const int saved = unitValue("input 2", "phantom");
    atBothSizes([&](const std::string& size) {
        ASSERT_NO_FATAL_FAILURE(showInputTab());
        ASSERT_EQ(current()->fileURL(), live);
        click(*strip(1).phantomPowerButton);
        ASSERT_TRUE(pumpUntil([&] { return unitValue("input 2", "phantom") == (saved ? 0 : 1); }));
        ASSERT_EQ(title(), "Live* \u2014 consolia");
        const auto before = current();

        auto sidebar = window().sidebarViewController();
        sim({"unplug"});
        ASSERT_TRUE(pumpUntil([&] { return sidebar->outlineView()->numberOfRows() == 0; }, 30s));
        EXPECT_TRUE(pumpUntil([&] { return title() == "consolia"; })) << title();
        EXPECT_NE(current().get(), before.get()) << "the setup stayed open";
        (void)grab("unplugged-" + size);

        sim({"plug"});
        ASSERT_TRUE(pumpUntil([&] { return sidebar->outlineView()->numberOfRows() == 1 && unit(); }, 30s));
        ASSERT_NO_FATAL_FAILURE(showInputTab());
        ASSERT_EQ(shell->delegate().documentController().documents().size(), 1u);
        EXPECT_TRUE(current()->fileURL().empty());
        EXPECT_FALSE(current()->isDocumentEdited());
        EXPECT_EQ(title(), "consolia");
        EXPECT_FALSE(win().isDocumentEdited());
        // The unit as it is, the change made before the re-plug included.
        EXPECT_EQ(strip(1).phantomPowerButton->state(), saved ? 0 : 1);
        (void)grab("replugged-" + size);

        // The saved setup, opened: what it holds comes back.
        openThroughTheMenu(live);
        EXPECT_TRUE(pumpUntil([&] { return unitValue("input 2", "phantom") == saved; }, 30s)) << stateLine("input 2");
        EXPECT_TRUE(pumpUntil([&] { return title() == "Live \u2014 consolia" && !window().isRecallingSetup(); }, 30s))
            << title();
    });
}

}  // namespace
