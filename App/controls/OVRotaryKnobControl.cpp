// The rotary knobs and their cells.
#include "App/controls/OVRotaryKnobControl.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "App/controls/OVToolTip.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/Event.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ValueTransformer.h"

using namespace zarn::kit;

namespace {

constexpr double kPi = std::numbers::pi;

// The shared floating tip.
OVKnobToolTipSink sharedToolTipSink() {
    return OVKnobToolTipSink{[](bool hidden) { OVToolTip::setHidden(hidden); },
                             [](const std::string& text, Point p, View* view) { OVToolTip::setString(text, p, view); }};
}

OVKnobToolTipSink& toolTipSink() {
    // Allocated once and never deleted, so the reference stays valid even for code that runs while
    // static objects are being destroyed.
    static auto* sink = new OVKnobToolTipSink(sharedToolTipSink());
    return *sink;
}

}  // namespace

void OVSetKnobToolTipSink(OVKnobToolTipSink sink) {
    // A sink with at least one function set replaces the current one; an empty sink brings the
    // shared tip back. Because a sink may have only one of the two, the callers test each function
    // before using it.
    toolTipSink() = sink.setHidden || sink.setString ? std::move(sink) : sharedToolTipSink();
}

// ---- OVRotaryKnobCell -----------------------------------------------------------------------------

OVRotaryKnobCell::OVRotaryKnobCell()
    : m_ringFillColor(Color::rgb8(133, 175, 251)),
      m_disabledRingFillColor(Color::gray8(220)),
      m_knobImage(Image::named("Rotary_Knob")),
      m_dotImage(Image::named("Rotary_Knob_Dot")),
      m_backgroundImage(Image::named("Rotary_Knob_Background")),
      m_minimum(-25),
      m_maximum(25) {
    // Set through the base class, so construction neither calls sendActionToTarget nor touches a
    // view's tool tip.
    ActionCell::setObjectValue(Value(0));
    setContinuous(true);
}

void OVRotaryKnobCell::setKnobValue(const Value& n) {
    if (!n.isNilOrNull() && !(n == knobValue())) {
        ActionCell::setObjectValue(n);
        sendActionToTarget();
    }
    // Runs even when the new value was ignored, so setting the value a knob already has still
    // gives its view a tip. Coming after the action, it shows the value as it stands once the
    // action has been sent.
    if (View* v = controlView()) v->setToolTip(knobValue().stringValue() + " dB");
}

void OVRotaryKnobCell::setObjectValue(const Value& v) {
    if (v.isNil()) return;
    if (v.isNumber()) {
        setKnobValue(v);
    } else if (v.isString()) {
        setStringValue(v.stringValue());
    } else {
        Log::format("-[OVRotaryKnobCell setObjectValue:] Invalid object %s", v.describe().c_str());
    }
}

// Text is turned into a whole number first, so setKnobValue compares and stores a number, not a
// string.
void OVRotaryKnobCell::setStringValue(const std::string& s) { setKnobValue(Value(Value(s).intValue())); }

void OVRotaryKnobCell::setMinimumValue(const Value& v) {
    // Changing a limit only redraws: the knob value is neither moved into the new range nor
    // reported through the action.
    m_minimum = v;
    markNeedsDisplay();
}

void OVRotaryKnobCell::setMaximumValue(const Value& v) {
    m_maximum = v;
    markNeedsDisplay();
}

bool OVRotaryKnobCell::startTrackingAt(Point p, View& controlView) {
    m_startTrackingPoint = p;
    m_lastTrackingPoint = p;
    // Remembered so that continueTracking can notice Shift being pressed or released in the middle
    // of a drag.
    m_trackingFine = (currentModifierFlags() & ShiftKeyMask) != 0;
    m_startTrackingKnobValue = knobValue().intValue();
    if (m_delegate) {
        // The tip is shown first and then given its text and place; stopTracking goes the other
        // way, with a last update before hiding it.
        m_delegate->onShowToolTip(true);
        updateToolTip(knobValue().stringValue(), p, controlView);
    }
    return true;
}

