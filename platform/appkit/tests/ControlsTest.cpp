// Controls on real windows: cell tracking from real input, the slider, buttons, the pop-up
// button with its menu, the text field and its field editor, the matrix, and each driven both
// ways through bindings by a fake observable model, with the echo rule (a pushed value never
// comes back as an action or a write).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/controls/ArrayController.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/Formatter.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/Matrix.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/Slider.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/ImageCanvas.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/ValueTransformer.h"
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace zarn::kit {
namespace {

using test::gray;
using test::MenuScript;

// A fake model: every key counts its writes.
class Model : public Object {
    KV_CLASS(Model, Object)
    double level() const { return m_level; }
    void setLevel(double v) {
        KV_SETTER("level");
        m_level = v;
        ++writes;
    }
    long mute() const { return m_mute; }
    void setMute(long v) {
        KV_SETTER("mute");
        m_mute = v;
        ++writes;
    }
    Value choice() const { return m_choice; }
    void setChoice(Value v) {
        KV_SETTER("choice");
        m_choice = std::move(v);
        ++writes;
    }
    Value text() const { return m_text; }
    void setText(Value v) {
        KV_SETTER("text");
        m_text = std::move(v);
        ++writes;
    }
    bool active() const { return m_active; }
    void setActive(bool a) {
        KV_SETTER("active");
        m_active = a;
    }
    int writes = 0;

private:
    double m_level = 0;
    long m_mute = 0;
    Value m_choice;
    Value m_text;
    bool m_active = true;
};

KV_TABLE(Model) {
    KV_KEY(level, level, setLevel);
    KV_KEY(mute, mute, setMute);
    KV_KEY(choice, choice, setChoice);
    KV_KEY(text, text, setText);
    KV_KEY(active, active, setActive);
}

// A target recording the actions it gets, with what the model held at that moment.
class Target : public Object {
public:
    bool performAction(std::string_view action, Object* sender) override {
        actions.push_back(std::string(action));
        senders.push_back(sender);
        if (onAction) onAction();
        return true;
    }
    std::vector<std::string> actions;
    std::vector<Object*> senders;
    std::function<void()> onAction;
};

class Controls : public testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{100, 100, 400, 300}, BorderlessWindowMask);
        window->setBackgroundColor(Color::white(1));
        target = std::make_shared<Target>();
        model = std::make_shared<Model>();
    }
    void TearDown() override {
        if (window) window->orderOut();
    }
    // Adds a control to the content view with the test target and action "act:".
    template <typename T>
    std::shared_ptr<T> add(std::shared_ptr<T> c) {
        window->contentView()->addSubview(c);
        c->setTarget(target);
        c->setAction("act:");
        return c;
    }
    // The centre of a control in window coordinates.
    static Point centre(const View& v) {
        const Rect r = v.convertRectToView(v.bounds(), nullptr);
        return Point{r.midX(), r.midY()};
    }
    static Point at(const View& v, Point p) { return v.convertPointToView(p, nullptr); }

    std::shared_ptr<Window> window;
    std::shared_ptr<Target> target;
    std::shared_ptr<Model> model;
};

// ---- tracking from real input ------------------------------------------------------------------

class LoggingCell : public ActionCell {
public:
    std::vector<std::string>* log = nullptr;
    bool prefersUntilUp = false;
    bool startTrackingAt(Point, View&) override {
        log->push_back("start");
        return true;
    }
    bool continueTracking(Point, Point, View&) override {
        log->push_back(commandKeyIsDown() ? "continue+cmd" : "continue");
        return true;
    }
    void stopTracking(Point, Point, View&, bool up) override {
        log->push_back(std::string(up ? "stopUp" : "stopDrag") + (optionKeyIsDown() ? "+opt" : ""));
    }
    bool prefersTrackingUntilMouseUp() const override { return prefersUntilUp; }
};

