// Hand-offs to the main thread: posts, and perform-and-wait with a stop path so that no thread
// that waits for main can hang the process's exit.
#pragma once

#include <functional>

namespace zarn::kit {

class MainThread {
public:
    using Task = std::function<void()>;
    enum class [[nodiscard]] PerformResult { Ran, Stopped };

    // True on the thread that runs the main queue.
    static bool isMainThread();
    // Any thread: runs `task` on the main thread, after what was posted before (the main queue).
    // Dropped after stop().
    static void post(Task task);
    // From main: the same, on a later turn of the loop.
    static void performLater(Task task);
    // Runs `task` on the main thread and returns once it ran: inline on main; elsewhere it is
    // posted and the caller waits until it ran (also in a nested run of the loop: a modal session)
    // or the main queue stopped, whichever comes first. After stop() it returns Stopped at once and
    // the task never runs. An exception the task throws is logged; it still counts as Ran.
    static PerformResult performAndWait(Task task);
    // Any thread (the quit path): refuses new work and releases every waiter with Stopped; posted
    // tasks whose waiter was released are discarded.
    static void stop();
    static bool isStopped();
    // Tests: accept work again after stop().
    static void restartForTesting();
};

}  // namespace zarn::kit
