// Meter and mixer records, and the diagnostic printers: sizes, readers, conversions and the printed lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Software/Messaging/IOReturnPrintUtil.h"
#include "Software/Messaging/MeterTranslations.h"
#include "Software/Messaging/TimeStat.h"

namespace {

// Exercises the meter record readers, the translations between in-memory structures and fixed byte
// layouts, and the text printed by the error decoder and the timing statistics. Inputs are built
// by hand and results are compared with exact offsets or exact output. This helper lays out a
// record as a channel count, one float per channel, then the words of over flags from 4 + 4n.
// Missing levels stay 0, and the over words must fit the size that the library function returns,
// as they are copied without a check.
std::vector<uint8_t> meterRecord(uint32_t n, const std::vector<float>& levels, const std::vector<uint32_t>& overs) {
    std::vector<uint8_t> r(static_cast<size_t>(bREvantStreamMeterUtilSizeForChannels(static_cast<int>(n))), 0);
    std::memcpy(r.data(), &n, 4);
    for (uint32_t i = 0; i < n && i < levels.size(); ++i) std::memcpy(r.data() + 4 + 4 * i, &levels[i], 4);
    for (size_t w = 0; w < overs.size(); ++w) std::memcpy(r.data() + 4 + 4 * n + 4 * w, &overs[w], 4);
    return r;
}

// Takes a plain function pointer, so it suits printers with a single uint32_t argument. Google
// Test allows one stdout capture at a time, so fn must not start its own.
std::string captured(void (*fn)(uint32_t), uint32_t arg) {
    ::testing::internal::CaptureStdout();
    fn(arg);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace

// The size is 4 for the count, 4 per channel, and 4 for each of n / 32 + 1 over words. For 31
// channels that is 4 + 124 + 4 = 132, and for 32 it is 4 + 128 + 8 = 140, because the extra word
// arrives at exactly 32. A negative count, or one whose size would overflow an int, gives 0.
TEST(StreamMeterRecord, SizeForChannels) {
    struct Case { int n; int size; };
    const Case cases[] = {{0, 8}, {1, 12}, {8, 40}, {12, 56}, {16, 72}, {31, 132}, {32, 140}, {33, 144}, {64, 272},
                          {-1, 0}, {0x7FFFFFFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(bREvantStreamMeterUtilSizeForChannels(c.n), c.size) << c.n;
}

TEST(StreamMeterRecord, LevelAndOverReaders) {
    // 33 channels: two over words; channel 32's flag is bit 0 of the second word.
    std::vector<float> levels(33);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = -1.5f * static_cast<float>(i);
    // The first word sets bits 0 and 31, so channels 0 and 31 are over and channel 1 is not.
    // Channel 32 lies in word 32 / 32 = 1, which starts at byte 4 + 132 + 4 = 140.
    auto r = meterRecord(33, levels, {0x80000001u, 0x1u});
    EXPECT_FLOAT_EQ(bREvantStreamMeterUtilLevelForCh(r.data(), 0), 0.0f);
    // -1.5 * 32 = -48, the last level before the over words begin.
    EXPECT_FLOAT_EQ(bREvantStreamMeterUtilLevelForCh(r.data(), 32), -48.0f);
    EXPECT_TRUE(bREvantStreamMeterUtilOverForCh(r.data(), 0));
    EXPECT_FALSE(bREvantStreamMeterUtilOverForCh(r.data(), 1));
    EXPECT_TRUE(bREvantStreamMeterUtilOverForCh(r.data(), 31));
    EXPECT_TRUE(bREvantStreamMeterUtilOverForCh(r.data(), 32));
    // Channel equal to the count, a negative channel (as unsigned: huge), or no record.
    EXPECT_FLOAT_EQ(bREvantStreamMeterUtilLevelForCh(r.data(), 33), 0.0f);
    EXPECT_FALSE(bREvantStreamMeterUtilOverForCh(r.data(), 33));
    EXPECT_FALSE(bREvantStreamMeterUtilOverForCh(r.data(), -1));
    EXPECT_FLOAT_EQ(bREvantStreamMeterUtilLevelForCh(nullptr, 0), 0.0f);
    EXPECT_FALSE(bREvantStreamMeterUtilOverForCh(nullptr, 0));
}

TEST(MeterTranslation, BinorMeterDataBothWays) {
    BinorMeterData in{{1, 2}, {3, 4}, {0xFFFFFFFF, 6}, {1, 2}, {0, 3}, {1, 0}};
    BinorMeterDataFixed fixed;
    // The 0xAA fill makes a byte that the translation fails to write differ from the expected 0s
    // and 1s.
    std::memset(&fixed, 0xAA, sizeof fixed);
    TranslateBinorMeterDataToFixed(&in, &fixed);
    const uint32_t words[6] = {1, 2, 3, 4, 0xFFFFFFFF, 6};
    EXPECT_EQ(std::memcmp(fixed.bytes, words, 24), 0);
    // Six words fill bytes 0 to 23 and the flags follow as single bytes. Writing keeps only bit 0
    // of a flag, so 2 becomes 0 and 3 becomes 1.
    const uint8_t flags[6] = {1, 0 /* 2 keeps its lowest bit */, 0, 1, 1, 0};
    EXPECT_EQ(std::memcmp(fixed.bytes + 24, flags, 6), 0);

    // The two directions treat flags differently: writing masks the lowest bit, while reading
    // tests for non-zero. Byte 25 is the second flag of the first pair.
    fixed.bytes[25] = 2;  // any non-zero fixed flag reads as 1
    BinorMeterData back{};
    TranslateBinorMeterDataFromFixed(&fixed, &back);
    EXPECT_EQ(back.mWords3[0], 0xFFFFFFFFu);
    EXPECT_EQ(back.mFlags1[1], 1);
    EXPECT_EQ(back.mFlags2[1], 1);
    EXPECT_EQ(back.mFlags3[1], 0);
}

// The fixed layout is six header words from 0, 18 channel words from 24, single words from 96 to
// 115, 18 floats from 116, two runs of 18 flag bytes from 188 and 206, and three flag bytes from
// 224. The fields are not in the order of the in-memory names: mG5 at 104 follows directly after
// mG2 at 100.
TEST(MeterTranslation, MixerModelDataLayoutAndRoundTrip) {
    MixerModelData in{};
    for (int i = 0; i < 6; ++i) in.mHeader[i] = 0x100 + i;
    for (int ch = 0; ch < 18; ++ch) {
        in.mChannelWord[ch] = 0x2000 + ch;
        in.mChannelValue[ch] = -0.25f * ch;
        in.mChannelFlagA[ch] = ch % 2;
        in.mChannelFlagB[ch] = (ch % 3) == 0;
    }
    // The word values 11, 12, 15 and 16 all differ, so a swapped pair of these fields would show
    // up in the offset checks.
    in.mG1 = 11, in.mG2 = 12, in.mG3 = 1, in.mG4 = 0, in.mG5 = 15, in.mG6 = 16, in.mG7 = 1, in.mG8 = 1;
    MixerModelDataFixed fixed;
    std::memset(&fixed, 0xEE, sizeof fixed);
    TranslateMixerModelDatatoFixed(&in, &fixed);
    auto word = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, fixed.bytes + at, 4);
        return v;
    };
    EXPECT_EQ(word(0), 0x100u);
    EXPECT_EQ(word(20), 0x105u);
    EXPECT_EQ(word(24), 0x2000u);
    EXPECT_EQ(word(24 + 4 * 17), 0x2011u);
    EXPECT_EQ(word(96), 11u);
    EXPECT_EQ(word(100), 12u);
    EXPECT_EQ(word(104), 15u);
    EXPECT_EQ(word(108), 16u);
    EXPECT_EQ(word(112), 1u);
    float v17;
    std::memcpy(&v17, fixed.bytes + 116 + 4 * 17, 4);
    // Channel 17 is the last float, at 116 + 68 = 184, and holds -0.25 * 17 = -4.25.
    EXPECT_FLOAT_EQ(v17, -4.25f);
    EXPECT_EQ(fixed.bytes[188 + 1], 1);
    // Flag B is set on channels divisible by 3, so channel 3 has a 1 at byte 209.
    EXPECT_EQ(fixed.bytes[206 + 3], 1);
    EXPECT_EQ(fixed.bytes[224], 1);
    EXPECT_EQ(fixed.bytes[225], 0);
    EXPECT_EQ(fixed.bytes[226], 1);
    EXPECT_EQ(fixed.bytes[227], 0xEE);  // padding is not written

    MixerModelData back{};
    TranslateMixerModelDataFromFixed(&fixed, &back);
    EXPECT_EQ(std::memcmp(back.mHeader, in.mHeader, sizeof in.mHeader), 0);
    EXPECT_EQ(std::memcmp(back.mChannelWord, in.mChannelWord, sizeof in.mChannelWord), 0);
    // Compares bits and not values. Channel 0 holds -0.25 * 0, which is negative zero, and its
    // sign must survive as well.
    EXPECT_EQ(std::memcmp(back.mChannelValue, in.mChannelValue, sizeof in.mChannelValue), 0);
    EXPECT_EQ(std::memcmp(back.mChannelFlagA, in.mChannelFlagA, 18), 0);
    EXPECT_EQ(std::memcmp(back.mChannelFlagB, in.mChannelFlagB, 18), 0);
    EXPECT_EQ(back.mG1, 11u);
    EXPECT_EQ(back.mG6, 16u);
    EXPECT_EQ(back.mG3, 1);
    EXPECT_EQ(back.mG4, 0);
    EXPECT_EQ(back.mG7, 1);
    EXPECT_EQ(back.mG8, 1);

    in.mChannelFlagA[0] = 2;  // lowest bit only
    TranslateMixerModelDatatoFixed(&in, &fixed);
    EXPECT_EQ(fixed.bytes[188], 0);
}

// The printer splits a code into the top 6 bits for the system, the next 12 for the sub-system and
// the low 14 for the code. For 0xE00042BC that gives 0x38, 1 and 0x2bc. The three names are looked
// up independently, so system 5 prints no system line yet still gets its sub-system and code
// names. Zero prints nothing, not even the fields.
TEST(IOReturnPrintUtil, PrintsFieldsAndNames) {
    struct Case { uint32_t code; std::string want; };
    const Case cases[] = {
        {0, ""},
        {0xE00002C0, "System\t: 0x38\nSub\t: 0x0\nCode\t: 0x2c0\nsys_iokit error\nsub_iokit_common\nkIOReturnNoDevice\n"},
        {0xE00042BC, "System\t: 0x38\nSub\t: 0x1\nCode\t: 0x2bc\nsys_iokit error\nsub_iokit_usb\nkIOReturnError\n"},
        {0xE0000001, "System\t: 0x38\nSub\t: 0x0\nCode\t: 0x1\nsys_iokit error\nsub_iokit_common\nkIOReturnInvalid\n"},
        {0xE00002F0, "System\t: 0x38\nSub\t: 0x0\nCode\t: 0x2f0\nsys_iokit error\nsub_iokit_common\nkIOReturnNotFound\n"},
        // Gaps in the code names print no code line; an unknown sub-system prints no sub line.
        {0xE00002CA, "System\t: 0x38\nSub\t: 0x0\nCode\t: 0x2ca\nsys_iokit error\nsub_iokit_common\n"},
        {0xE00002E4, "System\t: 0x38\nSub\t: 0x0\nCode\t: 0x2e4\nsys_iokit error\nsub_iokit_common\n"},
        {0xE000C2BC, "System\t: 0x38\nSub\t: 0x3\nCode\t: 0x2bc\nsys_iokit error\nkIOReturnError\n"},
        {0x140002D5, "System\t: 0x5\nSub\t: 0x0\nCode\t: 0x2d5\nsub_iokit_common\nkIOReturnBusy\n"},
        {0xFFFFC2BC, "System\t: 0x3f\nSub\t: 0xfff\nCode\t: 0x2bc\nerr_ipc_compat error:mach-ipc compatibility\nsub_iokit_reserved\nkIOReturnError\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(captured(IOReturnPrintUtil, c.code), c.want) << std::hex << c.code;
}

TEST(TimeStat, BatchesAndLongIntervals) {
    // Hand-made times keep the expected intervals exact, whatever the speed of the machine.
    auto at = [](long sec, long usec) { timeval tv{}; tv.tv_sec = sec; tv.tv_usec = usec; return tv; };
    const timeval a = at(10, 900000), b = at(12, 100000);
    // The microseconds run backwards here, so the difference has to borrow: 2000 ms - 800 ms =
    // 1200 ms.
    EXPECT_FLOAT_EQ(TimeStat::msDelta(&a, &b), 1200.0f);

    ::testing::internal::CaptureStdout();
    {
        // Period 1: every end event prints one statistics line.
        TimeStat::Event("one", true, 1);
        // Event creates the entry under its name, and the map keeps ownership of it. Pushing a new
        // start at 100 s replaces the clock time that Event recorded, so the end gives exactly 250
        // ms.
        TimeStat* one = TimeStat::ms_timeStatMap.at("one").get();
        one->Push(at(100, 0), true);
        one->Push(at(100, 250000), false);
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[one] Avg:250 Min:250 Max:250 StdDev:0  MaxIdx:0\n");

    ::testing::internal::CaptureStdout();
    TimeStat three(at(0, 0), true, 3);
    // Samples above this limit print a Long line at once, ahead of the batch line; 50 stays silent
    // and both 200s are reported.
    three.SetMax(100.0f);
    three.Push(at(0, 50000), false);   // 50
    three.Push(at(0, 200000), false);  // 200: long, index 1 in the batch
    three.Push(at(0, 200000), false);  // 200 again: MaxIdx stays the first maximum
    out = ::testing::internal::GetCapturedStdout();
    // The deviations from 150 are -100, 50 and 50, so the squares add up to 15000. Dividing by all
    // 3 samples gives 5000, whose root rounds to 71. The name is empty because this object was not
    // created through Event.
    EXPECT_EQ(out, "\t[1,1]Long 200\n\t[2,2]Long 200\n[] Avg:150 Min:50 Max:200 StdDev:71  MaxIdx:1\n");
    // Printing a batch clears the samples and restarts the countdown at the full period.
    EXPECT_TRUE(three.Samples().empty());
    EXPECT_EQ(three.Remaining(), 3);

    ::testing::internal::CaptureStdout();
    TimeStat never(at(0, 0), false, 0);  // an end with no start records nothing
    EXPECT_TRUE(never.Samples().empty());
    never.Push(at(1, 0), true);
    never.Push(at(1, 1000), false);
    never.Push(at(1, 2000), false);  // both measure from the one start; period 0 never prints
    // With period 0 no batch is ever completed, so the samples stay in place and can be inspected.
    EXPECT_EQ(never.Samples(), (std::vector<float>{1.0f, 2.0f}));
    never.printShort(3.0f);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\t[2,1] Short 3\n");
    TimeStat::SetMax("missing", 1.0f);  // unknown name: nothing happens
}
