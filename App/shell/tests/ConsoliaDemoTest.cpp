// scripts/panel-demo, what scripts/run does without a display: two screenshots of the panel, before
// and after the unit changed, told apart by their pixels, and one of the Mixer tab with its meters.
// A second consolia hands over and ends. Then each model no unit plays shows its own Device
// Settings and System Setup panes from its scripted description.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "platform/appkit/graphics/Image.h"
#include "platform/testkit/PixelProbe.h"
#include "tests/support/E2E.h"

using namespace std::chrono_literals;
using zarn::kit::Image;
using zarn::kit::test::PixelProbe;

namespace {

int brightness(const zarn::kit::Rgba8& c) { return (int(c.r) + int(c.g) + int(c.b)) / 3; }

TEST(PanelDemo, ScreenshotsShowTheUnitAndItsChangedRoute) {
    zarn::e2e::TempRoot out;
    zarn::e2e::SpawnOptions o;
    o.args = {std::string(std::getenv("ZARN_SOURCE_DIR")) + "/scripts/panel-demo", zarn::e2e::buildDir(),
              out.path()};
    o.logDir = out.at("logs");
    auto p = zarn::e2e::Process::spawn("/bin/bash", o);
    const auto status = p->waitExit(420s);
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(*status, 0) << p->stdoutText() << p->stderrText();
    const std::string text = p->stdoutText();
    EXPECT_NE(text.find("a second consolia handed over to the running one and exited 0"), std::string::npos) << text;
    const std::string before = out.path() + "/panel-before.png", after = out.path() + "/panel-after.png";
    EXPECT_NE(text.find("screenshot before: " + before), std::string::npos) << text;
    EXPECT_NE(text.find("screenshot after:  " + after), std::string::npos) << text;

    const PixelProbe b(Image::fromFile(before), true), a(Image::fromFile(after), true);
    ASSERT_FALSE(b.image().isNull());
    ASSERT_FALSE(a.image().isNull());
    // Each picture is the whole window: its menu bar on top, then the content. The content's top
    // is found from the sidebar's selected row (a blue band one point below it).
    auto contentTop = [](const PixelProbe& shot) {
        for (double y = 0.5; y < 60; y += 1) {
            const auto p = shot.at(180.5, y);
            if (int(p.b) > int(p.r) + 20) return y - 1.5;
        }
        return -1.0;
    };
    const double tb = contentTop(b), ta = contentTop(a);
    ASSERT_GT(tb, 10) << "a menu bar above the content";
    ASSERT_EQ(tb, ta);
    EXPECT_GT(b.image().pixelWidth(), 800) << "the window at its own size, not the offscreen screen's";
    // The sidebar's one row is the unit, selected (a blue band) with its name drawn in dark text.
    for (const PixelProbe* shot : {&b, &a}) {
        const auto band = shot->at(180.5, tb + 11.5);
        EXPECT_GT(int(band.b), int(band.r) + 20) << "selected row";
        int darkest = 255;
        for (double x = 4.5; x < 100; x += 1) darkest = std::min(darkest, brightness(shot->at(x, tb + 11.5)));
        EXPECT_LT(darkest, 90) << "the unit's name";
        // The grey sidebar below the row: no second unit.
        EXPECT_TRUE(shot->near(100.5, tb + 60.5, zarn::kit::test::gray(214), 6));
    }
    // Output Routing, column Line 1/2: the check moved from software outputs 1-2 to mixer 1.
    const zarn::kit::Point row12{441.5, tb + 224.5}, mixer1{441.5, tb + 304.5};
    EXPECT_LT(brightness(b.at(row12)) + 40, brightness(b.at(mixer1)));
    EXPECT_LT(brightness(a.at(mixer1)) + 40, brightness(a.at(row12)));
    // Columns that did not change look alike.
    EXPECT_EQ(brightness(b.at(502.5, tb + 244.5)), brightness(a.at(502.5, tb + 244.5)));

    // The Output tab: its button lit, the unit's picture in the row's header (dark body, blue
    // display) over the header's grey, the line outputs' meters, and in the toolbar the unit's
    // main level on its knob's ring.
    const std::string output = out.path() + "/output.png";
    EXPECT_NE(text.find("output tab: " + output), std::string::npos) << text;
    const PixelProbe shot(Image::fromFile(output), true);
    ASSERT_FALSE(shot.image().isNull());
    const double to = contentTop(shot);
    ASSERT_GT(to, 10);
    const auto outputButton = shot.at(312.5, to + 71.5);
    EXPECT_GT(int(outputButton.b), int(outputButton.r) + 20) << "the Output tab's button";
    EXPECT_LT(brightness(shot.at(222.5, to + 175.5)), 100) << "the picture's body";
    const auto display = shot.at(238.5, to + 158.5);
    EXPECT_GT(int(display.b), int(display.r) + 60) << "the picture's display";
    EXPECT_TRUE(shot.near(250.5, to + 140.5, zarn::kit::test::gray(208), 4)) << "the header's grey";
    const auto led = shot.at(402.5, to + 250.5);
    EXPECT_GT(int(led.g), int(led.r) + 15) << "a line output's meter";
    // The ring runs down the knob's left side (the knob sits a point or two either way as the
    // window's frame falls): some pixel of that stretch has the ring's blue.
    bool ring = false;
    for (double x = 752.5; x < 768; x += 1) {
        const auto c = shot.at(x, to + 30.5);
        ring = ring || int(c.b) > int(c.r) + 60;
    }
    EXPECT_TRUE(ring) << "the main knob's ring";

    // The Mixer tab (its button lit): both mixers' rows, where input 3's meter, fed by the unit's
    // meter word, is lit green and input 1's stays dark.
    const std::string mixer = out.path() + "/mixer.png";
    EXPECT_NE(text.find("mixer tab: " + mixer), std::string::npos) << text;
    const PixelProbe m(Image::fromFile(mixer), true);
    ASSERT_FALSE(m.image().isNull());
    const double tm = contentTop(m);
    ASSERT_EQ(tm, tb);
    const auto button = m.at(651.5, tm + 79.5);
    EXPECT_GT(int(button.b), int(button.r) + 20) << "the Mixer tab is the one shown";
    // Across a strip's meter column around a low LED (one LED and its gap): the brightest green
    // (a lit LED is bright, an unlit one dark green).
    auto green = [&](double x0, double y0) {
        int most = 0;
        for (double y = y0; y < y0 + 4; y += 1)
            for (double x = x0; x < x0 + 16; x += 1)
                if (int(m.at(x, y).g) > int(m.at(x, y).r) + 40) most = std::max(most, int(m.at(x, y).g));
        return most;
    };
    for (double y : {tm + 300.5, tm + 570.5}) {
        EXPECT_GT(green(458.5, y), 150) << "input 3 at y " << y;
        EXPECT_LT(green(330.5, y), 120) << "input 1 at y " << y;
    }
    // The settings tabs: the unit's header in the left column (x 201-300 below the tab buttons),
    // then its panes, each a grey section ending in its etched right edge (dark 3 points in).
    const std::string settings = out.path() + "/device-settings.png", setup = out.path() + "/system-setup.png";
    EXPECT_NE(text.find("device settings tab: " + settings), std::string::npos) << text;
    EXPECT_NE(text.find("system setup tab:    " + setup), std::string::npos) << text;
    const PixelProbe d(Image::fromFile(settings), true), s(Image::fromFile(setup), true);
    ASSERT_FALSE(d.image().isNull());
    ASSERT_FALSE(s.image().isNull());
    const double td = contentTop(d), ts = contentTop(s);
    ASSERT_EQ(td, tb);
    ASSERT_EQ(ts, tb);
    using zarn::kit::test::gray;
    for (const PixelProbe* shot : {&d, &s}) EXPECT_TRUE(shot->near(204.5, tb + 340.5, gray(208), 6)) << "header";
    // Device Settings: the prefix pane (140 wide), then the touch pads.
    EXPECT_TRUE(d.near(305.5, tb + 340.5, gray(224), 6));
    EXPECT_TRUE(d.near(438.5, tb + 200.5, gray(153), 10));
    EXPECT_TRUE(d.near(445.5, tb + 340.5, gray(224), 6));
    // System Setup: the clocking pane at half its width (180), then the meters pane (200).
    EXPECT_TRUE(s.near(305.5, tb + 340.5, gray(224), 6));
    EXPECT_TRUE(s.near(478.5, tb + 200.5, gray(153), 10));
    EXPECT_TRUE(s.near(485.5, tb + 340.5, gray(224), 6));
    EXPECT_TRUE(s.near(678.5, tb + 200.5, gray(153), 10));

    // Each model no unit plays, from its scripted description: the window with a device of the
    // model selected in the sidebar, and on Device Settings its panes right of the row's header
    // (texts and pop-ups dark on the grey). System Setup shows what the description enables there
    // (for some models nothing beside the header), never the Device Settings panes.
    const std::string scripted = std::string(std::getenv("ZARN_SOURCE_DIR")) + "/App/Controllers/tests/scripted";
    // What System Setup shows right of the header: a 200-point pane (its etched edge) or nothing,
    // and at its two pop-up places (the meters' peak and over hold, the card system's VBus and
    // source) a pop-up's light fill, or the pane's ground where the device lacks that value.
    struct Setup {
        bool pane, upper, lower;
    };
    const std::map<std::string, Setup> setups = {{"binor", {true, false, true}},
                                                 {"marquel", {true, false, true}},
                                                 {"sorvith", {true, true, true}},
                                                 {"unaro", {false, false, false}}};
    int models = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scripted)) {
        if (entry.path().extension() != ".plist") continue;
        ++models;
        const std::string model = entry.path().stem().string();
        SCOPED_TRACE(model);
        std::vector<std::vector<int>> areas;
        std::vector<int> darks;
        for (const char* tab : {"device-settings", "system-setup"}) {
            const std::string png = out.path() + "/" + model + "-" + tab + ".png";
            EXPECT_NE(text.find(model + " " + tab + ":"), std::string::npos) << text;
            EXPECT_NE(text.find(png), std::string::npos) << text;
            const PixelProbe shot(Image::fromFile(png), true);
            ASSERT_FALSE(shot.image().isNull()) << png;
            const double top = contentTop(shot);
            ASSERT_GT(top, 10) << tab << ": a device selected in the sidebar";
            std::vector<int> area;
            int dark = 0;
            for (double y = top + 92.5; y < top + 358; y += 2)
                for (double x = 300.5; x < 900; x += 2) {
                    area.push_back(brightness(shot.at(x, y)));
                    if (area.back() < 120) ++dark;
                }
            areas.push_back(area);
            darks.push_back(dark);
            const auto expected = setups.find(model);
            if (std::string(tab) != "system-setup" || expected == setups.end()) continue;
            const Setup& e = expected->second;
            EXPECT_EQ(shot.near(498.5, top + 200.5, gray(153), 10), e.pane) << "System Setup: a pane";
            EXPECT_TRUE(shot.near(400.5, top + 156.5, gray(e.upper ? 246 : 224), 4)) << "System Setup: upper pop-up";
            EXPECT_TRUE(shot.near(400.5, top + 212.5, gray(e.lower ? 246 : 224), 4)) << "System Setup: lower pop-up";
        }
        EXPECT_GT(darks[0], 60) << "Device Settings: panes drawn";
        EXPECT_NE(areas[0], areas[1]) << "each tab shows its own panes";
    }
    EXPECT_GT(models, 0);
}

}  // namespace
