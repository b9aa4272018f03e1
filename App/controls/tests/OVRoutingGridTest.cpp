// The routing grid and its labels: stripes across the constrained direction, one check per row or
// column kept by clicks and by calls, the click and hover notices with rows counted from the top,
// invalid cells, the lit cross under the pointer following a scrolled grid, the cells' look, and
// the row numbers, caption lines and strip geometry of the labels.
#include <gtest/gtest.h>

#include "App/controls/OVRoutingGridLabels.h"
#include "App/controls/OVRoutingGridMatrix.h"
#include "App/controls/tests/ControlTestSupport.h"
#include "App/controls/tests/RoutingGridChecks.h"
#include "platform/appkit/views/ScrollView.h"
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/ViewTesting.h"

namespace ovtest {
namespace {

using test::gray;
using test::rgb;

using ovtest::gridChecks;
std::vector<std::string> lit(const OVRoutingGridMatrix& g) {
    std::vector<std::string> out;
    for (unsigned r = 0; r < g.rowCount(); ++r) {
        std::string row;
        for (unsigned c = 0; c < g.columnCount(); ++c) row += g.cellAtDisplayRow(r, c)->highlightOn() ? '1' : '0';
        out.push_back(row);
    }
    return out;
}

const OVRoutingGridCellLocation* locationOf(const Notification& n) {
    return n.object.isObject() ? dynamic_cast<const OVRoutingGridCellLocation*>(n.object.asObject().get()) : nullptr;
}

class Grid : public ControlWindow {
protected:
    std::shared_ptr<OVRoutingGridMatrix> makeGrid(unsigned rows, unsigned columns, bool constrainToRows,
                                                  Point origin = {10, 10}) {
        Rect f = OVRoutingGridMatrix::getFrameForRows(rows, columns);
        f.origin = origin;
        auto g = std::make_shared<OVRoutingGridMatrix>(f);
        g->configureWithRows(rows, columns, constrainToRows);
        window->contentView()->addSubview(g);
        return g;
    }
    // The centre of a cell (row from the top) in window coordinates.
    static Point cellCentre(const OVRoutingGridMatrix& g, unsigned row, unsigned column) {
        return g.convertPointToView(Point{44.0 * column + 22, 20.0 * (g.rowCount() - 1 - row) + 10}, nullptr);
    }
};

TEST_F(Grid, StripesRunAcrossTheConstrainedDirection) {
    struct Case {
        const char* name;
        unsigned rows, columns;
        bool constrainToRows;
        std::vector<std::string> gray;  // per display row, '1' where the cell is striped
    };
    const Case cases[] = {
        {"rows", 3, 2, true, {"11", "00", "11"}},
        {"columns", 2, 4, false, {"1010", "1010"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = makeGrid(c.rows, c.columns, c.constrainToRows);
        const test::PixelProbe p = test::probeView(*g);
        for (unsigned r = 0; r < c.rows; ++r)
            for (unsigned col = 0; col < c.columns; ++col) {
                const bool striped = c.gray[r][col] == '1';
                EXPECT_EQ(g->cellAtDisplayRow(r, col)->fillGray(), striped) << r << "," << col;
                const double y = 20.0 * (c.rows - 1 - r) + 10.5;
                EXPECT_TRUE(p.near(44.0 * col + 20.5, y, gray(striped ? 243 : 255))) << r << "," << col;
            }
        g->removeFromSuperview();
    }
}

TEST_F(Grid, ClicksKeepOneCheckPerRowAndAreReportedFromTheTop) {
    auto g = makeGrid(4, 3, true);
    g->checkCellAtRow(0, 2);
    g->checkCellAtRow(2, 0);
    test::NotificationRecorder clicked(kOVCellClicked);
    test::EventScript ev(*window);
    ev.click(cellCentre(*g, 0, 1));
    EXPECT_EQ(gridChecks(*g), (std::vector<std::string>{"010", "000", "100", "000"}));
    ASSERT_EQ(clicked.notifications().size(), 1u);
    const auto* loc = locationOf(clicked.notifications()[0]);
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(loc->location().x, 0);
    EXPECT_EQ(loc->location().y, 1);
    EXPECT_EQ(loc->matrix(), g);

    // A click on a checked cell keeps it and is still told.
    ev.click(cellCentre(*g, 0, 1));
    EXPECT_EQ(gridChecks(*g)[0], "010");
    EXPECT_EQ(clicked.notifications().size(), 2u);
    // A press that leaves the cell before the release checks nothing.
    ev.mouseDown(cellCentre(*g, 3, 0));
    ev.mouseDrag(Point{300, 250});
    ev.mouseUp(Point{300, 250});
    EXPECT_EQ(gridChecks(*g)[3], "000");
    EXPECT_EQ(clicked.notifications().size(), 2u);
}

TEST_F(Grid, ConstrainedToColumnsAClickClearsItsColumn) {
    auto g = makeGrid(3, 2, false);
    g->checkCellAtRow(0, 0);
    g->checkCellAtRow(1, 1);
    test::EventScript ev(*window);
    ev.click(cellCentre(*g, 2, 0));
    // One source may feed several columns; each column holds one check.
    EXPECT_EQ(gridChecks(*g), (std::vector<std::string>{"00", "01", "10"}));
    g->checkCellAtRow(2, 1);
    EXPECT_EQ(gridChecks(*g), (std::vector<std::string>{"00", "00", "11"}));
}

TEST_F(Grid, CallsOutsideTheGridChangeNothing) {
    auto g = makeGrid(2, 2, true);
    g->checkCellAtRow(1, 1);
    const auto before = gridChecks(*g);
    g->checkCellAtRow(2, 0);
    g->checkCellAtRow(0, 2);
    g->uncheckCellAtRow(1, 5);
    g->uncheckCellsOnRow(7);
    g->uncheckCellsOnColumn(9);
    g->highlightCellsIntersectingRow(3);
    g->validateCellAtRow(4, 0, false);
    g->validateCellsFromRow(0, 0, 9, 9, true);  // clipped to the grid
    g->validateCellsFromRow(1, 0, 0, 1, false);  // inverted: nothing
    EXPECT_EQ(gridChecks(*g), before);
    EXPECT_TRUE(g->cellAtDisplayRow(0, 0)->isValid());
    EXPECT_EQ(lit(*g), (std::vector<std::string>{"00", "00"}));
    g->uncheckCellsOnColumn(1);
    EXPECT_EQ(gridChecks(*g), (std::vector<std::string>{"00", "00"}));
    // A zero count leaves the grid as it was.
    g->configureWithRows(0, 5, false);
    EXPECT_EQ(g->rowCount(), 2u);
    EXPECT_TRUE(g->constrainedToRows());
}

TEST_F(Grid, ANoticeForAnotherGridsCellChangesNothingHere) {
    auto a = makeGrid(2, 2, true, Point{10, 10});
    auto b = makeGrid(2, 2, true, Point{150, 10});
    a->checkCellAtRow(0, 0);
    test::NotificationRecorder clicked(kOVCellClicked);
    test::EventScript ev(*window);
    ev.click(cellCentre(*b, 0, 1));
    EXPECT_EQ(gridChecks(*a), (std::vector<std::string>{"10", "00"}));
    EXPECT_EQ(gridChecks(*b), (std::vector<std::string>{"01", "00"}));
    ASSERT_EQ(clicked.notifications().size(), 1u);
    EXPECT_EQ(locationOf(clicked.notifications()[0])->matrix(), b);
    // A notice whose object is no cell is ignored.
    NotificationCenter::defaultCenter().post(kOVRoutingGridCellClicked, Value(std::string("x")));
    EXPECT_EQ(clicked.notifications().size(), 1u);
}

TEST_F(Grid, AnInvalidCellNeitherTracksNorPostsAndDrawsPlainGrey) {
    auto g = makeGrid(2, 2, true);
    g->validateCellsFromRow(0, 1, 0, 1, false);
    EXPECT_FALSE(g->cellAtDisplayRow(0, 1)->isValid());
    EXPECT_TRUE(g->cellAtDisplayRow(1, 1)->isValid());
    test::NotificationRecorder clicked(kOVCellClicked);
    test::EventScript ev(*window);
    ev.click(cellCentre(*g, 0, 1));
    EXPECT_FALSE(g->cellAtDisplayRow(0, 1)->isOn());
    EXPECT_EQ(clicked.notifications().size(), 0u);
    g->unhighlightAllCells();
    const test::PixelProbe p = test::probeView(*g);
    // Top row (y 20..40), column 1 (x 44..88): grey 214 to its edges, no separator lines.
    EXPECT_TRUE(p.near(60.5, 30.5, gray(214)));
    EXPECT_TRUE(p.near(60.5, 20.5, gray(214)));
    EXPECT_TRUE(p.near(87.5, 30.5, gray(214)));
    // A valid neighbour has them.
    EXPECT_TRUE(p.near(43.5, 30.5, gray(230)));
    EXPECT_TRUE(p.near(20.5, 20.5, gray(230)));
}

TEST_F(Grid, CellsDrawTheirCheckAndHighlight) {
    auto g = makeGrid(2, 2, true);
    g->checkCellAtRow(1, 0);  // the bottom row: y 0..20
    g->cellAtDisplayRow(1, 1)->setHighlightOn(true);
    g->cellAtDisplayRow(0, 0)->setHighlightOn(true);
    const test::PixelProbe p = test::probeView(*g);
    // Checked: the upper gradient starts light at the top, the lower one ends dark at the bottom.
    EXPECT_TRUE(p.near(5.5, 19.5, rgb(159, 160, 161), 3));
    EXPECT_TRUE(p.near(5.5, 1.5, rgb(106, 107, 110), 3));
    // The white marker in the middle of the cell.
    int white = 0;
    for (double y = 4.5; y < 17; ++y)
        for (double x = 14.5; x < 30; ++x) white += p.at(x, y).r > 240 && p.at(x, y).g > 240;
    EXPECT_GT(white, 6);
    // Separators on the bottom and right edges.
    EXPECT_TRUE(p.near(20.5, 0.5, gray(230)));
    EXPECT_TRUE(p.near(43.5, 10.5, gray(230)));
    // Highlight: the light violet over white (display row 1) and over the stripe (display row 0).
    EXPECT_TRUE(p.near(60.5, 10.5, rgb(235, 221, 254), 3));
    EXPECT_TRUE(p.near(60.5, 30.5, gray(243)));
    EXPECT_TRUE(p.near(20.5, 30.5, rgb(226, 213, 245), 3));
}

TEST_F(Grid, HoverLightsTheCrossAndLeavingClearsIt) {
    auto g = makeGrid(3, 4, true);
    test::NotificationRecorder hovered(kOVCellHighlighted);
    test::EventScript ev(*window);
    ev.moveTo(Point{300, 250});
    ev.moveTo(cellCentre(*g, 1, 2));
    EXPECT_EQ(lit(*g), (std::vector<std::string>{"0010", "1111", "0010"}));
    ASSERT_FALSE(hovered.notifications().empty());
    const auto* loc = locationOf(hovered.notifications().back());
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(loc->location().x, 1);
    EXPECT_EQ(loc->location().y, 2);
    ev.moveTo(cellCentre(*g, 0, 0));
    EXPECT_EQ(lit(*g), (std::vector<std::string>{"1111", "1000", "1000"}));
    ev.moveTo(Point{300, 250});
    EXPECT_EQ(lit(*g), (std::vector<std::string>{"0000", "0000", "0000"}));
}

TEST_F(Grid, TrackingFollowsAScrolledGrid) {
    auto scroll = std::make_shared<ScrollView>(Rect{10, 10, 200, 100});
    window->contentView()->addSubview(scroll);
    auto g = std::make_shared<OVRoutingGridMatrix>(OVRoutingGridMatrix::getFrameForRows(10, 8));
    g->configureWithRows(10, 8, true);
    scroll->setDocumentView(g);
    scroll->contentView()->scrollToPoint(Point{88, 60});
    test::EventScript ev(*window);
    ev.moveTo(Point{300, 250});
    // Window point (10 + 30, 10 + 50) is grid point (118, 110): column 2, stored row 5, display row 4.
    ev.moveTo(Point{40, 60});
    EXPECT_TRUE(g->cellAtDisplayRow(4, 2)->highlightOn());
    EXPECT_TRUE(g->cellAtDisplayRow(4, 7)->highlightOn());
    EXPECT_TRUE(g->cellAtDisplayRow(0, 2)->highlightOn());
    EXPECT_FALSE(g->cellAtDisplayRow(3, 3)->highlightOn());
    ev.click(Point{40, 60});
    EXPECT_TRUE(g->cellAtDisplayRow(4, 2)->isOn());
}

// ---- labels ----

TEST(RoutingGridLabels, RowsAreNumberedInPairs) {
    struct Case {
        unsigned start;
        std::vector<std::string> want;
    };
    for (const Case& c : {Case{1, {"1-2", "3-4", "5-6", "7-8"}}, Case{0, {"1-2", "3-4", "5-6", "7-8"}},
                          Case{9, {"9-10", "11-12", "13-14", "15-16"}}}) {
        OVRoutingGridRowLabelMatrix m(OVRoutingGridRowLabelMatrix::getFrameForRows(4));
        m.configureWithRows(4, c.start);
        std::vector<std::string> got;
        for (const auto& n : m.numberLabelViews()) got.push_back(n->label());
        EXPECT_EQ(got, c.want) << c.start;
        ASSERT_EQ(m.getLabelViews().size(), 4u);
        EXPECT_EQ(m.getLabelViews()[2]->frame(), (Rect{44, 40, 83, 19}));
        EXPECT_EQ(m.numberLabelViews()[3]->frame(), (Rect{1, 60, 43, 19}));
    }
    // Rows without a number part keep an empty number label.
    OVRoutingGridRowLabelMatrix m(OVRoutingGridRowLabelMatrix::getFrameForRows(3));
    m.configureWithRows(3, 1, 1);
    EXPECT_EQ(m.numberLabelViews()[1]->label(), "3-4");
    EXPECT_EQ(m.numberLabelViews()[2]->label(), "");
}

TEST(RoutingGridLabels, CaptionsOfOneToFourWordsAreSharedOutAndOthersSaySo) {
    struct Case {
        const char* label;
        const char* upper;
        const char* lower;
    };
    const Case cases[] = {
        {"Analog", "Analog", ""},
        {"Analog  1-2", "Analog", "1-2"},
        {"ADAT A 1-2", "ADAT", "A 1-2"},
        {"S/PDIF Out L R", "S/PDIF Out", "L R"},
        {" A\tB  C D ", "A B", "C D"},
        {"A B C D E", "No", "label!"},
        {"One two three four five six", "No", "label!"},
        {"", "No", "label!"},
        {"   ", "No", "label!"},
    };
    for (const Case& c : cases) {
        const auto [upper, lower] = OVRoutingGridColumnLabelView::linesForLabel(c.label);
        EXPECT_EQ(upper, c.upper) << c.label;
        EXPECT_EQ(lower, c.lower) << c.label;
    }
    // Drawn: an empty caption and a five-word one show the two words "No" and "label!", pixel for
    // pixel, and the box is not left bare.
    auto drawn = [](const char* label) {
        auto v = std::make_shared<OVRoutingGridColumnLabelView>(Rect{0, 0, 43, 27});
        v->setLabel(label);
        return test::renderToImage(*v);
    };
    const Image placeholder = drawn("No label!");
    EXPECT_EQ(test::differingPixels(drawn(""), placeholder), 0);
    EXPECT_EQ(test::differingPixels(drawn("A B C D E"), placeholder), 0);
    EXPECT_GT(test::differingPixels(drawn("No"), placeholder), 0);
    EXPECT_GT(test::differingPixels(drawn("Out 1-2"), placeholder), 0);
}

TEST(RoutingGridLabels, ColumnStripGeometryAndLook) {
    EXPECT_EQ(OVRoutingGridColumnLabelMatrix::getFrameForColumns(3).width(), 131);
    auto strip = std::make_shared<OVRoutingGridColumnLabelMatrix>(Rect{0, 0, 43, 27});
    strip->configureWithColumns(3);
    ASSERT_EQ(strip->getLabelViews().size(), 3u);
    EXPECT_EQ(strip->frame().width(), 131);
    for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(strip->getLabelViews()[k]->frame().minX(), 44.0 * k);
    const test::PixelProbe p = test::probeView(*strip);
    EXPECT_TRUE(p.near(43.5, 13.5, gray(230)));  // the gap
    EXPECT_TRUE(p.near(20.5, 20.5, gray(129)));  // a label's box

    EXPECT_EQ(OVRoutingGridRowLabelMatrix::getFrameForRows(4), (Rect{0, 0, 127, 80}));
}

TEST(RoutingGridLabels, RowLabelsDrawTheirNames) {
    auto m = std::make_shared<OVRoutingGridRowLabelMatrix>(OVRoutingGridRowLabelMatrix::getFrameForRows(2));
    m->configureWithRows(2, 1);
    m->getLabelViews()[0]->setLabel("Input 1/2");
    const test::PixelProbe p = test::probeView(*m);
    // Flipped: row 0 at the top. Number label grey 153, name label grey 243, the gap row grey 230.
    EXPECT_TRUE(p.near(3.5, 17.5, gray(153), 3));
    EXPECT_TRUE(p.near(120.5, 9.5, gray(243)));
    EXPECT_TRUE(p.near(120.5, 19.5, gray(230)));
    int dark = 0;
    for (double y = 2.5; y < 18; ++y)
        for (double x = 48.5; x < 90; ++x) dark += p.at(Point{x, y}).r < 100;
    EXPECT_GT(dark, 10);
    int darkInEmpty = 0;
    for (double y = 22.5; y < 38; ++y)
        for (double x = 48.5; x < 90; ++x) darkInEmpty += p.at(Point{x, y}).r < 100;
    EXPECT_EQ(darkInEmpty, 0);
}

}  // namespace
}  // namespace ovtest
