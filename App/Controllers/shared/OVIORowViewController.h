// The rows of the Input and Output tabs: a device's header in the left column and, in the row, the
// analog sidebar with one analog strip a channel, what the tab adds after them (the Output tab's
// speaker section), the digital sidebar and one strip a digital pair. The meter poll reaches the
// strips by index; an Option-click on a strip's reference level goes to the row's other strips.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/shared/OVAnchorViewControllers.h"
#include "App/Controllers/shared/OVMeterRowViewController.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/controls/OVFlippedView.h"
#include "platform/appkit/controls/PopUpButton.h"

class OVAnalogIOController;

// What a strip tells its row when the user Option-clicks a setting (the row copies it to the
// device's other strips). Every call is optional.
class OVAnalogIOControllerDelegate {
public:
    virtual ~OVAnalogIOControllerDelegate() = default;
    virtual void onAnalogReferenceLevelOptionClicked(OVAnalogIOController&) {}
    virtual void onDigitalReferenceLevelOptionClicked(OVAnalogIOController&) {}
    virtual void onSoftLimitOptionClicked(OVAnalogIOController&) {}
};

// What the analog sidebar's buttons ask of the row.
class OVAnalogIOSidebarViewControllerDelegate {
public:
    virtual ~OVAnalogIOSidebarViewControllerDelegate() = default;
    virtual void onShowHideTrimsClicked() {}
    virtual void onResetTrimsClicked() {}
};

// `RowParts` names what a tab's rows are made of: the classes AnalogStrip, DigitalStrip,
// AnalogSidebar and DigitalSidebar, the device's channel lists kAnalogChannels and
// kDigitalChannels, and kDigitalSidebarCardKey, the key whose presence on one of the device's first
// two cards shows the digital sidebar.
template <class RowParts>
class OVIORowViewController : public OVMeterRowViewController,
                              public OVAnalogIOControllerDelegate,
                              public OVAnalogIOSidebarViewControllerDelegate {
public:
    using AnalogStrip = typename RowParts::AnalogStrip;
    using DigitalStrip = typename RowParts::DigitalStrip;
    using AnalogSidebar = typename RowParts::AnalogSidebar;
    using DigitalSidebar = typename RowParts::DigitalSidebar;

    ~OVIORowViewController() override { OVIORowViewController::reset(); }

    // Builds the row once: header, sidebars and strips of the device.
    void setDevice(const std::shared_ptr<OVAudioDeviceModel>& device);
    void reset() override;

    // OVMeterRowProtocol (indexes past the strips are ignored).
    void recallPeakLevelAtIndex(size_t index) override {
        if (auto* s = analogAt(index)) s->recallMeterPeak();
    }
    void setAnalogMeterValue(float level, size_t index) override {
        if (auto* s = analogAt(index)) s->showMeterLevel(level);
    }
    void setAnalogMeterOver(bool over, size_t index) override {
        if (auto* s = analogAt(index)) s->showMeterOver(over);
    }
    void setDigitalMeterValue(float left, float right, size_t pair) override {
        if (pair < m_digital.size()) m_digital[pair]->showMeterLevels(left, right);
    }
    void setDigitalMeterOver(bool left, bool right, size_t pair) override {
        if (pair < m_digital.size()) m_digital[pair]->showMeterOvers(left, right);
    }

    // Every other strip that has an item of the chosen title selects its own item of that title.
    void onAnalogReferenceLevelOptionClicked(OVAnalogIOController& sender) override {
        copyAnalogReferenceLevel(sender);
    }
    // Every other strip takes the sender's digital reference level.
    void onDigitalReferenceLevelOptionClicked(OVAnalogIOController& sender) override {
        copyDigitalReferenceLevel(sender);
    }

    std::shared_ptr<zarn::kit::View> anchorView() const override { return m_anchor ? m_anchor->view() : nullptr; }
    const std::shared_ptr<OVAnchorDeviceViewController>& anchorDevice() const { return m_anchor; }
    const std::shared_ptr<AnalogSidebar>& analogSidebar() const { return m_analogSidebar; }
    const std::vector<std::shared_ptr<AnalogStrip>>& analogStrips() const { return m_analog; }
    const std::shared_ptr<DigitalSidebar>& digitalSidebar() const { return m_digitalSidebar; }
    const std::vector<std::shared_ptr<DigitalStrip>>& digitalStrips() const { return m_digital; }

protected:
    // What a tab changes in the build. Whether the strip of analog channel `index` goes into the row
    // (a strip left out is made and fed all the same):
    virtual bool placesAnalogStrip(const OVAudioDeviceModel&, size_t) const { return true; }
    // A strip just made, placed and given its delegate:
    virtual void analogStripMade(AnalogStrip&) {}
    // The sections between the analog strips and the digital sidebar; `channelCount` counts the
    // device's analog and digital channels:
    virtual void addSectionsAfterAnalogStrips(OVTabRowView&, const std::shared_ptr<OVAudioDeviceModel>&, size_t) {}

    AnalogStrip* analogAt(size_t index) const { return index < m_analog.size() ? m_analog[index].get() : nullptr; }

private:
    // On the sender's own type: the strip base is complete only where a row is made.
    template <class Sender>
    void copyAnalogReferenceLevel(Sender& sender);
    template <class Sender>
    void copyDigitalReferenceLevel(Sender& sender);
    static bool firstCardsHave(OVAudioDeviceModel& device, const char* key);

    std::shared_ptr<OVAnchorDeviceViewController> m_anchor;
    std::shared_ptr<AnalogSidebar> m_analogSidebar;
    std::vector<std::shared_ptr<AnalogStrip>> m_analog;
    std::shared_ptr<DigitalSidebar> m_digitalSidebar;
    std::vector<std::shared_ptr<DigitalStrip>> m_digital;
};

