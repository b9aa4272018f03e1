// The tab controllers' bases: the selection a tab shows and the scope it wants of the sidebar,
// and, for tabs made of rows, the rows with their common width and total height.
#pragma once

#include <memory>
#include <vector>

#include "App/Controllers/shared/OVViewController.h"
#include "App/controls/OVSynchronizedScrollView.h"

class OVTabViewController : public OVViewController {
public:
    // The selected device models; the array's identity tells a new selection from the same one.
    using DeviceArray = std::shared_ptr<const std::vector<std::shared_ptr<zarn::kit::Object>>>;

    // The very array already held: nothing. Otherwise it is kept (null allowed) and the tab is
    // reset (subclasses drop their rows there).
    virtual void setTabContext(DeviceArray devices);
    const DeviceArray& selectedDevices() const { return m_selectedDevices; }

    // The sidebar scope the tab wants: 0 devices, 1 routing devices, 2 systems, 3 keep.
    long tabSelectionScope() const { return m_tabSelectionScope; }
    void setTabSelectionScope(long scope) { m_tabSelectionScope = scope; }

private:
    DeviceArray m_selectedDevices;
    long m_tabSelectionScope = 0;
};

class OVRowTabViewController : public OVTabViewController {
public:
    OVRowTabViewController();

    // Makes the row of a device; every row tab has its own.
    virtual void createRowForDevice(const std::shared_ptr<zarn::kit::Object>& device) { (void)device; }
    // Resets the row controller; subclasses then take its views out.
    virtual void removeRow(const std::shared_ptr<OVViewController>& row);
    // Removes every row, zeroes the width and height, then the base reset.
    void reset() override;
    // Brings every row to maxRowWidth: blank rows stretch their section, other rows get a blank
    // filler section so the grey runs to the common right edge.
    void checkRowWidths();

    std::vector<std::shared_ptr<OVViewController>>& rows() { return m_rows; }
    double maxRowWidth() const { return m_maxRowWidth; }
    void setMaxRowWidth(double w) { m_maxRowWidth = w; }
    double totalHeight() const { return m_totalHeight; }
    void setTotalHeight(double h) { m_totalHeight = h; }

protected:
    // Stacks a row just appended to rows(): its anchor at the running height in the anchor column's
    // document (tagged with the row's index), its view at the same height in the rows' document;
    // both documents grow to hold them, the widest row's width is kept and the running height
    // moves on. False (nothing placed) without both documents and the row's view.
    bool stackRow(const std::shared_ptr<OVViewController>& row, const std::shared_ptr<zarn::kit::View>& anchor,
                  const std::shared_ptr<zarn::kit::View>& leftDoc, const std::shared_ptr<zarn::kit::View>& mainDoc);
    // The rows' half of it: the row's view at `y0` in the rows' document, which grows to `newTotal`
    // high and to the widest row, both pinned to the top left.
    void placeRowView(const std::shared_ptr<zarn::kit::View>& rowView, zarn::kit::View& mainDoc, double y0,
                      double newTotal);

private:
    std::vector<std::shared_ptr<OVViewController>> m_rows;
    double m_maxRowWidth = 0;
    double m_totalHeight = 0;
};

// A row tab in coupled panes (the anchor column on the left, the rows on the right) that keeps its
// scroll origin across a rebuild of its rows.
class OVScrolledRowTabViewController : public OVRowTabViewController {
public:
    void storeScrollPosition();
    void resetScrollPosition() { m_scrollPositionValid = false; }
    zarn::kit::Point scrollPosition() const { return m_scrollPosition; }
    bool scrollPositionValid() const { return m_scrollPositionValid; }

    // Outlets.
    std::shared_ptr<OVSynchronizedScrollView> leftAnchorScrollView;
    std::shared_ptr<OVSynchronizedScrollView> mainScrollView;

protected:
    // After the rows are made: back to the kept origin, when one is kept.
    void restoreScrollPosition();
    // Places a row just appended to rows(): its anchor at the running height in the anchor column
    // (tagged with the row's index), its view at the same height in the row area; both document
    // views grow to hold them and the rows are widened to the widest.
    void placeRow(const std::shared_ptr<OVViewController>& row, const std::shared_ptr<zarn::kit::View>& anchor);
    // Observes the six meter-hold notices (until the tab's first reset): each reaches the first
    // row whose device is the notice's object, when that object is a system of the selection.
    void observeHoldNotices();

private:
    void onHoldNotice(const zarn::kit::Notification& n, bool peak, int mode);
    zarn::kit::Point m_scrollPosition;
    bool m_scrollPositionValid = false;
};
