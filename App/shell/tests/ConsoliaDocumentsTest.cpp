// Setup documents end to end: the daemon writes and reads the unit's settings file inside the
// package when the panel asks it to; saving, saving again, save-as, recall into a changed unit, the
// refusal of the old format and a save that cannot write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "App/Model/OVAudioChannelModel.h"
#include "App/shell/OVApplicationShell.h"
#include "App/shell/OVSetupRecall.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appshell/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/testkit/ScriptedAlertPresenter.h"

using namespace std::chrono_literals;
using zarn::kit::SaveOperation;
using zarn::kit::Value;
namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DocumentsTest : public ConsoliaAppTest {
protected:
    void SetUp() override {
        ConsoliaAppTest::SetUp();
        fs::create_directories(m_Root.at("setups"));
    }
    std::string package(const std::string& name) { return m_Root.at("setups/" + name + ".zsetup"); }
    std::shared_ptr<OVAudioChannelModel> input() {
        auto inputs = unit()->channelsForKey("analogInChannels");
        return inputs.empty() ? nullptr : inputs.front();
    }
    std::string settingsFile(const std::string& pkg) {
        return pkg + "/" + unit()->valueForKey("preferenceFileName").stringValue();
    }
    bool save(const std::string& pkg, SaveOperation op, std::string* error = nullptr) {
        std::string e;
        const bool ok = document()->saveToURL(pkg, OVDocument::kSetupType, op, error ? error : &e);
        return ok;
    }
    std::shared_ptr<OVDocument> open(const std::string& pkg, std::string* error) {
        bool done = false;
        std::shared_ptr<OVDocument> result;
        delegate->documentController().openSetup(pkg, [&](auto doc, const std::string& e) {
            result = doc;
            if (error) *error = e;
            done = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return done; }, std::chrono::seconds(30)));
        return result;
    }
    zarn::kit::test::ScopedAlertPresenter alerts;
};

TEST_F(DocumentsTest, SaveSaveAgainAndSaveAsWriteTheUnitsSettingsIntoThePackage) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(input());
    // An untitled setup is never marked edited.
    input()->setValue("micGain", 30);
    EXPECT_FALSE(document()->isDocumentEdited());

    const std::string first = package("Live");
    ASSERT_TRUE(save(first, SaveOperation::SaveAs));
    EXPECT_EQ(document()->fileURL(), first);
    EXPECT_FALSE(document()->isDocumentEdited());
    ASSERT_TRUE(fs::is_directory(first));
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(settingsFile(first)); }));
    ASSERT_TRUE(pumpUntil([&] { return !readAll(settingsFile(first)).empty(); }));
    const std::string savedOnce = readAll(settingsFile(first));
    EXPECT_NE(savedOnce.find("<dict>"), std::string::npos);

    // A user's edit marks the saved setup; a rate change, identify and the unit's own changes do not.
    auto& nc = zarn::kit::NotificationCenter::defaultCenter();
    nc.post("DocumentModified", Value("nominalSampleRate"));
    nc.post("DocumentModified", Value("identify"));
    EXPECT_FALSE(document()->isDocumentEdited());
    const auto before = input()->valueForKey("micGain").intValue();
    sim({"gain", "1", "+6"});
    ASSERT_TRUE(pumpUntil([&] { return input()->valueForKey("micGain").intValue() != before; }));
    EXPECT_FALSE(document()->isDocumentEdited());
    input()->setValue("micGain", 52);
    EXPECT_TRUE(document()->isDocumentEdited());

    // Saving again rewrites the unit's file in place.
    ASSERT_TRUE(save(first, SaveOperation::Save));
    EXPECT_FALSE(document()->isDocumentEdited());
    ASSERT_TRUE(pumpUntil([&] { return readAll(settingsFile(first)) != savedOnce; }));

    // Save-as takes the package's other files along.
    {
        std::ofstream(first + "/notes.txt") << "studio A";
    }
    const std::string second = package("Copy");
    ASSERT_TRUE(save(second, SaveOperation::SaveAs));
    EXPECT_EQ(document()->fileURL(), second);
    EXPECT_EQ(readAll(second + "/notes.txt"), "studio A");
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(settingsFile(second)); }));
}

