// The Input tab on the simulated unit end to end: unitsim and hubrunner as processes; in this
// process the audio hardware layer, halgate, clientry, the model and the tab. The strips show what
// the unit holds; a drag on a gain knob, clicks on the buttons and choices in the pop-ups reach the
// unit, and the unit's own front-panel changes reach the strips without being written back. Meters
// follow the unit's meter words through the meter hub.
#include <gtest/gtest.h>

#include <cstdlib>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/Controllers/tests/PanelTabFixture.h"
#include "App/Model/MeterHub.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/controls/OVIdentifyButton.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::kit;
using zarn::model::testing::Devices;

class InputTabE2E : public zarn::model::testing::PanelTabFixture<OVInputTabViewController> {
protected:
    void SetUp() override {
        PanelTabFixture::SetUp();
        OVSetKnobToolTipSink(OVKnobToolTipSink{[](bool) {}, [](const std::string&, Point, View*) {}});
        OVAnalogInputSidebarViewController::setResetConfirmer([] { return false; });
    }
    void TearDown() override {
        PanelTabFixture::TearDown();
        OVSetKnobToolTipSink({});
        OVAnalogInputSidebarViewController::setResetConfirmer(nullptr);
    }
    // The tab of these devices in a window (made once).
    void showTab(const Devices& devices) { PanelTabFixture::showTab(devices, Rect{0, 0, 1300, 600}); }
    std::shared_ptr<OVInputTabRowViewController> row(size_t i) { return rowAs<OVInputTabRowViewController>(i); }
    // The meter feed of the main window, on the process's one meter poll.
    void feedMeters() {
        feed = std::make_unique<zarn::model::MeterHub::Subscription>(zarn::model::MeterHub::shared().subscribe(
            [this] {
                std::vector<zarn::model::MeterGroup> groups;
                for (const auto& r : tab->rows())
                    if (auto input = std::dynamic_pointer_cast<OVInputTabRowViewController>(r))
                        groups.push_back(zarn::model::MeterGroup::inputs(
                            std::dynamic_pointer_cast<OVAudioDeviceModel>(input->getDevice())));
                return groups;
            },
            [this] {
                for (const auto& r : tab->rows()) {
                    auto input = std::dynamic_pointer_cast<OVInputTabRowViewController>(r);
                    auto device = input ? std::dynamic_pointer_cast<OVAudioDeviceModel>(input->getDevice()) : nullptr;
                    if (!device) continue;
                    const auto analog = device->channelsForKey("analogInChannels");
                    const auto digital = device->channelsForKey("digitalInChannels");
                    for (size_t i = 0; i < analog.size(); ++i) {
                        input->setAnalogMeterValue(analog[i]->peakValue(), i);
                        input->setAnalogMeterOver(analog[i]->isOver(), i);
                    }
                    for (size_t k = 0; 2 * k + 1 < digital.size(); ++k) {
                        input->setDigitalMeterValue(digital[2 * k]->peakValue(), digital[2 * k + 1]->peakValue(), k);
                        input->setDigitalMeterOver(digital[2 * k]->isOver(), digital[2 * k + 1]->isOver(), k);
                    }
                }
                tab->updateMeters();
            }));
    }
    void stripsAndGain();
    void buttonsAndPopUps();
    void meters();
};

// The ring colour of the knobs, and whether the ring is drawn at a point of the knob.
[[maybe_unused]] bool ringAt(const test::PixelProbe& probe, Point p) {
    const Rgba8 c = probe.at(p);
    return std::abs(int(c.r) - 133) < 40 && std::abs(int(c.g) - 175) < 40 && std::abs(int(c.b) - 251) < 40;
}

