// The controls' plain logic: cell tracking, slider geometry, menus, number formatting, array and
// tree controllers.
#include "platform/appkit/controls/ArrayController.h"
#include "platform/appkit/controls/CellTracker.h"
#include "platform/appkit/controls/Formatter.h"
#include "platform/appkit/controls/Menu.h"
#include "platform/appkit/controls/TreeController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zarn::kit {
namespace {

// ---- tracking ---------------------------------------------------------------------------------

// A cell 20 x 20 at the origin that logs every step the tracker takes.
struct FakeCell : TrackingClient {
    // The flags set how the cell answers the tracker. A row's configure function changes them
    // before the tracker exists, and the defaults give an enabled cell that accepts the press and
    // lets a drag end at the frame's edge.
    bool enabled = true;
    bool startAnswer = true;
    // The default -1 matches no call, because continues counts up from 0.
    int continueRefusedAt = -1;  // the n-th continueTracking (0-based) answers false
    bool untilUp = false;
    bool slider = false;
    int continues = 0;
    std::string log;

    // The space goes between entries and not before the first, so a whole run compares with one
    // plain string such as "start(5,5) stopUp(5,5) action".
    void add(const std::string& s) { log += (log.empty() ? "" : " ") + s; }
    // The cast to int drops any fraction, so rows should use whole coordinates if the log is to
    // show exactly where a step happened.
    static std::string at(Point p) { return "(" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + ")"; }

