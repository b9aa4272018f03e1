// The panes of the Device Settings and System Setup tabs over device models as the panes read
// them: the four-channel unit's touch keys and encoder (the shared touch-menu refresh), the
// home-screen lock, the channel-name prefix, the keyboard volume control, the clocking pane and
// the sample-rate texts it shares with the system toolbar.
#include <gtest/gtest.h>

#include "App/Controllers/settings/OVCardSystemPanes.h"
#include "App/Controllers/shared/OVSampleRateTransformers.h"
#include "App/Controllers/settings/OVSystemClockingViewController.h"
#include "App/Controllers/settings/OVSystemPanes.h"
#include "App/Controllers/toolbar/OVSystemViewController.h"
#include "App/Controllers/settings/OVTetrelPanes.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/LogCapture.h"
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/ViewTesting.h"
// After the kit's test headers: it opens a namespace those headers would otherwise find first.
#include "App/Model/tests/FakeDeviceModels.h"

namespace {

using namespace zarn::kit;
using zarn::model::testing::FakeDeviceModel;
using zarn::model::testing::FakeDevices;

// ---- sample-rate texts --------------------------------------------------------------------------

TEST(SampleRateTexts, BandsBothWays) {
    const OVSampleRateValueTransformer t;
    struct Case {
        double rate;
        const char* text;
    };
    // The 44.1 kHz text covers a band whose two ends are left out: 43000 and 45000 give an empty
    // text, while 43000.5 already reads 44.1 kHz. 178000 likewise lies outside the band around
    // 176400. A number in no band, zero and negatives included, gives an empty string and not a
    // null value.
    for (const Case& c : {Case{44100, "44.1 kHz"}, Case{43000, ""}, Case{45000, ""}, Case{43000.5, "44.1 kHz"},
                          Case{48000, "48 kHz"}, Case{88200, "88.2 kHz"}, Case{96000, "96 kHz"},
                          Case{176400, "176.4 kHz"}, Case{178000, ""}, Case{192000, "192 kHz"}, Case{32000, ""},
                          Case{0, ""}, Case{-48000, ""}}) {
        EXPECT_EQ(t.transform(Value(c.rate)), Value(c.text)) << c.rate;
        // Whole rates are tried a second time as an integer Value, since the kind of number must
        // not change the text. 43000.5 has to be left out: cut to a long it would become 43000,
        // which has another text.
        if (c.rate == double(long(c.rate))) {
            EXPECT_EQ(t.transform(Value(long(c.rate))), Value(c.text)) << c.rate;
        }
    }
    // Null stays null, which a reader can tell apart from the empty string of an unlisted rate.
    EXPECT_EQ(t.transform(Value()), Value());
    for (const auto& [text, rate] : std::vector<std::pair<const char*, double>>{
             {"44.1 kHz", 44100.0}, {"48 kHz", 48000.0}, {"88.2 kHz", 88200.0}, {"96 kHz", 96000.0},
             {"176.4 kHz", 176400.0}, {"192 kHz", 192000.0}}) {
        const auto back = t.reverse(Value(text));
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->doubleValue(), rate);
    }
    // A text the table does not know writes nothing (never a rate of 0).
    for (const char* text : {"96kHz", "", "32 kHz", "96 KHZ"}) EXPECT_EQ(t.reverse(Value(text)), std::nullopt) << text;
    EXPECT_EQ(t.reverse(Value()), std::nullopt);
}

TEST(SampleRateTexts, WrongKindsShowNothingAndAreLogged) {
    LogCapture log;
    const OVSampleRateValueTransformer t;
    EXPECT_EQ(t.transform(Value(Value::Array{Value(1)})), Value());
    EXPECT_TRUE(log.contains("does not respond to -floatValue."));
    const OVSampleRateArrayTransformer a;
    EXPECT_EQ(a.transform(Value(48000)), Value());
    EXPECT_TRUE(log.contains("is not a kind of NSArray"));
    EXPECT_EQ(a.transform(Value()), Value());
    // Elements are converted one by one and an unlisted rate keeps its place: 32000 at index 1
    // becomes an empty text at index 1. Dropping it would shift 96 kHz from index 2 to index 1,
    // and the titles would no longer line up with their rates.
    EXPECT_EQ(a.transform(Value(Value::Array{Value(44100), Value(32000), Value(96000.0)})),
              Value(Value::Array{Value("44.1 kHz"), Value(""), Value("96 kHz")}));
    EXPECT_FALSE(a.allowsReverse());
}

