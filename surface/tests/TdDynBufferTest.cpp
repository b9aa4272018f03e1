// Boundary buffers: bodies, parented states, copies and the typed string and vector views.
#include "surface/TdDynBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace NTandel {
namespace {

// An allocator that counts what it hands out and takes back, and can be told to fail.
struct Counting {
    // live also falls when a reallocation to zero frees a block, which frees does not count. The
    // counters are shared by all tests of the fixture, hence the reset in SetUp.
    static inline int allocs = 0, reallocs = 0, frees = 0, live = 0;
    // 999 is a size no test here asks for, so reading 0 later proves that a reallocation with zero
    // really happened.
    static inline size_t lastReallocSize = 999;
    static inline bool fail = false;
    static void reset() { allocs = reallocs = frees = live = 0, lastReallocSize = 999, fail = false; }
    static void* allocate(size_t n) {
        // A refused request returns before the counters change, so live keeps matching the blocks
        // that exist.
        if (fail) return nullptr;
        ++allocs, ++live;
        return std::malloc(n ? n : 1);
    }
    static void* reallocate(void* p, size_t n) {
        ++reallocs;
        lastReallocSize = n;
        // Failure applies only to sizes above zero. A request for zero still frees the block, and
        // the old block is left untouched when a resize is refused.
        if (fail && n) return nullptr;
        // Frees by hand, because what realloc does with a size of zero differs between C
        // libraries.
        if (n == 0) {
            std::free(p);
            --live;
            return nullptr;
        }
        return std::realloc(p, n);
    }
    static void release(void* p) {
        if (!p) return;
        ++frees, --live;
        std::free(p);
    }
};

class DynBufferTest : public ::testing::Test {
protected:
    void SetUp() override { Counting::reset(); }
    // Runs after the locals of the test body are destroyed, so buffers still in scope at its end
    // are counted too. Above zero means a leak, below zero a double free.
    void TearDown() override { EXPECT_EQ(Counting::live, 0) << "every buffer is freed exactly once"; }
    static TdDynBuffer counted(uint64_t size, const void* data, tParentedState state = kTdOwnBody) {
        return TdDynBuffer(size, data, state, Counting::allocate, Counting::reallocate, Counting::release);
    }
};

TEST_F(DynBufferTest, DefaultBufferHasAnInlineBodyOfSixWordsAndNoData) {
    TdDynBuffer b;
    EXPECT_TRUE(b.OwnsInlineBody());
    EXPECT_EQ(b.Body()->layout, 6u);
    EXPECT_EQ(b.Body()->data, nullptr);
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Body()->allocate, &std::malloc);
    EXPECT_EQ(b.Body()->reallocate, &std::realloc);
    EXPECT_EQ(b.Body()->free, &std::free);
}

TEST_F(DynBufferTest, ResizeToZeroReallocatesWithZeroAndRecordsZero) {
    const char bytes[4] = {1, 2, 3, 4};
    TdDynBuffer b(4, bytes, kTdOwnBody, Counting::allocate, Counting::reallocate, Counting::release);
    ASSERT_EQ(b.Size(), 4u);
    // The allocator returns null for a size of zero, and that must count as success, unlike the
    // null of a refused resize.
    EXPECT_TRUE(b.Resize(0));
    EXPECT_EQ(Counting::lastReallocSize, 0u);
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Body()->size, 0u);
}

TEST_F(DynBufferTest, AFailedResizeKeepsTheOldData) {
    const char bytes[4] = {1, 2, 3, 4};
    TdDynBuffer b(4, bytes, kTdOwnBody, Counting::allocate, Counting::reallocate, Counting::release);
    // Set only after the buffer is built, since its constructor needs the allocator for the first
    // 4 bytes.
    Counting::fail = true;
    EXPECT_FALSE(b.Resize(1 << 20));
    EXPECT_EQ(b.Size(), 4u);
    EXPECT_EQ(std::memcmp(b.Data(), bytes, 4), 0);
    Counting::fail = false;
}

