// The bridge's processors against the test double of the control-surface library: what each one
// builds, what a surface move (fired on the double's thread) hands to the main thread, and what
// the model's values show on the surface, with the hardware's bad values kept off the surface.
#include "App/Tandel/OVTandelProcessors.h"
#include "platform/runloop/RunLoop.h"
#include "surface/Tandel.h"
#include "surface/tests/TandelDoubleClient.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace zarn::tandel {
namespace {

using namespace std::chrono_literals;
using surfacetest::TandelDouble;
using zarn::kit::Value;

class ProcessorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        d.reset();
        ASSERT_EQ(NTandel::TandelManager::Initialize(2, 26), NTandel::kTdOK);
    }
    void TearDown() override {
        EXPECT_TRUE(d.waitIdle());
        NTandel::TandelManager::Destroy();
        zarn::RunLoop::main().drain();
    }

    // Moves a primitive (found by its path) to an entry on the double's thread and returns what
    // reached the main thread.
    std::vector<std::pair<unsigned, Value>> move(const std::string& path, uint32_t index) {
        void* h = d.find(path);
        EXPECT_NE(h, nullptr) << path << "\n" << d.dump();
        if (!h) return {};
        got.clear();
        EXPECT_TRUE(d.move(h, index));
        EXPECT_TRUE(d.waitIdle());
        sink.drain();
        zarn::RunLoop::main().runFor(zarn::RunLoop::Millis(5));  // presses come as posted tasks
        return got;
    }
    ztdd_primitive_info state(const std::string& path) { return d.primitive(d.find(path)); }
    std::string text(const std::string& path, uint32_t entry) {
        std::string t;
        double v = 0;
        d.entry(d.find(path), entry, &v, &t);
        return t;
    }
    double value(const std::string& path, uint32_t entry) {
        double v = std::nan("");
        d.entry(d.find(path), entry, &v, nullptr);
        return v;
    }

    TandelDouble& d = TandelDouble::get();
    std::vector<std::pair<unsigned, Value>> got;
    ParameterSink sink{[this](unsigned index, const Value& v) { got.emplace_back(index, v); }};
};

using Moves = std::vector<std::pair<unsigned, Value>>;

