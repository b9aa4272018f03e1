/*
 * Draws the wash over the bounds and, when there is text, a centred box with the heading, detail
 * and progress bar stacked in it. The setters store state and ask for a redraw only on a real
 * change. The box is measured in messageRect() and filled in drawRect(), so the heights added in
 * one must match the steps of y in the other.
 */
#include "App/shell/OVUnitVeilView.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/graphics/GraphicsContext.h"

using namespace zarn::kit;

namespace {
constexpr double kBoxWidth = 420, kBoxPadding = 16, kBarHeight = 8;

TextAttributes headingAttributes() {
    TextAttributes a;
    a.font = Font::boldSystemFont(13);
    a.color = Color::gray8(40);
    a.alignment = TextAlignment::Center;
    return a;
}

TextAttributes detailAttributes() {
    TextAttributes a;
    a.font = Font::systemFont(Font::smallSystemFontSize());
    a.color = Color::gray8(70);
    a.alignment = TextAlignment::Center;
    return a;
}
}  // namespace

void OVUnitVeilView::setMessage(std::string heading, std::string detail) {
    if (heading == m_heading && detail == m_detail) return;
    m_heading = std::move(heading);
    m_detail = std::move(detail);
    setNeedsDisplay(true);
}

void OVUnitVeilView::setProgress(std::optional<double> fraction) {
    // Clamped before the comparison, so 1.2 after 1.0 counts as no change and draws nothing.
    if (fraction) fraction = std::clamp(*fraction, 0.0, 1.0);
    if (fraction == m_progress) return;
    m_progress = fraction;
    setNeedsDisplay(true);
}

Rect OVUnitVeilView::messageRect() const {
    if (m_heading.empty() && m_detail.empty()) return {};
    const Rect b = bounds();
    const double width = std::min(kBoxWidth, std::max(0.0, b.width() - 20));
    // Heading, detail and bar together give 32 + 18 + 32 + 18 = 100; in a view 600 high the box
    // then starts at 420 / 2 - 50 = 160.
    double height = kBoxPadding * 2 + 18;
    if (!m_detail.empty()) height += 32;
    if (m_progress) height += kBarHeight + 10;
    // A little above the middle of what shows of the tab, and never above the top.
    const double y = std::max(10.0, std::round(std::min(b.height(), 420.0) / 2 - height / 2));
    return Rect{std::round((b.width() - width) / 2), y, width, height};
}

void OVUnitVeilView::drawRect(const Rect&) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    gc->setFillColor(Color::gray8(236, 0.72));
    gc->fillRect(bounds());
    const Rect box = messageRect();
    if (box.isEmpty()) return;
    Path frame;
    // The half-point inset keeps the 1-wide stroke, which straddles its path, inside the box.
    frame.addRoundedRect(box.insetBy(0.5, 0.5), 6);
    gc->setFillColor(Color::gray8(250));
    gc->fillPath(frame);
    gc->setStrokeColor(Color::gray8(150));
    gc->setLineWidth(1);
    gc->strokePath(frame);
    double y = box.minY() + kBoxPadding;
    const Rect line{box.minX() + kBoxPadding, y, box.width() - 2 * kBoxPadding, 18};
    gc->drawText(m_heading, line, headingAttributes());
    y += 22;
    if (!m_detail.empty()) {
        gc->drawText(m_detail, Rect{line.minX(), y, line.width(), 30}, detailAttributes());
        y += 32;
    }
    if (m_progress) {
        const Rect track{line.minX(), y + 2, line.width(), kBarHeight};
        Path trackPath;
        trackPath.addRoundedRect(track, kBarHeight / 2);
        gc->setFillColor(Color::gray8(214));
        gc->fillPath(trackPath);
        if (*m_progress > 0) {
            Path fill;
            // Never narrower than the bar is high, so the rounded ends keep their shape: 1% of a
            // 388 track would be 3.88 and is drawn 8 wide.
            fill.addRoundedRect(Rect{track.minX(), track.minY(), std::max(kBarHeight, track.width() * *m_progress), kBarHeight},
                                kBarHeight / 2);
            gc->setFillColor(Color::rgb8(58, 117, 196));
            gc->fillPath(fill);
        }
    }
}
