// The control panel as a person meets it under a display server: the application object with its
// menu bar on the main window, the menus opened with the pointer, key equivalents typed through the
// window system, setups saved and opened through the real file dialog, the about box on the
// screen, and the three ways out (Quit, the window's close box, SIGTERM) each ending the panel
// through its terminate, which turns identify off on the unit.
#include <gtest/gtest.h>

// The probe first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/PixelProbe.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "App/shell/OVAboutBox.h"
#include "App/shell/OVApplicationShell.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/views/Event.h"
#include "platform/appshell/Application.h"
#include "platform/appshell/FilePanel.h"
#include "platform/appshell/qt/QtFilePanel.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/MainThread.h"
#include "platform/testkit/FileDialogScript.h"
#include "platform/testkit/MenuBarTesting.h"
#include "platform/testkit/ViewTesting.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace kit = zarn::kit;
namespace ktest = zarn::kit::test;

namespace {

class MenusWindowed : public ConsoliaAppTest {
protected:
    void SetUp() override {
        ConsoliaAppTest::SetUp();
        kit::FilePanelPresenter::setShared(kit::qt::makeFilePanelPresenter());
    }
    void TearDown() override {
        if (app && !app->isTerminating()) app->terminate();
        app.reset();
        shell.reset();
        kit::FilePanelPresenter::setShared(nullptr);
        kit::MainThread::restartForTesting();
        ConsoliaAppTest::TearDown();
    }

    // What the program's main does: the application with the panel's delegate, launched.
    void launchApplication() {
        app = std::make_unique<kit::Application>();
        shell = std::make_shared<OVApplicationShell>();
        app->setDelegate(shell);
        app->finishLaunching();
        constexpr auto kLimit = 60s;
        auto& documents = shell->delegate().documentController();
        ASSERT_TRUE(pumpUntil([&] {
            return !documents.documents().empty() && window().isWindowLoaded() && window().window()->isVisible();
        }, kLimit));
        ASSERT_TRUE(pumpUntil([&] { return unit() && window().getCurrentTabID() >= 0; }, kLimit));
        auto settled = documents.currentDocument();
        for (int i = 0; i < 10; ++i) {
            pumpUntil([] { return false; }, 50ms);
            if (documents.currentDocument() != settled) {
                settled = documents.currentDocument();
                i = 0;
            }
        }
        window().window()->makeKeyAndOrderFront();
        ASSERT_TRUE(pumpUntil([&] { return window().window()->isKeyWindow(); }));
    }

    kit::Window& mainWindow() { return *window().window(); }
    std::shared_ptr<OVDocument> current() { return shell->delegate().documentController().currentDocument(); }
    std::vector<std::string> requests(int bRequest) { return zarn::e2e::unitHostWrites(sim({"log"}), bRequest); }

    // Lights the unit's identify, then runs `quit`: the panel ends and identify is written off.
    void expectQuitTurnsIdentifyOff(const std::function<void()>& quit) {
        unit()->setValue("identify", 1);
        ASSERT_TRUE(pumpUntil([&] { return !requests(38).empty(); }, 10s));
        sim({"log", "clear"});
        quit();
        ASSERT_TRUE(pumpUntil([&] { return app->isTerminating(); }, 10s));
        const auto writes = requests(38);
        ASSERT_FALSE(writes.empty());
        EXPECT_NE(writes.back().find(" 00"), std::string::npos) << writes.back();
    }

    // The items of the bar's menu `title`, opened with the pointer, then closed.
    std::vector<ktest::ShownMenuItem> menuItems(const std::string& title) {
        if (!ktest::openMenuBarMenu(mainWindow(), title)) return {};
        auto items = ktest::shownMenuItems();
        ktest::closeShownMenu();
        return items;
    }

