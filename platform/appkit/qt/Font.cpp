/*
 * Looks up fonts by name in Qt's font database and measures text with them. A Font holds a family,
 * a face and a size; its metrics come from qt::resolved on each call, so they follow whatever that
 * currently yields. registerKitFonts adds the font files that supply the system family, so it
 * belongs before the first use of the system fonts.
 */
#include "platform/appkit/graphics/Font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include "platform/appkit/graphics/Text.h"
#include "platform/appkit/qt/QtConvert.h"

namespace zarn::kit {

namespace {
constexpr const char* kSystemFamily = "DejaVu Sans";
constexpr const char* kBoldFace = "Bold";
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
};
}  // namespace

std::optional<Font> Font::withName(std::string_view name, double size) {
    const QString wanted = qt::toQ(name).trimmed();
    if (wanted.isEmpty()) return std::nullopt;
    const QStringList families = QFontDatabase::families();
    // The whole name is tried as a family first, so a family whose own name contains spaces is not
    // split into family and face. The result carries the database's spelling, not the caller's.
    for (const QString& family : families) {
        if (family.compare(wanted, Qt::CaseInsensitive) == 0) return Font(family.toStdString(), "", size);
    }
    // "<family> <face>": the longest family that prefixes the name, then an exact face.
    for (const QString& family : families) {
        // Ensures at least one character after the separator and keeps the index below in range.
        // For "DejaVu Sans Bold" and the 11-character family "DejaVu Sans", index 11 is the space
        // and the face starts at 12.
        if (wanted.size() <= family.size() + 1) continue;
        if (!wanted.startsWith(family, Qt::CaseInsensitive) || wanted[family.size()] != QLatin1Char(' '))
            continue;
        const QString face = wanted.mid(family.size() + 1);
        for (const QString& style : QFontDatabase::styles(family)) {
            if (style.compare(face, Qt::CaseInsensitive) == 0) return Font(family.toStdString(), style.toStdString(), size);
        }
    }
    return std::nullopt;
}

Font Font::systemFont(double size) { return Font(kSystemFamily, "", size); }
Font Font::boldSystemFont(double size) { return Font(kSystemFamily, kBoldFace, size); }
Font Font::withSize(double size) const { return Font(m_family, m_face, size); }

double Font::ascent() const { return qt::resolved(*this).ascent; }
double Font::descent() const { return qt::resolved(*this).descent; }
double Font::leading() const { return qt::resolved(*this).leading; }
double Font::lineHeight() const {
    const qt::ResolvedFont f = qt::resolved(*this);
    return f.ascent + f.descent + f.leading;
}

bool registerKitFonts() {
    // Fonts resolved before may have fallen back to another family.
    qt::forgetResolvedFonts();
    for (const char* file : kFontFiles) {
        if (QFontDatabase::addApplicationFont(QString::fromUtf8(file)) < 0) return false;
    }
    qt::forgetResolvedFonts();
    // Loading the files is not enough: success also requires the bold face to be listed under the
    // system family.
    const QStringList styles = QFontDatabase::styles(kSystemFamily);
    return styles.contains(kBoldFace, Qt::CaseInsensitive);
}

Size sizeWithAttributes(std::string_view text, const TextAttributes& a) {
    // The height is one line's, whatever the text, even when it is empty.
    const qt::ResolvedFont f = qt::resolved(a.font);
    return Size{QFontMetricsF(f.font).horizontalAdvance(qt::toQ(text)), f.ascent + f.descent + f.leading};
}

Rect boundingRectWithSize(std::string_view text, Size size, const TextAttributes& a) {
    // Only the width is capped, and nothing wraps: text 120 wide in a size 80 wide gives 80 and
    // still one line's height, even if that exceeds size.height.
    const Size s = sizeWithAttributes(text, a);
    return Rect{0, 0, std::min(s.width, size.width), s.height};
}

}  // namespace zarn::kit
