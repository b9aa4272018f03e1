/*
 * Builds the Input tab's rows for the selected devices and passes commands given on one row to
 * that row's analog strips. setTabContext drops the old rows, has new ones made by system and then
 * restores the scroll position; createRowForDevice makes the row of one device. The row's handlers
 * loop over analogInputs and leave the work on the channel to each strip.
 */
#include "App/Controllers/input/OVInputTabViewController.h"

#include <algorithm>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVFlippedView.h"

using namespace zarn::kit;

namespace {

constexpr int32_t kInputTabID = 0;

}  // namespace

// ---- the digital sidebar ----------------------------------------------------------------------------

bool OVDigitalInputSidebarViewController::performAction(std::string_view action, Object* sender) {
    // Reported as handled with nothing done, so these two actions do not reach the base.
    if (action == "selectSPDIF12Replaces:" || action == "selectSPDIF34Replaces:") return true;
    return OVViewController::performAction(action, sender);
}

// ---- the row --------------------------------------------------------------------------------------

void OVInputTabRowViewController::onShowHideTrimsClicked() {
    // No common state is passed: each strip is asked to toggle by itself.
    for (const auto& s : analogInputs()) s->selectShowTrimControl();
}

void OVInputTabRowViewController::onResetTrimsClicked() {
    for (const auto& s : analogInputs()) s->selectResetTrimControl();
}

// Say the sender's option has ID 7. A strip offering 5 and 7 is set to 7, one offering only 5 is
// set to 0, and one without an options list is left alone. If the sender has no channel or no
// option, no strip changes.
void OVInputTabRowViewController::onSoftLimitOptionClicked(OVAnalogIOController& sender) {
    auto c = sender.channel();
    if (!c) return;
    const Value option = c->valueForKey("softLimitOption");
    if (option.isNilOrNull() || !option.isDict()) return;
    const int key = option.asDict().get("audioObjectID").intValue();
    for (const auto& s : analogInputs()) {
        if (s.get() == &sender) continue;
        auto other = s->channel();
        const Value options = other ? other->valueForKey("softLimitOptions") : Value();
        if (!options.isArray()) continue;
        bool found = false;
        // An ID of 0 needs no search, as the result would be 0 either way.
        if (key != 0)
            for (const auto& o : options.asArray())
                if (o.isDict() && o.asDict().get("audioObjectID").intValue() == key) found = true;
        s->setSoftLimit(Value(found ? key : 0));
    }
}

// ---- the tab --------------------------------------------------------------------------------------

void OVInputTabViewController::awakeFromNib() {
    coupleScrollPanes();
    observeHoldNotices();
}

void OVInputTabViewController::setTabContext(DeviceArray devices) {
    // The same selection again rebuilds its rows rather than stacking a second set.
    if (devices && devices == selectedDevices()) reset();
    OVRowTabViewController::setTabContext(devices);
    rows().clear();
    // A null or empty selection ends with no rows, but the view is still redrawn. The scroll
    // position is restored only once the rows exist.
    if (devices && !devices->empty()) {
        createRowsBySystem(*devices);
        restoreScrollPosition();
    }
    if (auto v = view()) v->setNeedsDisplay(true);
}

void OVInputTabViewController::createRowForDevice(const std::shared_ptr<Object>& device) {
    createDeviceRow<OVInputTabRowViewController>(kInputTabID, device);
}
