// consolia: the control panel. One instance per user: a second start tells the first to come
// forward and exits 0.
#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "App/shell/OVApplicationDelegate.h"
#include "App/shell/OVBrevantFullViewWindow.h"
#include "App/shell/OVDocument.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/qt/QtLoopBackend.h"
#include "platform/appshell/qt/ScreenGrab.h"
#include "platform/appshell/qt/SingleInstance.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Sleeper.h"
#include "platform/hal/HalHost.h"
#include "platform/system/BundleIdentifier.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    zarn::bundle::SetIdentifier("com.zarn.consolia");
    QApplication app(argc, argv);
    app.setApplicationName("consolia");
    app.setQuitOnLastWindowClosed(false);
    zarn::kit::QtLoopBackend loop;
    loop.install();
    if (!zarn::kit::registerKitFonts()) std::fprintf(stderr, "consolia: the DejaVu fonts are missing\n");

    zarn::kit::SingleInstance instance("com.zarn.consolia");
    switch (instance.claim()) {
        case zarn::kit::SingleInstance::Claim::First:
            break;
        case zarn::kit::SingleInstance::Claim::AnotherRuns:
            return 0;
        case zarn::kit::SingleInstance::Claim::Failed:
            return 1;
    }

    // SIGTERM and SIGINT end the run through the loop, so termination runs as a quit does.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    // A sleep of the launch keeps the splash drawn.
    zarn::kit::Sleeper::setImplementation([](double seconds) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    });
    OVRecallNotSupportedDialogController::setModalRunner([](OVRecallNotSupportedDialogController& dialog) {
        QEventLoop modal;
        dialog.setStopHandler([&modal] { modal.quit(); });
        dialog.window()->center();
        dialog.window()->makeKeyAndOrderFront();
        modal.exec();
    });

    // A listener call waiting for the main queue is served while the main thread waits for it.
    zarn::hal::HalHost::instance().setMainQueuePump([] { return zarn::kit::MainThread::isMainThread(); },
                                                    [] { QCoreApplication::sendPostedEvents(); });
    zarn::hal::HalHost::instance().startUsbDiscovery();
    int status = 0;
    {
        OVApplicationDelegate delegate;
        instance.setActivationHandler([&delegate] {
            if (delegate.documentController().documents().empty())
                delegate.openBrevantWindow();
            else
                OVBrevantWindowFactory::mainWindow()->showWindow();
        });
        delegate.launch();
        zarn::kit::qt::installScreenGrabFromEnvironment();
        status = app.exec();
        delegate.onWillTerminate();
    }
    zarn::kit::MainThread::stop();
    zarn::hal::HalHost::instance().stopUsbDiscovery();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return status;
}