TEST_F(DocumentsTest, OpeningASetupRecallsItIntoAChangedUnit) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(input());
    input()->setValue("micGain", 30);
    const std::string pkg = package("Recall");
    ASSERT_TRUE(save(pkg, SaveOperation::SaveAs));
    ASSERT_TRUE(pumpUntil([&] { return !readAll(settingsFile(pkg)).empty(); }));

    // The unit changes after the save, from the panel and from its front panel.
    input()->setValue("micGain", 10);
    sim({"gain", "2", "+12"});
    auto second = unit()->channelsForKey("analogInChannels").at(1);
    const int secondSaved = 0;
    ASSERT_TRUE(pumpUntil([&] { return second->valueForKey("micGain").intValue() != secondSaved; }));
    input()->setValue("micGain", 11);  // marks it edited: opening drops the edits without asking
    EXPECT_TRUE(document()->isDocumentEdited());

    // Reopen it: the window takes the new document, the unit and the model go back.
    document()->close();
    ASSERT_TRUE(delegate->documentController().documents().empty());
    (void)delegate->documentController().openUntitledDocumentAndDisplay(true, nullptr);
    std::string error;
    auto doc = open(pkg, &error);
    ASSERT_TRUE(doc) << error;
    EXPECT_EQ(document(), doc);
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(delegate->documentController().documents().size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return input() && input()->valueForKey("micGain").intValue() == 30; }));
    second = unit()->channelsForKey("analogInChannels").at(1);
    EXPECT_EQ(second->valueForKey("micGain").intValue(), secondSaved);
    // Every file was found: no alert, the pause that lets the unit settle instead (a timer: the
    // main thread never slept).
    EXPECT_TRUE(alerts->shown().empty());
    const auto waits = pauses->pauses();
    EXPECT_NE(std::find(waits.begin(), waits.end(), OVSetupRecall::kSettleSeconds), waits.end());
    EXPECT_TRUE(sleeper->sleeps().empty());
    EXPECT_TRUE(window().window()->isVisible());

    // Opening the open setup again only shows it: the unit keeps what changed since, the document
    // its unsaved mark, and nothing is asked.
    input()->setValue("micGain", 12);
    EXPECT_TRUE(pumpUntil([&] { return stateLine("input 1").find(" mic 12 ") != std::string::npos; }, 10s))
        << stateLine("input 1");
    EXPECT_TRUE(doc->isDocumentEdited());
    sim({"log", "clear"});
    auto again = open(pkg, &error);
    EXPECT_EQ(again, doc) << error;
    EXPECT_EQ(document(), doc);
    EXPECT_FALSE(window().isRecallingSetup());
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_EQ(input()->valueForKey("micGain").intValue(), 12);
    EXPECT_TRUE(hostRequests().empty()) << ::testing::PrintToString(hostRequests());
}

TEST_F(DocumentsTest, LaunchReopensTheMostRecentSetupWhenThePreferenceAsks) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::string pkg = package("Recent");
    ASSERT_TRUE(save(pkg, SaveOperation::SaveAs));
    delegate->documentController().noteNewRecentDocumentURL(pkg);
    auto box = delegate->openMostRecentConfigurationFilePrefButton();
    box->setState(1);
    delegate->selectOpenMostRecentConfigurationFile(*box);
    quit();
    OVBrevantWindowFactory::resetForTesting();

    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_EQ(document()->fileURL(), pkg);
    EXPECT_FALSE(document()->isDocumentEdited());
    quit();
    OVBrevantWindowFactory::resetForTesting();

    // A recent setup that is gone: an untitled one instead.
    fs::remove_all(pkg);
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_TRUE(document()->fileURL().empty());
    quit();
    OVBrevantWindowFactory::resetForTesting();

    // The preference off: untitled, whatever the list holds.
    fs::create_directories(pkg);
    zarn::kit::UserDefaults::standard().setBool("openMostRecentConfigurationFile", false);
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_TRUE(document()->fileURL().empty());
}

