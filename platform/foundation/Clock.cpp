// Clock, FakeClock and ManualTimers.
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ManualTimers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <vector>

#include <poll.h>

namespace zarn::kit {

namespace {

// Used only as a flag by Clock::now(), which reads the time from its own atomic and so does not
// touch a FakeClock that another thread may be destroying.
std::atomic<FakeClock*> g_fake{nullptr};
std::atomic<double> g_fakeTime{0.0};  // read by Clock::now() on any thread

// Stops an exception at the task that threw it, so the tasks after it still run. An empty task is
// skipped.
void runLogged(const LoopBackend::Task& task) {
    try {
        if (task) task();
    } catch (const std::exception& e) {
        Log::format("Exception in a loop task: %s", e.what());
    } catch (...) {
        Log::line("Exception in a loop task");
    }
}

// NaN, infinite and negative intervals become 0, and a repeating timer gets at least a
// millisecond.
double cleanInterval(double seconds, bool repeat) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    if (repeat && seconds < 0.001) seconds = 0.001;  // a zero period would never let time move on
    return seconds;
}

}  // namespace

double Clock::now() {
    if (g_fake.load(std::memory_order_acquire)) return g_fakeTime.load(std::memory_order_acquire);
    // The steady clock's zero point is unspecified, so only differences between two readings mean
    // anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

FakeClock::FakeClock(double start) : m_time(start) {
    // The time is stored before the pointer, so a thread that sees the fake clock also sees its
    // time. Use one FakeClock at a time: destroying one switches back to real time whichever is
    // current.
    g_fakeTime.store(start);
    g_fake.store(this);
}

FakeClock::~FakeClock() { g_fake.store(nullptr); }

double FakeClock::now() const { return m_time; }

void FakeClock::set(double t) {
    m_time = t;
    g_fakeTime.store(t);
}

// Negative steps count as 0. With timers attached, time moves from one due timer to the next;
// without them it goes straight to the target.
void FakeClock::advance(double seconds) {
    const double target = m_time + std::max(0.0, seconds);
    if (m_timers)
        m_timers->advanceTo(target);
    else
        set(target);
}

// Moves time without running anything. A timer of period 1 passed over by jump(5) fires once at
// the next advance, not five times.
void FakeClock::jump(double seconds) { set(m_time + std::max(0.0, seconds)); }

ManualTimers::ManualTimers(FakeClock& clock) : m_clock(clock) { m_clock.m_timers = this; }

ManualTimers::~ManualTimers() {
    // A later ManualTimers may have taken the clock over, and its registration must stay.
    if (m_clock.m_timers == this) m_clock.m_timers = nullptr;
}

void ManualTimers::post(Task task) {
    std::lock_guard<std::mutex> g(m_lock);
    m_tasks.push_back(std::move(task));
}

LoopBackend::TimerId ManualTimers::addTimer(double seconds, bool repeat, Task task) {
    seconds = cleanInterval(seconds, repeat);
    std::lock_guard<std::mutex> g(m_lock);
    const TimerId id = m_nextId++;
    // The task is shared so that one which cancels its own timer is not destroyed while it runs.
    m_timers.emplace(id, Timer{m_clock.now() + seconds, seconds, repeat, std::make_shared<Task>(std::move(task))});
    return id;
}

void ManualTimers::cancelTimer(TimerId id) {
    // Declared before the guard because locals are destroyed in reverse order: the lock is
    // released first, then the task goes.
    std::shared_ptr<Task> doomed;  // destroyed outside the lock: it may own things that cancel more
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    doomed = std::move(it->second.task);
    m_timers.erase(it);
}

// Keeps the descriptor's number only; closing it remains the caller's business.
LoopBackend::SourceId ManualTimers::addReadSource(int fd, Task onReadable) {
    std::lock_guard<std::mutex> g(m_lock);
    const SourceId id = m_nextId++;
    m_sources.emplace(id, Source{fd, std::make_shared<Task>(std::move(onReadable))});
    return id;
}

void ManualTimers::removeSource(SourceId id) {
    std::shared_ptr<Task> doomed;
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_sources.find(id);
    if (it == m_sources.end()) return;
    doomed = std::move(it->second.task);
    m_sources.erase(it);
}

size_t ManualTimers::activeTimers() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_timers.size();
}

// Runs each task with the lock released, so it may post more. Those run in this same call, which
// means a task that keeps posting itself would keep the loop from ending.
void ManualTimers::runTasks() {
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        runLogged(task);
    }
}

void ManualTimers::runSources() {
    // Works on a copy of the ids, since a task may add or remove sources while the loop runs.
    std::vector<std::pair<SourceId, int>> sources;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto& [id, s] : m_sources) sources.emplace_back(id, s.fd);
    }
    for (auto [id, fd] : sources) {
        pollfd p{fd, POLLIN, 0};
        // Polls without waiting. Hang-up and error count as readable, so the task gets to see the
        // end of its stream.
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> g(m_lock);
            auto it = m_sources.find(id);
            if (it == m_sources.end()) continue;  // removed by an earlier source's task
            task = it->second.task;
        }
        runLogged(*task);
    }
}

void ManualTimers::runPending() {
    runTasks();
    runSources();
    // A second pass, for what the sources' tasks have posted.
    runTasks();
}

// Steps through the due timers, earliest first, with the clock standing at each one's time while
// its task runs. From 0 to 2.5 a timer of period 1 fires at 1 and 2, then the clock is set to 2.5.
void ManualTimers::advanceTo(double target) {
    runPending();
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> g(m_lock);
            auto due = m_timers.end();
            // Sums of decimal periods are inexact: a timer due within a nanosecond of the target is due.
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)  // ties: the older timer first
                if (it->second.due <= target + 1e-9 && (due == m_timers.end() || it->second.due < due->second.due)) due = it;
            if (due == m_timers.end()) break;
            // After a jump the timer may be overdue; the maximum keeps the clock from going back
            // to its due time.
            const double now = std::max(m_clock.now(), due->second.due);
            m_clock.set(now);
            task = due->second.task;
            if (due->second.repeat) {
                // Counted from the due time, not from now, so the period does not drift. Due at 1
                // with period 1 but run at 5, the next would be 2, already past, so it becomes 6.
                due->second.due += due->second.interval;
                if (due->second.due <= now) due->second.due = now + due->second.interval;  // fell behind
            } else {
                m_timers.erase(due);
            }
        }
        runLogged(*task);
        runPending();
    }
    // A task may have moved the clock past the target itself, and that time is kept.
    m_clock.set(std::max(m_clock.now(), target));
    runPending();
}

}  // namespace zarn::kit
