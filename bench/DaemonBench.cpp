// Daemon figures: server-level gets per second with 1, 8 and 32 clients; time from a set on one
// client to the notice at 32 other client processes, each with its own link; threads and resident
// memory of hubrunner with 100 idle clients. Beside them the median of a raw AF_UNIX ping-pong of
// the same sizes between two processes, measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "bench/BenchSupport.h"
#include "daemon/DaemonPlatform.h"
#include "daemon/DeviceController.h"
#include "daemon/ServerBiDirLocalSocketConnection.h"
#include "daemon/orvnDriverPlugInServer.h"
#include "daemon/tests/RawLinkClient.h"
#include "platform/base/UniqueFd.h"

using Clock = std::chrono::steady_clock;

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
    explicit BenchUnit(ServerServices* services) : DeviceController(7, orvnDriverPlugInServer::DaemonPID(), 4, services) {}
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
        if (ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(socket.c_str(), server) != 0) {
            std::fprintf(stderr, "cannot serve %s\n", socket.c_str());
            std::abort();
        }
        unit = new BenchUnit(server);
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
        auto r = c.get(kbREvantPrivateProperty_EnablePopUp, 4);
        if (!r || r->status != 0) state.SkipWithError("get failed");
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        state.counters["raw_pingpong_median_us"] = g_RawMicros;
    }
}
BENCHMARK(BM_ServerGets)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

constexpr uint32_t kListeners = 32;
constexpr uint32_t kMaxRounds = 1024;

// Where the listener processes record what they receive: the monotonic time (the same clock in
// every process) of each round's notice at each listener, and a count per round. The listener
// that completes a round wakes the benchmark with one futex call, so collecting the figures adds
// no wake-up per delivery to the round being measured (a pipe write per delivery did).
struct Board {
    std::atomic<uint32_t> ready;
    std::atomic<uint32_t> arrived[kMaxRounds];
    std::atomic<int64_t> ns[kMaxRounds][kListeners];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4,
              "a count must be a plain futex word");

int64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The board's pages are put in place before the first round (mapped populated, then each slot
// written once by its writer): a listener's page fault at a round's first record, one round in
// sixteen, cost that round several hundred microseconds.
Board* MapBoard(int fd) {
    void* p = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<Board*>(p);
}

// Counts one arrival; the one that makes the count whole wakes the waiting benchmark (shared
// futex: the word is in memory of several processes).
void Count(std::atomic<uint32_t>& word) {
    if (word.fetch_add(1) + 1 == kListeners)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

// Waits until `word` reaches kListeners or the limit passes; returns the count seen.
uint32_t AwaitAll(std::atomic<uint32_t>& word, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const uint32_t seen = word.load();
        if (seen >= kListeners) return seen;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
        if (left <= 0) return seen;
        timespec t{time_t(left / 1000000000), long(left % 1000000000)};
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, seen, &t, nullptr, 0);
    }
}

// A listener process (this program with --listener): registers with the unit, counts itself
// ready, then records each 'REda' notice on the board, until it is terminated.
int RunListener(const char* socket, uint32_t unitID, uint32_t index, int boardFd) {
    Board* board = index < kListeners ? MapBoard(boardFd) : nullptr;
    if (!board) return 1;
    RawLinkClient c{uint32_t(getpid())};
    // A registration may wait 10 s (the link's registration time-out) while 32 register at once.
    auto r = c.connect(socket) ? c.registerAs("direct", "com.zarn.bench", unitID, std::chrono::milliseconds(10000))
                               : std::nullopt;
    if (!r || r->status != 0) {
        std::fprintf(stderr, "listener %u: not registered\n", index);
        return 1;
    }
    for (auto& round : board->ns) round[index].store(0);  // see MapBoard
    Count(board->ready);
    for (uint32_t round = 0;;) {
        if (!c.awaitNotice(kbREvantPropertyDaemonAlive, std::chrono::milliseconds(1000))) {
            if (c.closedByPeer(std::chrono::milliseconds(0))) return 0;
            continue;
        }
        if (round < kMaxRounds) {
            board->ns[round][index].store(MonotonicNs());
            Count(board->arrived[round]);
        }
        ++round;
    }
}

// Set on one client, notice at 32 client processes: median and 99th percentile over all
// deliveries, and deliveries missed.
void BM_SetToNoticeAt32Processes(benchmark::State& state) {
    const uint32_t id = g_Daemon->unit->GetDeviceControllerID();
    const zarn::UniqueFd boardFile(memfd_create("bench-board", 0));  // no close-on-exec: the listeners map it
    const int boardFd = boardFile.get();
    Board* board = boardFile && ftruncate(boardFd, sizeof(Board)) == 0 ? MapBoard(boardFd) : nullptr;
    if (!board) {
        state.SkipWithError("board");
        return;
    }
    for (auto& count : board->arrived) count.store(0);  // see MapBoard
    std::vector<pid_t> listeners;
    const std::string idText = std::to_string(id), boardText = std::to_string(boardFd);
    for (uint32_t i = 0; i < kListeners; ++i) {
        const std::string index = std::to_string(i);
        const pid_t pid = fork();
        if (pid == 0) {
            (void)prctl(PR_SET_PDEATHSIG, SIGKILL);  // a stopped benchmark leaves nothing running
            execl("/proc/self/exe", "bench_daemon", "--listener", g_Daemon->socket.c_str(), idText.c_str(),
                  index.c_str(), boardText.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) listeners.push_back(pid);
    }
    const bool ready = AwaitAll(board->ready, std::chrono::seconds(20)) >= kListeners;
    if (!ready) state.SkipWithError("listeners not ready");

    RawLinkClient setter(g_Pid++);
    setter.connect(g_Daemon->socket);
    setter.registerAs("direct", "com.zarn.bench", id);
    std::vector<int64_t> sentAt;
    size_t missed = 0;
    const auto round = [&] {
        std::atomic<uint32_t>& arrived = board->arrived[sentAt.size()];
        sentAt.push_back(MonotonicNs());
        OrvaneDriverPlugInMessageSetProperty set(id, 0, kbREvantPropertyDaemonAlive, 0, false, 0, nullptr, 0, nullptr);
        setter.send(set);
        missed += kListeners - std::min(kListeners, AwaitAll(arrived, std::chrono::seconds(5)));
        setter.awaitNotice(kbREvantPropertyDaemonAlive, std::chrono::milliseconds(2000));  // the setter hears it too
    };
    // Not counted: the first rounds after the listeners start pay their processes' and their new
    // connections' first touches (and, after the gets benchmark, the daemon's clean-up of its
    // clients), several hundred microseconds a round for up to eight rounds.
    constexpr size_t kWarmUpRounds = 10;
    while (ready && sentAt.size() < kWarmUpRounds) round();
    missed = 0;
    for (auto _ : state) {
        if (!ready || sentAt.size() >= kMaxRounds) break;
        round();
    }
    for (pid_t pid : listeners) kill(pid, SIGTERM);
    for (pid_t pid : listeners) waitpid(pid, nullptr, 0);
    std::vector<double> us;
    for (size_t r = kWarmUpRounds; r < sentAt.size(); ++r)
        for (uint32_t i = 0; i < kListeners; ++i)
            if (const int64_t ns = board->ns[r][i].load(); ns != 0) us.push_back(double(ns - sentAt[r]) / 1000.0);
    munmap(board, sizeof(Board));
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
        if (const int nul = open("/dev/null", O_WRONLY); nul >= 0) dup2(nul, STDOUT_FILENO);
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
