/*
 * Reads stream-meter records laid out as a count, the levels and packed over bits, and copies
 * meter and mixer structs field by field to and from byte arrays at fixed offsets. The offsets in
 * each To/From pair must stay equal, since only these literals tie the two directions together.
 * Words are copied in the host's byte order, and a null argument makes a conversion do nothing.
 */
#include "Software/Messaging/MeterTranslations.h"

#include <climits>
#include <cstring>

namespace {
uint32_t LoadU32(const void* base, uint64_t at) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + at, 4);
    return v;
}
void StoreU32(uint8_t* base, uint64_t at, uint32_t v) { std::memcpy(base + at, &v, 4); }
// Keeps bit 0 only, so 1 stays 1 but 2 becomes 0; the opposite direction maps any nonzero byte to
// 1.
uint8_t ToFixedFlag(uint8_t flag) { return flag & 1; }
uint8_t FromFixedFlag(uint8_t flag) { return flag != 0 ? 1 : 0; }
}  // namespace

extern "C" {

int bREvantStreamMeterUtilSizeForChannels(int channels) {
    if (channels < 0) return 0;
    const int64_t n = channels;
    // The last term yields n / 32 + 1 words: 18 channels need 4 + 72 + 4 = 80 bytes, while 32 need
    // 4 + 128 + 8 = 140, one word being spare. The 64-bit arithmetic lets the size pass INT_MAX
    // without overflow, so the next line can test it.
    const int64_t size = 4 + 4 * n + 4 * ((n + (32 - n % 32)) / 32);
    return size > INT_MAX ? 0 : static_cast<int>(size);
}

float bREvantStreamMeterUtilLevelForCh(const void* record, uint32_t channel) {
    if (!record || channel >= LoadU32(record, 0)) return 0.0f;
    float level;
    std::memcpy(&level, static_cast<const uint8_t*>(record) + 4 + 4 * uint64_t(channel), 4);
    return level;
}

bool bREvantStreamMeterUtilOverForCh(const void* record, int channel) {
    if (!record) return false;
    const uint32_t count = LoadU32(record, 0);
    // A negative channel turns into a huge unsigned number, so -1 fails the count test below.
    const uint32_t ch = static_cast<uint32_t>(channel);
    if (ch >= count) return false;
    // Channel 37 of 40 reads the word at 4 + 160 + 4 = 168 and then tests bit 5.
    const uint32_t word = LoadU32(record, 4 + 4 * uint64_t(count) + 4 * uint64_t(ch / 32));
    return (word >> (ch % 32)) & 1;
}

void TranslateBinorMeterDataToFixed(const BinorMeterData* in, BinorMeterDataFixed* out) {
    if (!in || !out) return;
    for (int ch = 0; ch < 2; ++ch) {
        StoreU32(out->bytes, 0 + 4 * ch, in->mWords1[ch]);
        StoreU32(out->bytes, 8 + 4 * ch, in->mWords2[ch]);
        StoreU32(out->bytes, 16 + 4 * ch, in->mWords3[ch]);
        out->bytes[24 + ch] = ToFixedFlag(in->mFlags1[ch]);
        out->bytes[26 + ch] = ToFixedFlag(in->mFlags2[ch]);
        out->bytes[28 + ch] = ToFixedFlag(in->mFlags3[ch]);
    }
}

void TranslateBinorMeterDataFromFixed(const BinorMeterDataFixed* in, BinorMeterData* out) {
    if (!in || !out) return;
    for (int ch = 0; ch < 2; ++ch) {
        out->mWords1[ch] = LoadU32(in->bytes, 0 + 4 * ch);
        out->mWords2[ch] = LoadU32(in->bytes, 8 + 4 * ch);
        out->mWords3[ch] = LoadU32(in->bytes, 16 + 4 * ch);
        out->mFlags1[ch] = FromFixedFlag(in->bytes[24 + ch]);
        out->mFlags2[ch] = FromFixedFlag(in->bytes[26 + ch]);
        out->mFlags3[ch] = FromFixedFlag(in->bytes[28 + ch]);
    }
}

void TranslateMixerModelDatatoFixed(const MixerModelData* in, MixerModelDataFixed* out) {
    if (!in || !out) return;
    uint8_t* b = out->bytes;
    for (int i = 0; i < 6; ++i) StoreU32(b, 4 * i, in->mHeader[i]);
    for (int ch = 0; ch < 18; ++ch) {
        StoreU32(b, 24 + 4 * ch, in->mChannelWord[ch]);
        std::memcpy(b + 116 + 4 * ch, &in->mChannelValue[ch], 4);
        b[188 + ch] = ToFixedFlag(in->mChannelFlagA[ch]);
        b[206 + ch] = ToFixedFlag(in->mChannelFlagB[ch]);
    }
    StoreU32(b, 96, in->mG1);
    StoreU32(b, 100, in->mG2);
    StoreU32(b, 104, in->mG5);
    StoreU32(b, 108, in->mG6);
    // This flag takes a whole word at 112, unlike the other flags, which take one byte each.
    StoreU32(b, 112, ToFixedFlag(in->mG8));
    b[224] = ToFixedFlag(in->mG3);
    b[225] = ToFixedFlag(in->mG4);
    b[226] = ToFixedFlag(in->mG7);
}

void TranslateMixerModelDataFromFixed(const MixerModelDataFixed* in, MixerModelData* out) {
    if (!in || !out) return;
    const uint8_t* b = in->bytes;
    for (int i = 0; i < 6; ++i) out->mHeader[i] = LoadU32(b, 4 * i);
    for (int ch = 0; ch < 18; ++ch) {
        out->mChannelWord[ch] = LoadU32(b, 24 + 4 * ch);
        std::memcpy(&out->mChannelValue[ch], b + 116 + 4 * ch, 4);
        out->mChannelFlagA[ch] = FromFixedFlag(b[188 + ch]);
        out->mChannelFlagB[ch] = FromFixedFlag(b[206 + ch]);
    }
    out->mG1 = LoadU32(b, 96);
    out->mG2 = LoadU32(b, 100);
    out->mG5 = LoadU32(b, 104);
    out->mG6 = LoadU32(b, 108);
    out->mG8 = LoadU32(b, 112) != 0 ? 1 : 0;
    out->mG3 = FromFixedFlag(b[224]);
    out->mG4 = FromFixedFlag(b[225]);
    out->mG7 = FromFixedFlag(b[226]);
}

}  // extern "C"
