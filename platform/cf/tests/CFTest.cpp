/*
 * Exercises the CF object layer: reference counts, dictionaries, arrays, numbers, strings, data
 * and the text description. The tests share no state; they build their strings and numbers mostly
 * through S and N, which return owning CFRef handles, while a few handle raw references to watch
 * the count itself. Comparing two pointers checks that it is the same object, whereas CFEqual and
 * cf::ToStdString compare contents, so the choice of check is part of what a test states. Number
 * conversions run as a table, with one test instance per row.
 */
#include "platform/cf/CF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using zarn::CFRef;
namespace cf = zarn::cf;

namespace {

// The handle takes over the created reference, so callers never release the string themselves.
// Bytes that are not valid UTF-8 would give an empty handle.
CFRef<CFStringRef> S(const char* s) { return CFRef<CFStringRef>(CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8)); }

// `type` must describe T exactly, because CFNumberCreate gets an untyped pointer and reads as many
// bytes as `type` says. N(kCFNumberSInt32Type, int32_t{5}) is right; kCFNumberSInt64Type with an
// int32_t would read past the end of `v`.
template <typename T>
CFRef<CFNumberRef> N(CFNumberType type, T v) {
    return CFRef<CFNumberRef>(CFNumberCreate(nullptr, type, &v));
}

TEST(CFObject, ContainersKeepTheirValuesAliveAndReleaseThemOnRemoval) {
    CFStringRef value = CFStringCreateWithCString(nullptr, "value", kCFStringEncodingUTF8);
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFArrayAppendValue(array, value);
    CFDictionarySetValue(dict, CFSTR("k"), value);
    // Creation gives one reference, and the array and the dictionary each add theirs: 1 + 1 + 1 =
    // 3.
    EXPECT_EQ(CFGetRetainCount(value), 3);

    CFArrayRemoveValueAtIndex(array, 0);
    EXPECT_EQ(CFGetRetainCount(value), 2);
    // The array is already empty here, so freeing it must not take another reference from the
    // string; the dictionary still counts on its own.
    CFRelease(array);

    CFRelease(value);  // the dictionary's reference keeps it alive
    CFStringRef held = static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("k")));
    ASSERT_EQ(held, value);
    EXPECT_EQ(cf::ToStdString(held), "value");
    // CFDictionaryGetValue lends the value without retaining it, so the count is the dictionary's
    // single reference and `held` must not be released.
    EXPECT_EQ(CFGetRetainCount(held), 1);

    // Replacing a value releases the old one; ASan reports it if it leaks or is freed twice.
    CFDictionarySetValue(dict, CFSTR("k"), kCFBooleanTrue);
    // The replacement dropped the string's last reference, so `held` dangles from here on and must
    // not be read.
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("k")), kCFBooleanTrue);
    CFRelease(dict);

    // Constants and booleans ignore retain and release.
    CFRelease(CFSTR("k"));
    CFRelease(kCFBooleanTrue);
    EXPECT_EQ(cf::ToStdString(CFSTR("k")), "k");
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    CFRelease(nullptr);
    EXPECT_EQ(CFRetain(nullptr), nullptr);
}

TEST(CFObject, RefOwnsExactlyOneReference) {
    CFStringRef raw = CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8);
    {
        // retain() adds a reference of its own, unlike the plain constructor used further down,
        // which takes over the caller's.
        CFRef<CFStringRef> a = CFRef<CFStringRef>::retain(raw);
        EXPECT_EQ(CFGetRetainCount(raw), 2);
        CFRef<CFStringRef> b = a;
        EXPECT_EQ(CFGetRetainCount(raw), 3);
        // A move hands the reference across and leaves the source empty, so the count stays at 3;
        // a copy would have made it 4.
        CFRef<CFStringRef> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(CFGetRetainCount(raw), 3);
        c.reset();
        EXPECT_EQ(CFGetRetainCount(raw), 2);
    }
    // `b` and `c` are empty when the block ends, so only `a` still gives something back: 2 - 1 =
    // 1.
    EXPECT_EQ(CFGetRetainCount(raw), 1);
    // From here `owner` holds the creation reference. Releasing `raw` as well would free the
    // string twice.
    CFRef<CFStringRef> owner(raw);
    // release() gives up ownership without lowering the count, which is why the reference has to
    // be released by hand below.
    CFStringRef back = owner.release();
    EXPECT_EQ(CFGetRetainCount(back), 1);
    CFRelease(back);
}

