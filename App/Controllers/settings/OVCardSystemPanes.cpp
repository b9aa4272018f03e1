/*
 * Keeps a pop-up in step with the device's "prefix" string. A choice writes the item's title to
 * the device, and an observed change selects the item by its title, so the menu titles must match
 * the prefix values. The observation lasts until clearBindings, which setDevice calls before
 * binding again.
 */
#include "App/Controllers/settings/OVCardSystemPanes.h"

#include "platform/appkit/controls/PopUpButton.h"

using namespace zarn::kit;

OVDevicePeripheralPrefixViewController::~OVDevicePeripheralPrefixViewController() { m_observations.clear(); }

void OVDevicePeripheralPrefixViewController::setDevice(const std::shared_ptr<Object>& device) {
    // Set before setBindings, which takes the device from this member.
    m_device = device;
    clearBindings();
    if (device) setBindings();
}

void OVDevicePeripheralPrefixViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    const Value prefix = device->valueForKey("prefix");
    if (peripheralPrefixPopup) peripheralPrefixPopup->setEnabled(!prefix.isNilOrNull());
    showPrefix(prefix);
    // A prefix set elsewhere (the unit, another client) moves the pop-up.
    std::weak_ptr<Object> weak = shared_from_this();
    // Held weakly, because the pane owns the observation and a strong capture would keep it alive.
    m_observations.push_back(device->observe("prefix", {}, [weak](const Change& c) {
        if (auto self = std::dynamic_pointer_cast<OVDevicePeripheralPrefixViewController>(weak.lock()))
            self->showPrefix(c.newValue);
    }));
}

void OVDevicePeripheralPrefixViewController::clearBindings() { m_observations.clear(); }

void OVDevicePeripheralPrefixViewController::showPrefix(const Value& prefix) {
    // A value that is no string leaves the selection as it was.
    if (!peripheralPrefixPopup || !prefix.isString()) return;
    (void)peripheralPrefixPopup->selectItemWithTitle(prefix.asString());
}

void OVDevicePeripheralPrefixViewController::selectPeripheral(PopUpButton& sender) {
    const std::string title = sender.titleOfSelectedItem();
    // An empty title is not written, so the device keeps its prefix.
    if (title.empty()) return;
    if (auto device = m_device.lock()) device->setValue("prefix", Value(title));
}

bool OVDevicePeripheralPrefixViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectPeripheral:") {
        if (auto* popup = dynamic_cast<PopUpButton*>(sender)) selectPeripheral(*popup);
        return true;
    }
    return OVViewController::performAction(action, sender);
}
