// The panel's utility class methods as tables of cases: channel names and pair names, strings,
// user preferences, device selection by system and routing device, and the tab and segment rules
// of the device descriptions.
#include "App/Model/OVUtilities.h"

#include "platform/foundation/Object.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/objstore/Context.h"
#include "platform/objstore/ManagedObject.h"
#include "platform/objstore/Schema.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zarn::model {
namespace {

using kit::Dict;
using kit::Value;
using U = OVUtilities;

// ---- channel names ------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    const char* withoutPrefix;
    const char* prefix;
    const char* function;
    const char* number;
};

// A prefix is a single character followed by a blank, so "AB Analog 1" has none and its function
// is "AB Analog". The number is whatever follows the last blank, digits or not, and the function
// is what lies between: "A S/PDIF In 2" splits into "A", "S/PDIF In" and "2". A name of one word
// is all number and has no function. The lone "A" counts as prefix and number at once, and
// removing the prefix leaves it unchanged.
TEST(ChannelNames, SplitIntoPrefixFunctionAndNumber) {
    for (const NameCase& c : {
             NameCase{"A Analog 1", "Analog 1", "A", "Analog", "1"},
             NameCase{"Analog 1", "Analog 1", "", "Analog", "1"},
             NameCase{"AB Analog 1", "AB Analog 1", "", "AB Analog", "1"},
             NameCase{"Analog", "Analog", "", "", "Analog"},
             NameCase{"A", "A", "A", "", "A"},
             NameCase{"", "", "", "", ""},
             NameCase{"B Phones L", "Phones L", "B", "Phones", "L"},
             NameCase{"A S/PDIF In 2", "S/PDIF In 2", "A", "S/PDIF In", "2"},
             NameCase{"\xc3\xa9 Line 3", "Line 3", "\xc3\xa9", "Line", "3"},  // a one-character prefix of two bytes
             NameCase{"N.A.", "N.A.", "", "", "N.A."},
         }) {
        // The four getters are asked separately about the same name, so a change to the splitting
        // rule has to keep them in step.
        EXPECT_EQ(U::getChannelNameWithoutPrefix(c.name), c.withoutPrefix) << c.name;
        EXPECT_EQ(U::getPrefixForChannelName(c.name), c.prefix) << c.name;
        EXPECT_EQ(U::getFunctionForChannelName(c.name), c.function) << c.name;
        EXPECT_EQ(U::getChannelNumberForChannelName(c.name), c.number) << c.name;
    }
}

struct PairCase {
    const char* left;
    const char* right;
    // The name shown for both channels together, with the left channel's prefix kept if it has
    // one.
    const char* pair;
    const char* withoutPrefix;
};

TEST(ChannelNames, StereoPairNames) {
    for (const PairCase& c : {
             PairCase{"A Analog 1", "A Analog 2", "A Analog 1/2", "Analog 1/2"},
             PairCase{"Analog 7", "Digital 8", "Analog 7/Digital 8", "Analog 7/Digital 8"},
             PairCase{"A Mic 1", "A Mic 1", "A Mic 1", "Mic 1"},
             PairCase{"Line 3", "Line 4", "Line 3/4", "Line 3/4"},
             PairCase{"A Line 5", "A Phones L", "A Line 5/Phones L", "Line 5/Phones L"},
             PairCase{"  A Line 1 \t", " A Line 2\n", "A Line 1/2", "Line 1/2"},  // trimmed first
             PairCase{"N.A.", "N.A.", "N.A.", "N.A."},
             PairCase{"A Line 1", "N.A.", "A Line 1/ N.A.", "Line 1/ N.A."},
             PairCase{"B Line 1", "C Line 2", "B Line 1/2", "Line 1/2"},  // only the left prefix counts
         }) {
        EXPECT_EQ(U::getStereoNameForLeftChannel(c.left, c.right), c.pair) << c.left << " + " << c.right;
        EXPECT_EQ(U::getStereoNameWithoutPrefixForLeftChannel(c.left, c.right), c.withoutPrefix)
            << c.left << " + " << c.right;
    }
}