TEST_F(Controls, ACellTracksARealPressThroughItsSteps) {
    std::vector<std::string> log;
    auto control = add(std::make_shared<Control>(Rect{50, 50, 40, 40}));
    auto cell = std::make_shared<LoggingCell>();
    cell->log = &log;
    control->setCell(cell);
    control->setTarget(target);
    control->setAction("act:");
    test::EventScript ev(*window);

    // Option at the up, Command during a drag, read from the current event.
    ev.mouseDown(centre(*control));
    ev.mouseDrag(Point{centre(*control).x + 5, centre(*control).y + 5}, CommandKeyMask);
    ev.mouseUp(Point{centre(*control).x + 5, centre(*control).y + 5}, AlternateKeyMask);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "continue+cmd", "stopUp+opt"}));
    EXPECT_EQ(target->actions, (std::vector<std::string>{"act:"}));
    EXPECT_EQ(target->senders.at(0), control.get());

    // Leaving before the release: the cell stops at the exit, no action, the up is not its.
    log.clear();
    ev.mouseDown(centre(*control));
    ev.mouseDrag(Point{300, 250});
    ev.mouseDrag(centre(*control));
    ev.mouseUp(centre(*control));
    EXPECT_EQ(log, (std::vector<std::string>{"start", "stopDrag"}));
    EXPECT_EQ(target->actions.size(), 1u);

    // Until mouse up: tracking goes on outside and the action is sent.
    log.clear();
    cell->prefersUntilUp = true;
    ev.mouseDown(centre(*control));
    ev.mouseDrag(Point{300, 250});
    ev.mouseUp(Point{300, 250});
    EXPECT_EQ(log, (std::vector<std::string>{"start", "continue", "stopUp"}));
    EXPECT_EQ(target->actions.size(), 2u);

    // Disabled: nothing at all.
    log.clear();
    control->setEnabled(false);
    ev.click(centre(*control));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(target->actions.size(), 2u);
}

TEST_F(Controls, ANewControlGetsTheCellOfItsClass) {
    class RingCell : public ActionCell {};
    class Ring : public Control {};
    Control::setCellClass<Ring, RingCell>();
    auto ring = std::make_shared<Ring>();
    EXPECT_NE(dynamic_cast<RingCell*>(ring->cell()), nullptr);
    // Only that class: a plain control keeps the default cell.
    auto plain = std::make_shared<Control>();
    EXPECT_EQ(dynamic_cast<RingCell*>(plain->cell()), nullptr);
    Control::setCellFactory(typeid(Ring), nullptr);
}

// ---- slider --------------------------------------------------------------------------------

class KnobRecordingCell : public SliderCell {
public:
    std::vector<Rect> knobs;
    void drawKnob(const Rect& r) override {
        knobs.push_back(r);
        SliderCell::drawKnob(r);
    }
};

TEST_F(Controls, SliderIsVerticalWithItsMaximumAtTheTop) {
    auto slider = add(std::make_shared<Slider>(Rect{50, 40, 24, 140}));  // knob travel 120
    auto cell = std::make_shared<KnobRecordingCell>();
    slider->setCell(cell);
    slider->setTarget(target);
    slider->setAction("act:");
    slider->setMinValue(-48);
    slider->setMaxValue(6);
    EXPECT_TRUE(slider->isFlipped());
    slider->setDoubleValue(99);
    EXPECT_EQ(slider->doubleValue(), 6);  // clamped
    slider->setDoubleValue(-99);
    EXPECT_EQ(slider->doubleValue(), -48);

    // The knob drawn for a value: (x, y + (1 - t)(h - 20), w, 20), flipped.
    slider->setDoubleValue(-21);  // t = 0.5
    test::PixelProbe probe = test::probeView(*slider);
    ASSERT_FALSE(cell->knobs.empty());
    EXPECT_EQ(cell->knobs.back(), (Rect{0, 60, 24, 20}));
    EXPECT_TRUE(probe.near(12, 64, gray(120)));  // the knob body
    EXPECT_FALSE(probe.near(12, 30, gray(120)));

    // The value follows the pointer at the down, each drag and the up, each time with the action.
    test::EventScript ev(*window);
    ev.mouseDown(at(*slider, {12, 10}));   // knob centred at the top: maximum
    EXPECT_EQ(slider->doubleValue(), 6);
    ev.mouseDrag(at(*slider, {12, 130}));  // at the bottom: minimum
    EXPECT_EQ(slider->doubleValue(), -48);
    ev.mouseDrag(at(*slider, {12, 400}));  // beyond: still tracked, clamped
    ev.mouseUp(at(*slider, {12, 70}));     // the middle
    EXPECT_NEAR(slider->doubleValue(), -21, 1e-9);
    // At the down, each drag and the up (the script may add a move to the up's point).
    EXPECT_GE(target->actions.size(), 4u);
    cell->setTrackRect(Rect{0, 10, 24, 120});
    slider->setDoubleValue(6);
    EXPECT_EQ(cell->knobRect(), (Rect{0, 10, 24, 20}));
}

