// The mixer models of the simulated unit end to end: unitsim and hubrunner as processes; in this
// process the audio hardware layer, halgate and clientry, and the model built on them. Edits of
// strip and return attributes reach the unit as its vendor requests; the mixer meters reach the
// strips' channels.
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/OVAudioSystemModel.h"
#include "App/Model/OVUtilities.h"
#include "App/Model/tests/PanelUnitFixture.h"

namespace {

using namespace std::chrono_literals;
using zarn::kit::Value;

using MixerE2E = zarn::model::testing::PanelUnitFixture;

TEST_F(MixerE2E, TheUnitsMixersAreBuiltAndTheirEditsReachTheUnit) {
    ASSERT_TRUE(waitForOpenUnits());
    model = std::make_unique<OVAudioSystemModel>();
    std::shared_ptr<OVAudioDeviceModel> unit = unitModel();
    ASSERT_NE(unit, nullptr);

    // The settings-file name comes from the audio layer's 'zpfn', through the key table.
    EXPECT_EQ(unit->valueForKey("preferenceFileName"), Value("AppleUSBAudioEngineZarnTetrelSIM00011.plist"));
    // The unit's description decides its tabs and segments.
    using U = zarn::model::OVUtilities;
    EXPECT_TRUE(U::tabIsSupportedByDevice(U::kTabInput, unit));
    EXPECT_TRUE(U::tabIsSupportedByDevice(U::kTabMixer, unit));
    EXPECT_TRUE(U::tabIsSupportedByDevice(U::kTabOutputRouting, unit));
    EXPECT_FALSE(U::tabIsSupportedByDevice(U::kTabInputRouting, unit));
    EXPECT_TRUE(U::doesDeviceSupportSegmentOnTab(unit, 0, U::kTabDeviceSettings));  // it has a prefix
    EXPECT_FALSE(U::deviceIsHiddenInBrevant(unit));
    EXPECT_EQ(U::getSystemDevices({unit}), (U::Objects{unit}));
    EXPECT_EQ(U::getCurrentDeviceUIDStrings(OVAudioSystemModel::systemObject()),
              (std::vector<std::string>{"AppleUSBAudioEngine:Zarn:Tetrel:SIM0001:1"}));

    // Two mixers, each with twelve input strips, a master and a return, in the unit's words.
    const auto mixers = unit->mixers();
    ASSERT_EQ(mixers.size(), 2u);
    for (UInt32 m = 0; m < 2; ++m) {
        auto mixer = std::dynamic_pointer_cast<OVAudioMixerModel>(mixers[m]);
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->mixerIndex(), m);
        const auto ins = mixer->mixerInputChannels();
        ASSERT_EQ(ins.size(), 12u) << "mixer " << m;
        for (UInt32 i = 0; i < 12; ++i) {
            EXPECT_EQ(ins[i]->audioObjectElement() & 0xFFFFF, (m << 16) | (i + 1)) << m << " " << i;
            ASSERT_NE(ins[i]->channel(), nullptr);
            EXPECT_EQ(ins[i]->audioObjectID(), ins[i]->channel()->audioObjectID());
        }
        ASSERT_NE(mixer->master(), nullptr);
        ASSERT_NE(mixer->softwareReturn(), nullptr);
        // The return's sources come named from the unit.
        const Value sources = mixer->softwareReturn()->valueForKey("mixerSoftwareReturnOptions");
        ASSERT_TRUE(sources.isArray());
        ASSERT_EQ(sources.asArray().size(), 4u);
        EXPECT_EQ(sources.asArray()[1].asDict().get("name"), Value("3-4"));
        // The master can feed the unit's four output pairs.
        EXPECT_EQ(mixer->master()->valueForKey("mixerMasterOutputOptions").asArray().size(), 4u);
    }

    // A fader of mixer 2's third input and mixer 2's return source reach the unit.
    auto second = std::dynamic_pointer_cast<OVAudioMixerModel>(mixers[1]);
    sim({"log", "clear"});
    second->mixerInputChannels()[2]->setValue("mixerLevel", Value(-10.0));
    ASSERT_TRUE(pumpUntil([&] { return !requests(76).empty(); })) << sim({"log"});
    // Mute and pan of a strip too, and a fresh read of the strip gives back what was written.
    auto strip = second->mixerInputChannels()[0];
    EXPECT_EQ(strip->valueForKey("mixerMute"), Value(0));
    strip->setValue("mixerMute", Value(1));
    strip->setValue("mixerPan", Value(0.5));
    ASSERT_TRUE(pumpUntil([&] { return !requests(79).empty() && !requests(77).empty(); })) << sim({"log"});
    strip->reinitialize();
    EXPECT_EQ(strip->valueForKey("mixerMute").intValue(), 1);
    EXPECT_DOUBLE_EQ(strip->valueForKey("mixerPan").doubleValue(), 0.5);
    EXPECT_DOUBLE_EQ(second->mixerInputChannels()[2]->valueForKey("mixerLevel").doubleValue(), -10.0);
    auto ret = second->softwareReturn();
    const Value sources = ret->valueForKey("mixerSoftwareReturnOptions");
    ret->setValue("mixerSoftwareReturnOption", sources.asArray()[2]);
    ASSERT_TRUE(pumpUntil([&] { return !requests(54).empty(); })) << sim({"log"});
    EXPECT_EQ(ret->valueForKey("mixerSoftwareReturnOptionName"), Value("5-6"));

    // Mixer 2's meters reach its strips in the order inputs, return, master: the unit's words 3,
    // 28 and 15 are its third input, its return's left and its master's right.
    sim({"meter", "3", "8192"});
    sim({"meter", "28", "4096"});
    sim({"meter", "15", "16383"});
    auto returnLeft = ret->multiMixerChannels()->mixerChannels().at(0)->channel();
    auto masterRight = second->master()->multiMixerChannels()->mixerChannels().at(1)->channel();
    auto third = second->mixerInputChannels().at(3)->channel();
    EXPECT_TRUE(pumpUntil([&] {
        (void)unit->updateMixerMeterData(false, second);
        return third->peakValue() == -6.0f && returnLeft->peakValue() == -12.0f && masterRight->peakValue() == 0.0f;
    })) << third->peakValue() << " " << returnLeft->peakValue() << " " << masterRight->peakValue();

    // A rebuild of the unchanged unit keeps every mixer object.
    const auto strips = second->mixerInputChannels();
    const auto master = second->master();
    model->reset();
    EXPECT_EQ(unit->mixers().size(), 2u);
    EXPECT_EQ(second->mixerInputChannels(), strips);
    EXPECT_EQ(second->master(), master);
}

}  // namespace
