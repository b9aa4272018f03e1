// The machine's clock state file.
#include "platform/hal/ClockState.h"

#include "platform/base/UniqueFd.h"
#include "platform/cf/PropertyList.h"
#include "platform/system/Paths.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zarn::hal::clockstate {

namespace {

constexpr const char* kRate = "NominalSampleRate";
constexpr const char* kSource = "ClockSource";

// Holds an exclusive lock on "<path>.lock" (the file itself is replaced by rename, so its own
// inode cannot carry the lock).
class FileLock {
public:
    // Blocks until the lock is free. Each instance opens the file anew, and flock belongs to that
    // open, so two threads of one process exclude each other as well. The lock file is left in
    // place afterwards: if it were deleted, a waiter and a newcomer could hold locks on different
    // inodes. O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and
    // prolonging the lock.
    explicit FileLock(const std::string& path) {
        m_fd.reset(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!m_fd) {
            m_error = path + ".lock: " + std::strerror(errno);
            return;
        }
        while (::flock(m_fd.get(), LOCK_EX) != 0) {
            // A signal can interrupt the wait without anything being wrong, so it just waits
            // again.
            if (errno == EINTR) continue;
            m_error = path + ".lock: " + std::strerror(errno);
            // Dropping the descriptor is what makes held() false. The message is built first,
            // because closing may change errno.
            m_fd.reset();
            return;
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return m_fd.valid(); }
    const std::string& error() const { return m_error; }

private:
    UniqueFd m_fd;  // closing it drops the lock
    std::string m_error;
};

// Both values must be present and in range, or the whole entry is dropped; no half-filled state
// gets out.
std::optional<ClockState> entryOf(CFDictionaryRef entry) {
    CFNumberRef rate = cf::GetNumber(entry, kRate);
    CFNumberRef source = cf::GetNumber(entry, kSource);
    if (!rate || !source) return std::nullopt;
    double r = 0;
    int64_t s = 0;
    if (!CFNumberGetValue(rate, kCFNumberFloat64Type, &r) || !CFNumberGetValue(source, kCFNumberSInt64Type, &s))
        return std::nullopt;
    // The finite test is needed because NaN and infinity both pass "r <= 0" as false. The source
    // is checked as 64 bits before it is narrowed: 4294967296 would otherwise become 0, and -1
    // would become 4294967295.
    if (!std::isfinite(r) || r <= 0 || s < 0 || s > int64_t(UINT32_MAX)) return std::nullopt;
    return ClockState{r, UInt32(s)};
}

struct Collect {
    std::map<std::string, ClockState>* out;
};

// The dictionary walk hands over one untyped context pointer, which carries the output map. A
// property list may hold other types, so key and value are checked before the casts.
void collectEntry(const void* key, const void* value, void* context) {
    auto* c = static_cast<Collect*>(context);
    if (CFGetTypeID(key) != CFStringGetTypeID() || CFGetTypeID(value) != CFDictionaryGetTypeID()) return;
    if (auto state = entryOf(static_cast<CFDictionaryRef>(value)))
        (*c->out)[cf::ToStdString(static_cast<CFStringRef>(key))] = *state;
}

}  // namespace

std::optional<std::string> Path(std::string* error) {
    // The reason is gathered locally, so the helpers have somewhere to write even when the caller
    // passed no error string.
    std::string why;
    const std::optional<std::string> runtime = paths::RuntimeFolder(&why);
    if (!runtime) {
        if (error) *error = "no runtime folder: " + why;
        return std::nullopt;
    }
    const std::string dir = *runtime + "/com.zarn.hal";
    // Runs on each call, so even a plain Read creates the folder.
    if (!paths::EnsurePrivateFolder(dir, &why)) {
        if (error) *error = why;
        return std::nullopt;
    }
    return dir + "/clock-state.plist";
}

std::map<std::string, ClockState> Read(std::string* error) {
    std::map<std::string, ClockState> out;
    const std::optional<std::string> path = Path(error);
    if (!path) return out;
    plist::ReadStatus status = plist::ReadStatus::Ok;
    std::string why;
    // No lock is taken for reading: Write replaces the file by rename, so a reader sees either the
    // old file or the new one, whole.
    CFRef<CFDictionaryRef> root(plist::ReadDictionaryFile(*path, &why, &status));
    if (!root) {
        // A missing file leaves the error string untouched, so a caller should start with an empty
        // one.
        if (status != plist::ReadStatus::Missing && error) *error = *path + ": " + why;
        return out;
    }
    Collect c{&out};
    CFDictionaryApplyFunction(root.get(), collectEntry, &c);
    return out;
}

bool Write(const std::string& uid, const ClockState& state, std::string* error) {
    const std::optional<std::string> path = Path(error);
    if (!path) return false;
    // Taken before the file is read and held until return. If two writers read first and locked
    // later, the second would put back an old copy and lose the first one's device.
    FileLock lock(*path);
    if (!lock.held()) {
        if (error) *error = lock.error();
        return false;
    }
    plist::ReadStatus status = plist::ReadStatus::Ok;
    std::string why;
    CFRef<CFDictionaryRef> old(plist::ReadDictionaryFile(*path, &why, &status));
    // A file that cannot be read is not overwritten: another program may own what it holds.
    if (!old && status != plist::ReadStatus::Missing) {
        if (error) *error = *path + ": " + why;
        return false;
    }
    // Starting from a copy keeps the other devices' entries as they are, even those Read skips.
    // Capacity 0 means no limit.
    CFRef<CFMutableDictionaryRef> root(old ? CFDictionaryCreateMutableCopy(nullptr, 0, old.get())
                                           : CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                       &kCFTypeDictionaryValueCallBacks));
    // The device's entry is built new and replaces the old one whole, so any further keys it had
    // are gone.
    CFRef<CFMutableDictionaryRef> entry(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    cf::SetDouble(entry.get(), kRate, state.nominalSampleRate);
    // Widened to 64 bits so a source above 2147483647 stays positive and passes the range check in
    // entryOf.
    cf::SetInt64(entry.get(), kSource, int64_t(state.clockSource));
    CFRef<CFStringRef> key(cf::MakeString(uid));
    CFDictionarySetValue(root.get(), key.get(), entry.get());
    if (!plist::WriteFileAtomically(*path, root.get(), &why)) {
        if (error) *error = why;
        return false;
    }
    return true;
}

// Write sends no notice itself, so call this after it succeeds. A failed notice is only logged:
// the state is already in the file.
void PostChanged() {
    (void)notices::Post(kClockStateNotice, [](const std::string& line) {
        std::fprintf(stderr, "hal: clock state notice: %s\n", line.c_str());
    });
}

}  // namespace zarn::hal::clockstate
