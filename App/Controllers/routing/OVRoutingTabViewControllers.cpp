/*
 * Turns a device selection into stacked routing rows. setTabContext works out which devices get a
 * row, createRowForDevice has the concrete tab's makeRow build each one, and its parts are then
 * placed in the scroll panes. The running total height is the state the rows share: each row
 * starts where the previous one ended and adds its own height, and the pane documents grow with
 * it. removeRow detaches the same parts again, which partsOf finds for each kind of row.
 */
#include "App/Controllers/routing/OVRoutingTabViewControllers.h"

#include <algorithm>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/routing/OVRoutingTabRowViewController.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVUtilities.h"
#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVFlippedView.h"

using namespace zarn::kit;
using zarn::model::OVUtilities;

namespace {

// What the tab lays out of a row: its anchor view and its row-label view.
struct RowParts {
    std::shared_ptr<View> anchor;
    std::shared_ptr<View> labels;
};

// The row kinds expose their anchor through differently named accessors, so the row is tried
// against each type in turn. A part stays null when its controller is missing or the row is of
// another kind or null, so callers test both before use.
RowParts partsOf(const std::shared_ptr<OVViewController>& row) {
    RowParts p;
    if (auto r = std::dynamic_pointer_cast<OVRoutingTabRowViewController>(row)) {
        if (r->anchor()) p.anchor = r->anchor()->view();
        if (r->rowLabels()) p.labels = r->rowLabels()->view();
    } else if (auto b = std::dynamic_pointer_cast<OVRoutingBlankRowViewController>(row)) {
        if (b->anchorSystem()) p.anchor = b->anchorSystem()->view();
        if (b->rowLabels()) p.labels = b->rowLabels()->view();
    } else if (auto s = std::dynamic_pointer_cast<OVStandaloneRoutingBlankRowViewController>(row)) {
        if (s->anchorDevice()) p.anchor = s->anchorDevice()->view();
        if (s->rowLabels()) p.labels = s->rowLabels()->view();
    }
    return p;
}

// Any earlier autoresizing is cleared first, so that the top and left edges are the only ones set
// as fixed here.
void pinTopLeft(View& v) {
    clearAllAutoresizing(v);
    fixTopEdge(v, true);
    fixLeftEdge(v, true);
}

}  // namespace

// The panes share their vertical position but scroll sideways on their own. An outlet that is not
// connected is skipped.
void OVRoutingTabBaseViewController::awakeFromNib() {
    for (const auto& pane : {leftAnchorScrollView, mainScrollView, verticalScroller}) {
        if (!pane) continue;
        pane->synchronizeVertically(true);
        pane->synchronizeHorizontally(false);
    }
}

void OVRoutingTabBaseViewController::setTabContext(DeviceArray devices) {
    // The same selection again rebuilds its rows rather than stacking a second set.
    if (devices && devices == selectedDevices()) reset();
    OVRoutingViewController::setTabContext(devices);
    // A null or empty selection still reaches the base class but creates no rows here.
    if (devices && !devices->empty()) {
        std::vector<std::shared_ptr<Object>> rowDevices;
        // Drops nulls and repeats and keeps the order of first appearance, so two selected devices
        // with one routing device between them give a single row.
        auto add = [&rowDevices](const std::shared_ptr<Object>& d) {
            if (d && std::find(rowDevices.begin(), rowDevices.end(), d) == rowDevices.end()) rowDevices.push_back(d);
        };
        for (const auto& d : *devices) {
            auto model = std::dynamic_pointer_cast<OVAudioDeviceModel>(d);
            std::shared_ptr<Object> routing = model ? model->routingDevice() : nullptr;
            // A device that is no OVAudioDeviceModel, or has no routing device, stands for itself.
            if (!routing) routing = d;
            // Support is asked of the selected device, not of its routing device. On the
            // standalone tab, supported X and Y that both route to R, followed by an unsupported
            // Z, give the rows R and Z; Z is listed as itself so that it gets its own blank row.
            // Other tabs go through add in every case.
            if (tabID() != OVUtilities::kTabStandaloneRouting || OVUtilities::tabIsSupportedByDevice(tabID(), d))
                add(routing);
            else
                rowDevices.push_back(d);
        }
        for (const auto& d : rowDevices) createRowForDevice(d);
        // Comes after the loop because createRowForDevice scrolls to the top for each row, and the
        // documents reach their full height only with the last one.
        restoreScrollPosition();
    }
    if (auto v = view()) v->setNeedsDisplay(true);
}

