// The control panel as the application object runs it: the delegate made with the application
// (the model is built then), the launch steps handed to it, the menu bar made of its menus above
// the main window, and its actions in the action chain.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/shell/OVApplicationDelegate.h"
#include "platform/appshell/Application.h"

class OVApplicationShell : public zarn::kit::ApplicationDelegate {
public:
    // What a program adds around the panel's run.
    struct RunHooks {
        // Just before the run, the application with its shell as delegate.
        std::function<void(zarn::kit::Application&, const std::shared_ptr<OVApplicationShell>&)> started;
        // After the run, while the application is still there.
        std::function<void()> finished;
    };
    // The panel's programs' run, on the toolkit their main started: the tabs, alerts as message
    // boxes, the application with a shell as its delegate, screenshots on request (ZARN_GRAB), the
    // run with `files`. Returns the exit status.
    static int run(const std::vector<std::string>& files, const RunHooks& hooks = {});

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
    // Another start of the panel named a setup: it is opened as File > Open opens it (the one
    // open already only comes forward).
    void openFromAnotherStart(const std::string& path);
    OVApplicationDelegate& delegate() { return *m_delegate; }

private:
    std::unique_ptr<OVApplicationDelegate> m_delegate;
};
