// Meters against a scripted hardware: stream and mixer meter blocks into the channels' peak and
// over values on both paths (the audio layer's wrapped custom property and the framework), plain
// and held peaks, the over latch, blocks that do not fit; and the meter hub's one poll (timer
// life, one read per group, the wait after a failed read, subscribers coming and going mid-tick).
#include "App/Model/MeterHub.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioMixerModel.h"
#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioModelSchema.h"
#include "App/Model/OVAudioStreamModel.h"
#include "App/Model/tests/FakeModelHardware.h"
#include "App/Model/tests/GatedModelHardware.h"
#include "App/Model/tests/ModelKeyTables.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ManualTimers.h"
#include "platform/objstore/Context.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <set>

using zarn::kit::Value;
using zarn::model::MeterGroup;
using zarn::model::MeterHub;
using zarn::model::OVAudioModelKeys;
using zarn::model::testing::FakeModelHardware;

namespace {

constexpr UInt32 kGlob = kAudioObjectPropertyScopeGlobal;
constexpr UInt32 kIn = kAudioObjectPropertyScopeInput;
constexpr UInt32 kOut = kAudioObjectPropertyScopeOutput;
constexpr float kUntouched = -99.0f;

// A meter block: count, values, then `overWords` over words (the shared form has ceil(n/32), the
// daemon's n/32 + 1).
std::vector<uint8_t> block(const std::vector<float>& values, std::vector<UInt32> overs, size_t overWords = 0) {
    const UInt32 n = UInt32(values.size());
    if (overWords == 0) overWords = (n + 31) / 32;
    overs.resize(overWords, 0);
    std::vector<uint8_t> b(4 + 4 * values.size() + 4 * overs.size());
    std::memcpy(b.data(), &n, 4);
    if (!values.empty()) std::memcpy(b.data() + 4, values.data(), 4 * values.size());
    if (!overs.empty()) std::memcpy(b.data() + 4 + 4 * values.size(), overs.data(), 4 * overs.size());
    return b;
}

class Meters : public ::testing::Test {
protected:
    void SetUp() override {
        zarn::model::testing::setKeyTablesForTesting({{"modelUID", "'muid'"},     {"terminalType", "'term'"},
                                                       {"direction", "'sdir'"},    {"physicalFormat", "'pft '"},
                                                       {"startingChannel", "'schn'"}, {"mixerLevel", "'REMl'"},
                                                       {"guiHide", "'REGH'"}});
        context = std::make_unique<zarn::kit::Context>(zarn::model::OVAudioModelSchema());
    }
    void TearDown() override {
        context.reset();
        OVAudioModelKeys::resetForTesting();
    }

    // A unit whose custom-property list names the meter selectors when `custom`.
    std::shared_ptr<OVAudioDeviceModel> device(UInt64 id, bool custom, bool hideReturn = false) {
        hw.putString(id, kAudioDevicePropertyModelUID, kGlob, 0, "AppleUSBAudioDevice:Tesmor | Tetrel");
        if (custom)
            hw.setCustom(AudioObjectID(id), {kBrevantPropertybREvantStreamMeter, kBrevantPropertybREvantMixerMeter});
        if (hideReturn) hw.put<UInt32>(id, kbREvantPropertyGUIComponentHide, kGlob, 0, 1);
        auto d = context->insertAs<OVAudioDeviceModel>("Device");
        d->initWithID(id);
        return d;
    }
    // A stream of `n` channels owned by `d`; its channels start at kUntouched.
    std::shared_ptr<OVAudioStreamModel> stream(const std::shared_ptr<OVAudioDeviceModel>& d, UInt64 id, bool input,
                                               UInt32 n) {
        hw.put<UInt32>(id, kAudioStreamPropertyTerminalType, kGlob, 0, input ? 0x101u : 0x301u);
        hw.put<UInt32>(id, kAudioStreamPropertyDirection, kGlob, 0, input ? 1u : 0u);
        hw.put<UInt32>(id, kAudioStreamPropertyStartingChannel, kGlob, 0, 1u);
        std::vector<uint8_t> format(40, 0);
        std::memcpy(format.data() + 28, &n, 4);
        hw.putBytes(id, kAudioStreamPropertyPhysicalFormat, kGlob, 0, format);
        auto s = context->insertAs<OVAudioStreamModel>("Stream");
        s->setOwningObject(d);
        d->ownedObjects().push_back(s);
        s->initWithID(id);
        for (const auto& c : s->channels()) c->setPeakValue(kUntouched);
        return s;
    }
    static std::vector<float> peaks(const std::vector<std::shared_ptr<OVAudioChannelModel>>& channels) {
        std::vector<float> out;
        for (const auto& c : channels) out.push_back(c->peakValue());
        return out;
    }
    static std::vector<bool> overs(const std::vector<std::shared_ptr<OVAudioChannelModel>>& channels) {
        std::vector<bool> out;
        for (const auto& c : channels) out.push_back(c->over());
        return out;
    }

