/*
 * Selected devices are grouped by system and handed one by one to createRowForDevice; addRow then
 * lists each row and places it with its anchor view. Meter rows and blank rows share that list, so
 * the redraw picks out the meter rows by cast and passes over the rest.
 */
#include "App/Controllers/shared/OVMeterTabViewController.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;

namespace {

// Null for a row of another kind, or for a blank row without an anchorDevice; removeRow checks for
// that before detaching.
std::shared_ptr<View> meterTabAnchorViewOf(const std::shared_ptr<OVViewController>& row) {
    if (auto r = std::dynamic_pointer_cast<OVMeterRowViewController>(row)) return r->anchorView();
    if (auto b = std::dynamic_pointer_cast<OVDeviceBlankRowViewController>(row))
        return b->anchorDevice() ? b->anchorDevice()->view() : nullptr;
    return nullptr;
}

}  // namespace

void OVMeterTabViewController::updateMeters() {
    for (const auto& r : rows())
        if (auto* row = dynamic_cast<OVMeterRowViewController*>(r.get())) row->updateMeters();
}

void OVMeterTabViewController::removeRow(const std::shared_ptr<OVViewController>& row) {
    OVRowTabViewController::removeRow(row);
    // The anchor is a separate view from the row's own, so each is detached by itself.
    if (auto anchor = meterTabAnchorViewOf(row)) anchor->removeFromSuperview();
    if (row && row->view()) row->view()->removeFromSuperview();
}

void OVMeterTabViewController::coupleScrollPanes() {
    for (const auto& pane : {leftAnchorScrollView, mainScrollView}) {
        if (!pane) continue;
        pane->synchronizeVertically(true);
        pane->synchronizeHorizontally(false);
    }
}

void OVMeterTabViewController::addRow(const std::shared_ptr<OVViewController>& row) {
    rows().push_back(row);
    placeRow(row, meterTabAnchorViewOf(row));
}

void OVMeterTabViewController::createRowsBySystem(const std::vector<std::shared_ptr<Object>>& devices) {
    const auto systems = OVUtilities::getSystemDevices(devices);
    if (!systems) return;
    for (const auto& system : *systems)
        if (const auto members = OVUtilities::getDevicesForSystem(system, devices))
            for (const auto& d : *members) createRowForDevice(d);
}
