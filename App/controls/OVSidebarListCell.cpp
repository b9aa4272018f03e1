/*
 * Lays out and draws a sidebar row: an optional picture at the left and one line of text beside
 * it. Drawing computes its own text rectangle rather than calling titleRectForBounds, so the
 * horizontal offsets in the two must be changed together.
 */
#include "App/controls/OVSidebarListCell.h"

#include <cmath>
#include <map>

#include "platform/appkit/graphics/GraphicsContext.h"

using namespace zarn::kit;

OVSidebarListCell::OVSidebarListCell() { setFont(Font::systemFont(Font::smallSystemFontSize())); }

Size OVSidebarListCell::cellSize() const {
    Size s = sizeWithAttributes(stringValue(), textAttributes());
    s.width += 3;
    if (!image().isNull()) s.width += image().size().width;
    return s;
}

Rect OVSidebarListCell::titleRectForBounds(const Rect& bounds) const {
    // With a picture 16 wide the cut is 19, so bounds of width 200 at the origin give a title at x
    // 29, y 2, with width 181.
    const double cut = image().size().width + 3;
    return Rect{bounds.origin.x + cut + 10, bounds.origin.y + 2, bounds.size.width - cut, bounds.size.height};
}

void OVSidebarListCell::drawWithFrame(const Rect& frame, View& controlView) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    Rect text = frame;
    if (!image().isNull()) {
        const Size picture = image().size();
        const double cut = picture.width + 3;
        // The picture in the slice cut off the left, centred in the row's height.
        const double y = frame.origin.y - 1 + std::ceil((frame.size.height - picture.height) / 2);
        gc->drawImage(image(), Rect{frame.origin.x + 3, y, picture.width, picture.height});
        text.origin.x += cut + 10;
        text.size.width -= cut;
    }
    TextAttributes attrs = textAttributes();
    // A disabled row keeps its colour at half opacity.
    attrs.color = isEnabled() ? textColor() : textColor().withAlpha(0.5);
    attrs.lineBreak = LineBreak::TruncateTail;
    const std::string name = stringValue();
    // Rounding down never leaves less height than the text needs: 23 for a text of 14 gives d = 4
    // and a height of 15. For text taller than the row d is negative, and the rectangle grows
    // evenly at both ends.
    const double d = std::floor((text.size.height - sizeWithAttributes(name, attrs).height) / 2);
    text.origin.y += d;
    text.size.height -= 2 * d;
    gc->drawText(name, text, attrs);
    (void)controlView;
}

// The class has no fields of its own, so the text field state is all there is to copy; a field
// added later must be copied here too.
std::shared_ptr<Cell> OVSidebarListCell::copy() const {
    auto c = std::make_shared<OVSidebarListCell>();
    copyTextFieldStateTo(*c);
    return c;
}

// Names match exactly, case included, so "darkgray" finds nothing. "clear" does return a colour,
// which callers can tell from nullopt.
std::optional<Color> OVSidebarNamedColor(const std::string& name) {
    static const std::map<std::string, Color> kColors = {
        {"black", Color::black()},
        {"blue", Color::rgb(0, 0, 1)},
        {"brown", Color::rgb(0.6, 0.4, 0.2)},
        {"clear", Color::clear()},
        {"cyan", Color::rgb(0, 1, 1)},
        {"darkGray", Color::white(1.0 / 3.0)},
        {"gray", Color::white(0.5)},
        {"green", Color::rgb(0, 1, 0)},
        {"lightGray", Color::white(2.0 / 3.0)},
        {"magenta", Color::rgb(1, 0, 1)},
        {"orange", Color::rgb(1, 0.5, 0)},
        {"purple", Color::rgb(0.5, 0, 0.5)},
        {"red", Color::rgb(1, 0, 0)},
        {"white", Color::white(1)},
        {"yellow", Color::rgb(1, 1, 0)},
    };
    auto it = kColors.find(name);
    if (it == kColors.end()) return std::nullopt;
    return it->second;
}