    bool trackingEnabled() const override { return enabled; }
    Rect trackingFrame() const override { return Rect{0, 0, 20, 20}; }
    bool prefersTrackingUntilMouseUp() const override { return untilUp; }
    // The step is logged before the answer is given, so a refused start still shows up as
    // "start(5,5)" and proves that the cell was asked.
    bool startTracking(Point p) override {
        add("start" + at(p));
        return startAnswer;
    }
    bool continueTracking(Point last, Point p) override {
        add("continue" + at(last) + at(p));
        // The old count is compared and then raised. With continueRefusedAt = 1 the first call
        // compares 0 and answers true, the second compares 1 and answers false, and that second
        // call is already in the log.
        return continues++ != continueRefusedAt;
    }
    // The previous point is left out of the log. The flag decides between stopUp, the button was
    // released, and stopDrag, the tracking ended during a drag.
    void stopTracking(Point, Point p, bool up) override { add(std::string(up ? "stopUp" : "stopDrag") + at(p)); }
    void sendTrackedAction() override { add("action"); }
    bool followsPointer() const override { return slider; }
    void followPointer(Point p) override { add("follow" + at(p)); }
};

struct Step {
    char kind;  // 'd'own, 'm'ove (drag), 'u'p
    Point p;
};

struct TrackCase {
    const char* name;
    // A plain function pointer is enough because the table's lambdas capture nothing. Null keeps
    // the cell's defaults.
    void (*configure)(FakeCell&);
    std::vector<Step> steps;
    // The full log in order, so an extra, missing or swapped step fails the row just as a wrong
    // point does.
    const char* want;
};

class Tracking : public testing::TestWithParam<TrackCase> {};

TEST_P(Tracking, RunsTheCellThroughItsSteps) {
    const TrackCase& c = GetParam();
    FakeCell cell;
    // Configuring comes before the tracker is built, so the row's settings hold from the tracker's
    // first look at the cell.
    if (c.configure) c.configure(cell);
    CellTracker tracker(cell);
    for (const Step& s : c.steps) {
        if (s.kind == 'd') tracker.mouseDown(s.p);
        if (s.kind == 'm') tracker.mouseDragged(s.p);
        if (s.kind == 'u') tracker.mouseUp(s.p);
    }
    EXPECT_EQ(cell.log, c.want);
    // Each row ends with an up, so tracking must be over here however the press went: refused,
    // left, stopped early or completed.
    EXPECT_FALSE(tracker.isTracking());
}

// A press released outside still reaches the cell as stopUp but sends no action, unless the cell
// tracks until mouse up. The slider row sets untilUp as well as slider because y = 50 lies outside
// the 20-high frame, where a drag would otherwise end the tracking. The last lambda turns the row
// names into test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, Tracking,
    testing::Values(
        TrackCase{"DisabledIgnoresTheClick", [](FakeCell& c) { c.enabled = false; },
                  {{'d', {5, 5}}, {'m', {6, 6}}, {'u', {6, 6}}}, ""},
        TrackCase{"RefusedStartDoesNothingMore", [](FakeCell& c) { c.startAnswer = false; },
                  {{'d', {5, 5}}, {'m', {6, 6}}, {'u', {6, 6}}}, "start(5,5)"},
        TrackCase{"ClickSendsAfterStop", nullptr, {{'d', {5, 5}}, {'u', {5, 5}}},
                  "start(5,5) stopUp(5,5) action"},
        TrackCase{"DragInside", nullptr, {{'d', {5, 5}}, {'m', {6, 7}}, {'u', {6, 7}}},
                  "start(5,5) continue(5,5)(6,7) stopUp(6,7) action"},
        // Leaving ends the tracking: no action, and neither the return nor the up reach the cell.
        TrackCase{"LeaveBeforeRelease", nullptr, {{'d', {5, 5}}, {'m', {25, 5}}, {'m', {5, 5}}, {'u', {5, 5}}},
                  "start(5,5) stopDrag(25,5)"},
        // The frame is half-open: x = 20 is outside.
        TrackCase{"RightEdgeIsOutside", nullptr, {{'d', {5, 5}}, {'m', {20, 5}}, {'u', {20, 5}}},
                  "start(5,5) stopDrag(20,5)"},
        TrackCase{"UpOutsideWithoutDrag", nullptr, {{'d', {5, 5}}, {'u', {30, 5}}}, "start(5,5) stopUp(30,5)"},
        TrackCase{"ContinueRefusedEndsTracking", [](FakeCell& c) { c.continueRefusedAt = 1; },
                  {{'d', {5, 5}}, {'m', {6, 6}}, {'m', {7, 7}}, {'m', {8, 8}}, {'u', {8, 8}}},
                  "start(5,5) continue(5,5)(6,6) continue(6,6)(7,7) stopDrag(7,7)"},
        TrackCase{"UntilMouseUpTracksOutside", [](FakeCell& c) { c.untilUp = true; },
                  {{'d', {5, 5}}, {'m', {90, -40}}, {'u', {90, -40}}},
                  "start(5,5) continue(5,5)(90,-40) stopUp(90,-40) action"},
        // A slider's value follows the pointer at the down, each drag and the up, each time
        // followed by the action; at the up the cell stops before the last action.
        TrackCase{"SliderFollowsThePointer", [](FakeCell& c) { c.slider = c.untilUp = true; },
                  {{'d', {5, 5}}, {'m', {5, 50}}, {'u', {5, 60}}},
                  "start(5,5) follow(5,5) action follow(5,50) action continue(5,5)(5,50) follow(5,60) "
                  "stopUp(5,60) action"},
        TrackCase{"NextPressAfterALeftOneTracksAgain", nullptr,
                  {{'d', {5, 5}}, {'m', {25, 5}}, {'u', {25, 5}}, {'d', {3, 3}}, {'u', {3, 3}}},
                  "start(5,5) stopDrag(25,5) start(3,3) stopUp(3,3) action"},
        TrackCase{"StrayDragAndUpWithoutDown", nullptr, {{'m', {5, 5}}, {'u', {5, 5}}}, ""}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(SliderGeometry, KnobAndValueFollowTheTrack) {
    // The travel is the track's height less the knob's, 120 - 20 = 100. The track starts at 2,10
    // and not at the origin, so code that forgets the offset fails.
    const Rect track{2, 10, 24, 120};  // knob travel 100
    EXPECT_EQ(slider::knobRect(track, 20, 1.0), (Rect{2, 10, 24, 20}));   // maximum at the top
    EXPECT_EQ(slider::knobRect(track, 20, 0.0), (Rect{2, 110, 24, 20}));
    // A quarter of the way up leaves three quarters of the travel above the knob: 10 + 0.75 * 100
    // = 85.
    EXPECT_EQ(slider::knobRect(track, 20, 0.25), (Rect{2, 85, 24, 20}));

    // The pointer marks the knob's centre, so the usable range is y 20 to 120, half a knob inside
    // each end of the track. For y = 45 the fraction is (120 - 45) / 100 = 0.75 and the value -48
    // + 0.75 * 54 = -7.5. The rows -500 and 900 lie beyond the ends and get the limits.
    struct Row {
        double y, want;
    } rows[] = {{20, 6}, {120, -48}, {70, -21}, {-500, 6}, {900, -48}, {45, -7.5}};
    for (const Row& r : rows) {
        const double v = slider::valueForPoint(track, 20, -48, 6, {10, r.y});
        EXPECT_NEAR(v, r.want, 1e-9) << "y " << r.y;
        // The knob for that value is centred on the pointer (within the track).
        const double t = slider::fraction(v, -48, 6);
        // This checks the inverse: the value goes back to a fraction and then to a knob. For y =
        // 45 the knob's top is 10 + 0.25 * 100 = 35 and its middle 45 again.
        const Rect k = slider::knobRect(track, 20, t);
        EXPECT_NEAR(k.midY(), std::clamp(r.y, 20.0, 120.0), 1e-9) << "y " << r.y;
    }
    EXPECT_EQ(slider::valueForPoint(track, 20, 5, 5, {0, 50}), 5);       // empty range
    // The track is as high as the knob, so there is no travel to divide by, and the minimum is the
    // expected answer.
    EXPECT_EQ(slider::valueForPoint({0, 0, 24, 20}, 20, 0, 1, {0, 5}), 0);  // no travel
    EXPECT_EQ(slider::fraction(99, 0, 10), 1);
    EXPECT_EQ(slider::fraction(-1, 0, 10), 0);
}

// ---- menus ----------------------------------------------------------------------------------

std::shared_ptr<Menu> insertMenu() {
    auto menu = std::make_shared<Menu>("Insert");
    // The tag is set to 0 on purpose: a separator has tag 0 too, and a lookup by tag has to tell
    // them apart.
    menu->addItem("None")->setTag(0);
    menu->addItem(MenuItem::separatorItem());
    auto effects = menu->addItem("Effects");
    auto sub = std::make_shared<Menu>("Effects");
    sub->addItem("Reverb")->setTag(11);
    sub->addItem("Delay")->setTag(12);
    effects->setSubmenu(sub);
    // Compressor stands at index 3 and also has tag 3. The separator and the Effects item take up
    // places, while the two submenu items do not.
    menu->addItem("Compressor")->setTag(3);
    return menu;
}

TEST(MenuModel, FindsItemsByTitleTagAndPath) {
    auto menu = insertMenu();
    EXPECT_EQ(menu->numberOfItems(), 4u);
    EXPECT_EQ(menu->indexOfItemWithTag(3), 3);
    EXPECT_EQ(menu->indexOfItemWithTag(11), -1);  // only this level
    // This lookup goes down into submenus, unlike indexOfItemWithTag, which answers -1 for a tag
    // found one level below.
    EXPECT_EQ(menu->findItemWithTag(12)->title(), "Delay");
    EXPECT_EQ(menu->itemAtTitlePath({"Effects", "Reverb"})->tag(), 11);
    EXPECT_EQ(menu->itemAtTitlePath({"Effects", "Chorus"}), nullptr);
    // The path cannot go on past "None", which has no submenu, so the answer is null even though
    // an item called "Reverb" exists elsewhere.
    EXPECT_EQ(menu->itemAtTitlePath({"None", "Reverb"}), nullptr);
    // A separator's tag 0 is not the "None" item's.
    EXPECT_EQ(menu->itemWithTag(0)->title(), "None");
    EXPECT_EQ(menu->itemAtIndex(9), nullptr);
    EXPECT_TRUE(menu->itemAtIndex(1)->isSeparatorItem());
}

TEST(MenuModel, AnItemBelongsToOneMenu) {
    auto a = std::make_shared<Menu>("A");
    auto b = std::make_shared<Menu>("B");
    auto item = a->addItem("X");
    // An index far past the end is accepted, and inserting takes the item out of its former menu,
    // so it is not listed in both.
    b->insertItem(item, 99);
    EXPECT_EQ(a->numberOfItems(), 0u);
    EXPECT_EQ(item->menu(), b.get());
    // The local shared pointer keeps the item alive after its removal, which makes it valid to ask
    // for its menu on the next line.
    b->removeItem(item.get());
    EXPECT_EQ(item->menu(), nullptr);
    b->removeItemAtIndex(5);  // past the end: nothing
    a->addItem("Y");
    a->insertItem(std::make_shared<MenuItem>("first"), 0);
    EXPECT_EQ(a->itemAtIndex(0)->title(), "first");
}

TEST(MenuModel, ValidationEnablesUnlessAutoenablingIsOff) {
    auto menu = insertMenu();
    std::vector<std::string> asked;
    // The answer becomes the item's enabled state, and the recorded titles show who was asked and
    // in which order.
    auto validator = [&](MenuItem& item) {
        asked.push_back(item.title());
        return item.tag() != 3;
    };
    menu->setValidator(validator);
    // The submenu gets its own validator, reached through one of its items. It is the one asked
    // about Reverb and Delay, so Delay ends up disabled while the outer validator would have
    // allowed it.
    menu->findItemWithTag(12)->menu()->setValidator([&](MenuItem& item) {
        asked.push_back(item.title());
        return item.tag() == 11;
    });
    menu->update();
    // A submenu's items come right after the item that opens it, and the separator is not asked
    // about.
    EXPECT_EQ(asked, (std::vector<std::string>{"None", "Effects", "Reverb", "Delay", "Compressor"}));
    EXPECT_FALSE(menu->itemWithTag(3)->isEnabled());
    EXPECT_FALSE(menu->findItemWithTag(12)->isEnabled());
    EXPECT_TRUE(menu->findItemWithTag(11)->isEnabled());

    // Without autoenabling, per-item enabling sticks and nobody is asked.
    asked.clear();
    menu->setAutoenablesItems(false);
    // The first update left this item disabled, so enabling it by hand shows that the second
    // update does not bring back the old answer.
    menu->itemWithTag(3)->setEnabled(true);
    menu->itemWithTag(0)->setEnabled(false);
    // The setting belongs to a single menu. Turning it off on the outer one would leave the
    // submenu's validator in use.
    menu->findItemWithTag(12)->menu()->setAutoenablesItems(false);
    menu->update();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(menu->itemWithTag(3)->isEnabled());
    EXPECT_FALSE(menu->itemWithTag(0)->isEnabled());
}

TEST(MenuModel, AValidatorMayEmptyTheMenu) {
    auto menu = insertMenu();
    menu->setValidator([&](MenuItem&) {
        // The very first question empties the list that update is walking. The walk must therefore
        // survive the list shrinking during a callback, and the answer returned afterwards
        // concerns an item that has left the menu. The lambda captures the pointer by reference,
        // so the menu does not own itself through its validator.
        menu->removeAllItems();
        return true;
    });
    menu->update();
    EXPECT_EQ(menu->numberOfItems(), 0u);
}

// ---- number formatter ------------------------------------------------------------------------

// The mixer level field: "##.#", fraction digits 0..1, minimum -48, maximum 6, zero symbol "0".
std::shared_ptr<NumberFormatter> levelFormatter() {
    auto f = std::make_shared<NumberFormatter>();
    f->setPositiveFormat("##.#");
    f->setZeroSymbol("0");
    f->setMinimum(-48);
    f->setMaximum(6);
    f->setMaximumIntegerDigits(2);
    f->setMaximumFractionDigits(1);
    f->setAllowsFloats(true);
    return f;
}

TEST(NumberFormatter, FormatsValues) {
    auto f = levelFormatter();
    // The limits are not applied when formatting: both infinities are shown although the range is
    // -48 to 6. 5.96 rounds to 6.0 and loses its zero, the tie 1.25 goes to 1.2, and -0.04 rounds
    // to zero and shows the zero symbol without a minus.
    struct Row {
        Value v;
        const char* want;
    } rows[] = {
        {Value(-INFINITY), "-∞"}, {Value(INFINITY), "+∞"}, {Value(0.0), "0"},   {Value(-3), "-3"},
        {Value(-2.5), "-2.5"},    {Value(5.96), "6"},      {Value(0.04), "0"},  {Value(-0.04), "0"},
        {Value(1.25), "1.2"},     {Value(), ""},           {Value("4.5"), "4.5"}, {Value(NAN), "NaN"},
    };
    for (const Row& r : rows) EXPECT_EQ(f->stringForObjectValue(r.v), r.want) << r.v.describe();

    // A negative format's affixes, a padded integer part, a kept minimum of fraction digits.
    auto g = std::make_shared<NumberFormatter>();
    // The brackets of the negative format replace the minus sign. With the digit limits below,
    // -1.5 becomes "(01.5)", 7 becomes "07.0", and 0.125 is cut to two decimals as "00.12".
    g->setNegativeFormat("(#.#)");
    g->setMinimumIntegerDigits(2);
    g->setMinimumFractionDigits(1);
    g->setMaximumFractionDigits(2);
    EXPECT_EQ(g->stringForObjectValue(-1.5), "(01.5)");
    EXPECT_EQ(g->stringForObjectValue(7), "07.0");
    EXPECT_EQ(g->stringForObjectValue(0.125), "00.12");
    // Without floats the value is rounded to a whole number, 7.6 to 8, and the minimum of fraction
    // digits no longer adds ".0". The integer padding stays.
    g->setAllowsFloats(false);
    EXPECT_EQ(g->stringForObjectValue(7.6), "08");
}

TEST(NumberFormatter, ReadsTextBackWithinItsLimits) {
    auto f = levelFormatter();
    // Both limits are inclusive: 6 and -48 pass, 6.1 and -49 do not. Surrounding spaces are
    // ignored, and empty text succeeds with a null value. "-∞" is refused here because it lies
    // below the minimum, although the same formatter writes it.
    struct Row {
        const char* text;
        bool ok;
        Value want;
    } rows[] = {
        {"-3", true, Value(-3.0)},  {" 4.5 ", true, Value(4.5)}, {"6", true, Value(6.0)},
        {"6.1", false, {}},         {"-48", true, Value(-48.0)}, {"-49", false, {}},
        {"-∞", false, {}},          {"1a", false, {}},           {"-", false, {}},
        {"1.2.3", false, {}},       {"", true, Value()},         {"0", true, Value(0.0)},
    };
    for (const Row& r : rows) {
        // A start value that no row expects, so a call that reports success without storing a
        // result fails the comparison.
        Value out("untouched");
        std::string error;
        EXPECT_EQ(f->getObjectValue(out, r.text, &error), r.ok) << r.text;
        if (r.ok) {
            EXPECT_TRUE(out.isEqual(r.want)) << r.text << " gave " << out.describe();
        } else {
            EXPECT_FALSE(error.empty()) << r.text;
        }
    }
    // With no minimum set, the text for minus infinity can be read back. The null error pointer
    // shows that the message is optional.
    auto open = std::make_shared<NumberFormatter>();
    Value out;
    ASSERT_TRUE(open->getObjectValue(out, "-∞", nullptr));
    EXPECT_TRUE(std::isinf(out.doubleValue()) && out.doubleValue() < 0);
    open->setAllowsFloats(false);
    // Reading is stricter than writing: 12.5 is refused and not rounded, while formatting without
    // floats turned 7.6 into "08".
    EXPECT_FALSE(open->getObjectValue(out, "12.5", nullptr));
    ASSERT_TRUE(open->getObjectValue(out, "-12", nullptr));
    EXPECT_EQ(out.kind(), Value::Kind::Int);
}

TEST(NumberFormatter, PartialStringsOnlyWhenValidationIsOn) {
    auto f = levelFormatter();
    EXPECT_TRUE(f->isPartialStringValid("abc", nullptr, nullptr));  // off: anything
    f->setPartialStringValidationEnabled(true);
    // These are texts a user may pass through while typing. Neither the limits nor the digit
    // counts apply yet: "12." is above the maximum 6, and "007" has more than two integer digits.
    for (const char* ok : {"", "-", "-4", "12.", "1.5", "007"})
        EXPECT_TRUE(f->isPartialStringValid(ok, nullptr, nullptr)) << ok;
    // A leading space is refused here, although reading the finished text ignores it.
    for (const char* bad : {"1a", "1.2.", "--", "4-", " 4"}) EXPECT_FALSE(f->isPartialStringValid(bad, nullptr, nullptr)) << bad;
    // With a minimum of 0 nothing acceptable can begin with a minus, so the sign is refused as
    // soon as it is typed.
    f->setMinimum(0);
    EXPECT_FALSE(f->isPartialStringValid("-", nullptr, nullptr));
    f->setAllowsFloats(false);
    EXPECT_FALSE(f->isPartialStringValid("1.", nullptr, nullptr));
}

// ---- array controller -----------------------------------------------------------------------

class Item : public Object {
public:
    explicit Item(std::string n) : name(std::move(n)) {}
    std::string name;
};

TEST(ArrayController, SelectionFollowsItsObject) {
    auto ctl = std::make_shared<ArrayController>();
    auto a = std::make_shared<Item>("a"), b = std::make_shared<Item>("b"), c = std::make_shared<Item>("c");
    EXPECT_EQ(ctl->selectionIndex(), ArrayController::kNoSelection);
    ctl->addObject(Value(a));  // not empty: index 0
    EXPECT_EQ(ctl->selectionIndex(), 0);
    ASSERT_TRUE(ctl->setSelectionIndex(0));
    ctl->addObject(Value(b));
    // The list is now c, a, b. The selection stays with a, so its index grows from 0 to 1.
    ctl->insertObject(Value(c), 0);  // inserting never moves a valid selection
    EXPECT_EQ(ctl->selection().asObject(), a);
    EXPECT_EQ(ctl->selectionIndex(), 1);
    ASSERT_TRUE(ctl->setSelectionIndex(2));  // b
    // The selected object is looked up in the new list: b was at 2 and is found at 0.
    ctl->setContent(Value(Value::Array{Value(b), Value(a)}));
    EXPECT_EQ(ctl->selectionIndex(), 0);  // b moved to 0
    ctl->removeObject(Value(b));          // the selected object left: index 0
    EXPECT_EQ(ctl->selection().asObject(), a);
    EXPECT_FALSE(ctl->setSelectionIndex(1));  // outside: nothing changes
    EXPECT_FALSE(ctl->setSelectionIndex(-5));
    EXPECT_EQ(ctl->selectionIndex(), 0);
    ctl->removeObjectAtArrangedObjectIndex(0);
    EXPECT_EQ(ctl->selectionIndex(), ArrayController::kNoSelection);
    EXPECT_TRUE(ctl->selectedObjects().asArray().empty());
    // Content that is not an array counts as an empty list and does not keep the former objects.
    ctl->setContent(Value("not an array"));
    EXPECT_TRUE(ctl->objects().empty());
}

TEST(ArrayController, RemovingTheSelectedOfTwoEqualValuesSelectsIndexZero) {
    auto ctl = std::make_shared<ArrayController>();
    ctl->setContent(Value(Value::Array{Value("x"), Value("y"), Value("x")}));
    ASSERT_TRUE(ctl->setSelectionIndex(2));
    ctl->removeObjectAtArrangedObjectIndex(2);
    EXPECT_EQ(ctl->selectionIndex(), 0);
    ASSERT_TRUE(ctl->setSelectionIndex(1));
    // The list becomes y, x, y. Looking the selected value up by equality would stop at index 0,
    // so the controller has to follow the position when equal values are present.
    ctl->insertObject(Value("y"), 0);  // an equal twin before it: the selected one moves to 2
    EXPECT_EQ(ctl->selectionIndex(), 2);
    // Removing the twin in front moves the selection back from 2 to 1. Being equal to the selected
    // value does not make it the selected one.
    ctl->removeObjectAtArrangedObjectIndex(0);
    EXPECT_EQ(ctl->selectionIndex(), 1);
}

TEST(ArrayController, BindingsHearContentAndSelection) {
    auto ctl = std::make_shared<ArrayController>();
    auto a = std::make_shared<Item>("a"), b = std::make_shared<Item>("b");
    std::vector<std::string> heard;
    // The three observers write to one list, so the test can check the order across keys as well
    // as the number of calls.
    auto t1 = ctl->observe("arrangedObjects", {}, [&](const Change& ch) {
        heard.push_back("arranged " + std::to_string(ch.newValue.asArray().size()));
    });
    auto t2 = ctl->observe("selectedObjects", {}, [&](const Change& ch) {
        heard.push_back("selected " + std::to_string(ch.newValue.asArray().size()));
    });
    auto t3 = ctl->observe("selectionIndex", {}, [&](const Change& ch) {
        heard.push_back("index " + ch.newValue.stringValue());
    });
    ctl->setContent(Value(Value::Array{Value(a), Value(b)}));
    // One setContent is heard once per key, the new list before the selection made from it. An
    // observer of selectionIndex can thus rely on the objects having been announced.
    EXPECT_EQ(heard, (std::vector<std::string>{"arranged 2", "index 0", "selected 1"}));
    heard.clear();
    // Setting by key takes the same path as a selection made in code. The content did not change,
    // so arrangedObjects stays silent.
    ctl->setValue("selectionIndex", Value(1));
    EXPECT_EQ(heard, (std::vector<std::string>{"index 1", "selected 1"}));
    EXPECT_EQ(ctl->valueForKeyPath("selection").asObject(), b);
}

// ---- tree controller ------------------------------------------------------------------------

class Node : public Object {
    KV_CLASS(Node, Object)
    explicit Node(std::string n) : m_name(std::move(n)) {}
    std::string name() const { return m_name; }
    Value children() const { return m_children; }
    void setChildren(Value v) {
        KV_SETTER("children");
        m_children = std::move(v);
    }
    // Appends to a copy of the array and stores it back, without the KV_SETTER step that
    // setChildren has. The tests therefore build their trees with it before handing them to a
    // controller. The new child is returned so that a deeper level can be added to it.
    std::shared_ptr<Node> add(std::string n) {
        auto c = std::make_shared<Node>(std::move(n));
        Value::Array a = m_children.asArray();
        a.push_back(Value(c));
        m_children = Value(std::move(a));
        return c;
    }

private:
    std::string m_name;
    Value m_children;
};

KV_TABLE(Node) {
    // rowsOf reads the name through this key, so renaming the key breaks it at run time and not
    // when compiling.
    KV_GETTER(name, name);
    KV_KEY(children, children, setChildren);
}

// Writes the rows as one line: a dot per level, the name, then "^" and the parent's row.
// ".other^0" is a node at level 1 whose parent is row 0. Roots have a negative parent and get no
// "^".
std::string rowsOf(const TreeController& t) {
    std::string s;
    for (const auto& r : t.rows()) {
        s += (s.empty() ? "" : " ") + std::string(r.level, '.') + r.object.asObject()->valueForKey("name").stringValue();
        if (r.parent >= 0) s += "^" + std::to_string(r.parent);
    }
    return s;
}

TEST(TreeController, FlattensTheWholeTreeAndSelectsByPath) {
    auto sys = std::make_shared<Node>("system");
    auto dev = sys->add("device");
    dev->add("converter");
    sys->add("other");
    auto second = std::make_shared<Node>("second");
    auto tree = std::make_shared<TreeController>();
    tree->setContent(Value(Value::Array{Value(sys), Value(second)}));
    // Parents come before their children and a branch is finished before its next sibling, so
    // "other" is row 3, after "converter" at row 2.
    EXPECT_EQ(rowsOf(*tree), "system .device^0 ..converter^1 .other^0 second");
    EXPECT_EQ(tree->rows()[2].path, (IndexPath{0, 0, 0}));
    EXPECT_FALSE(tree->rows()[0].isLeaf);
    EXPECT_TRUE(tree->rows()[2].isLeaf);

    EXPECT_TRUE(tree->selectedRows().empty());
    // The path means first root, second child, which is "other" at row 3.
    ASSERT_TRUE(tree->setSelectionIndexPath({0, 1}));
    EXPECT_EQ(tree->selectedRows(), (std::vector<size_t>{3}));
    EXPECT_FALSE(tree->setSelectionIndexPath({0, 5}));  // no such node: unchanged
    EXPECT_FALSE(tree->setSelectedRows({99}));
    EXPECT_EQ(tree->selectedRows(), (std::vector<size_t>{3}));
    // The rows are sorted and the repeated 4 counts once, so the selected objects come in row
    // order, whatever order the caller used.
    ASSERT_TRUE(tree->setSelectedRows({4, 1, 4}));
    EXPECT_EQ(tree->selectedRows(), (std::vector<size_t>{1, 4}));
    EXPECT_EQ(tree->selectedObjects().asArray().size(), 2u);
    EXPECT_EQ(tree->selectedObjects().asArray()[0].asObject(), dev);

    // New content: nodes still present stay selected at their new rows; the others drop out.
    tree->setContent(Value(Value::Array{Value(second), Value(sys)}));
    // The rows are now second, system, device, converter, other, so device moves from 1 to 2 and
    // second from 4 to 0.
    EXPECT_EQ(tree->selectedRows(), (std::vector<size_t>{0, 2}));
    tree->setContent(Value(Value::Array{Value(sys)}));
    // "second" is gone and leaves the selection. Device is back at row 1, below system.
    EXPECT_EQ(tree->selectedRows(), (std::vector<size_t>{1}));
    tree->setContent(Value());
    EXPECT_TRUE(tree->rows().empty());
    EXPECT_TRUE(tree->selectedRows().empty());
}

TEST(TreeController, SelectionPathsAreObservableAndSettableByKey) {
    auto sys = std::make_shared<Node>("system");
    sys->add("a");
    sys->add("b");
    auto tree = std::make_shared<TreeController>();
    tree->setContent(Value(Value::Array{Value(sys)}));
    std::vector<size_t> heard;
    auto token = tree->observe("selectedObjects", {}, [&](const Change& ch) { heard.push_back(ch.newValue.asArray().size()); });
    // The outer array lists the paths and the inner one holds the indexes of a single path: 0,
    // then 1, which is "b" at row 2.
    tree->setValue("selectionIndexPaths", Value(Value::Array{Value(Value::Array{Value(0), Value(1)})}));
    EXPECT_EQ(tree->selectedRows(), (std::vector<size_t>{2}));
    EXPECT_EQ(heard, (std::vector<size_t>{1}));
    EXPECT_TRUE(tree->valueForKey("selectionIndexPaths").isEqual(Value(Value::Array{Value(Value::Array{Value(0), Value(1)})})));
}

TEST(TreeController, AChildCycleStopsAtTheDepthBound) {
    auto loop = std::make_shared<Node>("loop");
    // The node is its own child and so holds a shared pointer to itself. Walking the children has
    // no natural end.
    loop->setChildren(Value(Value::Array{Value(loop)}));
    auto tree = std::make_shared<TreeController>();
    tree->setContent(Value(Value::Array{Value(loop)}));
    // With one child per level, the number of rows equals the number of levels visited, so 64 is
    // the depth at which flattening stops.
    EXPECT_EQ(tree->rows().size(), 64u);
    loop->setChildren(Value());  // break the cycle so the objects can go
}

}  // namespace
}  // namespace zarn::kit
