// hubrunner as a process against clients that misbehave on purpose: one floods requests and never
// reads, one stops reading with answers pending, thousands sit idle as another user; meanwhile the
// unit is unplugged and plugged back and the daemon is stopped. Others must be served throughout.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/tests/RawLinkClient.h"
#include "tests/support/E2E.h"

using namespace std::chrono_literals;
using zarn::e2e::eventually;
using zarn::e2e::Process;
using zarn::e2e::SpawnOptions;

namespace {

constexpr const char* kEngine = "AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlow = 3;  // deadlines stretch under the sanitizers
// A sanitizer's per-thread caches and its quarantine of freed memory count in the resident size
// (some 130 KiB a thread, more under load): the daemon's own bound holds in the plain build.
constexpr long kMemoryScale = 4;
#else
constexpr int kSlow = 1;
constexpr long kMemoryScale = 1;
#endif

// The soft limit of open descriptors of a running process.
long OpenFileLimit(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Max open files", 0) != 0) continue;
        std::istringstream fields(line.substr(std::strlen("Max open files")));
        long soft = -1;
        fields >> soft;
        return soft;
    }
    return -1;
}

}  // namespace

class ClientLimitsE2E : public zarn::e2e::HubrunnerFixture {
protected:
    // Some tests connect as another user, who must reach the socket.
    ClientLimitsE2E() : HubrunnerFixture(zarn::e2e::TempRoot::Reach::OtherUsers) {}
    void sim(const std::string& command) {
        const SimRun run = runSim({command});
        EXPECT_TRUE(run.ok()) << "unitsim " << command << ": " << run.err;
    }
    std::unique_ptr<RawLinkClient> connect() {
        auto c = std::make_unique<RawLinkClient>(NextStandInPid());
        EXPECT_TRUE(c->connect(socketPath()));
        return c;
    }
    std::unique_ptr<RawLinkClient> daemonClient() {
        auto c = connect();
        auto r = c->registerAs("daemon", "com.zarn.examples");
        EXPECT_TRUE(r && r->status == 0);
        return c;
    }
    // The units the daemon lists (controller IDs).
    static size_t unitCount(RawLinkClient& c) {
        auto r = c.get(kbREvantPropertySubDeviceIDList, 64);
        return r && r->status == 0 ? r->data.size() / 4 : 0;
    }
};

// The daemon takes the hard limit of open descriptors as its own at start.
TEST_F(ClientLimitsE2E, RaisesItsOpenFileLimitToTheHardLimit) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit not available";
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < 256) GTEST_SKIP() << "hard limit too low to tell";
    const std::string hard = std::to_string(std::min<rlim_t>(own.rlim_max, 4096));
    m_Daemon = Process::spawn("/usr/bin/prlimit", {.args = {"--nofile=64:" + hard, zarn::e2e::findExecutable("hubrunner")},
                                                   .env = {{"ZARN_ROOT", m_Root.path()}},
                                                   .cwd = m_Root.path(),
                                                   .logDir = m_Root.at("logs")});
    ASSERT_TRUE(m_Daemon->waitForSocket(socketPath()));
    EXPECT_EQ(OpenFileLimit(m_Daemon->pid()), std::stol(hard));
}

