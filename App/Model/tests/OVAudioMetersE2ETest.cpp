// Meters and routing of the simulated unit end to end: unitsim and hubrunner as processes; in this
// process the audio hardware layer, halgate and clientry, the model built on them and the meter hub
// on the main loop. Meter words set on the unit reach the channels' peak and over values through
// the hub's ticks, plain and held; routing values written through a channel's `routing` reach the
// unit as its output-route requests and read back without adding listeners.
#include "App/Model/MeterHub.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/OVAudioSystemModel.h"
#include "App/Model/tests/PanelUnitFixture.h"

#include <csignal>
#include <cmath>
#include <map>

namespace {

using namespace std::chrono_literals;
using zarn::kit::Value;
using zarn::model::MeterGroup;
using zarn::model::MeterHub;
using Channels = std::vector<std::shared_ptr<OVAudioChannelModel>>;

class UnitE2E : public zarn::model::testing::PanelUnitFixture {
protected:
    void SetUp() override {
        PanelUnitFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForOpenUnits());
        model = std::make_unique<OVAudioSystemModel>();
        unit = unitModel();
        ASSERT_NE(unit, nullptr);
    }
    void TearDown() override {
        unit.reset();
        PanelUnitFixture::TearDown();
    }
    void meter(int word, int value) { sim({"meter", std::to_string(word), std::to_string(value)}); }

    // Meter words reach the channels through the hub's ticks, plain and held.
    void meters();
    // Routing written through a channel reaches the unit and reads back without new listeners.
    void routing();

    std::shared_ptr<OVAudioDeviceModel> unit;
};

// One unit per process (the audio layer's plug-in is loaded once): both checks run on it in turn.
TEST_F(UnitE2E, MetersAndRoutingOfTheUnit) {
    SCOPED_TRACE("meters");
    meters();
    if (HasFatalFailure()) return;
    SCOPED_TRACE("routing");
    routing();
}

void UnitE2E::meters() {
    const Channels analogIn = unit->channelsForKey("analogInChannels");
    const Channels digitalIn = unit->channelsForKey("digitalInChannels");
    const Channels analogOut = unit->channelsForKey("analogOutChannels");
    ASSERT_EQ(analogIn.size(), 4u);
    ASSERT_EQ(digitalIn.size(), 8u);
    ASSERT_EQ(analogOut.size(), 8u);
    const auto mixers = unit->mixers();
    ASSERT_EQ(mixers.size(), 2u);
    auto first = std::dynamic_pointer_cast<OVAudioMixerModel>(mixers[0]);
    auto masterLeft = first->master()->multiMixerChannels()->mixerChannels().at(0)->channel();

    // The window's subscription: inputs, outputs and the first mixer, held peaks when asked.
    MeterHub hub;
    bool recall = false;
    int fed = 0;
    auto window = hub.subscribe(
        [&] {
            return std::vector<MeterGroup>{MeterGroup::inputs(unit, recall), MeterGroup::outputs(unit, recall),
                                           MeterGroup::ofMixer(unit, first, recall)};
        },
        [&] { ++fed; });
    ASSERT_TRUE(hub.isTicking());

    meter(0, 8192);    // input 1: -6 dB
    meter(5, 20479);   // input 6 with its over bit
    meter(19, 4096);   // output 2: -12 dB
    meter(12, 16383);  // mixer 1 master left: 0 dB
    ASSERT_TRUE(pumpUntil([&] {
        return analogIn[0]->peakValue() == -6.0f && analogOut[1]->peakValue() == -12.0f &&
               masterLeft->peakValue() == 0.0f && digitalIn[1]->over();
    })) << analogIn[0]->peakValue() << " " << analogOut[1]->peakValue() << " " << masterLeft->peakValue();
    EXPECT_EQ(hub.lastTick().groupsRead, 3u);
    EXPECT_EQ(hub.lastTick().groupsFailed, 0u);

    // The over stays until shown once, although the unit's next blocks carry none.
    meter(5, 8192);
    ASSERT_TRUE(pumpUntil([&] { return digitalIn[1]->peakValue() == -6.0f; }));
    EXPECT_TRUE(digitalIn[1]->over());
    EXPECT_TRUE(digitalIn[1]->isOver());
    const int shown = fed;
    ASSERT_TRUE(pumpUntil([&] { return fed > shown + 1; }));
    EXPECT_FALSE(digitalIn[1]->isOver());

    // Held peaks: with the unit holding peaks, a recall read gives the highest level since.
    unit->setValue("peakHoldMode", Value(2));
    meter(0, 16383);
    ASSERT_TRUE(pumpUntil([&] { return analogIn[0]->peakValue() == 0.0f; }));
    meter(0, 4096);
    meter(12, 4096);  // the mixer's master left had been at 0 dB since before
    ASSERT_TRUE(pumpUntil([&] { return analogIn[0]->peakValue() == -12.0f && masterLeft->peakValue() == -12.0f; }));
    recall = true;
    ASSERT_TRUE(pumpUntil([&] { return analogIn[0]->peakValue() == 0.0f && masterLeft->peakValue() == 0.0f; }))
        << analogIn[0]->peakValue() << " " << masterLeft->peakValue();
    recall = false;
    ASSERT_TRUE(pumpUntil([&] { return analogIn[0]->peakValue() == -12.0f && masterLeft->peakValue() == -12.0f; }));

    // A daemon that stops answering: the first group's read times out and the unit's other groups
    // wait with it, so the loop is not held one time-out per group; once it answers, all come back.
    std::map<MeterGroup::Kind, int> tried;
    int failed = 0;
    hub.setReader([&](const MeterGroup& g) {
        ++tried[g.kind];
        const OSStatus status = MeterHub::readGroup(g);
        failed += status != 0;
        return status;
    });
    m_Daemon->signal(SIGSTOP);
    const bool stopped = m_Daemon->waitUntilStopped();
    const bool timedOutTwice = stopped && pumpUntil([&] { return failed >= 2; }, 20s);
    m_Daemon->signal(SIGCONT);
    ASSERT_TRUE(stopped) << "the daemon did not stop";
    ASSERT_TRUE(timedOutTwice);
    EXPECT_EQ(tried[MeterGroup::Kind::StreamOutputs], 0);
    EXPECT_EQ(tried[MeterGroup::Kind::Mixer], 0);
    meter(0, 8192);
    meter(19, 8192);
    ASSERT_TRUE(pumpUntil([&] { return analogIn[0]->peakValue() == -6.0f && analogOut[1]->peakValue() == -6.0f; }));
    EXPECT_GT(tried[MeterGroup::Kind::Mixer], 0);

    window.reset();
    EXPECT_FALSE(hub.isTicking());
}

