// Reads pixels of a rendered image by drawing coordinates, with a per-channel tolerance.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/graphics/Geometry.h"
#include "platform/appkit/graphics/Image.h"

namespace zarn::kit::test {

class PixelProbe {
public:
    // `image` shows a drawing space whose point `origin` lies at the image's top-left corner (a
    // flipped space) or bottom-left corner (y-up); one point per pixel.
    explicit PixelProbe(Image image, bool flipped = false, Point origin = {});

    // The pixel that covers point p (probe pixel centres, such as (297.5, 10.5), to stay clear of
    // edges). Outside the image: all zero.
    Rgba8 at(Point p) const;
    Rgba8 at(double x, double y) const { return at(Point{x, y}); }
    // Each channel within `tolerance` of want (0 for exact checks such as hairlines).
    testing::AssertionResult near(Point p, Rgba8 want, int tolerance = 2) const;
    testing::AssertionResult near(double x, double y, Rgba8 want, int tolerance = 2) const {
        return near(Point{x, y}, want, tolerance);
    }

    const Image& image() const { return m_image; }
    // Saves the image, each pixel as a zoom x zoom block (to look at while writing a test).
    bool save(const std::string& pngPath, int zoom = 1) const;

private:
    Image m_image;
    bool m_flipped;
    Point m_origin;
};

// An opaque colour from 8-bit components, for expectations.
constexpr Rgba8 rgb(int r, int g, int b, int a = 255) {
    return Rgba8{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a)};
}
constexpr Rgba8 gray(int level, int a = 255) { return rgb(level, level, level, a); }

// How many pixels of two images differ in any channel; -1 when their pixel sizes differ.
int differingPixels(const Image& a, const Image& b);

}  // namespace zarn::kit::test
