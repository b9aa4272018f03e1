// The bridge's controller and processor models on a scripted hardware, against the test double of
// the control-surface library: the sections a device gets and their order, surface moves (fired on
// the double's thread) written into the model on the main thread only, model changes shown on the
// surface, the soft keys and the surface's mixer choice, and device switches while the surface
// keeps moving.
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/tests/FakeModelHardware.h"
#include "App/Model/tests/ModelKeyTables.h"
#include "App/Tandel/OVTandelController.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objstore/Context.h"
#include "platform/runloop/RunLoop.h"
#include "surface/Tandel.h"
#include "surface/tests/TandelDoubleClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

namespace zarn::tandel {
namespace {

using namespace std::chrono_literals;
using surfacetest::TandelDouble;
using zarn::kit::Value;
using zarn::model::testing::FakeModelHardware;

constexpr UInt32 kGlob = kAudioObjectPropertyScopeGlobal;
constexpr auto kPatience = 30s;

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        d.reset();
        zarn::model::testing::setKeyTablesForTesting(
            {{"mixerLevel", "'REMl'"}, {"mixerMute", "'REMm'"}, {"mixerSolo", "'REMs'"}, {"mixerPan", "'REMp'"},
             {"mixerLevelRange", "'REMR'"}, {"guiHide", "'REGH'"}, {"modelUID", "'muid'"},
             {"mainOutLevel", "'REl3'"}, {"mainOutMute", "'REm3'"}, {"mainOutDim", "'REd3'"},
             {"headPhone1Level", "'REl4'"}, {"headPhone1Mute", "'REm4'"}, {"micGain", "'REgn'"},
             {"phantom", "'REph'"}});
        context = std::make_unique<zarn::kit::Context>(zarn::model::OVAudioModelSchema());
        // The scripted hardware has no meter blocks: the poll's reads are counted instead.
        zarn::model::MeterHub::shared().setReader([this](const zarn::model::MeterGroup& g) {
            reads.push_back(g);
            return OSStatus(0);
        });
    }
    void TearDown() override {
        controller.reset();
        EXPECT_TRUE(d.waitIdle());
        zarn::RunLoop::main().drain();
        context.reset();
        zarn::model::OVAudioModelKeys::resetForTesting();
        zarn::model::MeterHub::shared().setReader(nullptr);
        NTandel::TandelManager::Destroy();
    }

    // A four-channel unit with a main output, headphone 1, `analog` inputs and `mixers` mixers.
    std::shared_ptr<OVAudioDeviceModel> unit(UInt64 id, int analog, int mixers) {
        hw.putString(id, kAudioDevicePropertyModelUID, kGlob, 0, "AppleUSBAudioDevice:Tesmor | Tetrel");
        auto dev = context->insertAs<OVAudioDeviceModel>("Device");
        dev->initWithID(id);
        for (const char* key : {"mainOutLevel", "headPhone1Level", "mainOutMute", "mainOutDim", "headPhone1Mute"})
            dev->setPrimitiveValue(key, Value(0));
        dev->setPrimitiveValue("mainOutLevel", Value(30));
        std::vector<std::shared_ptr<OVAudioChannelModel>> ins;
        for (int i = 0; i < analog; ++i) {
            auto c = context->insertAs<OVAudioChannelModel>("Channel");
            c->initWithID(id, 0x100000 | UInt32(i + 1), true);
            c->setPrimitiveValue("micGain", Value(10));
            ins.push_back(c);
        }
        dev->setChannelsForKey("analogInChannels", ins);
        for (int m = 0; m < mixers; ++m) {
            auto mixer = context->insertAs<OVAudioMixerModel>("Mixer");
            dev->addObject("mixerSet", mixer);
            zarn::model::OVAudioInitMixer(mixer, UInt32(m));
        }
        return dev;
    }
    void* find(const std::string& path) { return d.find(path); }
    // Moves a primitive on the double's thread, then lets main apply what arrived.
    void moveAndApply(const std::string& path, uint32_t index) {
        void* h = find(path);
        ASSERT_NE(h, nullptr) << path << "\n" << d.dump();
        ASSERT_TRUE(d.move(h, index));
        ASSERT_TRUE(d.waitIdle());
        zarn::RunLoop::main().runFor(zarn::RunLoop::Millis(5));
        controller->drainMoves();
    }
    double current(const std::string& path) { return d.primitive(find(path)).currentValue; }

