/*
 * Turns kit paths and fonts into their Qt counterparts and keeps resolved fonts together with
 * their line metrics. Each thread has its own list, so lookups take no lock; the threads share
 * just an atomic generation number. Raising it makes a thread drop its list at its next lookup,
 * not at once.
 */
#include "platform/appkit/qt/QtConvert.h"

#include <QFontMetricsF>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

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

namespace {

QFont makeFont(const Font& font) {
    QFont q(QString::fromStdString(font.familyName()));
    if (!font.faceName().empty()) q.setStyleName(QString::fromStdString(font.faceName()));
    // The point size is used as whole pixels, at least 1: 12.5 becomes 13 and 0.3 becomes 1.
    q.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSize()))));
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::NoFontMerging));
    q.setKerning(false);
    return q;
}

std::atomic<unsigned> g_fontsGeneration{0};

struct CachedFont {
    std::string family, face;
    double size;
    ResolvedFont resolved;
};

}  // namespace

QFont toQ(const Font& font) { return resolved(font).font; }

ResolvedFont resolved(const Font& font) {
    // Few fonts are in use at once (a handful of sizes of one family): a short list, searched in order.
    constexpr size_t kMostFonts = 64;
    thread_local std::vector<CachedFont> cache;
    thread_local unsigned generation = 0;
    const unsigned now = g_fontsGeneration.load(std::memory_order_acquire);
    if (generation != now) {
        cache.clear();
        generation = now;
    }
    for (const CachedFont& c : cache)
        if (c.size == font.pointSize() && c.family == font.familyName() && c.face == font.faceName()) return c.resolved;
    // A 65th distinct font empties the list instead of evicting one entry. Results already
    // returned are unaffected, being copies.
    if (cache.size() >= kMostFonts) cache.clear();
    // The key is the unrounded size, so 12.4 and 12 get separate entries although both draw at 12
    // pixels.
    CachedFont c{font.familyName(), font.faceName(), font.pointSize(), {makeFont(font), 0, 0, 0}};
    const QFontMetricsF m(c.resolved.font);
    c.resolved.ascent = m.ascent();
    c.resolved.descent = m.descent();
    c.resolved.leading = std::max(0.0, m.leading());
    cache.push_back(std::move(c));
    return cache.back().resolved;
}

void forgetResolvedFonts() { g_fontsGeneration.fetch_add(1, std::memory_order_acq_rel); }
unsigned fontsGeneration() { return g_fontsGeneration.load(std::memory_order_acquire); }

}  // namespace zarn::kit::qt
