// The Device Settings panes of the Marquel interfaces and of the one-channel unit: the first
// Marquel's settings (optical formats, sample-rate converter, word-clock output, IO allocation
// with its reboot warning, CD mode, meter and overload-hold modes); the second model's word-clock
// termination, touch keys, talkback and optical format per port; the insert names of devices whose
// analog inputs carry inserts; the one-channel unit's channel format.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/settings/OVTetrelPanes.h"
#include "App/Controllers/shared/OVViewController.h"

namespace zarn::kit {
class Box;
class Button;
class PopUpButton;
class TextField;
}  // namespace zarn::kit

// Keeps its device unretained; setDevice clears the bindings, stores the device and binds when
// it is not null. Subclasses bind in setBindings and undo it in clearBindings.
class OVDevicePaneBase : public OVViewController {
public:
    ~OVDevicePaneBase() override;
    virtual void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }

protected:
    bool deviceHas(const char* key) const;
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
    std::vector<zarn::kit::ObservationToken> m_observations;
};

class OVDeviceMarquelSettingsViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVDeviceMarquelSettingsView";
    static constexpr const char* kIOAllocationMessage =
        "Remove headphones and mute speakers connected to Marquel.  Click \"OK\" to re-boot Marquel at the new IO "
        "Allocation setting.  Once Marquel has re-booted, re-start the computer.";
    static constexpr const char* kIOAllocationInformation =
        "Click \"Cancel\" to remain at the current IO Allocation setting.";

    ~OVDeviceMarquelSettingsViewController() override;
    void setBindings() override;
    void clearBindings() override;
    // The IO allocation pop-up's choice: written only once the user confirmed the reboot warning;
    // cancelled, the pop-up goes back to the device's allocation.
    void setIOAllocation(zarn::kit::PopUpButton& sender);
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlets.
    std::shared_ptr<zarn::kit::PopUpButton> opticalInFormat, opticalOutFormat, SRCSelect, SRCRate, wordClockOutMode,
        ioAllocation, cdMode, meterDisplayMode, overHoldMode;

private:
    void showIOAllocation();
};

class OVMarquel2WordClockTerminationViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVMarquel2WordClockTerminationView";
    ~OVMarquel2WordClockTerminationViewController() override;
    void setBindings() override;
    void clearBindings() override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    std::shared_ptr<zarn::kit::Button> wordClockTerminationButton;
};

class OVMarquel2TouchAssignmentViewController : public OVTetrelTouchAssignmentViewController {
public:
    static constexpr const char* kNibName = "OVMarquel2TouchAssignmentView";
    OVMarquel2TouchAssignmentViewController()
        : OVTetrelTouchAssignmentViewController(
              {"Mute", "Dim", "Sum to Mono", "Engage Speaker Set", "Toggle Guitar Out Thru - From Software"}) {}
};

class OVMarquel2TalkbackSettingViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVMarquel2TalkbackSettingView";
    ~OVMarquel2TalkbackSettingViewController() override;
    void setBindings() override;
    void clearBindings() override;
    // The source pop-up's choice: its tag is the source.
    void talkbackSourceSelected(zarn::kit::PopUpButton& sender);
    // An output button: the mask of the buttons that are on becomes the device's outputs.
    void talkbackOutputSelected();
    // Each output button on when its bit is in the device's mask.
    void updateTalkbackOutputSelection();
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlets.
    std::shared_ptr<zarn::kit::PopUpButton> talkbackSourceSelect;
    std::shared_ptr<zarn::kit::Button> talkbackOutput_Headphone1Button, talkbackOutput_Headphone2Button,
        talkbackOutput_Line9_10Button;
    // Headphone 1, headphone 2, line 9-10 (made once the outlets are set).
    std::vector<std::shared_ptr<zarn::kit::Button>> talkbackOutputSelectionButtons;
};

class OVMarquel2OpticalFormatViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVMarquel2OpticalFormatView";
    ~OVMarquel2OpticalFormatViewController() override;
    void setBindings() override;
    void clearBindings() override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    // Outlets.
    std::shared_ptr<zarn::kit::PopUpButton> port1OpticalFormatPopup, port2OpticalFormatPopup, ioAllocationPopup;
    std::shared_ptr<zarn::kit::TextField> port1OpticalFormatLabel, port2OpticalFormatLabel, ioAllocationLabel;
    std::shared_ptr<zarn::kit::Box> ioAllocationLabelBox;
};

class OVUnaroChannelFormatSelectionViewController : public OVDevicePaneBase {
public:
    static constexpr const char* kNibName = "OVUnaroChannelFormatSelectionView";
    ~OVUnaroChannelFormatSelectionViewController() override;
    void setBindings() override;
    void clearBindings() override;
    bool performAction(std::string_view action, zarn::kit::Object* sender) override;

    std::shared_ptr<zarn::kit::PopUpButton> channelSelectionPopup;
};
