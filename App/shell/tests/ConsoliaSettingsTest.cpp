// The Device Settings and System Setup tabs of the running panel against the simulated unit:
// each choice gives the unit its one request, a change made by another client moves the control,
// the rate the panel sets is the one every client sees (the unit offers no clock source to
// choose), and the meter hold chosen here reaches the Input tab's meters. Then the delegate's
// per-model answers, a setup document's model state and the support page.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/FourCC.h"
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/ViewTesting.h"

#include "App/Controllers/settings/OVCardSystemPanes.h"
#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/Controllers/settings/OVSettingsTabViewControllers.h"
#include "App/Controllers/settings/OVSystemClockingViewController.h"
#include "App/Controllers/settings/OVSystemMetersViewController.h"
#include "App/Controllers/settings/OVSystemPanes.h"
#include "App/Controllers/settings/OVTetrelPanes.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/hal/HalHost.h"

using namespace std::chrono_literals;
using namespace zarn::kit;

namespace {

class SettingsE2E : public ConsoliaAppTest {
protected:
    // Another client process of the unit; its output, or "" when it failed.
    std::string otherClient(std::vector<std::string> args) {
        zarn::e2e::SpawnOptions o;
        o.args = std::move(args);
        o.logDir = m_Root.at("logs");
        auto p = zarn::e2e::Process::spawn(SETTINGS_CLIENT_HELPER, o);
        std::optional<int> status;
        // The panel keeps running while the other client works.
        EXPECT_TRUE(pumpUntil([&] { return (status = p->waitExit(0ms)).has_value(); }, 60s));
        EXPECT_EQ(status.value_or(-1), 0) << p->stderrText();
        return status == 0 ? p->stdoutText() : std::string();
    }
    template <class Tab>
    std::shared_ptr<Tab> showTab(int id) {
        window().selectTab(id);
        auto tab = std::dynamic_pointer_cast<Tab>(window().tabViewController(id));
        EXPECT_TRUE(tab);
        EXPECT_TRUE(pumpUntil([&] { return tab && !tab->rows().empty(); }));
        return tab;
    }
    static void choose(PopUpButton& popup, test::MenuScript& menus, std::vector<std::string> path) {
        menus.choosePath(std::move(path));
        popup.performClick();
    }
};

TEST_F(SettingsE2E, DeviceSettingsDriveTheUnitAndFollowOtherClients) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto tab = showTab<OVDeviceSettingsTabViewController>(2);
    ASSERT_TRUE(tab);
    auto row = std::dynamic_pointer_cast<OVDeviceSettingsTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->paneOrder(), (std::vector<std::string>{"peripheralPrefix", "tetrelTouchControls",
                                                          "tetrelEncoderControls", "deviceLockHomeViewControl"}));
    EXPECT_EQ(row->anchor()->device(), unit());
    auto prefix = row->paneAs<OVDevicePeripheralPrefixViewController>("peripheralPrefix");
    auto touch = row->paneAs<OVTetrelTouchAssignmentViewController>("tetrelTouchControls");
    auto encoder = row->paneAs<OVTetrelEncoderAssignmentViewController>("tetrelEncoderControls");
    auto lock = row->paneAs<OVDeviceLockHomeViewController>("deviceLockHomeViewControl");
    ASSERT_TRUE(prefix && touch && encoder && lock);
    // What the unit holds: prefix A, pads 10, 6 and 9, encoder 3, no lock; the fourth key unused.
    EXPECT_EQ(prefix->peripheralPrefixPopup->titleOfSelectedItem(), "A");
    EXPECT_EQ(touch->popUpButtons[0]->titleOfSelectedItem(), "Engage Speaker Set > Speaker Set A");
    EXPECT_EQ(touch->popUpButtons[1]->titleOfSelectedItem(), "Dim > Headphones 2");
    EXPECT_EQ(touch->popUpButtons[2]->titleOfSelectedItem(), "Sum to Mono > Headphones 2");
    EXPECT_FALSE(touch->popUpButtons[3]->isEnabled());
    EXPECT_EQ(encoder->encoderPushAssignmentButton->titleOfSelectedItem(), "Mute > Headphones 2");
    EXPECT_EQ(lock->lockHomeScreenButton->state(), 0);

    // Each choice: the unit's one request.
    test::MenuScript menus;
    struct Step {
        std::function<void()> act;
        std::string request;
    };
    const Step steps[] = {
        {[&] { choose(*prefix->peripheralPrefixPopup, menus, {"C"}); }, "82 0000 0000 43"},
        {[&] { choose(*touch->popUpButtons[0], menus, {"Mute", "Headphones 1"}); }, "73 0000 0000 02"},
        {[&] { choose(*touch->popUpButtons[2], menus, {"Clear Meters"}); }, "73 0000 0002 0e"},
        {[&] { choose(*encoder->encoderPushAssignmentButton, menus, {"Dim Speakers"}); }, "75 0000 0000 04"},
        // The lock pane's box, in the window made wide enough for the whole row.
        {[&] {
             test::resizeFromToolkit(*window().window(), 1500, 700);
             test::EventScript ev(*window().window());
             auto& box = *lock->lockHomeScreenButton;
             ev.click(box.convertPointToView(Point{box.bounds().midX(), box.bounds().midY()}, nullptr));
         },
         "74 0000 0000 01"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.request);
        sim({"log", "clear"});
        s.act();
        EXPECT_TRUE(unitGets(s.request, 15s));
        pumpUntil([] { return false; }, 300ms);
        EXPECT_EQ(hostRequests(), std::vector<std::string>{s.request});
    }
    EXPECT_TRUE(menus.failures().empty()) << menus.failures().front();
    const std::string state = sim({"state"});
    EXPECT_NE(state.find("touchPads 2 6 14 encoder 4 lock 1 prefix 67"), std::string::npos) << state;
    // The box shows the lock.
    EXPECT_TRUE(pumpUntil([&] { return lock->lockHomeScreenButton->state() == 1; }));

    // Another client changes the unit: the controls follow, and nothing goes back.
    sim({"log", "clear"});
    otherClient({"set", zarn::fourccString(kBrevantPropertyTouchFunction2), "1"});
    otherClient({"set", zarn::fourccString(kBrevantPropertyLockHomeScreen), "0"});
    otherClient({"set", zarn::fourccString(kBrevantPropertyEncoderPushFunction), "7"});
    otherClient({"prefix", "B"});
    EXPECT_TRUE(pumpUntil([&] { return touch->popUpButtons[1]->titleOfSelectedItem() == "Mute > Speakers"; }))
        << touch->popUpButtons[1]->titleOfSelectedItem();
    EXPECT_TRUE(pumpUntil([&] { return lock->lockHomeScreenButton->state() == 0; }));
    EXPECT_TRUE(pumpUntil([&] { return encoder->encoderPushAssignmentButton->titleOfSelectedItem() == "Sum Speakers to Mono"; }));
    EXPECT_TRUE(pumpUntil([&] { return prefix->peripheralPrefixPopup->titleOfSelectedItem() == "B"; }));
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(hostRequests().size(), 4u) << ::testing::PrintToString(hostRequests());  // the other client's four
}

