// The frame every tab shares: the controller base's life cycle, tab context and rows, the row
// view's layout, the etched tab background, the autoresizing switches, the scroll view that
// follows its partner, and the sidebar's selection rules.
#include <gtest/gtest.h>

#include "App/Controllers/shared/OVBlankRowViewController.h"
#include "App/Controllers/shared/OVTabViewController.h"
#include "App/Controllers/shared/OVViewController.h"
#include "App/controls/OVFlippedView.h"
#include "App/controls/OVSegmentView.h"
#include "App/controls/OVSidebarOutlineView.h"
#include "App/controls/OVSynchronizedScrollView.h"
#include "platform/appkit/controls/TreeController.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testkit/ViewTesting.h"

namespace {

using namespace zarn::kit;
using test::gray;

// ---- the controller base ----

class CountingController : public OVViewController {
public:
    static constexpr const char* kNibName = "";
    // Counts the calls that reset() makes, so a test can tell that unbinding is part of a reset.
    void clearBindings() override { ++cleared; }
    int cleared = 0;
};

// Two different notices are observed so that dropping just one of them would be caught. The count
// goes to 1, stays there through both posts after the reset, and reaches 2 only once the
// controller observes again.
TEST(OVViewController, ResetUnbindsAndStopsEveryNotice) {
    auto c = OVViewController::create<CountingController>();
    int heard = 0;
    // The empty Value stands for no particular sender, so a post without an object is heard too.
    c->observe("ovClearMeters", Value(), [&](const Notification&) { ++heard; });
    c->observe("ovOverClicked", Value(), [&](const Notification&) { ++heard; });
    NotificationCenter::defaultCenter().post("ovClearMeters");
    EXPECT_EQ(heard, 1);
    c->reset();
    EXPECT_EQ(c->cleared, 1);
    NotificationCenter::defaultCenter().post("ovClearMeters");
    NotificationCenter::defaultCenter().post("ovOverClicked");
    EXPECT_EQ(heard, 1);
    // A reset controller can observe again.
    c->observe("ovClearMeters", Value(), [&](const Notification&) { ++heard; });
    NotificationCenter::defaultCenter().post("ovClearMeters");
    EXPECT_EQ(heard, 2);
}

TEST(OVViewController, ReleasingANeverBoundControllerEndsItsNotices) {
    // Compared with a count taken beforehand rather than with zero, because the default center is
    // shared by the whole process and may hold observers of other objects.
    const size_t before = NotificationCenter::defaultCenter().observerCount();
    {
        auto c = OVViewController::create<CountingController>();
        // The controller goes out of scope without a reset() call, so its destruction alone has to
        // remove this observer. The post below would run the lambda and fail the test if it did
        // not.
        c->observe("ovClearMeters", Value(), [](const Notification&) { FAIL() << "heard after release"; });
    }
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), before);
    NotificationCenter::defaultCenter().post("ovClearMeters");
}

// ---- tab controllers ----

class RowTab : public OVRowTabViewController {
public:
    static constexpr const char* kNibName = "";
    // Counts, then passes the call on; without the base call the rows and sizes would not be
    // cleared and the selection test could not see a real reset.
    void reset() override {
        ++resets;
        OVRowTabViewController::reset();
    }
    // Notes the address before the base class lets go of the row. The list holds plain pointers
    // for comparing, so it does not keep rows alive.
    void removeRow(const std::shared_ptr<OVViewController>& row) override {
        removed.push_back(row.get());
        OVRowTabViewController::removeRow(row);
    }
    int resets = 0;
    std::vector<OVViewController*> removed;
};

class RowController : public OVViewController {
public:
    // The row view starts with a width but no sections, so a subview found in it later must have
    // been added by the tab.
    explicit RowController(double width = 0, double height = 270) {
        setView(std::make_shared<OVTabRowView>(Rect{0, 0, width, height}));
    }
    void clearBindings() override { ++cleared; }
    int cleared = 0;
};

