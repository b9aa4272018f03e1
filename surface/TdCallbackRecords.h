// The tagged event records the library hands to the callbacks: a block of 8-byte cells, the tag in
// cell 0 and each field in a cell of its own from byte 8 on (32-bit fields in the low four bytes,
// little-endian; strings and vectors as buffer bodies). The typed structures and their reading and
// writing in both directions.
#pragma once

#include "surface/TdDynBuffer.h"
#include "surface/TdTextUtils.h"
#include "surface/TdTypes.h"

#include <cstdint>
#include <vector>

namespace NTandel {

// Record tags.
enum : uint32_t {
    kTagNone = 0,
    kTagPointer = 4,
    kTagString = 7,
    kTagAttributeChange = 8,
    kTagAlgorithmicChange = 9,
    kTagControlEvent = 10,
    kTagGraphEvent = 11,
    kTagTrackball = 12,
    kTagWheel = 13,
    kTagEngageChild = 14,
    kTagPayload = 15,
    kTagSurfaceID = 16,
    kTagKnobMapSetChange = 17,
    kTagVisibility = 18,
};

// Layout versions: 1 copies each field's bytes as they lie in memory, 2 reads and writes explicit
// little-endian numbers (the same bytes on this machine). Any other version touches no field that
// depends on it.
enum : tCallbackWrapVersion { kWrapVersion1 = 1, kWrapVersion2 = 2 };

// Directions for strings: 0 borrows the other side's bodies (reading) or writes caller-supplied
// ones (writing); 1 takes the bodies over (reading) or hands new heap bodies over (writing).
enum TdWrapDirection : int { kBorrow = 0, kHandOver = 1 };

struct AttributeChangeData {
    uint32_t first = 0;    // +8
    uint32_t second = 0;   // +16
    uint64_t third = 0;    // +24 (version 1: the twelve bytes +24..+35 fill this and the next)
    uint32_t fourth = 0;   // +32
    uint32_t fifth = 0;    // +40
    tTdString sixth;       // +48
    uint32_t seventh = 0;  // +56
    tTdString eighth;      // +64
    uint32_t ninth = 0;    // +72
    uint32_t tenth = 0;    // +80
};

struct tAlgorithmicDataChange {
    uint32_t first = 0, second = 0, third = 0, fourth = 0;  // +8, +16, +24, +32
    tTdString text4, text8, textLong;                        // +40, +48, +56
    uint16_t index = 0;                                      // +64
    uint8_t flagA = 0;                                       // +72
    uint8_t flagB = 0;                                       // +73
    uint8_t flagC = 0;                                       // +80
    uint32_t last = 0;                                       // +88
};

struct ControlEventData {
    uint32_t first = 0, second = 0;  // +8, +16
};

struct tEngageChildStatus {
    uint32_t first = 0, second = 0;  // +8, +16
};

struct tPayloadData {
    uint32_t first = 0, second = 0;  // +8, +16
    uint64_t third = 0;              // +24
};

struct tSurfaceID {
    const char* first = nullptr;   // +8
    const char* second = nullptr;  // +16
};

struct tGraphEventData {
    uint32_t values[3] = {};  // +8, +16, +24
};

struct tTrackballChangeData {
    uint32_t values[6] = {};  // +8 .. +48
};

struct tWheelChangeData {
    uint32_t values[4] = {};  // +8 .. +32
};

struct KnobMapSetChange {
    tTdString first, second;  // +8, +16
    uint32_t values[7] = {};  // +24 .. +72
};

struct tVisibilityChangeData {
    uint64_t first = 0;  // a pointer value
    uint32_t second = 0, third = 0, fourth = 0;
    uint32_t flags[10] = {};
    uint32_t fifth = 0;
    uint64_t sixth = 0;
};

// Cell access. A null record reads as tag 0.
uint32_t RecordTag(const void* record);
uint64_t RecordCell(const void* record, size_t offset);

// Reading. Strings come from the bodies in the cells (a null body is empty), read within their
// sizes; kHandOver takes each body over (and frees it), kBorrow only looks at it.
void UnwrapCallbackData(const void* record, tTdString& out, TdWrapDirection direction);
void UnwrapCallbackData(const void* record, AttributeChangeData& out, tCallbackWrapVersion version,
                        TdWrapDirection direction);
void UnwrapCallbackData(const void* record, tAlgorithmicDataChange& out, tCallbackWrapVersion version,
                        TdWrapDirection direction);
void UnwrapCallbackData(const void* record, ControlEventData& out, tCallbackWrapVersion version);
void UnwrapCallbackData(const void* record, tEngageChildStatus& out, tCallbackWrapVersion version);
void UnwrapCallbackData(const void* record, tPayloadData& out, tCallbackWrapVersion version);
void UnwrapCallbackData(const void* record, tSurfaceID& out, tCallbackWrapVersion version);
void UnwrapCallbackData(const void* record, tGraphEventData& out, tCallbackWrapVersion version);
void UnwrapCallbackData(const void* record, tTrackballChangeData& out, tCallbackWrapVersion version);
void UnwrapCallbackData(const void* record, tWheelChangeData& out, tCallbackWrapVersion version);
void UnwrapCallbackData(const void* record, KnobMapSetChange& out, TdWrapDirection direction);
// The element count at +8, bounded by what each of the seven vectors holds.
void UnwrapCallbackData(const void* record, std::vector<tVisibilityChangeData>& out, TdWrapDirection direction);

// Writing into a record the other side laid out for the tag (the tag is written too). Strings go
// either in new heap bodies that the receiver takes over (kHandOver) or through the caller's
// TdDynStrings (kBorrow: `strings` must hold one per string field, in field order; they are
// assigned the texts and their bodies written).
void WrapCallbackData(void* record, const AttributeChangeData& in, tCallbackWrapVersion version,
                      TdWrapDirection direction, TdDynString* const* strings = nullptr);
void WrapCallbackData(void* record, const tAlgorithmicDataChange& in, tCallbackWrapVersion version,
                      TdWrapDirection direction, TdDynString* const* strings = nullptr);
void WrapCallbackData(void* record, const ControlEventData& in, tCallbackWrapVersion version);
void WrapCallbackData(void* record, const tEngageChildStatus& in, tCallbackWrapVersion version);
void WrapCallbackData(void* record, const tPayloadData& in, tCallbackWrapVersion version);
void WrapCallbackData(void* record, const tSurfaceID& in, tCallbackWrapVersion version);
void WrapCallbackData(void* record, const tGraphEventData& in, tCallbackWrapVersion version);
void WrapCallbackData(void* record, const tTrackballChangeData& in, tCallbackWrapVersion version);
void WrapCallbackData(void* record, const tWheelChangeData& in, tCallbackWrapVersion version);
void WrapCallbackData(void* record, const KnobMapSetChange& in, TdWrapDirection direction,
                      TdDynString* const* strings = nullptr);
// The seven caller-supplied vectors are resized to the element count and their bodies written:
// firsts (void*), seconds, thirds, fifths (int), sixths (void*), fourths, flags (ten bytes each).
struct TdVisibilityVectors {
    TdDynVector<void*> firsts;
    TdDynVector<unsigned> seconds;
    TdDynVector<unsigned> thirds;
    TdDynVector<int> fifths;
    TdDynVector<void*> sixths;
    TdDynVector<unsigned> fourths;
    TdDynVector<unsigned char> flags;
};
void WrapCallbackData(void* record, const std::vector<tVisibilityChangeData>& in, TdVisibilityVectors& vectors);

}  // namespace NTandel