bool OVRotaryKnobCell::continueTracking(Point, Point p, View& controlView) {
    const bool fine = (currentModifierFlags() & ShiftKeyMask) != 0;
    if (fine != m_trackingFine) {
        // The drag goes on from where it is, at the new rate: the knob does not jump.
        m_trackingFine = fine;
        // The new anchor is the previous point, not the current one, so the move that brought the
        // change already counts at the new rate. This has to happen before m_lastTrackingPoint is
        // overwritten below.
        m_startTrackingPoint = m_lastTrackingPoint;
        m_startTrackingKnobValue = knobValue().intValue();
    }
    m_lastTrackingPoint = p;
    const double travel = p.y - m_startTrackingPoint.y;
    // Fine travel is rounded down to whole units: a quarter of a unit up counts as 0, a quarter of
    // a unit down as -1.
    double v = (fine ? std::floor(travel / kFinePointsPerUnit) : travel) + m_startTrackingKnobValue;
    // With the default limits, a drag that starts at 20 and moves up 9 points reaches 29 and is
    // held at 25.
    if (v > m_maximum.intValue())
        v = m_maximum.doubleValue();
    else if (v < m_minimum.intValue())
        v = m_minimum.doubleValue();
    setKnobValue(Value(static_cast<long>(std::trunc(v))));
    if (m_delegate) updateToolTip(knobValue().stringValue(), p, controlView);
    return true;
}

// The last parameter is ignored: the tip is hidden however the tracking ended.
void OVRotaryKnobCell::stopTracking(Point, Point p, View& controlView, bool) {
    if (!m_delegate) return;
    updateToolTip(knobValue().stringValue(), p, controlView);
    m_delegate->onShowToolTip(false);
}

void OVRotaryKnobCell::turnBy(long steps) {
    // With limits -25 and 25 and a value of 30, the clamp range becomes -25 to 30: two steps up
    // leave 30 and send nothing, three steps down give 27.
    const long v = knobValue().intValue();
    // A value outside the range (the range is not enforced on it) is only turned towards it.
    const long turned = std::clamp(v + steps, std::min<long>(m_minimum.intValue(), v), std::max<long>(m_maximum.intValue(), v));
    if (turned != v) setKnobValue(Value(turned));
}

void OVRotaryKnobCell::updateToolTip(const std::string& text, Point p, View& controlView) {
    if (!m_delegate) return;
    OVRotaryKnobCellEvent event;
    // The event is a local that carries a plain pointer to the view, so a delegate must not keep
    // its address after the call.
    event.setValue(text + " dB");
    event.setLocation(p);  // one pixel per point: backing coordinates are the view's
    event.setView(&controlView);
    m_delegate->onUpdateToolTip(event);
}

Point OVRotaryKnobCell::pointerCentre(const Rect& k) const {
    // Rounded down to whole coordinates: a knob 41 wide at x = 0 has its centre at 20.
    return Point{std::floor(k.minX() + k.width() / 2), std::floor(k.minY() + k.height() / 2)};
}

