// Text attributes and measuring. Drawing goes through GraphicsContext::drawText.
#pragma once

#include <optional>
#include <string_view>

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/graphics/Geometry.h"

namespace zarn::kit {

enum class TextAlignment { Left, Center, Right };
enum class LineBreak {
    WordWrap,      // wrap at word boundaries, lines past the rectangle's bottom are cut
    TruncateTail,  // one line, ending in an ellipsis when it does not fit
    Clip,          // one line, cut at the rectangle's edge
};

// A shadow is drawn as an unblurred copy of the text in `color`, moved by `offset` as seen in a
// y-up view (+x right, +y up) whatever the view's flippedness.
struct Shadow {
    Size offset{1, -1};
    double blurRadius = 0;
    Color color = Color::black().withAlpha(1.0 / 3.0);
};

struct TextAttributes {
    Font font = Font::systemFont(Font::systemFontSize());
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Left;
    LineBreak lineBreak = LineBreak::WordWrap;
    std::optional<Shadow> shadow;
};

// Width of the string on one line and the font's line height.
Size sizeWithAttributes(std::string_view text, const TextAttributes& attributes);
// One line, its width capped at size.width: origin (0, 0), the capped width, the line height.
Rect boundingRectWithSize(std::string_view text, Size size, const TextAttributes& attributes);

}  // namespace zarn::kit
