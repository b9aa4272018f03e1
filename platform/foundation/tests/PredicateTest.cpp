/*
 * Parses predicate format strings and checks what they evaluate to over a small keyed object, over
 * dictionaries and over the same targets wrapped in a Value. The object's key table lets a path
 * such as routingDevice.modelUID be resolved by name, and a parameterized fixture runs a table of
 * formats against one prepared object. A separate table feeds in broken formats, which must report
 * a reason, evaluate to false and log a single line. The last test checks the case and diacritic
 * folding functions directly on UTF-8 text.
 */
#include "platform/base/CoreAudioTypes.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Predicate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarn::kit {
namespace {

// Evaluation target whose properties cover the value kinds the formats compare: text, unsigned and
// floating numbers, a bool, an array, another object and a value that may be nil.
class Device : public Object {
    KV_CLASS(Device, Object)

    std::string modelUID() const { return m_modelUID; }
    void setModelUID(std::string v) { m_modelUID = std::move(v); }
    uint32_t audioObjectID() const { return m_id; }
    void setAudioObjectID(uint32_t v) { m_id = v; }
    // 'adev' packs to 0x61646576, which is 1633969526 in decimal, so the table can test the same
    // property with both spellings.
    uint32_t objectClass() const { return kAudioDeviceClassID; }  // 'adev'
    // Exactly representable in binary, so the test level >= -3.5 holds at the boundary itself.
    double level() const { return -3.5; }
    // Stays nil in these tests because the fixture doesn't set it; the nil and null rows rely on
    // that.
    Value applicationToLaunch() const { return m_app; }
    void setApplicationToLaunch(Value v) { m_app = std::move(v); }
    bool isInterface() const { return true; }
    Value mixers() const { return Value::Array{"A", "B"}; }
    std::shared_ptr<Device> routingDevice() const { return m_routing; }
    void setRoutingDevice(std::shared_ptr<Device> d) { m_routing = std::move(d); }

private:
    std::string m_modelUID;
    uint32_t m_id = 0;
    Value m_app;
    std::shared_ptr<Device> m_routing;
};

// Predicates reach properties through these string keys, so a property missing here could not be
// named in a format. KV_GETTER entries have no setter and are read-only.
KV_TABLE(Device) {
    KV_KEY(modelUID, modelUID, setModelUID);
    KV_KEY(audioObjectID, audioObjectID, setAudioObjectID);
    KV_KEY(applicationToLaunch, applicationToLaunch, setApplicationToLaunch);
    KV_KEY(routingDevice, routingDevice, setRoutingDevice);
    KV_GETTER(objectClass, objectClass);
    KV_GETTER(level, level);
    KV_GETTER(isInterface, isInterface);
    KV_GETTER(mixers, mixers);
}

// One row of the table. The name becomes part of the gtest name, so it must be unique and hold
// only letters, digits or underscores; args replace the %@ marks from left to right.
struct Case {
    const char* name;
    const char* format;
    std::vector<Value> args;
    bool want;
};

class PredicateOverObject : public ::testing::TestWithParam<Case> {
protected:
    // The routing device keeps id 0 and has no routing device of its own. That gives
    // routingDevice.audioObjectID == 0 a real zero to find, and makes
    // routingDevice.routingDevice.modelUID run into nothing halfway.
    PredicateOverObject() {
        device = std::make_shared<Device>();
        device->setModelUID("AppleUSBAudioDevice:Tesmor");
        device->setAudioObjectID(5);
        auto routing = std::make_shared<Device>();
        routing->setModelUID("Łódź Router");
        device->setRoutingDevice(routing);
    }
    std::shared_ptr<Device> device;
};

TEST_P(PredicateOverObject, Evaluates) {
    // Installed before parsing so that a message from either parsing or evaluating is counted at
    // the end.
    LogCapture log(true);
    const Case& c = GetParam();
    const Predicate p = Predicate::parse(c.format, c.args);
    // A malformed predicate also evaluates to false, so without this check a row that wants false
    // could pass for the wrong reason.
    ASSERT_TRUE(p.isValid()) << p.error();
    EXPECT_EQ(p.evaluate(*device), c.want);
    // The object wrapped in a Value must give the same answer as the plain reference.
    EXPECT_EQ(p.evaluate(Value(device)), c.want);
    EXPECT_EQ(log.lines().size(), 0u);
}

// With [cd], TÉSMOR folds to tesmor and is found in the folded model name. [c] alone leaves the é,
// and [d] alone leaves a small t against the capital T, so both of those fail. A null argument
// makes even != false, whereas a mismatch of kinds makes != true. AND binds first: TRUE OR (FALSE
// AND FALSE) is true, while (TRUE OR FALSE) AND FALSE is false.
INSTANTIATE_TEST_SUITE_P(Table, PredicateOverObject, ::testing::Values(
    Case{"EqualString", "(modelUID == %@)", {"AppleUSBAudioDevice:Tesmor"}, true},
    Case{"EqualStringOther", "(modelUID == %@)", {"AppleUSBAudioDevice:Tetrel"}, false},
    Case{"ContainsCaseAndDiacritics", "modelUID CONTAINS[cd] %@", {"TÉSMOR"}, true},
    Case{"ContainsCaseOnlyKeepsAccents", "modelUID CONTAINS[c] %@", {"tésmor"}, false},
    Case{"ContainsDiacriticsOnlyKeepsCase", "modelUID CONTAINS[d] %@", {"tésmor"}, false},
    Case{"ContainsPlain", "modelUID CONTAINS 'Tesmor'", {}, true},
    Case{"ContainsPlainIsCaseSensitive", "modelUID CONTAINS 'tesmor'", {}, false},
    Case{"BeginsWith", "modelUID BEGINSWITH \"AppleUSB\"", {}, true},
    Case{"EndsWithLongerThanValue", "modelUID ENDSWITH 'xAppleUSBAudioDevice:Tesmor'", {}, false},
    Case{"StrokeLettersFoldWithD", "routingDevice.modelUID BEGINSWITH[cd] 'lodz'", {}, true},
    Case{"NumberAcrossKinds", "(audioObjectID == %@)", {Value(5.0)}, true},
    Case{"UnsignedArgument", "audioObjectID == %@", {Value(uint64_t{5})}, true},
    Case{"FourCharCodeAsNumber", "objectClass == 1633969526", {}, true},
    Case{"HexNumber", "objectClass == 0x61646576", {}, true},
    Case{"KindMismatchIsNotEqual", "audioObjectID == '5'", {}, false},
    Case{"KindMismatchIsUnequal", "audioObjectID != '5'", {}, true},
    Case{"KindMismatchIsNotOrdered", "audioObjectID < 'z'", {}, false},
    Case{"Ordering", "audioObjectID > 4 AND audioObjectID <= 5 && level >= -3.5 and level < -3.4999", {}, true},
    Case{"NullArgumentMatchesNoValue", "(applicationToLaunch != %@)", {Value::null()}, false},
    Case{"NilLiteral", "applicationToLaunch == nil", {}, true},
    Case{"NilEqualsNil", "nil == NULL", {}, true},
    Case{"ValueIsNotNil", "modelUID != nil", {}, true},
    Case{"NilIsNotOrdered", "applicationToLaunch < 1", {}, false},
    Case{"BoolLiterals", "isInterface == YES AND isInterface = TRUE AND isInterface != no AND isInterface == 1", {}, true},
    Case{"AndBindsTighterThanOr", "TRUEPREDICATE OR FALSEPREDICATE AND FALSEPREDICATE", {}, true},
    Case{"Parentheses", "(TRUEPREDICATE OR FALSEPREDICATE) AND FALSEPREDICATE", {}, false},
    Case{"KeywordsInAnyCase", "truePredicate aNd NOT falsepredicate oR modelUID contains[CD] 'x'", {}, true},
    Case{"NotForms", "!(audioObjectID == 5) || NOT NOT (audioObjectID == 6)", {}, false},
    Case{"AngleBracketsAreUnequal", "audioObjectID <> 6", {}, true},
    Case{"PathThroughAnObject", "routingDevice.audioObjectID == 0", {}, true},
    Case{"PathThroughNothing", "routingDevice.routingDevice.modelUID == nil", {}, true},
    Case{"ArrayMembership", "mixers CONTAINS 'B'", {}, true},
    Case{"ArrayMembershipFolded", "mixers CONTAINS[c] 'b'", {}, true},
    Case{"EscapedQuote", "modelUID != 'it\\'s'", {}, true},
    Case{"ExtraArgumentsIgnored", "audioObjectID == %@", {5, 6}, true}),
    [](const auto& i) { return std::string(i.param.name); });

// Dotted paths step into nested dictionaries, and a missing key at any step reads as nil instead
// of being an error. The text stored under hasMeters looks like a keyword but is compared as a
// plain string.
TEST(Predicate, OverDictionariesWithNestedPaths) {
    const Dict description{{"modelUID", "AppleUSBAudioDevice:Tetrel | Tetrel"},
                           {"isInterface", true},
                           {"SystemSetupSegments", Dict{{"hasMeters", "TRUEPREDICATE"}, {"count", 3}}}};
    struct Row {
        const char* format;
        bool want;
    };
    for (const Row& r : std::vector<Row>{{"modelUID == 'AppleUSBAudioDevice:Tetrel | Tetrel'", true},
                                         {"isInterface == YES", true},
                                         {"SystemSetupSegments.count >= 3", true},
                                         {"SystemSetupSegments.hasMeters BEGINSWITH 'TRUE'", true},
                                         {"SystemSetupSegments.absent == nil", true},
                                         {"absent.deeper == nil", true},
                                         {"modelUID.length == 3", false}}) {
        SCOPED_TRACE(r.format);
        const Predicate p = Predicate::parse(r.format);
        ASSERT_TRUE(p.isValid()) << p.error();
        EXPECT_EQ(p.evaluate(description), r.want);
        EXPECT_EQ(p.evaluate(Value(description)), r.want);
    }
}

// Each row's format fails at a different point of parsing, and reason is a fragment that the error
// text must contain.
TEST(Predicate, MalformedFormatsAreAStatusEvaluateFalseAndLogOnce) {
    struct Bad {
        const char* format;
        std::vector<Value> args;
        const char* reason;
    };
    // Some rows break only after a good start: in a === 1 the operator == is taken and the third =
    // stands where a value belongs, and in the row with two %@ marks the single argument is used
    // up by the first.
    const std::vector<Bad> rows = {
        {"", {}, "unexpected end"},
        {"modelUID ==", {}, "unexpected end"},
        {"== 1", {}, "expected a value"},
        {"(a == 1", {}, "expected \")\""},
        {"a == 1)", {}, "unexpected"},
        {"a === 1", {}, "expected a value"},
        {"a == 'unterminated", {}, "unterminated string"},
        {"a CONTAINS[x] 'b'", {}, "unknown option"},
        {"a CONTAINS[c 'b'", {}, "expected \"]\""},
        {"modelUID == %@", {}, "no argument for %@"},
        {"a == %@ AND b == %@", {1}, "no argument for %@"},
        {"a. == 1", {}, "cannot end with"},
        {"12abc == 1", {}, "malformed number"},
        {"a == 1 AND", {}, "unexpected end"},
        {"NOT", {}, "unexpected end"},
        {"a & b", {}, "unexpected character"},
        {"a 1", {}, "expected an operator"},
        {"TRUEPREDICATE == 1", {}, "unexpected"},
        {"a == FALSEPREDICATE", {}, "is not a value"},
        {"a == 0x", {}, "needs digits"},
    };
    for (const Bad& b : rows) {
        SCOPED_TRACE(b.format);
        // A new capture for each row, so the count below starts from zero.
        LogCapture log(true);
        const Predicate p = Predicate::parse(b.format, b.args);
        EXPECT_EQ(p.status(), Predicate::Status::Malformed);
        EXPECT_NE(p.error().find(b.reason), std::string::npos) << p.error();
        // Here a is 1, so a == 1) would be true if the part before the stray parenthesis were
        // used; the whole format has to be rejected.
        EXPECT_FALSE(p.evaluate(Dict{{"a", 1}, {"b", "b"}, {"modelUID", "x"}}));
        // Evaluating a second time shows that the message comes from parsing alone: two
        // evaluations still leave one line in the log.
        EXPECT_FALSE(p.evaluate(Dict{{"a", 1}, {"b", "b"}, {"modelUID", "x"}}));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("Unable to parse the format string"), std::string::npos);
    }
    // Nesting beyond any real format is refused rather than followed down the stack.
    LogCapture log(true);
    // These parentheses are not closed, so the format is invalid at any depth; the point is that
    // parsing returns at all.
    EXPECT_FALSE(Predicate::parse(std::string(100000, '(') + "TRUEPREDICATE").isValid());
    // A long chain of negations has no missing part, so here the depth itself is the ground for
    // refusal.
    EXPECT_FALSE(Predicate::parse(std::string(100000, '!') + "TRUEPREDICATE").isValid());
    // Fifty levels must still parse, so a depth limit may not be lowered to that point.
    EXPECT_TRUE(Predicate::parse(std::string(50, '(') + "TRUEPREDICATE" + std::string(50, ')')).isValid());
    EXPECT_FALSE(Predicate().evaluate(Dict{}));  // a default predicate is false
}

