// Shared C utilities carried by the daemon and the applications alike: the channel descriptor
// word of mixer channels, the meter data block, the property-list value wrapper and the pan law.
// No state, no logging.
#pragma once

#include <stdint.h>

#include "platform/cf/CF.h"

#ifdef __cplusplus
// A status the caller must look at (C has no such mark).
#define BREVANT_NODISCARD [[nodiscard]]
extern "C" {
#else
#define BREVANT_NODISCARD
#endif

// Mixer index, bits 16-19 of the word (0-15).
unsigned brevantSharedUtilitiesGetMixerIndex(int word);
// Keeps the low 16 bits of the word; a null pointer changes nothing.
void brevantSharedUtilitiesClearMixerIndexBitMask(uint32_t* word);
// ORs the mixer index (low four bits) into bits 16-19 without clearing them first; a null
// pointer changes nothing.
void brevantSharedUtilitiesSetMixerIndex(unsigned mixerIndex, uint32_t* word);
// True when bit 13 (master fader) is set.
bool brevantSharedUtilitiesIsMasterFaderChannel(int word);

// Channel index, bits 0-7.
unsigned brevantSharedUtilitiesGetMixerChannelIndex(int word);
// Descriptor, word AND 0xF000 (0x1000 software return, 0x2000 master fader), not shifted.
unsigned brevantSharedUtilitiesGetChannelDescriptor(int word);
// Clears bits 12-15; a null pointer changes nothing.
void brevantSharedUtilitiesClearChannelDescriptor(uint32_t* word);
// Sets or clears `mask`; true exactly when the word changed. Null: false, nothing changed.
bool brevantSharedUtilitiesSetBitMask(uint32_t* word, uint32_t mask, bool on);

// ---- meter data block: {u32 count n, n f32 values, ceil(n/32) u32 over words}, host order ----
struct brevantMeterData {
    uint32_t count;
    float* values;
    uint32_t* overs;
};
// Largest meter count a block may carry (a unit's whole bank is far below it): a count read from a
// peer never makes a huge allocation.
enum { kBrevantMeterDataMaxCount = 4096 };
uint32_t brevantSharedUtilitiesGetMeterSize(uint32_t count);
// Allocates the block with malloc (caller frees). False on a null argument or failed allocation.
BREVANT_NODISCARD bool serializeMeterData(const struct brevantMeterData* record, void** block, uint32_t* size);
// Fills the record from the block; arrays that are null are allocated with malloc (caller frees).
// Arrays already in the record are taken to hold the record's count of meters. False, with the
// record untouched, for a null argument, a length of 0, a block shorter than its count needs, a
// count above kBrevantMeterDataMaxCount, or more meters than the record's own arrays hold. A count
// of 0 leaves the record untouched and answers true.
BREVANT_NODISCARD bool deserializeMeterData(const void* block, int32_t length, struct brevantMeterData* record);

// ---- property-list value wrapper: a dictionary of one entry "PropertyData" ----------------------
// The reads answer true whenever their pointers are given; the out value is touched only when the
// entry is present with the right type.
BREVANT_NODISCARD bool writeStringToCFPropertyList(CFMutableDictionaryRef* dict, CFStringRef string);
BREVANT_NODISCARD bool writeDataToCFPropertyList(CFMutableDictionaryRef* dict, const UInt8* bytes, uint32_t length);
BREVANT_NODISCARD bool readStringFromCFPropertyList(CFDictionaryRef dict, CFStringRef* string);
// Copies every byte of the entry: the caller's buffer must hold it (size it with
// copyDataFromCFPropertyList, or use the bounded form below).
BREVANT_NODISCARD bool readDataFromCFPropertyList(CFDictionaryRef dict, UInt8* buffer, uint32_t* length);
// As above, but false (nothing copied) when the entry is longer than `capacity`.
BREVANT_NODISCARD bool readDataFromCFPropertyListBounded(CFDictionaryRef dict, UInt8* buffer, uint32_t capacity,
                                                         uint32_t* length);
BREVANT_NODISCARD bool copyDataFromCFPropertyList(CFDictionaryRef dict, CFDataRef* data);

// ---- pan law ----------------------------------------------------------------------------------
// Left-channel gain in dB for a pan position from -64 (left) to +64 (right): the gain of the first
// table row whose position is >= pan; 0.0 past the end (also for NaN).
double brevantSharedUtilitiesPanToLeftGain(double pan);

#ifdef __cplusplus
}
#endif
