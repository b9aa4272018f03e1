/*
 * Connects the toolkit's application object to the panel's OVApplicationDelegate, which a shell
 * creates and owns. run() prepares the tab factory and the alert presenter, makes the application
 * and its shell, and stays in the application's loop until it ends. During launch the menus are
 * installed first; the menu bar is attached to the main window later, through a callback that
 * waits until that window exists. Most other callbacks are handed straight on to the delegate,
 * while performAction answers three named actions.
 */
#include "App/shell/OVApplicationShell.h"

#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/shell/OVAboutBox.h"
#include "App/shell/OVBrevantFullViewWindow.h"
#include "App/shell/OVDocument.h"
#include "platform/appshell/MenuBar.h"
#include "platform/appshell/qt/QtAlertPresenter.h"
#include "platform/appshell/qt/ScreenGrab.h"

using namespace zarn::kit;

int OVApplicationShell::run(const std::vector<std::string>& files, const RunHooks& hooks) {
    // The tabs built so far; the others show an empty view.
    OVBrevantFullViewWindow::setTabFactory(0, [] { return OVViewController::create<OVInputTabViewController>(); });
    zarn::alerts::SetPresenter(qt::makeAlertPresenter());
    // The status is declared outside the block so that the application and the shell are destroyed
    // at its end, before the alert presenter is taken away. An alert raised during their teardown
    // still finds a presenter.
    int status = 0;
    {
        Application app(ActivationPolicy::Regular);
        app.installSignalHandlers();
        auto shell = std::make_shared<OVApplicationShell>();
        app.setDelegate(shell);
        if (hooks.started) hooks.started(app, shell);
        (void)qt::installScreenGrabFromEnvironment([&app] { app.terminate(); });
        status = app.run(files);
        if (hooks.finished) hooks.finished();
    }
    zarn::alerts::SetPresenter(nullptr);
    return status;
}

OVApplicationShell::OVApplicationShell() : m_delegate(std::make_unique<OVApplicationDelegate>()) {}

OVApplicationShell::~OVApplicationShell() = default;

void OVApplicationShell::applicationWillFinishLaunching(Application& app) {
    auto bar = std::make_shared<MenuBar>();
    bar->addMenu(m_delegate->mainMenu());
    bar->addMenu(m_delegate->fileMenu());
    bar->addMenu(m_delegate->windowMenu());
    bar->addMenu(m_delegate->helpMenu());
    app.setMainMenu(bar);
    m_delegate->onWillFinishLaunching();
}

bool OVApplicationShell::applicationShouldOpenUntitledFile(Application&) {
    return m_delegate->applicationShouldOpenUntitledFile();
}

bool OVApplicationShell::applicationOpenFile(Application&, const std::string& path) {
    return m_delegate->applicationOpenFile(path);
}

void OVApplicationShell::applicationDidFinishLaunching(Application& app) {
    m_delegate->onDidFinishLaunching();
    // The menu bar sits above the main window's content, from the moment the window is made (with
    // the first document, once the splash has had its time).
    OVBrevantWindowFactory::mainWindow()->whenWindowLoaded([&app](const std::shared_ptr<Window>& window) {
        app.setMenuBarWindow(window);
    });
}

void OVApplicationShell::applicationWillTerminate(Application&) { m_delegate->onWillTerminate(); }

void OVApplicationShell::applicationWillResignActive(Application&) {
    m_delegate->aboutBox().applicationWillResignActive();
}

void OVApplicationShell::applicationPowerMessage(Application&, uint32_t messageType, intptr_t argument) {
    m_delegate->onPowerMessage(messageType, argument);
}

// True means the action was handled here. False leaves an unknown name to whoever the caller asks
// next.
bool OVApplicationShell::performAction(std::string_view action, Object*) {
    if (action == "openBrevantWindow:") {
        m_delegate->openBrevantWindow();
        return true;
    }
    if (action == "selectRescan:") {
        m_delegate->selectRescan();
        return true;
    }
    if (action == "selectAboutBrevant:") {
        m_delegate->selectAboutBrevant();
        return true;
    }
    return false;
}

void OVApplicationShell::activate() {
    // During the splash the window comes with the first document anyway.
    if (m_delegate->isSplashShown()) return;
    // Without a document there may be no window yet, so the panel is opened first and the raise
    // below works on the result.
    if (m_delegate->documentController().documents().empty()) m_delegate->openBrevantWindow();
    // Asked for by the user (another start): the window comes forward, also when it was showing.
    auto window = OVBrevantWindowFactory::mainWindow();
    // window() builds the window when there is none, so isWindowLoaded() is asked first: coming
    // forward must not create one as a side effect.
    if (window->isWindowLoaded()) window->window()->makeKeyAndOrderFront();
}

void OVApplicationShell::openFromAnotherStart(const std::string& path) { (void)m_delegate->applicationOpenFile(path); }
