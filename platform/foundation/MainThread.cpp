// MainThread over the platform's main queue.
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/RunLoop.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace zarn::kit {

namespace {

// Waiters and the tasks they posted share one lock and one condition: stop() must reach every
// waiter at once, and waits are short and rare.
struct Hub {
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
};

Hub& hub() {
    static Hub* h = new Hub();  // never destroyed: workers may still wait while the process exits
    return *h;
}

enum class CellState { Pending, Running, Ran, Discarded };

struct Cell {
    CellState state = CellState::Pending;
};

// Travels with the posted task. A task destroyed without having run (its queue dropped it) lets
// its waiter go.
struct Ticket {
    explicit Ticket(std::shared_ptr<Cell> c) : cell(std::move(c)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() {
        Hub& h = hub();
        std::lock_guard<std::mutex> g(h.lock);
        if (cell->state == CellState::Pending) {
            cell->state = CellState::Discarded;
            h.changed.notify_all();
        }
    }
    std::shared_ptr<Cell> cell;
};

void runLogged(const MainThread::Task& task) {
    try {
        if (task) task();
    } catch (const std::exception& e) {
        Log::format("Exception in a task on the main thread: %s", e.what());
    } catch (...) {
        Log::line("Exception in a task on the main thread");
    }
}

}  // namespace

bool MainThread::isMainThread() { return MainQueue::isMainThread(); }

void MainThread::post(Task task) {
    if (isStopped()) return;
    MainQueue::post([task = std::move(task)] { runLogged(task); });
}

void MainThread::performLater(Task task) { post(std::move(task)); }

MainThread::PerformResult MainThread::performAndWait(Task task) {
    if (isStopped()) return PerformResult::Stopped;
    if (isMainThread()) {
        runLogged(task);
        return PerformResult::Ran;
    }
    auto cell = std::make_shared<Cell>();
    {
        auto ticket = std::make_shared<Ticket>(cell);
        MainQueue::post([ticket, task = std::move(task)] {
            Hub& h = hub();
            {
                std::lock_guard<std::mutex> g(h.lock);
                if (ticket->cell->state != CellState::Pending) return;  // its waiter was released
                ticket->cell->state = CellState::Running;
            }
            runLogged(task);
            std::lock_guard<std::mutex> g(h.lock);
            ticket->cell->state = CellState::Ran;
            h.changed.notify_all();
        });
    }
    Hub& h = hub();
    std::unique_lock<std::mutex> l(h.lock);
    // A running task is waited for even after a stop: it holds what the caller handed it.
    h.changed.wait(l, [&] {
        return cell->state == CellState::Ran || cell->state == CellState::Discarded ||
               (h.stopped && cell->state == CellState::Pending);
    });
    if (cell->state == CellState::Ran) return PerformResult::Ran;
    cell->state = CellState::Discarded;
    return PerformResult::Stopped;
}

void MainThread::stop() {
    Hub& h = hub();
    std::lock_guard<std::mutex> g(h.lock);
    h.stopped = true;
    h.changed.notify_all();
}

bool MainThread::isStopped() {
    Hub& h = hub();
    std::lock_guard<std::mutex> g(h.lock);
    return h.stopped;
}

void MainThread::restartForTesting() {
    Hub& h = hub();
    std::lock_guard<std::mutex> g(h.lock);
    h.stopped = false;
}

}  // namespace zarn::kit
