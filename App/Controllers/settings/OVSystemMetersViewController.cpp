/*
 * Connects two hold-mode pop-ups to a device model and announces each choice to the rest of the
 * program. The two paths run side by side: a binding keeps the selected index equal to the mode
 * stored in the device, and the pop-up's action posts a notification picked by that same index.
 * setDevice must run first, since both paths take the device from the weak reference it stores.
 */
#include "App/Controllers/settings/OVSystemMetersViewController.h"

#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"

using namespace zarn::kit;

namespace {

void postForIndex(const char* const (&names)[3], long index, const std::shared_ptr<Object>& device) {
    // A pop-up without a selection reports -1, and the name tables hold three entries, so other
    // indexes post nothing.
    if (index < 0 || index > 2) return;
    NotificationCenter::defaultCenter().post(names[index], Value(device));
}

}  // namespace

OVSystemMetersViewController::~OVSystemMetersViewController() { OVSystemMetersViewController::clearBindings(); }

void OVSystemMetersViewController::setDevice(const std::shared_ptr<Object>& device) {
    m_selectedDevice = device;
    clearBindings();
    if (device) setBindings();
}

void OVSystemMetersViewController::setBindings() {
    auto device = m_selectedDevice.lock();
    if (!device) return;
    // A device may keep only one of the two modes: the other pop-up would show no value, so it goes
    // away with its label.
    const auto bindMode = [&](const std::shared_ptr<PopUpButton>& popup, const std::shared_ptr<TextField>& label,
                              const char* key) {
        const bool has = !device->valueForKey(key).isNilOrNull();
        for (const auto& c : {std::static_pointer_cast<Control>(popup), std::static_pointer_cast<Control>(label)}) {
            if (!c) continue;
            // Set in both directions, so a control hidden for one device comes back for the next
            // one that has the mode.
            c->setHidden(!has);
            c->setEnabled(has);
        }
        // The mode number is itself the item index: mode 1 selects the second item, so the menu
        // order must match the device's modes.
        if (has && popup) popup->bind("selectedIndex", device, key);
    };
    bindMode(meterPeakHoldPopup, meterPeakHoldLabel, "peakHoldMode");
    bindMode(meterOverHoldPopup, meterOverHoldLabel, "oversHoldMode");
}

void OVSystemMetersViewController::clearBindings() {
    if (meterPeakHoldPopup) meterPeakHoldPopup->unbind("selectedIndex");
    if (meterOverHoldPopup) meterOverHoldPopup->unbind("selectedIndex");
}

void OVSystemMetersViewController::selectMeterPeakHold(PopUpButton& sender) {
    // Index 1, for example, posts "ovMeterPeakHold2Seconds" with the device as its object.
    postForIndex(kOVMeterPeakHoldNotifications, sender.indexOfSelectedItem(), m_selectedDevice.lock());
}

void OVSystemMetersViewController::selectMeterOverHold(PopUpButton& sender) {
    postForIndex(kOVMeterOverHoldNotifications, sender.indexOfSelectedItem(), m_selectedDevice.lock());
}

bool OVSystemMetersViewController::performAction(std::string_view action, Object* sender) {
    auto* popup = dynamic_cast<PopUpButton*>(sender);
    // Any sender other than a pop-up is refused before the action name is looked at.
    if (!popup) return false;
    if (action == "selectMeterPeakHold:") {
        selectMeterPeakHold(*popup);
        return true;
    }
    if (action == "selectMeterOverHold:") {
        selectMeterOverHold(*popup);
        return true;
    }
    return false;
}
