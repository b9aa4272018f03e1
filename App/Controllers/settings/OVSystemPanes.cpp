/*
 * Implements two independent panes that follow the same cycle: setDevice stores a weak reference,
 * clears the old bindings and binds again if there is a device. The volume pane does not bind to
 * the device it is given but to the system device found behind it, while the lock pane binds its
 * one box directly. Their action handlers only claim the known actions, because the bindings have
 * already carried the edit.
 */
#include "App/Controllers/settings/OVSystemPanes.h"

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"

using namespace zarn::kit;

// ---- keyboard volume control ---------------------------------------------------------------------

OVSystemKeyboardVolumeControlViewController::~OVSystemKeyboardVolumeControlViewController() {
    OVSystemKeyboardVolumeControlViewController::clearBindings();
}

void OVSystemKeyboardVolumeControlViewController::setDevice(const std::shared_ptr<Object>& device) {
    m_device = device;
    // Clearing comes first because setBindings may return early or skip a control, which would
    // otherwise stay bound to the previous device.
    clearBindings();
    if (device) setBindings();
}

void OVSystemKeyboardVolumeControlViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    const Value s = device->valueForKey("systemDevice");
    // Without a system device there is nothing to bind, and the controls keep the visibility they
    // had.
    if (!s.isObject()) return;
    const std::shared_ptr<Object> system = s.asObject();
    const Value devices = system->valueForKey("monitorDevices");
    // One monitor device leaves nothing to choose, so the pop-up and its label are hidden; two or
    // more show them.
    const bool choice = devices.isArray() && devices.asArray().size() > 1;
    if (peripheralPopup) peripheralPopup->setHidden(!choice);
    if (peripheralLabel) peripheralLabel->setHidden(!choice);
    if (choice && peripheralPopup) {
        peripheralPopup->bind("content", system, "monitorDevices");
        peripheralPopup->bind("contentValues", system, "monitorDevices.name");
        peripheralPopup->bind("selectedObject", system, "monitorDevice");
    }
    if (audioOutputPopup) {
        audioOutputPopup->bind("content", system, "monitorOutputs");
        audioOutputPopup->bind("contentValues", system, "monitorOutputs.name");
        audioOutputPopup->bind("selectedObject", system, "monitorOutput");
    }
}

void OVSystemKeyboardVolumeControlViewController::clearBindings() {
    // Both pop-ups are unbound whatever was bound before, since the device pop-up is bound only
    // when there was a choice.
    for (const auto& p : {peripheralPopup, audioOutputPopup}) {
        if (!p) continue;
        p->unbind("selectedObject");
        p->unbind("contentValues");
        p->unbind("content");
    }
}

bool OVSystemKeyboardVolumeControlViewController::performAction(std::string_view action, Object* sender) {
    // The bindings carry the choices.
    if (action == "selectAudioOutput:" || action == "selectPeripheral:") return true;
    return OVViewController::performAction(action, sender);
}

// ---- home-screen lock ------------------------------------------------------------------------------

OVDeviceLockHomeViewController::~OVDeviceLockHomeViewController() { OVDeviceLockHomeViewController::clearBindings(); }

void OVDeviceLockHomeViewController::setDevice(const std::shared_ptr<Object>& device) {
    m_device = device;
    clearBindings();
    if (device) setBindings();
}

void OVDeviceLockHomeViewController::setBindings() {
    auto device = m_device.lock();
    if (!device || !lockHomeScreenButton) return;
    const bool has = !device->valueForKey("LockHomeScreen").isNilOrNull();
    // Set in both directions, so the box is usable again once a device with the key follows one
    // without it.
    lockHomeScreenButton->setEnabled(has);
    if (has) lockHomeScreenButton->bind("value", device, "LockHomeScreen");
}

void OVDeviceLockHomeViewController::clearBindings() {
    if (lockHomeScreenButton) lockHomeScreenButton->unbind("value");
}

bool OVDeviceLockHomeViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectLockHomeScreen:") return true;  // the binding writes the box's state
    return OVViewController::performAction(action, sender);
}