// The whole picture: a flooding client, a stalled reader and 2,000 idle connections of another
// user, while 20 clients keep asking; the unit is unplugged and plugged back, then SIGTERM.
TEST_F(ClientLimitsE2E, NoClientCanStallOrExhaustTheDaemon) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to open connections as another user";
    ASSERT_EQ(chmod(m_Root.path().c_str(), 0755), 0);  // the other user must reach the socket
    startSim();
    auto& daemon = startHubrunner({.env = {{"ZARN_USB", "sim:" + simSocket()}, {"ZARN_REGISTRATION_TIMEOUT_MS", "3000"}}});
    auto watcher = daemonClient();
    ASSERT_TRUE(eventually([&] { return unitCount(*watcher) == 1; }, 10s));

    // Twenty clients ask all along; every request must be answered.
    constexpr int kAskers = 20;
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::vector<std::atomic<int>> served(kAskers);
    std::vector<std::thread> askers;
    for (int i = 0; i < kAskers; ++i) {
        auto c = daemonClient();
        askers.emplace_back([&, i, c = std::shared_ptr<RawLinkClient>(std::move(c))] {
            while (!stop) {
                auto r = c->get(i % 2 ? kbREvantPropertySubDeviceIDList : kbREvantPrivateProperty_EnablePopUp, 64);
                if (r && r->status == 0)
                    ++served[i];
                else
                    ++failed;
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    std::this_thread::sleep_for(300ms);
    const int threads0 = daemon.threadCount();
    const long rss0 = daemon.residentKiB();

    // A unit client that floods gets without ever reading, until the daemon closes it.
    auto flood = connect();
    auto reg = flood->registerAs(kEngine, "com.zarn.examples", 0, 8000ms);
    ASSERT_TRUE(reg && reg->status == 0);
    const uint32_t unitID = reg->u32();
    std::atomic<bool> floodClosed{false};
    std::atomic<long> floodSent{0};
    std::thread flooder([&] {
        const auto burst = GetBurst(flood->pid(), unitID, kbREvantPrivateProperty_EnablePopUp, 4, 1000);
        while (!stop) {
            size_t at = 0;
            while (at < burst.size() && !stop) {
                const ssize_t n = send(flood->fd(), burst.data() + at, burst.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    at += static_cast<size_t>(n);
                } else if (n < 0 && errno == EAGAIN) {
                    pollfd p{flood->fd(), POLLOUT, 0};
                    poll(&p, 1, 20);
                } else {
                    floodClosed = true;
                    return;
                }
            }
            floodSent += 1000;
        }
    });

    // A unit client with answers pending that it does not read: the daemon's send to it blocks.
    auto stalled = connect();
    reg = stalled->registerAs(kEngine, "com.zarn.examples", 0, 8000ms);
    ASSERT_TRUE(reg && reg->status == 0);
    const auto burst = GetBurst(stalled->pid(), unitID, kBrevantPropertyRegistrationXMLCFString, 4048, 200);
    ASSERT_TRUE(stalled->sendBytes(burst.data(), burst.size()));
    ASSERT_TRUE(WaitUntilStalled(*stalled));

    // 2,000 idle connections of another user, held open by a child process.
    constexpr int kIdle = 2000;
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const std::string path = socketPath();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls from here: the parent has threads.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        int opened = 0;
        for (int i = 0; i < kIdle; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) ++opened;
        }
        if (write(ready[1], &opened, sizeof(opened)) != sizeof(opened)) _exit(3);
        char byte;
        if (read(release[0], &byte, 1) < 0) _exit(4);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    int opened = 0;
    EXPECT_EQ(read(ready[0], &opened, sizeof(opened)), static_cast<ssize_t>(sizeof(opened)));
    EXPECT_EQ(opened, kIdle);
    EXPECT_TRUE(eventually([&] { return floodClosed.load(); }, 5s * kSlow)) << "the flooding client was never closed";
    std::this_thread::sleep_for(300ms);
    const int threadsPeak = daemon.threadCount();
    const long rssPeak = daemon.residentKiB();

    // Unplugged and plugged back while all of that goes on: the unit is back within 2 s.
    sim("unplug");
    EXPECT_TRUE(eventually([&] { return unitCount(*watcher) == 0; }, 3s * kSlow)) << "the unit was never removed";
    const auto plugged = std::chrono::steady_clock::now();
    sim("plug");
    EXPECT_TRUE(eventually([&] { return unitCount(*watcher) == 1; }, 2s * kSlow)) << "the unit did not come back";
    const auto backMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - plugged).count();
    auto fresh = connect();
    reg = fresh->registerAs(kEngine, "com.zarn.examples", 0, 8000ms);
    EXPECT_TRUE(reg && reg->status == 0) << "the replugged unit takes no client";

    // The idle connections are closed once their registration time is over.
    EXPECT_TRUE(eventually([&] { return daemon.threadCount() <= threads0 + 8; }, 10s * kSlow))
        << "threads " << daemon.threadCount() << " (" << threads0 << " before)";
    const int threadsAfter = daemon.threadCount();
    const long rssAfter = daemon.residentKiB();

    stop = true;
    for (auto& t : askers) t.join();
    flooder.join();
    EXPECT_EQ(failed.load(), 0);
    for (int i = 0; i < kAskers; ++i) EXPECT_GT(served[i].load(), 0) << "client " << i;

    // SIGTERM with the stalled client and the idle user's sockets still open: exit 0 within 3 s.
    const auto term = std::chrono::steady_clock::now();
    daemon.signal(SIGTERM);
    const auto status = daemon.waitExit(3s * kSlow);
    const auto exitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - term).count();
    EXPECT_TRUE(status && *status == 0) << "exit " << (status ? *status : -1);
    expectNoSanitizerReport(daemon, "hubrunner");
    EXPECT_LE(daemon.stdoutText().size(), 4096u) << "the refusals and the flood must not fill the log:\n"
                                                 << daemon.stdoutText().substr(0, 6000);

    if (write(release[1], "x", 1) != 1) ADD_FAILURE() << "cannot release the idle client";
    close(release[1]);
    close(ready[0]);
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) << childStatus;

    // One user's 2,000 connections cost at most its 256 places: two threads each, little memory.
    EXPECT_LE(threadsPeak, threads0 + 2 * 256 + 16);
    EXPECT_LE(rssPeak, rss0 + 64 * 1024 * kMemoryScale);
    const std::string figures = "threads " + std::to_string(threads0) + " -> " + std::to_string(threadsPeak) + " -> " +
                                std::to_string(threadsAfter) + ", RSS KiB " + std::to_string(rss0) + " -> " +
                                std::to_string(rssPeak) + " -> " + std::to_string(rssAfter) + ", unit back after " +
                                std::to_string(backMs) + " ms, exit after " + std::to_string(exitMs) + " ms, " +
                                std::to_string(floodSent.load()) + " flood requests sent";
    RecordProperty("figures", figures);
    std::printf("%s\n", figures.c_str());
}