// A setup named on the command line opens as File > Open opens it: it becomes the document and is
// recalled into the unit, through the application as it launches.
TEST_F(DocumentsTest, ASetupNamedOnTheCommandLineOpensAndIsRecalled) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(input());
    input()->setValue("micGain", 30);
    const std::string pkg = package("Command");
    ASSERT_TRUE(save(pkg, SaveOperation::SaveAs));
    ASSERT_TRUE(pumpUntil([&] { return !readAll(settingsFile(pkg)).empty(); }));
    input()->setValue("micGain", 10);
    quit();
    OVBrevantWindowFactory::resetForTesting();

    zarn::kit::Application app;
    auto shell = std::make_shared<OVApplicationShell>();
    app.setDelegate(shell);
    app.finishLaunching({pkg});
    auto& controller = shell->delegate().documentController();
    EXPECT_TRUE(pumpUntil([&] {
        auto doc = controller.currentDocument();
        return doc && doc->fileURL() == pkg;
    }));
    EXPECT_TRUE(pumpUntil([&] { return input() && input()->valueForKey("micGain").intValue() == 30; }));
    EXPECT_EQ(controller.documents().size(), 1u);
    EXPECT_TRUE(alerts->shown().empty());
}

// A setup on the command line that cannot be opened is said so; the window opens untitled, and
// stays so: a setup that cannot be read closes nothing (nor waits to be recalled).
TEST_F(DocumentsTest, ASetupOnTheCommandLineThatCannotBeOpenedIsSaidSo) {
    const std::string absent = package("Absent");
    delegate = std::make_unique<OVApplicationDelegate>();
    delegate->launch({absent});
    ASSERT_TRUE(pumpUntil([&] { return !alerts->shown().empty(); }));
    EXPECT_EQ(alerts->shown()[0].header, "The document \"Absent.zsetup\" could not be opened.");
    ASSERT_TRUE(document());
    EXPECT_TRUE(document()->fileURL().empty());
    EXPECT_TRUE(window().window()->isVisible());
    EXPECT_FALSE(delegate->documentController().pendingBrevantPreferenceRecallFileURL());
}

// A setup the document controller holds to recall is recalled once the main window is attached
// to the next document, and only then; the controller forgets it.
TEST_F(DocumentsTest, ASetupLeftToRecallIsRecalledWhenTheWindowIsAttached) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(input());
    input()->setValue("micGain", 30);
    const std::string pkg = package("Pending");
    ASSERT_TRUE(save(pkg, SaveOperation::SaveAs));
    ASSERT_TRUE(pumpUntil([&] { return !readAll(settingsFile(pkg)).empty(); }));
    input()->setValue("micGain", 10);
    document()->close();
    auto& controller = delegate->documentController();
    controller.setPendingBrevantPreferenceRecallFileURL(pkg);
    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(input()->valueForKey("micGain").intValue(), 10);
    (void)controller.openUntitledDocumentAndDisplay(true, nullptr);
    EXPECT_FALSE(controller.pendingBrevantPreferenceRecallFileURL());
    EXPECT_TRUE(pumpUntil([&] { return input() && input()->valueForKey("micGain").intValue() == 30; }));
    EXPECT_TRUE(pumpUntil([&] { return !window().isRecallingSetup(); }));
}

TEST_F(DocumentsTest, RescanRebuildsTheOpenWindowInPlace) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto doc = document();
    window().performAction("selectMixerView:", nullptr);
    delegate->selectRescan();
    EXPECT_EQ(document(), doc);
    EXPECT_TRUE(unit());
    EXPECT_EQ(window().sidebarViewController()->outlineView()->numberOfRows(), 1u);
    EXPECT_TRUE(window().window()->isVisible());
}

