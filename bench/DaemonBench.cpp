// Daemon figures: server-level gets per second with 1, 8 and 32 clients; time from a set on one
// client to the notice at 32 other client processes, each with its own link; threads and resident
// memory of hubrunner with 100 idle clients. Beside them the median of a raw AF_UNIX ping-pong of
// the same sizes between two processes, measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "bench/BenchSupport.h"
#include "daemon/DaemonPlatform.h"
#include "daemon/DeviceController.h"
#include "daemon/ServerBiDirLocalSocketConnection.h"
#include "daemon/orvnDriverPlugInServer.h"
#include "daemon/tests/RawLinkClient.h"
#include "platform/base/FourCC.h"

using Clock = std::chrono::steady_clock;
using zarn::fourcc;

namespace {

class BenchServer : public orvnDriverPlugInServer {
public:
    BenchServer()
        : orvnDriverPlugInServer(CFSTR("hubrunner"), CFSTR("/Library/Preferences/com.zarn.hubrunner.plist"),
                                 CFSTR("./hubrunnerConstants.plist")) {}
    bool configureDeviceMatching() override { return true; }
};

// A unit whose 'REda' set produces a forced notice to all its clients.
class BenchUnit : public DeviceController {
public:
    BenchUnit() : DeviceController(7, orvnDriverPlugInServer::DaemonPID(), 4) {}
    bool HasAudioEngineName(const char*) override { return false; }
    bool SupportAutoLaunchBrevant() override { return false; }
    CFStringRef DeviceUIDCFStringRef() override { return zarn::cf::MakeString("BenchUnit"); }
};

// One in-process daemon for the whole run.
struct Daemon {
    std::string root, socket;
    BenchServer* server = nullptr;
    BenchUnit* unit = nullptr;
    Daemon() {
        char tmpl[] = "/tmp/zarn-bench-XXXXXX";
        root = mkdtemp(tmpl);
        setenv("ZARN_ROOT", root.c_str(), 1);
        server = new BenchServer();
        socket = daemonplatform::MapPath("/var/run/com.zarn.hubrunner/Socket");
        if (ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(socket.c_str()) != 0) {
            std::fprintf(stderr, "cannot serve %s\n", socket.c_str());
            std::abort();
        }
        unit = new BenchUnit();
        if (!server->AddDeviceController(unit)) std::abort();
    }
    ~Daemon() {
        server->ShutDown();
        unit->setActive(false);
        server->cleanUp(false);
        delete server;
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};
Daemon* g_Daemon = nullptr;
std::atomic<uint32_t> g_Pid{50000};

double g_RawMicros = 0;

void BM_ServerGets(benchmark::State& state) {
    RawLinkClient c(g_Pid++);
    c.connect(g_Daemon->socket);
    c.registerAs("daemon", "com.zarn.bench");
    for (auto _ : state) {
        auto r = c.get(fourcc("OVG4"), 4);
        if (!r || r->status != 0) state.SkipWithError("get failed");
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        state.counters["raw_pingpong_median_us"] = g_RawMicros;
    }
}
BENCHMARK(BM_ServerGets)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

// What a listener process reports for each notice it receives: its index, the notice's round and
// the monotonic time it arrived (the same clock in every process).
struct Arrival {
    uint32_t listener;
    uint32_t round;
    int64_t ns;
};
constexpr uint32_t kReadyRound = 0xFFFFFFFFu;

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A listener process (this program with --listener): registers with the unit, reports that it is
// ready, then one Arrival per 'REda' notice on the pipe, until it is terminated.
int RunListener(const char* socket, uint32_t unitID, uint32_t index, int out) {
    RawLinkClient c{uint32_t(getpid())};
    // A registration may wait 10 s (the link's registration time-out) while 32 register at once.
    auto r = c.connect(socket) ? c.registerAs("direct", "com.zarn.bench", unitID, std::chrono::milliseconds(10000))
                               : std::nullopt;
    if (!r || r->status != 0) {
        std::fprintf(stderr, "listener %u: not registered\n", index);
        return 1;
    }
    Arrival a{index, kReadyRound, 0};
    if (write(out, &a, sizeof a) != ssize_t(sizeof a)) return 1;
    for (uint32_t round = 0;;) {
        if (!c.awaitNotice(fourcc("REda"), std::chrono::milliseconds(1000))) {
            if (c.closedByPeer(std::chrono::milliseconds(0))) return 0;
            continue;
        }
        a = {index, round++, MonotonicNs()};
        if (write(out, &a, sizeof a) != ssize_t(sizeof a)) return 1;
    }
}

// Reads whole Arrival records from the pipe until `count` arrived or the deadline passed.
size_t ReadArrivals(int fd, std::vector<Arrival>& into, size_t count, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    size_t got = 0;
    while (got < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        Arrival a{};
        if (read(fd, &a, sizeof a) != ssize_t(sizeof a)) break;  // records are smaller than PIPE_BUF: whole
        into.push_back(a);
        ++got;
    }
    return got;
}

// Set on one client, notice at 32 client processes: median and 99th percentile over all
// deliveries, and deliveries missed.
void BM_SetToNoticeAt32Processes(benchmark::State& state) {
    constexpr uint32_t kListeners = 32;
    const uint32_t id = g_Daemon->unit->GetDeviceControllerID();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    std::vector<pid_t> listeners;
    const std::string idText = std::to_string(id), outText = std::to_string(fds[1]);
    for (uint32_t i = 0; i < kListeners; ++i) {
        const std::string index = std::to_string(i);
        const pid_t pid = fork();
        if (pid == 0) {
            (void)prctl(PR_SET_PDEATHSIG, SIGKILL);  // a stopped benchmark leaves nothing running
            fcntl(fds[1], F_SETFD, 0);  // the write end survives exec
            execl("/proc/self/exe", "bench_daemon", "--listener", g_Daemon->socket.c_str(), idText.c_str(),
                  index.c_str(), outText.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) listeners.push_back(pid);
    }
    close(fds[1]);
    std::vector<Arrival> ready;
    if (ReadArrivals(fds[0], ready, kListeners, std::chrono::seconds(20)) < kListeners) state.SkipWithError("listeners not ready");

    RawLinkClient setter(g_Pid++);
    setter.connect(g_Daemon->socket);
    setter.registerAs("direct", "com.zarn.bench", id);
    std::vector<int64_t> sentAt;
    std::vector<Arrival> arrivals;
    size_t missed = 0;
    for (auto _ : state) {
        if (ready.size() < kListeners) break;
        sentAt.push_back(MonotonicNs());
        OrvaneDriverPlugInMessageSetProperty set(id, 0, fourcc("REda"), 0, false, 0, nullptr, 0, nullptr);
        setter.send(set);
        missed += kListeners - ReadArrivals(fds[0], arrivals, kListeners, std::chrono::seconds(5));
        setter.awaitNotice(fourcc("REda"), std::chrono::milliseconds(2000));  // the setter hears it too
    }
    for (pid_t pid : listeners) kill(pid, SIGTERM);
    for (pid_t pid : listeners) waitpid(pid, nullptr, 0);
    close(fds[0]);
    std::vector<double> us;
    for (const Arrival& a : arrivals)
        if (a.round < sentAt.size()) us.push_back(double(a.ns - sentAt[a.round]) / 1000.0);
    state.counters["median_us"] = zarn::bench::Percentile(us, 0.5);
    state.counters["p99_us"] = zarn::bench::Percentile(us, 0.99);
    state.counters["raw_pingpong_median_us"] = g_RawMicros;
    if (g_RawMicros > 0) state.counters["median_vs_raw"] = zarn::bench::Percentile(us, 0.5) / g_RawMicros;
    state.counters["delivered"] = double(us.size());
    state.counters["missed"] = double(missed);
}
BENCHMARK(BM_SetToNoticeAt32Processes)->Iterations(200)->UseRealTime();

long ProcField(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + strlen(field), nullptr, 10);
    }
    return -1;
}

// hubrunner as its own process: threads and resident memory idle, then with 100 idle clients.
void BM_HubrunnerIdleClients(benchmark::State& state) {
    const char* build = getenv("ZARN_BUILD_DIR");
    std::string exe = build ? std::string(build) + "/daemon/hubrunner" : "";
    if (exe.empty() || access(exe.c_str(), X_OK) != 0) {
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof(self) - 1) > 0)
            exe = std::filesystem::path(self).parent_path().parent_path().string() + "/daemon/hubrunner";
    }
    char tmpl[] = "/tmp/zarn-bench-hub-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    const pid_t pid = fork();
    if (pid == 0) {
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);  // a stopped benchmark leaves nothing running
        setenv("ZARN_ROOT", root.c_str(), 1);
        freopen("/dev/null", "w", stdout);
        execl(exe.c_str(), exe.c_str(), nullptr);
        _exit(127);
    }
    const std::string sock = root + "/var/run/com.zarn.hubrunner/Socket";
    std::vector<std::unique_ptr<RawLinkClient>> clients;
    for (int i = 0; i < 200 && !std::filesystem::exists(sock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long threads0 = ProcField(pid, "Threads:"), rss0 = ProcField(pid, "VmRSS:");
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            clients.push_back(std::make_unique<RawLinkClient>(g_Pid++));
            clients.back()->connect(sock);
            clients.back()->registerAs("daemon", "com.zarn.bench");
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.counters["threads_idle"] = static_cast<double>(threads0);
    state.counters["threads_100_clients"] = static_cast<double>(ProcField(pid, "Threads:"));
    state.counters["rss_kib_idle"] = static_cast<double>(rss0);
    state.counters["rss_kib_100_clients"] = static_cast<double>(ProcField(pid, "VmRSS:"));
    clients.clear();
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_HubrunnerIdleClients)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--listener") == 0)
        return RunListener(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)), uint32_t(std::strtoul(argv[4], nullptr, 10)),
                           std::atoi(argv[5]));
    benchmark::Initialize(&argc, argv);
    // The same sizes as a get: 64 bytes out, 44 back.
    g_RawMicros = zarn::bench::RawPingPong(20000, 64, 44).median();
    g_Daemon = new Daemon();
    benchmark::RunSpecifiedBenchmarks();
    delete g_Daemon;
    benchmark::Shutdown();
    return 0;
}
