/*
 * Sets both pane frames by hand from the first pane's current width, and shifts the proposed
 * divider limits inwards.
 */
#include "App/shell/OVSidebarSplitViewDelegate.h"

using namespace zarn::kit;

bool OVSidebarSplitViewDelegate::resizeSubviewsWithOldSize(SplitView& splitView, Size) {
    const auto& views = splitView.subviews();
    if (views.size() < 2) return false;
    const Size size = splitView.bounds().size;
    const double left = views[0]->frame().size.width;
    const double divider = splitView.dividerThickness();
    views[0]->setFrame(Rect{0, 0, left, size.height});
    // With a split 1000 wide, a first pane of 200 and a divider of 1, the second pane starts at
    // 201 and is 799 wide.
    views[1]->setFrame(Rect{left + divider, 0, size.width - left - divider, size.height});
    return true;
}

double OVSidebarSplitViewDelegate::constrainMinCoordinate(SplitView&, double proposedMin, size_t) {
    return proposedMin + kMinimumLeading;
}

double OVSidebarSplitViewDelegate::constrainMaxCoordinate(SplitView&, double proposedMax, size_t) {
    return proposedMax - kMinimumTrailing;
}
