/*
 * Connects the device settings controls to a device object by key, partly through two-way bindings
 * and partly through explicit reads and writes. Setting a device first undoes the old bindings,
 * then stores the device weakly and binds again. While binding, most controls are enabled or shown
 * according to whether the device has a value for their key. Choices that need a confirmation or
 * share one bit mask are not bound: an action writes them, and an observation brings later device
 * changes back to the screen. The actions of bound controls are only claimed in performAction,
 * because the binding has already carried the value.
 */
#include "App/Controllers/settings/OVMarquelPanes.h"

#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appshell/Alert.h"

using namespace zarn::kit;

// ---- the panes' common part ----------------------------------------------------------------------------

OVDevicePaneBase::~OVDevicePaneBase() { m_observations.clear(); }

// The old bindings go before the new device is stored, so no control is ever bound to two devices.
// A null device leaves the pane unbound.
void OVDevicePaneBase::setDevice(const std::shared_ptr<Object>& device) {
    clearBindings();
    m_device = device;
    if (device) setBindings();
}

// Presence means a value that is neither nil nor null, so a setting whose value is 0 still counts
// as present. A device that has gone away has no keys at all.
bool OVDevicePaneBase::deviceHas(const char* key) const {
    auto device = m_device.lock();
    return device && !device->valueForKey(key).isNilOrNull();
}

// ---- the first Marquel's settings -------------------------------------------------------------------------

OVDeviceMarquelSettingsViewController::~OVDeviceMarquelSettingsViewController() {
    // A base destructor can no longer reach a subclass's override, so each subclass undoes its own
    // bindings here, while its outlets still exist.
    OVDeviceMarquelSettingsViewController::clearBindings();
}

void OVDeviceMarquelSettingsViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    const std::pair<std::shared_ptr<PopUpButton>, const char*> byTag[] = {
        {opticalInFormat, "opticalInFormat"}, {opticalOutFormat, "opticalOutFormat"}, {cdMode, "CDMode"},
        {wordClockOutMode, "WCDivide"},       {SRCSelect, "SRCAssign"},            {overHoldMode, "oversHoldMode"},
        {meterDisplayMode, "metersFollowSelection"}};
    // These go by tag, not by position, so the tags given to the items are the values exchanged
    // with the device. A key the device lacks leaves its pop-up disabled and unbound.
    for (const auto& [popup, key] : byTag) {
        if (!popup) continue;
        const bool has = deviceHas(key);
        popup->setEnabled(has);
        if (has) popup->bind("selectedTag", device, key);
    }
    if (SRCRate) {
        // SRCAssign does two jobs: it is the converter's choice and the switch for this pop-up.
        // With the nib's tags, Off is 0 and disables the rate, while 1 to 3 enable it.
        if (deviceHas("SRCOutRate")) {
            SRCRate->bind("selectedTag", device, "SRCOutRate");
            // The rate can be chosen only while a converter is assigned.
            SRCRate->bind("enabled", device, "SRCAssign");
        } else {
            SRCRate->setEnabled(false);
        }
    }
    // The allocation is shown, not bound: a choice is written only once confirmed.
    if (ioAllocation) ioAllocation->setEnabled(deviceHas("IOAllocation"));
    showIOAllocation();
    // The callback holds the pane weakly, since a strong capture would let the observation keep
    // its own pane alive. shared_from_this also requires the pane to be owned by a shared_ptr
    // already, so this cannot run from a constructor.
    std::weak_ptr<Object> weak = shared_from_this();
    m_observations.push_back(device->observe("IOAllocation", {}, [weak](const Change&) {
        if (auto self = std::dynamic_pointer_cast<OVDeviceMarquelSettingsViewController>(weak.lock()))
            self->showIOAllocation();
    }));
}

// Also runs before the very first binding, through setDevice, so it has to cope with outlets that
// are still null. ioAllocation is absent from the list because it is never bound; dropping the
// observation is enough for it.
void OVDeviceMarquelSettingsViewController::clearBindings() {
    m_observations.clear();
    for (const auto& popup : {opticalInFormat, opticalOutFormat, SRCSelect, SRCRate, wordClockOutMode, cdMode,
                              meterDisplayMode, overHoldMode})
        if (popup) popup->unbind("selectedTag");
    if (SRCRate) SRCRate->unbind("enabled");
}

// Copies the device's allocation into the pop-up and never writes to the device. A value that is
// not a number leaves the selection as it was.
void OVDeviceMarquelSettingsViewController::showIOAllocation() {
    auto device = m_device.lock();
    if (!ioAllocation || !device) return;
    const Value v = device->valueForKey("IOAllocation");
    if (v.isNumber()) (void)ioAllocation->selectItemWithTag(long(v.unsignedIntValue()));
}

