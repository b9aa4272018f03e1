// The field editor: one QLineEdit per window, a child of the window's widget, placed over the
// field being edited with its font. A validator over the formatter's partial-string check refuses
// rejected keystrokes; Up, Down, Meta+B and Meta+F go to the field's delegate first; Return ends
// editing and sends the action; Escape drops the typed text; losing focus ends editing.
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QValidator>

#include <cmath>

#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/qt/QtConvert.h"
#include "platform/appkit/qt/WindowImpl.h"
#include "platform/appkit/views/Window.h"

namespace zarn::kit {

namespace {

// Holds the formatter weakly; once it is gone, or when none is set, every input is accepted.
class PartialStringValidator : public QValidator {
public:
    explicit PartialStringValidator(QObject* parent) : QValidator(parent) {}
    std::weak_ptr<Formatter> formatter;

    State validate(QString& input, int& pos) const override {
        auto f = formatter.lock();
        if (!f) return Acceptable;
        std::string replacement;
        if (f->isPartialStringValid(input.toStdString(), &replacement, nullptr)) return Acceptable;
        // An empty replacement means the formatter offers no correction, so the line edit refuses
        // the change. Otherwise the corrected text takes the place of the input, with the cursor
        // at its end.
        if (replacement.empty()) return Invalid;
        input = QString::fromStdString(replacement);
        pos = static_cast<int>(input.size());
        return Acceptable;
    }
};

class FieldEditorWidget : public QLineEdit {
public:
    explicit FieldEditorWidget(QWidget* parent) : QLineEdit(parent) {
        // editorOf finds the widget by this name. The class has no Q_OBJECT macro, so the type
        // part of that search matches as a plain QLineEdit.
        setObjectName(QStringLiteral("zarnFieldEditor"));
        setFrame(false);
        hide();
        validator = new PartialStringValidator(this);
    }

    // The field being edited, or empty while the editor is idle. Being weak, it does not keep a
    // removed field alive.
    std::weak_ptr<Object> field;
    PartialStringValidator* validator;

    // The lock ends on return, so the pointer is not kept alive by this call. Handlers that call
    // into the field take their own lock first.
    TextField* textField() const {
        auto f = field.lock();
        return dynamic_cast<TextField*>(f.get());
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Keeps the field alive through the handler, since a delegate or the end of editing may
        // drop the last other reference to it.
        auto keepField = field.lock();
        TextField* tf = textField();
        if (!tf) {
            QLineEdit::keyPressEvent(e);
            return;
        }
        const bool meta = e->modifiers() & Qt::MetaModifier;
        const char* selector = nullptr;
        if (e->key() == Qt::Key_Up)
            selector = "moveUp:";
        else if (e->key() == Qt::Key_Down)
            selector = "moveDown:";
        else if (meta && e->key() == Qt::Key_B)
            selector = "moveBackward:";
        else if (meta && e->key() == Qt::Key_F)
            selector = "moveForward:";
        if (selector) {
            // A delegate that returns true has consumed the key; otherwise the cursor moves here
            // without selecting.
            if (tf->delegate() && tf->delegate()->doCommandBySelector(*tf, selector)) return;
            // What the command does in a one-line editor.
            if (e->key() == Qt::Key_Up)
                home(false);
            else if (e->key() == Qt::Key_Down)
                end(false);
            else if (e->key() == Qt::Key_B)
                cursorBackward(false);
            else
                cursorForward(false);
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            tf->endEditing(true);
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            tf->abortEditing();
            return;
        }
        // QWidget tries to move the focus on Tab before this handler runs, and a successful move
        // ends editing through focusOutEvent. A Tab that moved no focus arrives here and ends it
        // with the same argument.
        if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
            tf->endEditing(false);
            return;
        }
        QLineEdit::keyPressEvent(e);
    }

    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // A menu or another window taking focus for a moment is not the end of editing.
        if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason) return;
        auto keepField = field.lock();
        if (TextField* tf = textField()) tf->endEditing(false);
    }
};

// Returns null when the field has no window or the window has no widget. The editor is created on
// first demand as a child of that widget, which owns it; callers that just look pass false and
// create nothing.
FieldEditorWidget* editorOf(const TextField& field, bool create) {
    Window* w = field.window();
    if (!w || !w->impl().widget) return nullptr;
    QWidget* host = w->impl().widget;
    auto* editor = host->findChild<FieldEditorWidget*>(QStringLiteral("zarnFieldEditor"), Qt::FindDirectChildrenOnly);
    if (!editor && create) editor = new FieldEditorWidget(host);
    return editor;
}

}  // namespace

namespace fieldeditor {

bool begin(TextField& field) {
    FieldEditorWidget* editor = editorOf(field, true);
    if (!editor) return false;
    // Must come before the editor is rebound: text() reads the typed text for the bound field
    // alone, so the previous field would otherwise fall back to its stored value.
    if (TextField* previous = editor->textField(); previous && previous != &field) previous->endEditing(false);
    editor->field = field.weak_from_this();
    editor->validator->formatter = field.formatter();
    editor->setValidator(field.formatter() ? editor->validator : nullptr);
    const Rect r = field.convertRectToView(field.cell()->titleRectForBounds(field.bounds()), nullptr);
    const double h = editor->parentWidget()->height();
    // Qt counts y downwards from the top, so the top edge is the host height minus maxY: with
    // height 400 and a field from y 350 to 372, the editor's top is at 28.
    editor->setGeometry(static_cast<int>(std::lround(r.minX())), static_cast<int>(std::lround(h - r.maxY())),
                        static_cast<int>(std::lround(r.width())), static_cast<int>(std::lround(r.height())));
    editor->setFont(qt::toQ(field.font()));
    Qt::Alignment align = Qt::AlignLeft;
    if (field.alignment() == TextAlignment::Center) align = Qt::AlignHCenter;
    if (field.alignment() == TextAlignment::Right) align = Qt::AlignRight;
    editor->setAlignment(align | Qt::AlignVCenter);
    // The shown text goes in without the validator's check (a value may show as "-∞").
    editor->setValidator(nullptr);
    editor->setText(QString::fromStdString(field.stringValue()));
    editor->setValidator(field.formatter() ? editor->validator : nullptr);
    editor->selectAll();
    editor->show();
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
    return true;
}

// Gives the typed text while this field is being edited, and the field's stored value otherwise.
std::string text(const TextField& field) {
    FieldEditorWidget* editor = editorOf(field, false);
    return editor && editor->textField() == &field ? editor->text().toStdString() : field.stringValue();
}

void end(TextField& field) {
    FieldEditorWidget* editor = editorOf(field, false);
    if (!editor || editor->textField() != &field) return;
    // Unbinding comes first because hiding the editor and moving the focus can trigger
    // focusOutEvent. With no field bound, that handler finds nothing to end and does not re-enter
    // endEditing.
    editor->field.reset();
    QWidget* host = editor->parentWidget();
    editor->hide();
    // Hands the keyboard back to the window's widget so that key events keep arriving there after
    // the edit.
    if (host) host->setFocus(Qt::OtherFocusReason);
}

}  // namespace fieldeditor

}  // namespace zarn::kit
