// The cell.
#include "platform/appkit/controls/Cell.h"

#include "platform/appkit/controls/Control.h"
#include "platform/appkit/graphics/GraphicsContext.h"

namespace zarn::kit {

// Stores a control's value, title, looks and state, and supplies the plain drawing and press
// behaviour that subclasses override. Setters that change what is seen end in markNeedsDisplay,
// which reaches the control through a plain pointer and does nothing while no control shows the
// cell. Text passes through the formatter, when there is one, both on reading and on writing.
// Drawing goes from drawWithFrame to drawInteriorWithFrame, the usual place for a subclass to step
// in.
Path roundedRectPath(const Rect& r, double radius) {
    Path p;
    p.addRoundedRect(r, radius);
    return p;
}

Cell::Cell() : m_font(Font::systemFont(Font::systemFontSize())) {}

Cell::Cell(std::string title) : m_title(std::move(title)), m_font(Font::systemFont(Font::systemFontSize())) {}

void Cell::setObjectValue(const Value& v) {
    m_value = v;
    markNeedsDisplay();
}

std::shared_ptr<Cell> Cell::copy() const {
    auto c = std::make_shared<Cell>();
    copyCellStateTo(*c);
    return c;
}

// Overridden though the class adds no fields: the inherited version would make a plain Cell and
// lose the class.
std::shared_ptr<Cell> ActionCell::copy() const {
    auto c = std::make_shared<ActionCell>();
    copyCellStateTo(*c);
    return c;
}

// Writes the fields directly, so no overridden setter runs and no redraw is asked for. The control
// pointer is left out, which keeps the copy from redrawing this cell's control.
void Cell::copyCellStateTo(Cell& other) const {
    other.m_value = m_value;
    other.m_title = m_title;
    other.m_font = m_font;
    other.m_alignment = m_alignment;
    other.m_image = m_image;  // the same pixels: images are shared handles
    other.m_formatter = m_formatter;
    // A weak reference: neither the cell nor its copy keeps the target alive.
    other.m_target = m_target;
    other.m_action = m_action;
    other.m_tag = m_tag;
    other.m_state = m_state;
    other.m_enabled = m_enabled;
    other.m_highlighted = m_highlighted;
    other.m_continuous = m_continuous;
    other.m_editable = m_editable;
}

std::string Cell::stringValue() const {
    if (m_formatter) return m_formatter->stringForObjectValue(m_value);
    return m_value.stringValue();
}

void Cell::setStringValue(const std::string& s) {
    if (m_formatter) {
        Value v;
        // The virtual setter is used, so a subclass treats parsed text like any other value.
        if (m_formatter->getObjectValue(v, s, nullptr)) setObjectValue(v);
        return;
    }
    setObjectValue(Value(s));
}

void Cell::setTitle(std::string t) {
    m_title = std::move(t);
    markNeedsDisplay();
}

void Cell::setFont(Font f) {
    m_font = std::move(f);
    markNeedsDisplay();
}

void Cell::setAlignment(TextAlignment a) {
    m_alignment = a;
    markNeedsDisplay();
}

void Cell::setImage(Image image) {
    m_image = std::move(image);
    markNeedsDisplay();
}

void Cell::setFormatter(std::shared_ptr<Formatter> f) {
    m_formatter = std::move(f);
    markNeedsDisplay();
}

void Cell::setEnabled(bool e) {
    if (m_enabled == e) return;
    m_enabled = e;
    markNeedsDisplay();
}

void Cell::setState(int s) {
    // Any number is reduced to its sign: 7 becomes On (1), -4 becomes Mixed (-1).
    m_state = s > 0 ? OnState : (s < 0 ? MixedState : OffState);
    markNeedsDisplay();
}

void Cell::setHighlighted(bool h) {
    if (m_highlighted == h) return;
    m_highlighted = h;
    markNeedsDisplay();
}

bool Cell::sendActionToTarget() {
    auto* control = dynamic_cast<Control*>(m_controlView);
    // Locking the weak target keeps it alive for the whole call; a target already gone gives null
    // and the answer false.
    auto t = target();
    if (!control || !t || m_action.empty()) return false;
    return control->sendAction(m_action, t);
}

bool Cell::startTrackingAt(Point, View&) { return true; }

bool Cell::continueTracking(Point, Point, View&) { return true; }

void Cell::stopTracking(Point, Point, View&, bool) {}

void Cell::drawWithFrame(const Rect& frame, View& controlView) { drawInteriorWithFrame(frame, controlView); }

TextAttributes Cell::textAttributes() const {
    TextAttributes a;
    a.font = m_font;
    a.alignment = m_alignment;
    a.lineBreak = LineBreak::Clip;
    a.color = m_enabled ? Color::black() : Color::gray8(140);
    return a;
}

void Cell::drawInteriorWithFrame(const Rect& frame, View&) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    if (!m_image.isNull()) gc->drawImage(m_image, frame);
    // The title wins, and the value's text shows only when it is empty. cellSize picks its text by
    // the same rule, so keep the two in step.
    const std::string text = m_title.empty() ? stringValue() : m_title;
    if (!text.empty()) gc->drawText(text, titleRectForBounds(frame), textAttributes());
}

Size Cell::cellSize() const {
    const std::string text = m_title.empty() ? stringValue() : m_title;
    Size s = sizeWithAttributes(text, textAttributes());
    // Widths add up while the taller height counts: text of 40 by 14 with an image of 16 by 16
    // gives 56 by 16.
    if (!m_image.isNull()) {
        s.width += m_image.size().width;
        s.height = std::max(s.height, m_image.size().height);
    }
    return s;
}

void Cell::markNeedsDisplay() {
    if (m_controlView) m_controlView->setNeedsDisplay(true);
}

}  // namespace zarn::kit
