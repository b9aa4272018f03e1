/*
 * Keeps a tab's device selection, its rows and its scroll position in step. A changed selection
 * goes through setTabContext to the virtual reset, which drops the rows and their measurements
 * before the base class resets. checkRowWidths then stretches rows to the widest width recorded,
 * so that width must be up to date before the call.
 */
#include "App/Controllers/OVTabViewController.h"

#include "App/Controllers/OVBlankRowViewController.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/views/View.h"

using namespace zarn::kit;

void OVTabViewController::setTabContext(DeviceArray devices) {
    // An equal selection returns early, so the rows are not torn down for nothing.
    if (devices == m_selectedDevices) return;
    m_selectedDevices = std::move(devices);
    reset();
}

OVRowTabViewController::OVRowTabViewController() { m_rows.reserve(32); }

void OVRowTabViewController::removeRow(const std::shared_ptr<OVViewController>& row) {
    if (row) row->reset();
}

void OVRowTabViewController::reset() {
    if (!m_rows.empty()) {
        // A copy: a subclass's removeRow may look at the rows while they go.
        const auto rows = m_rows;
        for (const auto& row : rows) removeRow(row);
        m_rows.clear();
        // The measurements describe the rows just dropped; left in place, an old wide row would
        // still stretch the new ones.
        m_maxRowWidth = 0;
        m_totalHeight = 0;
    }
    OVTabViewController::reset();
}

void OVRowTabViewController::checkRowWidths() {
    auto widen = [this](View& v) {
        if (v.frame().width() != m_maxRowWidth) v.setFrameSize(Size{m_maxRowWidth, v.frame().height()});
    };
    for (const auto& row : m_rows) {
        if (!row) continue;
        if (auto* blank = dynamic_cast<OVBlankRowViewController*>(row.get())) {
            // Blank rows can be resized directly, both segment and view, without a filler.
            if (const auto& segment = blank->segmentView()) widen(*segment);
            if (const auto& view = blank->view()) widen(*view);
            continue;
        }
        const std::shared_ptr<View>& view = row->view();
        if (!view) continue;
        const double oldWidth = view->frame().width();
        if (oldWidth == m_maxRowWidth) continue;
        view->setFrameSize(Size{m_maxRowWidth, view->frame().height()});
        // A row 500 wide in a 620-wide tab gets a filler 120 wide at x 500. A second call finds
        // the widths equal and adds no other.
        if (m_maxRowWidth > oldWidth)
            view->addSubview(std::make_shared<OVSegmentView>(
            Rect{oldWidth, 0, m_maxRowWidth - oldWidth, view->frame().height()}));
    }
}

void OVScrolledRowTabViewController::storeScrollPosition() {
    if (!mainScrollView) return;
    m_scrollPosition = mainScrollView->contentView()->bounds().origin;
    m_scrollPositionValid = true;
}

void OVScrolledRowTabViewController::restoreScrollPosition() {
    // Without a stored position the view is left where it is, rather than sent to the origin.
    if (!m_scrollPositionValid || !mainScrollView) return;
    mainScrollView->contentView()->scrollToPoint(m_scrollPosition);
    mainScrollView->reflectScrolledClipView(mainScrollView->contentView().get());
}
