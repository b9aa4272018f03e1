// The offer of the maker's units as the computer's default sound input and output, made when
// neither default is on one of them; and the agent's item in the desktop's status area.
#pragma once

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Window.h"
#include "platform/appshell/StatusItem.h"

#include <memory>
#include <string>
#include <vector>

namespace traymate {

class OVAudioDeviceModel;

class DefaultInputOutputController {
public:
    static constexpr const char* kDoNotDisplayKey = "kDoNotDisplayDefaultInputOutputPanel";
    enum Tag { kAccept = 0, kDecline = 1 };

    DefaultInputOutputController();
    ~DefaultInputOutputController();
    DefaultInputOutputController(const DefaultInputOutputController&) = delete;
    DefaultInputOutputController& operator=(const DefaultInputOutputController&) = delete;

    // Offers the devices unless the user asked not to be asked again (or there is none).
    void displayDefaultInputOutputPanel(const std::vector<std::shared_ptr<OVAudioDeviceModel>>& devices);
    // The panel's buttons: the "do not ask again" box is stored; accept makes the chosen unit the
    // default output, then the default input; any button closes the panel.
    void buttonPressed(int tag);

    zarn::kit::Panel& defaultInputOutputPanel() { return *m_panel; }
    zarn::kit::TextField& defaultInputOutputMessage() { return *m_message; }
    zarn::kit::PopUpButton& defaultInputOutputDeviceSelector() { return *m_selector; }
    zarn::kit::Button& defaultInputOutputDoNotAskAgainButton() { return *m_doNotAskAgain; }
    const std::vector<std::shared_ptr<OVAudioDeviceModel>>& orvaneDeviceList() const { return m_orvaneDeviceList; }

    // Points between the panel and the screen's edges, and its width: in the corner of a screen
    // 1920 points wide it stays clear of the control panel's window (1000 points, centred).
    static constexpr double kScreenMargin = 20;
    static constexpr double kWidth = 420;

private:
    // Places the box and the buttons under the message (and the selector, when shown), sizes the
    // panel to them and puts it in the screen's top right corner.
    void layOut(bool withSelector);

    std::shared_ptr<zarn::kit::Panel> m_panel;
    std::shared_ptr<zarn::kit::TextField> m_message;
    std::shared_ptr<zarn::kit::PopUpButton> m_selector;
    std::shared_ptr<zarn::kit::Button> m_doNotAskAgain;
    std::shared_ptr<zarn::kit::Button> m_yes, m_no;
    std::shared_ptr<zarn::kit::Object> m_actions;
    std::vector<std::shared_ptr<OVAudioDeviceModel>> m_orvaneDeviceList;
};

// The status item: the tray's icon, with no menu entries of its own. Where the desktop has no
// status area it stays hidden, with one log line, and the agent works on.
class OrvaneSystemTrayIcon {
public:
    OrvaneSystemTrayIcon();
    zarn::kit::StatusItem& statusItem() { return m_statusItem; }
    int orvaneSystemTrayIconStatus() const { return m_status; }

private:
    zarn::kit::StatusItem m_statusItem;
    std::vector<std::string> m_menuItems;
    int m_status = 0;
};

}  // namespace traymate
