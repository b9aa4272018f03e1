// Pixels a drawing left, put back instead of drawing again, in real windows: the window's back
// buffer (what the window system shows) and a grab of it are the same, pixel for pixel, as when
// every view draws afresh, through changed backgrounds and keys, views drawn by their superview's
// paint, y-up and flipped views, fractional frames and a superview's clip cutting into a view.
// Built twice: offscreen, and under a display server with the window system's own buffers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace zarn::kit {
namespace {

// A background, then antialiased rings and a text through drawReusingPixels, 3 points in.
class RingView : public View {
public:
    RingView(Rect frame, bool flipped) : View(frame), m_flipped(flipped) {}
    bool isFlipped() const override { return m_flipped; }
    void drawRect(const Rect&) override {
        GraphicsContext* g = GraphicsContext::current();
        ASSERT_NE(g, nullptr);
        g->setFillColor(background);
        g->fillRect(bounds());
        g->setFillColor(Color::black());  // the background is in the pixels only
        const Rect r = bounds().insetBy(3, 3);
        g->drawReusingPixels(r, key, [&] {
            ++draws;
            g->setLineWidth(1);
            g->setStrokeColor(Color::gray8(144));
            g->strokeEllipse(r.insetBy(1, 1));
            g->setLineWidth(4);
            g->setStrokeColor(Color::rgb8(133, 175, 251, 220));
            Path arc;
            arc.addArc(Point{r.midX(), r.midY()}, r.width() / 2 - 4, 1.0, 2.0 + double(key.size()), false);
            g->strokePath(arc);
            TextAttributes centred;
            centred.alignment = TextAlignment::Center;
            centred.lineBreak = LineBreak::Clip;
            g->drawText(key, Rect{r.minX(), r.midY() - 7, r.width(), 14}, centred);
        });
    }
    Color background = Color::gray8(224);
    std::string key = "<0>";
    int draws = 0;

private:
    bool m_flipped;
};

struct Pictures {
    Image buffer, grab;
};

TEST(ReusedPixels, AWindowShowsWhatDrawingAfreshShows) {
    auto window = std::make_shared<Window>(Rect{40, 40, 400, 160}, BorderlessWindowMask);
    window->setBackgroundColor(Color::white(1));
    // A row drawing its views in its own paint (one painter, a clip per view), and views with
    // widgets of their own beside it.
    auto row = std::make_shared<View>(Rect{0, 80, 400, 60});
    row->setPaintsSubviews(true);
    window->contentView()->addSubview(row);
    std::vector<std::shared_ptr<RingView>> views;
    for (int i = 0; i < 4; ++i) {
        views.push_back(std::make_shared<RingView>(Rect{10.0 + 50 * i, 8, 44, 44}, i % 2 == 1));
        row->addSubview(views.back());
    }
    for (int i = 0; i < 3; ++i) {
        views.push_back(std::make_shared<RingView>(Rect{10.0 + 50 * i, 10, 44, 44}, i == 1));
        window->contentView()->addSubview(views.back());
    }
    window->orderFront();
    // The toolkit paints into the window's buffer once the window system has shown the window.
    ASSERT_TRUE(test::waitForBackBuffer(*window)) << "no back buffer in memory";

    const auto show = [&](bool reuse) {
        GraphicsContext::setReusingPixels(reuse);
        window->display();
        return Pictures{test::windowBackBuffer(*window), test::renderToImage(*window)};
    };

    struct Step {
        const char* name;
        void (*change)(std::vector<std::shared_ptr<RingView>>&);
        std::vector<bool> reused;  // per view: put back on a second display
    };
    const std::vector<bool> all(7, true);
    const Step steps[] = {
        {"as first drawn", [](auto&) {}, all},
        {"a background changed under a ring",
         [](auto& v) {
             v[0]->background = Color::rgb8(224, 200, 200);
             v[4]->background = Color::rgb8(200, 224, 200);
         },
         all},
        {"another key (the picture a view names)",
         [](auto& v) {
             v[1]->key = "12>";
             v[5]->key = "<64";
         },
         all},
        {"half a point into a pixel: drawn every time",
         [](auto& v) {
             v[2]->setFrameOrigin(Point{110.5, 8});
             v[6]->setFrameOrigin(Point{110, 10.5});
         },
         {true, true, false, true, true, true, false}},
        {"cut by the superview's edge: drawn every time",
         [](auto& v) {
             v[2]->setFrameOrigin(Point{110, 8});
             v[6]->setFrameOrigin(Point{110, 10});
             v[3]->setFrameOrigin(Point{380, 8});
         },
         {true, true, true, false, true, true, true}},
    };
    for (const Step& step : steps) {
        step.change(views);
        const Pictures fresh = show(false);
        ASSERT_FALSE(fresh.buffer.isNull()) << "no back buffer in memory";
        (void)show(true);  // drawn, and kept
        std::vector<int> before;
        for (const auto& v : views) before.push_back(v->draws);
        const Pictures reused = show(true);
        for (size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ(views[i]->draws == before[i], bool(step.reused[i])) << step.name << ", view " << i;
        EXPECT_EQ(test::differingPixels(reused.buffer, fresh.buffer), 0) << step.name << ": back buffer";
        EXPECT_EQ(test::differingPixels(reused.grab, fresh.grab), 0) << step.name << ": grab";
    }
    GraphicsContext::setReusingPixels(true);
}

}  // namespace
}  // namespace zarn::kit
