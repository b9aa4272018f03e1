// The fader and its cell.
#include "App/controls/OVFaderControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "App/controls/OVUtilitiesViews.h"
#include "platform/appkit/graphics/GraphicsContext.h"

using namespace zarn::kit;

namespace {

// Toward zero, within 32 bits (a value beyond them saturates instead of overflowing).
double truncatedTo32Bits(double v) {
    // NaN is passed on unchanged because converting it to an integer is undefined; stopTracking
    // tests the result for it.
    if (std::isnan(v)) return v;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    // The clamp must come before the cast, since casting a double outside the int32_t range is
    // undefined. 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
    return static_cast<double>(static_cast<int32_t>(std::clamp(v, lo, hi)));
}

// Registered with the library, so bindings find it by name wherever faders are used.
const bool kTransformerRegistered = (MixerFaderSliderValueTransformer::registerTransformer(), true);

}  // namespace

// ---- OVFaderCell ----------------------------------------------------------------------------------

OVFaderCell::OVFaderCell()
    : m_top(Image::named("Vertical_Slider_Top")),
      m_bottom(Image::named("Vertical_Slider_Bottom")),
      m_groove(Image::named("Vertical_Slider_Groove")),
      m_knob(Image::named("Vertical_Standard_Knob")) {}

void OVFaderCell::setMinValue(double v) {
    // Written directly, not through setResetValue, which would clear the flag and so stop later
    // minimum changes from carrying over.
    if (m_resetValueUnset) m_resetValue = v;
    SliderCell::setMinValue(v);
}

void OVFaderCell::setResetValue(double v) {
    m_resetValue = v;
    m_resetValueUnset = false;
}

// Option is read at the release, not at the press. A reset value of -12.7 puts the fader at -12; a
// NaN reset value leaves it where it is.
void OVFaderCell::stopTracking(Point, Point, View&, bool mouseIsUp) {
    if (mouseIsUp && zarn::model::OVUtilitiesViews::optionKeyIsDown()) {
        const double whole = truncatedTo32Bits(m_resetValue);
        if (!std::isnan(whole)) setIntegerValue(static_cast<long>(whole));
    }
}

void OVFaderCell::drawWithFrame(const Rect& frame, View& controlView) {
    const Rect r = drawingRectForBounds(frame);
    // The knob is placed for the value within this rectangle.
    setTrackRect(r);
    // The bar is drawn first so that the knob lies over the groove. The drawKnob without arguments
    // is the base cell's, kept visible by the using-declaration in the header.
    drawBarInside(r, controlView.isFlipped());
    drawKnob();
}

void OVFaderCell::drawBarInside(const Rect& r, bool) {
    // The three track images are drawn together or not at all; the knob has its own test in
    // drawKnob.
    if (m_top.isNull() || m_bottom.isNull() || m_groove.isNull()) return;
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const double kt = knobThickness();
    const double topHeight = m_top.size().height;
    const double bottomHeight = m_bottom.size().height;
    // Both caps are inset by half the knob's thickness, which leaves that much of the rectangle
    // free beyond each end of the bar.
    gc->drawImageAt(m_top, Point{r.minX() + 8, r.minY() + kt / 2});
    gc->drawImageAt(m_bottom, Point{r.minX() + 8, r.minY() + r.height() - kt / 2 - bottomHeight});
    // Stretched to join the caps, overlapping each by one point.
    const double grooveHeight = r.height() - kt - topHeight - bottomHeight + 2;
    // With a height of 200, a knob thickness of 20 and caps of 10, the groove is 162 high and runs
    // from 19 to 181, while the caps meet it at 20 and 180. A rectangle too short for a groove
    // shows the caps alone.
    if (grooveHeight <= 0) return;
    m_groove.setSize(Size{m_groove.size().width, grooveHeight});
    gc->drawImageAt(m_groove, Point{r.minX() + 8, r.minY() + kt / 2 + topHeight - 1});
}

void OVFaderCell::drawKnob(const Rect& knobRect) {
    if (m_knob.isNull()) return;
    if (GraphicsContext* gc = GraphicsContext::current()) gc->drawImage(m_knob, knobRect);
}

