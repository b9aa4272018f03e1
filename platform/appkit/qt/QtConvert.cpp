#include "platform/appkit/qt/QtConvert.h"

#include <cmath>

namespace zarn::kit::qt {

QPainterPath toQ(const Path& path) {
    QPainterPath q;
    q.setFillRule(Qt::WindingFill);
    for (const Path::Element& e : path.elements()) {
        switch (e.op) {
        case Path::Op::Move: q.moveTo(toQ(e.p)); break;
        case Path::Op::Line: q.lineTo(toQ(e.p)); break;
        case Path::Op::Curve: q.cubicTo(toQ(e.c1), toQ(e.c2), toQ(e.p)); break;
        case Path::Op::Close: q.closeSubpath(); break;
        }
    }
    return q;
}

QFont toQ(const Font& font) {
    QFont q(QString::fromStdString(font.familyName()));
    if (!font.faceName().empty()) q.setStyleName(QString::fromStdString(font.faceName()));
    q.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSize()))));
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::NoFontMerging));
    q.setKerning(false);
    return q;
}

}  // namespace zarn::kit::qt
