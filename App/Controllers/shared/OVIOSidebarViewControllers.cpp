/*
 * Fits the sidebars beside a row's strips to what the device's channels or cards offer. The analog
 * sidebar scans the channel list, hides the labels and trim buttons that no channel needs, and
 * passes clicks to its delegate, the row; the show/hide choice is stored in the user defaults per
 * device. The digital sidebar picks the first two cards and binds a chooser to each one that has
 * the presence key. The analog setDevice may call the delegate, so the row makes its strips before
 * it hands over the device.
 */
#include "App/Controllers/shared/OVIOSidebarViewControllers.h"

#include <vector>

#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVUtilities.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appshell/Alert.h"
#include "platform/foundation/UserDefaults.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;

namespace {

// One function object shared by all analog sidebars, made on first use. While it is empty,
// selectResetTrims asks with an alert; setting an empty one brings the alert back.
std::function<bool()>& resetConfirmer() {
    static std::function<bool()> confirmer;
    return confirmer;
}

}  // namespace

void OVAnalogIOSidebarViewController::setResetConfirmer(std::function<bool()> confirmer) {
    resetConfirmer() = std::move(confirmer);
}

// A control shows if at least one channel has a value for its key: with trim on channel 3 alone,
// the trim buttons still appear. A device of another type leaves all four flags false, which hides
// everything.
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
    // The notice to the row carries no state. A strip's setup leaves trimHidden false, so only a
    // device stored as false needs the call here.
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
    // The button's title is the state: "Show" means the trims are hidden now. The text must match
    // the one set in setDevice exactly, line break included.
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
        // "Reset All Trims" is the alternate button, so the default answer is Cancel.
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

// Owned objects that are not device models are skipped and do not count towards the two cards. The
// old bindings go even when the new device is null.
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
        // A missing card and a card without the presence key end alike: chooser and label hidden,
        // nothing bound.
        const bool shown = card && !card->valueForKey(k.presence).isNilOrNull();
        if (popup) popup->setHidden(!shown);
        if (label) label->setHidden(!shown);
        if (!shown || !popup) return;
        // The list is bound before the selection, which refers to it; clearBindings undoes them in
        // reverse order.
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
