// The gradient button cell and its kinds, and their controls.
#include "App/controls/OVGradientButtonCell.h"

#include <algorithm>
#include <cmath>

#include "App/controls/OVUtilitiesViews.h"
#include "App/controls/OVGradientButtons.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/foundation/Log.h"

using namespace zarn::kit;

// ---- OVGradientButtonCell -------------------------------------------------------------------------

OVGradientButtonCell::OVGradientButtonCell()
    : m_topEdgeColor(Color::gray8(141)),
      m_disabledEdgeColor(Color::gray8(180)),
      m_offTopFillGradient{Color::gray8(255), Color::gray8(234)},
      m_offBottomFillGradient{Color::gray8(234), Color::gray8(214)},
      m_disabledTopFillGradient{Color::gray8(255), Color::gray8(235)},
      m_disabledBottomFillGradient{Color::gray8(210), Color::gray8(160)} {}

void OVGradientButtonCell::setOn(bool on) {
    m_on = on;
    markNeedsDisplay();
}

// Built from the virtual components on each call, so a kind changes its look by overriding single
// channels, and the gradients need not be stored like the off and disabled ones.
Gradient OVGradientButtonCell::onTopFillGradient() const {
    return Gradient{Color::rgb8(onTopFillColorStartRedComponent(), onTopFillColorStartGreenComponent(),
                                onTopFillColorStartBlueComponent()),
                    Color::rgb8(onTopFillColorEndRedComponent(), onTopFillColorEndGreenComponent(),
                                onTopFillColorEndBlueComponent())};
}

Gradient OVGradientButtonCell::onBottomFillGradient() const {
    return Gradient{Color::rgb8(onBottomFillColorStartRedComponent(), onBottomFillColorStartGreenComponent(),
                                onBottomFillColorStartBlueComponent()),
                    Color::rgb8(onBottomFillColorEndRedComponent(), onBottomFillColorEndGreenComponent(),
                                onBottomFillColorEndBlueComponent())};
}

// Accepts the press without changing the look; the base kind changes state only in stopTracking.
bool OVGradientButtonCell::startTrackingAt(Point, View&) { return true; }

void OVGradientButtonCell::stopTracking(Point, Point, View& controlView, bool mouseIsUp) {
    // A press that ends without a release over the button changes nothing and is not reported.
    if (!mouseIsUp) return;
    // setIntegerValue turns the cell over and also writes to the binding, which a bare setOn would
    // not do. The cast also matches subclasses of the mute button, such as the talkback toggle.
    if (auto* mute = dynamic_cast<OVMuteButton*>(&controlView))
        mute->setIntegerValue(m_on ? 0 : 1);
    else
        setOn(!m_on);
    // Asked after the change, so the delegate finds the new state in on().
    if (zarn::model::OVUtilitiesViews::optionKeyIsDown())
        if (auto d = delegate()) d->onButtonCellOptionClicked(*this);
}

void OVGradientButtonCell::drawInteriorWithFrame(const Rect& frame, View& controlView) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const Rect b = controlView.bounds();
    // Made once, from the size at the first draw.
    if (!m_outlinePath) {
        Path outline;
        // The radius is capped at half the shorter side: a button 6 points high gets 3 instead of
        // 4.
        outline.addRoundedRect(b, std::min(cornerRadius(), std::min(b.width(), b.height()) / 2));
        m_outlinePath = std::move(outline);
    }
    const double x = b.minX(), y = b.minY(), w = b.width(), h = b.height();
    gc->save();
    // The outline and gradient points are in the view's bounds coordinates; this shifts them to
    // the frame's origin.
    gc->translate(frame.minX(), frame.minY());
    gc->clipToPath(*m_outlinePath);
    const bool enabled = isEnabled();
    // Disabled wins over on, so a disabled button does not show its state.
    const Gradient top = !enabled ? m_disabledTopFillGradient : (m_on ? onTopFillGradient() : m_offTopFillGradient);
    const Gradient bottom =
        !enabled ? m_disabledBottomFillGradient : (m_on ? onBottomFillGradient() : m_offBottomFillGradient);
    // The top gradient fills the half with the larger y values: with a height of 20 it runs from
    // 20 to 10, and the bottom one from 10 to 0.
    gc->drawLinearGradient(top, Point{x + w / 2, y + h}, Point{x + w / 2, y + h / 2});
    gc->drawLinearGradient(bottom, Point{x + w / 2, y + h / 2}, Point{x + w / 2, y});
    // Clipped to itself, the inner half (one point) of the outline shows.
    gc->setLineWidth(2.0);
    gc->setStrokeColor(enabled ? m_topEdgeColor : m_disabledEdgeColor);
    gc->strokePath(*m_outlinePath);
    // Drops the clip and the shift as well, so a label drawn afterwards is placed in the view's
    // own coordinates and is not cut by the outline.
    gc->restore();
}

