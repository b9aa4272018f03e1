// The Mixer tab on the simulated unit end to end: unitsim and hubrunner as processes; in this
// process the audio hardware layer, halgate, clientry, the model and the tab. The unit's two mixers
// show as two rows whose strips hold the unit's values; drags, clicks and choices give the unit its
// mixer requests and coefficients; another client's changes reach the strips without being written
// back; the meters follow the unit's mixer meter words, one mixer read per row and tick.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/FourCC.h"
#include "platform/testkit/MenuScript.h"
#include "platform/testkit/PixelProbe.h"
#include "platform/testkit/TestEnvironment.h"
#include "platform/testkit/ViewTesting.h"

#include "App/Controllers/mixer/OVMixerTabViewController.h"
#include "App/Controllers/tests/PanelTabFixture.h"
#include "App/Model/MeterHub.h"
#include "App/Model/OVAudioChannelModel.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Window.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::kit;

class MixerTabE2E : public zarn::model::testing::PanelTabFixture<OVMixerTabViewController> {
protected:
    void TearDown() override {
        feed.reset();
        if (tab) tab->reset();
        unit.reset();
        PanelTabFixture::TearDown();
    }
    // The unit's coefficients of mixer m (1-2), part p (0 left, 1 right).
    std::vector<unsigned> coefficients(int m, int p) {
        std::istringstream in(sim({"coefficients", std::to_string(m), std::to_string(p)}));
        std::vector<unsigned> out;
        unsigned v = 0;
        while (in >> v) out.push_back(v);
        return out;
    }
    // Another client of the unit sets a mixer value, as any application would.
    void otherClient(UInt32 selector, UInt32 word, const std::string& value) {
        PanelTabFixture::otherClient(ROUTING_CLIENT_HELPER,
                                     {"mixer", zarn::fourccString(selector), std::to_string(word), value});
    }
    bool openUnit() {
        if (!unit) {
            const auto units = openUnits(1);
            if (!units.empty()) unit = units.front();
        }
        return unit != nullptr;
    }
    void showTab() {
        PanelTabFixture::showTab({unit}, Rect{0, 0, 1400, 640});
        test::processEvents();
    }
    std::shared_ptr<OVMixerTabRowViewController> row(size_t i) { return rowAs<OVMixerTabRowViewController>(i); }
    // The main window's meter feed of the mixer rows, on the process's one meter poll.
    void feedMeters() {
        feed = std::make_unique<zarn::model::MeterHub::Subscription>(zarn::model::MeterHub::shared().subscribe(
            [this] {
                std::vector<zarn::model::MeterGroup> groups;
                for (size_t i = 0; i < tab->rows().size(); ++i)
                    groups.push_back(zarn::model::MeterGroup::ofMixer(unit, row(i)->selectedMixer()));
                return groups;
            },
            [this] {
                for (size_t i = 0; i < tab->rows().size(); ++i) {
                    auto r = row(i);
                    auto mixer = r->selectedMixer();
                    const auto inputs = mixer->mixerInputChannels();
                    for (size_t k = 0; k < inputs.size(); ++k) {
                        r->setAnalogMeterValue(inputs[k]->channel()->peakValue(), k);
                        r->setAnalogMeterOver(inputs[k]->channel()->isOver(), k);
                    }
                    const auto ret = mixer->softwareReturn()->multiMixerChannels()->mixerChannels();
                    const auto master = mixer->master()->multiMixerChannels()->mixerChannels();
                    for (size_t s = 0; s < 2; ++s) {
                        r->setSoftwareReturnMeterValue(ret[s]->channel()->peakValue(), s);
                        r->setMasterMeterValue(master[s]->channel()->peakValue(), s);
                    }
                }
                tab->updateMeters();
                ++ticks;
            }));
    }
    // A window point of a fader's knob at `value` dB (the knob, 20 points high, is centred on it).
    static Point faderPoint(OVFaderControl& f, double value) {
        // The fader keeps whole dB, cut toward zero: aim inside the value's step.
        value += value < 0 ? -0.4 : 0.4;
        const double t = (value - f.minValue()) / (f.maxValue() - f.minValue());
        const double y = 10 + (1 - t) * (f.bounds().height() - 20);
        return f.convertPointToView(Point{f.bounds().midX(), y}, nullptr);
    }
    // A drag of a fader from `from` to `to` dB in quarter-dB steps (finer than a pixel), so it
    // passes every whole value on the way.
    void dragFader(OVFaderControl& f, double from, double to) {
        test::EventScript ev(*window);
        ev.mouseDown(faderPoint(f, from));
        const double step = to > from ? 0.25 : -0.25;
        for (double v = from; (to - v) * step > 0; v += step) ev.mouseDrag(faderPoint(f, v));
        ev.mouseDrag(faderPoint(f, to));
        ev.mouseUp(faderPoint(f, to));
    }
    // The fader requests of one unit channel index (0-15) of mixer m (0-1), in order.
    std::vector<std::string> faderRequests(int m, int index) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "%04x %04x ", m, index);
        std::vector<std::string> out;
        for (const auto& r : requests(76))
            if (r.rfind(prefix, 0) == 0) out.push_back(r.substr(std::strlen(prefix)));
        return out;
    }