TEST_F(Controls, SliderBindingsPushWithoutActionAndDragsWriteBack) {
    auto slider = add(std::make_shared<Slider>(Rect{50, 40, 24, 140}));
    auto limits = std::make_shared<Model>();
    limits->setLevel(-48);
    slider->bind("minValue", limits, "level");
    slider->setMaxValue(6);
    EXPECT_EQ(slider->minValue(), -48);
    model->setLevel(-12);
    model->writes = 0;
    slider->bind("value", model, "level");
    EXPECT_EQ(slider->doubleValue(), -12);
    model->setLevel(3);
    EXPECT_EQ(slider->doubleValue(), 3);
    EXPECT_EQ(model->writes, 1);  // the model's own set, nothing came back
    EXPECT_TRUE(target->actions.empty());

    test::EventScript ev(*window);
    ev.mouseDown(at(*slider, {12, 10}));
    ev.mouseUp(at(*slider, {12, 10}));
    EXPECT_EQ(model->level(), 6);
    EXPECT_FALSE(target->actions.empty());
}

// ---- buttons -------------------------------------------------------------------------------

TEST_F(Controls, ButtonsToggleOnACompletedClickOnly) {
    auto toggle = add(std::make_shared<Button>(Rect{20, 20, 60, 24}));
    toggle->setButtonType(ButtonType::PushOnPushOff);
    toggle->setTitle("Mute");
    auto momentary = add(std::make_shared<Button>(Rect{100, 20, 60, 24}));
    test::EventScript ev(*window);

    ev.click(centre(*toggle));
    EXPECT_EQ(toggle->state(), OnState);
    ev.click(centre(*momentary));
    EXPECT_EQ(momentary->state(), OffState);
    EXPECT_EQ(target->actions.size(), 2u);
    // Pressed, left and released outside: no change, no action.
    ev.mouseDown(centre(*toggle));
    ev.mouseDrag(Point{300, 250});
    ev.mouseUp(Point{300, 250});
    EXPECT_EQ(toggle->state(), OnState);
    EXPECT_EQ(target->actions.size(), 2u);
    toggle->performClick();
    EXPECT_EQ(toggle->state(), OffState);
    EXPECT_EQ(target->actions.size(), 3u);
}

// A title with a line break stands on two lines, the pair centred in the button as one line is.
TEST_F(Controls, AButtonTitleWithALineBreakTakesTwoLines) {
    struct Case {
        const char* title;
        int lines;
    };
    for (const Case& c : {Case{"Reset", 1}, Case{"Show\nTrims", 2}}) {
        SCOPED_TRACE(c.title);
        auto b = std::make_shared<Button>(Rect{0, 0, 52, 30});
        b->setTitle(c.title);
        b->setFont(Font::systemFont(9));
        const test::PixelProbe drawn = test::probeView(*b);
        // Rows (from the top) holding dark text pixels, inside the border.
        std::vector<int> rows;
        for (int y = 2; y < 28; ++y) {
            bool dark = false;
            for (int x = 3; x < 49 && !dark; ++x) dark = drawn.at(x + 0.5, 30 - y - 0.5).r < 120;
            if (dark) rows.push_back(y);
        }
        ASSERT_FALSE(rows.empty());
        int runs = 1;
        for (size_t i = 1; i < rows.size(); ++i) runs += rows[i] != rows[i - 1] + 1;
        EXPECT_EQ(runs, c.lines);
        // Centred: as much room above the text as below it, within a pixel or two (descenders).
        EXPECT_NEAR(rows.front(), 30 - 1 - rows.back(), 3);
    }
}

TEST_F(Controls, ButtonValueBindingBothWays) {
    auto button = add(std::make_shared<Button>(Rect{20, 20, 60, 24}));
    button->setButtonType(ButtonType::PushOnPushOff);
    button->bind("value", model, "mute");
    button->bind("enabled", model, "active");
    model->writes = 0;
    model->setMute(1);
    EXPECT_EQ(button->state(), OnState);
    EXPECT_EQ(model->writes, 1);
    EXPECT_TRUE(target->actions.empty());
    model->setActive(false);
    EXPECT_FALSE(button->isEnabled());
    model->setActive(true);

    // The write-back happens before the target hears the action.
    long seen = -1;
    target->onAction = [&] { seen = model->mute(); };
    test::EventScript ev(*window);
    ev.click(centre(*button));
    EXPECT_EQ(model->mute(), 0);
    EXPECT_EQ(seen, 0);
}

// ---- pop-up button -----------------------------------------------------------------------

