// The Output tab on the simulated unit end to end: unitsim and hubrunner as processes; in this
// process the audio hardware layer, halgate, clientry, the model and the tab. The row shows what the
// unit holds; knobs, buttons, pop-ups, speaker sets and trims reach the unit with their requests,
// and the unit's own front-panel changes reach the row without being written back. Output meters
// follow the unit's meter words through the shared meter poll.
#include <gtest/gtest.h>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/NotificationRecorder.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

#include "App/Controllers/output/OVOutputTabViewController.h"
#include "App/Controllers/tests/PanelTabFixture.h"
#include "App/Model/MeterHub.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/controls/OVIdentifyButton.h"
#include "platform/appkit/controls/Button.h"
#include "platform/appkit/controls/ImageView.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::kit;

class OutputTabE2E : public zarn::model::testing::PanelTabFixture<OVOutputTabViewController> {
protected:
    void SetUp() override {
        PanelTabFixture::SetUp();
        OVSetKnobToolTipSink(OVKnobToolTipSink{[](bool) {}, [](const std::string&, Point, View*) {}});
        OVAnalogIOSidebarViewController::setResetConfirmer([] { return false; });
    }
    void TearDown() override {
        m_Unit.reset();
        PanelTabFixture::TearDown();
        OVSetKnobToolTipSink({});
        OVAnalogIOSidebarViewController::setResetConfirmer(nullptr);
    }
    std::shared_ptr<OVAudioDeviceModel> unit() {
        if (!m_Unit) {
            const auto units = openUnits(1);
            if (!units.empty()) m_Unit = units.front();
        }
        return m_Unit;
    }
    // The tab of the unit in a window wide enough for its whole row (made once).
    void showTab() { PanelTabFixture::showTab({unit()}, Rect{0, 0, 1400, 400}); }
    std::shared_ptr<OVOutputTabRowViewController> row() { return rowAs<OVOutputTabRowViewController>(0); }
    OVSpeakerOutputViewController& speaker() { return *row()->speakerOutputs(); }
    // The main window's meter feed of this tab, on the process's one meter poll.
    void feedMeters() {
        feed = std::make_unique<zarn::model::MeterHub::Subscription>(zarn::model::MeterHub::shared().subscribe(
            [this] {
                return std::vector<zarn::model::MeterGroup>{zarn::model::MeterGroup::outputs(unit())};
            },
            [this] {
                ++ticks;
                const auto analog = unit()->channelsForKey("analogOutChannels");
                for (size_t i = 0; i < analog.size(); ++i) {
                    row()->setAnalogMeterValue(analog[i]->peakValue(), i);
                    row()->setAnalogMeterOver(analog[i]->isOver(), i);
                }
                tab->updateMeters();
            }));
    }
public:
    void showsTheUnit();
    void followsTheUnit();
    void drivesTheUnit();
    void speakerSets();
    void trimsAndLevels();
    void meters();

    std::shared_ptr<OVAudioDeviceModel> m_Unit;
    size_t ticks = 0;
};