    TandelDouble& d = TandelDouble::get();
    FakeModelHardware hw;
    std::unique_ptr<zarn::kit::Context> context;
    std::unique_ptr<OVTandelController> controller;
    std::vector<zarn::model::MeterGroup> reads;
};

TEST_F(ControllerTest, ADeviceGetsItsSectionsInOrderRegisteredWithTheNode) {
    auto dev = unit(0x30, 4, 1);
    controller = std::make_unique<OVTandelController>();
    controller->setDevice(dev);
    EXPECT_EQ(controller->tandelOutputProcessorModels().size(), 2u);
    EXPECT_EQ(controller->tandelInputProcessorModels().size(), 4u);
    EXPECT_EQ(controller->tandelMixerProcessorModels().size(), 2u);
    EXPECT_EQ(controller->tandelOtherProcessorModels().size(), 2u);
    void* node = find("node");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(d.nodeRegistered(node));
    EXPECT_EQ(d.persistenceId(node), "consolia");
    const auto processors = d.children(node);
    ASSERT_EQ(processors.size(), 10u);
    const char* order[] = {"OutputControlProcessor0", "OutputControlProcessor1", "AnalogInput1", "AnalogInput2",
                           "AnalogInput3", "AnalogInput4", "MixerSoftwareReturn", "MixerMasterOutput",
                           "SoftKeyProcessors", "MonitorProcessor"};
    for (size_t i = 0; i < processors.size(); ++i) {
        EXPECT_EQ(d.persistenceId(processors[i]), order[i]);
        int32_t position = 0;
        EXPECT_TRUE(d.attribute(processors[i], 47, &position));
        EXPECT_EQ(position, int32_t(i + 1));
    }
    // One mixer: no mixer keys on the surface.
    EXPECT_EQ(d.children(find("SoftKeyProcessors")).size(), 2u) << "the mute and dim arrays";
    EXPECT_TRUE(controller->isMetering());
    // The same device again changes nothing; none takes everything down.
    d.clearLog();
    controller->setDevice(dev);
    EXPECT_TRUE(d.log().empty());
    controller->setDevice(nullptr);
    EXPECT_TRUE(controller->tandelInputProcessorModels().empty());
    EXPECT_FALSE(controller->isMetering());
    EXPECT_TRUE(d.children(node).empty());
}

