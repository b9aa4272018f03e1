// The run loop behind RunLoop.h: a task queue, timers on the steady clock and descriptor sources,
// multiplexed with poll() and woken through an eventfd (which a signal handler may also write).
#include "platform/runloop/RunLoop.h"

#include "platform/base/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zarn {

namespace {

thread_local RunLoop* t_current = nullptr;

using Clock = std::chrono::steady_clock;

// A task must never take the loop down: report and go on.
void runGuarded(const RunLoop::Task& task) {
    try {
        if (task) task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "RunLoop: task threw: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "RunLoop: task threw\n");
    }
}

// Shared between a waiting poster and the task it posted. The task holds a Ticket; when the
// task is destroyed without having run (its loop went away), the ticket tells the waiter.
struct WaitState {
    std::mutex lock;
    std::condition_variable cv;
    bool finished = false;
    bool ran = false;
};

struct Ticket {
    explicit Ticket(std::shared_ptr<WaitState> s) : state(std::move(s)) {}
    ~Ticket() { finish(false); }
    void finish(bool ran) {
        std::lock_guard<std::mutex> g(state->lock);
        if (state->finished) return;
        state->finished = true;
        state->ran = ran;
        state->cv.notify_all();
    }
    std::shared_ptr<WaitState> state;
};

// Posts through `post` a task that runs `task` and signals; waits until it ran or was dropped.
bool postAndWaitVia(const std::function<void(RunLoop::Task)>& post, RunLoop::Task task) {
    auto state = std::make_shared<WaitState>();
    {
        auto ticket = std::make_shared<Ticket>(state);
        post([ticket, task = std::move(task)] {
            runGuarded(task);
            ticket->finish(true);
        });
    }
    std::unique_lock<std::mutex> l(state->lock);
    state->cv.wait(l, [&] { return state->finished; });
    return state->ran;
}

}  // namespace

struct RunLoop::Impl {
    struct Timer {
        Clock::time_point due;
        Clock::duration interval;
        bool repeat;
        std::shared_ptr<Task> task;
    };
    struct Source {
        int fd;
        std::shared_ptr<Task> task;
    };

    UniqueFd wakeFd;
    std::atomic<bool> stopRequested{false};
    std::atomic<std::thread::id> runner{};
    std::atomic<int> runDepth{0};

    mutable std::mutex lock;  // guards everything below
    bool destroying = false;
    // Timers whose tasks run now (more than one when a run is nested in a timer task); a cancel
    // from another thread waits for its timer's call to end.
    std::vector<TimerId> firing;
    std::condition_variable firingDone;
    bool isFiring(TimerId id) const { return std::find(firing.begin(), firing.end(), id) != firing.end(); }
    std::deque<Task> tasks;
    std::map<TimerId, Timer> timers;
    std::map<SourceId, Source> sources;
    uint64_t nextId = 1;
    // Runs between their last look at `tasks` and the end of their poll: only they need the
    // eventfd to see a post (a run that is busy looks at the tasks before it polls again).
    int polling = 0;
    // A wake written and not yet read back: further posts need not write again.
    bool wakePending = false;

    void wake() noexcept {
        const uint64_t one = 1;
        const int saved = errno;
        ssize_t r = ::write(wakeFd.get(), &one, sizeof one);
        (void)r;  // EAGAIN means the counter is already non-zero: the loop wakes anyway
        errno = saved;
    }

    // Under `lock`, so that a post never counts on a wake another run has already read.
    void clearWake() {
        // One read takes an eventfd's whole count and resets it.
        uint64_t v;
        (void)!::read(wakeFd.get(), &v, sizeof v);
        wakePending = false;
    }
};

RunLoop::RunLoop() : m_impl(std::make_unique<Impl>()) {
    m_impl->wakeFd.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_impl->wakeFd) {
        std::perror("RunLoop: eventfd");
        std::abort();  // without its wake descriptor a loop can neither be posted to nor stopped
    }
}

