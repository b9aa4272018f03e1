// Test seam for the link's thread start: lets tests make chosen thread starts fail, as they do
// when the process runs out of threads, without exhausting the machine.
#pragma once

#include <atomic>

// Plan of the coming receive/send thread starts (and the daemon's start of a client's workers):
// bit 0 is the next start, bit 1 the one after, and so on; a set bit makes that start fail. 0 in
// normal running.
inline std::atomic<unsigned>& LinkThreadStartFailuresForTest() {
    static std::atomic<unsigned> plan{0};
    return plan;
}

// Consumes one step of the plan; true when this start must fail.
inline bool LinkThreadStartFailsForTest() {
    auto& plan = LinkThreadStartFailuresForTest();
    unsigned n = plan.load();
    while (n != 0 && !plan.compare_exchange_weak(n, n >> 1)) {
    }
    return (n & 1u) != 0;
}
