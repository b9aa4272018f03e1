// Texts drawn from the layouts the kit keeps are the same, pixel for pixel, as texts laid out and
// shaped afresh by the toolkit, in an image and in a window's back buffer, through changes of
// string, font, colour, alignment and frame: the layout kept for the old ones must not be used.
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

// One text in its rectangle, inset from a filled background.
class TextView : public View {
public:
    TextView(Rect frame, bool flipped, std::string s, TextAttributes a)
        : View(frame), text(std::move(s)), attributes(std::move(a)), m_flipped(flipped) {}
    bool isFlipped() const override { return m_flipped; }
    void drawRect(const Rect&) override {
        GraphicsContext* g = GraphicsContext::current();
        ASSERT_NE(g, nullptr);
        g->setFillColor(Color::gray8(236));
        g->fillRect(bounds());
        g->drawText(text, bounds().insetBy(inset, inset), attributes);
    }
    std::string text;
    TextAttributes attributes;
    double inset = 2;

private:
    bool m_flipped;
};

TextAttributes attrs(Font font, TextAlignment alignment, LineBreak lineBreak, bool shadow = false) {
    TextAttributes a;
    a.font = font;
    a.alignment = alignment;
    a.lineBreak = lineBreak;
    if (shadow) a.shadow = Shadow{};
    return a;
}

struct Pictures {
    Image buffer, grab;
};

TEST(KeptTextLayouts, DrawTheSamePixelsAsLayingOutAfresh) {
    auto window = std::make_shared<Window>(Rect{40, 40, 520, 260}, BorderlessWindowMask);
    window->setBackgroundColor(Color::white(1));
    const Font small = Font::systemFont(9), body = Font::systemFont(Font::systemFontSize()),
               bold = Font::boldSystemFont(Font::smallSystemFontSize());
    using A = TextAlignment;
    using B = LineBreak;
    // Texts as fields, labels and buttons draw them: centred odd and even widths, trailing and
    // leading spaces, line ends and tabs, wrapped paragraphs cut at the bottom, tails truncated,
    // lines overflowing their box, a shadow, fractional places.
    struct Case {
        Rect frame;
        std::string text;
        TextAttributes a;
    };
    const Case cases[] = {
        {{4, 4, 61, 18}, "Input 1", attrs(small, A::Center, B::Clip)},
        {{70, 4, 60, 18}, "-12.5 dB", attrs(small, A::Center, B::TruncateTail)},
        {{134, 4, 80, 18}, "  Right  ", attrs(body, A::Right, B::Clip)},
        {{218, 4, 70, 18}, "A long name that cannot fit", attrs(body, A::Left, B::TruncateTail)},
        {{292, 4, 50, 18}, "Overflowing both edges", attrs(bold, A::Center, B::Clip)},
        {{346, 4, 90, 18}, "Tab\there\rand", attrs(body, A::Left, B::Clip)},
        {{4, 30, 120, 64}, "Words wrap onto further lines and are cut at the bottom of the box",
         attrs(body, A::Left, B::WordWrap)},
        {{128, 30, 100, 64}, "Centred\nlines of\ntext", attrs(small, A::Center, B::WordWrap)},
        {{232, 30, 100, 64}, "Right aligned paragraph, wrapped", attrs(bold, A::Right, B::WordWrap, true)},
        {{336.5, 30.5, 71, 21}, "Half a point", attrs(body, A::Center, B::Clip, true)},
        {{412, 30, 100, 40}, "Ünïcödé — “quoted” ½ µs", attrs(body, A::Left, B::WordWrap)},
    };
    std::vector<std::shared_ptr<TextView>> views;
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (bool flipped : {false, true}) {
            Rect f = cases[i].frame;
            if (flipped) f.origin.y += 120;
            views.push_back(std::make_shared<TextView>(f, flipped, cases[i].text, cases[i].a));
            window->contentView()->addSubview(views.back());
        }
    }
    window->orderFront();
    // The toolkit paints into the window's buffer once the window system has shown the window.
    ASSERT_TRUE(test::waitForBackBuffer(*window)) << "no back buffer in memory";

    const auto show = [&](bool keep) {
        GraphicsContext::setReusingTextLayouts(keep);
        window->display();
        return Pictures{test::windowBackBuffer(*window), test::renderToImage(*window)};
    };

    struct Step {
        const char* name;
        void (*change)(std::vector<std::shared_ptr<TextView>>&);
    };
    const Step steps[] = {
        {"as first drawn", [](auto&) {}},
        {"another string",
         [](auto& v) {
             v[0]->text = "Input 12";
             v[7]->text = "Short";
             v[12]->text = "Other words wrap elsewhere in the same box";
         }},
        {"another font",
         [](auto& v) {
             v[1]->attributes.font = Font::boldSystemFont(9);
             v[13]->attributes.font = Font::systemFont(14);
         }},
        {"another colour",
         [](auto& v) {
             v[2]->attributes.color = Color::rgb8(200, 30, 30);
             v[19]->attributes.shadow->color = Color::rgb8(30, 30, 200);
         }},
        {"another alignment",
         [](auto& v) {
             v[3]->attributes.alignment = TextAlignment::Right;
             v[4]->attributes.alignment = TextAlignment::Left;
             v[14]->attributes.alignment = TextAlignment::Center;
         }},
        {"another frame",
         [](auto& v) {
             v[5]->setFrameSize(Size{61, 18});  // centred on an odd width
             v[6]->setFrameOrigin(Point{4.5, 150.25});
             v[12]->setFrameSize(Size{70, 40});  // fewer words a line, fewer lines
             v[15]->inset = 3.5;
         }},
    };
    for (const Step& step : steps) {
        step.change(views);
        const Pictures fresh = show(false);
        ASSERT_FALSE(fresh.buffer.isNull()) << "no back buffer in memory";
        (void)show(true);  // laid out, and kept
        const Pictures kept = show(true);
        EXPECT_EQ(test::differingPixels(kept.buffer, fresh.buffer), 0) << step.name << ": back buffer";
        EXPECT_EQ(test::differingPixels(kept.grab, fresh.grab), 0) << step.name << ": grab";
    }
    GraphicsContext::setReusingTextLayouts(true);
}

}  // namespace
}  // namespace zarn::kit