#if !defined(OUTPUT_TAB_WINDOWED)
void OutputTabE2E::showsTheUnit() {
    ASSERT_NE(unit(), nullptr);
    showTab();
    ASSERT_EQ(tab->rows().size(), 1u);
    auto r = row();
    ASSERT_NE(r, nullptr);
    // Six line outputs with their levels and trims, the phones pair without; no digital outputs.
    ASSERT_EQ(r->analogOutputs().size(), 8u);
    EXPECT_TRUE(r->digitalOutputs().empty());
    EXPECT_EQ(r->digitalOutputSidebar(), nullptr);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const auto& s = *r->analogOutputs()[i];
        EXPECT_EQ(s.channelLabel->stringValue(), i < 6 ? "Line " + std::to_string(i + 1) : i == 6 ? "Phones L" : "Phones R");
        EXPECT_EQ(s.analogRefLevelPopup->isHidden(), i >= 6);
        if (i < 6) {
            EXPECT_EQ(s.analogRefLevelPopup->itemTitles(), (std::vector<std::string>{"+4 dBu", "-10 dBV"}));
            EXPECT_EQ(s.analogRefLevelPopup->titleOfSelectedItem(), "+4 dBu");
        }
        EXPECT_TRUE(s.trimHidden);
    }
    // The speaker section holds what the unit holds.
    const std::string main = stateLine("output main"), phones = stateLine("output hp");
    EXPECT_EQ(main, "output main attenuation 20 mute 0 dim 0 sum 0");
    EXPECT_EQ(phones, "output hp attenuation 20 mute 0 dim 0 sum 0");
    auto& s = speaker();
    EXPECT_EQ(s.mainOutputLevel->intValue(), -20);
    EXPECT_EQ(s.headphone1OutputLevel->intValue(), -20);
    for (const auto& b : {s.mainOutputMuteButton, s.mainOutputDimButton, s.mainOutputSumButton,
                          s.headphone1OutputMuteButton, s.headphone1OutputDimButton, s.headphone1OutputSumButton}) {
        EXPECT_FALSE(b->isHidden());
        EXPECT_EQ(b->state(), 0);
    }
    EXPECT_TRUE(s.headphone2View->superview() == nullptr);
    EXPECT_TRUE(s.headphone1OutputsPopup->isHidden());
    EXPECT_EQ(s.speakerOutputsPopup->itemTitles(),
              (std::vector<std::string>{"Line", "Stereo", "2 Speaker Sets", "3 Speaker Sets", "5.1"}));
    EXPECT_EQ(s.speakerOutputsPopup->titleOfSelectedItem(), "Stereo");
    EXPECT_EQ(stateLine("mainMode").rfind("mainMode 1 ", 0), 0u);
    // Stereo has no speaker sets: the three buttons are off and disabled.
    for (const auto& b : s.aSpeakerSetAssignmentButtons) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(b->state(), 0);
    }
    // The header shows the unit's picture.
    EXPECT_FALSE(r->anchorDevice()->deviceImage->image().isNull());
    test::processEvents();
    const test::PixelProbe probe = test::probeView(*r->anchorDevice()->view());
    const Rect p = r->anchorDevice()->deviceImage->frame();
    EXPECT_NE(probe.at(p.midX(), p.midY()), probe.at(50.5, 100.5));
    shot("output-tab");
}

void OutputTabE2E::followsTheUnit() {
    showTab();
    auto& s = speaker();
    sim({"log", "clear"});
    test::NotificationRecorder modified("DocumentModified");
    sim({"knob", "main", "30"});
    sim({"mute", "main"});
    sim({"dim", "main"});
    sim({"knob", "hp", "5"});
    ASSERT_TRUE(pumpUntil([&] {
        return s.mainOutputLevel->intValue() == -30 && s.mainOutputMuteButton->state() == 1 &&
               s.mainOutputDimButton->state() == 1 && s.headphone1OutputLevel->intValue() == -5;
    }, 10s)) << s.mainOutputLevel->intValue() << " " << s.mainOutputMuteButton->state() << " "
             << s.mainOutputDimButton->state() << " " << s.headphone1OutputLevel->intValue();
    EXPECT_EQ(requestsAfterAWhile(), std::vector<std::string>{});
    EXPECT_EQ(modified.count("DocumentModified"), 0u);
    // And back, so the next part starts from the unit's defaults.
    sim({"mute", "main"});
    sim({"dim", "main"});
    ASSERT_TRUE(pumpUntil([&] { return s.mainOutputMuteButton->state() == 0 && s.mainOutputDimButton->state() == 0; }, 10s));
}

