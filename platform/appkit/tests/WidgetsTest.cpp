// Widgets: the outline view over a tree controller, the split view, boxes, image views, and view
// controllers built in code with a control whose standard cell is replaced by a custom one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/controls/Box.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/OutlineView.h"
#include "platform/appkit/controls/Slider.h"
#include "platform/appkit/controls/SplitView.h"
#include "platform/appkit/controls/TreeController.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/ImageCanvas.h"
#include "platform/appkit/views/NibRegistry.h"
#include "platform/appkit/views/ViewController.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace zarn::kit {
namespace {

using test::gray;
using test::rgb;

// The tree item shown in the outlines, and also the model that the box test binds to. Tests reach
// its properties by string key as well as by method, so the keys in the table below have to stay
// in step with the accessors.
class Node : public Object {
    KV_CLASS(Node, Object)
    explicit Node(std::string n, bool selectable = true) : m_name(std::move(n)), m_selectable(selectable) {}
    std::string name() const { return m_name; }
    Value children() const { return m_children; }
    void setChildren(Value v) {
        KV_SETTER("children");
        m_children = std::move(v);
    }
    // Returns the new child, not this node, so chained calls go deeper:
    // system->add("Tetrel")->add("Converter") puts Converter under Tetrel. It assigns m_children
    // without going through setChildren, so finish a tree before handing it to a controller, as
    // the tests here do.
    std::shared_ptr<Node> add(std::string n, bool selectable = true) {
        auto c = std::make_shared<Node>(std::move(n), selectable);
        // A copy is extended and stored back whole. The first add on a node reads a default Value,
        // which has to come out as an empty array.
        Value::Array a = m_children.asArray();
        a.push_back(Value(c));
        m_children = Value(std::move(a));
        return c;
    }
    bool selectable() const { return m_selectable; }

private:
    std::string m_name;
    Value m_children;
    bool m_selectable;
};

KV_TABLE(Node) {
    KV_GETTER(name, name);
    KV_GETTER(selectable, selectable);
    KV_KEY(children, children, setChildren);
}

class Widgets : public testing::Test {
protected:
    void SetUp() override {
        // Borderless, so the tests can lay views out over the full 400 by 300.
        window = std::make_shared<Window>(Rect{100, 100, 400, 300}, BorderlessWindowMask);
        window->setBackgroundColor(Color::white(1));
    }
    void TearDown() override { window->orderOut(); }
    // Turns a point in a view's own coordinates into the window coordinates that the event script
    // works in; the null view stands for the window.
    static Point at(const View& v, Point p) { return v.convertPointToView(p, nullptr); }
    // An outline in the window showing `tree`, asking `delegate` which rows may be selected.
    std::shared_ptr<OutlineView> addOutline(OutlineViewDelegate& delegate, std::shared_ptr<TreeController> tree) {
        auto outline = std::make_shared<OutlineView>(Rect{0, 0, 200, 300});
        window->contentView()->addSubview(outline);
        outline->setDelegate(&delegate);
        outline->setTreeController(std::move(tree));
        return outline;
    }
    std::shared_ptr<Window> window;
};

// Refuses rows whose node is not selectable, and counts selection changes so that a test can tell
// a refused click from an accepted one.
class SelectableOnly : public OutlineViewDelegate {
public:
    bool shouldSelectItem(OutlineView&, const Value& item) override {
        // An item that is not a Node casts to null and is refused too.
        auto node = std::dynamic_pointer_cast<Node>(item.asObject());
        return node && node->selectable();
    }
    void selectionDidChange(OutlineView&) override { ++changes; }
    int changes = 0;
};

TEST_F(Widgets, OutlineViewShowsTheExpandedTreeAndSelectsRows) {
    auto system = std::make_shared<Node>("System", false);
    system->add("Tetrel")->add("Converter");
    system->add("Unaro");
    auto tree = std::make_shared<TreeController>();
    tree->setContent(Value(Value::Array{Value(system)}));
    SelectableOnly delegate;
    auto outline = addOutline(delegate, tree);

    // Nothing is expanded by hand, yet all four nodes have rows: System 0, Tetrel 1, Converter 2,
    // Unaro 3.
    EXPECT_EQ(outline->numberOfRows(), 4u);
    EXPECT_EQ(outline->rectOfRow(2), (Rect{0, 40, 200, 20}));  // flipped, 20 high
    EXPECT_EQ(outline->levelForRow(2), 2);
    EXPECT_EQ(outline->frameOfCellAtRow(2).minX(), 32);
    // Row 2 covers y 40 to 60, so 59.5 still hits it. Four rows end at 80, and that edge already
    // counts as outside.
    EXPECT_EQ(outline->rowAtPoint({5, 59.5}), 2);
    EXPECT_EQ(outline->rowAtPoint({5, 80}), -1);

    test::EventScript ev(*window);
    ev.click(at(*outline, {50, 30}));  // "Tetrel"
    EXPECT_EQ(outline->selectedRow(), 1);
    EXPECT_EQ(tree->selectedObjects().asArray().at(0).asObject()->valueForKey("name").stringValue(), "Tetrel");
    ev.click(at(*outline, {50, 10}));  // "System" refuses
    EXPECT_EQ(outline->selectedRow(), 1);
    // The refused click kept the old selection and sent no notification, so the count stays at the
    // one from the Tetrel click.
    EXPECT_EQ(delegate.changes, 1);

    // The selected row is drawn highlighted, the others not.
    test::PixelProbe probe = test::probeView(*outline);
    // x 190 is close to the right edge of the 200 wide outline, away from the indented cell, so
    // this checks the row's background. y 30 lies in selected row 1 and y 70 in row 3.
    EXPECT_TRUE(probe.near(190, 30, rgb(181, 213, 255)));
    EXPECT_FALSE(probe.near(190, 70, rgb(181, 213, 255)));

    // The controller's own selection shows too; new content keeps what is still there.
    ASSERT_TRUE(tree->setSelectionIndexPath({0, 1}));
    EXPECT_EQ(outline->selectedRowIndexes(), IndexSet({3}));
    // "Other" takes row 0 and pushes System's rows down by one. Unaro moves from row 3 to row 4
    // and its path changes, but it stays selected, so the selection follows the object and not its
    // position.
    tree->setContent(Value(Value::Array{Value(std::make_shared<Node>("Other")), Value(system)}));
    EXPECT_EQ(outline->numberOfRows(), 5u);
    EXPECT_EQ(outline->selectedRow(), 4);
}

// Rows 0 "System" (refused), 1 "A", 2 "A1", 3 "Hub" (refused), 4 "B", 5 "C".
std::shared_ptr<TreeController> sixRows() {
    auto system = std::make_shared<Node>("System", false);
    system->add("A")->add("A1");
    system->add("Hub", false);
    system->add("B");
    system->add("C");
    auto tree = std::make_shared<TreeController>();
    tree->setContent(Value(Value::Array{Value(system)}));
    return tree;
}

TEST_F(Widgets, OutlineViewShiftAndCommandClicksExtendAndToggle) {
    SelectableOnly delegate;
    auto outline = addOutline(delegate, sixRows());
    test::EventScript ev(*window);
    // Aims at the middle of a 20 high row: row 4 gives y 90.
    auto rowPoint = [&](long row) { return at(*outline, {50, 20.0 * double(row) + 10}); };

    struct Step {
        long row;
        uint64_t mods;
        IndexSet want;
    };
    // The steps build on one another, since each click starts from the selection and anchor left
    // by the one before; reordering them changes the expected sets. In the second Shift-click on
    // row 4, the range from row 1 replaces {2, 5}, so row 5 drops out although it lies outside the
    // range.
    for (const Step& s : {Step{1, 0, {1}},
                          Step{4, ShiftKeyMask, {1, 2, 4}},  // from the anchor, less the refused row
                          Step{2, ShiftKeyMask, {1, 2}},     // a new range replaces the last one
                          Step{5, CommandKeyMask, {1, 2, 5}},
                          Step{1, CommandKeyMask, {2, 5}},  // a selected row leaves
                          Step{4, ShiftKeyMask, {1, 2, 4}},  // the Command-click moved the anchor to row 1
                          Step{3, CommandKeyMask, {1, 2, 4}},  // refused: nothing changes
                          Step{0, ShiftKeyMask, {1, 2, 4}},
                          Step{5, 0, {5}}}) {
        ev.click(rowPoint(s.row), s.mods);
        EXPECT_EQ(outline->selectedRowIndexes(), s.want) << "click on row " << s.row << " mods " << s.mods;
    }
}

TEST_F(Widgets, OutlineViewArrowKeysMoveAndShiftExtendsSkippingRefusedRows) {
    SelectableOnly delegate;
    auto outline = addOutline(delegate, sixRows());
    test::EventScript ev(*window);
    ev.click(at(*outline, {50, 30}));  // row 1, and the outline takes the keys
    ASSERT_EQ(window->firstResponder(), outline.get());

    using Key = test::EventScript::Key;
    struct Step {
        Key key;
        uint64_t mods;
        IndexSet want;
    };
    // These steps are cumulative too. Shift with Up keeps row 4 as the anchor and moves the other
    // end to 2, then 1; Shift with Down brings that end back to 2. The last plain Down starts from
    // that moving end: from 2 it skips refused row 3 and lands on 4, where a start from 4 would
    // have given 5.
    for (const Step& s : {Step{Key::Down, 0, {2}},
                          Step{Key::Down, 0, {4}},  // over the refused row
                          Step{Key::Down, 0, {5}},
                          Step{Key::Down, 0, {5}},  // the last row stays
                          Step{Key::Up, 0, {4}},
                          Step{Key::Up, ShiftKeyMask, {2, 4}},
                          Step{Key::Up, ShiftKeyMask, {1, 2, 4}},
                          Step{Key::Up, ShiftKeyMask, {1, 2, 4}},  // row 0 is refused: nowhere to go
                          Step{Key::Down, ShiftKeyMask, {2, 4}},    // back towards the anchor
                          Step{Key::Down, 0, {4}}}) {
        ev.typeKey(s.key, s.mods);
        EXPECT_EQ(outline->selectedRowIndexes(), s.want) << (s.key == Key::Up ? "up" : "down") << " mods " << s.mods;
    }
}

// Narrows the range the split view proposes for its divider. For a 400 wide view with a 1 wide
// divider, the proposed 0 to 399 becomes 56 to 99, which leaves the right pane at least 300.
class Sidebar : public SplitViewDelegate {
public:
    double constrainMinCoordinate(SplitView&, double p, size_t) override { return p + 56; }
    double constrainMaxCoordinate(SplitView&, double p, size_t) override { return p - 300; }
};

TEST_F(Widgets, SplitViewDividerDragsWithinTheDelegatesRange) {
    auto split = std::make_shared<SplitView>(Rect{0, 0, 400, 300});
    split->setDividerThickness(1);
    window->contentView()->addSubview(split);
    auto left = std::make_shared<View>(Rect{0, 0, 100, 300});
    auto right = std::make_shared<View>(Rect{0, 0, 299, 300});
    split->addSubview(left);
    split->addSubview(right);
    // The widths already add up, 100 + 1 + 299 = 400, so the layout keeps them and just moves the
    // right pane from 0 to 101.
    split->adjustSubviews();
    EXPECT_EQ(left->frame(), (Rect{0, 0, 100, 300}));
    EXPECT_EQ(right->frame(), (Rect{101, 0, 299, 300}));

    Sidebar delegate;
    split->setDelegate(&delegate);
    test::EventScript ev(*window);
    // The divider covers x 100 to 101 and is grabbed at its middle. That offset of 0.5 is kept
    // during the drag, so a pointer at 80.5 puts the divider at 80.
    ev.mouseDown(at(*split, {100.5, 150}));
    ev.mouseDrag(at(*split, {80.5, 150}));
    EXPECT_EQ(left->frame().width(), 80);
    EXPECT_EQ(right->frame(), (Rect{81, 0, 319, 300}));
    ev.mouseDrag(at(*split, {10.5, 150}));  // below 0 + 56
    EXPECT_EQ(left->frame().width(), 56);
    // No drag event comes before this release, so the release itself has to move the divider. The
    // limit of 99 leaves the right pane exactly 300.
    ev.mouseUp(at(*split, {390.5, 150}));  // above 399 - 300
    EXPECT_EQ(left->frame().width(), 99);
    EXPECT_EQ(left->frame().width() + 1 + right->frame().width(), 400);
}

TEST_F(Widgets, BoxesDrawTheirBorderAndFill) {
    auto halo = std::make_shared<Box>(Rect{20, 20, 100, 60});
    halo->setBoxType(BoxType::Custom);
    halo->setBorderType(BorderType::Line);
    halo->setBorderColor(Color::rgb8(255, 255, 0));
    halo->setBorderWidth(3);
    halo->setCornerRadius(0);
    window->contentView()->addSubview(halo);
    test::PixelProbe probe = test::probeView(*halo);
    // With a border 3 wide, 1.5 and 98.5 are the middles of the left and right edges, while 4.5 is
    // just inside, where no fill has been set yet.
    EXPECT_TRUE(probe.near(1.5, 30, rgb(255, 255, 0)));
    EXPECT_TRUE(probe.near(98.5, 30, rgb(255, 255, 0)));
    EXPECT_FALSE(probe.near(4.5, 30, rgb(255, 255, 0)));
    halo->setFillColor(Color::gray8(200));
    // A new probe is taken because the first one shows the box as it was before the fill.
    test::PixelProbe filled = test::probeView(*halo);
    EXPECT_TRUE(filled.near(50, 30, gray(200)));

    auto model = std::make_shared<Node>("m", true);
    // The model's value is already true, so the box must hide as soon as it is bound, without any
    // later change. This comes last because the probes above need the box visible.
    halo->bind("hidden", model, "selectable");
    EXPECT_TRUE(halo->isHidden());
}

TEST_F(Widgets, ImageViewCentresItsImageScaledDown) {
    ImageCanvas canvas(40, 20);
    canvas.draw([](GraphicsContext& gc) {
        gc.setFillColor(Color::rgb8(200, 0, 0));
        gc.fillRect(Rect{0, 0, 40, 20});
    });
    auto view = std::make_shared<ImageView>(Rect{10, 10, 20, 20});
    view->setImage(canvas.image());
    window->contentView()->addSubview(view);
    auto* cell = dynamic_cast<ImageCell*>(view->cell());
    ASSERT_NE(cell, nullptr);
    // Fitting 40 by 20 into 20 by 20 halves the image to 20 by 10, and centring leaves (20 - 10) /
    // 2 = 5 above and below. The probes take one point inside that band and one outside.
    EXPECT_EQ(cell->imageRectForBounds(view->bounds()), (Rect{0, 5, 20, 10}));
    test::PixelProbe probe = test::probeView(*view);
    EXPECT_TRUE(probe.near(10, 10, rgb(200, 0, 0)));
    EXPECT_FALSE(probe.near(10, 2, rgb(200, 0, 0)));
}

// ---- view controllers built in code ------------------------------------------------------

std::vector<std::string> g_awoken;

// Counts knob draws and then draws as usual, which shows whether the slider really draws through
// the replacement cell.
class FaderLikeCell : public SliderCell {
public:
    void drawKnob(const Rect& r) override {
        ++knobDraws;
        SliderCell::drawKnob(r);
    }
    int knobDraws = 0;
};

class AwakeSlider : public Slider {
public:
    using Slider::Slider;
    // Replaces the standard cell the builder made by a custom one, carrying its settings over.
    void awakeFromNib() override {
        g_awoken.push_back("slider");
        // Holds a reference, so the old cell outlives the calls below that read from it.
        auto old = cellPtr();
        auto cell = std::make_shared<FaderLikeCell>();
        // Without the action and target, clicks on the new cell would no longer reach the owner.
        cell->setAction(old->action());
        cell->setTarget(old->target());
        auto* oldSlider = dynamic_cast<SliderCell*>(old.get());
        // The range goes in before the value, so that a level such as -12 meets the range it
        // belongs to.
        cell->setMinValue(oldSlider->minValue());
        cell->setMaxValue(oldSlider->maxValue());
        cell->setFloatValue(old->floatValue());
        setCell(cell);
    }
};

// The nib owner and the slider's target. The builder reads level and fills in fader and box, so
// level has to be set by the constructor, before the builder runs.
class Strip : public ViewController {
public:
    explicit Strip(double level) : level(level) {}
    void awakeFromNib() override { g_awoken.push_back("owner"); }
    bool performAction(std::string_view action, Object*) override {
        // False tells the caller that this object does not handle the action, so other names leave
        // the count alone.
        if (action != "selectFader:") return false;
        ++faderActions;
        return true;
    }
    double level;
    std::shared_ptr<AwakeSlider> fader;
    std::shared_ptr<Box> box;
    int faderActions = 0;
};

class BoxRecorder : public Box {
public:
    using Box::Box;
    void awakeFromNib() override { g_awoken.push_back("box"); }
};

TEST_F(Widgets, BuilderWiresOutletsWakesInOrderAndACustomCellTakesOver) {
    g_awoken.clear();
    // Registering hands back the builder previously held under this name, which is kept so that it
    // can be put back.
    NibBuilder old = NibRegistry::add("TestStripView", [](Object& owner, NibContext& ctx) {
        auto& strip = ctx.ownerAs<Strip>();
        auto root = ctx.make<View>(Rect{0, 0, 100, 200});
        strip.box = ctx.make<BoxRecorder>(Rect{0, 0, 100, 200});
        strip.fader = ctx.make<AwakeSlider>(Rect{38, 20, 24, 160});
        strip.fader->setMinValue(-48);
        strip.fader->setMaxValue(6);
        strip.fader->setDoubleValue(strip.level);
        // shared_from_this needs an owner already held by a shared_ptr, so this builder cannot run
        // from inside the owner's constructor.
        strip.fader->setTarget(owner.shared_from_this());
        strip.fader->setAction("selectFader:");
        root->addSubview(strip.box);
        root->addSubview(strip.fader);
        strip.setView(root);
    });
    auto strip = ViewController::create<Strip>("TestStripView", -12.0);
    // Restoring here is early enough, because create has already run the builder: the wake log is
    // checked before view() is first called.
    NibRegistry::add("TestStripView", old);

    // The views wake in the order the builder makes them and the owner comes last, so the outlets
    // are set and the cell is replaced by then.
    EXPECT_EQ(g_awoken, (std::vector<std::string>{"box", "slider", "owner"}));
    ASSERT_TRUE(strip->view());
    auto* cell = dynamic_cast<FaderLikeCell*>(strip->fader->cell());
    ASSERT_NE(cell, nullptr);
    // The value and range were set on the standard cell, so reading them now shows that they
    // survived the swap.
    EXPECT_EQ(strip->fader->doubleValue(), -12);
    EXPECT_EQ(strip->fader->minValue(), -48);

    window->contentView()->addSubview(strip->view());
    (void)test::renderToImage(*window);
    // drawKnob runs during drawing, so the window has to be rendered before this count means
    // anything.
    EXPECT_GT(cell->knobDraws, 0);
    test::EventScript ev(*window);
    // A press 10 from this end of the 160 high fader already gives the full maximum of 6. The
    // action count then shows that target and action moved to the new cell.
    ev.click(at(*strip->fader, {12, 10}));
    EXPECT_EQ(strip->fader->doubleValue(), 6);
    EXPECT_EQ(strip->faderActions, 2);  // the down and the up
}

}  // namespace
}  // namespace zarn::kit
