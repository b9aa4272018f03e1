#include "App/Controllers/settings/OVSystemMetersViewController.h"

#include "platform/appkit/controls/PopUpButton.h"

using namespace zarn::kit;

namespace {

void postForIndex(const char* const (&names)[3], long index, const std::shared_ptr<Object>& device) {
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
    if (meterPeakHoldPopup) meterPeakHoldPopup->bind("selectedIndex", device, "peakHoldMode");
    if (meterOverHoldPopup) meterOverHoldPopup->bind("selectedIndex", device, "oversHoldMode");
}

void OVSystemMetersViewController::clearBindings() {
    if (meterPeakHoldPopup) meterPeakHoldPopup->unbind("selectedIndex");
    if (meterOverHoldPopup) meterOverHoldPopup->unbind("selectedIndex");
}

void OVSystemMetersViewController::selectMeterPeakHold(PopUpButton& sender) {
    postForIndex(kOVMeterPeakHoldNotifications, sender.indexOfSelectedItem(), m_selectedDevice.lock());
}

void OVSystemMetersViewController::selectMeterOverHold(PopUpButton& sender) {
    postForIndex(kOVMeterOverHoldNotifications, sender.indexOfSelectedItem(), m_selectedDevice.lock());
}

bool OVSystemMetersViewController::performAction(std::string_view action, Object* sender) {
    auto* popup = dynamic_cast<PopUpButton*>(sender);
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
