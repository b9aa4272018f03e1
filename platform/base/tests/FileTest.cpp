// The descriptor owner closes exactly once, wherever ownership ends; the whole-file reader reads
// regular files whole and refuses what is missing, not regular, or larger than its limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/ReadFile.h"
#include "platform/base/UniqueFd.h"

using zarn::ReadFileStatus;
using zarn::ReadWholeFile;
using zarn::UniqueFd;

namespace {

// F_GETFD changes nothing and fails on a number that is not an open descriptor, which makes it a
// harmless probe.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A fresh temporary folder for one test, removed with its contents at the end. The path is empty
// when it could not be made, so a test checks that first.
struct Folder {
    std::string path;
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarn-file-XXXXXX";
        // mkdtemp replaces the X's inside t itself, so t is the real path afterwards.
        path = ::mkdtemp(t.data()) ? t : "";
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(UniqueFd, ClosesOnceWhereverOwnershipEnds) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd a(raw);
        // The moves pass one descriptor from a to b to c, and leaving the block destroys all
        // three. A second close would not show here, but a moved-from owner that still held the
        // number would fail the check on a.
        UniqueFd b(std::move(a));   // moved: only b closes
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), raw);
        UniqueFd c;
        c = std::move(b);
        // Neither move closed it on the way.
        EXPECT_TRUE(isOpen(raw));
    }
    EXPECT_FALSE(isOpen(raw));

    raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    UniqueFd d(raw);
    // Opened while raw is still open, so the two numbers differ and the checks after reset cannot
    // mix them up.
    const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    d.reset(other);   // the first closes, the second is held
    EXPECT_FALSE(isOpen(raw));
    EXPECT_TRUE(isOpen(other));
    EXPECT_EQ(d.close(), 0);
    EXPECT_FALSE(isOpen(other));
    EXPECT_EQ(d.close(), 0);   // nothing held

    const int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    {
        UniqueFd e(kept);
        EXPECT_EQ(e.release(), kept);
    }
    // The owner is gone, yet the descriptor is open, so the test closes it itself.
    EXPECT_TRUE(isOpen(kept));
    ::close(kept);
}

TEST(ReadWholeFile, ReadsRegularFilesAndRefusesTheRest) {
    Folder f;
    ASSERT_FALSE(f.path.empty());
    const std::string file = f.path + "/data", empty = f.path + "/empty", fifo = f.path + "/fifo";
    // Larger than the reader's 65536-byte buffer, so the content has to be joined from at least
    // four reads.
    std::string bytes(200000, '\0');
    // The pattern runs through all 256 byte values, zero included, so text handling or a stop at
    // NUL would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    std::ofstream(file, std::ios::binary) << bytes;
    std::ofstream(empty).close();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // A limit equal to the size is enough; one byte less is refused in the table below.
    auto r = ReadWholeFile(file, bytes.size());
    ASSERT_TRUE(r.ok()) << zarn::ReadFileProblem(r);
    EXPECT_EQ(r.bytes, bytes);
    // An empty file fits even a limit of 0.
    EXPECT_TRUE(ReadWholeFile(empty, 0).ok());

    struct Case {
        std::string path;
        uint64_t limit;
        ReadFileStatus status;
    };
    const Case cases[] = {
        {file, bytes.size() - 1, ReadFileStatus::TooLarge},
        {f.path + "/none", 10, ReadFileStatus::Missing},
        {file + "/below", 10, ReadFileStatus::Missing},   // through a file
        {f.path, 10, ReadFileStatus::NotRegular},
        {fifo, 10, ReadFileStatus::NotRegular},            // refused, not waited on
    };
    // Whatever the reason for the refusal, no bytes come back and there are words for it.
    for (const Case& c : cases) {
        const auto bad = ReadWholeFile(c.path, c.limit);
        EXPECT_EQ(bad.status, c.status) << c.path;
        EXPECT_TRUE(bad.bytes.empty()) << c.path;
        EXPECT_FALSE(zarn::ReadFileProblem(bad).empty()) << c.path;
    }
}

}  // namespace