void OVDeviceMarquelSettingsViewController::setIOAllocation(PopUpButton& sender) {
    auto device = m_device.lock();
    if (!device) return;
    // Taken before the alert runs: if the device's allocation changes meanwhile, showIOAllocation
    // may move the selection, and the user's choice would be lost.
    const long tag = sender.selectedTag();
    Alert alert = Alert::alertWithMessageText(kIOAllocationMessage, "OK", "Cancel", "", kIOAllocationInformation);
    // A tag that is negative or does not fit in 32 bits is treated like Cancel, so only a value
    // that survives the conversion to unsigned is written.
    if (alert.runModal() == AlertDefaultReturn && tag >= 0 && tag <= long(UINT32_MAX)) {
        device->setValue("IOAllocation", Value(unsigned(tag)));
        return;
    }
    // Cancelled (or the alert went away): back to the allocation the device has.
    showIOAllocation();
}

bool OVDeviceMarquelSettingsViewController::performAction(std::string_view action, Object* sender) {
    if (action == "setIOAllocation:") {
        // The action counts as handled even when the sender is not a pop-up; it is then simply
        // ignored instead of going on to the base class.
        if (auto* popup = dynamic_cast<PopUpButton*>(sender)) setIOAllocation(*popup);
        return true;
    }
    if (action == "selectMode:") return true;   // the bindings write the choice
    return OVDevicePaneBase::performAction(action, sender);
}

// ---- the second Marquel's word-clock termination --------------------------------------------------------

OVMarquel2WordClockTerminationViewController::~OVMarquel2WordClockTerminationViewController() {
    // Unbound before the box goes, so the device no longer pushes into it.
    OVMarquel2WordClockTerminationViewController::clearBindings();
}

// The binding carries the value both ways, so this pane needs neither an observation nor a write
// of its own.
void OVMarquel2WordClockTerminationViewController::setBindings() {
    auto device = m_device.lock();
    if (!device || !wordClockTerminationButton) return;
    const bool has = deviceHas("wordClockTermination");
    wordClockTerminationButton->setEnabled(has);
    if (has) wordClockTerminationButton->bind("value", device, "wordClockTermination");
}

void OVMarquel2WordClockTerminationViewController::clearBindings() {
    if (wordClockTerminationButton) wordClockTerminationButton->unbind("value");
}

bool OVMarquel2WordClockTerminationViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectWordClockTermination:") return true;   // the binding writes the box's state
    return OVDevicePaneBase::performAction(action, sender);
}

// ---- the second Marquel's talkback --------------------------------------------------------------------------

OVMarquel2TalkbackSettingViewController::~OVMarquel2TalkbackSettingViewController() {
    OVMarquel2TalkbackSettingViewController::clearBindings();
}

void OVMarquel2TalkbackSettingViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    // Filled once and kept for later devices, so another setDevice does not add the buttons twice.
    // Outlets that are null are left out, which lets the loops below use the entries unchecked.
    if (talkbackOutputSelectionButtons.empty())
        for (const auto& b : {talkbackOutput_Headphone1Button, talkbackOutput_Headphone2Button, talkbackOutput_Line9_10Button})
            if (b) talkbackOutputSelectionButtons.push_back(b);
    if (talkbackSourceSelect) {
        const bool has = deviceHas("talkbackMicSource");
        talkbackSourceSelect->setEnabled(has);
        if (has) talkbackSourceSelect->bind("selectedIndex", device, "talkbackMicSource");
    }
    // The output buttons share one mask under a single key, so they cannot be bound one by one.
    // They are set by hand here and again whenever the observation reports a change.
    const bool outputs = deviceHas("talkbackMicOutput");
    for (const auto& b : talkbackOutputSelectionButtons) b->setEnabled(outputs);
    updateTalkbackOutputSelection();
    std::weak_ptr<Object> weak = shared_from_this();
    m_observations.push_back(device->observe("talkbackMicOutput", {}, [weak](const Change&) {
        if (auto self = std::dynamic_pointer_cast<OVMarquel2TalkbackSettingViewController>(weak.lock()))
            self->updateTalkbackOutputSelection();
    }));
}

void OVMarquel2TalkbackSettingViewController::clearBindings() {
    m_observations.clear();
    if (talkbackSourceSelect) talkbackSourceSelect->unbind("selectedIndex");
}

// The binding works with the selected index while this writes the tag. The two agree only as long
// as each item's tag equals its position, as in the nib (0, 1, 2). A negative tag writes nothing.
void OVMarquel2TalkbackSettingViewController::talkbackSourceSelected(PopUpButton& sender) {
    auto device = m_device.lock();
    const long tag = sender.selectedTag();
    if (device && tag >= 0) device->setValue("talkbackMicSource", Value(tag));
}

