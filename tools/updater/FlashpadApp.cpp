// The updater as a windowed application.
#include "tools/updater/FlashpadApp.h"

#include "platform/appkit/controls/Menu.h"
#include "platform/appshell/MenuBar.h"

namespace flashpad {

using namespace zarn::kit;

FlashpadAppDelegate::FlashpadAppDelegate(Application& app, std::vector<std::string> arguments,
                                         FirmwareUpdateGUIAppDelegate::Environment env)
    : m_app(app) {
    m_ui = std::make_unique<FlashpadWindow>(m_model);
    env.exit = [this](int status) {
        if (m_exitStatus) return;
        m_exitStatus = status;
        m_app.setExitStatus(status);
        m_app.terminate();
    };
    m_flow = std::make_unique<FirmwareUpdateGUIAppDelegate>(m_model, std::move(arguments), std::move(env));
    m_ui->attach(*m_flow);
    // The menu follows the flow's state as the window's close box does.
    m_model.changed = [this, next = std::move(m_model.changed)] {
        if (next) next();
        m_app.updateMenus();
    };
}

FlashpadAppDelegate::~FlashpadAppDelegate() {
    // The flow joins its image writer; the window goes after it.
    m_flow.reset();
    m_ui.reset();
}

void FlashpadAppDelegate::applicationDidFinishLaunching(Application&) {
    m_ui->window().makeKeyAndOrderFront();
    m_flow->applicationDidFinishLaunching();
}

bool FlashpadAppDelegate::respondsToAction(std::string_view action) const { return action == "terminate:"; }

bool FlashpadAppDelegate::validateMenuItem(const MenuItem&) { return m_flow->applicationShouldTerminate(); }

bool FlashpadAppDelegate::performAction(std::string_view action, Object*) {
    if (action != "terminate:") return false;
    m_flow->QuitRequested();
    return true;
}

std::shared_ptr<FlashpadAppDelegate> BuildApplication(Application& app, std::vector<std::string> arguments,
                                                      FirmwareUpdateGUIAppDelegate::Environment env) {
    auto delegate = std::make_shared<FlashpadAppDelegate>(app, std::move(arguments), std::move(env));
    app.setDelegate(delegate);
    auto bar = std::make_shared<MenuBar>();
    // Quit goes to the delegate, which decides (the application's own terminate: would not ask).
    bar->addMenu("Tetrel Firmware Updater")->addItem("Quit", "terminate:", "q")->setTarget(delegate);
    app.setMainMenu(bar);
    app.setMenuBarWindow(delegate->ui().windowPtr());
    return delegate;
}

}  // namespace flashpad