#if !defined(INPUT_TAB_TWO_UNITS) && !defined(INPUT_TAB_WINDOWED)
void InputTabE2E::stripsAndGain() {
    const Devices devices = openUnits(1);
    ASSERT_EQ(devices.size(), 1u);
    auto device = devices[0];
    showTab(devices);
    ASSERT_EQ(tab->rows().size(), 1u);
    auto r = row(0);
    ASSERT_NE(r, nullptr);

    // Four analog strips with the unit's names, types, groups and limits; the digital pairs.
    ASSERT_EQ(r->analogInputs().size(), 4u);
    const size_t nD = device->channelsForKey("digitalInChannels").size();
    ASSERT_GT(nD, 0u);
    EXPECT_EQ(r->digitalInputs().size(), (nD + 1) / 2);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& s = *r->analogInputs()[i];
        EXPECT_EQ(s.channelLabel->stringValue(), "Mic " + std::to_string(i + 1));
        EXPECT_EQ(s.analogRefLevelPopup->itemTitles(), (std::vector<std::string>{"+4 dBu", "-10 dBV", "Mic", "Inst"}));
        EXPECT_EQ(s.analogRefLevelPopup->titleOfSelectedItem(), "Mic");
        EXPECT_TRUE(s.micPreMode);
        EXPECT_FALSE(s.micPreGain->isHidden());
        EXPECT_TRUE(s.levelMeter->isHidden());
        EXPECT_EQ(s.groupPopup->itemTitles(), (std::vector<std::string>{"Off", "1", "2"}));
        EXPECT_EQ(s.groupPopup->titleOfSelectedItem(), "Off");
        EXPECT_EQ(s.softLimitPopup->itemTitles(), (std::vector<std::string>{"Off", "On"}));
        EXPECT_EQ(s.micPreGain->minimumValue().intValue(), 0);
        EXPECT_EQ(s.micPreGain->maximumValue().intValue(), 75);
        EXPECT_EQ(s.micPreGain->intValue(), 0);
        EXPECT_EQ(s.phantomPowerButton->state(), 0);
    }
    EXPECT_EQ(r->digitalInputs()[0]->channelLabel->stringValue(), "ADAT 1/2");
    EXPECT_EQ(r->anchorDevice()->deviceLabel->stringValue(), device->valueForKey("name").stringValue());

    shot("input-tab");
    // A drag up on input 1's gain knob: one request per value on the way, the document edited.
    auto& knob = *r->analogInputs()[0]->micPreGain;
    sim({"log", "clear"});
    test::NotificationRecorder modified("DocumentModified");
    dragUp(knob, 20);
    EXPECT_EQ(knob.intValue(), 20);
    EXPECT_EQ(device->channelsForKey("analogInChannels")[0]->valueForKey("micGain").intValue(), 20);
    EXPECT_GE(modified.count("DocumentModified"), 1u);
    std::vector<std::string> want;
    for (unsigned v = 1; v <= 20; ++v) want.push_back(request(52, 0, 0, v));
    ASSERT_TRUE(pumpUntil([&] { return hostRequests().size() >= want.size(); }, 10s));
    pumpFor(200ms);
    EXPECT_EQ(hostRequests(), want);
    EXPECT_EQ(r->analogInputs()[0]->micPreGainValue->intValue(), 20);
    // The ring runs past the left of the knob (a sixth of the travel) but not to its top (half).
    {
        const test::PixelProbe probe = test::probeView(knob);
        EXPECT_TRUE(ringAt(probe, Point{3.5, 25.5}));
        EXPECT_FALSE(ringAt(probe, Point{25.5, 46.5}));
    }

    // The unit's front panel turns input 1 up by 30: the knob follows, nothing is written back and
    // the document is not edited.
    sim({"log", "clear"});
    modified.clear();
    sim({"gain", "1", "+30"});
    ASSERT_TRUE(pumpUntil([&] { return knob.intValue() == 50; }, 10s)) << knob.intValue();
    EXPECT_EQ(requestsAfterAWhile(), std::vector<std::string>{});
    EXPECT_EQ(modified.count("DocumentModified"), 0u);
    EXPECT_EQ(r->analogInputs()[0]->micPreGainValue->intValue(), 50);
    shot("input-tab-gain-50");
    {
        const test::PixelProbe probe = test::probeView(knob);
        EXPECT_TRUE(ringAt(probe, Point{25.5, 46.5}));
    }
    // A typed gain past the range is held to the range, on the unit too.
    auto& strip = *r->analogInputs()[0];
    strip.micPreGainValue->setStringValue("80");
    strip.selectGainLevelValue(strip.micPreGainValue.get());
    EXPECT_EQ(knob.intValue(), 75);
    EXPECT_EQ(strip.micPreGainValue->intValue(), 75);
    EXPECT_TRUE(unitGets("52 0000 0000 4b"));
}

