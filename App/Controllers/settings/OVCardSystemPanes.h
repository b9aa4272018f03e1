// The small Device Settings panes of the card systems and their peripherals. Of them the
// four-channel unit shows the channel-name prefix pane: the one letter that begins every channel
// name of the device ("A Analog 1").
#pragma once

#include <memory>
#include <vector>

#include "App/Controllers/shared/OVViewController.h"

namespace zarn::kit {
class PopUpButton;
}

class OVDevicePeripheralPrefixViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVDevicePeripheralPrefixView";

    ~OVDevicePeripheralPrefixViewController() override;
    // Keeps the device (not retained), clears the bindings, binds when it is not null.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }
    // Selects the item titled with the device's prefix, and again whenever the prefix changes.
    void setBindings() override;
    void clearBindings() override;
    // The pop-up's action: its title becomes the device's prefix.
    void selectPeripheral(zarn::kit::PopUpButton& sender);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlet.
    std::shared_ptr<zarn::kit::PopUpButton> peripheralPrefixPopup;

private:
    void showPrefix(const zarn::kit::Value& prefix);

    zarn::kit::WeakRef<zarn::kit::Object> m_device;
    std::vector<zarn::kit::ObservationToken> m_observations;
};
