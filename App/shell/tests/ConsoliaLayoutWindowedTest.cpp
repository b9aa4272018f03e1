// The panel's window as a person sizes and uses it under a display server: at the smallest size it
// allows, its header shows whole and a row wider than the window scrolls with a bar that is drawn;
// maximised, the tab fills it. Every section of the Output tab is reached at both sizes and works
// both ways, Device Settings shows its controls once, the header says when the daemon is gone and
// what the unit does after it returns shows, and the unit pop-up and the routing header name the
// unit as the rest do.
#include <gtest/gtest.h>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/ViewTesting.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include "App/Controllers/mixer/OVMixerStripControllers.h"
#include "App/Controllers/mixer/OVMixerTabViewController.h"
#include "App/Controllers/output/OVOutputStripControllers.h"
#include "App/Controllers/output/OVOutputTabViewController.h"
#include "App/Controllers/routing/OVRoutingTabRowViewController.h"
#include "App/Controllers/routing/OVRoutingTabViewControllers.h"
#include "App/Controllers/settings/OVSettingsTabViewControllers.h"
#include "App/Controllers/settings/OVSystemPanes.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Image.h"

namespace {

class LayoutWindowed : public ConsoliaAppTest {
protected:
    // The bar is drawn where it lies, also well after the row area was shown or scrolled: some of
    // its pixels stand out from the row area's grey.
    bool barDrawn(kit::ScrollView& area) {
        pumpUntil([] { return false; }, 3s);
        const Rect bar = ktest::scrollerFrameInWindow(area, true);
        if (bar.isEmpty() || !insideContent(bar)) return false;
        const kit::Image shot = ktest::grabScreen();
        const ktest::PixelProbe screen(shot, true);
        const Rect frame = win().frame();
        const double left = frame.origin.x, top = kit::Window::screenFrame().height() - frame.maxY();
        int standing = 0;
        for (double x = bar.minX() + 0.5; x < bar.maxX(); x += 4)
            for (double y = 0.5; y < bar.height(); y += 1) {
                const auto c = screen.at(left + x, top + (content().height - bar.maxY()) + y);
                if (std::abs(int(c.r) - 224) > 24) ++standing;
            }
        return standing > 10;
    }

    // The screen's pixels where a view lies in the window.
    std::vector<uint32_t> onScreen(const View& v) {
        const kit::Image shot = ktest::grabScreen();
        const ktest::PixelProbe screen(shot, true);
        const Rect frame = win().frame(), r = inWindow(v);
        const double left = frame.origin.x, top = kit::Window::screenFrame().height() - frame.maxY();
        std::vector<uint32_t> pixels;
        for (double y = 0.5; y < r.height(); y += 1)
            for (double x = 0.5; x < r.width(); x += 1) {
                const auto c = screen.at(left + r.minX() + x, top + (content().height - r.maxY()) + y);
                pixels.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
            }
        return pixels;
    }
};

TEST_F(LayoutWindowed, AtTheSmallestSizeTheHeaderShowsWholeAndMaximisedTheTabFillsTheWindow) {
    ASSERT_NO_FATAL_FAILURE(show());
    toSmallest();
    ASSERT_EQ(content(), window().windowMinimumSize());
    // The system's texts beside the monitor controls, not under them; Clear Meters after the tabs.
    auto& system = *window().systemViewController();
    const Rect monitors = inWindow(*window().peripheralViewBox());
    EXPECT_TRUE(insideContent(monitors));
    for (const auto& field : {system.systemLabel, system.sampleRate, system.clockSource, system.clockStatus}) {
        SCOPED_TRACE(field->stringValue());
        EXPECT_TRUE(shownWhole(*field));
        EXPECT_FALSE(inWindow(*field).intersects(monitors));
    }
    EXPECT_EQ(system.clockStatus->stringValue(), "Ready");
    const auto& clear = *window().clearMetersButton();
    EXPECT_TRUE(shownWhole(clear));
    EXPECT_TRUE(insideContent(inWindow(clear)));
    for (int t = 0; t < OVBrevantFullViewWindow::kTabCount; ++t)
        if (!window().tabButton(t)->isHidden()) {
            EXPECT_FALSE(inWindow(*window().tabButton(t)).intersects(inWindow(clear))) << t;
        }
    // And it works there: a click clears the meters (the unit is told).
    sim({"log", "clear"});
    ktest::EventScript ev(win());
    ev.click(centre(clear));
    EXPECT_TRUE(pumpUntil([&] { return !hostRequests().empty(); }, 10s));

    // Maximised: the Output tab fills the tab area, which fills the window beside the sidebar,
    // and its speaker section shows with nothing to scroll.
    maximise();
    auto tab = showTab<OVOutputTabViewController>(1);
    ASSERT_TRUE(tab);
    const auto& area = *window().dynamicTabView();
    EXPECT_EQ(tab->view()->frame(), area.bounds());
    EXPECT_EQ(inWindow(area).maxX(), content().width);
    EXPECT_EQ(inWindow(area).minY(), 0);
    auto row = std::dynamic_pointer_cast<OVOutputTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row && row->speakerOutputs());
    auto& mute = *row->speakerOutputs()->mainOutputMuteButton;
    ASSERT_TRUE(shownWhole(mute));
    ev.click(centre(mute));
    EXPECT_TRUE(pumpUntil([&] { return unitValue("output main", "mute") == 1; }, 10s));
}