    FakeModelHardware hw;
    std::unique_ptr<zarn::kit::Context> context;
};

// Stream meters: the path, selector and scope of each form, exact values and over bits to the
// stream's channels in order.
TEST_F(Meters, StreamMetersReachTheChannelsOnBothPathsPlainAndHeld) {
    struct Case {
        bool custom, input, recall;
        UInt32 selector;
        UInt32 scope;
    };
    const Case cases[] = {
        {false, true, false, kBrevantPropertybREvantStreamMeter, kGlob},
        {false, true, true, kBrevantPropertybREvantStreamMeterPeak, kGlob},
        {false, false, false, kBrevantPropertybREvantStreamMeter, kGlob},
        {false, false, true, kBrevantPropertybREvantStreamMeterPeak, kGlob},
        {true, true, false, kBrevantPropertybREvantStreamMeter, kIn},
        {true, true, true, kBrevantPropertybREvantStreamMeterPeak, kIn},
        {true, false, false, kBrevantPropertybREvantStreamMeter, kOut},
        {true, false, true, kBrevantPropertybREvantStreamMeterPeak, kOut},
    };
    UInt64 id = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(zarn::fourccString(c.selector) + (c.custom ? " custom" : " framework") +
                     (c.input ? " in" : " out"));
        auto d = device(id, c.custom);
        auto s = stream(d, id + 1, c.input, 4);
        id += 0x10;
        ASSERT_EQ(s->streamDescription(), c.input ? "analogIn" : "analogOut");
        // The other selector holds other values: only the expected one may reach the channels.
        const UInt32 other = c.selector == kBrevantPropertybREvantStreamMeter
                                 ? UInt32(kBrevantPropertybREvantStreamMeterPeak)
                                 : kBrevantPropertybREvantStreamMeter;
        hw.putBytes(s->streamID(), other, c.scope, 0, block({1, 1, 1, 1}, {0xF}), c.custom);
        hw.putBytes(s->streamID(), c.selector, c.scope, 0, block({-6.0f, -12.5f, 0.0f, -INFINITY}, {0b0101}), c.custom);

        EXPECT_EQ(d->updateMeterData(c.input, c.recall), 0);
        const auto channels = s->channels();
        EXPECT_EQ(peaks(channels), (std::vector<float>{-6.0f, -12.5f, 0.0f, -INFINITY}));
        EXPECT_EQ(overs(channels), (std::vector<bool>{true, false, true, false}));
        // The other direction reads nothing of this stream.
        channels[0]->setPeakValue(kUntouched);
        (void)d->updateMeterData(!c.input, c.recall);
        EXPECT_EQ(channels[0]->peakValue(), kUntouched);
    }
}

// An over stays shown until the view has read it once, however many quiet blocks come first.
TEST_F(Meters, OverLatchesUntilReadOnce) {
    auto d = device(0x200, false);
    auto s = stream(d, 0x201, true, 2);
    auto ch = s->channels();
    hw.putBytes(0x201, kBrevantPropertybREvantStreamMeter, kGlob, 0, block({-1.0f, -2.0f}, {0b10}));
    ASSERT_EQ(d->updateMeterData(true, false), 0);
    hw.putBytes(0x201, kBrevantPropertybREvantStreamMeter, kGlob, 0, block({-30.0f, -40.0f}, {0}));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(d->updateMeterData(true, false), 0);
    EXPECT_EQ(peaks(ch), (std::vector<float>{-30.0f, -40.0f}));  // levels follow every block
    EXPECT_TRUE(ch[1]->over());
    EXPECT_TRUE(ch[1]->isOver());   // shown once...
    EXPECT_TRUE(ch[1]->over());     // ...still held until the next block
    ASSERT_EQ(d->updateMeterData(true, false), 0);
    EXPECT_FALSE(ch[1]->isOver());
    EXPECT_FALSE(ch[0]->isOver());
}

