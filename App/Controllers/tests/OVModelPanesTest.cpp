// The other models' Device Settings and System Setup panes over scripted devices the panel finds
// as it finds a unit: the panes the per-model rules choose, each control writing its property
// (recorded by the audio layer), and the device's own changes moving the controls.
#include <gtest/gtest.h>

#include "App/Controllers/settings/OVBinorPanes.h"
#include "App/Controllers/settings/OVInsertLabelViewController.h"
#include "App/Controllers/settings/OVMarquelPanes.h"
#include "App/Controllers/settings/OVSorvithPanes.h"
#include "App/Controllers/settings/OVSettingsTabViewControllers.h"
#include "App/Controllers/settings/OVSystemMetersViewController.h"
#include "App/Controllers/tests/ScriptedPanelFixture.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/Matrix.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Window.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/foundation/Timer.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ScriptedAlertPresenter.h"
// After the kit's test headers: it opens a namespace those headers would otherwise find first.
#include "App/Model/tests/FakeDeviceModels.h"
#include "App/Model/tests/FakeModelHardware.h"
#include "App/Model/tests/GatedModelHardware.h"

namespace {

using namespace zarn::kit;
using Strings = std::vector<std::string>;
using zarn::model::testing::FakeDevices;

// Fixture for the pane tests. A test loads a scripted set by name, builds a settings row for one
// of its devices, takes a pane out of the row by slot name and works its controls. What the
// controls write is read back as recorded property sets, and changes on the device's side are
// played in to see the controls follow.
class ModelPanes : public zarn::model::testing::ScriptedPanel {
protected:
    // The base must be set up before the window is made, and TearDown undoes this the other way
    // round: rows first, then the window, then the base with its scripted devices.
    void SetUp() override {
        ScriptedPanel::SetUp();
        window = std::make_shared<Window>(Rect{0, 0, 600, 400}, BorderlessWindowMask);
        window->orderFront();
    }
    void TearDown() override {
        rows.clear();
        window.reset();
        ScriptedPanel::TearDown();
    }
    // The Device Settings row of a device, as the tab makes it.
    std::shared_ptr<OVDeviceSettingsTabRowViewController> row(const std::shared_ptr<Object>& device) {
        auto r = OVViewController::create<OVDeviceSettingsTabRowViewController>();
        r->setDevice(device);
        // The fixture keeps the row, because callers often write *row(device) and drop the
        // returned pointer at the end of the statement. Without this entry the row could die while
        // a test still uses a pane taken from it. The newest row is also reachable as rows.back().
        rows.push_back(r);
        return r;
    }
    // The slots of a row's panes that exist, in the order of the row's slots.
    static Strings slotsOf(const OVSettingsTabRowViewController& r, const char* const* slots, size_t n) {
        // Slots without a pane are skipped, so comparing the result with a list checks both which
        // panes exist and that no further pane was chosen. The length comes in as n because the
        // array has decayed to a pointer here.
        Strings out;
        for (size_t i = 0; i < n; ++i)
            if (r.pane(slots[i])) out.push_back(slots[i]);
        return out;
    }
    static Strings deviceSlots(const OVDeviceSettingsTabRowViewController& r) {
        return slotsOf(r, OVDeviceSettingsTabRowViewController::kSlots, std::size(OVDeviceSettingsTabRowViewController::kSlots));
    }
    // Takes the pane of a slot as type T and puts its view into the test window. The result is
    // null both when the slot has no pane and when the pane is of another type, so callers check
    // it before touching a control. The view's position is left alone, so several panes may
    // overlap in the window.
    template <class T>
    std::shared_ptr<T> paneOf(const OVSettingsTabRowViewController& r, const char* slot) {
        auto p = std::dynamic_pointer_cast<T>(r.pane(slot));
        if (p && p->view()) window->contentView()->addSubview(p->view());
        return p;
    }
    static Strings titles(const PopUpButton& p) { return p.itemTitles(); }
    // Collects the entries of the submenu titled `group`, or nothing when there is none. The
    // submenu's own title is compared, not that of the item opening it, because that item is
    // retitled while one of its entries is chosen, for example from "Mute" to "Mute > Headphones".
    static Strings submenuTitles(const PopUpButton& p, const std::string& group) {
        Strings out;
        for (const auto& item : p.menu()->items())
            if (item->hasSubmenu() && item->submenu()->title() == group)
                for (const auto& s : item->submenu()->items()) out.push_back(s->title());
        return out;
    }