TEST_F(DynBufferTest, EqualityComparesSizesThenBytes) {
    const char a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TdDynBuffer empty1, empty2;
    TdDynBuffer four(4, a, kTdOwnBody, &std::malloc, &std::realloc, &std::free);
    TdDynBuffer eight(8, a, kTdOwnBody, &std::malloc, &std::realloc, &std::free);
    TdDynBuffer eight2(8, a, kTdOwnBody, &std::malloc, &std::realloc, &std::free);
    EXPECT_TRUE(empty1 == empty2);
    // The shorter buffer is a prefix of the longer one, so only the sizes tell them apart.
    EXPECT_FALSE(four == eight);
    EXPECT_TRUE(eight == eight2);
    // Changes the last byte, so the comparison must reach the very end to see the difference.
    static_cast<char*>(eight2.Data())[7] = 0;
    EXPECT_FALSE(eight == eight2);
    EXPECT_TRUE(four == four);
}

TEST_F(DynBufferTest, CopyIsDeepAndKeepsTheSourcesAllocator) {
    const char bytes[3] = {7, 8, 9};
    TdDynBuffer source(3, bytes, kTdOwnBody, Counting::allocate, Counting::reallocate, Counting::release);
    {
        TdDynBuffer copy(source);
        EXPECT_TRUE(copy.OwnsInlineBody());
        EXPECT_NE(copy.Data(), source.Data());
        EXPECT_TRUE(copy == source);
        // The copy's data came from the source's allocator, so it must be released by the matching
        // function.
        EXPECT_EQ(copy.Body()->free, &Counting::release);
        // Two data blocks only: both buffers keep their body inline, where it costs no allocation.
        EXPECT_EQ(Counting::live, 2);
        TdDynBuffer assigned;
        assigned = copy;
        assigned = *&assigned;  // self-assignment changes nothing (*&: meant, not a slip)
        EXPECT_TRUE(assigned == source);
    }
    // The copy has released its block, and only the source's remains until the test ends.
    EXPECT_EQ(Counting::live, 1);
}

TEST_F(DynBufferTest, AViewNeverFreesAndATakenOverBodyIsFreedOnceByItsNewHolder) {
    // A heap body is what one side hands the other for good: its holder leaves it alone.
    TdBufferBody* handed = nullptr;
    {
        // The 5 bytes include the terminator, which the std::string reads below rely on.
        TdDynBuffer sender(5, "abcd", kTdHeapBody, Counting::allocate, Counting::reallocate, Counting::release);
        EXPECT_FALSE(sender.OwnsInlineBody());
        handed = sender.Body();
    }
    EXPECT_EQ(Counting::live, 2);  // the body and its data
    {
        TdDynBuffer view(handed, kTdViewBody);
        EXPECT_EQ(view.Body(), handed);
        EXPECT_EQ(std::string(static_cast<const char*>(view.Data())), "abcd");
    }
    EXPECT_EQ(Counting::live, 2);
    {
        TdDynBuffer taker(handed, kTdTakeOverBody);
        // The taker moves the body's fields into its own inline body. It can then free the heap
        // body at once while the data lives on.
        EXPECT_TRUE(taker.OwnsInlineBody());
        EXPECT_EQ(Counting::live, 1);  // the 48-byte body went at once
        EXPECT_EQ(std::string(static_cast<const char*>(taker.Data())), "abcd");
    }
    // One release was the body, at the takeover, and the other the data, when the taker went out
    // of scope.
    EXPECT_EQ(Counting::frees, 2);
}

TEST_F(DynBufferTest, AnyOtherStateOverABodyGivesAFreshBuffer) {
    // The data address is invalid and the functions are null, so the test would most likely crash
    // if the buffer read, copied or freed anything through this body.
    TdBufferBody foreign{6, reinterpret_cast<void*>(0x1234), 99, nullptr, nullptr, nullptr};
    for (tParentedState state : {kTdOwnBody, kTdHeapBody, tParentedState(7)}) {
        TdDynBuffer b(&foreign, state);
        EXPECT_TRUE(b.OwnsInlineBody());
        EXPECT_EQ(b.Size(), 0u);
    }
}