public:
    // The parts of the test of the tab, in turn on one tab.
    void showsTheUnitsMixers();
    void inputStrip();
    void masterAndReturn();
    void optionClickAndOtherClients();
    void meters();

    std::shared_ptr<OVAudioDeviceModel> unit;
    int ticks = 0;
};

#if !defined(MIXER_TAB_WINDOWED) && !defined(MIXER_TAB_CHOOSER)

void MixerTabE2E::showsTheUnitsMixers() {
    ASSERT_TRUE(openUnit());
    // Another client has set mixer 2's fifth input to -20 dB, half right, before the panel's model
    // is made.
    auto second = std::dynamic_pointer_cast<OVAudioMixerModel>(unit->mixers().at(1));
    ASSERT_NE(second, nullptr);
    const UInt32 input5 = second->mixerInputChannels().at(4)->audioObjectElement();
    unit.reset();
    model.reset();
    otherClient(kBrevantPropertyMixerLevel, input5, "-20");
    otherClient(kBrevantPropertyMixerPan, input5, "0.5");
    ASSERT_TRUE(openUnit());
    sim({"log", "clear"});
    showTab();

    // The unit's two mixers, each a row of twelve inputs, the return and the master, labelled by
    // the mixer (the unit has a mixer list, no visibility mask, no mixer ID).
    ASSERT_EQ(tab->rows().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto r = row(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->selectedMixer()->mixerIndex(), i);
        EXPECT_EQ(r->anchorSystem()->subLabel->stringValue(), "Mixer " + std::to_string(i + 1));
        ASSERT_EQ(r->channelStrips().size(), 12u);
        ASSERT_NE(r->softwareReturn(), nullptr);
        ASSERT_NE(r->master(), nullptr);
        EXPECT_EQ(r->mixerVisibilityViewController(), nullptr);
        EXPECT_EQ(r->channelStrips()[0]->channelLabel->stringValue(), "A Mic 1");
        EXPECT_EQ(r->channelStrips()[4]->channelLabel->stringValue(), "A ADAT 1");
        EXPECT_EQ(r->softwareReturn()->softwareReturnPopUp->itemTitles(),
                  (std::vector<std::string>{"1-2", "3-4", "5-6", "7-8"}));
        EXPECT_EQ(r->master()->masterLeftFader->doubleValue(), 0.0);
    }
    auto mixer1 = row(0), mixer2 = row(1);
    // The other client's values, on screen; showing the tab wrote nothing to the unit.
    EXPECT_EQ(mixer2->channelStrips()[4]->fader->doubleValue(), -20.0);
    EXPECT_EQ(mixer2->channelStrips()[4]->faderValue->stringValue(), "-20");
    EXPECT_EQ(mixer2->channelStrips()[4]->panControl->integerValue(), 32);
    EXPECT_EQ(mixer1->channelStrips()[4]->fader->doubleValue(), 0.0);
    EXPECT_EQ(requestsAfterAWhile(), std::vector<std::string>{});
    shot("mixer-tab");
}

