/*
 * Stacks a tab's rows into two documents, anchors on the left and row views on the right, at a
 * shared running height. A row is appended to rows() first and then goes through placeRow, which
 * calls stackRow and placeRowView and ends by widening the rows to the widest. The widest width
 * and the running height live in the row base and return to zero with the rows in reset, which a
 * new selection triggers. The scrolled tab also keeps a scroll origin and passes meter hold
 * notices to the row of their device.
 */
#include "App/Controllers/shared/OVTabViewController.h"

#include <algorithm>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/shared/OVMeterUpdateProtocol.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVSegmentView.h"
#include "platform/appkit/views/View.h"

using namespace zarn::kit;

void OVTabViewController::setTabContext(DeviceArray devices) {
    // Pointers are compared, not contents: a new array with equal devices still resets the tab,
    // while null after null does nothing.
    if (devices == m_selectedDevices) return;
    m_selectedDevices = std::move(devices);
    // The new selection is stored before the reset, so an override of reset already reads it
    // through selectedDevices().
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
        m_maxRowWidth = 0;
        m_totalHeight = 0;
    }
    // Runs even when there were no rows: the base ends the notices, those of observeHoldNotices
    // included.
    OVTabViewController::reset();
}

bool OVRowTabViewController::stackRow(const std::shared_ptr<OVViewController>& row, const std::shared_ptr<View>& anchor,
                                      const std::shared_ptr<View>& leftDoc, const std::shared_ptr<View>& mainDoc) {
    auto pinTopLeft = [](View& v) {
        clearAllAutoresizing(v);
        fixTopEdge(v, true);
        fixLeftEdge(v, true);
    };
    auto rowView = row ? row->view() : nullptr;
    if (!leftDoc || !mainDoc || !rowView) return false;
    const double y0 = totalHeight();
    // The row must already be the last in rows(); called before the append, the first row would
    // get the tag -1.
    const long index = long(rows().size()) - 1;
    clearAllAutoresizing(*leftDoc);
    clearAllAutoresizing(*mainDoc);
    // The anchor's height alone moves the running height on; the row view's height is not read.
    // Without an anchor the next row starts at the same y.
    double h = 0;
    if (anchor) {
        if (auto* tagged = dynamic_cast<OVSegmentView*>(anchor.get())) tagged->setViewTag(index);
        h = anchor->frame().height();
    }
    // With two anchors of 270 in place y0 is 540; a third of 270 makes the documents 810 high and
    // sits at y 540.
    const double newTotal = y0 + h;
    if (leftDoc->frame().height() != newTotal) leftDoc->setFrameSize(Size{leftDoc->frame().width(), newTotal});
    if (anchor) {
        anchor->setFrameOrigin(Point{0, y0});
        leftDoc->addSubview(anchor);
        pinTopLeft(*anchor);
    }
    pinTopLeft(*leftDoc);
    if (auto* tagged = dynamic_cast<OVFlippedView*>(rowView.get())) tagged->setViewTag(index);
    placeRowView(rowView, *mainDoc, y0, newTotal);
    setTotalHeight(newTotal);
    return true;
}

void OVRowTabViewController::placeRowView(const std::shared_ptr<View>& rowView, View& mainDoc, double y0,
                                          double newTotal) {
    // Grows only: rows of 640 and then 500 leave it at 640, and the second is filled up by
    // checkRowWidths.
    setMaxRowWidth(std::max(maxRowWidth(), rowView->frame().width()));
    // The document is as wide as its rows, no wider: one kept at the width the tab was loaded
    // with scrolled rows that fit a narrow window, hiding their start for nothing.
    if (mainDoc.frame().size != Size{maxRowWidth(), newTotal}) mainDoc.setFrameSize(Size{maxRowWidth(), newTotal});
    rowView->setFrameOrigin(Point{0, y0});
    mainDoc.addSubview(rowView);
    for (View* v : {rowView.get(), &mainDoc}) {
        clearAllAutoresizing(*v);
        fixTopEdge(*v, true);
        fixLeftEdge(*v, true);
    }
}

