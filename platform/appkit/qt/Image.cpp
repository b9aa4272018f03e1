/*
 * Loads pictures from disk or from existing pixels into premultiplied image data, answers for
 * their size and single pixels, and writes them out as PNG or TIFF. An image is a handle: copies
 * share one Impl, so a size set through one copy shows in the others. Lookups by name go through a
 * process-wide cache that also remembers misses until clearNamedCache() empties it. An image
 * without an Impl is the null image, which gives default values and cannot be written.
 */
#include "platform/appkit/graphics/Image.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <unistd.h>

#include <climits>
#include <map>

#include "platform/appkit/graphics/KitLog.h"
#include "platform/base/ResourceFolder.h"
#include "platform/appkit/qt/ImageImpl.h"
#include "platform/appkit/qt/QtConvert.h"

namespace zarn::kit {

namespace {

// The main bundle's resource folder, found as the foundation's Bundle finds it.
std::string resourceFolder() { return resources::OwnFolder().value_or(""); }

// The comparator std::less<> lets named() search with a string_view without building a
// std::string.
std::map<std::string, std::shared_ptr<Image::Impl>, std::less<>>& namedCache() {
    static std::map<std::string, std::shared_ptr<Image::Impl>, std::less<>> cache;
    return cache;
}

// Gives null when the file is missing or cannot be decoded. Orientation metadata is not applied,
// so the size is that of the stored pixels at one point per pixel: a file of 640 by 480 pixels
// gets 640 by 480 points.
std::shared_ptr<Image::Impl> decode(const QString& path, std::string name) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage img = reader.read();
    if (img.isNull()) return nullptr;
    auto impl = std::make_shared<Image::Impl>();
    impl->pixels = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    impl->size = Size{static_cast<double>(img.width()), static_cast<double>(img.height())};
    impl->name = std::move(name);
    return impl;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// QSaveFile writes to a temporary file and replaces the target on commit(), so a failed write
// leaves an existing file as it was. The stored pixels are written, whatever drawing size
// setSize() has given.
bool writeImage(const Image& image, const std::string& path, const char* format) {
    if (image.isNull()) return false;
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, format);
    if (!writer.write(image.impl()->pixels)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

namespace qt {
Image imageFromQImage(const QImage& pixels, std::string name) {
    if (pixels.isNull()) return Image();
    auto impl = std::make_shared<Image::Impl>();
    impl->pixels = pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    impl->size = Size{static_cast<double>(pixels.width()), static_cast<double>(pixels.height())};
    impl->name = std::move(name);
    return Image(std::move(impl));
}
}  // namespace qt

Image::Image() = default;
Image::~Image() = default;
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;
Image::Image(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Image Image::named(std::string_view name) {
    auto& cache = namedCache();
    if (auto it = cache.find(name); it != cache.end()) return Image(it->second);
    std::shared_ptr<Impl> impl;
    // Names are plain resource names; anything that could leave the folder finds nothing.
    const bool plain = !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
    if (plain) {
        const std::string folder = resourceFolder();
        const std::string base(name);
        // A name with one of these extensions is tried as it stands. The name logo instead tries
        // logo.png, logo.tif and logo.tiff in that order, and a file that exists but fails to
        // decode gives the next one its turn.
        if (endsWith(base, ".png") || endsWith(base, ".tif") || endsWith(base, ".tiff")) {
            impl = decode(QString::fromStdString(folder + base), base);
        } else {
            for (const char* ext : {".png", ".tif", ".tiff"}) {
                const QString path = QString::fromStdString(folder + base + ext);
                if (!QFile::exists(path)) continue;
                impl = decode(path, base);
                if (impl) break;
            }
        }
    }
    // A miss is stored as a null pointer, so a later call with the same name skips the disk even
    // if the file has since appeared.
    cache.emplace(std::string(name), impl);
    return Image(impl);
}

Image Image::fromFile(const std::string& path) { return Image(decode(QString::fromStdString(path), {})); }

void Image::clearNamedCache() { namedCache().clear(); }

bool Image::isNull() const { return !m_impl || m_impl->pixels.isNull(); }
std::string Image::name() const { return m_impl ? m_impl->name : std::string(); }
Size Image::size() const { return m_impl ? m_impl->size : Size{}; }

void Image::setSize(Size size) {
    if (m_impl) m_impl->size = size;
}

int Image::pixelWidth() const { return m_impl ? m_impl->pixels.width() : 0; }
int Image::pixelHeight() const { return m_impl ? m_impl->pixels.height() : 0; }

Rgba8 Image::pixelAt(int x, int y) const {
    if (isNull() || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Rgba8{};
    // pixelColor() undoes the premultiplication: a pixel stored as 128, 0, 0 with alpha 128 reads
    // as red 255.
    const QColor c = m_impl->pixels.pixelColor(x, y);
    return Rgba8{static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()),
                 static_cast<uint8_t>(c.alpha())};
}

bool Image::writePng(const std::string& path) const { return writeImage(*this, path, "png"); }
bool Image::writeTiff(const std::string& path) const { return writeImage(*this, path, "tiff"); }

}  // namespace zarn::kit
