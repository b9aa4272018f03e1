// Name tables: a sample of every number space prints and parses back, and the documented exceptions hold.
#include <gtest/gtest.h>

#include <string>

#include "Software/Messaging/NameTables.h"
#include "platform/base/FourCC.h"

using zarn::fourcc;

namespace {

// Checks two functions that translate between numeric codes and constant names, in opposite
// directions. Rows give a name, its value and two flags, one for each direction, so a single
// parameterized body can also cover codes that only parse or only print. The printing function
// writes to stdout, so a helper captures that output as a string before it is compared. Separate
// tests take the value that collides with the failure result, near-miss names, the fallback line
// and a global debug flag.
struct NameCase {
    const char* name;
    uint32_t value;
    bool printer;
    bool lookup;
};

// A sample of each number space the tables cover: its first and last names and the odd ones out.
const NameCase kNames[] = {
    {"kAudioObjectPropertyOwnedObjects", fourcc("ownd"), true, true},
    {"kAudioDevicePropertyDeviceUID", fourcc("uid "), true, true},
    {"kAudioDevicePropertyVolumeScalar", fourcc("volm"), true, true},
    {"kAudioDevicePropertyStreamFormatSupported", fourcc("sfm?"), true, true},
    {"kAudioStreamPropertyPhysicalFormatMatch", fourcc("pftm"), true, true},
    {"kAudioPropertyWildcardPropertyID", fourcc("****"), true, true},
    {"kAudioHardwareNoError", 0u, true, true},
    {"kAudioDeviceStartTimeIsInputFlag", 1u, true, true},
    {"kAudioDeviceStartTimeDontConsultDeviceFlag", 2u, true, true},
    {"kAudioPropertyWildcardSection", 255u, true, true},
    {"kAudioHardwareUnknownPropertyError", fourcc("who?"), true, true},
    {"kAudioDevicePermissionsError", fourcc("!hog"), true, true},
    {"kbREvantPropertyGetFireWireBandwidth", fourcc("REfw"), true, true},
    {"kbREVantPropertyClockSource", fourcc("REck"), true, true},
    {"kbrevantPropertyClockStatusCFString", fourcc("REs3"), true, true},
    {"kbREvantPropertyMicGain", fourcc("REmg"), true, true},
    {"kbREvantPrivateProperty_PropertyTransport", fourcc("OVH5"), true, true},
    {"kBrevantPropertybREvantStreamMeterPeak", fourcc("REmP"), false, true},
    {"kBrevantPropertybREvantMixerMeterPeak", fourcc("REMP"), false, true},
    {"kbREvantPropertyPhantom", fourcc("REph"), true, false},
    {"kbREvantOrvaneDeviceTypeMarquel", 160u, true, true},
    {"kbREvantOrvaneDeviceTypeTamberin", 166u, true, true},
    {"kbREvantErrorNotImplemented", 5000u, true, true},
    {"kbREvantErrorTransfer", 5003u, true, true},
};

// Each call opens and closes its own capture, so it must not run while another capture is active.
// The label argument leaves no trace in the text the tests expect.
std::string printed(uint32_t code) {
    ::testing::internal::CaptureStdout();
    printCoreAudioOrBrevantCstName(code, "label");
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace

class NameTables : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTables, PrintsAndParsesAsItsTableSays) {
    const NameCase& c = GetParam();
    // A code without a printed name gives a fallback line. Searching backwards from position 0 can
    // match only at the start, so a result of 0 means the line begins with that prefix.
    if (c.printer)
        EXPECT_EQ(printed(c.value), std::string(c.name) + "\n");
    else
        EXPECT_EQ(printed(c.value).rfind("unknown property : dec:", 0), 0u);
    // A failed lookup is -1, so a row with lookup off, such as kbREvantPropertyPhantom, must print
    // its name and still parse to -1.
    EXPECT_EQ(PropertyNameToID(c.name), c.lookup ? static_cast<int32_t>(c.value) : -1);
}

INSTANTIATE_TEST_SUITE_P(Sample, NameTables, ::testing::ValuesIn(kNames),
                         [](const auto& i) { return std::string(i.param.name); });

// The wildcard channel's value is -1 itself, so the lookup cannot tell it from an unknown name.
TEST(NameTablesLookup, WildcardChannelLooksUnknown) {
    EXPECT_EQ(printed(0xFFFFFFFF), "kAudioPropertyWildcardChannel\n");
    EXPECT_EQ(PropertyNameToID("kAudioPropertyWildcardChannel"), -1);
}

TEST(NameTablesLookup, ExactNamesOnlyAndTheUnknownLine) {
    // One miss each for empty, wrong case, a trailing space and a missing last letter, so folding,
    // trimming or prefix matching would fail here.
    for (const char* miss : {"", "kbrevantpropertymicgain", "kbREvantPropertyMicGain ", "kbREvantPropertyMicGai"})
        EXPECT_EQ(PropertyNameToID(miss), -1) << '"' << miss << '"';
    EXPECT_EQ(PropertyNameToID(nullptr), -1);
    // The first character is the highest byte: abcd is 0x61626364, which is 1633837924 in decimal.
    EXPECT_EQ(printed(fourcc("abcd")), "unknown property : dec:1633837924 OSType:abcd\n");
    using namespace std::string_literals;
    // The four bytes go out as they are, NULs included.
    EXPECT_EQ(printed(0x80000001u), "unknown property : dec:-2147483647 OSType:\x80\0\0\x01\n"s);
    ::testing::internal::CaptureStdout();
    printCoreAudioOrBrevantError(static_cast<int>(fourcc("!siz")));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "kAudioHardwareBadPropertySizeError\n");
}

TEST(NameTablesLookup, DebugSwitch) {
    EXPECT_FALSE(g_fEnableDebugPrinting);
    AudioPrintEnableDEBUGPRINTF(true);
    EXPECT_TRUE(g_fEnableDebugPrinting);
    // The flag is global, so it is switched back off for whatever runs later in the process.
    AudioPrintEnableDEBUGPRINTF(false);
    EXPECT_FALSE(g_fEnableDebugPrinting);
}
