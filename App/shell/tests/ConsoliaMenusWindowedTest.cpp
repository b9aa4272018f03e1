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

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "App/Controllers/toolbar/OVPeripheralViewController.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/shell/OVAboutBox.h"
#include "App/shell/OVApplicationShell.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/views/Event.h"
#include "platform/appshell/Application.h"
#include "platform/appshell/qt/SingleInstance.h"
#include "platform/foundation/LogCapture.h"
#include "platform/system/tests/EnvGuard.h"
#include "platform/testkit/FileDialogScript.h"
#include "platform/testkit/MenuBarTesting.h"
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/ScriptedAlertPresenter.h"
#include "platform/testkit/ViewTesting.h"

namespace {

class MenusWindowed : public ConsoliaLaunchedAppTest {
protected:
    MenusWindowed() : ConsoliaLaunchedAppTest({.filePanel = true}) {}

    // Lights the unit's identify, then runs `quit`: the panel ends and identify is written off.
    void expectQuitTurnsIdentifyOff(const std::function<void()>& quit) {
        unit()->setValue("identify", 1);
        ASSERT_TRUE(pumpUntil([&] { return !requests(38).empty(); }, 10s));
        sim({"log", "clear"});
        quit();
        ASSERT_TRUE(pumpUntil([&] { return app->isTerminating(); }, 10s));
        // The write leaves through the model's writer thread, so it may reach the unit just after.
        std::vector<std::string> writes;
        EXPECT_TRUE(pumpUntil([&] {
            writes = requests(38);
            return !writes.empty() && writes.back().find(" 00") != std::string::npos;
        }, 10s)) << (writes.empty() ? "no identify write" : writes.back());
    }

    // The items of the bar's menu `title`, opened with the pointer, then closed.
    std::vector<ktest::ShownMenuItem> menuItems(const std::string& title) {
        if (!ktest::openMenuBarMenu(win(), title)) return {};
        auto items = ktest::shownMenuItems();
        ktest::closeShownMenu();
        return items;
    }

    // Saves the setup as `path` through the real dialog; true once the unit's file is in it.
    bool saveAs(const std::string& path) {
        ktest::FileDialogScript dialogs;
        dialogs.choose(path);
        choose("File", "Save As...");
        const std::string settings = unit()->valueForKey("preferenceFileName").stringValue();
        return pumpUntil([&] { return current() && current()->fileURL() == path; }, 15s) &&
               pumpUntil([&] { return fs::exists(fs::path(path) / settings); }, 15s);
    }
};

std::map<std::string, std::string> shortcuts(const std::vector<ktest::ShownMenuItem>& items) {
    std::map<std::string, std::string> out;
    for (const auto& i : items) out[i.title] = i.shortcut;
    return out;
}

TEST_F(MenusWindowed, MenusKeysAndFileDialogsWork) {
    {
        // The fonts the panel's views ask for and the machine lacks fall back without a word.
        kit::LogCapture log(true);
        ASSERT_NO_FATAL_FAILURE(launchApplication());
        EXPECT_FALSE(log.contains("font")) << "a line about fonts at start";
        EXPECT_FALSE(log.contains("ERROR THIS ARRAY")) << "the unit's picture is found without ambiguity";
    }
    EXPECT_EQ(ktest::menuBarTitles(win()), (std::vector<std::string>{"consolia", "File", "Window", "Help"}));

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
    ktest::typeKeyThroughSystem(win(), "s", kit::CommandKeyMask | kit::ShiftKeyMask);
    ASSERT_TRUE(pumpUntil([&] { return current() && current()->fileURL() == a; }, 15s));
    EXPECT_EQ(dialogs.shownTitles(), std::vector<std::string>{"Save As"});
    const std::string settings = unit()->valueForKey("preferenceFileName").stringValue();
    ASSERT_FALSE(settings.empty());
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(fs::path(a) / settings); }, 15s)) << a;

    // Save (Ctrl+S) of a setup with a file asks nothing.
    ktest::typeKeyThroughSystem(win(), "s", kit::CommandKeyMask);
    EXPECT_EQ(dialogs.shownTitles().size(), 1u);
    EXPECT_FALSE(current()->isDocumentEdited());

    // Save As... and Open... chosen from the File menu with the pointer.
    dialogs.choose(b);
    ASSERT_TRUE(ktest::openMenuBarMenu(win(), "File"));
    ASSERT_TRUE(ktest::clickShownMenuItem("Save As..."));
    ASSERT_TRUE(pumpUntil([&] { return current() && current()->fileURL() == b; }, 15s));
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(fs::path(b) / settings); }, 15s));
    dialogs.choose(a);
    ASSERT_TRUE(ktest::openMenuBarMenu(win(), "File"));
    ASSERT_TRUE(ktest::clickShownMenuItem("Open..."));
    ASSERT_TRUE(pumpUntil([&] { return current() && current()->fileURL() == a; }, 30s));
    EXPECT_EQ(dialogs.shownTitles().size(), 3u);
    EXPECT_EQ(dialogs.unanswered(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return window().window()->isVisible() && unit(); }, 30s));

    // The about box from its menu item: each line of the unit's versions on a line of its own.
    ASSERT_TRUE(ktest::openMenuBarMenu(win(), "consolia"));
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
    win().makeKeyAndOrderFront();
    expectQuitTurnsIdentifyOff([&] { ktest::typeKeyThroughSystem(win(), "q", kit::CommandKeyMask); });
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
    EXPECT_TRUE(win().isVisible());
    EXPECT_TRUE(updater->isKeyWindow());
    EXPECT_FALSE(win().isKeyWindow());
    updater->close();
}

