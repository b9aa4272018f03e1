// The device sidebar's row cell: the device's picture on the left, then its name, centred in the
// row's height; the name in the node's font and colour, cut with an ellipsis when it does not fit.
#pragma once

#include <optional>
#include <string>

#include "platform/appkit/controls/TextField.h"

class OVSidebarListCell : public zarn::kit::TextFieldCell {
public:
    // The small system font.
    OVSidebarListCell();

    // The text's size, 3 points wider, and the picture's width beside it.
    zarn::kit::Size cellSize() const override;
    // Right of the picture's place (its width and 3 points), moved by (10, 2).
    zarn::kit::Rect titleRectForBounds(const zarn::kit::Rect& bounds) const override;
    void drawWithFrame(const zarn::kit::Rect& frame, zarn::kit::View& controlView) override;
    // Copies share the picture.
    std::shared_ptr<zarn::kit::Cell> copy() const override;
};

// The colour a node description names ("black", "darkGray", "white", ...), as the platform's colour
// of that name; nullopt for a name it has no colour of.
std::optional<zarn::kit::Color> OVSidebarNamedColor(const std::string& name);
