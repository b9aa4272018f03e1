// Text fields (the editor itself lives with the toolkit: FieldEditor.cpp).
#include "platform/appkit/controls/TextField.h"

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/Window.h"

#include <cmath>

namespace zarn::kit {

// The toolkit side (qt/FieldEditor.cpp).
namespace fieldeditor {
// Draws one-line text fields and runs their editing sessions through the three functions declared
// here. The cell keeps the look and draws the text, while the field keeps the session: m_editing
// and the text it started with. Gaining focus or a click starts a session; losing focus or being
// disabled ends it and takes the typed text, and a move to another window discards it. Ending
// compares the typed text with the starting text to decide whether to set the value and send the
// action.
bool begin(TextField& field);
std::string text(const TextField& field);
void end(TextField& field);
}  // namespace fieldeditor

bool TextFieldDelegate::doCommandBySelector(TextField&, std::string_view) { return false; }
void TextFieldDelegate::controlTextDidBeginEditing(TextField&) {}
void TextFieldDelegate::controlTextDidEndEditing(TextField&) {}

TextFieldCell::TextFieldCell() = default;

TextFieldCell::TextFieldCell(std::string text) { Cell::setObjectValue(Value(std::move(text))); }

std::shared_ptr<Cell> TextFieldCell::copy() const {
    auto c = std::make_shared<TextFieldCell>();
    copyTextFieldStateTo(*c);
    return c;
}

// Shared by copy() and open to subclasses. A new field of this cell must be added here too, or
// copies keep its default.
void TextFieldCell::copyTextFieldStateTo(TextFieldCell& other) const {
    copyCellStateTo(other);
    other.m_background = m_background;
    other.m_textColor = m_textColor;
    other.m_bezeled = m_bezeled;
    other.m_drawsBackground = m_drawsBackground;
    other.m_selectable = m_selectable;
}

void TextFieldCell::setBezeled(bool b) {
    m_bezeled = b;
    markNeedsDisplay();
}

void TextFieldCell::setDrawsBackground(bool d) {
    m_drawsBackground = d;
    markNeedsDisplay();
}

void TextFieldCell::setBackgroundColor(Color c) {
    m_background = c;
    markNeedsDisplay();
}

void TextFieldCell::setTextColor(Color c) {
    m_textColor = c;
    markNeedsDisplay();
}

Rect TextFieldCell::titleRectForBounds(const Rect& b) const { return m_bezeled ? b.insetBy(3, 2) : b.insetBy(2, 0); }

void TextFieldCell::drawWithFrame(const Rect& frame, View& controlView) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    if (m_drawsBackground || m_bezeled) {
        // A bezeled field without its own background is filled with white.
        gc->setFillColor(m_drawsBackground ? m_background : Color::white(1));
        gc->fillRect(frame);
    }
    if (m_bezeled) {
        gc->setStrokeColor(Color::gray8(150));
        gc->setLineWidth(1);
        // The half-point inset keeps the one-point stroke wholly inside the frame.
        gc->strokeRect(frame.insetBy(0.5, 0.5));
    }
    drawInteriorWithFrame(frame, controlView);
}

void TextFieldCell::drawInteriorWithFrame(const Rect& frame, View& controlView) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    // While the field is edited the editor shows the text, so drawing it here would show it twice.
    // The background and bezel are still drawn by drawWithFrame().
    if (auto* field = dynamic_cast<TextField*>(&controlView); field && field->isEditing()) return;
    TextAttributes attrs = textAttributes();
    // withAlpha() replaces the alpha, so a disabled field draws at 0.5 whatever alpha its text
    // colour had.
    attrs.color = isEnabled() ? m_textColor : m_textColor.withAlpha(0.5);
    attrs.lineBreak = LineBreak::Clip;
    const Rect r = titleRectForBounds(frame);
    // One line, centred in the text area (the views' fields are one line high).
    const double lineHeight = attrs.font.lineHeight();
    const Rect line = lineHeight < r.height() ? Rect{r.minX(), std::round(r.midY() - lineHeight / 2), r.width(), lineHeight} : r;
    gc->drawText(stringValue(), line, attrs);
}