TEST_F(MenusWindowed, ClosingTheMainWindowQuits) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    expectQuitTurnsIdentifyOff([&] { ktest::closeThroughSystem(win()); });
    EXPECT_FALSE(win().isVisible());
}

TEST_F(MenusWindowed, SigtermQuits) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    app->installSignalHandlers();
    expectQuitTurnsIdentifyOff([] { ::kill(::getpid(), SIGTERM); });
}

// A click right after a pop-up choice (whose release the menu took) and right after the Open
// dialog closed is a click of its own: the tab button it lands on shows its tab at once.
TEST_F(MenusWindowed, TheFirstClickAfterAPopUpOrTheOpenDialogIsNotLost) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    ktest::EventScript ev(win());
    auto popup = window().peripheralViewController()->devicePopup;
    ASSERT_TRUE(popup);
    ASSERT_FALSE(popup->itemTitles().empty());
    for (int tab : {1, 0}) {
        SCOPED_TRACE(tab);
        ktest::MenuScript menus;
        menus.clickPath({popup->itemTitles().front()});
        ev.mouseDown(centre(*popup));  // the menu runs until its item is clicked in it
        ASSERT_EQ(menus.shownMenus().size(), 1u) << "the pop-up's menu did not show";
        EXPECT_TRUE(menus.failures().empty()) << menus.failures().front();
        ev.click(centre(*window().tabButton(tab)));
        EXPECT_EQ(window().getCurrentTabID(), tab) << "the first click after the pop-up choice was lost";
    }

    const std::string setup = m_Root.at("Click.zsetup");
    ASSERT_TRUE(saveAs(setup));
    ktest::FileDialogScript dialogs;
    dialogs.doubleClick("Click.zsetup");
    choose("File", "Open...");
    ASSERT_TRUE(pumpUntil([&] { return current() && current()->fileURL() == setup && window().getCurrentTabID() >= 0; }, 30s));
    pumpUntil([] { return false; }, 200ms);
    const long before = window().getCurrentTabID();
    const int other = before == 1 ? 0 : 1;
    ev.click(centre(*window().tabButton(other)));
    EXPECT_EQ(window().getCurrentTabID(), other) << "the first click after the Open dialog was lost";
}

// Setups are documents: the dialogs start in the user's home folder (then where the last choice
// was), a setup folder is chosen as one item with a double click, a folder that is no setup is
// refused in an alert, and the title names the open setup and shows its unsaved changes.
TEST_F(MenusWindowed, SetupsAreChosenAndNamedAsDocuments) {
    const std::string home = m_Root.at("home-of-user");
    fs::create_directories(home);
    zarn::testing::EnvGuard env;
    env.set("HOME", home);
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    EXPECT_EQ(ktest::shownWindowTitle(win()), "consolia");
    {
        ktest::FileDialogScript dialogs;
        dialogs.cancel();
        choose("File", "Open...");
        ASSERT_TRUE(pumpUntil([&] { return dialogs.shownFolders().size() == 1; }));
        EXPECT_EQ(dialogs.shownFolders()[0], home) << "not the program's working folder";
    }
    const std::string studio = home + "/Studio";
    fs::create_directories(studio);
    const std::string live = studio + "/Live.zsetup";
    ASSERT_TRUE(saveAs(live));
    EXPECT_EQ(ktest::shownWindowTitle(win()), "Live \u2014 consolia");
    // A change of the user's marks it; a save clears the mark.
    auto inputs = unit()->channelsForKey("analogInChannels");
    ASSERT_FALSE(inputs.empty());
    inputs.front()->setValue("micGain", 21);
    EXPECT_EQ(ktest::shownWindowTitle(win()), "Live* \u2014 consolia");
    ktest::typeKeyThroughSystem(win(), "s", kit::CommandKeyMask);
    EXPECT_TRUE(pumpUntil([&] { return ktest::shownWindowTitle(win()) == "Live \u2014 consolia"; }));

    // Another setup beside it, then Live again chosen with a double click in the folder the
    // dialog opens in (where the last choice was): the setup opens, not its folder.
    const std::string other = studio + "/Other.zsetup";
    ASSERT_TRUE(saveAs(other));
    ASSERT_EQ(ktest::shownWindowTitle(win()), "Other \u2014 consolia");
    {
        ktest::FileDialogScript dialogs;
        dialogs.doubleClick("Live.zsetup");
        choose("File", "Open...");
        ASSERT_TRUE(pumpUntil([&] { return current() && current()->fileURL() == live; }, 30s));
        EXPECT_EQ(dialogs.shownFolders(), std::vector<std::string>{studio});
        EXPECT_EQ(dialogs.unanswered(), 0u);
    }
    EXPECT_TRUE(pumpUntil([&] { return ktest::shownWindowTitle(win()) == "Live \u2014 consolia"; }));

    // A folder that is no setup (named to the panel as `consolia <folder>` does; the dialog
    // enters such a folder): refused in an alert naming it, the open setup stays.
    kit::test::ScopedAlertPresenter alerts;
    const std::string plain = studio + "/Recordings";
    fs::create_directories(plain);
    shell->delegate().openSetup(plain + "/");
    pumpUntil([&] { return !alerts->shown().empty(); }, 10s);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].header, "The document \"Recordings\" could not be opened.");
    EXPECT_NE(alerts->shown()[0].message.find("is not a consolia setup"), std::string::npos) << alerts->shown()[0].message;
    EXPECT_EQ(current()->fileURL(), live);
}

