// Under a display server, as a person sees it: the agent's question whether the unit should be the
// computer's sound input and output. With one unit its box follows the message with no empty band
// where the unit chooser would be (several units: the chooser stands there); it opens in the
// screen's top right corner, not over the control panel's window in the middle of the screen. The
// screens are saved to <build>/screenshots/question-<units>.png.
// The testkit's probes before the support header: it brings a `testing` namespace of ours.
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/ViewTesting.h"

#include "agent/tests/AgentTestSupport.h"

#include "agent/DefaultInputOutputController.h"
#include "platform/testkit/TestEnvironment.h"

#include <algorithm>
#include <thread>

#include <filesystem>

namespace traymate::testing {
namespace {

namespace fs = std::filesystem;
namespace test = zarn::kit::test;
using zarn::kit::Point;
using zarn::kit::Rect;
using zarn::kit::Rgba8;

constexpr UInt64 kUnit = 0x20, kSecond = 0x30;
constexpr const char* kTetrel = "AppleUSBAudioDevice:Tesmor | Tetrel";

class AgentQuestionWindowed : public AgentModelFixture {
protected:
    void SetUp() override {
        AgentModelFixture::SetUp();
        // The control panel's window as it first opens: its size, in the middle of the screen.
        panelWindow = std::make_shared<zarn::kit::Window>(Rect{0, 0, 1000, 679});
        panelWindow->setBackgroundColor(zarn::kit::Color::rgb8(200, 40, 40));
        panelWindow->center();
        panelWindow->makeKeyAndOrderFront();
        test::processEvents();
    }
    void TearDown() override {
        panelWindow->orderOut();
        AgentModelFixture::TearDown();
    }
    static bool red(const Rgba8& c) { return c.r > 150 && c.g < 90 && c.b < 90; }

    // The screen once the question has shown, read by screen coordinates (y up), and kept.
    test::PixelProbe shownScreen(const std::string& name) {
        zarn::kit::Image shot;
        for (int i = 0; i < 50; ++i) {
            test::processEvents();
            shot = test::grabScreen();
            const Rect q = question.defaultInputOutputPanel().frame();
            if (shot && !red(test::PixelProbe(shot, false).at(Point{q.midX(), q.midY()}))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (const char* dir = std::getenv("ZARN_BUILD_DIR"); dir && shot) {
            fs::create_directories(fs::path(dir) / "screenshots");
            (void)shot.writePng((fs::path(dir) / "screenshots" / ("question-" + name + ".png")).string());
        }
        return test::PixelProbe(shot, false);
    }
    // Rows (from the panel's top) of the question holding dark pixels (text, the box's frame).
    static std::vector<int> inkRows(const test::PixelProbe& screen, const Rect& panel) {
        std::vector<int> rows;
        for (int y = 0; y < int(panel.height()); ++y) {
            bool ink = false;
            for (double x = panel.minX() + 20.5; x < panel.minX() + 280 && !ink; x += 1) {
                const Rgba8 c = screen.at(Point{x, panel.maxY() - y - 0.5});
                ink = c.r < 120 && c.g < 120 && c.b < 120;
            }
            if (ink) rows.push_back(y);
        }
        return rows;
    }
    // The tallest run of rows without ink between the first and the last inked row.
    static int widestGap(const std::vector<int>& rows) {
        int gap = 0;
        for (size_t i = 1; i < rows.size(); ++i) gap = std::max(gap, rows[i] - rows[i - 1] - 1);
        return gap;
    }

    std::shared_ptr<zarn::kit::Window> panelWindow;
    DefaultInputOutputController question;
};

TEST_F(AgentQuestionWindowed, OneUnitsQuestionHasNoEmptyBandAndOpensBesideThePanel) {
    system({kUnit});
    device(kUnit, kTetrel, "Tetrel");
    build();
    question.displayDefaultInputOutputPanel({deviceModel(kUnit)});
    auto& panel = question.defaultInputOutputPanel();
    ASSERT_TRUE(panel.isVisible());
    const Rect q = panel.frame();
    const Rect visible = zarn::kit::Window::screenVisibleFrame();
    // In the top right corner, clear of the control panel's window.
    EXPECT_NEAR(q.maxX(), visible.maxX() - DefaultInputOutputController::kScreenMargin, 1);
    EXPECT_NEAR(q.maxY(), visible.maxY() - DefaultInputOutputController::kScreenMargin, 1);
    EXPECT_FALSE(q.intersects(panelWindow->frame()));

    const test::PixelProbe screen = shownScreen("one");
    // The control panel's window shows whole: the question lies over none of it.
    const Rect p = panelWindow->frame();
    for (double x = p.minX() + 5; x < p.maxX(); x += 50)
        for (double y = p.minY() + 5; y < p.maxY(); y += 50) EXPECT_TRUE(red(screen.at(Point{x, y}))) << x << " " << y;
    // From the message's first line to the box: no band of empty rows as tall as two lines of text.
    const auto& box = question.defaultInputOutputDoNotAskAgainButton();
    const Rect boxOnScreen{q.minX() + box.frame().minX(), q.maxY() - box.frame().maxY(), box.frame().width(),
                           box.frame().height()};
    std::vector<int> rows = inkRows(screen, q);
    const int boxBottom = int(q.maxY() - boxOnScreen.minY());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](int r) { return r >= boxBottom; }), rows.end());
    ASSERT_GE(rows.size(), 10u) << "no message or box drawn";
    EXPECT_LE(widestGap(rows), 26) << "an empty band between the message and the box";
    question.buttonPressed(DefaultInputOutputController::kDecline);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(AgentQuestionWindowed, SeveralUnitsHaveTheirChooserBetweenTheMessageAndTheBox) {
    system({kUnit, kSecond});
    device(kUnit, kTetrel, "Tetrel");
    device(kSecond, kTetrel, "Tetrel 2");
    build();
    question.displayDefaultInputOutputPanel({deviceModel(kUnit), deviceModel(kSecond)});
    auto& panel = question.defaultInputOutputPanel();
    ASSERT_TRUE(panel.isVisible());
    const auto& chooser = question.defaultInputOutputDeviceSelector();
    const auto& box = question.defaultInputOutputDoNotAskAgainButton();
    ASSERT_FALSE(chooser.isHidden());
    // The content is flipped: the chooser lies under the message, the box under the chooser.
    EXPECT_GE(chooser.frame().minY(), question.defaultInputOutputMessage().frame().maxY());
    EXPECT_GE(box.frame().minY(), chooser.frame().maxY());
    EXPECT_LE(box.frame().minY() - chooser.frame().maxY(), 20);
    EXPECT_FALSE(panel.frame().intersects(panelWindow->frame()));
    (void)shownScreen("two");
    question.buttonPressed(DefaultInputOutputController::kDecline);
}

}  // namespace
}  // namespace traymate::testing
