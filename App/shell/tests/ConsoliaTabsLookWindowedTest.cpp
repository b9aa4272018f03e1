// The tabs as a person reads and handles them under a display server, at the smallest size the
// window allows and maximised: the Output tab's meter read-outs are whole numbers inside their
// boxes, beside a show/hide-trims button of Reset's height whose title stands clear of its edges;
// scroll bars show only where something is hidden, right under the rows they scroll; knobs turn
// with the wheel, a notch a unit, and with a fine drag; the mixer's fader caps stand level at equal
// levels; and changes made on the unit's front panel show without marking the open setup, which
// only the panel's own changes mark.
#include <gtest/gtest.h>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/ViewTesting.h"

#include <filesystem>
#include <regex>

#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/Controllers/mixer/OVMixerStripControllers.h"
#include "App/Controllers/mixer/OVMixerTabViewController.h"
#include "App/Controllers/output/OVOutputStripControllers.h"
#include "App/Controllers/output/OVOutputTabViewController.h"
#include "App/Controllers/settings/OVSettingsTabViewControllers.h"
#include "App/Controllers/toolbar/OVPeripheralViewController.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/graphics/ImageCanvas.h"
#include "platform/appshell/Document.h"
#include "platform/testkit/MenuBarTesting.h"

namespace {

enum TabID { kInput = 0, kOutput = 1, kDeviceSettings = 2, kOutputRouting = 5, kMixer = 6, kSystemSetup = 7 };

class TabsLook : public ConsoliaAppTest {
protected:
    // The meters play a sine, so the read-outs change as they do with sound.
    std::vector<std::string> simOptions() const override { return {"--meters", "sine"}; }

    TabsLook() { m_resizeSettle = 300ms; }

    // The tab shown, and given a moment to draw.
    template <class Tab>
    std::shared_ptr<Tab> showTab(int id) {
        auto tab = ConsoliaAppTest::showTab<Tab>(id);
        pumpFor(200ms);
        return tab;
    }

    // The screen as now shown, read by the window's coordinates (y-up, as the kit's).
    struct Screen {
        kit::Image shot;
        Rect frame;
        double screenHeight;
        ktest::PixelProbe probe;
        kit::Rgba8 at(Point p) const {
            return probe.at(frame.minX() + p.x, screenHeight - frame.minY() - p.y);
        }
    };
    Screen screen() {
        pumpUntil([] { return false; }, 300ms);
        kit::Image shot = ktest::grabScreen();
        return Screen{shot, win().frame(), kit::Window::screenFrame().height(), ktest::PixelProbe(shot, true)};
    }
    // Keeps the window's part of the screen under the build folder, to look at.
    void keep(const Screen& s, const std::string& name) {
        const char* dir = std::getenv("ZARN_BUILD_DIR");
        if (!dir || !s.shot) return;
        kit::ImageCanvas canvas(int(s.frame.width()), int(s.frame.height()));
        canvas.draw([&](kit::GraphicsContext& gc) { gc.drawImageAt(s.shot, Point{-s.frame.minX(), -s.frame.minY()}); });
        fs::create_directories(fs::path(dir) / "screenshots");
        (void)canvas.image().writePng((fs::path(dir) / "screenshots" / ("tabs-" + name + ".png")).string());
    }

    // Columns and rows (window coordinates) of a rectangle's dark pixels (text), from a probe
    // reading by those coordinates.
    struct Ink {
        double left = 1e9, right = -1e9, top = -1e9, bottom = 1e9;
        std::vector<int> rows;  // from the top of the rectangle
        bool any() const { return right >= left; }
        int lines() const {
            int runs = rows.empty() ? 0 : 1;
            for (size_t i = 1; i < rows.size(); ++i) runs += rows[i] != rows[i - 1] + 1;
            return runs;
        }
    };
    template <class Read>
    static Ink inkIn(const Rect& r, Read read) {
        Ink ink;
        for (double y = r.maxY() - 0.5; y > r.minY(); y -= 1) {
            bool row = false;
            for (double x = r.minX() + 0.5; x < r.maxX(); x += 1) {
                if (read(Point{x, y}).r >= 110) continue;
                row = true;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::max(ink.top, y);
                ink.bottom = std::min(ink.bottom, y);
            }
            if (row) ink.rows.push_back(int(r.maxY() - y));
        }
        return ink;
    }
};

// Show Trims on the Output tab: the meter read-outs are whole dB (or minus infinity), every one
// of them drawn inside its box with room to spare, the widest ("-48") too; the show/hide button is
// Reset's height and its two-line title stands clear of its edges.
TEST_F(TabsLook, TheOutputReadOutsAreWholeNumbersInsideTheirBoxes) {
    ASSERT_NO_FATAL_FAILURE(show());
    auto tab = showTab<OVOutputTabViewController>(kOutput);
    ASSERT_TRUE(tab);
    auto row = std::dynamic_pointer_cast<OVOutputTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row && row->analogOutputSidebar() && !row->analogOutputs().empty());
    auto& sidebar = *row->analogOutputSidebar();
    auto& showHide = *sidebar.showHideTrimsButton;
    ASSERT_EQ(showHide.title(), "Show\nTrims");
    ktest::EventScript ev(win());
    ev.click(centre(showHide));
    ASSERT_EQ(showHide.title(), "Hide\nTrims");
    const std::regex readout("-?[0-9]{1,2}|-∞");

