// Maps each hardware change the model reports to the overlay: the output levels of every unit,
// and the mic gain of each model through its own handler. Also shows the daemon's messages,
// launches the applications the daemon names and shows the card system's first-launch panel.
#pragma once

#include "agent/PopUpView.h"
#include "framework/OVAudio.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace zarn::kit {
class Object;
}

namespace traymate {

class PopUpController {
public:
    using ObjectRef = std::shared_ptr<zarn::kit::Object>;
    // Starts the application with this bundle identifier, or brings a running one forward; true
    // when it did. The default goes through the launcher.
    using Launch = std::function<bool(const std::string& bundleIdentifier)>;

    PopUpController();
    ~PopUpController();
    PopUpController(const PopUpController&) = delete;
    PopUpController& operator=(const PopUpController&) = delete;

    void updatePopUp(const ObjectRef& object, const std::string& key, UInt32 channel);
    bool sharedPopUpUpdate(const ObjectRef& object, const std::string& key, UInt32 channel);
    bool launchApplication(const std::string& bundleIdentifier);
    void enablePopUp(bool enabled);
    void popupMessageClose();
    void showSorvithFirstLaunchDialogIfNeeded();
    // The object's "group" is non-zero and another channel of its stream has the same group.
    bool isCurrentChannelGrouped(const ObjectRef& object, UInt32 channel);

    // ---- the model handlers (each acts on "micGain" only) ----
    void binorUSBSpecificCommand(const ObjectRef& object, const std::string& key, const zarn::kit::Value& channel);
    void binorFWSpecificCommand(const ObjectRef& object, const std::string& key, const zarn::kit::Value& channel);
    void UnaroSpecificCommand(const ObjectRef& object, const std::string& key, const zarn::kit::Value& channel);
    void MarquelSpecificCommand(const ObjectRef& object, const std::string& key, const zarn::kit::Value& channel);
    void Marquel2SpecificCommand(const ObjectRef& object, const std::string& key, const zarn::kit::Value& channel);
    void TetrelSpecificCommand(const ObjectRef& object, const std::string& key, const zarn::kit::Value& channel);
    void SorvithSpecificCommand(const ObjectRef& object, const std::string& key, const zarn::kit::Value& channel);

    PopUpView& popUpView() { return *m_popUpView; }
    zarn::kit::Panel& popupMessagePanel() { return *m_popupMessagePanel; }
    zarn::kit::TextField& popupMessage() { return *m_popupMessage; }
    zarn::kit::Panel& sorvithFirstLaunchPanel() { return *m_sorvithFirstLaunchPanel; }
    void setLaunch(Launch launch) { m_launch = std::move(launch); }

private:
    using Handler = void (PopUpController::*)(const ObjectRef&, const std::string&, const zarn::kit::Value&);
    // The gain overlay of the handlers that share one shape.
    struct GainStyle {
        bool lineHidesBars;        // refs 0 and 1: "lineIn" at position 4, no bars
        bool lineShowsNothing;     // refs 0 and 1: no overlay at all
        bool instrument;           // ref 4: "instrument" at position 3
        bool gainFromMinimum;      // (gain - min) / (max - min), else gain / (max - min)
        bool numberFromIndex;      // the channel model's "index", else the channel
    };
    void gainOverlay(const ObjectRef& object, const zarn::kit::Value& channel, const GainStyle& style);
    // The handler a name (or stream description) selects.
    Handler handlerFor(const std::string& name) const;
    void bringToFront(zarn::kit::Window& window);

    std::shared_ptr<zarn::kit::Window> m_popUpWindow;   // owns the view
    std::shared_ptr<PopUpView> m_popUpView;
    std::shared_ptr<zarn::kit::Panel> m_popupMessagePanel;
    std::shared_ptr<zarn::kit::TextField> m_popupMessage;
    std::shared_ptr<zarn::kit::Panel> m_sorvithFirstLaunchPanel;
    std::shared_ptr<zarn::kit::Object> m_actions;
    std::map<std::string, std::string> m_popUpItemToImageMapping;
    Launch m_launch;
    bool m_suppressNextMicGain = false;   // the Thunderbolt model's reference change
};

}  // namespace traymate
