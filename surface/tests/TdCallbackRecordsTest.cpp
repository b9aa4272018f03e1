// Callback records: every tag's fields read from their cells in both layout versions, the write
// direction and its string hand-over, and the bounds of the visibility lists.
#include "surface/TdCallbackRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace NTandel {
namespace {

// Strings handed across in these tests are counted, so a test sees who freed what.
struct Count {
    // Running number of blocks handed out and not yet released. It is not reset between tests, so
    // a test saves the value at its start and compares against that.
    static inline int live = 0;
    // A size of zero still gets one byte, because malloc(0) may return null. A null would be
    // counted here but skipped by release, and the count would stay one too high.
    static void* allocate(size_t n) { return ++live, std::malloc(n ? n : 1); }
    // Growing or shrinking leaves the count alone, since one block replaces another. Only the two
    // edge cases change it: a null pointer allocates, and a size of zero releases and returns
    // null.
    static void* reallocate(void* p, size_t n) {
        if (!p) return allocate(n);
        if (!n) return release(p), nullptr;
        return std::realloc(p, n);
    }
    static void release(void* p) {
        if (p) --live, std::free(p);
    }
};

// A record of `cells` cells after the tag, as the library lays it out.
class Record {
public:
    // The tag takes the first 4 bytes of an 8-byte slot, so cells start at offset 8. With 10 cells
    // the record is 88 bytes long and its last cell sits at offset 80.
    Record(uint32_t tag, size_t cells) : m_bytes(8 + 8 * cells, 0) { std::memcpy(m_bytes.data(), &tag, 4); }
    // Frees only the bodies made by text() and vector(), even if their cells were overwritten
    // since. The data goes first because its pointer is stored in the body. A body placed with
    // set() stays the caller's to free.
    ~Record() {
        for (TdBufferBody* b : m_bodies) {
            Count::release(b->data);
            Count::release(b);
        }
    }
    void* get() { return m_bytes.data(); }
    // Offsets count bytes from the start of the record, tag included, and are not checked. The
    // whole value must fit, so the highest offset allowed here is the record's size minus 8.
    void set(size_t offset, uint64_t v) { std::memcpy(&m_bytes[offset], &v, 8); }
    void set32(size_t offset, uint32_t v) { std::memcpy(&m_bytes[offset], &v, 4); }
    void setByte(size_t offset, uint8_t v) { m_bytes[offset] = v; }
    uint64_t cell(size_t offset) const {
        uint64_t v;
        std::memcpy(&v, &m_bytes[offset], 8);
        return v;
    }
    // A string body of the library (counted) in the cell.
    TdBufferBody* text(size_t offset, const std::wstring& s) {
        auto* b = static_cast<TdBufferBody*>(Count::allocate(sizeof(TdBufferBody)));
        *b = TdBufferBody{6, Count::allocate((s.size() + 1) * 4), (s.size() + 1) * 4, Count::allocate, Count::reallocate,
                          Count::release};
        // The terminator is copied and counted in the size, at 4 bytes per wchar_t: "Gain" makes a
        // body of 20 bytes.
        std::memcpy(b->data, s.c_str(), (s.size() + 1) * 4);
        // The record stays the owner of this body. A test that reads the cell must borrow it, or
        // the destructor would free it a second time.
        m_bodies.push_back(b);
        set(offset, reinterpret_cast<uintptr_t>(b));
        return b;
    }
    template <typename T>
    TdBufferBody* vector(size_t offset, const std::vector<T>& v) {
        // Unlike text(), this adds no terminator: the size is exactly the elements, so two
        // pointers give 16 bytes. An empty vector still gets a non-null data block of size zero.
        auto* b = static_cast<TdBufferBody*>(Count::allocate(sizeof(TdBufferBody)));
        *b = TdBufferBody{6, Count::allocate(v.size() * sizeof(T)), v.size() * sizeof(T), Count::allocate,
                          Count::reallocate, Count::release};
        if (!v.empty()) std::memcpy(b->data, v.data(), v.size() * sizeof(T));
        m_bodies.push_back(b);
        set(offset, reinterpret_cast<uintptr_t>(b));
        return b;
    }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<TdBufferBody*> m_bodies;
};

TEST(CallbackRecordsTest, AttributeChangeFieldsInBothVersionsAndNoneInAnother) {
    Record r(kTagAttributeChange, 10);
    // The third value has eight different bytes, so a truncated read or a wrong offset would show.
    r.set(8, 1), r.set(16, 2), r.set(24, 0x1122334455667788ull), r.set(32, 4), r.set(40, 5);
    r.text(48, L"Gain");
    r.set(56, 7);
    r.text(64, L"\u2205 Phase");
    r.set(72, 9), r.set(80, 0xFFFFFFFF);
    for (tCallbackWrapVersion v : {kWrapVersion1, kWrapVersion2}) {
        SCOPED_TRACE(v);
        AttributeChangeData d;
        // Borrowing is needed here: both passes read the same two string bodies, and the record
        // frees them at the end.
        UnwrapCallbackData(r.get(), d, v, kBorrow);
        EXPECT_EQ(d.first, 1u);
        EXPECT_EQ(d.second, 2u);
        EXPECT_EQ(d.third, 0x1122334455667788ull);
        EXPECT_EQ(d.fourth, 4u);
        EXPECT_EQ(d.fifth, 5u);
        EXPECT_EQ(d.sixth, L"Gain");
        EXPECT_EQ(d.seventh, 7u);
        EXPECT_EQ(d.eighth, L"\u2205 Phase");
        EXPECT_EQ(d.ninth, 9u);
        EXPECT_EQ(d.tenth, 0xFFFFFFFFu);
    }
    AttributeChangeData untouched;
    // The record is the same valid one as above, so the zeros and the empty string can only come
    // from the unknown version number.
    UnwrapCallbackData(r.get(), untouched, 3, kBorrow);
    EXPECT_EQ(untouched.first, 0u);
    EXPECT_EQ(untouched.third, 0u);
    EXPECT_TRUE(untouched.sixth.empty());
}

TEST(CallbackRecordsTest, NumericTagsReadTheirCells) {
    Record r(kTagTrackball, 6);
    // Cell i lies at offset 8 + 8 * i and holds 100 + i, so the value at index 5 comes from offset
    // 48 and is 105.
    for (int i = 0; i < 6; ++i) r.set(8 + 8 * i, 100 + i);
    tTrackballChangeData t;
    UnwrapCallbackData(r.get(), t, kWrapVersion1);
    EXPECT_EQ(t.values[5], 105u);
    tWheelChangeData w;
    // The tag still says trackball while the record is read as other types. The expected values
    // hold only if the type of the output, and not the tag, picks the cells.
    UnwrapCallbackData(r.get(), w, kWrapVersion2);
    EXPECT_EQ(w.values[3], 103u);
    tGraphEventData g;
    UnwrapCallbackData(r.get(), g, kWrapVersion2);
    EXPECT_EQ(g.values[2], 102u);
    ControlEventData c;
    UnwrapCallbackData(r.get(), c, kWrapVersion2);
    EXPECT_EQ(c.first, 100u);
    EXPECT_EQ(c.second, 101u);
    tPayloadData p;
    r.set(24, 0xABCDEF0123456789ull);
    UnwrapCallbackData(r.get(), p, kWrapVersion1);
    EXPECT_EQ(p.third, 0xABCDEF0123456789ull);
    tSurfaceID s;
    const char* velmar = "Velmar";
    r.set(8, reinterpret_cast<uintptr_t>(velmar));
    r.set(16, 0);
    UnwrapCallbackData(r.get(), s, kWrapVersion2);
    // Compares the addresses, not the characters: the cell carries the pointer itself.
    EXPECT_EQ(s.first, velmar);
    EXPECT_EQ(s.second, nullptr);
    EXPECT_EQ(RecordTag(nullptr), kTagNone);
    EXPECT_EQ(RecordTag(r.get()), kTagTrackball);
}

TEST(CallbackRecordsTest, AlgorithmicChangeWrittenBackHandsNewBodiesOver) {
    const int before = Count::live;
    {
        Record r(kTagAlgorithmicChange, 11);
        r.set(8, 1), r.set(16, 2), r.set(24, 3), r.set(32, 4);
        TdBufferBody* a = r.text(40, L"Gn");
        r.text(48, L"Gain");
        r.text(56, L"Mic Gain");
        r.set32(64, 0x1234);
        // Two one-byte flags share the cell at 72, while the third has the cell at 80 to itself.
        r.setByte(72, 7), r.setByte(73, 8), r.setByte(80, 9);
        r.set32(88, 77);
        tAlgorithmicDataChange d;
        UnwrapCallbackData(r.get(), d, kWrapVersion2, kBorrow);
        EXPECT_EQ(d.textLong, L"Mic Gain");
        EXPECT_EQ(d.index, 0x1234);
        EXPECT_EQ(d.flagA, 7);
        EXPECT_EQ(d.flagB, 8);
        EXPECT_EQ(d.flagC, 9);
        EXPECT_EQ(d.last, 77u);

        d.text4 = L"Trim";
        d.index = 5;
        WrapCallbackData(r.get(), d, kWrapVersion2, kHandOver);
        auto* handed = reinterpret_cast<TdBufferBody*>(uintptr_t(r.cell(40)));
        // The old body is still allocated, as the record frees it only at the end of the scope, so
        // a different address proves a new body. Stopping here matters: taking over the old one
        // would free it twice.
        ASSERT_NE(handed, a);
        // The receiver takes it over: its body and its data go with the new holder.
        TdDynString taken(handed, true);
        EXPECT_EQ(taken.Text(), L"Trim");
        // The other two string cells were handed over as well. Each temporary takes one body and
        // drops it at once, otherwise both would leak.
        for (size_t off : {48, 56}) TdDynString(reinterpret_cast<TdBufferBody*>(uintptr_t(r.cell(off))), true);
        EXPECT_EQ(r.cell(64) & 0xFFFF, 5u);
    }
    // Checked after the scope, when the record has released the six blocks of its three original
    // strings.
    EXPECT_EQ(Count::live, before);
}

TEST(CallbackRecordsTest, WritingThroughTheCallersStringsPutsTheirBodies) {
    Record r(kTagKnobMapSetChange, 9);
    KnobMapSetChange k;
    k.first = L"Set";
    k.second = L"Map";
    k.values[6] = 66;
    // These own the bodies that the cells will point to, so they must outlive the reading back
    // below, which only borrows.
    TdDynString a(L""), b(L"");
    TdDynString* strings[] = {&a, &b};
    WrapCallbackData(r.get(), k, kBorrow, strings);
    EXPECT_EQ(r.cell(8), reinterpret_cast<uintptr_t>(a.Body()));
    KnobMapSetChange back;
    UnwrapCallbackData(r.get(), back, kBorrow);
    EXPECT_EQ(back.first, L"Set");
    EXPECT_EQ(back.second, L"Map");
    EXPECT_EQ(back.values[6], 66u);
}

TEST(CallbackRecordsTest, VisibilityListIsBoundedByEveryVector) {
    Record r(kTagVisibility, 8);
    r.set32(8, 1000000);  // a count far beyond what the vectors hold
    r.vector<void*>(16, {reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20)});
    r.vector<unsigned>(24, {2, 3});
    r.vector<unsigned>(32, {4, 5});
    r.vector<int>(40, {-1, -2});
    r.vector<void*>(48, {reinterpret_cast<void*>(0x30), reinterpret_cast<void*>(0x40)});
    // The shortest vector decides: the count says 1000000 and the others hold two entries, but
    // this one allows a single entry.
    r.vector<unsigned>(56, {6});  // one element short
    std::vector<unsigned char> flags(20);
    // An entry has ten flags, so index 10 is the first flag of the second entry, which is dropped
    // with the rest of it.
    flags[10] = 0xFF;
    r.vector<unsigned char>(64, flags);
    std::vector<tVisibilityChangeData> out;
    UnwrapCallbackData(r.get(), out, kBorrow);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, 0x10u);
    EXPECT_EQ(out[0].fourth, 6u);
    EXPECT_EQ(out[0].fifth, uint32_t(-1));

    // Written back, every vector holds the count.
    std::vector<tVisibilityChangeData> two(2);
    two[1].flags[9] = 0x1FF;  // narrowed to its low byte
    two[1].sixth = 0x99;
    TdVisibilityVectors vectors;
    Record w(kTagVisibility, 8);
    WrapCallbackData(w.get(), two, vectors);
    std::vector<tVisibilityChangeData> again;
    UnwrapCallbackData(w.get(), again, kBorrow);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].flags[9], 0xFFu);
    EXPECT_EQ(again[1].sixth, 0x99u);
    EXPECT_EQ(vectors.flags.Count(), 20u);
}

