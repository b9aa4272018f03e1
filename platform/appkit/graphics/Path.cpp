/*
 * Builds a path as a list of elements while tracking the current point and the start of the open
 * subpath. The shape builders go through moveTo, lineTo, curveTo and closeSubpath, which append
 * the elements and keep both points in step. Rounded corners are delegated to addArc, which takes
 * its sweep from arcSweep and splits it into cubic curves.
 */
#include "platform/appkit/graphics/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarn::kit {

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;
// Angles closer than this to a multiple of 2pi count as that multiple (float noise in callers'
// sums such as 5pi/4 + 2pi must not turn a full circle into nothing).
constexpr double kAngleEpsilon = 1e-9;
// Control distance of a quarter ellipse, as a fraction of its radius.
constexpr double kKappa = 0.5522847498307936;
}  // namespace

void Path::moveTo(Point p) {
    m_elements.push_back({Op::Move, p, {}, {}});
    m_current = p;
    m_subpathStart = p;
}

void Path::lineTo(Point p) {
    if (!m_current) {
        moveTo(p);
        return;
    }
    m_elements.push_back({Op::Line, p, {}, {}});
    m_current = p;
}

void Path::curveTo(Point c1, Point c2, Point p) {
    // With no current point the curve starts at its own first control point, so a Move precedes it
    // in the list.
    if (!m_current) moveTo(c1);
    m_elements.push_back({Op::Curve, p, c1, c2});
    m_current = p;
}

void Path::closeSubpath() {
    if (!m_current) return;
    m_elements.push_back({Op::Close, {}, {}, {}});
    // Drawing may go on without a new Move; the next line then starts from the closed subpath's
    // first point.
    m_current = m_subpathStart;
}

void Path::addLine(Point a, Point b) {
    moveTo(a);
    lineTo(b);
}

void Path::addRect(const Rect& r) {
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    closeSubpath();
}

void Path::addEllipseInRect(const Rect& r) {
    const double cx = r.midX(), cy = r.midY();
    const double rx = r.width() / 2, ry = r.height() / 2;
    const double kx = rx * kKappa, ky = ry * kKappa;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    curveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    curveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    curveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    closeSubpath();
}

void Path::addRoundedRect(const Rect& r, double radius, unsigned corners) {
    // Keeps opposite corners from overlapping: a 100 x 20 rectangle with radius 15 gets 10. A
    // negative side makes the limit negative, which ends in the plain rectangle below.
    const double limit = std::min(r.width(), r.height()) / 2;
    const double rr = std::max(0.0, std::min(radius, limit));
    if (!(rr > 0)) {
        addRect(r);
        return;
    }
    const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
    // A square corner counts as radius 0, so the edges run right up to it and its arc is skipped.
    auto rad = [&](RectCorner c) { return (corners & c) ? rr : 0.0; };
    const double pi = std::numbers::pi;

    moveTo({x0, y0 + rad(MinXMinY)});
    lineTo({x0, y1 - rad(MinXMaxY)});
    if (rad(MinXMaxY) > 0) addArc({x0 + rr, y1 - rr}, rr, pi, pi / 2, true);
    lineTo({x1 - rad(MaxXMaxY), y1});
    if (rad(MaxXMaxY) > 0) addArc({x1 - rr, y1 - rr}, rr, pi / 2, 0, true);
    lineTo({x1, y0 + rad(MaxXMinY)});
    if (rad(MaxXMinY) > 0) addArc({x1 - rr, y0 + rr}, rr, 0, -pi / 2, true);
    lineTo({x0 + rad(MinXMinY), y0});
    if (rad(MinXMinY) > 0) addArc({x0 + rr, y0 + rr}, rr, -pi / 2, -pi, true);
    closeSubpath();
}

double Path::arcSweep(double a0, double a1, bool clockwise) {
    // Equal angles mean no arc, while 0 to 2pi is a full circle; a bare fmod would give 0 for
    // both.
    if (a0 == a1) return 0;
    const double d = clockwise ? a0 - a1 : a1 - a0;
    const double turns = std::round(d / kTwoPi);
    if (std::fabs(d - turns * kTwoPi) < kAngleEpsilon) return turns == 0 ? 0 : kTwoPi;
    // fmod keeps the sign of d, so negative results are lifted by one turn: from 0 to pi/2
    // clockwise, d is -pi/2 and the sweep is 3pi/2.
    double m = std::fmod(d, kTwoPi);
    if (m < 0) m += kTwoPi;
    return m;
}

void Path::addArc(Point c, double r, double a0, double a1, bool clockwise) {
    const Point start{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
    if (m_current) {
        // A start within rounding of the current point (a rounded corner after its edge) adds no
        // degenerate segment, whose undefined direction would spike a miter join.
        if (std::hypot(m_current->x - start.x, m_current->y - start.y) > 1e-9) lineTo(start);
    } else {
        moveTo(start);
    }
    const double sweep = arcSweep(a0, a1, clockwise);
    // With no sweep or no positive radius, just the move or line to the start point remains.
    if (!(sweep > 0) || !(r > 0)) return;

    // One curve per quarter turn or part of it: a sweep of pi gives 2, a full circle 4. The small
    // subtraction stops rounding noise just above a whole quarter from adding a sliver segment.
    const int n = std::max(1, static_cast<int>(std::ceil(sweep / (std::numbers::pi / 2) - 1e-12)));
    const double step = (clockwise ? -sweep : sweep) / n;
    // Standard control distance for a circular arc; a quarter turn gives about 0.5523 r, matching
    // kKappa. It takes the sign of step, so the same control point formulas serve both directions.
    const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
    double a = a0;
    for (int i = 0; i < n; ++i) {
        // The last end angle is computed from the total sweep, so added-up steps leave no rounding
        // drift at the arc's end.
        const double b = (i == n - 1) ? a0 + (clockwise ? -sweep : sweep) : a + step;
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        const Point p0{c.x + r * ca, c.y + r * sa};
        const Point p3{c.x + r * cb, c.y + r * sb};
        const Point c1{p0.x - k * sa, p0.y + k * ca};
        const Point c2{p3.x + k * sb, p3.y - k * cb};
        curveTo(c1, c2, p3);
        a = b;
    }
}

Rect Path::controlPointBounds() const {
    // The first point seeds the bounds; starting from the zeros would stretch them to the origin.
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto add = [&](Point p) {
        if (!any) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
            return;
        }
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    };
    for (const auto& e : m_elements) {
        // A Close element carries a zero point that is not part of the shape.
        if (e.op == Op::Close) continue;
        add(e.p);
        if (e.op == Op::Curve) {
            add(e.c1);
            add(e.c2);
        }
    }
    return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{};
}

}  // namespace zarn::kit
