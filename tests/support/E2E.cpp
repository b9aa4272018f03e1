// End-to-end test support.
#include "tests/support/E2E.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Runs programs as child processes for end-to-end tests and checks how they end. A fixture owns
// one temporary folder; the paths of the socket, FIFO, preferences and logs are built from it, and
// its path is handed to the daemon as ZARN_ROOT. Process::spawn forks the child with its output
// sent to log files, the wait methods poll it, and the text, sanitizer and /proc methods read
// those files or the kernel's figures. waitExit records the exit status once, and the other
// methods consult that record before they signal or wait. Most helpers report trouble as a
// non-fatal test failure and still return a value.
extern char** environ;

namespace zarn::e2e {

namespace fs = std::filesystem;

namespace {

// Whether a user other than the owner may pass through every folder from / to `dir`.
bool othersMayPass(const std::string& dir) {
    std::error_code ec;
    const fs::path real = fs::canonical(dir, ec);
    // A folder that does not exist or cannot be resolved counts as closed, so the caller falls
    // back to /tmp.
    if (ec) return false;
    fs::path at = "/";
    for (const auto& part : real.relative_path()) {
        at /= part;
        struct stat st {};
        // One folder without the execute bit for others closes the whole way: for /home/u/tmp with
        // /home/u at mode 0700, the loop passes /home and stops at /home/u. Symbolic links were
        // resolved above, so the folders tested are the real ones.
        if (stat(at.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    }
    return true;
}

}  // namespace

TempRoot::TempRoot(Reach reach) {
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (reach == Reach::OtherUsers && !othersMayPass(base)) base = "/tmp";
    std::string tmpl = base + "/zarn-e2e-XXXXXX";
    // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
        // m_Path stays empty here, which tells the destructor that there is nothing to remove.
        return;
    }
    m_Path = buf.data();
}

TempRoot::~TempRoot() {
    if (m_Path.empty()) return;
    std::error_code ec;
    // Make everything removable first (tests chmod folders to provoke errors).
    for (auto it = fs::recursive_directory_iterator(m_Path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator opens a folder only when it is incremented, so giving the owner full rights
        // at this point lets the next step descend into it.
        if (it->is_directory(ec)) chmod(it->path().c_str(), 0700);
    }
    chmod(m_Path.c_str(), 0700);
    fs::remove_all(m_Path, ec);
}

std::string TempRoot::at(const std::string& relative) const { return m_Path + "/" + relative; }

std::string buildDir() {
    const char* d = getenv("ZARN_BUILD_DIR");
    if (!d || !*d) {
        ADD_FAILURE() << "ZARN_BUILD_DIR is not set";
        return ".";
    }
    return d;
}

// Looks in the usual folders first, then walks the whole build tree and takes the first match.
// When nothing matches, the test is marked as failed and the bare name is returned, so a caller
// carries on with a name that has no folder.
std::string findExecutable(const std::string& name) {
    const std::string root = buildDir();
    // Where the build puts the system's programs; then any folder of the build tree.
    for (const char* sub : {"daemon", "platform/usb/sim", "tools", "."}) {
        fs::path p = fs::path(root) / sub / name;
        // A folder also passes the X_OK test, since that bit means it may be entered, so the
        // regular-file check is needed as well.
        if (access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p)) return p.string();
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && it->path().filename() == "CMakeFiles") {
            // Keeps the walk out of CMake's own work folders, where a file or folder may carry a
            // target's name.
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename() == name && it->is_regular_file(ec) && access(it->path().c_str(), X_OK) == 0)
            return it->path().string();
    }
    ADD_FAILURE() << "executable " << name << " not found under " << root;
    return name;
}

std::string daemonSocketPath(const std::string& root) { return root + "/var/run/com.zarn.hubrunner/Socket"; }
std::string daemonEventsFifo(const std::string& root) { return root + "/var/run/hubrunner.events"; }
std::string daemonSettingsPath(const std::string& root) {
    return root + "/Library/Preferences/com.zarn.hubrunner.plist";
}
std::string daemonAutoLaunchPath(const std::string& root) {
    return root + "/Library/Preferences/com.zarn.daemon.plist";
}

// Returns an object in every case. When the log files cannot be opened or fork fails, its pid
// stays -1, and running() and waitExit() then report no process. A failure after fork shows only
// as the child's exit status: 124 for the change of user, 125 for the tie to the spawner, 126 for
// the working folder, 127 for execve.
std::unique_ptr<Process> Process::spawn(const std::string& executable, const SpawnOptions& o) {
    std::unique_ptr<Process> p(new Process());
    const std::string base = fs::path(executable).filename().string();
    const std::string logDir = o.logDir.empty() ? std::string("/tmp") : o.logDir;
    std::error_code ec;
    fs::create_directories(logDir, ec);
    // A second program of the same name gets its own log files.
    std::string stem = logDir + "/" + base;
    // With unitsim.stderr already in the folder, the next run writes unitsim.2.stdout and
    // unitsim.2.stderr, so earlier output is kept.
    for (int i = 2; fs::exists(stem + ".stderr"); ++i) stem = logDir + "/" + base + "." + std::to_string(i);
    p->m_StdoutPath = stem + ".stdout";
    p->m_StderrPath = stem + ".stderr";

    // Build everything the child needs before fork: only async-signal-safe calls after it.
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = strchr(*e, '=');
        // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
        if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    // Removal comes before the additions, so a name listed in both unsetEnv and env ends up set.
    for (const auto& k : o.unsetEnv) env.erase(k);
    for (const auto& [k, v] : o.env) env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken only once envStrings is complete, since a later push_back could move the
    // strings and leave them dangling. argStrings below follows the same order, and neither may
    // change before execve.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{executable};
    argStrings.insert(argStrings.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int outFd = open(p->m_StdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int errFd = open(p->m_StderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0 || errFd < 0) {
        ADD_FAILURE() << "cannot create log files in " << logDir;
        if (outFd >= 0) close(outFd);
        if (errFd >= 0) close(errFd);
        return p;
    }
    const pid_t spawner = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, held by the spawner: when the job that started the tests ends first,
        // its group is orphaned and the kernel hangs up every stopped member, such as a daemon a
        // test has stopped on purpose.
        setpgid(0, 0);
        // The copies made by dup2 do not inherit close-on-exec, so descriptors 1 and 2 survive
        // execve while the original log descriptors close there.
        dup2(outFd, 1);
        dup2(errFd, 2);
        int nul = open("/dev/null", O_RDONLY);
        if (nul >= 0) dup2(nul, 0);
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
        // The order matters: groups go first, then the group id, and the user id last, because a
        // process that has given up root may no longer change the other two.
        if (o.user && (setgroups(0, nullptr) != 0 || setresgid(o.user->gid, o.user->gid, o.user->gid) != 0 ||
                       setresuid(o.user->uid, o.user->uid, o.user->uid) != 0))
            _exit(124);
        // After the change of user, which clears the parent-death signal. The spawner may have gone
        // between fork and prctl: then end at once.
        if (o.endWithSpawner && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != spawner)) _exit(125);
        if (o.umask >= 0) ::umask(static_cast<mode_t>(o.umask));
        execve(executable.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(outFd);
    close(errFd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << strerror(errno);
        return p;
    }
    p->m_Pid = pid;
    return p;
}

Process::~Process() {
    // Once a status is recorded the child has been reaped and the kernel may give its pid to
    // another process, so no signal may be sent then. The waitpid after the kill keeps a zombie
    // from being left behind.
    if (m_Pid > 0 && !m_Status) {
        kill(m_Pid, SIGKILL);
        int st = 0;
        waitpid(m_Pid, &st, 0);
    }
}

bool Process::running() {
    if (m_Pid <= 0) return false;
    if (m_Status) return false;
    // A zero time-out makes waitExit check exactly once. If the child has ended, this call reaps
    // it and records its status for later callers.
    return !waitExit(Millis(0)).has_value();
}

// Each attempt uses a fresh socket, and the wait ends early with false when the process ends, so a
// daemon that fails at start does not cost the full time-out.
bool Process::waitForSocket(const std::string& path, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) return false;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // The path must fit with its terminator. Linux allows 108 bytes: a root such as
            // /tmp/zarn-e2e-XXXXXX has 20 characters and the daemon's socket adds 34, so 54 fit. A
            // path that is too long is never tried, and the wait runs to its time-out.
            if (path.size() < sizeof(addr.sun_path)) {
                memcpy(addr.sun_path, path.c_str(), path.size() + 1);
                if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
                    close(fd);
                    return true;
                }
            }
            close(fd);
        }
        std::this_thread::sleep_for(Millis(10));
    }
    return false;
}

