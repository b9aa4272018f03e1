#include "platform/testkit/PixelProbe.h"

#include "platform/appkit/qt/ImageImpl.h"

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace zarn::kit::test {

PixelProbe::PixelProbe(Image image, bool flipped, Point origin)
    : m_image(std::move(image)), m_flipped(flipped), m_origin(origin) {}

Rgba8 PixelProbe::at(Point p) const {
    const double dx = p.x - m_origin.x;
    const double dy = m_flipped ? p.y - m_origin.y : m_image.pixelHeight() - (p.y - m_origin.y);
    // In a y-up space the row above the boundary y = k is the one whose bottom edge is k.
    const int col = static_cast<int>(std::floor(dx));
    const int row = m_flipped ? static_cast<int>(std::floor(dy)) : static_cast<int>(std::ceil(dy)) - 1;
    return m_image.pixelAt(col, row);
}

testing::AssertionResult PixelProbe::near(Point p, Rgba8 want, int tolerance) const {
    const Rgba8 got = at(p);
    auto close = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (close(got.r, want.r) && close(got.g, want.g) && close(got.b, want.b) && close(got.a, want.a))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel at (" << p.x << ", " << p.y << ") is " << got << ", want " << want
                                       << " +-" << tolerance;
}

bool PixelProbe::save(const std::string& pngPath, int zoom) const {
    if (m_image.isNull()) return false;
    if (zoom <= 1) return m_image.writePng(pngPath);
    const QImage& src = m_image.impl()->pixels;
    const QImage big = src.scaled(src.width() * zoom, src.height() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return big.save(QString::fromStdString(pngPath), "PNG");
}

int differingPixels(const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return -1;
    const QImage* qa = a.isNull() ? nullptr : &a.impl()->pixels;
    const QImage* qb = b.isNull() ? nullptr : &b.impl()->pixels;
    const bool sameLayout = qa && qb && qa->format() == qb->format() && qa->depth() % 8 == 0;
    const size_t rowBytes = sameLayout ? size_t(qa->width()) * size_t(qa->depth() / 8) : 0;
    int n = 0;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        // Rows with the same bytes hold the same pixels: only the others are read pixel by pixel
        // (a window's worth of pixels read one at a time takes a tenth of a second).
        if (sameLayout && std::memcmp(qa->constScanLine(y), qb->constScanLine(y), rowBytes) == 0) continue;
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const Rgba8 p = a.pixelAt(x, y), q = b.pixelAt(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a;
        }
    }
    return n;
}

}  // namespace zarn::kit::test
