/*
 * Paints the header panels in one shared step and adds dotted lines over it. OVToolbarBox and
 * OVSystemView both go through drawToolbar with their own outline radius, while OVPeripheralView
 * reuses the OVToolbarBox drawing and then places lines at offsets worked out from its subviews'
 * widths.
 */
#include "App/controls/OVToolbarBox.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/graphics/GraphicsContext.h"

using namespace zarn::kit;

void OVToolbarBox::drawToolbar(double outlineRadius) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    const Rect f = toolbarRect();
    g->save();
    // The gradients have no corners of their own; clipping to the box's path gives them their
    // shape.
    g->clipToPath(path());
    const double mid = f.midX();
    g->drawLinearGradient(Gradient{Color::gray8(kEdgeFill), Color::gray8(kMiddleFill)}, {mid, f.maxY()}, {mid, f.midY()});
    g->drawLinearGradient(Gradient{Color::gray8(kMiddleFill), Color::gray8(kEdgeFill)}, {mid, f.midY()}, {mid, f.minY()});
    Path outline;
    outline.addRoundedRect(f, outlineRadius);
    g->setLineWidth(1);
    g->setStrokeColor(Color::gray8(kTopEdge));
    g->strokePath(outline);
    g->restore();
}

void OVToolbarBox::drawRect(const Rect&) {
    const Rect f = toolbarRect();
    // The radius is held to half the shorter side, so a panel 100 by 12 gets 6 instead of 8.
    drawToolbar(std::min(std::min(f.width(), f.height()) / 2, cornerRadius()));
}

void OVToolbarBox::drawDottedLine(Point a, Point b) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    g->save();
    g->setLineWidth(1);
    g->setStrokeColor(Color::gray8(157));
    g->setLineDash(0, {1, 1});
    g->strokeLine(a, b);
    g->restore();
}

void OVSystemView::drawRect(const Rect&) {
    drawToolbar(cornerRadius());
    const Rect f = toolbarRect();
    drawDottedLine({f.minX() + 12, f.minY() + 29}, {f.maxX() - 12, f.minY() + 29});
}

std::vector<double> OVPeripheralView::separatorOffsets() const {
    std::vector<double> out;
    const auto& sections = subviews();
    if (sections.size() < 2) return out;
    double x = 20;
    for (size_t i = 0; i + 1 < sections.size(); ++i) {
        // The truncated x is carried forward, so separators sit at whole offsets: widths 100.5,
        // 80.7 and 60 give 120 and 200.
        x = std::trunc(x + sections[i]->frame().width());
        out.push_back(x);
    }
    return out;
}

void OVPeripheralView::drawRect(const Rect& dirtyRect) {
    OVToolbarBox::drawRect(dirtyRect);
    const Rect f = toolbarRect();
    for (double x : separatorOffsets()) drawDottedLine({f.minX() + x, f.minY() + 7}, {f.minX() + x, f.minY() + 46});
}
