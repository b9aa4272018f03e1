// The split view.
#include "platform/appkit/controls/SplitView.h"

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/Event.h"

#include <algorithm>
#include <cmath>

namespace zarn::kit {

// Lays subviews out along one axis with a divider between neighbours, and lets the pointer move
// the dividers. No lengths are stored: the subviews' frames are the state, read back whenever a
// new layout is worked out. Proportional resizing and divider moves both produce a list of lengths
// and hand it to layOut(), which sets the frames and tells the delegate. A drag lasts from
// mouseDown(), which picks the divider, to mouseUp(), which clears it.
bool SplitViewDelegate::resizeSubviewsWithOldSize(SplitView&, Size) { return false; }
double SplitViewDelegate::constrainMinCoordinate(SplitView&, double p, size_t) { return p; }
double SplitViewDelegate::constrainMaxCoordinate(SplitView&, double p, size_t) { return p; }
void SplitViewDelegate::splitViewDidResizeSubviews(SplitView&) {}

SplitView::SplitView(Rect frame) : View(frame) {}

void SplitView::setVertical(bool v) {
    m_vertical = v;
    adjustSubviews();
}

void SplitView::setDividerThickness(double t) {
    m_thickness = std::max(0.0, t);
    adjustSubviews();
}

// Packs the views from 0, leaving one divider thickness after each: lengths 100 and 200 with
// thickness 9 start at 0 and 109. The delegate is called last, when all the frames are set.
void SplitView::layOut(const std::vector<double>& lengths) {
    const auto& views = subviews();
    const Rect b = bounds();
    double pos = 0;
    for (size_t i = 0; i < views.size() && i < lengths.size(); ++i) {
        const double len = std::max(0.0, lengths[i]);
        views[i]->setFrame(m_vertical ? Rect{pos, 0, len, b.height()} : Rect{0, pos, b.width(), len});
        pos += len + m_thickness;
    }
    setNeedsDisplay(true);
    if (m_delegate) m_delegate->splitViewDidResizeSubviews(*this);
}

void SplitView::adjustSubviews() {
    const auto& views = subviews();
    // Also protects the next line, where size() - 1 would wrap around for an empty list.
    if (views.empty()) return;
    const double total = (m_vertical ? bounds().width() : bounds().height()) - m_thickness * double(views.size() - 1);
    double current = 0;
    for (const auto& v : views) current += lengthOf(*v);
    std::vector<double> lengths;
    double used = 0;
    for (size_t i = 0; i < views.size(); ++i) {
        // Scales each length by total / current: lengths 100 and 50 in a total of 300 become 200
        // and 100. When all lengths are zero there is no proportion to keep, so the space is
        // shared evenly and the division by zero is avoided.
        double len = current > 0 ? std::round(lengthOf(*views[i]) * total / current) : std::round(total / double(views.size()));
        // For a total of 100 and three equal views this gives 33, 33 and 34.
        if (i + 1 == views.size()) len = total - used;  // the last one takes the rounding
        lengths.push_back(std::max(0.0, len));
        used += len;
    }
    layOut(lengths);
}

void SplitView::resizeSubviewsWithOldSize(Size oldSize) {
    // True means the delegate has set the frames itself, so only a repaint is left. layOut() is
    // not run on this path, and neither is its splitViewDidResizeSubviews() call.
    if (m_delegate && m_delegate->resizeSubviewsWithOldSize(*this, oldSize)) {
        setNeedsDisplay(true);
        return;
    }
    adjustSubviews();
}

Rect SplitView::dividerRect(size_t i) const {
    const auto& views = subviews();
    // n views have n - 1 dividers. Adding to i instead of subtracting from size() keeps the test
    // right for an empty list.
    if (i + 1 >= views.size()) return Rect{};
    const View& v = *views[i];
    return m_vertical ? Rect{v.frame().maxX(), 0, m_thickness, bounds().height()}
                      : Rect{0, v.frame().maxY(), bounds().width(), m_thickness};
}

long SplitView::dividerAt(Point p) const {
    const size_t n = subviews().size();
    for (size_t i = 0; i + 1 < n; ++i) {
        Rect r = dividerRect(i);
        // A thin divider is hard to hit: widen its grip.
        if (m_thickness < 5) r = m_vertical ? r.insetBy(-2, 0) : r.insetBy(0, -2);
        if (r.contains(p)) return static_cast<long>(i);
    }
    return -1;
}

// Only the two views beside the divider change length; their outer edges stay put. With a at 0 to
// 100, thickness 9 and b at 109 to 309, the range is 0 to 300, and position 150 gives lengths 150
// and 309 - 159 = 150.
void SplitView::setPosition(double position, size_t i) {
    const auto& views = subviews();
    if (i + 1 >= views.size()) return;
    const View& a = *views[i];
    const View& b = *views[i + 1];
    double lo = startOf(a);
    double hi = startOf(b) + lengthOf(b) - m_thickness;
    if (m_delegate) {
        lo = m_delegate->constrainMinCoordinate(*this, lo, i);
        hi = m_delegate->constrainMaxCoordinate(*this, hi, i);
    }
    // The delegate's limits may cross, and std::clamp is undefined when the low bound exceeds the
    // high one. The minimum wins.
    if (hi < lo) hi = lo;
    position = std::clamp(position, lo, hi);
    std::vector<double> lengths;
    for (const auto& v : views) lengths.push_back(lengthOf(*v));
    const double end = startOf(b) + lengthOf(b);
    lengths[i] = position - startOf(a);
    lengths[i + 1] = end - (position + m_thickness);
    layOut(lengths);
}

void SplitView::drawRect(const Rect&) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    for (size_t i = 0; i + 1 < subviews().size(); ++i) {
        const Rect r = dividerRect(i);
        gc->setFillColor(m_thickness >= 5 ? Color::gray8(225) : Color::gray8(160));
        gc->fillRect(r);
        if (m_thickness >= 5) {
            gc->setFillColor(Color::gray8(150));
            gc->fillEllipse(Rect{r.midX() - 2, r.midY() - 2, 4, 4});
        }
    }
}

void SplitView::mouseDown(Event& event) {
    const Point p = convertPoint(event.locationInWindow(), nullptr);
    m_dragging = dividerAt(p);
    // Remembers where inside the divider the press landed so that it does not jump to the pointer.
    // Grabbed at 104 with its edge at 100, the offset is 4, and dragging to 154 sets position 150.
    if (m_dragging >= 0) m_grabOffset = along(p) - (m_vertical ? dividerRect(size_t(m_dragging)).minX() : dividerRect(size_t(m_dragging)).minY());
}

void SplitView::mouseDragged(Event& event) {
    if (m_dragging < 0) return;
    const Point p = convertPoint(event.locationInWindow(), nullptr);
    setPosition(along(p) - m_grabOffset, static_cast<size_t>(m_dragging));
}

void SplitView::mouseUp(Event& event) {
    // Applies the release point while m_dragging is still set; once it is -1, mouseDragged()
    // returns at once.
    mouseDragged(event);
    m_dragging = -1;
}

}  // namespace zarn::kit
