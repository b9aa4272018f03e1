// What purgekit's main interface file holds: the confirmation window, the flow and the
// application's delegate, and a menu bar whose Quit answers No.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/appshell/Application.h"
#include "tools/uninstaller/PurgekitWindow.h"
#include "tools/uninstaller/UnInstallerController.h"

namespace purgekit {

class PurgekitAppDelegate : public zarn::kit::ApplicationDelegate, public zarn::kit::ActionValidation {
public:
    // `seams.exit` and `seams.terminate` are replaced: both end the application (the first with
    // its status).
    PurgekitAppDelegate(zarn::kit::Application& app, UnInstallerSeams seams);
    ~PurgekitAppDelegate() override;

    void applicationDidFinishLaunching(zarn::kit::Application& app) override;
    void applicationWillTerminate(zarn::kit::Application& app) override;

    // "terminate:" (the Quit item) answers No; off while the removal runs.
    bool respondsToAction(std::string_view action) const override;
    bool validateMenuItem(const zarn::kit::MenuItem& item) override;
    bool performAction(std::string_view action, Object* sender) override;

    PurgekitWindow& ui() const { return *m_ui; }
    UnInstallerController& controller() const { return *m_controller; }
    std::optional<int> exitStatus() const { return m_exitStatus; }

private:
    void End(int status);

    zarn::kit::Application& m_app;
    std::unique_ptr<PurgekitWindow> m_ui;
    std::unique_ptr<UnInstallerController> m_controller;
    std::optional<int> m_exitStatus;
};

// Builds the application (delegate, window, menu bar) on the system's seams unless given others.
std::shared_ptr<PurgekitAppDelegate> BuildApplication(zarn::kit::Application& app,
                                                      std::optional<UnInstallerSeams> seams = std::nullopt);

}  // namespace purgekit