    std::unique_ptr<kit::Application> app;
    std::shared_ptr<OVApplicationShell> shell;
};

std::map<std::string, std::string> shortcuts(const std::vector<ktest::ShownMenuItem>& items) {
    std::map<std::string, std::string> out;
    for (const auto& i : items) out[i.title] = i.shortcut;
    return out;
}

TEST_F(MenusWindowed, MenusKeysAndFileDialogsWork) {
    {
        // The fonts the Parts name and the machine lacks fall back without a word.
        kit::LogCapture log(true);
        ASSERT_NO_FATAL_FAILURE(launchApplication());
        EXPECT_FALSE(log.contains("font")) << "a line about fonts at start";
        EXPECT_FALSE(log.contains("ERROR THIS ARRAY")) << "the unit's picture is found without ambiguity";
    }
    EXPECT_EQ(ktest::menuBarTitles(mainWindow()), (std::vector<std::string>{"consolia", "File", "Window", "Help"}));

    // The application menu's standard items; File's four; no two items anywhere share a key.
    auto appItems = shortcuts(menuItems("consolia"));
    EXPECT_EQ(appItems, (std::map<std::string, std::string>{
                            {"About consolia", ""}, {"Preferences...", "Ctrl+,"}, {"Quit consolia", "Ctrl+Q"}}));
    auto fileItems = shortcuts(menuItems("File"));
    EXPECT_EQ(fileItems, (std::map<std::string, std::string>{{"Open...", "Ctrl+O"},
                                                             {"Save", "Ctrl+S"},
                                                             {"Save As...", "Ctrl+Shift+S"},
                                                             {"Rescan", ""}}));
    // The item that reopens the main window after its document closed takes Ctrl+Shift+O.
    auto& windowMenu = *shell->delegate().windowMenu();
    shell->delegate().createOpenBrevantMenu();
    auto windowItems = menuItems("Window");
    windowMenu.removeItemAtIndex(windowMenu.numberOfItems() - 1);
    EXPECT_EQ(shortcuts(windowItems)["consolia"], "Ctrl+Shift+O");
    EXPECT_EQ(shortcuts(windowItems)["Input"], "Ctrl+1");
    std::set<std::string> seen;
    for (const auto* group : {&appItems, &fileItems}) {
        for (const auto& [title, key] : *group) {
            if (!key.empty()) {
                EXPECT_TRUE(seen.insert(key).second) << key;
            }
        }
    }
    for (const auto& i : windowItems) {
        if (!i.shortcut.empty()) {
            EXPECT_TRUE(seen.insert(i.shortcut).second) << i.title << " " << i.shortcut;
        }
    }

    // The unit's row in the sidebar carries its picture.
    auto nodes = window().sidebarViewController()->deviceNodes();
    ASSERT_FALSE(nodes.empty());
    EXPECT_TRUE(bool(nodes.front()->deviceIcon()));

    // Save As with its keys: the real dialog, answered with a new package's path; the unit's
    // server writes its settings file into it.
    ktest::FileDialogScript dialogs;
    const std::string a = m_Root.at("first.zsetup"), b = m_Root.at("second.zsetup");
    dialogs.choose(a);
    ktest::typeKeyThroughSystem(mainWindow(), "s", kit::CommandKeyMask | kit::ShiftKeyMask);
    ASSERT_TRUE(pumpUntil([&] { return current() && current()->fileURL() == a; }, 15s));
    EXPECT_EQ(dialogs.shownTitles(), std::vector<std::string>{"Save As"});
    const std::string settings = unit()->valueForKey("preferenceFileName").stringValue();
    ASSERT_FALSE(settings.empty());
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(fs::path(a) / settings); }, 15s)) << a;

    // Save (Ctrl+S) of a setup with a file asks nothing.
    ktest::typeKeyThroughSystem(mainWindow(), "s", kit::CommandKeyMask);
    EXPECT_EQ(dialogs.shownTitles().size(), 1u);
    EXPECT_FALSE(current()->isDocumentEdited());

    // Save As... and Open... chosen from the File menu with the pointer.
    dialogs.choose(b);
    ASSERT_TRUE(ktest::openMenuBarMenu(mainWindow(), "File"));
    ASSERT_TRUE(ktest::clickShownMenuItem("Save As..."));
    ASSERT_TRUE(pumpUntil([&] { return current() && current()->fileURL() == b; }, 15s));
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(fs::path(b) / settings); }, 15s));
    dialogs.choose(a);
    ASSERT_TRUE(ktest::openMenuBarMenu(mainWindow(), "File"));
    ASSERT_TRUE(ktest::clickShownMenuItem("Open..."));
    ASSERT_TRUE(pumpUntil([&] { return current() && current()->fileURL() == a; }, 30s));
    EXPECT_EQ(dialogs.shownTitles().size(), 3u);
    EXPECT_EQ(dialogs.unanswered(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return window().window()->isVisible() && unit(); }, 30s));

    // The about box from its menu item: each line of the unit's versions on a line of its own.
    ASSERT_TRUE(ktest::openMenuBarMenu(mainWindow(), "consolia"));
    ASSERT_TRUE(ktest::clickShownMenuItem("About consolia"));
    auto& about = shell->delegate().aboutBox();
    ASSERT_TRUE(pumpUntil([&] { return about.panel()->isVisible(); }));
    const auto& lines = about.infoLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines.front().heading);
    EXPECT_EQ(lines.front().text, "Tesmor | Tetrel");
    const kit::Rect info = about.infoView()->convertRectToView(about.infoView()->bounds(), nullptr);
    const kit::Rect panel = about.panel()->frame();
    kit::Image shot;
    auto textRows = [&](const kit::Image& image) {
        // Rows of the information's first 120 points with dark (text) pixels, counted as runs.
        const ktest::PixelProbe screen(image, false);
        int runs = 0;
        bool inRun = false;
        for (double y = std::max(info.minY(), info.maxY() - 120) + 0.5; y < info.maxY(); y += 1) {
            bool dark = false;
            for (double x = info.minX() + 4.5; x < info.maxX() - 20 && !dark; x += 1)
                dark = screen.at(panel.minX() + x, panel.minY() + y).r < 110;
            if (dark && !inRun) ++runs;
            inRun = dark;
        }
        return runs;
    };
    EXPECT_TRUE(pumpUntil([&] {
        shot = ktest::grabScreen();
        return shot && textRows(shot) >= 3;
    }, 5s)) << "lines seen: " << (shot ? textRows(shot) : -1);
    if (const char* dir = std::getenv("ZARN_BUILD_DIR"); dir && shot) {
        fs::create_directories(fs::path(dir) / "screenshots");
        (void)shot.writePng((fs::path(dir) / "screenshots" / "consolia-about.png").string());
    }
    about.hidePanel();

    // Quit with its key: the terminate path, identify written off.
    mainWindow().makeKeyAndOrderFront();
    expectQuitTurnsIdentifyOff([&] { ktest::typeKeyThroughSystem(mainWindow(), "q", kit::CommandKeyMask); });
}

