// Property-list files as kit Values: reading with one log line for what cannot be used, atomic
// writes, and a one-key update under a lock that several processes share, so two writers of one
// file (the shared preferences) never lose each other's keys.
#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace zarn::kit {

class PlistFile {
public:
    enum class [[nodiscard]] Status {
        Ok,
        BadValue,     // the value (or the key's dictionary) has no property-list form
        Unreadable,   // the file exists but cannot be read (or kept aside): it is left alone
        LockFailed,   // the lock file cannot be opened or was not granted in time
        WriteFailed,  // the old file is intact
    };

    // The root dictionary (array) of the file at `path`. A missing, unreadable or malformed file,
    // or another root, gives nullopt and one log line. Integers read back as signed 64-bit values.
    static std::optional<Dict> readDict(const std::string& path);
    static std::optional<Value::Array> readArray(const std::string& path);
    // Parses a document held in memory, as readDict does a file; `error` (may be null) says why not.
    static std::optional<Dict> parseDict(const void* bytes, size_t length, std::string* error = nullptr);

    // Writes `root` through a temporary file renamed over `path`; false with a log line (and
    // `error`, may be null) on failure, the old file then being intact.
    [[nodiscard]] static bool writeAtomic(const std::string& path, const Value& root, std::string* error = nullptr);

    // Sets (or, with nullopt, erases) one key of the dictionary file at `path`, keeping every other
    // key as the file has it now: read, change and atomic write run under flock() on
    // "<path>.lock" (a lock on the file itself would be lost with the inode the rename replaces).
    // A missing file counts as an empty dictionary; a malformed or non-dictionary one is kept as
    // "<path>.unreadable" (".unreadable.2", ... beside earlier ones) and logged, then the key goes
    // into a new file (Unreadable, nothing written, when it cannot be moved aside).
    static Status updateKey(const std::string& path, std::string_view key, const std::optional<Value>& value);

    // Longest time updateKey waits for the lock.
    static constexpr double kLockPatienceSeconds = 10.0;
};

}  // namespace zarn::kit
