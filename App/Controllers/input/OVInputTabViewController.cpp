#include "App/Controllers/input/OVInputTabViewController.h"

#include <algorithm>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVFlippedView.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appshell/Alert.h"
#include "platform/foundation/UserDefaults.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;

namespace {

constexpr int32_t kInputTabID = 0;

std::function<bool()>& resetConfirmer() {
    static std::function<bool()> confirmer;
    return confirmer;
}

}  // namespace

// ---- sidebars ---------------------------------------------------------------------------------------

void OVAnalogIOSidebarViewController::setResetConfirmer(std::function<bool()> confirmer) {
    resetConfirmer() = std::move(confirmer);
}

void OVAnalogIOSidebarViewController::setDevice(const std::shared_ptr<Object>& device) {
    bool trim = false, refLevel = false, digitalRefLevel = false, softLimit = false;
    if (auto d = std::dynamic_pointer_cast<OVAudioDeviceModel>(device)) {
        for (const auto& c : d->channelsForKey(channelListKey())) {
            if (!c) continue;
            trim = trim || !c->valueForKey("trim").isNilOrNull();
            refLevel = refLevel || !c->valueForKey("refLevel").isNilOrNull();
            digitalRefLevel = digitalRefLevel || !c->valueForKey("digitalRefLevel").isNilOrNull();
            softLimit = softLimit || !c->valueForKey("softLimit").isNilOrNull();
        }
        deviceUID = d->valueForKey("deviceUID").stringValue();
    }
    const std::string key = preferencePrefix() + deviceUID;
    if (!OVUtilities::getBooleanUserPreference(key, false, &UserDefaults::standard())) {
        OVUtilities::setBooleanUserPreference(key, false, &UserDefaults::standard());
        if (showHideTrimsButton) showHideTrimsButton->setTitle("Show\nTrims");
        if (m_delegate) m_delegate->onShowHideTrimsClicked();
    }
    for (const auto& v : std::vector<std::shared_ptr<View>>{showHideTrimsButton, resetTrimsButton, resetTrimLabel})
        if (v) v->setHidden(!trim);
    if (label1) label1->setHidden(!refLevel);
    if (label2) label2->setHidden(!digitalRefLevel);
    if (label3) label3->setHidden(!softLimit);
}

void OVAnalogIOSidebarViewController::selectShowHideTrims(Object* sender) {
    auto* button = dynamic_cast<Button*>(sender);
    if (!button) return;
    const bool show = button->title() == "Show\nTrims";
    button->setTitle(show ? "Hide\nTrims" : "Show\nTrims");
    OVUtilities::setBooleanUserPreference(preferencePrefix() + deviceUID, show, &UserDefaults::standard());
    if (m_delegate) m_delegate->onShowHideTrimsClicked();
}

void OVAnalogIOSidebarViewController::selectResetTrims() {
    bool reset = false;
    if (resetConfirmer()) {
        reset = resetConfirmer()();
    } else {
        Alert alert = Alert::alertWithMessageText(resetQuestion(), "Cancel", "Reset All Trims", "", resetExplanation());
        reset = alert.runModal() == AlertAlternateReturn;
    }
    if (reset && m_delegate) m_delegate->onResetTrimsClicked();
}

bool OVAnalogIOSidebarViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectShowHideTrims:") {
        selectShowHideTrims(sender);
    } else if (action == "selectResetTrims:") {
        selectResetTrims();
    } else {
        return OVViewController::performAction(action, sender);
    }
    return true;
}

void OVDigitalIOSidebarViewController::setDevice(const std::shared_ptr<Object>& device) {
    m_device = device;
    m_card1.reset();
    m_card2.reset();
    std::vector<std::shared_ptr<Object>> cards;
    if (auto d = std::dynamic_pointer_cast<OVAudioManagedObject>(device)) {
        const Value owned = d->valueForKey("ownedObjects");
        if (owned.isArray())
            for (const auto& o : owned.asArray())
                if (o.isObject() && std::dynamic_pointer_cast<OVAudioDeviceModel>(o.asObject())) cards.push_back(o.asObject());
    }
    if (!cards.empty()) m_card1 = cards[0];
    if (cards.size() > 1) m_card2 = cards[1];
    clearBindings();
    if (device) setBindings();
}

void OVDigitalIOSidebarViewController::setBindings() {
    const Keys k = keys();
    auto bindCard = [&k](const std::shared_ptr<Object>& card, const std::shared_ptr<PopUpButton>& popup,
                         const std::shared_ptr<TextField>& label) {
        const bool shown = card && !card->valueForKey(k.presence).isNilOrNull();
        if (popup) popup->setHidden(!shown);
        if (label) label->setHidden(!shown);
        if (!shown || !popup) return;
        popup->bind("content", card, k.content);
        popup->bind("contentValues", card, k.contentValues);
        popup->bind("selectedObject", card, k.selected);
    };
    bindCard(m_card1.lock(), popup12(), label12());
    bindCard(m_card2.lock(), popup34(), label34());
}

void OVDigitalIOSidebarViewController::clearBindings() {
    for (const auto& p : {popup12(), popup34()}) {
        if (!p) continue;
        p->unbind("selectedObject");
        p->unbind("contentValues");
        p->unbind("content");
    }
}

bool OVDigitalInputSidebarViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectSPDIF12Replaces:" || action == "selectSPDIF34Replaces:") return true;
    return OVViewController::performAction(action, sender);
}

// ---- the row --------------------------------------------------------------------------------------

void OVInputTabRowViewController::onShowHideTrimsClicked() {
    for (const auto& s : analogInputs()) s->selectShowTrimControl();
}

void OVInputTabRowViewController::onResetTrimsClicked() {
    for (const auto& s : analogInputs()) s->selectResetTrimControl();
}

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
    if (devices && !devices->empty()) {
        createRowsBySystem(*devices);
        restoreScrollPosition();
    }
    if (auto v = view()) v->setNeedsDisplay(true);
}

void OVInputTabViewController::createRowForDevice(const std::shared_ptr<Object>& device) {
    createDeviceRow<OVInputTabRowViewController>(kInputTabID, device);
}
