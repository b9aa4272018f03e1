// The panel's dialogs and windows as a person's habits expect them, under a display server: Save
// As over an existing setup offers to save, not to open; the Preferences window closes with Escape
// and Ctrl+W; the Support alert gives the address whole, on a line of its own.
#include <gtest/gtest.h>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/ViewTesting.h"

#include <filesystem>
#include <fstream>

#include "App/shell/OVApplicationShell.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/graphics/ImageCanvas.h"
#include "platform/appshell/Application.h"
#include "platform/system/tests/EnvGuard.h"
#include "platform/testkit/AlertDialogScript.h"
#include "platform/testkit/FileDialogScript.h"
#include "platform/testkit/MenuBarTesting.h"

namespace {

class HabitsWindowed : public ConsoliaLaunchedAppTest {
protected:
    HabitsWindowed() : ConsoliaLaunchedAppTest({.filePanel = true, .alerts = true}) {}

    // Keeps a part of the screen (y-up screen rectangle) under the build folder, to look at.
    static void keep(const kit::Image& shot, const kit::Rect& r, const std::string& name) {
        const char* dir = std::getenv("ZARN_BUILD_DIR");
        if (!dir || !shot) return;
        kit::ImageCanvas canvas(std::max(1, int(r.width())), std::max(1, int(r.height())));
        canvas.draw([&](kit::GraphicsContext& gc) { gc.drawImageAt(shot, kit::Point{-r.minX(), -r.minY()}); });
        fs::create_directories(fs::path(dir) / "screenshots");
        (void)canvas.image().writePng((fs::path(dir) / "screenshots" / name).string());
    }
};

// The name typed in Save As is an existing setup (with its suffix or without): the dialog's
// button says Save, and pressing it saves over that setup after asking; a new name says Save too.
TEST_F(HabitsWindowed, SaveAsOverAnExistingSetupSaysSave) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    const std::string live = m_Root.at("Live.zsetup");
    const std::string settings = unit()->valueForKey("preferenceFileName").stringValue();
    {
        ktest::FileDialogScript dialogs;
        dialogs.choose(live);
        choose("File", "Save As...");
        ASSERT_TRUE(pumpUntil([&] { return current() && current()->fileURL() == live; }, 15s));
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(fs::path(live) / settings); }, 15s));
    }
    fs::remove(fs::path(live) / settings);
    struct Case {
        const char* typed;
        std::string saved;
    };
    for (const Case& c : {Case{"Live.zsetup", live}, Case{"Live", live}, Case{"Other", m_Root.at("Other.zsetup")}}) {
        SCOPED_TRACE(c.typed);
        ktest::FileDialogScript dialogs;
        dialogs.setBeforePress([&] { keep(ktest::grabScreen(), kit::Window::screenFrame(), std::string("save-as-") + c.typed + ".png"); });
        dialogs.typeAndPress(c.typed);
        choose("File", "Save As...");
        ASSERT_TRUE(pumpUntil([&] { return !dialogs.pressedButtonTitles().empty(); }, 15s));
        EXPECT_EQ(dialogs.pressedButtonTitles(), std::vector<std::string>{"Save"});
        // The press saved there (the unit's file written again), it did not enter the folder.
        EXPECT_TRUE(pumpUntil([&] { return current() && current()->fileURL() == c.saved; }, 15s)) << (current() ? current()->fileURL() : "none");
        EXPECT_TRUE(pumpUntil([&] { return fs::exists(fs::path(c.saved) / settings); }, 15s));
    }
}

// Preferences opened from its menu item closes with Escape, and again with Ctrl+W, typed through
// the display server; other keys leave it open.
TEST_F(HabitsWindowed, PreferencesCloseWithEscapeAndCtrlW) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    auto prefs = shell->delegate().preferencesWindow();
    struct Case {
        const char* key;
        uint64_t modifiers;
        const char* name;
    };
    for (const Case& c : {Case{"\x1b", 0, "Escape"}, Case{"w", kit::CommandKeyMask, "Ctrl+W"}}) {
        SCOPED_TRACE(c.name);
        choose("consolia", "Preferences...");
        ASSERT_TRUE(pumpUntil([&] { return prefs->isVisible() && prefs->isKeyWindow(); }));
        ktest::typeKeyThroughSystem(*prefs, "w", 0);
        ktest::typeKeyThroughSystem(*prefs, "x", kit::CommandKeyMask);
        pumpUntil([] { return false; }, 200ms);
        EXPECT_TRUE(prefs->isVisible()) << "another key closed it";
        ktest::typeKeyThroughSystem(*prefs, c.key, c.modifiers);
        EXPECT_TRUE(pumpUntil([&] { return !prefs->isVisible(); }, 5s));
        EXPECT_TRUE(win().isVisible());
        // What a window manager does next: the panel's window takes the keys again.
        win().makeKeyAndOrderFront();
        ASSERT_TRUE(pumpUntil([&] { return win().isKeyWindow(); }));
    }
}

// Help > consolia Support without a browser: the alert gives the address on a line of its own,
// whole, with nothing after it.
TEST_F(HabitsWindowed, TheSupportAlertGivesTheAddressWhole) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    zarn::testing::EnvGuard env;
    const std::string bin = m_Root.at("bin");
    fs::create_directories(bin);
    env.set("PATH", bin);  // no desktop handler for web addresses
    ktest::AlertDialogScript script;
    script.click("OK");
    script.setWhileShown([&](const ktest::AlertDialogScript::Shown& box) {
        pumpUntil([] { return false; }, 500ms);  // drawn on the screen
        keep(ktest::grabScreen(), box.screenRect, "support-alert.png");
    });
    choose("Help", "consolia Support");
    ASSERT_TRUE(pumpUntil([&] { return !script.shown().empty() && !script.shown()[0].clicked.empty(); }, 15s));
    const auto& box = script.shown()[0];
    EXPECT_EQ(box.text, "The support page could not be opened.");
    ASSERT_FALSE(box.informativeLines.empty());
    EXPECT_EQ(box.informativeLines.back(), OVApplicationDelegate::kSupportPageURL) << box.informativeText;
    for (const std::string& line : box.informativeLines)
        if (line.find("zarn") != std::string::npos) {
            EXPECT_EQ(line, OVApplicationDelegate::kSupportPageURL) << "the address is broken or has company";
        }
}

}  // namespace
