// The Device Settings and System Setup tabs: which panes a row gets and in which order, by the
// device descriptions' segments; panes of other models plugged in through the pane registry;
// rows per device or per system, blank rows, the stacking of rows, and the reset.
#include <gtest/gtest.h>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/settings/OVSettingsTabViewControllers.h"
#include "App/Controllers/settings/OVSystemClockingViewController.h"
#include "App/Controllers/settings/OVSystemMetersViewController.h"
#include "App/Controllers/settings/OVSystemPanes.h"
#include "App/Controllers/settings/OVTetrelPanes.h"
#include "App/Model/OVDeviceRules.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/views/NibRegistry.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/ViewTesting.h"
// After the kit's test headers: it opens a namespace those headers would otherwise find first.
#include "App/Model/tests/FakeDeviceModels.h"

namespace {

using namespace zarn::kit;
using zarn::model::OVUtilities;
using zarn::model::testing::FakeDeviceModel;
using zarn::model::testing::FakeDevices;
using Selection = std::vector<std::shared_ptr<Object>>;

// A pane of another model, standing in for the one that model will have: a view and the device
// it was given.
class FakePane : public OVViewController {
public:
    static constexpr const char* kNibName = "FakeSettingsPaneView";
    // Counts the calls as well as keeping the device, so a test can tell a pane given its device
    // once from one given it twice.
    void setDevice(const std::shared_ptr<Object>& d) {
        device = d;
        ++devicesGiven;
    }
    // A row's reset reaches the pane here. The call is counted and the device left in place, so a
    // test can still look at it afterwards.
    void clearBindings() override { ++cleared; }
    std::shared_ptr<Object> device;
    int devicesGiven = 0, cleared = 0;
};

// The initializer runs during static initialization, so the view is registered before the first
// test makes a FakePane. The constant's own value is of no interest.
const bool fakeNib = [] {
    NibRegistry::add(FakePane::kNibName, [](Object& o, NibContext& ctx) {
        // The cast by reference throws when the owner is not a view controller. The height of 270
        // is the row height that the stacking tests count with.
        dynamic_cast<OVViewController&>(o).setView(ctx.make<OVSegmentView>(Rect{0, 0, 50, 270}));
    });
    return true;
}();

Value::Array descriptions() {
    auto entry = [](const char* uid, Dict rest) {
        Dict d{{"modelUID", Value(uid)}};
        for (const auto& [k, v] : rest) d.set(k, v);
        return Value(std::move(d));
    };
    // Both tabs are switched on by predicates that hold for any device. NoTabs below goes without
    // them, which is how it differs from Nothing.
    const Dict tabs{{"hasDeviceSettings", Value("TRUEPREDICATE")}, {"hasSystemSetup", Value("TRUEPREDICATE")}};
    auto with = [&](Dict more) {
        Dict d = tabs;
        for (const auto& [k, v] : more) d.set(k, v);
        return d;
    };
    // The segment flags are predicates over the device. In the first entry "prefix != nil" holds
    // only for a unit that has a prefix, so the same description gives different panes depending
    // on the keys a test puts in the fake.
    return {
        entry("AppleUSBAudioDevice:Tesmor | Tetrel",
              with({{"DeviceSettingsSegments", Value(Dict{{"hasPeripheralPrefix", Value("prefix != nil")}})},
                    {"SystemSetupSegments", Value(Dict{{"hasClocking", Value("clockSources != nil")},
                                                       {"hasMeters", Value("peakHoldMode != nil")},
                                                       {"hasKeyboardVolumeControl", Value("mainOutLevel != nil")}})}})),
        // The segment flags in another order than the row's panes.
        entry("Mixed", with({{"DeviceSettingsSegments",
                              Value(Dict{{"hasInsertLabels", Value("TRUEPREDICATE")}, {"hasKV31HR", Value("TRUEPREDICATE")},
                                         {"hasPeripheralPrefix", Value("TRUEPREDICATE")}})},
                             {"SystemSetupSegments", Value(Dict{{"hasSorvithSystem", Value("TRUEPREDICATE")},
                                                                {"hasMeters", Value("TRUEPREDICATE")}})}})),
        entry("AppleUSBAudioDevice:Sorvith I/O : USB Audio",
              with({{"DeviceSettingsSegments",
                     Value(Dict{{"hasMeters", Value("TRUEPREDICATE")}, {"hasOpticalFormat", Value("TRUEPREDICATE")}})}})),
        entry("Other I/O", with({{"DeviceSettingsSegments",
                                  Value(Dict{{"hasMeters", Value("TRUEPREDICATE")}, {"hasOpticalFormat", Value("TRUEPREDICATE")}})}})),
        entry("AppleUSBAudioDevice:Tesmor | Binor", with({{"DeviceSettingsSegments", Value(Dict{})}})),
        entry("Nothing", with({})),
        entry("NoTabs", {}),
    };
}

class SettingsTabs : public ::testing::Test {
protected:
    void SetUp() override {
        // The descriptions and the pane registry are set through static calls and not held by a
        // tab, so they have to be in place before a tab builds its rows.
        OVUtilities::setDeviceDescriptionsForTesting(descriptions());
        for (const char* slot : {"kv31HR", "insertLabels", "meters", "opticalFormat", "binor2TouchControls",
                                 "deviceSpecificTypeController", "sorvithSetup"})
            OVSettingsPaneRegistry::registerController<FakePane>(slot);
        window = std::make_shared<Window>(Rect{0, 0, 1200, 600}, BorderlessWindowMask);
        window->orderFront();
    }
    // Undoes both static settings; otherwise the fake panes and descriptions would still be there
    // for tests run later in the same process. nullopt takes the substitute away, while an empty
    // array would be a substitute without a single model.
    void TearDown() override {
        OVSettingsPaneRegistry::resetForTesting();
        OVUtilities::setDeviceDescriptionsForTesting(std::nullopt);
    }
    template <class Tab>
    std::shared_ptr<Tab> tab() {
        auto t = OVViewController::create<Tab>();
        t->view()->setFrame(window->contentView()->bounds());
        window->contentView()->addSubview(t->view());
        return t;
    }
    static std::shared_ptr<const Selection> select(Selection s) { return std::make_shared<const Selection>(std::move(s)); }
    std::shared_ptr<FakeDeviceModel> tetrel() {
        return devices.make("AppleUSBAudioDevice:Tesmor | Tetrel",
                            {{"prefix", Value("A")}, {"TouchFunction1", Value(1)}, {"EncoderPushFunction", Value(2)},
                             {"LockHomeScreen", Value(0)}, {"name", Value("Tetrel")}});
    }
    // The panes' x positions in their row, left to right.
    static std::vector<double> xs(const OVSettingsTabRowViewController& row) {
        // The positions are read in the order the row lists its panes, so a sorted result means
        // that the layout agrees with that list.
        std::vector<double> out;
        for (const auto& slot : row.paneOrder()) out.push_back(row.pane(slot)->view()->frame().origin.x);
        return out;
    }