    std::shared_ptr<Window> window;
    std::vector<std::shared_ptr<OVViewController>> rows;
};

// ---- the two-channel unit -------------------------------------------------------------------------

TEST_F(ModelPanes, TwoChannelUnitsGetTheirPanesByModel) {
    load("binor");
    auto usb = device("AppleUSBAudioDevice:Tesmor | Binor");
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(deviceSlots(*row(usb)), (Strings{"binor2TouchControls", "deviceLockHomeViewControl"}));
    auto fw = model->allDevices();
    size_t settingsRows = 0;
    // The two FireWire units share one model UID, so a lookup by UID cannot tell them apart; the
    // loop goes through the whole device list and picks them by UID instead.
    for (const auto& d : model->allDevices()) {
        if (d->modelUID() != "AppleFWAudioDevice:Binor") continue;
        EXPECT_EQ(deviceSlots(*row(d)), Strings{"binorSettings"});
        ++settingsRows;
    }
    // The count keeps the loop honest: with no matching device its body would be skipped and the
    // expectations in it would pass unseen.
    EXPECT_EQ(settingsRows, 2u);
}

TEST_F(ModelPanes, TouchKeysListEachKeysOwnOptionsAndWriteTheChosenID) {
    load("binor");
    auto r = row(device("AppleUSBAudioDevice:Tesmor | Binor"));
    auto pane = paneOf<OVBinorIITouchAssignmentViewController>(*r, "binor2TouchControls");
    ASSERT_NE(pane, nullptr);
    auto& left = *pane->leftPopUpButton;
    auto& right = *pane->rightPopUpButton;
    // The record of an unknown level is left out, and the choice after it still works.
    EXPECT_EQ(pane->popUpBaseStrings(), (Strings{"None", "Mute", "Dim", "Talkback", "Sum to Mono"}));
    EXPECT_EQ(submenuTitles(left, "Mute"), (Strings{"Speakers", "Headphones"}));
    // Index 4 is "Sum to Mono". Its tag is the option's own ID, 6, and not its position in the
    // menu, so a record that was left out does not shift the IDs of the ones after it.
    EXPECT_EQ(left.itemAtIndex(4)->tag(), 6);
    EXPECT_EQ(left.titleOfSelectedItem(), "Mute > Headphones");
    // The right key shows its own list (not the left key's).
    EXPECT_EQ(titles(right), (Strings{"None", "Talkback", "Clear Meters"}));
    EXPECT_EQ(right.titleOfSelectedItem(), "Talkback");

    // An ID of 2^31 and above is a tag like any other.
    test::MenuScript menus;
    // A menu choice is queued before the click, since performClick opens the menu and the script
    // answers it there. The ID goes through long so that 0x80000001 stays the positive tag
    // 2147483649 where long has 64 bits; as a 32-bit signed number it would turn negative and no
    // longer match.
    menus.chooseTag(long(0x80000001u));
    left.performClick();
    menus.choosePath({"Clear Meters"});
    right.performClick();
    EXPECT_TRUE(menus.failures().empty());
    EXPECT_EQ(writes(kBrevantPropertyTouchLeftID), std::vector<uint32_t>{0x80000001u});
    EXPECT_EQ(writes(kBrevantPropertyTouchRightID), std::vector<uint32_t>{13});
    EXPECT_EQ(left.titleOfSelectedItem(), "Talkback");
    // With a plain choice made, the group item is back to its bare title. Had it kept "Mute >
    // Headphones", the menu would go on naming a choice that is no longer in force.
    EXPECT_EQ(left.itemAtIndex(1)->title(), "Mute");

    // A submenu choice writes its own ID and titles its group.
    menus.choosePath({"Mute", "Speakers"});
    left.performClick();
    // The recorded writes add up over the test, so the list holds the earlier Talkback ID followed
    // by 3, the ID of "Speakers" within the Mute group.
    EXPECT_EQ(writes(kBrevantPropertyTouchLeftID), (std::vector<uint32_t>{0x80000001u, 3}));
    EXPECT_EQ(left.titleOfSelectedItem(), "Mute > Speakers");

    // The unit's own change moves the pop-up; nothing is written back.
    deviceSets("binor", kBrevantPropertyTouchLeftID, 5);
    EXPECT_EQ(left.titleOfSelectedItem(), "Dim");
    EXPECT_EQ(left.itemAtIndex(1)->title(), "Mute");
    deviceSets("binor", kBrevantPropertyTouchRightID, 11);
    EXPECT_EQ(right.titleOfSelectedItem(), "None");
    // The counts are the same as before the two device changes: two writes for the left key and
    // one for the right. A pane that answered a notification with a write of its own would raise
    // them.
    EXPECT_EQ(writes(kBrevantPropertyTouchLeftID).size(), 2u);
    EXPECT_EQ(writes(kBrevantPropertyTouchRightID).size(), 1u);
}

// Checks the menu builder on bare pop-ups, without a device or pane. A level 1 record becomes a
// top-level item, a level 2 record goes into the submenu of the latest top-level item, and records
// of other levels are dropped.
TEST(TouchOptionMenus, BuiltFromTheLevelsOfTheRecords) {
    auto record = [](uint32_t id, const char* name, int level) {
        return Value(Dict{{"audioObjectID", Value(id)}, {"name", Value(name)}, {"level", Value(level)}});
    };
    struct Case {
        const char* what;
        Value::Array options;
        Strings top;          // top-level titles
        Strings groups;       // "<group>:<items>" for each group
        // Tags of the top-level items in menu order. An item that opens a group carries -1 in
        // place of its record's ID, since it is not a choice itself.
        std::vector<long> tags;
    };
    // In the last case, A and B become top-level items, Z (level 0) and Q (level 5) are dropped,
    // and B1 and B2 both land under B. Dropping Q between them must not end B's group, so the
    // groups read "B:B1,B2" and the tags 1, -1.
    const Case cases[] = {
        {"plain, a group, plain last",
         {record(1, "A", 1), record(2, "B", 1), record(3, "B1", 2), record(4, "B2", 2), record(5, "C", 1)},
         {"A", "B", "C"}, {"B:B1,B2"}, {1, -1, 5}},
        {"a group last", {record(1, "A", 1), record(2, "B", 1), record(3, "B1", 2)}, {"A", "B"}, {"B:B1"}, {1, -1}},
        {"submenu entries before any top-level choice are left out",
         {record(7, "X1", 2), record(1, "A", 1), record(3, "A1", 2)}, {"A"}, {"A:A1"}, {-1}},
        {"other levels are left out entirely",
         {record(1, "A", 1), record(9, "Z", 0), record(2, "B", 1), record(3, "B1", 2), record(8, "Q", 5),
          record(4, "B2", 2)},
         {"A", "B"}, {"B:B1,B2"}, {1, -1}},
    };
    for (const Case& c : cases) {
        PopUpButton popup;
        // The leftover item shows that building replaces the menu's contents: if it were kept,
        // "old" would turn up in the titles compared below.
        popup.addItemWithTitle("old");
        // The returned strings are the plain top-level titles. OVUpdateOptionsPopUp takes them
        // later as its `base` argument, next to the tag to select.
        const Strings base = OVBuildTouchOptionsPopUp(popup, Value(c.options), nullptr, "itemLeftSelected:");
        EXPECT_EQ(base, c.top) << c.what;
        EXPECT_EQ(popup.itemTitles(), c.top) << c.what;
        Strings groups;
        std::vector<long> tags;
        for (const auto& item : popup.menu()->items()) {
            tags.push_back(item->tag());
            if (!item->hasSubmenu()) continue;
            std::string g = item->title() + ":";
            // Joins a group's entries into one string such as "B:B1,B2". A string still ending in
            // the colon has no entry yet, so the first one gets no comma before it.
            for (const auto& s : item->submenu()->items()) g += (g.back() == ':' ? "" : ",") + s->title();
            groups.push_back(g);
        }
        EXPECT_EQ(groups, c.groups) << c.what;
        EXPECT_EQ(tags, c.tags) << c.what;
    }
    // A tag found nowhere leaves the pop-up as it is.
    PopUpButton popup;
    const Strings base = OVBuildTouchOptionsPopUp(
        popup, Value(Value::Array{record(1, "A", 1), record(2, "B", 1), record(3, "B1", 2)}), nullptr, "x:");
    // Tag 3 belongs to B1 inside B's submenu, so the search has to go below the top level, and the
    // pop-up then shows group and entry together.
    OVUpdateOptionsPopUp(popup, 3, base);
    EXPECT_EQ(popup.titleOfSelectedItem(), "B > B1");
    OVUpdateOptionsPopUp(popup, 42, base);
    EXPECT_EQ(popup.titleOfSelectedItem(), "B > B1");
    // The check mark is looked at as well as the title: the failed search for 42 must not have
    // cleared the mark on B1 before finding out that nothing matches.
    EXPECT_EQ(popup.itemAtIndex(1)->submenu()->itemAtIndex(0)->state(), MenuItem::On);
}

// The mute word holds one box per byte: byte 0 is the speaker box and byte 1 the headphone box for
// the engaged state, bytes 2 and 3 the same two for the not engaged state. A click changes one
// byte and writes the whole word, so each pane has to start from its own unit's current word.
TEST_F(ModelPanes, MuteBoxesEditEachUnitsOwnWordAndTheModesFollowTheUnit) {
    load("binor");
    std::vector<std::shared_ptr<OVDeviceBinorSettingsViewController>> panes;
    for (const char* id : {"binorFW1", "binorFW2"})
        for (const auto& d : model->allDevices())
            if (d->audioObjectID() == devices[id]) panes.push_back(paneOf<OVDeviceBinorSettingsViewController>(*row(d), "binorSettings"));
    ASSERT_EQ(panes.size(), 2u);
    ASSERT_TRUE(panes[0] && panes[1]);
    auto boxes = [](const OVDeviceBinorSettingsViewController& p) {
        // The states are listed in byte order, 0 to 3, so a vector can be read straight against
        // the word: 0x01000100 gives {0, 1, 0, 1}.
        return std::vector<long>{p.speakerMuteWhenOutMuteIsEngated->state(), p.headphoneMuteWhenOutMuteIsEngated->state(),
                                 p.speakerMuteWhenOutMuteIsNotEngated->state(),
                                 p.headphoneMuteWhenOutMuteIsNotEngated->state()};
    };
    // Bytes 1 and 3 of the first unit's word, bytes 0 and 2 of the second's.
    EXPECT_EQ(boxes(*panes[0]), (std::vector<long>{0, 1, 0, 1}));
    EXPECT_EQ(boxes(*panes[1]), (std::vector<long>{1, 0, 1, 0}));
    // Ticking the first unit's speaker box (engaged) after the second was shown writes the first
    // unit's own word with byte 0 set.
    panes[0]->speakerMuteWhenOutMuteIsEngated->performClick();
    panes[1]->headphoneMuteWhenOutMuteIsNotEngated->performClick();
    const auto sets = host().recordedScriptedSets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].object, devices["binorFW1"]);
    // The first unit goes from 0x01000100 to 0x01000101 by setting byte 0, the second from
    // 0x00010001 to 0x01010001 by setting byte 3. A word shared between the panes would mix the
    // two units' bits.
    EXPECT_EQ(writes(kbREvantPropertyMuteStateControl), (std::vector<uint32_t>{0x01000101u, 0x01010001u}));
    // The unit's own change moves the boxes.
    deviceSets("binorFW1", kbREvantPropertyMuteStateControl, 0x00000001u);
    EXPECT_EQ(boxes(*panes[0]), (std::vector<long>{1, 0, 0, 0}));
    panes[0]->headphoneMuteWhenOutMuteIsNotEngated->performClick();
    // The click sets byte 3 on top of the word the unit has just reported, 0x00000001, which gives
    // 0x01000001. Starting from the word written earlier would have brought byte 1 back.
    EXPECT_EQ(writes(kbREvantPropertyMuteStateControl).back(), 0x01000001u);

    // The modes: bound by tag both ways.
    auto& p = *panes[0];
    EXPECT_EQ(p.meterDisplayMode->selectedTag(), 1);
    EXPECT_EQ(p.overHoldMode->selectedTag(), 2);
    EXPECT_EQ(p.micGainMode->selectedTag(), 0);
    test::MenuScript menus;
    menus.choosePath({"Off"});
    p.overHoldMode->performClick();
    menus.choosePath({"Limited Range"});
    p.micGainMode->performClick();
    EXPECT_TRUE(menus.failures().empty());
    EXPECT_EQ(writes(kBrevantPropertyOversHoldMode), std::vector<uint32_t>{0});
    EXPECT_EQ(writes(kbREvantPropertyLimitedGainRange), std::vector<uint32_t>{1});
    deviceSets("binorFW1", kbREvantPropertyMetersFollowSelection, 0);
    EXPECT_EQ(p.meterDisplayMode->titleOfSelectedItem(), "Fixed");
    // Unbound, the unit no longer reaches the pane.
    p.setDevice(nullptr);
    deviceSets("binorFW1", kbREvantPropertyMetersFollowSelection, 1);
    EXPECT_EQ(p.meterDisplayMode->titleOfSelectedItem(), "Fixed");
}