// The threads only read the dictionary; what they contend for is its reference count. Each thread
// gives back as many references as it was handed or took, 2000 + 1, so a lost update shows as a
// final count other than 1 or as an early free.
TEST(CFObject, RetainAndReleaseFromManyThreadsFreesOnceAtTheEnd) {
    CFMutableDictionaryRef shared =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    cf::SetInt32(shared, "a", 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        CFRetain(shared);  // one reference handed to each thread
        threads.emplace_back([shared] {
            for (int k = 0; k < 2000; ++k) {
                CFRetain(shared);
                // ASSERT_NE returns from the lambda when it fails, skipping both releases, so a
                // failure here also makes the final count check fail.
                ASSERT_NE(cf::GetNumber(shared, "a"), nullptr);
                CFRelease(shared);
            }
            CFRelease(shared);
        });
    }
    for (auto& t : threads) t.join();
    // Joining comes first because the count is settled only once the threads have finished. What
    // remains is the creation reference.
    EXPECT_EQ(CFGetRetainCount(shared), 1);
    CFRelease(shared);
}

TEST(CFDictionary, SetAddReplaceRemoveFollowTheirRules) {
    CFRef<CFMutableDictionaryRef> d(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // The checks below compare pointers, so they prove which of these two objects is stored, not
    // merely that an equal number is.
    auto one = N(kCFNumberSInt32Type, int32_t{1});
    auto two = N(kCFNumberSInt32Type, int32_t{2});

    CFDictionaryReplaceValue(d.get(), CFSTR("a"), one.get());  // absent: nothing
    EXPECT_FALSE(CFDictionaryContainsKey(d.get(), CFSTR("a")));
    CFDictionaryAddValue(d.get(), CFSTR("a"), one.get());
    CFDictionaryAddValue(d.get(), CFSTR("a"), two.get());  // present: kept
    EXPECT_EQ(CFDictionaryGetValue(d.get(), CFSTR("a")), one.get());
    CFDictionaryReplaceValue(d.get(), CFSTR("a"), two.get());
    EXPECT_EQ(CFDictionaryGetValue(d.get(), CFSTR("a")), two.get());

    // A distinct but equal key finds the same entry.
    auto keyCopy = S("a");
    EXPECT_EQ(CFDictionaryGetValue(d.get(), keyCopy.get()), two.get());

    CFDictionarySetValue(d.get(), CFSTR("b"), one.get());
    CFDictionarySetValue(d.get(), CFSTR("c"), one.get());
    CFDictionaryRemoveValue(d.get(), CFSTR("b"));
    // This has to stop the test on a mismatch: CFDictionaryGetKeysAndValues is told no buffer
    // size, and `keys` has room for two entries.
    ASSERT_EQ(CFDictionaryGetCount(d.get()), 2);
    const void* keys[2];
    CFDictionaryGetKeysAndValues(d.get(), keys, nullptr);
    // Keys come back in the order they were added, and removing "b" closes the gap without
    // reordering the rest.
    EXPECT_EQ(cf::ToStdString(keys[0]), "a");
    EXPECT_EQ(cf::ToStdString(keys[1]), "c");
    // The index still finds "c" after the removal shifted it.
    EXPECT_EQ(CFDictionaryGetValue(d.get(), CFSTR("c")), one.get());

    // Null keys or values are not stored; a missing key reads as null.
    CFDictionarySetValue(d.get(), nullptr, one.get());
    CFDictionarySetValue(d.get(), CFSTR("z"), nullptr);
    EXPECT_EQ(CFDictionaryGetCount(d.get()), 2);
    // Preset to a recognisable value, so the check after the lookup shows that a missing key
    // leaves the output alone.
    const void* v = kCFBooleanTrue;
    EXPECT_FALSE(CFDictionaryGetValueIfPresent(d.get(), CFSTR("z"), &v));
    EXPECT_EQ(v, kCFBooleanTrue);

    // Numbers as keys compare by value.
    CFDictionarySetValue(d.get(), N(kCFNumberSInt64Type, int64_t{7}).get(), CFSTR("seven"));
    // The handle that created the integer key is gone by now, so the entry lives on the
    // dictionary's own reference. Finding it with a real 7.0 needs equality and hashing to agree
    // across number types.
    EXPECT_EQ(CFDictionaryGetValue(d.get(), N(kCFNumberFloat64Type, 7.0).get()), CFSTR("seven"));
}

TEST(CFDictionary, ImmutableCopiesIgnoreMutationAndDeepCopiesAreMutableAsAsked) {
    CFRef<CFMutableDictionaryRef> inner(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    cf::SetInt32(inner.get(), "x", 1);
    CFRef<CFMutableDictionaryRef> outer(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(outer.get(), CFSTR("inner"), inner.get());

    // The cast only gets past the compiler. The copy itself refuses the change, so its count stays
    // at 1.
    CFRef<CFDictionaryRef> frozen(CFDictionaryCreateCopy(nullptr, outer.get()));
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(frozen.get()), CFSTR("y"), kCFBooleanTrue);
    EXPECT_EQ(CFDictionaryGetCount(frozen.get()), 1);

    // Two deep copies of the same source, differing only in mutability. Both must equal the source
    // now, before the inner dictionary changes.
    CFRef<CFDictionaryRef> immutable(
        static_cast<CFDictionaryRef>(CFPropertyListCreateDeepCopy(nullptr, outer.get(), kCFPropertyListImmutable)));
    CFRef<CFDictionaryRef> mutableCopy(static_cast<CFDictionaryRef>(
        CFPropertyListCreateDeepCopy(nullptr, outer.get(), kCFPropertyListMutableContainers)));
    EXPECT_TRUE(CFEqual(immutable.get(), outer.get()));
    EXPECT_TRUE(CFEqual(mutableCopy.get(), outer.get()));

    // The deep copies do not share the inner dictionary with the source.
    cf::SetInt32(inner.get(), "x", 2);
    // Looks up the inner dictionary afresh on each call, so it sees whatever the given copy holds
    // at that moment.
    auto xOf = [](CFDictionaryRef d) {
        int32_t x = 0;
        CFNumberGetValue(cf::GetNumber(cf::GetDictionary(d, "inner"), "x"), kCFNumberSInt32Type, &x);
        return x;
    };
    EXPECT_EQ(xOf(immutable.get()), 1);
    EXPECT_EQ(xOf(mutableCopy.get()), 1);

    // The mutability option reaches nested containers too. Writing 3 is ignored by the immutable
    // copy's inner dictionary, which still reads 1, and accepted by the mutable one, which reads
    // 3.
    auto* immInner = const_cast<CFMutableDictionaryRef>(cf::GetDictionary(immutable.get(), "inner"));
    auto* mutInner = const_cast<CFMutableDictionaryRef>(cf::GetDictionary(mutableCopy.get(), "inner"));
    cf::SetInt32(immInner, "x", 3);
    cf::SetInt32(mutInner, "x", 3);
    EXPECT_EQ(xOf(immutable.get()), 1);
    EXPECT_EQ(xOf(mutableCopy.get()), 3);
}

TEST(CFArray, IndexingAndSearchStayInBounds) {
    CFRef<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(a.get(), CFSTR("a"));
    CFArrayAppendValue(a.get(), CFSTR("c"));
    CFArrayInsertValueAtIndex(a.get(), 1, CFSTR("b"));
    CFArrayInsertValueAtIndex(a.get(), 9, CFSTR("x"));  // past the end: nothing
    CFArrayAppendValue(a.get(), nullptr);
    // "b" went in between "a" and "c"; the insert at 9 and the null append added nothing, so three
    // values remain.
    ASSERT_EQ(CFArrayGetCount(a.get()), 3);
    EXPECT_EQ(cf::ToStdString(CFArrayGetValueAtIndex(a.get(), 1)), "b");
    EXPECT_EQ(CFArrayGetValueAtIndex(a.get(), 3), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(a.get(), -1), nullptr);
    auto c = S("c");
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(a.get(), CFRangeMake(0, 3), c.get()), 2);
    // The range is a start and a length: (0, 2) covers indexes 0 and 1, and "c" sits at 2. The
    // next check asks for 1000 values and must stop after the third.
    EXPECT_FALSE(CFArrayContainsValue(a.get(), CFRangeMake(0, 2), c.get()));
    EXPECT_FALSE(CFArrayContainsValue(a.get(), CFRangeMake(0, 1000), CFSTR("zz")));
    CFArraySetValueAtIndex(a.get(), 0, CFSTR("A"));
    // The copy holds its own references, so emptying the source leaves its values readable.
    CFRef<CFArrayRef> copy(CFArrayCreateCopy(nullptr, a.get()));
    CFArrayRemoveAllValues(a.get());
    EXPECT_EQ(CFArrayGetCount(a.get()), 0);
    EXPECT_EQ(cf::ToStdString(CFArrayGetValueAtIndex(copy.get(), 0)), "A");
}

struct NumberCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of letters
    // and digits.
    const char* name;
    CFRef<CFNumberRef> number;
    CFNumberType asType;
    // The expected return value of CFNumberGetValue: true only when the stored number converts
    // without loss.
    bool exact;
    // Checked for inexact conversions too, since those still write a result. One wide type lets
    // integers and reals share a column; with a 64-bit mantissa, as on x86, it holds even
    // 18446744073709551615 exactly.
    long double want;  // the value read back
};