// The tab compares the selection by array object, not by content. The first array resets it once,
// passing that same array again leaves the rows alone, and a new array holding the very same
// device resets it a second time.
TEST(OVTabViewController, OnlyANewSelectionArrayResetsTheTab) {
    auto tab = OVViewController::create<RowTab>();
    auto device = std::make_shared<Object>();
    auto first = std::make_shared<const std::vector<std::shared_ptr<Object>>>(std::vector{device});
    tab->setTabContext(first);
    EXPECT_EQ(tab->resets, 1);
    auto row = std::make_shared<RowController>(600);
    tab->rows().push_back(row);
    // Set by hand to values other than zero, so the zeros checked at the end prove that the reset
    // cleared them.
    tab->setMaxRowWidth(600);
    tab->setTotalHeight(270);
    tab->setTabContext(first);  // the same array object
    EXPECT_EQ(tab->resets, 1);
    EXPECT_EQ(tab->rows().size(), 1u);
    tab->setTabContext(std::make_shared<const std::vector<std::shared_ptr<Object>>>(std::vector{device}));
    EXPECT_EQ(tab->resets, 2);
    EXPECT_TRUE(tab->rows().empty());
    // Rows leave through the virtual removeRow, so a subclass that overrides it hears of each row
    // a reset drops.
    EXPECT_EQ(tab->removed, std::vector<OVViewController*>{row.get()});
    EXPECT_EQ(row->cleared, 1);  // the row was reset
    EXPECT_EQ(tab->maxRowWidth(), 0);
    EXPECT_EQ(tab->totalHeight(), 0);
}

// Each section starts where the widths before it end: 0, then 300, then 300 + 200 = 500. The
// heights differ on purpose, since the row takes the height of the section added last and not the
// greatest one, 270.
TEST(OVTabRowView, PlacesSectionsSideBySideAndGrowsToEncloseThem) {
    auto row = std::make_shared<OVTabRowView>(Rect{});
    const double widths[] = {300, 200, 250};
    const double heights[] = {270, 200, 240};
    std::vector<std::shared_ptr<View>> sections;
    for (int i = 0; i < 3; ++i) {
        sections.push_back(std::make_shared<OVSegmentView>(Rect{0, 0, widths[i], heights[i]}));
        row->addRowSubview(sections.back());
    }
    EXPECT_EQ(sections[0]->frame().origin, (Point{0, 0}));
    EXPECT_EQ(sections[1]->frame().origin, (Point{300, 0}));
    EXPECT_EQ(sections[2]->frame().origin, (Point{500, 0}));
    EXPECT_EQ(row->frame().size, (Size{750, 240}));  // as tall as the last section
    EXPECT_EQ(row->horizontalOffset(), 750);
    // The spacer is a section like the others: it lands at the offset of 750, widens the row by
    // 100 to 850, and its own height brings the row back to 270.
    row->addSpacerSubview();
    EXPECT_EQ(row->subviews().back()->frame(), (Rect{750, 0, 100, 270}));
    EXPECT_EQ(row->frame().size, (Size{850, 270}));
}

// Sections are placed in the row's own coordinates. If the row's origin leaked into the layout,
// the second section would sit at y 540 instead of 0, or the row would lose its place in the tab.
TEST(OVTabRowView, ARowPlacedLowerInTheTabStillLaysOutFromItsOwnCorner) {
    auto row = std::make_shared<OVTabRowView>(Rect{0, 540, 0, 0});
    auto a = std::make_shared<OVSegmentView>(Rect{0, 0, 300, 270});
    auto b = std::make_shared<OVSegmentView>(Rect{0, 0, 200, 270});
    row->addRowSubview(a);
    row->addRowSubview(b);
    EXPECT_EQ(b->frame().origin, (Point{300, 0}));
    EXPECT_EQ(row->frame(), (Rect{0, 540, 500, 270}));
}