void OVRoutingTabBaseViewController::createRowForDevice(const std::shared_ptr<Object>& device) {
    if (!leftAnchorScrollView || !mainScrollView) return;
    // The height so far is the new row's top: with 120 already used, a row 40 high covers 120 to
    // 160.
    const double y0 = totalHeight();
    const bool supported = OVUtilities::tabIsSupportedByDevice(tabID(), device);
    auto row = makeRow(device, supported);
    if (!row) return;
    // The row is listed before its views are checked, so one that lacks a view still takes an
    // index but adds no height.
    rows().push_back(row);
    const RowParts parts = partsOf(row);
    std::shared_ptr<View> rowView = row->view();
    if (!parts.anchor || !parts.labels || !rowView) return;
    // The label view sets the height of the whole row; the anchor is stretched or shrunk to match
    // it below.
    const double h = parts.labels->frame().height();
    const long index = long(rows().size()) - 1;

    auto leftDoc = leftAnchorScrollView->documentView();
    auto mainDoc = mainScrollView->documentView();
    if (!leftDoc || !mainDoc) return;
    clearAllAutoresizing(*leftDoc);
    clearAllAutoresizing(*mainDoc);
    // The zero-based row index travels on the views themselves, so the third row's views carry 2.
    // Only an OVFlippedView can hold it.
    if (auto* tagged = dynamic_cast<OVFlippedView*>(parts.anchor.get())) tagged->setViewTag(index);
    if (auto* tagged = dynamic_cast<OVFlippedView*>(rowView.get())) tagged->setViewTag(index);

    // Left pane: the anchor and its labels side by side at the row's top.
    const double newTotal = y0 + h;
    const Size anchorSize = parts.anchor->frame().size;
    Size leftSize = leftDoc->frame().size;
    if (leftSize.height != newTotal) leftSize.height = newTotal;
    // The width only grows, so the widest row decides: an anchor of 80 with labels of 120 widens a
    // document of 180 to 200, and a later row of 150 leaves it at 200.
    leftSize.width = std::max(leftSize.width, anchorSize.width + parts.labels->frame().width());
    leftDoc->setFrameSize(leftSize);
    if (anchorSize.height != h) parts.anchor->setFrameSize(Size{anchorSize.width, h});
    parts.anchor->setFrameOrigin(Point{0, y0});
    parts.labels->setFrameOrigin(Point{anchorSize.width, y0});
    leftDoc->addSubview(parts.anchor);
    leftDoc->addSubview(parts.labels);
    pinTopLeft(*parts.anchor);
    pinTopLeft(*parts.labels);
    pinTopLeft(*leftDoc);

    // Main pane: the row's grids.
    placeRowView(rowView, *mainDoc, y0, newTotal);

    // The scroller pane spans the same height.
    if (verticalScroller) {
        // This document holds no row views; its height alone is adjusted and its width is kept.
        if (auto scrollDoc = verticalScroller->documentView()) {
            clearAllAutoresizing(*scrollDoc);
            if (scrollDoc->frame().height() != newTotal)
                scrollDoc->setFrameSize(Size{scrollDoc->frame().width(), newTotal});
            scrollDoc->setFrameOrigin(Point{0, 0});
            fixTopEdge(*scrollDoc, true);
            fixLeftEdge(*scrollDoc, true);
        }
    }
    // Added only once the row is in place, so the early returns above leave the next row's top
    // unchanged.
    setTotalHeight(totalHeight() + h);
    zarn::model::OVUtilitiesViews::scrollViewToTop(mainDoc, *mainScrollView);
    checkRowWidths();
}

// The row's views hang in separate panes, so each is detached on its own.
void OVRoutingTabBaseViewController::removeRow(const std::shared_ptr<OVViewController>& row) {
    OVRoutingViewController::removeRow(row);
    const RowParts parts = partsOf(row);
    if (parts.anchor) parts.anchor->removeFromSuperview();
    if (parts.labels) parts.labels->removeFromSuperview();
    if (row && row->view()) row->view()->removeFromSuperview();
}

// The rows are reset first, while rows() still lists them, and the base class follows.
void OVRoutingTabBaseViewController::reset() {
    for (const auto& row : rows())
        if (row) row->reset();
    OVRoutingViewController::reset();
}


// An object that is no OVAudioDeviceModel reaches a supported row as null, while the blank row
// takes the object as it is.
std::shared_ptr<OVViewController> OVInputRoutingTabViewController::makeRow(const std::shared_ptr<Object>& device, bool supported) {
    if (supported) {
        auto row = OVViewController::create<OVInputRoutingTabRowViewController>();
        row->setDevice(std::dynamic_pointer_cast<OVAudioDeviceModel>(device));
        return row;
    }
    auto blank = OVViewController::create<OVRoutingBlankRowViewController>();
    blank->setDevice(device);
    return blank;
}

// Differs from the input tab only in the row type for a supported device; the blank row is the
// same class.
std::shared_ptr<OVViewController> OVOutputRoutingTabViewController::makeRow(const std::shared_ptr<Object>& device, bool supported) {
    if (supported) {
        auto row = OVViewController::create<OVOutputRoutingTabRowViewController>();
        row->setDevice(std::dynamic_pointer_cast<OVAudioDeviceModel>(device));
        return row;
    }
    auto blank = OVViewController::create<OVRoutingBlankRowViewController>();
    blank->setDevice(device);
    return blank;
}

// Has its own blank row type, whose anchor partsOf reads through anchorDevice rather than
// anchorSystem.
std::shared_ptr<OVViewController> OVStandaloneRoutingTabViewController::makeRow(const std::shared_ptr<Object>& device,
                                                                               bool supported) {
    if (supported) {
        auto row = OVViewController::create<OVStandaloneRoutingTabRowViewController>();
        row->setDevice(std::dynamic_pointer_cast<OVAudioDeviceModel>(device));
        return row;
    }
    auto blank = OVViewController::create<OVStandaloneRoutingBlankRowViewController>();
    blank->setDevice(device);
    return blank;
}
