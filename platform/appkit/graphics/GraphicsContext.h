// The drawing context of a view's drawRect or an ImageCanvas, with the semantics the drawing
// code is written against: user space in points, y up unless the view is flipped; butt caps,
// miter joins (limit 10) and antialiasing; clips that only ever intersect; images and text always
// upright. Main thread; only valid while the draw that made it runs.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/graphics/Geometry.h"
#include "platform/appkit/graphics/Path.h"
#include "platform/appkit/graphics/Text.h"

namespace zarn::kit {

class Image;

enum class CompositeOp {
    SourceOver,
    Copy,  // replaces the destination, alpha included
};

class GraphicsContext {
public:
    // The context of the draw now running (a view's drawRect, an ImageCanvas draw), else null.
    static GraphicsContext* current();

    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // True when user space has y growing downwards (a flipped view).
    bool isFlipped() const;

    // save/restore cover the transform, clip, line width, colours, dash, shadow, composite op,
    // alpha and antialiasing. A restore without a save does nothing.
    void save();
    void restore();

    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double radians);

    void setLineWidth(double width);
    double lineWidth() const;
    void setStrokeColor(const Color& c);
    void setFillColor(const Color& c);
    // Dash lengths and phase in user units; an empty list draws solid lines.
    void setLineDash(double phase, std::vector<double> lengths);
    void setShadow(const Shadow& shadow);
    void clearShadow();
    void setCompositeOp(CompositeOp op);
    // Overall opacity 0-1 multiplied into everything drawn.
    void setAlpha(double alpha);
    void setShouldAntialias(bool on);

    // Intersects the clip (nonzero winding for paths).
    void clipToRect(const Rect& r);
    void clipToPath(const Path& path);
    // The clip's bounding box in user space (the whole target when unclipped).
    Rect clipBoundingBox() const;

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void fillPath(const Path& path);
    void strokePath(const Path& path);
    void strokeLine(Point a, Point b);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);

    // Paints the clip only within the band between the perpendiculars to p0-p1 through p0 and
    // p1, start colour at p0 and end colour at p1; nothing outside the band, nothing when p0 == p1.
    void drawLinearGradient(const Gradient& g, Point p0, Point p1);

    // The whole image scaled smoothly into dest, upright; a null image draws nothing.
    void drawImage(const Image& image, const Rect& dest, CompositeOp op = CompositeOp::SourceOver,
                   double fraction = 1.0);
    // At its size(), p being the lower-left corner in a y-up space and the upper-left in a flipped one.
    void drawImageAt(const Image& image, Point p, CompositeOp op = CompositeOp::SourceOver,
                     double fraction = 1.0);

    // One line; p is the lower-left corner of the line box (ascent + descent + leading) in a y-up
    // space, the upper-left in a flipped one.
    void drawText(std::string_view text, Point p, const TextAttributes& attributes = {});
    // From the rectangle's top, wrapped or truncated as the attributes say, aligned, clipped to r.
    void drawText(std::string_view text, const Rect& r, const TextAttributes& attributes = {});

    // Runs `draw`, clipped to `rect`, or puts back the pixels it left there the last time when
    // `key` and the pixels under `rect` are the same as then: the same drawing over the same
    // pixels at the same place within a pixel gives the same pixels. `key` names everything the
    // drawing depends on besides those pixels, `rect` and this context's state. Where the pixels
    // cannot be read back whole (a clip cutting into `rect`, a shadow, a scaled or rotated space,
    // a device of more than one pixel per point), `draw` simply runs, unclipped.
    void drawReusingPixels(const Rect& rect, std::string_view key, const std::function<void()>& draw);
    // Off: drawReusingPixels always draws (this thread), to compare with what it puts back.
    static void setReusingPixels(bool on);
    // Off: drawText(s, inRect) lays out and shapes its text at every draw (this thread), as the
    // toolkit does, to compare with the layouts it keeps.
    static void setReusingTextLayouts(bool on);

    struct Impl;
    explicit GraphicsContext(std::unique_ptr<Impl> impl);
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zarn::kit
