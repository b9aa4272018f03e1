// The Input tab: one row per selected device, grouped by system, each row with its device header
// in the left column and, in the main area, the analog sidebar, the analog input strips, the
// digital sidebar and the digital pair strips. The main window's meter poll feeds the rows by
// index; the hold-mode notices reach the row of their system device. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "App/Controllers/input/OVInputStripControllers.h"
#include "App/Controllers/shared/OVIOSidebarViewControllers.h"
#include "App/Controllers/shared/OVIORowViewController.h"
#include "App/Controllers/shared/OVMeterTabViewController.h"
#include "App/controls/OVSynchronizedScrollView.h"

namespace zarn::kit {
class Button;
class PopUpButton;
class TextField;
}  // namespace zarn::kit

class OVAnalogInputSidebarViewController : public OVAnalogIOSidebarViewController {
public:
    static constexpr const char* kNibName = "OVAnalogInputSidebarView";
    static constexpr const char* kPreferencePrefix = "ovAnalogInputSidebarViewControllerPreference_";

protected:
    const char* channelListKey() const override { return "analogInChannels"; }
    const char* preferencePrefix() const override { return kPreferencePrefix; }
    const char* resetQuestion() const override { return "Are you sure you want to Reset all Input Trims ?"; }
    const char* resetExplanation() const override { return "This will reset all Input Trims for this device !"; }
};

class OVDigitalInputSidebarViewController : public OVDigitalIOSidebarViewController {
public:
    static constexpr const char* kNibName = "OVDigitalInputSidebarView";
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    std::shared_ptr<zarn::kit::PopUpButton> sPDIF12ReplacesPopup, sPDIF34ReplacesPopup;
    std::shared_ptr<zarn::kit::TextField> sPDIF12ReplacesLabel, sPDIF34ReplacesLabel;

protected:
    Keys keys() const override {
        return {"SPDIFReplaceIDs", "SPDIFReplacesOptions", "SPDIFReplacesOptions.name", "SPDIFReplaces"};
    }
    std::shared_ptr<zarn::kit::PopUpButton> popup12() const override { return sPDIF12ReplacesPopup; }
    std::shared_ptr<zarn::kit::PopUpButton> popup34() const override { return sPDIF34ReplacesPopup; }
    std::shared_ptr<zarn::kit::TextField> label12() const override { return sPDIF12ReplacesLabel; }
    std::shared_ptr<zarn::kit::TextField> label34() const override { return sPDIF34ReplacesLabel; }
};

// What the Input tab's rows are made of.
struct OVInputRowParts {
    using AnalogStrip = OVAnalogInputController;
    using DigitalStrip = OVDigitalInputController;
    using AnalogSidebar = OVAnalogInputSidebarViewController;
    using DigitalSidebar = OVDigitalInputSidebarViewController;
    static constexpr const char* kAnalogChannels = "analogInChannels";
    static constexpr const char* kDigitalChannels = "digitalInChannels";
    static constexpr const char* kDigitalSidebarCardKey = "SPDIFReplaceID";
};

class OVInputTabRowViewController : public OVIORowViewController<OVInputRowParts> {
public:
    static constexpr const char* kNibName = "OVInputTabRowView";

    void onShowHideTrimsClicked() override;
    void onResetTrimsClicked() override;
    // The soft-limit option the sender chose, on every other strip that offers it; off on the others.
    void onSoftLimitOptionClicked(OVAnalogIOController& sender) override;

    const std::shared_ptr<OVAnalogInputSidebarViewController>& analogInputSidebar() const { return analogSidebar(); }
    const std::vector<std::shared_ptr<OVAnalogInputController>>& analogInputs() const { return analogStrips(); }
    const std::shared_ptr<OVDigitalInputSidebarViewController>& digitalInputSidebar() const { return digitalSidebar(); }
    const std::vector<std::shared_ptr<OVDigitalInputController>>& digitalInputs() const { return digitalStrips(); }

protected:
    bool placesAnalogStrip(const OVAudioDeviceModel& device, size_t index) const override {
        return placesInputStrip(device, index);
    }
    // The layout of the channel's input type; no copy to the other strips at build.
    void analogStripMade(OVAnalogInputController& strip) override { strip.selectAnalogIOReferenceLevel(false); }
};

class OVInputTabViewController : public OVMeterTabViewController {
public:
    static constexpr const char* kNibName = "OVInputTabView";
    OVInputTabViewController() { setTabSelectionScope(0); }

    void awakeFromNib() override;
    void setTabContext(DeviceArray devices) override;
    void createRowForDevice(const std::shared_ptr<zarn::kit::Object>& device) override;
};