TEST_F(ControllerTest, MovesAreWrittenOnMainAndModelChangesReachTheSurface) {
    auto dev = unit(0x30, 2, 2);
    controller = std::make_unique<OVTandelController>();
    controller->setDevice(dev);
    // The model's level shows on both the output fader and the monitor knob.
    EXPECT_DOUBLE_EQ(current("OutputControlProcessor0/2/0"), -30.0);
    EXPECT_DOUBLE_EQ(current("MonitorProcessor/0/0"), -30.0);

    moveAndApply("OutputControlProcessor0/2/0", 44);  // -20 dB
    EXPECT_EQ(dev->valueForKey("mainOutLevel").intValue(), 20);
    EXPECT_DOUBLE_EQ(current("MonitorProcessor/0/0"), -20.0) << "the monitor follows the model";
    dev->setValue("mainOutLevel", Value(12));
    EXPECT_DOUBLE_EQ(current("OutputControlProcessor0/2/0"), -12.0);
    moveAndApply("MonitorProcessor/2/0", 24);  // headphone knob at -40
    EXPECT_EQ(dev->valueForKey("headPhone1Level").intValue(), 40);

    // Soft keys toggle; each press counts.
    moveAndApply("SoftKeyProcessors/1/0/0", 1);
    EXPECT_EQ(dev->valueForKey("mainOutMute").intValue(), 1);
    EXPECT_DOUBLE_EQ(current("SoftKeyProcessors/1/0/0"), 1.0);
    EXPECT_DOUBLE_EQ(current("MonitorProcessor/0/3"), 1.0) << "the speaker knob shows the mute";
    moveAndApply("SoftKeyProcessors/1/0/0", 0);
    EXPECT_EQ(dev->valueForKey("mainOutMute").intValue(), 0);

    // The surface chooses mixer 2: the device follows, and the strips move to mixer 2's channels.
    auto input = std::static_pointer_cast<OVTandelInputChannelProcessorModel>(controller->tandelInputProcessorModels()[0]);
    const auto mixers = dev->mixers();
    auto second = std::dynamic_pointer_cast<OVAudioMixerModel>(mixers[1]);
    EXPECT_EQ(input->mixerChannel(), std::static_pointer_cast<OVAudioMixerModel>(mixers[0])->mixerInputChannels()[0]);
    std::vector<Value> chosen;
    auto notices = zarn::kit::NotificationCenter::defaultCenter().addObserver(
        std::string(kMixerSelectedNotice), Value(),
        [&](const zarn::kit::Notification& n) { chosen.push_back(n.userInfo.get("CurrentMixerIndex")); });
    moveAndApply("SoftKeyProcessors/0/1/0", 1);
    EXPECT_EQ(dev->valueForKey("tandelMixerIndex").unsignedIntValue(), 1u);
    EXPECT_EQ(chosen, std::vector<Value>{Value(1u)}) << "the Mixer tab is told";
    moveAndApply("SoftKeyProcessors/0/1/0", 1);  // the mixer already shown: nothing is written
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(controller->currentMixerIndex(), 1u);
    EXPECT_EQ(input->mixerChannel(), second->mixerInputChannels()[0]);
    EXPECT_DOUBLE_EQ(current("SoftKeyProcessors/0/0/0"), 0.0);
    EXPECT_DOUBLE_EQ(current("SoftKeyProcessors/0/1/0"), 1.0);

    // An input fader writes mixer 2's strip; the master writes both its channels.
    moveAndApply("AnalogInput1/2/0", 38);  // -10 dB
    EXPECT_DOUBLE_EQ(second->mixerInputChannels()[0]->valueForKey("mixerLevel").doubleValue(), -10.0);
    moveAndApply("MixerMasterOutput/2/0", 42);  // -6 dB
    for (const auto& channel : second->master()->multiMixerChannels()->mixerChannels())
        EXPECT_DOUBLE_EQ(channel->valueForKey("mixerLevel").doubleValue(), -6.0);
    // A gain move reaches the channel.
    moveAndApply("AnalogInput2/1/0/0", 30);
    EXPECT_EQ(dev->channelsForKey("analogInChannels")[1]->valueForKey("micGain").intValue(), 30);

    // A mixer index past the mixers leaves mixer 2 shown.
    dev->setValue("tandelMixerIndex", Value(5u));
    EXPECT_EQ(controller->currentMixerIndex(), 1u);
}

