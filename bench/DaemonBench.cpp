// Daemon figures: server-level gets per second with 1, 8 and 32 clients; time from a set on one
// client to the notice at 32 others; threads and resident memory of hubrunner with 100 idle
// clients. Each rate is also given against a raw AF_UNIX ping-pong of the same size.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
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
        ServerBiDirLocalSocketConnection::StartUpLocalSocketServer(socket.c_str());
        unit = new BenchUnit();
        server->AddDeviceController(unit);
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

// Raw AF_UNIX request/response of the same sizes as a get (64 out, 44 back), microseconds each.
double RawPingPongMicros(int rounds) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::thread echo([fd = sv[1], rounds] {
        char buf[64];
        for (int i = 0; i < rounds; ++i) {
            size_t got = 0;
            while (got < 64) got += static_cast<size_t>(recv(fd, buf + got, 64 - got, 0));
            send(fd, buf, 44, 0);
        }
    });
    char buf[64] = {};
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        send(sv[0], buf, 64, 0);
        size_t got = 0;
        while (got < 44) got += static_cast<size_t>(recv(sv[0], buf + got, 44 - got, 0));
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / rounds;
    echo.join();
    close(sv[0]);
    close(sv[1]);
    return us;
}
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
        state.counters["raw_pingpong_us"] = g_RawMicros;
    }
}
BENCHMARK(BM_ServerGets)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

// Set on one client, notice at 32 others: median and 99th percentile over all deliveries.
void BM_SetToNoticeAt32(benchmark::State& state) {
    constexpr int kListeners = 32;
    const uint32_t id = g_Daemon->unit->GetDeviceControllerID();
    RawLinkClient setter(g_Pid++);
    setter.connect(g_Daemon->socket);
    setter.registerAs("direct", "com.zarn.bench", id);
    std::vector<std::unique_ptr<RawLinkClient>> listeners;
    for (int i = 0; i < kListeners; ++i) {
        listeners.push_back(std::make_unique<RawLinkClient>(g_Pid++));
        listeners.back()->connect(g_Daemon->socket);
        listeners.back()->registerAs("direct", "com.zarn.bench", id);
    }
    // Each listener has its own thread for the whole run, so the figure is the daemon's, not the
    // cost of starting threads.
    std::vector<double> latencies;
    std::mutex m;
    std::atomic<int64_t> t0{0};
    std::atomic<int> delivered{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (auto& l : listeners) {
        threads.emplace_back([&l, &latencies, &m, &t0, &delivered, &done] {
            while (!done) {
                if (!l->awaitNotice(fourcc("REda"), std::chrono::milliseconds(100))) continue;
                const double us = (Clock::now().time_since_epoch().count() - t0.load()) / 1000.0;
                {
                    std::lock_guard<std::mutex> lock(m);
                    latencies.push_back(us);
                }
                ++delivered;
            }
        });
    }
    int expected = 0;
    for (auto _ : state) {
        expected += kListeners;
        t0 = Clock::now().time_since_epoch().count();
        OrvaneDriverPlugInMessageSetProperty set(id, 0, fourcc("REda"), 0, false, 0, nullptr, 0, nullptr);
        setter.send(set);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (delivered.load() < expected && Clock::now() < deadline) std::this_thread::yield();
        setter.awaitNotice(fourcc("REda"), std::chrono::milliseconds(2000));  // the setter hears it too
    }
    done = true;
    for (auto& t : threads) t.join();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["median_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        state.counters["median_vs_raw"] = latencies[latencies.size() / 2] / g_RawMicros;
    }
    state.counters["delivered"] = static_cast<double>(delivered.load());
}
BENCHMARK(BM_SetToNoticeAt32)->Iterations(200)->UseRealTime();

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
    benchmark::Initialize(&argc, argv);
    g_RawMicros = RawPingPongMicros(20000);
    g_Daemon = new Daemon();
    benchmark::RunSpecifiedBenchmarks();
    delete g_Daemon;
    benchmark::Shutdown();
    return 0;
}
