// Shared by the benchmarks: the raw reference every figure stands beside (a 64-byte AF_UNIX
// request/response between two processes) and order statistics over samples.
#pragma once

#include "platform/base/UniqueFd.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace zarn::bench {

// The value at fraction p (0..1) of the sorted samples; 0 for none.
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[at];
}

// CPU time of this whole process so far, in microseconds.
inline double ProcessCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct RawRun {
    std::vector<double> micros;   // one per round trip
    double cpuMicrosPerCall = 0;  // this (calling) process's CPU per round trip
    double median() const { return Percentile(micros, 0.5); }
    double p99() const { return Percentile(micros, 0.99); }
};

// `rounds` round trips of a `request`-byte message answered with `reply` bytes by a forked child
// process (which only reads and writes, so forking a threaded process is safe).
inline RawRun RawPingPong(int rounds, size_t request = 64, size_t reply = 64) {
    RawRun run;
    int fds[2];
    if (request == 0 || request > 4096 || reply == 0 || reply > 4096) return run;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return run;
    UniqueFd mine(fds[0]), theirs(fds[1]);
    const pid_t child = fork();
    if (child == 0) {
        mine.reset();  // the child's copy: the parent's close must reach the child as end of file
        char buf[4096];
        for (;;) {
            size_t got = 0;
            while (got < request) {
                const ssize_t n = read(theirs.get(), buf + got, request - got);
                if (n <= 0) _exit(0);
                got += size_t(n);
            }
            if (write(theirs.get(), buf, reply) != ssize_t(reply)) _exit(0);
        }
    }
    theirs.reset();
    if (child < 0) return run;
    char buf[4096] = {};
    run.micros.reserve(size_t(rounds));
    const double cpu0 = ProcessCpuMicros();
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (write(mine.get(), buf, request) != ssize_t(request)) break;
        size_t got = 0;
        while (got < reply) {
            const ssize_t n = read(mine.get(), buf + got, reply - got);
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got < reply) break;
        run.micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    if (!run.micros.empty()) run.cpuMicrosPerCall = (ProcessCpuMicros() - cpu0) / double(run.micros.size());
    shutdown(mine.get(), SHUT_RDWR);
    mine.reset();
    waitpid(child, nullptr, 0);
    return run;
}

}  // namespace zarn::bench
