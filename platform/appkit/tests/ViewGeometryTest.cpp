// The plain arithmetic of views: the widget transform with its rounding remainder, placement,
// conversion through frames and autoresizing (per bit and per pair of flexible parts).
#include "platform/appkit/views/ViewGeometry.h"
#include "platform/appkit/views/View.h"

#include <gtest/gtest.h>

namespace zarn::kit::geometry {
namespace {

TEST(ViewTransform, YUpAndFlippedMapToWidgetPixelsAndBack) {
    const ViewTransform up{{0, 0}, 100, {0.25, 0.5}, false};
    EXPECT_EQ(up.toWidget({0, 0}), (Point{0.25, 100.5}));  // bottom-left -> widget bottom
    EXPECT_EQ(up.toWidget({10, 100}), (Point{10.25, 0.5}));
    const ViewTransform down{{5, 40}, 100, {0, 0}, true};  // a scrolled flipped clip
    EXPECT_EQ(down.toWidget({5, 40}), (Point{0, 0}));
    EXPECT_EQ(down.toWidget({15, 60}), (Point{10, 20}));
    for (const auto& t : {up, down}) {
        const Point p{3.75, 17.125};
        EXPECT_EQ(t.fromWidget(t.toWidget(p)), p);
    }
}

TEST(Placement, EdgesAreRoundedAndTheRemainderKeepsTheExactFrame) {
    const ViewTransform parent{{0, 0}, 100, {0, 0}, false};
    const Placement p = placeFrame(parent, Rect{10.4, 20.25, 30.3, 10.5});
    // Exact widget rect: x 10.4 .. 40.7, y 100 - 30.75 = 69.25 .. 79.75.
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.width, 41 - 10);
    EXPECT_EQ(p.y, 69);
    EXPECT_EQ(p.height, 80 - 69);
    EXPECT_NEAR(p.remainder.x, 0.4, 1e-12);
    EXPECT_NEAR(p.remainder.y, 0.25, 1e-12);
}

TEST(FrameConversion, EdgesFollowTheFlippednessOfBothSides) {
    const Rect f{10, 20, 50, 30};
    // Same kind: the origin corner maps to the frame's origin.
    EXPECT_EQ(toSuperview({0, 0}, f, {}, false, false), (Point{10, 20}));
    EXPECT_EQ(toSuperview({0, 0}, f, {}, true, true), (Point{10, 20}));
    // Mixed: a flipped view's top (y = 0) sits at a y-up superview's maxY, and the other way round.
    EXPECT_EQ(toSuperview({0, 0}, f, {}, true, false), (Point{10, 50}));
    EXPECT_EQ(toSuperview({0, 0}, f, {}, false, true), (Point{10, 50}));
    // The bounds origin shifts what is seen.
    EXPECT_EQ(toSuperview({5, 40}, f, {5, 40}, true, true), (Point{10, 20}));
    for (bool a : {false, true})
        for (bool b : {false, true}) {
            const Point p{7.5, 3.25};
            EXPECT_EQ(fromSuperview(toSuperview(p, f, {2, 3}, a, b), f, {2, 3}, a, b), p);
        }
}

struct ResizeCase {
    const char* name;
    unsigned mask;
    Rect want;  // frame (10, 20, 30, 40) after the superview grows from 100 x 100 to 130 x 160
};

class Autoresize : public testing::TestWithParam<ResizeCase> {};

TEST_P(Autoresize, SharesTheChangeEvenlyAmongFlexibleParts) {
    const Rect got = autoresize(Rect{10, 20, 30, 40}, GetParam().mask, Size{100, 100}, Size{130, 160});
    EXPECT_EQ(got, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    BitsAndPairs, Autoresize,
    testing::Values(ResizeCase{"None", ViewNotSizable, {10, 20, 30, 40}},
                    ResizeCase{"MinX", ViewMinXMargin, {40, 20, 30, 40}},
                    ResizeCase{"Width", ViewWidthSizable, {10, 20, 60, 40}},
                    ResizeCase{"MaxX", ViewMaxXMargin, {10, 20, 30, 40}},
                    ResizeCase{"MinY", ViewMinYMargin, {10, 80, 30, 40}},
                    ResizeCase{"Height", ViewHeightSizable, {10, 20, 30, 100}},
                    ResizeCase{"MaxY", ViewMaxYMargin, {10, 20, 30, 40}},
                    ResizeCase{"MinXWidth", ViewMinXMargin | ViewWidthSizable, {25, 20, 45, 40}},
                    ResizeCase{"MinXMaxX", ViewMinXMargin | ViewMaxXMargin, {25, 20, 30, 40}},
                    ResizeCase{"WidthMaxX", ViewWidthSizable | ViewMaxXMargin, {10, 20, 45, 40}},
                    ResizeCase{"AllX", ViewMinXMargin | ViewWidthSizable | ViewMaxXMargin, {20, 20, 40, 40}},
                    ResizeCase{"MinYHeight", ViewMinYMargin | ViewHeightSizable, {10, 50, 30, 70}},
                    ResizeCase{"MinYMaxY", ViewMinYMargin | ViewMaxYMargin, {10, 50, 30, 40}},
                    ResizeCase{"HeightMaxY", ViewHeightSizable | ViewMaxYMargin, {10, 20, 30, 70}},
                    ResizeCase{"AllY", ViewMinYMargin | ViewHeightSizable | ViewMaxYMargin, {10, 40, 30, 60}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(AutoresizeLimits, AShrinkingSizeStopsAtZero) {
    EXPECT_EQ(autoresize(Rect{0, 0, 10, 10}, ViewWidthSizable, Size{100, 100}, Size{50, 100}), (Rect{0, 0, 0, 10}));
}

}  // namespace
}  // namespace zarn::kit::geometry
