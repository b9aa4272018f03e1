// The vertical slider: flipped, the maximum at the top, the value clamped to its range, a knob 20
// points thick whose centre follows the pointer during a press.
#pragma once

#include "platform/appkit/controls/Control.h"

namespace zarn::kit {

class SliderCell : public ActionCell {
public:
    SliderCell();

    double minValue() const { return m_min; }
    virtual void setMinValue(double v);
    double maxValue() const { return m_max; }
    virtual void setMaxValue(double v);
    // Clamped to [minValue, maxValue].
    void setObjectValue(const Value& v) override;
    void setDoubleValue(double v) override;

    virtual double knobThickness() const { return 20; }
    // The rectangle the knob travels in (the drawing rect of the bounds until set).
    Rect trackRect() const { return m_trackRect; }
    void setTrackRect(const Rect& r) { m_trackRect = r; }
    // The knob for the current value in the track rect.
    Rect knobRect() const;
    // Computes the knob rectangle (r.x, r.y + (1 - t)(r.h - kt), r.w, kt), then drawKnob(rect).
    void drawKnob();
    virtual void drawKnob(const Rect& knobRect);
    virtual void drawBarInside(const Rect& track, bool flipped);

    bool prefersTrackingUntilMouseUp() const override { return true; }
    void drawWithFrame(const Rect& frame, View& controlView) override;

private:
    double m_min = 0;
    double m_max = 1;
    Rect m_trackRect;
};

class Slider : public Control {
public:
    explicit Slider(Rect frame = {});

    SliderCell* sliderCell() const { return dynamic_cast<SliderCell*>(cell()); }
    double minValue() const;
    void setMinValue(double v);
    double maxValue() const;
    void setMaxValue(double v);
    bool isFlipped() const override { return true; }

    // Adds "minValue" and "maxValue" (range) to the control's bindings.
    BindingSlot exposedBinding(std::string_view name) override;

protected:
    std::shared_ptr<Cell> makeCell() const override { return std::make_shared<SliderCell>(); }
    void applyBoundValue(const Value& v) override;
    bool tracksValueWithPointer() const override { return true; }
    void trackValueAt(Point p) override;
};

}  // namespace zarn::kit
