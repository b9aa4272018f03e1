/*
 * Checks how a library is named, opened on demand and searched for entries, using a small fixture
 * library whose one function returns 2x + 1. A LazySymbol works through the DynamicLibrary it was
 * given, so both can be made before the file exists. Failed attempts must be retried, while a
 * loaded library and a resolved entry must stay the same for later and concurrent callers.
 */
#include "platform/foundation/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

namespace zarn::kit {
namespace {

namespace fs = std::filesystem;
using Status = DynamicLibrary::Status;
using AnswerFn = int(int);

TEST(DynamicLibraryTest, NameIsTheOverrideOrTheBareStem) {
    struct Case {
        const char* name;
        const char* value;  // null: unset
        const char* want;
    };
    // An empty value counts as unset. A set value is taken whole, with no suffix added.
    for (const Case& c : {Case{"Unset", nullptr, "libTandel2.so"}, Case{"Empty", "", "libTandel2.so"},
                          Case{"Set", "/opt/x/libT.so", "/opt/x/libT.so"}}) {
        SCOPED_TRACE(c.name);
        if (c.value)
            ::setenv("ZARN_KIT_TEST_LIB", c.value, 1);
        else
            ::unsetenv("ZARN_KIT_TEST_LIB");
        EXPECT_EQ(DynamicLibrary::resolveName("libTandel2", "ZARN_KIT_TEST_LIB"), c.want);
    }
    ::unsetenv("ZARN_KIT_TEST_LIB");
    // A null variable name means there is no override to look up.
    EXPECT_EQ(DynamicLibrary::resolveName("libTandel2", nullptr), "libTandel2.so");
}

TEST(DynamicLibraryTest, AMissingLibraryIsRetriedUntilItAppears) {
    char t[] = "/tmp/kdlXXXXXX";
    const std::string dir = ::mkdtemp(t);
    const std::string path = dir + "/libfixture.so";
    DynamicLibrary lib(path);
    LazySymbol<AnswerFn> answer(lib, "kitFixtureAnswer");
    LazySymbol<AnswerFn> absent(lib, "kitFixtureAbsent");

    // Starts as Found so that the NotLoaded check below proves get() wrote to it.
    Status st = Status::Found;
    EXPECT_EQ(lib.open(), nullptr);
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_NE(lib.lastError().find("libfixture.so"), std::string::npos) << lib.lastError();
    EXPECT_EQ(answer.get(&st), nullptr);
    EXPECT_EQ(st, Status::NotLoaded);

    // The same objects have already failed once, so success from here on shows that the failure
    // was not remembered.
    fs::copy_file(KIT_DL_FIXTURE, path);
    AnswerFn* fn = answer.get(&st);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(st, Status::Found);
    EXPECT_EQ(fn(20), 41);
    EXPECT_TRUE(lib.isLoaded());
    // The library is loaded now, so a missing entry reports NotFound rather than NotLoaded.
    EXPECT_EQ(absent.get(&st), nullptr);
    EXPECT_EQ(st, Status::NotFound);
    EXPECT_NE(lib.lastError().find("kitFixtureAbsent"), std::string::npos) << lib.lastError();

    // Never closed: the file may go, the library and its resolved entries stay.
    fs::remove_all(dir);
    void* handle = lib.open();
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(answer.get(&st), fn);
    EXPECT_EQ(fn(1), 3);
}

TEST(DynamicLibraryTest, ThreadsOpeningAtOnceShareOneHandleAndEntry) {
    DynamicLibrary lib(KIT_DL_FIXTURE);
    LazySymbol<AnswerFn> answer(lib, "kitFixtureAnswer");
    constexpr int kThreads = 8;
    std::vector<void*> handles(kThreads);
    std::vector<AnswerFn*> fns(kThreads);
    {
        // Each thread writes only its own slot, and the jthreads join at the end of this scope,
        // before the results are read.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                handles[size_t(i)] = lib.open();
                fns[size_t(i)] = answer.get();
            });
    }
    EXPECT_EQ(std::set<void*>(handles.begin(), handles.end()).size(), 1u);
    // One distinct value could also mean that every open failed, so null is ruled out separately.
    EXPECT_NE(handles[0], nullptr);
    EXPECT_EQ(std::set<AnswerFn*>(fns.begin(), fns.end()).size(), 1u);
    ASSERT_NE(fns[0], nullptr);
    EXPECT_EQ(fns[0](5), 11);
}

}  // namespace
}  // namespace zarn::kit