TEST_F(LayoutWindowed, TheOutputTabIsWholeAtTheSmallestSizeAndMaximisedAndWorksBothWays) {
    ASSERT_NO_FATAL_FAILURE(show());
    auto tab = showTab<OVOutputTabViewController>(1);
    ASSERT_TRUE(tab);
    auto row = std::dynamic_pointer_cast<OVOutputTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row && row->speakerOutputs());
    auto& speaker = *row->speakerOutputs();
    auto& area = *tab->mainScrollView;
    ktest::EventScript ev(win());

    // Every section of the row, left to right: the analog strips, the speaker section's controls
    // (both outputs' knobs, mute, dim and mono, the main output's mode and speaker sets) and the
    // digital strips.
    std::vector<std::pair<std::string, const View*>> sections;
    for (const auto& s : row->analogOutputs()) sections.emplace_back(s->channelLabel->stringValue(), s->view().get());
    sections.insert(sections.end(), {{"main knob", speaker.mainOutputLevel.get()},
                                     {"main mute", speaker.mainOutputMuteButton.get()},
                                     {"main dim", speaker.mainOutputDimButton.get()},
                                     {"main mono", speaker.mainOutputSumButton.get()},
                                     {"main mode", speaker.speakerOutputsPopup.get()},
                                     {"set A", speaker.speakerSetButtonA.get()},
                                     {"set B", speaker.speakerSetButtonB.get()},
                                     {"set C", speaker.speakerSetButtonC.get()},
                                     {"phones knob", speaker.headphone1OutputLevel.get()},
                                     {"phones mute", speaker.headphone1OutputMuteButton.get()},
                                     {"phones dim", speaker.headphone1OutputDimButton.get()},
                                     {"phones mono", speaker.headphone1OutputSumButton.get()}});
    for (const auto& s : row->digitalOutputs()) sections.emplace_back(s->channelLabel->stringValue(), s->view().get());
    // Back at the row's start, each in turn comes on screen whole as a person pages with the bar.
    auto reachEach = [&](const char* size) {
        SCOPED_TRACE(size);
        ev.wheel(centre(*row->analogOutputs().front()->view()), 120, 0);
        ASSERT_TRUE(pumpUntil([&] { return area.contentView()->bounds().origin.x == 0; }, 5s));
        for (const auto& [name, view] : sections) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(view->isHiddenOrHasHiddenAncestor());
            EXPECT_TRUE(scrollToShow(area, *view));
            EXPECT_TRUE(insideContent(inWindow(*view)));
        }
    };
    toSmallest();
    // The speaker section lies past the window's edge there: the row scrolls with a bar that is drawn.
    EXPECT_FALSE(shownWhole(*speaker.view()));
    EXPECT_TRUE(barDrawn(area));
    ASSERT_NO_FATAL_FAILURE(reachEach("smallest"));
    ASSERT_TRUE(scrollToShow(area, *speaker.view()));

    // From the window to the unit: each output's mute, dim and mono, a turn of each knob, the main
    // output's mode and a speaker set.
    struct Press {
        const View* button;
        const char* output;
        const char* word;
    };
    for (const Press& p : {Press{speaker.mainOutputMuteButton.get(), "output main", "mute"},
                           Press{speaker.mainOutputDimButton.get(), "output main", "dim"},
                           Press{speaker.mainOutputSumButton.get(), "output main", "sum"},
                           Press{speaker.headphone1OutputMuteButton.get(), "output hp", "mute"},
                           Press{speaker.headphone1OutputDimButton.get(), "output hp", "dim"},
                           Press{speaker.headphone1OutputSumButton.get(), "output hp", "sum"}}) {
        SCOPED_TRACE(std::string(p.output) + " " + p.word);
        ev.click(centre(*p.button));
        EXPECT_TRUE(pumpUntil([&] { return unitValue(p.output, p.word) == 1; }, 10s)) << stateLine(p.output);
    }
    // A knob moves one step per point of drag: up by 3 is 3 dB less attenuation.
    for (const auto& [knob, output] : {std::pair{speaker.mainOutputLevel.get(), "output main"},
                                       std::pair{speaker.headphone1OutputLevel.get(), "output hp"}}) {
        SCOPED_TRACE(output);
        const long before = unitValue(output, "attenuation");
        ASSERT_GE(before, 3);
        const Point k = centre(*knob);
        ev.mouseDown(k);
        for (int dy = 1; dy <= 3; ++dy) ev.mouseDrag(Point{k.x, k.y + dy});
        ev.mouseUp(Point{k.x, k.y + 3});
        EXPECT_TRUE(pumpUntil([&, &output = output] { return unitValue(output, "attenuation") == before - 3; }, 10s)) << stateLine(output);
    }
    ktest::MenuScript menus;
    menus.choosePath({"3 Speaker Sets"});
    ev.click(centre(*speaker.speakerOutputsPopup));
    EXPECT_TRUE(pumpUntil([&] { return unitValue("mainMode", "mainMode") == 3; }, 10s));
    EXPECT_TRUE(menus.failures().empty());
    ASSERT_TRUE(pumpUntil([&] { return speaker.speakerSetButtonC->isEnabled(); }, 10s));
    ev.click(centre(*speaker.speakerSetButtonB));
    EXPECT_TRUE(pumpUntil([&] { return unitValue("mainMode", "speakerSet") == 2; }, 10s));

    // Maximised, the same sections are reached and the unit's own changes move them on screen:
    // the knobs, dim, mono and the speaker set.
    maximise();
    ASSERT_NO_FATAL_FAILURE(reachEach("maximised"));
    const std::vector<uint32_t> knobBefore = onScreen(*speaker.mainOutputLevel);
    sim({"knob", "main", "30"});
    EXPECT_TRUE(pumpUntil([&] { return speaker.mainOutputLevel->intValue() == -30; }, 10s));
    // And is drawn so: the knob's pixels on the screen changed.
    EXPECT_TRUE(pumpUntil([&] { return onScreen(*speaker.mainOutputLevel) != knobBefore; }, 10s));
    sim({"knob", "hp", "40"});
    EXPECT_TRUE(pumpUntil([&] { return speaker.headphone1OutputLevel->intValue() == -40; }, 10s));
    sim({"dim", "main"});
    EXPECT_TRUE(pumpUntil([&] { return speaker.mainOutputDimButton->state() == 0; }, 10s));
    sim({"sum", "hp"});
    EXPECT_TRUE(pumpUntil([&] { return speaker.headphone1OutputSumButton->state() == 0; }, 10s));
    sim({"speakers"});
    EXPECT_TRUE(pumpUntil([&] {
        return speaker.speakerSetButtonC->state() == 1 && speaker.speakerSetButtonB->state() == 0;
    }, 10s));
}

