#include "platform/appkit/graphics/GraphicsContext.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/qt/GraphicsContextImpl.h"
#include "platform/appkit/qt/ImageImpl.h"
#include "platform/appkit/qt/QtConvert.h"

namespace zarn::kit {

namespace {
thread_local GraphicsContext* t_current = nullptr;

// With SvgMiterJoin Qt takes the limit as the ratio of miter length to line width, as the drawing
// code does, and bevels a join past it (plain MiterJoin would clip the miter instead).
constexpr double kQtMiterLimit = 10.0;
}  // namespace

namespace qt {

std::unique_ptr<GraphicsContext> makeContext(QPainter& painter, bool flipped) {
    return makeContext(painter, flipped, painter.worldTransform());
}

std::unique_ptr<GraphicsContext> makeContext(QPainter& painter, bool flipped, const QTransform& userToDevice) {
    // Antialiasing follows the context's state where it matters (paths, clip paths, text, scaled
    // images), set only when it changes; image smoothing is switched on only around scaled images,
    // so that the toolkit blits unscaled ones directly.
    return std::make_unique<GraphicsContext>(std::make_unique<GraphicsContext::Impl>(painter, flipped, userToDevice));
}

CurrentContextScope::CurrentContextScope(GraphicsContext& ctx) : m_previous(t_current) { t_current = &ctx; }
CurrentContextScope::~CurrentContextScope() { t_current = m_previous; }

}  // namespace qt

GraphicsContext* GraphicsContext::current() { return t_current; }

GraphicsContext::GraphicsContext(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

GraphicsContext::~GraphicsContext() {
    // Unbalanced saves must not leak into the painter's owner.
    while (!m_impl->stack.empty()) restore();
}

bool GraphicsContext::isFlipped() const { return m_impl->flipped; }

void GraphicsContext::save() {
    m_impl->stack.push_back({m_impl->state, m_impl->user, m_impl->painterTransform});
    m_impl->painter->save();
}

void GraphicsContext::restore() {
    if (m_impl->stack.empty()) return;
    Impl::Saved& saved = m_impl->stack.back();
    m_impl->state = std::move(saved.state);
    m_impl->user = saved.user;
    m_impl->painterTransform = saved.painterTransform;  // what the painter's restore brings back
    m_impl->stack.pop_back();
    m_impl->painter->restore();
}

// The user transform changes; the painter follows when something is drawn in user space.
void GraphicsContext::translate(double dx, double dy) { m_impl->user.translate(dx, dy); }
void GraphicsContext::scale(double sx, double sy) { m_impl->user.scale(sx, sy); }
void GraphicsContext::rotate(double radians) { m_impl->user.rotate(radians * 180.0 / M_PI); }

void GraphicsContext::setLineWidth(double width) { m_impl->state.lineWidth = width < 0 ? 0 : width; }
double GraphicsContext::lineWidth() const { return m_impl->state.lineWidth; }
void GraphicsContext::setStrokeColor(const Color& c) { m_impl->state.stroke = qt::toQ(c); }
void GraphicsContext::setFillColor(const Color& c) { m_impl->state.fill = qt::toQ(c); }

void GraphicsContext::setLineDash(double phase, std::vector<double> lengths) {
    double total = 0;
    for (double v : lengths) {
        if (!(v >= 0)) {  // negative or NaN: an invalid pattern draws solid
            lengths.clear();
            break;
        }
        total += v;
    }
    if (!(total > 0)) lengths.clear();
    if (lengths.size() % 2 == 1) {  // an odd pattern repeats with on and off swapped
        const auto n = lengths.size();
        for (size_t i = 0; i < n; ++i) lengths.push_back(lengths[i]);
    }
    m_impl->state.dash = std::move(lengths);
    m_impl->state.dashPhase = phase;
}

void GraphicsContext::setShadow(const Shadow& shadow) { m_impl->state.shadow = shadow; }
void GraphicsContext::clearShadow() { m_impl->state.shadow.reset(); }
void GraphicsContext::setCompositeOp(CompositeOp op) { m_impl->state.op = op; }
void GraphicsContext::setAlpha(double alpha) { m_impl->state.alpha = std::clamp(alpha, 0.0, 1.0); }
void GraphicsContext::setShouldAntialias(bool on) { m_impl->state.antialias = on; }

namespace {

// The painter's drawing area in user space: the device, then the clip.
QRectF userBounds(QPainter& p) {
    QRectF device(0, 0, p.device() ? p.device()->width() : 0, p.device() ? p.device()->height() : 0);
    bool invertible = false;
    const QTransform inv = p.worldTransform().inverted(&invertible);
    QRectF r = invertible ? inv.mapRect(device) : device;
    if (p.hasClipping()) r = r.intersected(p.clipBoundingRect());
    return r;
}

// Painter setters that are not free even when nothing changes (each hint change re-derives the
// engine's state): only real changes reach the painter.
void setHint(QPainter& p, QPainter::RenderHint hint, bool on) {
    if (p.testRenderHint(hint) != on) p.setRenderHint(hint, on);
}
void setComposition(QPainter& p, QPainter::CompositionMode mode) {
    if (p.compositionMode() != mode) p.setCompositionMode(mode);
}
void setOpacity(QPainter& p, double opacity) {
    if (p.opacity() != opacity) p.setOpacity(opacity);
}
QPainter::CompositionMode toQ(CompositeOp op) {
    return op == CompositeOp::Copy ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver;
}

// Applies the state's compositing, opacity and antialiasing to the painter.
void applyCommon(GraphicsContext::Impl& c) {
    QPainter& p = *c.painter;
    setComposition(p, toQ(c.state.op));
    setOpacity(p, c.state.alpha);
    setHint(p, QPainter::Antialiasing, c.state.antialias);
}

QPen makePen(const GraphicsContext::Impl& c, const QColor& color) {
    QPen pen(color);
    pen.setWidthF(c.state.lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::SvgMiterJoin);  // over the limit: bevel, not a clipped miter
    pen.setMiterLimit(kQtMiterLimit);
    if (!c.state.dash.empty()) {
        // Qt counts dashes in pen widths; the drawing code in user units.
        const double unit = c.state.lineWidth > 0 ? c.state.lineWidth : 1.0;
        QList<qreal> pattern;
        for (double v : c.state.dash) pattern.push_back(v / unit);
        pen.setDashPattern(pattern);
        pen.setDashOffset(c.state.dashPhase / unit);
    }
    return pen;
}

// Runs `draw` once moved by the shadow offset in the shadow colour (when a shadow is set), then
// once as is. The offset is in device terms: +y of the offset is up on the screen.
template <typename Draw>
void withShadow(GraphicsContext::Impl& c, Draw draw) {
    if (c.state.shadow) {
        const Shadow& s = *c.state.shadow;
        QPainter& p = *c.painter;
        p.save();
        p.setWorldTransform(p.worldTransform() * QTransform::fromTranslate(s.offset.width, -s.offset.height));
        draw(qt::toQ(s.color));
        p.restore();
    }
    draw(QColor());
}

}  // namespace

void GraphicsContext::clipToRect(const Rect& r) {
    // The rectangle form needs no path: mapped straight to a device rectangle when user space is
    // not rotated (the painter then stays in device space).
    Impl& c = *m_impl;
    QPainter& p = *c.painter;
    const Qt::ClipOperation op = p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip;
    if (c.user.type() <= QTransform::TxScale) {
        c.deviceSpace();
        p.setClipRect(c.user.mapRect(qt::toQ(r)), op);
    } else {
        c.userSpace();
        p.setClipRect(qt::toQ(r), op);
    }
}

void GraphicsContext::clipToPath(const Path& path) {
    m_impl->userSpace();
    setHint(*m_impl->painter, QPainter::Antialiasing, m_impl->state.antialias);
    m_impl->painter->setClipPath(qt::toQ(path),
                                 m_impl->painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

Rect GraphicsContext::clipBoundingBox() const {
    m_impl->userSpace();
    return qt::fromQ(userBounds(*m_impl->painter));
}

namespace {

// A rectangle in user space filled with `color` straight in device space when it covers whole
// device pixels (an unrotated user space at one pixel per point, edges on pixel edges, no
// shadow): the same pixels as the path's fill at full coverage, without building, transforming
// and scan-converting a path. False when the fast way does not apply.
bool fillWholePixels(GraphicsContext::Impl& c, const QRectF& r, const QColor& color) {
    if (c.state.shadow || !c.unitPixels || !(r.width() > 0) || !(r.height() > 0)) return false;
    const QTransform& world = c.user;
    if (world.type() > QTransform::TxScale || std::abs(world.m11()) != 1 || std::abs(world.m22()) != 1) return false;
    const QRectF device = world.mapRect(r);
    const QRect whole(int(std::lround(device.x())), int(std::lround(device.y())), int(std::lround(device.width())),
                      int(std::lround(device.height())));
    constexpr double kEps = 1e-9;
    if (std::abs(device.x() - whole.x()) > kEps || std::abs(device.y() - whole.y()) > kEps ||
        std::abs(device.width() - whole.width()) > kEps || std::abs(device.height() - whole.height()) > kEps)
        return false;
    c.deviceSpace();
    applyCommon(c);
    c.painter->fillRect(whole, color);
    return true;
}

}  // namespace

void GraphicsContext::fillRect(const Rect& r) {
    if (fillWholePixels(*m_impl, qt::toQ(r), m_impl->state.fill)) return;
    Path p;
    p.addRect(r);
    fillPath(p);
}

void GraphicsContext::strokeRect(const Rect& r) {
    Path p;
    p.addRect(r);
    strokePath(p);
}

void GraphicsContext::fillPath(const Path& path) {
    if (path.isEmpty()) return;
    Impl& c = *m_impl;
    c.userSpace();
    applyCommon(c);
    const QPainterPath qp = qt::toQ(path);
    withShadow(c, [&](const QColor& shadow) {
        c.painter->fillPath(qp, shadow.isValid() ? shadow : c.state.fill);
    });
}

void GraphicsContext::strokePath(const Path& path) {
    if (path.isEmpty()) return;
    Impl& c = *m_impl;
    c.userSpace();
    applyCommon(c);
    const QPainterPath qp = qt::toQ(path);
    withShadow(c, [&](const QColor& shadow) {
        c.painter->strokePath(qp, makePen(c, shadow.isValid() ? shadow : c.state.stroke));
    });
}

void GraphicsContext::strokeLine(Point a, Point b) {
    // A solid horizontal or vertical line (flat caps) covers the rectangle along it, line-width
    // wide: the etched hairlines of the views' separators fill whole pixels that way.
    Impl& c = *m_impl;
    if (c.state.dash.empty() && c.state.lineWidth > 0 && (a.x == b.x) != (a.y == b.y)) {
        const double half = c.state.lineWidth / 2;
        const QRectF band = a.x == b.x ? QRectF(a.x - half, std::min(a.y, b.y), c.state.lineWidth, std::abs(b.y - a.y))
                                       : QRectF(std::min(a.x, b.x), a.y - half, std::abs(b.x - a.x), c.state.lineWidth);
        if (fillWholePixels(c, band, c.state.stroke)) return;
    }
    Path p;
    p.addLine(a, b);
    strokePath(p);
}

void GraphicsContext::fillEllipse(const Rect& r) {
    Path p;
    p.addEllipseInRect(r);
    fillPath(p);
}

void GraphicsContext::strokeEllipse(const Rect& r) {
    Path p;
    p.addEllipseInRect(r);
    strokePath(p);
}

void GraphicsContext::drawLinearGradient(const Gradient& g, Point p0, Point p1) {
    Impl& c = *m_impl;
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    const double len = std::hypot(dx, dy);
    if (!(len > 0)) return;
    // The band between the perpendiculars through p0 and p1, long enough to cover the drawing area.
    c.userSpace();
    const QRectF area = userBounds(*c.painter);
    double reach = 1;
    for (const QPointF& corner : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()})
        reach = std::max(reach, std::hypot(corner.x() - p0.x, corner.y() - p0.y) + 1);
    reach = std::max(reach, len);
    const double nx = -dy / len * reach, ny = dx / len * reach;
    QPolygonF band;
    band << QPointF(p0.x + nx, p0.y + ny) << QPointF(p1.x + nx, p1.y + ny) << QPointF(p1.x - nx, p1.y - ny)
         << QPointF(p0.x - nx, p0.y - ny);
    QPainterPath bandPath;
    bandPath.addPolygon(band);
    bandPath.closeSubpath();

    QLinearGradient lg(qt::toQ(p0), qt::toQ(p1));
    lg.setInterpolationMode(QGradient::ComponentInterpolation);
    lg.setColorAt(0, qt::toQ(g.start));
    lg.setColorAt(1, qt::toQ(g.end));
    applyCommon(c);
    c.painter->fillPath(bandPath, QBrush(lg));
}

namespace {

// Sets the painter so that `dest` (user space) maps to an upright rectangle (0, 0, w, h) with y
// down; the caller has saved the painter.
void uprightFrame(QPainter& p, bool flipped, const Rect& dest) {
    if (flipped) {
        p.translate(dest.minX(), dest.minY());
    } else {
        p.translate(dest.minX(), dest.maxY());
        p.scale(1, -1);
    }
}

}  // namespace

void GraphicsContext::drawImage(const Image& image, const Rect& dest, CompositeOp op, double fraction) {
    if (image.isNull() || dest.isEmpty()) return;
    Impl& c = *m_impl;
    const QImage& pixels = image.impl()->pixels;
    QPainter& p = *c.painter;
    const double opacity = c.state.alpha * std::clamp(fraction, 0.0, 1.0);

    // An image drawn at its pixel size on whole device pixels (the meters' strips, the knobs'
    // bitmaps) is placed upright in device space directly: no state saved, no smoothing, and the
    // toolkit blits or blends it without resampling. Both kinds of view show the image's top row
    // at the top of its rectangle, so the device rectangle's top-left is where it goes.
    // (Not on a scaled device: there the toolkit resamples anyway, and smoothly.)
    const QTransform& world = c.user;
    if (world.type() <= QTransform::TxScale && world.m11() == 1 && std::abs(world.m22()) == 1 &&
        dest.width() == pixels.width() && dest.height() == pixels.height() && c.unitPixels) {
        const QRectF device = world.mapRect(qt::toQ(dest));
        const QPointF corner(std::round(device.x()), std::round(device.y()));
        if (std::abs(device.x() - corner.x()) < 1e-9 && std::abs(device.y() - corner.y()) < 1e-9) {
            const QPainter::CompositionMode mode = p.compositionMode();
            const double oldOpacity = p.opacity();
            const bool smooth = p.testRenderHint(QPainter::SmoothPixmapTransform);
            setComposition(p, toQ(op));
            setOpacity(p, opacity);
            setHint(p, QPainter::SmoothPixmapTransform, false);
            c.deviceSpace();
            p.drawImage(corner, pixels);
            setHint(p, QPainter::SmoothPixmapTransform, smooth);
            setOpacity(p, oldOpacity);
            setComposition(p, mode);
            return;
        }
    }

    c.userSpace();
    p.save();
    applyCommon(c);
    setComposition(p, toQ(op));
    setOpacity(p, opacity);
    setHint(p, QPainter::SmoothPixmapTransform, true);
    uprightFrame(p, c.flipped, dest);
    const QRectF target(0, 0, dest.width(), dest.height());
    // The toolkit resamples a scaled image row by row and hands 96 rows or more to its thread
    // pool, waking threads for what takes microseconds (a fader's groove). Drawn through clips
    // of fewer rows, each pixel is computed as before, on this thread.
    const QTransform toDevice = p.worldTransform();
    const QRect rows = toDevice.mapRect(target).toAlignedRect();
    constexpr int kBand = 64;
    if (rows.height() <= kBand || toDevice.type() > QTransform::TxScale) {
        p.drawImage(target, pixels, QRectF(pixels.rect()));
    } else {
        for (int y = rows.top(); y <= rows.bottom(); y += kBand) {
            p.save();
            p.setWorldTransform(QTransform());
            p.setClipRect(QRect(rows.left(), y, rows.width(), std::min(kBand, rows.bottom() + 1 - y)),
                          p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
            p.setWorldTransform(toDevice);
            p.drawImage(target, pixels, QRectF(pixels.rect()));
            p.restore();
        }
    }
    p.restore();
}

void GraphicsContext::drawImageAt(const Image& image, Point p, CompositeOp op, double fraction) {
    if (image.isNull()) return;
    const Size s = image.size();
    drawImage(image, Rect{p, s}, op, fraction);
}

namespace {

// What a drawing left in a rectangle of device pixels, with what was there before it.
struct ReusablePixels {
    std::string key;
    QImage before, after;
};

thread_local bool t_reusePixels = true;

bool samePixels(const QImage& device, const QRect& r, const QImage& kept) {
    const size_t bytes = size_t(r.width()) * 4;
    for (int y = 0; y < r.height(); ++y)
        if (std::memcmp(device.constScanLine(r.y() + y) + size_t(r.x()) * 4, kept.constScanLine(y), bytes) != 0)
            return false;
    return true;
}

// Writes `kept` into the device's own memory, byte for byte (no conversion of any format), where
// the painter draws: the image is not shared while a painter is on it.
void putPixels(const QImage& device, const QRect& r, const QImage& kept) {
    const size_t bytes = size_t(r.width()) * 4;
    for (int y = 0; y < r.height(); ++y)
        std::memcpy(const_cast<uchar*>(device.constScanLine(r.y() + y)) + size_t(r.x()) * 4, kept.constScanLine(y),
                    bytes);
}

}  // namespace

void GraphicsContext::setReusingPixels(bool on) { t_reusePixels = on; }

void GraphicsContext::drawReusingPixels(const Rect& rect, std::string_view key, const std::function<void()>& draw) {
    Impl& c = *m_impl;
    QPainter& p = *c.painter;
    QPaintEngine* engine = p.paintEngine();
    // An image's own pixels or a raster pixmap's (a window's back buffer, a grab), one device pixel
    // per point, user space neither rotated nor scaled, drawn over plainly: else just draw.
    QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    const QTransform& world = c.user;
    if (!t_reusePixels || !target || target->devType() != QInternal::Image || !c.unitPixels || c.state.shadow ||
        c.state.alpha != 1 || c.state.op != CompositeOp::SourceOver || !c.state.dash.empty() || p.opacity() != 1 ||
        world.type() > QTransform::TxScale || std::abs(world.m11()) != 1 || std::abs(world.m22()) != 1) {
        draw();
        return;
    }
    auto* image = static_cast<QImage*>(target);
    const QRectF inWidget = world.mapRect(qt::toQ(rect));
    const QRect pixels = inWidget.toAlignedRect();
    if (image->depth() != 32 || pixels.isEmpty() || QRectF(pixels) != inWidget) {
        draw();
        return;
    }
    // The painter's own offset into the image (a widget painted into its window's buffer); what
    // clips the painter must leave the whole rectangle drawn.
    c.deviceSpace();
    const QTransform& toImage = p.deviceTransform();
    const QRect there = toImage.mapRect(pixels);
    if (toImage.type() > QTransform::TxTranslate || !image->rect().contains(there) ||
        (p.hasClipping() && !QRegion(pixels).subtracted(p.clipRegion()).isEmpty()) ||
        (!engine->systemClip().isEmpty() && !QRegion(there).subtracted(engine->systemClip()).isEmpty())) {
        draw();
        return;
    }
    // Everything else the pixels depend on: the place within a pixel (the rectangle in user
    // space), mirroring, this context's line width, colours and antialiasing, the painter's own
    // hints, the image's format.
    std::string full(key);
    full += '|';
    for (double v : {rect.minX(), rect.minY(), rect.width(), rect.height(), world.m11(), world.m22()})
        full += std::to_string(v) + ',';
    full += std::to_string(c.state.lineWidth) + ',' + std::to_string(quint64(c.state.stroke.rgba64())) + ',' +
            std::to_string(quint64(c.state.fill.rgba64())) + ',';
    full += std::to_string(int(c.state.antialias)) + ',' + std::to_string(int(p.renderHints())) + ',' +
            std::to_string(int(p.layoutDirection())) + ',' + std::to_string(int(image->format()));
    thread_local std::vector<ReusablePixels> kept;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->key != full || !samePixels(*image, there, it->before)) continue;
        putPixels(*image, there, it->after);
        std::rotate(kept.begin(), it, it + 1);  // most recent first
        return;
    }
    ReusablePixels entry{std::move(full), image->copy(there), QImage()};
    // Nothing outside the rectangle is drawn, so the pixels kept are all the drawing changed.
    save();
    clipToRect(rect);
    draw();
    restore();
    entry.after = image->copy(there);
    constexpr size_t kKept = 64;
    if (kept.size() >= kKept) kept.pop_back();
    kept.insert(kept.begin(), std::move(entry));
}

void GraphicsContext::drawText(std::string_view text, Point pt, const TextAttributes& a) {
    if (text.empty()) return;
    Impl& c = *m_impl;
    const QFont font = qt::toQ(a.font);
    const QString s = qt::toQ(text);
    const double ascent = a.font.ascent();
    const double box = a.font.lineHeight();
    QPainter& p = *c.painter;
    c.userSpace();
    applyCommon(c);
    p.save();
    p.setFont(font);
    // Baseline in an upright frame whose origin is the line box's top-left.
    if (c.flipped) {
        p.translate(pt.x, pt.y);
    } else {
        p.translate(pt.x, pt.y + box);
        p.scale(1, -1);
    }
    if (a.shadow) {
        p.save();
        p.setWorldTransform(p.worldTransform() * QTransform::fromTranslate(a.shadow->offset.width, -a.shadow->offset.height));
        p.setPen(qt::toQ(a.shadow->color));
        p.drawText(QPointF(0, ascent), s);
        p.restore();
    }
    p.setPen(qt::toQ(a.color));
    p.drawText(QPointF(0, ascent), s);
    p.restore();
}

namespace {

thread_local bool t_reuseTextLayouts = true;

// A text laid out and shaped as the toolkit's rectangle drawing would lay it out for this string,
// font, wrapping and box, kept so that a redraw only places the glyphs. Only the horizontal offset
// of the lines depends on the painter, and it is taken at each draw.
struct LaidOutText {
    QString source;  // as given, before truncation
    QFont font;
    int flags = 0;
    bool truncate = false;  // the tail ellipsised to fit the width
    double width = 0, height = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    qreal ratio = 1;
    size_t hash = 0;
    QTextLayout layout;
    qreal naturalWidth = 0, naturalHeight = 0;
};

// The texts a window's views draw over and over; bounded, least recently used first out.
class TextLayouts {
public:
    static constexpr size_t kMost = 512;

    // The layout for these inputs, laid out on a miss; null where the toolkit's own drawing must
    // run (texts it treats specially).
    const LaidOutText* find(const QString& source, const QFont& font, int flags, bool truncate, double width,
                            double height, Qt::LayoutDirection direction, qreal ratio) {
        const unsigned fonts = qt::fontsGeneration();
        if (fonts != m_fonts) {
            m_entries.clear();
            m_hashes.clear();
            m_used.clear();
            m_fonts = fonts;
        }
        const size_t hash = qHash(source) ^ (qHash(font) * 31) ^ (std::hash<double>()(width) * 131) ^
                            (std::hash<double>()(height) * 1031) ^ size_t(flags) ^ (size_t(direction) << 24) ^
                            (size_t(truncate) << 28);
        // The hashes side by side: a redraw looks up every text of the window in turn.
        for (size_t i = 0; i < m_hashes.size(); ++i) {
            if (m_hashes[i] != hash) continue;
            LaidOutText& e = *m_entries[i];
            if (e.flags != flags || e.truncate != truncate || e.width != width || e.height != height ||
                e.direction != direction || e.ratio != ratio || e.source != source || e.font != font)
                continue;
            m_used[i] = ++m_clock;
            return &e;
        }
        auto e = layOut(source, font, flags, truncate, width, height, direction);
        if (!e) return nullptr;
        e->ratio = ratio;
        e->hash = hash;
        size_t slot = m_entries.size();
        if (slot >= kMost) {
            slot = size_t(std::min_element(m_used.begin(), m_used.end()) - m_used.begin());  // least recently used
            m_entries[slot] = std::move(e);
            m_hashes[slot] = hash;
            m_used[slot] = ++m_clock;
        } else {
            m_entries.push_back(std::move(e));
            m_hashes.push_back(hash);
            m_used.push_back(++m_clock);
        }
        return m_entries[slot].get();
    }

private:
    static std::unique_ptr<LaidOutText> layOut(const QString& source, const QFont& font, int flags, bool truncate,
                                               double width, double height, Qt::LayoutDirection direction) {
        const bool wordWrap = flags & Qt::TextWordWrap;
        QString s = source;
        if (truncate) s = QFontMetricsF(font).elidedText(s, Qt::ElideRight, width);
        // Line ends and tabs as the toolkit's own drawing turns them; length variants are left to it.
        for (QChar& ch : s) {
            if (ch == u'\r' || (!wordWrap && ch == u'\n') || ch == u'\t')
                ch = u' ';
            else if (ch == u'\n')
                ch = QChar::LineSeparator;
            else if (ch == QChar(0x9c))
                return nullptr;
        }
        auto e = std::make_unique<LaidOutText>();
        e->source = source;
        e->font = font;
        e->flags = flags;
        e->truncate = truncate;
        e->width = width;
        e->height = height;
        e->direction = direction;
        e->layout.setText(s);
        e->layout.setFont(font);
        QTextOption option;
        option.setTextDirection(direction);
        option.setAlignment(Qt::AlignLeft);
        e->layout.setTextOption(option);
        e->layout.setCacheEnabled(true);
        const qreal lineWidth = wordWrap ? std::max(0.0, width) : qreal(0x01000000);
        const qreal leading = QFontMetricsF(font).leading();
        qreal h = -leading;
        qreal w = 0;
        e->layout.beginLayout();
        for (;;) {
            QTextLine line = e->layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(lineWidth);
            h += leading;
            h = std::ceil(h);  // lines on whole pixels
            line.setPosition(QPointF(0, h));
            h += line.height();
            w = std::max(w, line.naturalTextWidth());
            if (h >= height) break;
        }
        e->layout.endLayout();
        e->naturalWidth = w;
        e->naturalHeight = h;
        return e;
    }

    std::vector<std::unique_ptr<LaidOutText>> m_entries;
    std::vector<size_t> m_hashes;
    std::vector<uint64_t> m_used;  // m_clock at the last use
    uint64_t m_clock = 0;
    unsigned m_fonts = 0;
};

// Draws a kept layout where the toolkit's drawing of the same text in box (0, 0, width, height)
// with these flags would draw it: the box's clip only when the text overflows it.
void drawLaidOut(QPainter& p, const LaidOutText& t, int flags) {
    const QTransform& m = p.transform();
    const bool snaps = m.type() <= QTransform::TxScale;
    qreal xoff = 0;
    if (flags & Qt::AlignRight) {
        xoff = t.width - t.naturalWidth;
    } else if (flags & Qt::AlignHCenter) {
        xoff = (t.width - t.naturalWidth) / 2;
        if (snaps && m.m11() != 0) xoff = qRound(xoff * m.m11()) / m.m11();
    }
    const QRectF box(0, 0, t.width, t.height);
    const bool clip = !box.contains(QRectF(xoff, 0, t.naturalWidth, t.naturalHeight));
    if (clip) {
        p.save();
        p.setClipRect(box, Qt::IntersectClip);
    }
    for (int i = 0; i < t.layout.lineCount(); ++i) {
        const QTextLine line = t.layout.lineAt(i);
        const qreal advance = line.horizontalAdvance();
        qreal x = 0;
        if (flags & Qt::AlignRight)
            x = t.width - advance;
        else if (flags & Qt::AlignHCenter)
            x = (t.width - advance) / 2;
        line.draw(&p, QPointF(x, 0));
    }
    if (clip) p.restore();
}

}  // namespace

void GraphicsContext::setReusingTextLayouts(bool on) { t_reuseTextLayouts = on; }

void GraphicsContext::drawText(std::string_view text, const Rect& r, const TextAttributes& a) {
    if (text.empty() || r.isEmpty()) return;
    Impl& c = *m_impl;
    const QFont font = qt::toQ(a.font);
    const QString source = qt::toQ(text);
    int flags = Qt::AlignTop;
    switch (a.alignment) {
    case TextAlignment::Left: flags |= Qt::AlignLeft; break;
    case TextAlignment::Center: flags |= Qt::AlignHCenter; break;
    case TextAlignment::Right: flags |= Qt::AlignRight; break;
    }
    switch (a.lineBreak) {
    case LineBreak::WordWrap: flags |= Qt::TextWordWrap; break;
    case LineBreak::TruncateTail:
    case LineBreak::Clip: flags |= Qt::TextSingleLine; break;
    }
    QPainter& p = *c.painter;
    // Kept layouts stand for the toolkit's own only where it lays out plainly: left to right, no
    // decorations drawn after the lines.
    const LaidOutText* laidOut = nullptr;
    if (t_reuseTextLayouts && p.layoutDirection() == Qt::LeftToRight && !font.underline() && !font.overline() &&
        !font.strikeOut()) {
        thread_local TextLayouts layouts;
        laidOut = layouts.find(source, font, flags, a.lineBreak == LineBreak::TruncateTail, r.width(), r.height(),
                               Qt::LeftToRight, Impl::devicePixelRatio(p));
    }
    QString s = source;
    if (!laidOut && a.lineBreak == LineBreak::TruncateTail)
        s = QFontMetricsF(font).elidedText(s, Qt::ElideRight, r.width());
    c.userSpace();
    applyCommon(c);
    p.save();
    if (!laidOut) p.setFont(font);  // a kept layout carries its font
    uprightFrame(p, c.flipped, r);
    const QRectF box(0, 0, r.width(), r.height());
    const auto draw = [&] {
        if (laidOut)
            drawLaidOut(p, *laidOut, flags);
        else
            p.drawText(box, flags, s);
    };
    if (a.shadow) {
        p.save();
        p.setWorldTransform(p.worldTransform() * QTransform::fromTranslate(a.shadow->offset.width, -a.shadow->offset.height));
        p.setPen(qt::toQ(a.shadow->color));
        draw();
        p.restore();
    }
    p.setPen(qt::toQ(a.color));
    draw();
    p.restore();
}

}  // namespace zarn::kit
