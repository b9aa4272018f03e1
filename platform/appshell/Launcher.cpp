// Launcher of Launcher.h: desktop entries, the fixed table, spawning and the background reaper.
#include "platform/appshell/Launcher.h"

#include "platform/appshell/InstanceMessages.h"

#include "platform/base/UniqueFd.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/system/Paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zarn::kit {
namespace {

// Fallback for applications without a desktop entry: commandFor searches by identifier,
// launchApplicationAtPath by applicationPath.
struct TableEntry {
    const char* identifier;
    const char* applicationPath;  // the path callers name the application by, "" for none
    const char* program;          // a system path, through the path mapping
};
constexpr TableEntry kTable[] = {
    {"com.zarn.consolia", "/Applications/Orvane Brevant.app", "/usr/bin/consolia"},
    {"com.zarn.traymate", "", "/usr/bin/traymate"},
};

std::string trim(std::string_view s) {
    // Works on the half-open range from b to e; a blank string ends with b equal to e and gives
    // "". The "\r" is dropped at the end only, for files with CRLF lines.
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// The string escapes of a desktop entry value (\s \n \t \r \\).
std::string unescapeValue(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // Unknown escapes keep their backslash, because splitExec has a second level of quoting to
        // undo: \" must reach it unchanged.
        default: out += '\\'; out += v[i]; break;
        }
    }
    return out;
}

// The Exec value of the "[Desktop Entry]" group, nullopt when the file is unreadable or has none.
std::optional<std::string> readExec(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            // Other groups, such as "[Desktop Action new]", may have an Exec of their own; any
            // other header switches the reading off again.
            inEntry = t == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        // Cut at the first "=", so later ones stay in the value, as in "app --mode=x".
        const size_t eq = t.find('=');
        if (eq != std::string::npos && trim(std::string_view(t).substr(0, eq)) == "Exec")
            return unescapeValue(trim(std::string_view(t).substr(eq + 1)));
    }
    return std::nullopt;
}

// "<prefix>/share" of the prefix this program runs from ("<prefix>/bin/<program>"): the system's
// applications installed together find each other there, whatever the prefix.
std::optional<std::string> ownPrefixShare() {
    char exe[4096];
    // readlink adds no terminating NUL, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::nullopt;
    std::string path(exe, size_t(n));
    // Drops the program and then its folder: "/usr/bin/app" becomes "/usr/bin", then "/usr", which
    // gives "/usr/share". For "/bin/app" the second round finds only the leading slash and there
    // is no answer.
    for (int up = 0; up < 2; ++up) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) return std::nullopt;
        path.resize(slash);
    }
    return path + "/share";
}

// The order is the precedence, since commandFor stops at the first folder that has the entry: own
// prefix, then the user's folder, then the system's.
std::vector<std::string> dataFolders() {
    std::vector<std::string> out;
    if (auto own = ownPrefixShare()) out.push_back(*own);
    // With a root set, the XDG variables are not consulted; the fixed folders go through the path
    // mapping instead.
    if (paths::Root()) {
        for (const char* f : {"~/.local/share", "/usr/local/share", "/usr/share"}) out.push_back(paths::MapPath(f, nullptr));
        return out;
    }
    const char* home = std::getenv("XDG_DATA_HOME");
    out.push_back(home && *home ? home : paths::HomeFolder() + "/.local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    // Empty elements are skipped. For "/a:/b" the second round finds no colon, so min() ends it at
    // the list's length; start then passes the end and the loop stops.
    while (start <= list.size()) {
        const size_t colon = std::min(list.find(':', start), list.size());
        if (colon > start) out.push_back(list.substr(start, colon - start));
        start = colon + 1;
    }
    return out;
}

// Reaps the started processes in the background. A pidfd per child tells when it ended; waitpid
// then names that pid only, so children other code waits for are never taken from it, and an
// ignored SIGCHLD (the kernel reaps, waitpid answers ECHILD) is harmless.
class Reaper {
public:
    static Reaper& instance() {
        static Reaper r;
        return r;
    }
    // `exited`, when given, is called on the reaper's thread with the child's wait status.
    void add(pid_t pid, std::function<void(int status)> exited = {}) {
        // If no pidfd can be had, the child is kept without one and run() falls back to a short
        // poll interval.
        UniqueFd fd(int(::syscall(SYS_pidfd_open, pid, 0)));
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_children.push_back({pid, std::move(fd), std::move(exited)});
            // The thread starts with the first child; the lock keeps two simultaneous callers from
            // both starting it.
            if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
        }
        // Wakes the thread out of poll, whose descriptor list was built before this child was
        // added.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake.get(), &one, sizeof one);
    }
    ~Reaper() {
        // Set before the wake-up, so that the woken thread finds it at its loop test; without the
        // wake-up the join could wait out a whole poll interval.
        m_stop = true;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake.get(), &one, sizeof one);
        if (m_thread.joinable()) m_thread.join();
    }

