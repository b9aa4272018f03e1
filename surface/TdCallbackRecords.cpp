// TdCallbackRecords.h.
#include "surface/TdCallbackRecords.h"

#include <algorithm>
#include <cstring>

namespace NTandel {
namespace {

// Converts the library's tagged event records to typed structures and back. A reader moves each
// cell through readField or readString into a member; a writer stamps the tag first and then fills
// the same offsets through writeField and writeString. The version decides how a number's bytes
// are moved, and the direction decides who owns the string and vector bodies whose addresses lie
// in the cells. The readers do not look at the tag, so the caller has to pick the overload, for
// which RecordTag serves. A reader and its writer must agree on offsets and widths, because
// nothing checks one against the other.
const uint8_t* at(const void* record, size_t offset) { return static_cast<const uint8_t*>(record) + offset; }
uint8_t* at(void* record, size_t offset) { return static_cast<uint8_t*>(record) + offset; }

// Builds the number from the lowest byte up, so the host's byte order plays no part: bytes 34 12
// give 0x34 | 0x1200 = 0x1234. Each byte is widened before the shift, since shifting an int by 32
// or more is undefined; for the same reason bytes may be at most 8.
uint64_t le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// The inverse of le. Just the given number of bytes is touched: 0x1234 over 4 bytes writes 34 12
// 00 00, and the upper half of an 8-byte cell keeps what it held.
void putLe(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One numeric field of `bytes` bytes at `offset`, read by the version's rule; false (field left
// as it is) for an unknown version.
template <typename T>
void readField(const void* record, size_t offset, T& field, tCallbackWrapVersion version) {
    // memcpy needs no alignment of the record for T, and the member's type sets the width, so
    // changing a member's type changes which bytes are read.
    if (version == kWrapVersion1)
        std::memcpy(&field, at(record, offset), sizeof(T));
    else if (version == kWrapVersion2)
        field = T(le(at(record, offset), int(sizeof(T))));
}

// The width comes from the type of the value passed in, which makes the member types part of the
// record layout.
template <typename T>
void writeField(void* record, size_t offset, T field, tCallbackWrapVersion version) {
    if (version == kWrapVersion1)
        std::memcpy(at(record, offset), &field, sizeof(T));
    else if (version == kWrapVersion2)
        putLe(at(record, offset), uint64_t(field), int(sizeof(T)));
}

// The string helpers ask this before touching a body. Without it an unknown version would empty
// the output on reading, and on writing would create a heap body that no cell points to.
bool knownVersion(tCallbackWrapVersion v) { return v == kWrapVersion1 || v == kWrapVersion2; }

// Takes the cell as the address of a body; zero gives an empty text. With kHandOver the body is
// freed by this read, so the same cell must not be read a second time.
tTdString readBody(uint64_t cell, TdWrapDirection direction) {
    auto* body = reinterpret_cast<TdBufferBody*>(uintptr_t(cell));
    if (!body) return {};
    return TdDynString(body, direction == kHandOver).Text();
}

void readString(const void* record, size_t offset, tTdString& out, tCallbackWrapVersion version,
                TdWrapDirection direction) {
    if (!knownVersion(version)) return;
    uint64_t cell = 0;
    readField(record, offset, cell, version);
    out = readBody(cell, direction);
}

// Writes `text` into the cell as a body: a new heap body handed over, or the caller's string.
void writeString(void* record, size_t offset, const tTdString& text, tCallbackWrapVersion version,
                 TdWrapDirection direction, TdDynString* supplied) {
    if (!knownVersion(version)) return;
    TdBufferBody* body = nullptr;
    if (direction == kHandOver) {
        // The TdDynString is a temporary that ends with this statement, while the body's address
        // goes on into the cell for the receiver to take over.
        body = TdDynString(text, true).Body();
    } else if (supplied) {
        *supplied = text;
        // Fetched after the assignment, so the cell gets the body that holds the new text. The
        // caller must keep that string alive and unchanged while the record is in use.
        body = supplied->Body();
    } else {
        // A borrowed write with no string supplied leaves the cell as it was; it does not set it
        // to zero.
        return;
    }
    writeField(record, offset, uint64_t(reinterpret_cast<uintptr_t>(body)), version);
}

// The tag does not depend on the version, so a record written with an unknown version still gets
// its tag. The upper four bytes of cell 0 stay untouched.
void writeTag(void* record, uint32_t tag) { putLe(at(record, 0), tag, 4); }

// N 32-bit fields in consecutive cells from `first`.
template <size_t N>
void readValues(const void* record, uint32_t (&values)[N], tCallbackWrapVersion version, size_t first = 8) {
    // Values are four bytes wide but eight apart: seven values from 24 lie at 24, 32 and so on up
    // to 72.
    for (size_t i = 0; i < N; ++i) readField(record, first + 8 * i, values[i], version);
}

// N is taken from the member array, so enlarging that array makes the writer reach further into
// the record. Six values from 8 end at byte 52.
template <size_t N>
void writeValues(void* record, const uint32_t (&values)[N], tCallbackWrapVersion version, size_t first = 8) {
    for (size_t i = 0; i < N; ++i) writeField(record, first + 8 * i, values[i], version);
}

}  // namespace

uint32_t RecordTag(const void* record) { return record ? uint32_t(le(at(record, 0), 4)) : kTagNone; }

// Returns all eight bytes, so a caller after a 32-bit field must cut the result down, as the
// visibility reader does with its count.
uint64_t RecordCell(const void* record, size_t offset) { return record ? le(at(record, offset), 8) : 0; }

// Goes through RecordCell, so a null record yields an empty text.
void UnwrapCallbackData(const void* record, tTdString& out, TdWrapDirection direction) {
    out = readBody(RecordCell(record, 8), direction);
}

// The record must not be null: readField, unlike RecordCell, does not test for it.
void UnwrapCallbackData(const void* r, AttributeChangeData& out, tCallbackWrapVersion v, TdWrapDirection d) {
    readField(r, 8, out.first, v);
    readField(r, 16, out.second, v);
    readField(r, 24, out.third, v);  // with the next: bytes +24..+35
    readField(r, 32, out.fourth, v);
    readField(r, 40, out.fifth, v);
    readString(r, 48, out.sixth, v, d);
    readField(r, 56, out.seventh, v);
    readString(r, 64, out.eighth, v, d);
    readField(r, 72, out.ninth, v);
    readField(r, 80, out.tenth, v);
}

void UnwrapCallbackData(const void* r, tAlgorithmicDataChange& out, tCallbackWrapVersion v, TdWrapDirection d) {
    readField(r, 8, out.first, v);
    readField(r, 16, out.second, v);
    readField(r, 24, out.third, v);
    readField(r, 32, out.fourth, v);
    readString(r, 40, out.text4, v, d);
    readString(r, 48, out.text8, v, d);
    readString(r, 56, out.textLong, v, d);
    readField(r, 64, out.index, v);
    readField(r, 72, out.flagA, v);
    // flagB shares the cell at 72 with flagA. Both are read as single bytes; a 16-bit read at 72
    // with both set to 1 would give 257.
    readField(r, 73, out.flagB, v);
    readField(r, 80, out.flagC, v);
    readField(r, 88, out.last, v);
}

void UnwrapCallbackData(const void* r, ControlEventData& out, tCallbackWrapVersion v) {
    readField(r, 8, out.first, v);
    readField(r, 16, out.second, v);
}

void UnwrapCallbackData(const void* r, tEngageChildStatus& out, tCallbackWrapVersion v) {
    readField(r, 8, out.first, v);
    readField(r, 16, out.second, v);
}

void UnwrapCallbackData(const void* r, tPayloadData& out, tCallbackWrapVersion v) {
    readField(r, 8, out.first, v);
    readField(r, 16, out.second, v);
    readField(r, 24, out.third, v);
}

void UnwrapCallbackData(const void* r, tSurfaceID& out, tCallbackWrapVersion v) {
    // Without this return an unknown version would overwrite both pointers with null. The pointers
    // are taken as they lie and no text is copied, so they are good only as long as the strings
    // they point to.
    if (!knownVersion(v)) return;
    uint64_t a = 0, b = 0;
    readField(r, 8, a, v);
    readField(r, 16, b, v);
    out.first = reinterpret_cast<const char*>(uintptr_t(a));
    out.second = reinterpret_cast<const char*>(uintptr_t(b));
}

void UnwrapCallbackData(const void* r, tGraphEventData& out, tCallbackWrapVersion v) { readValues(r, out.values, v); }

void UnwrapCallbackData(const void* r, tTrackballChangeData& out, tCallbackWrapVersion v) {
    readValues(r, out.values, v);
}

void UnwrapCallbackData(const void* r, tWheelChangeData& out, tCallbackWrapVersion v) { readValues(r, out.values, v); }

// Takes no version and reads by version 1 throughout. The numbers start at 24, after the two
// string cells.
void UnwrapCallbackData(const void* r, KnobMapSetChange& out, TdWrapDirection d) {
    readString(r, 8, out.first, kWrapVersion1, d);
    readString(r, 16, out.second, kWrapVersion1, d);
    readValues(r, out.values, kWrapVersion1, 24);
}

// Turns seven parallel vectors into one list of elements. All seven bodies are wrapped before the
// count is looked at, so with kHandOver each is taken over even when no element results.
void UnwrapCallbackData(const void* r, std::vector<tVisibilityChangeData>& out, TdWrapDirection d) {
    const auto vec = [&](size_t offset) { return reinterpret_cast<TdBufferBody*>(uintptr_t(RecordCell(r, offset))); };
    const TdDynVector<void*> firsts(vec(16), d == kHandOver);
    const TdDynVector<unsigned> seconds(vec(24), d == kHandOver);
    const TdDynVector<unsigned> thirds(vec(32), d == kHandOver);
    const TdDynVector<int> fifths(vec(40), d == kHandOver);
    const TdDynVector<void*> sixths(vec(48), d == kHandOver);
    const TdDynVector<unsigned> fourths(vec(56), d == kHandOver);
    const TdDynVector<unsigned char> flags(vec(64), d == kHandOver);
    // Never more elements than every vector holds.
    uint64_t count = uint32_t(RecordCell(r, 8));
    // The flags vector holds ten bytes per element, and the division drops an incomplete group: a
    // count of 5 with 35 flag bytes gives min(5, 3) = 3 elements.
    for (uint64_t n : {uint64_t(firsts.Count()), uint64_t(seconds.Count()), uint64_t(thirds.Count()),
                       uint64_t(fifths.Count()), uint64_t(sixths.Count()), uint64_t(fourths.Count()),
                       uint64_t(flags.Count() / 10)})
        count = std::min(count, n);
    out.assign(size_t(count), tVisibilityChangeData{});
    for (uint32_t i = 0; i < count; ++i) {
        tVisibilityChangeData& e = out[i];
        e.first = uint64_t(reinterpret_cast<uintptr_t>(firsts.At(i)));
        e.second = seconds.At(i);
        e.third = thirds.At(i);
        e.fifth = uint32_t(fifths.At(i));
        e.sixth = uint64_t(reinterpret_cast<uintptr_t>(sixths.At(i)));
        e.fourth = fourths.At(i);
        // Element 2 takes bytes 20 to 29. The index is widened to 64 bits first so that the
        // product cannot wrap.
        for (uint32_t k = 0; k < 10; ++k) e.flags[k] = flags.At(uint64_t(i) * 10 + k);
    }
}

void WrapCallbackData(void* r, const AttributeChangeData& in, tCallbackWrapVersion v, TdWrapDirection d,
                      TdDynString* const* strings) {
    writeTag(r, kTagAttributeChange);
    writeField(r, 8, in.first, v);
    writeField(r, 16, in.second, v);
    writeField(r, 24, in.third, v);
    writeField(r, 32, in.fourth, v);
    writeField(r, 40, in.fifth, v);
    // Entry 0 of strings serves sixth and entry 1 serves eighth; a null array is accepted and
    // leaves both cells alone when borrowing.
    writeString(r, 48, in.sixth, v, d, strings ? strings[0] : nullptr);
    writeField(r, 56, in.seventh, v);
    writeString(r, 64, in.eighth, v, d, strings ? strings[1] : nullptr);
    writeField(r, 72, in.ninth, v);
    writeField(r, 80, in.tenth, v);
}

void WrapCallbackData(void* r, const tAlgorithmicDataChange& in, tCallbackWrapVersion v, TdWrapDirection d,
                      TdDynString* const* strings) {
    writeTag(r, kTagAlgorithmicChange);
    writeField(r, 8, in.first, v);
    writeField(r, 16, in.second, v);
    writeField(r, 24, in.third, v);
    writeField(r, 32, in.fourth, v);
    writeString(r, 40, in.text4, v, d, strings ? strings[0] : nullptr);
    writeString(r, 48, in.text8, v, d, strings ? strings[1] : nullptr);
    writeString(r, 56, in.textLong, v, d, strings ? strings[2] : nullptr);
    writeField(r, 64, in.index, v);
    writeField(r, 72, in.flagA, v);
    writeField(r, 73, in.flagB, v);
    writeField(r, 80, in.flagC, v);
    writeField(r, 88, in.last, v);
}

void WrapCallbackData(void* r, const ControlEventData& in, tCallbackWrapVersion v) {
    writeTag(r, kTagControlEvent);
    writeField(r, 8, in.first, v);
    writeField(r, 16, in.second, v);
}

// Uses the same cells as the control event, so the tag alone tells the two records apart.
void WrapCallbackData(void* r, const tEngageChildStatus& in, tCallbackWrapVersion v) {
    writeTag(r, kTagEngageChild);
    writeField(r, 8, in.first, v);
    writeField(r, 16, in.second, v);
}

void WrapCallbackData(void* r, const tPayloadData& in, tCallbackWrapVersion v) {
    writeTag(r, kTagPayload);
    writeField(r, 8, in.first, v);
    writeField(r, 16, in.second, v);
    writeField(r, 24, in.third, v);
}

// Stores the two addresses, not the texts, so the strings must outlive the receiver's use of the
// record.
void WrapCallbackData(void* r, const tSurfaceID& in, tCallbackWrapVersion v) {
    writeTag(r, kTagSurfaceID);
    writeField(r, 8, uint64_t(reinterpret_cast<uintptr_t>(in.first)), v);
    writeField(r, 16, uint64_t(reinterpret_cast<uintptr_t>(in.second)), v);
}

void WrapCallbackData(void* r, const tGraphEventData& in, tCallbackWrapVersion v) {
    writeTag(r, kTagGraphEvent);
    writeValues(r, in.values, v);
}

void WrapCallbackData(void* r, const tTrackballChangeData& in, tCallbackWrapVersion v) {
    writeTag(r, kTagTrackball);
    writeValues(r, in.values, v);
}

void WrapCallbackData(void* r, const tWheelChangeData& in, tCallbackWrapVersion v) {
    writeTag(r, kTagWheel);
    writeValues(r, in.values, v);
}

void WrapCallbackData(void* r, const KnobMapSetChange& in, TdWrapDirection d, TdDynString* const* strings) {
    writeTag(r, kTagKnobMapSetChange);
    writeString(r, 8, in.first, kWrapVersion1, d, strings ? strings[0] : nullptr);
    writeString(r, 16, in.second, kWrapVersion1, d, strings ? strings[1] : nullptr);
    writeValues(r, in.values, kWrapVersion1, 24);
}

void WrapCallbackData(void* r, const std::vector<tVisibilityChangeData>& in, TdVisibilityVectors& vectors) {
    // The cap keeps n * 10 within 32 bits: at most 429496729 elements need 4294967290 flag bytes.
    // Elements beyond it are left out.
    const uint32_t n = uint32_t(std::min<size_t>(in.size(), UINT32_MAX / 10));
    writeTag(r, kTagVisibility);
    putLe(at(r, 8), n, 4);
    vectors.firsts.Resize(n);
    vectors.seconds.Resize(n);
    vectors.thirds.Resize(n);
    vectors.fifths.Resize(n);
    vectors.sixths.Resize(n);
    vectors.fourths.Resize(n);
    vectors.flags.Resize(n * 10);
    // Each Resize is judged by the resulting Count. If the flags vector did not reach its size, no
    // element is written at all; another vector that fell short is skipped on its own.
    for (uint32_t i = 0; i < n && vectors.flags.Count() == n * 10; ++i) {
        const tVisibilityChangeData& e = in[i];
        if (vectors.firsts.Count() == n) vectors.firsts.Elements()[i] = reinterpret_cast<void*>(uintptr_t(e.first));
        if (vectors.seconds.Count() == n) vectors.seconds.Elements()[i] = e.second;
        if (vectors.thirds.Count() == n) vectors.thirds.Elements()[i] = e.third;
        if (vectors.fifths.Count() == n) vectors.fifths.Elements()[i] = int(e.fifth);
        if (vectors.sixths.Count() == n) vectors.sixths.Elements()[i] = reinterpret_cast<void*>(uintptr_t(e.sixth));
        if (vectors.fourths.Count() == n) vectors.fourths.Elements()[i] = e.fourth;
        for (int k = 0; k < 10; ++k) vectors.flags.Elements()[i * 10 + k] = uint8_t(e.flags[k]);
    }
    // Offsets and bodies pair up by position and must match the reader, where fourths sits at 56,
    // after fifths and sixths. The bodies are fetched after the resizing, so the cells get the
    // final addresses, which are good only while the caller keeps the vectors.
    const size_t cells[7] = {16, 24, 32, 40, 48, 56, 64};
    TdBufferBody* bodies[7] = {vectors.firsts.Body(), vectors.seconds.Body(), vectors.thirds.Body(),
                               vectors.fifths.Body(), vectors.sixths.Body(), vectors.fourths.Body(),
                               vectors.flags.Body()};
    for (int k = 0; k < 7; ++k) putLe(at(r, cells[k]), uint64_t(reinterpret_cast<uintptr_t>(bodies[k])), 8);
}

}  // namespace NTandel