// ---- OVFaderControl -------------------------------------------------------------------------------

OVFaderControl::OVFaderControl(Rect frame) : Slider(frame) {}

// The mode hangs on the maximum being exactly 2.0. In that mode, going through text yields the
// double nearest to the decimal, so 0.84 and 0.79 both become the same 0.8 and sendAction can
// compare values with ==.
double OVFaderControl::rounded(double v) const {
    if (maxValue() == 2.0) {
        if (!std::isfinite(v)) return v;
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", v);
        return std::strtod(text, nullptr);
    }
    return truncatedTo32Bits(v);
}

void OVFaderControl::setDoubleValue(double v) {
    Slider::setDoubleValue(rounded(v));
    // A value set from outside (the model, code) is what the fader now holds: a user move back
    // to the value sent before it must be sent again.
    if (!m_userChange) m_lastDoubleValue = doubleValue();
}

bool OVFaderControl::sendAction(const std::string& action, const std::shared_ptr<Object>& target) {
    // The base setter is called on purpose: outside a press, the override would store this value
    // as the last one, and the test below would then suppress every send.
    Slider::setDoubleValue(rounded(doubleValue()));
    if (doubleValue() == m_lastDoubleValue) return true;
    // Stored before sending, so a handler that calls back in already finds the new value. With a
    // maximum of 2.0 and 0.8 sent last, 0.83 sends nothing and 0.87 sends 0.9.
    m_lastDoubleValue = doubleValue();
    return Slider::sendAction(action, target);
}

void OVFaderControl::setResetValue(double v) {
    if (OVFaderCell* c = faderCell()) c->setResetValue(v);
}

void OVFaderControl::awakeFromNib() {
    std::shared_ptr<Cell> old = cellPtr();
    std::shared_ptr<OVFaderCell> cell = makeReplacementCell();
    cell->setAction(old->action());
    cell->setTarget(old->target());
    if (auto* slider = dynamic_cast<SliderCell*>(old.get())) {
        // The limits go in before the value, so the value never meets the new cell's default
        // range. Setting the minimum also seeds the reset value.
        cell->setMinValue(slider->minValue());
        cell->setMaxValue(slider->maxValue());
    }
    cell->setFloatValue(old->floatValue());
    setCell(cell);
}

namespace {
// Marks a press's handling as the user's change for its duration.
struct UserChange {
    // The earlier flag value is restored, not false, so a nested mouse handler cannot end the
    // outer one's scope early.
    explicit UserChange(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~UserChange() { m_flag = m_old; }
    bool& m_flag;
    bool m_old;
};
}  // namespace

void OVFaderControl::mouseDown(Event& event) {
    // While the flag is set, setDoubleValue leaves m_lastDoubleValue alone, so sendAction still
    // compares with the value held before the move.
    UserChange scope(m_userChange);
    Slider::mouseDown(event);
}

void OVFaderControl::mouseDragged(Event& event) {
    UserChange scope(m_userChange);
    Slider::mouseDragged(event);
}

void OVFaderControl::mouseUp(Event& event) {
    UserChange scope(m_userChange);
    Slider::mouseUp(event);
}

// ---- MixerFaderSliderValueTransformer -------------------------------------------------------------

std::optional<Value> MixerFaderSliderValueTransformer::transform(const Value& value) const {
    const int32_t v = value.intValue();
    // -47 passes through as -47, while -48 already reads as minus infinity.
    if (v < -47) return Value(-std::numeric_limits<float>::infinity());
    return Value(static_cast<float>(v));
}

std::optional<Value> MixerFaderSliderValueTransformer::reverse(const Value& value) const {
    const int32_t v = value.intValue();
    // -60 comes back as -48, the highest whole level that transform shows as minus infinity.
    if (v < -48) return Value(-48.0f);
    return Value(static_cast<float>(v));
}

void MixerFaderSliderValueTransformer::registerTransformer() {
    ValueTransformer::registerNamed("MixerFaderSliderValueTransformer",
                                    std::make_shared<MixerFaderSliderValueTransformer>());
}
