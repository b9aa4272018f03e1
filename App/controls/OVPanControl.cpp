// The pan knob and its cell.
#include "App/controls/OVPanControl.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "App/controls/OVUtilitiesViews.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/foundation/Log.h"

using namespace zarn::kit;

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180;
}  // namespace

OVPanCell::OVPanCell()
    : m_outerRingColor(Color::gray8(144)),
      m_innerRingColor(Color::gray8(111)),
      m_ringBackFillColor(Color::gray8(153)),
      m_ringFillColor(Color::rgb8(133, 175, 251)),
      m_ringHashMarkColor(Color::gray8(189)) {
    m_attributes.font = zarn::model::OVUtilitiesViews::OVFontWithName("Lucida Grande Bold", 8.0);
    m_attributes.alignment = TextAlignment::Center;
    m_attributes.lineBreak = LineBreak::Clip;
    // The base setter stores the starting value without passing through setPanValue, which would
    // also call sendActionToTarget.
    ActionCell::setObjectValue(Value(0));
    setContinuous(true);
}

void OVPanCell::setPanValue(const Value& n) {
    // The equality test keeps a drag quiet while it stays within one step: continueTracking calls
    // this for every move, but only a changed number sends the action.
    if (n.isNilOrNull() || n == panValue()) return;
    ActionCell::setObjectValue(n);
    sendActionToTarget();
}

void OVPanCell::setObjectValue(const Value& v) {
    if (v.isNil()) return;
    if (v.isNumber()) {
        setPanValue(v);
    } else if (v.isString()) {
        setStringValue(v.stringValue());
    } else {
        Log::format("-[OVPanCell setObjectValue:] Invalid object %s", v.describe().c_str());
    }
}

void OVPanCell::setStringValue(const std::string& s) { setPanValue(Value(Value(s).intValue())); }

bool OVPanCell::startTrackingAt(Point p, View&) {
    // Both anchors stay fixed for the whole drag; continueTracking works out each value from them
    // and not from the previous value, so dropped fractions never add up.
    m_startTrackingPoint = p;
    m_startTrackingPanValue = panValue().doubleValue();
    return true;
}

bool OVPanCell::continueTracking(Point, Point p, View&) {
    double d = p.y - m_startTrackingPoint.y;
    if (zarn::model::OVUtilitiesViews::commandKeyIsDown()) d /= 3;
    // The limits are applied here because setPanValue does not clamp. Starting at 10 and dragging
    // 7 points with Command held gives 10 + 7 / 3 = 12.33, which is cut to 12. Cutting goes
    // towards zero, so -3.7 becomes -3.
    double v = std::min(64.0, m_startTrackingPanValue + d);
    v = v < -64 ? -64 : std::trunc(v);
    setPanValue(Value(static_cast<long>(v)));
    return true;
}

void OVPanCell::stopTracking(Point, Point, View&, bool mouseIsUp) {
    // Option is read at the release, and the reset replaces whatever value the drag had reached.
    if (mouseIsUp && zarn::model::OVUtilitiesViews::optionKeyIsDown()) setPanValue(Value(0));
}

std::string OVPanCell::panText(const Value& pan) {
    const int32_t v = pan.intValue();
    if (v == 0) return "<" + pan.stringValue() + ">";
    // The sign is replaced by the bracket: -12 gives "<12". Widening to 64 bits before taking the
    // absolute value keeps the lowest 32-bit integer from overflowing.
    if (v < 0) return "<" + std::to_string(static_cast<uint32_t>(std::llabs(v)));
    return pan.stringValue() + ">";
}

void OVPanCell::drawInteriorWithFrame(const Rect& frame, View&) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    // Antialiased rings and arcs cost tens of microseconds; a strip's full redraw puts back the
    // pixels of the same knob over the same background. Colours and font are every knob's own
    // and never change, so the value names the picture.
    const std::string text = panText(panValue());
    // The key must name everything that affects the picture. If drawKnob ever depends on something
    // more, such as the enabled state, it has to go into this string, or pixels of the wrong look
    // would be reused.
    gc->drawReusingPixels(frame, "pan knob " + std::to_string(panValue().intValue()) + " " + text,
                          [&] { drawKnob(*gc, frame, text); });
}

void OVPanCell::drawKnob(GraphicsContext& gc, const Rect& frame, const std::string& text) {
    const int32_t pan = panValue().intValue();
    const Point centre{frame.midX(), frame.midY()};
    const double radius = frame.width() / 2 - 4.5;
    gc.save();

    gc.setLineWidth(1.0);
    gc.setStrokeColor(m_outerRingColor);
    gc.strokeEllipse(frame.insetBy(2, 2));

    gc.setLineWidth(4.0);
    gc.setStrokeColor(m_ringBackFillColor);
    gc.strokeEllipse(frame.insetBy(4, 4));

    if (pan != 0) {
        // Zero sits at 90 degrees and 64 steps cover 135 degrees, so a pan of 32 ends at 90 - 67.5
        // = 22.5 degrees. At +64 the formula would give -45 degrees, the same direction as the 315
        // set below.
        double end = kPi / 2 - pan * (3 * kPi / 4) / 64;
        if (pan == -64) end = 5 * kPi / 4;
        if (pan == 64) end = 7 * kPi / 4;
        gc.setStrokeColor(m_ringFillColor);
        Path fill;
        // The direction follows the sign; with the wrong one the arc would go the long way round
        // the ring.
        fill.addArc(centre, radius, kPi / 2, end, pan > 0);
        gc.strokePath(fill);
    }

    // End marks over the fill: the last 5 degrees dark, the 5 before them light.
    auto mark = [&](const Color& c, double from, double to, bool clockwise) {
        gc.setStrokeColor(c);
        Path p;
        p.addArc(centre, radius, from * kDegree, to * kDegree, clockwise);
        gc.strokePath(p);
    };
    // These strokes still use the 4-point line width set for the ring. Angles that rise are drawn
    // counterclockwise and angles that fall clockwise, so each mark covers 5 degrees and not the
    // other 355.
    mark(m_innerRingColor, 225, 230, false);
    mark(m_ringHashMarkColor, 230, 235, false);
    mark(m_innerRingColor, 315, 310, true);
    mark(m_ringHashMarkColor, 310, 305, true);

    gc.setLineWidth(1.0);
    gc.setStrokeColor(m_innerRingColor);
    const Rect inner = frame.insetBy(6, 6);
    gc.strokeEllipse(inner);

    // The text box is 14 high and starts 7 below the middle coordinate, which centres it on the
    // knob.
    gc.drawText(text, Rect{inner.minX(), inner.minY() + inner.height() / 2 - 7, inner.width(), 14}, m_attributes);
    gc.restore();
}

void OVPanControl::setValue(const Value& v) {
    if (OVPanCell* c = panCell()) c->setPanValue(v);
}
