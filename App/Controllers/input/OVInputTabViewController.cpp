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

std::shared_ptr<View> anchorViewOf(const std::shared_ptr<OVViewController>& row) {
    if (auto r = std::dynamic_pointer_cast<OVInputTabRowViewController>(row))
        return r->anchorDevice() ? r->anchorDevice()->view() : nullptr;
    if (auto b = std::dynamic_pointer_cast<OVDeviceBlankRowViewController>(row))
        return b->anchorDevice() ? b->anchorDevice()->view() : nullptr;
    return nullptr;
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

OVInputTabRowViewController::~OVInputTabRowViewController() { OVInputTabRowViewController::reset(); }

void OVInputTabRowViewController::setDevice(const std::shared_ptr<OVAudioDeviceModel>& device) {
    m_device = device;
    m_anchor = OVViewController::create<OVAnchorDeviceViewController>();
    m_anchor->showResetButton(false);
    m_anchor->setDevice(device);
    if (!device) return;
    auto rowView = std::dynamic_pointer_cast<OVTabRowView>(view());
    if (!rowView) return;
    const auto analog = device->channelsForKey("analogInChannels");
    const auto digital = device->channelsForKey("digitalInChannels");
    if (auto system = device->systemDevice()) {
        const Value peak = system->valueForKey("peakHoldMode"), over = system->valueForKey("oversHoldMode");
        m_peakHold = peak.isNilOrNull() ? 0 : peak.intValue();
        m_overHold = over.isNilOrNull() ? 1 : over.intValue();
    }
    if (!analog.empty()) {
        m_analogSidebar = OVViewController::create<OVAnalogInputSidebarViewController>();
        rowView->addRowSubview(m_analogSidebar->view());
        m_analogSidebar->setDelegate(this);
        m_analog.reserve(32);
        const bool marquel2 = device->modelUID() == "OrvaneThunderboltDevice:Marquel2";
        for (size_t i = 0; i < analog.size(); ++i) {
            auto strip = OVViewController::create<OVAnalogInputController>();
            strip->setChannel(analog[i]);
            strip->setMeterPeakHold(m_peakHold);
            strip->setMeterOverHold(m_overHold);
            m_analog.push_back(strip);
            if (!(i == 9 && marquel2)) rowView->addRowSubview(strip->view());
            strip->setDelegate(this);
            // The layout of the channel's input type; no copy to the other strips at build.
            strip->selectAnalogIOReferenceLevel(false);
        }
        m_analogSidebar->setDevice(device);
    }
    std::vector<std::shared_ptr<OVAudioDeviceModel>> cards;
    const Value owned = device->valueForKey("ownedObjects");
    if (owned.isArray())
        for (const auto& o : owned.asArray())
            if (auto card = o.isObject() ? std::dynamic_pointer_cast<OVAudioDeviceModel>(o.asObject()) : nullptr)
                cards.push_back(card);
    auto hasReplace = [&](size_t i) { return i < cards.size() && !cards[i]->valueForKey("SPDIFReplaceID").isNilOrNull(); };
    if (hasReplace(0) || hasReplace(1)) {
        m_digitalSidebar = OVViewController::create<OVDigitalInputSidebarViewController>();
        rowView->addRowSubview(m_digitalSidebar->view());
        m_digitalSidebar->setDevice(device);
    }
    m_digital.reserve(digital.size() / 2 + 1);
    for (size_t c = 0; c < digital.size(); c += 2) {
        auto strip = OVViewController::create<OVDigitalInputController>();
        strip->setDevice(device, c);
        strip->setMeterPeakHold(m_peakHold);
        strip->setMeterOverHold(m_overHold);
        m_digital.push_back(strip);
        rowView->addRowSubview(strip->view());
    }
}

void OVInputTabRowViewController::reset() {
    for (const auto& s : m_analog)
        if (s) s->reset();
    for (const auto& s : m_digital)
        if (s) s->reset();
    if (m_digitalSidebar) m_digitalSidebar->reset();
    if (m_analogSidebar) m_analogSidebar->setDelegate(nullptr);
    if (m_anchor) m_anchor->reset();
    OVViewController::reset();
}

std::shared_ptr<Object> OVInputTabRowViewController::getDevice() const { return m_device.lock(); }

OVAnalogInputController* OVInputTabRowViewController::analogAt(size_t index) const {
    return index < m_analog.size() ? m_analog[index].get() : nullptr;
}

OVAudioMeterView* OVInputTabRowViewController::visibleMeter(size_t index) const {
    auto* s = analogAt(index);
    if (!s) return nullptr;
    return s->micPreMode ? static_cast<OVAudioMeterView*>(s->smallLevelMeter.get()) : s->levelMeter.get();
}

void OVInputTabRowViewController::updateMeters() {
    for (const auto& s : m_analog) s->updateMeter();
    for (const auto& s : m_digital) s->updateMeter();
}

void OVInputTabRowViewController::recallPeakLevelAtIndex(size_t index) {
    if (auto* m = visibleMeter(index)) m->setIgnoreFallback(true);
}

void OVInputTabRowViewController::setAnalogMeterValue(float level, size_t index) {
    auto* s = analogAt(index);
    if (!s) return;
    if (s->micPreMode) {
        if (s->smallLevelMeter) s->smallLevelMeter->setSoundLevelInDBFS(level);
        return;
    }
    if (s->levelMeter) s->levelMeter->setSoundLevelInDBFS(level);
    if (s->levelMeterValue) s->levelMeterValue->setDoubleValue(level);
}

void OVInputTabRowViewController::setAnalogMeterOver(bool over, size_t index) {
    auto* s = analogAt(index);
    if (!s) return;
    if (s->levelMeter) s->levelMeter->setOver(over);
    if (auto* m = visibleMeter(index); m && m != s->levelMeter.get()) m->setOver(over);
}

void OVInputTabRowViewController::setDigitalMeterValue(float left, float right, size_t pair) {
    if (pair >= m_digital.size()) return;
    auto& s = *m_digital[pair];
    if (s.leftLevelMeter) s.leftLevelMeter->setSoundLevelInDBFS(left);
    if (s.rightLevelMeter && s.channelRight()) s.rightLevelMeter->setSoundLevelInDBFS(right);
}

void OVInputTabRowViewController::setDigitalMeterOver(bool left, bool right, size_t pair) {
    if (pair >= m_digital.size()) return;
    auto& s = *m_digital[pair];
    if (s.leftLevelMeter) s.leftLevelMeter->setOver(left);
    if (s.rightLevelMeter && s.channelRight()) s.rightLevelMeter->setOver(right);
}

void OVInputTabRowViewController::setMeterPeakHold(int mode) {
    m_peakHold = mode;
    for (const auto& s : m_analog) s->setMeterPeakHold(mode);
    for (const auto& s : m_digital) s->setMeterPeakHold(mode);
}

void OVInputTabRowViewController::setMeterOverHold(int mode) {
    m_overHold = mode;
    for (const auto& s : m_analog) s->setMeterOverHold(mode);
    for (const auto& s : m_digital) s->setMeterOverHold(mode);
}

void OVInputTabRowViewController::clearMeterPeaks() {
    for (const auto& s : m_analog)
        if (s->levelMeter) s->levelMeter->clearPeak();
    for (const auto& s : m_digital) {
        if (s->leftLevelMeter) s->leftLevelMeter->clearPeak();
        if (s->rightLevelMeter) s->rightLevelMeter->clearPeak();
    }
}

void OVInputTabRowViewController::onShowHideTrimsClicked() {
    for (const auto& s : m_analog) s->selectShowTrimControl();
}

void OVInputTabRowViewController::onResetTrimsClicked() {
    for (const auto& s : m_analog) s->selectResetTrimControl();
}

void OVInputTabRowViewController::onAnalogReferenceLevelOptionClicked(OVAnalogIOController& sender) {
    if (!sender.analogRefLevelPopup) return;
    const std::string title = sender.analogRefLevelPopup->titleOfSelectedItem();
    for (const auto& s : m_analog)
        if (s.get() != &sender && s->isThereAnalogReferenceLevel(title)) s->setAnalogReferenceLevel(title);
}

void OVInputTabRowViewController::onDigitalReferenceLevelOptionClicked(OVAnalogIOController& sender) {
    auto c = sender.channel();
    if (!c) return;
    const Value level = c->valueForKey("digitalRefLevel");
    for (const auto& s : m_analog)
        if (s.get() != &sender) s->setDigitalReferenceLevel(level);
}

void OVInputTabRowViewController::onSoftLimitOptionClicked(OVAnalogIOController& sender) {
    auto c = sender.channel();
    if (!c) return;
    const Value option = c->valueForKey("softLimitOption");
    if (option.isNilOrNull() || !option.isDict()) return;
    const int key = option.asDict().get("audioObjectID").intValue();
    for (const auto& s : m_analog) {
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
    for (const auto& pane : {leftAnchorScrollView, mainScrollView}) {
        if (!pane) continue;
        pane->synchronizeVertically(true);
        pane->synchronizeHorizontally(false);
    }
    observeHoldNotices();
}

void OVInputTabViewController::setTabContext(DeviceArray devices) {
    // The same selection again rebuilds its rows rather than stacking a second set.
    if (devices && devices == selectedDevices()) reset();
    OVRowTabViewController::setTabContext(devices);
    rows().clear();
    if (devices && !devices->empty()) {
        if (const auto systems = OVUtilities::getSystemDevices(*devices)) {
            for (const auto& system : *systems)
                if (const auto members = OVUtilities::getDevicesForSystem(system, *devices))
                    for (const auto& d : *members) createRowForDevice(d);
        }
        restoreScrollPosition();
    }
    if (auto v = view()) v->setNeedsDisplay(true);
}

void OVInputTabViewController::createRowForDevice(const std::shared_ptr<Object>& device) {
    if (!leftAnchorScrollView || !mainScrollView) return;
    std::shared_ptr<OVViewController> row;
    if (OVUtilities::tabIsSupportedByDevice(kInputTabID, device)) {
        auto input = OVViewController::create<OVInputTabRowViewController>();
        input->setDevice(std::dynamic_pointer_cast<OVAudioDeviceModel>(device));
        row = input;
    } else {
        auto blank = OVViewController::create<OVDeviceBlankRowViewController>();
        blank->setDevice(device);
        row = blank;
    }
    rows().push_back(row);
    placeRow(row, anchorViewOf(row));
}

void OVInputTabViewController::removeRow(const std::shared_ptr<OVViewController>& row) {
    OVRowTabViewController::removeRow(row);
    if (auto anchor = anchorViewOf(row)) anchor->removeFromSuperview();
    if (row && row->view()) row->view()->removeFromSuperview();
}

void OVInputTabViewController::updateMeters() {
    for (const auto& r : rows())
        if (auto* row = dynamic_cast<OVInputTabRowViewController*>(r.get())) row->updateMeters();
}

