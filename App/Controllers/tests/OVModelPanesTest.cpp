// The other models' Device Settings and System Setup panes over scripted devices the panel finds
// as it finds a unit: the panes the per-model rules choose, each control writing its property
// (recorded by the audio layer), and the device's own changes moving the controls.
#include <gtest/gtest.h>

#include "App/Controllers/OVBinorPanes.h"
#include "App/Controllers/OVSettingsTabViewControllers.h"
#include "App/Controllers/tests/ScriptedPanelFixture.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/MenuScript.h"

namespace {

using namespace zarn::kit;
using Strings = std::vector<std::string>;

class ModelPanes : public zarn::model::testing::ScriptedPanel {
protected:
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
        rows.push_back(r);
        return r;
    }
    // The slots of a row's panes that exist, in the order of the row's slots.
    static Strings slotsOf(const OVSettingsTabRowViewController& r, const char* const* slots, size_t n) {
        Strings out;
        for (size_t i = 0; i < n; ++i)
            if (r.pane(slots[i])) out.push_back(slots[i]);
        return out;
    }
    static Strings deviceSlots(const OVDeviceSettingsTabRowViewController& r) {
        return slotsOf(r, OVDeviceSettingsTabRowViewController::kSlots, std::size(OVDeviceSettingsTabRowViewController::kSlots));
    }
    template <class T>
    std::shared_ptr<T> paneOf(const OVSettingsTabRowViewController& r, const char* slot) {
        auto p = std::dynamic_pointer_cast<T>(r.pane(slot));
        if (p && p->view()) window->contentView()->addSubview(p->view());
        return p;
    }
    static Strings titles(const PopUpButton& p) { return p.itemTitles(); }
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
    for (const auto& d : model->allDevices()) {
        if (d->modelUID() != "AppleFWAudioDevice:Binor") continue;
        EXPECT_EQ(deviceSlots(*row(d)), Strings{"binorSettings"});
        ++settingsRows;
    }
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
    EXPECT_EQ(left.itemAtIndex(4)->tag(), 6);
    EXPECT_EQ(left.titleOfSelectedItem(), "Mute > Headphones");
    // The right key shows its own list (not the left key's).
    EXPECT_EQ(titles(right), (Strings{"None", "Talkback", "Clear Meters"}));
    EXPECT_EQ(right.titleOfSelectedItem(), "Talkback");

    // An ID of 2^31 and above is a tag like any other.
    test::MenuScript menus;
    menus.chooseTag(long(0x80000001u));
    left.performClick();
    menus.choosePath({"Clear Meters"});
    right.performClick();
    EXPECT_TRUE(menus.failures().empty());
    EXPECT_EQ(writes("REL0"), std::vector<uint32_t>{0x80000001u});
    EXPECT_EQ(writes("REL4"), std::vector<uint32_t>{13});
    EXPECT_EQ(left.titleOfSelectedItem(), "Talkback");
    EXPECT_EQ(left.itemAtIndex(1)->title(), "Mute");

    // A submenu choice writes its own ID and titles its group.
    menus.choosePath({"Mute", "Speakers"});
    left.performClick();
    EXPECT_EQ(writes("REL0"), (std::vector<uint32_t>{0x80000001u, 3}));
    EXPECT_EQ(left.titleOfSelectedItem(), "Mute > Speakers");

    // The unit's own change moves the pop-up; nothing is written back.
    deviceSets("binor", "REL0", 5);
    EXPECT_EQ(left.titleOfSelectedItem(), "Dim");
    EXPECT_EQ(left.itemAtIndex(1)->title(), "Mute");
    deviceSets("binor", "REL4", 11);
    EXPECT_EQ(right.titleOfSelectedItem(), "None");
    EXPECT_EQ(writes("REL0").size(), 2u);
    EXPECT_EQ(writes("REL4").size(), 1u);
}

TEST(TouchOptionMenus, BuiltFromTheLevelsOfTheRecords) {
    auto record = [](uint32_t id, const char* name, int level) {
        return Value(Dict{{"audioObjectID", Value(id)}, {"name", Value(name)}, {"level", Value(level)}});
    };
    struct Case {
        const char* what;
        Value::Array options;
        Strings top;          // top-level titles
        Strings groups;       // "<group>:<items>" for each group
        std::vector<long> tags;
    };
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
        popup.addItemWithTitle("old");
        const Strings base = OVBuildTouchOptionsPopUp(popup, Value(c.options), nullptr, "itemLeftSelected:");
        EXPECT_EQ(base, c.top) << c.what;
        EXPECT_EQ(popup.itemTitles(), c.top) << c.what;
        Strings groups;
        std::vector<long> tags;
        for (const auto& item : popup.menu()->items()) {
            tags.push_back(item->tag());
            if (!item->hasSubmenu()) continue;
            std::string g = item->title() + ":";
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
    OVUpdateOptionsPopUp(popup, 3, base);
    EXPECT_EQ(popup.titleOfSelectedItem(), "B > B1");
    OVUpdateOptionsPopUp(popup, 42, base);
    EXPECT_EQ(popup.titleOfSelectedItem(), "B > B1");
    EXPECT_EQ(popup.itemAtIndex(1)->submenu()->itemAtIndex(0)->state(), MenuItem::On);
}

TEST_F(ModelPanes, MuteBoxesEditEachUnitsOwnWordAndTheModesFollowTheUnit) {
    load("binor");
    std::vector<std::shared_ptr<OVDeviceBinorSettingsViewController>> panes;
    for (const char* id : {"binorFW1", "binorFW2"})
        for (const auto& d : model->allDevices())
            if (d->audioObjectID() == devices[id]) panes.push_back(paneOf<OVDeviceBinorSettingsViewController>(*row(d), "binorSettings"));
    ASSERT_EQ(panes.size(), 2u);
    ASSERT_TRUE(panes[0] && panes[1]);
    auto boxes = [](const OVDeviceBinorSettingsViewController& p) {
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
    EXPECT_EQ(writes("REmc"), (std::vector<uint32_t>{0x01000101u, 0x01010001u}));
    // The unit's own change moves the boxes.
    deviceSets("binorFW1", "REmc", 0x00000001u);
    EXPECT_EQ(boxes(*panes[0]), (std::vector<long>{1, 0, 0, 0}));
    panes[0]->headphoneMuteWhenOutMuteIsNotEngated->performClick();
    EXPECT_EQ(writes("REmc").back(), 0x01000001u);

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
    EXPECT_EQ(writes("REs5"), std::vector<uint32_t>{0});
    EXPECT_EQ(writes("RElg"), std::vector<uint32_t>{1});
    deviceSets("binorFW1", "REff", 0);
    EXPECT_EQ(p.meterDisplayMode->titleOfSelectedItem(), "Fixed");
    // Unbound, the unit no longer reaches the pane.
    p.setDevice(nullptr);
    deviceSets("binorFW1", "REff", 1);
    EXPECT_EQ(p.meterDisplayMode->titleOfSelectedItem(), "Fixed");
}

}  // namespace