// The surface's meters come from the panel's one poll: a group the window's rows show too is read
// once per tick, and the values reach the surface within its tables.
TEST_F(ControllerTest, SurfaceMetersShareThePanelsOneReadPerGroup) {
    auto dev = unit(0x30, 2, 2);
    std::vector<std::shared_ptr<OVAudioChannelModel>> outs;
    for (UInt32 i = 0; i < 8; ++i) {
        auto c = context->insertAs<OVAudioChannelModel>("Channel");
        c->initWithID(0x30, i + 1, false);
        c->setPeakValue(-1.0f - float(i));
        outs.push_back(c);
    }
    dev->setChannelsForKey("analogOutChannels", outs);
    dev->setPrimitiveValue("mainOutChannelID", Value(2));
    dev->setPrimitiveValue("SpeakerSetAssignmentsCount", Value(3));
    dev->setPrimitiveValue("SpeakerSetAssignment", Value(5));  // sets A and C
    auto first = std::dynamic_pointer_cast<OVAudioMixerModel>(dev->mixers().at(0));
    for (const auto& mc : first->master()->multiMixerChannels()->mixerChannels()) mc->channel()->setPeakValue(-INFINITY);

    controller = std::make_unique<OVTandelController>();
    controller->setDevice(dev);
    int32_t channels = 0;
    ASSERT_TRUE(d.attribute(find("OutputControlProcessor0/1"), 54, &channels));
    EXPECT_EQ(channels, 4) << "two outputs for each of the two sets";
    auto& hub = zarn::model::MeterHub::shared();
    auto window = hub.subscribe(
        [&] {
            return std::vector<zarn::model::MeterGroup>{zarn::model::MeterGroup::outputs(dev),
                                                        zarn::model::MeterGroup::ofMixer(dev, first)};
        },
        [] {});
    reads.clear();
    hub.tick();
    EXPECT_EQ(reads.size(), 2u) << "one read of the outputs and one of the mixer for both";
    EXPECT_EQ(hub.lastTick().groupsRead, 2u);
    // Main meters 0-3: outputs 1, 2, 5 and 6 (sets A and C); headphone 1: outputs 7 and 8.
    const std::pair<const char*, double> shown[] = {
        {"OutputControlProcessor0/1/0", -1.0}, {"OutputControlProcessor0/1/1", -2.0},
        {"OutputControlProcessor0/1/2", -5.0}, {"OutputControlProcessor0/1/3", -6.0},
        {"OutputControlProcessor1/1/0", -7.0}, {"OutputControlProcessor1/1/1", -8.0},
        {"MixerMasterOutput/1/0", -48.0},      {"MixerMasterOutput/1/1", -48.0}};
    for (auto [path, value] : shown) EXPECT_DOUBLE_EQ(current(path), value) << path;
    window.reset();
    controller->setDevice(nullptr);
    EXPECT_EQ(hub.subscriberCount(), 0u);
}

// The surface keeps moving while the device is switched again and again: every move is applied on
// main to the model it was made for, or dropped; nothing is called after it went.
TEST_F(ControllerTest, SurfaceMovesDuringDeviceSwitchesStayClean) {
    auto a = unit(0x30, 2, 2);
    auto b = unit(0x40, 3, 1);
    controller = std::make_unique<OVTandelController>();
    std::atomic<bool> stop{false};
    std::atomic<int> moves{0};
    const char* paths[] = {"OutputControlProcessor0/2/0", "MonitorProcessor/0/0", "AnalogInput1/2/0",
                           "MixerMasterOutput/2/0", "SoftKeyProcessors/1/0/0", "AnalogInput2/4/0/0"};
    std::thread surface([&] {
        for (uint32_t k = 0; moves.load() < 1000 && !stop.load(); ++k) {
            // Handles come and go with the switches: a gone one is refused by the library.
            if (void* h = d.find(paths[k % 6])) {
                if (d.move(h, k % 40)) ++moves;
            } else {
                std::this_thread::yield();
            }
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    int switches = 0;
    for (; (switches < 50 || moves.load() < 1000) && std::chrono::steady_clock::now() < deadline; ++switches) {
        controller->setDevice(switches % 3 == 0 ? a : switches % 3 == 1 ? b : nullptr);
        zarn::RunLoop::main().runFor(zarn::RunLoop::Millis(2));
    }
    stop = true;
    surface.join();
    EXPECT_GE(switches, 50);
    EXPECT_GE(moves.load(), 1000) << "the surface did not get its moves in";
    ASSERT_TRUE(d.waitIdle(int32_t(std::chrono::milliseconds(kPatience).count())));

    // Re-pointed: after the last switch to b, the surface shows b's sections and moves reach b.
    controller->setDevice(b);
    EXPECT_EQ(controller->device(), b);
    EXPECT_EQ(d.children(find("node")).size(), 2u + 3u + 2u + 2u);
    moveAndApply("OutputControlProcessor0/2/0", 60);  // -4 dB
    EXPECT_EQ(b->valueForKey("mainOutLevel").intValue(), 4);
    controller.reset();
    zarn::RunLoop::main().drain();
    EXPECT_EQ(find("node"), nullptr) << d.dump();
}

}  // namespace
}  // namespace zarn::tandel