    atBothSizes([&](const std::string& size) {
        EXPECT_EQ(showHide.frame().height(), sidebar.resetTrimsButton->frame().height());
        ASSERT_TRUE(scrollToShow(*tab->mainScrollView, showHide) || shownWhole(showHide));
        Screen s = screen();
        keep(s, "output-trims-" + size);
        // The button's title: two lines, clear of its left and right edges.
        const Rect b = inWindow(showHide);
        const Ink title = inkIn(b.insetBy(1.5, 1.5), [&](Point p) { return s.at(p); });
        ASSERT_TRUE(title.any());
        EXPECT_EQ(title.lines(), 2);
        EXPECT_GE(title.left - b.minX(), 3) << "the title touches the button's left edge";
        EXPECT_GE(b.maxX() - title.right, 3) << "the title touches the button's right edge";

        for (const auto& strip : row->analogOutputs()) {
            SCOPED_TRACE(strip->channelLabel->stringValue());
            auto& value = *strip->levelMeterValue;
            if (strip->levelMeterValueBox->isHidden()) continue;  // an output without a trim (phones)
            ASSERT_TRUE(scrollToShow(*tab->mainScrollView, value));
            ASSERT_TRUE(shownWhole(*strip->levelMeterValueBox));
            Screen shown = screen();
            const std::string text = value.stringValue();
            EXPECT_TRUE(std::regex_match(text, readout)) << text;
            const Rect box = inWindow(value);
            const Ink ink = inkIn(box, [&](Point p) { return shown.at(p); });
            ASSERT_TRUE(ink.any()) << "no read-out drawn: " << text;
            EXPECT_GE(ink.left - box.minX(), 2) << text << " cut on the left";
            EXPECT_GE(box.maxX() - ink.right, 2) << text << " cut on the right";
        }
    });

    // The widest read-outs fit too, drawn as the box draws them.
    auto& strip = *row->analogOutputs().front();
    struct Case {
        float level;
        const char* shows;
    };
    for (const Case& c : {Case{-47.6f, "-48"}, Case{-60, "-∞"}, Case{-12.4f, "-12"}, Case{-0.3f, "0"}, Case{2.5f, "0"}}) {
        strip.showMeterLevel(c.level);
        EXPECT_EQ(strip.levelMeterValue->stringValue(), c.shows) << c.level;
        const ktest::PixelProbe drawn = ktest::probeView(*strip.levelMeterValue);
        const Rect box = strip.levelMeterValue->bounds();
        const Ink ink = inkIn(box, [&](Point p) { return drawn.at(p); });
        ASSERT_TRUE(ink.any()) << c.shows;
        EXPECT_GE(ink.left - box.minX(), 2) << c.shows;
        EXPECT_GE(box.maxX() - ink.right, 2) << c.shows;
    }
}

