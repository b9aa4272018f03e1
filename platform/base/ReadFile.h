// The one whole-file reader: a regular file of at most a given size, read into memory.
#pragma once

#include <cstdint>
#include <string>

namespace zarn {

enum class ReadFileStatus {
    Ok,
    Missing,      // no file at the path (or a path through something not a folder)
    NotRegular,   // a folder, FIFO, socket or device: never opened for reading, never waited on
    TooLarge,     // more than the limit, now or while it was read
    Failed,       // could not be opened or read (error says why)
};

struct ReadFileResult {
    ReadFileStatus status = ReadFileStatus::Failed;
    int error = 0;        // errno of the failure, when there was one
    std::string bytes;    // the whole file when status is Ok, else empty
    bool ok() const { return status == ReadFileStatus::Ok; }
};

// Opens without blocking (a FIFO at the path is refused rather than waited on) and reads to the end.
ReadFileResult ReadWholeFile(const std::string& path, uint64_t maxBytes);

// Why a read failed, in words ("not a regular file", "file too large", or strerror of the error).
std::string ReadFileProblem(const ReadFileResult& result);

}  // namespace zarn
