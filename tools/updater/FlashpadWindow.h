// The updater's window on the kit: the unit selector, the current and new versions of the firmware
// and the FPGA, the progress bar with its percentage, the status line and the two buttons. It
// shows what the flow writes into UpdaterWindow and hands the user's actions back to the flow.
#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "tools/updater/FirmwareUpdateGUIAppDelegate.h"

namespace flashpad {

// A determinate bar (value 0 to 100), or a moving stripe while indeterminate and animating.
class ProgressBar : public zarn::kit::View {
public:
    explicit ProgressBar(zarn::kit::Rect frame) : View(frame) {}
    void setValue(double percent);
    double value() const { return m_value; }
    void setIndeterminate(bool on);
    void drawRect(const zarn::kit::Rect& dirtyRect) override;

private:
    double m_value = 0;
    bool m_indeterminate = true;
};

class FlashpadWindow : public zarn::kit::WindowDelegate {
public:
    // What the window's controls do; the flow's actions by default (see attach()).
    struct Actions {
        std::function<void(int)> deviceSelected;
        std::function<void()> button1, button2;
        // The close box: the flow decides (it refuses while an image is being written).
        std::function<void()> quit;
    };

    explicit FlashpadWindow(UpdaterWindow& model);
    ~FlashpadWindow() override;
    FlashpadWindow(const FlashpadWindow&) = delete;
    FlashpadWindow& operator=(const FlashpadWindow&) = delete;

    // Sends the controls' actions to the flow.
    void attach(FirmwareUpdateGUIAppDelegate& flow);
    void setActions(Actions actions) { m_actions = std::move(actions); }

    // Shows what the model holds now.
    void refresh();

    zarn::kit::Window& window() const { return *m_window; }
    const std::shared_ptr<zarn::kit::Window>& windowPtr() const { return m_window; }
    zarn::kit::PopUpButton& selector() const { return *m_selector; }
    zarn::kit::Button& button1() const { return *m_button1; }
    zarn::kit::Button& button2() const { return *m_button2; }
    zarn::kit::TextField& status() const { return *m_status; }
    zarn::kit::TextField& percentage() const { return *m_percentage; }
    ProgressBar& progress() const { return *m_progress; }
    zarn::kit::TextField& currentFirmware() const { return *m_currentFirmware; }
    zarn::kit::TextField& currentFPGA() const { return *m_currentFPGA; }
    zarn::kit::TextField& newFirmware() const { return *m_newFirmware; }
    zarn::kit::TextField& newFPGA() const { return *m_newFPGA; }

    // WindowDelegate
    bool windowShouldClose(zarn::kit::Window& window) override;

    static constexpr double kWidth = 460, kHeight = 250;

private:
    class Target;

    UpdaterWindow& m_model;
    Actions m_actions;
    std::shared_ptr<Target> m_target;
    std::shared_ptr<zarn::kit::Window> m_window;
    std::shared_ptr<zarn::kit::PopUpButton> m_selector;
    std::shared_ptr<zarn::kit::TextField> m_currentFirmware, m_currentFPGA, m_newFirmware, m_newFPGA;
    std::shared_ptr<ProgressBar> m_progress;
    std::shared_ptr<zarn::kit::TextField> m_percentage, m_status;
    std::shared_ptr<zarn::kit::Button> m_button1, m_button2;
    std::function<void()> m_previousChanged;
    bool m_centeredOnce = false;
};

}  // namespace flashpad
