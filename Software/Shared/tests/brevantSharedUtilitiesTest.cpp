// Channel descriptor word helpers.
#include "Software/Shared/brevantSharedUtilities.h"

#include <gtest/gtest.h>

// The index is the nibble at bits 16 to 19, so 0x000F2001 reads as 15.
TEST(ChannelDescriptorWord, MixerIndexFieldIsBits16To19) {
    EXPECT_EQ(brevantSharedUtilitiesGetMixerIndex(0x000F2001), 15u);
    EXPECT_EQ(brevantSharedUtilitiesGetMixerIndex(0x00312001), 1u);  // bits above 19 ignored
    // Each bit outside the field is set and the int is negative, so neither neighbours nor the
    // sign may leak in.
    EXPECT_EQ(brevantSharedUtilitiesGetMixerIndex(int(0xFFF0FFFF)), 0u);
}

TEST(ChannelDescriptorWord, SetOnlyOrsAndClearKeepsLow16Bits) {
    uint32_t w = 0x2001;
    // 17 is 0x11; its low nibble 1, shifted up 16 bits, is ORed into 0x2001.
    brevantSharedUtilitiesSetMixerIndex(17, &w);  // only the low four bits count
    EXPECT_EQ(w, 0x12001u);
    brevantSharedUtilitiesSetMixerIndex(2, &w);  // no clearing first: 1 | 2
    EXPECT_EQ(brevantSharedUtilitiesGetMixerIndex(int(w)), 3u);
    w |= 0xFF000000u;
    // Bits 24 to 31 go along with the index.
    brevantSharedUtilitiesClearMixerIndexBitMask(&w);
    EXPECT_EQ(w, 0x2001u);
    // Null is accepted: both calls must simply return.
    brevantSharedUtilitiesSetMixerIndex(1, nullptr);
    brevantSharedUtilitiesClearMixerIndexBitMask(nullptr);
}

TEST(ChannelDescriptorWord, MasterFaderIsBit13) {
    EXPECT_TRUE(brevantSharedUtilitiesIsMasterFaderChannel(0x2002));
    EXPECT_FALSE(brevantSharedUtilitiesIsMasterFaderChannel(0x1002));
    // Bit 13 is the only one of the low 16 left clear.
    EXPECT_FALSE(brevantSharedUtilitiesIsMasterFaderChannel(0x0DFFF));
}
