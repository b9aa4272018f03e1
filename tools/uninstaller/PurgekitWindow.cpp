// The uninstaller's confirmation window, laid out in code (the stand-in for its interface file).
#include "tools/uninstaller/PurgekitWindow.h"

#include <cmath>

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/View.h"

namespace purgekit {

using namespace zarn::kit;

namespace {

// Lays out the confirmation window and turns clicks, keys and the close box into two callbacks,
// yes and no. The buttons send action names to a Target object, which calls the matching callback;
// the keys click the buttons in code and so take the same path, while the close box calls the no
// callback directly. Until attach or setActions has set the callbacks, answers do nothing. The
// content view is flipped, so the layout's y values count down from the top.
class TopDownView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// The default button: filled with the accent colour, its title white.
class DefaultButtonCell : public ButtonCell {
public:
    // Set by highlightYesButton; until then the button draws like an ordinary one.
    bool isDefault = false;
    void drawInteriorWithFrame(const Rect& frame, View& controlView) override {
        GraphicsContext* gc = GraphicsContext::current();
        // A disabled button falls back to the ordinary drawing, so Yes loses its accent colour
        // while the removal runs.
        if (!isDefault || !gc || !isEnabled()) return ButtonCell::drawInteriorWithFrame(frame, controlView);
        // A stroke is centred on its path: with a frame edge at 0, the path lies at 0.5 and the
        // line of width 1 covers exactly 0 to 1.
        const Rect body = frame.insetBy(0.5, 0.5);
        gc->setFillColor(isHighlighted() ? Color::rgb8(30, 90, 190) : Color::rgb8(50, 120, 230));
        gc->fillPath(roundedRectPath(body, 4));
        gc->setStrokeColor(Color::rgb8(30, 80, 170));
        gc->setLineWidth(1);
        gc->strokePath(roundedRectPath(body, 4));
        TextAttributes attrs = textAttributes();
        attrs.color = Color::white(1);
        attrs.alignment = TextAlignment::Center;
        // Measured on a capital and a descender, not on the title, so the text's height doesn't
        // depend on its letters. In a frame from 0 to 28 with a line height of 16, the text starts
        // at 14 - 8 = 6.
        const double lineHeight = sizeWithAttributes("Xg", attrs).height;
        gc->drawText(title(), Rect{frame.minX(), std::round(frame.midY() - lineHeight / 2), frame.width(), lineHeight},
                     attrs);
    }
};

}  // namespace

// Return and Enter press the default button; Escape answers No, as a dialog's cancel key does.
class PurgekitWindow::ConfirmationWindow : public Window {
public:
    ConfirmationWindow(Rect frame, PurgekitWindow& owner) : Window(frame), m_owner(owner) {}
    // "\r" is Return and "\x03" the keypad's Enter. A key whose button can't be used now goes on
    // to the base class.
    void keyDown(Event& event) override {
        if ((event.characters() == "\r" || event.characters() == "\x03") && m_owner.m_yesDefault &&
            m_owner.m_yes->isEnabled()) {
            m_owner.m_yes->performClick();
            return;
        }
        if (event.characters() == "\x1b" && !m_owner.m_no->isHidden() && m_owner.m_no->isEnabled()) {
            m_owner.m_no->performClick();
            return;
        }
        Window::keyDown(event);
    }

private:
    PurgekitWindow& m_owner;
};

// Refers to its owner without keeping it alive, which is why the owner's destructor takes it off
// the buttons. A known action counts as handled even when its callback is empty.
class PurgekitWindow::Target : public Object {
public:
    explicit Target(PurgekitWindow& owner) : m_owner(owner) {}
    bool performAction(std::string_view action, Object*) override {
        if (action == "YesConfirmationButtonPressed:") {
            if (m_owner.m_actions.yes) m_owner.m_actions.yes();
            return true;
        }
        if (action == "NoConfirmationButtonPressed:") {
            if (m_owner.m_actions.no) m_owner.m_actions.no();
            return true;
        }
        return false;
    }

private:
    PurgekitWindow& m_owner;
};

PurgekitWindow::PurgekitWindow() : m_target(std::make_shared<Target>(*this)) {
    m_window = std::make_shared<ConfirmationWindow>(Rect{0, 0, kWidth, kHeight}, *this);
    m_window->setTitle("Uninstaller");
    m_window->setDelegate(this);
    auto content = std::make_shared<TopDownView>(Rect{0, 0, kWidth, kHeight});
    m_window->setContentView(content);

    m_message = std::make_shared<TextField>(Rect{20, 24, kWidth - 40, 40});
    m_message->setEditable(false);
    m_message->setSelectable(false);
    m_message->setBezeled(false);
    m_message->setDrawsBackground(false);
    content->addSubview(m_message);

    // With a width of 560, No spans 320 to 420 and Yes 440 to 540, leaving 20 between them and 20
    // at the right edge.
    m_no = std::make_shared<Button>(Rect{kWidth - 240, 80, 100, 28});
    m_no->setTitle("No");
    m_no->setTarget(m_target);
    m_no->setAction("NoConfirmationButtonPressed:");
    m_yes = std::make_shared<Button>(Rect{kWidth - 120, 80, 100, 28});
    // The cell draws its own title, so it is put in place before the title is set.
    m_yes->setCell(std::make_shared<DefaultButtonCell>());
    m_yes->setTitle("Yes");
    m_yes->setTarget(m_target);
    m_yes->setAction("YesConfirmationButtonPressed:");
    content->addSubview(m_no);
    content->addSubview(m_yes);
    m_window->center();
}

// windowPtr() shares the window, which may therefore outlive this object; the delegate and targets
// are cleared so that nothing calls back into it. Clearing them before close() also keeps the
// closing from reaching a half-destroyed owner.
PurgekitWindow::~PurgekitWindow() {
    m_window->setDelegate(nullptr);
    m_yes->setTarget(nullptr);
    m_no->setTarget(nullptr);
    m_window->close();
}

// The callbacks hold a plain reference, so the controller must live as long as answers can arrive.
void PurgekitWindow::attach(UnInstallerController& controller) {
    m_actions.yes = [&controller] { controller.YesConfirmationButtonPressed(); };
    m_actions.no = [&controller] { controller.NoConfirmationButtonPressed(); };
}

void PurgekitWindow::setMessage(const std::string& text, bool bold13) {
    m_message->setFont(bold13 ? Font::boldSystemFont(13) : Font::systemFont(Font::systemFontSize()));
    m_message->setStringValue(text);
}

void PurgekitWindow::highlightYesButton() {
    m_yesDefault = true;
    if (auto* cell = dynamic_cast<DefaultButtonCell*>(m_yes->cell())) cell->isDefault = true;
    m_yes->setNeedsDisplay(true);
    m_window->makeFirstResponder(nullptr);
}

void PurgekitWindow::bringToFront() { m_window->makeKeyAndOrderFront(); }

void PurgekitWindow::closeConfirmationWindow() { m_window->close(); }

void PurgekitWindow::hideButtons() {
    // Without this, Return would still click the hidden Yes button, since keyDown tests this flag
    // and not whether Yes is hidden.
    m_yesDefault = false;
    m_yes->setHidden(true);
    m_no->setHidden(true);
}

void PurgekitWindow::setBusy(bool busy) {
    m_yes->setEnabled(!busy);
    m_no->setEnabled(!busy);
}

// Refuses the close itself and leaves the decision to the flow, which ignores a No while the
// removal runs.
bool PurgekitWindow::windowShouldClose(Window&) {
    if (m_actions.no) m_actions.no();
    return false;
}

}  // namespace purgekit
