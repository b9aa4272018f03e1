// The base of the meter tabs (Input, Output, Mixer): meter rows and blank rows in coupled panes, the
// poll's redraw passed to the meter rows. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/shared/OVMeterRowViewController.h"
#include "App/Controllers/shared/OVMeterUpdateProtocol.h"
#include "App/Controllers/shared/OVTabViewController.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVUtilities.h"

class OVMeterTabViewController : public OVScrolledRowTabViewController, public OVMeterUpdateProtocol {
public:
    void updateMeters() override;
    // The row's anchor and view leave the panes too.
    void removeRow(const std::shared_ptr<OVViewController>& row) override;

protected:
    // The two panes scroll together vertically and on their own horizontally.
    void coupleScrollPanes();
    // A row of `Row` for a device whose model has the tab `tabID`, else a blank row with the device's
    // header, placed below the others. Nothing without both panes.
    template <class Row>
    void createDeviceRow(int32_t tabID, const std::shared_ptr<zarn::kit::Object>& device);
    // Appends the row and places it, with its header, below the others.
    void addRow(const std::shared_ptr<OVViewController>& row);
    // A row for every device of the selection, grouped by system.
    void createRowsBySystem(const std::vector<std::shared_ptr<zarn::kit::Object>>& devices);
};

template <class Row>
void OVMeterTabViewController::createDeviceRow(int32_t tabID, const std::shared_ptr<zarn::kit::Object>& device) {
    if (!leftAnchorScrollView || !mainScrollView) return;
    if (zarn::model::OVUtilities::tabIsSupportedByDevice(tabID, device)) {
        auto row = OVViewController::create<Row>();
        row->setDevice(std::dynamic_pointer_cast<OVAudioDeviceModel>(device));
        addRow(row);
    } else {
        auto blank = OVViewController::create<OVDeviceBlankRowViewController>();
        blank->setDevice(device);
        addRow(blank);
    }
}
