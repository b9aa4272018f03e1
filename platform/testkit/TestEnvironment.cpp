/*
 * Installs one loop backend for the process and removes it when the Qt application goes down. The
 * rest runs Qt's events for tests: a single pass, a wait on a condition, or the deferred deletions
 * alone. A ticker counts timer firings as proof that the loop turned.
 */
#include "platform/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include "platform/appkit/qt/QtLoopBackend.h"

namespace zarn::kit::test {

namespace {
QtLoopBackend* g_loop = nullptr;

void removeLoop() {
    delete g_loop;
    g_loop = nullptr;
}
}  // namespace

void installTestEnvironment() {
    if (g_loop) return;
    g_loop = new QtLoopBackend;
    g_loop->install();
    qAddPostRoutine(removeLoop);  // before the application's objects go
}

void flushDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void processEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // Asked once more, so a condition met during the last wait still counts.
        if (timer.elapsed() > timeout.count()) return pred();
        // Wait briefly for new events instead of spinning.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

struct LoopTicker::Impl {
    QTimer timer;
};

LoopTicker::LoopTicker(std::chrono::milliseconds interval) : m_impl(std::make_unique<Impl>()) {
    // The timer dies with m_impl, so it cannot call into a destroyed ticker.
    QObject::connect(&m_impl->timer, &QTimer::timeout, [this] { ++m_ticks; });
    m_impl->timer.start(interval);
}

LoopTicker::~LoopTicker() = default;

}  // namespace zarn::kit::test
