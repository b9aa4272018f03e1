// PlistFile over the platform's property-list wrapper.
#include "platform/foundation/PlistFile.h"
#include "platform/foundation/Log.h"
#include "platform/cf/PropertyList.h"
#include "platform/system/MoveAside.h"
#include "platform/base/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zarn::kit {

namespace {

// Reads the root; `status` tells why there is none.
Value readRoot(const std::string& path, plist::ReadStatus& status, std::string& error) {
    CFRef<CFPropertyListRef> root(plist::ReadFile(path, &error, &status));
    // A nil Value stands for "no root", so the callers test the kind of the result first and then
    // use status and error to say why.
    return root ? Value::fromCF(root.get()) : Value();
}

// Holds flock() on a sidecar file for its scope.
class SidecarLock {
public:
    // Failure is not thrown: the caller has to test locked() and, when it is false, read error().
    // The lock file is created when absent and stays on disk afterwards, since removing it would
    // let two processes lock different inodes under one name.
    explicit SidecarLock(const std::string& path) : m_path(path + ".lock") {
        m_fd.reset(::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (!m_fd) {
            m_error = std::strerror(errno);
            return;
        }
        // The deadline is on the steady clock, so setting the system time neither shortens nor
        // extends the wait.
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(PlistFile::kLockPatienceSeconds));
        auto pause = std::chrono::microseconds(200);
        for (;;) {
            // LOCK_NB makes flock() return at once when another holder exists; a blocking call
            // could not honour the deadline.
            if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return;
            }
            // A lock held elsewhere or an interrupting signal is worth another try; other errors
            // end the loop with errno still telling the cause.
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (std::chrono::steady_clock::now() > end) {
                // Puts the timeout into errno so that the strerror() after the loop reports it
                // like any other failure.
                errno = ETIMEDOUT;
                break;
            }
            std::this_thread::sleep_for(pause);
            // Sleeps grow from 200 µs through 400, 800 and so on up to 10 ms: a short hold is
            // noticed quickly, a long one costs few wakeups.
            pause = std::min(pause * 2, std::chrono::microseconds(10'000));
        }
        m_error = std::strerror(errno);
    }
    ~SidecarLock() {
        // The explicit unlock frees the lock even if a forked child still shares the open file
        // description, in which case closing our descriptor alone would not.
        if (m_locked) ::flock(m_fd.get(), LOCK_UN);
    }
    bool locked() const { return m_locked; }
    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
    UniqueFd m_fd;
    bool m_locked = false;
};

}  // namespace

std::optional<Dict> PlistFile::readDict(const std::string& path) {
    plist::ReadStatus status;
    std::string error;
    Value root = readRoot(path, status, error);
    if (!root.isDict()) {
        // A nil root means nothing was read, so the reader's own text is logged, or the name of
        // the status when that text is empty; a non-nil root was read but has another kind.
        Log::format("Cannot read the dictionary file %s: %s", path.c_str(),
                    root.isNil() ? (error.empty() ? plist::ToString(status) : error.c_str()) : "its root is not a dictionary");
        return std::nullopt;
    }
    return root.asDict();
}

std::optional<Value::Array> PlistFile::readArray(const std::string& path) {
    plist::ReadStatus status;
    std::string error;
    Value root = readRoot(path, status, error);
    if (!root.isArray()) {
        Log::format("Cannot read the array file %s: %s", path.c_str(),
                    root.isNil() ? (error.empty() ? plist::ToString(status) : error.c_str()) : "its root is not an array");
        return std::nullopt;
    }
    return root.asArray();
}

std::optional<Dict> PlistFile::parseDict(const void* bytes, size_t length, std::string* error) {
    plist::ReadStatus status;
    CFRef<CFPropertyListRef> root(plist::CreateFromXML(bytes, length, kCFPropertyListImmutable, &status, error));
    if (!root || status != plist::ReadStatus::Ok) {
        if (error && root) *error = "the root is not a dictionary";
        return std::nullopt;
    }
    Value v = Value::fromCF(root.get());
    if (!v.isDict()) return std::nullopt;
    return v.asDict();
}

bool PlistFile::writeAtomic(const std::string& path, const Value& root, std::string* error) {
    std::string why;
    CFRef<CFTypeRef> cf = root.toCF();
    // Both failures, no property-list form and a failed write, leave their reason in `why` and
    // meet in the one log line below; success returns before it and leaves `error` untouched.
    if (!cf)
        why = "the value has no property-list form (" + root.describe() + ")";
    else if (plist::WriteFileAtomically(path, cf.get(), &why))
        return true;
    Log::format("Cannot write %s: %s", path.c_str(), why.c_str());
    if (error) *error = why;
    return false;
}

PlistFile::Status PlistFile::updateKey(const std::string& path, std::string_view key, const std::optional<Value>& value) {
    // Checked before the lock is taken, so a value that cannot be stored touches neither the lock
    // file nor the property list.
    if (value && !value->toCF()) {
        Log::format("Cannot store key \"%.*s\" in %s: the value has no property-list form (%s)", int(key.size()),
                    key.data(), path.c_str(), value->describe().c_str());
        return Status::BadValue;
    }
    // Held until this method returns, on every path, so that no other updateKey call can write
    // between our read and our rename.
    SidecarLock lock(path);
    if (!lock.locked()) {
        Log::format("Cannot lock %s: %s", lock.path().c_str(), lock.error().c_str());
        return Status::LockFailed;
    }
    plist::ReadStatus status;
    std::string error;
    Value root = readRoot(path, status, error);
    // Must come before the dictionary test: an unreadable file also has no dictionary root, and
    // would otherwise be moved aside and replaced.
    if (status == plist::ReadStatus::Unreadable) {
        Log::format("Cannot update %s: %s", path.c_str(), error.c_str());
        return Status::Unreadable;
    }
    if (!root.isDict()) {
        if (status != plist::ReadStatus::Missing) {
            // A damaged file may be all a user has of their settings (or another program's
            // document): it is kept beside the new one, never written over.
            const char* why = error.empty() ? "another root" : error.c_str();
            std::string keptAs;
            if (!files::MoveAside(path, "unreadable", &keptAs)) {
                Log::format("Cannot update %s, which is not a readable dictionary (%s), nor move it aside: %s",
                            path.c_str(), why, std::strerror(errno));
                return Status::Unreadable;
            }
            Log::format("%s is not a readable dictionary (%s): kept as %s, a new file is written", path.c_str(), why,
                        keptAs.c_str());
        }
        // The path is free by now, the file being missing or moved aside, so starting from an
        // empty dictionary loses no keys.
        root = Value(Dict{});
    }
    Dict& dict = root.mutableDict();
    if (value) {
        dict.set(std::string(key), *value);
    } else if (!dict.erase(key)) {
        return Status::Ok;  // nothing to erase: the file stays as it is
    }
    return writeAtomic(path, root) ? Status::Ok : Status::WriteFailed;
}

}  // namespace zarn::kit