TEST_F(DocumentsTest, APackageWithoutTheUnitsFileShowsTheMissingSettingsAlert) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::string pkg = package("Empty");
    fs::create_directories(pkg);
    std::string error;
    ASSERT_TRUE(open(pkg, &error)) << error;
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].header,
              "The audio interface mode of one or more Sorvith I/Os has changed since this Brevant Setup file was saved");
    EXPECT_NE(alerts->shown()[0].message.find("No settings were found in this file"), std::string::npos);
}

TEST_F(DocumentsTest, OldSingleFileSetupsAreRefusedAndTheOpenSetupStays) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto current = document();
    const std::string old = m_Root.at("setups/Old.plist");
    std::ofstream(old) << "<?xml version=\"1.0\"?><plist><dict><key>FileVersion</key><integer>12</integer></dict></plist>";
    std::string error;
    EXPECT_FALSE(open(old, &error));
    EXPECT_NE(error.find("Unsupported Document"), std::string::npos) << error;
    EXPECT_NE(error.find("can't be opened because it's incompatible with Brevant 2."), std::string::npos);
    EXPECT_EQ(document(), current);
}

TEST(SetupFormat, OnlyTheFirstDigitOfAnOldFileVersionDecides) {
    const zarn::e2e::TempRoot root;
    const std::string dir = root.at("format-check");
    fs::create_directories(dir);
    struct Case {
        const char* body;
        bool supported;
    };
    const Case cases[] = {
        {"<key>FileVersion</key><integer>1</integer>", false},
        {"<key>FileVersion</key><integer>10</integer>", false},
        {"<key>FileVersion</key>\n\t<integer>12</integer>", false},
        {"<key>FileVersion</key><integer>2</integer>", true},
        {"<key>Other</key><integer>1</integer>", true},
        {"<key>FileVersion</key><string>1</string>", true},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/setup.plist";
        std::ofstream(path, std::ios::trunc) << "<plist><dict>" << c.body << "</dict></plist>";
        EXPECT_EQ(OVDocumentController::isSupportedBrevantDocument(path), c.supported) << c.body;
    }
    // A package is a folder: never the old format.
    EXPECT_TRUE(OVDocumentController::isSupportedBrevantDocument(dir));
}

TEST_F(DocumentsTest, ASaveThatCannotWriteFailsAndLeavesTheSetupEdited) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::string pkg = package("Good");
    ASSERT_TRUE(save(pkg, SaveOperation::SaveAs));
    input()->setValue("micGain", 44);
    ASSERT_TRUE(document()->isDocumentEdited());

    // A regular file where the package's folder must be.
    const std::string blocker = m_Root.at("setups/not-a-folder");
    std::ofstream(blocker) << "x";
    const std::string bad = blocker + "/Bad.zsetup";
    std::string error;
    EXPECT_FALSE(save(bad, SaveOperation::SaveAs, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(document()->isDocumentEdited());
    EXPECT_EQ(document()->fileURL(), pkg);
    EXPECT_FALSE(fs::exists(bad));
}

TEST(SavedModelState, TheStorePartEndsAtTheFirstDeviceTag) {
    std::vector<std::string> uids;
    EXPECT_EQ(OVDocument::getSavedDeviceUIDStrings("store<deviceMatchUID>A</deviceMatchUID><deviceMatchUID>B</deviceMatchUID>", &uids),
              5u);
    EXPECT_EQ(uids, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(OVDocument::getSavedDeviceUIDStrings("<deviceMatchUID>A</deviceMatchUID>", &uids), 0u);
    EXPECT_EQ(OVDocument::getSavedDeviceUIDStrings("just a store", &uids), 0u);
    EXPECT_TRUE(uids.empty());
}

}  // namespace