void InputTabE2E::buttonsAndPopUps() {
    const Devices devices = openUnits(1);
    ASSERT_EQ(devices.size(), 1u);
    showTab(devices);
    auto r = row(0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->analogInputs().size(), 4u);
    auto strip = [&](size_t i) -> OVAnalogInputController& { return *r->analogInputs().at(i); };
    test::EventScript ev(*window);

    // Clicks and choices of the user: each reaches the unit.
    sim({"log", "clear"});
    ev.click(centreInWindow(*strip(0).phantomPowerButton));
    EXPECT_TRUE(unitGets("21 0000 0000 01"));
    ev.click(centreInWindow(*strip(1).phaseButton));
    EXPECT_TRUE(unitGets("19 0000 0001 01"));
    strip(2).groupPopup->selectItemAtIndex(1);
    strip(2).groupPopup->sendAction(strip(2).groupPopup->action(), strip(2).groupPopup->target());
    EXPECT_TRUE(unitGets("68 0000 0002 01"));

    // Input 3 to the instrument type: the unit gets type 3; the strip keeps the knob layout with
    // the phantom power off and disabled.
    choose(*strip(2).analogRefLevelPopup, "Inst");
    EXPECT_TRUE(unitGets("22 0000 0002 03"));
    EXPECT_TRUE(strip(2).micPreMode);
    EXPECT_EQ(strip(2).phantomPowerButton->state(), 0);
    EXPECT_FALSE(strip(2).phantomPowerButton->isEnabled());
    // Input 3 to line level: the trim layout, the big meter instead of the knob.
    choose(*strip(2).analogRefLevelPopup, "+4 dBu");
    EXPECT_TRUE(unitGets("22 0000 0002 00"));
    EXPECT_FALSE(strip(2).micPreMode);
    EXPECT_TRUE(strip(2).micPreGain->isHidden());
    EXPECT_FALSE(strip(2).levelMeter->isHidden());
    EXPECT_TRUE(strip(2).phantomPowerButton->isHidden());

    // The unit's front panel: phantom power of input 2, input 4 to instrument then to line. The
    // strips follow and nothing goes back to the unit.
    sim({"log", "clear"});
    sim({"phantom", "2"});
    EXPECT_TRUE(pumpUntil([&] { return strip(1).phantomPowerButton->state() == 1; }, 10s));
    sim({"type", "4", "3"});
    EXPECT_TRUE(pumpUntil([&] { return strip(3).analogRefLevelPopup->titleOfSelectedItem() == "Inst"; }, 10s));
    EXPECT_FALSE(strip(3).phantomPowerButton->isEnabled());
    sim({"type", "4", "0"});
    EXPECT_TRUE(pumpUntil([&] { return strip(3).analogRefLevelPopup->titleOfSelectedItem() == "+4 dBu"; }, 10s));
    EXPECT_FALSE(strip(3).micPreMode);
    EXPECT_TRUE(strip(3).micPreGain->isHidden());
    EXPECT_FALSE(strip(3).levelMeter->isHidden());
    EXPECT_EQ(requestsAfterAWhile(), std::vector<std::string>{});

    // An Option-chosen soft limit goes to every input of the unit.
    sim({"log", "clear"});
    ASSERT_NO_FATAL_FAILURE(choose(*strip(0).softLimitPopup, "On", AlternateKeyMask));
    for (const char* line : {"17 0000 0000 01", "17 0000 0001 01", "17 0000 0002 01", "17 0000 0003 01"})
        EXPECT_TRUE(unitGets(line));
    EXPECT_EQ(strip(3).softLimitPopup->titleOfSelectedItem(), "On");

    // The header's identify button lights the unit's identify LED.
    ev.click(centreInWindow(*r->anchorDevice()->identificationButton));
    EXPECT_TRUE(unitGets("38 0000 0000 01"));
    shot("input-tab-types");
}