    FakeDevices devices;
    std::shared_ptr<Window> window;
};

TEST_F(SettingsTabs, TheFourChannelUnitGetsItsHeaderPrefixTouchEncoderAndLockPanesInOrder) {
    auto unit = tetrel();
    auto settings = tab<OVDeviceSettingsTabViewController>();
    EXPECT_EQ(settings->tabSelectionScope(), 0);
    settings->setTabContext(select({unit}));
    ASSERT_EQ(settings->rows().size(), 1u);
    auto row = std::dynamic_pointer_cast<OVDeviceSettingsTabRowViewController>(settings->rows()[0]);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->paneOrder(), (std::vector<std::string>{"peripheralPrefix", "tetrelTouchControls",
                                                          "tetrelEncoderControls", "deviceLockHomeViewControl"}));
    const auto x = xs(*row);
    // Sorted alone would accept two panes at the same place. adjacent_find reaching the end means
    // that no two neighbours are equal, so the positions strictly increase.
    EXPECT_TRUE(std::is_sorted(x.begin(), x.end()) && std::adjacent_find(x.begin(), x.end()) == x.end());
    EXPECT_EQ(x.front(), 0);
    // Each pane was given the unit.
    EXPECT_EQ(row->paneAs<OVTetrelTouchAssignmentViewController>("tetrelTouchControls")->selectedDevice(), unit);
    EXPECT_EQ(row->paneAs<OVDeviceLockHomeViewController>("deviceLockHomeViewControl")->selectedDevice(), unit);
    EXPECT_EQ(row->anchor()->device(), unit);
    // The header is kept apart from the panes: its view lies in the document of the left scroll
    // view, not in that of the main one.
    EXPECT_EQ(row->anchorDevice()->view()->superview(), settings->leftAnchorScrollView->documentView().get());

    // The row's reset unbinds every pane.
    auto lock = row->paneAs<OVDeviceLockHomeViewController>("deviceLockHomeViewControl");
    auto encoder = row->paneAs<OVTetrelEncoderAssignmentViewController>("tetrelEncoderControls");
    // The binding is checked before the reset too, or finding none afterwards would prove nothing.
    EXPECT_NE(lock->lockHomeScreenButton->infoForBinding("value"), nullptr);
    row->reset();
    EXPECT_EQ(lock->lockHomeScreenButton->infoForBinding("value"), nullptr);
    // Copied before the unit changes. The function goes from 2 to 4, so a binding still alive
    // would alter the title.
    const std::string encoderTitle = encoder->encoderPushAssignmentButton->titleOfSelectedItem();
    unit->put("EncoderPushFunction", Value(4));
    EXPECT_EQ(encoder->encoderPushAssignmentButton->titleOfSelectedItem(), encoderTitle);
}

