// What the tabs' nibs share: a scroll view over a flipped document; a tab of rows in two of them,
// the anchor column on the left and the rows beside it, each following the other; and the nibs of
// one view, as the rows'.
#pragma once

#include <memory>

#include "App/Controllers/shared/OVViewController.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVSynchronizedScrollView.h"
#include "platform/appkit/views/NibRegistry.h"

namespace ovnib {

using namespace zarn::kit;

// A scroll view of `frame` in `parent` whose document fills it at first.
template <typename Scroll = OVSynchronizedScrollView, typename Document = OVFlippedView>
std::shared_ptr<Scroll> scrollPane(NibContext& ctx, View& parent, Rect frame, unsigned mask) {
    auto p = ctx.make<Scroll>(frame);
    p->setDocumentView(ctx.make<Document>(Rect{0, 0, frame.width(), frame.height()}));
    p->setAutoresizingMask(mask);
    parent.addSubview(p);
    return p;
}

// A tab 1000 x 600 as loaded: the anchor column 100 points wide, which grows in height only, and
// the rows' pane, which grows both ways and scrolls both ways.
template <typename TabView = OVDynamicTabView, typename AnchorScroll = OVSynchronizedScrollView,
          typename RowsDocument = OVFlippedView, typename Owner>
void buildRowTab(Owner& owner, NibContext& ctx) {
    const double w = 1000, h = 600, left = 100;
    auto view = ctx.make<TabView>(Rect{0, 0, w, h});
    owner.leftAnchorScrollView = scrollPane<AnchorScroll>(ctx, *view, Rect{0, 0, left, h}, ViewHeightSizable);
    owner.mainScrollView = scrollPane<OVSynchronizedScrollView, RowsDocument>(
        ctx, *view, Rect{left, 0, w - left, h}, ViewWidthSizable | ViewHeightSizable);
    owner.mainScrollView->setHasHorizontalScroller(true);
    owner.mainScrollView->setHasVerticalScroller(true);
    owner.leftAnchorScrollView->setSynchronizedScrollView(owner.mainScrollView);
    owner.mainScrollView->setSynchronizedScrollView(owner.leftAnchorScrollView);
    owner.setView(view);
}

// Registers the nib of a controller whose view is one view of class V: a row's, which the tab
// sizes, or of `frame`.
template <typename V>
void addViewNib(const char* nibName, Rect frame = Rect{0, 0, 0, 0}) {
    NibRegistry::add(nibName, [frame](Object& o, NibContext& ctx) {
        dynamic_cast<OVViewController&>(o).setView(ctx.make<V>(frame));
    });
}

}  // namespace ovnib
