// Buttons.
#include "platform/appkit/controls/Button.h"

#include "platform/appkit/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace zarn::kit {

// Gives buttons their state, press behaviour and flat drawing, with the object value kept equal to
// the state. A press lights the cell; a release inside the control moves it to nextState before
// the action goes out, so the receiver reads the new state. Drawing splits into two looks: a small
// box or circle with a title beside it, or a filled body with a centred image and title. Both
// constructors store 0 as the value, so that it matches the off state from the start.
ButtonCell::ButtonCell() { Cell::setObjectValue(Value(0)); }

ButtonCell::ButtonCell(std::string title) : ActionCell(std::move(title)) { Cell::setObjectValue(Value(0)); }

// copyCellStateTo fills in the fields of the base class, state and value included; the button type
// is unknown to it and is copied here.
std::shared_ptr<Cell> ButtonCell::copy() const {
    auto c = std::make_shared<ButtonCell>();
    copyCellStateTo(*c);
    c->m_type = m_type;
    return c;
}

void ButtonCell::setButtonType(ButtonType t) {
    m_type = t;
    markNeedsDisplay();
}

// Goes through setState, so a number is first reduced to a state: 5 is kept as 1, and -3 as -1.
void ButtonCell::setObjectValue(const Value& v) { setState(v.intValue()); }

void ButtonCell::setState(int s) {
    Cell::setState(s);
    // The base method is named outright because this class's own setObjectValue calls setState,
    // and the two would call each other without end. state() is read back to store the reduced
    // number, not the raw argument.
    Cell::setObjectValue(Value(state()));
}

// Only On turns to Off, so a mixed toggle goes to On. A radio button stays on when clicked again;
// turning off its neighbours is not done here.
int ButtonCell::nextState() const {
    if (m_type == ButtonType::MomentaryPushIn) return state();
    if (m_type == ButtonType::Radio) return OnState;
    return state() == OnState ? OffState : OnState;
}

bool ButtonCell::startTrackingAt(Point, View&) {
    setHighlighted(true);
    return true;
}

void ButtonCell::stopTracking(Point, Point p, View& controlView, bool mouseIsUp) {
    setHighlighted(false);
    // A press dragged out of the control arrives with mouseIsUp false, so it loses its highlight
    // and keeps its state.
    if (mouseIsUp && controlView.bounds().contains(p)) setState(nextState());
}

void ButtonCell::drawInteriorWithFrame(const Rect& frame, View& controlView) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    TextAttributes attrs = textAttributes();
    if (m_type == ButtonType::Switch || m_type == ButtonType::Radio) {
        // The mark is at most 12 across: a frame 20 high gives side 14 and a 12 by 12 box, a frame
        // 10 high an 8 by 8 one.
        const double side = std::min(14.0, frame.height());
        const Rect box{frame.minX() + 1, std::round(frame.midY() - side / 2), side - 2, side - 2};
        const bool radio = m_type == ButtonType::Radio;
        gc->setFillColor(isHighlighted() ? Color::gray8(200) : Color::white(1));
        if (radio)
            gc->fillEllipse(box);
        else
            gc->fillPath(roundedRectPath(box, 2));
        gc->setStrokeColor(isEnabled() ? Color::gray8(110) : Color::gray8(180));
        gc->setLineWidth(1);
        if (radio)
            gc->strokeEllipse(box.insetBy(0.5, 0.5));
        else
            gc->strokePath(roundedRectPath(box.insetBy(0.5, 0.5), 2));
        if (state() != OffState && radio) {
            gc->setFillColor(isEnabled() ? Color::gray8(40) : Color::gray8(150));
            gc->fillEllipse(box.insetBy(3, 3));
        } else if (state() != OffState) {
            // A tick, drawn the same way up in flipped and y-up views: points as fractions of the
            // box from its top-left as seen.
            const bool flipped = controlView.isFlipped();
            // In a 12 by 12 box, at(0.42, 0.75) lies 5.04 from the left edge and 9 below the top
            // edge, whichever way y runs.
            const auto at = [&](double fx, double fy) {
                return Point{box.minX() + fx * box.width(), flipped ? box.minY() + fy * box.height() : box.maxY() - fy * box.height()};
            };
            Path tick;
            tick.moveTo(at(0.2, 0.5));
            tick.lineTo(at(0.42, 0.75));
            tick.lineTo(at(0.82, 0.22));
            gc->setStrokeColor(isEnabled() ? Color::gray8(40) : Color::gray8(150));
            gc->setLineWidth(2);
            gc->strokePath(tick);
        }
        const Rect text{box.maxX() + 4, frame.minY(), std::max(0.0, frame.maxX() - box.maxX() - 4), frame.height()};
        const double lineHeight = attrs.font.lineHeight();
        gc->drawText(title(), Rect{text.minX(), std::round(text.midY() - lineHeight / 2), text.width(), lineHeight}, attrs);
        return;
    }
    Color fill = Color::gray8(240);
    // The order ranks the looks: disabled wins over pressed, and pressed over the blue of an
    // on/off button that is on.
    if (!isEnabled())
        fill = Color::gray8(225);
    else if (isHighlighted())
        fill = Color::gray8(185);
    else if (state() == OnState && m_type == ButtonType::PushOnPushOff)
        fill = Color::rgb8(150, 188, 247);
    const Rect body = frame.insetBy(0.5, 0.5);
    gc->setFillColor(fill);
    gc->fillPath(roundedRectPath(body, 4));
    gc->setStrokeColor(isEnabled() ? Color::gray8(141) : Color::gray8(180));
    gc->setLineWidth(1);
    gc->strokePath(roundedRectPath(body, 4));
    if (!image().isNull()) {
        const Size s = image().size();
        gc->drawImage(image(), Rect{std::round(frame.midX() - s.width / 2), std::round(frame.midY() - s.height / 2), s.width, s.height});
    }
    if (!title().empty()) {
        attrs.alignment = TextAlignment::Center;
        // A title with line breaks stands on its lines, the block centred as one line is.
        const auto lines = double(1 + std::count(title().begin(), title().end(), '\n'));
        if (lines > 1) attrs.lineBreak = LineBreak::WordWrap;
        // Two line breaks make three lines, so a line height of 15 gives a block of 45 that starts
        // 22.5 above the middle, before rounding.
        const double height = attrs.font.lineHeight() * lines;
        gc->drawText(title(), Rect{frame.minX(), std::round(frame.midY() - height / 2), frame.width(), height}, attrs);
    }
}

Button::Button(Rect frame) : Control(frame) {}

void Button::setButtonType(ButtonType t) {
    // The cast gives null when setCell has put in a cell of another class; the call then does
    // nothing.
    if (auto* c = buttonCell()) c->setButtonType(t);
}

void Button::performClick() {
    if (!isEnabled()) return;
    // The state changes before the action is sent, the same order as in a mouse click, but without
    // the highlight.
    if (auto* c = buttonCell()) c->setState(c->nextState());
    (void)sendAction(action(), target());
}

}  // namespace zarn::kit
