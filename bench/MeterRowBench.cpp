// One 12-channel meter row updated as the meter timer does at 20 Hz (levels pushed, one
// animation step per meter, then the pending redraws painted), headless: the median time of an
// update that redraws only the changed LED strips, against the same update followed by a redraw
// of the whole row (the reference), in the same run on the same level sequence.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "App/controls/OVAudioMeterView.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Clock.h"

using namespace zarn::kit;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kChannels = 12;
constexpr double kTick = 0.05;  // 20 Hz

// A repeatable level sequence: eight channels carry a signal that wanders a few dB a tick with
// an occasional peak, four inputs are silent.
double levelAt(int channel, long tick) {
    if (channel >= 8) return -60;
    const unsigned h = unsigned(tick) * 2654435761u ^ unsigned(channel) * 40503u;
    const double wander = double(h % 700) / 100.0 - 3.5;
    const double peak = (h % 97 == 0) ? 14 : 0;
    return std::min(0.0, -18.0 + 4.0 * (channel % 3) + wander + peak);
}

struct Row {
    std::shared_ptr<Window> window;
    std::shared_ptr<View> row;
    std::vector<std::shared_ptr<OVAudioMeterView>> meters;
    long tick = 0;
};

Row& scene() {
    static Row* r = [] {
        auto* s = new Row;
        const double width = 4 + kChannels * 20, height = 140;
        s->window = std::make_shared<Window>(Rect{0, 0, width, height}, BorderlessWindowMask);
        s->row = std::make_shared<View>(Rect{0, 0, width, height});
        s->window->contentView()->addSubview(s->row);
        for (int i = 0; i < kChannels; ++i) {
            auto m = std::make_shared<OVAudioMeterView>(Rect{4.0 + 20 * i, 2, 12, 136});
            m->setPeakHoldMode(1);
            m->setOverHoldMode(1);
            s->row->addSubview(m);
            s->meters.push_back(m);
        }
        s->window->orderFront();
        QApplication::processEvents();
        return s;
    }();
    return *r;
}

// One meter-timer tick: the levels of this tick pushed, one step per meter.
void step(FakeClock& clock) {
    Row& s = scene();
    clock.advance(kTick);
    for (int i = 0; i < kChannels; ++i) {
        const double level = levelAt(i, s.tick);
        s.meters[size_t(i)]->setSoundLevelInDBFS(level);
        s.meters[size_t(i)]->setOver(level >= 0);
    }
    for (auto& m : s.meters) m->updateMeter();
    ++s.tick;
}

void stripsOnly(FakeClock& clock) {
    step(clock);
    scene().row->displayIfNeeded();
}

void wholeRow(FakeClock& clock) {
    step(clock);
    for (auto& m : scene().meters) m->setNeedsDisplay(false);
    scene().row->display();
}

template <typename F>
double medianUs(F&& f, int samples) {
    FakeClock clock;
    std::vector<double> t;
    t.reserve(size_t(samples));
    for (int i = 0; i < samples; ++i) {
        const auto t0 = SteadyClock::now();
        f(clock);
        t.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double g_wholeRowUs = 0;

void BM_MeterRowUpdateChangedStripsOnly(benchmark::State& state) {
    double us = 0;
    for (auto _ : state) {
        scene().tick = 0;
        us = medianUs(stripsOnly, 400);
        state.SetIterationTime(us / 1e6);
    }
    state.counters["median_us"] = us;
    state.counters["whole_row_median_us"] = g_wholeRowUs;
    state.counters["x_whole_row"] = g_wholeRowUs > 0 ? us / g_wholeRowUs : 0;
}
BENCHMARK(BM_MeterRowUpdateChangedStripsOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    setenv("ZARN_BUNDLE", ZARN_CONTROLS_BUNDLE, 0);
    QApplication app(argc, argv);
    scene();
    // Warm up, then the reference: the same 400 ticks with the whole row redrawn each time.
    medianUs(stripsOnly, 40);
    scene().tick = 0;
    g_wholeRowUs = medianUs(wholeRow, 400);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