// Blocks that disagree with the stream: fewer meters set what they hold, more are cut at the
// stream's channels, a short or failed one changes nothing; 32 channels carry one over word.
TEST_F(Meters, BlocksThatDoNotFitAreBoundedOrIgnored) {
    auto d = device(0x300, true);
    auto s = stream(d, 0x301, true, 4);
    auto ch = s->channels();

    hw.putBytes(0x301, kBrevantPropertybREvantStreamMeter, kIn, 0, block({-3.0f, -4.0f}, {0b11}), true);
    EXPECT_EQ(d->updateMeterData(true, false), 0);
    EXPECT_EQ(peaks(ch), (std::vector<float>{-3.0f, -4.0f, kUntouched, kUntouched}));

    hw.putBytes(0x301, kBrevantPropertybREvantStreamMeter, kIn, 0, block({-1, -2, -3, -4, -5, -6}, {0x3F}), true);
    EXPECT_EQ(d->updateMeterData(true, false), 0);
    EXPECT_EQ(peaks(ch), (std::vector<float>{-1, -2, -3, -4}));

    for (auto& c : ch) c->setPeakValue(kUntouched);
    auto truncated = block({-7, -7, -7, -7}, {0});
    truncated.resize(truncated.size() - 1);
    hw.putBytes(0x301, kBrevantPropertybREvantStreamMeter, kIn, 0, truncated, true);
    (void)d->updateMeterData(true, false);
    auto huge = block({-7}, {0});
    const UInt32 count = 0x40000000;
    std::memcpy(huge.data(), &count, 4);
    hw.putBytes(0x301, kBrevantPropertybREvantStreamMeter, kIn, 0, huge, true);
    (void)d->updateMeterData(true, false);
    hw.values.erase({0x301, kBrevantPropertybREvantStreamMeter, kIn, 0});
    EXPECT_NE(d->updateMeterData(true, false), 0);
    EXPECT_EQ(peaks(ch), (std::vector<float>(4, kUntouched)));

    // Framework path: the buffer is sized for the stream; a block claiming more does not fit.
    auto d2 = device(0x400, false);
    auto s2 = stream(d2, 0x401, true, 32);
    auto ch2 = s2->channels();
    hw.putBytes(0x401, kBrevantPropertybREvantStreamMeter, kGlob, 0, block(std::vector<float>(40, -1.0f), {0, 0}));
    EXPECT_NE(d2->updateMeterData(true, false), 0);
    EXPECT_EQ(ch2[0]->peakValue(), kUntouched);
    // 32 meters with the shared form's one over word, and the daemon's form with two.
    for (size_t words : {1u, 2u}) {
        hw.putBytes(0x401, kBrevantPropertybREvantStreamMeter, kGlob, 0,
                    block(std::vector<float>(32, -2.0f), {0x80000001u}, words));
        ASSERT_EQ(d2->updateMeterData(true, false), 0) << words;
        EXPECT_TRUE(ch2[31]->isOver()) << words;
        EXPECT_TRUE(ch2[0]->isOver()) << words;
        EXPECT_FALSE(ch2[30]->isOver()) << words;
        EXPECT_EQ(ch2[31]->peakValue(), -2.0f);
    }
}

