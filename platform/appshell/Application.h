// The application object: launching in the framework's order, the menu bar and the action chain,
// modal runs, background work and an orderly termination. One per process, main thread only
// (except where a method says otherwise). Defined in the toolkit half (zarn_appshell).
#pragma once

#include "platform/appshell/ModalResponse.h"
#include "platform/foundation/Object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zarn::kit {

class Application;
class DocumentController;
class MenuBar;
class MenuItem;
class Window;

// Notices posted on the default centre (object: none), each right after the delegate was told.
inline constexpr const char* kApplicationWillFinishLaunchingNotification = "NSApplicationWillFinishLaunchingNotification";
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "NSApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "NSApplicationWillTerminateNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "NSApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidResignActiveNotification = "NSApplicationDidResignActiveNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";

// The system's power messages (applicationPowerMessage's message type).
inline constexpr uint32_t kPowerMessageSystemWillSleep = 0xE0000280;
inline constexpr uint32_t kPowerMessageSystemHasPoweredOn = 0xE0000300;
inline constexpr uint32_t kPowerMessageSystemWillRestart = 0xE0000310;
inline constexpr uint32_t kPowerMessageSystemWillPowerOff = 0xE0000250;

// Regular: windows and a menu bar. Accessory: an agent without a main window or menu bar.
enum class ActivationPolicy { Regular, Accessory };

// The application's delegate. Its actions take part in the action chain (performAction), after
// the windows' chains; every method is optional.
class ApplicationDelegate : public Object {
public:
    virtual void applicationWillFinishLaunching(Application&) {}
    // Asked at launch when no file was named: YES opens an untitled document through the
    // document controller (when there is one).
    virtual bool applicationShouldOpenUntitledFile(Application&) { return true; }
    // A file named at launch; NO hands it to the document controller.
    virtual bool applicationOpenFile(Application&, const std::string& path) {
        (void)path;
        return false;
    }
    virtual void applicationDidFinishLaunching(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    // A system power message (kPowerMessage...), once startPowerMessages() ran. The change is
    // allowed when this returns; `argument` is 0.
    virtual void applicationPowerMessage(Application&, uint32_t messageType, intptr_t argument) {
        (void)messageType;
        (void)argument;
    }
    // Asked when the last visible window of a regular application closed; YES terminates.
    virtual bool applicationShouldTerminateAfterLastWindowClosed(Application&) { return false; }
};

// An object of the action chain that says which actions it performs, so that menu items can be
// validated before they show. Objects without it are still offered actions, but cannot enable an
// item that has no explicit target.
class ActionValidation {
public:
    virtual ~ActionValidation() = default;
    virtual bool respondsToAction(std::string_view action) const = 0;
    // Asked only for actions this object responds to. Default: enabled.
    virtual bool validateMenuItem(const MenuItem& item) {
        (void)item;
        return true;
    }
};

// Implemented by a window's delegate that stands for a window controller: the object after it in
// the action chain (its document), or null.
class ActionChainLink {
public:
    virtual ~ActionChainLink() = default;
    virtual std::shared_ptr<Object> nextActionTarget() const = 0;
};

class Application {
public:
    // Main thread, with the toolkit's application object alive (the shell's main or the testkit's
    // main makes it). At most one at a time.
    explicit Application(ActivationPolicy policy = ActivationPolicy::Regular);
    // Joins what still runs in the background; removes the signal handlers it installed.
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The live application, or null.
    static Application* shared();

    // ---- set-up (what the main interface builder does) ----
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    ApplicationDelegate* delegate() const;
    const std::shared_ptr<ApplicationDelegate>& delegatePtr() const;
    // The documents' controller, used by the open-application step (may stay null).
    void setDocumentController(std::shared_ptr<DocumentController> controller);
    DocumentController* documentController() const;
    ActivationPolicy activationPolicy() const;
    // Accessory: no menu bar is shown on any window.
    void setActivationPolicy(ActivationPolicy policy);

    // ---- launching ----
    // Will-finish-launching (delegate, then notice); the open step (each file to the delegate,
    // else to the document controller; with no file, applicationShouldOpenUntitledFile and an
    // untitled document); did-finish-launching (delegate, then notice). Once; later calls do
    // nothing.
    void finishLaunching(const std::vector<std::string>& files = {});
    bool isLaunched() const;
    // finishLaunching, then the event loop until terminate(); returns the exit status.
    int run(const std::vector<std::string>& files = {});
    // SIGTERM and SIGINT end the application through terminate() on the main thread (a
    // self-pipe read by the event loop). Undone by the destructor.
    void installSignalHandlers();