// ---- the Marquel interfaces and the one-channel unit -------------------------------------------------------

TEST_F(ModelPanes, MarquelSettingsWriteTheirKeysAndTheConverterRateNeedsAConverter) {
    load("marquel");
    auto r = row(device("AppleFWAudioDevice:Marquel"));
    EXPECT_EQ(deviceSlots(*r), Strings{"marquelSettings"});
    auto pane = paneOf<OVDeviceMarquelSettingsViewController>(*r, "marquelSettings");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->opticalOutFormat->titleOfSelectedItem(), "S/PDIF");
    EXPECT_EQ(pane->wordClockOutMode->titleOfSelectedItem(), "1/2x");
    EXPECT_EQ(pane->SRCRate->titleOfSelectedItem(), "96 kHz");
    EXPECT_FALSE(pane->SRCRate->isEnabled());   // no converter assigned
    test::MenuScript menus;
    menus.choosePath({"S/PDIF"});
    pane->opticalInFormat->performClick();
    menus.choosePath({"S/PDIF In"});
    pane->SRCSelect->performClick();
    EXPECT_TRUE(menus.failures().empty());
    EXPECT_EQ(writes(kbREvantPropertyOpticalInFormat), std::vector<uint32_t>{1});
    EXPECT_EQ(writes(kbREvantPropertySRCAssign), std::vector<uint32_t>{1});
    // Choosing "S/PDIF In" wrote assignment 1, and that alone enables the rate. The pane was not
    // given its device again in between.
    EXPECT_TRUE(pane->SRCRate->isEnabled());
    menus.choosePath({"48 kHz"});
    pane->SRCRate->performClick();
    EXPECT_EQ(writes(kbREvantPropertySRCOutRate), std::vector<uint32_t>{1});
    // The unit's own changes move the pop-ups.
    deviceSets("marquel", kbREvantPropertySRCAssign, 0);
    EXPECT_FALSE(pane->SRCRate->isEnabled());
    deviceSets("marquel", kBrevantPropertyOversHoldMode, 2);
    EXPECT_EQ(pane->overHoldMode->titleOfSelectedItem(), "Until Cleared");
}

// The warning is put up inside the click, so the answer and the menu choice must both be queued
// before performClick. The pop-up has already moved to the new item when the question comes, which
// is why a cancel has to put it back and not merely skip the write.
TEST_F(ModelPanes, AnIOAllocationIsWrittenOnlyOnceTheRebootWarningIsConfirmed) {
    load("marquel");
    auto pane = paneOf<OVDeviceMarquelSettingsViewController>(*row(device("AppleFWAudioDevice:Marquel")), "marquelSettings");
    ASSERT_NE(pane, nullptr);
    test::ScopedAlertPresenter alerts;
    test::MenuScript menus;
    auto& popup = *pane->ioAllocation;
    EXPECT_EQ(popup.titleOfSelectedItem(), "Standard");
    // Cancelled: nothing written, the pop-up back on the unit's allocation.
    alerts->answer("Cancel");
    menus.choosePath({"Extra Inputs"});
    popup.performClick();
    EXPECT_TRUE(writes(zarn::fourcc("REia")).empty());
    EXPECT_EQ(popup.titleOfSelectedItem(), "Standard");
    ASSERT_EQ(alerts->shown().size(), 1u);
    const auto alert = alerts->shown()[0];
    EXPECT_EQ(alert.header, OVDeviceMarquelSettingsViewController::kIOAllocationMessage);
    EXPECT_EQ(alert.message, "Click \"Cancel\" to remain at the current IO Allocation setting.");
    EXPECT_EQ(alert.defaultButton, "OK");
    EXPECT_EQ(alert.alternateButton, "Cancel");
    // An empty third title means that the alert offers two buttons only.
    EXPECT_EQ(alert.otherButton, "");
    // Confirmed: the chosen allocation is written.
    alerts->answer("OK");
    menus.choosePath({"Extra Outputs"});
    popup.performClick();
    // The list holds just the confirmed choice, 2 for "Extra Outputs"; the cancelled "Extra
    // Inputs" left no entry before it.
    EXPECT_EQ(writes(zarn::fourcc("REia")), std::vector<uint32_t>{2});
    EXPECT_EQ(alerts->unanswered(), 0u);
    // The unit's own change moves the pop-up, with no warning.
    deviceSets("marquel", zarn::fourcc("REia"), 1);
    EXPECT_EQ(popup.titleOfSelectedItem(), "Extra Inputs");
    // Two alerts in all, one for the cancelled choice and one for the confirmed one. The unit's
    // change to 1 also moved the pop-up but must not pass through the path that asks.
    EXPECT_EQ(alerts->shown().size(), 2u);
}