void OutputTabE2E::drivesTheUnit() {
    showTab();
    auto& s = speaker();
    test::EventScript ev(*window);
    // The main knob dragged up by 4: one level request per value on the way.
    sim({"log", "clear"});
    const int from = -s.mainOutputLevel->intValue();
    dragUp(*s.mainOutputLevel, 4);
    std::vector<std::string> want;
    for (int a = from - 1; a >= from - 4; --a) want.push_back(request(51, 0, 0, unsigned(a)));
    ASSERT_TRUE(pumpUntil([&] { return hostRequests().size() >= want.size(); }, 10s));
    pumpFor(200ms);
    EXPECT_EQ(hostRequests(), want);
    EXPECT_EQ(stateLine("output main").rfind("output main attenuation " + std::to_string(from - 4) + " ", 0), 0u);
    // The headphone knob down by 2.
    sim({"log", "clear"});
    const int hp = -s.headphone1OutputLevel->intValue();
    dragUp(*s.headphone1OutputLevel, -2);
    EXPECT_TRUE(unitGets(request(51, 0, 1, unsigned(hp + 2))));
    EXPECT_EQ(logCount("51 "), 2u);

    // Mute, dim and sum of the main output: one request each.
    sim({"log", "clear"});
    ev.click(centreInWindow(*s.mainOutputMuteButton));
    ev.click(centreInWindow(*s.mainOutputDimButton));
    ev.click(centreInWindow(*s.mainOutputSumButton));
    for (const char* line : {"53 0000 0000 01", "64 0000 0000 01", "70 0000 0000 01"})
        EXPECT_TRUE(unitGets(line));
    EXPECT_TRUE(pumpUntil([&] { return stateLine("output main").find("mute 1 dim 1 sum 1") != std::string::npos; }, 10s))
        << stateLine("output main");
    // An Option-click on the headphones' dim: the main output's dim follows its new state.
    sim({"log", "clear"});
    ev.click(centreInWindow(*s.headphone1OutputDimButton), AlternateKeyMask);
    EXPECT_TRUE(unitGets("64 0000 0001 01"));
    ev.click(centreInWindow(*s.headphone1OutputDimButton), AlternateKeyMask);
    EXPECT_TRUE(pumpUntil([&] { return logHas("64 0000 0001 00") && logHas("64 0000 0000 00"); }, 10s))
        << ::testing::PrintToString(hostRequests());
    EXPECT_EQ(s.mainOutputDimButton->state(), 0);
    // Back: mute and sum off.
    ev.click(centreInWindow(*s.mainOutputMuteButton));
    ev.click(centreInWindow(*s.mainOutputSumButton));
    EXPECT_TRUE(pumpUntil([&] { return stateLine("output main").find("mute 0 dim 0 sum 0") != std::string::npos; }, 10s))
        << stateLine("output main");
}

void OutputTabE2E::speakerSets() {
    showTab();
    auto& s = speaker();
    // Three speaker sets: the unit takes the mode, and the panel offers A, B and C with A on.
    sim({"log", "clear"});
    choose(*s.speakerOutputsPopup, "3 Speaker Sets");
    EXPECT_TRUE(unitGets("69 0000 0000 03"));
    ASSERT_TRUE(pumpUntil([&] { return s.speakerSetButtonC->isEnabled() && s.speakerSetButtonA->state() == 1; }, 10s));
    EXPECT_EQ(stateLine("mainMode").rfind("mainMode 3 speakerSet 1", 0), 0u) << stateLine("mainMode");
    // Set B alone: one request.
    sim({"log", "clear"});
    s.speakerSetButtonB->performClick();
    EXPECT_TRUE(unitGets("71 0000 0000 02"));
    EXPECT_EQ(s.speakerSetButtonB->state(), 1);
    EXPECT_EQ(s.speakerSetButtonA->state(), 0);
    // A and B together (Command-click): the unit refuses the combination. Nothing reaches it, and
    // the buttons go back to the set the unit plays.
    sim({"log", "clear"});
    Event::setCurrent(Event(EventType::LeftMouseUp, Point{}, uint64_t(CommandKeyMask)));
    s.speakerSetButtonA->performClick();
    Event::setCurrent(Event(EventType::LeftMouseUp, Point{}, 0));
    ASSERT_TRUE(pumpUntil([&] { return s.speakerSetButtonA->state() == 0 && s.speakerSetButtonB->state() == 1; }, 10s));
    EXPECT_EQ(logCount("71 "), 0u) << ::testing::PrintToString(hostRequests());
    EXPECT_EQ(stateLine("mainMode").rfind("mainMode 3 speakerSet 2", 0), 0u) << stateLine("mainMode");
    // The unit's own speaker-set button moves the panel's.
    sim({"speakers"});
    EXPECT_TRUE(pumpUntil([&] { return s.speakerSetButtonC->state() == 1 && s.speakerSetButtonB->state() == 0; }, 10s));
    // Back to stereo: no sets.
    choose(*s.speakerOutputsPopup, "Stereo");
    EXPECT_TRUE(pumpUntil([&] { return !s.speakerSetButtonA->isEnabled(); }, 10s));
}