private:
    struct Child {
        pid_t pid;
        UniqueFd fd;  // none without pidfds: then polled
        std::function<void(int status)> exited;
    };
    // Non-blocking because run() reads it after every poll, also when a child or the time-out
    // ended the wait.
    Reaper() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void run() {
        while (!m_stop) {
            // The list is rebuilt each round under the lock, but poll waits without it, so add()
            // is not held up. The copied descriptors stay open meanwhile, because children are
            // erased on this thread only.
            std::vector<pollfd> fds{{m_wake.get(), POLLIN, 0}};
            bool polled = false;
            {
                std::lock_guard<std::mutex> g(m_lock);
                for (const Child& c : m_children) {
                    if (c.fd)
                        fds.push_back({c.fd.get(), POLLIN, 0});
                    else
                        polled = true;
                }
            }
            ::poll(fds.data(), fds.size(), polled ? 100 : 1000);
            // Reading resets the counter; left set, it would make every later poll return at once.
            uint64_t v;
            [[maybe_unused]] ssize_t n = ::read(m_wake.get(), &v, sizeof v);
            std::vector<std::pair<std::function<void(int)>, int>> told;
            {
                std::lock_guard<std::mutex> g(m_lock);
                // Each child is asked with WNOHANG rather than matched to poll's results, which
                // covers those without a pidfd as well. The index stays put after an erase, as the
                // next child has moved into its place.
                for (size_t i = 0; i < m_children.size();) {
                    int status = 0;
                    const pid_t r = ::waitpid(m_children[i].pid, &status, WNOHANG);
                    if (r == m_children[i].pid || (r < 0 && errno == ECHILD)) {
                        // A child reaped elsewhere (ECHILD) left no status: told as a failure.
                        if (m_children[i].exited) told.emplace_back(std::move(m_children[i].exited), r < 0 ? -1 : status);
                        m_children.erase(m_children.begin() + long(i));
                    } else {
                        ++i;
                    }
                }
            }
            // Called after the lock is released, so a callback may itself start a process and
            // reach add() without a deadlock.
            for (auto& [fn, status] : told) fn(status);
        }
    }

    const UniqueFd m_wake;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<Child> m_children;
    std::thread m_thread;
};

// The command must not be empty, as command[0] is read; splitExec and commandFor keep to that. A
// Launched result means the process was started, not that it went on to succeed.
LaunchResult spawn(const std::vector<std::string>& command, std::function<void(int status)> exited = {}) {
    std::vector<char*> argv;
    // The pointers borrow the strings of `command`, which outlives the spawn call.
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session, default signals and an empty mask: the launched application must not
    // inherit what this process blocks or ignores, nor die with our terminal.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads end-of-file instead of sharing this process's standard input; output and
    // error are still inherited.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // A bare name such as "xdg-open" is looked up in PATH; anything with a slash is started as
    // that path.
    const bool search = command[0].find('/') == std::string::npos;
    const int rc = search ? ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                          : ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        Log::format("Cannot start %s: %s", command[0].c_str(), std::strerror(rc));
        return {LaunchStatus::Failed, -1};
    }
    // From here the reaper waits for the child; without that, an ended child would stay a zombie
    // as long as this process runs.
    Reaper::instance().add(pid, std::move(exited));
    return {LaunchStatus::Launched, pid};
}

bool isFieldCode(char c) { return std::strchr("fFuUdDnNickvm", c) != nullptr; }

}  // namespace

