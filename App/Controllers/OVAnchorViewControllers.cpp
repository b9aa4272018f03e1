/*
 * Drives the row-header views: it fills the mixer chooser, swaps it with the sub-label and turns
 * clicks into notifications that carry the anchored model. Controls reach it as action strings
 * through performAction; the device controller takes its identify action first and hands the rest
 * to the base class. The model is held weakly, so the device controller locks it into a local
 * before using it. Call setDevice before showSubSelector, because the chooser's binding needs a
 * device and is dropped at each setDevice.
 */
#include "App/Controllers/OVAnchorViewControllers.h"

#include "App/controls/OVIdentifyButton.h"
#include <cstring>

#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"

using namespace zarn::kit;

// The cast away from const is there to reach view(); the result is null when the view is not an
// anchor segment.
std::shared_ptr<OVAnchorSegmentView> OVAnchorViewController::anchorView() const {
    return std::dynamic_pointer_cast<OVAnchorSegmentView>(const_cast<OVAnchorViewController*>(this)->view());
}

void OVAnchorViewController::showResetButton(bool show) {
    if (!resetButton) return;
    resetButton->setHidden(!show);
    resetButton->setEnabled(show);
}

void OVAnchorViewController::showSubLabel(bool show) {
    if (subLabel) subLabel->setHidden(!show);
}

bool OVAnchorViewController::isResetButtonShown() const { return resetButton && !resetButton->isHidden(); }

bool OVAnchorViewController::isSubLabelShown() const { return subLabel && !subLabel->isHidden(); }

void OVAnchorViewController::setMixerSubSelector(const Value& block) {
    if (!subSelector || !block.isBytes()) return;
    subSelector->removeAllItems();
    const auto& b = block.asBytes();
    // Whole 4-byte groups count and a shorter tail is ignored: 10 bytes give two items, fewer than
    // 4 give an empty chooser.
    const size_t n = b.size() / 4;
    for (size_t i = 0; i < n; ++i) {
        uint32_t index = 0;
        std::memcpy(&index, b.data() + 4 * i, 4);
        // Indexes 0 and 2 give "Mixer 1" and "Mixer 3". Widening to 64 bits before adding 1 keeps
        // the largest 32-bit index from wrapping to 0.
        subSelector->addItemWithTitle(n == 1 && titlesSingleMixerPlainly() ? std::string("Mixer")
                                                                           : "Mixer " + std::to_string(uint64_t(index) + 1));
        subSelector->itemAtIndex(long(i))->setTag(long(index));
    }
}

void OVAnchorViewController::showSubSelector(bool show) {
    // Hiding the chooser later does not bring the sub-label back; that takes showSubLabel(true).
    if (show && subLabel) subLabel->setHidden(true);
    if (!subSelector) return;
    subSelector->setEnabled(show);
    subSelector->setHidden(!show);
}

bool OVAnchorViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectMixer:") {
        auto* popup = dynamic_cast<PopUpButton*>(sender);
        // True means the action was recognised, even though nothing is posted without a selected
        // item.
        if (!popup || !popup->selectedItem()) return true;
        Dict info;
        info.set("CurrentMixerIndex", Value(popup->selectedItem()->tag()));
        NotificationCenter::defaultCenter().post(kOVAnchorSegmentViewMixerSelected, Value(anchoredModel()), info);
        return true;
    }
    if (action != "onResetButtonClicked:") return false;
    NotificationCenter::defaultCenter().post(kOVAnchorSegmentViewResetButtonClicked, Value(anchoredModel()));
    return true;
}

void OVAnchorDeviceViewController::setDevice(const std::shared_ptr<Object>& device) {
    // The old bindings go first, so that the controls do not stay tied to the previous device when
    // the new one is null.
    clearBindings();
    m_device = device;
    if (device) setBindings();
}

void OVAnchorDeviceViewController::setBindings() {
    auto d = device();
    if (!d) return;
    if (identificationButton) {
        const bool hasIdentify = !d->valueForKey("identify").isNilOrNull();
        identificationButton->setEnabled(hasIdentify);
        if (hasIdentify) identificationButton->bind("buttonState", d, "identify");
        identificationButton->bind("devicePrefix", d, "prefix");
    }
    if (deviceLabel) deviceLabel->bind("value", d, "name");
}

void OVAnchorDeviceViewController::showSubSelector(bool show) {
    OVAnchorViewController::showSubSelector(show);
    auto d = device();
    // This works because setMixerSubSelector tags each item with its mixer index. clearBindings
    // removes the binding and setBindings does not renew it, so after setDevice this method has to
    // be called again.
    if (show && subSelector && d) subSelector->bind("selectedTag", d, "mixerID");
}

void OVAnchorDeviceViewController::clearBindings() {
    if (subSelector) subSelector->unbind("selectedTag");
    if (identificationButton) {
        identificationButton->unbind("buttonState");
        identificationButton->unbind("devicePrefix");
    }
    if (deviceLabel) deviceLabel->unbind("value");
}

void OVAnchorDeviceViewController::selectIdentification() {
    auto d = device();
    if (!d || d->valueForKey("identify").isNilOrNull()) return;
    // The model is changed before the notification goes out, so observers already read the new
    // state.
    d->setValue("identify", Value(!d->valueForKey("identify").boolValue()));
    NotificationCenter::defaultCenter().post("ovIdentifyClicked", Value(d));
}

bool OVAnchorDeviceViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectIdentification:") {
        selectIdentification();
        return true;
    }
    return OVAnchorViewController::performAction(action, sender);
}

void OVAnchorSystemViewController::setSystemDevice(const std::shared_ptr<Object>& device) { m_device = device; }