void OVRotaryKnobCell::drawInteriorWithFrame(const Rect& frame, View& controlView) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const long v = knobValue().intValue();
    const long min = m_minimum.intValue();
    const long max = m_maximum.intValue();
    // Both limits are converted before the subtraction, so limits far apart cannot overflow an
    // integer.
    const double range = static_cast<double>(max) - static_cast<double>(min);
    const Point origin = controlView.bounds().origin;

    if (!m_backgroundImage.isNull()) gc->drawImageAt(m_backgroundImage, origin);

    gc->save();
    // At the minimum the arc would have no length, so none is drawn.
    if (v != min) {
        // The full sweep, from 225 degrees clockwise to 315, serves the maximum and also a
        // disabled knob at any value other than the minimum. In between, with limits -25 and 25, a
        // value of 0 ends at 225 - 25 * 270 / 50 = 90 degrees.
        double end = 7 * kPi / 4;
        // A range of zero has no angle per unit: a value off the minimum shows the whole sweep.
        if (isEnabled() && v != max && range != 0) end = 5 * kPi / 4 - (v - min) * (3 * kPi / 2) / range;
        gc->setLineWidth(4.0);
        gc->setStrokeColor(isEnabled() ? m_ringFillColor : m_disabledRingFillColor);
        Path ring;
        ring.addArc(Point{frame.midX(), frame.midY()}, frame.width() / 2 - 4.5, 5 * kPi / 4, end, true);
        gc->strokePath(ring);
    }
    gc->restore();

    const Point offset = knobOffset();
    const Rect k{origin.x + offset.x, origin.y + offset.y, m_knobImage.size().width, m_knobImage.size().height};
    if (!m_knobImage.isNull()) gc->drawImageAt(m_knobImage, k.origin);

    if (m_dotImage.isNull()) return;
    const Point c = pointerCentre(k);
    const double r = pointerRadius(k);
    // A disabled knob off its minimum points to the maximum, to agree with the full ring drawn for
    // it above.
    const long p = (!isEnabled() && v != min) ? max : v;
    // With limits -25 and 25, a value of 10 gives 225 - 270 * 35 / 50 = 36 degrees. An empty range
    // would divide by zero, so the dot rests at the starting angle.
    const double degrees = range != 0 ? 225.0 - 270.0 * (p - min) / range : 225.0;
    const double a = static_cast<float>(degrees * kPi / 180.0);
    // In a flipped view y grows downwards, so the sine changes sign to keep the dot on the same
    // side of the centre.
    const double sine = controlView.isFlipped() ? -std::sin(a) : std::sin(a);
    gc->drawImageAt(m_dotImage, Point{c.x + r * std::cos(a), c.y + r * sine});
}

// ---- OVSmallRotaryKnobCell ------------------------------------------------------------------------

OVSmallRotaryKnobCell::OVSmallRotaryKnobCell() {
    // The base constructor has already set the large artwork; these calls replace it. The
    // continuous setting made there stays in force.
    setRingColors(Color::rgb8(133, 175, 251), Color::gray8(220));
    setKnobImage(Image::named("Small_Rotary_Knob"));
    setDotImage(Image::named("Rotary_Knob_Dot"));
    setBackgroundImage(Image::named("Small_Rotary_Knob_Background"));
    setMinimumValue(Value(-25));
    setMaximumValue(Value(25));
    ActionCell::setObjectValue(Value(0));
}

Point OVSmallRotaryKnobCell::pointerCentre(const Rect& k) const {
    // One less than the large knob's centre on both axes: a knob 30 wide at x = 0 gives 14 instead
    // of 15.
    return Point{std::floor(k.minX() + k.width() / 2 - 1), std::floor(k.minY() + k.height() / 2 - 1)};
}

// ---- the controls ---------------------------------------------------------------------------------

OVRotaryKnobControl::OVRotaryKnobControl(Rect frame) : Control(frame) {}

OVRotaryKnobControl::~OVRotaryKnobControl() {
    // The cell is held by shared pointer and may outlive this control, so its pointer back must be
    // cleared. A delegate that someone else has set since is left in place.
    if (OVRotaryKnobCell* c = knobCell(); c && c->delegate() == this) c->setDelegate(nullptr);
}

std::shared_ptr<Cell> OVRotaryKnobControl::makeCell() const {
    auto cell = std::make_shared<OVRotaryKnobCell>();
    // makeCell is const but the delegate is called through a non-const pointer, hence the cast.
    cell->setDelegate(const_cast<OVRotaryKnobControl*>(this));
    return cell;
}

std::shared_ptr<Cell> OVSmallRotaryKnobControl::makeCell() const {
    auto cell = std::make_shared<OVSmallRotaryKnobCell>();
    cell->setDelegate(const_cast<OVSmallRotaryKnobControl*>(this));
    return cell;
}