// A firmware update replugs the unit several times: each rebuild of the panel leaves the window the
// user works in (the updater's) in front and active.
TEST_F(MenusWindowed, AReplugDoesNotRaiseThePanelOverAnotherWindow) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    auto updater = std::make_shared<kit::Window>(kit::Rect{300, 300, 320, 200});
    updater->setTitle("Tetrel Firmware Updater");
    updater->makeKeyAndOrderFront();
    ASSERT_TRUE(pumpUntil([&] { return updater->isKeyWindow(); }));
    auto sidebar = window().sidebarViewController();
    const auto before = current();
    sim({"unplug"});
    ASSERT_TRUE(pumpUntil([&] { return sidebar->outlineView()->numberOfRows() == 0; }, 30s));
    sim({"plug"});
    ASSERT_TRUE(pumpUntil([&] { return sidebar->outlineView()->numberOfRows() == 1 && unit(); }, 30s));
    pumpUntil([] { return false; }, 500ms);
    EXPECT_NE(current(), before) << "the unit's return rebuilt the window with a new setup";
    EXPECT_TRUE(mainWindow().isVisible());
    EXPECT_TRUE(updater->isKeyWindow());
    EXPECT_FALSE(mainWindow().isKeyWindow());
    updater->close();
}

TEST_F(MenusWindowed, ClosingTheMainWindowQuits) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    expectQuitTurnsIdentifyOff([&] { ktest::closeThroughSystem(mainWindow()); });
    EXPECT_FALSE(mainWindow().isVisible());
}

TEST_F(MenusWindowed, SigtermQuits) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    app->installSignalHandlers();
    expectQuitTurnsIdentifyOff([] { ::kill(::getpid(), SIGTERM); });
}

}  // namespace