// The second Marquel spreads its settings over several panes in place of the single settings pane
// of the first. The panes are tested in turn on one row, so `menus` and the recorded writes are
// shared by the sections, and each section looks at its own property.
TEST_F(ModelPanes, SecondMarquelPanesTouchKeysTalkbackOpticalPortsAndTermination) {
    load("marquel");
    auto r = row(device("OrvaneThunderboltDevice:Marquel2"));
    EXPECT_EQ(deviceSlots(*r), (Strings{"kv31HR", "marquel2TouchControls", "marquel2TalkbackSettingControls",
                                        "marquel2OpticalFormatControls", "marquel2WordClockTerminationControls"}));
    // Touch keys: the unit's own group titles; a choice is the key's function code.
    auto touch = paneOf<OVMarquel2TouchAssignmentViewController>(*r, "marquel2TouchControls");
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->popUpButtons[0]->titleOfSelectedItem(), "Toggle Guitar Out Thru - From Software > Guitar 1");
    EXPECT_EQ(touch->popUpButtons[1]->titleOfSelectedItem(), "Dim > Headphones 1");
    test::MenuScript menus;
    menus.chooseTag(16);
    touch->popUpButtons[3]->performClick();
    // The pop-ups count from 0 and the properties from 1, so popUpButtons[3] writes touch function
    // 4.
    EXPECT_EQ(writes(kBrevantPropertyTouchFunction4), std::vector<uint32_t>{16});
    deviceSets("marquel2", kBrevantPropertyTouchFunction1, 2);
    EXPECT_EQ(touch->popUpButtons[0]->titleOfSelectedItem(), "Mute > Headphones 1");

    // Talkback: the outputs as a mask of the buttons' bits.
    auto talkback = paneOf<OVMarquel2TalkbackSettingViewController>(*r, "marquel2TalkbackSettingControls");
    ASSERT_NE(talkback, nullptr);
    auto states = [&] {
        std::vector<int> out;
        for (const auto& b : talkback->talkbackOutputSelectionButtons) out.push_back(b->state());
        return out;
    };
    EXPECT_EQ(states(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(talkback->talkbackSourceSelect->titleOfSelectedItem(), "Input 1");
    deviceSets("marquel2", kBrevantPropertyTalkbackMicOutput, 0);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0}));
    talkback->talkbackOutput_Headphone1Button->performClick();
    talkback->talkbackOutput_Line9_10Button->performClick();
    EXPECT_EQ(writes(kBrevantPropertyTalkbackMicOutput), (std::vector<uint32_t>{1, 5}));
    // A mask sharing no bit with any button turns all three off.
    deviceSets("marquel2", kBrevantPropertyTalkbackMicOutput, 8);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0}));
    menus.choosePath({"Input 2"});
    talkback->talkbackSourceSelect->performClick();
    ASSERT_FALSE(writes(kBrevantPropertyTalkbackMicSource).empty());
    EXPECT_EQ(writes(kBrevantPropertyTalkbackMicSource).back(), 2u);

    // Optical ports and the IO allocation (no warning here).
    test::ScopedAlertPresenter alerts;
    auto optical = paneOf<OVMarquel2OpticalFormatViewController>(*r, "marquel2OpticalFormatControls");
    ASSERT_NE(optical, nullptr);
    EXPECT_EQ(optical->port2OpticalFormatPopup->titleOfSelectedItem(), "S/MUX");
    EXPECT_FALSE(optical->ioAllocationPopup->isHidden());
    menus.choosePath({"S/PDIF"});
    optical->port1OpticalFormatPopup->performClick();
    menus.choosePath({"Extra Outputs"});
    optical->ioAllocationPopup->performClick();
    // The numbers belong to this property: S/PDIF is 2 and ADAT is 0 here, while the first
    // Marquel's optical input format has S/PDIF as 1. The two must not share a table of values.
    EXPECT_EQ(writes(kBrevantPropertyOpticalFormatPort1), std::vector<uint32_t>{2});
    EXPECT_EQ(writes(zarn::fourcc("REia")), std::vector<uint32_t>{2});
    EXPECT_TRUE(alerts->shown().empty());
    deviceSets("marquel2", kBrevantPropertyOpticalFormatPort2, 0);
    EXPECT_EQ(optical->port2OpticalFormatPopup->titleOfSelectedItem(), "ADAT");

    // Word-clock termination, bound both ways.
    auto wordClock = paneOf<OVMarquel2WordClockTerminationViewController>(*r, "marquel2WordClockTerminationControls");
    ASSERT_NE(wordClock, nullptr);
    wordClock->wordClockTerminationButton->performClick();
    EXPECT_EQ(writes(kBrevantPropertyWordClockTermination), std::vector<uint32_t>{1});
    deviceSets("marquel2", kBrevantPropertyWordClockTermination, 0);
    EXPECT_EQ(wordClock->wordClockTerminationButton->state(), 0);
    // A first Marquel has no termination: the box stays unbound and cannot be used.
    wordClock->setDevice(device("AppleFWAudioDevice:Marquel"));
    EXPECT_EQ(wordClock->wordClockTerminationButton->infoForBinding("value"), nullptr);
    EXPECT_FALSE(wordClock->wordClockTerminationButton->isEnabled());
    // Without an IO allocation its controls are hidden.
    optical->setDevice(device("AppleFWAudioDevice:Marquel"));
    EXPECT_FALSE(optical->ioAllocationPopup->isHidden());   // the first Marquel has one
}

