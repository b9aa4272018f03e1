// What flashpad's main interface file holds: the window, the flow as the application's delegate
// and a menu bar whose Quit is refused while an image is being written.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appshell/Application.h"
#include "tools/updater/FirmwareUpdateGUIAppDelegate.h"
#include "tools/updater/FlashpadWindow.h"

namespace flashpad {

class FlashpadAppDelegate : public zarn::kit::ApplicationDelegate, public zarn::kit::ActionValidation {
public:
    // `env.exit` is replaced: the flow's end terminates the application with its status.
    FlashpadAppDelegate(zarn::kit::Application& app, std::vector<std::string> arguments,
                        FirmwareUpdateGUIAppDelegate::Environment env);
    ~FlashpadAppDelegate() override;

    void applicationDidFinishLaunching(zarn::kit::Application& app) override;

    // "terminate:" (the Quit item): enabled unless an image is being written.
    bool respondsToAction(std::string_view action) const override;
    bool validateMenuItem(const zarn::kit::MenuItem& item) override;
    bool performAction(std::string_view action, Object* sender) override;

    FirmwareUpdateGUIAppDelegate& flow() const { return *m_flow; }
    FlashpadWindow& ui() const { return *m_ui; }
    UpdaterWindow& model() { return m_model; }
    // The status the flow ended with (none while it runs).
    std::optional<int> exitStatus() const { return m_exitStatus; }

private:
    zarn::kit::Application& m_app;
    UpdaterWindow m_model;
    std::unique_ptr<FlashpadWindow> m_ui;
    std::unique_ptr<FirmwareUpdateGUIAppDelegate> m_flow;
    std::optional<int> m_exitStatus;
};

// Builds the application (delegate, window, menu bar); returns the delegate.
std::shared_ptr<FlashpadAppDelegate> BuildApplication(zarn::kit::Application& app, std::vector<std::string> arguments,
                                                      FirmwareUpdateGUIAppDelegate::Environment env = {});

}  // namespace flashpad