TEST(Strings, CharacterTestsAndTrimming) {
    // The first argument holds what is looked for and the second is the text searched. "/:" as a
    // whole does not occur in "a/b"; the slash alone is enough.
    EXPECT_TRUE(U::isCharacterInString("/:", "a/b"));
    EXPECT_FALSE(U::isCharacterInString("/:", "ab"));
    EXPECT_TRUE(U::isCharacterInString("\xc3\xa9", "caf\xc3\xa9"));
    EXPECT_FALSE(U::isCharacterInString("\xc3\xa9", "caf\xc3"));  // a stray byte is not the character
    EXPECT_TRUE(U::isStringEmpty(std::nullopt));
    EXPECT_TRUE(U::isStringEmpty(""));
    EXPECT_FALSE(U::isStringEmpty(" "));
    EXPECT_TRUE(U::stringEndsWithCharacter("Out 1/", "/"));
    EXPECT_FALSE(U::stringEndsWithCharacter("Out 1", "/"));
    EXPECT_FALSE(U::stringEndsWithCharacter("", "/"));
    // The second argument lists the characters to keep, and only the ends are cut. The leading
    // dashes survive because "-" is in the list; the two dots at the end go.
    EXPECT_EQ(U::stringByTrimmingIllegalCharacters("--12-3..", "0123456789-"), "--12-3");
    // Cutting stops at the first allowed character from either side, so the blank between 1 and 2
    // stays although it is not in the list.
    EXPECT_EQ(U::stringByTrimmingIllegalCharacters("  x1 2y ", "0123456789"), "1 2");
    EXPECT_EQ(U::stringByTrimmingIllegalCharacters("abc", "0123456789"), "");
}

// ---- user preferences ---------------------------------------------------------------------------

TEST(UserPreferences, FirstSetOnlyRegistersAndASecondWriteStores) {
    const std::string folder = ::testing::TempDir() + "ovutilities-prefs";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/defaults.plist";
    // A file left by an earlier run would already hold values, and the first set below would then
    // store instead of only registering.
    std::filesystem::remove(file);
    {
        // Each block ends the life of its defaults object before the next one opens the same file,
        // so only what was really stored carries over.
        kit::UserDefaults first(file);
        U::setBooleanUserPreference("showTrims", true, &first);
        // The default passed in is the opposite of the expected answer, so true can only come from
        // the registered value.
        EXPECT_TRUE(U::getBooleanUserPreference("showTrims", false, &first));  // registered here
        EXPECT_EQ(U::getIntegerUserPreference("meterMode", 2, &first), 2);     // absent: registers 2
    }
    {
        kit::UserDefaults later(file);  // another process: nothing was stored
        EXPECT_TRUE(later.objectForKey("showTrims").isNil());
        // This read matters for the next line: the key is absent, so the getter registers false,
        // and the setter after it then finds a value and stores. Without the read that set would
        // only register, and the third object would not see true.
        EXPECT_FALSE(U::getBooleanUserPreference("showTrims", false, &later));
        U::setBooleanUserPreference("showTrims", true, &later);  // has a value now (registered): stored
        U::setIntegerUserPreference("meterMode", 1, &later);     // none yet: registered only
        EXPECT_EQ(U::getIntegerUserPreference("meterMode", 0, &later), 1);
        U::setIntegerUserPreference("meterMode", 3, &later);     // stored
    }
    // The defaults passed below, false and 0, differ from the expected true and 3, so both answers
    // must come from the file.
    kit::UserDefaults third(file);
    EXPECT_TRUE(U::getBooleanUserPreference("showTrims", false, &third));
    EXPECT_EQ(U::getIntegerUserPreference("meterMode", 0, &third), 3);

    // No defaults object: setters do nothing, getters answer the default.
    U::setBooleanUserPreference("x", true, nullptr);
    EXPECT_FALSE(U::getBooleanUserPreference("x", false, nullptr));
    EXPECT_EQ(U::getIntegerUserPreference("x", 7, nullptr), 7);
    std::filesystem::remove_all(folder);
}

// ---- devices ----------------------------------------------------------------------------------

// A device model as the rules read it: stored "modelUID", "deviceUID" and "prefix", its system and
// routing devices, its owned objects and its mixers.
class FakeDevice : public kit::ManagedObject {
    KV_CLASS(FakeDevice, kit::ManagedObject)
public:
    // Gives null once the other device is gone or when none was set.
    std::shared_ptr<FakeDevice> systemDevice() const { return system.lock(); }
    std::shared_ptr<FakeDevice> routingDevice() const { return routing.lock(); }
    std::vector<std::shared_ptr<kit::Object>> ownedObjects() const { return owned; }
    // Weak because the fixture points a device at itself by default; a shared pointer would form a
    // cycle and the device would never be freed.
    std::weak_ptr<FakeDevice> system, routing;
    // Strong references, so ownership must run downwards only, as from card to port to converter.
    // The list may also hold objects that are not devices, such as streams.
    std::vector<std::shared_ptr<kit::Object>> owned;
};
KV_TABLE(FakeDevice) {
    KV_GETTER(systemDevice, systemDevice);
    KV_GETTER(routingDevice, routingDevice);
    KV_GETTER(ownedObjects, ownedObjects);
}