void MixerTabE2E::inputStrip() {
    // A drag of mixer 1's third input from 0 down to -6 dB: one fader request per value, each
    // with the mixer's recomputed coefficients.
    auto& strip3 = *row(0)->channelStrips()[2];
    dragFader(*strip3.fader, 0, -6);
    EXPECT_EQ(strip3.fader->doubleValue(), -6.0);
    EXPECT_EQ(strip3.faderValue->stringValue(), "-6");
    ASSERT_TRUE(pumpUntil([&] { return faderRequests(0, 2).size() >= 6; }, 10s))
        << ::testing::PrintToString(hostRequests());
    EXPECT_EQ(faderRequests(0, 2), (std::vector<std::string>{"2f", "2e", "2d", "2c", "2b", "2a"}));
    EXPECT_DOUBLE_EQ(strip3.mixerChannel()->valueForKey("mixerLevel").doubleValue(), -6.0);
    // The unit's coefficients (its first ones come with this first change): -6 dB halves the
    // input's gain against its neighbours at 0 dB.
    std::vector<unsigned> centre;
    ASSERT_TRUE(pumpUntil([&] {
        centre = coefficients(1, 0);
        return centre.size() == 14 && centre[0] > 0 && centre[2] > 0 && centre[2] < centre[0];
    }, 10s)) << ::testing::PrintToString(centre);
    EXPECT_NEAR(double(centre[2]) / centre[0], 0.501, 0.01);
    EXPECT_EQ(centre[1], centre[0]);

    // Pan: the knob dragged up 64 points, hard right: nothing of it on the left side.
    sim({"log", "clear"});
    dragUp(*strip3.panControl, 64, 8);
    EXPECT_EQ(strip3.panControl->integerValue(), 64);
    EXPECT_DOUBLE_EQ(strip3.mixerChannel()->valueForKey("mixerPan").doubleValue(), 1.0);
    EXPECT_TRUE(unitGets("77 0000 0002 80"));
    EXPECT_TRUE(pumpUntil([&] { return coefficients(1, 0)[2] == 0 && coefficients(1, 1)[2] > 0; }, 10s));

    // Mute and solo of mixer 1's first input.
    sim({"log", "clear"});
    auto& strip1 = *row(0)->channelStrips()[0];
    test::EventScript ev(*window);
    ev.click(centreInWindow(*strip1.muteButton));
    EXPECT_TRUE(unitGets("79 0000 0000 01"));
    EXPECT_TRUE(pumpUntil([&] { return coefficients(1, 0)[0] == 0 && coefficients(1, 1)[0] == 0; }, 10s));
    ev.click(centreInWindow(*strip1.muteButton));
    ev.click(centreInWindow(*strip1.soloButton));
    EXPECT_TRUE(unitGets("78 0000 0000 01"));
    // Soloed alone: the other inputs are silent, the first back at its gain.
    EXPECT_TRUE(pumpUntil([&] { return coefficients(1, 0)[1] == 0 && coefficients(1, 0)[0] == centre[0]; }, 10s));
    ev.click(centreInWindow(*strip1.soloButton));
    EXPECT_TRUE(unitGets("78 0000 0000 00"));
}

void MixerTabE2E::masterAndReturn() {
    // The master: the left fader dragged to -4 moves the right one; both sides reach the unit.
    sim({"log", "clear"});
    auto& master = *row(0)->master();
    dragFader(*master.masterLeftFader, 0, -4);
    EXPECT_EQ(master.masterRightFader->doubleValue(), -4.0);
    EXPECT_EQ(master.masterFaderValue->stringValue(), "-4");
    ASSERT_TRUE(pumpUntil([&] { return faderRequests(0, 15).size() >= 4; }, 10s)) << ::testing::PrintToString(hostRequests());
    EXPECT_EQ(faderRequests(0, 14), (std::vector<std::string>{"2f", "2e", "2d", "2c"}));
    EXPECT_EQ(faderRequests(0, 15), (std::vector<std::string>{"2f", "2e", "2d", "2c"}));

    // The return: either fader sets its one level (the unit's return channel 12); the source.
    sim({"log", "clear"});
    auto& ret = *row(0)->softwareReturn();
    dragFader(*ret.softwareReturnRightFader, 0, -2);
    EXPECT_EQ(ret.softwareReturnLeftFader->doubleValue(), -2.0);
    EXPECT_EQ(ret.softwareReturnFaderValue->stringValue(), "-2");
    ASSERT_TRUE(pumpUntil([&] { return faderRequests(0, 12).size() >= 2; }, 10s)) << ::testing::PrintToString(hostRequests());
    EXPECT_EQ(faderRequests(0, 12), (std::vector<std::string>{"2f", "2e"}));
    EXPECT_TRUE(faderRequests(0, 13).empty());
    ASSERT_TRUE(ret.softwareReturnPopUp->selectItemWithTitle("5-6"));
    ret.softwareReturnPopUp->sendAction(ret.softwareReturnPopUp->action(), ret.softwareReturnPopUp->target());
    EXPECT_TRUE(unitGets("54 0000 0000 02"));
}

