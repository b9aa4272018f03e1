// The preferences window: each check box stores its choice where its reader looks for it (the
// panel's defaults, written at once; the preferences shared with the menu-bar agent), and the
// boxes show the stored choices at the next start.
#include <gtest/gtest.h>

// The probe first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/ViewTesting.h"

#include "App/Model/PersistenceSettingController.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/foundation/PlistFile.h"
#include "platform/foundation/UserDefaults.h"

#include <filesystem>
#include <fstream>

using zarn::kit::Button;
using zarn::kit::Dict;
using zarn::kit::PlistFile;
using zarn::kit::UserDefaults;
using zarn::kit::Value;
using zarn::model::PersistenceSettingController;

namespace {

// The shared preferences are bound to a root on first use, for the whole process: the process's
// own root, which outlives every test's.
class SharedPreferencesRoot : public ::testing::Environment {
public:
    void SetUp() override { (void)PersistenceSettingController::sharedManager(); }
};
const auto* const kSharedRoot = ::testing::AddGlobalTestEnvironment(new SharedPreferencesRoot);

class PreferencesTest : public ConsoliaAppTest {
protected:
    void SetUp() override {
        ConsoliaAppTest::SetUp();
        // Each test starts with no stored choice.
        auto& shared = PersistenceSettingController::sharedManager();
        ASSERT_TRUE(shared.setObject(Value(), "kAutoLaunchBrevant"));
        ASSERT_TRUE(shared.setObject(Value(), "kEnablePopUp"));
    }
    struct Box {
        const char* key;
        bool shared;  // in the agent's preferences, not the panel's defaults
        std::shared_ptr<Button> (PreferencesTest::*button)();
    };
    std::shared_ptr<Button> openMostRecent() { return delegate->openMostRecentConfigurationFilePrefButton(); }
    std::shared_ptr<Button> autoLaunch() { return delegate->autoLaunchBrevantPrefButton(); }
    std::shared_ptr<Button> popUps() { return delegate->enablePopUpPrefButton(); }
    const std::vector<Box> boxes{{"openMostRecentConfigurationFile", false, &PreferencesTest::openMostRecent},
                                 {"kAutoLaunchBrevant", true, &PreferencesTest::autoLaunch},
                                 {"kEnablePopUp", true, &PreferencesTest::popUps}};

    // The key as the file on disk holds it.
    Value onDisk(const Box& b) {
        const std::string path =
            b.shared ? PersistenceSettingController::sharedManager().path() : UserDefaults::standard().path();
        auto d = PlistFile::readDict(path);
        return d ? d->get(b.key) : Value();
    }
    // A press and release at the box's centre through the window.
    void click(Button& box) {
        auto& window = *delegate->preferencesWindow();
        const auto f = box.frame();
        const auto p = box.convertPointToView(zarn::kit::Point{f.width() / 2, f.height() / 2}, nullptr);
        zarn::kit::test::EventScript(window).click(p);
    }
    void relaunch() {
        quit();
        OVBrevantWindowFactory::resetForTesting();
        // What the next start finds is what the files hold.
        UserDefaults::resetStandardForTesting();
        PersistenceSettingController::sharedManager().reloadPreferenceSettingsFromFile();
        ASSERT_NO_FATAL_FAILURE(launch());
    }
};

TEST_F(PreferencesTest, TheMenuItemShowsTheWindowWithEveryBoxAsTheInterfaceHasIt) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto item = delegate->mainMenu()->itemWithTitle("Preferences...");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->keyEquivalent(), ",");
    EXPECT_FALSE(delegate->preferencesWindow()->isVisible());
    ASSERT_TRUE(item->target());
    EXPECT_TRUE(item->target()->performAction(item->action(), nullptr));
    EXPECT_TRUE(delegate->preferencesWindow()->isVisible());
    for (const auto& b : boxes) {
        auto box = (this->*b.button)();
        ASSERT_TRUE(box) << b.key;
        EXPECT_EQ(box->buttonCell()->buttonType(), zarn::kit::ButtonType::Switch) << b.key;
        EXPECT_FALSE(box->title().empty()) << b.key;
        EXPECT_EQ(box->window(), delegate->preferencesWindow().get()) << b.key;
    }
    // Nothing stored: the defaults' off for the most recent setup, the interface's on for the other two.
    EXPECT_EQ(openMostRecent()->state(), 0);
    EXPECT_EQ(autoLaunch()->state(), 1);
    EXPECT_EQ(popUps()->state(), 1);
}

TEST_F(PreferencesTest, ClickingABoxStoresItsStateAndTheNextStartShowsIt) {
    ASSERT_NO_FATAL_FAILURE(launch());
    delegate->showPreferences();
    // Each box flipped by a click: the file holds the new state at once.
    for (const auto& b : boxes) {
        auto box = (this->*b.button)();
        const int before = box->state();
        click(*box);
        ASSERT_EQ(box->state(), 1 - before) << b.key;
        EXPECT_EQ(onDisk(b), Value(before == 0)) << b.key;
    }
    relaunch();
    for (const auto& b : boxes) EXPECT_EQ((this->*b.button)()->state(), b.key == std::string("openMostRecentConfigurationFile") ? 1 : 0) << b.key;

    // And back: a second click stores the other state, which the next start shows too.
    delegate->showPreferences();
    for (const auto& b : boxes) {
        click(*(this->*b.button)());
        EXPECT_EQ(onDisk(b), Value(b.key != std::string("openMostRecentConfigurationFile"))) << b.key;
    }
    relaunch();
    for (const auto& b : boxes)
        EXPECT_EQ((this->*b.button)()->state(), b.key == std::string("openMostRecentConfigurationFile") ? 0 : 1) << b.key;
}

// A damaged preferences file (the panel's own, or the one it shares with the agent) is not written
// over when a box is clicked: it is kept beside the new file, as "<file>.unreadable".
TEST_F(PreferencesTest, DamagedPreferencesFilesAreKeptAsideNotReplaced) {
    const std::string damaged = "<plist><dict><key>kEnablePopUp</key><true/>";
    const auto pathOf = [](const Box& b) {
        return b.shared ? PersistenceSettingController::sharedManager().path() : UserDefaults::standard().path();
    };
    for (const auto& b : boxes) {
        std::filesystem::remove(pathOf(b) + ".unreadable");
        std::ofstream(pathOf(b), std::ios::trunc) << damaged;
    }
    ASSERT_NO_FATAL_FAILURE(relaunch());
    delegate->showPreferences();
    for (const auto& b : boxes) {
        auto box = (this->*b.button)();
        const int before = box->state();
        click(*box);
        EXPECT_EQ(onDisk(b), Value(before == 0)) << b.key;
        std::ifstream kept(pathOf(b) + ".unreadable");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged) << b.key;
    }
}

TEST_F(PreferencesTest, AnAbsentAutoLaunchChoiceLeavesTheBoxAsTheInterfaceHasIt) {
    // A stored pop-up choice is shown; no auto-launch choice keeps the interface's state.
    auto& shared = PersistenceSettingController::sharedManager();
    ASSERT_TRUE(shared.setObject(Value(false), "kEnablePopUp"));
    ASSERT_TRUE(shared.setObject(Value(), "kAutoLaunchBrevant"));
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_EQ(popUps()->state(), 0);
    EXPECT_EQ(autoLaunch()->state(), 1);
}

}  // namespace