TEST_F(LayoutWindowed, TheMixersMasterIsReachedAtTheSmallestSize) {
    ASSERT_NO_FATAL_FAILURE(show());
    auto tab = showTab<OVMixerTabViewController>(6);
    ASSERT_TRUE(tab);
    toSmallest();
    auto row = std::dynamic_pointer_cast<OVMixerTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row && row->master());
    auto& fader = *row->master()->masterLeftFader;
    EXPECT_FALSE(shownWhole(fader));
    ASSERT_TRUE(scrollToShow(*tab->mainScrollView, fader));
    // A click low on the master's fader turns mixer 1's master (the unit's channel 14) down.
    auto masterLevel = [&] {
        std::istringstream in(stateLine("mixer 1 faders"));
        std::string word;
        in >> word >> word >> word;
        long level = -1;
        for (int i = 0; i <= 14 && (in >> level); ++i) {
        }
        return level;
    };
    const long before = masterLevel();
    ASSERT_GT(before, 0);
    ktest::EventScript ev(win());
    const Rect f = inWindow(fader);
    ev.click(Point{f.midX(), f.minY() + f.height() / 4});
    EXPECT_TRUE(pumpUntil([&] { return masterLevel() >= 0 && masterLevel() < before; }, 10s))
        << stateLine("mixer 1 faders");
}

