// traymate: the menu-bar agent. One instance per user; its service manager starts it with the
// session and again whenever it ends.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "agent/ApplicationDelegate.h"
#include "platform/appshell/qt/ProgramStart.h"
#include "platform/appshell/qt/ScreenGrab.h"
#include "platform/appshell/qt/SingleInstance.h"
#include "platform/appshell/qt/StatusItemBackend.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Sleeper.h"
#include "platform/hal/HalHost.h"
#include "platform/pulse/PulseDefaultDevices.h"
#include "platform/system/CommandLine.h"

namespace {
const zarn::cli::Program kProgram{
    "traymate",
    "",
    "The menu-bar agent of the four-channel USB audio interface: it shows the unit's front-panel\n"
    "changes, offers the unit as the computer's sound input and output, and starts the control panel\n"
    "when a unit arrives. The graphical session starts it; one runs per user.\n",
    {},
    {},
    {},
    true};
}  // namespace

int main(int argc, char** argv) {
    // Before the toolkit or anything else starts: --help and --version only print.
    if (const auto status = zarn::cli::Parse(kProgram, argc, argv).exitStatus) return *status;
    zarn::kit::qt::ProgramStart start(argc, argv, {"com.zarn.traymate", "traymate", "traymate"});

    zarn::kit::SingleInstance instance("com.zarn.traymate");
    switch (instance.claim()) {
        case zarn::kit::SingleInstance::Claim::First:
            break;
        case zarn::kit::SingleInstance::Claim::AnotherRuns:
            return 0;
        case zarn::kit::SingleInstance::Claim::Failed:
            return 1;
    }

    zarn::kit::Sleeper::setImplementation([](double seconds) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    });
    auto& host = zarn::hal::HalHost::instance();
    host.setMainQueuePump([] { return zarn::kit::MainThread::isMainThread(); }, [] { QCoreApplication::sendPostedEvents(); });
    // The default input and output are the sound server's where one runs.
    std::string why;
    std::shared_ptr<zarn::pulse::PulseDefaultDevices> sound = zarn::pulse::PulseDefaultDevices::connect(std::chrono::seconds(3), &why);
    if (sound)
        host.setDefaultDeviceBackend(sound);
    else
        zarn::kit::Log::format("traymate: %s; the default input and output are this computer's audio layer's own", why.c_str());
    host.startUsbDiscovery();
    zarn::kit::qt::installStatusItemBackend();

    int status = 0;
    {
        zarn::kit::Application app(zarn::kit::ActivationPolicy::Accessory);
        app.installSignalHandlers();
        auto delegate = std::make_shared<traymate::ApplicationDelegate>();
        app.setDelegate(delegate);
        // A later start has nothing to bring forward: the agent shows no window of its own.
        instance.setActivationHandler([] {});
        (void)zarn::kit::qt::installScreenGrabFromEnvironment([&app] { app.terminate(); });
        status = app.run();
        instance.setActivationHandler(nullptr);
    }
    host.stopUsbDiscovery();
    host.setDefaultDeviceBackend(nullptr);
    sound.reset();
    zarn::kit::Sleeper::setImplementation(nullptr);
    return status;
}
