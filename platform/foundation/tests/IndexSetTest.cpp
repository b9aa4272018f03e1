/*
 * Checks a set of indexes kept as half-open ranges: edits are compared with the exact ranges they
 * should leave, and lookups with a std::set holding the same members. Range arguments are a start
 * and a count, while stored ranges are a start and an end. The last test changes the set from
 * inside its own iteration.
 */
#include "platform/foundation/IndexSet.h"

#include <gtest/gtest.h>

#include <set>

namespace zarn::kit {
namespace {

using Ranges = std::vector<std::pair<size_t, size_t>>;
// Answers "no such index", so it can never be a member itself.
constexpr size_t kNF = IndexSet::kNotFound;

TEST(IndexSetTest, AddAndRemoveKeepRangesSortedDisjointAndMerged) {
    struct Case {
        const char* name;
        IndexSet start;
        void (*op)(IndexSet&);
        Ranges want;
    };
    // For example, addRange(2, 4) covers 2 to 5: it swallows 3 and 5 and touches 1, giving {1, 6}.
    // In the last case the start plus 10 would overflow, so the range is cut to end at kNF.
    const Case cases[] = {
        {"AddsApart", {1, 5}, [](IndexSet& s) { s.add(3); }, {{1, 2}, {3, 4}, {5, 6}}},
        {"AddTouchingBothMerges", {1, 3}, [](IndexSet& s) { s.add(2); }, {{1, 4}}},
        {"AddRangeSpanningSeveral", {1, 3, 5, 9}, [](IndexSet& s) { s.addRange(2, 4); }, {{1, 6}, {9, 10}}},
        {"AddRangeEmpty", {4}, [](IndexSet& s) { s.addRange(7, 0); }, {{4, 5}}},
        {"AddExisting", {4, 5}, [](IndexSet& s) { s.add(5); }, {{4, 6}}},
        {"RemoveSplits", IndexSet::range(0, 10), [](IndexSet& s) { s.removeRange(3, 2); }, {{0, 3}, {5, 10}}},
        {"RemoveEnds", IndexSet::range(2, 6), [](IndexSet& s) { s.removeRange(0, 3); s.remove(7); }, {{3, 7}}},
        {"RemoveAcross", {1, 2, 5, 6, 9}, [](IndexSet& s) { s.removeRange(2, 5); }, {{1, 2}, {9, 10}}},
        {"RemoveAbsent", {1}, [](IndexSet& s) { s.remove(0); s.remove(2); }, {{1, 2}}},
        {"AddSet", {1, 8}, [](IndexSet& s) { s.add(IndexSet{2, 7}); }, {{1, 3}, {7, 9}}},
        {"RangeAtTheTopStopsBelowNotFound", {}, [](IndexSet& s) { s.addRange(kNF - 2, 10); }, {{kNF - 2, kNF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexSet s = c.start;
        c.op(s);
        // Compares ranges rather than members, so neighbours left unmerged, such as {1, 2} and {2,
        // 3}, would fail.
        EXPECT_EQ(s.ranges(), c.want);
    }
}

TEST(IndexSetTest, LookupsAgreeWithAPlainSet) {
    IndexSet s{0, 1, 2, 7, 9, 10, 20};
    const std::set<size_t> ref{0, 1, 2, 7, 9, 10, 20};
    EXPECT_EQ(s.count(), ref.size());
    EXPECT_EQ(s.toVector(), std::vector<size_t>(ref.begin(), ref.end()));
    EXPECT_EQ(s.firstIndex(), 0u);
    EXPECT_EQ(s.lastIndex(), 20u);
    // Goes past the last member, 20, to cover the case where nothing is greater.
    for (size_t i = 0; i <= 22; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.contains(i), ref.count(i) == 1);
        auto above = ref.upper_bound(i);
        EXPECT_EQ(s.indexGreaterThan(i), above == ref.end() ? kNF : *above);
        // lower_bound gives the first member not below i, so the one before it is the largest
        // below i.
        auto below = ref.lower_bound(i);
        EXPECT_EQ(s.indexLessThan(i), below == ref.begin() ? kNF : *std::prev(below));
    }
    EXPECT_TRUE(s.containsRange(0, 3));
    EXPECT_FALSE(s.containsRange(0, 4));
    EXPECT_FALSE(s.containsRange(8, 2));
    // An empty range is contained anywhere, yet below it intersects nothing, even at a member.
    EXPECT_TRUE(s.containsRange(5, 0));
    // Covers 3 to 7 and so reaches 7; one index shorter it ends at 6, inside the gap.
    EXPECT_TRUE(s.intersectsRange(3, 5));
    EXPECT_FALSE(s.intersectsRange(3, 4));
    EXPECT_FALSE(s.intersectsRange(7, 0));
    EXPECT_EQ(s.indexGreaterThan(kNF), kNF);

    const IndexSet empty;
    EXPECT_EQ(empty.firstIndex(), kNF);
    EXPECT_EQ(empty.lastIndex(), kNF);
    EXPECT_EQ(empty.indexLessThan(5), kNF);
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(IndexSet({3, 4}), IndexSet::range(3, 2));
}

TEST(IndexSetTest, ForEachVisitsTheSetAsItWasWhenTheCallbackChangesIt) {
    IndexSet s{1, 2, 4};
    std::vector<size_t> seen;
    s.forEach([&](size_t i) {
        seen.push_back(i);
        // Visiting 1 removes 2, which is still visited; removing 3 and 5 changes nothing, so 1 and
        // 4 remain.
        s.remove(i + 1);
    });
    EXPECT_EQ(seen, (std::vector<size_t>{1, 2, 4}));
    EXPECT_EQ(s, (IndexSet{1, 4}));
}

}  // namespace
}  // namespace zarn::kit
