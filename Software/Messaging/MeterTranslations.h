// Meter and mixer records: the stream-meter record's size and readers, and the conversions of the two-channel meter data and the mixer model data to and from their fixed forms.
#pragma once

#include <cstdint>

#include "Software/Messaging/LinkExport.h"

// Two-channel meter data, in-memory form; flags are one-byte booleans.
struct BinorMeterData {
    uint32_t mWords1[2];
    uint32_t mWords2[2];
    uint32_t mWords3[2];
    uint8_t mFlags1[2];
    uint8_t mFlags2[2];
    uint8_t mFlags3[2];
};

// Two-channel meter data, fixed form: three word pairs at 0, 8, 16, three flag pairs at 24, 26, 28.
struct BinorMeterDataFixed {
    uint8_t bytes[30];
};

// Mixer model data, in-memory form (the value of 'OVG1' between a client and its model).
struct MixerModelData {
    uint32_t mHeader[6];
    uint32_t mChannelWord[18];
    uint8_t mChannelFlagA[18];
    uint8_t mChannelFlagB[18];
    float mChannelValue[18];
    uint32_t mG1;
    uint32_t mG2;
    uint8_t mG3;
    uint8_t mG4;
    uint32_t mG5;
    uint32_t mG6;
    uint8_t mG7;
    uint8_t mG8;
};

// Mixer model data, fixed form (228 bytes): header 0, channel words 24, G1 96, G2 100, G5 104,
// G6 108, G8 as a word 112, channel values 116, flags A 188, flags B 206, G3 224, G4 225, G7 226.
struct MixerModelDataFixed {
    uint8_t bytes[228];
};

// Pure functions over caller-owned memory; any thread.
extern "C" {
// Bytes of a stream-meter record for n channels: count, n levels, (n div 32) + 1 over-flag words.
// 0 for a negative count or one whose size would not fit an int.
ZARN_LINK_EXPORT int bREvantStreamMeterUtilSizeForChannels(int channels);
// The channel's level; 0.0 for a null record or a channel not below the record's count.
ZARN_LINK_EXPORT float bREvantStreamMeterUtilLevelForCh(const void* record, uint32_t channel);
// The channel's over flag; false for a null record or a channel not below the record's count.
ZARN_LINK_EXPORT bool bREvantStreamMeterUtilOverForCh(const void* record, int channel);

ZARN_LINK_EXPORT void TranslateBinorMeterDataToFixed(const BinorMeterData* in, BinorMeterDataFixed* out);
ZARN_LINK_EXPORT void TranslateBinorMeterDataFromFixed(const BinorMeterDataFixed* in, BinorMeterData* out);
ZARN_LINK_EXPORT void TranslateMixerModelDatatoFixed(const MixerModelData* in, MixerModelDataFixed* out);
ZARN_LINK_EXPORT void TranslateMixerModelDataFromFixed(const MixerModelDataFixed* in, MixerModelData* out);
}
