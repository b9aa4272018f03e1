// The sidebar split of the main window: on a resize the sidebar (the first subview) keeps its
// width and the rest goes to the second subview; the divider keeps the sidebar at least 56 wide
// and the other side at least 300.
#pragma once

#include "platform/appkit/controls/SplitView.h"

class OVSidebarSplitViewDelegate : public zarn::kit::SplitViewDelegate {
public:
    static constexpr double kMinimumLeading = 56.0;
    static constexpr double kMinimumTrailing = 300.0;

    bool resizeSubviewsWithOldSize(zarn::kit::SplitView& splitView, zarn::kit::Size oldSize) override;
    double constrainMinCoordinate(zarn::kit::SplitView& splitView, double proposedMin, size_t dividerIndex) override;
    double constrainMaxCoordinate(zarn::kit::SplitView& splitView, double proposedMax, size_t dividerIndex) override;
};
