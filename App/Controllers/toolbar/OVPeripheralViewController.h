// The right half of the main window's toolbar: a pop-up over the peripheral devices and, for the
// chosen one, the main output and up to two headphone outputs (level knob, icon, mute) and the
// talkback microphone switch when the device has one. It resizes its toolbar box to the outputs
// shown, asks the window for a new minimum size when their number changes, and points the
// control-surface controller (when one is plugged in) at the chosen device. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "App/Controllers/shared/OVViewController.h"
#include "App/controls/OVGradientButtonCell.h"
#include "App/controls/OVGradientButtons.h"
#include "App/controls/OVRotaryKnobControl.h"
#include "platform/appkit/controls/ArrayController.h"

namespace zarn::kit {
class Box;
class ImageView;
class PopUpButton;
class View;
}  // namespace zarn::kit

// What the peripheral view needs of the control-surface controller: the device the surface shows
// (nil: none). The surface bridge plugs its controller in with setSurfaceControllerFactory; without
// one (no bridge, or no surface library) the view runs without a surface.
class OVPeripheralSurfaceController {
public:
    virtual ~OVPeripheralSurfaceController() = default;
    virtual void setDevice(const std::shared_ptr<zarn::kit::Object>& device) = 0;
};

// Posted (object nil) when the number of outputs shown, or the talkback group, changes.
inline constexpr const char* kOVBrevantUpdateWindowMinimumSize = "ovBrevantUpdateWindowMinimumSize";

class OVPeripheralViewController : public OVViewController, public OVGradientButtonCellDelegate {
public:
    static constexpr const char* kNibName = "OVPeripheralView";
    // The width of each group of the toolbar: the pop-up's and each output's.
    static constexpr double kGroupWidth = 132;
    // What the device pop-up shows while no unit is there to choose.
    static constexpr const char* kNoUnitTitle = "No unit";

    using SurfaceFactory = std::function<std::shared_ptr<OVPeripheralSurfaceController>()>;
    // The controller each new peripheral view makes (null: none).
    static void setSurfaceControllerFactory(SurfaceFactory factory);

    OVPeripheralViewController();
    ~OVPeripheralViewController() override;
    void awakeFromNib() override;

    // The devices listed: those of `devices` with a main or headphone level, in order. The chosen
    // device's bindings go before it leaves the list; none left: nothing bound.
    void setDevices(const std::shared_ptr<const std::vector<std::shared_ptr<zarn::kit::Object>>>& devices);
    void setParentBox(const std::shared_ptr<zarn::kit::Box>& box) { m_parentBox = box; }
    std::shared_ptr<zarn::kit::Box> parentBox() const { return m_parentBox.lock(); }

    void setBindings() override;
    void clearBindings() override;
    void reset() override { clearBindings(); }
    void setKnobBindings();
    void clearKnobBindings();
    // The user chose another device.
    void selectDevice(zarn::kit::Object* sender);
    // Every mute of the device follows the Option-clicked one.
    void onButtonCellOptionClicked(OVGradientButtonCell& cell) override;
    // No device to control: the pop-up and the mutes disabled, the knobs at their maximum, disabled.
    void disableControls();
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    std::shared_ptr<zarn::kit::Object> selectedDevice() const;
    long outputCount() const { return m_outputCount; }
    bool isThereDeviceSpecificView() const { return m_isThereDeviceSpecificView; }
    const std::shared_ptr<zarn::kit::ArrayController>& devicesCtrler() const { return m_devices; }
    const std::shared_ptr<OVPeripheralSurfaceController>& surfaceController() const { return m_surface; }
    // Told the new output count just before the minimum-size notice goes out (the window).
    void setOutputCountHandler(std::function<void(long)> handler) { m_outputCountHandler = std::move(handler); }

    // Outlets.
    std::shared_ptr<zarn::kit::PopUpButton> devicePopup;
    std::shared_ptr<OVTalkbackToggleButton> talkbackMicButton;
    std::shared_ptr<OVMuteButton> mainOutputMuteButton, headphone1OutputMuteButton, headphone2OutputMuteButton;
    std::shared_ptr<OVRotaryKnobControl> mainOutputLevel, headphone1OutputLevel, headphone2OutputLevel;
    std::shared_ptr<zarn::kit::ImageView> mainOutIcon, headphone1OutIcon, headphone2OutIcon;
    std::shared_ptr<zarn::kit::View> deviceSpecificView, mainOutView, headphone1View, headphone2View;

private:
    void layOut(zarn::kit::Object& device);
    bool has(zarn::kit::Object& device, const char* key) const;

    std::weak_ptr<zarn::kit::Box> m_parentBox;
    bool m_wasThereDeviceSpecificView = false;
    bool m_isThereDeviceSpecificView = false;
    long m_outputCount = 0;
    long m_previousOutputCount = 3;
    std::shared_ptr<zarn::kit::ArrayController> m_devices;
    std::shared_ptr<OVPeripheralSurfaceController> m_surface;
    std::function<void(long)> m_outputCountHandler;
};
