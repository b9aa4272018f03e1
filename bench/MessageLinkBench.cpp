// Message link between two processes: request/response round trip against a raw socket ping-pong of the same size, and one connection's message rate each way.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInPropertyChangeMessage.h"
#include "Software/Messaging/tests/SocketLink.h"
#include "platform/base/UniqueFd.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPayload = 64;
constexpr uint32_t kSelectorEcho = 0x65636F31;   // get: answer with 24 bytes (a 64-byte response payload)
constexpr uint32_t kSelectorFlush = 0x666C7368;  // notice: echoed back; it follows every earlier notice
constexpr uint32_t kSelectorBlast = 0x626C7374;  // set: send <data> notices back, then answer

// A 56-byte get plus an 8-byte qualifier: a 64-byte payload.
OrvaneDriverPlugInMessageGetProperty echoRequest() {
    static const uint64_t qualifier = 0x0123456789ABCDEFull;
    return OrvaneDriverPlugInMessageGetProperty(1, kSelectorEcho, 0, false, 24, &qualifier, 8, 0);
}

// The serving end: answers on its receive thread, as the daemon does for registrations.
class ServeLink : public SocketLink {
public:
    using SocketLink::SocketLink;
    using SocketLink::HandleMessageReceived;
    bool HandleMessageReceived(std::unique_ptr<OrvaneDriverPlugInMessage>& m) override {
        if (BiDirConnection::HandleMessageReceived(m)) return true;
        OrvaneDriverPlugInMessage* message = m.get();  // answered here and dropped by the caller
        if (auto* get = dynamic_cast<OrvaneDriverPlugInMessageGetProperty*>(message)) {
            char data[24] = {};
            OrvaneDriverPlugInMessageResponse r(0, get, get->GetSelector() == kSelectorEcho ? 24 : 0, data);
            (void)SendMessage(&r);
        } else if (auto* notice = dynamic_cast<OrvaneDriverPlugInPropertyChangeMessage*>(message)) {
            if (notice->GetSelector() == kSelectorFlush) {
                OrvaneDriverPlugInPropertyChangeMessage echo(1, kSelectorFlush, 0, false, false);
                (void)SendMessage(&echo);
            }
        } else if (auto* set = dynamic_cast<OrvaneDriverPlugInMessageSetProperty*>(message)) {
            uint32_t n = 0;
            if (set->GetBrevantDatamDataSize() == 4) std::memcpy(&n, set->GetBrevantDatamData(), 4);
            // A full send queue refuses a notice (it is lost); the answer says how many were taken.
            uint32_t accepted = 0;
            for (uint32_t i = 0; i < n; ++i) {
                OrvaneDriverPlugInPropertyChangeMessage notice(1, kSelectorBlast, i, false, false);
                accepted += SendMessage(&notice) ? 1 : 0;
            }
            OrvaneDriverPlugInMessageResponse r(0, set, 4, &accepted);
            (void)SendMessage(&r);
            // Then a marker behind them, which waits for room rather than be lost: the peer
            // counts what arrived before it (a response that finds the queue full also pushes out
            // a notice it had taken).
            OrvaneDriverPlugInPropertyChangeMessage flush(1, kSelectorFlush, 0, false, false);
            for (int tries = 0; tries < 100000 && !SendMessage(&flush); ++tries) std::this_thread::yield();
        }
        return true;
    }
};

struct Child {
    pid_t pid = -1;
    zarn::UniqueFd fd;
    ~Child() {
        LinkSocketShutDown(fd.get());
        fd.reset();
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

// fork() with a socket pair; the child runs body on its end and exits.
template <class Body>
void startChild(Child& c, Body body) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    zarn::UniqueFd mine(fds[0]), theirs(fds[1]);
    c.pid = fork();
    if (c.pid == 0) {
        mine.reset();
        body(theirs.get());
        _exit(0);
    }
    c.fd = std::move(mine);
}

void rawEcho(int fd) {
    char buf[kPayload];
    for (;;) {
        ssize_t got = 0;
        while (got < kPayload) {
            const ssize_t n = recv(fd, buf + got, kPayload - got, 0);
            if (n <= 0) return;
            got += n;
        }
        if (send(fd, buf, kPayload, MSG_NOSIGNAL) != kPayload) return;
    }
}

void serveLink(int fd) {
    initializeMessagingSystem();
    ServeLink link(fd);
    link.Start();
    while (!link.IsLinkClosed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    link.Close();
}

struct Percentiles {
    double median = 0, p99 = 0;
};

Percentiles percentiles(std::vector<double> us) {
    Percentiles p;
    if (us.empty()) return p;
    std::sort(us.begin(), us.end());
    p.median = us[us.size() / 2];
    p.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    return p;
}

double g_RawMedianUs = 0, g_RawP99Us = 0, g_RawCpuUs = 0;

// CPU time of this whole process (every thread of the calling end), in microseconds.
double processCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void report(benchmark::State& state, const std::vector<double>& samples, double cpuUs) {
    const Percentiles p = percentiles(samples);
    const double cpuPerCall = samples.empty() ? 0 : cpuUs / double(samples.size());
    state.counters["median_us"] = p.median;
    state.counters["p99_us"] = p.p99;
    state.counters["cpu_us_per_call"] = cpuPerCall;
    if (g_RawMedianUs > 0) {
        state.counters["median_vs_raw"] = p.median / g_RawMedianUs;
        state.counters["p99_vs_raw"] = p.p99 / g_RawP99Us;
        state.counters["cpu_vs_raw"] = cpuPerCall / g_RawCpuUs;
    }
}

void BM_RawSocketRoundTrip64(benchmark::State& state) {
    Child child;
    startChild(child, rawEcho);
    char buf[kPayload] = {1};
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(state.max_iterations));
    const double cpu0 = processCpuUs();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (send(child.fd.get(), buf, kPayload, MSG_NOSIGNAL) != kPayload) state.SkipWithError("send");
        ssize_t got = 0;
        while (got < kPayload) {
            const ssize_t n = recv(child.fd.get(), buf + got, kPayload - got, 0);
            if (n <= 0) {
                state.SkipWithError("recv");
                break;
            }
            got += n;
        }
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        state.SetIterationTime(us / 1e6);
        samples.push_back(us);
    }
    const double cpu = processCpuUs() - cpu0;
    const Percentiles p = percentiles(samples);
    g_RawMedianUs = p.median;
    g_RawP99Us = p.p99;
    g_RawCpuUs = samples.empty() ? 0 : cpu / double(samples.size());
    report(state, samples, cpu);
}

