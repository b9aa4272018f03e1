#include "App/Controllers/OVAnchorViewControllers.h"

#include "App/controls/OVIdentifyButton.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/TextField.h"

using namespace zarn::kit;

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

bool OVAnchorViewController::performAction(std::string_view action, Object* sender) {
    (void)sender;
    if (action != "onResetButtonClicked:") return false;
    NotificationCenter::defaultCenter().post(kOVAnchorSegmentViewResetButtonClicked, Value(anchoredModel()));
    return true;
}

void OVAnchorDeviceViewController::setDevice(const std::shared_ptr<Object>& device) {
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

void OVAnchorDeviceViewController::clearBindings() {
    if (identificationButton) {
        identificationButton->unbind("buttonState");
        identificationButton->unbind("devicePrefix");
    }
    if (deviceLabel) deviceLabel->unbind("value");
}

void OVAnchorDeviceViewController::selectIdentification() {
    auto d = device();
    if (!d || d->valueForKey("identify").isNilOrNull()) return;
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
