// The uninstaller's confirmation window on the kit: the question in bold and the No and Yes
// buttons, Yes the default (Return presses it).
#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Window.h"
#include "tools/uninstaller/UnInstallerController.h"

namespace purgekit {

class PurgekitWindow : public UnInstallerWindow, public zarn::kit::WindowDelegate {
public:
    struct Actions {
        std::function<void()> yes, no;
    };

    PurgekitWindow();
    ~PurgekitWindow() override;
    PurgekitWindow(const PurgekitWindow&) = delete;
    PurgekitWindow& operator=(const PurgekitWindow&) = delete;

    // Sends the buttons (and the close box, as No) to the flow.
    void attach(UnInstallerController& controller);
    void setActions(Actions actions) { m_actions = std::move(actions); }

    // UnInstallerWindow
    void setMessage(const std::string& text, bool bold13) override;
    void highlightYesButton() override;
    void bringToFront() override;
    void closeConfirmationWindow() override;
    void setBusy(bool busy) override;
    void hideButtons() override;

    // WindowDelegate: the close box answers No.
    bool windowShouldClose(zarn::kit::Window& window) override;

    zarn::kit::Window& window() const { return *m_window; }
    const std::shared_ptr<zarn::kit::Window>& windowPtr() const { return m_window; }
    zarn::kit::TextField& message() const { return *m_message; }
    zarn::kit::Button& yesButton() const { return *m_yes; }
    zarn::kit::Button& noButton() const { return *m_no; }
    bool yesIsDefault() const { return m_yesDefault; }

    static constexpr double kWidth = 560, kHeight = 130;

private:
    class Target;
    class ConfirmationWindow;

    Actions m_actions;
    std::shared_ptr<Target> m_target;
    std::shared_ptr<zarn::kit::Window> m_window;
    std::shared_ptr<zarn::kit::TextField> m_message;
    std::shared_ptr<zarn::kit::Button> m_yes, m_no;
    bool m_yesDefault = false;
};

}  // namespace purgekit
