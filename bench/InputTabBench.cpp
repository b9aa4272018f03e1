// The Input tab of one simulated unit, headless, the unit served from this process and hubrunner
// as a process: a full redraw of the tab (median and p99) and one meter tick's redraw (levels
// pushed to every strip, one step, the pending redraws painted), each against a QPainter fill of
// the same area measured in the same run; knob to pixel: a front-panel gain change on the unit
// until the knob's widget is repainted with the new value, the event loop running as the panel's
// does (median, p99), beside the period at which the daemon read the unit's change record; and
// click to unit: a click on input 1's phantom-power button through the toolkit window until the
// unit has the request (median, p99).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "App/Controllers/input/OVInputTabViewController.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioSystemModel.h"
#include "bench/SimProcesses.h"
#include "bench/TabBench.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/hal/HalHost.h"
#include "platform/appkit/qt/ViewImpl.h"
#include "platform/testkit/ViewTesting.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "platform/usb/sim/UnitSimServer.h"

using namespace zarn::kit;
using zarn::bench::pumpUntil;
using zarn::bench::Stats;
using zarn::bench::statsOf;
using zarn::bench::SteadyClock;
using zarn::bench::timeUs;

namespace {

// The simulated unit, served from this process so that its request log (with times) is at hand.
struct ServedUnit {
    std::shared_ptr<zarn::usb::sim::SimUsbBus> bus = std::make_shared<zarn::usb::sim::SimUsbBus>(1);
    std::unique_ptr<zarn::usb::sim::UnitSimServer> server;
    void serve(const std::string& socket) {
        server = std::make_unique<zarn::usb::sim::UnitSimServer>(bus, socket);
        std::string error;
        if (!server->start(&error)) std::fprintf(stderr, "unit server: %s\n", error.c_str());
    }
};

// The unit, its model and the tab in a window, for the whole run.
struct Scene : ServedUnit, zarn::bench::SimProcesses {
    Scene()
        : SimProcesses("com.zarn.consolia", ZARN_BUILD_DIR_DEFAULT, ZARN_HALGATE_PLUGIN,
                       [this](const std::string& socket) { serve(socket); }),
          unitModel(ZARN_BUILD_DIR_DEFAULT),
          shown(Rect{0, 0, 1000, 600}, unitModel.unit),
          window(shown.window),
          tab(shown.tab) {}
    std::shared_ptr<OVInputTabRowViewController> row() const {
        return tab && !tab->rows().empty() ? std::dynamic_pointer_cast<OVInputTabRowViewController>(tab->rows()[0])
                                           : nullptr;
    }

    zarn::bench::UnitModel unitModel;
    zarn::bench::TabInWindow<OVInputTabViewController> shown;
    std::shared_ptr<Window> window;
    std::shared_ptr<OVInputTabViewController> tab;
};

Scene& scene() {
    static Scene* s = new Scene;  // the processes stay up for the run
    return *s;
}

// The same area filled with QPainter: the toolkit's floor for drawing it.
Stats fillReference(int samples) {
    const Size size = scene().tab->view()->frame().size;
    QImage image(int(size.width), int(size.height), QImage::Format_ARGB32_Premultiplied);
    return timeUs(
        [&](int i) {
            QPainter p(&image);
            p.fillRect(image.rect(), QColor(224 - (i & 1), 224, 224));
        },
        samples);
}

void BM_InputTabFullRedraw(benchmark::State& state) {
    Stats redraw, fill;
    for (auto _ : state) {
        auto view = scene().tab->view();
        redraw = timeUs([&](int) { view->display(); }, 200);
        fill = fillReference(200);
        state.SetIterationTime(redraw.median / 1e6);
    }
    state.counters["median_us"] = redraw.median;
    state.counters["p99_us"] = redraw.p99;
    state.counters["fill_median_us"] = fill.median;
    state.counters["x_fill"] = fill.median > 0 ? redraw.median / fill.median : 0;
}
BENCHMARK(BM_InputTabFullRedraw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_InputTabMeterTick(benchmark::State& state) {
    Stats tick, fill;
    for (auto _ : state) {
        auto row = scene().row();
        auto view = scene().tab->view();
        if (!row) {
            state.SkipWithError("no row");
            return;
        }
        const size_t analog = row->analogInputs().size(), pairs = row->digitalInputs().size();
        tick = timeUs(
            [&](int i) {
                for (size_t k = 0; k < analog; ++k) {
                    const float level = -30.0f + float((i * 7 + int(k) * 5) % 28);
                    row->setAnalogMeterValue(level, k);
                    row->setAnalogMeterOver(level > -3, k);
                }
                for (size_t k = 0; k < pairs; ++k)
                    row->setDigitalMeterValue(-40.0f + float((i * 3 + int(k)) % 35), -40.0f + float((i * 5 + int(k)) % 35), k);
                scene().tab->updateMeters();
                view->displayIfNeeded();
            },
            400);
        fill = fillReference(400);
        state.SetIterationTime(tick.median / 1e6);
    }
    state.counters["median_us"] = tick.median;
    state.counters["p99_us"] = tick.p99;
    state.counters["fill_median_us"] = fill.median;
    state.counters["x_fill"] = fill.median > 0 ? tick.median / fill.median : 0;
}
BENCHMARK(BM_InputTabMeterTick)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// Runs the event loop as the panel's does (no polling) for `seconds`, or until `quit` is called.
class LoopFor {
public:
    void run(double seconds) {
        QTimer::singleShot(int(seconds * 1000), &m_loop, &QEventLoop::quit);
        m_loop.exec();
    }
    void quit() { m_loop.quit(); }

private:
    QEventLoop m_loop;
};

// Notes the time of the first paint of `view`'s widget at which `ready` holds, and ends the loop.
class PaintWatch : public QObject {
public:
    PaintWatch(const View* view, std::function<bool()> ready, LoopFor& loop)
        : m_view(view), m_ready(std::move(ready)), m_loop(loop) {
        qApp->installEventFilter(this);
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    std::optional<SteadyClock::time_point> paintedAt;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && !paintedAt) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && zarn::kit::qt::viewForWidget(w) == m_view && m_ready()) {
                paintedAt = SteadyClock::now();
                m_loop.quit();
            }
        }
        return false;
    }