    // ---- termination ----
    // Will-terminate (delegate, then notice); background work asked to stop; the main queue
    // stopped (every thread waiting for main is released); background threads joined; every
    // window closed; pending defaults written; every modal run and the event loop left. Once;
    // later calls (and calls during it) do nothing. From another thread it is handed to the main
    // thread. The "terminate:" action of the chain calls it.
    void terminate();
    bool isTerminating() const;
    // What run() returns (0 unless set): a tool run unattended reports its outcome this way.
    void setExitStatus(int status);
    int exitStatus() const;

    // ---- system power ----
    // Follows the machine's sleep, wake, restart and power-off (SystemEvents: the login manager;
    // under ZARN_ROOT also the FIFO "$ZARN_ROOT/var/run/<name>.events", `name` being the
    // application's name when empty) and hands each to the delegate's applicationPowerMessage on
    // the main thread; sleep waits for the delegate (as long as the login manager lets it). Only
    // this call starts it (a test's application stays off the machine's bus). Runs on a background
    // thread (backgroundThreadCount counts it), ended at terminate after will-terminate. False when
    // already started or terminating. A missing source is not reported.
    bool startPowerMessages(const std::string& name = {});

    // ---- activity ----
    // Follows the toolkit's application state; the delegate and the notices hear the changes.
    bool isActive() const;
    // Brings the key or main window (else the first visible one) to the front.
    void activateIgnoringOtherApps(bool flag);

    // ---- windows ----
    // The kit's windows now open (visible or not), in no particular order.
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const;
    std::shared_ptr<Window> mainWindow() const;

    // ---- menus and actions ----
    void setMainMenu(std::shared_ptr<MenuBar> menu);
    MenuBar* mainMenu() const;
    // The window that shows the main menu as its menu bar (a regular application's main window);
    // null removes it. The window gains the bar above its content.
    void setMenuBarWindow(const std::shared_ptr<Window>& window);
    // The objects an untargeted action goes to, in order: the key window's first responder up to
    // the window, the window's delegate and what it links to; the same for the main window when it
    // differs; the application's delegate; the application's own actions ("terminate:"); the
    // document controller's actions (new, open).
    std::vector<std::shared_ptr<Object>> actionChain() const;
    // Sends `action` to `target`, or (no target) along the action chain. True when performed.
    bool sendAction(std::string_view action, const std::shared_ptr<Object>& target, Object* sender);
    // Enables the main menu's items (where their menus auto-enable) from the action chain.
    void updateMenus();
    // What a menu item's state would be: see MenuBar::validateItem.
    bool validateMenuItem(const MenuItem& item) const;
    // A key equivalent ("o", "1"; Ctrl is the command key): the first visible main-menu item with
    // it, validated, then sent. True when the key was taken; a disabled item leaves it to the
    // focused view.
    bool performKeyEquivalent(std::string_view key);
    // What a menu item does when chosen: its action to its target or along the action chain.
    bool performMenuItem(const std::shared_ptr<MenuItem>& item);

    // ---- modal runs ----
    // Shows `window` (null: none) application-modal and runs a nested event loop until
    // stopModal/abortModal/terminate; timers, posted work and the main queue keep running.
    // Returns the code given to stopModal, ModalResponseAbort, or ModalResponseAbort when the
    // application terminates meanwhile (and at once when it already does).
    long runModalForWindow(const std::shared_ptr<Window>& window);
    // Ends the innermost modal run with `code` (from another thread: handed to the main thread).
    // Outside a modal run: a log line, nothing else.
    void stopModal(long code = ModalResponseStop);
    void abortModal();
    // The innermost modal run's window (null when none or when it has none).
    std::shared_ptr<Window> modalWindow() const;
    size_t modalDepth() const;
    // Runs `fn` once, on the first turn of the next modal run's loop.
    void onModalRunStarted(std::function<void()> fn);

    // ---- background work ----
    // Runs `work` on a thread the application owns; it is asked to stop (its stop_token) and
    // joined at terminate. Results go back with MainThread::post. `work` takes either a
    // std::stop_token or nothing. Refused (not run, false) once the application terminates.
    template <class F>
    bool runInBackground(F&& work) {
        if constexpr (std::is_invocable_v<F&, std::stop_token>) {
            return startBackground(std::function<void(std::stop_token)>(std::forward<F>(work)));
        } else {
            return startBackground(
                [fn = std::forward<F>(work)](std::stop_token) mutable { fn(); });
        }
    }
    // Background threads not yet joined (finished ones are joined when the next one starts).
    size_t backgroundThreadCount() const;

    struct Impl;
    Impl& impl() const { return *m_impl; }

private:
    bool startBackground(std::function<void(std::stop_token)> work);
    std::unique_ptr<Impl> m_impl;
};

// The whole of an application's main: the toolkit's application object, the kit's loop backend,
// the Application; `build` makes the delegate, menus and windows (the main interface file), then
// the application runs with the command line's file arguments. Returns the exit status.
int applicationMain(int argc, char** argv, ActivationPolicy policy, const std::function<void(Application&)>& build);

}  // namespace zarn::kit