// The pop-up's entries come from the unit's own list, and the value written is the ID of the
// chosen format: "Dual Mono" writes 2, and a reported 0 selects "Mono".
TEST_F(ModelPanes, TheOneChannelUnitsFormatIsChosenFromItsList) {
    load("unaro");
    auto r = row(device("AppleUSBAudioDevice:Unaro"));
    EXPECT_EQ(deviceSlots(*r), Strings{"unaroChannelSelection"});
    auto pane = paneOf<OVUnaroChannelFormatSelectionViewController>(*r, "unaroChannelSelection");
    ASSERT_NE(pane, nullptr);
    auto& popup = *pane->channelSelectionPopup;
    EXPECT_EQ(popup.itemTitles(), (Strings{"Mono", "Stereo", "Dual Mono"}));
    EXPECT_EQ(popup.titleOfSelectedItem(), "Stereo");
    test::MenuScript menus;
    menus.choosePath({"Dual Mono"});
    popup.performClick();
    EXPECT_EQ(writes(kBrevantPropertyUnaroChannelSelectionID), std::vector<uint32_t>{2});
    deviceSets("unaro", kBrevantPropertyUnaroChannelSelectionID, 0);
    EXPECT_EQ(popup.titleOfSelectedItem(), "Mono");
}

TEST_F(ModelPanes, SystemSetupOffersOnlyTheHoldModesTheUnitKeeps) {
    load("binor");
    // The FireWire unit keeps an over-hold mode and no peak-hold mode.
    auto fw = device("AppleFWAudioDevice:Binor");
    ASSERT_NE(fw, nullptr);
    auto r = OVViewController::create<OVSystemSetupTabRowViewController>();
    // The row is made by hand because the fixture's row() builds the Device Settings kind. It is
    // added to the kept rows for the same reason as those.
    r->setDevice(fw, true);
    rows.push_back(r);
    EXPECT_EQ(r->paneOrder(), Strings{"metersControl"});
    auto meters = paneOf<OVSystemMetersViewController>(*r, "metersControl");
    ASSERT_NE(meters, nullptr);
    EXPECT_TRUE(meters->meterPeakHoldPopup->isHidden());
    EXPECT_FALSE(meters->meterPeakHoldPopup->isEnabled());
    EXPECT_TRUE(meters->meterPeakHoldLabel->isHidden());
    // Hiding is not enough: the pop-up must also be left unbound, since the unit has no peak-hold
    // value for a binding to read or write.
    EXPECT_EQ(meters->meterPeakHoldPopup->infoForBinding("selectedIndex"), nullptr);
    EXPECT_FALSE(meters->meterOverHoldPopup->isHidden());
    EXPECT_FALSE(meters->meterOverHoldLabel->isHidden());
    EXPECT_EQ(meters->meterOverHoldPopup->titleOfSelectedItem(), "Infinite");
    deviceSets("binorFW1", kBrevantPropertyOversHoldMode, 0);
    EXPECT_EQ(meters->meterOverHoldPopup->titleOfSelectedItem(), "Off");
    // Given a device that keeps both, the pane offers both again; one that keeps neither, none.
    FakeDevices fakes;
    // What counts is that the device has the key, not that its value is other than zero. Here
    // peakHoldMode 1 shows as "2 Seconds", and the controls hidden for the earlier unit have to
    // come back visible and enabled.
    meters->setDevice(fakes.make("AppleFWAudioDevice:Binor", {{"peakHoldMode", Value(1)}, {"oversHoldMode", Value(0)}}));
    EXPECT_FALSE(meters->meterPeakHoldPopup->isHidden());
    EXPECT_TRUE(meters->meterPeakHoldPopup->isEnabled());
    EXPECT_FALSE(meters->meterPeakHoldLabel->isHidden());
    EXPECT_EQ(meters->meterPeakHoldPopup->titleOfSelectedItem(), "2 Seconds");
    meters->setDevice(fakes.make("AppleFWAudioDevice:Binor"));
    EXPECT_TRUE(meters->meterPeakHoldPopup->isHidden());
    EXPECT_TRUE(meters->meterOverHoldPopup->isHidden());
    EXPECT_TRUE(meters->meterOverHoldLabel->isHidden());
    // The pane lets go of the fake device before `fakes` ends with the test body, because the pane
    // itself lives on in the fixture's rows until TearDown.
    meters->setDevice(nullptr);
}

// ---- the card systems -----------------------------------------------------------------------------------------

TEST_F(ModelPanes, TheCardSystemGetsItsPanesAndItsConverterItsType) {
    load("sorvith");
    auto io = device("AppleUSBAudioDevice:Sorvith I/O : USB Audio");
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(deviceSlots(*row(io)), (Strings{"audioSystem", "meters", "opticalFormat"}));
    // The interface-mode icon: the image its description names for the model.
    auto r = rows.back();
    auto icon = paneOf<OVDeviceAudioSystemViewController>(*std::static_pointer_cast<OVSettingsTabRowViewController>(r),
                                                          "audioSystem");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->audioSystemIcon->image().name(), "Sorvith_Anchor");
    EXPECT_EQ(icon->audioSystemIcon->toolTip(), OVDeviceAudioSystemViewController::kToolTip);
    // A model no description names shows no image.
    AudioSystemIconTransformer names;
    // An unknown model gives an empty value and not some default picture's name, so an icon is not
    // shown for the wrong unit.
    EXPECT_EQ(names.transform(Value("Unknown Model")), Value());
    EXPECT_EQ(names.transform(Value("AppleUSBAudioDevice:Sorvith I/O : USB Audio")), Value("Sorvith_Anchor"));

    // The converter: its two types by its identifier, its type chosen by index.
    std::shared_ptr<OVAudioDeviceModel> converter;
    for (const auto& d : model->allDevices())
        if (d->modelUID() == "Sorvith_DDC16") converter = d;
    ASSERT_NE(converter, nullptr);
    auto cr = row(converter);
    EXPECT_EQ(deviceSlots(*cr), (Strings{"peripheralPrefix", "deviceSpecificTypeController"}));
    auto type = paneOf<OVDeviceSpecificTypeViewController>(*cr, "deviceSpecificTypeController");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->deviceSpecificTypePopUp->itemTitles(), (Strings{"DAC16", "ADC16"}));
    EXPECT_EQ(type->deviceSpecificTypePopUp->titleOfSelectedItem(), "ADC16");
    test::MenuScript menus;
    menus.choosePath({"DAC16"});
    type->deviceSpecificTypePopUp->performClick();
    // The type is written as its index in the pop-up: DAC16 is 0 and ADC16 is 1, the same numbers
    // the converter reports.
    EXPECT_EQ(writes(kbREvantPropertyDeviceType), std::vector<uint32_t>{0});
    deviceSets("converter", kbREvantPropertyDeviceType, 1);
    EXPECT_EQ(type->deviceSpecificTypePopUp->titleOfSelectedItem(), "ADC16");
}

