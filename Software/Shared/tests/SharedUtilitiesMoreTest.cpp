// Descriptor words, meter blocks, value wrappers and pan law of the shared utilities.
#include "Software/Shared/brevantSharedUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using zarn::CFRef;

// Pins down the behaviour of the shared helpers with literal values: bit fields in a word, the
// meter block, the dictionary wrapper and the pan table. The meter tests send a record through the
// writer and back through the reader, then feed the reader blocks that are short, empty or carry
// too large a count, and check that a refused block leaves the record alone. Arrays that the
// reader allocates are freed by the test, while the CF objects it gets back are handed to owning
// wrappers.
TEST(DescriptorWord, DecodesMasterAndReturnWords) {
    const int master = 0x12002;  // master 2 of mixer 1
    EXPECT_EQ(brevantSharedUtilitiesGetMixerChannelIndex(master), 2u);
    EXPECT_EQ(brevantSharedUtilitiesGetChannelDescriptor(master), 0x2000u);
    EXPECT_EQ(brevantSharedUtilitiesGetMixerIndex(master), 1u);
    EXPECT_TRUE(brevantSharedUtilitiesIsMasterFaderChannel(master));
    EXPECT_FALSE(brevantSharedUtilitiesIsMasterFaderChannel(0x1001));

    // The two clears differ in reach: this one drops everything above bit 15, the other drops four
    // bits and keeps what lies on both sides.
    uint32_t w = 0xFFF12F05;
    brevantSharedUtilitiesClearMixerIndexBitMask(&w);
    EXPECT_EQ(w, 0x2F05u);  // bits 16-31 gone
    uint32_t d = 0xFFF1FF05;
    brevantSharedUtilitiesClearChannelDescriptor(&d);
    EXPECT_EQ(d, 0xFFF10F05u);  // only bits 12-15 cleared

    uint32_t m = 0x2001;
    brevantSharedUtilitiesSetMixerIndex(17, &m);
    EXPECT_EQ(brevantSharedUtilitiesGetMixerIndex(int(m)), 1u);
    brevantSharedUtilitiesSetMixerIndex(2, &m);
    EXPECT_EQ(brevantSharedUtilitiesGetMixerIndex(int(m)), 3u);  // OR of both
    brevantSharedUtilitiesSetMixerIndex(1, nullptr);
    brevantSharedUtilitiesClearMixerIndexBitMask(nullptr);
}

TEST(DescriptorWord, SetBitMaskReportsChange) {
    uint32_t w = 0x2;
    EXPECT_FALSE(brevantSharedUtilitiesSetBitMask(&w, 0x2, true));
    EXPECT_TRUE(brevantSharedUtilitiesSetBitMask(&w, 0x8, true));
    EXPECT_EQ(w, 0xAu);
    EXPECT_TRUE(brevantSharedUtilitiesSetBitMask(&w, 0x2, false));
    EXPECT_FALSE(brevantSharedUtilitiesSetBitMask(&w, 0x2, false));
    EXPECT_EQ(w, 0x8u);
    EXPECT_FALSE(brevantSharedUtilitiesSetBitMask(nullptr, 1, true));
}

struct SizeCase {
    uint32_t count;
    uint32_t bytes;
};
class MeterSize : public ::testing::TestWithParam<SizeCase> {};
TEST_P(MeterSize, CountsOverWords) { EXPECT_EQ(brevantSharedUtilitiesGetMeterSize(GetParam().count), GetParam().bytes); }
// The counts 32 and 33 straddle a word boundary: 4 + 128 + 4 = 136, then 4 + 132 + 8 = 144.
INSTANTIATE_TEST_SUITE_P(Limits, MeterSize,
                         ::testing::Values(SizeCase{0, 4}, SizeCase{8, 40}, SizeCase{12, 56}, SizeCase{16, 72},
                                           SizeCase{32, 136}, SizeCase{33, 144}));