// Mixer meters: one block per mixer at its word, given to inputs, return and master in order;
// without a return the master follows the inputs.
TEST_F(Meters, MixerMetersReachStripsReturnAndMaster) {
    struct Case {
        bool custom, recall, hideReturn;
    };
    UInt64 id = 0x500;
    for (const Case c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false},
                         Case{true, true, false}, Case{false, false, true}, Case{true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.custom) + std::to_string(c.recall) + std::to_string(c.hideReturn));
        auto d = device(id, c.custom, c.hideReturn);
        std::vector<std::shared_ptr<OVAudioChannelModel>> ins;
        for (UInt32 i = 1; i <= 3; ++i) {
            auto ch = context->insertAs<OVAudioChannelModel>("Channel");
            ch->initWithID(id, 0x100000 | i, true);
            ins.push_back(ch);
        }
        d->setChannelsForKey("analogInChannels", ins);
        auto m = context->insertAs<OVAudioMixerModel>("Mixer");
        d->addObject("mixerSet", m);
        zarn::model::OVAudioInitMixer(m, 1);
        ASSERT_EQ(c.hideReturn, m->softwareReturn() == nullptr);

        std::vector<std::shared_ptr<OVAudioChannelModel>> order;
        for (const auto& mc : m->mixerInputChannels()) order.push_back(mc->channel());
        if (!c.hideReturn)
            for (const auto& mc : m->softwareReturn()->multiMixerChannels()->mixerChannels()) order.push_back(mc->channel());
        for (const auto& mc : m->master()->multiMixerChannels()->mixerChannels()) order.push_back(mc->channel());
        for (const auto& ch : order) ch->setPeakValue(kUntouched);

        std::vector<float> values;
        for (size_t i = 0; i < order.size(); ++i) values.push_back(-1.0f - float(i));
        const UInt32 selector = c.recall ? kBrevantPropertybREvantMixerMeterPeak : kBrevantPropertybREvantMixerMeter;
        hw.putBytes(id, c.recall ? kBrevantPropertybREvantMixerMeter : kBrevantPropertybREvantMixerMeterPeak, kGlob,
                    0x10000, block(std::vector<float>(order.size(), 5), {}), c.custom);
        hw.putBytes(id, selector, kGlob, 0x10000, block(values, {1u << (order.size() - 1)}), c.custom);
        EXPECT_EQ(d->updateMixerMeterData(c.recall, m), 0);
        EXPECT_EQ(peaks(order), values);
        EXPECT_TRUE(order.back()->isOver());   // the master's right
        EXPECT_FALSE(order.front()->isOver());
        id += 0x10;
    }
}

// ---- the hub ------------------------------------------------------------------------------------

class Hub : public Meters {
protected:
    void SetUp() override {
        Meters::SetUp();
        hub = std::make_unique<MeterHub>(&timers);
        hub->setReader([this](const MeterGroup& g) {
            reads.push_back(g);
            if (stuck.count(g.device->deviceID())) {
                clock.jump(1.0);  // the link's time-out
                return OSStatus(kAudioHardwareUnspecifiedError);
            }
            if (refusing.count({g.device->deviceID(), g.kind})) return OSStatus(kAudioHardwareUnknownPropertyError);
            return failing.count(g.device->deviceID()) ? OSStatus(kAudioHardwareUnspecifiedError) : OSStatus(0);
        });
    }
    void TearDown() override {
        hub.reset();
        Meters::TearDown();
    }
    void tickOnce() { timers.advance(MeterHub::kTickSeconds); }

    zarn::kit::FakeClock clock;
    zarn::kit::ManualTimers timers{clock};
    std::unique_ptr<MeterHub> hub;
    std::vector<MeterGroup> reads;
    std::set<UInt64> failing, stuck;
    std::set<std::pair<UInt64, MeterGroup::Kind>> refusing;
    size_t readsOf(UInt64 id, MeterGroup::Kind kind) const {
        return size_t(std::count_if(reads.begin(), reads.end(), [&](const MeterGroup& g) {
            return g.device->deviceID() == id && g.kind == kind;
        }));
    }
};