// The smallest schema the rules need. Stream has no attributes at all, so it stands for an owned
// object that has no model or device UID to read.
std::shared_ptr<kit::Schema> schema() {
    kit::EntityDesc device;
    device.name = "Device";
    // Makes an inserted "Device" a FakeDevice, which the fixture's insertAs<FakeDevice> relies on.
    device.factory = [] { return std::make_shared<FakeDevice>(); };
    device.attributes = {{"modelUID", kit::AttributeType::String}, {"deviceUID", kit::AttributeType::String},
                         {"prefix", kit::AttributeType::String}};
    // This relationship and the mixer's "device" below are inverses and name each other, so
    // renaming one end means changing both.
    device.relationships = {{"mixerSet", "Mixer", true, "device", kit::DeleteRule::Cascade}};
    // A mixer belongs to the list when its "device" is this very owner, compared by address and
    // not by UID. Two units of the same model therefore keep separate mixers.
    device.fetchedLists = {{"mixers", "Mixer",
                            [](kit::ManagedObject& owner, kit::ManagedObject& m) {
                                return m.relatedObject("device").get() == &owner;
                            },
                            "mixerIndex"}};
    kit::EntityDesc mixer;
    mixer.name = "Mixer";
    mixer.attributes = {{"mixerIndex", kit::AttributeType::Integer32}};
    mixer.relationships = {{"device", "Device", false, "mixerSet", kit::DeleteRule::Nullify}};
    kit::EntityDesc stream;
    stream.name = "Stream";
    return std::make_shared<kit::Schema>(std::vector<kit::EntityDesc>{device, mixer, stream});
}

Value::Array descriptions() {
    // Builds one model's description. Segment dictionaries that are empty are left out altogether,
    // so "Card" has no "DeviceSettingsSegments" key, which one of the segment rows depends on.
    auto entry = [](const char* uid, Dict tabs, Dict deviceSegments, Dict systemSegments) {
        Dict d{{"modelUID", Value(uid)}};
        for (const auto& [k, v] : tabs) d.set(k, v);
        if (!deviceSegments.empty()) d.set("DeviceSettingsSegments", Value(deviceSegments));
        if (!systemSegments.empty()) d.set("SystemSetupSegments", Value(systemSegments));
        return Value(std::move(d));
    };
    // Most values are predicate strings evaluated against the device, which is why "prefix"
    // decides some answers. "Unit" carries nearly all the rules, "Card" refuses the mixer tab
    // itself, and the last two entries have no tab rules.
    return {
        entry("Unit", {{"hasInput", Value("TRUEPREDICATE")}, {"hasOutput", Value("")}, {"hasMixer", Value("TRUEPREDICATE")},
                       {"hasDeviceSettings", Value("prefix != nil")}},
              {{"hasPeripheralPrefix", Value("prefix == 'A'")}, {"hasMeters", Value("")}, {"hasKV31HR", Value("TRUEPREDICATE")}},
              {{"hasClocking", Value("TRUEPREDICATE")}}),
        entry("Card", {{"hasMixer", Value("FALSEPREDICATE")}, {"hasOutputRouting", Value("TRUEPREDICATE")}}, {}, {}),
        entry("Hidden", {{"hiddenInBrevant", Value(false)}}, {}, {}),
        entry("Sorvith 64 Card", {}, {}, {}),
    };
}

// Gives each test the description table above and a fresh object context. The table is installed
// through a static call and so outlives a test unless it is taken back.
class Devices : public ::testing::Test {
protected:
    Devices() { U::setDeviceDescriptionsForTesting(descriptions()); }
    // Passing nullopt withdraws the test table. That is not the same as passing an empty array,
    // which installs a table without any descriptions.
    ~Devices() override { U::setDeviceDescriptionsForTesting(std::nullopt); }
    // Makes a device that is its own system and routing device, the standalone case; tests then
    // redirect these links where needed. A null `uid` leaves "modelUID" unset, which differs from
    // a UID that no description knows.
    std::shared_ptr<FakeDevice> device(const char* uid, const char* deviceUID = "") {
        auto d = context.insertAs<FakeDevice>("Device");
        if (uid) d->setValue("modelUID", Value(uid));
        d->setValue("deviceUID", Value(deviceUID));
        d->system = d;
        d->routing = d;
        return d;
    }
    // Sets only the mixer's end of the relationship, which is the end the "mixers" list filters
    // by.
    void addMixer(const std::shared_ptr<FakeDevice>& d) {
        auto m = context.insert("Mixer");
        m->setValue("device", Value(std::static_pointer_cast<kit::Object>(d)));
    }
    kit::Context context{schema()};
};