TEST(SampleRateTexts, RegisteredOnceAndUsedByTheSystemToolbar) {
    OVSampleRateValueTransformer::registerOnce();
    const auto first = ValueTransformer::named("SampleRateValueTransformer");
    ASSERT_TRUE(first);
    OVSampleRateValueTransformer::registerOnce();
    // The second registration must leave the first instance in place. Comparing the looked-up
    // objects shows a replacement that would go unseen if the texts alone were compared.
    EXPECT_EQ(ValueTransformer::named("SampleRateValueTransformer"), first);
    FakeDevices devices;
    auto unit = devices.make("AppleUSBAudioDevice:Tesmor | Tetrel", {{"nominalSampleRate", Value(48000.0)},
                                                                       {"name", Value("Tetrel")}});
    auto system = OVViewController::create<OVSystemViewController>();
    EXPECT_EQ(system->systemLabel->stringValue(), "Sorvith System");
    system->setSelectedDevices(std::make_shared<std::vector<std::shared_ptr<Object>>>(
        std::vector<std::shared_ptr<Object>>{unit}));
    EXPECT_EQ(system->sampleRate->stringValue(), "48 kHz");
    EXPECT_EQ(system->clockSource->stringValue(), "Internal");
    EXPECT_EQ(system->clockStatus->stringValue(), "Ready");
    // The controller is not called again. The new rate has to reach the label from the unit by
    // itself, and through the same transformer: 96000.0 becomes 96 kHz.
    unit->put("nominalSampleRate", Value(96000.0));
    EXPECT_EQ(system->sampleRate->stringValue(), "96 kHz");
    system->setSelectedDevices(nullptr);
    EXPECT_EQ(system->systemLabel->stringValue(), "No Zarn systems found");
    EXPECT_EQ(system->sampleRate->stringValue(), "N/A");
}

// ---- panes in a window ----------------------------------------------------------------------------

class Panes : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 400, 300}, BorderlessWindowMask);
        window->orderFront();
    }
    template <class T>
    std::shared_ptr<T> show() {
        auto pane = OVViewController::create<T>();
        window->contentView()->addSubview(pane->view());
        return pane;
    }
    // A unit with three touch keys: there is no TouchFunction4, and that absence is what disables
    // the fourth pop-up. The numbers are the tags of menu items, so 10 shows as Speaker Set A, 6
    // as Headphones 2 in the Dim group, and encoder function 3 as Headphones 2 in the Mute group.
    std::shared_ptr<FakeDeviceModel> tetrel() {
        return devices.make("AppleUSBAudioDevice:Tesmor | Tetrel",
                            {{"TouchFunction1", Value(10)}, {"TouchFunction2", Value(6)}, {"TouchFunction3", Value(9)},
                             {"EncoderPushFunction", Value(3)}, {"LockHomeScreen", Value(0)}, {"prefix", Value("A")}});
    }
    static std::vector<std::string> groupTitles(const PopUpButton& p) {
        std::vector<std::string> out;
        for (const auto& item : p.menu()->items())
            if (item->hasSubmenu()) out.push_back(item->title());
        return out;
    }
    // The titles of the submenu items that are marked, over every group.
    static std::vector<std::string> marked(const PopUpButton& p) {
        // Looks in the groups that are not selected too, so a mark left behind by an earlier
        // choice turns up as a second title.
        std::vector<std::string> out;
        for (const auto& item : p.menu()->items())
            if (item->hasSubmenu())
                for (const auto& sub : item->submenu()->items())
                    if (sub->state() == MenuItem::On) out.push_back(sub->title());
        return out;
    }
    // The fake's log of writes for one key, in order and with repeats kept, so a value written
    // twice fails a comparison with a single entry. Changes made through put() are not in that
    // log, which lets a test tell the pane's writes from the unit's own changes.
    std::vector<std::pair<std::string, Value>> writes(const FakeDeviceModel& d, const std::string& key) {
        std::vector<std::pair<std::string, Value>> out;
        for (const auto& w : d.writes)
            if (w.first == key) out.push_back(w);
        return out;
    }

    // Members are destroyed in reverse order, so the window member goes before the devices do.
    FakeDevices devices;
    std::shared_ptr<Window> window;
};

