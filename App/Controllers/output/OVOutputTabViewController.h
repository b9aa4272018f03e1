// The Output tab: one row per selected device, grouped by system, each row with its device header
// in the left column and, in the main area, the analog output sidebar, the analog output strips,
// the speaker section, the digital output sidebar and the digital output pairs. The main window's
// meter poll feeds the rows by index; the hold-mode notices reach the row of their system device.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "App/Controllers/output/OVOutputStripControllers.h"
#include "App/Controllers/shared/OVIORowViewController.h"
#include "App/Controllers/shared/OVIOSidebarViewControllers.h"
#include "App/Controllers/shared/OVMeterTabViewController.h"

class OVAnalogOutputSidebarViewController : public OVAnalogIOSidebarViewController {
public:
    static constexpr const char* kNibName = "OVAnalogOutputSidebarView";
    static constexpr const char* kPreferencePrefix = "ovAnalogOutputSidebarViewControllerPreference_";

protected:
    const char* channelListKey() const override { return "analogOutChannels"; }
    const char* preferencePrefix() const override { return kPreferencePrefix; }
    const char* resetQuestion() const override { return "Are you sure you want to Reset all Output Trims ?"; }
    const char* resetExplanation() const override { return "This will reset all Output Trims for this device !"; }
};

// Which pair the S/PDIF output of each of the first two cards mirrors.
class OVDigitalOutputSidebarViewController : public OVDigitalIOSidebarViewController {
public:
    static constexpr const char* kNibName = "OVDigitalOutputSidebarView";
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    std::shared_ptr<zarn::kit::PopUpButton> sPDIF12MirrorsPopup, sPDIF34MirrorsPopup;
    std::shared_ptr<zarn::kit::TextField> sPDIF12MirrorsLabel, sPDIF34MirrorsLabel;

protected:
    Keys keys() const override {
        return {"SPDIFMirrorIDs", "SPDIFMirrorsOptions", "SPDIFMirrorsOptions.name", "SPDIFMirrors"};
    }
    std::shared_ptr<zarn::kit::PopUpButton> popup12() const override { return sPDIF12MirrorsPopup; }
    std::shared_ptr<zarn::kit::PopUpButton> popup34() const override { return sPDIF34MirrorsPopup; }
    std::shared_ptr<zarn::kit::TextField> label12() const override { return sPDIF12MirrorsLabel; }
    std::shared_ptr<zarn::kit::TextField> label34() const override { return sPDIF34MirrorsLabel; }
};

// What the Output tab's rows are made of.
struct OVOutputRowParts {
    using AnalogStrip = OVAnalogOutputController;
    using DigitalStrip = OVDigitalOutputController;
    using AnalogSidebar = OVAnalogOutputSidebarViewController;
    using DigitalSidebar = OVDigitalOutputSidebarViewController;
    static constexpr const char* kAnalogChannels = "analogOutChannels";
    static constexpr const char* kDigitalChannels = "digitalOutChannels";
    static constexpr const char* kDigitalSidebarCardKey = "SPDIFMirrorID";
};

class OVOutputTabRowViewController : public OVIORowViewController<OVOutputRowParts> {
public:
    static constexpr const char* kNibName = "OVOutputTabRowView";
    ~OVOutputTabRowViewController() override;

    void reset() override;
    void onShowHideTrimsClicked() override;
    void onResetTrimsClicked() override;

    const std::shared_ptr<OVAnalogOutputSidebarViewController>& analogOutputSidebar() const { return analogSidebar(); }
    const std::vector<std::shared_ptr<OVAnalogOutputController>>& analogOutputs() const { return analogStrips(); }
    const std::shared_ptr<OVSpeakerOutputViewController>& speakerOutputs() const { return m_speaker; }
    const std::shared_ptr<OVDigitalOutputSidebarViewController>& digitalOutputSidebar() const {
        return digitalSidebar();
    }
    const std::vector<std::shared_ptr<OVDigitalOutputController>>& digitalOutputs() const { return digitalStrips(); }

protected:
    // The speaker section, for a device with a main or headphone level and any channel.
    void addSectionsAfterAnalogStrips(OVTabRowView& rowView, const std::shared_ptr<OVAudioDeviceModel>& device,
                                      size_t channelCount) override;

private:
    std::shared_ptr<OVSpeakerOutputViewController> m_speaker;
};

class OVOutputTabViewController : public OVMeterTabViewController {
public:
    static constexpr const char* kNibName = "OVOutputTabView";
    static constexpr int32_t kTabID = 1;
    OVOutputTabViewController() { setTabSelectionScope(0); }

    void awakeFromNib() override;
    // A selection: its rows, grouped by system. None: four blank rows. The old rows go first,
    // whatever the selection (also the same one again, or none again).
    void setTabContext(DeviceArray devices) override;
    void createRowForDevice(const std::shared_ptr<zarn::kit::Object>& device) override;
};
