// The application delegate's per-model rules: a table over every model of the panel's own device
// descriptions (which tabs, which Device Settings and System Setup panes), then the cases the table
// does not reach: owned devices deciding a tab, the model-name segments, the insert labels, the
// keyboard volume decided by a card system's peripherals, and what is never supported.
#include "App/Model/OVDeviceRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "App/Model/OVUtilities.h"
#include "App/Model/tests/FakeDeviceModels.h"
#include "platform/foundation/PlistFile.h"

namespace zarn::model {
namespace {

using kit::Dict;
using kit::Value;
using testing::FakeDeviceModel;
using R = OVDeviceRules;

// The range goes one past the tabs in the table at both ends. If -1 or 8 were accepted, it would
// turn up in the set and break the comparison.
std::set<int> supportedTabs(const Value::Array& all, const std::shared_ptr<FakeDeviceModel>& d) {
    std::set<int> out;
    for (int t = -1; t <= 8; ++t)
        if (R::tabIsSupported(all, t, d)) out.insert(t);
    return out;
}

// The highest pane in the table is 12, so -1, 13 and 14 are asked for as numbers that no model may
// accept.
std::set<int> supportedSegments(const Value::Array& all, const std::shared_ptr<FakeDeviceModel>& d, int tab) {
    std::set<int> out;
    for (int s = -1; s <= 14; ++s)
        if (R::doesDeviceSupportSegment(all, d, s, tab)) out.insert(s);
    return out;
}

// One row holds the exact sets expected for a model, so a pane too many fails just like a missing
// one.
struct ModelCase {
    const char* modelUID;
    std::set<int> tabs, deviceSettings, systemSetup;
};

class DeviceRules : public ::testing::Test {
protected:
    // Every key some description's predicate looks for, so that what a model offers is decided by
    // its description alone (the channel selections, which decide for every model, are left out).
    std::shared_ptr<FakeDeviceModel> fullDevice(const std::string& uid) {
        auto channel = devices.make("Channel");
        // Many of these values are zero, yet the table expects their panes: being there is what
        // counts. The channel has no insert, so the insert labels are not switched on by it.
        auto d = devices.make(uid, {{"prefix", Value("A")},
                                    {"clockSourceIDs", Value::bytes("\0\0\0\0", 4)},
                                    {"peakHoldMode", Value(0)},
                                    {"mainOutLevel", Value(10)},
                                    {"mixerIDs", Value::bytes("\0\0\0\0", 4)},
                                    {"opticalInFormat", Value(0)},
                                    {"KV31HRAssignmentIDs", Value::bytes("\0\0\0\0", 4)},
                                    {"IOAllocation", Value(0)},
                                    {"sorvithVBusChannels", Value(0)},
                                    {"analogInChannels", Value(Value::Array{Value(channel)})},
                                    {"analogOutChannels", Value(Value::Array{Value(channel)})}});
        return d;
    }
    // Makes the fake devices, and its context supplies stored objects that are not devices, such
    // as a "Stream".
    testing::FakeDevices devices;
};

TEST_F(DeviceRules, EveryModelOfThePanelsDescriptionsGetsItsTabsAndPanes) {
    const char* source = std::getenv("ZARN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // This is the description file the panel itself uses, not a scripted copy, so an edit to it
    // can change the results expected below.
    const auto all = kit::PlistFile::readArray(std::string(source) + "/resources/model/deviceDescriptionsZarn.plist");
    ASSERT_TRUE(all.has_value());
    // The card models share one set of tabs, as do the converters.
    const std::set<int> card = {4, 5, 6, 7}, converter = {0, 1, 2, 3};
    // The columns are model, tabs, Device Settings panes and System Setup panes. The segment rule
    // does not ask whether its tab is offered: the cards have pane 5 in Device Settings, although
    // tab 2 is not among their tabs.
    const ModelCase cases[] = {
        {"AppleUSBAudioDevice:Tesmor | Tetrel", {0, 1, 2, 5, 6, 7}, {0, 11}, {0, 1, 2}},
        {"AppleUSBAudioDevice:Tetrel", {0, 1, 2, 5, 6, 7}, {0, 11}, {0, 1, 2}},
        {"AppleUSBAudioDevice:Binor USB", {0, 1, 2, 6, 7}, {0, 6}, {0, 1, 2}},
        {"AppleUSBAudioDevice:Tesmor | Binor", {0, 1, 2, 6, 7}, {0, 6}, {0, 1, 2}},
        {"AppleFWAudioDevice:Binor", {0, 1, 2, 6, 7}, {0, 8}, {0, 1, 2}},
        {"AppleUSBAudioDevice:Unaro", {0, 1, 2, 7}, {}, {2}},
        {"AppleFWAudioDevice:Marquel", {0, 1, 2, 5, 6, 7}, {0, 3, 4, 9}, {0, 1, 2}},
        {"OrvaneThunderboltDevice:Marquel2", {0, 1, 2, 5, 6, 7}, {0, 3, 4, 12}, {0, 1, 2}},
        {"AppleUSBAudioDevice:Sorvith I/O : USB Audio", {2, 5, 7}, {1, 2, 3}, {0, 1, 3}},
        {"Sorvith 64 Card", card, {5}, {0, 1, 3}},
        {"Sorvith Mobile Card", card, {5}, {0, 1, 3}},
        {"Sorvith 64Voltbrig Card", card, {5}, {0, 1, 3}},
        {"Sorvith_Pellanor800", converter, {0}, {}},
        {"Sorvith_ADC16", converter, {0}, {}},
        {"Sorvith_DAC16", converter, {0}, {}},
        {"Sorvith_DDC16", converter, {0}, {}},
    };
    // The table covers every model the file describes.
    std::set<std::string> described, tabled;
    for (const Value& e : *all) described.insert(e.asDict().get("modelUID").stringValue());
    for (const ModelCase& c : cases) tabled.insert(c.modelUID);
    // Equality works both ways: a model added to the file without a row fails here, and so does a
    // row whose model has left the file.
    EXPECT_EQ(described, tabled);
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.modelUID);
        auto d = fullDevice(c.modelUID);
        EXPECT_EQ(supportedTabs(*all, d), c.tabs);
        EXPECT_EQ(supportedSegments(*all, d, OVUtilities::kTabDeviceSettings), c.deviceSettings);
        EXPECT_EQ(supportedSegments(*all, d, OVUtilities::kTabSystemSetup), c.systemSetup);
        // The two tabs left out of this list, 2 and 7, are the ones that carry panes; on the
        // others no pane may be accepted.
        for (int tab : {0, 1, 3, 4, 5, 6, 8}) EXPECT_EQ(supportedSegments(*all, d, tab), std::set<int>{}) << tab;
    }
    // A bare unit: its predicates find nothing to show.
    auto bare = devices.make("AppleUSBAudioDevice:Tesmor | Tetrel");
    // The full device of this model had panes 0 and 11. Without its keys pane 0 goes, while 11
    // stays because it does not depend on them.
    EXPECT_EQ(supportedSegments(*all, bare, OVUtilities::kTabDeviceSettings), std::set<int>{11});
    EXPECT_EQ(supportedSegments(*all, bare, OVUtilities::kTabSystemSetup), std::set<int>{});
}

Value::Array scripted() {
    // Adds the model UID to the given keys, so an entry with no further keys still describes a
    // model.
    auto entry = [](const char* uid, Dict rest) {
        Dict d{{"modelUID", Value(uid)}};
        for (const auto& [k, v] : rest) d.set(k, v);
        return Value(std::move(d));
    };
    // The entries differ in one point each test needs: Inner has a segments dictionary with
    // nothing in it, NoSegments has none, Broken has predicates that do not parse, and Converter
    // is described twice under the same UID.
    return {
        entry("Box", {{"hasInput", Value("")}, {"hasMixer", Value("TRUEPREDICATE")},
                      {"DeviceSettingsSegments", Value(Dict{{"hasInsertLabels", Value("insertCount > 0")}})}}),
        entry("Inner", {{"hasInput", Value("TRUEPREDICATE")}, {"DeviceSettingsSegments", Value(Dict{})}}),
        entry("com_orvanesonic_driver_Sorvith64:Sorvith64",
              {{"SystemSetupSegments", Value(Dict{{"hasKeyboardVolumeControl", Value("")}})}}),
        entry("Converter", {{"SystemSetupSegments", Value(Dict{{"hasKeyboardVolumeControl", Value("mainOutLevel != nil")}})}}),
        entry("Converter", {{"SystemSetupSegments", Value(Dict{{"hasKeyboardVolumeControl", Value("monitorOutput != nil")}})}}),
        entry("NoSegments", {{"hasInput", Value("TRUEPREDICATE")}}),
        entry("Broken", {{"hasInput", Value("modelUID ===")}, {"DeviceSettingsSegments", Value(Dict{{"hasMeters", Value("(((")}})}}),
        entry("Empty", {}),
    };
}

TEST_F(DeviceRules, OwnedDevicesDecideATabTheirOwnerLacks) {
    const auto all = scripted();
    auto box = devices.make("Box"), inner = devices.make("Inner"), unknown = devices.make("Unknown");
    EXPECT_FALSE(R::tabIsSupported(all, OVUtilities::kTabInput, box));
    // The search has to pass a stream, which is no device, and a device without a description
    // before it reaches the one that has an input.
    box->owned = {devices.context.insert("Stream"), unknown, inner};
    EXPECT_TRUE(R::tabIsSupported(all, OVUtilities::kTabInput, box));
    // The unknown device gains nothing from its neighbours; only what a device owns can decide for
    // it.
    EXPECT_FALSE(R::tabIsSupported(all, OVUtilities::kTabInput, unknown));
    // The delegate's own rule: the mixer tab needs no mixers on the routing device.
    EXPECT_TRUE(R::tabIsSupported(all, OVUtilities::kTabMixer, box));
    EXPECT_FALSE(OVUtilities::isDeviceModel(nullptr) || R::tabIsSupported(all, 0, nullptr));
    // A cycle in the owned lists ends.
    inner->owned = {box};
    // Neither device has an output, so the search would go from box to inner and back to box for
    // ever if it did not remember where it had been.
    EXPECT_FALSE(R::tabIsSupported(all, OVUtilities::kTabOutput, box));
    inner->owned.clear();  // the test's own cycle of owners would outlive it
    // A predicate that does not parse is false; an empty description lets the children decide.
    EXPECT_FALSE(R::tabIsSupported(all, OVUtilities::kTabInput, devices.make("Broken")));
    auto empty = devices.make("Empty");
    EXPECT_FALSE(R::tabIsSupported(all, OVUtilities::kTabInput, empty));
    empty->owned = {devices.make("NoSegments")};
    // NoSegments offers the input tab, and its owner has no input key of its own, so the child's
    // answer stands.
    EXPECT_TRUE(R::tabIsSupported(all, OVUtilities::kTabInput, empty));
}

// The same devices are changed and asked again, so each answer has to come from the device's
// present values and not from an earlier result.
TEST_F(DeviceRules, SegmentsThatTheDeviceItselfDecides) {
    const auto all = scripted();
    constexpr int DS = OVUtilities::kTabDeviceSettings, SS = OVUtilities::kTabSystemSetup;
    // Insert labels by the description's own predicate when it has one...
    auto box = devices.make("Box", {{"insertCount", Value(2)}});
    EXPECT_TRUE(R::doesDeviceSupportSegment(all, box, R::kInsertLabels, DS));
    // Now insertCount > 0 is false for 0, although the key is still there, so the predicate's
    // result counts and not the presence of the key.
    box->put("insertCount", Value(0));
    EXPECT_FALSE(R::doesDeviceSupportSegment(all, box, R::kInsertLabels, DS));
    // ...else by a channel with an insert.
    auto inner = devices.make("Inner");
    auto plain = devices.make("Channel"), withInsert = devices.make("Channel", {{"insert", Value(1)}});
    inner->put("analogInChannels", Value(Value::Array{Value(plain)}));
    EXPECT_FALSE(R::doesDeviceSupportSegment(all, inner, R::kInsertLabels, DS));
    // One channel with an insert is enough, even if it is not the first in the list.
    inner->put("analogInChannels", Value(Value::Array{Value(plain), Value(withInsert)}));
    EXPECT_TRUE(R::doesDeviceSupportSegment(all, inner, R::kInsertLabels, DS));
    // One channel selection is no choice; two are.
    inner->put("UnaroChannelSelections", Value(Value::Array{Value(1)}));
    EXPECT_FALSE(R::doesDeviceSupportSegment(all, inner, R::kUnaroChannelSelection, DS));
    // The description of Inner names no predicate for this pane; the number of selections on the
    // device decides, and it has to be at least two.
    inner->put("UnaroChannelSelections", Value(Value::Array{Value(1), Value(2)}));
    EXPECT_TRUE(R::doesDeviceSupportSegment(all, inner, R::kUnaroChannelSelection, DS));
    // Past the tables, on other tabs, without the segments dictionary: never.
    EXPECT_FALSE(R::doesDeviceSupportSegment(all, inner, 13, DS));
    EXPECT_FALSE(R::doesDeviceSupportSegment(all, inner, 4, SS));
    // The device has an insert by now and offers this pane in Device Settings, so the refusal
    // comes from the tab alone.
    EXPECT_FALSE(R::doesDeviceSupportSegment(all, inner, R::kInsertLabels, OVUtilities::kTabInput));
    EXPECT_FALSE(R::doesDeviceSupportSegment(all, devices.make("NoSegments"), R::kUnaroChannelSelection, DS));
    EXPECT_FALSE(R::doesDeviceSupportSegment(all, devices.make("Broken"), R::kMeters, DS));
    EXPECT_FALSE(R::doesDeviceSupportSegment(all, devices.make("Empty"), R::kUnaroChannelSelection, DS));
    // The device still has its two selections, but without a description of its model they count
    // for nothing.
    EXPECT_FALSE(R::doesDeviceSupportSegment({}, inner, R::kUnaroChannelSelection, DS));
    EXPECT_FALSE(R::doesDeviceSupportSegment(all, devices.context.insert("Stream"), R::kUnaroChannelSelection, DS));
}

TEST_F(DeviceRules, ACardSystemsKeyboardVolumeIsDecidedByItsPeripheralsAgainstTheCard) {
    const auto all = scripted();
    auto card = devices.make("com_orvanesonic_driver_Sorvith64:Sorvith64");
    auto port = devices.make("Port"), slot = devices.make("Slot");
    auto converter = devices.make("Converter", {{"mainOutLevel", Value(3)}});
    auto other = devices.make("Other");
    // The tree is card, port, slot, then the two devices at the end, so the search has to go down
    // three levels.
    card->owned = {devices.context.insert("Stream"), port};
    port->owned = {slot};
    slot->owned = {converter, other};
    // The port and the slot own devices themselves and are left out; the peripherals are the
    // devices at the ends of the tree.
    EXPECT_EQ(R::peripheralDevices(card), (R::Objects{converter, other}));
    // A device that owns nothing is its own peripheral.
    EXPECT_EQ(R::peripheralDevices(converter), (R::Objects{converter}));
    EXPECT_EQ(R::peripheralDevices(nullptr), R::Objects{});
    // The converter's descriptions are evaluated against the card: the card's own keys count.
    EXPECT_FALSE(R::doesDeviceSupportSegment(all, card, R::kKeyboardVolumeControl, OVUtilities::kTabSystemSetup));
    card->put("monitorOutput", Value(1));  // the second "Converter" description's predicate
    // Both descriptions with the UID "Converter" are looked at; stopping at the first would still
    // give no.
    EXPECT_TRUE(R::doesDeviceSupportSegment(all, card, R::kKeyboardVolumeControl, OVUtilities::kTabSystemSetup));
}

TEST_F(DeviceRules, TheViewsAskTheRunningDelegateWhenThereIsOne) {
    auto d = devices.make("Inner");
    int asked = 0;
    // The query captures locals of this test by reference, so it has to be removed before the test
    // ends.
    OVDeviceRules::setSegmentQuery([&](const OVDeviceRules::ObjectRef& device, int32_t segment, int32_t tab) {
        ++asked;
        return device == d && segment == 3 && tab == 2;
    });
    // With a query set, its answer is the result: the model Inner offers no pane 3 by itself.
    EXPECT_TRUE(OVDeviceRules::doesDeviceSupportSegmentOnTab(d, 3, 2));
    EXPECT_FALSE(OVDeviceRules::doesDeviceSupportSegmentOnTab(d, 4, 2));
    EXPECT_EQ(asked, 2);
    // Without a query the function falls back on the device descriptions, which are scripted for
    // the next call.
    OVDeviceRules::setSegmentQuery(nullptr);
    OVUtilities::setDeviceDescriptionsForTesting(scripted());
    d->put("UnaroChannelSelections", Value(Value::Array{Value(1), Value(2)}));
    EXPECT_TRUE(OVDeviceRules::doesDeviceSupportSegmentOnTab(d, R::kUnaroChannelSelection, 2));
    // The descriptions are shared by the whole process, so the scripted ones must not stay behind
    // for other tests.
    OVUtilities::setDeviceDescriptionsForTesting(std::nullopt);
}

}  // namespace
}  // namespace zarn::model