TEST_F(ProcessorsTest, InputChannelMovesReachTheirParametersOnMain) {
    OVTandelInputChannelProcessor analog(&sink, 3, true);
    OVTandelInputChannelProcessor digital(&sink, 9, false);
    EXPECT_EQ(d.persistenceId(analog.GetHandle()), "AnalogInput3");
    EXPECT_EQ(text("AnalogInput3/0/0", 0), "In 3");
    EXPECT_EQ(state("AnalogInput3/2/0").size, 55u) << "one entry per dB from -48 to 6";
    EXPECT_EQ(text("AnalogInput3/2/0", 0), "-Inf");
    EXPECT_EQ(state("AnalogInput3/1/0/0").size, 66u) << "the default gain range 0 to 65";
    EXPECT_DOUBLE_EQ(state("AnalogInput3/1/0/0").currentValue, 20.0);

    struct Case {
        const char* path;
        uint32_t index;
        Moves expected;
    };
    const Case cases[] = {
        {"AnalogInput3/2/0", 0, {{6, Value(-48.0)}}},
        {"AnalogInput3/2/0", 54, {{6, Value(6.0)}}},
        {"AnalogInput3/2/7", 1, {{8, Value(true)}}},
        {"AnalogInput3/3/0", 1, {{7, Value(true)}}},
        {"AnalogInput3/4/0/0", 0, {{9, Value(-1.0)}}},
        {"AnalogInput3/4/0/0", 128, {{9, Value(1.0)}}},
        {"AnalogInput3/4/0/0", 64, {{9, Value(0.0)}}},
        {"AnalogInput3/4/0/2", 1, {{9, Value(0.0)}}},  // the pan's switch centres it
        {"AnalogInput3/1/0/0", 10, {{2, Value(10u)}}},
        {"AnalogInput3/1/1/6", 1, {{5, Value(true)}}},
        {"AnalogInput3/1/2/8", 1, {{4, Value(true)}}},
        {"AnalogInput3/1/2/0", 0, {{4, Value(false)}}},
        {"DigitalInput9/2/0", 10, {{2, Value(-38.0)}}},
        {"DigitalInput9/2/7", 1, {{3, Value(true)}}},
        {"DigitalInput9/3/0", 1, {{4, Value(true)}}},
        {"DigitalInput9/4/0/0", 96, {{5, Value(0.5)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " to " + std::to_string(c.index));
        const Moves moves = move(c.path, c.index);
        ASSERT_EQ(moves.size(), c.expected.size());
        EXPECT_EQ(moves[0].first, c.expected[0].first);
        EXPECT_EQ(moves[0].second, c.expected[0].second) << moves[0].second.describe();
    }
}

TEST_F(ProcessorsTest, ValuesFromTheModelShowAndBadOnesKeepTheDefaults) {
    OVTandelInputChannelProcessor analog(&sink, 2, true);
    analog.setMicGainRange(10, 60);
    EXPECT_EQ(state("AnalogInput2/1/0/0").size, 51u);
    EXPECT_EQ(text("AnalogInput2/1/0/0", 0), "10 dB");
    EXPECT_EQ(text("AnalogInput2/1/0/0", 50), "60 dB");
    analog.setMicGain(0);
    EXPECT_DOUBLE_EQ(state("AnalogInput2/1/0/0").currentValue, 0.0);
    // Ranges the hardware should never give: reversed, huge, NaN: the default table, at once.
    const std::pair<int, int> bad[] = {{60, 10}, {0, 4000000}, {std::numeric_limits<int>::min(), 5}};
    for (auto [lo, hi] : bad) {
        analog.setMicGainRange(lo, hi);
        EXPECT_EQ(state("AnalogInput2/1/0/0").size, 66u) << lo << " " << hi;
        analog.setMixerFaderRange(lo, hi);
        EXPECT_EQ(state("AnalogInput2/2/0").size, 55u) << lo << " " << hi;
    }
    int lo = 0, hi = 0;
    EXPECT_FALSE(checkedRange(std::nan(""), 6, lo, hi));
    EXPECT_FALSE(checkedRange(0, INFINITY, lo, hi));
    EXPECT_TRUE(checkedRange(-48.7, 6.2, lo, hi));
    EXPECT_EQ(lo, -48);
    EXPECT_EQ(hi, 6);

    // Labels: UTF-8 all the way, cut at 31 whole characters.
    analog.setLabel("Caf\xC3\xA9");
    EXPECT_EQ(text("AnalogInput2/0/0", 0), "In 2 - Caf\xC3\xA9");
    analog.setLabel("Kick drum inside with the long name \xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(text("AnalogInput2/0/0", 0), "In 2 - Kick drum inside with th");
    EXPECT_EQ(cutLabel(std::string(30, 'a') + "\xC3\xA9\xC3\xA9"), std::string(30, 'a') + "\xC3\xA9");

    analog.setPhantomPower(true);
    EXPECT_DOUBLE_EQ(state("AnalogInput2/1/2/0").currentValue, 1.0);
    EXPECT_EQ(state("AnalogInput2/1/2/8").currentIndex, 1u);
    analog.setMixerMute(true);
    EXPECT_DOUBLE_EQ(state("AnalogInput2/2/7").currentValue, 1.0);
    analog.setMixerPan(-64.0f);
    EXPECT_DOUBLE_EQ(state("AnalogInput2/4/0/0").currentValue, -64.0);
}

TEST_F(ProcessorsTest, OutputFaderFollowsTheMainOutputsModeAndMetersStayInTheirTable) {
    OVTandelOutputControlProcessor main(&sink, 0);
    EXPECT_EQ(text("OutputControlProcessor0/0/0", 0), "Speakrs");
    EXPECT_EQ(state("OutputControlProcessor0/2/0").size, 65u);
    EXPECT_EQ(text("OutputControlProcessor0/2/0", 44), "-20 dB");
    EXPECT_EQ((move("OutputControlProcessor0/2/0", 44)), (Moves{{0, Value(20)}}));
    EXPECT_EQ((move("OutputControlProcessor0/2/7", 1)), (Moves{{1, Value(true)}}));
    main.setOutputLevel(-30);
    EXPECT_DOUBLE_EQ(state("OutputControlProcessor0/2/0").currentValue, -30.0);

    // "Line": pinned at -64 without a mute; the same count with another enable still applies.
    main.setNumberSupportedChannels(6, true);
    main.setNumberSupportedChannels(6, false);
    EXPECT_FALSE(main.isEnabled());
    EXPECT_DOUBLE_EQ(value("OutputControlProcessor0/2/0", 63), -64.0);
    EXPECT_DOUBLE_EQ(state("OutputControlProcessor0/2/0").currentValue, -64.0);
    EXPECT_EQ(state("OutputControlProcessor0/2/7").size, 1u);
    EXPECT_TRUE(move("OutputControlProcessor0/2/0", 10).empty()) << "a pinned fader writes nothing";
    main.setOutputLevel(-10);
    EXPECT_DOUBLE_EQ(state("OutputControlProcessor0/2/0").currentValue, -64.0);
    main.setNumberSupportedChannels(2, true);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(state("OutputControlProcessor0/2/0").size, 65u);
    EXPECT_DOUBLE_EQ(value("OutputControlProcessor0/2/0", 20), -44.0);
    int32_t channels = 0;
    ASSERT_TRUE(d.attribute(d.find("OutputControlProcessor0/1"), 54, &channels));
    EXPECT_EQ(channels, 2);

    const std::pair<float, double> meters[] = {
        {-90.0f, -48.0}, {-INFINITY, -48.0}, {std::nanf(""), -48.0}, {3.0f, 0.0}, {-12.5f, -12.5}};
    for (auto [in, out] : meters) {
        main.setMeter(1, in);
        EXPECT_DOUBLE_EQ(state("OutputControlProcessor0/1/1").currentValue, out) << in;
    }
    main.setMeter(6, -10.0f);  // past the six meters: nothing
}

TEST_F(ProcessorsTest, MonitorKnobsSendLevelsAndMutesAndShowTheMutes) {
    OVTandelMonitorProcessor monitor(&sink);
    EXPECT_EQ(d.persistenceId(monitor.GetHandle()), "MonitorProcessor");
    EXPECT_EQ((move("MonitorProcessor/0/0", 44)), (Moves{{0, Value(20u)}}));
    EXPECT_EQ((move("MonitorProcessor/0/3", 1)), (Moves{{1, Value(true)}}));
    EXPECT_EQ((move("MonitorProcessor/2/0", 64)), (Moves{{2, Value(0u)}}));
    EXPECT_EQ((move("MonitorProcessor/2/3", 1)), (Moves{{3, Value(true)}}));
    monitor.setMainOutputLevel(-20);
    EXPECT_DOUBLE_EQ(state("MonitorProcessor/0/0").currentValue, -20.0);
    monitor.setMainOutputMute(true);
    monitor.setHeadphone1OutputMute(true);
    EXPECT_DOUBLE_EQ(state("MonitorProcessor/0/3").currentValue, 1.0);
    EXPECT_DOUBLE_EQ(state("MonitorProcessor/2/3").currentValue, 1.0);
    monitor.setMainOutputMute(false);
    EXPECT_DOUBLE_EQ(state("MonitorProcessor/0/3").currentValue, 0.0);
}

TEST_F(ProcessorsTest, SoftKeysToggleChooseMixersAndLightOneMixerKey) {
    {
        OVTandelSoftKeyProcessor keys(&sink);
        keys.addMixerSelection(2);
        for (unsigned id = 1; id <= 6; ++id) keys.addOutputControl(id);
        keys.addOutputControl(7);  // no such key
        void* processor = d.find("SoftKeyProcessors");
        EXPECT_EQ(d.children(processor).size(), 4u);
        EXPECT_EQ(d.attributeText(d.find("SoftKeyProcessors/3/1"), 5), "\xCE\xA3 HP");
        // A press is a toggle, posted as it is: two presses are two toggles.
        EXPECT_EQ((move("SoftKeyProcessors/1/0/0", 1)), (Moves{{1, Value()}}));
        EXPECT_EQ((move("SoftKeyProcessors/3/1/0", 1)), (Moves{{6, Value()}}));
        void* dim = d.find("SoftKeyProcessors/2/1/0");
        got.clear();
        ASSERT_TRUE(d.move(dim, 1));
        ASSERT_TRUE(d.move(dim, 0));
        ASSERT_TRUE(d.waitIdle());
        ASSERT_TRUE(zarn::RunLoop::main().runUntil([&] { return got.size() == 2; }, 30s));
        EXPECT_EQ((got), (Moves{{5, Value()}, {5, Value()}}));
        // The mixer choice goes to main; lighting it is main's work.
        EXPECT_EQ((move("SoftKeyProcessors/0/1/0", 1)), (Moves{{0, Value(1u)}}));
        EXPECT_TRUE(keys.selectMixer(1));
        EXPECT_DOUBLE_EQ(state("SoftKeyProcessors/0/0/0").currentValue, 0.0);
        EXPECT_DOUBLE_EQ(state("SoftKeyProcessors/0/1/0").currentValue, 1.0);
        EXPECT_FALSE(keys.selectMixer(2));
        keys.setHeadphone1Dim(true);
        EXPECT_DOUBLE_EQ(state("SoftKeyProcessors/2/1/0").currentValue, 1.0);
    }
    EXPECT_EQ(d.counter("objects.live"), 0) << d.dump();
    // One mixer: no mixer keys, no mixer array, nothing to choose.
    OVTandelSoftKeyProcessor one(&sink);
    one.addOutputControl(1);
    EXPECT_FALSE(one.selectMixer(0));
    EXPECT_EQ(d.children(d.find("SoftKeyProcessors")).size(), 1u);
}

TEST_F(ProcessorsTest, MasterAndReturnStripsSendTheirMovesAndLeaveNothingBehind) {
    const int64_t removesBefore = d.counter("calls:TdProcessorRemoveControl");
    {
        OVTandelMixerStripProcessor master(&sink, false);
        OVTandelMixerStripProcessor ret(&sink, true);
        EXPECT_EQ(text("MixerMasterOutput/0/0", 0), "Mxr Mstr");
        EXPECT_EQ((move("MixerMasterOutput/2/0", 42)), (Moves{{0, Value(-6.0)}}));
        EXPECT_EQ((move("MixerSoftwareReturn/2/0", 54)), (Moves{{0, Value(6.0)}}));
        EXPECT_EQ((move("MixerSoftwareReturn/2/7", 1)), (Moves{{2, Value(true)}}));
        EXPECT_EQ((move("MixerSoftwareReturn/4/0", 1)), (Moves{{1, Value(true)}}));
        ret.setMixerFaderRange(0, 6);
        EXPECT_EQ(state("MixerSoftwareReturn/2/0").size, 7u);
        // Silence on the master is minus infinity from the unit: the surface gets its floor.
        master.setMeter(0, -INFINITY);
        master.setMeter(1, std::nanf(""));
        master.setMeter(2, -3.0f);
        EXPECT_DOUBLE_EQ(state("MixerMasterOutput/1/0").currentValue, -48.0);
        EXPECT_DOUBLE_EQ(state("MixerMasterOutput/1/1").currentValue, -48.0);
    }
    // Both take their controls out of the processor before they go (label, fader, meter; and solo).
    EXPECT_EQ(d.counter("calls:TdProcessorRemoveControl") - removesBefore, 7);
    EXPECT_EQ(d.counter("objects.live"), 0) << d.dump();
}

// What the library hands a primitive callback is checked before it reaches the model: an entry
// past the primitive's table, a value outside the parameter's range (a gain of 2^32 among them) or
// not a number is ignored, on whichever of the library's threads it comes (two at once here).
TEST_F(ProcessorsTest, EventsOutsideTheTablesOrTheParametersRangesAreIgnored) {
    OVTandelInputChannelProcessor analog(&sink, 3, true);
    OVTandelMonitorProcessor monitor(&sink);
    OVTandelOutputControlProcessor output(&sink, 1);
    OVTandelMixerStripProcessor strip(&sink, true);

    // A primitive's event with the library answering `value` for the entry (whatever the entry).
    struct Case {
        const char* path;
        std::array<uint32_t, 4> values;  // 0, control id, cell, primitive index
        uint32_t valueIndex;
        bool floating;
        double value;
        Moves expected;
    };
    constexpr double kHuge = 4294967296.0;  // 2^32
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"AnalogInput3/1/0/0", {0, 1, 0, 0}, 10, true, 10, {{2, Value(10u)}}},
        {"AnalogInput3/1/0/0", {0, 1, 0, 0}, 66, true, 10, {}},  // one past the gain's 66 entries
        {"AnalogInput3/1/0/0", {0, 1, 0, 0}, 10, true, kHuge, {}},
        {"AnalogInput3/1/0/0", {0, 1, 0, 0}, 10, true, 66, {}},
        {"AnalogInput3/1/0/0", {0, 1, 0, 0}, 10, true, nan, {}},
        {"AnalogInput3/2/0", {0, 2, 0, 0}, 3, false, -45, {{6, Value(-45.0)}}},
        {"AnalogInput3/2/0", {0, 2, 0, 0}, 55, false, -45, {}},
        {"AnalogInput3/2/0", {0, 2, 0, 0}, 3, false, 1000, {}},
        {"AnalogInput3/2/0", {0, 2, 0, 0}, 3, false, double(std::numeric_limits<int32_t>::min()), {}},
        {"AnalogInput3/4/0/0", {0, 4, 0, 0}, 3, true, 500, {}},
        {"AnalogInput3/1/2/8", {0, 1, 2, 8}, 1, false, 7, {}},
        {"MonitorProcessor/0/0", {0, 0, 0, 0}, 3, true, -20, {{0, Value(20u)}}},
        {"MonitorProcessor/0/0", {0, 0, 0, 0}, 3, true, -kHuge, {}},
        {"MonitorProcessor/0/0", {0, 0, 0, 0}, 3, true, -65, {}},
        {"OutputControlProcessor1/2/0", {0, 2, 0, 0}, 3, false, -10, {{0, Value(10)}}},
        {"OutputControlProcessor1/2/0", {0, 2, 0, 0}, 3, false, double(std::numeric_limits<int32_t>::min()), {}},
        {"OutputControlProcessor1/2/0", {0, 2, 0, 0}, 3, false, 5, {}},
        {"MixerSoftwareReturn/2/0", {0, 2, 0, 0}, 3, false, 7, {}},
        {"MixerSoftwareReturn/4/0", {0, 4, 0, 0}, 1, false, 2, {}},
    };
    const auto script = [&](const Case& c, int32_t repeat) {
        if (c.floating) {
            d.scriptBegin("TdPrimitiveControlGetValueAtFloatV21", 0, repeat);
            d.scriptValue(float(c.value));
        } else {
            d.scriptBegin("TdPrimitiveControlGetValueAtInt32V21", 0, repeat);
            d.scriptValue(int32_t(c.value));
        }
        d.scriptEnd();
    };
    const auto fire = [&](const Case& c) {
        void* h = d.find(c.path);
        EXPECT_NE(h, nullptr) << c.path << "\n" << d.dump();
        return h && d.firePrimitive(h, 43, c.values.data(), c.valueIndex, nullptr, true);
    };
    const auto delivered = [&] {
        EXPECT_TRUE(d.waitIdle());
        sink.drain();
        zarn::RunLoop::main().runFor(zarn::RunLoop::Millis(5));
        return got;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " entry " + std::to_string(c.valueIndex) + " value " + std::to_string(c.value));
        got.clear();
        script(c, 1);
        ASSERT_TRUE(fire(c));
        EXPECT_EQ(delivered(), c.expected);
        // A script the bridge did not ask for (it looked no further) answers no later case.
        d.scriptClear("TdPrimitiveControlGetValueAtFloatV21");
        d.scriptClear("TdPrimitiveControlGetValueAtInt32V21");
    }

    // Two of the library's threads at once, each answering only bad values: nothing reaches the
    // model.
    got.clear();
    Case bad[] = {cases[2], cases[7]};
    for (const Case& c : bad) script(c, -1);
    std::vector<std::thread> threads;
    for (int lane = 0; lane < 2; ++lane)
        threads.emplace_back([&, lane] {
            d.useLane(lane);
            for (int i = 0; i < 300; ++i)
                for (const Case& c : cases)
                    if (c.expected.empty()) (void)fire(c);
            d.useLane(0);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(delivered(), Moves{});
}

// A processor taken down while its moves keep coming: deletion waits for a callback in flight,
// and nothing reaches the sink afterwards.
TEST_F(ProcessorsTest, MovesDuringTakeDownNeverOutliveTheProcessor) {
    auto processor = std::make_unique<OVTandelOutputControlProcessor>(&sink, 1);
    void* fader = d.find("OutputControlProcessor1/2/0");
    ASSERT_NE(fader, nullptr);
    std::atomic<bool> stop{false};
    std::thread surface([&] {
        for (uint32_t k = 0; !stop.load() && k < 20000; ++k) d.move(fader, k % 65);
    });
    ASSERT_TRUE(zarn::RunLoop::main().runUntil(
        [&] {
            sink.drain();
            return !got.empty();
        },
        30s));
    processor.reset();
    stop = true;
    surface.join();
    ASSERT_TRUE(d.waitIdle());
    EXPECT_FALSE(d.alive(fader));
}

}  // namespace
}  // namespace zarn::tandel
