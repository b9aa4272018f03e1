// Bitmap images: named resources (one shared instance per name), files, and images drawn by an
// ImageCanvas. Copies share the image, so setSize on a named image changes it for every user.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/graphics/Geometry.h"

namespace zarn::kit {

class Image {
public:
    Image();  // null: draws nothing
    ~Image();
    Image(const Image&);
    Image& operator=(const Image&);
    Image(Image&&) noexcept;
    Image& operator=(Image&&) noexcept;

    // The resource "<name>.png", "<name>.tif" or "<name>.tiff" (name may carry its own extension)
    // of the main bundle's resource folder, decoded once per process; null when absent or
    // undecodable. Main thread.
    static Image named(std::string_view name);
    // Decodes a file (not cached); null on failure.
    static Image fromFile(const std::string& path);
    // Forgets the named cache (tests that switch resource folders).
    static void clearNamedCache();

    bool isNull() const;
    explicit operator bool() const { return !isNull(); }
    // The name it was loaded under ("" for other images).
    std::string name() const;

    // Size in points: the pixel size until setSize (resolution metadata is ignored).
    Size size() const;
    // Changes the drawing size (pixels are scaled smoothly when drawn); shared by every copy.
    void setSize(Size size);
    int pixelWidth() const;
    int pixelHeight() const;

    // Pixel (x, y) counted from the top-left, straight (not premultiplied) alpha.
    Rgba8 pixelAt(int x, int y) const;

    // Atomic writes (temporary file, then rename); false (old file intact) on failure.
    [[nodiscard]] bool writePng(const std::string& path) const;
    [[nodiscard]] bool writeTiff(const std::string& path) const;

    // Same underlying image.
    bool isSameImage(const Image& other) const { return m_impl == other.m_impl; }

    struct Impl;
    explicit Image(std::shared_ptr<Impl> impl);
    const std::shared_ptr<Impl>& impl() const { return m_impl; }

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace zarn::kit
