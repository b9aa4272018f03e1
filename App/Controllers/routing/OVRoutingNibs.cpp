// The interface builders of the routing views: the column blocks and the row-label column, built
// at the height every block shares, their parts pinned to the top edge so the grid can grow below.
#include <memory>

#include "App/Controllers/routing/OVRoutingColumnViewController.h"
#include "App/Controllers/routing/OVRoutingTabRowViewController.h"
#include "App/Controllers/routing/OVRoutingTabViewControllers.h"
#include "App/Controllers/shared/OVTabNibParts.h"
#include "App/controls/OVFlippedView.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/views/NibRegistry.h"

using namespace zarn::kit;

namespace {

// Builds the parts that the three device blocks share and stores them in the owner's outlets;
// ViewT only picks the view class. The grid is not made here: addColumn creates it once the row
// and column counts are known.
template <typename ViewT>
void buildDeviceColumn(OVRoutingDeviceColumnViewController& owner, NibContext& ctx) {
    const double h = kOVRoutingBlockLoadedHeight;
    auto view = ctx.make<ViewT>(Rect{0, 0, 140, h});
    // A flexible margin below a part keeps its distance to the top edge when the view grows.
    auto pinTop = [](View& v) { v.setAutoresizingMask(ViewMinYMargin); };
    owner.columnLabels = ctx.make<OVRoutingGridColumnLabelMatrix>(Rect{0, 2, 43, 27});
    owner.headerLabel = ctx.make<OVRoutingRowLabelBox>(Rect{1, 96, 120, 21});
    // Hidden at first in each block. A row shows it on its first block only, so the caption
    // appears once per row.
    owner.headerLabel->setHidden(true);
    owner.deviceImage = ctx.make<ImageView>(Rect{30, 38, 80, 52});
    // In a block 140 wide the picture is centred, (140 - 80) / 2 = 30, and the button starts 8
    // points after it at 118. placeHeaderParts applies the same rule when the width changes.
    owner.identificationButton = ctx.make<OVIdentifyButton>(Rect{118, 54, 20, 20});
    // The owner must already be held by a shared_ptr, since shared_from_this throws otherwise.
    owner.identificationButton->setTarget(owner.shared_from_this());
    // Has to match the string that performAction compares with, or the click does nothing.
    owner.identificationButton->setAction("selectIdentification:");
    for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
             owner.columnLabels, owner.headerLabel, owner.deviceImage, owner.identificationButton}) {
        pinTop(*v);
        view->addSubview(v);
    }
    owner.setView(view);
}

// A routing tab: anchors and labels on the left, the grids in the middle, the shared vertical
// scroller on the right; each pane follows the next one round, so all three move together.
void buildRoutingTab(OVRoutingTabBaseViewController& owner, NibContext& ctx) {
    // The panes fill the width exactly: 234 for the anchors, 1000 - 234 - 16 = 750 for the grids
    // and 16 for the scroller.
    const double w = 1000, h = 600, left = 234, bar = 16;
    auto view = ctx.make<OVDynamicTabView>(Rect{0, 0, w, h});
    using ovnib::scrollPane;
    owner.leftAnchorScrollView = scrollPane(ctx, *view, Rect{0, 0, left, h}, ViewHeightSizable);
    // Only this pane widens with the tab. The anchors keep their width, and the scroller stays at
    // the right edge through its flexible left margin.
    owner.mainScrollView = scrollPane(ctx, *view, Rect{left, 0, w - left - bar, h}, ViewWidthSizable | ViewHeightSizable);
    owner.mainScrollView->setHasHorizontalScroller(true);
    owner.verticalScroller = scrollPane(ctx, *view, Rect{w - bar, 0, bar, h}, ViewMinXMargin | ViewHeightSizable);
    owner.verticalScroller->setHasVerticalScroller(true);
    // Set once all three panes exist, since each link names another pane. The anchors follow the
    // scroller, the scroller follows the grids and the grids follow the anchors; with one link
    // missing, a scroll would stop short of a pane.
    owner.leftAnchorScrollView->setSynchronizedScrollView(owner.verticalScroller);
    owner.verticalScroller->setSynchronizedScrollView(owner.mainScrollView);
    owner.mainScrollView->setSynchronizedScrollView(owner.leftAnchorScrollView);
    owner.setView(view);
}

}  // namespace

// Ties each controller's kNibName to its builder, so it has to run before such a controller is
// loaded. The builders cast their owner by reference, so a name registered for an unrelated class
// throws std::bad_cast.
void registerRoutingNibs() {
    using ovnib::addViewNib;
    NibRegistry::add(OVInputRoutingTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildRoutingTab(dynamic_cast<OVRoutingTabBaseViewController&>(o), ctx);
    });
    NibRegistry::add(OVOutputRoutingTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildRoutingTab(dynamic_cast<OVRoutingTabBaseViewController&>(o), ctx);
    });
    NibRegistry::add(OVStandaloneRoutingTabViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildRoutingTab(dynamic_cast<OVRoutingTabBaseViewController&>(o), ctx);
    });
    // The row views start without parts; the row controllers add anchor, labels and blocks in
    // setDevice.
    addViewNib<OVInputRoutingTabRowView>(OVInputRoutingTabRowViewController::kNibName);
    addViewNib<OVOutputRoutingTabRowView>(OVOutputRoutingTabRowViewController::kNibName);
    addViewNib<OVStandaloneRoutingTabRowView>(OVStandaloneRoutingTabRowViewController::kNibName);
    NibRegistry::add(OVInputRoutingDeviceColumnViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildDeviceColumn<OVInputRoutingDeviceColumnView>(dynamic_cast<OVRoutingDeviceColumnViewController&>(o), ctx);
    });
    NibRegistry::add(OVOutputRoutingDeviceColumnViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildDeviceColumn<OVOutputRoutingDeviceColumnView>(dynamic_cast<OVRoutingDeviceColumnViewController&>(o), ctx);
    });
    NibRegistry::add(OVStandaloneRoutingDeviceColumnViewController::kNibName, [](Object& o, NibContext& ctx) {
        buildDeviceColumn<OVStandaloneRoutingDeviceColumnView>(dynamic_cast<OVRoutingDeviceColumnViewController&>(o), ctx);
    });
    // The mixer block has captions only, with no picture, button or header label, so it is built
    // on the plain column controller and not through buildDeviceColumn.
    NibRegistry::add(OVInputRoutingMixerColumnViewController::kNibName, [](Object& o, NibContext& ctx) {
        auto& owner = dynamic_cast<OVRoutingColumnViewController&>(o);
        auto view = ctx.make<OVInputRoutingMixerColumnView>(Rect{0, 0, 140, kOVRoutingBlockLoadedHeight});
        owner.columnLabels = ctx.make<OVRoutingGridMixerColumnLabelMatrix>(Rect{0, 2, 43, 27});
        owner.columnLabels->setAutoresizingMask(ViewMinYMargin);
        view->addSubview(owner.columnLabels);
        owner.setView(view);
    });
    // Starts at the same height as the blocks: configureWithRows and addColumn both add their
    // matrix height plus 2, so another start would put labels and grid rows out of line.
    addViewNib<OVRoutingGridRowLabelSegmentView>(OVRoutingGridRowLabelSegmentViewController::kNibName,
                                                  Rect{0, 0, 134, kOVRoutingBlockLoadedHeight});
}