TEST_F(SettingsTabs, PanesComeInTheRowsOrderWhateverTheDescriptionsOrder) {
    // No segment flag of Mixed asks for the deviceSpecificTypeController slot; the device has a
    // deviceSpecificType instead, and the row below gets that pane.
    auto mixed = devices.make("Mixed", {{"deviceSpecificType", Value(1)}});
    auto settings = tab<OVDeviceSettingsTabViewController>();
    settings->setTabContext(select({mixed}));
    auto row = std::dynamic_pointer_cast<OVDeviceSettingsTabRowViewController>(settings->rows().at(0));
    ASSERT_TRUE(row);
    // The prefix pane is the program's own; the other three are plugged in by slot.
    EXPECT_EQ(row->paneOrder(), (std::vector<std::string>{"peripheralPrefix", "deviceSpecificTypeController", "kv31HR",
                                                          "insertLabels"}));
    auto kv = row->paneAs<FakePane>("kv31HR");
    ASSERT_TRUE(kv);
    EXPECT_EQ(kv->device, mixed);
    EXPECT_EQ(kv->devicesGiven, 1);
    const auto x = xs(*row);
    EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
    row->reset();
    EXPECT_EQ(kv->cleared, 1);
    // A slot without a pane makes nothing and shifts nothing.
    OVSettingsPaneRegistry::registerPane("kv31HR", nullptr);
    // Panes are made when the rows are built, so the context is set again for the registry change
    // to count, and the row is fetched anew.
    settings->setTabContext(select({mixed}));
    row = std::dynamic_pointer_cast<OVDeviceSettingsTabRowViewController>(settings->rows().at(0));
    EXPECT_EQ(row->paneOrder(), (std::vector<std::string>{"peripheralPrefix", "deviceSpecificTypeController", "insertLabels"}));
}

TEST_F(SettingsTabs, CardSystemMetersNeedOneOrTwoCardsAndTheOpticalPaneACardWithAFormat) {
    auto settings = tab<OVDeviceSettingsTabViewController>();
    auto system = devices.make("AppleUSBAudioDevice:Sorvith I/O : USB Audio");
    // An opticalOutFormat of 0 is still a format: the presence of the key makes the card count,
    // not its value.
    auto plain = devices.make("Card"), optical = devices.make("Card", {{"opticalOutFormat", Value(0)}});
    auto panesOf = [&](const std::shared_ptr<FakeDeviceModel>& d) {
        // Setting the context builds the row afresh, so a change to owned between two calls shows
        // in the result.
        settings->setTabContext(select({d}));
        return std::dynamic_pointer_cast<OVSettingsTabRowViewController>(settings->rows().at(0))->paneOrder();
    };
    // Three objects but two cards: the stream is not counted, so the meters still show.
    system->owned = {devices.context.insert("Stream"), plain, optical};
    EXPECT_EQ(panesOf(system), (std::vector<std::string>{"meters", "opticalFormat"}));
    system->owned = {plain, plain, optical};
    EXPECT_EQ(panesOf(system), std::vector<std::string>{});  // three cards: no meters; the third's port is not asked
    system->owned = {plain};
    EXPECT_EQ(panesOf(system), std::vector<std::string>{"meters"});
    // The same segments on a model that is not a card system: neither pane.
    auto other = devices.make("Other I/O");
    // This device owns one card, and that card has a format; its description carries the same
    // flags as the system's above. What differs is the model UID, and that keeps both panes away.
    other->owned = {optical};
    EXPECT_EQ(panesOf(other), std::vector<std::string>{});
}

