// Four-channel unit figures with hubrunner as a process and the simulated unit served from this
// process: the daemon's CPU time over 10 s with one running unit and no client, and with 8 clients
// reading meters at 20 Hz, each against a process that only wakes up as often as the daemon's
// threads did; the daemon's thread wake-ups per meter read; the time from a front-panel action on
// the unit to the notice at a client, against the period at which the daemon read the unit's
// change record in the same run. The load of 200 clients is bench_load's.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <dirent.h>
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
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "bench/TetrelRig.h"
#include "platform/base/UniqueFd.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr uint8_t kChangeRecordRequest = 41;  // the unit's vendor request that reads its change record

// CPU time of a process (all its threads), in seconds: the scheduler's nanosecond figure, summed
// over the threads, so short bursts below the clock tick count too.
// Sums `of` over the files named `file` of every thread of a process.
double sumOverThreads(pid_t pid, const char* file, double (*of)(std::ifstream&)) {
    double total = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name + "/" + file);
            total += of(in);
        }
        closedir(d);
    }
    return total;
}

double cpuSeconds(pid_t pid) {
    return sumOverThreads(pid, "schedstat", [](std::ifstream& in) {
        double ns = 0;
        return (in >> ns) ? ns / 1e9 : 0.0;
    });
}

// Thread wake-ups of a process so far: every thread's voluntary context switches (a thread that
// slept and was woken; preemptions by other processes on a busy machine are not counted).
double wakeUps(pid_t pid) {
    return sumOverThreads(pid, "status", [](std::ifstream& in) {
        double n = 0;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                n += std::atof(line.substr(line.find(':') + 1).c_str());
        }
        return n;
    });
}

// Reference for the CPU figures: what a process that does nothing but wake up `perSecond` times a
// second costs on this machine over `seconds` (a virtual machine's timer and wake-up overhead
// dominates an idle daemon's figure).
double sleeperCpuPercent(double perSecond, double seconds) {
    if (perSecond <= 0) return 0;
    int fds[2];
    if (pipe(fds) != 0) return 0;
    zarn::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        (void)prctl(PR_SET_PDEATHSIG, SIGKILL);  // a stopped benchmark leaves nothing running
        readEnd.reset();
        const auto period = std::chrono::duration<double>(1.0 / perSecond);
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) std::this_thread::sleep_for(period);
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        const double cpu = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
        (void)!write(writeEnd.get(), &cpu, sizeof cpu);
        _exit(0);
    }
    writeEnd.reset();  // so a child that dies unwritten reads as end of file
    double cpu = 0;
    if (pid < 0 || read(readEnd.get(), &cpu, sizeof cpu) != sizeof cpu) cpu = 0;
    readEnd.reset();
    if (pid > 0) waitpid(pid, nullptr, 0);
    return 100.0 * cpu / seconds;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

using Rig = zarn::bench::TetrelRig;

Rig& rig() {
    static Rig r;
    return r;
}