TEST_F(Devices, SystemAndRoutingSelection) {
    auto system = device("Card");
    auto a = device("Unit"), b = device("Unit"), c = device("Unit"), lone = device("Unit");
    // a and b share a system that is not itself in the selection. c stays its own system but is
    // routed through a, so the system and routing groupings come out differently.
    for (auto& d : {a, b}) d->system = system;
    c->routing = a;
    std::vector<std::shared_ptr<kit::Object>> selection{a, b, c, lone};

    EXPECT_EQ(U::getSystemDevices({a, b}), (U::Objects{system}));  // one entry for a shared system
    // Results follow the order of first appearance: a and b both give `system`, then c and lone
    // each give themselves.
    EXPECT_EQ(U::getSystemDevices(selection), (U::Objects{system, c, lone}));
    // An empty selection gives no list at all, not an empty one, so callers must check before
    // using the result.
    EXPECT_EQ(U::getSystemDevices({}), std::nullopt);
    EXPECT_EQ(U::getDevicesForSystem(system, selection), (U::Objects{a, b}));
    EXPECT_EQ(U::getDevicesForSystem(nullptr, selection), std::nullopt);
    EXPECT_EQ(U::getDevicesForSystem(system, {}), std::nullopt);
    // c leads to a, which is already listed, so three devices remain of four.
    EXPECT_EQ(U::getRoutingDevices(selection), (U::Objects{a, b, lone}));
    // a is part of its own group because it routes through itself.
    EXPECT_EQ(U::getDevicesForRouting(a, selection), (U::Objects{a, c}));
}

TEST_F(Devices, PeripheralsOfACardAreTwoLevelsDown) {
    auto card = device("Sorvith 64 Card");
    auto port1 = device("Port"), port2 = device("Port");
    auto conv1 = device("Conv", "c1"), conv2 = device("Conv", "c2"), conv3 = device("Conv", "c3");
    auto stream = context.insert("Stream");
    card->owned = {port1, stream, port2};
    port1->owned = {conv1, stream, conv2};
    port2->owned = {conv3};
    EXPECT_EQ(U::getPeripheralDevicesForRoutingDevice(card), (U::Objects{conv1, conv2, conv3}));
    // For a device of another model the answer is the device itself, even though this port owns
    // converters.
    EXPECT_EQ(U::getPeripheralDevicesForRoutingDevice(port1), (U::Objects{port1}));

    // The UID strings: one per object the root owns, depth first, streams adding nothing.
    EXPECT_EQ(U::getCurrentDeviceUIDStrings(card), (std::vector<std::string>{"c1c2", "", "c3"}));
    EXPECT_TRUE(U::getCurrentDeviceUIDStrings(nullptr).empty());
}

