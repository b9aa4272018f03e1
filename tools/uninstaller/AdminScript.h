// Running the removal script with administrator rights: the checks that make it safe to run as
// root, and the two ways to run it (directly when already root, through pkexec otherwise).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace purgekit {

// True when `path`, once its links are resolved, is a regular file owned by `owner` that nobody
// else may write, and every folder above it belongs to `owner` or root and is writable by nobody
// else. A sticky folder open to all (as /tmp) is allowed: others cannot rename or remove an entry
// there that is not theirs. `why` tells which check failed.
bool IsTrustedScript(const std::string& path, uid_t owner, std::string* why);

struct ScriptRun {
    enum class Outcome {
        Finished,    // the script ran; see exitStatus
        NoRights,    // the password prompt was cancelled or rights were refused
        NotStarted,  // the script or the rights helper could not be started
        TimedOut,    // still running at the time limit (left running: it may be root's)
    };
    Outcome outcome = Outcome::NotStarted;
    int exitStatus = -1;
};

// Runs "/bin/sh <script>" with no arguments and a clean environment, and waits for it up to
// `limit`. When `asRoot` is false it goes through "/usr/bin/pkexec", whose status 126 (prompt
// dismissed) and 127 (not authorised) are the no-rights case.
ScriptRun RunScript(const std::string& script, bool asRoot, std::chrono::milliseconds limit);

// Asks systemd to restart the computer; errors are only logged.
void RestartSystem();

}  // namespace purgekit