void Process::signal(int sig) {
    if (m_Pid > 0 && !m_Status) kill(m_Pid, sig);
}

// A child can be reaped only once, so the status is kept and returned by every later call. The
// deadline is tested after waitpid, so even a zero time-out looks once.
std::optional<int> Process::waitExit(Millis timeout) {
    if (m_Status) return m_Status;
    if (m_Pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(m_Pid, &st, WNOHANG);
        if (r == m_Pid) {
            // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 128 + 9 = 137.
            m_Status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return m_Status;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(Millis(5));
    }
}

int Process::stop(Millis timeout) {
    signal(SIGTERM);
    auto st = waitExit(timeout);
    if (st) return *st;
    kill(m_Pid, SIGKILL);
    waitExit(Millis(5000));
    // The result stays -1 although waitExit has normally recorded 137 by now, so a caller can tell
    // a forced end from the program's own status.
    return -1;
}

std::string Process::stdoutText() const { return readFile(m_StdoutPath); }
std::string Process::stderrText() const { return readFile(m_StderrPath); }

// Searches the text because the exit status alone is not enough: UndefinedBehaviorSanitizer by
// default prints "runtime error:" and lets the program go on, possibly to exit 0.
bool Process::sanitizerReported() const {
    const std::string err = stderrText();
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                               "ERROR: ThreadSanitizer", "runtime error:", "SUMMARY: UndefinedBehaviorSanitizer"}) {
        if (err.find(marker) != std::string::npos) return true;
    }
    return false;
}

