/*
 * Paints a flat grey fill and then its etched edges, each made of three hairlines side by side.
 * All colours come through one cache filled from the virtual component methods, and the subclasses
 * reuse the same etch helpers with their own rectangles or extra lines.
 */
#include "App/controls/OVSegmentView.h"

#include "platform/appkit/graphics/GraphicsContext.h"

using namespace zarn::kit;

OVSegmentView::OVSegmentView(Rect frame) : View(frame) {}

// The cache is never refreshed, so an override must return its final value from the first use on;
// asking isOpaque already counts as a use.
const OVSegmentView::Colors& OVSegmentView::colors() const {
    if (!m_colors)
        m_colors = Colors{Color::gray8(backgroundColorComponent()), Color::gray8(darkGrayComponent()),
                          Color::gray8(lightGrayComponent()), Color::gray8(lightestGrayComponent())};
    return *m_colors;
}

Color OVSegmentView::background() const { return colors().background; }
Color OVSegmentView::dark() const { return colors().dark; }
Color OVSegmentView::light() const { return colors().light; }
Color OVSegmentView::lightest() const { return colors().lightest; }

namespace {

// Sets only the stroke colour; the line width is the caller's to set.
void hairline(GraphicsContext& g, const Color& c, Point a, Point b) {
    g.setStrokeColor(c);
    g.strokeLine(a, b);
}

// The three hairlines of a vertical etch at maxX - 2.5 (dark), - 1.5 (lightest), - 0.5 (light).
void verticalEtch(GraphicsContext& g, const Rect& r, const Color& dark, const Color& lightest, const Color& light) {
    // The half-point offsets make a line of width 1 fill one whole column: with maxX at 100 the
    // dark line covers 97 to 98.
    hairline(g, dark, {r.maxX() - 2.5, r.minY()}, {r.maxX() - 2.5, r.maxY()});
    hairline(g, lightest, {r.maxX() - 1.5, r.minY()}, {r.maxX() - 1.5, r.maxY()});
    hairline(g, light, {r.maxX() - 0.5, r.minY()}, {r.maxX() - 0.5, r.maxY()});
}

}  // namespace

void OVSegmentView::drawHorizontalEtch(double x, double maxX, double y) const {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    // Sets its own width because callers may come here after a restore. It does not save the
    // context, so width and stroke colour stay changed afterwards.
    g->setLineWidth(1);
    // Stopping at maxX - 2 ends the dark line flush with the right side of the vertical dark line,
    // so the two meet in a corner.
    hairline(*g, dark(), {x, y + 2.5}, {maxX - 2, y + 2.5});
    hairline(*g, lightest(), {x, y + 1.5}, {maxX, y + 1.5});
    hairline(*g, light(), {x, y + 0.5}, {maxX, y + 0.5});
}

void OVSegmentView::drawRect(const Rect&) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    const Rect b = bounds();
    g->save();
    g->setFillColor(background());
    g->fillRect(b);
    g->setLineWidth(1);
    if (m_etchRight) verticalEtch(*g, b, dark(), lightest(), light());
    if (m_etchBottom) drawHorizontalEtch(b.minX(), b.maxX(), b.minY());
    g->restore();
}

void OVAnchorSegmentView::drawRect(const Rect& dirtyRect) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    // The frame's numbers used as the view's own coordinates (the tabs size anchors to end on
    // their own row band).
    const Rect r = frame();
    g->save();
    g->setFillColor(background());
    g->fillRect(r);
    g->setLineWidth(1);
    verticalEtch(*g, r, dark(), lightest(), light());
    hairline(*g, dark(), {r.minX(), r.minY() + 2.5}, {r.maxX() - 2, r.minY() + 2.5});
    hairline(*g, lightest(), {dirtyRect.minX(), dirtyRect.minY() + 1.5}, {dirtyRect.maxX(), dirtyRect.minY() + 1.5});
    hairline(*g, light(), {dirtyRect.minX(), dirtyRect.minY() + 0.5}, {dirtyRect.maxX(), dirtyRect.minY() + 0.5});
    g->restore();
}

// At a height of 60 the extra etches start at 20 and 40, with their dark lines at 22.5 and 42.5.
void OVSpeakerOutputView::drawRect(const Rect& dirtyRect) {
    OVSegmentView::drawRect(dirtyRect);
    const Rect b = bounds();
    drawHorizontalEtch(b.minX(), b.maxX(), b.minY() + b.height() / 3);
    drawHorizontalEtch(b.minX(), b.maxX(), b.minY() + 2 * b.height() / 3);
}