private:
    const View* m_view;
    std::function<bool()> m_ready;
    LoopFor& m_loop;
};

// The median time between the unit's change-record reads since `since` (the daemon's polling
// period for front-panel changes), in ms.
double changeRecordPeriodMs(SteadyClock::time_point since) {
    constexpr uint8_t kChangeRecordRequest = 41;
    std::vector<double> periods;
    std::optional<SteadyClock::time_point> last;
    for (const auto& e : scene().bus->unit(0)->requestLog()) {
        if (e.bRequest != kChangeRecordRequest || e.time < since) continue;
        if (last) periods.push_back(std::chrono::duration<double, std::milli>(e.time - *last).count());
        last = e.time;
    }
    return statsOf(std::move(periods)).median;
}

// From the front-panel gain change on the unit to the knob's widget repainted with the new value.
void BM_KnobToPixel(benchmark::State& state) {
    Stats latency;
    double period = 0;
    int samples = 0;
    for (auto _ : state) {
        auto row = scene().row();
        if (!row || row->analogInputs().empty()) {
            state.SkipWithError("no row");
            return;
        }
        const auto& knob = row->analogInputs()[0]->micPreGain;
        auto unit = scene().bus->unit(0);
        unit->clearLog();
        const auto begin = SteadyClock::now();
        std::vector<double> t;
        for (int i = 0; i < 100; ++i) {
            const int before = knob->intValue();
            LoopFor loop;
            PaintWatch watch(knob.get(), [&] { return knob->intValue() != before; }, loop);
            const auto t0 = SteadyClock::now();
            unit->frontPanel().gain(1, before < 40 ? 1 : -1);
            loop.run(5);
            if (!watch.paintedAt) {
                state.SkipWithError("the knob was not repainted");
                return;
            }
            t.push_back(std::chrono::duration<double, std::milli>(*watch.paintedAt - t0).count());
            LoopFor pause;  // varies the phase against the polling
            pause.run(0.001 * double(7 * (i % 7)));
        }
        period = changeRecordPeriodMs(begin);
        samples = int(t.size());
        latency = statsOf(std::move(t));
        state.SetIterationTime(latency.median / 1e3);
    }
    state.counters["median_ms"] = latency.median;
    state.counters["p99_ms"] = latency.p99;
    state.counters["samples"] = samples;
    state.counters["change_record_period_ms"] = period;
    // The goal: within the period plus one frame at 60 Hz.
    state.counters["p99_minus_period_ms"] = latency.p99 - period;
}
BENCHMARK(BM_KnobToPixel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// From a click on input 1's phantom-power button (through the toolkit window) until the unit has
// the request.
void BM_ClickToUnit(benchmark::State& state) {
    constexpr uint8_t kPhantomPowerRequest = 21;
    Stats latency;
    int samples = 0;
    for (auto _ : state) {
        auto row = scene().row();
        if (!row || row->analogInputs().empty() || !row->analogInputs()[0]->phantomPowerButton) {
            state.SkipWithError("no row");
            return;
        }
        const auto& button = row->analogInputs()[0]->phantomPowerButton;
        const Rect b = button->bounds();
        const Point at = button->convertPointToView(Point{b.midX(), b.midY()}, nullptr);
        zarn::kit::test::EventScript script(*scene().window);
        auto unit = scene().bus->unit(0);
        std::vector<double> t;
        for (int i = 0; i < 100; ++i) {
            unit->clearLog();
            const auto t0 = SteadyClock::now();
            script.click(at);
            std::optional<SteadyClock::time_point> arrived;
            for (int wait = 0; wait < 2000 && !arrived; ++wait) {
                for (const auto& e : unit->requestLog())
                    if (e.bRequest == kPhantomPowerRequest && e.time >= t0) arrived = e.time;
                if (!arrived) LoopFor().run(0.001);
            }
            if (!arrived) {
                state.SkipWithError("the click did not reach the unit");
                return;
            }
            t.push_back(std::chrono::duration<double, std::milli>(*arrived - t0).count());
            LoopFor().run(0.02);
        }
        samples = int(t.size());
        latency = statsOf(std::move(t));
        state.SetIterationTime(latency.median / 1e3);
    }
    state.counters["median_ms"] = latency.median;
    state.counters["p99_ms"] = latency.p99;
    state.counters["samples"] = samples;
}
BENCHMARK(BM_ClickToUnit)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return zarn::bench::runTabBenchmarks(argc, argv, [] { scene(); });
}
