/*
 * Lays out sections side by side in tab rows, decides when a mixer row hides what lies beneath it,
 * paints the etched background of tabs and switches single autoresizing bits. A row keeps no
 * layout state of its own: each added section is placed at the summed widths of the present
 * subviews, and the row is then resized to match. The opacity test reads those same subview frames
 * afresh on each call. The tab background builds its colours at the first draw and keeps them.
 */
#include "App/controls/OVFlippedView.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "App/controls/OVSegmentView.h"
#include "platform/appkit/graphics/GraphicsContext.h"

using namespace zarn::kit;

double OVTabRowView::horizontalOffset() const {
    double x = 0;
    // Only widths count, not positions, and hidden subviews are included.
    for (const auto& v : subviews()) x += v->frame().width();
    return x;
}

void OVTabRowView::addRowSubview(const std::shared_ptr<View>& section) {
    if (!section) return;
    // Sections go in the row's own coordinates (from its top-left corner), wherever the row
    // itself sits in the tab.
    const double x = horizontalOffset();
    // The offset is taken before the section is added, or its own width would be counted too. With
    // a 100-wide section present, a 60-wide one goes to x 100 and the row becomes 160 wide.
    section->setFrameOrigin(Point{x, 0});
    addSubview(section);
    // The height is that of the section just added, not of the tallest one.
    const Size want{x + section->frame().width(), section->frame().height()};
    if (frame().size != want) setFrameSize(want);
}

bool OVMixerTabRowView::isOpaque() const {
    const Rect b = bounds();
    if (b.isEmpty()) return false;
    const auto whole = [](double v) { return v == std::floor(v); };
    // Checked in window coordinates because a row at a fractional position would only partly cover
    // the pixels along its edges.
    const Rect inWindow = convertRectToView(b, nullptr);
    if (!whole(inWindow.minX()) || !whole(inWindow.minY()) || !whole(inWindow.width()) || !whole(inWindow.height()))
        return false;
    std::vector<std::pair<double, double>> spans;  // x ranges of the sections that cover the row's height
    for (const auto& s : subviews()) {
        if (s->isHidden() || !s->isOpaque()) continue;
        const Rect f = s->frame();
        if (!whole(f.minX()) || !whole(f.width()) || f.minY() > b.minY() || f.maxY() < b.maxY()) continue;
        spans.emplace_back(f.minX(), f.maxX());
    }
    // Sorted by left edge, the spans can be checked in one sweep. In a 160-wide row, 0-100 and
    // 100-160 cover it; 0-100 and 110-160 leave a gap at 100 and fail.
    std::sort(spans.begin(), spans.end());
    double covered = b.minX();
    for (const auto& [from, to] : spans) {
        if (from > covered) return false;
        // The maximum keeps a span that lies inside an earlier one from pulling the covered edge
        // back.
        covered = std::max(covered, to);
    }
    return covered >= b.maxX();
}

void OVTabRowView::addSpacerSubview() { addRowSubview(std::make_shared<OVSegmentView>(Rect{0, 0, 100, 270})); }

const OVDynamicTabView::Colors& OVDynamicTabView::colors() const {
    // Built on first use, not in a constructor, where the virtual component methods would not
    // reach a subclass's overrides. Values that change later are not picked up.
    if (!m_colors)
        m_colors = Colors{Color::gray8(leftBackgroundColorComponent()), Color::gray8(backgroundColorComponent()),
                          Color::gray8(darkGrayComponent()), Color::gray8(lightGrayComponent()),
                          Color::gray8(lightestGrayComponent())};
    return *m_colors;
}

void OVDynamicTabView::drawRect(const Rect&) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    const Rect b = bounds();
    const Colors& c = colors();
    g->save();
    g->setFillColor(c.background);
    g->fillRect(b);
    g->setLineWidth(1);
    auto line = [&](const Color& color, Point a, Point z) {
        g->setStrokeColor(color);
        g->strokeLine(a, z);
    };
    // A one-point line centred on 97.5 fills exactly 97 to 98, so the three vertical lines sit
    // side by side without blurring. The horizontal ones come later and lie over them at the
    // corner.
    line(c.dark, {b.minX() + 97.5, b.minY()}, {b.minX() + 97.5, b.maxY()});
    line(c.lightest, {b.minX() + 98.5, b.minY()}, {b.minX() + 98.5, b.maxY()});
    line(c.light, {b.minX() + 99.5, b.minY()}, {b.minX() + 99.5, b.maxY()});
    line(c.dark, {b.minX(), b.minY() + 2.5}, {b.minX() + 98, b.minY() + 2.5});
    line(c.lightest, {b.minX(), b.minY() + 1.5}, {b.minX() + 100, b.minY() + 1.5});
    line(c.light, {b.minX(), b.minY() + 0.5}, {b.minX() + 100, b.minY() + 0.5});
    g->restore();
}

void setAutoresizingBit(View& view, unsigned bit, bool value) {
    view.setAutoresizingMask(value ? view.autoresizingMask() | bit : view.autoresizingMask() & ~bit);
}
void fixLeftEdge(View& view, bool fixed) { setAutoresizingBit(view, ViewMinXMargin, !fixed); }
void fixWidth(View& view, bool fixed) { setAutoresizingBit(view, ViewWidthSizable, !fixed); }
void fixRightEdge(View& view, bool fixed) { setAutoresizingBit(view, ViewMaxXMargin, !fixed); }
// The top is taken to be the minimum-y side, as in a flipped superview.
void fixTopEdge(View& view, bool fixed) { setAutoresizingBit(view, ViewMinYMargin, !fixed); }
void fixHeight(View& view, bool fixed) { setAutoresizingBit(view, ViewHeightSizable, !fixed); }
void fixBottomEdge(View& view, bool fixed) { setAutoresizingBit(view, ViewMaxYMargin, !fixed); }
void clearAllAutoresizing(View& view) { view.setAutoresizingMask(ViewNotSizable); }