void OutputTabE2E::trimsAndLevels() {
    showTab();
    auto r = row();
    auto& line1 = *r->analogOutputs()[0];
    auto& line2 = *r->analogOutputs()[1];
    // The trims shown: the unit's trims of -12 .. 0.
    r->analogOutputSidebar()->showHideTrimsButton->performClick();
    ASSERT_FALSE(line1.trimControl->isHidden());
    EXPECT_EQ(line1.trimControl->minValue(), -12.0);
    EXPECT_EQ(line1.trimControl->maxValue(), 0.0);
    EXPECT_TRUE(r->analogOutputs()[6]->trimHidden);
    // A trim typed into Line 2's field: one trim request for output 2.
    sim({"log", "clear"});
    line2.trimValue->setStringValue("-3.5");
    line2.trimValue->sendAction(line2.trimValue->action(), line2.trimValue->target());
    EXPECT_TRUE(pumpUntil([&] { return logCount("24 0000 0001") == 1; }, 10s)) << ::testing::PrintToString(hostRequests());
    EXPECT_EQ(line2.channel()->valueForKey("trim").doubleValue(), -3.5);
    // The slider of a -12 .. 0 range holds whole decibels.
    EXPECT_EQ(line2.trimControl->doubleValue(), -3.0);
    EXPECT_TRUE(pumpUntil([&] { return stateLine("trims") == "trims 0 35 0 0 0 0 0 0"; }, 10s)) << stateLine("trims");
    // Reset (confirmed): every trim back to 0.
    OVAnalogIOSidebarViewController::setResetConfirmer([] { return true; });
    r->analogOutputSidebar()->resetTrimsButton->performClick();
    EXPECT_TRUE(pumpUntil([&] { return stateLine("trims") == "trims 0 0 0 0 0 0 0 0"; }, 10s)) << stateLine("trims");
    OVAnalogIOSidebarViewController::setResetConfirmer([] { return false; });

    // Line 2 to -10 dBV: one request; then an Option-choice on Line 1 goes to every line output.
    sim({"log", "clear"});
    choose(*line2.analogRefLevelPopup, "-10 dBV");
    EXPECT_TRUE(unitGets("182 0000 0001 01"));
    EXPECT_EQ(logCount("182 "), 1u);
    choose(*line1.analogRefLevelPopup, "-10 dBV", AlternateKeyMask);
    EXPECT_TRUE(pumpUntil([&] { return stateLine("referenceLevels") == "referenceLevels 1 1 1 1 1 1"; }, 10s))
        << stateLine("referenceLevels");
    for (const auto& s : r->analogOutputs())
        if (!s->analogRefLevelPopup->isHidden()) {
            EXPECT_EQ(s->analogRefLevelPopup->titleOfSelectedItem(), "-10 dBV");
        }
    choose(*line1.analogRefLevelPopup, "+4 dBu", AlternateKeyMask);
    EXPECT_TRUE(pumpUntil([&] { return stateLine("referenceLevels") == "referenceLevels 0 0 0 0 0 0"; }, 10s))
        << stateLine("referenceLevels");
}

