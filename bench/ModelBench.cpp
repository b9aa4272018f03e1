// Building the control panel's model of one unit: from a cold start (a new system model: object
// store, tree walk, every attribute read, channel lists and mixers) and a warm start (a rescan of
// the unchanged unit), the whole road each read takes (framework, audio layer, driver plug-in,
// socket, daemon, simulated unit), with the framework and audio-layer reads each makes; against one
// framework get of a 4-byte property of the same unit, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

// unitsim and hubrunner for the whole run, served down to the daemon's answers before the first
// build; the model is built in this process, whose main thread is the benchmark's.
struct Unit : zarn::bench::PanelUnit {
    Unit() : PanelUnit(ZARN_BUILD_DIR_DEFAULT, ZARN_HALGATE_PLUGIN) {}
    static bool complete(OVAudioSystemModel& model) {
        for (const auto& d : model.allDevices())
            if (d->modelUID() == "AppleUSBAudioDevice:Tesmor | Tetrel")
                return d->mixers().size() == 2 && d->channelsForKey("busInChannels").size() == 12;
        return false;
    }
};
Unit& TheUnit() {
    static Unit unit;
    return unit;
}

void Report(benchmark::State& state, std::vector<double>& us) {
    state.counters["median_us"] = zarn::bench::Percentile(us, 0.5);
    state.counters["p99_us"] = zarn::bench::Percentile(us, 0.99);
    if (g_GetMedianUs > 0) state.counters["x_get_median"] = zarn::bench::Percentile(us, 0.5) / g_GetMedianUs;
}

// The reference: one framework get of the unit's main-out level.
void BM_FrameworkGet(benchmark::State& state) {
    Unit& u = TheUnit();
    if (!u.deviceID) {
        state.SkipWithError("no unit");
        return;
    }
    UInt32 failures = 0;
    std::vector<double> us = zarn::bench::TimeMainLevelGets(state, u.deviceID, kAudioObjectPropertyScopeGlobal, failures);
    g_GetMedianUs = zarn::bench::Percentile(us, 0.5);
    Report(state, us);
    state.counters["failures"] = failures;
}
BENCHMARK(BM_FrameworkGet)->Iterations(2000)->UseRealTime();

// A cold start: a new system model builds the unit's whole model (the store file included).
void BM_ModelColdStart(benchmark::State& state) {
    Unit& u = TheUnit();
    if (!u.deviceID) {
        state.SkipWithError("no unit");
        return;
    }
    auto& counters = zarn::model::modelHardwareCounters();
    std::vector<double> us;
    uint64_t reads = 0, layerReads = 0, incomplete = 0;
    for (auto _ : state) {
        const uint64_t r0 = counters.frameworkReads, l0 = counters.layerReads;
        const auto t0 = Clock::now();
        auto model = std::make_unique<OVAudioSystemModel>();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        reads += counters.frameworkReads - r0;
        layerReads += counters.layerReads - l0;
        state.PauseTiming();
        incomplete += !Unit::complete(*model);
        model.reset();
        state.ResumeTiming();
    }
    Report(state, us);
    const double n = double(us.size());
    state.counters["framework_reads"] = double(reads) / n;
    state.counters["layer_reads"] = double(layerReads) / n;
    state.counters["incomplete"] = double(incomplete);
}
BENCHMARK(BM_ModelColdStart)->Iterations(20)->UseRealTime();

// A warm start: a rescan of the unchanged unit over the model it already has.
void BM_ModelWarmStart(benchmark::State& state) {
    Unit& u = TheUnit();
    if (!u.deviceID) {
        state.SkipWithError("no unit");
        return;
    }
    auto model = std::make_unique<OVAudioSystemModel>();
    auto& counters = zarn::model::modelHardwareCounters();
    std::vector<double> us;
    uint64_t reads = 0, layerReads = 0;
    for (auto _ : state) {
        const uint64_t r0 = counters.frameworkReads, l0 = counters.layerReads;
        const auto t0 = Clock::now();
        model->reset();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        reads += counters.frameworkReads - r0;
        layerReads += counters.layerReads - l0;
    }
    Report(state, us);
    const double n = double(us.size());
    state.counters["framework_reads"] = double(reads) / n;
    state.counters["layer_reads"] = double(layerReads) / n;
    state.counters["incomplete"] = double(!Unit::complete(*model));
    model.reset();
}
BENCHMARK(BM_ModelWarmStart)->Iterations(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
