/*
 * Builds the placeholder rows: each setDevice makes the anchor for the model first and then adds
 * an empty section to the row view. The row and its anchor each hold the model weakly, so neither
 * keeps it alive.
 */
#include "App/Controllers/shared/OVBlankRowViewController.h"

using namespace zarn::kit;

std::shared_ptr<OVTabRowView> OVBlankRowViewController::rowView() const {
    return std::dynamic_pointer_cast<OVTabRowView>(const_cast<OVBlankRowViewController*>(this)->view());
}

void OVBlankRowViewController::addBlankSegment(double width, double height) {
    // Kept in the member before the row is looked up, so segmentView() returns it even when there
    // is no row view to add it to.
    m_segmentView = std::make_shared<OVSegmentView>(Rect{0, 0, width, height});
    if (auto row = rowView()) row->addRowSubview(m_segmentView);
}

OVSystemBlankRowViewController::~OVSystemBlankRowViewController() {
    // The arrow calls the controller's own reset(), not the shared_ptr's. anchorSystem() hands out
    // the shared pointer, so the anchor can outlive this row.
    if (m_anchorSystem) m_anchorSystem->reset();
}

void OVSystemBlankRowViewController::makeAnchor(const std::shared_ptr<Object>& device) {
    setSelectedDevice(device);
    m_anchorSystem = OVViewController::create<OVAnchorSystemViewController>();
    m_anchorSystem->setSystemDevice(device);
    m_anchorSystem->showResetButton(false);
    m_anchorSystem->showSubLabel(false);
}

void OVSystemBlankRowViewController::setDevice(const std::shared_ptr<Object>& device) {
    makeAnchor(device);
    addBlankSegment(480, 270);
}

OVDeviceBlankRowViewController::~OVDeviceBlankRowViewController() {
    if (m_anchorDevice) m_anchorDevice->reset();
}

void OVDeviceBlankRowViewController::makeAnchor(const std::shared_ptr<Object>& device) {
    setSelectedDevice(device);
    m_anchorDevice = OVViewController::create<OVAnchorDeviceViewController>();
    m_anchorDevice->setDevice(device);
    m_anchorDevice->showResetButton(false);
}

void OVDeviceBlankRowViewController::setDevice(const std::shared_ptr<Object>& device) {
    makeAnchor(device);
    addBlankSegment(75, 270);
}

// Repeats the steps instead of calling the base setDevice, which would add a 480-point section
// where this row needs 75. The label column is only created and kept here; it is not added to the
// row.
void OVRoutingBlankRowViewController::setDevice(const std::shared_ptr<Object>& device) {
    makeAnchor(device);
    m_rowLabels = OVViewController::create<OVBlankRoutingGridRowLabelSegmentViewController>();
    addBlankSegment(75, 270);
}

void OVStandaloneRoutingBlankRowViewController::setDevice(const std::shared_ptr<Object>& device) {
    makeAnchor(device);
    m_rowLabels = OVViewController::create<OVBlankRoutingGridRowLabelSegmentViewController>();
    addBlankSegment(75, 270);
}
