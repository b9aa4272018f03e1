// Path construction: the arc rule, Bézier accuracy, rounded rectangles.
#include "platform/appkit/graphics/Path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zarn::kit {
namespace {

constexpr double kPi = std::numbers::pi;

struct SweepCase {
    const char* name;
    double a0, a1;
    bool clockwise;
    double want;
};

class ArcSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(ArcSweep, FollowsTheArcRule) {
    const SweepCase& c = GetParam();
    EXPECT_NEAR(Path::arcSweep(c.a0, c.a1, c.clockwise), c.want, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, ArcSweep,
    testing::Values(
        // The knob ring: 225 degrees clockwise to -45 covers 270 degrees.
        SweepCase{"KnobRingClockwise", 5 * kPi / 4, 7 * kPi / 4, true, 3 * kPi / 2},
        SweepCase{"SameAnglesCounterClockwise", 5 * kPi / 4, 7 * kPi / 4, false, kPi / 2},
        SweepCase{"PanFullRightClockwise", kPi / 2, 7 * kPi / 4, true, 3 * kPi / 4},
        SweepCase{"PanFullLeftCounterClockwise", kPi / 2, 5 * kPi / 4, false, 3 * kPi / 4},
        SweepCase{"EqualAnglesNothing", 1.0, 1.0, true, 0},
        SweepCase{"FullTurnCounterClockwise", 0, 2 * kPi, false, 2 * kPi},
        SweepCase{"FullTurnClockwise", 0, 2 * kPi, true, 2 * kPi},
        SweepCase{"TwoTurnsIsOneCircle", 0, -4 * kPi, true, 2 * kPi},
        // Float noise around a whole turn must still give the whole turn.
        SweepCase{"TurnWithRoundingNoise", 5 * kPi / 4, 5 * kPi / 4 + 2 * kPi, false, 2 * kPi},
        SweepCase{"NegativeDifferenceWraps", 0.5, 0.25, false, 2 * kPi - 0.25}),
    [](const auto& i) { return std::string(i.param.name); });

// Every curve point of an arc lies on the circle (a quarter Bézier is within 0.03% of it).
void expectOnCircle(const Path& p, Point c, double r) {
    Point prev{};
    for (const auto& e : p.elements()) {
        if (e.op == Path::Op::Curve) {
            for (double t : {0.25, 0.5, 0.75}) {
                const double u = 1 - t;
                const double x = u * u * u * prev.x + 3 * u * u * t * e.c1.x + 3 * u * t * t * e.c2.x + t * t * t * e.p.x;
                const double y = u * u * u * prev.y + 3 * u * u * t * e.c1.y + 3 * u * t * t * e.c2.y + t * t * t * e.p.y;
                EXPECT_NEAR(std::hypot(x - c.x, y - c.y), r, r * 3e-4);
            }
        }
        prev = e.p;
    }
}

TEST(PathArc, ClockwiseKnobRingRunsThroughTheTopAndEndsAtMinus45) {
    Path p;
    p.addArc({24, 24}, 19.5, 5 * kPi / 4, 7 * kPi / 4, true);
    ASSERT_FALSE(p.elements().empty());
    EXPECT_EQ(p.elements().front().op, Path::Op::Move);
    int curves = 0;
    double topY = -1;
    Point prev{};
    for (const auto& e : p.elements()) {
        if (e.op == Path::Op::Curve) {
            ++curves;
            // The middle of the segment from 135 to 45 degrees is the top of the circle.
            topY = std::max(topY, 0.125 * prev.y + 0.375 * e.c1.y + 0.375 * e.c2.y + 0.125 * e.p.y);
        }
        prev = e.p;
    }
    EXPECT_EQ(curves, 3);  // 270 degrees in segments of at most 90
    EXPECT_NEAR(topY, 43.5, 1e-6);
    const Point end = *p.currentPoint();
    EXPECT_NEAR(end.x, 24 + 19.5 * std::cos(-kPi / 4), 1e-9);
    EXPECT_NEAR(end.y, 24 + 19.5 * std::sin(-kPi / 4), 1e-9);
    expectOnCircle(p, {24, 24}, 19.5);
}

TEST(PathArc, CounterClockwiseShortWayDoesNotPassTheTop) {
    Path p;
    p.addArc({0, 0}, 10, 5 * kPi / 4, 7 * kPi / 4, false);
    for (const auto& e : p.elements()) EXPECT_LE(e.p.y, 1e-9);  // stays in the lower half
    expectOnCircle(p, {0, 0}, 10);
}

TEST(PathArc, CurrentPointGetsALineToTheStartAndAFullTurnCloses) {
    Path p;
    p.moveTo({0, 0});
    p.addArc({10, 0}, 5, kPi, kPi + 2 * kPi, false);
    ASSERT_GE(p.elements().size(), 3u);
    EXPECT_EQ(p.elements()[1].op, Path::Op::Line);
    EXPECT_NEAR(p.elements()[1].p.x, 5, 1e-9);
    EXPECT_NEAR(p.elements()[1].p.y, 0, 1e-9);
    EXPECT_NEAR(p.currentPoint()->x, 5, 1e-9);
    EXPECT_NEAR(p.currentPoint()->y, 0, 1e-9);
    EXPECT_EQ(p.elements().size(), 2u + 4u);  // move, line, four quarters
}

TEST(PathRoundedRect, RadiusClampsToHalfTheShorterSideAndZeroIsARectangle) {
    Path box;
    box.addRoundedRect({0, 0, 10, 40}, 6);
    const Rect b = box.controlPointBounds();
    EXPECT_NEAR(b.minX(), 0, 1e-9);
    EXPECT_NEAR(b.minY(), 0, 1e-9);
    EXPECT_NEAR(b.maxX(), 10, 1e-9);
    EXPECT_NEAR(b.maxY(), 40, 1e-9);
    // Starts on the left edge one radius (5, not 6) above the bottom.
    EXPECT_EQ(box.elements().front().p, (Point{0, 5}));

    Path plain;
    plain.addRoundedRect({1, 2, 3, 4}, 0);
    ASSERT_EQ(plain.elements().size(), 5u);
    for (const auto& e : plain.elements()) EXPECT_NE(e.op, Path::Op::Curve);
}

TEST(PathRoundedRect, OnlyTheChosenCornersAreRounded) {
    Path p;
    p.addRoundedRect({0, 0, 100, 20}, 6, MinXMinY | MaxXMinY);
    int curves = 0;
    for (const auto& e : p.elements()) {
        if (e.op != Path::Op::Curve) continue;
        ++curves;
        EXPECT_LT(e.p.y, 10) << "a rounded corner at the max-y side";
    }
    EXPECT_EQ(curves, 2);
    // No degenerate segment where an edge meets its corner arc.
    Point prev{};
    for (const auto& e : p.elements()) {
        if (e.op == Path::Op::Line) {
            EXPECT_GT(std::hypot(e.p.x - prev.x, e.p.y - prev.y), 1e-6);
        }
        prev = e.p;
    }
}

}  // namespace
}  // namespace zarn::kit
