// Reading and writing XML property lists (settings, constants, setup documents) as CF values.
//
// Integers: the files carry no sign marker, so every integer reads back as a signed 64-bit
// number. That is exact for every value from INT64_MIN to INT64_MAX (all 32-bit signed and
// unsigned values, negative versions and levels); an unsigned value above INT64_MAX is written
// as its two's-complement negative and reads back as that negative number.
//
// A document may omit its closing "</plist>" (nothing is lost when the root element is complete);
// a document cut inside its root element, or anything else malformed, is an error.
#pragma once

#include "platform/cf/CF.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace zarn::plist {

enum class ReadStatus {
    Ok,             // parsed, root is a dictionary
    NotDictionary,  // parsed, root is another type (the value is still returned)
    Missing,        // no such file
    Unreadable,     // exists but cannot be read (permissions, a folder, I/O error, too large)
    Malformed,      // read, but not a property list this reader accepts
};
const char* ToString(ReadStatus status);

// Largest document read (files and memory).
inline constexpr uint64_t kMaxDocumentBytes = 64ull << 20;
// Deepest nesting of arrays and dictionaries accepted.
inline constexpr int kMaxDepth = 256;

// Parses an XML property list held in memory. Returns the root (caller releases) for Ok and
// NotDictionary, else NULL. `mutability` as for CFPropertyListCreateDeepCopy. `status` and
// `error` (a one-line reason) may be NULL.
CFPropertyListRef CreateFromXML(const void* bytes, size_t length, CFOptionFlags mutability, ReadStatus* status,
                                std::string* error);
CFPropertyListRef CreateFromData(CFDataRef data, CFOptionFlags mutability, ReadStatus* status, std::string* error);

// Reads the file at `path`. Returns the root (caller releases) for Ok and NotDictionary, else
// NULL; the status tells why.
CFPropertyListRef ReadFile(const std::string& path, std::string* error, ReadStatus* status = nullptr,
                           CFOptionFlags mutability = kCFPropertyListImmutable);
// As ReadFile, but only a dictionary root is returned (NotDictionary gives NULL).
CFDictionaryRef ReadDictionaryFile(const std::string& path, std::string* error, ReadStatus* status = nullptr,
                                   CFOptionFlags mutability = kCFPropertyListImmutable);

// Serialises strings, numbers, booleans, data, arrays and dictionaries with string keys.
// False (and `out` untouched) for NULL or any other key or value type.
[[nodiscard]] bool ToXML(CFPropertyListRef plist, std::string* out, std::string* error);
// The same as new data (caller releases); NULL on failure.
CFDataRef CreateXMLData(CFPropertyListRef plist, std::string* error);

// How a written file is owned.
struct WriteOptions {
    // Give the file to this user and group (a daemon running as root writing a client's file);
    // an ID of -1 leaves that one as the writer's.
    bool setOwner = false;
    uid_t uid = 0;
    gid_t gid = 0;
    // This mode instead of the existing file's (or 0644 for a new one).
    bool setMode = false;
    mode_t mode = 0644;
    // A document longer than this is not written (EFBIG): one its reader would refuse.
    uint64_t maxBytes = kMaxDocumentBytes;
};

// Writes `plist` to `path` through a temporary file ".<name>.XXXXXX" in the same folder, flushed
// to disk, renamed over the target, and the folder flushed. On failure the old file is left as it
// was, the temporary file is removed, `error` says what failed and `errorCode` (both may be NULL)
// gets the failed step's errno (EINVAL for a value no property list can hold). A new file gets
// mode 0644 and an existing file keeps its mode, unless the options give one.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, CFPropertyListRef plist, std::string* error,
                         int* errorCode = nullptr, const WriteOptions& options = {});

// Removes the temporary files WriteFileAtomically left beside `path` when its process died
// mid-write; the number removed. Only while nothing else writes `path`.
int RemoveStaleTemporaryFiles(const std::string& path);

}  // namespace zarn::plist