TEST_F(SettingsE2E, SystemSetupClocksTheUnitForEveryClient) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto tab = showTab<OVSystemSetupTabViewController>(7);
    ASSERT_TRUE(tab);
    auto row = std::dynamic_pointer_cast<OVSystemSetupTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->paneOrder(), (std::vector<std::string>{"clocking", "metersControl", "keyboardVolumeControl"}));
    auto clocking = row->paneAs<OVSystemClockingViewController>("clocking");
    ASSERT_TRUE(clocking);
    EXPECT_TRUE(clocking->isNarrowed());
    const auto& toolbar = *window().systemViewController();
    // The unit offers no clock source to choose (nothing it answers selects one): the pane shows
    // the rate alone, and the header the unit's own clock.
    EXPECT_TRUE(clocking->clockSourcePopup->isHidden());
    EXPECT_TRUE(clocking->clockSourceLabel->isHidden());
    EXPECT_TRUE(unit()->valueForKey("clockSources").isNilOrNull()) << unit()->valueForKey("clockSources").describe();
    EXPECT_EQ(toolbar.clockSource->stringValue(), "Internal");
    EXPECT_FALSE(clocking->sampleRatePopup->isHidden());
    EXPECT_EQ(clocking->sampleRatePopup->itemTitles(),
              (std::vector<std::string>{"44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz", "176.4 kHz", "192 kHz"}));

    // The rate chosen here: the toolbar shows it, another client reads it.
    test::MenuScript menus;
    choose(*clocking->sampleRatePopup, menus, {"48 kHz"});
    EXPECT_TRUE(pumpUntil([&] { return toolbar.sampleRate->stringValue() == "48 kHz"; })) << toolbar.sampleRate->stringValue();
    EXPECT_EQ(otherClient({"get"}), "48000 0\n");
    // A clock source another client asks for is refused, not kept as a choice that reaches
    // nothing: the unit is sent nothing and every client still reads the one it had.
    sim({"log", "clear"});
    {
        zarn::e2e::SpawnOptions o;
        o.args = {"source", "1"};
        o.logDir = m_Root.at("logs");
        auto p = zarn::e2e::Process::spawn(SETTINGS_CLIENT_HELPER, o);
        std::optional<int> status;
        EXPECT_TRUE(pumpUntil([&] { return (status = p->waitExit(0ms)).has_value(); }, 60s));
        EXPECT_EQ(status.value_or(-1), 1);
        // 'nope'
        EXPECT_NE(p->stderrText().find("source: status 1852797029"), std::string::npos) << p->stderrText();
    }
    EXPECT_TRUE(hostRequests().empty()) << ::testing::PrintToString(hostRequests());
    EXPECT_EQ(otherClient({"get"}), "48000 0\n");
    EXPECT_EQ(toolbar.clockSource->stringValue(), "Internal");
    // Another client sets the rate: the pane and the toolbar follow.
    otherClient({"rate", "96000"});
    EXPECT_TRUE(pumpUntil([&] { return clocking->sampleRatePopup->titleOfSelectedItem() == "96 kHz"; }))
        << clocking->sampleRatePopup->titleOfSelectedItem();
    EXPECT_TRUE(pumpUntil([&] { return toolbar.sampleRate->stringValue() == "96 kHz"; }));
    EXPECT_TRUE(menus.failures().empty()) << menus.failures().front();

    // The keyboard volume acts on the output chosen here.
    auto keys = row->paneAs<OVSystemKeyboardVolumeControlViewController>("keyboardVolumeControl");
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->peripheralPopup->isHidden());
    ASSERT_EQ(keys->audioOutputPopup->numberOfItems(), 2u);
    const std::string second = keys->audioOutputPopup->itemAtIndex(1)->title();
    sim({"log", "clear"});
    choose(*keys->audioOutputPopup, menus, {second});
    EXPECT_TRUE(pumpUntil([&] { return unit()->valueForKey("monitorOutputID").intValue() == 1; }));
    EXPECT_TRUE(pumpUntil([&] { return !hostRequests().empty(); }));

    // Peak hold until cleared, chosen here, holds the Input tab's meters.
    auto meters = row->paneAs<OVSystemMetersViewController>("metersControl");
    ASSERT_TRUE(meters);
    sim({"log", "clear"});
    choose(*meters->meterPeakHoldPopup, menus, {"Infinite"});
    EXPECT_TRUE(unitGets("31 0000 0000 02", 15s));
    auto input = showTab<OVInputTabViewController>(0);
    ASSERT_TRUE(input);
    auto inputRow = std::dynamic_pointer_cast<OVInputTabRowViewController>(input->rows().at(0));
    ASSERT_TRUE(inputRow);
    ASSERT_FALSE(inputRow->analogInputs().empty());
    auto& strip = *inputRow->analogInputs()[0];
    auto visible = [&]() -> OVAudioMeterView& {
        return strip.micPreMode ? *strip.smallLevelMeter : *strip.levelMeter;
    };
    EXPECT_TRUE(visible().holdPeakInfinite());
    // And while the Input tab shows, the notice reaches its rows through the window.
    NotificationCenter::defaultCenter().post(kOVMeterPeakHoldNotifications[0], Value(unit()));
    EXPECT_FALSE(visible().holdPeak());
}