TEST(CallbackRecordsTest, TakenOverStringsAreFreedOnceAndBorrowedOnesNot) {
    const int before = Count::live;
    Record r(kTagString, 1);
    TdBufferBody* body = r.text(8, L"consolia");
    tTdString s;
    UnwrapCallbackData(r.get(), s, kBorrow);
    EXPECT_EQ(s, L"consolia");
    EXPECT_EQ(Count::live, before + 2);
    // A body the library hands over: its 48 bytes go at once, its data with the reader.
    auto* handed = static_cast<TdBufferBody*>(Count::allocate(sizeof(TdBufferBody)));
    *handed = *body;
    // The struct copy above also copied the data pointer. Without a block of its own, the data
    // would be freed by both the reader and the first record.
    handed->data = Count::allocate(body->size);
    std::memcpy(handed->data, body->data, body->size);
    Record t(kTagString, 1);
    t.set(8, reinterpret_cast<uintptr_t>(handed));
    UnwrapCallbackData(t.get(), s, kHandOver);
    EXPECT_EQ(s, L"consolia");
    // The count had risen to before + 4. Taking over released the handed body and its data, and
    // the two blocks left belong to the first record.
    EXPECT_EQ(Count::live, before + 2);
}

}  // namespace
}  // namespace NTandel
