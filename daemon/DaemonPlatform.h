// The few platform services the daemon core uses: fixed-path mapping, property-list files,
// alerts. One place, so the core's own code stays free of the platform's spelling.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/cf/CF.h"

namespace daemonplatform {

// The system's fixed path as it lives on this machine (under ZARN_ROOT when set).
std::string MapPath(const std::string& fixedPath);

enum class PlistRead { Ok, Missing, Unreadable, NotParsable, TooLarge };
// The largest property-list file the daemon reads, and so the largest it writes: one written
// larger would be set aside at the next start. Every stored choice rewrites the whole file, so the
// bound keeps that quick; above a settings file of 256 KiB it leaves room for what a store adds,
// the attached units' entries (about 9 KB each, more while writes wait for a unit) and the
// daemon's own layout of what the file held.
inline constexpr uint64_t kMaxPlistFileBytes = 1024 * 1024;
// Reads and parses a property-list file of at most kMaxPlistFileBytes. *out (caller releases) is
// set only for Ok.
PlistRead ReadPlist(const std::string& path, CFPropertyListRef* out, CFOptionFlags mutability);
// Writes the property list as XML through a temporary file and a rename; on failure the old file
// is intact, `error` says why and `errorCode` holds the errno. With `owner`, the file is given to
// that user and group. A file written for a client: mode 0640 when new; one it replaces keeps its
// mode without the bits of other users (a private file stays private, none becomes readable by
// everyone).
struct FileOwner {
    uid_t uid;
    gid_t gid;
};
[[nodiscard]] bool WritePlistAtomically(const std::string& path, CFPropertyListRef plist, std::string* error,
                          int* errorCode = nullptr, const FileOwner* owner = nullptr);
// The same for the daemon's own files: mode 0640, and, when the daemon runs as root and `group` is
// given, owned by that group (its members may read them); never longer than kMaxPlistFileBytes
// (EFBIG).
[[nodiscard]] bool WriteDaemonFile(const std::string& path, CFPropertyListRef plist, std::string* error, int* errorCode,
                                   std::optional<gid_t> group);
// Removes what writes of `path` by an earlier process left behind (temporary files).
void RemoveStaleTemporaryFiles(const std::string& path);
// Moves the file at `path` to "<path>.<suffix>", or "<path>.<suffix>.2", ".3", ... whichever is
// free: an earlier file kept aside is never replaced. False (errno set) when it stays where it is.
[[nodiscard]] bool MoveAside(const std::string& path, const std::string& suffix, std::string* keptAs);
// XML form of a property list (caller releases), or null.
CFDataRef CreateXMLData(CFPropertyListRef plist);
// Parsed XML data (caller releases), or null.
CFPropertyListRef CreateFromXMLData(CFDataRef data, CFOptionFlags mutability);
// Whether this process may make and change entries in `folder` or, while it does not exist, in
// the nearest folder above it that does (where it would be made). 0 when it may, otherwise why
// not as an errno; `checked` names the folder that was checked.
[[nodiscard]] int FolderWriteError(const std::string& folder, std::string* checked);
// The lock that lets one daemon run at a time, held for the rest of the process's life once
// taken. Unavailable: the lock file cannot be had (start-up goes on without the guard).
// Beside the marker files ("/run/zarn/"), the run-time folder the service manager gives the
// daemon: /run itself is read-only to it.
constexpr const char* kInstanceLockPath = "/com.zarn.hubrunner.lock";
enum class InstanceLock { Acquired, HeldByOther, Unavailable };
InstanceLock AcquireSingleInstanceLock();
// Raises the soft limit of open descriptors to the hard limit (each client holds one); false when
// it cannot be read or set.
[[nodiscard]] bool RaiseOpenFileLimit();
// A resource installed with the daemon: "<the executable's folder>/../Resources/<name>".
std::string ResourcePath(const std::string& name);
// Shows an alert without blocking the caller.
void PresentAlert(const std::string& header, const std::string& message, const std::string& icon);

// System events, delivered on the main run loop.
enum class PowerEvent { CanSleep, WillSleep, HasPoweredOn, WillRestart, WillPowerOff };
// The console user's name; empty when nobody is logged in.
std::string ConsoleUser();
// The console user's ID while the system events run (they start with the first of the calls
// above and below); none when nobody is logged in or the events do not run.
std::optional<uint32_t> ConsoleUserID();
// False when no power events can come (no login manager, no test events): the handler stays
// registered and start-up goes on without them.
[[nodiscard]] bool RegisterForSystemPower(std::function<void(PowerEvent)> handler);
void DeregisterForSystemPower();
// Installs console login and logout notifications; false when none can come (the console user
// is then the default one, or the one ZARN_CONSOLE_USER names).
[[nodiscard]] bool InstallLoginLogout(std::function<void(const std::string& user, UInt32 uid, UInt32 gid)> login,
                        std::function<void()> logout);
void RemoveLoginLogout();

}  // namespace daemonplatform
