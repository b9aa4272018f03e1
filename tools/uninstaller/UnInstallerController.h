// The uninstaller's flow: the confirmation, administrator rights, the removal script, the failure
// alert and the restart question. The window is reached through UnInstallerWindow; alerts go
// through the process's alert presenter; rights, running and restarting through seams.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tools/uninstaller/AdminScript.h"

namespace purgekit {

// The confirmation window's outlets as the flow uses them.
class UnInstallerWindow {
public:
    virtual ~UnInstallerWindow() = default;
    // mib_TextFieldConfirmationMessage; `bold13` asks for the bold system font of size 13.
    virtual void setMessage(const std::string& text, bool bold13) = 0;
    // mib_ButtonConfirmationYes becomes the default button.
    virtual void highlightYesButton() = 0;
    virtual void bringToFront() = 0;
    // mib_WindowConfirmation
    virtual void closeConfirmationWindow() = 0;
    // While the removal runs the buttons take no clicks.
    virtual void setBusy(bool busy) { (void)busy; }
    // After a failure nothing is left to confirm: the Yes and No buttons go.
    virtual void hideButtons() {}
};

// What the flow does to the system; the defaults act for real, tests replace them.
struct UnInstallerSeams {
    // Whether this process already holds administrator rights (root).
    std::function<bool()> hasRights;
    // Whether rights can be asked for (pkexec is there).
    std::function<bool()> canAskForRights;
    // Runs the script with rights, `asRoot` when already held.
    std::function<ScriptRun(const std::string& script, bool asRoot)> runScript;
    // The owner the script and its folders must have (root).
    std::function<uid_t()> trustedOwner;
    std::function<void()> restart;
    // Ends the process with this status.
    std::function<void(int)> exit;
    // Ends the application the normal way (the No button, Cancel).
    std::function<void()> terminate;
    // Runs the script on a thread of its own, so the window stays alive while the password
    // prompt and the removal take their time; the flow goes on on the main loop. Off: inline.
    bool runOffMainThread = false;

    static UnInstallerSeams System(std::function<void(int)> exit, std::function<void()> terminate);
};

class UnInstallerController {
public:
    static constexpr const char* kProductName = "Tesmor | Tetrel";
    // The failure's box, in points: its first line, naming the product, fits on one line.
    static constexpr double kFailureAlertWidth = 420;
    static constexpr const char* kScriptName = "TesmorTetrelUnInstall";
    static constexpr const char* kScriptType = "sh";

    UnInstallerController(UnInstallerWindow& window, UnInstallerSeams seams);
    ~UnInstallerController();

    void awakeFromNib();
    void YesConfirmationButtonPressed();
    void NoConfirmationButtonPressed();
    bool GetAuthorization();
    // Runs the named script of the resources and waits for it: YES only when it ran to the end
    // and succeeded.
    bool ExecuteShellScript(const std::string& name);
    // True from Yes until the removal's outcome is known.
    bool isRemoving() const { return m_removing; }
    bool GetRestartResponse();
    void RestartSystem();
    void SetConfirmationTextField(const std::string& text);
    void applicationWillTerminate();
    void FreeAuthorization();

    // How long the script may take, the password prompt included.
    static constexpr std::chrono::minutes kScriptLimit{15};

private:
    enum class Authorization { None, Held, ViaPrompt };
    struct Guard {
        bool alive = true;
    };

    // The checks before a run: the script's path when it may be run, else none (logged).
    std::optional<std::string> TrustedScriptPath(const std::string& name);
    // What a run's outcome means: YES when the script succeeded; notes a cancelled prompt.
    bool Succeeded(const ScriptRun& run);
    void AfterScript(bool removed);
    void JoinWorker();

    UnInstallerWindow& m_window;
    UnInstallerSeams m_seams;
    std::string m_pShellScript = kScriptName;
    Authorization m_AuthorizationRef = Authorization::None;
    bool m_lastRunHadNoRights = false;
    // Why the last removal failed, in the user's words (shown with the failure).
    std::string m_failure;
    bool m_removing = false;
    std::shared_ptr<Guard> m_guard = std::make_shared<Guard>();
    std::thread m_worker;
};

}  // namespace purgekit
