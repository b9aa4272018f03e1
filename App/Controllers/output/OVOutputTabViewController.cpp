#include "App/Controllers/output/OVOutputTabViewController.h"

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVFlippedView.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;

namespace {

std::shared_ptr<View> anchorViewOf(const std::shared_ptr<OVViewController>& row) {
    if (auto r = std::dynamic_pointer_cast<OVOutputTabRowViewController>(row))
        return r->anchorDevice() ? r->anchorDevice()->view() : nullptr;
    if (auto b = std::dynamic_pointer_cast<OVDeviceBlankRowViewController>(row))
        return b->anchorDevice() ? b->anchorDevice()->view() : nullptr;
    return nullptr;
}

}  // namespace

bool OVDigitalOutputSidebarViewController::performAction(std::string_view action, Object* sender) {
    if (action == "selectSPDIF12Mirrors:" || action == "selectSPDIF34Mirrors:") return true;
    return OVViewController::performAction(action, sender);
}

// ---- the row --------------------------------------------------------------------------------------

OVOutputTabRowViewController::~OVOutputTabRowViewController() { OVOutputTabRowViewController::reset(); }

void OVOutputTabRowViewController::setDevice(const std::shared_ptr<OVAudioDeviceModel>& device) {
    m_device = device;
    m_anchor = OVViewController::create<OVAnchorDeviceViewController>();
    m_anchor->setDevice(device);
    if (!device) return;
    auto rowView = std::dynamic_pointer_cast<OVTabRowView>(view());
    if (!rowView) return;
    const auto analog = device->channelsForKey("analogOutChannels");
    const auto digital = device->channelsForKey("digitalOutChannels");
    if (auto system = device->systemDevice()) {
        const Value peak = system->valueForKey("peakHoldMode"), over = system->valueForKey("oversHoldMode");
        m_peakHold = peak.isNilOrNull() ? 0 : peak.intValue();
        m_overHold = over.isNilOrNull() ? 1 : over.intValue();
    }
    if (!analog.empty()) {
        m_analogSidebar = OVViewController::create<OVAnalogOutputSidebarViewController>();
        rowView->addRowSubview(m_analogSidebar->view());
        m_analogSidebar->setDelegate(this);
        m_analog.reserve(32);
        for (const auto& channel : analog) {
            auto strip = OVViewController::create<OVAnalogOutputController>();
            strip->setChannel(channel);
            strip->setMeterPeakHold(m_peakHold);
            strip->setMeterOverHold(m_overHold);
            m_analog.push_back(strip);
            rowView->addRowSubview(strip->view());
            strip->setDelegate(this);
        }
    }
    auto present = [&](const char* key) { return !device->valueForKey(key).isNilOrNull(); };
    if ((present("mainOutLevel") || present("headPhone1Level") || present("headPhone2Level")) &&
        analog.size() + digital.size() > 0) {
        m_speaker = OVViewController::create<OVSpeakerOutputViewController>();
        m_speaker->setDevice(device);
        rowView->addRowSubview(m_speaker->view());
    }
    if (m_analogSidebar) m_analogSidebar->setDevice(device);
    std::vector<std::shared_ptr<OVAudioDeviceModel>> cards;
    const Value owned = device->valueForKey("ownedObjects");
    if (owned.isArray())
        for (const auto& o : owned.asArray())
            if (auto card = o.isObject() ? std::dynamic_pointer_cast<OVAudioDeviceModel>(o.asObject()) : nullptr)
                cards.push_back(card);
    auto mirrors = [&](size_t i) { return i < cards.size() && !cards[i]->valueForKey("SPDIFMirrorID").isNilOrNull(); };
    if (mirrors(0) || mirrors(1)) {
        m_digitalSidebar = OVViewController::create<OVDigitalOutputSidebarViewController>();
        rowView->addRowSubview(m_digitalSidebar->view());
        m_digitalSidebar->setDevice(device);
    }
    m_digital.reserve(digital.size() / 2 + 1);
    for (size_t c = 0; c < digital.size(); c += 2) {
        auto strip = OVViewController::create<OVDigitalOutputController>();
        strip->setDevice(device, c);
        strip->setMeterPeakHold(m_peakHold);
        strip->setMeterOverHold(m_overHold);
        m_digital.push_back(strip);
        rowView->addRowSubview(strip->view());
    }
}

void OVOutputTabRowViewController::reset() {
    if (m_anchor) m_anchor->reset();
    if (m_analogSidebar) {
        m_analogSidebar->setDelegate(nullptr);
        m_analogSidebar->reset();
    }
    for (const auto& s : m_analog)
        if (s) {
            s->setDelegate(nullptr);
            s->reset();
        }
    if (m_speaker) m_speaker->reset();
    if (m_digitalSidebar) m_digitalSidebar->reset();
    for (const auto& s : m_digital)
        if (s) s->reset();
    OVViewController::reset();
}

std::shared_ptr<Object> OVOutputTabRowViewController::getDevice() const { return m_device.lock(); }

OVAnalogOutputController* OVOutputTabRowViewController::analogAt(size_t index) const {
    return index < m_analog.size() ? m_analog[index].get() : nullptr;
}

void OVOutputTabRowViewController::updateMeters() {
    for (const auto& s : m_analog) s->updateMeter();
    for (const auto& s : m_digital) s->updateMeter();
}

void OVOutputTabRowViewController::recallPeakLevelAtIndex(size_t index) {
    if (auto* s = analogAt(index); s && s->levelMeter) s->levelMeter->setIgnoreFallback(true);
}