TEST(MeterBlock, RoundTripsAndKeepsOverBitPositions) {
    std::vector<float> values(33);
    // Different values for each meter, so a shifted or shortened copy would show.
    for (size_t i = 0; i < values.size(); ++i) values[i] = -float(i);
    uint32_t overs[2] = {0x80000000u, 0x1u};  // meters 31 and 32
    brevantMeterData in{33, values.data(), overs};
    void* block = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(serializeMeterData(&in, &block, &size));
    EXPECT_EQ(size, 144u);

    brevantMeterData out{0, nullptr, nullptr};
    ASSERT_TRUE(deserializeMeterData(block, int32_t(size), &out));
    ASSERT_EQ(out.count, 33u);
    // The last value lies right before the over words, so it also checks where the two arrays
    // meet.
    EXPECT_FLOAT_EQ(out.values[32], -32.0f);
    EXPECT_EQ(out.overs[0], 0x80000000u);
    EXPECT_EQ(out.overs[1], 1u);
    std::free(out.values);
    std::free(out.overs);

    // One byte short of the count's size: refused, record untouched.
    brevantMeterData shortRec{0, nullptr, nullptr};
    EXPECT_FALSE(deserializeMeterData(block, int32_t(size - 1), &shortRec));
    EXPECT_EQ(shortRec.count, 0u);
    EXPECT_EQ(shortRec.values, nullptr);
    std::free(block);
}

TEST(MeterBlock, EmptyAndInvalidBlocks) {
    brevantMeterData empty{0, nullptr, nullptr};
    void* block = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(serializeMeterData(&empty, &block, &size));
    EXPECT_EQ(size, 4u);
    float sentinel = 1.0f;
    // Count 7 does not match the single float behind it. That does no harm here, since a block
    // with count 0 returns before the arrays are looked at.
    brevantMeterData keep{7, &sentinel, nullptr};
    EXPECT_TRUE(deserializeMeterData(block, 4, &keep));
    EXPECT_EQ(keep.count, 7u);  // untouched
    EXPECT_FALSE(deserializeMeterData(block, 0, &keep));
    EXPECT_FALSE(deserializeMeterData(nullptr, 4, &keep));
    const uint32_t huge = 0xFFFFFFFFu;
    brevantMeterData rec{0, nullptr, nullptr};
    EXPECT_FALSE(deserializeMeterData(&huge, 4, &rec));
    std::free(block);
}

TEST(ValueWrapper, StringAndDataRoundTripAndWrongTypeReadsAsAbsent) {
    CFMutableDictionaryRef sd = nullptr;
    CFRef<CFStringRef> text(CFStringCreateWithCString(nullptr, "Hello", kCFStringEncodingUTF8));
    ASSERT_TRUE(writeStringToCFPropertyList(&sd, text.get()));
    CFRef<CFMutableDictionaryRef> sdOwner(sd);
    CFStringRef back = nullptr;
    EXPECT_TRUE(readStringFromCFPropertyList(sd, &back));
    CFRef<CFStringRef> backOwner(back);
    EXPECT_TRUE(CFEqual(back, text.get()));
    // The refusal comes before the dictionary pointer is written, so sd still holds the dictionary
    // that sdOwner releases.
    EXPECT_FALSE(writeStringToCFPropertyList(&sd, nullptr));

    const UInt8 bytes[3] = {1, 2, 3};
    CFMutableDictionaryRef dd = nullptr;
    ASSERT_TRUE(writeDataToCFPropertyList(&dd, bytes, 3));
    CFRef<CFMutableDictionaryRef> ddOwner(dd);
    UInt8 buf[3] = {};
    uint32_t len = 0;
    EXPECT_TRUE(readDataFromCFPropertyList(dd, buf, &len));
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(std::memcmp(buf, bytes, 3), 0);
    UInt8 small[2] = {};
    uint32_t smallLen = 0;
    // Three bytes do not fit in two; the length stays 0 because it is stored after the capacity
    // check.
    EXPECT_FALSE(readDataFromCFPropertyListBounded(dd, small, 2, &smallLen));
    EXPECT_EQ(smallLen, 0u);

    // A number under "PropertyData" is absent for every read.
    CFMutableDictionaryRef nd =
        CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFRef<CFMutableDictionaryRef> ndOwner(nd);
    zarn::cf::SetInt32(nd, "PropertyData", 5);
    CFStringRef s = nullptr;
    // True here says that the arguments were valid, not that a value was found; the untouched
    // output tells that.
    EXPECT_TRUE(readStringFromCFPropertyList(nd, &s));
    EXPECT_EQ(s, nullptr);
    CFDataRef d = nullptr;
    EXPECT_TRUE(copyDataFromCFPropertyList(nd, &d));
    EXPECT_EQ(d, nullptr);
    len = 0;
    EXPECT_TRUE(readDataFromCFPropertyList(nd, buf, &len));
    EXPECT_EQ(len, 0u);
}