std::shared_ptr<PopUpButton> insertPopUp(Rect frame) {
    auto popup = std::make_shared<PopUpButton>(frame);
    popup->addItemsWithTitles({"None", "Reverb", "Delay"});
    for (long i = 0; i < 3; ++i) popup->itemAtIndex(i)->setTag(10 + i);
    auto sub = std::make_shared<Menu>("More");
    sub->addItem("Chorus")->setTag(20);
    sub->addItem("Flanger")->setTag(21);
    auto more = std::make_shared<MenuItem>("More");
    more->setTag(30);
    more->setSubmenu(sub);
    popup->menu()->addItem(more);
    return popup;
}

TEST_F(Controls, PopUpChoiceSelectsWritesThenSendsWhileTimersRun) {
    auto popup = add(insertPopUp(Rect{20, 200, 150, 22}));
    popup->bind("selectedTag", model, "mute");
    EXPECT_EQ(popup->indexOfSelectedItem(), -1);  // tag 0 matches nothing
    model->setMute(11);
    EXPECT_EQ(popup->titleOfSelectedItem(), "Reverb");
    EXPECT_TRUE(target->actions.empty());

    long seen = -1;
    target->onAction = [&] { seen = model->mute(); };
    MenuScript script;
    test::LoopTicker ticker;
    script.waitBeforeAnswering([&] { return ticker.ticks() >= 2; });
    script.chooseTag(12);
    test::EventScript ev(*window);
    ev.click(centre(*popup));
    EXPECT_EQ(popup->titleOfSelectedItem(), "Delay");
    EXPECT_EQ(model->mute(), 12);
    EXPECT_EQ(seen, 12);
    EXPECT_EQ(target->actions.size(), 1u);
    EXPECT_GE(ticker.ticks(), 2);

    // A cancelled menu changes nothing; an item in a submenu is not an item of the pop-up.
    script.cancel();
    popup->performClick();
    EXPECT_EQ(popup->titleOfSelectedItem(), "Delay");
    EXPECT_EQ(target->actions.size(), 1u);
    script.choosePath({"More", "Chorus"});
    popup->performClick();
    EXPECT_EQ(popup->titleOfSelectedItem(), "Delay");
    EXPECT_TRUE(script.failures().empty()) << script.failures().front();
    // The selected item carries the check mark.
    EXPECT_EQ(script.shownMenus().front(), (std::vector<std::string>{"None", "*Reverb", "Delay", "More >"}));
}

class CheckingPopUpCell : public PopUpButtonCell {
public:
    int checks = 0;
    bool validateMenuItem(MenuItem& item) override {
        ++checks;
        return item.tag() != 11;
    }
};

// A pop-up whose cell class validates: the cell is made, with its menu, by the control itself.
class CheckingPopUp : public PopUpButton {
public:
    using PopUpButton::PopUpButton;

protected:
    std::shared_ptr<Cell> makeCell() const override { return std::make_shared<CheckingPopUpCell>(); }
};

TEST_F(Controls, PopUpValidatesItemsUnlessAutoenablingIsOff) {
    auto popup = add(std::make_shared<CheckingPopUp>(Rect{20, 200, 150, 22}));
    popup->addItemsWithTitles({"None", "Reverb", "Delay", "Chorus"});
    for (long i = 0; i < 4; ++i) popup->itemAtIndex(i)->setTag(10 + i);
    auto* cell = dynamic_cast<CheckingPopUpCell*>(popup->cell());
    ASSERT_NE(cell, nullptr);
    MenuScript script;
    script.chooseTag(11);
    popup->performClick();
    EXPECT_EQ(cell->checks, 4);
    ASSERT_EQ(script.failures().size(), 1u);  // Reverb was disabled by the check
    EXPECT_EQ(script.shownMenus()[0][1], "(Reverb)");
    // A menu that outlives its cell no longer asks it.
    {
        auto orphan = std::make_shared<CheckingPopUpCell>()->menu();
        orphan->addItem("Left")->setTag(11);
        orphan->update();
        EXPECT_TRUE(orphan->itemAtIndex(0)->isEnabled());
    }

    // Without autoenabling nobody is asked and per-item enabling sticks.
    popup->setAutoenablesItems(false);
    popup->itemAtIndex(1)->setEnabled(true);
    popup->itemAtIndex(2)->setEnabled(false);
    script.chooseTag(11);
    popup->performClick();
    EXPECT_EQ(cell->checks, 4);
    EXPECT_EQ(popup->selectedTag(), 11);
    EXPECT_EQ(script.shownMenus()[1][2], "(Delay)");
}

