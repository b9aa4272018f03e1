// The uninstaller's flow.
#include "tools/uninstaller/UnInstallerController.h"

#include <unistd.h>

#include <cstdio>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/LoopBackend.h"
#include "platform/foundation/Log.h"
#include "platform/appshell/Alert.h"

namespace purgekit {

using zarn::kit::Log;

// Carries the uninstall from the question to the exit status. Yes settles the rights, checks the
// script and runs it; AfterScript then asks about a restart, shows the failure, or leaves the
// question standing when rights were refused. With runOffMainThread set, the script runs on
// m_worker and its result is posted to the main loop, so the window and the flow's state are not
// touched from the worker. The functions here supply the real system calls, which tests can
// replace.
UnInstallerSeams UnInstallerSeams::System(std::function<void(int)> exit, std::function<void()> terminate) {
    UnInstallerSeams s;
    s.hasRights = [] { return ::geteuid() == 0; };
    s.canAskForRights = [] { return ::access("/usr/bin/pkexec", X_OK) == 0; };
    s.runScript = [](const std::string& script, bool asRoot) {
        return RunScript(script, asRoot, UnInstallerController::kScriptLimit);
    };
    s.trustedOwner = [] { return uid_t(0); };
    s.restart = [] { purgekit::RestartSystem(); };
    s.exit = std::move(exit);
    s.terminate = std::move(terminate);
    s.runOffMainThread = true;
    return s;
}

UnInstallerController::UnInstallerController(UnInstallerWindow& window, UnInstallerSeams seams)
    : m_window(window), m_seams(std::move(seams)) {}

// Clearing alive first makes a result still queued on the main loop return without touching this
// object. The join is also needed because destroying a joinable std::thread ends the process.
UnInstallerController::~UnInstallerController() {
    // A removal under way is waited for: it must not be cut in half.
    m_guard->alive = false;
    JoinWorker();
    FreeAuthorization();
}

// Does nothing when no thread was started or it was already joined, so callers need not check.
void UnInstallerController::JoinWorker() {
    if (m_worker.joinable()) m_worker.join();
}

void UnInstallerController::awakeFromNib() {
    // Nothing relaunches this program at login here, so there is nothing to turn off.
    char text[256];
    std::snprintf(text, sizeof text, "Are you sure you want to uninstall the %s software?", kProductName);
    m_window.setMessage(text, true);
    m_window.highlightYesButton();
    m_window.bringToFront();
}

// A second Yes during a removal is ignored. If rights can't be had, the method returns with the
// window unchanged.
void UnInstallerController::YesConfirmationButtonPressed() {
    if (m_removing) return;
    m_failure.clear();
    if (!GetAuthorization()) return;
    m_lastRunHadNoRights = false;
    const auto path = TrustedScriptPath(m_pShellScript);
    // A refused script also takes this branch: the && skips the run and AfterScript(false) shows
    // the reason left in m_failure.
    if (!path || !m_seams.runOffMainThread) {
        AfterScript(path && Succeeded(m_seams.runScript(*path, m_AuthorizationRef == Authorization::Held)));
        return;
    }
    // Set before the thread starts, so No, Quit and the close box can't end the program from here
    // on.
    m_removing = true;
    m_window.setBusy(true);
    // Assigning to a std::thread that is still joinable would end the process, so an earlier
    // worker is joined first.
    JoinWorker();
    std::weak_ptr<Guard> guard = m_guard;
    // The runner, the path and the flag are copied, so the worker reads no members while the main
    // thread goes on.
    m_worker = std::thread([this, guard, run = m_seams.runScript, script = *path,
                            asRoot = m_AuthorizationRef == Authorization::Held] {
        const ScriptRun result = run(script, asRoot);
        // On the main loop, the join waits only for the worker's last steps, as the script is
        // already done. m_removing must be cleared before AfterScript, which may call
        // NoConfirmationButtonPressed, and that refuses to end while it is set.
        zarn::kit::LoopBackend::main().post([this, guard, result] {
            const auto g = guard.lock();
            if (!g || !g->alive) return;
            JoinWorker();
            m_removing = false;
            m_window.setBusy(false);
            AfterScript(Succeeded(result));
        });
    });
}

// The refused-rights case is tested first because `removed` is false there too and would otherwise
// show the failure alert and exit with 1.
void UnInstallerController::AfterScript(bool removed) {
    if (m_lastRunHadNoRights) {
        // The password prompt was cancelled: nothing was removed and the window stays.
        FreeAuthorization();
        return;
    }
    if (removed) {
        m_window.closeConfirmationWindow();
        // Declining the restart still ends the program as a success, by the same way out as No.
        if (GetRestartResponse()) {
            RestartSystem();
            m_seams.exit(0);
        } else {
            NoConfirmationButtonPressed();
        }
        return;
    }
    SetConfirmationTextField("Failed To Uninstall.");
    m_window.hideButtons();
    char text[512];
    // snprintf cuts the text at 511 characters, so a reason holding a long path is shortened and
    // cannot overrun the buffer.
    std::snprintf(text, sizeof text, "Failed to Uninstall %s\n\n%s", kProductName,
                  m_failure.empty() ? "The removal did not finish." : m_failure.c_str());
    zarn::kit::Alert alert = zarn::kit::Alert::alertWithMessageText("Uninstaller", "Exit", "", "", text);
    alert.setAlertStyle(zarn::kit::AlertStyle::Critical);
    // Sized by its short heading, the box broke the product's name over two lines.
    alert.setMinimumWidth(kFailureAlertWidth);
    (void)alert.runModal();  // one button: the answer is always Exit
    // A caller of this program must see that nothing (or not everything) was removed.
    m_seams.exit(1);
}

// Also serves Quit, Escape, the close box and a declined restart.
void UnInstallerController::NoConfirmationButtonPressed() {
    if (m_removing) {
        Log::line("The removal is under way; the uninstaller ends when it is done");
        return;
    }
    m_seams.terminate();
}

// The answer is kept until FreeAuthorization. Held makes the script run directly, ViaPrompt makes
// it run through pkexec; with neither possible the state stays None and the next Yes tries again.
bool UnInstallerController::GetAuthorization() {
    if (m_AuthorizationRef != Authorization::None) return true;
    if (m_seams.hasRights()) {
        m_AuthorizationRef = Authorization::Held;
        return true;
    }
    // The rights are asked for when the script starts: the prompt and the run are one step.
    if (m_seams.canAskForRights()) {
        m_AuthorizationRef = Authorization::ViaPrompt;
        return true;
    }
    Log::line("Administrator rights cannot be asked for: pkexec is not installed");
    return false;
}

// Each refusal leaves its reason in m_failure, which AfterScript shows to the user.
std::optional<std::string> UnInstallerController::TrustedScriptPath(const std::string& name) {
    const auto path = zarn::kit::Bundle::main().pathForResource(name, kScriptType);
    if (!path) {
        m_failure = "The removal script " + name + "." + kScriptType + " is missing.";
        Log::line(m_failure);
        return std::nullopt;
    }
    // A script anyone but root could have changed is never run as root.
    std::string why;
    if (!IsTrustedScript(*path, m_seams.trustedOwner(), &why)) {
        m_failure = "The removal script is not safe to run: " + why + ".";
        Log::line(m_failure);
        return std::nullopt;
    }
    return path;
}

// Besides judging the run, it records why it failed. Refused rights set only the flag, not
// m_failure, since they bring no failure alert; a status of 137 gives "failed with status 137."
bool UnInstallerController::Succeeded(const ScriptRun& run) {
    switch (run.outcome) {
    case ScriptRun::Outcome::Finished:
        if (run.exitStatus == 0) return true;
        m_failure = "The removal script failed with status " + std::to_string(run.exitStatus) + ".";
        Log::line(m_failure);
        return false;
    case ScriptRun::Outcome::NoRights:
        m_lastRunHadNoRights = true;
        return false;
    case ScriptRun::Outcome::NotStarted:
        m_failure = "The removal script could not be started.";
        Log::line(m_failure);
        return false;
    case ScriptRun::Outcome::TimedOut:
        m_failure = "The removal script did not finish in time; it may still be running.";
        Log::line(m_failure);
        return false;
    }
    return false;
}

// Runs on the calling thread whatever runOffMainThread says, so it blocks until the script ends.
// GetAuthorization has to come first: without it even a root process would pass asRoot as false.
bool UnInstallerController::ExecuteShellScript(const std::string& name) {
    m_lastRunHadNoRights = false;
    const auto path = TrustedScriptPath(name);
    return path && Succeeded(m_seams.runScript(*path, m_AuthorizationRef == Authorization::Held));
}

// Blocks until the alert is answered; any answer but Restart counts as no.
bool UnInstallerController::GetRestartResponse() {
    zarn::kit::Alert alert =
        zarn::kit::Alert::alertWithMessageText("Restart now to complete the uninstallation", "Restart", "Cancel", "", "");
    alert.setAlertStyle(zarn::kit::AlertStyle::Informational);
    return alert.runModal() == zarn::kit::AlertDefaultReturn;
}

void UnInstallerController::RestartSystem() { m_seams.restart(); }

void UnInstallerController::SetConfirmationTextField(const std::string& text) { m_window.setMessage(text, true); }

void UnInstallerController::applicationWillTerminate() { FreeAuthorization(); }

// Only forgets the recorded state, so it can be called repeatedly; the next Yes works out the
// rights afresh.
void UnInstallerController::FreeAuthorization() { m_AuthorizationRef = Authorization::None; }

}  // namespace purgekit