TEST_F(Hub, TicksWhileSubscribedAndReadsEachGroupOnce) {
    auto a = device(0x10, false);
    auto b = device(0x20, false);
    EXPECT_FALSE(hub->isTicking());
    int fedWindow = 0, fedSurface = 0;
    bool windowRecall = true;
    auto window = hub->subscribe(
        [&] { return std::vector<MeterGroup>{MeterGroup::inputs(a, windowRecall), MeterGroup::outputs(b)}; },
        [&] { ++fedWindow; });
    auto surface = hub->subscribe([&] { return std::vector<MeterGroup>{MeterGroup::inputs(a), MeterGroup::inputs(b)}; },
                                  [&] { ++fedSurface; });
    EXPECT_TRUE(hub->isTicking());
    EXPECT_EQ(timers.activeTimers(), 1u);

    tickOnce();
    // a's inputs once (held peaks: one subscriber asked), b's outputs, b's inputs.
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].device, a);
    EXPECT_EQ(reads[0].kind, MeterGroup::Kind::StreamInputs);
    EXPECT_TRUE(reads[0].recallPeak);
    EXPECT_EQ(reads[1].kind, MeterGroup::Kind::StreamOutputs);
    EXPECT_EQ(reads[2].device, b);
    EXPECT_EQ(fedWindow, 1);
    EXPECT_EQ(fedSurface, 1);

    windowRecall = false;
    reads.clear();
    timers.advance(1.0);  // 20 ticks
    EXPECT_EQ(fedWindow, 21);
    EXPECT_EQ(reads.size(), 60u);
    EXPECT_FALSE(reads.front().recallPeak);

    window.reset();
    EXPECT_TRUE(hub->isTicking());
    surface = {};
    EXPECT_FALSE(hub->isTicking());
    EXPECT_EQ(timers.activeTimers(), 0u);
    reads.clear();
    timers.advance(1.0);
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(fedSurface, 21);
}

// While an edit's set waits for the unit its server answers no meter read: the ticks read nothing
// (the main thread would wait), and the first tick after the set reads again.
TEST_F(Hub, TicksReadNothingWhileAnEditsSetWaits) {
    auto a = device(0x10, false);
    int fed = 0;
    auto window = hub->subscribe([&] { return std::vector<MeterGroup>{MeterGroup::inputs(a)}; }, [&] { ++fed; });
    zarn::model::testing::GatedHardware gated(hw);
    zarn::model::QueuedWrites queued;
    bool done = false;
    const AudioObjectPropertyAddress level{zarn::fourcc("REl9"), kGlob, 0};
    const UInt32 v = 3;
    zarn::model::hw::queueSet(
        0x10, level.mSelector, [&] { return zarn::model::hw::set(0x10, level, 0, nullptr, sizeof v, &v); },
        [&](OSStatus) { done = true; });
    ASSERT_TRUE(gated.waitForWaitingSet());
    tickOnce();
    tickOnce();
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(fed, 0);
    gated.open();
    ASSERT_TRUE(zarn::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(10)));
    tickOnce();
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_EQ(fed, 1);
}

TEST_F(Hub, AFailedGroupWaitsASecondWhileTheOthersGoOn) {
    auto dead = device(0x10, false);
    auto live = device(0x20, false);
    failing.insert(0x10);
    auto sub = hub->subscribe([&] { return std::vector<MeterGroup>{MeterGroup::inputs(dead), MeterGroup::inputs(live)}; },
                              [] {});
    auto readsOf = [&](UInt64 id) {
        return std::count_if(reads.begin(), reads.end(), [id](const MeterGroup& g) { return g.device->deviceID() == id; });
    };
    tickOnce();
    EXPECT_EQ(readsOf(0x10), 1);
    EXPECT_EQ(hub->lastTick().groupsFailed, 1u);
    timers.advance(0.9);
    EXPECT_EQ(readsOf(0x10), 1);
    EXPECT_EQ(readsOf(0x20), 19);
    EXPECT_EQ(hub->lastTick().groupsWaiting, 1u);
    timers.advance(0.15);
    EXPECT_EQ(readsOf(0x10), 2);  // tried again after a second; fails again and waits again
    failing.clear();
    timers.advance(0.5);
    EXPECT_EQ(readsOf(0x10), 2);
    timers.advance(0.7);
    const auto afterRetry = readsOf(0x10);
    EXPECT_GE(afterRetry, 3);
    timers.advance(0.1);
    EXPECT_EQ(readsOf(0x10), afterRetry + 2);  // answering again: back to every tick
    EXPECT_EQ(hub->lastTick().groupsWaiting, 0u);
}

