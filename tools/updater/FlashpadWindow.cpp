// The updater's window, laid out in code (the stand-in for its interface file).
#include "tools/updater/FlashpadWindow.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/controls/Cell.h"

namespace flashpad {

using namespace zarn::kit;

namespace {

// Laid out from the top, as the window reads.
class TopDownView : public View {
public:
    using View::View;
    // Puts y = 0 at the top, so the selector at y 16 sits above the buttons at y 204.
    bool isFlipped() const override { return true; }
};

// Turns a text field into static text: without these switches it could be edited or selected, or
// would show a frame and background.
std::shared_ptr<TextField> Label(Rect frame, const std::string& text, bool bold = false) {
    auto field = std::make_shared<TextField>(frame);
    field->setEditable(false);
    field->setSelectable(false);
    field->setBezeled(false);
    field->setDrawsBackground(false);
    field->setStringValue(text);
    field->setFont(bold ? Font::boldSystemFont(Font::systemFontSize()) : Font::systemFont(Font::systemFontSize()));
    return field;
}

}  // namespace

// The clamp keeps the filled part inside the track, whatever the model holds. An unchanged value
// returns early, so the frequent calls from refresh() cost no redraw.
void ProgressBar::setValue(double percent) {
    percent = std::clamp(percent, 0.0, 100.0);
    if (percent == m_value) return;
    m_value = percent;
    setNeedsDisplay(true);
}

void ProgressBar::setIndeterminate(bool on) {
    if (on == m_indeterminate) return;
    m_indeterminate = on;
    setNeedsDisplay(true);
}

void ProgressBar::drawRect(const Rect&) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    // A one-unit stroke is centred on its path, so the half-unit inset keeps the whole border
    // inside the bounds.
    const Rect track = bounds().insetBy(0.5, 0.5);
    gc->setFillColor(Color::gray8(250));
    gc->fillPath(roundedRectPath(track, 3));
    // The fill needs a determinate bar above zero; otherwise the track and its border are drawn
    // alone.
    if (!m_indeterminate && m_value > 0) {
        const Rect inner = bounds().insetBy(1, 1);
        // The width is rounded to a whole unit. In the 360 wide bar the inner width is 358, so 50
        // percent fills 179.
        const Rect done{inner.minX(), inner.minY(), std::round(inner.width() * m_value / 100.0), inner.height()};
        gc->setFillColor(Color::rgb8(64, 128, 230));
        gc->fillPath(roundedRectPath(done, 2));
    }
    // The border is stroked after the fill so that the fill cannot cover it.
    gc->setStrokeColor(Color::gray8(150));
    gc->setLineWidth(1);
    gc->strokePath(roundedRectPath(track, 3));
}

// The controls' actions by name.
class FlashpadWindow::Target : public Object {
public:
    explicit Target(FlashpadWindow& owner) : m_owner(owner) {}
    // The callbacks are looked up at each click, so attach() or setActions() may come after the
    // controls are built. A known action with no callback still counts as handled; only an unknown
    // name returns false.
    bool performAction(std::string_view action, Object*) override {
        const Actions& a = m_owner.m_actions;
        if (action == "deviceSelected:") {
            // The index is read from the selector at the time of the action; the sender is not
            // used.
            if (a.deviceSelected) a.deviceSelected(int(m_owner.m_selector->indexOfSelectedItem()));
            return true;
        }
        if (action == "button1Pressed:") {
            if (a.button1) a.button1();
            return true;
        }
        if (action == "button2Pressed:") {
            if (a.button2) a.button2();
            return true;
        }
        return false;
    }

private:
    // Must not be used once the window object is gone, which is why its destructor takes the
    // target off each control.
    FlashpadWindow& m_owner;
};

