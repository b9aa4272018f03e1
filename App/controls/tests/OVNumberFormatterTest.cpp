// Typing into a numeric field: only legal characters, within the limits, one decimal place.
#include <gtest/gtest.h>

#include "App/controls/OVNumberFormatter.h"

namespace {

// One row of the table: the limits, the whole text of the field after the keystroke, and the
// verdict. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct Typed {
    const char* name;
    double minimum, maximum;
    const char* text;
    bool accepted;
};

class OVNumberFormatterTyping : public testing::TestWithParam<Typed> {};

TEST_P(OVNumberFormatterTyping, AcceptsOrRefusesTheKeystroke) {
    const Typed& c = GetParam();
    OVNumberFormatter f;
    f.setLegalCharacters("0123456789.-");
    f.setMinimum(c.minimum);
    f.setMaximum(c.maximum);
    // Both strings are passed in with a marker text, so any write by the formatter would show.
    // They are checked for accepted texts as well as refused ones.
    std::string replacement = "untouched";
    std::string error = "untouched";
    EXPECT_EQ(f.isPartialStringValid(c.text, &replacement, &error), c.accepted) << c.text;
    // A refusal offers nothing in its place.
    EXPECT_EQ(replacement, "untouched");
    EXPECT_EQ(error, "untouched");
}

// The limits are inclusive: 20 and -20 pass, 21 and -20.1 do not. 12.55 lies within the range, so
// only its second decimal can refuse it. Empty text counts as 0, which fits -20 to 20 but falls
// below a minimum of 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, OVNumberFormatterTyping,
    testing::Values(Typed{"OneDecimal", -20, 20, "12.5", true},
                    Typed{"TwoDecimals", -20, 20, "12.55", false},
                    Typed{"AboveMaximum", -20, 20, "21", false},
                    Typed{"AtMaximum", -20, 20, "20", true},
                    Typed{"AtMinimum", -20, 20, "-20", true},
                    Typed{"BelowMinimum", -20, 20, "-20.1", false},
                    Typed{"TrailingLetter", -20, 20, "1a", false},
                    Typed{"LeadingLetter", -20, 20, "a1", false},
                    // An illegal character inside a number is refused too, not only at its ends.
                    Typed{"InnerLetter", -20, 20, "1a1", false},
                    Typed{"InnerSpace", -20, 20, "1 1", false},
                    Typed{"MultiByteCharacter", -20, 20, "1\xc2\xb0", false},
                    // An overlong form of '0' is no '0'.
                    Typed{"OverlongDigit", -20, 20, "\xc0\xb0", false},
                    Typed{"EmptyReadsAsZero", -20, 20, "", true},
                    Typed{"LoneMinusReadsAsZero", -20, 20, "-", true},
                    Typed{"TrailingPoint", -20, 20, "3.", true},
                    Typed{"EmptyOutsideRange", 1, 10, "", false}),
    [](const auto& i) { return std::string(i.param.name); });

// Validation is switched off first, so the last check passes only if awakeFromNib itself turns it
// on again.
TEST(OVNumberFormatter, ValidatesPartialStringsFromTheStartAndAfterLoading) {
    OVNumberFormatter f;
    EXPECT_TRUE(f.isPartialStringValidationEnabled());
    f.setPartialStringValidationEnabled(false);
    f.awakeFromNib();
    EXPECT_TRUE(f.isPartialStringValidationEnabled());
}

// Both texts use legal characters and at most one decimal, so only a limit could refuse them.
TEST(OVNumberFormatter, UnsetLimitsDoNotRestrict) {
    OVNumberFormatter f;
    f.setLegalCharacters("0123456789.-");
    EXPECT_TRUE(f.isPartialStringValid("12345.5", nullptr, nullptr));
    EXPECT_TRUE(f.isPartialStringValid("-999", nullptr, nullptr));
}

// Text is matched against the legal set by whole characters, not bytes. The refused text ends in
// the first two of the infinity sign's three bytes; both bytes occur in the set, so a bytewise
// match would let them through.
TEST(OVNumberFormatter, LegalCharactersMayBeMultiByte) {
    OVNumberFormatter f;
    f.setLegalCharacters("0123456789\xe2\x88\x9e");  // digits and the infinity sign
    EXPECT_TRUE(f.isPartialStringValid("5", nullptr, nullptr));
    EXPECT_FALSE(f.isPartialStringValid("5\xe2\x88", nullptr, nullptr));  // a cut character
}

}  // namespace