TEST_F(LayoutWindowed, DeviceSettingsShowTheHomeScreenLockOnce) {
    ASSERT_NO_FATAL_FAILURE(show());
    auto tab = showTab<OVDeviceSettingsTabViewController>(2);
    ASSERT_TRUE(tab);
    std::vector<const kit::Button*> boxes;
    std::function<void(const View&)> walk = [&](const View& v) {
        if (const auto* b = dynamic_cast<const kit::Button*>(&v); b && b->title() == "Lock Home Screen")
            boxes.push_back(b);
        for (const auto& s : v.subviews()) walk(*s);
    };
    walk(*win().contentView());
    ASSERT_EQ(boxes.size(), 1u);
    auto row = std::dynamic_pointer_cast<OVDeviceSettingsTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row);
    auto lock = row->paneAs<OVDeviceLockHomeViewController>("deviceLockHomeViewControl");
    ASSERT_TRUE(lock);
    EXPECT_EQ(boxes.front(), lock->lockHomeScreenButton.get());
    toSmallest();
    ASSERT_TRUE(scrollToShow(*tab->mainScrollView, *lock->lockHomeScreenButton));
    ktest::EventScript ev(win());
    ev.click(centre(*lock->lockHomeScreenButton));
    EXPECT_TRUE(pumpUntil([&] { return unitValue("touchPads", "lock") == 1; }, 10s));
}

TEST_F(LayoutWindowed, TheHeaderSaysWhenTheDaemonIsGoneAndTheUnitShowsOnceItIsBack) {
    ASSERT_NO_FATAL_FAILURE(show());
    // A tab without meters: nothing else asks the daemon meanwhile.
    ASSERT_TRUE(showTab<OVDeviceSettingsTabViewController>(2));
    auto& status = *window().systemViewController()->clockStatus;
    auto& mute = *window().peripheralViewController()->mainOutputMuteButton;
    ASSERT_EQ(status.stringValue(), "Ready");
    ASSERT_EQ(mute.integerValue(), 0);
    stopAndCheck();
    EXPECT_TRUE(pumpUntil([&] { return status.stringValue() == OVSystemViewController::kDaemonStoppedStatus; }, 10s))
        << status.stringValue();
    EXPECT_TRUE(shownWhole(status));

    zarn::e2e::SpawnOptions o;
    o.env["ZARN_USB"] = "sim:" + simSocket();
    startHubrunner(o);
    sim({"resume"});  // the stopped daemon suspended the unit, as at system sleep
    // The first change on the unit after the daemon returned shows.
    sim({"mute", "main"});
    EXPECT_TRUE(pumpUntil([&] { return mute.integerValue() == 1; }, 20s));
    EXPECT_TRUE(pumpUntil([&] { return status.stringValue() == "Ready"; }, 10s)) << status.stringValue();
    sim({"mute", "main"});
    EXPECT_TRUE(pumpUntil([&] { return mute.integerValue() == 0; }, 10s));
}

TEST_F(LayoutWindowed, TheRoutingHeaderNamesTheUnitAndThePopUpSaysWhenItIsAbsent) {
    ASSERT_NO_FATAL_FAILURE(show());
    const std::string name = unit()->valueForKey("name").stringValue();
    ASSERT_FALSE(name.empty());
    auto tab = showTab<OVOutputRoutingTabViewController>(5);
    ASSERT_TRUE(tab);
    auto row = std::dynamic_pointer_cast<OVOutputRoutingTabRowViewController>(tab->rows().at(0));
    ASSERT_TRUE(row);
    auto anchor = row->anchorDevice();
    ASSERT_TRUE(anchor && anchor->systemLabel);
    EXPECT_EQ(anchor->systemLabel->stringValue(), name);
    EXPECT_TRUE(shownWhole(*anchor->systemLabel));

    auto& popup = *window().peripheralViewController()->devicePopup;
    EXPECT_EQ(popup.titleOfSelectedItem(), name);
    sim({"unplug"});
    EXPECT_TRUE(pumpUntil([&] { return popup.titleOfSelectedItem() == OVPeripheralViewController::kNoUnitTitle; }, 30s))
        << popup.titleOfSelectedItem();
    EXPECT_EQ(popup.numberOfItems(), 1u);
    EXPECT_FALSE(popup.isEnabled());
    sim({"plug"});
    EXPECT_TRUE(pumpUntil([&] { return unit() && popup.titleOfSelectedItem() == name; }, 30s));
}

}  // namespace