// With the trims shown, the Output tab's strips made again (Input and back) show the
// trims' layout at both sizes: the hash marks of the trim's range beside it, and no dB scale drawn
// over the meter's bars; hidden again, the scale is back beside the meter and the marks are gone.
TEST_F(TabsLook, TheOutputStripsMadeAgainKeepTheTrimsShown) {
    ASSERT_NO_FATAL_FAILURE(show());
    auto tab = showTab<OVOutputTabViewController>(kOutput);
    ASSERT_TRUE(tab);
    auto firstRow = std::dynamic_pointer_cast<OVOutputTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(firstRow && firstRow->analogOutputSidebar());
    ASSERT_EQ(firstRow->analogOutputSidebar()->showHideTrimsButton->title(), "Show\nTrims");
    ktest::EventScript ev(win());
    ev.click(centre(*firstRow->analogOutputSidebar()->showHideTrimsButton));
    ev.click(centre(*window().tabButton(kInput)));
    ASSERT_TRUE(pumpUntil([&] { return window().getCurrentTabID() == kInput; }));
    ev.click(centre(*window().tabButton(kOutput)));
    ASSERT_TRUE(pumpUntil([&] { return window().getCurrentTabID() == kOutput && !tab->rows().empty(); }));
    auto row = std::dynamic_pointer_cast<OVOutputTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row && row != firstRow && !row->analogOutputs().empty());
    auto& sidebar = *row->analogOutputSidebar();
    ASSERT_EQ(sidebar.showHideTrimsButton->title(), "Hide\nTrims");

    // The strip as drawn: the seven marks' places beside the trim, each drawn or not (a mark is a
    // line darker than the strip three points above it), and the ink of the dB scale's column
    // right of the meter (its labels overlap the bars while the trims take the meter's place).
    struct Drawn {
        int marks = 0;
        bool scale = false;
    };
    auto drawn = [&](OVAnalogOutputController& strip, const Screen& s) {
        Drawn d;
        for (const auto& m : {strip.topHashMark, strip.centerHashMark, strip.bottomHashMark, strip.hashMark5,
                              strip.hashMark10, strip.hashMark15, strip.hashMark20}) {
            const Rect r = inWindow(*m);
            const auto line = s.at(Point{r.midX(), r.minY() + 0.5});
            const auto above = s.at(Point{r.midX(), r.minY() + 3.5});
            if (int(above.r) - int(line.r) > 30) ++d.marks;
        }
        const Rect meter = inWindow(*strip.levelMeter);
        const Rect top = inWindow(*strip.label0), bottom = inWindow(*strip.labelMinus48);
        const Rect column{meter.maxX() + 1, bottom.minY(), top.maxX() - meter.maxX() - 1, top.maxY() - bottom.minY()};
        d.scale = inkIn(column, [&](Point p) { return s.at(p); }).any();
        return d;
    };
    atBothSizes([&](const std::string& size) {
        for (const auto& strip : row->analogOutputs()) {
            if (strip->trimNotAvailable) continue;  // an output without a trim (phones)
            SCOPED_TRACE(strip->channelLabel->stringValue());
            ASSERT_TRUE(scrollToShow(*tab->mainScrollView, *strip->levelMeterValueBox));
            const Screen s = screen();
            keep(s, "output-trims-again-" + size);
            const Drawn d = drawn(*strip, s);
            EXPECT_EQ(d.marks, 3);
            EXPECT_FALSE(d.scale) << "the dB scale is drawn over the meter";
        }
    });
    ev.click(centre(*sidebar.showHideTrimsButton));
    ASSERT_EQ(sidebar.showHideTrimsButton->title(), "Show\nTrims");
    for (const auto& strip : row->analogOutputs()) {
        SCOPED_TRACE(strip->channelLabel->stringValue());
        ASSERT_TRUE(scrollToShow(*tab->mainScrollView, *strip->levelMeter) || shownWhole(*strip->levelMeter));
        const Screen s = screen();
        const Drawn d = drawn(*strip, s);
        EXPECT_EQ(d.marks, 0);
        EXPECT_TRUE(d.scale) << "no dB scale beside the meter";
    }
}

