// The "meters" section of the System Setup tab: two pop-ups that choose, per device, how long
// meters hold their peak and their over indication. The binding stores the mode in the device
// model; the pop-up's action announces it so the views apply it at once.
#pragma once

#include <memory>

#include "App/Controllers/shared/OVViewController.h"

namespace zarn::kit {
class PopUpButton;
class TextField;
}

// The six meter-hold notices (object: the device model), by mode 0, 1, 2.
inline constexpr const char* kOVMeterPeakHoldNotifications[3] = {"ovMeterPeakHoldOff", "ovMeterPeakHold2Seconds",
                                                                 "ovMeterPeakHoldInfinite"};
inline constexpr const char* kOVMeterOverHoldNotifications[3] = {"ovMeterOverHoldOff", "ovMeterOverHold2Seconds",
                                                                 "ovMeterOverHoldInfinite"};

class OVSystemMetersViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVSystemMetersView";

    // Keeps the device (not retained), unbinds, and binds again when it is not null.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_selectedDevice.lock(); }

    // "selectedIndex" of the pop-ups to the device's `peakHoldMode` and `oversHoldMode`; a mode the
    // device lacks hides its pop-up and label.
    void setBindings() override;
    void clearBindings() override;

    // The pop-ups' actions: post the notice of the selected index with the device.
    void selectMeterPeakHold(zarn::kit::PopUpButton& sender);
    void selectMeterOverHold(zarn::kit::PopUpButton& sender);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    ~OVSystemMetersViewController() override;

    // Outlets.
    std::shared_ptr<zarn::kit::PopUpButton> meterPeakHoldPopup;
    std::shared_ptr<zarn::kit::PopUpButton> meterOverHoldPopup;
    std::shared_ptr<zarn::kit::TextField> meterPeakHoldLabel;
    std::shared_ptr<zarn::kit::TextField> meterOverHoldLabel;

private:
    zarn::kit::WeakRef<zarn::kit::Object> m_selectedDevice;
};
