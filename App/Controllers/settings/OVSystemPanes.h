// Two small panes: the System Setup tab's keyboard volume control (which monitor device and which
// of its outputs the computer's volume keys act on) and the Device Settings tab's home-screen lock
// box of the two- and four-channel units.
#pragma once

#include <memory>

#include "App/Controllers/shared/OVViewController.h"

namespace zarn::kit {
class Button;
class PopUpButton;
class TextField;
}  // namespace zarn::kit

class OVSystemKeyboardVolumeControlViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVSystemKeyboardVolumeControlView";

    ~OVSystemKeyboardVolumeControlViewController() override;
    // Keeps the device (not retained), clears the bindings, binds when it is not null.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }
    // On the device's system device: the device pop-up (with its label) only when it offers more
    // than one monitor device; the output pop-up always.
    void setBindings() override;
    void clearBindings() override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlets.
    std::shared_ptr<zarn::kit::PopUpButton> peripheralPopup, audioOutputPopup;
    std::shared_ptr<zarn::kit::TextField> peripheralLabel;

private:
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
};

class OVDeviceLockHomeViewController : public OVViewController {
public:
    // The nib's name is not the class's.
    static constexpr const char* kNibName = "OVDeviceHomeLockView";

    ~OVDeviceLockHomeViewController() override;
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }
    // The box follows "LockHomeScreen" (disabled when the device has none).
    void setBindings() override;
    void clearBindings() override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlet.
    std::shared_ptr<zarn::kit::Button> lockHomeScreenButton;

private:
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
};
