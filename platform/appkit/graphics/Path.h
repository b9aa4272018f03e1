// A vector path: move, line, cubic curve and close elements in user coordinates. Arcs, ellipses
// and rounded rectangles are built here as cubic Béziers (at most 90 degrees each), so every
// backend draws the same curve.
#pragma once

#include <optional>
#include <vector>

#include "platform/appkit/graphics/Geometry.h"

namespace zarn::kit {

// Corners of a rectangle by its extremes. In a y-up view MinXMaxY is the top-left corner; in a
// flipped one it is the bottom-left.
enum RectCorner : unsigned {
    MinXMinY = 1,
    MaxXMinY = 2,
    MinXMaxY = 4,
    MaxXMaxY = 8,
    AllCorners = 15,
};

class Path {
public:
    enum class Op { Move, Line, Curve, Close };
    struct Element {
        Op op;
        Point p;   // end point (unused for Close)
        Point c1;  // control points (Curve only)
        Point c2;
    };

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point p);
    void closeSubpath();

    void addLine(Point a, Point b);
    void addRect(const Rect& r);
    void addEllipseInRect(const Rect& r);
    // Rounded rectangle: r is clamped to half the shorter side; 0 (or less) gives the plain
    // rectangle. Corners left out of `corners` stay square. Starts on the minX edge just above the
    // minY corner and runs towards maxY (up the left edge in a y-up view), then round, closed.
    void addRoundedRect(const Rect& r, double radius, unsigned corners = AllCorners);
    // Arc of radius r about c from angle a0 to a1 (radians, from +x towards +y of the user
    // space). `clockwise` means the angle decreases. The sweep is (a0 - a1) mod 2pi clockwise,
    // (a1 - a0) mod 2pi otherwise; 0 when the angles are equal and 2pi when they differ by a
    // non-zero multiple of 2pi. A current point gets a straight line to the arc's start.
    void addArc(Point c, double r, double a0, double a1, bool clockwise);

    bool isEmpty() const { return m_elements.empty(); }
    std::optional<Point> currentPoint() const { return m_current; }
    const std::vector<Element>& elements() const { return m_elements; }
    // Bounds of all points, control points included; empty rect for an empty path.
    Rect controlPointBounds() const;

    // The sweep the arc rule gives, in radians (0 ... 2pi); exposed for tests and callers that
    // place marks along an arc.
    static double arcSweep(double a0, double a1, bool clockwise);

private:
    std::vector<Element> m_elements;
    std::optional<Point> m_current;
    std::optional<Point> m_subpathStart;
};

}  // namespace zarn::kit
