// Screenshots of ScreenGrab.h.
#include "platform/appshell/qt/ScreenGrab.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdlib>

#include "platform/appshell/ScreenGrab.h"
#include "platform/foundation/Log.h"

namespace zarn::kit::qt {
namespace {

bool hasDisplay() {
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

// What an offscreen screen would show of the application: each visible window's drawing where it
// sits, windows that stay on top painted last, each at its own opacity. The picture is the
// rectangle the windows cover (a window larger than the offscreen screen is shown whole, and no
// empty screen around it), or the screen when no window shows.
QImage composeWindows(const QScreen& screen) {
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !(w->windowFlags() & Qt::WindowStaysOnTopHint)) windows.push_back(w);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint)) windows.push_back(w);
    QRect area;
    for (QWidget* w : windows) area = area.united(w->geometry());
    if (area.isEmpty()) area = screen.geometry();
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (QWidget* w : windows) {
        painter.setOpacity(w->windowOpacity());
        painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
    }
    painter.end();
    return image;
}

}  // namespace

bool grabScreenToPng(const std::string& path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        Log::format("Cannot take a screenshot for %s: no screen", path.c_str());
        return false;
    }
    const QImage image = hasDisplay() ? screen->grabWindow(0).toImage() : composeWindows(*screen);
    if (image.isNull()) {
        Log::format("Cannot take a screenshot for %s", path.c_str());
        return false;
    }
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        Log::format("Cannot write the screenshot %s: %s", path.c_str(), file.errorString().toStdString().c_str());
        file.cancelWriting();
        return false;
    }
    Log::format("Screenshot written to %s", path.c_str());
    return true;
}

bool installScreenGrabFromEnvironment(std::function<void()> quit) {
    const char* spec = std::getenv("ZARN_GRAB");
    if (!spec || !*spec) return false;
    std::string error;
    const std::optional<GrabRequest> request = parseGrabRequest(spec, &error);
    if (!request) {
        Log::format("Ignoring ZARN_GRAB=%s: %s", spec, error.c_str());
        return false;
    }
    const int ms = int(std::lround(request->delaySeconds * 1000));
    QTimer::singleShot(ms, qApp, [r = *request, quit = std::move(quit)] {
        (void)grabScreenToPng(r.path);
        if (!r.quit) return;
        if (!quit) {
            QCoreApplication::quit();
            return;
        }
        try {
            quit();
        } catch (...) {
            Log::line("ZARN_GRAB: quitting failed");
        }
    });
    return true;
}

}  // namespace zarn::kit::qt
