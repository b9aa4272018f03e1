// The seam between the kit and whatever runs the main thread's loop: posts, timers and descriptor
// sources. Three backends: the platform's main run loop, the Qt event loop (appkit/qt) and
// ManualTimers for tests.
#pragma once

#include <cstdint>
#include <functional>

namespace zarn::kit {

class LoopBackend {
public:
    using Task = std::function<void()>;
    using TimerId = uint64_t;
    using SourceId = uint64_t;

    virtual ~LoopBackend() = default;

    // Any thread. Tasks run once each, in posting order, on the loop's thread.
    virtual void post(Task task) = 0;
    // Loop thread. First fires after `seconds`, then every `seconds` when `repeat` (a zero period
    // is raised to a millisecond). A repeating timer that fell behind fires once and goes on one
    // period after that firing. Timers fire in nested runs of the loop too. Ids are never 0 and
    // never reused.
    virtual TimerId addTimer(double seconds, bool repeat, Task task) = 0;
    // Loop thread. The timer never fires again once this returns; harmless for an unknown, fired
    // or cancelled id, and allowed inside the timer's own task.
    virtual void cancelTimer(TimerId id) = 0;
    // Loop thread. `onReadable` runs on the loop's thread while `fd` is readable; the caller keeps
    // `fd` open until removeSource returns.
    virtual SourceId addReadSource(int fd, Task onReadable) = 0;
    // Loop thread; harmless for an unknown id and inside the source's own task.
    virtual void removeSource(SourceId id) = 0;

    // The backend the kit's timers, notices and defaults use: the installed one, else the one
    // over the platform's main run loop.
    static LoopBackend& main();
    // Installs `backend` as main() (null restores the run loop's). The caller keeps it alive
    // while installed and while timers and sources made on it exist.
    static void setMain(LoopBackend* backend);
};

}  // namespace zarn::kit
