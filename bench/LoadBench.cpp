// Load held: 200 clients of the unit in 10 processes (20 each), every client asking again as soon
// as it is answered, measured three ways in one run: gets only (the reference), one request in ten
// a set of the main output level (each tells every client of two changes), and the same with 20
// garbage clients besides (connections that send damaged frames every 5 ms and connect again when
// dropped). For each: every answer's time at its client (p50, p99, max), the answers later than
// the plug-in's 1 s time-out and those never given (10 s), answers and notices a second, and a
// lone client's get (one every 2 ms) in this process, and the daemon's CPU (a share of one core,
// and per answer). The machine's load average is reported with them. ZARN_LOAD_SECONDS sets each measurement's length (default 5).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Software/Messaging/FrameFormat.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "bench/BenchSupport.h"
#include "bench/TetrelRig.h"
#include "platform/base/UniqueFd.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using zarn::bench::Percentile;
using zarn::bench::TetrelRig;

namespace {

constexpr int kProcesses = 10;
constexpr int kClientsPerProcess = 20;
constexpr int kGarbageClients = 20;
constexpr auto kAnswerWait = 10s;        // a request unanswered this long counts as never answered
constexpr double kLateMs = 1000.0;       // the plug-in's response time-out
constexpr const char* kBundle = "com.zarn.examples";

bool readAll(int fd, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// ---- a client process: `count` registered clients that run what the benchmark asks ------------

// What one process reports of a run: every answer's time in ms (gets and sets apart), requests
// never answered, notices received.
struct RunReport {
    std::vector<float> gets, sets;
    uint32_t unanswered = 0;
    uint64_t notices = 0;
};

void writeFloats(int fd, const std::vector<float>& v) {
    const uint32_t n = uint32_t(v.size());
    (void)writeAll(fd, &n, sizeof n);
    (void)writeAll(fd, v.data(), v.size() * sizeof(float));
}

bool readFloats(int fd, std::vector<float>& v) {
    uint32_t n = 0;
    if (!readAll(fd, &n, sizeof n) || n > (1u << 26)) return false;
    const size_t at = v.size();
    v.resize(at + n);
    return readAll(fd, v.data() + at, size_t(n) * sizeof(float));
}

// Commands on standard input, one a line: "run SETS_IN_TEN MILLISECONDS" or "quit"; reports on
// standard output: 'R' once every client is registered (or 'F'), then one report per run.
int clientProcess(const std::string& socket, uint32_t firstPid, int count) {
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<std::unique_ptr<RawLinkClient>> clients;
    uint32_t id = 0;
    for (int i = 0; i < count; ++i) {
        auto c = TetrelRig::registeredClient(socket, firstPid + uint32_t(i), kBundle, &id);
        if (!c) {
            (void)writeAll(1, "F", 1);
            return 1;
        }
        clients.push_back(std::move(c));
    }
    (void)writeAll(1, "R", 1);
    char line[128];
    FILE* in = fdopen(0, "r");
    while (in && std::fgets(line, sizeof line, in)) {
        int setsInTen = 0, millis = 0;
        if (std::sscanf(line, "run %d %d", &setsInTen, &millis) != 2) break;
        const auto end = Clock::now() + std::chrono::milliseconds(millis);
        std::vector<RunReport> reports(static_cast<size_t>(count));
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                RawLinkClient& c = *clients[size_t(i)];
                RunReport& r = reports[size_t(i)];
                for (int n = i; Clock::now() < end; ++n) {
                    const bool set = n % 10 < setsInTen;
                    const auto t0 = Clock::now();
                    uint32_t uid;
                    if (set) {
                        std::vector<uint8_t> value(4);
                        const uint32_t level = uint32_t(10 + n % 20);
                        std::memcpy(value.data(), &level, 4);
                        OrvaneDriverPlugInMessageSetProperty m(id, 0, kbREvantPropertyMainOutLevel, 0, false, 4,
                                                               value.data(), 0, nullptr);
                        uid = c.send(m);
                    } else {
                        OrvaneDriverPlugInMessageGetProperty m(id, kbREvantPropertyMicGain, 1, true, 4, nullptr, 0, 0);
                        uid = c.send(m);
                    }
                    const auto answer = c.awaitResponse(uid, kAnswerWait);
                    const float ms = std::chrono::duration<float, std::milli>(Clock::now() - t0).count();
                    if (!answer) {
                        ++r.unanswered;
                        break;  // the link is out of step or gone
                    }
                    (set ? r.sets : r.gets).push_back(ms);
                    r.notices += c.dropNotices();
                }
            });
        }
        for (auto& t : threads) t.join();
        RunReport all;
        for (const RunReport& r : reports) {
            all.gets.insert(all.gets.end(), r.gets.begin(), r.gets.end());
            all.sets.insert(all.sets.end(), r.sets.begin(), r.sets.end());
            all.unanswered += r.unanswered;
            all.notices += r.notices;
        }
        writeFloats(1, all.gets);
        writeFloats(1, all.sets);
        (void)writeAll(1, &all.unanswered, sizeof all.unanswered);
        (void)writeAll(1, &all.notices, sizeof all.notices);
    }
    return 0;
}