void OVRotaryKnobControl::setValue(const Value& v) {
    if (OVRotaryKnobCell* c = knobCell()) c->setKnobValue(v);
}

// Nil when the control's cell is not a rotary knob cell.
Value OVRotaryKnobControl::minimumValue() const { return knobCell() ? knobCell()->minimumValue() : Value(); }

void OVRotaryKnobControl::setMinimumValue(const Value& v) {
    if (OVRotaryKnobCell* c = knobCell()) c->setMinimumValue(v);
}

Value OVRotaryKnobControl::maximumValue() const { return knobCell() ? knobCell()->maximumValue() : Value(); }

void OVRotaryKnobControl::setMaximumValue(const Value& v) {
    if (OVRotaryKnobCell* c = knobCell()) c->setMaximumValue(v);
}

void OVRotaryKnobControl::scrollWheel(Event& event) {
    OVRotaryKnobCell* c = knobCell();
    // A disabled knob, or an event without vertical movement, leaves the scrolling to the base
    // class and the collected travel untouched.
    if (!c || !isEnabled() || event.deltaY() == 0) return Control::scrollWheel(event);
    // Notches arrive whole; a touchpad's small deltas add up to them.
    m_wheelTravel += event.deltaY();
    // Three deltas of 0.4 make 1.2: one step is taken and 0.2 is kept for the next event.
    // Truncating treats both directions alike.
    const double whole = std::trunc(m_wheelTravel);
    m_wheelTravel -= whole;
    // Limited before the conversion, because a double too large for a long has no defined result.
    if (whole != 0) c->turnBy(long(std::clamp(whole, -1e6, 1e6)));
}

void OVRotaryKnobControl::onShowToolTip(bool show) {
    // The sink takes "hidden" while the delegate call says "show", hence the negation.
    if (toolTipSink().setHidden) toolTipSink().setHidden(!show);
}

void OVRotaryKnobControl::onUpdateToolTip(const OVRotaryKnobCellEvent& event) {
    if (toolTipSink().setString) toolTipSink().setString(event.value(), event.getLocation(), event.view());
}

BindingSlot OVRotaryKnobControl::exposedBinding(std::string_view name) {
    if (name == "minimumValue" || name == "maximumValue") {
        const bool isMin = name == "minimumValue";
        BindingSlot slot;
        slot.kind = BindingKind::Range;
        // The choice is captured as a bool because the name is only a view of characters that may
        // be gone when the slot is used.
        slot.apply = [this, isMin](const Value& v) { isMin ? setMinimumValue(v) : setMaximumValue(v); };
        slot.current = [this, isMin] { return isMin ? minimumValue() : maximumValue(); };
        return slot;
    }
    return Control::exposedBinding(name);
}

void OVRotaryKnobControl::writeBackValueBindings() {
    if (const BindingInfo* info = infoForBinding("value")) {
        // The source is held weakly; if it has gone, the comparison below is skipped and the base
        // class decides what to do.
        auto source = info->source.lock();
        // The value as the model would take it: through the binding's transformer, when it has one.
        std::optional<Value> written = objectValue();
        std::shared_ptr<const ValueTransformer> t = info->options.transformer;
        // A transformer given directly takes precedence; the name is looked up only without one.
        if (!t && !info->options.transformerName.empty()) t = ValueTransformer::named(info->options.transformerName);
        // A transformer that cannot be reversed leaves nothing to compare, so the base class
        // handles the write.
        if (t) written = t->allowsReverse() ? t->reverse(objectValue()) : std::nullopt;
        // The model already holds this value, so writing it again is skipped. The comparison is
        // made in the model's own form, after the reverse transformation, since the knob's number
        // may differ from what the model stores.
        if (source && written && source->valueForKeyPath(info->keyPath).isEqual(*written)) return;
    }
    Control::writeBackValueBindings();
}