TEST_F(Panes, TouchKeysShowTheUnitsFunctionsAndWriteTheChosenOne) {
    auto unit = tetrel();
    auto pane = show<OVTetrelTouchAssignmentViewController>();
    pane->setDevice(unit);
    // The index is one less than the number in the key: pop-up 0 goes with TouchFunction1 and
    // pop-up 3 with the missing TouchFunction4.
    auto& a = *pane->popUpButtons[0];
    auto& b = *pane->popUpButtons[1];
    auto& d = *pane->popUpButtons[3];
    // A choice inside a group titles the group with its base string and the choice.
    EXPECT_EQ(a.titleOfSelectedItem(), "Engage Speaker Set > Speaker Set A");
    EXPECT_EQ(marked(a), std::vector<std::string>{"Speaker Set A"});
    EXPECT_EQ(groupTitles(a), (std::vector<std::string>{"Mute", "Dim", "Sum to Mono", "Engage Speaker Set > Speaker Set A"}));
    EXPECT_EQ(b.titleOfSelectedItem(), "Dim > Headphones 2");
    // The unit has three keys: the fourth is left as the pane defines it, and cannot be used.
    EXPECT_FALSE(d.isEnabled());
    EXPECT_EQ(d.titleOfSelectedItem(), "None");
    EXPECT_FALSE(pane->currentButtonTag(3).has_value());

    // Key B to "Mute > Headphones 1" through its menu: the one write, the group shown.
    test::MenuScript menus;
    // The script is given its choice before the click, because performClick opens the menu and the
    // answer must be ready by then.
    menus.chooseTag(2);
    b.performClick();
    EXPECT_TRUE(menus.failures().empty());
    // The chosen item's tag, 2, is stored as the function code. Comparing the entire list also
    // rules out a second write, such as an echo when the unit's change comes back to the pop-up.
    EXPECT_EQ(writes(*unit, "TouchFunction2"), (std::vector<std::pair<std::string, Value>>{{"TouchFunction2", Value(2)}}));
    EXPECT_EQ(b.titleOfSelectedItem(), "Mute > Headphones 1");
    EXPECT_EQ(marked(b), std::vector<std::string>{"Headphones 1"});
    // One choice retitles two groups: Mute takes on the name of its item, and Dim, chosen until
    // now, goes back to its bare name.
    EXPECT_EQ(groupTitles(b), (std::vector<std::string>{"Mute > Headphones 1", "Dim", "Sum to Mono", "Engage Speaker Set"}));

    // A plain item: selected, every submenu item off, every group at its base string.
    menus.choosePath({"Clear Meters"});
    b.performClick();
    EXPECT_EQ(unit->valueForKey("TouchFunction2"), Value(14));
    EXPECT_EQ(b.titleOfSelectedItem(), "Clear Meters");
    EXPECT_TRUE(marked(b).empty());
    EXPECT_EQ(groupTitles(b), (std::vector<std::string>{"Mute", "Dim", "Sum to Mono", "Engage Speaker Set"}));

    // The unit's value changed elsewhere moves the pop-up, and nothing is written back.
    const size_t written = unit->writes.size();
    unit->put("TouchFunction1", Value(7));
    EXPECT_EQ(a.titleOfSelectedItem(), "Sum to Mono > Speakers");
    EXPECT_EQ(unit->writes.size(), written);
    EXPECT_EQ(*pane->currentButtonTag(0), 7u);

    // Unbound: the device's changes no longer reach it.
    pane->setDevice(nullptr);
    unit->put("TouchFunction1", Value(1));
    EXPECT_EQ(a.titleOfSelectedItem(), "Sum to Mono > Speakers");
}

