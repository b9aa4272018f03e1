// RunLoopBackend and the choice of the main backend.
#include "platform/foundation/RunLoopBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace zarn::kit {

namespace {
std::atomic<LoopBackend*> g_installed{nullptr};
}  // namespace

LoopBackend& LoopBackend::main() {
    if (LoopBackend* b = g_installed.load(std::memory_order_acquire)) return *b;
    static RunLoopBackend* fallback = new RunLoopBackend(RunLoop::main());  // lives as long as the main loop
    return *fallback;
}

void LoopBackend::setMain(LoopBackend* backend) { g_installed.store(backend, std::memory_order_release); }

void RunLoopBackend::post(Task task) { m_loop.post(std::move(task)); }

LoopBackend::TimerId RunLoopBackend::addTimer(double seconds, bool repeat, Task task) {
    // Rounded up: a timer never fires before its time.
    const double ms = std::isfinite(seconds) && seconds > 0 ? std::ceil(seconds * 1000.0) : 0.0;
    const auto interval = RunLoop::Millis(int64_t(std::min(ms, 1e12)));
    return m_loop.addTimer(interval, repeat, std::move(task));
}

void RunLoopBackend::cancelTimer(TimerId id) { m_loop.cancelTimer(id); }

LoopBackend::SourceId RunLoopBackend::addReadSource(int fd, Task onReadable) {
    return m_loop.addReadSource(fd, std::move(onReadable));
}

void RunLoopBackend::removeSource(SourceId id) { m_loop.removeSource(id); }

}  // namespace zarn::kit
