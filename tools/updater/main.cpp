// flashpad: the four-channel unit's firmware updater. Unattended with "-auto": the window's
// texts go to the log, the result line to standard output, the exit status says how it went.
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#ifdef ZARN_FLASHPAD_WINDOW
#include "platform/appshell/qt/QtAlertPresenter.h"
#include "tools/updater/FlashpadApp.h"
#endif
#include "platform/runloop/RunLoop.h"
#include "platform/system/CommandLine.h"
#include "tools/updater/FirmwareUpdateGUIAppDelegate.h"

namespace {

#ifdef ZARN_FLASHPAD_WINDOW
constexpr bool kWindow = true;
#else
constexpr bool kWindow = false;
#endif

const zarn::cli::Program kProgram{
    "flashpad",
    "[-auto]",
    "The firmware updater of the four-channel USB audio interface: it checks the firmware, resource\n"
    "data and FPGA images of an attached unit and updates those that are older than its own, in a\n"
    "window or unattended.\n",
    {{"-auto", "", "unattended: answers every question itself, prints \"TetrelUpdater OK\" or "
                   "\"TetrelUpdater UpToDate\" and ends (status 0), or ends with status 1",
      true}},
    {},
    {},
    kWindow};

void Stop(int) { zarn::RunLoop::main().stopFromSignal(); }

#ifdef ZARN_FLASHPAD_WINDOW
// The window, its sheets as message boxes; the status the flow ended with.
int RunWindowed(int argc, char** argv, const std::vector<std::string>& arguments) {
    const int status = zarn::kit::applicationMain(argc, argv, zarn::kit::ActivationPolicy::Regular,
                                                  [&](zarn::kit::Application& app) {
                                                      zarn::alerts::SetPresenter(zarn::kit::qt::makeAlertPresenter());
                                                      flashpad::BuildApplication(app, arguments);
                                                  });
    zarn::alerts::SetPresenter(nullptr);
    return status;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Before anything starts: --help and --version only print.
    if (const auto status = zarn::cli::Parse(kProgram, argc, argv).exitStatus) return *status;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool unattended = false;
    for (const std::string& a : arguments) unattended = unattended || ::strcasecmp(a.c_str(), "-auto") == 0;

    // Standard output carries the result line of an unattended run and nothing else: whatever
    // the USB layer prints (its tracing of each request) goes to standard error, in either mode.
    std::fflush(stdout);
    const int resultFd = ::dup(STDOUT_FILENO);
    if (resultFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("flashpad: standard output");
        return 1;
    }
    if (!unattended) {
        ::close(resultFd);
#ifdef ZARN_FLASHPAD_WINDOW
        return RunWindowed(argc, argv, arguments);
#else
        std::fprintf(stderr, "flashpad: this build has no window; run \"flashpad -auto\"\n");
        return 2;
#endif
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
    env.writeStdout = [resultFd](const std::string& line) {
        for (size_t done = 0; done < line.size();) {
            const ssize_t n = ::write(resultFd, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += size_t(n);
        }
    };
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