TEST_F(SettingsTabs, DevicesWithoutTheTabGetABlankRowAndRowsStack) {
    auto unit = tetrel(), nothing = devices.make("Nothing"), none = devices.make("NoTabs");
    auto binor = devices.make("AppleUSBAudioDevice:Tesmor | Binor", {{"LockHomeScreen", Value(1)}});
    auto settings = tab<OVDeviceSettingsTabViewController>();
    // NoTabs and Nothing are easily mixed up: the first lacks the tab and gets a blank row, the
    // second has the tab without segments and gets a real row with no panes.
    settings->setTabContext(select({unit, none, nothing, binor}));
    ASSERT_EQ(settings->rows().size(), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<OVDeviceSettingsTabRowViewController>(settings->rows()[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<OVDeviceBlankRowViewController>(settings->rows()[1]));
    auto empty = std::dynamic_pointer_cast<OVDeviceSettingsTabRowViewController>(settings->rows()[2]);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->paneOrder().empty());
    // The two-channel unit's touch keys, then its lock pane.
    auto b = std::dynamic_pointer_cast<OVDeviceSettingsTabRowViewController>(settings->rows()[3]);
    // The description of this unit has an empty set of segments, so neither pane comes from a flag
    // there.
    EXPECT_EQ(b->paneOrder(), (std::vector<std::string>{"binor2TouchControls", "deviceLockHomeViewControl"}));
    // Blank and empty rows take the same height as the others: row 3 starts at 810, and four rows
    // come to 1080.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(settings->rows()[i]->view()->frame().origin.y, 270.0 * double(i));
    }
    EXPECT_EQ(settings->totalHeight(), 4 * 270.0);
    // Every row as wide as the widest.
    const double widest = settings->maxRowWidth();
    for (const auto& r : settings->rows()) EXPECT_EQ(r->view()->frame().width(), widest);
    // An empty selection removes every row.
    settings->setTabContext(select({}));
    EXPECT_TRUE(settings->rows().empty());
    // An empty list of rows is not enough: views left behind in either scroll view would still be
    // drawn.
    EXPECT_TRUE(settings->mainScrollView->documentView()->subviews().empty());
    EXPECT_TRUE(settings->leftAnchorScrollView->documentView()->subviews().empty());
}

TEST_F(SettingsTabs, SystemSetupMakesOneRowPerSystemWithItsPanes) {
    // Some values are present but empty: clockSources is an array without elements and
    // mainOutLevel is 0. The predicates ask for != nil, so the clocking and keyboard volume panes
    // are still made.
    auto unit = devices.make("AppleUSBAudioDevice:Tesmor | Tetrel",
                             {{"clockSources", Value(Value::Array{})}, {"peakHoldMode", Value(1)},
                              {"oversHoldMode", Value(2)}, {"mainOutLevel", Value(0)}, {"name", Value("Tetrel")}});
    auto member1 = devices.make("Member"), member2 = devices.make("Member");
    auto mixed = devices.make("Mixed");
    // Both members point to the same object, and that shared system is what makes one row of the
    // two.
    member1->system = mixed;
    member2->system = mixed;
    auto setup = tab<OVSystemSetupTabViewController>();
    EXPECT_EQ(setup->tabSelectionScope(), 2);
    setup->setTabContext(select({unit, member1, member2}));
    ASSERT_EQ(setup->rows().size(), 2u);  // the unit's system, then the two members' one system
    auto first = std::dynamic_pointer_cast<OVSystemSetupTabRowViewController>(setup->rows()[0]);
    auto second = std::dynamic_pointer_cast<OVSystemSetupTabRowViewController>(setup->rows()[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->paneOrder(), (std::vector<std::string>{"clocking", "metersControl", "keyboardVolumeControl"}));
    // Mixed lists hasSorvithSystem before hasMeters, yet the meters come first, as the row's own
    // order decides. It has no hasClocking flag, hence no clocking pane.
    EXPECT_EQ(second->paneOrder(), (std::vector<std::string>{"metersControl", "sorvithSetup"}));
    // The unit was selected itself: a device header; the members' system: a system header.
    EXPECT_TRUE(std::dynamic_pointer_cast<OVAnchorDeviceViewController>(first->anchorDevice()));
    EXPECT_TRUE(std::dynamic_pointer_cast<OVAnchorSystemViewController>(second->anchorDevice()));
    EXPECT_FALSE(first->anchorDevice()->isSubLabelShown());
    // The meters pane shows the system's hold modes.
    auto meters = first->paneAs<OVSystemMetersViewController>("metersControl");
    // The hold modes serve directly as item indexes. They differ, 1 and 2, so two bindings swapped
    // by mistake would show.
    EXPECT_EQ(meters->meterPeakHoldPopup->indexOfSelectedItem(), 1);
    EXPECT_EQ(meters->meterOverHoldPopup->indexOfSelectedItem(), 2);
    EXPECT_EQ(second->view()->frame().origin.y, 270.0);

    // The reset resets every pane: the meters pane unbinds.
    first->reset();
    EXPECT_EQ(meters->meterPeakHoldPopup->infoForBinding("selectedIndex"), nullptr);
    // A system without the tab: a blank row.
    setup->setTabContext(select({devices.make("NoTabs")}));
    ASSERT_EQ(setup->rows().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<OVDeviceBlankRowViewController>(setup->rows()[0]));
}

}  // namespace
