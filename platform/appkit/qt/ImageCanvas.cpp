/*
 * Draws into an off-screen premultiplied image, at least one pixel wide and high, that starts out
 * transparent. Each draw() adds to what is there, in y-up coordinates and with its context made
 * current.
 */
#include "platform/appkit/graphics/ImageCanvas.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

#include "platform/appkit/qt/GraphicsContextImpl.h"
#include "platform/appkit/qt/ImageImpl.h"

namespace zarn::kit {

struct ImageCanvas::Impl {
    QImage pixels;
};

ImageCanvas::ImageCanvas(int pixelWidth, int pixelHeight) : m_impl(std::make_unique<Impl>()) {
    m_impl->pixels = QImage(std::max(1, pixelWidth), std::max(1, pixelHeight), QImage::Format_ARGB32_Premultiplied);
    m_impl->pixels.fill(Qt::transparent);
}

ImageCanvas::~ImageCanvas() = default;

void ImageCanvas::draw(const std::function<void(GraphicsContext&)>& fn, bool antialias) {
    QPainter painter(&m_impl->pixels);
    // y-up: origin at the bottom-left.
    painter.translate(0, m_impl->pixels.height());
    // With a height of 100, user y 30 lands at device y 70.
    painter.scale(1, -1);
    auto ctx = qt::makeContext(painter, false);
    ctx->setShouldAntialias(antialias);
    qt::CurrentContextScope scope(*ctx);
    fn(*ctx);
}

// The copy keeps later draws out of images already handed out.
Image ImageCanvas::image() const { return qt::imageFromQImage(m_impl->pixels.copy()); }

}  // namespace zarn::kit