// Both banks are single-column matrices whose rows match the label rows, and each row's cell has
// its source's ID as its tag. The scripted unit has three sources, 257 to 259, so row 3 is the
// first one without a source.
TEST_F(ModelPanes, MeterBanksListTheDevicesOwnSourcesAndWriteTheChosenID) {
    load("sorvith");
    auto r = row(device("AppleUSBAudioDevice:Sorvith I/O : USB Audio"));
    auto meters = paneOf<OVDeviceMetersViewController>(*r, "meters");
    ASSERT_NE(meters, nullptr);
    auto& labels = *meters->LabelsMatrix;
    auto& bank1 = *meters->meterBank1Matrix;
    auto& bank2 = *meters->meterBank2Matrix;
    EXPECT_EQ(labels.cellAtRow(0, 0)->stringValue(), "Analog 1-8");
    EXPECT_EQ(labels.cellAtRow(2, 0)->stringValue(), "ADAT 1-8");
    EXPECT_EQ(labels.cellAtRow(3, 0)->stringValue(), "");
    EXPECT_EQ(bank1.cellAtRow(1, 0)->tag(), 258);
    EXPECT_TRUE(bank1.cellAtRow(2, 0)->isEnabled());
    // A row without a source is disabled so that it cannot be chosen and transparent so that no
    // button is drawn, while its label is empty. The matrix keeps the row, so code walking the
    // rows must check whether a cell is enabled.
    EXPECT_FALSE(bank1.cellAtRow(3, 0)->isEnabled());
    EXPECT_TRUE(bank1.cellAtRow(3, 0)->isTransparent());
    EXPECT_EQ(bank1.selectedTag(), 258);
    EXPECT_EQ(bank2.selectedTag(), 257);
    // Choosing a row writes the source's ID to the bank (element 1 or 2 of the device).
    bank1.selectCellAtRow(2, 0);
    // Selecting a cell from code does not send the matrix's action, so the test sends it as a
    // click would; without this nothing would be written.
    bank1.sendAction(bank1.action(), bank1.target());
    EXPECT_EQ(writes(kbREvantPropertyMetersShowInput, 1), std::vector<uint32_t>{259});
    // The last argument is the property element, and 2 stands for the second bank. Bank 1 was set
    // to the same source just before, so both banks may show one source at a time.
    deviceSets("sorvith", kbREvantPropertyMetersShowInput, 259, 2);
    EXPECT_EQ(bank2.selectedTag(), 259);
}

// The layout covers up to 32 channels of each of four kinds in blocks of eight. Tags 0-3 are
// analog inputs, 4-7 analog outputs, 8-11 digital inputs and 12-15 digital outputs, so a tag tells
// kind and block whatever row it ends up in.
TEST(MeterBanks, TheFixedLayoutHasOneRowPerWholeBlockOfEight) {
    FakeDevices devices;
    auto channels = [&](size_t n) {
        Value::Array a;
        for (size_t i = 0; i < n; ++i) a.push_back(Value(devices.make("Channel")));
        return Value(a);
    };
    auto window = std::make_shared<Window>(Rect{0, 0, 400, 500}, BorderlessWindowMask);
    auto pane = OVViewController::create<OVDevice32ChannelMetersViewController>();
    EXPECT_EQ(pane->numChannels(), 32);
    struct Case {
        size_t in, out, dIn, dOut;
        std::vector<long> tags;
        Strings titles;
    };
    // Only whole blocks count. Twelve analog inputs give 12 / 8 = 1 row, tag 0; sixteen digital
    // inputs give tags 8 and 9; seven digital outputs give none. Kinds without a row leave no gap,
    // so tag 4 follows tag 0 directly in the first case.
    const Case cases[] = {
        {8, 8, 0, 0, {0, 4}, {"Analog In 1-8", "Analog Out 1-8"}},
        {12, 0, 0, 0, {0}, {"Analog In 1-8"}},
        {32, 32, 32, 32, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}},
        {0, 0, 16, 7, {8, 9}, {"Digital In 1-8", "Digital In 9-16"}},
    };
    for (const Case& c : cases) {
        auto d = devices.make("AppleUSBAudioDevice:Sorvith I/O : USB Audio",
                              {{"analogInChannels", channels(c.in)}, {"analogOutChannels", channels(c.out)},
                               {"digitalInChannels", channels(c.dIn)}, {"digitalOutChannels", channels(c.dOut)}});
        pane->setDevice(d);
        std::vector<long> tags;
        Strings titles;
        for (size_t r = 0; r < pane->meterBank1Matrix->numberOfRows(); ++r) {
            // Whether a row is in use is read from bank 1, while its tag and transparency are read
            // from bank 2, so the walk also shows that the two banks are laid out alike.
            if (!pane->meterBank1Matrix->cellAtRow(r, 0)->isEnabled()) {
                EXPECT_TRUE(pane->meterBank2Matrix->cellAtRow(r, 0)->isTransparent());
                continue;
            }
            tags.push_back(pane->meterBank2Matrix->cellAtRow(r, 0)->tag());
            titles.push_back(pane->LabelsMatrix->cellAtRow(r, 0)->stringValue());
        }
        EXPECT_EQ(tags, c.tags) << c.in;
        if (!c.titles.empty()) {
            EXPECT_EQ(titles, c.titles) << c.in;
        } else {
            // The full layout of sixteen rows has no title list in its case. Its last title is
            // enough to show the far end: tag 15 is the fourth block of the digital outputs,
            // channels 25 to 32.
            EXPECT_EQ(titles.back(), "Digital Out 25-32");
        }
    }
    pane->setDevice(nullptr);
    // The transformer: model values to row tags and back, out of range to 0.
    MeterBankValueTransformer t;
    // Indexed by the model's value v. Its remainder by 4 picks the kind (0 analog out, 1 analog
    // in, 2 digital out, 3 digital in) and v / 4 picks the block. For v = 6 the kind is digital
    // out, which starts at 12, and the block is 1, so the tag is 13.
    const long tags[16] = {4, 0, 12, 8, 5, 1, 13, 9, 6, 2, 14, 10, 7, 3, 15, 11};
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(t.transform(Value(v))->integerValue(), tags[v]) << v;
        EXPECT_EQ(t.reverse(Value(tags[v]))->integerValue(), v) << v;
    }
    // Zero is returned in both directions but does not mean the same source: tag 0 is the first
    // analog input block, while model value 0 is the first analog output block, whose tag is 4.
    for (int v : {16, 99, -1}) EXPECT_EQ(t.transform(Value(v))->integerValue(), 0) << v;
    for (int tag : {16, 17, -3}) EXPECT_EQ(t.reverse(Value(tag))->integerValue(), 0) << tag;
}

// The pane has two places for cards but fills them with those that have a port, so a place's
// number and a card's number can differ. The label has to name the real card, and a write has to
// reach that card's object.
TEST_F(ModelPanes, OpticalFormatsGoToTheCardsThatHaveAPort) {
    load("sorvith");
    auto r = row(device("AppleUSBAudioDevice:Sorvith I/O : USB Audio"));
    auto optical = paneOf<OVDeviceOpticalFormatViewController>(*r, "opticalFormat");
    ASSERT_NE(optical, nullptr);
    // The first card has no optical port: the second takes the first place, bound to its input
    // format although its output format differs.
    EXPECT_EQ(optical->card1OpticalFormatLabel->stringValue(), "Card 2");
    EXPECT_FALSE(optical->card1OpticalFormatPopup->isHidden());
    EXPECT_EQ(optical->card1OpticalFormatPopup->titleOfSelectedItem(), "SPDIF");
    EXPECT_TRUE(optical->card2OpticalFormatPopup->isHidden());
    EXPECT_TRUE(optical->card2OpticalFormatLabel->isHidden());
    test::MenuScript menus;
    menus.choosePath({"ADAT/SMUX"});
    optical->card1OpticalFormatPopup->performClick();
    const auto sets = host().recordedScriptedSets();
    ASSERT_EQ(sets.size(), 1u);
    // The write from the first place's pop-up arrives at the second card. Going by the control's
    // name instead of the card bound to it would have addressed the card without a port.
    EXPECT_EQ(sets[0].object, devices["card2"]);
    EXPECT_EQ(writes(kbREvantPropertyOpticalInFormat), std::vector<uint32_t>{0});
    OpticalFormatIndexTransformer text;
    EXPECT_EQ(text.transform(Value(0)), Value("ADAT/SMUX"));
    EXPECT_EQ(text.transform(Value(1)), Value("SPDIF"));
    // An index outside the two formats reads "N/A", and "N/A" turns back into 0. The way back
    // therefore loses the original index: 7 becomes "N/A" and then 0, which is ADAT/SMUX.
    EXPECT_EQ(text.transform(Value(7)), Value("N/A"));
    EXPECT_EQ(text.reverse(Value("SPDIF"))->integerValue(), 1);
    EXPECT_EQ(text.reverse(Value("N/A"))->integerValue(), 0);
}