// Three cases against a maximum of 750: the 600-point row gets a filler of 750 - 600 = 150 at its
// right end, the row already at the maximum gets nothing, and the blank row is widened without
// gaining a subview.
TEST(OVRowTabViewController, EvensOutRowWidthsWithAFiller) {
    auto tab = OVViewController::create<RowTab>();
    auto narrow = std::make_shared<RowController>(600);
    auto wide = std::make_shared<RowController>(750);
    auto blank = OVViewController::create<OVDeviceBlankRowViewController>();
    blank->setDevice(std::make_shared<Object>());
    tab->rows() = {narrow, wide, blank};
    tab->setMaxRowWidth(750);
    tab->checkRowWidths();
    EXPECT_EQ(narrow->view()->frame().width(), 750);
    ASSERT_EQ(narrow->view()->subviews().size(), 1u);
    auto filler = std::dynamic_pointer_cast<OVSegmentView>(narrow->view()->subviews()[0]);
    ASSERT_TRUE(filler);
    EXPECT_EQ(filler->frame(), (Rect{600, 0, 150, 270}));
    EXPECT_TRUE(wide->view()->subviews().empty());
    // A blank row's section and view are stretched instead.
    EXPECT_EQ(blank->segmentView()->frame().width(), 750);
    EXPECT_EQ(blank->view()->frame().width(), 750);
    EXPECT_EQ(blank->view()->subviews().size(), 1u);
}

TEST(OVDynamicTabView, FillsGreyWithAnEtchedLeftColumn) {
    auto v = std::make_shared<OVDynamicTabView>(Rect{0, 0, 300, 200});
    const test::PixelProbe p = test::probeView(*v);  // flipped: y from the top
    struct {
        const char* name;
        double x, y;
        int level;
    } probes[] = {
        {"background", 150.5, 100.5, 224}, {"column dark", 97.5, 100.5, 153},   {"column lightest", 98.5, 100.5, 240},
        {"column light", 99.5, 100.5, 228}, {"top dark", 50.5, 2.5, 153},       {"top lightest", 50.5, 1.5, 240},
        {"top light", 50.5, 0.5, 228},      {"dark stops at 98", 98.5, 2.5, 240}, {"nothing right of 100", 150.5, 1.5, 224},
    };
    // The probes sit at half points, the middle of a pixel, and must match exactly. The etch is
    // three single-pixel lines, at x 97 to 99 and y 0 to 2, so a shift by one point would fail.
    // Where the two cross, at x 98.5 and y 2.5, the column's 240 shows instead of the top line's
    // 153.
    for (const auto& pr : probes) EXPECT_TRUE(p.near(pr.x, pr.y, gray(pr.level), 0)) << pr.name;
}

TEST(NSViewOVCategory, SwitchesTheAutoresizingBits) {
    View v;
    struct {
        void (*fn)(View&, bool);
        unsigned bit;
    } table[] = {{fixLeftEdge, 1}, {fixWidth, 2}, {fixRightEdge, 4}, {fixTopEdge, 8}, {fixHeight, 16}, {fixBottomEdge, 32}};
    // An edge or size that is not fixed has its bit set, so false sets the bit and true clears it.
    // Starting each round from an empty mask shows that a switch touches no bit but its own.
    for (const auto& row : table) {
        v.setAutoresizingMask(0);
        row.fn(v, false);
        EXPECT_EQ(v.autoresizingMask(), row.bit);
        row.fn(v, true);
        EXPECT_EQ(v.autoresizingMask(), 0u);
    }
    // Here true sets, the reverse of the fix switches above. The argument may combine bits: 18 is
    // 2 + 16, the bits of fixWidth and fixHeight.
    setAutoresizingBit(v, 18, true);
    EXPECT_EQ(v.autoresizingMask(), 18u);
    clearAllAutoresizing(v);
    EXPECT_EQ(v.autoresizingMask(), 0u);
}

