// Conversions between the kit's plain types and Qt's (private to the kit's Qt half).
#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <string>
#include <string_view>

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/graphics/Geometry.h"
#include "platform/appkit/graphics/Path.h"

namespace zarn::kit::qt {

inline QPointF toQ(Point p) { return QPointF(p.x, p.y); }
inline QRectF toQ(const Rect& r) { return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height); }
inline Point fromQ(const QPointF& p) { return Point{p.x(), p.y()}; }
inline Rect fromQ(const QRectF& r) { return Rect{r.x(), r.y(), r.width(), r.height()}; }

inline QColor toQ(const Color& c) {
    auto clamp01 = [](double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); };
    return QColor::fromRgbF(static_cast<float>(clamp01(c.red)), static_cast<float>(clamp01(c.green)),
                            static_cast<float>(clamp01(c.blue)), static_cast<float>(clamp01(c.alpha)));
}

inline QString toQ(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string fromQ(const QString& s) { return s.toStdString(); }

// Nonzero winding, as the drawing code expects of fills and clips.
QPainterPath toQ(const Path& path);
// The toolkit font for a kit font: pixel size, no hinting, no subpixel antialiasing, no kerning,
// no fallback to other families.
QFont toQ(const Font& font);

// A kit font as the toolkit resolved it, with its line metrics (leading at least 0). Kept per
// thread, as every field and label asks again at each draw and resolving a font's family costs
// more than drawing its text; registering the kit's fonts forgets them.
struct ResolvedFont {
    QFont font;
    double ascent = 0, descent = 0, leading = 0;
};
ResolvedFont resolved(const Font& font);
void forgetResolvedFonts();
// Moves on each time forgetResolvedFonts() runs: what was laid out in the old fonts is stale.
unsigned fontsGeneration();

}  // namespace zarn::kit::qt