TEST_F(ModelPanes, TheCardSystemsSetupBindsVBusAndItsSource) {
    load("sorvith");
    auto io = device("AppleUSBAudioDevice:Sorvith I/O : USB Audio");
    // The pane is created directly here, without a row choosing it; the choice by the System Setup
    // tab is checked in a test of its own.
    auto pane = OVViewController::create<OVSystemSorvithSetupViewController>();
    window->contentView()->addSubview(pane->view());
    pane->setDevice(io);
    EXPECT_EQ(pane->vBusPopup->titleOfSelectedItem(), "2");
    EXPECT_EQ(pane->sorvithSourcePopup->itemTitles(), (Strings{"Internal", "Word Clock"}));
    EXPECT_EQ(pane->sorvithSourcePopup->titleOfSelectedItem(), "Internal");
    test::MenuScript menus;
    menus.choosePath({"8"});
    pane->vBusPopup->performClick();
    menus.choosePath({"Word Clock"});
    pane->sorvithSourcePopup->performClick();
    // The VBus setting is written as the number in the title, so "8" writes 8 and not its position
    // in the list.
    EXPECT_EQ(writes(kbREvantPropertyVBusChannels), std::vector<uint32_t>{8});
    EXPECT_EQ(writes(kAudioDevicePropertyDataSource).back(), 2u);
    // A system without a data source: its controls hidden and disabled, the VBus still bound.
    FakeDevices fakes;
    // This fake has the VBus key and no data source, so the two halves of the pane must be bound
    // independently: the missing source must not keep the VBus pop-up from showing 4.
    auto bare = fakes.make("AppleUSBAudioDevice:Sorvith I/O : USB Audio", {{"sorvithVBusChannels", Value(4)}});
    pane->setDevice(bare);
    EXPECT_TRUE(pane->sorvithSourcePopup->isHidden());
    EXPECT_FALSE(pane->sorvithSourcePopup->isEnabled());
    EXPECT_TRUE(pane->sorvithSourceLabel->isHidden());
    EXPECT_EQ(pane->vBusPopup->titleOfSelectedItem(), "4");
    pane->setDevice(nullptr);
}

