// Shared C utilities: descriptor words, meter blocks, value wrappers, pan law.
#include "Software/Shared/brevantSharedUtilities.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/base/FreeDeleter.h"

namespace {

// Implements small stateless helpers with C linkage: bit fields in a channel word, a flat memory
// block for meters, a one-entry dictionary that wraps a string or bytes, and a table lookup for
// pan. The meter writer and reader share one layout, count then values then over words, and one
// rule for how many words a count needs. The dictionary writers and readers meet at a single key,
// and the readers check the stored type before use, so a value of another type reads as absent.
constexpr const char* kPropertyDataKey = "PropertyData";

struct PanRow {
    double pan;
    double gain;
};
// Rows must stay in ascending pan order, because the lookup stops at the first one that reaches
// the wanted position.
constexpr PanRow kPanLaw[] = {
    {-64, 0.0},   {-60, -0.1},  {-56, -0.1},  {-52, -0.2},  {-48, -0.3},  {-44, -0.4},  {-42, -0.5},
    {-40, -0.6},  {-38, -0.6},  {-36, -0.7},  {-34, -0.8},  {-32, -0.9},  {-30, -1.0},  {-28, -1.1},
    {-26, -1.2},  {-24, -1.4},  {-22, -1.4},  {-20, -1.5},  {-18, -1.6},  {-16, -1.7},  {-14, -1.9},
    {-12, -2.0},  {-10, -2.2},  {-8, -2.3},   {-6, -2.5},   {-4, -2.7},   {-3, -2.8},   {-2, -2.9},
    {0, -3.0},    {1, -3.1},    {2, -3.2},    {4, -3.5},    {6, -3.7},    {8, -3.9},    {12, -4.0},
    {16, -5.0},   {20, -5.6},   {24, -6.3},   {26, -6.7},   {28, -7.1},   {30, -7.5},   {32, -8.0},
    {34, -8.5},   {36, -9.1},   {40, -10.0},  {42, -11.0},  {44, -11.0},  {46, -12.0},  {48, -13.0},
    {50, -14.0},  {52, -16.0},  {53, -17.0},  {54, -18.0},  {55, -19.0},  {56, -20.0},  {57, -21.0},
    {58, -22.0},  {59, -24.0},  {60, -27.0},  {61, -30.0},  {63, -36.0},  {64, -200.0},
};
static_assert(sizeof(kPanLaw) / sizeof(kPanLaw[0]) == 62);

// One bit per meter, rounded up to whole 32-bit words; 0.03125 is 1/32. A count of 32 needs 1
// word, 33 gives 1.03125 and needs 2, and 0 needs none.
uint32_t overWords(uint32_t count) { return static_cast<uint32_t>(std::ceil(float(count) * 0.03125f)); }

// The result is borrowed from the dictionary: callers must not release it, and must copy it if it
// is to outlive the dictionary.
CFTypeRef propertyData(CFDictionaryRef dict) {
    zarn::CFRef<CFStringRef> key(CFStringCreateWithCString(nullptr, kPropertyDataKey, kCFStringEncodingUTF8));
    return CFDictionaryGetValue(dict, key.get());
}

CFDataRef propertyDataObject(CFDictionaryRef dict) {
    CFTypeRef v = propertyData(dict);
    return (v && CFGetTypeID(v) == CFDataGetTypeID()) ? static_cast<CFDataRef>(v) : nullptr;
}

}  // namespace

