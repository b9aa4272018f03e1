// The pan knob of the mixer strips: an integer from -64 (full left) through 0 to +64 (full right)
// turned by vertical drags (one step per point, one per three points with Command held) and put
// back to the centre by an Option-click; drawn in vector graphics with the value as text in the
// middle (<0>, <12 for 12 steps left, 12> for 12 steps right).
#pragma once

#include <string>

#include "platform/appkit/controls/Control.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Text.h"

class OVPanCell : public zarn::kit::ActionCell {
public:
    OVPanCell();

    // Nil or an equal number is ignored; otherwise the value is replaced, redrawn and the action
    // sent. Not clamped.
    void setPanValue(const zarn::kit::Value& n);
    const zarn::kit::Value& panValue() const { return objectValue(); }
    void setObjectValue(const zarn::kit::Value& v) override;
    void setStringValue(const std::string& s) override;

    bool prefersTrackingUntilMouseUp() const override { return true; }
    bool startTrackingAt(zarn::kit::Point p, zarn::kit::View& controlView) override;
    bool continueTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView) override;
    void stopTracking(zarn::kit::Point last, zarn::kit::Point p, zarn::kit::View& controlView, bool mouseIsUp) override;

    void drawInteriorWithFrame(const zarn::kit::Rect& frame, zarn::kit::View& controlView) override;
    // The text shown in the middle for a pan value.
    static std::string panText(const zarn::kit::Value& pan);

private:
    void drawKnob(zarn::kit::GraphicsContext& gc, const zarn::kit::Rect& frame, const std::string& text);

    zarn::kit::Color m_outerRingColor;
    zarn::kit::Color m_innerRingColor;
    zarn::kit::Color m_ringBackFillColor;
    zarn::kit::Color m_ringFillColor;
    zarn::kit::Color m_ringHashMarkColor;
    zarn::kit::TextAttributes m_attributes;
    zarn::kit::Point m_startTrackingPoint;
    double m_startTrackingPanValue = 0;
};

class OVPanControl : public zarn::kit::Control {
public:
    using Control::Control;

    OVPanCell* panCell() const { return dynamic_cast<OVPanCell*>(cell()); }
    using zarn::kit::Object::setValue;
    // The cell's setPanValue.
    void setValue(const zarn::kit::Value& v);
    bool acceptsFirstResponder() override { return true; }

protected:
    std::shared_ptr<zarn::kit::Cell> makeCell() const override { return std::make_shared<OVPanCell>(); }
};