// The names in a folder, without those that begin with '.'; nullopt when it cannot be read.
static std::optional<std::vector<std::string>> entries(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
    return names;
}

static int countEntries(const std::string& dir) {
    const auto names = entries(dir);
    // -1 marks a folder that cannot be read, such as that of a process that is gone, apart from an
    // empty one, which gives 0.
    return names ? static_cast<int>(names->size()) : -1;
}

int Process::threadCount() const { return countEntries("/proc/" + std::to_string(m_Pid) + "/task"); }
int Process::openDescriptorCount() const { return countEntries("/proc/" + std::to_string(m_Pid) + "/fd"); }

bool Process::waitUntilStopped(Millis timeout) {
    const std::string tasks = "/proc/" + std::to_string(m_Pid) + "/task";
    auto allStopped = [&] {
        const auto threads = entries(tasks);
        if (!threads) return false;
        bool stopped = true, any = false;
        for (const std::string& tid : *threads) {
            // "tid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
            const std::string stat = readFile(tasks + "/" + tid + "/stat");
            // A thread that ended between the listing and the read is no longer running either.
            if (stat.empty()) continue;
            any = true;
            // In "41 (my prog) T 1" the last ')' is at index 11 and the state at 13, hence close +
            // 2.
            const size_t close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T') stopped = false;
        }
        // Without `any`, a process whose threads all vanished during the reads would count as
        // stopped.
        return any && stopped;
    };
    return eventually(allStopped, timeout);
}