TEST(TouchMenuRefresh, CodesAreUnsigned32BitAndUnknownCodesMarkNothing) {
    PopUpButton popup;
    popup.addItemWithTitle("Off");
    auto sub = std::make_shared<Menu>("g");
    // With the top bit set this code is 2147483649 unsigned but -2147483647 as a signed 32-bit
    // number. A search that mixed the two readings would miss the item.
    sub->addItem("High")->setTag(long(0x80000001u));
    sub->addItem("Low")->setTag(2);
    auto group = std::make_shared<MenuItem>("g");
    // As an unsigned 32-bit number -1 is 4294967295, which is none of the codes used in this test,
    // so the group cannot be taken for one of its own items.
    group->setTag(-1);
    group->setSubmenu(sub);
    popup.menu()->addItem(group);
    OVUpdateTouchPopUp(popup, 0x80000001u, {"Level"});
    EXPECT_EQ(popup.titleOfSelectedItem(), "Level > High");
    // A code no item has: nothing marked, the selection stays, groups at their base strings.
    OVUpdateTouchPopUp(popup, 77, {"Level"});
    // Index 1 is the group itself, added after Off. The refresh clears the old mark and title but
    // does not move the selection when it finds no item.
    EXPECT_EQ(popup.indexOfSelectedItem(), 1);
    EXPECT_EQ(popup.itemAtIndex(1)->title(), "Level");
    EXPECT_EQ(sub->itemAtIndex(0)->state(), MenuItem::Off);
    // More groups than base strings: the extra group keeps its title.
    OVUpdateTouchPopUp(popup, 2, {});
    // The call with 77 left the group's title at its bare "Level". With an empty list that title
    // serves as the base, so code 2 gives "Level > Low".
    EXPECT_EQ(popup.titleOfSelectedItem(), "Level > Low");
}

TEST_F(Panes, TheEncoderWritesItsChoice) {
    auto unit = tetrel();
    auto pane = show<OVTetrelEncoderAssignmentViewController>();
    pane->setDevice(unit);
    auto& popup = *pane->encoderPushAssignmentButton;
    EXPECT_EQ(popup.titleOfSelectedItem(), "Mute > Headphones 2");
    test::MenuScript menus;
    menus.chooseTag(4);  // "Dim Speakers"
    popup.performClick();
    EXPECT_EQ(writes(*unit, "EncoderPushFunction"),
              (std::vector<std::pair<std::string, Value>>{{"EncoderPushFunction", Value(4)}}));
    EXPECT_EQ(popup.titleOfSelectedItem(), "Dim Speakers");
    // A submenu item tagged 0 keeps the function (and writes it again).
    auto zero = std::make_shared<MenuItem>("zero", "popupEncoderAssignmentButtonSelected:");
    // Tag 0 is not taken as a function code. The pane falls back to the function it has, 4 from
    // the click above, so the unit must still read 4 and not 0.
    zero->setTag(0);
    popup.chooseSubmenuItem(zero);
    EXPECT_EQ(unit->valueForKey("EncoderPushFunction"), Value(4));
    // The home-screen lock is the lock pane's: this pane shows no box of its own.
    EXPECT_EQ(pane->lockHomeScreenButton, nullptr);
    // A null outlet does not prove that there is no box, as a button can stand in the view without
    // being connected to one. So the pane's direct subviews are searched by title as well.
    for (const auto& v : pane->view()->subviews()) {
        const auto* button = dynamic_cast<const Button*>(v.get());
        EXPECT_FALSE(button && button->title() == "Lock Home Screen");
    }
    unit->put("EncoderPushFunction", Value(1));
    EXPECT_EQ(popup.titleOfSelectedItem(), "Mute > Speakers");
}