// ---- the garbage process: `count` connections that send damaged frames until killed ------------

std::vector<uint8_t> frame(uint32_t magic, uint32_t length, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> f(8 + body.size());
    std::memcpy(f.data(), &magic, 4);
    std::memcpy(f.data() + 4, &length, 4);
    if (!body.empty()) std::memcpy(f.data() + 8, body.data(), body.size());
    return f;
}

int garbageProcess(const std::string& socket, int count) {
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<uint8_t> wrongPair(47, 0);
    const uint32_t classRegistration = 3;
    std::memcpy(wrongPair.data() + 4, &classRegistration, 4);
    wrongPair[8] = 'L';
    wrongPair[24] = 7;
    const std::vector<std::vector<uint8_t>> cases = {
        frame(FrameFormat::kMagicPlain, 0xFFFFFFF8, {1, 2, 3}),                    // length past any frame
        frame(FrameFormat::kMagicCRC, 20, std::vector<uint8_t>(24, 0x55)),       // bad CRC
        frame(FrameFormat::kMagicPlain, 47, wrongPair),                            // class and identifier disagree
        frame(FrameFormat::kMagicPlain, 20, std::vector<uint8_t>(20, 0)),          // no message in it
        std::vector<uint8_t>(512, 0x42),                             // noise
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            const std::vector<uint8_t>& bytes = cases[size_t(i) % cases.size()];
            for (;;) {
                RawLinkClient c(uint32_t(90000 + i));
                if (c.connect(socket)) {
                    while (c.sendBytes(bytes.data(), bytes.size())) std::this_thread::sleep_for(5ms);
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    for (auto& t : threads) t.join();  // never: the benchmark kills this process
    return 0;
}

// ---- the benchmark's side ------------------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    zarn::UniqueFd to, from;
};

// This program again, as a helper process with the given arguments; its standard input and output
// are the pipes of the returned child.
Child spawnSelf(std::vector<std::string> args) {
    int down[2], up[2];
    Child c;
    if (pipe2(down, O_CLOEXEC) != 0) return c;
    const zarn::UniqueFd childIn(down[0]);
    c.to.reset(down[1]);
    if (pipe2(up, O_CLOEXEC) != 0) {
        c.to.reset();
        return c;
    }
    const zarn::UniqueFd childOut(up[1]);
    c.from.reset(up[0]);
    c.pid = fork();
    if (c.pid == 0) {
        dup2(childIn.get(), 0);
        dup2(childOut.get(), 1);
        std::vector<char*> argv;
        static char self[] = "bench_load";
        argv.push_back(self);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    return c;  // the child's ends close here
}

void endChild(Child& c, bool kill) {
    c.to.reset();
    if (kill && c.pid > 0) ::kill(c.pid, SIGKILL);
    if (c.pid > 0) waitpid(c.pid, nullptr, 0);
    c = Child{};  // and closes what it read from
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// The CPU time a process has used so far (user and system), in seconds; 0 when unknown.
double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');  // the command name may hold spaces
    if (close == std::string::npos) return 0;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Figures {
    double p50 = 0, p99 = 0, max = 0, setP99 = 0, getP99 = 0;
    double late = 0, unanswered = 0, answersPerSecond = 0, noticesPerSecond = 0, loneGetMedian = 0;
    double daemonCpuPercent = 0, daemonCpuMicrosPerAnswer = 0;
    bool ok = false;
};

struct Fleet {
    TetrelRig rig;
    std::vector<Child> processes;
    std::unique_ptr<RawLinkClient> lone;
    uint32_t id = 0;
    bool ready = false;

    Fleet() {
        for (int p = 0; p < kProcesses; ++p) {
            const uint32_t firstPid = uint32_t(70000 + p * 100);
            processes.push_back(spawnSelf({"--load-clients", rig.daemonSocket, std::to_string(firstPid),
                                           std::to_string(kClientsPerProcess)}));
        }
        ready = true;
        for (Child& c : processes) {
            char r = 0;
            ready = ready && c.pid > 0 && readAll(c.from.get(), &r, 1) && r == 'R';
        }
        lone = rig.client(69999, kBundle, &id);
        ready = ready && lone;
    }
    ~Fleet() {
        for (Child& c : processes) endChild(c, false);  // end of input: each process leaves
    }

    Figures run(int setsInTen, std::chrono::milliseconds length, bool garbage) {
        Figures f;
        Child junk;
        if (garbage) junk = spawnSelf({"--garbage-clients", rig.daemonSocket, std::to_string(kGarbageClients)});
        const std::string command = "run " + std::to_string(setsInTen) + " " + std::to_string(length.count()) + "\n";
        const double cpu0 = processCpuSeconds(rig.daemon);
        const auto started = Clock::now();
        for (Child& c : processes) (void)writeAll(c.to.get(), command.data(), command.size());
        // The lone client meanwhile, one get every 2 ms.
        std::vector<double> lone_ms;
        const auto end = Clock::now() + length;
        while (Clock::now() < end) {
            const auto t0 = Clock::now();
            if (lone->get(kbREvantPropertyMicGain, 4, id, 1, true))
                lone_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            lone->dropNotices();
            std::this_thread::sleep_for(2ms);
        }
        std::vector<float> gets, sets;
        uint32_t unanswered = 0;
        uint64_t notices = 0;
        f.ok = true;
        for (Child& c : processes) {
            uint32_t u = 0;
            uint64_t n = 0;
            f.ok = f.ok && readFloats(c.from.get(), gets) && readFloats(c.from.get(), sets) &&
                   readAll(c.from.get(), &u, sizeof u) && readAll(c.from.get(), &n, sizeof n);
            unanswered += u;
            notices += n;
        }
        const double daemonCpu = processCpuSeconds(rig.daemon) - cpu0;
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        if (garbage) endChild(junk, true);
        std::vector<double> all(gets.begin(), gets.end());
        all.insert(all.end(), sets.begin(), sets.end());
        const double seconds = std::chrono::duration<double>(length).count();
        f.p50 = Percentile(all, 0.5);
        f.p99 = Percentile(all, 0.99);
        f.max = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
        f.getP99 = Percentile(std::vector<double>(gets.begin(), gets.end()), 0.99);
        f.setP99 = Percentile(std::vector<double>(sets.begin(), sets.end()), 0.99);
        f.late = double(std::count_if(all.begin(), all.end(), [](double ms) { return ms > kLateMs; }));
        f.unanswered = unanswered;
        f.answersPerSecond = double(all.size()) / seconds;
        f.noticesPerSecond = double(notices) / seconds;
        f.loneGetMedian = Percentile(lone_ms, 0.5);
        f.daemonCpuPercent = elapsed > 0 ? 100.0 * daemonCpu / elapsed : 0;
        f.daemonCpuMicrosPerAnswer = all.empty() ? 0 : 1e6 * daemonCpu / double(all.size());
        f.ok = f.ok && !all.empty() && !lone_ms.empty();
        return f;
    }
};

std::chrono::milliseconds phaseLength() {
    const char* s = std::getenv("ZARN_LOAD_SECONDS");
    const double seconds = s ? std::atof(s) : 5.0;
    return std::chrono::milliseconds(int64_t(1000 * (seconds > 0 ? seconds : 5.0)));
}

void report(benchmark::State& state, const char* prefix, const Figures& f) {
    const std::string p = prefix;
    state.counters[p + "p50_ms"] = f.p50;
    state.counters[p + "p99_ms"] = f.p99;
    state.counters[p + "max_ms"] = f.max;
    state.counters[p + "late_over_1s"] = f.late;
    state.counters[p + "unanswered"] = f.unanswered;
    state.counters[p + "answers_per_s"] = f.answersPerSecond;
    state.counters[p + "lone_get_median_ms"] = f.loneGetMedian;
    state.counters[p + "daemon_cpu_pct"] = f.daemonCpuPercent;
    state.counters[p + "daemon_cpu_us_per_answer"] = f.daemonCpuMicrosPerAnswer;
}

void BM_LoadHeld200Clients(benchmark::State& state) {
    static Fleet fleet;
    if (!fleet.ready) {
        state.SkipWithError("the clients could not register");
        return;
    }
    const auto length = phaseLength();
    for (auto _ : state) {
        state.counters["loadavg_1min_at_start"] = loadAverage();
        (void)fleet.run(0, 1s, false);  // warm-up: first touches of every connection and thread
        const Figures gets = fleet.run(0, length, false);
        const Figures sets = fleet.run(1, length, false);
        const Figures garbage = fleet.run(1, length, true);
        if (!gets.ok || !sets.ok || !garbage.ok) {
            state.SkipWithError("clients not served");
            return;
        }
        report(state, "gets_only_", gets);
        report(state, "sets_", sets);
        report(state, "sets_garbage_", garbage);
        state.counters["sets_set_p99_ms"] = sets.setP99;
        state.counters["sets_get_p99_ms"] = sets.getP99;
        state.counters["sets_notices_per_s"] = sets.noticesPerSecond;
        state.counters["sets_garbage_set_p99_ms"] = garbage.setP99;
        state.counters["sets_p99_vs_gets_only"] = gets.p99 > 0 ? sets.p99 / gets.p99 : 0;
        state.counters["sets_garbage_p99_vs_gets_only"] = gets.p99 > 0 ? garbage.p99 / gets.p99 : 0;
        state.counters["loadavg_1min_at_end"] = loadAverage();
    }
}
BENCHMARK(BM_LoadHeld200Clients)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--load-clients") == 0)
        return clientProcess(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)), std::atoi(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "--garbage-clients") == 0) return garbageProcess(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