TEST_F(Controls, PopUpBindsThreeWaysAndToItsContent) {
    auto names = std::make_shared<ArrayController>();
    auto popup = add(std::make_shared<PopUpButton>(Rect{20, 200, 150, 22}));
    popup->bind("content", names, "arrangedObjects");
    popup->bind("selectedObject", model, "choice");
    names->setContent(Value(Value::Array{Value("+4 dBu"), Value("-10 dBV"), Value("Thru")}));
    EXPECT_EQ(popup->itemTitles(), (std::vector<std::string>{"+4 dBu", "-10 dBV", "Thru"}));
    // selectedObject matches by value, not identity.
    model->setChoice(Value(std::string("-10 dBV")));
    EXPECT_EQ(popup->indexOfSelectedItem(), 1);
    model->setChoice(Value("nothing like it"));
    EXPECT_EQ(popup->indexOfSelectedItem(), -1);
    model->setChoice(Value("Thru"));
    // New content: the selection binding is applied again.
    names->setContent(Value(Value::Array{Value("Thru"), Value("+4 dBu")}));
    EXPECT_EQ(popup->indexOfSelectedItem(), 0);
    MenuScript script;
    script.choosePath({"+4 dBu"});
    popup->performClick();
    EXPECT_TRUE(model->choice().isEqual(Value("+4 dBu")));

    // selectedIndex with contentValues: the array controller's way.
    auto devices = std::make_shared<ArrayController>();
    auto second = add(std::make_shared<PopUpButton>(Rect{200, 200, 150, 22}));
    second->bind("contentValues", devices, "arrangedObjects");
    second->bind("selectedIndex", devices, "selectionIndex");
    devices->setContent(Value(Value::Array{Value("Tetrel"), Value("Unaro")}));
    EXPECT_EQ(second->itemTitles(), (std::vector<std::string>{"Tetrel", "Unaro"}));
    EXPECT_EQ(second->indexOfSelectedItem(), 0);
    script.choosePath({"Unaro"});
    second->performClick();
    EXPECT_EQ(devices->selectionIndex(), 1);
    EXPECT_TRUE(script.failures().empty());
}

// ---- text field ----------------------------------------------------------------------------

class SwallowingDelegate : public TextFieldDelegate {
public:
    std::vector<std::string> commands;
    bool doCommandBySelector(TextField&, std::string_view selector) override {
        commands.push_back(std::string(selector));
        return selector == "moveUp:";
    }
};

// A level field as the mixer strips have it: -48 to 6, one decimal, keystrokes checked.
std::shared_ptr<TextField> levelField(Rect frame) {
    auto field = std::make_shared<TextField>(frame);
    field->setEditable(true);
    field->setBezeled(true);
    auto f = std::make_shared<NumberFormatter>();
    f->setMinimum(-48);
    f->setMaximum(6);
    f->setMaximumFractionDigits(1);
    f->setPartialStringValidationEnabled(true);
    field->setFormatter(f);
    return field;
}

TEST_F(Controls, FieldEditorRefusesRejectedKeysAndReturnSetsThenSends) {
    auto field = add(levelField(Rect{20, 100, 80, 22}));
    field->setDoubleValue(-3);
    SwallowingDelegate delegate;
    field->setDelegate(&delegate);
    field->bind("value", model, "level");
    model->setLevel(-3);
    model->writes = 0;

    double seen = 0;
    target->onAction = [&] { seen = model->level(); };
    test::EventScript ev(*window);
    ev.click(centre(*field));
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(field->currentEditorText(), "-3");
    ev.typeKey("5");  // replaces the selection
    ev.typeKey("a");  // refused
    EXPECT_EQ(field->currentEditorText(), "5");
    ev.typeKey(test::EventScript::Key::Up);  // swallowed by the delegate
    ev.typeKey("b", ControlKeyMask);         // Meta+B: asked, not swallowed
    EXPECT_EQ(delegate.commands, (std::vector<std::string>{"moveUp:", "moveBackward:"}));
    ev.typeKey(test::EventScript::Key::Return);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(field->doubleValue(), 5);
    EXPECT_EQ(model->level(), 5);
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(target->actions.size(), 1u);

    // A model value shows as the formatter says, without an action or a write.
    model->writes = 0;
    model->setLevel(-INFINITY);
    EXPECT_EQ(field->stringValue(), "-∞");
    EXPECT_EQ(model->writes, 1);
    EXPECT_EQ(target->actions.size(), 1u);
}