long Process::residentKiB() const {
    std::istringstream in(readFile("/proc/" + std::to_string(m_Pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        // strtol skips the blanks after the six-character label and stops at the unit, so "VmRSS:
        // 1234 kB" gives 1234.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

Process& HubrunnerFixture::startHubrunner(SpawnOptions options, bool waitSocket) {
    options.env["ZARN_ROOT"] = m_Root.path();
    // Only a test's own system bus, never one the test runner happens to name.
    if (!options.env.count("DBUS_SYSTEM_BUS_ADDRESS")) options.unsetEnv.push_back("DBUS_SYSTEM_BUS_ADDRESS");
    if (options.logDir.empty()) options.logDir = m_Root.at("logs");
    if (options.cwd.empty()) options.cwd = m_Root.path();
    // Assigning over a daemon that still runs destroys its Process, which kills it with SIGKILL
    // and skips the checks. Call stopAndCheck before starting another.
    m_Daemon = Process::spawn(findExecutable("hubrunner"), options);
    if (waitSocket && !m_Daemon->waitForSocket(socketPath())) {
        ADD_FAILURE() << "hubrunner did not serve " << socketPath() << "\nstdout:\n"
                      << m_Daemon->stdoutText() << "\nstderr:\n" << m_Daemon->stderrText();
    }
    return *m_Daemon;
}

void HubrunnerFixture::stopAndCheck() {
    if (!m_Daemon) return;
    const int status = m_Daemon->stop();
    EXPECT_EQ(status, 0) << "hubrunner stderr:\n" << m_Daemon->stderrText();
    expectNoSanitizerReport(*m_Daemon, "hubrunner");
    // Clearing the pointer makes a second call do nothing, so TearDown can follow a test that has
    // already stopped the daemon.
    m_Daemon.reset();
}

// After this the members are destroyed in reverse order of declaration, both processes before
// m_Root, so no child is still running when the folder is removed.
void HubrunnerFixture::TearDown() {
    stopAndCheck();
    if (m_Sim) {
        EXPECT_EQ(m_Sim->stop(), 0) << m_Sim->stderrText();
        expectNoSanitizerReport(*m_Sim, "unitsim");
    }
}

void HubrunnerFixture::startSim(std::vector<std::string> options) {
    SpawnOptions o;
    o.args = {"--socket", simSocket()};
    o.args.insert(o.args.end(), options.begin(), options.end());
    o.logDir = m_Root.at("logs");
    m_Sim = Process::spawn(findExecutable("unitsim"), o);
    // The assertion leaves only this function; a test that must not go on without the unit has to
    // check for a fatal failure itself.
    ASSERT_TRUE(m_Sim->waitForSocket(simSocket())) << m_Sim->stderrText();
}

HubrunnerFixture::SimRun HubrunnerFixture::runSim(const std::vector<std::string>& command) {
    SpawnOptions o;
    o.args = {"--socket", simSocket()};
    o.args.insert(o.args.end(), command.begin(), command.end());
    // A folder per command (logs/cmd1, logs/cmd2) keeps its output apart from the server's, which
    // has the same program name.
    o.logDir = m_Root.at("logs/cmd" + std::to_string(++m_SimRuns));
    auto p = Process::spawn(findExecutable("unitsim"), o);
    SimRun run;
    run.status = p->waitExit(Millis(10000));
    run.out = p->stdoutText();
    run.err = p->stderrText();
    // The Process is destroyed on return, so a command still running after the wait is killed
    // here, once its output so far has been read.
    return run;
}

void HubrunnerFixture::expectNoSanitizerReport(const Process& p, const char* name) {
    EXPECT_FALSE(p.sanitizerReported()) << name << " printed a sanitizer report:\n" << p.stderrText();
}

// True means that the whole line went into the pipe, not that the daemon has acted on it; a test
// still has to wait for the effect.
bool HubrunnerFixture::sendEvent(const std::string& line) {
    // Non-blocking open fails with ENXIO until the daemon has the FIFO open for reading.
    int fd = -1;
    eventually([&] {
        fd = open(eventsFifo().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0;
    });
    if (fd < 0) return false;
    const std::string text = line + "\n";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

std::vector<std::string> unitHostWrites(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string seq, type, request, value, index, length, data, result;
        f >> seq >> type >> request >> value >> index >> length >> data >> result;
        // "7 40 1 2 3 4 aabb ok" becomes "1 2 3 aabb". A line with fewer than eight fields leaves
        // `result` empty and is dropped.
        if (type == "40" && result == "ok") out.push_back(request + " " + value + " " + index + " " + data);
    }
    return out;
}

std::vector<std::string> unitHostWrites(const std::string& log, int bRequest) {
    // The trailing blank makes the match cover the whole number: "1 " matches request 1 but not
    // 16.
    const std::string prefix = std::to_string(bRequest) + " ";
    std::vector<std::string> out;
    for (const std::string& r : unitHostWrites(log))
        if (r.compare(0, prefix.size(), prefix) == 0) out.push_back(r.substr(prefix.size()));
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file's contents but creates no folders: false when the parent folder is missing.
bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

bool eventually(const std::function<bool()>& pred, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the deadline, so the condition is tried at least once, and a slow one can
        // overrun the time-out.
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(Millis(10));
    }
}

}  // namespace zarn::e2e