// The identifier becomes part of file names in commandFor and activate; without slashes it cannot
// name another folder.
bool Launcher::isValidIdentifier(std::string_view identifier) {
    if (identifier.empty()) return false;
    for (const char c : identifier) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Splits an Exec value into arguments without a shell. `app --name "My App" %U` gives "app",
// "--name" and "My App": the quotes are removed, and the field code vanishes because no files or
// addresses are passed.
std::optional<std::vector<std::string>> Launcher::splitExec(std::string_view exec) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ' || exec[i] == '\t') {
            ++i;
            continue;
        }
        std::string arg;
        bool codeOnly = true;  // an argument that is nothing but field codes goes away
        // Set once the argument has any content, even empty quotes: `""` is kept as an empty
        // argument, while "%f" alone leaves this false and is dropped.
        bool any = false;
        while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t') {
            if (exec[i] == '"') {
                ++i;
                any = true;
                codeOnly = false;
                for (;;) {
                    // A quote that is never closed makes the whole line unusable, rather than
                    // guessing where the argument ends.
                    if (i == exec.size()) return std::nullopt;
                    if (exec[i] == '"') {
                        ++i;
                        break;
                    }
                    // Inside quotes a backslash is dropped only before a quote, backquote, dollar
                    // sign or backslash; before other characters it is an ordinary one.
                    if (exec[i] == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1])) ++i;
                    arg += exec[i++];
                }
            } else if (exec[i] == '%' && i + 1 < exec.size()) {
                // "50%%" becomes "50%". Known field codes add nothing, so "--file=%f" leaves
                // "--file=", and an unknown code stays as written.
                if (exec[i + 1] == '%') {
                    arg += '%';
                    codeOnly = false;
                    any = true;
                } else if (!isFieldCode(exec[i + 1])) {
                    arg += exec.substr(i, 2);
                    codeOnly = false;
                    any = true;
                }
                i += 2;
            } else {
                arg += exec[i++];
                codeOnly = false;
                any = true;
            }
        }
        if (any && !codeOnly) args.push_back(std::move(arg));
    }
    // Callers take element 0 as the program, so an empty result is reported as no command.
    if (args.empty()) return std::nullopt;
    return args;
}

std::optional<std::vector<std::string>> Launcher::commandFor(const std::string& identifier) {
    if (!isValidIdentifier(identifier)) return std::nullopt;
    for (const std::string& folder : dataFolders()) {
        const std::string path = folder + "/applications/" + identifier + ".desktop";
        // Only a missing entry moves the search on. One that exists but has no usable Exec ends it
        // with no command, and the table below is not tried.
        if (::access(path.c_str(), F_OK) != 0) continue;
        const std::optional<std::string> exec = readExec(path);
        std::optional<std::vector<std::string>> command = exec ? splitExec(*exec) : std::nullopt;
        if (!command) Log::format("No usable Exec line in %s", path.c_str());
        return command;  // the first entry found decides, as for every desktop lookup
    }
    for (const TableEntry& e : kTable) {
        if (identifier != e.identifier) continue;
        const std::string program = paths::MapPath(e.program, nullptr);
        // A listed application that is not installed, or not executable, counts as not found.
        if (::access(program.c_str(), X_OK) != 0) return std::nullopt;
        return std::vector<std::string>{program};
    }
    return std::nullopt;
}

LaunchResult Launcher::launch(const std::string& identifier) {
    // commandFor checks this too, but would give the same empty answer as for an unknown
    // application; testing here keeps Refused apart from NotFound.
    if (!isValidIdentifier(identifier)) {
        Log::format("Refusing to launch \"%s\": not a bundle identifier", identifier.c_str());
        return {LaunchStatus::Refused, -1};
    }
    const std::optional<std::vector<std::string>> command = commandFor(identifier);
    if (!command) {
        Log::format("No application found for %s", identifier.c_str());
        return {LaunchStatus::NotFound, -1};
    }
    return spawn(*command);
}

LaunchResult Launcher::launchApplicationAtPath(const std::string& applicationPath) {
    // Paths must match exactly. Entries with an empty applicationPath are passed over, so an empty
    // argument matches none of them.
    for (const TableEntry& e : kTable)
        if (*e.applicationPath && applicationPath == e.applicationPath) return launch(e.identifier);
    Log::format("No application known at %s", applicationPath.c_str());
    return {LaunchStatus::NotFound, -1};
}