// A scroll bar shows only when the rows are wider than the window shows, lies right under them,
// and moves them; System Setup and Output Routing fit at the smallest size and do not scroll; at
// the largest nothing scrolls.
TEST_F(TabsLook, ScrollBarsShowOnlyWhereSomethingIsHidden) {
    ASSERT_NO_FATAL_FAILURE(show());
    atBothSizes([&](const std::string& size) {
        const bool smallest = size == "smallest";
        for (int id : {kInput, kOutput, kDeviceSettings, kOutputRouting, kMixer, kSystemSetup}) {
            SCOPED_TRACE(OVBrevantFullViewWindow::tabTitle(id));
            auto tab = showTab<OVRowTabViewController>(id);
            ASSERT_TRUE(tab);
            std::shared_ptr<kit::ScrollView> pane;
            if (auto rows = std::dynamic_pointer_cast<OVScrolledRowTabViewController>(tab)) pane = rows->mainScrollView;
            if (auto settings = std::dynamic_pointer_cast<OVSettingsRowTabViewController>(tab)) pane = settings->mainScrollView;
            ASSERT_TRUE(pane);
            auto& area = *pane;
            const auto& doc = *area.documentView();
            const Rect rows = inWindow(doc);
            const Rect clip = inWindow(*area.contentView());
            const bool hidden = rows.width() > clip.width() + 0.5;
            const Rect bar = ktest::scrollerFrameInWindow(area, true);
            Screen s = screen();
            keep(s, size + "-" + std::to_string(id));
            EXPECT_EQ(!bar.isEmpty(), hidden) << "rows " << rows.width() << " wide in " << clip.width();
            if (id == kSystemSetup || id == kOutputRouting || !smallest) {
                EXPECT_FALSE(hidden) << "the rows should fit here";
            }
            if (id == kOutput && smallest) {
                EXPECT_TRUE(hidden) << "the speaker section lies past the window's edge at the smallest size";
            }
            if (!hidden) {
                // Nothing moves them: a sideways wheel leaves the rows' start in place.
                ktest::EventScript ev(win());
                ev.wheel(Point{clip.minX() + 20, clip.maxY() - 20}, -3, 0);
                EXPECT_EQ(area.contentView()->bounds().origin.x, doc.frame().minX());
                continue;
            }
            // Right under the rows when they end above the window's bottom; drawn there.
            const double under = std::max(rows.minY(), clip.minY() + bar.height());
            EXPECT_NEAR(bar.maxY(), under, 1.0) << "rows end at " << rows.minY();
            int standing = 0;
            for (double x = bar.minX() + 0.5; x < bar.maxX(); x += 4)
                for (double y = bar.minY() + 0.5; y < bar.maxY(); y += 1) standing += std::abs(int(s.at(Point{x, y}).r) - 224) > 24;
            EXPECT_GT(standing, 10) << "the bar is not drawn where it lies";
            // And its thumb moves the rows: dragged to the right from the rows' start.
            ASSERT_EQ(area.contentView()->bounds().origin.x, doc.frame().minX());
            ktest::EventScript ev(win());
            const Point grip{bar.minX() + 8, bar.midY()};
            ev.mouseDown(grip);
            for (int dx = 10; dx <= 60; dx += 10) ev.mouseDrag(Point{grip.x + dx, grip.y});
            ev.mouseUp(Point{grip.x + 60, grip.y});
            EXPECT_TRUE(pumpUntil([&] { return area.contentView()->bounds().origin.x > doc.frame().minX(); }, 2s));
            ev.wheel(Point{clip.minX() + 20, clip.maxY() - 20}, 30, 0);
        }
    });
}

// The input's gain knob and the header's main knob: a notch of the wheel is a unit on the unit,
// up or down; a drag is a unit a point, and a Shift drag a unit each four points.
TEST_F(TabsLook, KnobsTurnWithTheWheelAndAFineDrag) {
    ASSERT_NO_FATAL_FAILURE(show());
    auto tab = showTab<OVInputTabViewController>(kInput);
    ASSERT_TRUE(tab);
    auto row = std::dynamic_pointer_cast<OVInputTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row && !row->analogInputs().empty());
    auto& gain = *row->analogInputs().front()->micPreGain;
    auto& main = *window().peripheralViewController()->mainOutputLevel;
    atBothSizes([&](const std::string&) {
        ASSERT_TRUE(shownWhole(gain));
        ASSERT_TRUE(shownWhole(main));
        ktest::EventScript ev(win());
        const long g = unitValue("input 1", "mic");
        ev.wheel(centre(gain), 0, 1);
        ev.wheel(centre(gain), 0, 1);
        EXPECT_TRUE(pumpUntil([&] { return unitValue("input 1", "mic") == g + 2; }, 10s)) << stateLine("input 1");
        ev.wheel(centre(gain), 0, -1);
        EXPECT_TRUE(pumpUntil([&] { return unitValue("input 1", "mic") == g + 1; }, 10s)) << stateLine("input 1");
        // A fine drag: eight points up with Shift, two units; then three points without, three.
        const Point k = centre(gain);
        ev.mouseDown(k, kit::ShiftKeyMask);
        for (int dy = 1; dy <= 8; ++dy) ev.mouseDrag(Point{k.x, k.y + dy}, kit::ShiftKeyMask);
        EXPECT_TRUE(pumpUntil([&] { return unitValue("input 1", "mic") == g + 3; }, 10s)) << stateLine("input 1");
        for (int dy = 9; dy <= 11; ++dy) ev.mouseDrag(Point{k.x, k.y + dy});
        ev.mouseUp(Point{k.x, k.y + 11});
        EXPECT_TRUE(pumpUntil([&] { return unitValue("input 1", "mic") == g + 6; }, 10s)) << stateLine("input 1");

        // The main knob shows attenuation as minus dB: a notch up is a unit less attenuation.
        const long a = unitValue("output main", "attenuation");
        ASSERT_GE(a, 2);
        ev.wheel(centre(main), 0, 1);
        EXPECT_TRUE(pumpUntil([&] { return unitValue("output main", "attenuation") == a - 1; }, 10s));
        ev.wheel(centre(main), 0, -2);
        EXPECT_TRUE(pumpUntil([&] { return unitValue("output main", "attenuation") == a + 1; }, 10s));
    });
}