void UnitE2E::routing() {
    const Channels outs = unit->channelsForKey("routingOutChannels");
    ASSERT_GE(outs.size(), 8u);
    auto third = outs[2];  // output 3: the unit's second output pair
    ASSERT_EQ(third->channelNumber() & 0xFFFFF, 3u);

    struct Case {
        UInt64 element;       // the source written
        const char* request;  // the unit's output-route request: "<wValue> <pair> <source>"
        UInt64 readBack;      // the source the unit answers for output 3
    };
    const Case cases[] = {
        {3, "0000 0001 01", 3},              // playback 3-4
        {0x12001, "0000 0001 05", 0x12001},  // mixer 2's master
        {0x2001, "0000 0001 04", 0x2001},    // mixer 1's master
        {1, "0000 0001 00", 1},              // playback 1-2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        sim({"log", "clear"});
        third->routeToChannelWithID(unit->deviceID(), c.element);
        ASSERT_TRUE(pumpUntil([&] { return !requests(83).empty(); })) << sim({"log"});
        EXPECT_EQ(requests(83), std::vector<std::string>{c.request});
        third->setRoutingNeedsHWUpdate(true);
        EXPECT_EQ(third->routingObjectID(), 0u);
        EXPECT_EQ(third->routingElement() & 0xFFFFF, c.readBack);
    }

    // Reading the routing again and again adds no listener: not in the model, not in the
    // framework, not in the audio layer under it.
    auto& counters = zarn::model::modelHardwareCounters();
    auto& host = zarn::hal::HalHost::instance();
    const size_t own = third->registeredListenerCount();
    const uint64_t net = counters.listenersAdded - counters.listenersRemoved;
    const size_t layer = host.listenerCount();
    for (int i = 0; i < 50; ++i) {
        third->setRoutingNeedsHWUpdate(true);
        (void)third->routingObjectID();
        third->setRoutingNeedsHWUpdate(true);
        (void)third->routingElement();
    }
    EXPECT_EQ(third->registeredListenerCount(), own);
    EXPECT_EQ(counters.listenersAdded - counters.listenersRemoved, net);
    EXPECT_EQ(host.listenerCount(), layer);
    EXPECT_GT(layer, 0u);
    EXPECT_EQ(third->routingElement() & 0xFFFFF, 1u);
}

}  // namespace
