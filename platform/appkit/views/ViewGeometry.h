// The plain arithmetic behind views: the user-to-widget transform with its rounding remainder,
// frame placement in a superview, conversion through the frame, and autoresizing.
#pragma once

#include "platform/appkit/graphics/Geometry.h"

namespace zarn::kit::geometry {

// Maps a view's user space (its bounds coordinates) to its widget's pixel space (y down, origin
// at the widget's top-left).
struct ViewTransform {
    Point boundsOrigin;   // (bx, by)
    double height = 0;    // bounds height h
    Point remainder;      // (rx, ry): where the exact frame starts inside the rounded widget rect
    bool flipped = false;

    // y-up: (rx + x - bx, ry + h - (y - by)); flipped: (rx + x - bx, ry + y - by).
    Point toWidget(Point p) const;
    Point fromWidget(Point w) const;
    // The axis-aligned image of r (exact doubles).
    Rect rectToWidget(const Rect& r) const;
    Rect rectFromWidget(const Rect& w) const;
};

// A child's widget rectangle (integer edges, each rounded with std::round) and remainder, for a
// frame given in the parent's bounds coordinates.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    Point remainder;
};
Placement placeFrame(const ViewTransform& parent, const Rect& frame);

// The whole-pixel rectangle (rounded outward) covering r in widget pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};
PixelRect outwardPixels(const Rect& widgetRect);

// A point of a view (bounds origin b, frame f, flippedness) in its superview's coordinates, and
// back. The bottom edge of a y-up view and the top edge of a flipped one are at y = b.y.
Point toSuperview(Point p, const Rect& frame, Point boundsOrigin, bool flipped, bool superFlipped);
Point fromSuperview(Point p, const Rect& frame, Point boundsOrigin, bool flipped, bool superFlipped);

// A subview's new frame after its superview went from oldSize to newSize (mask bits of
// AutoresizingMask). Per axis the change is shared evenly among the flexible parts; with none,
// nothing moves.
Rect autoresize(const Rect& frame, unsigned mask, Size oldSuperSize, Size newSuperSize);

}  // namespace zarn::kit::geometry