TEST_F(Controls, LeavingAFieldWhileEditingCommitsWhatWasTyped) {
    auto field = add(levelField(Rect{20, 100, 80, 22}));
    auto other = add(levelField(Rect{120, 100, 80, 22}));
    field->bind("value", model, "level");
    model->setLevel(-3);
    model->writes = 0;
    test::EventScript ev(*window);

    // Another field taking the focus ends the first one's editing: set, written, sent.
    ev.click(centre(*field));
    ASSERT_TRUE(field->isEditing());
    ev.typeKey("5");
    ev.click(centre(*other));
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(other->isEditing());
    EXPECT_EQ(field->doubleValue(), 5);
    EXPECT_EQ(model->level(), 5);
    EXPECT_EQ(model->writes, 1);
    EXPECT_EQ(target->actions.size(), 1u);

    // So does the window taking the focus back; leaving without a change sends nothing.
    ev.click(centre(*field));
    ev.typeKey("2");
    ASSERT_TRUE(window->makeFirstResponder(window.get()));
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(model->level(), 2);
    ev.click(centre(*field));
    ASSERT_TRUE(window->makeFirstResponder(window.get()));
    EXPECT_EQ(model->writes, 2);
    EXPECT_EQ(target->actions.size(), 2u);
}

TEST_F(Controls, AFieldShowingMinusInfinityKeepsItThroughAnEditWithoutChange) {
    auto field = add(levelField(Rect{20, 100, 80, 22}));
    field->bind("value", model, "level");
    model->setLevel(-INFINITY);
    ASSERT_EQ(field->stringValue(), "-∞");
    model->writes = 0;
    const int beeps = beepCount();
    test::EventScript ev(*window);

    // The text the formatter showed is not read again (it lies below the minimum): Return keeps
    // the value, sends it and writes it back as it was.
    ev.click(centre(*field));
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(field->currentEditorText(), "-∞");
    ev.typeKey(test::EventScript::Key::Return);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(beepCount(), beeps);
    EXPECT_TRUE(std::isinf(field->doubleValue()) && field->doubleValue() < 0);
    EXPECT_EQ(field->stringValue(), "-∞");
    EXPECT_TRUE(std::isinf(model->level()) && model->level() < 0);
    EXPECT_EQ(target->actions.size(), 1u);

    // Typed over, the field takes the new level; the sign alone is not a level and is refused.
    ev.click(centre(*field));
    ev.typeKey(test::EventScript::Key::Backspace);  // the whole text was selected
    ev.typeKey("-");
    ev.typeKey(test::EventScript::Key::Return);
    EXPECT_EQ(beepCount(), beeps + 1);
    EXPECT_TRUE(std::isinf(model->level()));
    ev.click(centre(*field));
    ev.typeKey("-");
    ev.typeKey("6");
    ev.typeKey(test::EventScript::Key::Return);
    EXPECT_EQ(field->stringValue(), "-6");
    EXPECT_EQ(model->level(), -6);
}

// ---- cell copies ---------------------------------------------------------------------------

TEST_F(Controls, ACellCopySharesItsImageAndTakesItsValueLookAndTarget) {
    ImageCanvas canvas(8, 8);
    canvas.draw([](GraphicsContext& g) {
        g.setFillColor(Color::rgb8(200, 0, 0));
        g.fillRect({0, 0, 8, 8});
    });
    auto formatter = std::make_shared<NumberFormatter>();
    auto cell = std::make_shared<TextFieldCell>("12");
    cell->setImage(canvas.image());
    cell->setFormatter(formatter);
    cell->setBezeled(true);
    cell->setTextColor(Color::rgb8(10, 20, 30));
    cell->setAlignment(TextAlignment::Right);
    cell->setTag(7);
    cell->setTarget(target);
    cell->setAction("pick:");
    cell->setEnabled(false);
    auto field = add(std::make_shared<TextField>(Rect{20, 20, 80, 22}));
    cell->setControlView(field.get());

    const std::shared_ptr<Cell> copy = cell->copy();
    auto* text = dynamic_cast<TextFieldCell*>(copy.get());
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->image().isSameImage(cell->image()));  // shared, not duplicated
    EXPECT_EQ(text->formatter(), formatter);
    EXPECT_EQ(text->objectValue(), cell->objectValue());
    EXPECT_TRUE(text->isBezeled());
    EXPECT_EQ(text->textColor(), Color::rgb8(10, 20, 30));
    EXPECT_EQ(text->alignment(), TextAlignment::Right);
    EXPECT_EQ(text->tag(), 7);
    EXPECT_EQ(text->target(), target);
    EXPECT_EQ(text->action(), "pick:");
    EXPECT_FALSE(text->isEnabled());
    EXPECT_EQ(text->controlView(), nullptr);  // no control shows the copy yet

    // Each keeps its own value and state afterwards.
    text->setObjectValue(Value(3));
    text->setEnabled(true);
    EXPECT_EQ(cell->objectValue(), Value("12"));
    EXPECT_FALSE(cell->isEnabled());

    // A button cell copies as a button cell of the same kind and state.
    ButtonCell toggle("Mute");
    toggle.setButtonType(ButtonType::PushOnPushOff);
    toggle.setState(OnState);
    const std::shared_ptr<Cell> buttonCopy = toggle.copy();
    auto* button = dynamic_cast<ButtonCell*>(buttonCopy.get());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->buttonType(), ButtonType::PushOnPushOff);
    EXPECT_EQ(button->state(), OnState);
    EXPECT_EQ(button->title(), "Mute");
    EXPECT_EQ(button->nextState(), OffState);

    // An image cell keeps its scaling and the same image.
    ImageCell picture;
    picture.setImage(canvas.image());
    picture.setImageScaling(ImageScaling::None);
    const std::shared_ptr<Cell> pictureCopy = picture.copy();
    auto* image = dynamic_cast<ImageCell*>(pictureCopy.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->imageScaling(), ImageScaling::None);
    EXPECT_TRUE(image->image().isSameImage(picture.image()));
}

