/*
 * Pumps window-system events in short rounds until the visible windows are exposed, repaints them,
 * then blocks the thread for what is left of the requested time.
 */
#include "platform/appshell/qt/ShellSleep.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/foundation/MainThread.h"

namespace zarn::kit::qt {

namespace {

// A window without a native handle counts as not exposed; with no visible window the answer is
// true, so the wait ends after one round.
bool visibleWindowsExposed() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (!w->windowHandle() || !w->windowHandle()->isExposed())) return false;
    return true;
}

}  // namespace

void sleepDrawingWindows(double seconds) {
    // Written as a negation so that NaN returns here along with zero and negatives.
    if (!(seconds > 0)) return;
    const auto total = std::chrono::milliseconds(std::llround(std::min(seconds, 1e6) * 1000));
    if (!QCoreApplication::instance() || !MainThread::isMainThread()) {
        std::this_thread::sleep_for(total);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // A 50 ms sleep waits about 50 ms for exposure, a 3 s one about 200.
    const qint64 budget = std::min<qint64>(total.count(), 200);
    const auto flags = QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers;
    do {
        QCoreApplication::processEvents(flags, 10);
        if (visibleWindowsExposed()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (clock.elapsed() < budget);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->repaint();
    const qint64 left = total.count() - clock.elapsed();
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
}

}  // namespace zarn::kit::qt
