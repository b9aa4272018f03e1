// The vertical slider.
#include "platform/appkit/controls/Slider.h"

#include "platform/appkit/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace zarn::kit {

// Draws a vertical slider and turns pointer positions into values. The cell holds the range, the
// value and the track rectangle, and the control forwards to it. Each draw stores the track
// rectangle, which knob placement and pointer tracking then read, so the drawn knob and the
// tracked value share one geometry. New values pass through the cell's setDoubleValue(), which
// limits them to the range.
SliderCell::SliderCell() {
    Cell::setObjectValue(Value(0.0));
    setContinuous(true);
}

void SliderCell::setMinValue(double v) {
    m_min = v;
    markNeedsDisplay();
}

void SliderCell::setMaxValue(double v) {
    m_max = v;
    markNeedsDisplay();
}

// Goes through setDoubleValue() so that both ways of setting a value clamp it.
void SliderCell::setObjectValue(const Value& v) { setDoubleValue(v.doubleValue()); }

void SliderCell::setDoubleValue(double v) {
    // NaN becomes the minimum. With minimum 10 and maximum 5, a value of 7 gives min(7, 5) = 5,
    // then max(10, 5) = 10.
    if (std::isnan(v)) v = m_min;
    // An inverted range clamps to its minimum.
    v = std::max(m_min, std::min(v, m_max));
    // The base class is named explicitly: the virtual setObjectValue() would call back into this
    // method without end.
    Cell::setObjectValue(Value(v));
}

Rect SliderCell::knobRect() const {
    return slider::knobRect(m_trackRect, knobThickness(), slider::fraction(doubleValue(), m_min, m_max));
}

void SliderCell::drawKnob() { drawKnob(knobRect()); }

void SliderCell::drawKnob(const Rect& r) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    gc->setFillColor(isEnabled() ? Color::gray8(120) : Color::gray8(180));
    gc->fillPath(roundedRectPath(r.insetBy(1, 2), 3));
    gc->setStrokeColor(Color::gray8(240));
    gc->setLineWidth(1);
    gc->strokeLine({r.minX() + 3, r.midY()}, {r.maxX() - 3, r.midY()});
}

void SliderCell::drawBarInside(const Rect& track, bool) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const double kt = knobThickness();
    // For a track 120 high and a knob 20 thick the groove starts 8 down and is 104 high, reaching
    // 2 points past the knob centre's travel (10 to 110) at both ends. It is symmetric, so the
    // flipped flag is not needed.
    const Rect groove{std::round(track.midX()) - 2, track.minY() + kt / 2 - 2, 4, std::max(0.0, track.height() - kt + 4)};
    gc->setFillColor(Color::gray8(170));
    gc->fillPath(roundedRectPath(groove, 2));
}

void SliderCell::drawWithFrame(const Rect& frame, View& controlView) {
    // Must come before drawKnob(), which places the knob from m_trackRect. The bar is drawn first
    // so that the knob covers it.
    m_trackRect = drawingRectForBounds(frame);
    drawBarInside(m_trackRect, controlView.isFlipped());
    drawKnob();
}

Slider::Slider(Rect frame) : Control(frame) {}

double Slider::minValue() const { return sliderCell() ? sliderCell()->minValue() : 0; }

void Slider::setMinValue(double v) {
    if (auto* c = sliderCell()) c->setMinValue(v);
}

double Slider::maxValue() const { return sliderCell() ? sliderCell()->maxValue() : 0; }

void Slider::setMaxValue(double v) {
    if (auto* c = sliderCell()) c->setMaxValue(v);
}

void Slider::applyBoundValue(const Value& v) { setDoubleValue(v.isNilOrNull() ? minValue() : v.doubleValue()); }

void Slider::trackValueAt(Point p) {
    SliderCell* c = sliderCell();
    if (!c) return;
    Rect track = c->trackRect();
    // The stored track is empty until a draw or setTrackRect() fills it, so fall back to the
    // current bounds.
    if (track.isEmpty()) track = c->drawingRectForBounds(bounds());
    setDoubleValue(slider::valueForPoint(track, c->knobThickness(), c->minValue(), c->maxValue(), p));
}

BindingSlot Slider::exposedBinding(std::string_view name) {
    if (name == "minValue" || name == "maxValue") {
        BindingSlot slot;
        slot.kind = BindingKind::Range;
        const bool isMin = name == "minValue";
        // Both closures capture a plain this pointer, so the slot must not be used after the
        // slider is gone.
        slot.apply = [this, isMin](const Value& v) {
            if (isMin)
                setMinValue(v.doubleValue());
            else
                setMaxValue(v.doubleValue());
        };
        slot.current = [this, isMin] { return Value(isMin ? minValue() : maxValue()); };
        return slot;
    }
    return Control::exposedBinding(name);
}

}  // namespace zarn::kit
