/*
 * Runs posted tasks, timers and descriptor callbacks on the Qt event loop. post() may be called
 * from other threads: it queues the task under a lock and wakes the loop with a custom event,
 * which customEvent() answers by draining the queue. Timers and sources belong to the loop thread
 * and are looked up by id when they fire, so one cancelled in the meantime does nothing. install()
 * hands the main queue a pointer to this object, so uninstall() has to come before its
 * destruction.
 */
#include "platform/appkit/qt/QtLoopBackend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/appkit/graphics/KitLog.h"
#include "platform/runloop/RunLoop.h"

namespace zarn::kit {

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Exceptions stop here, because Qt does not support throwing through its event handlers. An empty
// task is skipped.
void runLogged(const LoopBackend::Task& task, const char* what) {
    try {
        if (task) task();
    } catch (const std::exception& e) {
        kitLog(std::string("Exception in a ") + what + ": " + e.what());
    } catch (...) {
        kitLog(std::string("Exception in a ") + what);
    }
}

}  // namespace

struct QtLoopBackend::Impl : public QObject {
    // Posts: any thread.
    std::mutex lock;
    std::deque<Task> queue;
    // True while a drain event is on its way. Guarded by the lock, it keeps a burst of posts down
    // to one event.
    bool drainPosted = false;

    // Timers and sources: loop thread.
    struct TimerEntry {
        QTimer* timer;
        std::shared_ptr<Task> task;
        bool repeat;
    };
    std::unordered_map<TimerId, TimerEntry> timers;
    TimerId nextTimer = 1;
    struct SourceEntry {
        QSocketNotifier* notifier;
        std::shared_ptr<Task> task;
    };
    std::unordered_map<SourceId, SourceEntry> sources;
    SourceId nextSource = 1;

    void customEvent(QEvent* e) override {
        if (e->type() != kDrainEvent) return;
        {
            std::lock_guard<std::mutex> g(lock);
            drainPosted = false;
        }
        // One task at a time: a task that runs a nested loop leaves the rest to a drain event
        // posted by the next post, so the order stays first-in first-out.
        for (;;) {
            Task task;
            {
                std::lock_guard<std::mutex> g(lock);
                if (queue.empty()) return;
                task = std::move(queue.front());
                queue.pop_front();
                // With A, B and C queued, the next event is posted before A runs. If A starts a
                // nested loop, that event runs B and C there, and this loop then finds the queue
                // empty. If not, B and C run here and the spare event finds nothing to do.
                if (!queue.empty() && !drainPosted) {
                    drainPosted = true;
                    QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
                }
            }
            runLogged(task, "posted task");
        }
    }

    void fireTimer(TimerId id) {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        std::shared_ptr<Task> task = it->second.task;  // survives a cancel from inside
        if (!it->second.repeat) {
            // Deleted later, as the timer is still emitting timeout(). The entry goes before the
            // task runs, so a cancelTimer() from inside the task finds nothing.
            it->second.timer->deleteLater();
            timers.erase(it);
        }
        runLogged(*task, "timer");
    }

    void fireSource(SourceId id) {
        auto it = sources.find(id);
        if (it == sources.end()) return;
        // The copy keeps the task alive if it removes its own source while running.
        std::shared_ptr<Task> task = it->second.task;
        runLogged(*task, "descriptor source");
    }
};

QtLoopBackend::QtLoopBackend() : m_impl(std::make_unique<Impl>()) {}

QtLoopBackend::~QtLoopBackend() {
    uninstall();
    for (auto& [id, t] : m_impl->timers) delete t.timer;
    for (auto& [id, s] : m_impl->sources) delete s.notifier;
}

void QtLoopBackend::post(Task task) {
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->queue.push_back(std::move(task));
    if (!m_impl->drainPosted) {
        m_impl->drainPosted = true;
        QCoreApplication::postEvent(m_impl.get(), new QEvent(kDrainEvent));
    }
}

LoopBackend::TimerId QtLoopBackend::addTimer(double seconds, bool repeat, Task task) {
    // Rounded up: a timer never fires before its time; a repeating one at least every millisecond.
    double ms = std::isfinite(seconds) && seconds > 0 ? std::ceil(seconds * 1000.0) : 0.0;
    // QTimer takes its milliseconds as an int, and the cap keeps the conversion in range. 0.0004
    // seconds has been rounded up to 1 ms, while zero, negative and non-finite times have become
    // 0.
    ms = std::min(ms, 2147483647.0);
    if (repeat && ms < 1) ms = 1;
    const TimerId id = m_impl->nextTimer++;
    auto* timer = new QTimer(m_impl.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    timer->setInterval(int(ms));
    QObject::connect(timer, &QTimer::timeout, m_impl.get(), [impl = m_impl.get(), id] { impl->fireTimer(id); });
    m_impl->timers.emplace(id, Impl::TimerEntry{timer, std::make_shared<Task>(std::move(task)), repeat});
    timer->start();
    return id;
}

void QtLoopBackend::cancelTimer(TimerId id) {
    auto it = m_impl->timers.find(id);
    if (it == m_impl->timers.end()) return;
    it->second.timer->stop();
    // This can run inside the timer's own timeout(), where a direct delete would destroy the
    // sender in mid-signal.
    it->second.timer->deleteLater();
    m_impl->timers.erase(it);
}

LoopBackend::SourceId QtLoopBackend::addReadSource(int fd, Task onReadable) {
    const SourceId id = m_impl->nextSource++;
    auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, m_impl.get());
    QObject::connect(n, &QSocketNotifier::activated, m_impl.get(), [impl = m_impl.get(), id] { impl->fireSource(id); });
    m_impl->sources.emplace(id, Impl::SourceEntry{n, std::make_shared<Task>(std::move(onReadable))});
    n->setEnabled(true);
    return id;
}

void QtLoopBackend::removeSource(SourceId id) {
    auto it = m_impl->sources.find(id);
    if (it == m_impl->sources.end()) return;
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    m_impl->sources.erase(it);
}

void QtLoopBackend::install() {
    LoopBackend::setMain(this);
    // The application's thread counts as main even if install() runs on another; without an
    // application, the calling thread does.
    QThread* mainThread = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : QThread::currentThread();
    MainQueue::setDispatcher([this](RunLoop::Task t) { post(std::move(t)); },
                             [mainThread] { return QThread::currentThread() == mainThread; });
    m_installed = true;
}

void QtLoopBackend::uninstall() {
    if (!m_installed) return;
    m_installed = false;
    // Another backend may have become main since install(); it is then left in place.
    if (&LoopBackend::main() == this) LoopBackend::setMain(nullptr);
    MainQueue::setDispatcher(nullptr, nullptr);
}

}  // namespace zarn::kit