void OVOutputTabRowViewController::setAnalogMeterValue(float level, size_t index) {
    auto* s = analogAt(index);
    if (!s) return;
    if (s->levelMeter) s->levelMeter->setSoundLevelInDBFS(level);
    if (s->levelMeterValue) s->levelMeterValue->setDoubleValue(level);
}

void OVOutputTabRowViewController::setAnalogMeterOver(bool over, size_t index) {
    if (auto* s = analogAt(index); s && s->levelMeter) s->levelMeter->setOver(over);
}

void OVOutputTabRowViewController::setDigitalMeterValue(float left, float right, size_t pair) {
    if (pair >= m_digital.size()) return;
    auto& s = *m_digital[pair];
    if (s.leftLevelMeter) s.leftLevelMeter->setSoundLevelInDBFS(left);
    if (s.rightLevelMeter && s.channelRight()) s.rightLevelMeter->setSoundLevelInDBFS(right);
}

void OVOutputTabRowViewController::setDigitalMeterOver(bool left, bool right, size_t pair) {
    if (pair >= m_digital.size()) return;
    auto& s = *m_digital[pair];
    if (s.leftLevelMeter) s.leftLevelMeter->setOver(left);
    if (s.rightLevelMeter && s.channelRight()) s.rightLevelMeter->setOver(right);
}

void OVOutputTabRowViewController::setMeterPeakHold(int mode) {
    m_peakHold = mode;
    for (const auto& s : m_analog) s->setMeterPeakHold(mode);
    for (const auto& s : m_digital) s->setMeterPeakHold(mode);
}

void OVOutputTabRowViewController::setMeterOverHold(int mode) {
    m_overHold = mode;
    for (const auto& s : m_analog) s->setMeterOverHold(mode);
    for (const auto& s : m_digital) s->setMeterOverHold(mode);
}

void OVOutputTabRowViewController::clearMeterPeaks() {
    for (const auto& s : m_analog)
        if (s->levelMeter) s->levelMeter->clearPeak();
    for (const auto& s : m_digital) {
        if (s->leftLevelMeter) s->leftLevelMeter->clearPeak();
        if (s->rightLevelMeter) s->rightLevelMeter->clearPeak();
    }
}

void OVOutputTabRowViewController::onShowHideTrimsClicked() {
    for (const auto& s : m_analog) {
        s->selectShowTrimControl();
        // A "Thru" output keeps its trims away when they are shown again.
        s->layoutForReferenceLevel();
        s->updateUnityGainMode();
    }
}

void OVOutputTabRowViewController::onResetTrimsClicked() {
    for (const auto& s : m_analog) {
        s->selectResetTrimControl();
        s->updateUnityGainMode();
    }
}

void OVOutputTabRowViewController::onAnalogReferenceLevelOptionClicked(OVAnalogIOController& sender) {
    if (!sender.analogRefLevelPopup) return;
    const std::string title = sender.analogRefLevelPopup->titleOfSelectedItem();
    for (const auto& s : m_analog)
        if (s.get() != &sender && s->isThereAnalogReferenceLevel(title)) s->setAnalogReferenceLevel(title);
}

void OVOutputTabRowViewController::onDigitalReferenceLevelOptionClicked(OVAnalogIOController& sender) {
    auto c = sender.channel();
    if (!c) return;
    const Value level = c->valueForKey("digitalRefLevel");
    for (const auto& s : m_analog)
        if (s.get() != &sender) s->setDigitalReferenceLevel(level);
}

// ---- the tab --------------------------------------------------------------------------------------

void OVOutputTabViewController::awakeFromNib() {
    for (const auto& pane : {leftAnchorScrollView, mainScrollView}) {
        if (!pane) continue;
        pane->synchronizeVertically(true);
        pane->synchronizeHorizontally(false);
    }
    observeHoldNotices();
}

void OVOutputTabViewController::setTabContext(DeviceArray devices) {
    // The base resets only for another array; the same one (or none again) must not stack a second
    // set of rows either.
    if (devices == selectedDevices()) reset();
    OVRowTabViewController::setTabContext(devices);
    rows().clear();
    if (!devices || devices->empty()) {
        for (int i = 0; i < 4; ++i) createRowForDevice(nullptr);
        return;
    }
    if (const auto systems = OVUtilities::getSystemDevices(*devices)) {
        for (const auto& system : *systems)
            if (const auto members = OVUtilities::getDevicesForSystem(system, *devices))
                for (const auto& d : *members) createRowForDevice(d);
    }
    if (auto v = view()) v->setNeedsDisplay(true);
    restoreScrollPosition();
}

void OVOutputTabViewController::createRowForDevice(const std::shared_ptr<Object>& device) {
    if (!leftAnchorScrollView || !mainScrollView) return;
    std::shared_ptr<OVViewController> row;
    if (OVUtilities::tabIsSupportedByDevice(kTabID, device)) {
        auto output = OVViewController::create<OVOutputTabRowViewController>();
        output->setDevice(std::dynamic_pointer_cast<OVAudioDeviceModel>(device));
        row = output;
    } else {
        auto blank = OVViewController::create<OVDeviceBlankRowViewController>();
        blank->setDevice(device);
        row = blank;
    }
    rows().push_back(row);
    placeRow(row, anchorViewOf(row));
}

void OVOutputTabViewController::removeRow(const std::shared_ptr<OVViewController>& row) {
    OVRowTabViewController::removeRow(row);
    if (auto anchor = anchorViewOf(row)) anchor->removeFromSuperview();
    if (row && row->view()) row->view()->removeFromSuperview();
}

void OVOutputTabViewController::updateMeters() {
    for (const auto& r : rows())
        if (auto* row = dynamic_cast<OVOutputTabRowViewController*>(r.get())) row->updateMeters();
}