RunLoop::~RunLoop() {
    std::deque<Task> dropped;
    std::map<TimerId, Impl::Timer> timers;
    std::map<SourceId, Impl::Source> sources;
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        m_impl->destroying = true;
        dropped.swap(m_impl->tasks);
        timers.swap(m_impl->timers);
        sources.swap(m_impl->sources);
    }
    // Destroyed outside the lock: a dropped postAndWait task wakes its waiter here.
    dropped.clear();
}

RunLoop& RunLoop::main() {
    // Never destroyed: threads may still post to it while the process exits.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

RunLoop* RunLoop::current() { return t_current; }

bool RunLoop::isRunning() const { return m_impl->runDepth.load() > 0; }

bool RunLoop::isLoopThread() const {
    return m_impl->runDepth.load() > 0 && m_impl->runner.load() == std::this_thread::get_id();
}

namespace {
// Marks the calling thread as this loop's runner for the scope (nested runs keep it).
class RunScope {
public:
    RunScope(RunLoop* loop, std::atomic<std::thread::id>& runner, std::atomic<int>& depth)
        : m_prev(t_current), m_depth(depth) {
        t_current = loop;
        runner.store(std::this_thread::get_id());
        depth.fetch_add(1);
    }
    ~RunScope() {
        m_depth.fetch_sub(1);
        t_current = m_prev;
    }

private:
    RunLoop* m_prev;
    std::atomic<int>& m_depth;
};
}  // namespace

void RunLoop::run() { runLoop(nullptr, Clock::time_point::max()); }

bool RunLoop::runFor(Millis time) { return runLoop(nullptr, Clock::now() + time) == Exit::Stopped; }

bool RunLoop::runUntil(const std::function<bool()>& pred, Millis timeout) {
    const Exit e = runLoop(pred, timeout.count() < 0 ? Clock::time_point::max() : Clock::now() + timeout);
    return e == Exit::Done || (pred && pred());
}

RunLoop::Exit RunLoop::runLoop(const std::function<bool()>& pred, std::chrono::steady_clock::time_point deadline) {
    Impl& d = *m_impl;
    RunScope scope(this, d.runner, d.runDepth);
    const bool forever = deadline == Clock::time_point::max();
    // Checked after every task, timer and source callback.
    auto check = [&]() -> std::optional<Exit> {
        if (d.stopRequested.exchange(false)) return Exit::Stopped;
        if (pred && pred()) return Exit::Done;
        return std::nullopt;
    };
    if (auto e = check()) return *e;

    std::vector<pollfd> fds;
    std::vector<SourceId> ids;
    for (;;) {
        // Posted tasks first, one at a time, so a stop or pred ends the run right after one.
        for (;;) {
            Task task;
            {
                std::lock_guard<std::mutex> g(d.lock);
                if (d.tasks.empty()) break;
                task = std::move(d.tasks.front());
                d.tasks.pop_front();
            }
            runGuarded(task);
            task = nullptr;  // a postAndWait ticket finishes before the next task runs
            if (auto e = check()) return *e;
        }

        // Due timers, earliest first.
        const auto now = Clock::now();
        for (;;) {
            std::shared_ptr<Task> task;
            {
                std::lock_guard<std::mutex> g(d.lock);
                auto due = d.timers.end();
                for (auto it = d.timers.begin(); it != d.timers.end(); ++it)
                    if (it->second.due <= now && (due == d.timers.end() || it->second.due < due->second.due)) due = it;
                if (due == d.timers.end()) break;
                task = due->second.task;
                d.firing.push_back(due->first);
                if (due->second.repeat) {
                    due->second.due += due->second.interval;
                    if (due->second.due <= now) due->second.due = now + due->second.interval;  // fell behind
                } else {
                    d.timers.erase(due);
                }
            }
            runGuarded(*task);
            {
                std::lock_guard<std::mutex> g(d.lock);
                d.firing.pop_back();
            }
            d.firingDone.notify_all();
            if (auto e = check()) return *e;
        }

        // Wait for the next timer, a descriptor, a post or a stop.
        int waitMs = -1;
        fds.clear();
        ids.clear();
        fds.push_back(pollfd{d.wakeFd.get(), POLLIN, 0});
        ids.push_back(0);
        {
            std::lock_guard<std::mutex> g(d.lock);
            Clock::time_point next = deadline;
            for (auto& [id, t] : d.timers) next = std::min(next, t.due);
            if (!d.tasks.empty()) {
                next = Clock::now();
            }
            if (next != Clock::time_point::max()) {
                const auto left = next - Clock::now();
                waitMs = left <= Clock::duration::zero()
                             ? 0
                             : int(std::min<int64_t>(
                                   std::chrono::ceil<std::chrono::milliseconds>(left).count(), 60'000));
            }
            for (auto& [id, s] : d.sources) {
                fds.push_back(pollfd{s.fd, POLLIN, 0});
                ids.push_back(id);
            }
            ++d.polling;
        }
        auto pollEnded = [&d](bool woken) {
            std::lock_guard<std::mutex> g(d.lock);
            --d.polling;
            if (woken) d.clearWake();
        };
        if (!forever && Clock::now() >= deadline) {
            pollEnded(false);
            return Exit::TimedOut;
        }
        const int n = ::poll(fds.data(), fds.size(), waitMs);
        const int pollErrno = errno;
        pollEnded(n > 0 && fds[0].revents);
        if (n < 0 && pollErrno != EINTR) {
            errno = pollErrno;
            std::perror("RunLoop: poll");
            return Exit::TimedOut;
        }
        if (auto e = check()) return *e;
        for (size_t k = 1; n > 0 && k < fds.size(); ++k) {
            if (!fds[k].revents) continue;
            std::shared_ptr<Task> task;
            {
                std::lock_guard<std::mutex> g(d.lock);
                auto it = d.sources.find(ids[k]);
                if (it == d.sources.end()) continue;  // removed by an earlier callback
                if (fds[k].revents & POLLNVAL) {
                    // A closed descriptor would make poll spin: drop the source.
                    std::fprintf(stderr, "RunLoop: descriptor %d of a read source is closed; source removed\n",
                                 fds[k].fd);
                    d.sources.erase(it);
                    continue;
                }
                task = it->second.task;
            }
            runGuarded(*task);
            if (auto e = check()) return *e;
        }
        if (!forever && Clock::now() >= deadline) return Exit::TimedOut;
    }
}

void RunLoop::drain() {
    Impl& d = *m_impl;
    RunScope scope(this, d.runner, d.runDepth);
    size_t count;
    {
        std::lock_guard<std::mutex> g(d.lock);
        count = d.tasks.size();
    }
    for (size_t k = 0; k < count; ++k) {
        Task task;
        {
            std::lock_guard<std::mutex> g(d.lock);
            if (d.tasks.empty()) break;
            task = std::move(d.tasks.front());
            d.tasks.pop_front();
        }
        runGuarded(task);
    }
}

void RunLoop::stop() {
    m_impl->stopRequested.store(true);
    m_impl->wake();
}

void RunLoop::stopFromSignal() noexcept {
    static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers need a lock-free flag");
    m_impl->stopRequested.store(true);
    m_impl->wake();
}

bool RunLoop::stopPending() const noexcept { return m_impl->stopRequested.load(); }

void RunLoop::post(Task task) {
    // Woken under the lock: once the task is visible, a destructor that takes the lock may run,
    // and the poster must no longer touch the loop.
    std::lock_guard<std::mutex> g(m_impl->lock);
    if (m_impl->destroying) return;
    m_impl->tasks.push_back(std::move(task));
    if (m_impl->polling > 0 && !m_impl->wakePending) {
        m_impl->wakePending = true;
        m_impl->wake();
    }
}

size_t RunLoop::pendingTasks() const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->tasks.size();
}

bool RunLoop::postAndWait(Task task) {
    if (isLoopThread()) {
        runGuarded(task);
        return true;
    }
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        if (m_impl->destroying) return false;
    }
    return postAndWaitVia([this](Task t) { post(std::move(t)); }, std::move(task));
}

RunLoop::TimerId RunLoop::addTimer(Millis interval, bool repeat, Task task) {
    if (interval.count() < 0) interval = Millis(0);
    if (repeat && interval.count() == 0) interval = Millis(1);  // a zero period would starve the loop
    TimerId id;
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        id = m_impl->nextId++;
        m_impl->timers.emplace(
            id, Impl::Timer{Clock::now() + interval, interval, repeat, std::make_shared<Task>(std::move(task))});
    }
    m_impl->wake();
    return id;
}

