// The Device Settings tab (one row per selected device) and the System Setup tab (one row per
// system of the selection): a header in the anchor column and, in the row, the panes the device
// descriptions enable for the device or system, left to right in a fixed order. The panes come
// from the pane registry by slot, so another model's panes plug in without changing the rows.
// Neither tab has meters or keeps a scroll position. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/shared/OVAnchorViewControllers.h"
#include "App/Controllers/settings/OVSettingsPaneRegistry.h"
#include "App/Controllers/shared/OVTabViewController.h"
#include "App/controls/OVSynchronizedScrollView.h"

// What the two tabs share: the anchor column and the row area in two coupled scroll views, and
// the stacking of a row's anchor and view below the rows before it.
class OVSettingsRowTabViewController : public OVRowTabViewController {
public:
    void awakeFromNib() override;
    // The base's removal, then the row's anchor view and view leave the tab.
    void removeRow(const std::shared_ptr<OVViewController>& row) override;
    // The rows are dropped; the same selection again builds them anew.
    void setTabContext(DeviceArray devices) override;

    // Outlets.
    std::shared_ptr<OVSynchronizedScrollView> leftAnchorScrollView;
    std::shared_ptr<OVSynchronizedScrollView> mainScrollView;
    std::shared_ptr<OVSynchronizedScrollView> verticalScroller;

protected:
    // Builds the rows of a selection that is not empty.
    virtual void buildRows(const std::vector<std::shared_ptr<zarn::kit::Object>>& selection) = 0;
    // Appends `row` and stacks its anchor view in the anchor column and its view in the row area
    // at the height of the rows above; widens the area to the widest row.
    void placeRow(const std::shared_ptr<OVViewController>& row);
    static std::shared_ptr<zarn::kit::View> anchorViewOf(const std::shared_ptr<OVViewController>& row);
};

// A settings row: its header and its panes by slot.
class OVSettingsTabRowViewController : public OVViewController {
public:
    ~OVSettingsTabRowViewController() override;
    const std::shared_ptr<OVAnchorViewController>& anchorDevice() const { return m_anchor; }
    // The pane of a slot, or null when the row has none.
    std::shared_ptr<OVViewController> pane(const std::string& slot) const;
    template <class T>
    std::shared_ptr<T> paneAs(const std::string& slot) const {
        return std::dynamic_pointer_cast<T>(pane(slot));
    }
    // The slots of the panes made, left to right.
    const std::vector<std::string>& paneOrder() const { return m_order; }
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_device.lock(); }

protected:
    // Makes the slot's pane (when one is registered), keeps it and adds its view to the row;
    // false when the slot has no pane.
    bool addPane(const std::string& slot);
    void setPaneDevice(const std::string& slot, const std::shared_ptr<zarn::kit::Object>& device);
    // Makes and adds, then hands the device over.
    void addPaneWithDevice(const std::string& slot, const std::shared_ptr<zarn::kit::Object>& device);

    zarn::kit::WeakRef<zarn::kit::Object> m_device;
    std::shared_ptr<OVAnchorViewController> m_anchor;
    std::map<std::string, OVSettingsPane> m_panes;
    std::vector<std::string> m_order;
};

class OVDeviceSettingsTabRowViewController : public OVSettingsTabRowViewController {
public:
    static constexpr const char* kNibName = "OVDeviceSettingsTabRowView";
    // The slots, by the row's pane properties.
    static constexpr const char* kSlots[] = {
        "peripheralPrefix",           "audioSystem",
        "deviceSpecificTypeController", "meters",
        "opticalFormat",              "kv31HR",
        "vosk192Emulation",           "binor2TouchControls",
        "deviceLockHomeViewControl",  "tetrelTouchControls",
        "tetrelEncoderControls",      "marquel2TouchControls",
        "marquel2TalkbackSettingControls", "marquel2OpticalFormatControls",
        "marquel2WordClockTerminationControls", "unaroChannelSelection",
        "binorSettings",              "marquelSettings",
        "insertLabels"};

    // Builds the row once: the device's header, then its panes as its description enables them.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    // Clears the bindings of the header and of every pane.
    void reset() override;
    const std::shared_ptr<OVAnchorDeviceViewController>& anchor() const { return m_deviceAnchor; }

private:
    std::shared_ptr<OVAnchorDeviceViewController> m_deviceAnchor;
};

class OVDeviceSettingsTabViewController : public OVSettingsRowTabViewController {
public:
    static constexpr const char* kNibName = "OVDeviceSettingsTabView";
    OVDeviceSettingsTabViewController() { setTabSelectionScope(0); }
    // A device with the tab gets a settings row, any other a blank row.
    void createRowForDevice(const std::shared_ptr<zarn::kit::Object>& device) override;

protected:
    void buildRows(const std::vector<std::shared_ptr<zarn::kit::Object>>& selection) override;
};

class OVSystemSetupTabRowViewController : public OVSettingsTabRowViewController {
public:
    static constexpr const char* kNibName = "OVSystemSetupTabRowView";
    static constexpr const char* kSlots[] = {"clocking", "metersControl", "keyboardVolumeControl", "sorvithSetup"};

    // The header: the device's when the system device itself was selected, else the system's;
    // then the system's panes.
    void setDevice(const std::shared_ptr<zarn::kit::Object>& system, bool selectedIsSystemDevice);
    // Resets the header and every pane.
    void reset() override;
};

class OVSystemSetupTabViewController : public OVSettingsRowTabViewController {
public:
    static constexpr const char* kNibName = "OVSystemSetupTabView";
    OVSystemSetupTabViewController() { setTabSelectionScope(2); }
    // A system with the tab gets a setup row, any other a blank row.
    void createRowForDevice(const std::shared_ptr<zarn::kit::Object>& system, bool selectedIsSystemDevice);
    void createRowForDevice(const std::shared_ptr<zarn::kit::Object>& system) override {
        createRowForDevice(system, false);
    }

protected:
    void buildRows(const std::vector<std::shared_ptr<zarn::kit::Object>>& selection) override;
};