void MixerTabE2E::optionClickAndOtherClients() {
    auto mixer1 = row(0), mixer2 = row(1);
    // Option-click mute on mixer 2's first input: every input of mixer 2 and its return, none of
    // mixer 1.
    sim({"log", "clear"});
    test::EventScript ev(*window);
    ev.click(centreInWindow(*mixer2->channelStrips()[0]->muteButton), uint64_t(AlternateKeyMask));
    for (unsigned k = 0; k <= 12; ++k) EXPECT_TRUE(unitGets(request(79, 1, k, 1)));
    for (const auto& s : mixer2->channelStrips()) EXPECT_EQ(s->muteButton->state(), OnState);
    EXPECT_EQ(mixer2->softwareReturn()->softwareReturnMute->state(), OnState);
    for (const auto& r : requests(79)) EXPECT_EQ(r.rfind("0001 ", 0), 0u) << r;

    // Another client moves mixer 1's sixth input and mutes its return: the strips follow, and
    // nothing goes back to the unit.
    pumpFor(300ms);
    sim({"log", "clear"});
    const UInt32 input6 = mixer1->channelStrips()[5]->mixerChannel()->audioObjectElement();
    otherClient(kBrevantPropertyMixerLevel, input6, "-30");
    otherClient(kBrevantPropertyMixerMute, mixer1->softwareReturn()->returnChannel()->audioObjectElement(), "1");
    EXPECT_TRUE(pumpUntil([&] { return mixer1->channelStrips()[5]->fader->doubleValue() == -30.0; }, 10s))
        << mixer1->channelStrips()[5]->fader->doubleValue();
    EXPECT_TRUE(pumpUntil([&] { return mixer1->softwareReturn()->softwareReturnMute->state() == OnState; }, 10s));
    EXPECT_EQ(mixer1->channelStrips()[5]->faderValue->stringValue(), "-30");
    sim({"log", "clear"});
    EXPECT_EQ(requestsAfterAWhile(), std::vector<std::string>{});
}

void MixerTabE2E::meters() {
    // Meters: mixer 1's third input (word 2), return left (26) and master right (13), through the
    // meter poll, one mixer read per row and tick.
    auto& strip3 = *row(0)->channelStrips()[2];
    auto& ret = *row(0)->softwareReturn();
    auto& master = *row(0)->master();
    feedMeters();
    sim({"meter", "2", "8192"});
    sim({"meter", "26", "4096"});
    sim({"meter", "13", "16383"});
    auto& level3 = *strip3.levelMeter;
    ASSERT_TRUE(pumpUntil([&] {
        return level3.soundLevelInDBFS() > -7 && ret.softwareReturnLeftLevel->soundLevelInDBFS() > -13 &&
               master.masterRightLevel->soundLevelInDBFS() > -1;
    }, 10s)) << level3.soundLevelInDBFS() << " " << ret.softwareReturnLeftLevel->soundLevelInDBFS() << " "
             << master.masterRightLevel->soundLevelInDBFS();
    EXPECT_NEAR(level3.soundLevelInDBFS(), -6.0, 0.1);
    EXPECT_NEAR(ret.softwareReturnLeftLevel->soundLevelInDBFS(), -12.0, 0.1);
    EXPECT_EQ(master.masterLeftLevel->soundLevelInDBFS(), OVAudioMeterView::kFloorLevel);
    const auto& stats = zarn::model::MeterHub::shared().lastTick();
    EXPECT_EQ(stats.groupsRead, 2u);
    EXPECT_EQ(stats.groupsFailed, 0u);
    shot("mixer-tab-meters");
}