class CFNumberConversion : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CFNumberConversion, ReportsWhetherTheValueFits) {
    const NumberCase& c = GetParam();
    // CFNumberGetValue writes as many bytes as `asType` needs, so the buffer must fit the widest
    // type, and the result must be read through the member of that same type.
    union {
        int8_t i8;
        int16_t i16;
        int32_t i32;
        int64_t i64;
        uint8_t u8;
        uint32_t u32;
        uint64_t u64;
        float f;
        double d;
    } out{};
    EXPECT_EQ(bool(CFNumberGetValue(c.number.get(), c.asType, &out)), c.exact);
    long double got = 0;
    // A row whose type has no case here would leave `got` at 0, so a new type in the table needs a
    // case as well.
    switch (c.asType) {
    case kCFNumberSInt8Type: got = out.i8; break;
    case kCFNumberSInt16Type: got = out.i16; break;
    case kCFNumberSInt32Type: got = out.i32; break;
    case kCFNumberSInt64Type: got = out.i64; break;
    case kCFNumberUInt8Type: got = out.u8; break;
    case kCFNumberUInt32Type: got = out.u32; break;
    case kCFNumberUInt64Type: got = out.u64; break;
    case kCFNumberFloat32Type: got = out.f; break;
    case kCFNumberFloat64Type: got = out.d; break;
    }
    EXPECT_EQ(got, c.want);
}

