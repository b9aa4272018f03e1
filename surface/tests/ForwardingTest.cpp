// Every entry of the entry table is reached by its wrapper call exactly once, with the handle first
// and the arguments converted and in order, as the test double logs them.
#include "surface/TdEntryTable.h"
#include "surface/tests/ForwardingTable.h"
#include "surface/tests/TandelDoubleClient.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace surfacetest {
namespace {

std::vector<std::string> tokens(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

bool matches(const std::string& line, const std::string& entry, const std::string& want) {
    const std::vector<std::string> got = tokens(line), expected = tokens(entry + " " + want);
    if (got.size() != expected.size()) return false;
    for (size_t k = 0; k < got.size(); ++k)
        if (expected[k] != any && expected[k] != got[k]) return false;
    return true;
}

TEST(ForwardingTest, EveryEntryIsForwardedOnceWithItsArgumentsInOrder) {
    TandelDouble& d = TandelDouble::get();
    d.reset();
    const int64_t live = d.counter("alloc.live");
    ASSERT_EQ(TandelManager::Initialize(2, 26), kTdOK);
    std::set<std::string> covered;
    {
        Objects objects;
        for (const Row& row : forwardingRows()) {
            SCOPED_TRACE(row.entry);
            d.clearLog();
            std::string want;
            row.call(objects, want);
            ASSERT_TRUE(d.waitIdle());
            std::vector<std::string> calls;
            for (const std::string& line : d.log())
                if (line == row.entry || line.rfind(std::string(row.entry) + " ", 0) == 0) calls.push_back(line);
            ASSERT_EQ(calls.size(), 1u) << "calls of the entry: " << calls.size();
            EXPECT_TRUE(matches(calls[0], row.entry, want)) << "got:  " << calls[0] << "\nwant: " << row.entry << " " << want;
            covered.insert(row.entry);
        }
    }
    // Every entry has its row, and every row names an entry.
    std::set<std::string> names;
#define NAME(name, ...) names.insert(#name);
    TD_ALL_ENTRIES(NAME)
#undef NAME
    for (const std::string& name : names) EXPECT_TRUE(covered.count(name)) << "no row reaches " << name;
    for (const std::string& name : covered) EXPECT_TRUE(names.count(name)) << "not an entry: " << name;
    TandelManager::Destroy();
    EXPECT_EQ(d.counter("alloc.live"), live) << "a buffer the library handed over was not freed";
}

}  // namespace
}  // namespace surfacetest