void InputTabE2E::meters() {
    const Devices devices = openUnits(1);
    ASSERT_EQ(devices.size(), 1u);
    auto device = devices[0];
    showTab(devices);
    auto r = row(0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->analogInputs().size(), 4u);
    ASSERT_GE(r->digitalInputs().size(), 1u);
    // Input 1 at line level, so its big meter shows; input 2 keeps the small meter of the knob.
    r->analogInputs()[0]->setAnalogReferenceLevel("+4 dBu");
    ASSERT_FALSE(r->analogInputs()[0]->micPreMode);
    // The unit's inputs have no trim: the meter stands where the hidden trims leave it, 14 points
    // left of its place beside the trims, however often the layouts switched before.
    EXPECT_TRUE(r->analogInputs()[0]->trimHidden);
    EXPECT_TRUE(r->analogInputs()[0]->trimControl->isHidden());
    EXPECT_EQ(r->analogInputs()[0]->levelMeter->frame().origin.x, 34.0);
    feedMeters();

    auto& big = *r->analogInputs()[0]->levelMeter;
    auto& small = *r->analogInputs()[1]->smallLevelMeter;
    auto& adatLeft = *r->digitalInputs()[0]->leftLevelMeter;
    sim({"meter", "0", "8192"});    // input 1: -6 dB
    sim({"meter", "1", "20479"});   // input 2: full scale with its over bit
    sim({"meter", "4", "4096"});    // first digital input: -12 dB
    ASSERT_TRUE(pumpUntil([&] {
        return big.soundLevelInDBFS() > -7 && small.over() && adatLeft.soundLevelInDBFS() > -13;
    }, 10s)) << big.soundLevelInDBFS() << " " << small.over() << " " << adatLeft.soundLevelInDBFS();
    EXPECT_NEAR(big.soundLevelInDBFS(), -6.0, 0.1);
    EXPECT_NEAR(adatLeft.soundLevelInDBFS(), -12.0, 0.1);
    EXPECT_EQ(r->digitalInputs()[0]->rightLevelMeter->soundLevelInDBFS(), OVAudioMeterView::kFloorLevel);
    // The LEDs of -6 dB are lit on the big meter, those near the top are not.
    pumpFor(300ms);
    EXPECT_TRUE(litBelowTop(big));
    shot("input-tab-meters");

    // Hold modes as the main window hands them to the row (from the system's hold notices): every
    // strip's visible meter takes them.
    struct Hold {
        bool peak;
        int mode;
        bool holdPeak, holdPeakInfinite, holdOver2Seconds, holdOverInfinite;
    };
    const Hold holds[] = {{true, 2, true, true, true, false},   {true, 1, true, false, true, false},
                          {true, 0, false, false, true, false}, {false, 2, false, false, false, true},
                          {false, 1, false, false, true, false}, {false, 0, false, false, false, false},
                          {true, 7, false, false, false, false}};
    for (const Hold& h : holds) {
        SCOPED_TRACE(::testing::Message() << (h.peak ? "peak " : "over ") << h.mode);
        if (h.peak)
            r->setMeterPeakHold(h.mode);
        else
            r->setMeterOverHold(h.mode);
        for (OVAudioMeterView* m : {&big, static_cast<OVAudioMeterView*>(&small), &adatLeft}) {
            EXPECT_EQ(m->holdPeak(), h.holdPeak);
            if (h.holdPeak) {
                EXPECT_EQ(m->holdPeakInfinite(), h.holdPeakInfinite);
            }
            EXPECT_TRUE(m->holdOver());
            EXPECT_EQ(m->holdOver2Seconds(), h.holdOver2Seconds);
            EXPECT_EQ(m->holdOverInfinite(), h.holdOverInfinite);
        }
    }
    // A layout switch gives the newly visible meter the modes in force.
    r->analogInputs()[1]->setAnalogReferenceLevel("+4 dBu");
    EXPECT_FALSE(r->analogInputs()[1]->micPreMode);
    r->setMeterPeakHold(2);
    r->analogInputs()[1]->setAnalogReferenceLevel("Mic");
    EXPECT_TRUE(small.holdPeakInfinite());

    // Peaks held until cleared stay when the level drops, overs likewise; clearing the meters
    // drops everything.
    r->setMeterOverHold(2);
    sim({"meter", "1", "20479"});
    ASSERT_TRUE(pumpUntil([&] { return small.over(); }, 10s));
    sim({"meter", "0", "0"});
    sim({"meter", "1", "0"});
    ASSERT_TRUE(pumpUntil([&] { return big.soundLevelInDBFS() == OVAudioMeterView::kFloorLevel; }, 10s));
    pumpFor(300ms);
    EXPECT_NEAR(big.peakLevelInDBFS(), -6.0, 0.1);
    EXPECT_TRUE(small.over());
    feed.reset();
    NotificationCenter::defaultCenter().post(kOVClearMetersNotification, Value());
    for (OVAudioMeterView* m : {&big, static_cast<OVAudioMeterView*>(&small), &adatLeft}) {
        EXPECT_EQ(m->soundLevelInDBFS(), OVAudioMeterView::kFloorLevel);
        EXPECT_EQ(m->peakLevelInDBFS(), OVAudioMeterView::kFloorLevel);
        EXPECT_FALSE(m->over());
    }
}

#endif