// A read that timed out takes the device's other groups along into the wait; a quick refusal of
// one group leaves the device's others read every tick.
TEST_F(Hub, ATimedOutUnitWaitsWithAllItsGroups) {
    using K = MeterGroup::Kind;
    auto unit = device(0x10, false);
    auto other = device(0x20, false);
    auto sub = hub->subscribe(
        [&] {
            return std::vector<MeterGroup>{MeterGroup::inputs(unit), MeterGroup::outputs(unit), MeterGroup::inputs(other)};
        },
        [] {});
    refusing.insert({0x10, K::StreamInputs});
    timers.advance(0.5);
    EXPECT_EQ(readsOf(0x10, K::StreamInputs), 1u);
    EXPECT_EQ(readsOf(0x10, K::StreamOutputs), 10u);
    EXPECT_EQ(readsOf(0x20, K::StreamInputs), 10u);

    refusing.clear();
    timers.advance(1.0);
    reads.clear();
    stuck.insert(0x10);
    timers.advance(3.0);
    EXPECT_GE(readsOf(0x10, K::StreamInputs), 1u);
    EXPECT_EQ(readsOf(0x10, K::StreamOutputs), 0u);  // never tried while the unit hangs
    EXPECT_GT(readsOf(0x20, K::StreamInputs), readsOf(0x10, K::StreamInputs));

    // Once the unit answers again, both of its groups come back.
    stuck.clear();
    timers.advance(1.5);
    reads.clear();
    timers.advance(0.1);
    EXPECT_EQ(readsOf(0x10, K::StreamInputs), 2u);
    EXPECT_EQ(readsOf(0x10, K::StreamOutputs), 2u);
}

TEST_F(Hub, SubscribersMayComeAndGoDuringATick) {
    auto a = device(0x10, false);
    std::vector<std::string> calls;
    MeterHub::Subscription first, second, third;
    first = hub->subscribe(
        [&] {
            calls.push_back("ask first");
            if (!third.isActive())
                third = hub->subscribe([&] { calls.push_back("ask third"); return std::vector<MeterGroup>{}; },
                                       [&] { calls.push_back("feed third"); });
            return std::vector<MeterGroup>{MeterGroup::inputs(a)};
        },
        [&] {
            calls.push_back("feed first");
            second.reset();  // leaves before its turn in this tick
        });
    second = hub->subscribe([&] { calls.push_back("ask second"); return std::vector<MeterGroup>{}; },
                            [&] { calls.push_back("feed second"); });
    tickOnce();
    EXPECT_EQ(calls, (std::vector<std::string>{"ask first", "ask second", "feed first"}));
    calls.clear();
    tickOnce();
    EXPECT_EQ(calls, (std::vector<std::string>{"ask first", "ask third", "feed first", "feed third"}));

    // The last subscriber leaving inside its own call stops the timer; a deleted device is not read.
    first.reset();
    reads.clear();
    auto gone = device(0x30, false);
    context->deleteObject(gone);
    MeterHub::Subscription last;
    last = hub->subscribe([&] { return std::vector<MeterGroup>{MeterGroup::inputs(gone), MeterGroup::inputs(a)}; },
                          [&] { last.reset(); third.reset(); });
    tickOnce();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].device, a);
    EXPECT_FALSE(hub->isTicking());
    EXPECT_EQ(timers.activeTimers(), 0u);
}

// A window that closes inside its own meter call takes its hub along: the tick ends without
// calling anyone else, on the timer's way and on a direct call.
TEST_F(Hub, AHubDestroyedDuringItsTickEndsTheTickQuietly) {
    auto a = device(0x10, false);
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct);
        int fedOther = 0;
        MeterHub::Subscription first, second;
        first = hub->subscribe([&] { return std::vector<MeterGroup>{MeterGroup::inputs(a)}; }, [&] { hub.reset(); });
        second = hub->subscribe([] { return std::vector<MeterGroup>{}; }, [&] { ++fedOther; });
        if (direct)
            hub->tick();
        else
            tickOnce();
        EXPECT_EQ(hub, nullptr);
        EXPECT_EQ(fedOther, 0);
        EXPECT_FALSE(first.isActive());
        first.reset();
        second.reset();
        timers.advance(0.5);
        EXPECT_EQ(timers.activeTimers(), 0u);
        hub = std::make_unique<MeterHub>(&timers);
    }
}

}  // namespace
