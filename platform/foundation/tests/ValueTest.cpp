/*
 * Checks the variant value type through tables of inputs and expected results: construction,
 * equality, ordering, conversion to numbers, bools and text, and the round trip through Core
 * Foundation. Equality works across number kinds by exact value, so kinds are checked separately
 * wherever they matter. The container tests cover insertion order in dictionaries and copies that
 * stay independent once one of them is changed.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zarn::CFRef;
using zarn::kit::Dict;
using zarn::kit::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The argument's C++ type picks the kind: 3u is UInt even though it would fit in Int, and a null
// char pointer becomes Nil instead of an empty string.
TEST(Value, KindsOfEachConstructor) {
    struct Case {
        const char* name;
        Value v;
        Value::Kind kind;
    };
    const Case cases[] = {
        {"default", Value(), Value::Kind::Nil},
        {"nullptr", Value(nullptr), Value::Kind::Nil},
        {"null char pointer", Value(static_cast<const char*>(nullptr)), Value::Kind::Nil},
        {"null", Value::null(), Value::Kind::Null},
        {"not applicable", Value::notApplicable(), Value::Kind::NotApplicable},
        {"bool", Value(true), Value::Kind::Bool},
        {"int", Value(-3), Value::Kind::Int},
        {"int64", Value(int64_t{1} << 40), Value::Kind::Int},
        {"unsigned", Value(3u), Value::Kind::UInt},
        {"uint64", Value(~uint64_t{0}), Value::Kind::UInt},
        {"double", Value(0.5), Value::Kind::Double},
        {"float", Value(0.5f), Value::Kind::Double},
        {"literal", Value("text"), Value::Kind::String},
        {"string", Value(std::string("text")), Value::Kind::String},
        {"bytes", Value::bytes("ab", 2), Value::Kind::Bytes},
        {"array", Value(Value::Array{1, 2}), Value::Kind::Array},
        {"dict", Value(Dict{{"a", 1}}), Value::Kind::Dict},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.kind(), c.kind) << c.name;
    // 0.5 is exact in both float and double, so only this flag tells the two values apart.
    EXPECT_TRUE(Value(0.5f).isFloatMade());
    EXPECT_FALSE(Value(0.5).isFloatMade());
    EXPECT_TRUE(Value::null().isNilOrNull());
    EXPECT_TRUE(Value().isNilOrNull());
    // Not-applicable is a marker of its own and doesn't count as an absent value.
    EXPECT_FALSE(Value::notApplicable().isNilOrNull());
}

TEST(Value, EqualityAcrossKinds) {
    struct Case {
        const char* name;
        Value a, b;
        bool equal;
    };
    // The large numbers rule out comparing through a conversion. 2^53+1 turned into a double
    // rounds to 2^53 and would look equal, INT64_MAX would round to 2^63 in the same way, and -1
    // cast to unsigned would match UINT64_MAX. Containers apply the same numeric rule to their
    // elements, so an array holding 1 equals one holding 1.0.
    const Case cases[] = {
        {"1 == 1.0", Value(1), Value(1.0), true},
        {"1 == YES", Value(1), Value(true), true},
        {"1.0 == YES", Value(1.0), Value(true), true},
        {"0 == NO", Value(0u), Value(false), true},
        {"2 != YES", Value(2), Value(true), false},
        {"int == uint", Value(7), Value(7u), true},
        {"-1 != UINT64_MAX", Value(-1), Value(~uint64_t{0}), false},
        {"2^53+1 != 2^53 as double", Value(int64_t{(1LL << 53) + 1}), Value(9007199254740992.0), false},
        {"2^63 uint == 2^63 double", Value(uint64_t{1} << 63), Value(9223372036854775808.0), true},
        {"INT64_MAX != 2^63 double", Value(std::numeric_limits<int64_t>::max()), Value(9223372036854775808.0),
         false},
        {"0.5 != 0", Value(0.5), Value(0), false},
        {"float-made equals its double", Value(0.5f), Value(0.5), true},
        {"NaN != NaN", Value(kNaN), Value(kNaN), false},
        {"string vs number", Value("1"), Value(1), false},
        {"strings", Value("a"), Value(std::string("a")), true},
        {"nil == nil", Value(), Value(), true},
        {"nil != null", Value(), Value::null(), false},
        {"null == null", Value::null(), Value::null(), true},
        {"NA == NA", Value::notApplicable(), Value::notApplicable(), true},
        {"nil != 0", Value(), Value(0), false},
        {"bytes", Value::bytes("ab", 2), Value::bytes("ab", 2), true},
        {"bytes differ", Value::bytes("ab", 2), Value::bytes("ac", 2), false},
        {"arrays numerically", Value(Value::Array{1, "x"}), Value(Value::Array{1.0, "x"}), true},
        {"arrays keep order", Value(Value::Array{1, 2}), Value(Value::Array{2, 1}), false},
        {"dicts ignore order", Value(Dict{{"a", 1}, {"b", 2}}), Value(Dict{{"b", 2}, {"a", 1.0}}), true},
        {"dicts differ in a value", Value(Dict{{"a", 1}}), Value(Dict{{"a", 2}}), false},
        {"dicts differ in keys", Value(Dict{{"a", 1}}), Value(Dict{{"a", 1}, {"b", 1}}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.isEqual(c.b), c.equal) << c.name;
        // Equality has to be symmetric, although each side may be of a different kind.
        EXPECT_EQ(c.b.isEqual(c.a), c.equal) << c.name << " (reversed)";
    }
}

TEST(Value, BigDictionariesKeepOrderAndFindEveryKey) {
    Dict d;
    // Inserts k39 first with 0 and k0 last with 39, so insertion order is the reverse of the
    // numbering.
    for (int i = 0; i < 40; ++i) d.set("k" + std::to_string(39 - i), i);
    // Replacing a value keeps the key's position and adds no entry: 40 insertions less one erasure
    // leave 39.
    d.set("k5", "replaced");
    EXPECT_TRUE(d.erase("k10"));
    EXPECT_FALSE(d.erase("k10"));
    ASSERT_EQ(d.size(), 39u);
    EXPECT_EQ(d.entries().front().first, "k39");
    EXPECT_EQ(d.entries().back().first, "k0");
    EXPECT_EQ(d.get("k5"), Value("replaced"));
    EXPECT_EQ(d.get("k0"), Value(39));
    EXPECT_TRUE(d.get("k10").isNil());
    // Keys inserted after k10 moved up by one place when it was erased, and each must still be
    // found under its name.
    for (int i = 0; i < 40; ++i) {
        if (i == 10) continue;
        EXPECT_TRUE(d.contains("k" + std::to_string(i))) << i;
    }
}

TEST(Value, CopiesShareUntilChanged) {
    Value a(Value::Array{1, 2});
    Value b = a;
    // Asking for mutable access separates b from a, so the push leaves a with two elements.
    b.mutableArray().push_back(3);
    EXPECT_EQ(a.asArray().size(), 2u);
    EXPECT_EQ(b.asArray().size(), 3u);

    Value d(Dict{{"x", 1}});
    Value e = d;
    e.mutableDict().set("x", 2);
    // Dictionaries follow the same rule: the original keeps 1 while the changed copy has 2.
    EXPECT_EQ(d.asDict().get("x"), Value(1));
    EXPECT_EQ(e.asDict().get("x"), Value(2));

    Value nil;
    // Mutable access to a nil value turns it into an empty dictionary that can be filled at once.
    nil.mutableDict().set("k", true);
    EXPECT_TRUE(nil.isDict());
}

TEST(Value, IntegerConversionsTruncateAndSaturate) {
    struct Case {
        const char* name;
        Value v;
        int32_t i32;
        int64_t i64;
        uint32_t u32;
    };
    // Fractions are cut toward zero. The signed results clamp to their range, with NaN giving 0.
    // The unsigned 32-bit result is the low half of the 64-bit one: 2^32+5 gives 5, -2.9 becomes
    // -2 and then 0xFFFFFFFE, and negative infinity becomes INT64_MIN, whose low half is 0. Text
    // aside, kinds that hold no number, such as nil or an array, convert to 0.
    const Case cases[] = {
        {"2.9", Value(2.9), 2, 2, 2},
        {"-2.9", Value(-2.9), -2, -2, 0xFFFFFFFEu},
        {"NaN", Value(kNaN), 0, 0, 0},
        {"+inf", Value(kInf), INT32_MAX, INT64_MAX, 0xFFFFFFFFu},
        {"-inf", Value(-kInf), INT32_MIN, INT64_MIN, 0},
        {"3e9", Value(3e9), INT32_MAX, 3000000000LL, 3000000000u},
        {"-3e9", Value(-3e9), INT32_MIN, -3000000000LL, static_cast<uint32_t>(-3000000000LL)},
        {"1e20", Value(1e20), INT32_MAX, INT64_MAX, 0xFFFFFFFFu},
        {"-1", Value(-1), -1, -1, 0xFFFFFFFFu},
        {"2^32+5", Value(int64_t{(1LL << 32) + 5}), INT32_MAX, (1LL << 32) + 5, 5},
        {"UINT64_MAX", Value(~uint64_t{0}), INT32_MAX, INT64_MAX, 0xFFFFFFFFu},
        {"YES", Value(true), 1, 1, 1},
        {"nil", Value(), 0, 0, 0},
        {"null", Value::null(), 0, 0, 0},
        {"array", Value(Value::Array{5}), 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.intValue(), c.i32) << c.name;
        EXPECT_EQ(c.v.integerValue(), c.i64) << c.name;
        EXPECT_EQ(c.v.unsignedIntValue(), c.u32) << c.name;
    }
    EXPECT_EQ(Value(-1).unsignedLongLongValue(), ~uint64_t{0});
    // Truncation comes first, giving -1, which then wraps to all ones; 1e30 reaches the same
    // result by clamping at the top of the range.
    EXPECT_EQ(Value(-1.5).unsignedLongLongValue(), ~uint64_t{0});
    EXPECT_EQ(Value(1e30).unsignedLongLongValue(), ~uint64_t{0});
    EXPECT_EQ(Value(kNaN).unsignedLongLongValue(), 0u);
}

TEST(Value, StringsParseTheirLongestNumericPrefix) {
    struct Case {
        const char* text;
        double d;
        int64_t i;
    };
    // Leading blanks are skipped and reading stops at the first character that can't continue a
    // number: "  -7.5e1x" gives -75. An exponent without digits is dropped, so "1e+" is 1. Hex
    // isn't recognized, so "0x10" stops after its 0. Integers too large for 64 bits clamp, while
    // the double keeps the approximate size or becomes infinite.
    const Case cases[] = {
        {"12abc", 12, 12},
        {"", 0, 0},
        {"abc", 0, 0},
        {"  -7.5e1x", -75, -75},
        {"+3", 3, 3},
        {".5", 0.5, 0},
        {"5.", 5, 5},
        {"1e", 1, 1},
        {"1e+", 1, 1},
        {"2E3", 2000, 2000},
        {"-", 0, 0},
        {"1,5", 1, 1},  // C locale: the comma ends the number
        {"9223372036854775807", 9223372036854775807.0, INT64_MAX},
        {"99999999999999999999", 1e20, INT64_MAX},
        {"-99999999999999999999", -1e20, INT64_MIN},
        {"1e400", kInf, INT64_MAX},
        {"-1e-400", -0.0, 0},
        {"0x10", 0, 0},
    };
    for (const Case& c : cases) {
        Value v(c.text);
        // Zero and negative zero compare equal here, so the sign of the "-1e-400" result isn't
        // tested.
        EXPECT_EQ(v.doubleValue(), c.d) << c.text;
        EXPECT_EQ(v.integerValue(), c.i) << c.text;
    }
    // The text is 2^32+5, and its low 32 bits are 5, as for a numeric value.
    EXPECT_EQ(Value("4294967301").unsignedIntValue(), 5u);
    // Lies above INT64_MAX, so the unsigned conversion can't simply reuse the signed result, which
    // would clamp to half the range.
    EXPECT_EQ(Value("18446744073709551615").unsignedLongLongValue(), ~uint64_t{0});
    EXPECT_EQ(Value("-1").unsignedLongLongValue(), ~uint64_t{0});
}

TEST(Value, BoolValue) {
    struct Case {
        Value v;
        bool b;
    };
    // In text, blanks and leading zeros are passed over, so " 0012" is true because of its 1 while
    // "0" is false. The number 0.1 is true although its integer value is 0, so the test is against
    // zero and not against the truncated value.
    const Case cases[] = {
        {Value("YES"), true}, {Value("yes"), true}, {Value("true"), true}, {Value(" 0012"), true},
        {Value("-1"), true},  {Value("NO"), false}, {Value("0"), false},   {Value(""), false},
        {Value(0.0), false},  {Value(0.1), true},   {Value(0u), false},    {Value(), false},
        {Value::null(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.boolValue(), c.b) << c.v.describe();
}

TEST(Value, NumbersPrintShortestExactText) {
    struct Case {
        Value v;
        const char* text;
    };
    // The text has just enough digits to read back as the same number: 0.1 + 0.2 needs 17 of them.
    // A value made from a float needs only enough for a float, so 0.1f prints as 0.1, but the same
    // number widened to double first prints as 0.10000000149011612. Among the large values here,
    // 1e16 is still written out in full and 1e17 takes an exponent.
    const Case cases[] = {
        {Value(0.1), "0.1"},
        {Value(1.0), "1"},
        {Value(10.0), "10"},
        {Value(123456.0), "123456"},
        {Value(-1e16), "-10000000000000000"},
        {Value(1e17), "1e+17"},
        {Value(0.0001), "0.0001"},
        {Value(100.0f), "100"},
        {Value(-2.5), "-2.5"},
        {Value(1.0 / 3.0), "0.3333333333333333"},
        {Value(0.1 + 0.2), "0.30000000000000004"},
        {Value(1e21), "1e+21"},
        {Value(0.1f), "0.1"},  // float-made: shortest text of the float
        {Value(static_cast<double>(0.1f)), "0.10000000149011612"},
        {Value(kNaN), "nan"},
        {Value(-kInf), "-inf"},
        {Value(true), "1"},
        {Value(-42), "-42"},
        {Value(~uint64_t{0}), "18446744073709551615"},
        {Value("text"), "text"},
        {Value(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.stringValue(), c.text);
}

TEST(Value, OrderingOfNumbersAndStrings) {
    EXPECT_EQ(Value(1).compare(Value(1.5)), -1);
    // Converting -1 to unsigned would make it the larger one and reverse this result.
    EXPECT_EQ(Value(2u).compare(Value(-1)), 1);
    EXPECT_EQ(Value(true).compare(Value(1.0)), 0);
    EXPECT_EQ(Value("a").compare(Value("b")), -1);
    EXPECT_EQ(Value("b").compare(Value("a")), 1);
    // Nullopt means that there is no order, which differs from 0 for equal: text against a number
    // and NaN against anything numeric can't be ranked.
    EXPECT_EQ(Value("1").compare(Value(1)), std::nullopt);
    EXPECT_EQ(Value(kNaN).compare(Value(1)), std::nullopt);
    // Two nil values are equal under isEqual and still have no order.
    EXPECT_EQ(Value().compare(Value()), std::nullopt);
}

TEST(Value, CFRoundTripKeepsKindsAndOrder) {
    // Neither sorted nor reversed, so a round trip that sorted the keys would be noticed.
    Dict inner{{"z", 1}, {"a", 2}, {"m", 3}};
    Value v(Dict{
        {"signed", Value(std::numeric_limits<int64_t>::min())},
        {"unsigned", Value(~uint64_t{0})},
        {"negative", Value(-5)},
        {"double", Value(0.1)},
        {"float", Value(0.25f)},
        {"bool", Value(true)},
        {"string", Value("héllo")},
        {"bytes", Value::bytes("\x00\x01\xff", 3)},
        {"array", Value(Value::Array{1, "two", Value(Value::Array{})})},
        {"inner", Value(inner)},
    });
    CFRef<CFTypeRef> cf = v.toCF();
    // A failed conversion gives an empty reference, and fromCF would turn that into nil, so stop
    // here.
    ASSERT_TRUE(cf);
    Value back = Value::fromCF(cf.get());
    // Equality ignores key order and treats 1, 1.0 and true alike, so the lines below check kinds
    // and order on their own.
    EXPECT_EQ(back, v) << back.describe();
    EXPECT_EQ(back.asDict().get("signed").kind(), Value::Kind::Int);
    // CFNumber has no public unsigned type, so a value above INT64_MAX is the hard case for
    // keeping this kind.
    EXPECT_EQ(back.asDict().get("unsigned").kind(), Value::Kind::UInt);
    EXPECT_EQ(back.asDict().get("bool").kind(), Value::Kind::Bool);
    // The data starts with a zero byte, so the length must be carried along and not found by
    // looking for a terminator.
    EXPECT_EQ(back.asDict().get("bytes").asBytes().size(), 3u);
    // CFDictionary promises no order for its keys, so the order has to survive the bridge by other
    // means, in nested dictionaries too.
    EXPECT_EQ(back.asDict().get("inner").asDict().keys(), (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(back.asDict().keys(), v.asDict().keys());
}

TEST(Value, ValuesWithoutACFFormBridgeToNull) {
    EXPECT_FALSE(Value().toCF());
    EXPECT_FALSE(Value::null().toCF());
    EXPECT_FALSE(Value::notApplicable().toCF());
    // One element without a CF form makes the whole array fail, instead of being left out or
    // replaced.
    EXPECT_FALSE(Value(Value::Array{1, Value::null()}).toCF());
    EXPECT_FALSE(Value(Dict{{"a", Value()}}).toCF());
    EXPECT_TRUE(Value::fromCF(nullptr).isNil());

    // A dictionary key that is not a string has no Value form: that entry is left out.
    CFRef<CFMutableDictionaryRef> d(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // Both entries use this same number as their value, so only the kind of key decides which one
    // survives.
    int32_t one = 1;
    CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
    CFDictionarySetValue(d.get(), n.get(), n.get());
    CFDictionarySetValue(d.get(), CFSTR("k"), n.get());
    Value back = Value::fromCF(d.get());
    EXPECT_EQ(back, Value(Dict{{"k", 1}}));
}

}  // namespace
