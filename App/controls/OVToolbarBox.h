// The softly shaded rounded panels behind the system and peripheral headers: a vertical grey
// gradient that is lightest in the middle, a thin darker outline, and dotted separators.
#pragma once

#include <vector>

#include "App/controls/OVBox.h"

class OVToolbarBox : public OVBox {
public:
    using OVBox::OVBox;
    double cornerRadius() const override { return 8; }
    // Fill gradients: top edge to middle, middle to bottom edge.
    static constexpr double kEdgeFill = 235, kMiddleFill = 238;
    // Edge colours; only the top one is drawn (as the whole outline).
    static constexpr double kTopEdge = 141, kSideEdge = 174, kBottomEdge = 188;

    void drawRect(const zarn::kit::Rect& dirtyRect) override;

protected:
    // The shaded panel; the outline's corners have radius `outlineRadius`.
    void drawToolbar(double outlineRadius);
    // A 1-point dotted line (1 on, 1 off) in grey 157.
    static void drawDottedLine(zarn::kit::Point a, zarn::kit::Point b);
    // The frame's size at the bounds' origin.
    zarn::kit::Rect toolbarRect() const { return zarn::kit::Rect{bounds().origin, frame().size}; }
};

// A system's header: the panel, then a dotted line 29 points above the bottom.
class OVSystemView : public OVToolbarBox {
public:
    using OVToolbarBox::OVToolbarBox;
    void drawRect(const zarn::kit::Rect& dirtyRect) override;
};

// A peripheral's header: the panel, then a dotted separator after each section but the last.
class OVPeripheralView : public OVToolbarBox {
public:
    using OVToolbarBox::OVToolbarBox;
    void drawRect(const zarn::kit::Rect& dirtyRect) override;
    // The x of each separator, from 20 on: the whole part of x plus each section's width.
    std::vector<double> separatorOffsets() const;
};