TEST_F(Devices, TabRules) {
    auto unit = device("Unit");
    auto card = device("Card");
    auto unknown = device("NoSuchModel");
    auto noUID = device(nullptr);
    // The mixer tab needs more than its predicate: the routing device must also have mixers, and
    // unit is its own routing device.
    addMixer(unit);
    struct Row {
        const char* name;
        // A plain integer, so the table can also pass 8, which is no tab.
        int32_t tab;
        std::shared_ptr<FakeDevice> device;
        bool want;
    };
    for (const Row& r : {
             Row{"InputByPredicate", U::kTabInput, unit, true},
             Row{"OutputEmptyString", U::kTabOutput, unit, false},
             Row{"DeviceSettingsOnAValueNil", U::kTabDeviceSettings, unit, false},
             Row{"MixerWithOwnMixers", U::kTabMixer, unit, true},
             Row{"NoEntry", U::kTabStandaloneRouting, unit, false},
             Row{"TabOutOfRange", 8, unit, false},
             Row{"NoDescription", U::kTabInput, unknown, false},
             Row{"NoModelUID", U::kTabInput, noUID, false},
         })
        EXPECT_EQ(U::tabIsSupportedByDevice(r.tab, r.device), r.want) << r.name;
    // The same question was answered with false in the table while "prefix" was unset. The
    // predicate is evaluated on each call, so an answer must not be kept across a change of the
    // device.
    unit->setValue("prefix", Value("A"));
    EXPECT_TRUE(U::tabIsSupportedByDevice(U::kTabDeviceSettings, unit));

    // A description that disables the mixer tab: an owned device that supports it decides.
    EXPECT_FALSE(U::tabIsSupportedByDevice(U::kTabMixer, card));
    // The card's own predicate stays false; the yes comes from unit, which has both the predicate
    // and a mixer.
    card->owned = {unit};
    EXPECT_TRUE(U::tabIsSupportedByDevice(U::kTabMixer, card));
    // One supporting device is enough: `unknown` says no, and the card says yes through the unit
    // it owns.
    EXPECT_TRUE(U::isTabSupportedByAnyDevices(U::kTabMixer, {unknown, card}));
    EXPECT_FALSE(U::isTabSupportedByAnyDevices(U::kTabMixer, {}));

    // A description that enables it while the routing device has no mixers: no, and the children
    // are not asked.
    auto bare = device("Unit");
    // unit would say yes if it were asked, so the false below shows that the search stops at
    // `bare`.
    bare->owned = {unit};
    EXPECT_FALSE(U::tabIsSupportedByDevice(U::kTabMixer, bare));
    // The mixers are looked for on the routing device: `bare` still has none, but unit has one.
    bare->routing = unit;
    EXPECT_TRUE(U::tabIsSupportedByDevice(U::kTabMixer, bare));

    // Without descriptions nothing is supported.
    U::setDeviceDescriptionsForTesting(Value::Array{});
    // unit passed this tab in the first row of the table, so only the missing description can turn
    // the answer to no.
    EXPECT_FALSE(U::tabIsSupportedByDevice(U::kTabInput, unit));
}

TEST_F(Devices, SegmentRulesAndHiding) {
    auto unit = device("Unit");
    auto card = device("Card");
    // unit supports segment 0 while its prefix is "A", so the card's false row proves that
    // segments, unlike the mixer tab, are not looked up in owned devices.
    card->owned = {unit};
    unit->setValue("prefix", Value("A"));
    struct Row {
        const char* name;
        std::shared_ptr<FakeDevice> device;
        // The segment index has a meaning only together with the tab: 4 is a valid device settings
        // segment but lies past the end of the system setup ones.
        int32_t segment, tab;
        bool want;
    };
    for (const Row& r : {
             Row{"PredicateTrue", unit, 0, U::kTabDeviceSettings, true},
             Row{"EmptyString", unit, 2, U::kTabDeviceSettings, false},
             Row{"MissingEntry", unit, 1, U::kTabDeviceSettings, false},
             Row{"Enabled", unit, 4, U::kTabDeviceSettings, true},
             Row{"SegmentPastTheFive", unit, 6, U::kTabDeviceSettings, false},
             Row{"SystemSegment", unit, 0, U::kTabSystemSetup, true},
             Row{"SystemSegmentPastFour", unit, 4, U::kTabSystemSetup, false},
             Row{"OtherTab", unit, 0, U::kTabInput, false},
             Row{"NoDictionaryAndChildrenNotAsked", card, 0, U::kTabDeviceSettings, false},
         })
        EXPECT_EQ(U::doesDeviceSupportSegmentOnTab(r.device, r.segment, r.tab), r.want) << r.name;
    // Segment 0 of the device settings follows "hasPeripheralPrefix", which compares the prefix
    // with 'A'; changing the prefix to "B" turns the earlier yes into no.
    unit->setValue("prefix", Value("B"));
    EXPECT_FALSE(U::doesDeviceSupportSegmentOnTab(unit, 0, U::kTabDeviceSettings));

    // The description stores false under "hiddenInBrevant" and the device is hidden all the same.
    // To show a model, the key has to be removed, not set to false.
    EXPECT_TRUE(U::deviceIsHiddenInBrevant(device("Hidden")));  // present, whatever its value
    EXPECT_FALSE(U::deviceIsHiddenInBrevant(unit));
    EXPECT_FALSE(U::deviceIsHiddenInBrevant(device(nullptr)));
    // A Stream has no "modelUID" attribute at all; the rule must accept such an object and answer
    // no.
    EXPECT_FALSE(U::deviceIsHiddenInBrevant(context.insert("Stream")));
}

}  // namespace
}  // namespace zarn::model
