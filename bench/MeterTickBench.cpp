// One meter tick of the control panel's model for one unit: the meter hub reads the unit's stream
// inputs, stream outputs and both mixers into the channel models (the whole road: framework, audio
// layer, driver plug-in, socket, daemon, simulated unit), against one framework get of a 4-byte
// property on the same unit, measured in the same run. Also the framework reads one tick makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "App/Model/MeterHub.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioModelHardware.h"
#include "App/Model/OVAudioSystemModel.h"
#include "bench/BenchSupport.h"
#include "bench/PanelUnit.h"
#include "framework/OVAudio.h"
#include "tests/support/E2E.h"

namespace {

using Clock = std::chrono::steady_clock;
double g_GetMedianUs = 0;

// unitsim and hubrunner for the whole run; the model built in this process, whose main thread is
// the benchmark's.
struct Unit : zarn::bench::PanelUnit {
    Unit() : PanelUnit(ZARN_BUILD_DIR_DEFAULT, ZARN_HALGATE_PLUGIN) {
        model = std::make_unique<OVAudioSystemModel>();
        for (const auto& dev : model->allDevices())
            if (dev->modelUID() == "AppleUSBAudioDevice:Tesmor | Tetrel") unit = dev;
    }
    ~Unit() {
        unit.reset();
        model.reset();
    }
    std::unique_ptr<OVAudioSystemModel> model;
    std::shared_ptr<OVAudioDeviceModel> unit;
};
Unit& TheUnit() {
    static Unit unit;
    return unit;
}

void Report(benchmark::State& state, std::vector<double>& us) {
    state.counters["median_us"] = zarn::bench::Percentile(us, 0.5);
    state.counters["p99_us"] = zarn::bench::Percentile(us, 0.99);
}

// The reference: one framework get of the unit's main-out level.
void BM_FrameworkGet(benchmark::State& state) {
    Unit& u = TheUnit();
    if (!u.unit) {
        state.SkipWithError("no unit");
        return;
    }
    UInt32 failures = 0;
    std::vector<double> us = zarn::bench::TimeMainLevelGets(state, u.unit->deviceID(), kAudioObjectPropertyScopeOutput, failures);
    g_GetMedianUs = zarn::bench::Percentile(us, 0.5);
    Report(state, us);
    state.counters["failures"] = failures;
}
BENCHMARK(BM_FrameworkGet)->Iterations(3000)->UseRealTime();

// One tick of the hub with one subscriber showing all of the unit's meters.
void BM_MeterTickOneUnit(benchmark::State& state) {
    Unit& u = TheUnit();
    if (!u.unit) {
        state.SkipWithError("no unit");
        return;
    }
    using zarn::model::MeterGroup;
    zarn::model::MeterHub hub;
    std::vector<MeterGroup> groups{MeterGroup::inputs(u.unit), MeterGroup::outputs(u.unit)};
    for (const auto& m : u.unit->mixers()) groups.push_back(MeterGroup::ofMixer(u.unit, m));
    float sink = 0;
    const auto inputs = u.unit->channelsForKey("analogInChannels");
    auto sub = hub.subscribe([&] { return groups; },
                             [&] {
                                 for (const auto& c : inputs) sink += c->peakValue();
                             });
    auto& counters = zarn::model::modelHardwareCounters();
    const uint64_t reads0 = counters.frameworkReads + counters.layerReads;
    std::vector<double> us;
    size_t failed = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        hub.tick();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        failed += hub.lastTick().groupsFailed;
    }
    benchmark::DoNotOptimize(sink);
    Report(state, us);
    state.counters["groups"] = double(groups.size());
    state.counters["reads_per_tick"] =
        double(counters.frameworkReads + counters.layerReads - reads0) / double(std::max<size_t>(us.size(), 1));
    state.counters["failed_groups"] = double(failed);
    if (g_GetMedianUs > 0) state.counters["x_get_median"] = zarn::bench::Percentile(us, 0.5) / g_GetMedianUs;
}
BENCHMARK(BM_MeterTickOneUnit)->Iterations(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