TEST_F(SettingsE2E, TheDelegateAnswersPerModelCarriesTheModelStateAndOpensTheSupportPage) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto device = unit();
    ASSERT_TRUE(device);
    std::set<int> tabs;
    for (int t = 0; t < 8; ++t)
        if (delegate->tabIsSupportedByDevice(t, device)) tabs.insert(t);
    EXPECT_EQ(tabs, (std::set<int>{0, 1, 2, 5, 6, 7}));
    std::set<int> segments;
    for (int s = 0; s < 13; ++s)
        if (delegate->doesDeviceSupportSegmentOnTab(device, s, 2)) segments.insert(s);
    EXPECT_EQ(segments, (std::set<int>{0, 11}));
    for (int s = 0; s < 3; ++s) EXPECT_TRUE(delegate->doesDeviceSupportSegmentOnTab(device, s, 7)) << s;
    EXPECT_EQ(delegate->getPeripheralDevices(device), (std::vector<std::shared_ptr<Object>>{device}));

    // The model state a setup document carries: the store's text and the unit's tag.
    std::string error;
    const auto state = document()->dataOfType(OVDocument::kSetupType, &error);
    ASSERT_TRUE(state.has_value()) << error;
    const std::string uid = device->valueForKey("deviceUID").stringValue();
    std::vector<std::string> uids;
    const size_t storeLength = OVDocument::getSavedDeviceUIDStrings(*state, &uids);
    EXPECT_GT(storeLength, 0u);
    EXPECT_EQ(uids, std::vector<std::string>{uid});
    EXPECT_EQ(state->substr(storeLength), "<deviceMatchUID>" + uid + "</deviceMatchUID>");
    // Restored inside the restore mode's bracket.
    auto& host = zarn::hal::HalHost::instance();
    host.setRecordPrivateSystemSets(true);
    EXPECT_TRUE(document()->readFromData(*state, OVDocument::kSetupType, &error));
    EXPECT_TRUE(delegate->setCurrentModelState(*state));
    const auto sets = host.recordedSystemSets();
    ASSERT_GE(sets.size(), 2u);
    UInt32 first = 9, last = 9;
    std::memcpy(&first, sets.front().data.data(), 4);
    std::memcpy(&last, sets.back().data.data(), 4);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 0u);
    // A state whose first tag is at its start is refused; one without tags is all store.
    EXPECT_FALSE(delegate->setCurrentModelState("<deviceMatchUID>" + uid + "</deviceMatchUID>"));
    EXPECT_TRUE(delegate->setCurrentModelState(state->substr(0, storeLength)));
    EXPECT_FALSE(delegate->setCurrentModelState(""));
    host.setRecordPrivateSystemSets(false);

    // The support page: its address to the desktop's handler, from the Help menu too.
    std::vector<std::string> opened;
    OVApplicationDelegate::setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    delegate->openOrvaneSupportWebpage();
    auto item = delegate->helpMenu()->itemWithTitle("consolia Support");
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->target());
    EXPECT_TRUE(item->target()->performAction(item->action(), nullptr));
    OVApplicationDelegate::setURLOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{OVApplicationDelegate::kSupportPageURL, OVApplicationDelegate::kSupportPageURL}));
}

}  // namespace
