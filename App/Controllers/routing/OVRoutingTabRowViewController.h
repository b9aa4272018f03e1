// The routing rows: one per routing device on the Input and Output Routing tabs and one per device on
// the Standalone Routing tab. A row shows the anchor, the row labels and one column block per
// peripheral, turns clicks on its grids into routes on the channel models, shows the models' routes
// as checks, and resets the device's routing. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/shared/OVAnchorViewControllers.h"
#include "App/Controllers/shared/OVChannelPairNameController.h"
#include "App/Controllers/routing/OVRoutingColumnViewController.h"
#include "App/Controllers/shared/OVViewController.h"
#include "App/controls/OVFlippedView.h"

class OVAudioDeviceModel;
class OVAudioChannelModel;

// The row view: the area below the column headers is watched, so that the pointer leaving the grids
// puts every highlight out.
class OVRoutingTabRowView : public OVTabRowView {
public:
    using OVTabRowView::OVTabRowView;
    ~OVRoutingTabRowView() override;
    // The height of the column headers above the grids.
    static constexpr double kHeaderHeight = 123;

    zarn::kit::Rect gridBounds() const { return m_gridBounds; }
    void setGridBounds(const zarn::kit::Rect& r) { m_gridBounds = r; }
    double height() const { return m_height; }
    void setHeight(double h) { m_height = h; }

    void viewWillMoveToWindow(zarn::kit::Window* newWindow) override;
    void viewDidMoveToWindow() override;
    void mouseEntered(zarn::kit::Event&) override {}
    void mouseExited(zarn::kit::Event& event) override;

private:
    zarn::kit::Rect m_gridBounds;
    double m_height = 0;
    zarn::kit::TrackingRectTag m_trackingTag = 0;
};
class OVInputRoutingTabRowView : public OVRoutingTabRowView {
public:
    using OVRoutingTabRowView::OVRoutingTabRowView;
};
class OVOutputRoutingTabRowView : public OVRoutingTabRowView {
public:
    using OVRoutingTabRowView::OVRoutingTabRowView;
};
class OVStandaloneRoutingTabRowView : public OVRoutingTabRowView {
public:
    using OVRoutingTabRowView::OVRoutingTabRowView;
};

class OVRoutingTabRowViewController : public OVViewController {
public:
    using Channels = std::vector<std::shared_ptr<OVAudioChannelModel>>;

    ~OVRoutingTabRowViewController() override;

    // Builds the row for the device (nil: an empty row).
    virtual void setDevice(const std::shared_ptr<OVAudioDeviceModel>& device) { (void)device; }
    // Shows the models' routes as checks; YES re-reads them from the hardware first.
    virtual void updateRoutingFromModel(bool fromHardware) { (void)fromHardware; }
    // Resets the device's routing, then refreshes from the hardware.
    virtual void onResetButtonClicked() {}
    virtual void onCellClicked(const zarn::kit::Notification& n) { (void)n; }
    // Lights the hovered row in every other block of this row.
    void onCellHighlighted(const zarn::kit::Notification& n);
    void onCellHighlightOff(const zarn::kit::Notification& n);
    bool hasGrid(const OVRoutingGridMatrix* grid) const;
    // Stops hearing notices, unbinds the labels and detaches every pair name, block and the anchor.
    void reset() override;

