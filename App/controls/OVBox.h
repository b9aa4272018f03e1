// Boxes of the flat look: grey rounded rectangles, filled and outlined, that frame labels and
// pop-ups, and the routing grid's dark header boxes with white captions. Not flipped. The grey,
// the radius and which corners are rounded come from overridable methods; the outline is made
// once, from the bounds the box had when it was made, and kept when the box is resized.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/graphics/Path.h"
#include "platform/appkit/views/View.h"

namespace zarn::kit {
class PopUpButton;
class TextField;
}  // namespace zarn::kit

class OVBox : public zarn::kit::View {
public:
    explicit OVBox(zarn::kit::Rect frame = {});

    virtual double grayColorComponent() const { return 205; }
    virtual double cornerRadius() const { return 8; }
    virtual bool roundTopLeftCorner() const { return true; }
    virtual bool roundTopRightCorner() const { return true; }
    virtual bool roundBottomLeftCorner() const { return true; }
    virtual bool roundBottomRightCorner() const { return true; }

    // Adds `rect`'s outline to `path`: a plain rectangle for radius 0, else arcs of radius
    // min(radius, half the shorter side) at the corners the corner methods round, starting on
    // the left edge above the bottom-left corner and running up, round and closed.
    void pathWithRoundedRect(zarn::kit::Path& path, const zarn::kit::Rect& rect, double radius) const;
    // The outline, from the bounds at creation (the top band only for a routing box).
    const zarn::kit::Path& path() const;
    zarn::kit::Color grayColor() const { return zarn::kit::Color::gray8(grayColorComponent()); }

    void drawRect(const zarn::kit::Rect& dirtyRect) override;

protected:
    // The rectangle the outline is made from.
    virtual zarn::kit::Rect pathRect() const { return m_boundsAtCreation; }
    zarn::kit::Rect boundsAtCreation() const { return m_boundsAtCreation; }

private:
    zarn::kit::Rect m_boundsAtCreation;
    mutable std::optional<zarn::kit::Path> m_path;
};

// A dark label box whose pop-up and label are outlets set by the builder.
class OVPrimaryLabelBox : public OVBox {
public:
    using OVBox::OVBox;
    double grayColorComponent() const override { return 60; }
    double cornerRadius() const override { return 6; }

    std::shared_ptr<zarn::kit::PopUpButton> popupMenu() const { return m_popupMenu.lock(); }
    void setPopupMenu(const std::shared_ptr<zarn::kit::PopUpButton>& p) { m_popupMenu = p; }
    std::shared_ptr<zarn::kit::TextField> label() const { return m_label.lock(); }
    void setLabel(const std::shared_ptr<zarn::kit::TextField>& l) { m_label = l; }

private:
    // Outlets to subviews: the view tree keeps them alive.
    std::weak_ptr<zarn::kit::PopUpButton> m_popupMenu;
    std::weak_ptr<zarn::kit::TextField> m_label;
};

// A label box that acts as its pop-up: a click anywhere opens the menu and shows the choice.
class OVPopupLabelBox : public OVPrimaryLabelBox {
public:
    using OVPrimaryLabelBox::OVPrimaryLabelBox;
    void mouseDown(zarn::kit::Event& event) override;
};

class OVSecondaryLabelBox : public OVPrimaryLabelBox {
public:
    using OVPrimaryLabelBox::OVPrimaryLabelBox;
    double grayColorComponent() const override { return 135; }
};

class OVTertiaryLabelBox : public OVPrimaryLabelBox {
public:
    using OVPrimaryLabelBox::OVPrimaryLabelBox;
    double grayColorComponent() const override { return 178; }
    double cornerRadius() const override { return 5; }
};

class OVSideLabelBox : public OVBox {
public:
    using OVBox::OVBox;
    double grayColorComponent() const override { return 178; }
    double cornerRadius() const override { return 5; }
};

class OVMainSideLabelBox : public OVSideLabelBox {
public:
    using OVSideLabelBox::OVSideLabelBox;
    double grayColorComponent() const override { return 135; }
};

// The routing grid's dark box: square, and when made with a dark height only its top band of
// that height is drawn.
class OVRoutingBox : public OVBox {
public:
    explicit OVRoutingBox(zarn::kit::Rect frame = {});
    OVRoutingBox(zarn::kit::Rect frame, double darkHeight);
    double grayColorComponent() const override { return 76; }
    double cornerRadius() const override { return 0; }
    bool roundTopLeftCorner() const override { return false; }
    bool roundTopRightCorner() const override { return false; }
    bool roundBottomLeftCorner() const override { return false; }
    bool roundBottomRightCorner() const override { return false; }

protected:
    zarn::kit::Rect pathRect() const override;

private:
    std::optional<double> m_darkHeight;
};

// A routing box with a white caption (9-point font).
class OVRoutingLabelBox : public OVRoutingBox {
public:
    using OVRoutingBox::OVRoutingBox;
    double cornerRadius() const override { return 6; }
    const std::string& label() const { return m_label; }
    void setLabel(std::string label);
    void drawRect(const zarn::kit::Rect& dirtyRect) override;

protected:
    virtual const char* labelFontName() const = 0;
    // The caption's baseline offset from the vertical centre.
    virtual double labelYOffset() const = 0;

private:
    std::string m_label;
};

// The label of a grid row: only the top-right corner rounded, caption 3 points below centre.
class OVRoutingRowLabelBox : public OVRoutingLabelBox {
public:
    using OVRoutingLabelBox::OVRoutingLabelBox;
    bool roundTopRightCorner() const override { return true; }

protected:
    const char* labelFontName() const override { return "Lucida Grande"; }
    double labelYOffset() const override { return -3; }
};

// The label of a grid column: the bottom corners rounded, caption 3 points above centre.
class OVRoutingColumnLabelBox : public OVRoutingLabelBox {
public:
    using OVRoutingLabelBox::OVRoutingLabelBox;
    bool roundBottomLeftCorner() const override { return true; }
    bool roundBottomRightCorner() const override { return true; }

protected:
    const char* labelFontName() const override { return "Lucida grande"; }
    double labelYOffset() const override { return 3; }
};