// Rows marked false fix what a lossy read yields. Integers keep their low bits: 128 as a signed
// byte is -128, and 2147483648 as a signed 32-bit number is -2147483648. Reals drop the fraction
// toward zero, so -2.75 gives -2. A double has 53 bits of precision, so 2^53 + 1 rounds to 2^53
// and is reported as inexact, while 0.5 fits a float exactly and 0.1 does not.
INSTANTIATE_TEST_SUITE_P(
    Table, CFNumberConversion,
    ::testing::Values(
        NumberCase{"NegSInt32AsSInt32", N(kCFNumberSInt32Type, int32_t{-5}), kCFNumberSInt32Type, true, -5},
        NumberCase{"NegSInt32AsSInt64", N(kCFNumberSInt32Type, int32_t{-5}), kCFNumberSInt64Type, true, -5},
        NumberCase{"NegAsUInt32", N(kCFNumberSInt32Type, int32_t{-1}), kCFNumberUInt32Type, false, 4294967295.0L},
        NumberCase{"Int32MaxAsSInt32", N(kCFNumberSInt64Type, int64_t{2147483647}), kCFNumberSInt32Type, true,
                   2147483647},
        NumberCase{"Int32MaxPlusOneAsSInt32", N(kCFNumberSInt64Type, int64_t{2147483648}), kCFNumberSInt32Type,
                   false, -2147483648.0L},
        NumberCase{"Int32MinAsSInt32", N(kCFNumberSInt64Type, int64_t{-2147483648LL}), kCFNumberSInt32Type, true,
                   -2147483648.0L},
        NumberCase{"SInt8Limit", N(kCFNumberSInt32Type, int32_t{127}), kCFNumberSInt8Type, true, 127},
        NumberCase{"SInt8PastLimit", N(kCFNumberSInt32Type, int32_t{128}), kCFNumberSInt8Type, false, -128},
        NumberCase{"UInt32MaxAsSInt32", N(kCFNumberUInt32Type, uint32_t{0xFFFFFFFF}), kCFNumberSInt32Type, false,
                   -1},
        NumberCase{"UInt32MaxAsSInt64", N(kCFNumberUInt32Type, uint32_t{0xFFFFFFFF}), kCFNumberSInt64Type, true,
                   4294967295.0L},
        NumberCase{"UInt64MaxAsUInt64", N(kCFNumberUInt64Type, std::numeric_limits<uint64_t>::max()),
                   kCFNumberUInt64Type, true, 18446744073709551615.0L},
        NumberCase{"UInt64MaxAsSInt64", N(kCFNumberUInt64Type, std::numeric_limits<uint64_t>::max()),
                   kCFNumberSInt64Type, false, -1},
        NumberCase{"RealWholeAsSInt32", N(kCFNumberFloat64Type, 42.0), kCFNumberSInt32Type, true, 42},
        NumberCase{"RealFractionAsSInt32", N(kCFNumberFloat64Type, -2.75), kCFNumberSInt32Type, false, -2},
        NumberCase{"RealHugeAsSInt32", N(kCFNumberFloat64Type, 1e30), kCFNumberSInt32Type, false, -1},
        NumberCase{"RealAsFloat32Exact", N(kCFNumberFloat64Type, 0.5), kCFNumberFloat32Type, true, 0.5},
        NumberCase{"RealAsFloat32Lossy", N(kCFNumberFloat64Type, 0.1), kCFNumberFloat32Type, false,
                   static_cast<long double>(0.1f)},
        NumberCase{"Float32AsFloat64", N(kCFNumberFloat32Type, 1.25f), kCFNumberFloat64Type, true, 1.25},
        NumberCase{"BigIntAsFloat64Lossy", N(kCFNumberSInt64Type, int64_t{(1LL << 53) + 1}), kCFNumberFloat64Type,
                   false, static_cast<long double>(static_cast<double>((1LL << 53) + 1))}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(CFNumber, EqualityAndHashFollowTheNumericValue) {
    struct Row {
        const char* name;
        CFRef<CFNumberRef> a, b;
        bool equal;
    };
    // The row with -1 and the largest unsigned value matters most: both have the same 64 bits, so
    // comparing raw bits would wrongly call them equal.
    const Row rows[] = {
        {"SInt32VsSInt64", N(kCFNumberSInt32Type, int32_t{-3}), N(kCFNumberSInt64Type, int64_t{-3}), true},
        {"IntVsReal", N(kCFNumberSInt32Type, int32_t{3}), N(kCFNumberFloat64Type, 3.0), true},
        {"IntVsRealFraction", N(kCFNumberSInt32Type, int32_t{3}), N(kCFNumberFloat64Type, 3.5), false},
        {"NegVsHugeUnsigned", N(kCFNumberSInt64Type, int64_t{-1}),
         N(kCFNumberUInt64Type, std::numeric_limits<uint64_t>::max()), false},
        {"UnsignedVsSigned", N(kCFNumberUInt32Type, uint32_t{9}), N(kCFNumberSInt8Type, int8_t{9}), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(bool(CFEqual(r.a.get(), r.b.get())), r.equal);
        EXPECT_EQ(CFNumberCompare(r.a.get(), r.b.get(), nullptr) == kCFCompareEqualTo, r.equal);
        // Equal numbers must hash alike or dictionary lookups would miss them; unequal ones may
        // collide, so nothing is asked of them.
        if (r.equal) {
            EXPECT_EQ(CFHash(r.a.get()), CFHash(r.b.get()));
        }
    }
    // A number and a boolean are different types, so 1 does not equal true.
    EXPECT_FALSE(CFEqual(N(kCFNumberSInt32Type, int32_t{1}).get(), kCFBooleanTrue));
    EXPECT_FALSE(CFEqual(kCFBooleanTrue, kCFBooleanFalse));
    EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberSInt32Type, nullptr), nullptr);
}

TEST(CFString, EncodingsCopiesAndComparison) {
    // Invalid input in the named encoding gives no string.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xC3", kCFStringEncodingUTF8), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xED\xA0\x80", kCFStringEncodingUTF8), nullptr);  // surrogate
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xC0\xAF", kCFStringEncodingUTF8), nullptr);      // overlong
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingASCII), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8), nullptr);

    CFRef<CFStringRef> latin(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingISOLatin1));
    ASSERT_TRUE(latin);
    EXPECT_EQ(cf::ToStdString(latin.get()), "caf\xC3\xA9");
    // Length counts UTF-16 units, not bytes: four here, though the same text takes five bytes in
    // UTF-8.
    EXPECT_EQ(CFStringGetLength(latin.get()), 4);
    char buf[8];
    EXPECT_TRUE(CFStringGetCString(latin.get(), buf, sizeof buf, kCFStringEncodingISOLatin1));
    EXPECT_STREQ(buf, "caf\xE9");
    EXPECT_FALSE(CFStringGetCString(latin.get(), buf, sizeof buf, kCFStringEncodingASCII));
    // A failed conversion empties the buffer, so the Latin-1 text from the call before does not
    // linger.
    EXPECT_STREQ(buf, "");
    // The buffer must hold the text and its terminator: 5 bytes + NUL for UTF-8.
    EXPECT_FALSE(CFStringGetCString(latin.get(), buf, 5, kCFStringEncodingUTF8));
    EXPECT_TRUE(CFStringGetCString(latin.get(), buf, 6, kCFStringEncodingUTF8));
    EXPECT_STREQ(buf, "caf\xC3\xA9");

    // A character outside the basic plane counts two units.
    CFRef<CFStringRef> clef(CFStringCreateWithCString(nullptr, "\xF0\x9D\x84\x9E!", kCFStringEncodingUTF8));
    EXPECT_EQ(CFStringGetLength(clef.get()), 3);

    EXPECT_EQ(CFStringCompare(CFSTR("Com.Zarn.X"), CFSTR("com.zarn.x"), kCFCompareCaseInsensitive), kCFCompareEqualTo);
    // Without the option, character codes decide: 'C' (0x43) sorts before 'c' (0x63).
    EXPECT_EQ(CFStringCompare(CFSTR("Com.Zarn.X"), CFSTR("com.zarn.x"), 0), kCFCompareLessThan);
    EXPECT_EQ(CFStringCompare(CFSTR("ab"), CFSTR("abc"), 0), kCFCompareLessThan);
    EXPECT_TRUE(CFStringHasPrefix(CFSTR("com.zarn.consolia"), CFSTR("com.zarn.")));
    EXPECT_FALSE(CFStringHasPrefix(CFSTR("com.zar"), CFSTR("com.zarn.")));
    EXPECT_TRUE(CFEqual(S("same").get(), CFSTR("same")));
    EXPECT_EQ(CFHash(S("same").get()), CFHash(CFSTR("same")));
    // Compares pointers: equal literals share one constant object, while S("same") above is
    // matched by content.
    EXPECT_EQ(CFSTR("same"), CFSTR("same"));

    CFRef<CFStringRef> f(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("v%d.%d.%d %s"), 1, 22, 28, "x"));
    EXPECT_EQ(cf::ToStdString(f.get()), "v1.22.28 x");
    // Parsing stops at the first character that cannot continue an integer. Text with no leading
    // number gives 0, which a caller cannot tell from a real "0".
    EXPECT_EQ(CFStringGetIntValue(CFSTR("12.5")), 12);
    EXPECT_EQ(CFStringGetIntValue(CFSTR("abc")), 0);
}

