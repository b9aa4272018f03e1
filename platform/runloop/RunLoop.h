// A run loop: timers, descriptor sources and thread-safe posts, run by one thread at a time;
// stoppable from any thread and from a signal handler. The process's main loop is the main queue
// of a process without Qt.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace zarn {

class RunLoop {
public:
    using Millis = std::chrono::milliseconds;
    using Task = std::function<void()>;
    using TimerId = uint64_t;
    using SourceId = uint64_t;

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The process's main loop (created on first use). Whichever thread runs it is the main thread.
    static RunLoop& main();
    // The loop the calling thread is running now, or null.
    static RunLoop* current();

    // Runs tasks, timers and sources on the calling thread until stop(). A stop that came before
    // run() makes run() return at once (once).
    void run();
    // Runs until stop() or until `time` has passed; true when it was stopped.
    bool runFor(Millis time);
    // Runs until pred() holds (checked after every task) or `timeout` passes; returns pred().
    bool runUntil(const std::function<bool()>& pred, Millis timeout);
    // Runs every task already posted, then returns (does not wait).
    void drain();

    // Thread-safe. Wakes the loop; run() returns after the task that is running now.
    void stop();
    // Async-signal-safe form of stop(): only writes to the loop's wake descriptor.
    void stopFromSignal() noexcept;
    // True while a stop is waiting to end (or pre-empt) a run. Lets code that waits before the
    // loop runs (a start-up wait) see a stop that already came, e.g. from a signal handler.
    [[nodiscard]] bool stopPending() const noexcept;

    // Thread-safe; tasks run once each, in posting order, on the loop's thread.
    void post(Task task);
    // Thread-safe; runs `task` on the loop and waits for it. Runs inline when called on the loop's
    // own thread. Returns false (without running it) when the loop is being destroyed.
    [[nodiscard]] bool postAndWait(Task task);

    // Thread-safe. A timer first fires after `interval`, then every `interval` when `repeat`.
    TimerId addTimer(Millis interval, bool repeat, Task task);
    // Thread-safe; after it returns the timer does not fire again and no call of its task is
    // running: from another thread it waits for a call already under way to end (so that call must
    // not wait for the canceller). From the loop's own thread (a task, or the timer's own task) it
    // returns at once.
    void cancelTimer(TimerId id);

    // Thread-safe. `onReadable` runs on the loop's thread while `fd` is readable.
    SourceId addReadSource(int fd, Task onReadable);
    void removeSource(SourceId id);

    // True when the calling thread is the one running this loop.
    [[nodiscard]] bool isLoopThread() const;
    // True while some thread is inside run(), runFor(), runUntil() or drain().
    [[nodiscard]] bool isRunning() const;
    // Thread-safe; posted tasks not yet run (for tests and diagnostics).
    size_t pendingTasks() const;

private:
    enum class Exit { Stopped, Done, TimedOut };
    Exit runLoop(const std::function<bool()>& pred, std::chrono::steady_clock::time_point deadline);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The main queue: tasks for the process's main thread. By default it is RunLoop::main();
// a Qt application installs its event loop with setDispatcher.
namespace MainQueue {
void post(RunLoop::Task task);
// Runs `task` on the main thread and waits; inline when already there.
void postAndWait(RunLoop::Task task);
[[nodiscard]] bool isMainThread();
// Replaces where main-queue tasks go (Qt: QMetaObject::invokeMethod on qApp). `isMain` tells
// whether the calling thread is that queue's thread.
void setDispatcher(std::function<void(RunLoop::Task)> dispatch, std::function<bool()> isMain);
}  // namespace MainQueue

}  // namespace zarn