LaunchStatus Launcher::activate(const std::string& identifier, const std::vector<std::string>& openPaths) {
    if (!isValidIdentifier(identifier)) {
        Log::format("Refusing to activate \"%s\": not a bundle identifier", identifier.c_str());
        return LaunchStatus::Refused;
    }
    // The whole message is built and checked before connecting: one unusable path refuses the
    // request, and the running instance receives none of it.
    std::string message;
    for (const std::string& path : openPaths) {
        // The explicit length 3 puts the NUL into the search set. A line break in a path would
        // start a second message line; the size test allows 4096 bytes, as 4096 + 5 is just the
        // reader's kMaximumLine.
        if (path.empty() || path.find_first_of(std::string("\n\r\0", 3)) != std::string::npos ||
            path.size() + 5 > InstanceMessageReader::kMaximumLine) {
            Log::format("Refusing to hand \"%s\" to the running %s: not a path on one line", path.c_str(),
                        identifier.c_str());
            return LaunchStatus::Refused;
        }
        message += "open " + path + "\n";
    }
    message += "activate\n";
    std::string error;
    const std::optional<std::string> runtime = paths::RuntimeFolder(&error);
    if (!runtime) {
        Log::format("Cannot activate %s: %s", identifier.c_str(), error.c_str());
        return LaunchStatus::Failed;
    }
    const std::string socketPath = *runtime + "/" + identifier + ".instance";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equality is refused too, because the terminating NUL copied below needs the last byte.
    if (socketPath.size() >= sizeof addr.sun_path) {
        Log::format("Cannot activate %s: socket path longer than %zu bytes: %s", identifier.c_str(),
                    sizeof addr.sun_path - 1, socketPath.c_str());
        return LaunchStatus::Failed;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Non-blocking, so an instance that has stopped accepting cannot hang the caller in connect or
    // send.
    const UniqueFd owned(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int fd = owned.get();
    bool activated = false;
    if (owned && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        // A running instance that cannot take the lines within a second a wait is treated as absent.
        const char* const kLine = message.data();
        const size_t length = message.size();
        size_t sent = 0;
        while (sent < length) {
            // MSG_NOSIGNAL turns a connection closed by the other side into an error here;
            // otherwise SIGPIPE could end this process.
            const ssize_t n = ::send(fd, kLine + sent, length - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            pollfd p{fd, POLLOUT, 0};
            // A full socket buffer is waited out, for up to a second each time; a time-out or any
            // other error leaves the loop with the message incomplete.
            if (n < 0 && errno == EAGAIN && ::poll(&p, 1, 1000) > 0) continue;
            break;
        }
        // Partial delivery is not success: it yields NotFound, which activateOrLaunch answers with
        // a fresh start.
        activated = sent == length;
        ::shutdown(fd, SHUT_RDWR);
    }
    return activated ? LaunchStatus::Activated : LaunchStatus::NotFound;
}

LaunchResult Launcher::activateOrLaunch(const std::string& identifier) {
    if (!isValidIdentifier(identifier)) {
        Log::format("Refusing to launch \"%s\": not a bundle identifier", identifier.c_str());
        return {LaunchStatus::Refused, -1};
    }
    // Only NotFound leads to a launch. Other failures say nothing about whether an instance is
    // running, so none is started beside a possible first one.
    switch (activate(identifier)) {
    case LaunchStatus::Activated: return {LaunchStatus::Activated, -1};
    case LaunchStatus::NotFound: return launch(identifier);
    default: return {LaunchStatus::Failed, -1};
    }
}

// `handled` is called only if the handler process was started; for a Refused or Failed result the
// caller has just the return value.
LaunchResult Launcher::openURL(const std::string& url, std::function<void(bool opened)> handled) {
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    // Bytes above 0x7F fail whether char is signed or not: negative values fail the first test,
    // large ones the second. Spaces and control characters are refused too.
    const bool plain = std::all_of(url.begin(), url.end(), [](char c) { return c > ' ' && c < 0x7F; });
    if (!web || !plain || url.size() > 2048) {
        Log::format("Not opening \"%s\": only plain http and https addresses are opened", url.c_str());
        return {LaunchStatus::Refused, -1};
    }
    // Stays empty without a callback, and the reaper then tells nobody. The status can be -1 when
    // the child was reaped elsewhere, so its sign is tested before the wait macros are applied.
    std::function<void(int)> exited;
    if (handled)
        exited = [handled = std::move(handled)](int status) {
            // The handler's own verdict: 0 when a browser took the address.
            const bool opened = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!opened) Log::line("The desktop's handler could not open a web address (no browser set up?)");
            // This runs on the reaper's thread; posting hands the verdict to the main thread and
            // lets the reaper go on.
            MainThread::post([handled, opened] { handled(opened); });
        };
    // The address is passed as one argument with no shell in between, so characters such as "&"
    // and ";" keep their plain meaning.
    return spawn({"xdg-open", url}, std::move(exited));
}

}  // namespace zarn::kit