// A setup whose unit's settings file cannot be applied is refused with an alert naming the file
// and why: the unit keeps what it holds and the open setup stays.
TEST_F(MenusWindowed, ASetupThatCannotBeAppliedIsRefusedAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    const std::string good = m_Root.at("Good.zsetup");
    ASSERT_TRUE(saveAs(good));
    const std::string settings = unit()->valueForKey("preferenceFileName").stringValue();
    auto input = unit()->channelsForKey("analogInChannels").front();
    const int gain = input->valueForKey("micGain").intValue();
    kit::test::ScopedAlertPresenter alerts;
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
    struct Case {
        const char* name;
        std::string content;
        const char* why;
    };
    std::string nested;
    for (int i = 0; i < 200; ++i) nested += "<array>";
    const Case cases[] = {
        {"Noise", "\x13\x88 not a property list \x01\x02", "cannot be read as a property list"},
        {"Nested", head + "<key>x</key>" + nested + "</dict></plist>", "cannot be read as a property list"},
        {"HugeGain", head + "<key>MicGain1</key><integer>18446744073709551615</integer></dict></plist>", "the unit refused it"},
        {"TinyFader", head + "<key>Mixer0_Level1</key><real>-1e300</real></dict></plist>", "the unit refused it"},
        {"OtherModel",
         head + "<key>MicGain1</key><integer>" + std::to_string(gain == 40 ? 41 : 40) +
             "</integer><key>Tesmor | Binor_77</key><dict><key>TIME</key><string>x</string></dict></dict></plist>",
         "the unit refused it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pkg = m_Root.at(std::string(c.name) + ".zsetup");
        fs::create_directories(pkg);
        std::ofstream(fs::path(pkg) / settings, std::ios::binary) << c.content;
        sim({"log", "clear"});
        const size_t shown = alerts->shown().size();
        ktest::FileDialogScript dialogs;
        dialogs.choose(pkg);
        choose("File", "Open...");
        ASSERT_TRUE(pumpUntil([&] { return alerts->shown().size() > shown; }, 30s));
        const auto alert = alerts->shown().back();
        EXPECT_EQ(alert.header, "The document \"" + std::string(c.name) + ".zsetup\" could not be opened.");
        EXPECT_NE(alert.message.find("\"" + settings + "\""), std::string::npos) << alert.message;
        EXPECT_NE(alert.message.find(c.why), std::string::npos) << alert.message;
        EXPECT_EQ(current()->fileURL(), good);
        EXPECT_EQ(ktest::shownWindowTitle(win()), "Good \u2014 consolia");
        EXPECT_EQ(window().systemViewController()->clockStatus->stringValue(), "Ready");
        EXPECT_TRUE(hostRequests().empty()) << "something reached the unit";
        EXPECT_EQ(input->valueForKey("micGain").intValue(), gain);
    }
}

// Minimised, the window comes back with a second start of the panel; Window > Minimize and Zoom
// do what they say.
TEST_F(MenusWindowed, MinimizeZoomAndASecondStartBringTheWindowBack) {
    kit::SingleInstance instance("com.zarn.consolia");
    ASSERT_EQ(instance.claim(), kit::SingleInstance::Claim::First);
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    instance.setActivationHandler([this] { shell->activate(); });
    auto chooseFromWindow = [&](const std::string& item) {
        ASSERT_TRUE(ktest::openMenuBarMenu(win(), "Window"));
        auto items = ktest::shownMenuItems();
        auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.title == item; });
        ASSERT_NE(it, items.end());
        EXPECT_TRUE(it->enabled) << item;
        ASSERT_TRUE(ktest::clickShownMenuItem(item));
    };
    chooseFromWindow("Zoom");
    EXPECT_TRUE(pumpUntil([&] { return win().isZoomed(); }));
    chooseFromWindow("Zoom");
    EXPECT_TRUE(pumpUntil([&] { return !win().isZoomed(); }));

    chooseFromWindow("Minimize");
    ASSERT_TRUE(pumpUntil([&] { return win().isMiniaturized(); }));
    // The program started again, as a person does: it hands over to this one and exits 0.
    const std::string consolia = zarn::e2e::buildDir() + "/consolia";
    int status = -1;
    std::thread second([&] { status = std::system((consolia + " >/dev/null 2>&1").c_str()); });
    const bool back = pumpUntil([&] { return !win().isMiniaturized() && win().isVisible(); }, 30s);
    second.join();
    EXPECT_TRUE(back) << "the second start left the window minimised";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(pumpUntil([&] { return win().isKeyWindow(); }));
    instance.setActivationHandler(nullptr);
}