template <class RowParts>
void OVIORowViewController<RowParts>::setDevice(const std::shared_ptr<OVAudioDeviceModel>& device) {
    setRowDevice(device);
    m_anchor = OVViewController::create<OVAnchorDeviceViewController>();
    m_anchor->setDevice(device);
    if (!device) return;
    auto rowView = std::dynamic_pointer_cast<OVTabRowView>(view());
    if (!rowView) return;
    const auto analog = device->channelsForKey(RowParts::kAnalogChannels);
    const auto digital = device->channelsForKey(RowParts::kDigitalChannels);
    takeSystemHoldModes(*device);
    if (!analog.empty()) {
        m_analogSidebar = OVViewController::create<AnalogSidebar>();
        rowView->addRowSubview(m_analogSidebar->view());
        m_analogSidebar->setDelegate(this);
        m_analog.reserve(32);
        for (size_t i = 0; i < analog.size(); ++i) {
            auto strip = OVViewController::create<AnalogStrip>();
            strip->setChannel(analog[i]);
            addMeteredStrip(strip);
            m_analog.push_back(strip);
            if (placesAnalogStrip(*device, i)) rowView->addRowSubview(strip->view());
            strip->setDelegate(this);
            analogStripMade(*strip);
        }
    }
    addSectionsAfterAnalogStrips(*rowView, device, analog.size() + digital.size());
    if (m_analogSidebar) m_analogSidebar->setDevice(device);
    if (firstCardsHave(*device, RowParts::kDigitalSidebarCardKey)) {
        m_digitalSidebar = OVViewController::create<DigitalSidebar>();
        rowView->addRowSubview(m_digitalSidebar->view());
        m_digitalSidebar->setDevice(device);
    }
    m_digital.reserve(digital.size() / 2 + 1);
    for (size_t c = 0; c < digital.size(); c += 2) {
        auto strip = OVViewController::create<DigitalStrip>();
        strip->setDevice(device, c);
        addMeteredStrip(strip);
        m_digital.push_back(strip);
        rowView->addRowSubview(strip->view());
    }
}

template <class RowParts>
void OVIORowViewController<RowParts>::reset() {
    if (m_anchor) m_anchor->reset();
    if (m_analogSidebar) {
        m_analogSidebar->setDelegate(nullptr);
        m_analogSidebar->reset();
    }
    for (const auto& s : m_analog) {
        s->setDelegate(nullptr);
        s->reset();
    }
    if (m_digitalSidebar) m_digitalSidebar->reset();
    for (const auto& s : m_digital) s->reset();
    OVViewController::reset();
}

template <class RowParts>
template <class Sender>
void OVIORowViewController<RowParts>::copyAnalogReferenceLevel(Sender& sender) {
    if (!sender.analogRefLevelPopup) return;
    const std::string title = sender.analogRefLevelPopup->titleOfSelectedItem();
    for (const auto& s : m_analog)
        if (s.get() != &sender && s->isThereAnalogReferenceLevel(title)) s->setAnalogReferenceLevel(title);
}

template <class RowParts>
template <class Sender>
void OVIORowViewController<RowParts>::copyDigitalReferenceLevel(Sender& sender) {
    auto c = sender.channel();
    if (!c) return;
    const zarn::kit::Value level = c->valueForKey("digitalRefLevel");
    for (const auto& s : m_analog)
        if (s.get() != &sender) s->setDigitalReferenceLevel(level);
}

template <class RowParts>
bool OVIORowViewController<RowParts>::firstCardsHave(OVAudioDeviceModel& device, const char* key) {
    const zarn::kit::Value owned = device.valueForKey("ownedObjects");
    if (!owned.isArray()) return false;
    size_t cards = 0;
    for (const auto& o : owned.asArray()) {
        auto card = o.isObject() ? std::dynamic_pointer_cast<OVAudioDeviceModel>(o.asObject()) : nullptr;
        if (!card) continue;
        if (!card->valueForKey(key).isNilOrNull()) return true;
        if (++cards == 2) break;
    }
    return false;
}