    std::shared_ptr<OVAudioDeviceModel> selectedDevice() const;
    const std::shared_ptr<OVAnchorViewController>& anchor() const { return m_anchor; }
    const std::shared_ptr<OVRoutingGridRowLabelSegmentViewController>& rowLabels() const { return m_rowLabels; }
    const std::vector<std::shared_ptr<OVRoutingDeviceColumnViewController>>& deviceColumns() const { return m_deviceColumns; }
    const std::vector<std::shared_ptr<OVChannelPairNameController>>& rowPairNames() const { return m_rowPairNames; }
    std::shared_ptr<OVRoutingTabRowView> rowView() const;

protected:
    // Starts a row for `device`: the grid notices and the reset notice from `resetSender`.
    void beginRow(const std::shared_ptr<OVAudioDeviceModel>& device, const std::shared_ptr<zarn::kit::Object>& resetSender);
    // The row-label column under `header`, replacing the old one (its labels unbound).
    void makeRowLabels(const std::string& header);
    void removeColumns();
    // Binds row label r to the pair (left, right) by its full pair name.
    void bindRowLabel(unsigned r, const std::shared_ptr<OVAudioChannelModel>& left,
                      const std::shared_ptr<OVAudioChannelModel>& right);
    void setRowLabelText(unsigned r, const std::string& text);
    // Adds a block sized for its grid and gives it a configured grid.
    void addColumn(const std::shared_ptr<OVRoutingDeviceColumnViewController>& block, unsigned rows, unsigned columns,
                   bool constrainToRows, double minimumWidth, bool placeHeaderBar);
    // The location of a grid notice when its grid is one of this row's, else null.
    const OVRoutingGridCellLocation* ownLocation(const zarn::kit::Notification& n) const;
    // Posts "DocumentModified" with "ResetRouting" and sends the reset request for `scope` to the
    // channel `objectID`, and to the device `deviceObjectID` (as a property-list value) when there
    // is no channel (0) or it refuses; neither is asked when both are 0. It goes out through the
    // model's writer; once answered the row reads the routing again and a refusal is logged.
    void sendReset(UInt64 objectID, UInt32 scope, UInt64 deviceObjectID);

    void setAnchor(std::shared_ptr<OVAnchorViewController> a) { m_anchor = std::move(a); }

private:
    zarn::kit::WeakRef<zarn::kit::Object> m_device;
    std::shared_ptr<OVAnchorViewController> m_anchor;
    std::shared_ptr<OVRoutingGridRowLabelSegmentViewController> m_rowLabels;
    std::vector<std::shared_ptr<OVRoutingDeviceColumnViewController>> m_deviceColumns;
    std::vector<std::shared_ptr<OVChannelPairNameController>> m_rowPairNames;
};

class OVInputRoutingTabRowViewController : public OVRoutingTabRowViewController {
public:
    static constexpr const char* kNibName = "OVInputRoutingTabRowView";
    void setDevice(const std::shared_ptr<OVAudioDeviceModel>& device) override;
    void updateRoutingFromModel(bool fromHardware) override;
    void onResetButtonClicked() override;
    void onCellClicked(const zarn::kit::Notification& n) override;
    std::shared_ptr<OVAnchorSystemViewController> anchorDevice() const {
        return std::dynamic_pointer_cast<OVAnchorSystemViewController>(anchor());
    }
};

class OVOutputRoutingTabRowViewController : public OVRoutingTabRowViewController {
public:
    static constexpr const char* kNibName = "OVOutputRoutingTabRowView";
    void setDevice(const std::shared_ptr<OVAudioDeviceModel>& device) override;
    void updateRoutingFromModel(bool fromHardware) override;
    void onResetButtonClicked() override;
    void onCellClicked(const zarn::kit::Notification& n) override;
    std::shared_ptr<OVAnchorSystemViewController> anchorDevice() const {
        return std::dynamic_pointer_cast<OVAnchorSystemViewController>(anchor());
    }
    // Software output pairs and mixer rows, as built.
    unsigned softwareRows() const { return m_softwareRows; }
    unsigned mixerRows() const { return m_mixerRows; }

private:
    unsigned m_softwareRows = 0;
    unsigned m_mixerRows = 0;
};

class OVStandaloneRoutingTabRowViewController : public OVRoutingTabRowViewController {
public:
    static constexpr const char* kNibName = "OVStandaloneRoutingTabRowView";
    void setDevice(const std::shared_ptr<OVAudioDeviceModel>& device) override;
    void updateRoutingFromModel(bool fromHardware) override;
    void onResetButtonClicked() override;
    void onCellClicked(const zarn::kit::Notification& n) override;
    std::shared_ptr<OVAnchorDeviceViewController> anchorDevice() const {
        return std::dynamic_pointer_cast<OVAnchorDeviceViewController>(anchor());
    }
    // Routing sources: the device's routing inputs, then each mixer's master channels.
    std::vector<std::shared_ptr<zarn::kit::Object>> sourceChannels() const;
};

// The routing-device models whose routes match by element alone.
bool OVRoutingMatchesByElementOnly(const std::string& modelUID);