extern "C" {

unsigned brevantSharedUtilitiesGetMixerIndex(int word) {
    return (static_cast<uint32_t>(word) & 0xF0000u) >> 16;
}

void brevantSharedUtilitiesClearMixerIndexBitMask(uint32_t* word) {
    if (word) *word &= 0xFFFFu;
}

// An index above 15 loses its high bits: 17 becomes 1. Because old bits stay, setting 2 over 1
// gives 3, so clear the field first to replace an index.
void brevantSharedUtilitiesSetMixerIndex(unsigned mixerIndex, uint32_t* word) {
    if (word) *word |= (static_cast<uint32_t>(mixerIndex) << 16) & 0xF0000u;
}

bool brevantSharedUtilitiesIsMasterFaderChannel(int word) {
    return (static_cast<uint32_t>(word) & 0x2000u) != 0;
}

unsigned brevantSharedUtilitiesGetMixerChannelIndex(int word) { return uint32_t(word) & 0xFFu; }
unsigned brevantSharedUtilitiesGetChannelDescriptor(int word) { return uint32_t(word) & 0xF000u; }
void brevantSharedUtilitiesClearChannelDescriptor(uint32_t* word) {
    if (word) *word &= ~0xF000u;
}
bool brevantSharedUtilitiesSetBitMask(uint32_t* word, uint32_t mask, bool on) {
    if (!word) return false;
    const uint32_t before = *word;
    *word = on ? (before | mask) : (before & ~mask);
    return *word != before;
}

uint32_t brevantSharedUtilitiesGetMeterSize(uint32_t count) {
    return 4u + 4u * count + 4u * overWords(count);
}

bool serializeMeterData(const brevantMeterData* record, void** block, uint32_t* size) {
    if (!record || !block || !size) return false;
    // Summed in 64 bits, so a size that does not fit the 32-bit result is refused below instead of
    // wrapping to a small allocation.
    const uint64_t total = 4ull + 4ull * record->count + 4ull * overWords(record->count);
    if (total > UINT32_MAX) return false;
    if (record->count != 0 && (!record->values || !record->overs)) return false;
    auto* out = static_cast<uint8_t*>(std::malloc(total));
    if (!out) return false;
    std::memcpy(out, &record->count, 4);
    if (record->count != 0) {
        std::memcpy(out + 4, record->values, 4ull * record->count);
        std::memcpy(out + 4 + 4ull * record->count, record->overs, 4ull * overWords(record->count));
    }
    *block = out;
    *size = static_cast<uint32_t>(total);
    return true;
}

bool deserializeMeterData(const void* block, int32_t length, brevantMeterData* record) {
    if (!block || !record || length <= 0) return false;
    if (length < 4) return false;
    uint32_t n = 0;
    std::memcpy(&n, block, 4);
    if (n == 0) return true;
    // Checked before any size is worked out or memory allocated from the count.
    if (n > kBrevantMeterDataMaxCount) return false;
    const uint64_t need = 4ull + 4ull * n + 4ull * overWords(n);
    if (need > uint64_t(length)) return false;
    // Arrays the caller already gave were sized for the record's count: a larger block would overrun them.
    if ((record->values || record->overs) && n > record->count) return false;
    const auto* in = static_cast<const uint8_t*>(block);
    // Arrays made here are the caller's only once the record is filled.
    MallocPtr<float> newValues(record->values ? nullptr : static_cast<float*>(std::malloc(4ull * n)));
    MallocPtr<uint32_t> newOvers(record->overs ? nullptr : static_cast<uint32_t*>(std::malloc(4ull * overWords(n))));
    float* values = record->values ? record->values : newValues.get();
    uint32_t* overs = record->overs ? record->overs : newOvers.get();
    if (!values || !overs) return false;
    std::memcpy(values, in + 4, 4ull * n);
    std::memcpy(overs, in + 4 + 4ull * n, 4ull * overWords(n));
    // Nothing in the record changes before this point, so each refusal above leaves it as it was.
    // The count also acts as the capacity of the caller's arrays next time: after refilling arrays
    // of 8 with 2 meters, a block of 3 is refused.
    record->count = n;
    record->values = values;
    record->overs = overs;
    (void)newValues.release();
    (void)newOvers.release();
    return true;
}

bool writeStringToCFPropertyList(CFMutableDictionaryRef* dict, CFStringRef string) {
    if (!dict || !string) return false;
    // The caller owns the new dictionary. Whatever *dict held before is overwritten without a
    // release, so pass a pointer that owns nothing.
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    zarn::CFRef<CFStringRef> key(CFStringCreateWithCString(nullptr, kPropertyDataKey, kCFStringEncodingUTF8));
    CFDictionarySetValue(d, key.get(), string);
    *dict = d;
    return true;
}

bool writeDataToCFPropertyList(CFMutableDictionaryRef* dict, const UInt8* bytes, uint32_t length) {
    if (!dict) return false;
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    zarn::CFRef<CFDataRef> data(CFDataCreate(nullptr, bytes, CFIndex(length)));
    // If no data object could be made, the caller still gets a dictionary, an empty one, and the
    // answer is true; reading it back finds no entry.
    if (data) {
        zarn::CFRef<CFStringRef> key(CFStringCreateWithCString(nullptr, kPropertyDataKey, kCFStringEncodingUTF8));
        CFDictionarySetValue(d, key.get(), data.get());
    }
    *dict = d;
    return true;
}

bool readStringFromCFPropertyList(CFDictionaryRef dict, CFStringRef* string) {
    if (!dict || !string) return false;
    CFTypeRef v = propertyData(dict);
    if (v && CFGetTypeID(v) == CFStringGetTypeID()) *string = CFStringCreateCopy(nullptr, static_cast<CFStringRef>(v));
    return true;
}

bool readDataFromCFPropertyList(CFDictionaryRef dict, UInt8* buffer, uint32_t* length) {
    if (!dict || !buffer || !length) return false;
    // Absent or mistyped data also ends in true with the length untouched, so set the length to 0
    // beforehand to tell the cases apart.
    if (CFDataRef data = propertyDataObject(dict)) {
        const CFIndex n = CFDataGetLength(data);
        *length = uint32_t(n);
        if (n > 0) std::memcpy(buffer, CFDataGetBytePtr(data), size_t(n));
    }
    return true;
}

bool readDataFromCFPropertyListBounded(CFDictionaryRef dict, UInt8* buffer, uint32_t capacity, uint32_t* length) {
    if (!dict || !buffer || !length) return false;
    if (CFDataRef data = propertyDataObject(dict)) {
        const CFIndex n = CFDataGetLength(data);
        // Compared before the length is stored, so a refusal leaves both outputs as they were.
        if (uint64_t(n) > capacity) return false;
        *length = uint32_t(n);
        if (n > 0) std::memcpy(buffer, CFDataGetBytePtr(data), size_t(n));
    }
    return true;
}

bool copyDataFromCFPropertyList(CFDictionaryRef dict, CFDataRef* data) {
    if (!dict || !data) return false;
    if (CFDataRef d = propertyDataObject(dict)) *data = CFDataCreateCopy(nullptr, d);
    return true;
}

double brevantSharedUtilitiesPanToLeftGain(double pan) {
    // There is no interpolation: 62 takes the row at 63, -36 dB, and -100 takes the first row, 0
    // dB. NaN compares false with each row and falls through.
    for (const PanRow& row : kPanLaw)
        if (row.pan >= pan) return row.gain;
    return 0.0;
}

}  // extern "C"
