// consolia: the control panel. One instance per user: a second start tells the first to come
// forward and exits 0.
#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/Model/OVAudioModelHardware.h"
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
    "and settings, through the system's daemon. One panel runs per user: a second start hands the\n"
    "setups it names to the running one, brings it forward and ends.\n",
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
    // Named for the panel that opens them, which may run in another folder.
    std::vector<std::string> absolute;
    for (const std::string& f : files) {
        std::error_code ec;
        const std::filesystem::path p = std::filesystem::absolute(f, ec);
        const std::string path = ec ? f : p.lexically_normal().string();
        if (path.find_first_of("\n\r") != std::string::npos || path.size() > 4096) {
            std::fprintf(stderr, "consolia: \"%s\" cannot be opened: not a path on one line\n", f.c_str());
            return 1;
        }
        absolute.push_back(path);
    }

    zarn::kit::SingleInstance instance("com.zarn.consolia");
    switch (instance.claim(absolute)) {
        case zarn::kit::SingleInstance::Claim::First:
            break;
        case zarn::kit::SingleInstance::Claim::AnotherRuns:
            // The running panel opens the setups named here and comes forward.
            return 0;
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
        instance.setOpenHandler([weak](const std::string& path) {
            if (auto s = weak.lock()) s->openFromAnotherStart(path);
        });
    };
    hooks.finished = [&instance] {
        instance.setActivationHandler(nullptr);
        instance.setOpenHandler(nullptr);
    };
    int status = 0;
    {
        // Edits reach the unit from a thread of their own, so the window draws and answers while
        // the unit takes them; what is still queued at the end goes out before the panel exits.
        zarn::model::QueuedWrites writes;
        status = OVApplicationShell::run(absolute, hooks);
    }
    zarn::hal::HalHost::instance().stopUsbDiscovery();
    zarn::kit::FilePanelPresenter::setShared(nullptr);
    zarn::kit::Sleeper::setImplementation(nullptr);
    return status;
}
