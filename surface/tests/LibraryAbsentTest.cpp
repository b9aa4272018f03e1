// Without the library every wrapper call answers its "not loaded" status, quietly and without a
// crash; a library that appears later is opened by the next call, and one that lacks an entry
// answers 47 for that entry only. The tests run in order in one process: the loader is process-wide.
#include "surface/tests/ForwardingTable.h"
#include "surface/tests/TandelDoubleClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace surfacetest {
namespace {

namespace fs = std::filesystem;

std::string libraryPath() {
    static const std::string path = [] {
        char t[] = "/tmp/zarn-tandelXXXXXX";
        const std::string dir = ::mkdtemp(t);
        return dir + "/libTandel2.so";
    }();
    return path;
}

TEST(LibraryAbsentTest, EveryCallAnswersTheNotLoadedStatusQuietly) {
    // Named before the first call reads it; the file does not exist yet.
    ::setenv("ZARN_TANDEL_LIB", libraryPath().c_str(), 1);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        EXPECT_EQ(TandelManager::Initialize(2, 26), kTdLibraryMissing);
        EXPECT_EQ(Tandel::GetInstance(), nullptr);
        EXPECT_EQ(Tandel::RetrieveLegacyInstance(), nullptr);
        Objects o;
        EXPECT_EQ(o.node.GetHandle(), nullptr);
        EXPECT_EQ(o.processor.GetHandle(), nullptr);
        EXPECT_EQ(o.fader.GetHandle(), nullptr);
        for (const Row& row : forwardingRows()) {
            SCOPED_TRACE(row.entry);
            std::string want;
            EXPECT_EQ(row.call(o, want), row.absent);
        }
        // Out-values stay as they were; operations that answer 0 without the library preset theirs.
        TdPrimitiveControl* primitive = reinterpret_cast<TdPrimitiveControl*>(0x1);
        EXPECT_EQ(o.fader.GetPrimitive(0u, &primitive), kTdLibraryMissing);
        EXPECT_EQ(primitive, reinterpret_cast<TdPrimitiveControl*>(0x1));
        unsigned short index = 9;
        EXPECT_EQ(o.pKnob.GetCurrentIndex(index), kTdLibraryMissing);
        EXPECT_EQ(index, 9);
        bool active = true;
        EXPECT_EQ(o.group.GetActive(active), kTdOK);
        EXPECT_FALSE(active);
        EXPECT_EQ(o.fader.GetNumPrimitives(), 15u);
        unsigned result = 0;
        EXPECT_EQ(o.node.TdNodeCommand(0, 0, 0, result, nullptr, nullptr), kTdUnresolved);
        std::vector<TdSurfaceBrowser> assigned;
        EXPECT_EQ(o.processor.GetAssignedTo(assigned), kTdNotProvided);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(LibraryAbsentTest, ALibraryThatAppearsIsOpenedAndAMissingEntryAnswers47) {
    ASSERT_FALSE(fs::exists(libraryPath()));
    {
        TdControlFader before;
        EXPECT_EQ(before.Freeze(), kTdLibraryMissing);
    }
    // An older library without "TdControlFreeze" is installed while the program runs.
    fs::copy_file(TANDEL_DOUBLE_NOFREEZE, libraryPath());
    ASSERT_EQ(TandelDouble::path(), libraryPath());
    TandelDouble::get().reset();
    ASSERT_EQ(TandelManager::Initialize(2, 26), kTdOK);
    {
        Objects o;
        EXPECT_NE(o.fader.GetHandle(), nullptr);
        EXPECT_EQ(o.fader.Freeze(), kTdEntryMissing);
        EXPECT_EQ(o.fader.Freeze(), kTdEntryMissing);  // asked again, still missing
        EXPECT_EQ(o.fader.Thaw(), kTdOK);
        for (const Row& row : forwardingRows()) {
            SCOPED_TRACE(row.entry);
            std::string want;
            const tERR status = row.call(o, want);
            if (std::string(row.entry) == "TdControlFreeze")
                EXPECT_EQ(status, kTdEntryMissing);
            else
                EXPECT_TRUE(status != kTdLibraryMissing && status != kTdEntryMissing) << status;
        }
    }
    TandelManager::Destroy();
    EXPECT_GT(TandelDouble::get().counter("calls:TdControlThaw"), 0);
    fs::remove_all(fs::path(libraryPath()).parent_path());
}

}  // namespace
}  // namespace surfacetest
