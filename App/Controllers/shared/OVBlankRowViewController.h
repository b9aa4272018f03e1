// Rows for a device or system that lacks a tab's function: its anchor in the left column and an
// empty etched section where its controls would be, widened with the tab's widest row.
#pragma once

#include <memory>

#include "App/Controllers/shared/OVAnchorViewControllers.h"
#include "App/Controllers/shared/OVViewController.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVSegmentView.h"

class OVBlankRowViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "";  // none of its own

    const std::shared_ptr<OVSegmentView>& segmentView() const { return m_segmentView; }
    void setSegmentView(std::shared_ptr<OVSegmentView> v) { m_segmentView = std::move(v); }
    // The device or system it stands for (not retained).
    std::shared_ptr<zarn::kit::Object> selectedDevice() const { return m_selectedDevice.lock(); }
    std::shared_ptr<OVTabRowView> rowView() const;

protected:
    void setSelectedDevice(const std::shared_ptr<zarn::kit::Object>& d) { m_selectedDevice = d; }
    // Makes the blank section of that size, keeps it and adds it to the row.
    void addBlankSegment(double width, double height);

private:
    std::shared_ptr<OVSegmentView> m_segmentView;
    zarn::kit::WeakRef<zarn::kit::Object> m_selectedDevice;
};

// The blank row-label column of a routing blank row.
class OVBlankRoutingGridRowLabelSegmentView : public OVSegmentView {
public:
    using OVSegmentView::OVSegmentView;
};

class OVBlankRoutingGridRowLabelSegmentViewController : public OVViewController {
public:
    static constexpr const char* kNibName = "OVBlankRoutingGridRowLabelSegmentView";
};

class OVSystemBlankRowViewController : public OVBlankRowViewController {
public:
    static constexpr const char* kNibName = "OVSystemBlankRowView";
    // The system anchor (no reset button, no sub-label) and a 480-point blank section.
    virtual void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    const std::shared_ptr<OVAnchorSystemViewController>& anchorSystem() const { return m_anchorSystem; }
    void setAnchorSystem(std::shared_ptr<OVAnchorSystemViewController> a) { m_anchorSystem = std::move(a); }
    ~OVSystemBlankRowViewController() override;

protected:
    void makeAnchor(const std::shared_ptr<zarn::kit::Object>& device);

private:
    std::shared_ptr<OVAnchorSystemViewController> m_anchorSystem;
};

class OVDeviceBlankRowViewController : public OVBlankRowViewController {
public:
    static constexpr const char* kNibName = "OVDeviceBlankRowView";
    // The device anchor (no reset button) and a 75-point blank section.
    virtual void setDevice(const std::shared_ptr<zarn::kit::Object>& device);
    const std::shared_ptr<OVAnchorDeviceViewController>& anchorDevice() const { return m_anchorDevice; }
    void setAnchorDevice(std::shared_ptr<OVAnchorDeviceViewController> a) { m_anchorDevice = std::move(a); }
    ~OVDeviceBlankRowViewController() override;

protected:
    void makeAnchor(const std::shared_ptr<zarn::kit::Object>& device);

private:
    std::shared_ptr<OVAnchorDeviceViewController> m_anchorDevice;
};

// The system blank row of the input and output routing tabs, with a blank row-label column.
class OVRoutingBlankRowViewController : public OVSystemBlankRowViewController {
public:
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device) override;
    const std::shared_ptr<OVBlankRoutingGridRowLabelSegmentViewController>& rowLabels() const { return m_rowLabels; }
    void setRowLabels(std::shared_ptr<OVBlankRoutingGridRowLabelSegmentViewController> r) { m_rowLabels = std::move(r); }

private:
    std::shared_ptr<OVBlankRoutingGridRowLabelSegmentViewController> m_rowLabels;
};

// The device blank row of the standalone routing tab, with a blank row-label column.
class OVStandaloneRoutingBlankRowViewController : public OVDeviceBlankRowViewController {
public:
    void setDevice(const std::shared_ptr<zarn::kit::Object>& device) override;
    const std::shared_ptr<OVBlankRoutingGridRowLabelSegmentViewController>& rowLabels() const { return m_rowLabels; }
    void setRowLabels(std::shared_ptr<OVBlankRoutingGridRowLabelSegmentViewController> r) { m_rowLabels = std::move(r); }

private:
    std::shared_ptr<OVBlankRoutingGridRowLabelSegmentViewController> m_rowLabels;
};
