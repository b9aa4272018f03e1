// End-to-end test support: a temporary ZARN_ROOT, the system's programs spawned as real processes
// with their output captured, stopped with SIGTERM, and checked for exit status and sanitizer
// reports. Executables are found under ZARN_BUILD_DIR.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarn::e2e {

using Millis = std::chrono::milliseconds;

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
// OtherUsers: for tests that run a child as another user, which must reach files in it (a socket):
// under $TMPDIR when every folder on its way lets others pass, under /tmp otherwise (a private
// $TMPDIR).
class TempRoot {
public:
    enum class Reach { Owner, OtherUsers };
    explicit TempRoot(Reach reach = Reach::Owner);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::string& path() const { return m_Path; }
    // path() + "/" + relative.
    std::string at(const std::string& relative) const;

private:
    std::string m_Path;
};

// The build directory (ZARN_BUILD_DIR, required) and an executable found under it by name.
std::string buildDir();
std::string findExecutable(const std::string& name);

// Mapped fixed paths of the system under a ZARN_ROOT.
std::string daemonSocketPath(const std::string& root);
std::string daemonEventsFifo(const std::string& root);
std::string daemonSettingsPath(const std::string& root);
std::string daemonAutoLaunchPath(const std::string& root);

struct SpawnOptions {
    std::vector<std::string> args{};             // after argv[0]
    std::map<std::string, std::string> env{};    // added to (or replacing) the inherited environment
    std::vector<std::string> unsetEnv{};         // removed from the inherited environment
    std::string cwd{};                           // empty: the test's working directory
    std::string logDir{};                        // where <name>.stdout / <name>.stderr go
    int umask = -1;                            // >= 0: the child's file-creation mask
    // Set (the spawner runs as root): the child runs as this user and group, without supplementary
    // groups, from its start (after its output files are opened and its working folder is set).
    struct User {
        uid_t uid;
        gid_t gid;
    };
    std::optional<User> user{};
    // The child is killed when the thread that spawned it ends, however it ends: a test killed
    // by its time-out or a benchmark stopped by a signal leaves nothing running to disturb the
    // next one. Spawn from a thread that lives as long, or turn this off.
    bool endWithSpawner = true;
};

// One spawned program. The destructor kills it (SIGKILL) if it still runs.
class Process {
public:
    static std::unique_ptr<Process> spawn(const std::string& executable, const SpawnOptions& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return m_Pid; }
    bool running();
    // Waits until `path` exists (for a socket: until a connect succeeds) or the process ended.
    bool waitForSocket(const std::string& path, Millis timeout = Millis(10000));
    // Sends a signal.
    void signal(int sig);
    // Waits until every thread of the process is stopped: a SIGSTOP is sent at once but taken by
    // each thread in its own time, and one still running may answer a request sent after it.
    bool waitUntilStopped(Millis timeout = Millis(5000));
    // Waits for the exit; the exit status (0-255), 128+signal when killed by a signal, or
    // nullopt after `timeout` (the process then still runs).
    std::optional<int> waitExit(Millis timeout);
    // SIGTERM, then waits; on time-out SIGKILL. Returns the status as waitExit does (-1 on time-out).
    int stop(Millis timeout = Millis(15000));

    std::string stdoutText() const;
    std::string stderrText() const;
    // True when stderr holds a report of AddressSanitizer, UndefinedBehaviorSanitizer,
    // ThreadSanitizer or LeakSanitizer.
    bool sanitizerReported() const;

    // Live figures from /proc.
    int threadCount() const;
    int openDescriptorCount() const;
    long residentKiB() const;

private:
    Process() = default;
    pid_t m_Pid = -1;
    std::optional<int> m_Status;
    std::string m_StdoutPath, m_StderrPath;
};

// Runs hubrunner under a temporary ZARN_ROOT. Stop and check with stopAndCheck (the fixture's
// TearDown does it when the test did not).
class HubrunnerFixture : public ::testing::Test {
protected:
    explicit HubrunnerFixture(TempRoot::Reach reach = TempRoot::Reach::Owner) : m_Root(reach) {}
    void TearDown() override;

    // Starts hubrunner with extra options; when waitSocket, fails the test unless its socket is
    // served within 10 s.
    Process& startHubrunner(SpawnOptions options = {}, bool waitSocket = true);
    // Stops the daemon with SIGTERM and expects exit status 0 and no sanitizer report.
    void stopAndCheck();
    // Fails the test when the process printed a sanitizer report.
    static void expectNoSanitizerReport(const Process& p, const char* name);

    std::string socketPath() const { return daemonSocketPath(m_Root.path()); }
    std::string settingsPath() const { return daemonSettingsPath(m_Root.path()); }
    std::string autoLaunchPath() const { return daemonAutoLaunchPath(m_Root.path()); }
    std::string eventsFifo() const { return daemonEventsFifo(m_Root.path()); }
    // Writes one line into the daemon's events FIFO.
    bool sendEvent(const std::string& line);

    // The simulated unit's server, for tests that need a unit; stopped and checked in TearDown
    // after the daemon.
    std::string simSocket() const { return m_Root.at("unitsim.sock"); }
    void startSim(std::vector<std::string> options = {});
    // One unitsim command against simSocket(), waited for up to 10 s (its output in logs/cmd<N>).
    struct SimRun {
        std::optional<int> status;  // nullopt: still running after the wait
        std::string out, err;
        bool ok() const { return status && *status == 0; }
    };
    SimRun runSim(const std::vector<std::string>& command);

    TempRoot m_Root;
    std::unique_ptr<Process> m_Daemon;
    std::unique_ptr<Process> m_Sim;
    int m_SimRuns = 0;
};

// The host-to-device requests the unit took, from the output of unitsim's "log" command, as
// "<bRequest> <wValue> <wIndex> <data>"; with a bRequest, only those, as "<wValue> <wIndex> <data>".
std::vector<std::string> unitHostWrites(const std::string& log);
std::vector<std::string> unitHostWrites(const std::string& log, int bRequest);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
// Whether `text` holds `what` (process output, logs, files).
inline bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
// Polls `pred` every 10 ms until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& pred, Millis timeout = Millis(5000));

}  // namespace zarn::e2e