// ---- synchronized scroll views ----

TEST(OVSynchronizedScrollView, FollowsItsPartnerOnTheChosenAxes) {
    auto window = std::make_shared<Window>(Rect{0, 0, 600, 300}, BorderlessWindowMask);
    auto body = std::make_shared<ScrollView>(Rect{100, 0, 400, 300});
    body->setHasVerticalScroller(true);
    body->setHasHorizontalScroller(true);
    body->setDocumentView(std::make_shared<OVFlippedView>(Rect{0, 0, 1200, 900}));
    auto anchors = std::make_shared<OVSynchronizedScrollView>(Rect{0, 0, 100, 300});
    // As tall as the body's document, 900 points, so the same vertical offset stands for the same
    // place in both views.
    anchors->setDocumentView(std::make_shared<OVFlippedView>(Rect{0, 0, 100, 900}));
    window->contentView()->addSubview(body);
    window->contentView()->addSubview(anchors);
    anchors->setSynchronizedScrollView(body);
    anchors->synchronizeVertically(true);
    anchors->awakeFromNib();

    EXPECT_TRUE(anchors->isFlipped());
    EXPECT_TRUE(anchors->contentView()->isFlipped());  // clips inside synchronized views are flipped
    EXPECT_EQ(anchors->contentView()->bounds().origin, (Point{0, 0}));  // at the top

    // Moves the body on both axes while only the vertical one is followed: the 250 comes across
    // and the 300 must not.
    body->contentView()->scrollToPoint({300, 250});
    EXPECT_EQ(anchors->contentView()->bounds().origin, (Point{0, 250}));
    anchors->synchronizeHorizontally(true);
    // Turning on the second axis must not stop the first, so y still follows, from 250 to 100.
    body->contentView()->scrollToPoint({0, 100});
    EXPECT_EQ(anchors->contentView()->bounds().origin.y, 100);
}

// ---- the sidebar ----

class Node : public Object {
    KV_CLASS(Node, Object)
public:
    explicit Node(bool selectable = true) : m_selectable(selectable) {}
    std::string name() const { return "node"; }
    // No node has children, so the outline shows exactly the ten nodes and a row number equals the
    // node's index.
    Value children() const { return Value(Value::Array{}); }
    bool m_selectable;
};
KV_TABLE(Node) {
    KV_GETTER(name, name);
    KV_GETTER(children, children);
}

class Refuses : public OutlineViewDelegate {
public:
    // An item that is not a Node gives a null cast and is refused as well.
    bool shouldSelectItem(OutlineView&, const Value& item) override {
        auto n = std::dynamic_pointer_cast<Node>(item.asObject());
        return n && n->m_selectable;
    }
};

class SidebarTest : public testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 200, 240}, BorderlessWindowMask);
        Value::Array nodes;
        for (int i = 0; i < 10; ++i) nodes.push_back(Value(std::make_shared<Node>(i != 3)));  // row 3 refuses
        tree = std::make_shared<TreeController>();
        tree->setContent(Value(nodes));
        outline = std::make_shared<OVSidebarOutlineView>(Rect{0, 0, 200, 200});
        outline->setDelegate(&delegate);
        outline->setTreeController(tree);
        window->contentView()->addSubview(outline);
        window->orderFront();
    }
    // Rows are taken to be 20 points high, so row 3 is hit at 20 * 3 + 10 = 70, its middle.
    // Converting to a null view gives window coordinates, which the event script works in.
    Point rowPoint(long row) const { return outline->convertPointToView(Point{50, 20.0 * double(row) + 10}, nullptr); }
    void click(long row, uint64_t flags = 0) {
        test::EventScript input(*window);
        input.click(rowPoint(row), flags);
    }
    IndexSet selected() const { return outline->selectedRowIndexes(); }

    std::shared_ptr<Window> window;
    std::shared_ptr<TreeController> tree;
    std::shared_ptr<OVSidebarOutlineView> outline;
    Refuses delegate;
};

