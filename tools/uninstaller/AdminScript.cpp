// Checks and runs the removal script.
#include "tools/uninstaller/AdminScript.h"

#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"

namespace purgekit {

namespace {

using zarn::kit::Log;

// Tests whether a script's owner and mode bits, and those of the folders above it, keep other
// users from changing it, and runs a script through the shell as a child process. RunScript does
// not repeat the test, so a caller has to make it first with IsTrustedScript. Both spawns use
// absolute program paths and the same fixed environment, and both poll for the child instead of
// blocking in waitpid.
constexpr const char* kShell = "/bin/sh";
constexpr const char* kPkexec = "/usr/bin/pkexec";
// The whole environment of the script: nothing the user set reaches a root shell.
const char* const kCleanEnvironment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C", nullptr};

// Returns false so that a failed check can give its reason and leave in one statement; `why` may
// be null.
bool Fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

}  // namespace

// Links are resolved first, so the walk upwards covers the folders that really hold the file. For
// /opt/a/x.sh it checks the file, then /opt/a, /opt and /.
bool IsTrustedScript(const std::string& path, uid_t owner, std::string* why) {
    char resolved[PATH_MAX];
    if (path.empty() || !::realpath(path.c_str(), resolved)) return Fail(why, "cannot resolve " + path);
    std::string p = resolved;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(why, p + " is not a regular file");
    if (st.st_uid != owner) return Fail(why, p + " has another owner");
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return Fail(why, p + " is writable by others");
    // Owner of the entry checked last, which the sticky rule for the folder above it needs.
    uid_t childOwner = st.st_uid;
    // Every folder above it, up to the root.
    while (p != "/") {
        const size_t slash = p.find_last_of('/');
        // "/opt/a" has its last slash at 4 and becomes "/opt"; "/opt" has it at 0, where substr
        // would give an empty string, so the root is set by hand and ends the loop.
        p = slash == 0 ? "/" : p.substr(0, slash);
        if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(why, p + " is not a folder");
        if (st.st_uid != owner && st.st_uid != 0) return Fail(why, p + " has another owner");
        if (st.st_mode & (S_IWGRP | S_IWOTH)) {
            // A root-owned folder of mode 1777 passes here, while 0777 without the sticky bit is
            // refused.
            const bool stickyGuardsChild = (st.st_mode & S_ISVTX) && (childOwner == owner || childOwner == 0);
            if (!stickyGuardsChild) return Fail(why, p + " is writable by others");
        }
        childOwner = st.st_uid;
    }
    return true;
}

// The result starts as NotStarted with status -1, which is what a failed spawn returns.
ScriptRun RunScript(const std::string& script, bool asRoot, std::chrono::milliseconds limit) {
    ScriptRun run;
    std::vector<const char*> argv;
    if (!asRoot) argv.push_back(kPkexec);
    argv.push_back(kShell);
    argv.push_back(script.c_str());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so the log below uses rc and not errno.
    const int rc = ::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv.data()),
                                 const_cast<char* const*>(kCleanEnvironment));
    if (rc != 0) {
        Log::format("Could not start %s: %s", argv[0], std::strerror(rc));
        return run;
    }
    // The clock starts once the child is spawned, so time spent at a password prompt counts; a
    // steady clock ignores changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // With WNOHANG, 0 means the child is still running; that and an interrupted call both lead
        // to another round.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            Log::format("Lost the removal script: %s", std::strerror(errno));
            return run;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            Log::line("The removal script did not finish in time");
            run.outcome = ScriptRun::Outcome::TimedOut;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status)) {
        run.outcome = ScriptRun::Outcome::Finished;
        // A script ended by a signal gets the shell's usual number, such as 137 for SIGKILL (128 +
        // 9), so it can't pass for success.
        run.exitStatus = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return run;
    }
    // The same number reads differently by route: 126 is NoRights through pkexec but a plain
    // Finished when run directly, and 127 is NoRights or NotStarted.
    run.exitStatus = WEXITSTATUS(status);
    // pkexec answers 126 when the prompt was dismissed and 127 when rights were refused; the
    // script itself only ever exits 0 or 1.
    if (!asRoot && (run.exitStatus == 126 || run.exitStatus == 127))
        run.outcome = ScriptRun::Outcome::NoRights;
    else if (asRoot && run.exitStatus == 127)
        run.outcome = ScriptRun::Outcome::NotStarted;
    else
        run.outcome = ScriptRun::Outcome::Finished;
    return run;
}

void RestartSystem() {
    const char* const argv[] = {"/usr/bin/systemctl", "reboot", nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv),
                                 const_cast<char* const*>(kCleanEnvironment));
    if (rc != 0) {
        Log::format("Could not start systemctl: %s", std::strerror(rc));
        return;
    }
    // 500 rounds of 20 ms make about ten seconds at most.
    int status = 0;
    // systemctl only queues the job; a short, bounded wait.
    for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace purgekit
