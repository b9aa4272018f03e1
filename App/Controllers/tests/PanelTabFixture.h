// One tab of the panel on the simulated unit end to end: the panel's fixture with the toolkit's loop
// as this process's main loop, the tab of the unit's models in a borderless window, and the steps
// the tabs' tests share: a point to click, a pop-up choice, a drag, another client of the unit, a
// shot to look at, the screen as the display server shows it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

#include "App/Controllers/tests/ToolkitLoop.h"
#include "App/Model/MeterHub.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"

namespace zarn::model::testing {

template <class Tab>
class PanelTabFixture : public PanelUnitFixture {
protected:
    using Point = zarn::kit::Point;
    using Rect = zarn::kit::Rect;
    using View = zarn::kit::View;

    MainLoop mainLoop() const override { return toolkitLoop(); }
    // A fixture that holds more ends its own objects first, then calls this.
    void TearDown() override {
        zarn::kit::Event::setCurrent(zarn::kit::Event(zarn::kit::EventType::LeftMouseUp, Point{}, 0));
        feed.reset();
        tab.reset();
        if (window) window->orderOut();
        window.reset();
        PanelUnitFixture::TearDown();
    }

    // The tab of these devices in a window of this size, filling it, in front (made once).
    void showTab(const Devices& devices, Rect frame) {
        if (tab) return;
        window = std::make_shared<zarn::kit::Window>(frame, zarn::kit::BorderlessWindowMask);
        tab = Tab::template create<Tab>();
        tab->view()->setFrame(window->contentView()->bounds());
        window->contentView()->addSubview(tab->view());
        auto selection = std::make_shared<std::vector<std::shared_ptr<zarn::kit::Object>>>();
        for (const auto& d : devices) selection->push_back(d);
        tab->setTabContext(selection);
        window->makeKeyAndOrderFront();
    }
    // Row i of the tab, as the tab's row class.
    template <class Row>
    std::shared_ptr<Row> rowAs(size_t i) {
        return tab ? std::dynamic_pointer_cast<Row>(tab->rows().at(i)) : nullptr;
    }

    static Point centreInWindow(View& v) {
        return v.convertPointToView(Point{v.bounds().midX(), v.bounds().midY()}, nullptr);
    }
    // A press at the view's centre, moved `dy` points up (down when negative) a move every `step`
    // points, and released there.
    void dragUp(View& v, int dy, int step = 1) {
        zarn::kit::test::EventScript ev(*window);
        const Point c = centreInWindow(v);
        const int s = dy < 0 ? -step : step;
        ev.mouseDown(c);
        for (int d = s; std::abs(d) <= std::abs(dy); d += s) ev.mouseDrag(Point{c.x, c.y + d});
        ev.mouseUp(Point{c.x, c.y + dy});
    }
    // A pop-up's item chosen as the user does, with these modifier keys held.
    static void choose(zarn::kit::PopUpButton& popup, const std::string& title, uint64_t modifiers = 0) {
        ASSERT_TRUE(popup.selectItemWithTitle(title)) << title;
        zarn::kit::Event::setCurrent(zarn::kit::Event(zarn::kit::EventType::LeftMouseUp, Point{}, modifiers));
        popup.sendAction(popup.action(), popup.target());
        zarn::kit::Event::setCurrent(zarn::kit::Event(zarn::kit::EventType::LeftMouseUp, Point{}, 0));
    }

    // Another client of the unit: `program`, a separate process on the same daemon and unit, run to
    // its end.
    void otherClient(const std::string& program, std::vector<std::string> args) {
        zarn::e2e::SpawnOptions o;
        o.args = std::move(args);
        o.env["ZARN_ROOT"] = m_Root.path();
        o.env["ZARN_USB"] = "sim:" + simSocket();
        o.env["ZARN_HALGATE"] = HALGATE_PLUGIN;
        o.logDir = m_Root.at("logs/client" + std::to_string(++m_Clients));
        auto p = zarn::e2e::Process::spawn(program, o);
        const std::optional<int> status = p->waitExit(std::chrono::seconds(30));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << p->stdoutText() << p->stderrText();
    }

    // With ZARN_SHOTS set, the window as drawn goes to that folder under `name` (to look at).
    void shot(const std::string& name) {
        const char* dir = std::getenv("ZARN_SHOTS");
        if (dir && *dir) {
            EXPECT_TRUE(zarn::kit::test::renderToImage(*window).writePng(std::string(dir) + "/" + name + ".png"));
        }
    }
    // A level meter drawn with its low LEDs lit and those near its top dark.
    static ::testing::AssertionResult litBelowTop(View& meter) {
        const zarn::kit::test::PixelProbe probe = zarn::kit::test::probeView(meter);
        const zarn::kit::Rgba8 low = probe.at(6, 10.5), top = probe.at(6, 126.5);
        if (low != top) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the meter's bottom and top LEDs look alike: " << int(low.r) << " "
                                             << int(low.g) << " " << int(low.b);
    }
    // Under a display server: the screen as shown, kept beside the tests as App/Controllers/<name>.png,
    // probed at screen points.
    zarn::kit::test::PixelProbe screenAsShown(const std::string& name) {
        zarn::kit::test::processEvents();
        const zarn::kit::Image shown = zarn::kit::test::grabScreen();
        EXPECT_TRUE(shown.writePng(zarn::e2e::buildDir() + "/App/Controllers/" + name + ".png"));
        return zarn::kit::test::PixelProbe(shown, false, Point{0, 0});
    }
    // A point of a view, on the screen.
    Point onScreen(View& v, Point p) { return window->convertPointToScreen(v.convertPointToView(p, nullptr)); }

    std::shared_ptr<zarn::kit::Window> window;
    std::shared_ptr<Tab> tab;
    // The main window's meter feed of the tab, on the process's one meter poll.
    std::unique_ptr<zarn::model::MeterHub::Subscription> feed;

private:
    int m_Clients = 0;
};

}  // namespace zarn::model::testing