TEST_F(Panes, AnEncoderWithoutAFunctionWritesNothing) {
    auto unit = devices.make("AppleUSBAudioDevice:Tesmor | Tetrel");
    auto pane = show<OVTetrelEncoderAssignmentViewController>();
    pane->setDevice(unit);
    EXPECT_FALSE(pane->encoderPushAssignmentButton->isEnabled());
    auto zero = std::make_shared<MenuItem>("zero", "popupEncoderAssignmentButtonSelected:");
    zero->setTag(0);
    // The choice is handed over directly, without a click on the disabled pop-up. Tag 0 means
    // keeping the present function, and with none present there is nothing that could be written.
    pane->encoderPushAssignmentButton->chooseSubmenuItem(zero);
    EXPECT_TRUE(unit->writes.empty());
}

TEST_F(Panes, TheLockPaneAndThePrefixPaneFollowTheUnit) {
    auto unit = tetrel();
    auto lock = show<OVDeviceLockHomeViewController>();
    lock->setDevice(unit);
    // The box, bound both ways: a click writes the lock, the unit's change shows.
    auto& box = *lock->lockHomeScreenButton;
    EXPECT_TRUE(box.isEnabled());
    EXPECT_EQ(box.state(), 0);
    test::EventScript ev(*window);
    // The centre of the box in its own coordinates, converted to the window's, as a null target
    // view stands for the window. This keeps the click on the box wherever the pane places it.
    ev.click(box.convertPointToView(Point{box.bounds().midX(), box.bounds().midY()}, nullptr));
    EXPECT_EQ(unit->valueForKey("LockHomeScreen").intValue(), 1);
    unit->put("LockHomeScreen", Value(0));
    EXPECT_EQ(box.state(), 0);
    unit->put("LockHomeScreen", Value(1));
    EXPECT_EQ(lock->lockHomeScreenButton->state(), 1);
    lock->setDevice(nullptr);
    EXPECT_EQ(lock->lockHomeScreenButton->infoForBinding("value"), nullptr);

    auto prefix = show<OVDevicePeripheralPrefixViewController>();
    prefix->setDevice(unit);
    auto& popup = *prefix->peripheralPrefixPopup;
    EXPECT_EQ(popup.titleOfSelectedItem(), "A");
    test::MenuScript menus;
    menus.choosePath({"C"});
    popup.performClick();
    EXPECT_EQ(writes(*unit, "prefix"), (std::vector<std::pair<std::string, Value>>{{"prefix", Value("C")}}));
    unit->put("prefix", Value("F"));
    EXPECT_EQ(popup.titleOfSelectedItem(), "F");
    // A device without a prefix leaves the pop-up disabled.
    prefix->setDevice(devices.make("Other"));
    EXPECT_FALSE(popup.isEnabled());
}

TEST_F(Panes, KeyboardVolumeOffersTheMonitorDeviceOnlyWhenThereIsAChoice) {
    auto one = Dict{{"name", Value("Main")}};
    auto two = Dict{{"name", Value("Phones")}};
    auto system = devices.make("Sys", {{"monitorOutputs", Value(Value::Array{Value(one), Value(two)})},
                                       {"monitorOutput", Value(two)},
                                       {"monitorDevices", Value(Value::Array{Value(Dict{{"name", Value("Unit")}})})}});
    auto member = devices.make("Member");
    // The member is made without the monitor keys. The pane has to go through its system to read
    // them, and the choice made below is written there as well.
    member->system = system;
    auto pane = show<OVSystemKeyboardVolumeControlViewController>();
    pane->setDevice(member);
    EXPECT_TRUE(pane->peripheralPopup->isHidden());
    EXPECT_TRUE(pane->peripheralLabel->isHidden());
    EXPECT_EQ(pane->audioOutputPopup->itemTitles(), (std::vector<std::string>{"Main", "Phones"}));
    EXPECT_EQ(pane->audioOutputPopup->titleOfSelectedItem(), "Phones");
    test::MenuScript menus;
    menus.choosePath({"Main"});
    pane->audioOutputPopup->performClick();
    // What lands in the system is the whole dictionary for Main, not the name that the pop-up
    // shows and the script picks.
    EXPECT_EQ(system->valueForKey("monitorOutput"), Value(one));

    system->put("monitorDevices", Value(Value::Array{Value(Dict{{"name", Value("A")}}), Value(Dict{{"name", Value("B")}})}));
    // The device is given again after the list has grown, so the pane can decide anew whether to
    // show the pop-up: two devices now, one before.
    pane->setDevice(member);
    EXPECT_FALSE(pane->peripheralPopup->isHidden());
    EXPECT_EQ(pane->peripheralPopup->itemTitles(), (std::vector<std::string>{"A", "B"}));
    // No system: nothing is bound.
    auto loose = devices.make("Loose");
    loose->system.reset();
    pane->setDevice(loose);
    // The pane was bound to the former system until now, so a null here also shows that the old
    // binding has been removed.
    EXPECT_EQ(pane->audioOutputPopup->infoForBinding("content"), nullptr);
}

