// Under a display server (Xvfb): the pointer moved over a routing grid through the window system
// lights the row and column through the cell under it, as the screen shows, and leaving the grid
// puts the cross out.
#include <gtest/gtest.h>

#include <cstdlib>

#include "App/controls/OVRoutingGridMatrix.h"
#include "App/controls/tests/ControlTestSupport.h"

namespace ovtest {
namespace {

using test::rgb;

TEST(RoutingGridWindowed, HoverLightsTheRowColumnCross) {
    const Rect screen = Window::screenFrame();
    ASSERT_GT(screen.width(), 0);
    auto window = std::make_shared<Window>(Rect{120, screen.height() - 120 - 240, 360, 240}, TitledWindowMask);
    window->setTitle("routing grid");
    window->setBackgroundColor(Color::white(1));
    Rect f = OVRoutingGridMatrix::getFrameForRows(6, 6);
    f.origin = Point{20, 20};
    auto grid = std::make_shared<OVRoutingGridMatrix>(f);
    grid->configureWithRows(6, 6, true);
    window->contentView()->addSubview(grid);
    test::EventScript s(*window);
    auto cellCentre = [&](unsigned row, unsigned column) {
        return grid->convertPointToView(Point{44.0 * column + 22, 20.0 * (5 - row) + 10}, nullptr);
    };
    auto onScreen = [&](unsigned row, unsigned column, double dx) {
        Point p = cellCentre(row, column);
        p.x += dx;
        return window->convertPointToScreen(p);
    };
    // The cell (2, 3): its row and its column tinted violet; a cell off the cross stays plain.
    s.moveTo(Point{340, 230});
    s.moveTo(cellCentre(2, 3));
    for (unsigned r = 0; r < 6; ++r)
        for (unsigned c = 0; c < 6; ++c)
            EXPECT_EQ(grid->cellAtDisplayRow(r, c)->highlightOn(), r == 2 || c == 3) << r << "," << c;
    // Display row 0 is striped (grey 243 under the tint), row 1 white.
    EXPECT_TRUE(test::pumpUntil([&] {
        const test::PixelProbe p(test::grabScreen(), false, Point{0, 0});
        return p.near(onScreen(2, 0, -12), rgb(226, 213, 245), 6) &&  // row 2 (striped), column 0
               p.near(onScreen(1, 3, -12), rgb(235, 221, 254), 6) &&  // column 3, row 1 (white)
               p.near(onScreen(1, 1, -12), rgb(255, 255, 255), 6);    // off the cross
    }));
    const char* dir = std::getenv("ZARN_BUILD_DIR");
    EXPECT_TRUE(test::grabScreen().writePng(std::string(dir ? dir : "/tmp") + "/routing-grid-windowed.png"));

    // Leaving the grid clears every highlight.
    s.moveTo(Point{340, 230});
    for (unsigned r = 0; r < 6; ++r)
        for (unsigned c = 0; c < 6; ++c) EXPECT_FALSE(grid->cellAtDisplayRow(r, c)->highlightOn()) << r << "," << c;
    EXPECT_TRUE(test::pumpUntil([&] {
        const test::PixelProbe p(test::grabScreen(), false, Point{0, 0});
        return p.near(onScreen(1, 3, -12), rgb(255, 255, 255), 6);
    }));
    window->orderOut();
}

}  // namespace
}  // namespace ovtest
