// Colours: sRGB with alpha, components 0-1 (device RGB and calibrated white are sRGB too; there
// is no colour management). Two-stop linear gradients.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>

namespace zarn::kit {

struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr Color rgb(double r, double g, double b, double a = 1) { return Color{r, g, b, a}; }
    // 8-bit components divided by 255, as the drawing code gives its colours.
    static constexpr Color rgb8(double r, double g, double b, double a = 1) {
        return Color{r / 255.0, g / 255.0, b / 255.0, a};
    }
    static constexpr Color gray8(double level, double a = 1) { return rgb8(level, level, level, a); }
    // White level 0-1 (calibrated or device white).
    static constexpr Color white(double w, double a = 1) { return Color{w, w, w, a}; }
    static constexpr Color black() { return Color{0, 0, 0, 1}; }
    static constexpr Color clear() { return Color{0, 0, 0, 0}; }

    constexpr Color withAlpha(double a) const { return Color{red, green, blue, a}; }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// 8-bit RGBA as stored in an image (not premultiplied).
struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend constexpr bool operator==(const Rgba8&, const Rgba8&) = default;
};

inline Rgba8 toRgba8(const Color& c) {
    auto q = [](double v) {
        const double x = std::round(std::clamp(v, 0.0, 1.0) * 255.0);
        return static_cast<uint8_t>(x);
    };
    return Rgba8{q(c.red), q(c.green), q(c.blue), q(c.alpha)};
}

// Two stops: `start` at location 0, `end` at location 1.
struct Gradient {
    Color start;
    Color end;
    friend constexpr bool operator==(const Gradient&, const Gradient&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgba8& c) {
    return os << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Color& c) {
    return os << toRgba8(c);
}

}  // namespace zarn::kit