// ---- matrix --------------------------------------------------------------------------------

TEST_F(Controls, MatrixSelectedTagBothWays) {
    auto matrix = add(std::make_shared<Matrix>(Rect{20, 20, 100, 60}, MatrixMode::Radio, 3, 1));
    for (size_t r = 0; r < 3; ++r) matrix->cellAtRow(r, 0)->setTag(long(r) + 1);
    matrix->bind("selectedTag", model, "mute");
    model->writes = 0;
    model->setMute(3);
    EXPECT_EQ(matrix->selectedRow(), 2);
    EXPECT_EQ(matrix->cellAtRow(2, 0)->state(), OnState);
    EXPECT_TRUE(target->actions.empty());
    model->setMute(7);
    EXPECT_EQ(matrix->selectedRow(), -1);
    EXPECT_EQ(model->writes, 2);

    test::EventScript ev(*window);
    const Rect first = matrix->cellFrameAtRow(0, 0);
    ev.click(at(*matrix, {first.midX(), first.midY()}));
    EXPECT_EQ(model->mute(), 1);
    EXPECT_EQ(target->actions.size(), 1u);
}

// Radio cells are round with a dot when chosen; a transparent cell draws nothing and takes no click.
TEST_F(Controls, ARadioMatrixDrawsRoundCellsAndSkipsTransparentOnes) {
    auto matrix = add(std::make_shared<Matrix>(Rect{20, 20, 100, 60}, MatrixMode::Radio, 3, 1, [] {
        auto c = std::make_shared<ButtonCell>();
        c->setButtonType(ButtonType::Radio);
        return std::static_pointer_cast<Cell>(c);
    }));
    for (size_t r = 0; r < 3; ++r) matrix->cellAtRow(r, 0)->setTag(long(r) + 1);
    matrix->cellAtRow(2, 0)->setTransparent(true);
    matrix->selectCellAtRow(0, 0);
    const test::PixelProbe probe = test::probeView(*matrix);
    struct Indicator {
        Point centre, ring;
    };
    auto indicator = [&](size_t r) {
        const Rect f = matrix->cellFrameAtRow(r, 0);
        const double top = std::round(f.midY() - 7);
        return Indicator{{f.minX() + 7.5, top + 6.5}, {f.minX() + 1.5, top + 6.5}};
    };
    EXPECT_TRUE(probe.near(indicator(0).centre, gray(40), 30));   // the dot
    EXPECT_TRUE(probe.near(indicator(1).centre, gray(255), 10));  // inside an empty circle
    EXPECT_FALSE(probe.near(indicator(1).ring, gray(255), 40));   // its ring
    // Round, not square: the circle leaves the box's corner to the ground.
    const Rect f1 = matrix->cellFrameAtRow(1, 0);
    EXPECT_FALSE(probe.near(Point{f1.minX() + 1.5, std::round(f1.midY() - 7) + 0.5}, gray(110), 40));
    const Rect f2 = matrix->cellFrameAtRow(2, 0);
    const Rgba8 ground = probe.at(Point{f2.maxX() - 2.5, f2.midY()});
    EXPECT_TRUE(probe.near(indicator(2).ring, ground, 2));
    EXPECT_TRUE(probe.near(indicator(2).centre, ground, 2));

    test::EventScript ev(*window);
    ev.click(at(*matrix, indicator(2).centre));
    EXPECT_EQ(matrix->selectedTag(), 1);
    EXPECT_TRUE(target->actions.empty());
    ev.click(at(*matrix, indicator(1).centre));
    EXPECT_EQ(matrix->selectedTag(), 2);
    EXPECT_EQ(matrix->cellAtRow(1, 0)->state(), OnState);
    EXPECT_EQ(matrix->cellAtRow(0, 0)->state(), OffState);
}

