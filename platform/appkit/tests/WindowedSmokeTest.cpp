// Under a display server (Xvfb): a window with a few test views is clicked and dragged through
// the toolkit's test input on the real window system platform; a dragged view follows the pointer,
// a view's tool tip shows on hover, and a screenshot of the screen shows the result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

namespace zarn::kit {
namespace {

using test::rgb;

class Box : public View {
public:
    Box(Rect frame, Color c) : View(frame), m_color(c) {}
    void drawRect(const Rect&) override {
        GraphicsContext* g = GraphicsContext::current();
        g->setFillColor(m_color);
        g->fillRect(bounds());
        g->setStrokeColor(Color::black());
        g->strokeRect(bounds().insetBy(0.5, 0.5));
    }
    void mouseDown(Event& e) override {
        ++clicks;
        const Point p = superview()->convertPoint(e.locationInWindow(), nullptr);
        m_grab = Point{p.x - frame().minX(), p.y - frame().minY()};
    }
    void mouseDragged(Event& e) override {
        if (!draggable) return;
        const Point p = superview()->convertPoint(e.locationInWindow(), nullptr);
        setFrameOrigin(Point{p.x - m_grab.x, p.y - m_grab.y});
    }
    int clicks = 0;
    bool draggable = false;

private:
    Color m_color;
    Point m_grab;
};

TEST(WindowedSmoke, ClickDragHoverAndScreenshot) {
    const Rect screen = Window::screenFrame();
    ASSERT_GT(screen.width(), 0);
    auto window = std::make_shared<Window>(Rect{100, screen.height() - 100 - 240, 360, 240}, TitledWindowMask);
    window->setTitle("kit smoke");
    window->setBackgroundColor(Color::white(1));
    auto button = std::make_shared<Box>(Rect{20, 180, 80, 40}, Color::rgb8(0, 128, 255));
    button->setToolTip("Identify");
    auto knob = std::make_shared<Box>(Rect{20, 20, 40, 40}, Color::rgb8(255, 80, 0));
    knob->draggable = true;
    auto well = std::make_shared<Box>(Rect{200, 20, 140, 140}, Color::gray8(220));
    for (auto& v : {well, button, knob}) window->contentView()->addSubview(v);

    test::EventScript s(*window);
    s.click({60, 200});
    EXPECT_EQ(button->clicks, 1);

    // Drag the knob by its middle into the well, in steps as a hand would.
    s.mouseDown({40, 40});
    for (int i = 1; i <= 10; ++i) s.mouseDrag({40 + 22.0 * i, 40 + 5.0 * i});
    s.mouseUp({260, 90});
    EXPECT_EQ(knob->frame(), (Rect{240, 70, 40, 40}));
    test::processEvents();

    // Hovering the button shows its tool tip.
    s.moveTo({50, 190});
    s.moveTo({52, 192});
    EXPECT_TRUE(test::pumpUntil([] { return test::shownToolTip() == "Identify"; }, std::chrono::seconds(5)));

    // The screen shows the knob where it was dropped (window y-up -> screen pixels).
    ASSERT_TRUE(test::pumpUntil([&] {
        const Image shot = test::grabScreen();
        const test::PixelProbe p(shot, false, Point{0, 0});
        const Point knobCentre = window->convertPointToScreen(Point{260, 90});
        return p.near(knobCentre, rgb(255, 80, 0), 8) && p.near(window->convertPointToScreen(Point{30, 30}), rgb(255, 255, 255), 8);
    }));
    const Image shot = test::grabScreen();
    const char* dir = std::getenv("ZARN_BUILD_DIR");
    EXPECT_TRUE(shot.writePng(std::string(dir ? dir : "/tmp") + "/windowed-smoke.png"));
    window->orderOut();
}

// A pop-up's menu takes the release of the press that opened it (the click on its item goes to
// the menu's window): the next click on another control is a click of its own, not the end of
// that press.
TEST(WindowedSmoke, TheClickAfterAPopUpChoiceReachesItsControl) {
    const Rect screen = Window::screenFrame();
    auto window = std::make_shared<Window>(Rect{100, screen.height() - 100 - 200, 360, 200}, TitledWindowMask);
    window->setTitle("kit pop-up");
    auto popup = std::make_shared<PopUpButton>(Rect{20, 140, 120, 24});
    popup->addItemsWithTitles({"One", "Two", "Three"});
    auto box = std::make_shared<Box>(Rect{200, 20, 120, 60}, Color::rgb8(0, 128, 255));
    window->contentView()->addSubview(popup);
    window->contentView()->addSubview(box);
    test::EventScript s(*window);
    for (const char* choice : {"Two", "Three"}) {
        SCOPED_TRACE(choice);
        test::MenuScript menus;
        menus.clickPath({choice});
        const int before = box->clicks;
        s.mouseDown({80, 152});  // the menu runs until its item is clicked
        EXPECT_TRUE(menus.failures().empty()) << menus.failures().front();
        EXPECT_EQ(popup->titleOfSelectedItem(), choice);
        s.click({260, 50});
        EXPECT_EQ(box->clicks, before + 1) << "the first click after the choice was lost";
    }
    window->orderOut();
}

}  // namespace
}  // namespace zarn::kit