// Both shift-clicks reach out from row 5, the row clicked plainly. The second one drops 2 and 4
// again and selects 5 to 7, recorded as a range by its start and length: 5 and 3.
TEST_F(SidebarTest, ShiftClicksExtendFromTheAnchorAndReplaceTheLastRange) {
    click(5);
    EXPECT_EQ(selected(), IndexSet({5}));
    click(2, ShiftKeyMask);
    EXPECT_EQ(selected(), (IndexSet{2, 4, 5}));  // 2-5 without the refusing row 3
    EXPECT_EQ(outline->anchorRow(), 5);
    click(7, ShiftKeyMask);
    EXPECT_EQ(selected(), (IndexSet{5, 6, 7}));
    EXPECT_EQ(outline->lastShiftSelection(), (OVSidebarOutlineView::Range{5, 3}));
}

TEST_F(SidebarTest, CommandTogglesButKeepsTheSoleSelectedRow) {
    click(4);
    // Row 4 is the only one selected, so the toggle leaves it on. The same click below does turn
    // it off, once row 6 is selected too.
    click(4, CommandKeyMask);
    EXPECT_EQ(selected(), IndexSet({4}));
    click(6, CommandKeyMask);
    EXPECT_EQ(selected(), (IndexSet{4, 6}));
    click(4, CommandKeyMask);
    EXPECT_EQ(selected(), IndexSet({6}));
    click(1);  // a plain click selects only its row
    EXPECT_EQ(selected(), IndexSet({1}));
    click(3);  // refused: nothing changes
    EXPECT_EQ(selected(), IndexSet({1}));
}

TEST_F(SidebarTest, AClickGivesItTheKeysAndTheArrowsMoveOverRefusedRows) {
    click(3);  // refused, but the sidebar takes the keys
    EXPECT_EQ(window->firstResponder(), outline.get());
    EXPECT_TRUE(selected().empty());
    click(2);
    test::EventScript input(*window);
    input.typeKey(test::EventScript::Key::Down);
    EXPECT_EQ(selected(), IndexSet({4}));  // over row 3
    // The range runs from row 2. Had the Down key moved the anchor to row 4, row 2 would be
    // missing from the result.
    click(7, ShiftKeyMask);  // from the row last clicked, not the one the keys reached
    EXPECT_EQ(selected(), (IndexSet{2, 4, 5, 6, 7}));
    input.typeKey(test::EventScript::Key::Down, ShiftKeyMask);  // goes on from row 7
    EXPECT_EQ(selected(), (IndexSet{2, 4, 5, 6, 7, 8}));
    // Without shift the arrow starts at row 8, where the keys last stood, and selects only the row
    // above it.
    input.typeKey(test::EventScript::Key::Up);
    EXPECT_EQ(selected(), IndexSet({7}));
}

TEST_F(SidebarTest, DraggingOffTheRowDeselectsItWhenOthersStaySelected) {
    click(2);
    click(6, CommandKeyMask);
    test::EventScript input(*window);
    // The press itself already selects row 8, before the button is released. Until then the
    // selection depends on whether the pointer is over that row, and row 9, which it is dragged
    // onto, is not selected.
    input.mouseDown(rowPoint(8), CommandKeyMask);
    EXPECT_EQ(selected(), (IndexSet{2, 6, 8}));
    input.mouseDrag(rowPoint(9), CommandKeyMask);
    EXPECT_EQ(selected(), (IndexSet{2, 6}));
    input.mouseDrag(rowPoint(8), CommandKeyMask);
    EXPECT_EQ(selected(), (IndexSet{2, 6, 8}));
    // Releasing over the pressed row keeps what the drag left; a second toggle here would take row
    // 8 out again.
    input.mouseUp(rowPoint(8), CommandKeyMask);
    EXPECT_EQ(selected(), (IndexSet{2, 6, 8}));
}

}  // namespace
