// The bridge end to end: unitsim and hubrunner as processes; in this process the audio layer, the
// panel's model, the bridge and the test double of the control-surface library, whose thread fires
// the surface moves. A move reaches the unit as its one request; a change on the unit's front
// panel reaches the surface; the surface's meters come from the panel's one poll.
#include "App/Model/MeterHub.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/tests/PanelUnitFixture.h"
#include "App/Tandel/OVTandelController.h"
#include "surface/Tandel.h"
#include "surface/tests/TandelDoubleClient.h"


namespace {

using namespace std::chrono_literals;
using surfacetest::TandelDouble;
using zarn::kit::Value;
using zarn::tandel::OVTandelController;

class TandelE2E : public zarn::model::testing::PanelUnitFixture {
protected:
    void SetUp() override {
        PanelUnitFixture::SetUp();
        d.reset();
    }
    void TearDown() override {
        controller.reset();
        EXPECT_TRUE(d.waitIdle());
        zarn::RunLoop::main().drain();
        NTandel::TandelManager::Destroy();
        unit.reset();
        PanelUnitFixture::TearDown();
    }
    void start() {
        ASSERT_TRUE(waitForUnit());
        model = std::make_unique<OVAudioSystemModel>();
        unit = unitModel();
        ASSERT_NE(unit, nullptr);
        controller = std::make_unique<OVTandelController>();
        controller->setDevice(unit);
        ASSERT_FALSE(controller->tandelOutputProcessorModels().empty());
    }
    // A surface move on the double's thread; the main loop then runs on.
    void move(const std::string& path, uint32_t index) {
        void* h = d.find(path);
        ASSERT_NE(h, nullptr) << path << "\n" << d.dump();
        ASSERT_TRUE(d.move(h, index));
    }
    double current(const std::string& path) { return d.primitive(d.find(path)).currentValue; }

    TandelDouble& d = TandelDouble::get();
    std::shared_ptr<OVAudioDeviceModel> unit;
    std::unique_ptr<OVTandelController> controller;
};

TEST_F(TandelE2E, TheOutputFaderDrivesTheUnitAndTheUnitsKnobDrivesTheSurface) {
    start();
    sim({"log", "clear"});
    move("OutputControlProcessor0/2/0", 44);  // -20 dB
    EXPECT_TRUE(unitGets("51 0000 0000 14"));
    EXPECT_EQ(unit->valueForKey("mainOutLevel").intValue(), 20);
    EXPECT_TRUE(pumpUntil([&] { return current("MonitorProcessor/0/0") == -20.0; }));

    // The unit's own knob: the surface's fader and monitor knob follow, and nothing is written back.
    sim({"log", "clear"});
    sim({"knob", "main", "30"});
    EXPECT_TRUE(pumpUntil([&] { return current("OutputControlProcessor0/2/0") == -30.0; }))
        << current("OutputControlProcessor0/2/0");
    EXPECT_DOUBLE_EQ(current("MonitorProcessor/0/0"), -30.0);
    EXPECT_EQ(requestsAfterAWhile(), std::vector<std::string>{});
}

TEST_F(TandelE2E, InputsMixerAndKeysWorkBothWays) {
    start();
    struct Move {
        const char* path;
        uint32_t index;
        const char* request;
    };
    const Move moves[] = {
        {"AnalogInput2/1/2/8", 1, "21 0000 0001 01"},   // phantom of input 2
        {"AnalogInput2/1/0/0", 30, "52 0000 0001 1e"},  // its gain to 30 dB
        {"AnalogInput4/2/0", 42, "76 0000 0003 2a"},    // mixer 1, strip 4 to -6 dB
        {"AnalogInput4/3/0", 1, "78 0000 0003 01"},     // and its solo
        {"SoftKeyProcessors/1/0/0", 1, "53 0000 0000 01"},  // the speakers' mute key
        {"OutputControlProcessor1/2/0", 54, "51 0000 0001 0a"},  // headphone 1 to -10 dB
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.path);
        sim({"log", "clear"});
        move(m.path, m.index);
        EXPECT_TRUE(unitGets(m.request));
    }
    // The speakers' mute shows on the key and on the monitor's speaker knob.
    EXPECT_TRUE(pumpUntil([&] { return current("MonitorProcessor/0/3") == 1.0; }));

    // From the unit: phantom of input 3 lights on the surface.
    sim({"phantom", "3"});
    EXPECT_TRUE(pumpUntil([&] { return current("AnalogInput3/1/2/0") == 1.0; }));

    // The surface chooses mixer 2: the device follows, and the strips now move mixer 2.
    auto second = std::dynamic_pointer_cast<OVAudioMixerModel>(unit->mixers().at(1));
    move("SoftKeyProcessors/0/1/0", 1);
    ASSERT_TRUE(pumpUntil([&] { return unit->valueForKey("tandelMixerIndex").unsignedIntValue() == 1u; }));
    EXPECT_EQ(controller->currentMixerIndex(), 1u);
    move("AnalogInput1/2/0", 38);  // -10 dB
    EXPECT_TRUE(pumpUntil(
        [&] { return second->mixerInputChannels().at(0)->valueForKey("mixerLevel").doubleValue() == -10.0; }));
    // The master moves as one.
    move("MixerMasterOutput/2/0", 44);  // -4 dB
    EXPECT_TRUE(pumpUntil([&] {
        for (const auto& c : second->master()->multiMixerChannels()->mixerChannels())
            if (c->valueForKey("mixerLevel").doubleValue() != -4.0) return false;
        return true;
    }));
}

TEST_F(TandelE2E, SurfaceMetersComeFromThePanelsOneReadPerGroup) {
    start();
    auto& hub = zarn::model::MeterHub::shared();
    ASSERT_TRUE(controller->isMetering());
    auto first = unit->mixers().at(0);
    // The window's rows show the outputs and the first mixer too.
    auto window = hub.subscribe(
        [&] {
            return std::vector<zarn::model::MeterGroup>{zarn::model::MeterGroup::outputs(unit),
                                                        zarn::model::MeterGroup::ofMixer(unit, first)};
        },
        [] {});
    sim({"meter", "24", "4096"});  // output 7 (headphone 1 left): -12 dB
    sim({"meter", "12", "8192"});  // mixer 1 master left: -6 dB
    EXPECT_TRUE(pumpUntil([&] {
        return current("OutputControlProcessor1/1/0") == -12.0 && current("MixerMasterOutput/1/0") == -6.0;
    })) << current("OutputControlProcessor1/1/0") << " " << current("MixerMasterOutput/1/0");
    EXPECT_TRUE(pumpUntil([&] { return hub.lastTick().subscribersFed == 2; }));
    EXPECT_EQ(hub.lastTick().groupsRead, 2u) << "the outputs and the mixer, once each for both";
    window.reset();
}

}  // namespace
