// Drawing semantics checked by pixel probes on y-up canvases: arcs, gradient bands, hairlines,
// joins, dashes, compositing, clips, images, text, save/restore. (The same checks inside flipped
// and y-up views live with the view tests.)
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/graphics/ImageCanvas.h"
#include "platform/appkit/tests/MarkerImage.h"
#include "platform/testkit/PixelProbe.h"

namespace zarn::kit {
namespace {

using test::gray;
using test::PixelProbe;
using test::rgb;

constexpr double kPi = std::numbers::pi;
const Color kRed = Color::rgb8(255, 0, 0);
const Color kBlue = Color::rgb8(0, 0, 255);

// The canvas starts out transparent, which is why these tests read alpha 0 as "no ink". Probe
// points are y-up like the drawing, and a pixel's centre sits at .5, so (24, 43.5) reads column
// 24, row 43 counted from the bottom.
PixelProbe drawYUp(int w, int h, const std::function<void(GraphicsContext&)>& fn) {
    ImageCanvas canvas(w, h);
    canvas.draw(fn);
    return PixelProbe(canvas.image());
}

// Radius 19.5 and width 4 put ink from 17.5 to 21.5 points from the centre (24, 24). The
// centreline therefore crosses the axes at 4.5 and 43.5, in the middle of a pixel and two points
// inside either edge of the stroke, so probes there don't depend on antialiasing.
void ring(GraphicsContext& g, double a0, double a1, bool clockwise) {
    g.setLineWidth(4);
    g.setStrokeColor(kBlue);
    Path p;
    p.addArc({24, 24}, 19.5, a0, a1, clockwise);
    g.strokePath(p);
}

// The angles are 225 and 315 degrees. Going clockwise the angle falls from 225 through 180, 90 and
// 0 to -45, a sweep of 270 degrees that leaves only the bottom quarter open.
TEST(DrawingChecks, ClockwiseArcInYUpRunsOverTheTop) {
    const auto probe = drawYUp(48, 48, [](GraphicsContext& g) { ring(g, 5 * kPi / 4, 7 * kPi / 4, true); });
    EXPECT_TRUE(probe.near(24, 43.5, rgb(0, 0, 255)));   // 90 degrees: top
    EXPECT_TRUE(probe.near(4.5, 24, rgb(0, 0, 255)));    // 180: left
    EXPECT_TRUE(probe.near(43.5, 24, rgb(0, 0, 255)));   // 0: right
    EXPECT_EQ(probe.at(24, 4.5).a, 0);                   // 270: the gap at the bottom
}

// The same two angles as in the clockwise test, but rising from 225 to 315 through 270: a quarter
// turn along the bottom, so the top and the left must stay empty.
TEST(DrawingChecks, CounterClockwiseArcInYUpRunsUnderTheBottom) {
    const auto probe = drawYUp(48, 48, [](GraphicsContext& g) { ring(g, 5 * kPi / 4, 7 * kPi / 4, false); });
    EXPECT_TRUE(probe.near(24, 4.5, rgb(0, 0, 255)));
    EXPECT_EQ(probe.at(24, 43.5).a, 0);
    EXPECT_EQ(probe.at(4.5, 24).a, 0);
}

// Start and end point in the same direction, so an arc that reduced its angles to one turn first
// would come out empty. The end is also the larger angle while the direction is clockwise, and the
// full circle is still expected.
TEST(DrawingChecks, FullTurnArcDrawsTheWholeCircle) {
    const auto probe = drawYUp(48, 48, [](GraphicsContext& g) { ring(g, kPi / 2, kPi / 2 + 2 * kPi, true); });
    // The last point lies at 45 degrees: 24 + 19.5 * cos 45 = 37.8 on both axes.
    for (Point p : {Point{24, 43.5}, Point{24, 4.5}, Point{4.5, 24}, Point{43.5, 24}, Point{37.8, 37.8}})
        EXPECT_TRUE(probe.near(p, rgb(0, 0, 255))) << p;
    EXPECT_EQ(probe.at(24, 24).a, 0);
}

TEST(DrawingChecks, GradientPaintsOnlyItsBand) {
    const auto probe = drawYUp(20, 40, [](GraphicsContext& g) {
        g.setFillColor(kRed);
        g.fillRect({0, 0, 20, 40});
        g.drawLinearGradient({Color::rgb8(0, 0, 255), Color::rgb8(0, 255, 0)}, {10, 30}, {10, 10});
    });
    // Rows 9.5 and 30.5 are the first ones outside the band from y 10 to y 30. Tolerance 0 means
    // the end colours must not spill over the red at all.
    for (double y : {0.5, 5.5, 9.5, 30.5, 35.5, 39.5}) EXPECT_TRUE(probe.near(10.5, y, rgb(255, 0, 0), 0)) << y;
    // Row 29.5 is 0.5 of 20 points along the gradient, or 0.025, which gives green 255 * 0.025 = 6
    // and blue 249. Probing at x 3.5 and 17.5 also shows that the band spans the full width
    // although both end points have x 10.
    EXPECT_TRUE(probe.near(3.5, 29.5, rgb(0, 6, 249), 3));  // next to p0: the start colour
    EXPECT_TRUE(probe.near(17.5, 10.5, rgb(0, 249, 6), 3)); // next to p1: the end colour
    // (30 - 20.5) / 20 = 0.475 along the gradient: green 121, blue 134.
    EXPECT_TRUE(probe.near(10.5, 20.5, rgb(0, 121, 134), 4));
}

TEST(DrawingChecks, GradientWithAlphaBlendsAndASlantedBandStaysBetweenItsPerpendiculars) {
    const auto probe = drawYUp(40, 40, [](GraphicsContext& g) {
        g.setFillColor(Color::white(1));
        g.fillRect({0, 0, 40, 40});
        // Both stops are the same colour, so every probe inside the band should read the same
        // value, half black over white, about 128. The band's edges are the lines x + y = 20 and x
        // + y = 60: (35.5, 5.5) sums to 41 and is inside, (2.5, 2.5) sums to 5 and (38.5, 38.5) to
        // 77, both outside.
        g.drawLinearGradient({Color::black().withAlpha(0.5), Color::black().withAlpha(0.5)}, {10, 10}, {30, 30});
    });
    EXPECT_TRUE(probe.near(20.5, 20.5, gray(128), 2));
    EXPECT_TRUE(probe.near(35.5, 5.5, gray(128), 2));   // on the band, far from the p0-p1 line
    EXPECT_TRUE(probe.near(2.5, 2.5, gray(255), 0));    // before p0's perpendicular
    EXPECT_TRUE(probe.near(38.5, 38.5, gray(255), 0));  // past p1's
}

TEST(DrawingChecks, HairlineAtHalfPixelWithButtCapsIsOneColumn) {
    const auto probe = drawYUp(300, 20, [](GraphicsContext& g) {
        g.setStrokeColor(Color::gray8(153));
        g.setLineWidth(1);
        // Width 1 centred on x 297.5 covers exactly 297 to 298, so one column gets full coverage
        // and its neighbours none. From y 5 to 15 the first and last inked rows are 5 and 14.
        g.strokeLine({297.5, 5}, {297.5, 15});
    });
    for (double y : {5.5, 10.5, 14.5}) EXPECT_TRUE(probe.near(297.5, y, gray(153), 0)) << y;
    EXPECT_EQ(probe.at(296.5, 10.5).a, 0);
    EXPECT_EQ(probe.at(298.5, 10.5).a, 0);
    EXPECT_EQ(probe.at(297.5, 4.5).a, 0);   // butt: no cap past the ends
    EXPECT_EQ(probe.at(297.5, 15.5).a, 0);
}

// Rectangles and horizontal or vertical lines that cover whole pixels are filled straight in
// device space: the pixels must be those of the same shapes drawn as paths, whatever the colour's
// alpha, the compositing, the context's alpha, a clip, or a flipped user space.
TEST(DrawingChecks, RectanglesAndStraightLinesOnWholePixelsDrawAsTheirPaths) {
    // draw runs once with asPath false and once with it true. Everything else it does must be
    // identical in both runs, as the two images are compared pixel for pixel.
    struct Case {
        const char* name;
        std::function<void(GraphicsContext&, bool asPath)> draw;
    };
    auto rect = [](GraphicsContext& g, bool asPath, Rect r) {
        if (!asPath) return g.fillRect(r);
        Path p;
        p.addRect(r);
        g.fillPath(p);
    };
    auto line = [](GraphicsContext& g, bool asPath, Point a, Point b) {
        if (!asPath) return g.strokeLine(a, b);
        Path p;
        p.addLine(a, b);
        g.strokePath(p);
    };
    // A translucent ellipse as the backdrop gives the shapes solid, antialiased and empty pixels
    // to land on, so a difference in blending shows up and not just one in coverage.
    auto under = [](GraphicsContext& g) {
        g.setFillColor(Color::rgb8(40, 160, 90).withAlpha(0.7));
        g.fillEllipse({2, 3, 30, 26});
    };
    const std::vector<Case> cases = {
        {"opaque rectangles and hairlines", [&](GraphicsContext& g, bool asPath) {
             under(g);
             g.setFillColor(Color::gray8(224));
             rect(g, asPath, {4, 5, 20, 17});
             for (const Color& c : {Color::gray8(153), Color::gray8(255), Color::gray8(200)}) {
                 // The lines cross the rectangle and each other, and the later colours go over the
                 // earlier ones in the same pixels, so the last colour must fully replace the
                 // others there.
                 g.setStrokeColor(c);
                 line(g, asPath, {21.5, 0}, {21.5, 30});
                 line(g, asPath, {0, 6.5}, {32, 6.5});
             }
         }},
        {"translucent colours, wide lines, lines drawn backwards", [&](GraphicsContext& g, bool asPath) {
             under(g);
             g.setFillColor(kRed.withAlpha(0.4));
             rect(g, asPath, {1, 1, 12, 12});
             g.setStrokeColor(kBlue.withAlpha(0.55));
             // Which coordinates cover whole pixels depends on the width: 3 centred on 10.5 covers
             // 9 to 12, and 2 centred on 17 covers 16 to 18. Both lines run from the larger
             // coordinate to the smaller, so an extent computed as end minus start would be
             // negative.
             g.setLineWidth(3);
             line(g, asPath, {10.5, 28}, {10.5, 2});
             g.setLineWidth(2);
             line(g, asPath, {30, 17}, {3, 17});
         }},
        {"copy compositing and the context's alpha", [&](GraphicsContext& g, bool asPath) {
             under(g);
             // Copy puts blue at alpha 0.3 in place of the ellipse instead of blending with it.
             // The operator goes back to SourceOver before the context's alpha is set, so the two
             // settings are exercised one at a time.
             g.setCompositeOp(CompositeOp::Copy);
             g.setFillColor(kBlue.withAlpha(0.3));
             rect(g, asPath, {6, 6, 10, 10});
             g.setCompositeOp(CompositeOp::SourceOver);
             g.setAlpha(0.5);
             g.setStrokeColor(kRed);
             line(g, asPath, {0, 20.5}, {25, 20.5});
         }},
        {"clipped and flipped", [&](GraphicsContext& g, bool asPath) {
             under(g);
             // The clip is set before the flip, so it is in unflipped coordinates: x 3 to 20.5 and
             // y 4 to 23. Its right edge halves column 20, which a direct fill must cover
             // partially just as the path does.
             g.clipToRect({3, 4, 17.5, 19});
             // These two steps map y to 30 - y. The rectangle at y 2 to 11 lands on 19 to 28,
             // where the clip cuts it at 23; the line at y 1 to 27 lands on 3 to 29.
             g.translate(0, 30);
             g.scale(1, -1);
             g.setFillColor(kRed.withAlpha(0.8));
             rect(g, asPath, {2, 2, 25, 9});
             g.setStrokeColor(Color::black());
             line(g, asPath, {8.5, 1}, {8.5, 27});
         }},
        {"off whole pixels (drawn as paths either way)", [&](GraphicsContext& g, bool asPath) {
             under(g);
             g.setFillColor(kRed.withAlpha(0.6));
             rect(g, asPath, {2.25, 3.5, 10, 7.75});
             g.setStrokeColor(kBlue);
             line(g, asPath, {15, 2}, {15, 28});
             line(g, asPath, {2, 2}, {28, 20});
         }},
    };
    for (const Case& c : cases) {
        ImageCanvas direct(32, 30), paths(32, 30);
        direct.draw([&](GraphicsContext& g) { c.draw(g, false); });
        paths.draw([&](GraphicsContext& g) { c.draw(g, true); });
        const Image a = direct.image(), b = paths.image();
        int differing = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 32; ++x) {
                const Rgba8 p = a.pixelAt(x, y), q = b.pixelAt(x, y);
                // A pixel counts once however many channels differ, and there is no tolerance, so
                // even a rounding difference of 1 fails the case.
                differing += p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a;
            }
        EXPECT_EQ(differing, 0) << c.name;
    }
}

// A drawing put back from the pixels it left before gives exactly what drawing it again gives, and
// is put back only when its key, the context's state and the pixels under it are the same (and
// nothing cuts into it).
TEST(DrawingChecks, ADrawingReusesItsPixelsOnlyOverTheSamePixels) {
    // Only the first ellipse takes its colour from the context, which is what makes the context's
    // stroke colour matter to the result. The later strokes set their own colour and width, and
    // the text comes with its own attributes.
    const auto knob = [](GraphicsContext& g, const Rect& r) {
        g.setLineWidth(1);
        g.strokeEllipse(r.insetBy(2, 2));  // in the context's own stroke colour
        g.setLineWidth(4);
        g.setStrokeColor(Color::rgb8(133, 175, 251, 200));
        g.strokeEllipse(r.insetBy(4, 4));
        g.drawText("<0>", Rect{r.minX(), r.midY() - 7, r.width(), 14}, TextAttributes{});
    };
    using SetUp = void (*)(GraphicsContext&);
    // drawsAgain tells whether the case, drawn right after the usual knob, must call the drawing
    // code again (true) or be served from the kept pixels (false).
    struct Case {
        const char* name;
        Color background;
        const char* key;
        Rect rect;
        SetUp setUp;
        bool drawsAgain;
    };
    // On whole pixels, from (10, 6) to (40, 36), with a margin to the edges of the 52 by 42
    // canvas, so that no case is cut by the canvas itself.
    const Rect place{10, 6, 30, 30};
    const SetUp none = [](GraphicsContext&) {};
    const Case cases[] = {
        {"the same again", Color::gray8(224), "k", place, none, false},
        {"another background", Color::rgb8(224, 200, 200), "k", place, none, true},
        {"another key", Color::gray8(224), "k2", place, none, true},
        {"half a point into a pixel: drawn every time", Color::gray8(224), "k", Rect{10.5, 6, 30, 30}, none, true},
        {"another place", Color::gray8(224), "k", Rect{12, 8, 30, 30}, none, true},
        {"a clip cutting into it", Color::gray8(224), "k", place, [](GraphicsContext& g) { g.clipToRect({0, 0, 25, 42}); },
         true},
        {"a clip around it", Color::gray8(224), "k", place, [](GraphicsContext& g) { g.clipToRect({5, 1, 40, 40}); },
         false},
        {"another stroke colour in the context", Color::gray8(224), "k", place,
         [](GraphicsContext& g) { g.setStrokeColor(Color::rgb8(200, 0, 0)); }, true},
        {"antialiasing off", Color::gray8(224), "k", place, [](GraphicsContext& g) { g.setShouldAntialias(false); },
         true},
        {"mirrored", Color::gray8(224), "k", place,
         [](GraphicsContext& g) {
             // Maps x to 51 - x, so the knob's x range 10 to 40 becomes 41 to 11: still on whole
             // pixels and over the same grey. What differs is the mirroring, which kept pixels
             // would show the wrong way round.
             g.translate(51, 0);
             g.scale(-1, 1);
         },
         true},
        {"half transparent: drawn every time", Color::gray8(224), "k", place,
         [](GraphicsContext& g) { g.setAlpha(0.5); }, true},
    };
    for (const Case& c : cases) {
        // Each call paints on a new canvas, so anything put back must have been kept outside the
        // canvas. runs goes up only when the drawing code itself is executed, which is how the
        // test tells a fresh drawing from a reused one.
        const auto paint = [&](bool reuse, int& runs, const Color& background, const char* key, const Rect& r,
                               SetUp setUp) {
            ImageCanvas canvas(52, 42);
            canvas.draw([&](GraphicsContext& g) {
                g.setFillColor(background);
                g.fillRect({0, 0, 52, 42});
                g.setFillColor(Color::black());  // the background is in the pixels only
                g.setStrokeColor(Color::gray8(144));
                // setUp comes after the background fill, so a clip, a mirror or an alpha affects
                // the knob alone, and after the default colours, so it can override them.
                setUp(g);
                const auto draw = [&] {
                    ++runs;
                    knob(g, r);
                };
                if (reuse)
                    g.drawReusingPixels(r, key, draw);
                else
                    draw();
            });
            return canvas.image();
        };
        int runs = 0, direct = 0;
        // The usual knob drawn (or put back) first, then the case's, twice: what it puts back
        // the second time is what it kept the first.
        (void)paint(true, runs, Color::gray8(224), "k", place, none);
        // The priming call may or may not have drawn, depending on what the previous case left
        // behind, so its count is dropped and only the case's own first call is measured.
        runs = 0;
        const Image first = paint(true, runs, c.background, c.key, c.rect, c.setUp);
        EXPECT_EQ(runs, c.drawsAgain ? 1 : 0) << c.name;
        const Image second = paint(true, runs, c.background, c.key, c.rect, c.setUp);
        // The reference is painted without reuse under the same set-up. Both results must match it
        // exactly: the first shows that nothing stale was put back, the second that what was kept
        // is correct. The second call's run count is not checked, since some cases draw every
        // time.
        const Image want = paint(false, direct, c.background, c.key, c.rect, c.setUp);
        EXPECT_EQ(test::differingPixels(first, want), 0) << c.name;
        EXPECT_EQ(test::differingPixels(second, want), 0) << c.name;
    }
}

TEST(DrawingChecks, TwoPointPolylineHasAMiterCorner) {
    // The strokes cover y 1 to 3 and x 37 to 39. The square from (38, 1) to (39, 2) belongs to
    // neither segment and is inked only by the miter join; a bevel would cut across it.
    const auto probe = drawYUp(40, 40, [](GraphicsContext& g) {
        g.setStrokeColor(Color::gray8(230));
        g.setLineWidth(2);
        Path p;
        p.moveTo({2, 2});
        p.lineTo({38, 2});
        p.lineTo({38, 38});
        g.strokePath(p);
    });
    EXPECT_TRUE(probe.near(38.5, 1.5, gray(230), 0));  // the outer corner square is filled
    EXPECT_TRUE(probe.near(20.5, 2.5, gray(230), 0));
    EXPECT_TRUE(probe.near(20.5, 1.5, gray(230), 0));
    EXPECT_EQ(probe.at(20.5, 3.5).a, 0);
    EXPECT_EQ(probe.at(38.5, 38.5).a, 0);  // butt end
    EXPECT_EQ(probe.at(1.5, 2.5).a, 0);
}

// Two strokes meeting at (20, 10) with `degrees` between them, width 2.
PixelProbe wedge(double degrees) {
    // Both arms are 25 long and open upwards, each at half the angle from the vertical, so the
    // joint's outer tip points straight down along x 20, the border between columns 19 and 20.
    return drawYUp(40, 40, [degrees](GraphicsContext& g) {
        const double half = degrees / 2 * kPi / 180;
        g.setStrokeColor(Color::black());
        g.setLineWidth(2);
        Path p;
        p.moveTo({20 - 25 * std::sin(half), 10 + 25 * std::cos(half)});
        p.lineTo({20, 10});
        p.lineTo({20 + 25 * std::sin(half), 10 + 25 * std::cos(half)});
        g.strokePath(p);
    });
}

// A miter's length over the line width is 1 / sin(half the angle): 5.8 at 20 degrees, 9.6 at 12,
// 10.4 at 11. At 20 degrees the tip ends at y 4.2 and is about 0.8 points wide in the probed row,
// some 200 of alpha shared by the two columns. A bevel ends well within 1 point of the joint, so
// that row stays empty.
TEST(DrawingChecks, MiterLimitIsTen) {
    // Ink of the two columns under the joint, 3 to 4 points below it.
    auto tipInk = [](const PixelProbe& p) { return p.at(19.5, 6.5).a + p.at(20.5, 6.5).a; };
    // 20 degrees: the miter is 5.8 widths long, under the limit: its tip reaches 5.8 points down.
    EXPECT_GT(tipInk(wedge(20)), 150);
    // 12 and 11 degrees straddle the limit (9.6 and 10.4 widths): mitered, then bevelled.
    EXPECT_GT(tipInk(wedge(12)), 40);
    EXPECT_EQ(tipInk(wedge(11)), 0);
}

TEST(DrawingChecks, DotsOneOnOneOff) {
    const auto probe = drawYUp(20, 10, [](GraphicsContext& g) {
        g.setStrokeColor(Color::black());
        g.setLineWidth(1);
        // Phase 0 starts with a dash at x 0, so the pattern lines up with the pixels: even columns
        // fully inked, odd ones empty. Caps reaching past the dashes would fill the gaps.
        g.setLineDash(0, {1, 1});
        g.strokeLine({0, 5.5}, {20, 5.5});
    });
    for (int x = 0; x < 20; ++x) {
        const uint8_t want = x % 2 == 0 ? 255 : 0;
        EXPECT_EQ(probe.at(x + 0.5, 5.5).a, want) << x;
    }
}

TEST(DrawingChecks, DashesAreInUserUnitsWhateverTheWidth) {
    const auto probe = drawYUp(40, 10, [](GraphicsContext& g) {
        g.setStrokeColor(Color::black());
        g.setLineWidth(2);
        // Dashes cover 0 to 4 and 8 to 12. Were the pattern multiplied by the width of 2, the
        // first dash would run to 8 and the probes at 5.5 and 9.5 would swap results.
        g.setLineDash(0, {4, 4});
        g.strokeLine({0, 5}, {40, 5});
    });
    EXPECT_EQ(probe.at(1.5, 5.5).a, 255);
    EXPECT_EQ(probe.at(5.5, 5.5).a, 0);
    EXPECT_EQ(probe.at(9.5, 5.5).a, 255);
}

TEST(DrawingChecks, CopyCompositingReplacesAlpha) {
    const auto probe = drawYUp(10, 10, [](GraphicsContext& g) {
        g.setFillColor(kRed);
        g.fillRect({0, 0, 10, 10});
        g.setCompositeOp(CompositeOp::Copy);
        g.setFillColor(Color::rgb8(0, 0, 255, 0.5));
        // Blended normally, this would stay opaque and turn purple; under Copy the half alpha
        // itself ends up in the pixels, 0.5 * 255 rounding to 128.
        g.fillRect({0, 0, 5, 10});
        g.drawImage(test::markerImage(), {5, 0, 4, 3}, CompositeOp::Copy);
    });
    EXPECT_TRUE(probe.near(2.5, 5.5, rgb(0, 0, 255, 128), 1));
    EXPECT_TRUE(probe.near(5.5, 0.5, rgb(255, 0, 0), 0));
    EXPECT_EQ(probe.at(6.5, 0.5).a, 0);  // the image's transparent pixel replaced the red
    EXPECT_TRUE(probe.near(9.5, 5.5, rgb(255, 0, 0), 0));
}

TEST(DrawingChecks, RoundedPathClipAndSaveRestore) {
    const auto probe = drawYUp(40, 40, [](GraphicsContext& g) {
        g.setFillColor(kRed);
        // The blue fill and both clips live between save and restore, while the red was set
        // before, so the last fill shows that colour and clip come back together.
        g.save();
        Path round;
        round.addRoundedRect({0, 0, 40, 40}, 10);
        g.clipToPath(round);
        g.clipToRect({0, 0, 40, 30});  // clips intersect
        g.setFillColor(kBlue);
        g.fillRect({0, 0, 40, 40});
        g.restore();
        // This corner lies outside the rounded path and above the clip's top at y 30, so it can
        // only be inked if both clips are gone.
        g.fillRect({0, 35, 5, 5});  // red again and unclipped
    });
    EXPECT_EQ(probe.at(0.5, 0.5).a, 0);          // outside the rounded corner
    EXPECT_TRUE(probe.near(20.5, 20.5, rgb(0, 0, 255), 0));
    EXPECT_TRUE(probe.near(39.5, 15.5, rgb(0, 0, 255), 0));
    EXPECT_EQ(probe.at(20.5, 32.5).a, 0);        // cut by the rectangle
    EXPECT_TRUE(probe.near(0.5, 39.5, rgb(255, 0, 0), 0));
}

TEST(DrawingChecks, FractionalOriginCoversPixelsPartially) {
    const auto probe = drawYUp(10, 10, [](GraphicsContext& g) {
        // The 2 by 2 square lands on 0.5 to 2.5 on both axes: corner pixels are a quarter covered
        // (64), edge pixels half (128) and the one in the middle fully (255).
        g.translate(0.5, 0.5);
        g.setFillColor(Color::black());
        g.fillRect({0, 0, 2, 2});
    });
    EXPECT_NEAR(probe.at(0.5, 0.5).a, 64, 3);
    EXPECT_NEAR(probe.at(1.5, 0.5).a, 128, 3);
    EXPECT_EQ(probe.at(1.5, 1.5).a, 255);
    EXPECT_NEAR(probe.at(2.5, 2.5).a, 64, 3);
}

TEST(DrawingChecks, ImagesAreUprightAndAnchoredLowerLeftInYUp) {
    const Image marker = test::markerImage();
    const auto probe = drawYUp(20, 20, [&](GraphicsContext& g) {
        g.drawImageAt(marker, {10, 10});
        g.drawImage(marker, {0, 0, 8, 6});  // scaled twice
    });
    EXPECT_TRUE(probe.near(10.5, 10.5, rgb(255, 0, 0), 0));
    EXPECT_TRUE(probe.near(13.5, 12.5, rgb(0, 0, 255), 0));
    // The marker's upper-left pixel is transparent. An image drawn upside down would have its red
    // corner here.
    EXPECT_EQ(probe.at(10.5, 12.5).a, 0);
    EXPECT_TRUE(probe.near(0.5, 0.5, rgb(255, 0, 0), 0));
    EXPECT_TRUE(probe.near(7.5, 5.5, rgb(0, 0, 255), 0));
}

TEST(DrawingChecks, ImageSetSizeIsSharedAndANullImageDrawsNothing) {
    Image a = test::markerImage();
    Image b = a;
    // Copies share the size, so setting it through b changes a as well. The pixels are untouched:
    // 8 by 6 points are still 3 pixel rows.
    b.setSize({8, 6});
    EXPECT_EQ(a.size(), (Size{8, 6}));
    EXPECT_EQ(a.pixelHeight(), 3);
    const auto probe = drawYUp(10, 10, [&](GraphicsContext& g) {
        // Drawn at the shared size, the blue corner reaches (7.5, 5.5); at the original 4 by 3
        // that point would be empty. The two null images come afterwards, so anything they painted
        // there would show over it.
        g.drawImageAt(a, {0, 0});
        g.drawImageAt(Image(), {0, 0});
        g.drawImage(Image::named("No_Such_Image"), {0, 0, 10, 10});
    });
    EXPECT_TRUE(probe.near(7.5, 5.5, rgb(0, 0, 255), 0));
}

// Rows of the image holding ink (alpha > 128), as y-up pixel rows (0 = bottom).
std::pair<int, int> inkRows(const PixelProbe& p, int w, int h) {
    // Without any ink the result is {h, -1}, with lo above hi, so callers can't mistake an empty
    // image for a row of text.
    int lo = h, hi = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (p.at(x + 0.5, y + 0.5).a > 128) {
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
    return {lo, hi};
}

TEST(DrawingChecks, TextIsUprightAndItsPointIsTheLineBoxLowerLeft) {
    TextAttributes attrs;
    attrs.font = Font::systemFont(20);
    const auto probe = drawYUp(60, 60, [&](GraphicsContext& g) { g.drawText("L", Point{10, 10}, attrs); });
    const auto [lo, hi] = inkRows(probe, 60, 60);
    const Font& f = attrs.font;
    // The descent and the leading both lie below the baseline in the line box, so the baseline is
    // that far above the point's y.
    const double baseline = 10 + f.descent() + f.leading();
    EXPECT_NEAR(lo, baseline, 1.0);  // "L" sits on the baseline
    EXPECT_LE(hi, 10 + f.lineHeight());
    // The L must rise at least 10 points above its baseline, which rules out a glyph drawn much
    // too small or hanging below the line.
    EXPECT_GE(hi, baseline + 10);
    // Upright: the foot of the L (the lowest ink row) is wider than its top.
    int bottomInk = 0, topInk = 0;
    for (int x = 0; x < 60; ++x) {
        bottomInk += probe.at(x + 0.5, lo + 0.5).a > 128;
        topInk += probe.at(x + 0.5, hi + 0.5).a > 128;
    }
    EXPECT_GT(bottomInk, 2 * topInk);
}

TEST(DrawingChecks, TextShadowIsAnUnblurredCopyDownAndRight) {
    TextAttributes attrs;
    attrs.font = Font::boldSystemFont(20);
    // In y-up coordinates (1, -1) is one point right and one down. The copy therefore sticks out
    // only along the right and bottom edges of the letter, which the checks below look for.
    attrs.shadow = Shadow{{1, -1}, 1, Color::rgb8(255, 0, 0)};
    const auto probe = drawYUp(40, 40, [&](GraphicsContext& g) { g.drawText("I", Point{10, 10}, attrs); });
    // Both tests ask for some alpha first, because an empty pixel with zero colour would otherwise
    // pass as black-ish.
    auto isRed = [](Rgba8 c) { return c.a > 0 && c.r > 200 && c.g < 60 && c.b < 60; };
    auto isBlackish = [](Rgba8 c) { return c.a > 0 && c.r < 200; };
    // Across the stem: the inked run starts black-ish and ends red.
    int first = -1, last = -1;
    for (int x = 0; x < 40; ++x)
        if (probe.at(x + 0.5, 20.5).a > 0) {
            if (first < 0) first = x;
            last = x;
        }
    ASSERT_GE(first, 0);
    EXPECT_TRUE(isBlackish(probe.at(first + 0.5, 20.5))) << probe.at(first + 0.5, 20.5);
    EXPECT_TRUE(isRed(probe.at(last + 0.5, 20.5)));
    // Down the stem: the lowest inked row is red, the highest is not.
    const auto [lo, hi] = inkRows(probe, 40, 40);
    // The shadow sits one row lower than the letter, so the lowest row holds shadow alone and the
    // highest holds the letter alone.
    bool redBelow = false, redAbove = false;
    for (int x = 0; x < 40; ++x) {
        redBelow |= isRed(probe.at(x + 0.5, lo + 0.5));
        redAbove |= isRed(probe.at(x + 0.5, hi + 0.5));
    }
    EXPECT_TRUE(redBelow);
    EXPECT_FALSE(redAbove);
}

TEST(DrawingChecks, TextInRectWrapsFromTheTopAndTruncates) {
    TextAttributes attrs;
    // The rectangle used below is one word plus 8 points wide. As a word is wider than 10, two
    // never fit side by side, so each of the three words needs its own line.
    const Size one = sizeWithAttributes("word", attrs);
    EXPECT_GT(one.width, 10);
    EXPECT_EQ(boundingRectWithSize("word word word", {20, 100}, attrs).width(), 20);
    const auto probe = drawYUp(100, 100, [&](GraphicsContext& g) {
        g.drawText("word word word", Rect{0, 0, one.width + 8, 100}, attrs);
    });
    const auto [lo, hi] = inkRows(probe, 100, 100);
    EXPECT_GT(hi, 100 - attrs.font.lineHeight() - 1);  // first line at the top
    // Ink more than two line heights below the top can only come from a third line.
    EXPECT_LT(lo, 100 - 2 * attrs.font.lineHeight());  // three lines
    // The lambda below captures attrs by reference, so this change applies to the second drawing
    // only. With the same rectangle, even the lowest ink must now lie within the first line's
    // height.
    attrs.lineBreak = LineBreak::TruncateTail;
    const auto one_line = drawYUp(100, 100, [&](GraphicsContext& g) {
        g.drawText("word word word", Rect{0, 0, one.width + 8, 100}, attrs);
    });
    EXPECT_GT(inkRows(one_line, 100, 100).first, 100 - attrs.font.lineHeight() - 1);
}

}  // namespace
}  // namespace zarn::kit