// ---- clocking ---------------------------------------------------------------------------------------

class Clocking : public Panes {
protected:
    std::shared_ptr<FakeDeviceModel> clockedDevice(const std::string& uid, std::map<std::string, Value> more = {}) {
        const Dict internal{{"name", Value("Internal")}}, optical{{"name", Value("Optical")}};
        std::map<std::string, Value> keys = {
            {"clockSources", Value(Value::Array{Value(internal), Value(optical)})},
            {"clockSource", Value(internal)},
            {"clockSourceName", Value("Internal")},
            {"nominalSampleRate", Value(44100.0)},
            {"nominalSampleRates", Value(Value::Array{Value(44100.0), Value(48000.0), Value(96000.0)})}};
        // An entry with the same key replaces the default, and a new key is added. clockSource and
        // clockSourceName are separate entries, so a test that changes one must change the other
        // itself.
        for (auto& [k, v] : more) keys[k] = v;
        return devices.make(uid, keys);
    }
    static Dict source(const char* name) { return Dict{{"name", Value(name)}}; }
};

TEST_F(Clocking, TheFourChannelUnitShowsSourceAndRateInHalfThePane) {
    auto unit = clockedDevice("AppleUSBAudioDevice:Tesmor | Tetrel");
    auto pane = show<OVSystemClockingViewController>();
    const double width = pane->view()->frame().width();
    pane->setDevice(unit);
    EXPECT_EQ(pane->view()->frame().width(), width / 2);
    pane->setDevice(unit);  // bound again: still half, not a quarter
    EXPECT_EQ(pane->view()->frame().width(), width / 2);
    EXPECT_FALSE(pane->clockSourcePopup->isHidden());
    EXPECT_EQ(pane->clockSourcePopup->itemTitles(), (std::vector<std::string>{"Internal", "Optical"}));
    EXPECT_EQ(pane->sampleRatePopup->itemTitles(), (std::vector<std::string>{"44.1 kHz", "48 kHz", "96 kHz"}));
    EXPECT_EQ(pane->sampleRatePopup->titleOfSelectedItem(), "44.1 kHz");
    EXPECT_TRUE(pane->clockSourcePopup->isEnabled());
    EXPECT_TRUE(pane->sampleRatePopup->isEnabled());
    EXPECT_TRUE(pane->loopSyncCheckBox->isHidden());
    EXPECT_TRUE(pane->loopSyncMasterPopup->isHidden());
    EXPECT_TRUE(pane->infoLabel->isHidden());

    // Choices reach the model as a rate (a number) and a source.
    test::MenuScript menus;
    menus.choosePath({"96 kHz"});
    pane->sampleRatePopup->performClick();
    EXPECT_EQ(unit->valueForKey("nominalSampleRate"), Value(96000.0));
    menus.choosePath({"Optical"});
    pane->clockSourcePopup->performClick();
    EXPECT_EQ(unit->valueForKey("clockSource"), Value(source("Optical")));
    // And the model's changes reach the pop-ups.
    unit->put("nominalSampleRate", Value(48000.0));
    EXPECT_EQ(pane->sampleRatePopup->titleOfSelectedItem(), "48 kHz");

    pane->setDevice(nullptr);
    EXPECT_EQ(pane->sampleRatePopup->infoForBinding("selectedObject"), nullptr);
    EXPECT_EQ(pane->clockSourcePopup->infoForBinding("content"), nullptr);
    EXPECT_TRUE(pane->infoLabel->isHidden());
}

