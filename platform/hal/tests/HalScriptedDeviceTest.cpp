// Scripted devices: a description read into the host answers its properties, owns its
// sub-objects (which 'dev#' does not list), takes sets of its writable values only (recording each
// and reporting the change), and follows a change the test makes as the device would.
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/PlistFile.h"
#include "platform/hal/tests/HalTestSupport.h"
#include "platform/testsupport/ScriptedDevices.h"

#include <cstdio>
#include <fstream>

namespace zarn::hal::test {
namespace {

using zarn::kit::Dict;
using zarn::kit::Value;

// A selector as a description's text holds it.
std::string text(UInt32 selector) { return zarn::fourccString(selector); }

// Wraps one entry list as a Value, because the property arrays and "streams" below take Values
// rather than bare Dicts.
Value prop(std::initializer_list<Dict::Entry> entries) { return Value(Dict(entries)); }

// Builds the description tree that the fixture writes to disk and loads back. The values differ
// from each other on purpose, so a read that hits the wrong element or object shows up as a wrong
// number or string.
Dict description() {
    // Two entries share one selector and differ by element: 4 sits at element 1 and 5 at element
    // 2. Element 3 is left out, and the first test relies on that gap to see an unknown-property
    // error.
    Value::Array bankProps{prop({{"selector", Value(text(kbREvantPropertyMetersShowInput))},
                                 {"element", Value(1)},
                                 {"u32", Value(4)},
                                 {"settable", Value(true)}}),
                           prop({{"selector", Value(text(kbREvantPropertyMetersShowInput))},
                                 {"element", Value(2)},
                                 {"u32", Value(5)},
                                 {"settable", Value(true)}})};
    // The card's property is given by "key" instead of "selector", so it loads only when the key
    // table passed to the loader knows that name. The unit's properties use selectors directly, so
    // both forms are covered.
    Dict card{{"id", Value("card")},
              {"name", Value("Card")},
              {"class", Value(text(kbREvantPrivateClass_SubDevice))},
              {"modelUID", Value("Sorvith 64 Card")},
              {"properties", Value(Value::Array{prop({{"key", Value("opticalInFormat")}, {"u32", Value(1)},
                                                      {"settable", Value(true)}})})}};
    Value::Array props = bankProps;
    // "names" is a lookup table whose keys are ids written as text. A translation read passes 7 in
    // and gets "Mute" back; the "numbers" table below does the same with 2.
    props.push_back(prop({{"selector", Value(text(kBrevantPropertyTouchLeftLevelForID))},
                          {"names", Value(Dict{{"7", Value("Mute")}})}}));
    props.push_back(prop(
        {{"selector", Value(text(kBrevantPropertyTouchRightLevelForID))}, {"numbers", Value(Dict{{"7", Value(2)}})}}));
    props.push_back(
        prop({{"selector", Value(text(kBrevantPropertyPrefix))}, {"string", Value("B")}, {"settable", Value(true)}}));
    // No "settable" here, which makes this value read-only. The set test depends on that for its
    // illegal-operation case.
    props.push_back(prop(
        {{"selector", Value(text(kBrevantPropertyTouchLeftIDs))}, {"ids", Value(Value::Array{Value(7), Value(8)})}}));
    // The element, 3, is the same number the set test later sends as the tag in the input part of
    // its two-part record.
    props.push_back(prop({{"selector", Value(text(kBrevantPropertyInsertNameForID))},
                          {"element", Value(3)},
                          {"twoPartString", Value("Comp")},
                          {"settable", Value(true)}}));
    Dict unit{{"id", Value("unit")},
              {"name", Value("Unit")},
              {"uid", Value("scripted-unit")},
              {"modelUID", Value("AppleUSBAudioDevice:Sorvith I/O : USB Audio")},
              {"owns", Value(Value::Array{Value("card")})},
              {"streams", Value(Value::Array{prop({{"input", Value(true)}, {"channels", Value(2)}})})},
              {"properties", Value(props)}};
    // The card must stand before the unit, since an "owns" entry may name only an id that was
    // described earlier. Swapping the two makes the load fail, as the "not described before" case
    // below shows.
    return Dict{{"devices", Value(Value::Array{Value(card), Value(unit)})}};
}

// A record passed by address with its size, so the order and widths of its fields are a contract
// with the host's reader. It owns neither buffer: whatever input and data point at has to outlive
// the property call.
struct TwoPart {
    uint32_t reserved;
    uint32_t inputSize;
    void* input;
    uint32_t dataSize;
    void* data;
};

// Takes the description through a real plist file, so that writing, reading, parsing and creating
// the devices are exercised before a test body starts. A failed assertion in SetUp skips the body,
// while TearDown still runs.
class Scripted : public HalFixture {
protected:
    void SetUp() override {
        HalFixture::SetUp();
        // The process id keeps test processes running at the same time from overwriting each
        // other's file. Tests within one process reuse the path, which TearDown deletes in
        // between.
        path = ::testing::TempDir() + "scripted-" + std::to_string(::getpid()) + ".plist";
        ASSERT_TRUE(zarn::kit::PlistFile::writeAtomic(path, Value(description())));
        // Maps the description's key to a four-character selector, written with its single quotes.
        // Without this entry the card's "opticalInFormat" could not be resolved and the load would
        // be refused.
        const Dict keys{{"opticalInFormat", Value("'REoi'")}};
        std::string error;
        auto loaded = zarn::testing::loadScriptedDevices(path, &keys, &error);
        ASSERT_TRUE(loaded) << error;
        devices = *loaded;
    }
    void TearDown() override {
        std::remove(path.c_str());
        HalFixture::TearDown();
    }
    std::string path;
    // Looks up object ids by the "id" texts of the description, such as "unit" and "card".
    zarn::testing::ScriptedDevices devices;
};

TEST_F(Scripted, AnswersOwnsAndHidesItsSubObjects) {
    const AudioObjectID unit = devices["unit"], card = devices["card"];
    ASSERT_NE(unit, kAudioObjectUnknown);
    EXPECT_EQ(getIds(kAudioObjectSystemObject, addr(kAudioHardwarePropertyDevices)), std::vector<AudioObjectID>{unit});
    const auto owned = getIds(unit, addr(kAudioObjectPropertyOwnedObjects));
    // Fatal on purpose: the next line indexes owned[1], which would be out of range for a shorter
    // list.
    ASSERT_EQ(owned.size(), 2u);   // its stream, then the card
    EXPECT_EQ(owned[1], card);
    UInt32 cls = 0;
    ASSERT_EQ(getU32(card, addr(kAudioObjectPropertyClass), cls), 0);
    EXPECT_EQ(cls, kbREvantPrivateClass_SubDevice);
    EXPECT_EQ(getString(card, addr(kAudioDevicePropertyModelUID)), "Sorvith 64 Card");
    UInt32 v = 0;
    ASSERT_EQ(getU32(card, addr(kbREvantPropertyOpticalInFormat), v), 0);
    EXPECT_EQ(v, 1u);
    // The two meter banks are the device at elements 1 and 2.
    ASSERT_EQ(getU32(unit, addr(kbREvantPropertyMetersShowInput, kAudioObjectPropertyScopeGlobal, 2), v), 0);
    EXPECT_EQ(v, 5u);
    // Another scope finds the global value; an element without one is unknown.
    ASSERT_EQ(getU32(unit, addr(kbREvantPropertyMetersShowInput, kAudioObjectPropertyScopeInput, 1), v), 0);
    EXPECT_EQ(v, 4u);
    EXPECT_EQ(getU32(unit, addr(kbREvantPropertyMetersShowInput, kAudioObjectPropertyScopeGlobal, 3), v),
              kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(getString(unit, addr(kBrevantPropertyPrefix)), "B");
    EXPECT_EQ(getIds(unit, addr(kBrevantPropertyTouchLeftIDs)), (std::vector<AudioObjectID>{7, 8}));
    // Translations: a name and a level for an ID.
    UInt32 id = 7;
    CFStringRef name = nullptr;
    // The translation holds pointers to the id and to the result, so the call reads 7 through the
    // first and stores the string through the second. The size passed is that of the translation,
    // not of the string reference.
    AudioValueTranslation t{&id, sizeof id, &name, sizeof name};
    UInt32 size = sizeof t;
    ASSERT_EQ(AudioObjectGetPropertyData(unit, addr(kBrevantPropertyTouchLeftLevelForID), 0, nullptr, &size, &t), 0);
    EXPECT_EQ(cf::ToStdString(name), "Mute");
    // The read hands over a reference that the caller must release, as getString does for plain
    // strings.
    CFRelease(name);
    UInt32 level = 0;
    AudioValueTranslation lt{&id, sizeof id, &level, sizeof level};
    size = sizeof lt;
    ASSERT_EQ(AudioObjectGetPropertyData(unit, addr(kBrevantPropertyTouchRightLevelForID), 0, nullptr, &size, &lt), 0);
    EXPECT_EQ(level, 2u);
    // lt still points at id, so changing the variable is enough to ask for another option. The
    // size is set again because the call may have written to it.
    id = 9;   // no such option
    size = sizeof lt;
    EXPECT_NE(AudioObjectGetPropertyData(unit, addr(kBrevantPropertyTouchRightLevelForID), 0, nullptr, &size, &lt), 0);
}

TEST_F(Scripted, SetsOfWritableValuesAreRecordedAndReported) {
    const AudioObjectID unit = devices["unit"];
    // Declared inside the body, so it is destroyed before TearDown resets the host. Its destructor
    // then unregisters from a unit that is already removed, which is harmless because it ignores
    // the status.
    Recorder rec;
    // Wildcard scope and element let one registration hear both meter banks, which the
    // notification counts below rely on.
    ASSERT_EQ(rec.listen(unit, addr(kbREvantPropertyMetersShowInput, kAudioObjectPropertyScopeWildcard,
                                    kAudioObjectPropertyElementWildcard)),
              0);
    const UInt32 six = 6;
    ASSERT_EQ(AudioObjectSetPropertyData(
                  unit, addr(kbREvantPropertyMetersShowInput, kAudioObjectPropertyScopeGlobal, 2), 0, nullptr, 4, &six),
              0);
    UInt32 v = 0;
    ASSERT_EQ(getU32(unit, addr(kbREvantPropertyMetersShowInput, kAudioObjectPropertyScopeGlobal, 2), v), 0);
    EXPECT_EQ(v, 6u);
    // Refused: a read-only value, a wrong size, an unknown selector. None is recorded.
    const UInt32 one = 1;
    EXPECT_EQ(AudioObjectSetPropertyData(unit, addr(kBrevantPropertyTouchLeftIDs), 0, nullptr, 4, &one),
              kAudioHardwareIllegalOperationError);
    // Element 1 exists and is settable, so the two-byte size is the one thing left to refuse.
    EXPECT_EQ(AudioObjectSetPropertyData(
                  unit, addr(kbREvantPropertyMetersShowInput, kAudioObjectPropertyScopeGlobal, 1), 0, nullptr, 2, &one),
              kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(AudioObjectSetPropertyData(unit, addr(zarn::fourcc("REzz")), 0, nullptr, 4, &one),
              kAudioHardwareUnknownPropertyError);
    // A string and a two-part value (a tag in, a name as the data part).
    CFStringRef c = cf::MakeString("C");
    ASSERT_EQ(AudioObjectSetPropertyData(unit, addr(kBrevantPropertyPrefix), 0, nullptr, sizeof c, &c), 0);
    CFRelease(c);
    UInt32 tag = 3;
    CFStringRef label = cf::MakeString("EQ");
    // The input part is the four-byte tag. The data part is the address of the string reference,
    // so its size is that of a pointer and not the length of the text.
    TwoPart record{0, 4, &tag, sizeof label, &label};
    ASSERT_EQ(
        AudioObjectSetPropertyData(unit, addr(kBrevantPropertyInsertNameForID, kAudioObjectPropertyScopeGlobal, 3), 0,
                                   nullptr, sizeof record, &record),
        0);
    // Released before the value is read back, so the read also proves that the host does not
    // depend on the caller's reference.
    CFRelease(label);
    CFStringRef back = nullptr;
    TwoPart ask{0, 4, &tag, sizeof back, &back};
    UInt32 size = sizeof ask;
    ASSERT_EQ(
        AudioObjectGetPropertyData(unit, addr(kBrevantPropertyInsertNameForID, kAudioObjectPropertyScopeGlobal, 3), 0,
                                   nullptr, &size, &ask),
        0);
    EXPECT_EQ(cf::ToStdString(back), "EQ");
    CFRelease(back);

    // A number may travel as the two-part record: a set as its input part, a read into its data part.
    const UInt32 seven = 7;
    // The number travels in the input part and the data part stays empty. The cast is needed
    // because the record's input pointer is not const.
    TwoPart viaRecord{0, 4, const_cast<UInt32*>(&seven), 0, nullptr};
    ASSERT_EQ(
        AudioObjectSetPropertyData(unit, addr(kbREvantPropertyMetersShowInput, kAudioObjectPropertyScopeGlobal, 1), 0,
                                   nullptr, sizeof viaRecord, &viaRecord),
        0);
    UInt32 got = 0;
    TwoPart read{0, 0, nullptr, 4, &got};
    size = sizeof read;
    ASSERT_EQ(
        AudioObjectGetPropertyData(unit, addr(kbREvantPropertyMetersShowInput, kAudioObjectPropertyScopeGlobal, 1), 0,
                                   nullptr, &size, &read),
        0);
    EXPECT_EQ(got, 7u);

    // Expects the four accepted sets in the order they were made: bank 2, prefix, insert name,
    // bank 1. The three refused ones in between must leave no trace, or the indexes below would
    // shift.
    const auto sets = host().recordedScriptedSets();
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(sets[0].object, unit);
    EXPECT_EQ(sets[0].address, addr(kbREvantPropertyMetersShowInput, kAudioObjectPropertyScopeGlobal, 2));
    // Numbers are recorded as little-endian bytes, so 6 becomes 6, 0, 0, 0. Strings are recorded
    // as their characters without a terminator, and a two-part value as its tag bytes followed by
    // the text.
    EXPECT_EQ(sets[0].data, (std::vector<uint8_t>{6, 0, 0, 0}));
    EXPECT_EQ(sets[1].data, (std::vector<uint8_t>{'C'}));
    EXPECT_EQ(sets[2].data, (std::vector<uint8_t>{3, 0, 0, 0, 'E', 'Q'}));
    EXPECT_EQ(sets[3].data, (std::vector<uint8_t>{7, 0, 0, 0}));
    // Notifications may still be on their way when a set returns, so the count is taken after the
    // queue drains. Two are expected, for 6 at element 2 and 7 at element 1.
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(unit, kbREvantPropertyMetersShowInput), 2u);

    // The device changing its value by itself: reported, not recorded; the same value again is
    // no change.
    ASSERT_EQ(host().setScriptedValue(unit, zarn::testing::scriptedU32(kbREvantPropertyMetersShowInput, 9, 1)), 0);
    ASSERT_EQ(host().setScriptedValue(unit, zarn::testing::scriptedU32(kbREvantPropertyMetersShowInput, 9, 1)), 0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(rec.count(unit, kbREvantPropertyMetersShowInput), 3u);
    EXPECT_EQ(host().recordedScriptedSets().size(), 4u);
    ASSERT_EQ(getU32(unit, addr(kbREvantPropertyMetersShowInput, kAudioObjectPropertyScopeGlobal, 1), v), 0);
    EXPECT_EQ(v, 9u);
    EXPECT_EQ(host().setScriptedValue(0x7FFF, zarn::testing::scriptedU32(kbREvantPropertyMetersShowInput, 1)),
              kAudioHardwareBadObjectError);

    zarn::testing::removeScriptedDevices(devices);
    EXPECT_TRUE(host().devices().empty());
}

// Needs no fixture, since each description is refused and no device comes of it. The error text is
// checked as well as the failure, so a case cannot pass by being refused for some other reason.
TEST(ScriptedDescriptions, MalformedOnesAreRefusedWithTheReason) {
    // The id is fixed at "d", so listing two of these devices is what produces the duplicate-id
    // case.
    auto device = [](Value::Array props, Value::Array owns = {}) {
        return Value(Dict{{"id", Value("d")}, {"owns", Value(owns)}, {"properties", Value(props)}});
    };
    // reason is a fragment that must occur somewhere in the error, not the whole message.
    struct Case {
        Dict root;
        const char* reason;
    };
    // Each root breaks one rule. "exactly one" appears twice because a property with no value and
    // one with both "u32" and "string" break the same rule from either side.
    const Case cases[] = {
        {Dict{}, "no \"devices\""},
        {Dict{{"devices", Value(Value::Array{device({prop({{"selector", Value("toolong")}, {"u32", Value(1)}})})})}},
         "selector"},
        {Dict{{"devices", Value(Value::Array{device({prop({{"key", Value("unknownKey")}, {"u32", Value(1)}})})})}},
         "selector"},
        {Dict{{"devices", Value(Value::Array{device({prop(
                              {{"selector", Value(text(kbREvantPropertyMetersShowInput))}, {"u32", Value("x")}})})})}},
         "u32"},
        {Dict{{"devices",
               Value(Value::Array{device({prop({{"selector", Value(text(kbREvantPropertyMetersShowInput))}})})})}},
         "exactly one"},
        {Dict{{"devices", Value(Value::Array{device({prop({{"selector", Value(text(kbREvantPropertyMetersShowInput))},
                                                           {"u32", Value(1)},
                                                           {"string", Value("a")}})})})}},
         "exactly one"},
        {Dict{{"devices",
               Value(Value::Array{device({prop({{"selector", Value(text(kBrevantPropertyTouchLeftLevelForID))},
                                                {"names", Value(Dict{{"x", Value("a")}})}})})})}},
         "32-bit id"},
        {Dict{{"devices", Value(Value::Array{device({}, {Value("later")})})}}, "not described before"},
        {Dict{{"devices", Value(Value::Array{device({}), device({})})}}, "id of its own"},
    };
    // Holds one key, so "unknownKey" finds no selector while the table itself is valid.
    const Dict keys{{"opticalInFormat", Value("'REoi'")}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(zarn::testing::parseScriptedDevices(c.root, &keys, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::string error;
    // The key table may be null here because the load already fails at reading the file.
    EXPECT_FALSE(zarn::testing::loadScriptedDevices("/nonexistent/x.plist", nullptr, &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace zarn::hal::test
