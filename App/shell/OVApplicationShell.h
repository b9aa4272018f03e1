// The control panel as the application object runs it: the delegate made with the application
// (the model is built then), the launch steps handed to it, the menu bar made of its menus above
// the main window, and its actions in the action chain.
#pragma once

#include <memory>

#include "App/shell/OVApplicationDelegate.h"
#include "platform/appshell/Application.h"

class OVApplicationShell : public zarn::kit::ApplicationDelegate {
public:
    OVApplicationShell();
    ~OVApplicationShell() override;

    void applicationWillFinishLaunching(zarn::kit::Application& app) override;
    bool applicationShouldOpenUntitledFile(zarn::kit::Application& app) override;
    bool applicationOpenFile(zarn::kit::Application& app, const std::string& path) override;
    void applicationDidFinishLaunching(zarn::kit::Application& app) override;
    void applicationWillTerminate(zarn::kit::Application& app) override;
    void applicationWillResignActive(zarn::kit::Application& app) override;
    void applicationPowerMessage(zarn::kit::Application& app, uint32_t messageType, intptr_t argument) override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Another start of the panel asked this one to come forward.
    void activate();
    OVApplicationDelegate& delegate() { return *m_delegate; }

private:
    std::unique_ptr<OVApplicationDelegate> m_delegate;
};
