// The control panel with two simulated units and the test double of the control-surface library:
// the toolbar's chosen unit is the one the surface shows, both ways (a surface move fired on the
// double's thread reaches the unit and the toolbar's knob; the unit's own knob reaches the
// surface); the surface's meters come from the window's one meter poll; a mixer key on the surface
// switches the Mixer tab; and choosing the other unit in the toolbar re-points every section, also
// while the surface keeps moving.
#include <gtest/gtest.h>

// The test kit first: it names gtest's namespace before the fixture's helpers add one of their own.
#include "platform/testkit/ViewTesting.h"

#include "App/Controllers/mixer/OVMixerStripControllers.h"
#include "App/Controllers/mixer/OVMixerTabViewController.h"
#include "App/Controllers/output/OVOutputTabViewController.h"
#include "App/Controllers/toolbar/OVPeripheralViewController.h"
#include "App/Model/MeterHub.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/shell/OVTandelSurfaceController.h"
#include "App/shell/tests/ConsoliaAppSupport.h"
#include "platform/appkit/controls/PopUpButton.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/testkit/TestEnvironment.h"
#include "surface/Tandel.h"
#include "surface/tests/TandelDoubleClient.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using surfacetest::TandelDouble;
using zarn::tandel::OVTandelController;

class SurfaceWindowTest : public ConsoliaAppTest {
protected:
    std::vector<std::string> simOptions() const override { return {"--units", "2"}; }
    void SetUp() override {
        ConsoliaAppTest::SetUp();
        d.reset();
    }
    void TearDown() override {
        // The window, its toolbar and the bridge go first; then nothing of the panel is left on the
        // double's thread.
        quit();
        EXPECT_TRUE(d.waitIdle());
        zarn::kit::test::processEvents();
        NTandel::TandelManager::Destroy();
        ConsoliaAppTest::TearDown();
    }
    // Launched with both units listed in the toolbar.
    void start() {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(pumpUntil([&] { return toolbar().devicesCtrler()->objects().size() == 2; }, 60s));
        ASSERT_NE(surface(), nullptr) << "the panel plugs the bridge into the toolbar";
        ASSERT_TRUE(pumpUntil([&] { return bridge().device() && bridge().node().isRegistered(); }));
    }
    OVPeripheralViewController& toolbar() { return *window().peripheralViewController(); }
    OVTandelSurfaceController* surface() {
        return dynamic_cast<OVTandelSurfaceController*>(toolbar().surfaceController().get());
    }
    OVTandelController& bridge() { return surface()->controller(); }
    std::shared_ptr<OVAudioDeviceModel> unitAt(size_t i) {
        auto all = window().sidebarViewController()->allDevices();
        return all && i < all->size() ? std::dynamic_pointer_cast<OVAudioDeviceModel>((*all)[i]) : nullptr;
    }
    void choose(long index) {
        toolbar().devicePopup->selectItemAtIndex(index);
        toolbar().devicePopup->sendAction(toolbar().devicePopup->action(), toolbar().devicePopup->target());
    }
    // A surface move on the double's thread.
    void move(const std::string& path, uint32_t index) {
        void* h = d.find(path);
        ASSERT_NE(h, nullptr) << path << "\n" << d.dump();
        ASSERT_TRUE(d.move(h, index));
    }
    double current(const std::string& path) { return d.primitive(d.find(path)).currentValue; }
    // Every section of the bridge shows `unit`: its outputs, monitor and keys, its inputs' strips and
    // the return and master of its shown mixer.
    void expectEverySectionOn(const std::shared_ptr<OVAudioDeviceModel>& unit) {
        EXPECT_EQ(bridge().device(), unit);
        for (const auto* models : {&bridge().tandelOutputProcessorModels(), &bridge().tandelOtherProcessorModels()}) {
            ASSERT_FALSE(models->empty());
            for (const auto& m : *models)
                EXPECT_EQ(std::dynamic_pointer_cast<zarn::tandel::OVTandelGeneralProcessorModel>(m)->device(), unit);
        }
        ASSERT_TRUE(bridge().currentMixerIndex());
        auto mixer = std::dynamic_pointer_cast<OVAudioMixerModel>(unit->mixers().at(*bridge().currentMixerIndex()));
        ASSERT_FALSE(bridge().tandelMixerProcessorModels().empty());
        for (const auto& m : bridge().tandelMixerProcessorModels())
            EXPECT_EQ(std::static_pointer_cast<zarn::tandel::OVTandelMixerIOChannelProcessorModel>(m)->mixer(), mixer);
        const auto strips = mixer->mixerInputChannels();
        const auto& inputs = bridge().tandelInputProcessorModels();
        ASSERT_FALSE(inputs.empty());
        for (size_t k = 0; k < inputs.size(); ++k) {
            auto in = std::static_pointer_cast<zarn::tandel::OVTandelInputChannelProcessorModel>(inputs[k]);
            if (k < strips.size()) {
                EXPECT_EQ(in->mixerChannel(), strips[k]) << k;
            }
        }
        // The surface itself has the unit's sections, once each.
        void* node = d.find("node");
        ASSERT_NE(node, nullptr) << d.dump();
        EXPECT_EQ(d.children(node).size(), inputs.size() + bridge().tandelOutputProcessorModels().size() +
                                               bridge().tandelMixerProcessorModels().size() +
                                               bridge().tandelOtherProcessorModels().size());
    }