TEST_F(Controls, MatrixInListModeTogglesOnlyTheClickedCell) {
    auto matrix = add(std::make_shared<Matrix>(Rect{20, 20, 200, 40}, MatrixMode::List, 2, 2));
    test::EventScript ev(*window);
    auto cellCentre = [&](size_t r, size_t c) {
        const Rect f = matrix->cellFrameAtRow(r, c);
        return at(*matrix, {f.midX(), f.midY()});
    };
    auto states = [&] {
        std::vector<int> s;
        for (size_t r = 0; r < 2; ++r)
            for (size_t c = 0; c < 2; ++c) s.push_back(matrix->cellAtRow(r, c)->state());
        return s;
    };

    ev.click(cellCentre(0, 1));
    ev.click(cellCentre(1, 0));
    EXPECT_EQ(states(), (std::vector<int>{OffState, OnState, OnState, OffState}));
    EXPECT_EQ(matrix->selectedRow(), 1);  // the last cell clicked
    EXPECT_EQ(matrix->selectedColumn(), 0);
    ev.click(cellCentre(0, 1));  // off again, the others kept
    EXPECT_EQ(states(), (std::vector<int>{OffState, OffState, OnState, OffState}));
    EXPECT_EQ(target->actions.size(), 3u);

    // A press carried to another cell before the release, and a disabled cell, change nothing.
    ev.mouseDown(cellCentre(0, 0));
    ev.mouseDrag(cellCentre(1, 1));
    ev.mouseUp(cellCentre(1, 1));
    matrix->cellAtRow(1, 1)->setEnabled(false);
    ev.click(cellCentre(1, 1));
    EXPECT_EQ(states(), (std::vector<int>{OffState, OffState, OnState, OffState}));
    EXPECT_EQ(target->actions.size(), 3u);

    // Deselecting forgets the selected cell but leaves the checks as they are.
    matrix->deselectAllCells();
    EXPECT_EQ(matrix->selectedCell(), nullptr);
    EXPECT_EQ(states(), (std::vector<int>{OffState, OffState, OnState, OffState}));
}

// ---- the echo rule, across controls --------------------------------------------------------

TEST_F(Controls, ModelSetsMoveControlsWithNoActionAndNoWrite) {
    auto slider = add(std::make_shared<Slider>(Rect{20, 20, 24, 140}));
    slider->setMinValue(-48);
    slider->setMaxValue(6);
    // A control whose cell sends its own action on every value change (a knob's way).
    class EagerCell : public ActionCell {
    public:
        void setObjectValue(const Value& v) override {
            ActionCell::setObjectValue(v);
            (void)sendActionToTarget();
        }
    };
    auto knob = add(std::make_shared<Control>(Rect{60, 20, 40, 40}));
    knob->setCell(std::make_shared<EagerCell>());
    knob->setTarget(target);
    knob->setAction("act:");
    auto popup = add(insertPopUp(Rect{120, 20, 150, 22}));
    slider->bind("value", model, "level");
    knob->bind("value", model, "level");
    popup->bind("selectedIndex", model, "level");
    model->writes = 0;
    for (double v : {1.0, 2.0, -40.0}) model->setLevel(v);
    EXPECT_EQ(slider->doubleValue(), -40);
    EXPECT_EQ(knob->doubleValue(), -40);
    EXPECT_EQ(popup->indexOfSelectedItem(), -1);
    model->setLevel(2);
    EXPECT_EQ(popup->indexOfSelectedItem(), 2);
    EXPECT_EQ(model->writes, 4);
    EXPECT_TRUE(target->actions.empty());
    // A user change of the eager control still writes and acts.
    knob->setDoubleValue(-7);
    EXPECT_EQ(model->level(), -7);
    EXPECT_EQ(target->actions.size(), 1u);
}

}  // namespace
}  // namespace zarn::kit
