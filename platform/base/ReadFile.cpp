/*
 * Reads a file in one pass: it opens the path, checks type and size on the open descriptor, then
 * reads to the end under the same limit. Checking after the open means that the checks and the
 * reads concern the same file, even if the path is replaced meanwhile. A failure goes through one
 * helper that drops partial bytes, and ReadFileProblem later turns the outcome into words.
 */
#include "platform/base/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/UniqueFd.h"

namespace zarn {

ReadFileResult ReadWholeFile(const std::string& path, uint64_t maxBytes) {
    ReadFileResult r;
    // Moves r out, so r must not be used after a call to this.
    auto fail = [&](ReadFileStatus status, int error) {
        r.status = status;
        r.error = error;
        r.bytes.clear();
        return std::move(r);
    };
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once, and the type check below
    // can refuse it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        const int e = errno;
        return fail(e == ENOENT || e == ENOTDIR ? ReadFileStatus::Missing : ReadFileStatus::Failed, e);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(ReadFileStatus::Failed, errno);
    if (!S_ISREG(st.st_mode)) return fail(ReadFileStatus::NotRegular, 0);
    // Comes before the reserve, so that a huge file costs no memory.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return fail(ReadFileStatus::TooLarge, 0);
    r.bytes.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ReadFileStatus::Failed, errno);
        }
        // The file may grow while it is read.
        if (static_cast<uint64_t>(r.bytes.size()) + static_cast<uint64_t>(n) > maxBytes)
            return fail(ReadFileStatus::TooLarge, 0);
        r.bytes.append(buf, static_cast<size_t>(n));
    }
    r.status = ReadFileStatus::Ok;
    return r;
}

std::string ReadFileProblem(const ReadFileResult& result) {
    switch (result.status) {
    case ReadFileStatus::Ok: return "";
    case ReadFileStatus::NotRegular: return "not a regular file";
    case ReadFileStatus::TooLarge: return "file too large";
    case ReadFileStatus::Missing:
    case ReadFileStatus::Failed: break;
    }
    // Both remaining statuses carry the errno that open, fstat or read left.
    return std::strerror(result.error);
}

}  // namespace zarn