TextField::TextField(Rect frame) : Control(frame) {}

bool TextField::isSelectable() const { return textFieldCell() && textFieldCell()->isSelectable(); }

void TextField::setSelectable(bool s) {
    if (auto* c = textFieldCell()) c->setSelectable(s);
}

void TextField::setBezeled(bool b) {
    if (auto* c = textFieldCell()) c->setBezeled(b);
}

void TextField::setDrawsBackground(bool d) {
    if (auto* c = textFieldCell()) c->setDrawsBackground(d);
}

void TextField::setBackgroundColor(Color c) {
    if (auto* cell = textFieldCell()) cell->setBackgroundColor(c);
}

void TextField::setTextColor(Color c) {
    if (auto* cell = textFieldCell()) cell->setTextColor(c);
}

bool TextField::beginEditing() {
    if (m_editing) return true;
    if (!window() || !isEnabled() || !isEditable() || isHiddenOrHasHiddenAncestor()) return false;
    m_textAtBegin = stringValue();
    // Set before begin() so that the field already counts as editing while the editor starts, and
    // taken back if the editor refuses.
    m_editing = true;
    if (!fieldeditor::begin(*this)) {
        m_editing = false;
        return false;
    }
    setNeedsDisplay(true);
    if (m_delegate) m_delegate->controlTextDidBeginEditing(*this);
    return true;
}

std::string TextField::currentEditorText() const { return m_editing ? fieldeditor::text(*this) : stringValue(); }

void TextField::endEditing(bool sendIt) {
    if (!m_editing) return;
    // The delegate or the action may drop the last outside reference to the field; this one keeps
    // it alive until the method returns.
    auto keep = weak_from_this().lock();
    // The text must be read before end() closes the editor. The flag is cleared before that call
    // too, so a nested endEditing() returns at its first test.
    const std::string typed = fieldeditor::text(*this);
    m_editing = false;
    fieldeditor::end(*this);
    setNeedsDisplay(true);
    const bool changed = typed != m_textAtBegin;
    bool accepted = true;
    if (changed) {
        if (const auto& f = formatter()) {
            Value v;
            // Refused text leaves the old value and blocks the action, even with sendIt set. The
            // delegate is still told that editing ended.
            accepted = f->getObjectValue(v, typed, nullptr);
            if (accepted) setObjectValue(v);
        } else {
            setObjectValue(Value(typed));
        }
    }
    if (!accepted) beep();
    if (m_delegate) m_delegate->controlTextDidEndEditing(*this);
    // Unchanged text sends the action only when sendIt is set, so just passing focus through a
    // field sends nothing.
    if (accepted && (sendIt || changed)) (void)sendAction(action(), target());
}

// Neither sets the value, tells the delegate nor sends the action.
void TextField::abortEditing() {
    if (!m_editing) return;
    m_editing = false;
    fieldeditor::end(*this);
    setNeedsDisplay(true);
}

// The result of beginEditing() is ignored: the field accepts focus even when editing cannot start.
bool TextField::becomeFirstResponder() { return isEditable() ? beginEditing() || true : true; }

bool TextField::resignFirstResponder() {
    endEditing(false);
    return true;
}

void TextField::mouseDown(Event&) {
    if (!isEnabled() || !isEditable() || m_editing) return;
    if (Window* w = window()) {
        // A field can have focus without being edited, so editing is started directly. Otherwise
        // the window is asked for focus, and becomeFirstResponder() does the start.
        if (w->firstResponder() == this)
            (void)beginEditing();
        else
            (void)w->makeFirstResponder(this);
    }
}

void TextField::setEnabled(bool e) {
    // Comes before the base call so that the typed text is taken, and its action sent, while the
    // field is still enabled.
    if (!e) endEditing(false);
    Control::setEnabled(e);
}

void TextField::viewWillMoveToWindow(Window* newWindow) {
    abortEditing();
    Control::viewWillMoveToWindow(newWindow);
}

}  // namespace zarn::kit