// The converter reaches its system through the card it is attached to: its routing device is "Card
// 1", and its system device is the USB unit. The unit gives itself as system device, which makes
// it the one to hand to the System Setup tab.
TEST_F(ModelPanes, TheCardSystemIsItsOwnSystemOnSystemSetup) {
    load("sorvith");
    auto io = device("AppleUSBAudioDevice:Sorvith I/O : USB Audio");
    auto converter = device("Sorvith_DDC16");
    ASSERT_TRUE(io && converter);
    // The unit on USB is its own system, and the system of the converter behind its first card.
    EXPECT_EQ(io->systemDevice(), io);
    EXPECT_EQ(converter->systemDevice(), io);
    ASSERT_NE(converter->routingDevice(), nullptr);
    EXPECT_EQ(converter->routingDevice()->valueForKey("name").stringValue(), "Card 1");

    auto tab = OVViewController::create<OVSystemSetupTabViewController>();
    tab->view()->setFrame(window->contentView()->bounds());
    window->contentView()->addSubview(tab->view());
    // The tab takes its devices as a shared, constant list. One device in the list must give one
    // row, with that device already selected and the set-up pane bound to it.
    tab->setTabContext(std::make_shared<const std::vector<std::shared_ptr<Object>>>(
        std::vector<std::shared_ptr<Object>>{io}));
    ASSERT_EQ(tab->rows().size(), 1u);
    auto r = std::dynamic_pointer_cast<OVSystemSetupTabRowViewController>(tab->rows()[0]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->selectedDevice(), io);
    EXPECT_EQ(r->paneOrder(), Strings{"sorvithSetup"});
    auto setup = r->paneAs<OVSystemSorvithSetupViewController>("sorvithSetup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->vBusPopup->titleOfSelectedItem(), "2");
    EXPECT_EQ(setup->sorvithSourcePopup->titleOfSelectedItem(), "Internal");
    // The tab is not among the fixture's kept rows, so TearDown would not deal with it; it is
    // reset here while the device is still there.
    tab->reset();
}

TEST_F(ModelPanes, TheDitherAssignmentIsChosenFromTheDevicesList) {
    load("marquel");
    auto r = row(device("OrvaneThunderboltDevice:Marquel2"));
    auto kv = paneOf<OVDeviceKV31HRViewController>(*r, "kv31HR");
    ASSERT_NE(kv, nullptr);
    EXPECT_EQ(kv->kv31HRPopup->itemTitles(), (Strings{"Off", "Dither 16", "Dither 20"}));
    EXPECT_EQ(kv->kv31HRPopup->titleOfSelectedItem(), "Dither 16");
    test::MenuScript menus;
    menus.choosePath({"Dither 20"});
    kv->kv31HRPopup->performClick();
    // The IDs are the device's own and do not follow the menu positions: "Dither 20" stands at
    // index 2 and has ID 3, and "Off" at index 0 has ID 1.
    EXPECT_EQ(writes(kbREvantPropertyZiverelAssignmentID), std::vector<uint32_t>{3});
    deviceSets("marquel2", kbREvantPropertyZiverelAssignmentID, 1);
    EXPECT_EQ(kv->kv31HRPopup->titleOfSelectedItem(), "Off");
}

// ---- insert names --------------------------------------------------------------------------------------------

TEST(InsertLabels, NamesComeFromTheChannelsWithInsertsAndARenameIsWrittenToTheFirst) {
    zarn::model::testing::FakeModelHardware hardware;
    FakeDevices devices;
    auto options = [](const std::string& prefix, size_t n) {
        Value::Array a;
        for (size_t i = 0; i < n; ++i)
            a.push_back(Value(Dict{{"audioObjectID", Value(unsigned(i))}, {"name", Value(prefix + std::to_string(i))}}));
        return Value(a);
    };
    auto plain = devices.make("Channel");
    auto first = devices.make("Channel", {{"insert", Value(0)}, {"insertOptions", options("A", 9)}, {"channelID", Value(0x44)}});
    // Eight options are one too few: the eight fields show options 1 to 8, so a list has to reach
    // index 8, which takes nine entries.
    auto shortList = devices.make("Channel", {{"insert", Value(0)}, {"insertOptions", options("S", 8)}});
    auto last = devices.make("Channel", {{"insert", Value(2)}, {"insertOptions", options("B", 12)}});
    auto unit = devices.make("AppleFWAudioDevice:Marquel",
                             {{"analogInChannels", Value(Value::Array{Value(plain), Value(first), Value(shortList), Value(last)})}});
    auto pane = OVViewController::create<OVInsertLabelViewController>();
    pane->setDevice(unit);
    // The last channel with nine or more options names the fields; option 0 is never shown.
    EXPECT_EQ(pane->insertLabels[0]->stringValue(), "B1");
    // The last field shows option 8. The list goes on to B11, and the options past the eighth are
    // not shown.
    EXPECT_EQ(pane->insertLabels[7]->stringValue(), "B8");
    zarn::kit::test::NotificationRecorder modified("DocumentModified");
    // A rename: to the first channel with an insert, at the field's position.
    pane->insertLabels[2]->setStringValue("Comp");
    pane->setInsertLabel(*pane->insertLabels[2]);
    ASSERT_EQ(hardware.writes.size(), 1u);
    const auto& w = hardware.writes[0];
    EXPECT_EQ(w.key.id, 0x44u);
    EXPECT_EQ(w.key.selector, kBrevantPropertyInsertNameForID);
    // The element is the field's position counted from 1: the field at index 2 writes element 3,
    // the same number as the option it shows.
    EXPECT_EQ(w.key.element, 3u);
    EXPECT_EQ(w.qualifierSize, 4u);
    // The name goes out in a buffer of 32 bytes, although "Comp" has only four letters.
    EXPECT_EQ(w.bytes.size(), 32u);
    EXPECT_EQ(modified.count("DocumentModified"), 1u);
    // Refused by the device: nothing marked modified, the fields show the device's names again.
    hardware.writeStatus = kAudioHardwareIllegalOperationError;
    pane->insertLabels[4]->setStringValue("Gate");
    pane->setInsertLabel(*pane->insertLabels[4]);
    // The refused write is recorded too, so the count rises to 2. That shows the rename was really
    // tried and that the unchanged document count comes from the device's answer.
    EXPECT_EQ(hardware.writes.size(), 2u);
    EXPECT_EQ(modified.count("DocumentModified"), 1u);
    EXPECT_EQ(pane->insertLabels[4]->stringValue(), "B5");
    // A device whose channels' lists are too short leaves the fields as they are.
    auto other = devices.make("AppleFWAudioDevice:Marquel", {{"analogInChannels", Value(Value::Array{Value(shortList)})}});
    // The only channel here has eight options, so there is nothing to fill the fields from and
    // they keep the names of the previous device.
    pane->setDevice(other);
    EXPECT_EQ(pane->insertLabels[0]->stringValue(), "B1");
}

// With the model's writer, a rename goes out from its thread: the loop runs while the device takes
// it, the field keeps what was typed, and the document is marked modified once the device has
// answered; a refused rename shows the device's name again after its answer.
TEST(InsertLabels, ARenameGoesOutThroughTheWriter) {
    zarn::model::testing::FakeModelHardware hardware;
    // The gate holds a set inside the device until it is opened, so the test can look at the pane
    // while a write is under way.
    zarn::model::testing::GatedHardware gated(hardware);
    FakeDevices devices;
    Value::Array names;
    for (size_t i = 0; i < 9; ++i)
        names.push_back(Value(Dict{{"audioObjectID", Value(unsigned(i))}, {"name", Value("A" + std::to_string(i))}}));
    auto channel = devices.make("Channel", {{"insert", Value(0)}, {"insertOptions", Value(names)}, {"channelID", Value(0x45)}});
    auto unit = devices.make("AppleFWAudioDevice:Marquel", {{"analogInChannels", Value(Value::Array{Value(channel)})}});
    auto pane = OVViewController::create<OVInsertLabelViewController>();
    pane->setDevice(unit);
    ASSERT_EQ(pane->insertLabels[1]->stringValue(), "A2");

    // From here on writes go through the queue. It comes after the pane has been filled, and the
    // rename below is the first thing to use it.
    zarn::model::QueuedWrites queued;
    zarn::kit::test::NotificationRecorder modified("DocumentModified");
    pane->insertLabels[1]->setStringValue("Comp");
    pane->setInsertLabel(*pane->insertLabels[1]);
    // Waits until the writer's thread is held at the gate. Without this the checks below could run
    // before the write has even begun and would prove nothing.
    ASSERT_TRUE(gated.waitForWaitingSet());
    int ticks = 0;
    // Three ticks of a timer on this thread's loop, while the set is still held, show that the
    // rename does not block the loop. The waiting count checked afterwards confirms that the gate
    // was shut all along.
    Timer ticker = Timer::repeating(0.001, [&] { ++ticks; });
    EXPECT_TRUE(zarn::kit::test::pumpUntil([&] { return ticks >= 3; }));
    ticker.invalidate();
    EXPECT_EQ(gated.waitingSets(), 1u);
    EXPECT_EQ(pane->insertLabels[1]->stringValue(), "Comp");
    EXPECT_EQ(modified.count("DocumentModified"), 0u);
    // The device takes it and names the insert so.
    Value::Array renamed = names;
    // Index 2 is the option shown in the field at index 1. The list is changed before the gate
    // opens, so that a field filled again from the device after the answer reads "Comp" and not
    // the old "A2".
    renamed[2] = Value(Dict{{"audioObjectID", Value(2u)}, {"name", Value("Comp")}});
    channel->setValue("insertOptions", Value(renamed));
    gated.open();
    EXPECT_TRUE(zarn::kit::test::pumpUntil([&] { return modified.count("DocumentModified") == 1; }));
    EXPECT_EQ(pane->insertLabels[1]->stringValue(), "Comp");
    const auto writes = gated.fullWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].key.id, 0x45u);
    EXPECT_EQ(writes[0].key.element, 2u);

    // Refused: the typed name stays until the answer, then the device's.
    gated.close();
    // The status is changed under the gate's lock because the writer's thread reads it when it
    // performs the set.
    gated.locked([&] { hardware.writeStatus = kAudioHardwareIllegalOperationError; });
    pane->insertLabels[3]->setStringValue("Gate");
    pane->setInsertLabel(*pane->insertLabels[3]);
    ASSERT_TRUE(gated.waitForWaitingSet());
    EXPECT_EQ(pane->insertLabels[3]->stringValue(), "Gate");
    gated.open();
    // The answer comes back through the loop, so the field is polled while the loop runs. The
    // field at index 3 shows option 4, which the first rename left as "A4".
    EXPECT_TRUE(zarn::kit::test::pumpUntil([&] { return pane->insertLabels[3]->stringValue() == "A4"; }))
        << pane->insertLabels[3]->stringValue();
    EXPECT_EQ(modified.count("DocumentModified"), 1u);
}

}  // namespace