void BM_LinkRoundTrip64(benchmark::State& state) {
    Child child;
    startChild(child, serveLink);
    initializeMessagingSystem();
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(state.max_iterations));
    double cpu0 = 0, cpu = 0;
    {
        SocketLink link(child.fd.release());  // the link owns and closes it
        link.Start();
        auto get = echoRequest();
        if (get.GetTotalPackedSize() != kPayload) state.SkipWithError("request is not 64 bytes");
        cpu0 = processCpuUs();
        for (auto _ : state) {
            const auto t0 = Clock::now();
            const std::unique_ptr<OrvaneDriverPlugInMessageResponse> response = link.SendRequest(&get);
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            if (!response || response->GetTotalPackedSize() != kPayload) {
                state.SkipWithError("no 64-byte response");
                break;
            }
            state.SetIterationTime(us / 1e6);
            samples.push_back(us);
        }
        cpu = processCpuUs() - cpu0;
        link.Close();
    }
    report(state, samples, cpu);
}

// Notices carried per second, and those lost per batch (refused by the full send queue, or pushed
// out of it by a response): the rate counts only what arrived.
void reportNotices(benchmark::State& state, uint64_t carried, uint64_t refused) {
    state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(carried), benchmark::Counter::kIsRate);
    state.counters["lost_per_batch"] = state.iterations() ? double(refused) / double(state.iterations()) : 0;
    state.counters["batch"] = static_cast<double>(state.range(0));
}

// Notices from this end to the child: state.range(0) per iteration, then a marker notice that the
// child echoes; notices of one priority keep their order, so the echo means all taken were read.
void BM_LinkNoticesToPeer(benchmark::State& state) {
    Child child;
    startChild(child, serveLink);
    initializeMessagingSystem();
    const int64_t batch = state.range(0);
    uint64_t carried = 0, refused = 0;
    {
        SocketLink link(child.fd.release());  // the link owns and closes it
        link.Start();
        for (auto _ : state) {
            for (int64_t i = 0; i < batch; ++i) {
                OrvaneDriverPlugInPropertyChangeMessage notice(1, kSelectorBlast, static_cast<uint32_t>(i), false, false);
                if (link.SendMessage(&notice))
                    ++carried;
                else
                    ++refused;
            }
            // The marker is not counted; it waits for room rather than be lost.
            OrvaneDriverPlugInPropertyChangeMessage flush(1, kSelectorFlush, 0, false, false);
            for (int tries = 0; tries < 100000 && !link.SendMessage(&flush); ++tries) std::this_thread::yield();
            std::unique_ptr<OrvaneDriverPlugInMessage> echo;
            for (int tries = 0; tries < 10 && !echo; ++tries) echo = link.incoming.WaitForNextMessageInList();
            if (!echo) state.SkipWithError("flush lost");
        }
        link.Close();
    }
    reportNotices(state, carried, refused);
}

// Notices from the child to this end: one request asks for state.range(0) of them.
void BM_LinkNoticesFromPeer(benchmark::State& state) {
    Child child;
    startChild(child, serveLink);
    initializeMessagingSystem();
    const uint32_t batch = static_cast<uint32_t>(state.range(0));
    uint64_t carried = 0, refused = 0;
    {
        SocketLink link(child.fd.release());  // the link owns and closes it
        link.Start();
        for (auto _ : state) {
            OrvaneDriverPlugInMessageSetProperty blast(1, kSelectorBlast, 0, false, 0, nullptr, 4, &batch);
            const std::unique_ptr<OrvaneDriverPlugInMessageResponse> response = link.SendRegistrationMessage(&blast);
            if (!response || response->GetDataSize() != 4) {
                state.SkipWithError("blast lost");
                break;
            }
            uint32_t arrived = 0;
            for (;;) {
                std::unique_ptr<OrvaneDriverPlugInMessage> m(link.incoming.WaitForNextMessageInList());
                if (!m) {
                    state.SkipWithError("marker lost");
                    break;
                }
                auto* notice = dynamic_cast<OrvaneDriverPlugInPropertyChangeMessage*>(m.get());
                if (notice && notice->GetSelector() == kSelectorFlush) break;
                ++arrived;
            }
            arrived = std::min(arrived, batch);
            carried += arrived;
            refused += batch - arrived;
        }
        link.Close();
    }
    reportNotices(state, carried, refused);
}

}  // namespace

// The raw reference runs first so that the link's figures can be given as ratios to it.
BENCHMARK(BM_RawSocketRoundTrip64)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkRoundTrip64)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
// A batch the send queue holds (4,096 frames), and one it cannot.
BENCHMARK(BM_LinkNoticesToPeer)->Arg(4000)->Arg(10000)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkNoticesFromPeer)->Arg(4000)->Arg(10000)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