void OVGradientButtonCell::drawLabel(GraphicsContext& gc, View& controlView) const {
    const std::string text = labelText();
    // A kind without a label text draws nothing, even if it calls this.
    if (text.empty()) return;
    const double size = labelSize();
    TextAttributes attributes;
    attributes.font = zarn::model::OVUtilitiesViews::OVFontWithName("Lucida grande", size);
    attributes.color = Color::black();
    attributes.lineBreak = LineBreak::Clip;
    attributes.shadow = Shadow{Size{1.0, -1.0}, 1.0, Color::white(1)};
    const Size bounds = controlView.bounds().size;
    const double tw = boundingRectWithSize(text, bounds, attributes).width();
    // Rounded so that the text starts on a whole point: in a 40-wide button, a text 11.3 wide
    // counts as 11, and 14.5 becomes x 15. The y below is not rounded; a height of 30 with size 12
    // gives 7.5.
    const double x = std::round((bounds.width - std::round(tw)) / 2);
    const double y = (bounds.height - size - 3) / 2;
    gc.drawText(text, Point{x, y}, attributes);
}

// ---- the kinds ------------------------------------------------------------------------------------

bool OVMuteButtonCell::startTrackingAt(Point, View&) {
    // Changes only the cell, so nothing reaches the binding until the press ends. Each start must
    // be matched by one stopTracking, which takes this change back.
    setOn(!on());
    return true;
}

void OVMuteButtonCell::stopTracking(Point last, Point p, View& controlView, bool mouseIsUp) {
    // From off, the press shows on, this line returns to off, and the base then sets 1 through the
    // control. If the press ends without a release, the base does nothing and the old state
    // stands.
    setOn(!on());
    // The delegate hears of an Option-click once, after the toggle, with the new state (telling
    // it the old state first would write that state to every output for a moment).
    OVGradientButtonCell::stopTracking(last, p, controlView, mouseIsUp);
}

void OVMuteButtonCell::drawInteriorWithFrame(const Rect& frame, View& controlView) {
    OVGradientButtonCell::drawInteriorWithFrame(frame, controlView);
    // Drawn after the base, whose gradients would otherwise cover the label.
    if (GraphicsContext* gc = GraphicsContext::current()) drawLabel(*gc, controlView);
}

bool OVMomentaryButtonCell::startTrackingAt(Point, View& controlView) {
    setOn(true);
    // On a value button this sets the state again and writes 1 to the binding; the setOn above
    // also serves views that are not controls.
    if (auto* c = dynamic_cast<Control*>(&controlView)) c->setIntegerValue(1);
    return true;
}

// How the press ended is ignored, so the value cannot stay at 1 after the pointer leaves. The base
// is not called: it would toggle the state again, and so Option-clicks on this kind are not
// reported.
void OVMomentaryButtonCell::stopTracking(Point, Point, View& controlView, bool) {
    if (auto* c = dynamic_cast<Control*>(&controlView)) c->setIntegerValue(0);
    setOn(false);
}

void OVTalkbackButtonCell::drawInteriorWithFrame(const Rect& frame, View& controlView) {
    // The press behaviour is inherited from the momentary kind; only the colours and the label
    // differ.
    OVGradientButtonCell::drawInteriorWithFrame(frame, controlView);
    if (GraphicsContext* gc = GraphicsContext::current()) drawLabel(*gc, controlView);
}

// Touches the cell's look only; no value is written to the control.
bool OVClearMetersButtonCell::startTrackingAt(Point, View&) {
    setOn(true);
    return true;
}

// The base is left out because its toggle would work against this reset; the delegate therefore
// hears nothing from this kind.
void OVClearMetersButtonCell::stopTracking(Point, Point, View&, bool) { setOn(false); }

// ---- the controls ---------------------------------------------------------------------------------

void OVGradientButtonControl::setDelegate(const std::shared_ptr<OVGradientButtonCellDelegate>& d) {
    // Without a gradient cell the call has no effect. The caller has to keep the delegate alive,
    // as the cell does not.
    if (OVGradientButtonCell* c = gradientCell()) c->setDelegate(d);
}

long OVValueGradientButton::integerValue() const {
    const OVGradientButtonCell* c = gradientCell();
    return c && c->on() ? 1 : 0;
}

void OVValueGradientButton::setIntegerValue(long v) {
    // The state changes before the binding is looked at, so the button works unbound and also when
    // a check below returns early. Any nonzero value counts as on and is written back as 1.
    if (OVGradientButtonCell* c = gradientCell()) c->setOn(v != 0);
    const BindingInfo* info = infoForBinding("integerValue");
    // Having no binding is a normal case and is not logged, unlike a binding whose source is gone
    // or whose key path is empty.
    if (!info) return;
    if (!info->source.lock()) {
        Log::format("ERROR: NSObservedObjectKey was nil for binding \"%s\" in %s", "integerValue", setterName());
        return;
    }
    if (info->keyPath.empty()) {
        Log::format("ERROR: NSObservedKeyPathKey was nil for binding \"%s\" in %s", "integerValue", setterName());
        return;
    }
    // Dropped while the binding itself pushes a model value in.
    writeBack("integerValue", Value(static_cast<unsigned long>(v != 0 ? 1 : 0)));
}

BindingSlot OVValueGradientButton::exposedBinding(std::string_view name) {
    if (name == "integerValue") {
        BindingSlot slot;
        slot.kind = BindingKind::Generic;
        // Model values take the same path as clicks, through setIntegerValue. Both lambdas capture
        // a bare this, so the slot must not be used after the control is gone.
        slot.apply = [this](const Value& v) { setIntegerValue(v.integerValue()); };
        slot.current = [this] { return Value(integerValue()); };
        return slot;
    }
    return OVGradientButtonControl::exposedBinding(name);
}
