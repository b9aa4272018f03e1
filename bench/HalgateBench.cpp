// The whole road of one property request: framework exports, audio hardware layer, driver
// plug-in, socket, daemon, simulated unit (no added latency) and back; against a raw AF_UNIX
// round trip of 64 bytes between two processes and a D-Bus method call (64 bytes each way to an
// echo service on a private bus), both measured in the same run. Also sets per second with 4
// application processes at once.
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

#if defined(ZARN_HAVE_SDBUS)
#include <systemd/sd-bus.h>
#endif

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "bench/BenchSupport.h"
#include "bench/SimProcesses.h"
#include "daemon/tests/RawLinkClient.h"
#include "framework/OVAudio.h"
#include "platform/hal/HalHost.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/BundleIdentifier.h"
#include "tests/support/E2E.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
// Each benchmark times single requests into a vector, summarises them and reports counters, and
// the comparison between them runs through these two medians in microseconds. The raw and D-Bus
// benchmarks store them and later ones divide by them, so the baselines must be registered first;
// the library runs benchmarks in registration order by default. A value of 0 means that baseline
// gave no figure, for example because a filter left it out, and the ratio counter is then omitted.
// The same binary also serves as the echo service and the setter application, chosen in main.
double g_RawMedianUs = 0;
double g_DBusMedianUs = 0;

struct Stats {
    double median, p99;
};
// Sorts the caller's samples in place, so their order in time is lost. The indexes round down:
// with 3000 samples the median is element 1500 and the p99 is element 2970, which leaves 29 slower
// ones above it. No samples give zeros.
Stats Summarise(std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    if (us.empty()) return {0, 0};
    return {us[us.size() / 2], us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))]};
}