void BM_DaemonCpuOneUnitNoClient(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        const double c0 = cpuSeconds(r.daemon);
        const double w0 = wakeUps(r.daemon);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(10s);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = 100.0 * (cpuSeconds(r.daemon) - c0) / wall;
        const double wakesPerSecond = (wakeUps(r.daemon) - w0) / wall;
        const double reference = sleeperCpuPercent(wakesPerSecond, 10.0);
        state.counters["cpu_percent_of_core"] = cpu;
        state.counters["wakeups_per_s"] = wakesPerSecond;
        state.counters["sleeper_same_wakeups_cpu_percent"] = reference;
        if (reference > 0) state.counters["cpu_vs_sleeper"] = cpu / reference;
    }
}
BENCHMARK(BM_DaemonCpuOneUnitNoClient)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DaemonCpuEightMeterClients(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<long> reads{0};
        std::vector<std::thread> clients;
        for (int k = 0; k < 8; ++k) {
            clients.emplace_back([&, k] {
                uint32_t id = 0;
                auto c = r.client(uint32_t(50000 + k), "com.zarn.consolia", &id);
                if (!c) return;
                auto next = Clock::now();
                while (!stop) {
                    if (c->get(kBrevantPropertybREvantStreamMeter, 56, id, 0, true)) ++reads;
                    if (c->get(kBrevantPropertybREvantMixerMeter, 72, id, 0, false)) ++reads;
                    next += 50ms;
                    std::this_thread::sleep_until(next);
                }
            });
        }
        std::this_thread::sleep_for(1s);  // all registered and reading
        const double c0 = cpuSeconds(r.daemon);
        const double w0 = wakeUps(r.daemon);
        const long r0 = reads;
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(10s);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = 100.0 * (cpuSeconds(r.daemon) - c0) / wall;
        const double wakesPerSecond = (wakeUps(r.daemon) - w0) / wall;
        const long served = reads - r0;
        stop = true;
        for (auto& t : clients) t.join();
        const double reference = sleeperCpuPercent(wakesPerSecond, 10.0);
        state.counters["cpu_percent_of_core"] = cpu;
        state.counters["meter_reads_per_s"] = double(served) / wall;
        state.counters["wakeups_per_s"] = wakesPerSecond;
        state.counters["sleeper_same_wakeups_cpu_percent"] = reference;
        if (reference > 0) state.counters["cpu_vs_sleeper"] = cpu / reference;
    }
}
BENCHMARK(BM_DaemonCpuEightMeterClients)->Iterations(1)->Unit(benchmark::kSecond);

// Thread wake-ups of the daemon per meter read, one client reading back to back.
void BM_DaemonWakeUpsPerMeterRead(benchmark::State& state) {
    Rig& r = rig();
    uint32_t id = 0;
    auto c = r.client(61000, "com.zarn.consolia", &id);
    if (!c) {
        state.SkipWithError("no client");
        return;
    }
    for (auto _ : state) {
        constexpr int kReads = 2000;
        const double w0 = wakeUps(r.daemon);
        int ok = 0;
        for (int i = 0; i < kReads; ++i) ok += c->get(kBrevantPropertybREvantStreamMeter, 56, id, 0, true).has_value();
        const double w = wakeUps(r.daemon) - w0;
        state.counters["wakeups_per_read"] = ok ? w / ok : 0;
    }
}
BENCHMARK(BM_DaemonWakeUpsPerMeterRead)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FrontPanelToClientNotice(benchmark::State& state) {
    Rig& r = rig();
    uint32_t id = 0;
    auto c = r.client(60000, "com.zarn.consolia", &id);
    if (!c) {
        state.SkipWithError("no client");
        return;
    }
    auto unit = r.bus->unit(0);
    for (auto _ : state) {
        std::vector<double> ms;
        const auto begin = Clock::now();
        for (int i = 0; i < 100; ++i) {
            const auto t0 = Clock::now();
            unit->frontPanel().knob(zarn::usb::sim::Output::Main, 10 + (i % 2) * 20);
            if (!c->awaitNotice(kbREvantPropertyMainOutLevel, 2000ms)) continue;
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            while (c->awaitNotice(kbREvantPropertyMainOutLevel, 5ms)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(7 * (i % 5)));  // vary the phase against polling
        }
        // The reference: how often the daemon read the change record meanwhile (a change waits for
        // the next read, half a period on average).
        std::vector<double> periods;
        Clock::time_point last{};
        for (const auto& e : unit->requestLog()) {
            if (e.bRequest != kChangeRecordRequest || e.time < begin) continue;
            if (last != Clock::time_point{}) periods.push_back(std::chrono::duration<double, std::milli>(e.time - last).count());
            last = e.time;
        }
        const double period = percentile(periods, 0.5);
        state.counters["median_ms"] = percentile(ms, 0.5);
        state.counters["p99_ms"] = percentile(ms, 0.99);
        state.counters["samples"] = double(ms.size());
        state.counters["change_record_period_ms"] = period;
        state.counters["median_vs_period"] = period > 0 ? percentile(ms, 0.5) / period : 0;
        state.counters["p99_vs_period"] = period > 0 ? percentile(ms, 0.99) / period : 0;
    }
}
BENCHMARK(BM_FrontPanelToClientNotice)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