// Builds the controls first and hooks into the model last, because refresh() touches nearly all of
// them. The target only stores the reference to this object here, so making it before the other
// members are set is fine.
FlashpadWindow::FlashpadWindow(UpdaterWindow& model) : m_model(model), m_target(std::make_shared<Target>(*this)) {
    m_window = std::make_shared<Window>(Rect{0, 0, kWidth, kHeight}, TitledWindowMask | ClosableWindowMask |
                                                                           MiniaturizableWindowMask);
    // The delegate is this object itself, so the destructor has to clear it before closing the
    // window.
    m_window->setDelegate(this);
    auto content = std::make_shared<TopDownView>(Rect{0, 0, kWidth, kHeight});
    m_window->setContentView(content);

    m_selector = std::make_shared<PopUpButton>(Rect{20, 16, 240, 24});
    m_selector->setTarget(m_target);
    m_selector->setAction("deviceSelected:");
    content->addSubview(m_selector);

    content->addSubview(Label({150, 54, 120, 18}, "Current Version", true));
    content->addSubview(Label({290, 54, 120, 18}, "New Version", true));
    content->addSubview(Label({20, 78, 120, 18}, "Firmware:"));
    content->addSubview(Label({20, 102, 120, 18}, "FPGA:"));
    m_currentFirmware = Label({150, 78, 120, 18}, "");
    m_newFirmware = Label({290, 78, 120, 18}, "");
    m_currentFPGA = Label({150, 102, 120, 18}, "");
    m_newFPGA = Label({290, 102, 120, 18}, "");
    // These four are kept as members because refresh() rewrites their text; the captions above
    // never change.
    for (const auto& f : {m_currentFirmware, m_newFirmware, m_currentFPGA, m_newFPGA}) content->addSubview(f);

    m_progress = std::make_shared<ProgressBar>(Rect{20, 140, 360, 14});
    content->addSubview(m_progress);
    m_percentage = Label({390, 138, 50, 18}, "");
    content->addSubview(m_percentage);
    m_status = Label({20, 166, 420, 18}, "");
    content->addSubview(m_status);

    m_button1 = std::make_shared<Button>(Rect{230, 204, 100, 28});
    m_button1->setTarget(m_target);
    m_button1->setAction("button1Pressed:");
    m_button2 = std::make_shared<Button>(Rect{340, 204, 100, 28});
    m_button2->setTarget(m_target);
    m_button2->setAction("button2Pressed:");
    content->addSubview(m_button1);
    content->addSubview(m_button2);

    m_model.sheetParent = m_window;
    // Whoever listened before (a log of the statuses) still hears every change.
    m_previousChanged = std::move(m_model.changed);
    // The window is refreshed before the earlier listener runs, so that listener finds it already
    // up to date. The model must not outlive this object with the callback still in place, since
    // it captures `this`.
    m_model.changed = [this] {
        refresh();
        if (m_previousChanged) m_previousChanged();
    };
    // The model may have been filled before the window existed, so its present state is shown
    // without waiting for a change.
    refresh();
}

// Undoes the constructor's hooks before closing, so that close() cannot call back into an object
// being destroyed. Putting the earlier listener back also drops any wrapper set around this
// window's callback later, such as the one FlashpadAppDelegate adds for its menus.
FlashpadWindow::~FlashpadWindow() {
    m_model.changed = std::move(m_previousChanged);
    m_model.sheetParent.reset();
    m_window->setDelegate(nullptr);
    m_selector->setTarget(nullptr);
    m_button1->setTarget(nullptr);
    m_button2->setTarget(nullptr);
    m_window->close();
}

// The callbacks hold the flow by reference, so no control may act after the flow is destroyed.
// They replace all four actions, including those given to setActions() before.
void FlashpadWindow::attach(FirmwareUpdateGUIAppDelegate& flow) {
    m_actions.deviceSelected = [&flow](int i) { flow.DeviceSelected(i); };
    m_actions.button1 = [&flow] { flow.Button1Pressed(); };
    m_actions.button2 = [&flow] { flow.Button2Pressed(); };
    m_actions.quit = [&flow] { flow.QuitRequested(); };
}

// Copies the whole model into the controls at every change, so it must be cheap and harmless to
// repeat.
void FlashpadWindow::refresh() {
    if (m_window->title() != m_model.title) m_window->setTitle(m_model.title);
    // Centring happens once: the model's flag may stay set, and later refreshes must not pull back
    // a window the user has moved.
    if (m_model.centered && !m_centeredOnce) {
        m_centeredOnce = true;
        m_window->center();
    }
    // The list is rebuilt only when its titles differ. The selection is set after it, since the
    // index has to refer to the new items.
    if (m_selector->itemTitles() != m_model.selectorItems) {
        m_selector->removeAllItems();
        m_selector->addItemsWithTitles(m_model.selectorItems);
    }
    if (m_selector->indexOfSelectedItem() != m_model.selectorIndex) m_selector->selectItemAtIndex(m_model.selectorIndex);
    m_selector->setEnabled(m_model.selectorEnabled);
    m_selector->setHidden(m_model.selectorHidden);

    m_currentFirmware->setStringValue(m_model.currentFirmware);
    m_currentFPGA->setStringValue(m_model.currentFPGA);
    m_newFirmware->setStringValue(m_model.newFirmware);
    m_newFPGA->setStringValue(m_model.newFPGA);

    // A stopped indeterminate bar is hidden, as its style asks.
    const bool stoppedSpinner = m_model.progressIndeterminate && !m_model.progressAnimating;
    // With the model's own hidden flag off, an indeterminate bar that is not animating is still
    // hidden, while a determinate bar at 40 stays visible whether or not it animates.
    m_progress->setHidden(m_model.progressHidden || stoppedSpinner);
    m_progress->setIndeterminate(m_model.progressIndeterminate);
    m_progress->setValue(m_model.progressValue);
    m_percentage->setStringValue(m_model.percentage);
    m_status->setStringValue(m_model.status);

    auto apply = [](Button& b, const UpdaterWindow::Button& m) {
        if (b.title() != m.title) b.setTitle(m.title);
        b.setHidden(m.hidden);
        b.setEnabled(m.enabled);
    };
    apply(*m_button1, m_model.button1);
    apply(*m_button2, m_model.button2);
}

bool FlashpadWindow::windowShouldClose(Window&) {
    // Closing the window quits; the flow refuses while an image is being written, and ends the
    // process itself otherwise.
    if (m_actions.quit) m_actions.quit();
    // The window never closes by its own close box; without a quit action, clicking it does
    // nothing.
    return false;
}

}  // namespace flashpad
