// The uninstaller as a windowed application.
#include "tools/uninstaller/PurgekitApp.h"

#include "platform/appkit/controls/Menu.h"
#include "platform/appshell/MenuBar.h"

namespace purgekit {

using namespace zarn::kit;

// Ties the confirmation window, the uninstall flow and the application together. The window is
// built first because the controller keeps a reference to it, and attach then points the buttons
// back at the controller. Both ways the flow can end go through End, which hands the exit status
// to the application and terminates it.
PurgekitAppDelegate::PurgekitAppDelegate(Application& app, UnInstallerSeams seams) : m_app(app) {
    m_ui = std::make_unique<PurgekitWindow>();
    seams.exit = [this](int status) { End(status); };
    seams.terminate = [this] { End(0); };
    m_controller = std::make_unique<UnInstallerController>(*m_ui, std::move(seams));
    m_ui->attach(*m_controller);
}

PurgekitAppDelegate::~PurgekitAppDelegate() {
    // The controller goes first: it refers to the window, and its destructor may wait for a
    // running removal.
    m_controller.reset();
    m_ui.reset();
}

void PurgekitAppDelegate::End(int status) {
    // The first status wins: after End(1), a later End(0) changes nothing.
    if (m_exitStatus) return;
    m_exitStatus = status;
    m_app.setExitStatus(status);
    m_app.terminate();
}

void PurgekitAppDelegate::applicationDidFinishLaunching(Application&) { m_controller->awakeFromNib(); }

void PurgekitAppDelegate::applicationWillTerminate(Application&) { m_controller->applicationWillTerminate(); }

bool PurgekitAppDelegate::respondsToAction(std::string_view action) const { return action == "terminate:"; }

bool PurgekitAppDelegate::validateMenuItem(const MenuItem&) { return !m_controller->isRemoving(); }

bool PurgekitAppDelegate::performAction(std::string_view action, Object*) {
    if (action != "terminate:") return false;
    m_controller->NoConfirmationButtonPressed();
    return true;
}

// The null callbacks given to System are never called, as the delegate's constructor replaces
// both.
std::shared_ptr<PurgekitAppDelegate> BuildApplication(Application& app, std::optional<UnInstallerSeams> seams) {
    auto delegate = std::make_shared<PurgekitAppDelegate>(
        app, seams ? std::move(*seams) : UnInstallerSeams::System(nullptr, nullptr));
    app.setDelegate(delegate);
    auto bar = std::make_shared<MenuBar>();
    // Quit goes to the delegate, which decides (the application's own terminate: would not ask).
    bar->addMenu("Uninstaller")->addItem("Quit", "terminate:", "q")->setTarget(delegate);
    app.setMainMenu(bar);
    app.setMenuBarWindow(delegate->ui().windowPtr());
    return delegate;
}

}  // namespace purgekit
