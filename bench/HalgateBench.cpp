// The whole road of one property request: framework exports, audio hardware layer, driver
// plug-in, socket, daemon, simulated unit (no added latency) and back; against a raw AF_UNIX
// round trip of 64 bytes measured in the same run. Also sets per second with 4 application
// processes at once.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon/tests/RawLinkClient.h"
#include "framework/OVAudio.h"
#include "platform/hal/HalHost.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/BundleIdentifier.h"
#include "tests/support/E2E.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr UInt32 kREl3 = ZARN_FOURCC('R', 'E', 'l', '3');
double g_RawMedianUs = 0;

struct Stats {
    double median, p99;
};
Stats Summarise(std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    if (us.empty()) return {0, 0};
    return {us[us.size() / 2], us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))]};
}

UInt64 FindUnit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const AudioObjectPropertyAddress devs{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    while (Clock::now() < deadline) {
        UInt32 size = 0;
        if (OVAudioObjectGetPropertyDataSize(1, &devs, 0, nullptr, &size) == 0 && size >= 8) {
            std::vector<UInt64> ids(size / 8);
            if (OVAudioObjectGetPropertyData(1, &devs, 0, nullptr, &size, ids.data()) == 0)
                for (UInt64 id : ids) {
                    const AudioObjectPropertyAddress a{kREl3, kAudioObjectPropertyScopeOutput, 0};
                    UInt32 v, n = sizeof v;
                    if (id && OVAudioObjectGetPropertyData(id, &a, 0, nullptr, &n, &v) == 0) return id;
                }
        }
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

// unitsim and hubrunner for the whole run, and this process's audio layer with its main queue.
struct Road {
    Road() {
        if (!std::getenv("ZARN_BUILD_DIR")) ::setenv("ZARN_BUILD_DIR", ZARN_BUILD_DIR_DEFAULT, 1);
        ::setenv("ZARN_ROOT", root.path().c_str(), 1);
        ::setenv("ZARN_USB", ("sim:" + root.at("unitsim.sock")).c_str(), 1);
        ::setenv("ZARN_BUNDLE_ID", "com.zarn.examples", 1);
        zarn::e2e::SpawnOptions o;
        o.args = {"--socket", root.at("unitsim.sock")};
        o.logDir = root.at("logs");
        sim = zarn::e2e::Process::spawn(zarn::e2e::findExecutable("unitsim"), o);
        sim->waitForSocket(root.at("unitsim.sock"));
        zarn::e2e::SpawnOptions d;
        d.logDir = root.at("logs");
        daemon = zarn::e2e::Process::spawn(zarn::e2e::findExecutable("hubrunner"), d);
        daemon->waitForSocket(zarn::e2e::daemonSocketPath(root.path()));
        mainQueue = std::thread([] { zarn::RunLoop::main().run(); });
        zarn::hal::HalHost::instance().startUsbDiscovery();
        device = FindUnit(20000ms);
    }
    ~Road() {
        zarn::hal::HalHost::instance().stopUsbDiscovery();
        zarn::RunLoop::main().stop();
        mainQueue.join();
        daemon->stop();
        sim->stop();
    }
    zarn::e2e::TempRoot root;
    std::unique_ptr<zarn::e2e::Process> sim, daemon;
    std::thread mainQueue;
    UInt64 device = 0;
};
Road& TheRoad() {
    static Road road;
    return road;
}

void BM_RawUnixRoundTrip64(benchmark::State& state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        char buffer[64];
        for (;;) {
            size_t got = 0;
            while (got < sizeof buffer) {
                const ssize_t n = read(fds[1], buffer + got, sizeof buffer - got);
                if (n <= 0) _exit(0);
                got += size_t(n);
            }
            if (write(fds[1], buffer, sizeof buffer) != ssize_t(sizeof buffer)) _exit(0);
        }
    }
    close(fds[1]);
    char buffer[64] = {};
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (write(fds[0], buffer, sizeof buffer) != ssize_t(sizeof buffer)) break;
        size_t got = 0;
        while (got < sizeof buffer) {
            const ssize_t n = read(fds[0], buffer + got, sizeof buffer - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    close(fds[0]);
    waitpid(child, nullptr, 0);
    const Stats s = Summarise(us);
    g_RawMedianUs = s.median;
    state.counters["median_us"] = s.median;
    state.counters["p99_us"] = s.p99;
}
BENCHMARK(BM_RawUnixRoundTrip64)->Iterations(20000)->UseRealTime();

void RoadRequest(benchmark::State& state, bool set) {
    Road& road = TheRoad();
    if (!road.device) {
        state.SkipWithError("no unit");
        return;
    }
    const AudioObjectPropertyAddress a{kREl3, kAudioObjectPropertyScopeOutput, 0};
    std::vector<double> us;
    UInt32 value = 0, failures = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        OSStatus status;
        if (set) {
            value = (value + 1) % 40;
            status = OVAudioObjectSetPropertyData(road.device, &a, 0, nullptr, sizeof value, &value);
        } else {
            UInt32 size = sizeof value;
            status = OVAudioObjectGetPropertyData(road.device, &a, 0, nullptr, &size, &value);
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        failures += status != 0;
    }
    const Stats s = Summarise(us);
    state.counters["median_us"] = s.median;
    state.counters["p99_us"] = s.p99;
    state.counters["failures"] = failures;
    if (g_RawMedianUs > 0) state.counters["x_raw_median"] = s.median / g_RawMedianUs;
}
void BM_RoadSet(benchmark::State& state) { RoadRequest(state, true); }
void BM_RoadGet(benchmark::State& state) { RoadRequest(state, false); }
BENCHMARK(BM_RoadSet)->Iterations(3000)->UseRealTime();
BENCHMARK(BM_RoadGet)->Iterations(3000)->UseRealTime();

// The daemon and the unit alone: the same set and get from a hand-made link client, so that the
// road's figures can be split into the client side and the daemon side.
void DaemonDirect(benchmark::State& state, bool set) {
    Road& road = TheRoad();
    RawLinkClient client{uint32_t(getpid())};  // the daemon refuses sets stamped with another process's ID
    if (!road.device || !client.connect(zarn::e2e::daemonSocketPath(road.root.path()))) {
        state.SkipWithError("no daemon");
        return;
    }
    auto registration = client.registerAs("AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1", "com.zarn.examples", 0,
                                          std::chrono::milliseconds(8000));
    if (!registration || registration->status != 0) {
        state.SkipWithError("not registered");
        return;
    }
    const uint32_t id = registration->u32();
    std::vector<double> us;
    uint32_t value = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (set) {
            value = (value + 1) % 40;
            std::vector<uint8_t> bytes(4);
            std::memcpy(bytes.data(), &value, 4);
            client.set(kREl3, bytes, id, 0, false);
        } else {
            client.get(kREl3, 4, id, 0, false);
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const Stats s = Summarise(us);
    state.counters["median_us"] = s.median;
    state.counters["p99_us"] = s.p99;
    if (g_RawMedianUs > 0) state.counters["x_raw_median"] = s.median / g_RawMedianUs;
}
void BM_DaemonOnlySet(benchmark::State& state) { DaemonDirect(state, true); }
void BM_DaemonOnlyGet(benchmark::State& state) { DaemonDirect(state, false); }
BENCHMARK(BM_DaemonOnlySet)->Iterations(3000)->UseRealTime();
BENCHMARK(BM_DaemonOnlyGet)->Iterations(3000)->UseRealTime();

int64_t MonotonicNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Sets per second with 4 application processes: each child (this program with --setter) finds the
// unit, waits for a common start time on the monotonic clock, sets for a fixed time and prints
// its count.
void BM_SetsPerSecond4Applications(benchmark::State& state) {
    Road& road = TheRoad();
    if (!road.device) {
        state.SkipWithError("no unit");
        return;
    }
    constexpr int kApps = 4;
    constexpr double kSeconds = 3.0;
    for (auto _ : state) {
        const int64_t start = MonotonicNs() + 8'000'000'000;
        std::vector<std::unique_ptr<zarn::e2e::Process>> apps;
        for (int i = 0; i < kApps; ++i) {
            zarn::e2e::SpawnOptions o;
            o.args = {"--setter", std::to_string(start), std::to_string(kSeconds)};
            o.logDir = road.root.at("logs/app" + std::to_string(i));
            apps.push_back(zarn::e2e::Process::spawn("/proc/self/exe", o));
        }
        long total = 0;
        for (auto& app : apps) {
            app->waitExit(60s);
            total += std::atol(app->stdoutText().c_str());
        }
        state.counters["sets_per_s"] = double(total) / kSeconds;
        state.counters["apps"] = kApps;
    }
}
BENCHMARK(BM_SetsPerSecond4Applications)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int RunSetter(int64_t startNs, double seconds) {
    std::thread mainQueue([] { zarn::RunLoop::main().run(); });
    const UInt64 device = FindUnit(20000ms);
    long count = 0;
    if (device) {
        const int64_t now = MonotonicNs();
        if (startNs > now) std::this_thread::sleep_for(std::chrono::nanoseconds(startNs - now));
        const int64_t end = startNs + int64_t(seconds * 1e9);
        const AudioObjectPropertyAddress a{kREl3, kAudioObjectPropertyScopeOutput, 0};
        UInt32 value = UInt32(getpid()) % 40;
        while (MonotonicNs() < end) {
            value = (value + 1) % 40;
            if (OVAudioObjectSetPropertyData(device, &a, 0, nullptr, sizeof value, &value) == 0) ++count;
        }
    }
    std::printf("%ld\n", count);
    std::fflush(stdout);
    zarn::hal::HalHost::instance().stopUsbDiscovery();
    zarn::RunLoop::main().stop();
    mainQueue.join();
    return device ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--setter") == 0) return RunSetter(std::atoll(argv[2]), std::atof(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