void RunLoop::cancelTimer(TimerId id) {
    std::shared_ptr<Task> doomed;  // destroyed outside the lock
    std::unique_lock<std::mutex> g(m_impl->lock);
    auto it = m_impl->timers.find(id);
    if (it != m_impl->timers.end()) {
        doomed = std::move(it->second.task);
        m_impl->timers.erase(it);
    }
    // A task already taken by the loop may still be running: from another thread, wait for it, so
    // that nothing of the timer runs once this returns. On the loop's own thread the running task
    // is the caller (or one it called), which must not wait for itself.
    if (m_impl->isFiring(id) && !isLoopThread())
        m_impl->firingDone.wait(g, [&] { return !m_impl->isFiring(id); });
    g.unlock();
}

RunLoop::SourceId RunLoop::addReadSource(int fd, Task onReadable) {
    SourceId id;
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        id = m_impl->nextId++;
        m_impl->sources.emplace(id, Impl::Source{fd, std::make_shared<Task>(std::move(onReadable))});
    }
    m_impl->wake();
    return id;
}

void RunLoop::removeSource(SourceId id) {
    std::shared_ptr<Task> doomed;
    {
        std::lock_guard<std::mutex> g(m_impl->lock);
        auto it = m_impl->sources.find(id);
        if (it == m_impl->sources.end()) return;
        doomed = std::move(it->second.task);
        m_impl->sources.erase(it);
    }
    m_impl->wake();  // the loop must stop polling the descriptor, which its owner may close now
}