TEST(DynStringTest, TextsHaveTheirTerminatorInTheData) {
    struct Case {
        const char* name;
        TdDynString s;
        std::wstring want;
    };
    const std::wstring wide = L"Phase";
    const Case cases[] = {
        {"EmptyWide", TdDynString(L""), L""},
        {"NullNarrow", TdDynString(static_cast<const char*>(nullptr)), L""},
        {"Wide", TdDynString(L"Gain"), L"Gain"},
        {"WidePointer", TdDynString(&wide), L"Phase"},
        {"Utf8", TdDynString(std::string("\xE2\x88\x85 Phase")), L"\u2205 Phase"},
        {"Utf8Pointer", TdDynString("48v"), L"48v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sizes are in bytes, with 4 for each character and 4 for the terminator. The Utf8 case
        // has 9 bytes of input but 7 characters, which gives 32.
        EXPECT_EQ(c.s.Size(), 4 * c.want.size() + 4);
        EXPECT_EQ(static_cast<const wchar_t*>(c.s)[c.want.size()], 0);
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(c.s)), c.want);
        EXPECT_EQ(c.s.Text(), c.want);
    }
}

TEST(DynStringTest, ALibraryStringIsReadWithinItsSizeWithoutATerminator) {
    // Three characters and no terminator in a body of exactly 12 bytes: ASan sees any overread.
    auto* data = static_cast<wchar_t*>(std::malloc(12));
    data[0] = L'a', data[1] = L'b', data[2] = L'c';
    TdBufferBody body{6, data, 12, &std::malloc, &std::realloc, &std::free};
    // With false the string is only a view, so the test frees the data itself at the end.
    TdDynString view(&body, false);
    EXPECT_EQ(view.Text(), L"abc");
    // 7 bytes hold one whole character of 4, and the 3 left over are ignored.
    body.size = 7;  // a ragged size counts whole characters only
    EXPECT_EQ(TdDynString(&body, false).Text(), L"a");
    body.data = nullptr;  // a size without data is empty
    EXPECT_EQ(TdDynString(&body, false).Text(), L"");
    std::free(data);
}

TEST(DynStringTest, HeapBodiesPassWithTheirDataToTheReceiver) {
    // With true the body is on the heap and outlives the temporary, which dies at the end of this
    // statement. The pointer to an inline body would dangle here.
    TdBufferBody* body = TdDynString(L"Phase Invert", true).Body();
    TdDynString taken(body, true);
    EXPECT_EQ(taken.Text(), L"Phase Invert");
    EXPECT_EQ(std::string(taken), "Phase Invert");
}

TEST(DynVectorTest, ResizeZeroesEveryElement) {
    TdDynVector<int> v(std::vector<int>{1, 2, 3, 4, 5});
    ASSERT_EQ(v.Count(), 5u);
    ASSERT_TRUE(v.Resize(3));
    // Resizing does not preserve contents as realloc would: the elements 1, 2 and 3 that still fit
    // are cleared too.
    EXPECT_EQ(v.ToVector(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(v.Size(), 12u);
}

TEST(DynVectorTest, CopiesAndConversionsAreElementWise) {
    // Taking the address of the vector inside its own initializer is fine, as nothing is read
    // through it. It just supplies a non-null pointer.
    TdDynVector<void*> handles(std::vector<void*>{nullptr, &handles});
    TdDynVector<void*> copy(handles);
    EXPECT_EQ(copy.ToVector(), handles.ToVector());
    TdDynVector<unsigned> u;
    u = std::vector<unsigned>{9, 8};
    std::vector<unsigned> back = u;
    EXPECT_EQ(back, (std::vector<unsigned>{9, 8}));
    EXPECT_EQ(u.At(2), 0u);  // past the end reads zero
    TdDynVector<float> f(std::vector<float>{1.5f});
    EXPECT_EQ(f.Count(), 1u);
    // A ragged byte size counts whole elements only.
    TdBufferBody* body = u.Body();
    // 7 bytes hold one whole element of 4. The true size is put back afterwards, so the vector
    // ends with a size that matches its data.
    body->size = 7;
    EXPECT_EQ(u.Count(), 1u);
    body->size = 8;
}

}  // namespace
}  // namespace NTandel
