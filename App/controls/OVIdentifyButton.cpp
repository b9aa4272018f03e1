// The identify button and its cell.
#include "App/controls/OVIdentifyButton.h"

#include <cmath>

#include "platform/appkit/graphics/GraphicsContext.h"

using namespace zarn::kit;

namespace {
// The rectangle with every corner rounded by min(radius, half the shorter side); 0: square.
Path roundedRect(const Rect& r, double radius) {
    // The addRoundedRect call is where the radius gets limited, so a radius larger than the shape
    // needs no check here.
    Path p;
    p.addRoundedRect(r, radius);
    return p;
}
}  // namespace

// Each half of the face has its own gradient. The lit pair mirrors itself: the top ends at (96,
// 92, 95) and the bottom starts there, so the halves join without a visible step at mid-height.
// Change both together to keep that.
OVIdentifyButtonCell::OVIdentifyButtonCell()
    : m_backgroundColor(Color::rgb8(198, 199, 192)),
      m_offBackgroundGradient{Color::rgb8(162, 163, 165), Color::rgb8(163, 163, 164)},
      m_disabledBackgroundGradient{Color::gray8(220, 0.5), Color::gray8(200, 0.5)},
      m_offTopGradient{Color::rgb8(202, 203, 205), Color::rgb8(148, 149, 152)},
      m_offBottomGradient{Color::rgb8(167, 167, 163), Color::rgb8(187, 188, 191)},
      m_onTopGradient{Color::rgb8(110, 117, 111), Color::rgb8(96, 92, 95)},
      m_onBottomGradient{Color::rgb8(96, 92, 95), Color::rgb8(110, 117, 111)},
      m_disabledTopGradient{Color::rgb8(200, 201, 203), Color::rgb8(186, 186, 189)},
      m_disabledBottomGradient{Color::rgb8(186, 186, 189, 0.5), Color::rgb8(200, 201, 203)} {}

void OVIdentifyButtonCell::setOn(bool on) {
    m_on = on;
    markNeedsDisplay();
}

void OVIdentifyButtonCell::setDevicePrefix(std::optional<std::string> prefix) {
    m_devicePrefix = std::move(prefix);
    markNeedsDisplay();
}

// Tracking that ends without the mouse going up leaves the state alone. The flip goes through
// setOn so that the cell is also marked for redrawing.
void OVIdentifyButtonCell::stopTracking(Point, Point, View&, bool mouseIsUp) {
    if (mouseIsUp) setOn(!m_on);
}

void OVIdentifyButtonCell::drawInteriorWithFrame(const Rect& frame, View& controlView) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const Rect b = controlView.bounds();
    const double x = b.minX(), w = b.width(), h = b.height();
    // Made once, from the size at the first draw.
    if (!m_backgroundPath) {
        // The three shapes are nested at insets 0, 2 and 3. What stays visible of the outer ones
        // is a 2-point border and a 1-point line around the face.
        m_backgroundPath = roundedRect(b, 4.0);
        m_middlePath = roundedRect(b.insetBy(2, 2), 2.0);
        m_centerPath = roundedRect(b.insetBy(3, 3), 2.0);
    }
    const bool enabled = isEnabled();

    // The save and restore keep the translation and the clip to the border gradient alone; without
    // the restore they would also apply to the fills and the text below.
    gc->save();
    gc->translate(frame.minX(), frame.minY());
    gc->clipToPath(*m_backgroundPath);
    gc->drawLinearGradient(enabled ? m_offBackgroundGradient : m_disabledBackgroundGradient, Point{x + w / 2, b.maxY()},
                           Point{x + w / 2, b.minY()});
    gc->restore();

    // Painted over the middle of the gradient just drawn, which leaves only its outer 2 points
    // showing.
    gc->setFillColor(m_backgroundColor);
    gc->fillPath(*m_middlePath);

    const Rect c = b.insetBy(3, 3);
    gc->save();
    gc->clipToPath(*m_centerPath);
    // Disabled is tested before the state, so a disabled button looks the same whether it is on or
    // off.
    const Gradient& top = !enabled ? m_disabledTopGradient : (m_on ? m_onTopGradient : m_offTopGradient);
    const Gradient& bottom = !enabled ? m_disabledBottomGradient : (m_on ? m_onBottomGradient : m_offBottomGradient);
    gc->drawLinearGradient(top, Point{x + w / 2, c.maxY()}, Point{x + w / 2, c.minY() + c.height() / 2});
    gc->drawLinearGradient(bottom, Point{x + w / 2, c.minY() + c.height() / 2}, Point{x + w / 2, c.minY()});
    gc->restore();

    if (!m_devicePrefix) return;
    TextAttributes attributes;
    attributes.font = Font::boldSystemFont(12);
    attributes.color = Color::white(1);
    attributes.lineBreak = LineBreak::Clip;
    // Measured with the same attributes the text is drawn with, or the centring would be off. With
    // a view 20 wide and text 8.6 wide, the width rounds to 9, (20 - 9) / 2 is 5.5, and the text
    // starts at x = 6. Vertically the font size of 12 stands for the text height.
    const double tw = boundingRectWithSize(*m_devicePrefix, b.size, attributes).width();
    gc->drawText(*m_devicePrefix, Point{std::round((w - std::round(tw)) / 2), (h - 12) / 2}, attributes);
}

bool OVIdentifyButton::buttonState() const { return identifyCell() && identifyCell()->isOn(); }

void OVIdentifyButton::setButtonState(bool on) {
    // The pointer is null when the control's cell is of another class; the call then does nothing,
    // and buttonState reads as false.
    if (OVIdentifyButtonCell* c = identifyCell()) c->setOn(on);
}

std::optional<std::string> OVIdentifyButton::devicePrefix() const {
    return identifyCell() ? identifyCell()->devicePrefix() : std::nullopt;
}

void OVIdentifyButton::setDevicePrefix(std::optional<std::string> prefix) {
    if (OVIdentifyButtonCell* c = identifyCell()) c->setDevicePrefix(std::move(prefix));
}

BindingSlot OVIdentifyButton::exposedBinding(std::string_view name) {
    BindingSlot slot;
    slot.kind = BindingKind::Generic;
    if (name == "buttonState") {
        // The slot's functions hold a plain pointer to this control, so they must not be called
        // after it is gone.
        slot.apply = [this](const Value& v) { setButtonState(v.boolValue()); };
        slot.current = [this] { return Value(buttonState()); };
        return slot;
    }
    if (name == "devicePrefix") {
        slot.apply = [this](const Value& v) {
            // Nil and null both clear the prefix, and the reader below turns a cleared prefix back
            // into Nil, so the absence of a prefix survives the round trip.
            setDevicePrefix(v.isNilOrNull() ? std::nullopt : std::optional<std::string>(v.stringValue()));
        };
        slot.current = [this] {
            const auto p = devicePrefix();
            return p ? Value(*p) : Value();
        };
        return slot;
    }
    return Control::exposedBinding(name);
}