// Every fader of a mixer row at the same level: the caps stand at one height on the screen.
TEST_F(TabsLook, TheMixersFaderCapsStandLevelAtEqualLevels) {
    ASSERT_NO_FATAL_FAILURE(show());
    auto tab = showTab<OVMixerTabViewController>(kMixer);
    ASSERT_TRUE(tab);
    auto row = std::dynamic_pointer_cast<OVMixerTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row && row->master() && row->softwareReturn() && !row->channelStrips().empty());
    std::vector<std::pair<std::string, OVFaderControl*>> faders = {
        {"input 1", row->channelStrips().front()->fader.get()},
        {"input 2", row->channelStrips().at(1)->fader.get()},
        {"return", row->softwareReturn()->softwareReturnLeftFader.get()},
        {"master left", row->master()->masterLeftFader.get()},
        {"master right", row->master()->masterRightFader.get()}};
    for (const auto& [name, f] : faders) ASSERT_EQ(f->doubleValue(), 0) << name;
    maximise();
    for (const auto& [name, f] : faders) ASSERT_TRUE(shownWhole(*f)) << name;
    Screen s = screen();
    keep(s, "mixer-caps");
    // The cap's top: the first row from the fader's top that stands out from the strip beside the
    // groove (which runs down the middle).
    auto capTop = [&](const OVFaderControl& f) {
        const Rect r = inWindow(f);
        const kit::Rgba8 strip = s.at(Point{r.minX() + 3.5, r.maxY() - 0.5});
        for (double y = r.maxY() - 0.5; y > r.minY(); y -= 1) {
            const kit::Rgba8 c = s.at(Point{r.minX() + 3.5, y});
            if (std::abs(int(c.r) - int(strip.r)) + std::abs(int(c.g) - int(strip.g)) + std::abs(int(c.b) - int(strip.b)) > 30)
                return y;
        }
        return -1.0;
    };
    const double first = capTop(*faders.front().second);
    ASSERT_GT(first, 0);
    for (const auto& [name, f] : faders) EXPECT_NEAR(capTop(*f), first, 1.0) << name;
}

// Changes made on the unit's front panel show on screen and leave the open setup unmarked: the
// setup stands for what the panel was asked to change, and a save takes the unit as it is. A
// change made in the panel marks it.
TEST_F(TabsLook, FrontPanelChangesShowWithoutMarkingTheSetup) {
    ASSERT_NO_FATAL_FAILURE(show());
    const std::string live = m_Root.at("Live.zsetup");
    std::string error;
    ASSERT_TRUE(document()->saveToURL(live, OVDocument::kSetupType, kit::SaveOperation::SaveAs, &error)) << error;
    const std::string saved = "Live \u2014 consolia";
    ASSERT_TRUE(pumpUntil([&] { return ktest::shownWindowTitle(win()) == saved; }));
    auto tab = showTab<OVInputTabViewController>(kInput);
    ASSERT_TRUE(tab);
    auto row = std::dynamic_pointer_cast<OVInputTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row);
    auto& input = *row->analogInputs().front();
    auto& peripheral = *window().peripheralViewController();
    const long gain = input.micPreGain->objectValue().intValue();
    sim({"gain", "1", "+6"});
    EXPECT_TRUE(pumpUntil([&] { return input.micPreGain->objectValue().intValue() == gain + 6; }, 10s));
    sim({"phantom", "1"});
    EXPECT_TRUE(pumpUntil([&] { return input.phantomPowerButton->state() == 1; }, 10s));
    sim({"knob", "main", "30"});
    EXPECT_TRUE(pumpUntil([&] { return peripheral.mainOutputLevel->objectValue().intValue() == -30; }, 10s));
    sim({"mute", "main"});
    EXPECT_TRUE(pumpUntil([&] { return peripheral.mainOutputMuteButton->integerValue() == 1; }, 10s));
    pumpUntil([] { return false; }, 500ms);
    EXPECT_EQ(ktest::shownWindowTitle(win()), saved);
    EXPECT_FALSE(document()->isDocumentEdited());

    // The same mute clicked in the panel: marked.
    ktest::EventScript ev(win());
    ev.click(centre(*peripheral.mainOutputMuteButton));
    EXPECT_TRUE(pumpUntil([&] { return unitValue("output main", "mute") == 0; }, 10s));
    EXPECT_TRUE(pumpUntil([&] { return ktest::shownWindowTitle(win()) == "Live* \u2014 consolia"; }, 5s))
        << ktest::shownWindowTitle(win());
}

}  // namespace