// Asks object 1 for the device list every 50 ms and takes as the unit the first device that
// answers a get of the main output level. Returns 0 when the limit passes without one. The limit
// is checked between rounds only, so a slow call can overrun it.
UInt64 FindUnit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const AudioObjectPropertyAddress devs{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0};
    while (Clock::now() < deadline) {
        UInt32 size = 0;
        if (OVAudioObjectGetPropertyDataSize(1, &devs, 0, nullptr, &size) == 0 && size >= 8) {
            // IDs are 8 bytes here, so a size of 24 gives three entries. They start as zero, and
            // the loop below skips zero IDs, which covers a list that became shorter between the
            // two calls.
            std::vector<UInt64> ids(size / 8);
            if (OVAudioObjectGetPropertyData(1, &devs, 0, nullptr, &size, ids.data()) == 0)
                for (UInt64 id : ids) {
                    const AudioObjectPropertyAddress a{kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeOutput,
                                                       0};
                    UInt32 v, n = sizeof v;
                    if (id && OVAudioObjectGetPropertyData(id, &a, 0, nullptr, &n, &v) == 0) return id;
                }
        }
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

// unitsim and hubrunner for the whole run, and this process's audio layer with its main queue.
struct Road : zarn::bench::SimProcesses {
    // The base class is constructed before this body runs. The search comes last, once the main
    // queue has its thread and discovery is started, and can block for up to 20 seconds. If it
    // fails, device stays 0 and the benchmarks that use it must check for that.
    Road() : SimProcesses("com.zarn.examples", ZARN_BUILD_DIR_DEFAULT) {
        mainQueue = std::thread([] { zarn::RunLoop::main().run(); });
        zarn::hal::HalHost::instance().startUsbDiscovery();
        device = FindUnit(20000ms);
    }
    // The loop has to be told to stop before the join, which waits for run() to return. The join
    // itself is needed because destroying a joinable std::thread ends the program. The base class
    // is destroyed after this body, so its part outlives the main queue.
    ~Road() {
        zarn::hal::HalHost::instance().stopUsbDiscovery();
        zarn::RunLoop::main().stop();
        mainQueue.join();
    }
    std::thread mainQueue;
    UInt64 device = 0;
};
Road& TheRoad() {
    // Built on the first call, so a run filtered to the raw or D-Bus benchmark does not start it,
    // and in a full run both baselines are measured before it exists. It is destroyed at exit,
    // after main returns.
    static Road road;
    return road;
}

void BM_RawUnixRoundTrip64(benchmark::State& state) {
    std::vector<double> us;
    for (auto _ : state) {
        // The whole batch of 20000 round trips is one benchmark iteration. The time the library
        // prints is therefore for the batch, and the figures per round trip are in the counters.
        const zarn::bench::RawRun run = zarn::bench::RawPingPong(20000);
        if (run.micros.empty()) state.SkipWithError("socketpair");
        us = run.micros;
    }
    const Stats s = Summarise(us);
    g_RawMedianUs = s.median;
    state.counters["median_us"] = s.median;
    state.counters["p99_us"] = s.p99;
}
BENCHMARK(BM_RawUnixRoundTrip64)->Iterations(1)->UseRealTime();

#if defined(ZARN_HAVE_SDBUS)
constexpr const char* kEchoName = "com.zarn.BenchEcho";
constexpr const char* kEchoPath = "/com/zarn/BenchEcho";

int EchoMethod(sd_bus_message* m, void*, sd_bus_error*) {
    const void* bytes = nullptr;
    size_t size = 0;
    // The pointer refers to memory inside the request message, so it is valid only while that
    // message lives; appending to the reply copies the bytes.
    int r = sd_bus_message_read_array(m, 'y', &bytes, &size);
    if (r < 0) return r;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', bytes, size);
    // With a null bus the reply goes out on the connection it was created for. Any negative result
    // in this chain is returned, and sd-bus then answers the caller with an error.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    // Also reached when no reply could be created; unref accepts null.
    sd_bus_message_unref(reply);
    return r;
}

// sd-bus keeps a pointer to this table instead of copying it, so it must outlive the slot made
// from it.
const sd_bus_vtable kEchoVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Echo", "ay", "ay", EchoMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

sd_bus* OpenBus(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    // Being a bus client makes the start send the Hello call that gives the connection its unique
    // name; a message bus requires this before any other traffic. On success the caller owns the
    // reference.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// The echo service (this program with --dbus-echo): serves Echo(ay) -> ay until the bus goes.
int RunDBusEcho(const std::string& address) {
    sd_bus* bus = OpenBus(address);
    if (!bus) return 1;
    sd_bus_slot* slot = nullptr;
    // The object is added before the name is requested, so a caller that sees the name owned also
    // finds the Echo method in place.
    if (sd_bus_add_object_vtable(bus, &slot, kEchoPath, kEchoName, kEchoVtable, nullptr) < 0 ||
        sd_bus_request_name(bus, kEchoName, 0) < 0)
        return 1;
    for (;;) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        // A positive result means something was handled and more may be queued, so it processes
        // again before sleeping. Only 0 leads to the wait, which has no timeout.
        if (r > 0) continue;
        if (sd_bus_wait(bus, UINT64_MAX) < 0) break;
    }
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
    return 0;
}

// A method call through a private bus daemon to the echo service in another process: the
// desktop's own IPC, for comparison with the road.
void BM_DBusMethodCall64(benchmark::State& state) {
    zarn::e2e::TempRoot root;
    const std::string socket = root.at("bus.sock"), config = root.at("bus.conf");
    {
        std::FILE* f = std::fopen(config.c_str(), "w");
        if (!f) {
            state.SkipWithError("no bus configuration");
            return;
        }
        std::fprintf(f,
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth>\n"
                     "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n",
                     socket.c_str());
        std::fclose(f);
    }
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) {
        state.SkipWithError("no /usr/bin/dbus-daemon (package dbus)");
        return;
    }
    zarn::e2e::SpawnOptions b;
    b.args = {"--nofork", "--nopidfile", "--config-file=" + config};
    b.logDir = root.at("logs");
    auto daemon = zarn::e2e::Process::spawn("/usr/bin/dbus-daemon", b);
    // Both the echo process and this one connect to this socket, so neither may start before the
    // daemon listens on it.
    if (!daemon->waitForSocket(socket)) {
        state.SkipWithError("bus daemon did not start");
        return;
    }
    const std::string address = "unix:path=" + socket;
    zarn::e2e::SpawnOptions e;
    e.args = {"--dbus-echo", address};
    e.logDir = root.at("logs");
    auto echo = zarn::e2e::Process::spawn("/proc/self/exe", e);
    sd_bus* bus = OpenBus(address);
    if (!bus) {
        state.SkipWithError("cannot connect to the bus");
        return;
    }
    // Until the service owns its name.
    for (int i = 0; i < 500; ++i) {
        sd_bus_creds* owner = nullptr;
        if (sd_bus_get_name_creds(bus, kEchoName, 0, &owner) >= 0) {
            sd_bus_creds_unref(owner);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    uint8_t payload[64] = {1, 2, 3};
    std::vector<double> us;
    int failures = 0;
    for (auto _ : state) {
        // The timed span covers building the call, the round trip and reading the reply, but not
        // the frees below. Each step runs only if the one before succeeded, and the call times out
        // after 1000000 microseconds, one second.
        const auto t0 = Clock::now();
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_message_new_method_call(bus, &call, kEchoName, kEchoPath, kEchoName, "Echo");
        if (r >= 0) r = sd_bus_message_append_array(call, 'y', payload, sizeof payload);
        if (r >= 0) r = sd_bus_call(bus, call, 1000000, &error, &reply);
        const void* bytes = nullptr;
        size_t size = 0;
        if (r >= 0) r = sd_bus_message_read_array(reply, 'y', &bytes, &size);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        // A failed step or a reply of the wrong length counts as one failure. Its time is still
        // among the samples, so the median can be trusted only when failures is 0.
        failures += r < 0 || size != sizeof payload;
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
    }
    sd_bus_flush_close_unref(bus);
    echo->stop();
    daemon->stop();
    const Stats s = Summarise(us);
    g_DBusMedianUs = s.median;
    state.counters["median_us"] = s.median;
    state.counters["p99_us"] = s.p99;
    state.counters["failures"] = failures;
    if (g_RawMedianUs > 0) state.counters["x_raw_median"] = s.median / g_RawMedianUs;
}
// The fixed count makes the library call the function once; otherwise it would repeat it with
// growing counts, and the daemon setup with it. Real time is used because the work is mostly
// waiting for other processes.
BENCHMARK(BM_DBusMethodCall64)->Iterations(3000)->UseRealTime();
#endif


// Set and Get use the output level on element 0; SetTrim uses the trim on element 1, whose value
// is a Float64 instead of a UInt32.
enum class Request { Set, Get, SetTrim };

void RoadRequest(benchmark::State& state, Request kind) {
    Road& road = TheRoad();
    if (!road.device) {
        state.SkipWithError("no unit");
        return;
    }
    const AudioObjectPropertyAddress level{kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeOutput, 0};
    const AudioObjectPropertyAddress trim{kBrevantPropertyTrim, kAudioObjectPropertyScopeOutput, 1};
    std::vector<double> us;
    UInt32 value = 0, failures = 0, step = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        OSStatus status;
        if (kind == Request::Set) {
            // Runs 1, 2, up to 39, then 0 and round again, so no two sets in a row carry the same
            // value.
            value = (value + 1) % 40;
            status = OVAudioObjectSetPropertyData(road.device, &level, 0, nullptr, sizeof value, &value);
        } else if (kind == Request::SetTrim) {
            // A new value each time, so that every set reaches the unit.
            const Float64 dB = -double(step++ % 12);
            // The steps give 0, -1, down to -11 dB and then start again at 0.
            status = OVAudioObjectSetPropertyData(road.device, &trim, 0, nullptr, sizeof dB, &dB);
        } else {
            UInt32 size = sizeof value;
            status = OVAudioObjectGetPropertyData(road.device, &level, 0, nullptr, &size, &value);
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        failures += status != 0;
    }
    const Stats s = Summarise(us);
    state.counters["median_us"] = s.median;
    state.counters["p99_us"] = s.p99;
    state.counters["failures"] = failures;
    if (g_RawMedianUs > 0) state.counters["x_raw_median"] = s.median / g_RawMedianUs;
    if (g_DBusMedianUs > 0) state.counters["x_dbus_median"] = s.median / g_DBusMedianUs;
}
void BM_RoadSet(benchmark::State& state) { RoadRequest(state, Request::Set); }
void BM_RoadGet(benchmark::State& state) { RoadRequest(state, Request::Get); }
// The output level above changes two properties the setter's own listeners are told of (the level
// and the platform volume), and those notices cross the plug-in's change, main-queue and
// notification threads while the set is answered. An output trim's notice goes to the other
// clients only: the same road with nothing for the setter's listeners.
void BM_RoadSetNoOwnNotice(benchmark::State& state) { RoadRequest(state, Request::SetTrim); }
BENCHMARK(BM_RoadSet)->Iterations(3000)->UseRealTime();
BENCHMARK(BM_RoadGet)->Iterations(3000)->UseRealTime();
BENCHMARK(BM_RoadSetNoOwnNotice)->Iterations(3000)->UseRealTime();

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
    // The registration reply carries the ID that every later set and get must pass.
    const uint32_t id = registration->u32();
    std::vector<double> us;
    uint32_t value = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (set) {
            value = (value + 1) % 40;
            std::vector<uint8_t> bytes(4);
            std::memcpy(bytes.data(), &value, 4);
            client.set(kbREvantPropertyMainOutLevel, bytes, id, 0, false);
        } else {
            client.get(kbREvantPropertyMainOutLevel, 4, id, 0, false);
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

// The monotonic clock is shared by all processes on the machine, so a time taken here can be
// handed to a child and compared there. Two seconds and 5 ns give 2000000005.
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
        // Eight seconds ahead, to give the children time to start and find the unit before the
        // common start.
        const int64_t start = MonotonicNs() + 8'000'000'000;
        std::vector<std::unique_ptr<zarn::e2e::Process>> apps;
        for (int i = 0; i < kApps; ++i) {
            zarn::e2e::SpawnOptions o;
            o.args = {"--setter", std::to_string(start), std::to_string(kSeconds)};
            o.logDir = road.root.at("logs/app" + std::to_string(i));
            apps.push_back(zarn::e2e::Process::spawn("/proc/self/exe", o));
        }
        long total = 0;
        // All children are started before the first wait, so they run side by side. A child that
        // printed nothing adds 0. Four children with 30000 sets each give 120000 / 3 = 40000 sets
        // per second.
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
        // The end is counted from the common start and not from now, so a child that finds the
        // unit late has a shorter run and a lower count, but does not set beyond the shared
        // window.
        const int64_t end = startNs + int64_t(seconds * 1e9);
        const AudioObjectPropertyAddress a{kbREvantPropertyMainOutLevel, kAudioObjectPropertyScopeOutput, 0};
        // Starting from the process ID gives the children different values: IDs 4001 and 4002
        // begin at 1 and 2, so their first sets are 2 and 3.
        UInt32 value = UInt32(getpid()) % 40;
        while (MonotonicNs() < end) {
            value = (value + 1) % 40;
            if (OVAudioObjectSetPropertyData(device, &a, 0, nullptr, sizeof value, &value) == 0) ++count;
        }
    }
    // The parent reads the number from the start of this process's standard output, so nothing
    // else may be printed there before it.
    std::printf("%ld\n", count);
    std::fflush(stdout);
    zarn::hal::HalHost::instance().stopUsbDiscovery();
    zarn::RunLoop::main().stop();
    mainQueue.join();
    return device ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The child modes are handled before the library sees the arguments, since they are not its
    // flags. The count of 4 is the program name, the flag, the start time in nanoseconds and the
    // seconds.
    if (argc == 4 && std::strcmp(argv[1], "--setter") == 0) return RunSetter(std::atoll(argv[2]), std::atof(argv[3]));
#if defined(ZARN_HAVE_SDBUS)
    if (argc == 3 && std::strcmp(argv[1], "--dbus-echo") == 0) return RunDBusEcho(argv[2]);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
