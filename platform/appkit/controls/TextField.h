// Text fields: labels and editable fields, with a formatter. Editing happens in the window's one
// field editor placed over the field; Return, or focus leaving after a change, sets the value
// through the formatter and then sends the action.
#pragma once

#include "platform/appkit/controls/Control.h"

#include <string_view>

namespace zarn::kit {

class TextField;

// What a field's delegate may take over while the field is edited (not retained).
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    // An editing command ("moveUp:", "moveDown:", "moveBackward:", "moveForward:"); YES
    // swallows it, NO lets the editor do its normal thing.
    virtual bool doCommandBySelector(TextField& field, std::string_view selector);
    virtual void controlTextDidBeginEditing(TextField& field);
    virtual void controlTextDidEndEditing(TextField& field);
};

class TextFieldCell : public ActionCell {
public:
    TextFieldCell();
    explicit TextFieldCell(std::string text);

    bool isBezeled() const { return m_bezeled; }
    void setBezeled(bool b);
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool d);
    Color backgroundColor() const { return m_background; }
    void setBackgroundColor(Color c);
    Color textColor() const { return m_textColor; }
    void setTextColor(Color c);
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool s) { m_selectable = s; }

    // The text area inside the bezel.
    Rect titleRectForBounds(const Rect& bounds) const override;
    void drawWithFrame(const Rect& frame, View& controlView) override;
    void drawInteriorWithFrame(const Rect& frame, View& controlView) override;
    std::shared_ptr<Cell> copy() const override;

protected:
    void copyTextFieldStateTo(TextFieldCell& other) const;

private:
    Color m_background = Color::white(1);
    Color m_textColor = Color::black();
    bool m_bezeled = false;
    bool m_drawsBackground = false;
    bool m_selectable = false;
};

class TextField : public Control {
public:
    explicit TextField(Rect frame = {});

    TextFieldCell* textFieldCell() const { return dynamic_cast<TextFieldCell*>(cell()); }
    bool isEditable() const { return cell()->isEditable(); }
    void setEditable(bool e) { cell()->setEditable(e); }
    bool isSelectable() const;
    void setSelectable(bool s);
    void setBezeled(bool b);
    void setDrawsBackground(bool d);
    void setBackgroundColor(Color c);
    void setTextColor(Color c);

    TextFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(TextFieldDelegate* d) { m_delegate = d; }

    // ---- editing ----
    bool isEditing() const { return m_editing; }
    // Starts editing in the window's field editor (the field must be in a window, enabled and
    // editable), all text selected.
    bool beginEditing();
    // Ends editing: the typed text becomes the value through the formatter (text the formatter
    // refuses leaves the value and beeps), then the action is sent when `sendAction` is set or
    // the text changed. Nothing while not editing.
    void endEditing(bool sendAction);
    // Ends editing without taking the typed text.
    void abortEditing();
    // The field editor's text while editing, else the shown text.
    std::string currentEditorText() const;

    bool acceptsFirstResponder() override { return isEnabled() && (isEditable() || isSelectable()); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void mouseDown(Event& event) override;
    void mouseDragged(Event&) override {}
    void mouseUp(Event&) override {}
    void setEnabled(bool e) override;
    void viewWillMoveToWindow(Window* newWindow) override;

    struct EditorAccess;

protected:
    std::shared_ptr<Cell> makeCell() const override { return std::make_shared<TextFieldCell>(); }

private:
    friend struct EditorAccess;
    TextFieldDelegate* m_delegate = nullptr;
    bool m_editing = false;
    std::string m_textAtBegin;
};

}  // namespace zarn::kit
