// The loop backend of tests: nothing runs until the test says so; timers fire as a FakeClock
// advances, in due order, so timed logic is tested without waiting.
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/LoopBackend.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace zarn::kit {

// post() from any thread; everything else on the test's thread.
class ManualTimers final : public LoopBackend {
public:
    explicit ManualTimers(FakeClock& clock);
    ~ManualTimers() override;
    ManualTimers(const ManualTimers&) = delete;
    ManualTimers& operator=(const ManualTimers&) = delete;

    void post(Task task) override;
    TimerId addTimer(double seconds, bool repeat, Task task) override;
    void cancelTimer(TimerId id) override;
    SourceId addReadSource(int fd, Task onReadable) override;
    void removeSource(SourceId id) override;

    // Runs the posted tasks (also those they post), then each read source whose descriptor is
    // readable now (without waiting), then the tasks those posted.
    void runPending();
    // Same as clock().advance(seconds).
    void advance(double seconds) { m_clock.advance(seconds); }
    FakeClock& clock() const { return m_clock; }
    size_t activeTimers() const;

private:
    friend class FakeClock;
    void advanceTo(double target);
    void runTasks();
    void runSources();

    struct Timer {
        double due;
        double interval;
        bool repeat;
        std::shared_ptr<Task> task;
    };
    struct Source {
        int fd;
        std::shared_ptr<Task> task;
    };

    FakeClock& m_clock;
    mutable std::mutex m_lock;  // posts may come from any thread
    std::deque<Task> m_tasks;
    std::map<TimerId, Timer> m_timers;
    std::map<SourceId, Source> m_sources;
    uint64_t m_nextId = 1;
};

}  // namespace zarn::kit
