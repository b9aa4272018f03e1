// The three routing tabs: a stack of rows, one per routing device (or per device on the standalone
// tab), laid out in three panes that scroll together vertically: the anchors with the row labels on
// the left, the grids in the middle, the shared vertical scroller on the right. A tab remembers its
// scroll origin while the user visits other tabs and restores it when the rows are rebuilt.
#pragma once

#include <memory>

#include "App/Controllers/shared/OVTabViewController.h"
#include "App/controls/OVSynchronizedScrollView.h"

class OVRoutingViewController : public OVScrolledRowTabViewController {
public:
    // The pane carrying the shared vertical scroller (an outlet).
    std::shared_ptr<OVSynchronizedScrollView> verticalScroller;
};

class OVRoutingTabBaseViewController : public OVRoutingViewController {
public:
    // Rows for the selection's routing devices (or devices), then the kept scroll origin.
    void setTabContext(DeviceArray devices) override;
    void createRowForDevice(const std::shared_ptr<zarn::kit::Object>& device) override;
    void removeRow(const std::shared_ptr<OVViewController>& row) override;
    void reset() override;
    void awakeFromNib() override;

protected:
    virtual int32_t tabID() const = 0;
    // The row of a device: its routing row when the device supports the tab, else a blank row.
    virtual std::shared_ptr<OVViewController> makeRow(const std::shared_ptr<zarn::kit::Object>& device, bool supported) = 0;
};

class OVInputRoutingTabViewController : public OVRoutingTabBaseViewController {
public:
    static constexpr const char* kNibName = "OVInputRoutingTabView";
    OVInputRoutingTabViewController() { setTabSelectionScope(1); }

protected:
    int32_t tabID() const override { return 4; }
    std::shared_ptr<OVViewController> makeRow(const std::shared_ptr<zarn::kit::Object>& device, bool supported) override;
};

class OVOutputRoutingTabViewController : public OVRoutingTabBaseViewController {
public:
    static constexpr const char* kNibName = "OVOutputRoutingTabView";
    OVOutputRoutingTabViewController() { setTabSelectionScope(1); }

protected:
    int32_t tabID() const override { return 5; }
    std::shared_ptr<OVViewController> makeRow(const std::shared_ptr<zarn::kit::Object>& device, bool supported) override;
};

class OVStandaloneRoutingTabViewController : public OVRoutingTabBaseViewController {
public:
    static constexpr const char* kNibName = "OVStandaloneRoutingTabView";
    OVStandaloneRoutingTabViewController() { setTabSelectionScope(0); }

protected:
    int32_t tabID() const override { return 3; }
    std::shared_ptr<OVViewController> makeRow(const std::shared_ptr<zarn::kit::Object>& device, bool supported) override;
};
