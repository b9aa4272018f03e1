// flashpad: the four-channel unit's firmware updater. Unattended with "-auto": the window's
// texts go to the log, the result line to standard output, the exit status says how it went.
#include <signal.h>
#include <strings.h>

#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/runloop/RunLoop.h"
#include "tools/updater/FirmwareUpdateGUIAppDelegate.h"

namespace {

void Stop(int) { zarn::RunLoop::main().stopFromSignal(); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool unattended = false;
    for (const std::string& a : arguments) unattended = unattended || ::strcasecmp(a.c_str(), "-auto") == 0;
    if (!unattended) {
        std::fprintf(stderr, "flashpad: this build has no window; run \"flashpad -auto\"\n");
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = Stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    UpdaterWindow window;
    std::string shownStatus;
    window.changed = [&] {
        if (window.status != shownStatus) {
            shownStatus = window.status;
            if (!shownStatus.empty()) zarn::kit::Log::line(shownStatus);
        }
    };
    // Stopped by a signal before the flow ended: a failure.
    int status = 1;
    FirmwareUpdateGUIAppDelegate::Environment env;
    env.exit = [&](int s) {
        status = s;
        zarn::RunLoop::main().stop();
    };
    {
        FirmwareUpdateGUIAppDelegate delegate(window, arguments, env);
        zarn::RunLoop::main().post([&] { delegate.applicationDidFinishLaunching(); });
        zarn::RunLoop::main().run();
    }
    return status;
}
