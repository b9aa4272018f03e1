// Points, sizes and rectangles in points (1 pt = 1 px), doubles throughout.
#pragma once

#include <algorithm>
#include <cmath>
#include <ostream>

namespace zarn::kit {

struct Point {
    double x = 0;
    double y = 0;
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

// Sides are stored as given and not normalized, so a negative width puts maxX left of minX.
// isEmpty treats such a rectangle as having no area.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    constexpr double minX() const { return origin.x; }
    constexpr double minY() const { return origin.y; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr double midX() const { return origin.x + size.width / 2; }
    constexpr double midY() const { return origin.y + size.height / 2; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }

    // No area (a zero or negative side).
    constexpr bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }

    // Half-open: [minX, maxX) x [minY, maxY), so adjacent rectangles never both contain a point.
    constexpr bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // Unlike the point test, the far edges may coincide, so a non-empty rectangle contains itself.
    // An empty one neither contains nor is contained, even when its origin lies inside.
    constexpr bool containsRect(const Rect& r) const {
        return !r.isEmpty() && !isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() &&
               r.minY() >= minY() && r.maxY() <= maxY();
    }
    // Sharing just an edge or a corner does not count: x 0 to 10 and x 10 to 20 leave no area in
    // common.
    constexpr bool intersects(const Rect& r) const { return !intersection(r).isEmpty(); }

    // The common part; an empty rectangle (all zero) when they do not overlap.
    constexpr Rect intersection(const Rect& r) const {
        const double x0 = std::max(minX(), r.minX()), x1 = std::min(maxX(), r.maxX());
        const double y0 = std::max(minY(), r.minY()), y1 = std::min(maxY(), r.maxY());
        if (!(x1 > x0) || !(y1 > y0)) return Rect{};
        return Rect{x0, y0, x1 - x0, y1 - y0};
    }
    // The smallest rectangle holding both; an empty side is ignored.
    constexpr Rect unionWith(const Rect& r) const {
        // Checked first so that a zero Rect can seed a running union without pulling in the point
        // (0, 0). When both are empty, r comes back unchanged, origin included.
        if (isEmpty()) return r;
        if (r.isEmpty()) return *this;
        const double x0 = std::min(minX(), r.minX()), x1 = std::max(maxX(), r.maxX());
        const double y0 = std::min(minY(), r.minY()), y1 = std::max(maxY(), r.maxY());
        return Rect{x0, y0, x1 - x0, y1 - y0};
    }
    // Each side moves by dx or dy, so the size loses twice that: width 10 inset by 2 gives 6,
    // inset by 6 gives -2, which isEmpty reports as empty. Negative values grow the rectangle.
    constexpr Rect insetBy(double dx, double dy) const {
        return Rect{origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    constexpr Rect offsetBy(double dx, double dy) const {
        return Rect{origin.x + dx, origin.y + dy, size.width, size.height};
    }
    // Outward to whole numbers.
    Rect integral() const {
        if (isEmpty()) return Rect{};
        // The edges are rounded, not the size, so that the result covers the whole original: x 0.6
        // with width 1 spans 0.6 to 1.6 and becomes 0 to 2, where rounding up the width alone
        // would give 1.
        const double x0 = std::floor(minX()), y0 = std::floor(minY());
        return Rect{x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
    }

    // Compares the doubles exactly, with no tolerance for rounding.
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Point& p) {
    return os << "(" << p.x << ", " << p.y << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Size& s) {
    return os << "(" << s.width << " x " << s.height << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", "
              << r.size.height << ")";
}

}  // namespace zarn::kit
