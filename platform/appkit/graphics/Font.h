// Fonts by exact name (no substitution) and the system fonts (DejaVu Sans, regular and bold).
// Sizes are pixel sizes (1 pt = 1 px); text is drawn without hinting, subpixel antialiasing or
// kerning.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zarn::kit {

class Font {
public:
    // The font whose family, or family and face ("DejaVu Sans Bold"), exists under exactly this
    // name (case-insensitive); nullopt otherwise, so callers can fall back through their own chain.
    static std::optional<Font> withName(std::string_view name, double size);
    static Font systemFont(double size);
    static Font boldSystemFont(double size);
    // Tool tips use the system font.
    static Font toolTipsFont(double size) { return systemFont(size); }
    static constexpr double systemFontSize() { return 12; }
    static constexpr double smallSystemFontSize() { return 11; }

    const std::string& familyName() const { return m_family; }
    // The face within the family as the font files name it ("Bold"), empty for the regular face.
    const std::string& faceName() const { return m_face; }
    // Family and face, as withName accepts it.
    std::string fontName() const { return m_face.empty() ? m_family : m_family + " " + m_face; }
    double pointSize() const { return m_size; }
    Font withSize(double size) const;

    // Line metrics in points, all positive.
    double ascent() const;
    double descent() const;
    double leading() const;
    // ascent + descent + leading: the height of one line box.
    double lineHeight() const;

    friend bool operator==(const Font&, const Font&) = default;

private:
    Font(std::string family, std::string face, double size)
        : m_family(std::move(family)), m_face(std::move(face)), m_size(size) {}

    std::string m_family;
    std::string m_face;
    double m_size = 12;
};

// Registers the DejaVu Sans files with the toolkit; false when either is missing or unreadable.
// Call once at start, after the application object exists.
bool registerKitFonts();

}  // namespace zarn::kit
