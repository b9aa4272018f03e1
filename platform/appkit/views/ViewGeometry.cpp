/*
 * Converts points and rectangles between a view's bounds, its widget's pixels and its superview,
 * and computes pixel placements and autoresized frames. placeFrame rounds a child's edges and
 * returns the rounding difference as a remainder; a ViewTransform holding that remainder adds it
 * back to give exact positions. Nothing here keeps state between calls.
 */
#include "platform/appkit/views/ViewGeometry.h"

#include <cmath>

namespace zarn::kit::geometry {

Point ViewTransform::toWidget(Point p) const {
    const double x = remainder.x + p.x - boundsOrigin.x;
    // With height 100 and zero offsets, a y-up point at y 30 lands at 70.
    const double y = flipped ? remainder.y + p.y - boundsOrigin.y : remainder.y + height - (p.y - boundsOrigin.y);
    return Point{x, y};
}

Point ViewTransform::fromWidget(Point w) const {
    const double x = w.x - remainder.x + boundsOrigin.x;
    const double y = flipped ? w.y - remainder.y + boundsOrigin.y : boundsOrigin.y + height - (w.y - remainder.y);
    return Point{x, y};
}

namespace {
// A y-up transform swaps top and bottom; sorting the corners keeps the height from going negative.
Rect spanning(Point a, Point b) {
    const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}
}  // namespace

Rect ViewTransform::rectToWidget(const Rect& r) const {
    return spanning(toWidget(r.origin), toWidget(Point{r.maxX(), r.maxY()}));
}

Rect ViewTransform::rectFromWidget(const Rect& w) const {
    return spanning(fromWidget(w.origin), fromWidget(Point{w.maxX(), w.maxY()}));
}

Placement placeFrame(const ViewTransform& parent, const Rect& frame) {
    const Rect exact = parent.rectToWidget(frame);
    // Edges are rounded, not the size, so frames that share an edge still meet: 10.4 to 20.8
    // becomes 10 to 21, width 11, remainder 0.4.
    const double left = std::round(exact.minX()), top = std::round(exact.minY());
    const double right = std::round(exact.maxX()), bottom = std::round(exact.maxY());
    Placement p;
    p.x = static_cast<int>(left);
    p.y = static_cast<int>(top);
    p.width = static_cast<int>(std::max(0.0, right - left));
    p.height = static_cast<int>(std::max(0.0, bottom - top));
    p.remainder = Point{exact.minX() - left, exact.minY() - top};
    return p;
}

PixelRect outwardPixels(const Rect& r) {
    // Without this return, a rectangle at x 1.5 with no width would be rounded outward to one
    // pixel wide.
    if (r.isEmpty()) return {};
    const double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    const double x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
    return PixelRect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

Point toSuperview(Point p, const Rect& frame, Point b, bool flipped, bool superFlipped) {
    const double x = frame.minX() + (p.x - b.x);
    // When the orientations differ, b.y lies on the frame's maxY edge: in a frame from 10 to 30,
    // p.y = b.y + 5 gives 25.
    const double y = flipped == superFlipped ? frame.minY() + (p.y - b.y) : frame.maxY() - (p.y - b.y);
    return Point{x, y};
}

Point fromSuperview(Point p, const Rect& frame, Point b, bool flipped, bool superFlipped) {
    const double x = p.x - frame.minX() + b.x;
    const double y = flipped == superFlipped ? p.y - frame.minY() + b.y : frame.maxY() - p.y + b.y;
    return Point{x, y};
}

namespace {
// One axis: margins lo/hi and the size, each flexible or not.
void resizeAxis(double& origin, double& size, bool loFlex, bool sizeFlex, bool hiFlex, double delta) {
    // The high margin counts in n but is not stored; it takes what is left. A delta of 30 with all
    // three flexible adds 10 to origin and 10 to size.
    const int n = int(loFlex) + int(sizeFlex) + int(hiFlex);
    if (n == 0 || delta == 0) return;
    const double share = delta / n;
    if (loFlex) origin += share;
    if (sizeFlex) size = std::max(0.0, size + share);
}
}  // namespace

Rect autoresize(const Rect& frame, unsigned mask, Size oldSize, Size newSize) {
    Rect r = frame;
    resizeAxis(r.origin.x, r.size.width, mask & 1, mask & 2, mask & 4, newSize.width - oldSize.width);
    resizeAxis(r.origin.y, r.size.height, mask & 8, mask & 16, mask & 32, newSize.height - oldSize.height);
    return r;
}

}  // namespace zarn::kit::geometry