void OutputTabE2E::meters() {
    showTab();
    auto r = row();
    feedMeters();
    auto& line1 = *r->analogOutputs()[0]->levelMeter;
    auto& phonesR = *r->analogOutputs()[7]->levelMeter;
    sim({"meter", "18", "8192"});   // output 1: -6 dB
    sim({"meter", "25", "20479"});  // output 8: full scale with its over bit
    ASSERT_TRUE(pumpUntil([&] { return line1.soundLevelInDBFS() > -7 && phonesR.over(); }, 10s))
        << line1.soundLevelInDBFS() << " " << phonesR.over();
    EXPECT_NEAR(line1.soundLevelInDBFS(), -6.0, 0.1);
    EXPECT_EQ(r->analogOutputs()[1]->levelMeter->soundLevelInDBFS(), OVAudioMeterView::kFloorLevel);
    // One read of the unit's outputs per tick, however many meters it feeds.
    const size_t before = ticks;
    ASSERT_TRUE(pumpUntil([&] { return ticks >= before + 3; }, 10s));
    EXPECT_EQ(zarn::model::MeterHub::shared().lastTick().groupsRead, 1u);
    test::processEvents();
    EXPECT_TRUE(litBelowTop(line1));
    shot("output-tab-meters");
    feed.reset();
}

#endif

#if defined(OUTPUT_TAB_WINDOWED)
// Under a display server: the main knob dragged and the main mute clicked with the mouse through
// the X server (QTest events on the xcb platform), the unit following; the screen as shown is kept.
TEST_F(OutputTabE2E, TheMouseThroughTheDisplayServerTurnsAndMutesTheUnit) {
    ASSERT_NE(unit(), nullptr);
    showTab();
    test::processEvents();
    auto& s = speaker();
    test::EventScript ev(*window);
    sim({"log", "clear"});
    dragUp(*s.mainOutputLevel, 6);
    EXPECT_EQ(s.mainOutputLevel->intValue(), -14);
    EXPECT_TRUE(unitGets("51 0000 0000 0e"));
    ev.click(centreInWindow(*s.mainOutputMuteButton));
    EXPECT_TRUE(unitGets("53 0000 0000 01"));
    EXPECT_TRUE(pumpUntil([&] { return stateLine("output main") == "output main attenuation 14 mute 1 dim 0 sum 0"; }, 10s))
        << stateLine("output main");
    const test::PixelProbe probe = screenAsShown("output-tab-windowed");
    // The main mute lit on the screen: its sticky picture's red.
    const Rgba8 lit = probe.at(onScreen(*s.mainOutputMuteButton, Point{4.5, 4.5}));
    EXPECT_GT(int(lit.r), int(lit.b) + 60) << int(lit.r) << " " << int(lit.g) << " " << int(lit.b);
}
#else
// One unit per process (the audio layer's plug-in is loaded once): the checks run on it in turn, on
// one tab.
TEST_F(OutputTabE2E, TheTabDrivesTheUnitAndFollowsIt) {
    const std::pair<const char*, void (OutputTabE2E::*)()> parts[] = {
        {"shows the unit", &OutputTabE2E::showsTheUnit},     {"follows the unit", &OutputTabE2E::followsTheUnit},
        {"drives the unit", &OutputTabE2E::drivesTheUnit},   {"speaker sets", &OutputTabE2E::speakerSets},
        {"trims and levels", &OutputTabE2E::trimsAndLevels}, {"meters", &OutputTabE2E::meters}};
    for (const auto& [name, part] : parts) {
        SCOPED_TRACE(name);
        (this->*part)();
        if (HasFatalFailure()) return;
    }
}
#endif

}  // namespace