TEST_F(Clocking, CardSystemsFixWhatTheirModeFixes) {
    // One pane is taken through four devices without a null device between them. The later steps
    // thus also check that what a former device fixed is undone: the pop-ups disabled for HD mode
    // are enabled again for the stand-alone system, and the message goes away.
    auto pane = show<OVSystemClockingViewController>();
    const double width = pane->view()->frame().width();
    // HD mode: nothing can be changed here, and the pane says where it can.
    auto hd = clockedDevice(OVSystemClockingViewController::kHDModel,
                            {{"loopSyncEnable", Value(1)},
                             {"loopSyncMasters", Value(Value::Array{Value(source("Card 1"))})},
                             {"loopSyncMaster", Value(source("Card 1"))}});
    pane->setDevice(hd);
    EXPECT_FALSE(pane->clockSourcePopup->isEnabled());
    EXPECT_FALSE(pane->sampleRatePopup->isEnabled());
    // Loop sync is on in this device and has a master, yet the pop-up stays disabled: the mode
    // outweighs the loop sync state.
    EXPECT_FALSE(pane->loopSyncMasterPopup->isEnabled());
    EXPECT_FALSE(pane->infoLabel->isHidden());
    EXPECT_EQ(pane->infoLabel->stringValue(), "Set Clock Source and Sample Rate in Tesmor HD software.");
    EXPECT_EQ(pane->view()->frame().width(), width);

    // Stand-alone: the rate only while the system runs on its own clock.
    auto standalone = clockedDevice(OVSystemClockingViewController::kStandaloneModel);
    pane->setDevice(standalone);
    EXPECT_TRUE(pane->clockSourcePopup->isEnabled());
    EXPECT_TRUE(pane->sampleRatePopup->isEnabled());
    // Both keys are changed before the check, since the fake does not derive one from the other.
    // The name goes first, so it is already right when the source changes; the other way round the
    // pane could meet the new source with the old name.
    standalone->put("clockSourceName", Value("Optical"));
    standalone->put("clockSource", Value(source("Optical")));
    EXPECT_FALSE(pane->sampleRatePopup->isEnabled());
    standalone->put("clockSourceName", Value("Internal"));
    standalone->put("clockSource", Value(source("Internal")));
    EXPECT_TRUE(pane->sampleRatePopup->isEnabled());
    EXPECT_TRUE(pane->infoLabel->isHidden());

    // A card driver model: the master shows only while loop sync is on.
    auto card = clockedDevice("com_orvanesonic_driver_Sorvith64:Sorvith64",
                              {{"loopSyncEnable", Value(0)},
                               {"loopSyncMasters", Value(Value::Array{Value(source("Card 1")), Value(source("Card 2"))})},
                               {"loopSyncMaster", Value(source("Card 2"))}});
    pane->setDevice(card);
    EXPECT_FALSE(pane->loopSyncCheckBox->isHidden());
    EXPECT_TRUE(pane->loopSyncMasterPopup->isHidden());
    card->put("loopSyncEnable", Value(1));
    EXPECT_FALSE(pane->loopSyncMasterPopup->isHidden());
    EXPECT_FALSE(pane->loopSyncMasterLabel->isHidden());
    EXPECT_EQ(pane->loopSyncMasterPopup->titleOfSelectedItem(), "Card 2");
    EXPECT_TRUE(pane->loopSyncMasterPopup->isEnabled());
    EXPECT_EQ(pane->view()->frame().width(), width);
    // A device without a clock source hides its pop-up.
    pane->setDevice(devices.make("Bare"));
    EXPECT_TRUE(pane->clockSourcePopup->isHidden());
    EXPECT_TRUE(pane->clockSourceLabel->isHidden());
}

}  // namespace