#if defined(INPUT_TAB_WINDOWED)
// Under a display server: a drag on input 1's gain knob with the pointer of the X server, the
// unit's gain following it; the screen as shown is kept beside the test.
TEST_F(InputTabE2E, AKnobDraggedThroughTheDisplayServerTurnsTheUnit) {
    const Devices devices = openUnits(1);
    ASSERT_EQ(devices.size(), 1u);
    showTab(devices);
    test::processEvents();
    auto r = row(0);
    ASSERT_NE(r, nullptr);
    auto& knob = *r->analogInputs()[0]->micPreGain;
    const Rect screen = Window::screenFrame();
    const Point c = window->convertPointToScreen(centreInWindow(knob));
    const int x = int(c.x), y = int(screen.height() - c.y);
    sim({"log", "clear"});
    std::string script = "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1";
    for (int dy = 1; dy <= 15; ++dy) script += " mousemove --sync " + std::to_string(x) + " " + std::to_string(y - dy);
    script += " mouseup 1";
    ASSERT_EQ(std::system(script.c_str()), 0);
    ASSERT_TRUE(pumpUntil([&] { return knob.intValue() == 15; }, 10s)) << knob.intValue();
    EXPECT_TRUE(unitGets("52 0000 0000 0f"));
    EXPECT_EQ(r->analogInputs()[0]->channel()->valueForKey("micGain").intValue(), 15);
    const test::PixelProbe probe = screenAsShown("input-tab-windowed");
    // The ring of the knob on the screen: lit left of the knob (a fifth of the travel).
    EXPECT_TRUE(ringAt(probe, onScreen(knob, Point{3.5, 25.5})));
}
#elif defined(INPUT_TAB_TWO_UNITS)
class InputTabTwoUnitsE2E : public InputTabE2E {
protected:
    std::vector<std::string> simOptions() const override { return {"--units", "2"}; }
};

// A separate process: the audio layer's plug-in is loaded once per process.
TEST_F(InputTabTwoUnitsE2E, TwoUnitsGetARowEachDrivingItsOwnUnit) {
    const Devices devices = openUnits(2);
    ASSERT_EQ(devices.size(), 2u);
    showTab(devices);
    ASSERT_EQ(tab->rows().size(), 2u);
    auto first = row(0), second = row(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->getDevice(), second->getDevice());
    // The second row sits below the first, each with its own anchor.
    EXPECT_EQ(second->view()->frame().origin.y, first->anchorDevice()->view()->frame().height());
    EXPECT_EQ(tab->totalHeight(), 2 * first->anchorDevice()->view()->frame().height());

    // Each row's gain reaches its own unit only.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto r = row(i);
        auto channel = r->analogInputs()[0]->channel();
        ASSERT_NE(channel, nullptr);
        r->analogInputs()[0]->micPreGain->setValue(Value(long(10 + i)));
        // On a busy machine the answer may come after the link's time-out; the unit's notice of the
        // change still brings the model there.
        EXPECT_TRUE(pumpUntil([&] { return channel->valueForKey("micGain").intValue() == int(10 + i); }, 10s))
            << channel->valueForKey("micGain").intValue();
        auto other = row(1 - i)->analogInputs()[0]->channel();
        EXPECT_NE(other->valueForKey("micGain").intValue(), int(10 + i));
    }
    // The two units each received their own gain, and only that one.
    auto gains = [&](const char* unit) {
        std::vector<std::string> out;
        for (const auto& line : hostRequests(unit))
            if (line.rfind("52 ", 0) == 0) out.push_back(line);
        return out;
    };
    EXPECT_TRUE(pumpUntil([&] { return gains("1") == std::vector<std::string>{"52 0000 0000 0a"}; }, 10s))
        << ::testing::PrintToString(gains("1"));
    EXPECT_TRUE(pumpUntil([&] { return gains("2") == std::vector<std::string>{"52 0000 0000 0b"}; }, 10s))
        << ::testing::PrintToString(gains("2"));
}
#else
// One unit per process (the audio layer's plug-in is loaded once): the checks run on it in turn,
// on one tab.
TEST_F(InputTabE2E, TheTabDrivesTheUnitAndFollowsIt) {
    {
        SCOPED_TRACE("strips and gain");
        stripsAndGain();
    }
    if (HasFatalFailure()) return;
    {
        SCOPED_TRACE("buttons and pop-ups");
        buttonsAndPopUps();
    }
    if (HasFatalFailure()) return;
    SCOPED_TRACE("meters");
    meters();
}
#endif

}  // namespace
