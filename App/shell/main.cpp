// consolia: the control panel. One instance per user: a second start tells the first to come
// forward and exits 0.
#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "App/shell/OVApplicationShell.h"
#include "platform/appshell/FilePanel.h"
#include "platform/appshell/qt/ProgramStart.h"
#include "platform/appshell/qt/QtFilePanel.h"
#include "platform/appshell/qt/ShellSleep.h"
#include "platform/appshell/qt/SingleInstance.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Sleeper.h"
#include "platform/hal/HalHost.h"
#include "platform/system/CommandLine.h"

namespace {
const zarn::cli::Program kProgram{
    "consolia",
    "[FILE...]",
    "The control panel of the four-channel USB audio interface: its inputs, outputs, mixer, routing\n"
    "and settings, through the system's daemon. One panel runs per user: a second start brings the\n"
    "running one forward and ends.\n",
    {},
    "FILE...",
    "setups to open (saved with File > Save As...)",
    true};
}  // namespace

int main(int argc, char** argv) {
    // Before the toolkit or anything else starts: --help and --version only print.
    const zarn::cli::Parsed arguments = zarn::cli::Parse(kProgram, argc, argv);
    if (arguments.exitStatus) return *arguments.exitStatus;
    zarn::kit::qt::ProgramStart start(argc, argv, {"com.zarn.consolia", "consolia", "consolia"});

    const std::vector<std::string>& files = arguments.operands;

    zarn::kit::SingleInstance instance("com.zarn.consolia");
    switch (instance.claim()) {
        case zarn::kit::SingleInstance::Claim::First:
            break;
        case zarn::kit::SingleInstance::Claim::AnotherRuns:
            // The running panel only comes forward: a setup named here is not opened there.
            for (const std::string& f : files)
                std::fprintf(stderr, "consolia: already running; \"%s\" was not opened (use File > Open there)\n",
                             f.c_str());
            return files.empty() ? 0 : 1;
        case zarn::kit::SingleInstance::Claim::Failed:
            return 1;
    }

    // A sleep of the launch keeps the splash drawn: the display server has shown and painted it
    // before the main thread sleeps.
    zarn::kit::Sleeper::setImplementation(zarn::kit::qt::sleepDrawingWindows);
    // A listener call waiting for the main queue is served while the main thread waits for it.
    zarn::hal::HalHost::instance().setMainQueuePump([] { return zarn::kit::MainThread::isMainThread(); },
                                                    [] { QCoreApplication::sendPostedEvents(); });
    zarn::hal::HalHost::instance().startUsbDiscovery();
    // Setups open and save through the toolkit's own file dialogs.
    zarn::kit::FilePanelPresenter::setShared(zarn::kit::qt::makeFilePanelPresenter());
    OVApplicationShell::RunHooks hooks;
    hooks.started = [&instance](zarn::kit::Application& app, const std::shared_ptr<OVApplicationShell>& shell) {
        // Sleep and wake reach the delegate from now until it terminates.
        (void)app.startPowerMessages();
        std::weak_ptr<OVApplicationShell> weak = shell;
        instance.setActivationHandler([weak] {
            if (auto s = weak.lock()) s->activate();
        });
    };
    hooks.finished = [&instance] { instance.setActivationHandler(nullptr); };
    const int status = OVApplicationShell::run(files, hooks);
    zarn::hal::HalHost::instance().stopUsbDiscovery();
    zarn::kit::FilePanelPresenter::setShared(nullptr);
    zarn::kit::Sleeper::setImplementation(nullptr);
    return status;
}