TEST(PanLaw, TableRowsAndEnds) {
    struct Row {
        double pan, gain;
    };
    // Positions between rows take the next row up: -63 reads the row at -60, -3.5 the one at -3,
    // and 63.5 the one at 64. Below the table the first row answers, and above it the result is 0.
    for (Row r : {Row{-100, 0.0}, Row{-64, 0.0}, Row{-63, -0.1}, Row{-61, -0.1}, Row{-3.5, -2.8}, Row{0, -3.0},
                  Row{62, -36.0}, Row{63.5, -200.0}, Row{64, -200.0}, Row{100, 0.0}})
        EXPECT_DOUBLE_EQ(brevantSharedUtilitiesPanToLeftGain(r.pan), r.gain) << "pan " << r.pan;
    EXPECT_DOUBLE_EQ(brevantSharedUtilitiesPanToLeftGain(std::nan("")), 0.0);
}

// A block from a peer: its count is bounded, and the record's own arrays are never overrun.
TEST(MeterBlock, CountIsBoundedAndGivenArraysAreNotOverrun) {
    // A zero-filled block of the exact size for n, with just the count written in.
    auto blockOf = [](uint32_t n) {
        std::vector<uint8_t> b(brevantSharedUtilitiesGetMeterSize(n), 0);
        std::memcpy(b.data(), &n, 4);
        return b;
    };
    struct Row {
        const char* name;
        uint32_t count;
        bool ok;
    };
    // Both blocks are as long as their counts need, so the count limit alone decides between 4096
    // and 4097.
    for (const Row& r : {Row{"AtLimit", kBrevantMeterDataMaxCount, true}, Row{"PastLimit", kBrevantMeterDataMaxCount + 1, false}}) {
        const auto b = blockOf(r.count);
        brevantMeterData rec{0, nullptr, nullptr};
        EXPECT_EQ(deserializeMeterData(b.data(), int32_t(b.size()), &rec), r.ok) << r.name;
        EXPECT_EQ(rec.count, r.ok ? r.count : 0u) << r.name;
        std::free(rec.values);
        std::free(rec.overs);
    }

    float values[2] = {7.0f, 7.0f};
    uint32_t overs[1] = {9};
    brevantMeterData given{2, values, overs};
    const auto three = blockOf(3);
    // The block is complete, but needs room for 3 meters where the record's count promises 2.
    EXPECT_FALSE(deserializeMeterData(three.data(), int32_t(three.size()), &given));
    EXPECT_EQ(given.count, 2u);
    EXPECT_EQ(values[1], 7.0f);
    const auto two = blockOf(2);
    EXPECT_TRUE(deserializeMeterData(two.data(), int32_t(two.size()), &given));  // refilled in place
    // The 7 from before has become the block's 0, and the pointer is the same, so the caller's
    // array was reused.
    EXPECT_EQ(values[1], 0.0f);
    EXPECT_EQ(given.values, values);
}