TEST(CFData, BytesAreCopiedAndRangesClipped) {
    UInt8 raw[4] = {1, 2, 3, 4};
    CFRef<CFDataRef> d(CFDataCreate(nullptr, raw, 4));
    // Changing the source after creation proves the bytes were copied. The 9 also turns up in the
    // append below.
    raw[0] = 9;
    EXPECT_EQ(CFDataGetBytePtr(d.get())[0], 1);
    UInt8 out[4] = {0, 0, 0, 0};
    // Only two bytes exist from offset 2, so only two are written; copying the full 100 would
    // overrun `out`.
    CFDataGetBytes(d.get(), CFRangeMake(2, 100), out);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[2], 0);
    CFRef<CFMutableDataRef> m(CFDataCreateMutableCopy(nullptr, 0, d.get()));
    CFDataAppendBytes(m.get(), raw, 2);
    // Growing fills with zeros: 4 copied bytes, 2 appended and 2 of padding make 8.
    CFDataSetLength(m.get(), 8);
    ASSERT_EQ(CFDataGetLength(m.get()), 8);
    const UInt8 want[8] = {1, 2, 3, 4, 9, 2, 0, 0};
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(m.get()), want, 8), 0);
    EXPECT_FALSE(CFEqual(d.get(), m.get()));
    // Shrinking cuts off the tail, leaving the original four bytes. Equality looks at the bytes,
    // not at whether an object is mutable.
    CFDataSetLength(m.get(), 4);
    EXPECT_TRUE(CFEqual(d.get(), m.get()));
    // The cast does not make the data writable: an immutable object hands out no mutable pointer.
    EXPECT_EQ(CFDataGetMutableBytePtr(const_cast<CFMutableDataRef>(d.get())), nullptr);
}

TEST(CFDescription, ShowsNestedValues) {
    CFRef<CFMutableDictionaryRef> d(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    cf::SetInt32(d.get(), "MAJOR", -1);
    cf::SetString(d.get(), "Name", "a b");
    // Pins the exact layout: four spaces of indent, a semicolon after each entry, the number shown
    // with its sign and the string with a space in quotes.
    EXPECT_EQ(cf::Describe(d.get()), "{\n    MAJOR = -1;\n    Name = \"a b\";\n}");
}

}  // namespace