void OVMarquel2TalkbackSettingViewController::talkbackOutputSelected() {
    auto device = m_device.lock();
    if (!device) return;
    uint32_t mask = 0;
    for (const auto& b : talkbackOutputSelectionButtons)
        if (b->state() == OnState) mask |= uint32_t(b->tag());
    device->setValue("talkbackMicOutput", Value(unsigned(mask)));
    // Reads the mask back, so the buttons show what the device holds and not merely what was asked
    // for.
    updateTalkbackOutputSelection();
}

void OVMarquel2TalkbackSettingViewController::updateTalkbackOutputSelection() {
    auto device = m_device.lock();
    if (!device) return;
    const uint32_t mask = device->valueForKey("talkbackMicOutput").unsignedIntValue();
    // Each tag is a bit of the mask: for a mask of 5, tags 1 and 4 turn on, and tag 2 turns off
    // because 5 & 2 is 0.
    for (const auto& b : talkbackOutputSelectionButtons)
        b->setState((uint32_t(b->tag()) & mask) != 0 ? OnState : OffState);
}

bool OVMarquel2TalkbackSettingViewController::performAction(std::string_view action, Object* sender) {
    if (action == "talkbackSourceSelected:") {
        if (auto* popup = dynamic_cast<PopUpButton*>(sender)) talkbackSourceSelected(*popup);
        return true;
    }
    if (action == "talkbackOutputSelected:") {
        talkbackOutputSelected();
        return true;
    }
    return OVDevicePaneBase::performAction(action, sender);
}

// ---- the second Marquel's optical format per port ---------------------------------------------------------

OVMarquel2OpticalFormatViewController::~OVMarquel2OpticalFormatViewController() {
    OVMarquel2OpticalFormatViewController::clearBindings();
}

void OVMarquel2OpticalFormatViewController::setBindings() {
    auto device = m_device.lock();
    if (!device) return;
    const std::pair<std::shared_ptr<PopUpButton>, const char*> ports[] = {{port1OpticalFormatPopup, "opticalFormatPort1"},
                                                                          {port2OpticalFormatPopup, "opticalFormatPort2"}};
    // Here the position in the list is the device's value, so reordering the items in the nib
    // would change what gets written.
    for (const auto& [popup, key] : ports) {
        if (!popup) continue;
        const bool has = deviceHas(key);
        popup->setEnabled(has);
        if (has) popup->bind("selectedIndex", device, key);
    }
    // The allocation is a plain choice here: no warning.
    const bool allocation = deviceHas("IOAllocation");
    // Unlike the port pop-ups, which are only disabled, the allocation disappears with its caption
    // and separator when the device has none.
    if (ioAllocationPopup) ioAllocationPopup->setHidden(!allocation);
    if (ioAllocationLabel) ioAllocationLabel->setHidden(!allocation);
    if (ioAllocationLabelBox) ioAllocationLabelBox->setHidden(!allocation);
    if (allocation && ioAllocationPopup) ioAllocationPopup->bind("selectedIndex", device, "IOAllocation");
}

void OVMarquel2OpticalFormatViewController::clearBindings() {
    for (const auto& popup : {port1OpticalFormatPopup, port2OpticalFormatPopup, ioAllocationPopup})
        if (popup) popup->unbind("selectedIndex");
}

bool OVMarquel2OpticalFormatViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectPort1OpticalFormat:" || action == "selectPort2OpticalFormat:" || action == "selectIOAllocation:")
        return true;
    return OVDevicePaneBase::performAction(action, sender);
}

// ---- the one-channel unit's channel format ----------------------------------------------------------------

OVUnaroChannelFormatSelectionViewController::~OVUnaroChannelFormatSelectionViewController() {
    OVUnaroChannelFormatSelectionViewController::clearBindings();
}

void OVUnaroChannelFormatSelectionViewController::setBindings() {
    auto device = m_device.lock();
    if (!device || !channelSelectionPopup) return;
    // The list and its names are bound before the index, so there are items to select when the
    // index arrives.
    channelSelectionPopup->bind("content", device, "UnaroChannelSelections");
    channelSelectionPopup->bind("contentValues", device, "UnaroChannelSelections.name");
    channelSelectionPopup->bind("selectedIndex", device, "UnaroChannelSelectionID");
}

void OVUnaroChannelFormatSelectionViewController::clearBindings() {
    if (!channelSelectionPopup) return;
    // Undone in the reverse order of setBindings: the selection is let go while the list is still
    // in place.
    channelSelectionPopup->unbind("selectedIndex");
    channelSelectionPopup->unbind("contentValues");
    channelSelectionPopup->unbind("content");
}

bool OVUnaroChannelFormatSelectionViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectChannelFormat:") return true;   // the binding writes the choice
    return OVDevicePaneBase::performAction(action, sender);
}