    TandelDouble& d = TandelDouble::get();
};

TEST_F(SurfaceWindowTest, TheSurfaceShowsTheToolbarsUnitBothWaysWithTheWindowsMeters) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto first = unitAt(0), second = unitAt(1);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(toolbar().selectedDevice(), first);
    expectEverySectionOn(first);

    // A surface move of the main output's fader: the unit gets its one level request, the
    // toolbar's knob follows.
    sim({"unit", "1", "log", "clear"});
    sim({"unit", "2", "log", "clear"});
    move("OutputControlProcessor0/2/0", 44);  // -20 dB
    EXPECT_TRUE(pumpUntil([&] { return !requests(51, "1").empty(); }));
    EXPECT_EQ(requests(51, "1"), std::vector<std::string>{"0000 0000 14"});
    EXPECT_TRUE(pumpUntil([&] { return toolbar().mainOutputLevel->intValue() == -20; }))
        << toolbar().mainOutputLevel->intValue();

    // The unit's own knob: the surface's fader follows, and nothing goes back to the unit.
    sim({"unit", "1", "log", "clear"});
    const auto turned = std::chrono::steady_clock::now();
    sim({"unit", "1", "knob", "main", "30"});
    ASSERT_TRUE(pumpUntil([&] { return current("OutputControlProcessor0/2/0") == -30.0; }))
        << current("OutputControlProcessor0/2/0");
    std::printf("front-panel knob to the surface's fader: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - turned).count()));
    EXPECT_EQ(toolbar().mainOutputLevel->intValue(), -30);
    pumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(requests(51, "1").empty());

    // Meters: the window's Output tab and the surface share one read of the unit's outputs per
    // tick; the surface's mixer adds the one read of its mixer.
    window().performAction("selectOutputView:", nullptr);
    auto tab = std::dynamic_pointer_cast<OVOutputTabViewController>(window().tabViewController(1));
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->rows().size(), 1u);
    auto row = std::dynamic_pointer_cast<OVOutputTabRowViewController>(tab->rows()[0]);
    ASSERT_TRUE(row);
    ASSERT_GE(row->analogOutputs().size(), 7u);
    sim({"unit", "1", "meter", "24", "4096"});  // output 7, headphone 1 left: -12 dB
    auto& meter = *row->analogOutputs()[6]->levelMeter;
    ASSERT_TRUE(pumpUntil([&] { return current("OutputControlProcessor1/1/0") == -12.0 && meter.soundLevelInDBFS() > -13; }))
        << current("OutputControlProcessor1/1/0") << " " << meter.soundLevelInDBFS();
    EXPECT_NEAR(meter.soundLevelInDBFS(), -12.0, 0.1);
    auto& hub = zarn::model::MeterHub::shared();
    ASSERT_TRUE(pumpUntil([&] { return hub.lastTick().subscribersFed == 2; }));
    EXPECT_EQ(hub.lastTick().groupsRead, 2u) << "the outputs once for the tab and the surface, and the mixer";

    // The second unit chosen in the toolbar: every section shows it and drives it alone.
    choose(1);
    ASSERT_EQ(toolbar().selectedDevice(), second);
    expectEverySectionOn(second);
    EXPECT_EQ(current("OutputControlProcessor0/2/0"), double(toolbar().mainOutputLevel->intValue()));
    sim({"unit", "1", "log", "clear"});
    move("OutputControlProcessor0/2/0", 54);  // -10 dB
    EXPECT_TRUE(pumpUntil([&] { return toolbar().mainOutputLevel->intValue() == -10; }));
    EXPECT_TRUE(pumpUntil([&] { return requests(51, "2") == std::vector<std::string>{"0000 0000 0a"}; }))
        << ::testing::PrintToString(requests(51, "2"));
    EXPECT_TRUE(requests(51, "1").empty());
    EXPECT_EQ(first->valueForKey("mainOutLevel").intValue(), 30);
}