// ---- main queue --------------------------------------------------------------------------------
namespace MainQueue {
namespace {
struct Dispatcher {
    std::mutex lock;
    std::function<void(RunLoop::Task)> dispatch;
    std::function<bool()> isMain;
};
Dispatcher& dispatcher() {
    static Dispatcher* d = new Dispatcher();  // never destroyed, like the main loop
    return *d;
}
// Asked on every kit object change: two system calls each time cost microseconds in a virtual
// machine, and a thread's answer never changes.
bool isProcessInitialThread() {
    thread_local const bool initial = ::syscall(SYS_gettid) == ::getpid();
    return initial;
}
}  // namespace

void post(RunLoop::Task task) {
    std::function<void(RunLoop::Task)> dispatch;
    {
        std::lock_guard<std::mutex> g(dispatcher().lock);
        dispatch = dispatcher().dispatch;
    }
    if (dispatch)
        dispatch(std::move(task));
    else
        RunLoop::main().post(std::move(task));
}

bool isMainThread() {
    std::function<bool()> isMain;
    {
        std::lock_guard<std::mutex> g(dispatcher().lock);
        isMain = dispatcher().isMain;
    }
    if (isMain) return isMain();
    // The thread running the main loop; before anyone runs it, the process's first thread.
    RunLoop& m = RunLoop::main();
    if (m.isRunning()) return m.isLoopThread();
    return RunLoop::current() == nullptr && isProcessInitialThread();
}

void postAndWait(RunLoop::Task task) {
    if (isMainThread()) {
        runGuarded(task);
        return;
    }
    postAndWaitVia([](RunLoop::Task t) { post(std::move(t)); }, std::move(task));
}

void setDispatcher(std::function<void(RunLoop::Task)> dispatch, std::function<bool()> isMain) {
    std::lock_guard<std::mutex> g(dispatcher().lock);
    dispatcher().dispatch = std::move(dispatch);
    dispatcher().isMain = std::move(isMain);
}
}  // namespace MainQueue

}  // namespace zarn