TEST(Predicate, FoldingCoversLatin1AndLatinExtendedA) {
    // × sits among the Latin-1 capitals but is no letter, so adding 0x20 to the whole range would
    // turn it into ÷. Latin Extended-A has no single even or odd rule either: Ā is U+0100 but Ĺ is
    // U+0139, and Ÿ maps back into Latin-1.
    EXPECT_EQ(foldCase("ÀÉÎÕÜÝÞ ĀĞİĹŁŃŒŠŸŽ ß×"), "àéîõüýþ āğiĺłńœšÿž ß×");
    // Ł has no Unicode decomposition and still folds to L, while Æ and ß remain as they are.
    EXPECT_EQ(foldDiacritics("ÀÉÎÕÜÝ àéîõüýÿ ĀĞĹŁŃŐŠŸŽ Æß"), "AEIOUY aeiouyy AGLLNOSYZ Æß");
    EXPECT_EQ(foldDiacritics("e\xCC\x81"), "e");  // a decomposed accent
    // The literal is split because a hex escape takes every hex digit that follows, and \xFFB
    // would be read as one number.
    EXPECT_EQ(foldCase("a\xFF" "B"), "a\xFF" "b");  // bytes that are not UTF-8 stay as they are
}

}  // namespace
}  // namespace zarn::kit