// One unit per process (the audio layer's plug-in is loaded once): the checks run on it in turn, on
// one tab.
TEST_F(MixerTabE2E, TheTabDrivesTheUnitsMixersAndFollowsThem) {
    const std::pair<const char*, void (MixerTabE2E::*)()> parts[] = {
        {"shows the unit's mixers", &MixerTabE2E::showsTheUnitsMixers},
        {"input strip", &MixerTabE2E::inputStrip},
        {"master and return", &MixerTabE2E::masterAndReturn},
        {"Option-click and other clients", &MixerTabE2E::optionClickAndOtherClients},
        {"meters", &MixerTabE2E::meters}};
    for (const auto& [name, part] : parts) {
        SCOPED_TRACE(name);
        (this->*part)();
        if (HasFatalFailure()) return;
    }
}
#elif defined(MIXER_TAB_CHOOSER)
// The unit reports neither a mixer ID nor a visibility mask. Its panel model is given them, as a
// device offering them has them, so that the header's chooser and the visibility pane drive the
// unit's two real mixers.
TEST_F(MixerTabE2E, TheChooserAndTheVisibilityPaneDriveTheUnitsTwoMixers) {
    ASSERT_TRUE(openUnit());
    const auto mixers = unit->mixers();
    ASSERT_EQ(mixers.size(), 2u);
    auto first = std::dynamic_pointer_cast<OVAudioMixerModel>(mixers[0]);
    auto second = std::dynamic_pointer_cast<OVAudioMixerModel>(mixers[1]);
    unit->setPrimitiveValue("mixerID", Value(0));
    showTab();
    ASSERT_EQ(tab->rows().size(), 2u);
    auto& chooser = *row(0)->anchorSystem()->subSelector;
    ASSERT_FALSE(chooser.isHidden());
    EXPECT_EQ(chooser.itemTitles(), (std::vector<std::string>{"Mixer 1", "Mixer 2"}));
    EXPECT_TRUE(row(1)->anchorSystem()->subSelector->isHidden());

    // "Mixer 2" chosen: the first row's strips, return and master show mixer 2, the same views.
    sim({"log", "clear"});
    const auto strips = row(0)->channelStrips();
    const auto ret = row(0)->softwareReturn();
    const auto master = row(0)->master();
    chooser.selectItemAtIndex(1);
    chooser.sendAction(chooser.action(), chooser.target());
    EXPECT_EQ(row(0)->selectedMixer(), second);
    EXPECT_EQ(row(0)->channelStrips(), strips);
    const auto inputs = second->mixerInputChannels();
    ASSERT_EQ(strips.size(), inputs.size());
    for (size_t k = 0; k < strips.size(); ++k) EXPECT_EQ(strips[k]->mixerChannel(), inputs[k]) << k;
    EXPECT_EQ(row(0)->softwareReturn(), ret);
    EXPECT_EQ(ret->selectedMixer(), second);
    EXPECT_EQ(master->selectedMixer(), second);
    EXPECT_EQ(unit->valueForKey("mixerID").intValue(), 1);
    // Its first fader now moves mixer 2's first input on the unit, and mixer 1's stays.
    dragFader(*strips[0]->fader, 0, -3);
    ASSERT_TRUE(pumpUntil([&] { return faderRequests(1, 0).size() >= 3; }, 10s))
        << ::testing::PrintToString(hostRequests());
    EXPECT_EQ(faderRequests(1, 0), (std::vector<std::string>{"2f", "2e", "2d"}));
    EXPECT_TRUE(faderRequests(0, 0).empty());
    EXPECT_EQ(row(1)->channelStrips()[0]->fader->doubleValue(), -3.0);
    // Back to "Mixer 1": its values again.
    chooser.selectItemAtIndex(0);
    chooser.sendAction(chooser.action(), chooser.target());
    EXPECT_EQ(row(0)->selectedMixer(), first);
    EXPECT_EQ(strips[0]->fader->doubleValue(), 0.0);
    EXPECT_EQ(master->selectedMixer(), first);

    // With a visibility mask showing both mixers: the pane on the first row, a spacer on the
    // second, no chooser.
    unit->setPrimitiveValue("mixerID", Value());
    unit->setPrimitiveValue("mixersVisibleMask", Value(uint64_t{3}));
    tab->setTabContext(std::make_shared<const std::vector<std::shared_ptr<Object>>>(
        std::vector<std::shared_ptr<Object>>{unit}));
    test::processEvents();
    ASSERT_EQ(tab->rows().size(), 2u);
    ASSERT_NE(row(0)->mixerVisibilityViewController(), nullptr);
    EXPECT_NE(row(1)->visibilitySpacer(), nullptr);
    EXPECT_TRUE(row(0)->anchorSystem()->subSelector->isHidden());
    test::EventScript ev(*window);
    auto clickCell = [&](size_t r) {
        auto& matrix = *row(0)->mixerVisibilityViewController()->mibMixersVisibleMatrix;
        const Rect f = matrix.cellFrameAtRow(r, 0);
        ev.click(matrix.convertPointToView(Point{f.midX(), f.midY()}, nullptr));
    };
    auto mask = [&] { return unit->valueForKey("mixersVisibleMask").unsignedLongLongValue(); };
    // Mixer 2 unticked: one row left, mixer 1's.
    clickCell(1);
    ASSERT_TRUE(pumpUntil([&] { return tab->rows().size() == 1; }, 10s));
    EXPECT_EQ(mask(), 1u);
    EXPECT_EQ(row(0)->selectedMixer(), first);
    // The last visible mixer stays ticked and shown.
    clickCell(0);
    pumpFor(200ms);
    EXPECT_EQ(mask(), 1u);
    ASSERT_EQ(tab->rows().size(), 1u);
    EXPECT_EQ(row(0)->mixerVisibilityViewController()->mibMixersVisibleMatrix->cellAtRow(0, 0)->state(), OnState);
    // Mixer 2 ticked again: its row is back, with the unit's values.
    clickCell(1);
    ASSERT_TRUE(pumpUntil([&] { return tab->rows().size() == 2; }, 10s));
    EXPECT_EQ(mask(), 3u);
    EXPECT_EQ(row(1)->selectedMixer(), second);
    EXPECT_EQ(row(1)->anchorSystem()->subLabel->stringValue(), "Mixer 2");
    EXPECT_EQ(row(1)->channelStrips()[0]->fader->doubleValue(), -3.0);
    EXPECT_EQ(row(1)->channelStrips()[0]->faderValue->stringValue(), "-3");
}
#else
// Under a display server: mixer 1's first fader dragged with mouse events through the window
// system, the unit's fader following; the screen as shown is kept beside the test.
TEST_F(MixerTabE2E, AFaderDraggedThroughTheDisplayServerMovesTheUnitsMixer) {
    ASSERT_TRUE(openUnit());
    showTab();
    ASSERT_EQ(tab->rows().size(), 2u);
    auto& fader = *row(0)->channelStrips()[0]->fader;
    sim({"log", "clear"});
    dragFader(fader, 0, -12);
    ASSERT_TRUE(pumpUntil([&] { return fader.doubleValue() == -12.0; }, 10s)) << fader.doubleValue();
    EXPECT_TRUE(pumpUntil([&] { return faderRequests(0, 0).size() >= 12; }, 10s)) << ::testing::PrintToString(hostRequests());
    EXPECT_EQ(faderRequests(0, 0).back(), "24");
    EXPECT_DOUBLE_EQ(row(0)->channelStrips()[0]->mixerChannel()->valueForKey("mixerLevel").doubleValue(), -12.0);
    const test::PixelProbe probe = screenAsShown("mixer-tab-windowed");
    // The fader's knob on the screen sits at -12 dB: its dark centre mark there, not at 0 dB.
    const Point at = window->convertPointToScreen(faderPoint(fader, -12));
    const Point zero = window->convertPointToScreen(faderPoint(fader, 0));
    EXPECT_NE(probe.at(at), probe.at(zero));
}
#endif

}  // namespace