// A mixer key on the surface switches the panel's own Mixer tab; the strips it then shows are the
// ones the surface moves.
TEST_F(SurfaceWindowTest, ASurfaceMixerKeySwitchesTheMixerTab) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto unit = unitAt(0);
    ASSERT_EQ(bridge().device(), unit);
    const auto mixers = unit->mixers();
    ASSERT_EQ(mixers.size(), 2u);
    auto mixer1 = std::dynamic_pointer_cast<OVAudioMixerModel>(mixers[0]);
    auto mixer2 = std::dynamic_pointer_cast<OVAudioMixerModel>(mixers[1]);

    window().performAction("selectMixerView:", nullptr);
    auto tab = std::dynamic_pointer_cast<OVMixerTabViewController>(window().tabViewController(6));
    ASSERT_TRUE(tab);
    auto rowOfUnit = [&]() -> std::shared_ptr<OVMixerTabRowViewController> {
        for (const auto& r : tab->rows())
            if (auto row = std::dynamic_pointer_cast<OVMixerTabRowViewController>(r); row && row->getDevice() == unit)
                return row;
        return nullptr;
    };
    auto row = rowOfUnit();
    ASSERT_TRUE(row);
    ASSERT_EQ(row->selectedMixer(), mixer1);
    ASSERT_FALSE(row->channelStrips().empty());
    auto& label = *row->anchorSystem()->subLabel;
    ASSERT_TRUE(row->anchorSystem()->isSubLabelShown());
    EXPECT_EQ(label.stringValue(), "Mixer 1");

    // The surface's second mixer key: the device's surface mixer, the bridge and the tab's row.
    move("SoftKeyProcessors/0/1/0", 1);
    ASSERT_TRUE(pumpUntil([&] { return row->selectedMixer() == mixer2; }));
    EXPECT_EQ(unit->valueForKey("tandelMixerIndex").unsignedIntValue(), 1u);
    EXPECT_EQ(bridge().currentMixerIndex(), 1u);
    const auto inputs = mixer2->mixerInputChannels();
    const auto& strips = row->channelStrips();
    for (size_t k = 0; k < strips.size() && k < inputs.size(); ++k) EXPECT_EQ(strips[k]->mixerChannel(), inputs[k]) << k;
    EXPECT_EQ(row->master()->selectedMixer(), mixer2);
    EXPECT_EQ(label.stringValue(), "Mixer 2") << "the row names the mixer it shows";
    EXPECT_EQ(current("SoftKeyProcessors/0/1/0"), 1.0);
    EXPECT_EQ(current("SoftKeyProcessors/0/0/0"), 0.0);

    // The surface's first input fader now moves the strip the tab shows.
    move("AnalogInput1/2/0", 38);  // -10 dB
    ASSERT_TRUE(pumpUntil([&] { return strips[0]->fader->doubleValue() == -10.0; })) << strips[0]->fader->doubleValue();
    EXPECT_EQ(inputs[0]->valueForKey("mixerLevel").doubleValue(), -10.0);
    EXPECT_NE(mixer1->mixerInputChannels()[0]->valueForKey("mixerLevel").doubleValue(), -10.0);

    // And back to the first mixer.
    move("SoftKeyProcessors/0/0/0", 1);
    ASSERT_TRUE(pumpUntil([&] { return row->selectedMixer() == mixer1; }));
    EXPECT_EQ(strips[0]->mixerChannel(), mixer1->mixerInputChannels()[0]);
    EXPECT_EQ(label.stringValue(), "Mixer 1");
}

// The surface keeps moving on the double's thread while the toolbar switches between the units:
// every move reaches the unit it was made for or is dropped, and the sections end on the unit
// chosen last.
TEST_F(SurfaceWindowTest, SurfaceMovesDuringToolbarSwitchesStayClean) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto first = unitAt(0), second = unitAt(1);
    std::atomic<bool> stop{false};
    std::atomic<int> moves{0};
    const char* paths[] = {"OutputControlProcessor0/2/0", "MonitorProcessor/0/0", "AnalogInput1/2/0",
                           "MixerMasterOutput/2/0", "OutputControlProcessor1/2/0"};
    std::thread surfaceThread([&] {
        for (uint32_t k = 0; moves.load() < 1000 && !stop.load(); ++k) {
            // Handles come and go with the switches: a gone one is refused by the library.
            if (void* h = d.find(paths[k % 5])) {
                if (d.move(h, 20 + k % 40)) ++moves;
            } else {
                std::this_thread::yield();
            }
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    int switches = 0;
    for (; (switches < 50 || moves.load() < 1000) && std::chrono::steady_clock::now() < deadline; ++switches) {
        choose(switches % 2 == 0 ? 1 : 0);
        zarn::kit::test::processEvents();
    }
    stop = true;
    surfaceThread.join();
    EXPECT_GE(switches, 50);
    EXPECT_GE(moves.load(), 1000) << "the surface did not get its moves in";
    ASSERT_TRUE(d.waitIdle());
    pumpUntil([] { return false; }, 300ms);

    // The second unit chosen last: every section on it, and a move reaches it alone.
    choose(1);
    expectEverySectionOn(second);
    pumpUntil([] { return false; }, 300ms);
    const int firstLevel = first->valueForKey("mainOutLevel").intValue();
    move("OutputControlProcessor0/2/0", 60);  // -4 dB
    EXPECT_TRUE(pumpUntil([&] { return second->valueForKey("mainOutLevel").intValue() == 4; }));
    EXPECT_TRUE(pumpUntil([&] { return stateLine("output main ", "2").rfind("output main attenuation 4 ", 0) == 0; }))
        << stateLine("output main ", "2");
    EXPECT_EQ(toolbar().mainOutputLevel->intValue(), -4);
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(first->valueForKey("mainOutLevel").intValue(), firstLevel);
}

}  // namespace
