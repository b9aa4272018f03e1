/*
 * Checks the packing and its reverse: fourcc() puts the first character in the high byte, and
 * fourccString() gives text or hexadecimal.
 */
#include "platform/base/FourCC.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

TEST(FourCC, PacksFirstCharacterHigh) {
    static_assert(fourcc("who?") == 0x77686F3F);
    EXPECT_EQ(fourcc("RExx") >> 24, uint32_t('R'));
    EXPECT_EQ(fourcc("glob") & 0xFF, uint32_t('b'));
}

TEST(FourCC, PrintsPrintableCodesAsTextOthersAsHex) {
    EXPECT_EQ(fourccString(fourcc("!siz")), "!siz");
    EXPECT_EQ(fourccString(0), "0x00000000");
    EXPECT_EQ(fourccString(0xE00002C0), "0xe00002c0");
    // Three printable letters do not help; the zero in the last byte decides.
    EXPECT_EQ(fourccString(0x41424300), "0x41424300");
}

}  // namespace
}  // namespace zarn