// Help > Support without a browser for web addresses says so; Preferences' ticked boxes show
// ticks.
TEST_F(MenusWindowed, SupportWithoutABrowserSaysSoAndPreferencesShowTicks) {
    ASSERT_NO_FATAL_FAILURE(launchApplication());
    kit::test::ScopedAlertPresenter alerts;
    zarn::testing::EnvGuard env;
    const std::string bin = m_Root.at("bin");
    fs::create_directories(bin);
    const char* noHandler = "none on the path";
    const char* failing = "a handler without a browser";
    for (const char* how : {noHandler, failing}) {
        SCOPED_TRACE(how);
        if (how == failing) {
            std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nexit 3\n";
            fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
        }
        env.set("PATH", bin);
        const size_t before = alerts->shown().size();
        ASSERT_TRUE(ktest::openMenuBarMenu(win(), "Help"));
        ASSERT_TRUE(ktest::clickShownMenuItem("consolia Support"));
        ASSERT_TRUE(pumpUntil([&] { return alerts->shown().size() > before; }, 10s));
        EXPECT_EQ(alerts->shown().back().header, "The support page could not be opened.");
        EXPECT_NE(alerts->shown().back().message.find(OVApplicationDelegate::kSupportPageURL), std::string::npos);
    }

    ASSERT_TRUE(ktest::openMenuBarMenu(win(), "consolia"));
    ASSERT_TRUE(ktest::clickShownMenuItem("Preferences..."));
    auto& delegate = shell->delegate();
    auto prefs = delegate.preferencesWindow();
    ASSERT_TRUE(pumpUntil([&] { return prefs->isVisible(); }));
    auto box = delegate.enablePopUpPrefButton();
    ASSERT_EQ(box->state(), 1);
    // The inside of the box's square (as the button draws it, within its 1-pixel frame), in the
    // window's coordinates (y-up), scanned row by row from the top.
    const kit::Rect b = box->convertRectToView(box->bounds(), nullptr);
    const double side = std::min(14.0, b.height());
    const double left = b.minX() + 2, top = std::round(b.midY() + side / 2) - 1;
    const int inside = int(side) - 4;
    const ktest::PixelProbe drawn = ktest::probeWindow(*prefs);
    int dark = 0, darkMiddle = 0;
    for (int row = 0; row < inside; ++row)
        for (int col = 0; col < inside; ++col) {
            if (drawn.at(kit::Point{left + col + 0.5, top - row - 0.5}).r >= 160) continue;
            ++dark;
            if (row >= inside / 2 - 2 && row < inside / 2 + 2 && col >= inside / 2 - 2 && col < inside / 2 + 2) ++darkMiddle;
        }
    // A tick: a thin stroke through the box, most of its middle left light (a filled square's
    // middle is dark all over).
    EXPECT_GE(dark, 4) << "no mark in the ticked box";
    EXPECT_LT(darkMiddle, 10) << "the ticked box is filled, not ticked";
    const kit::Image shot = ktest::grabScreen();
    if (const char* dir = std::getenv("ZARN_BUILD_DIR"); dir && shot) {
        fs::create_directories(fs::path(dir) / "screenshots");
        (void)shot.writePng((fs::path(dir) / "screenshots" / "consolia-preferences.png").string());
        (void)drawn.save((fs::path(dir) / "screenshots" / "consolia-preferences-window.png").string(), 4);
    }
    prefs->orderOut();
}

}  // namespace
