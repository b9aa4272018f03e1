// The recall of a setup for devices that cannot recall: the dialog that lists them, its
// do-not-show-again box kept per model, and no re-read of such devices. Model objects made in a
// store of their own (no unit needed).
#include <gtest/gtest.h>

#include <filesystem>

#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/shell/OVBrevantFullViewWindow.h"
#include "App/shell/OVDocument.h"
#include "App/shell/OVPause.h"
#include "App/shell/OVSetupRecall.h"
#include "platform/foundation/Sleeper.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/objstore/Context.h"
#include "platform/testkit/ScriptedAlertPresenter.h"
#include "platform/testkit/TestEnvironment.h"

using zarn::kit::Dict;
using zarn::kit::Value;

namespace {

class RecallDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::kit::UserDefaults::resetStandardForTesting();
        root = context.insertAs<OVAudioDeviceModel>("Device");
        for (const char* name : {"Converter A", "Converter B"}) {
            auto d = context.insertAs<OVAudioDeviceModel>("Device");
            d->setValue("name", Value(name));
            d->setValue("modelUID", Value("Zarn:Converter"));
            d->setSystemDevice(d);
            d->setOwningObject(root);
            root->ownedObjects().push_back(d);
        }
        window = std::make_shared<OVBrevantFullViewWindow>();
        window->init();
        window->sidebarViewController()->setNodeDescriptions({Value(Dict{
            {"predicate", Value("modelUID == \"Zarn:Converter\"")}, {"useDeviceName", Value(true)},
            {"isSelectable", Value(true)}, {"isPeripheral", Value(true)}})});
        window->setRootDevice(root);
        ASSERT_EQ(window->sidebarViewController()->allPeripherals()->size(), 2u);
        OVRecallNotSupportedDialogController::setModalRunner([this](OVRecallNotSupportedDialogController& dialog) {
            messages.push_back(dialog.message());
            if (tickBox) dialog.checkBoxButton()->performClick();
            dialog.closeButton()->performClick();
        });
        std::filesystem::create_directories(package);
    }
    void TearDown() override {
        OVRecallNotSupportedDialogController::setModalRunner(nullptr);
        window.reset();
        zarn::kit::UserDefaults::resetStandardForTesting();
        std::filesystem::remove_all(package);
    }

    zarn::kit::Context context{zarn::model::OVAudioModelSchema()};
    std::shared_ptr<OVAudioDeviceModel> root;
    std::shared_ptr<OVBrevantFullViewWindow> window;
    std::vector<std::string> messages;
    bool tickBox = false;
    const std::string package = ::testing::TempDir() + "/recall-dialog.zsetup";
    // The recall, run to its end as the window runs it: on the loop.
    bool recall() {
        bool done = false, ok = false;
        window->recallBrevantPreferenceFile(package, [&](bool taken, const std::string&) {
            ok = taken;
            done = true;
        });
        EXPECT_TRUE(window->isRecallingSetup());
        EXPECT_TRUE(zarn::kit::test::pumpUntil([&] { return done; }));
        return ok;
    }

    zarn::kit::RecordingSleeper sleeper;
    OVPause::Recording pauses;
    zarn::kit::test::ScopedAlertPresenter alerts;
};

TEST_F(RecallDialogTest, DevicesWithoutASettingsFileAreListedUntilTheBoxIsTicked) {
    // Saving is not offered: the systems have no settings file.
    EXPECT_FALSE(window->isBrevantSaveRecallAllowed());

    EXPECT_TRUE(recall());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Recall is not supported for the following device(s):\n* Converter A\n* Converter B");
    // Nothing was recalled and nothing is missing: the settling pause (a timer, no sleep), no alert.
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(pauses.pauses(), std::vector<double>{OVSetupRecall::kSettleSeconds});
    EXPECT_TRUE(sleeper.sleeps().empty());
    EXPECT_EQ(zarn::kit::UserDefaults::standard().integerForKey("DoNotShowRecallUnsupportedDialogForModelUID_Zarn:Converter"), 0);

    tickBox = true;
    EXPECT_TRUE(recall());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(zarn::kit::UserDefaults::standard().integerForKey("DoNotShowRecallUnsupportedDialogForModelUID_Zarn:Converter"), 1);

    // Suppressed for that model from now on.
    EXPECT_TRUE(recall());
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(RecallDialogTest, StoringAsksEachDeviceWithAFileOnceAndWritesTheCardListOnlyWhenNeeded) {
    auto a = std::dynamic_pointer_cast<OVAudioDeviceModel>(root->ownedObjects()[0]);
    a->setValue("preferenceFileName", Value("a.plist"));
    OVDocument::storeDeviceSettings(package, window->sidebarViewController()->allPeripherals().get());
    EXPECT_EQ(a->valueForKey("storePreferenceFile"), Value(package + "/a.plist"));
    EXPECT_FALSE(std::filesystem::exists(package + "/sorvithAIMDeviceList.plist"));
}

}  // namespace