void OVRowTabViewController::checkRowWidths() {
    auto widen = [this](View& v) {
        if (v.frame().width() != m_maxRowWidth) v.setFrameSize(Size{m_maxRowWidth, v.frame().height()});
    };
    // Goes over the earlier rows too, since a wider new row leaves them short.
    for (const auto& row : m_rows) {
        if (!row) continue;
        if (auto* blank = dynamic_cast<OVBlankRowViewController*>(row.get())) {
            if (const auto& segment = blank->segmentView()) widen(*segment);
            if (const auto& view = blank->view()) widen(*view);
            continue;
        }
        const std::shared_ptr<View>& view = row->view();
        if (!view) continue;
        const double oldWidth = view->frame().width();
        // A row already at the common width is left alone, so repeated calls add no second filler.
        if (oldWidth == m_maxRowWidth) continue;
        // The old width was read before this, as the filler starts there: a row of 500 under a
        // maximum of 640 gets one at x 500, 140 wide.
        view->setFrameSize(Size{m_maxRowWidth, view->frame().height()});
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
    if (!m_scrollPositionValid || !mainScrollView) return;
    // This moves the clip view only; the next call brings the scrollers into line with it.
    mainScrollView->contentView()->scrollToPoint(m_scrollPosition);
    mainScrollView->reflectScrolledClipView(mainScrollView->contentView().get());
}

void OVScrolledRowTabViewController::placeRow(const std::shared_ptr<OVViewController>& row,
                                              const std::shared_ptr<View>& anchor) {
    if (!row || !leftAnchorScrollView || !mainScrollView) return;
    auto mainDoc = mainScrollView->documentView();
    if (!stackRow(row, anchor, leftAnchorScrollView->documentView(), mainDoc)) return;
    // Each placed row scrolls back to the top, so a kept origin has to be restored after the last
    // row.
    zarn::model::OVUtilitiesViews::scrollViewToTop(mainDoc, *mainScrollView);
    checkRowWidths();
}

void OVScrolledRowTabViewController::observeHoldNotices() {
    // Each name maps to whether it is a peak hold (else an over hold) and to the mode: 0 off, 1
    // two seconds, 2 infinite.
    static const std::pair<const char*, std::pair<bool, int>> kHoldNotices[] = {
        {"ovMeterOverHoldOff", {false, 0}},  {"ovMeterOverHold2Seconds", {false, 1}},
        {"ovMeterOverHoldInfinite", {false, 2}}, {"ovMeterPeakHoldOff", {true, 0}},
        {"ovMeterPeakHold2Seconds", {true, 1}}, {"ovMeterPeakHoldInfinite", {true, 2}}};
    // A weak pointer, so that a stored handler does not keep the tab alive. shared_from_this needs
    // an owning shared_ptr, so this cannot be called from a constructor.
    std::weak_ptr<Object> weak = shared_from_this();
    for (const auto& [name, what] : kHoldNotices) {
        const bool peak = what.first;
        const int mode = what.second;
        observe(name, Value(), [weak, peak, mode](const Notification& n) {
            if (auto self = std::dynamic_pointer_cast<OVScrolledRowTabViewController>(weak.lock()))
                self->onHoldNotice(n, peak, mode);
        });
    }
}

void OVScrolledRowTabViewController::onHoldNotice(const Notification& n, bool peak, int mode) {
    if (!n.object.isObject()) return;
    auto device = std::dynamic_pointer_cast<OVAudioDeviceModel>(n.object.asObject());
    if (!device || !selectedDevices()) return;
    const auto systems = zarn::model::OVUtilities::getSystemDevices(*selectedDevices());
    if (!systems || std::find(systems->begin(), systems->end(), n.object.asObject()) == systems->end()) return;
    for (const auto& r : rows()) {
        // Rows without the meter protocol are passed over.
        auto* row = dynamic_cast<OVMeterRowProtocol*>(r.get());
        if (!row || row->getDevice() != n.object.asObject()) continue;
        if (peak)
            row->setMeterPeakHold(mode);
        else
            row->setMeterOverHold(mode);
        return;
    }
}
