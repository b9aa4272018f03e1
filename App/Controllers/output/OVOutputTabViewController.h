// The Output tab: one row per selected device, grouped by system, each row with its device header
// in the left column and, in the main area, the analog output sidebar, the analog output strips,
// the speaker section, the digital output sidebar and the digital output pairs. The main window's
// meter poll feeds the rows by index; the hold-mode notices reach the row of their system device.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "App/Controllers/shared/OVAnchorViewControllers.h"
#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/Controllers/shared/OVMeterUpdateProtocol.h"
#include "App/Controllers/output/OVOutputStripControllers.h"
#include "App/Controllers/shared/OVTabViewController.h"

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

class OVOutputTabRowViewController : public OVViewController,
                                     public OVMeterRowProtocol,
                                     public OVAnalogIOControllerDelegate,
                                     public OVAnalogIOSidebarViewControllerDelegate {
public:
    static constexpr const char* kNibName = "OVOutputTabRowView";
    ~OVOutputTabRowViewController() override;

    // Builds the row once: header, sidebars, strips and speaker section of the device.
    void setDevice(const std::shared_ptr<OVAudioDeviceModel>& device);
    void reset() override;

    // OVMeterRowProtocol (indexes past the strips are ignored).
    std::shared_ptr<zarn::kit::Object> getDevice() const override;
    void updateMeters() override;
    void recallPeakLevelAtIndex(size_t index) override;
    void setAnalogMeterValue(float level, size_t index) override;
    void setAnalogMeterOver(bool over, size_t index) override;
    void setDigitalMeterValue(float left, float right, size_t pair) override;
    void setDigitalMeterOver(bool left, bool right, size_t pair) override;
    void setMeterPeakHold(int mode) override;
    void setMeterOverHold(int mode) override;
    void clearMeterPeaks();

    // Sidebar and strip delegate calls.
    void onShowHideTrimsClicked() override;
    void onResetTrimsClicked() override;
    // Every other strip that has an item of the chosen title selects its own item of that title.
    void onAnalogReferenceLevelOptionClicked(OVAnalogIOController& sender) override;
    void onDigitalReferenceLevelOptionClicked(OVAnalogIOController& sender) override;

    const std::shared_ptr<OVAnchorDeviceViewController>& anchorDevice() const { return m_anchor; }
    const std::shared_ptr<OVAnalogOutputSidebarViewController>& analogOutputSidebar() const { return m_analogSidebar; }
    const std::vector<std::shared_ptr<OVAnalogOutputController>>& analogOutputs() const { return m_analog; }
    const std::shared_ptr<OVSpeakerOutputViewController>& speakerOutputs() const { return m_speaker; }
    const std::shared_ptr<OVDigitalOutputSidebarViewController>& digitalOutputSidebar() const { return m_digitalSidebar; }
    const std::vector<std::shared_ptr<OVDigitalOutputController>>& digitalOutputs() const { return m_digital; }

private:
    OVAnalogOutputController* analogAt(size_t index) const;

    zarn::kit::WeakRef<OVAudioDeviceModel> m_device;
    std::shared_ptr<OVAnchorDeviceViewController> m_anchor;
    std::shared_ptr<OVAnalogOutputSidebarViewController> m_analogSidebar;
    std::vector<std::shared_ptr<OVAnalogOutputController>> m_analog;
    std::shared_ptr<OVSpeakerOutputViewController> m_speaker;
    std::shared_ptr<OVDigitalOutputSidebarViewController> m_digitalSidebar;
    std::vector<std::shared_ptr<OVDigitalOutputController>> m_digital;
    int m_peakHold = 0;
    int m_overHold = 1;
};

class OVOutputTabViewController : public OVScrolledRowTabViewController, public OVMeterUpdateProtocol {
public:
    static constexpr const char* kNibName = "OVOutputTabView";
    static constexpr int32_t kTabID = 1;
    OVOutputTabViewController() { setTabSelectionScope(0); }

    void awakeFromNib() override;
    // A selection: its rows, grouped by system. None: four blank rows. The old rows go first,
    // whatever the selection (also the same one again, or none again).
    void setTabContext(DeviceArray devices) override;
    void createRowForDevice(const std::shared_ptr<zarn::kit::Object>& device) override;
    void removeRow(const std::shared_ptr<OVViewController>& row) override;
    void updateMeters() override;
};
