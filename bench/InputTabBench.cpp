// The Input tab of one simulated unit, headless, unitsim and hubrunner as processes: a full redraw
// of the tab (median and p99) and one meter tick's redraw (levels pushed to every strip, one step,
// the pending redraws painted), each against a QPainter fill of the same area measured in the same
// run; and the latency from a front-panel gain change on the unit to the redrawn knob (median, p99).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "App/Controllers/OVInputTabViewController.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioSystemModel.h"
#include "bench/SimProcesses.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/qt/QtLoopBackend.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/hal/HalHost.h"
#include "platform/usb/SimClientBus.h"

using namespace zarn::kit;
using SteadyClock = std::chrono::steady_clock;

namespace {

double secondsSince(SteadyClock::time_point t0) {
    return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

void pumpOnce() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

template <typename Pred>
bool pumpUntil(Pred pred, double seconds) {
    const auto t0 = SteadyClock::now();
    while (!pred()) {
        if (secondsSince(t0) > seconds) return false;
        pumpOnce();
    }
    return true;
}

struct Stats {
    double median = 0, p99 = 0;
};

Stats statsOf(std::vector<double> t) {
    if (t.empty()) return {};
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t[std::min(t.size() - 1, size_t(double(t.size()) * 0.99))]};
}

template <typename F>
Stats timeUs(F&& f, int samples) {
    std::vector<double> t;
    t.reserve(size_t(samples));
    for (int i = 0; i < samples; ++i) {
        const auto t0 = SteadyClock::now();
        f(i);
        t.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count());
    }
    return statsOf(std::move(t));
}

// The unit, its model and the tab in a window, for the whole run.
struct Scene : zarn::bench::SimProcesses {
    Scene() : SimProcesses("com.zarn.consolia", ZARN_BUILD_DIR_DEFAULT, ZARN_HALGATE_PLUGIN) {
        Bundle::setMainForTesting(std::string(ZARN_BUILD_DIR_DEFAULT) + "/consolia.resources");
        auto& host = zarn::hal::HalHost::instance();
        host.setMainQueuePump([] { return MainThread::isMainThread(); }, [] { QCoreApplication::sendPostedEvents(); });
        host.startUsbDiscovery();
        pumpUntil([&] { return host.devices().size() == 1 && host.plugInOpen(host.devices()[0]); }, 20);
        model = std::make_unique<OVAudioSystemModel>();
        for (const auto& d : model->allDevices())
            if (d->modelUID() == "AppleUSBAudioDevice:Tesmor | Tetrel") unit = d;
        window = std::make_shared<Window>(Rect{0, 0, 1000, 600}, BorderlessWindowMask);
        tab = OVViewController::create<OVInputTabViewController>();
        tab->view()->setFrame(window->contentView()->bounds());
        window->contentView()->addSubview(tab->view());
        if (unit)
            tab->setTabContext(std::make_shared<const std::vector<std::shared_ptr<Object>>>(
                std::vector<std::shared_ptr<Object>>{unit}));
        window->orderFront();
        QApplication::processEvents();
        control = std::make_unique<zarn::usb::SimClientBus>(root.at("unitsim.sock"));
    }
    ~Scene() {
        tab.reset();
        window.reset();
        unit.reset();
        model.reset();
        zarn::hal::HalHost::instance().stopUsbDiscovery();
        Bundle::setMainForTesting(std::nullopt);
    }
    std::shared_ptr<OVInputTabRowViewController> row() const {
        return tab && !tab->rows().empty() ? std::dynamic_pointer_cast<OVInputTabRowViewController>(tab->rows()[0])
                                           : nullptr;
    }

    std::unique_ptr<OVAudioSystemModel> model;
    std::shared_ptr<OVAudioDeviceModel> unit;
    std::shared_ptr<Window> window;
    std::shared_ptr<OVInputTabViewController> tab;
    std::unique_ptr<zarn::usb::SimClientBus> control;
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

// From the front-panel command to the knob redrawn with the new value.
void BM_FrontPanelGainToKnobRedraw(benchmark::State& state) {
    Stats latency;
    for (auto _ : state) {
        auto row = scene().row();
        if (!row || row->analogInputs().empty()) {
            state.SkipWithError("no row");
            return;
        }
        auto& knob = *row->analogInputs()[0]->micPreGain;
        auto view = scene().tab->view();
        std::vector<double> t;
        for (int i = 0; i < 40; ++i) {
            const int before = knob.intValue();
            const bool up = before < 40;
            const auto t0 = SteadyClock::now();
            (void)scene().control->command(up ? "gain 1 +1" : "gain 1 -1");
            if (!pumpUntil([&] { return knob.intValue() != before; }, 5)) {
                state.SkipWithError("the knob did not follow");
                return;
            }
            view->displayIfNeeded();
            t.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
        }
        latency = statsOf(std::move(t));
        state.SetIterationTime(latency.median / 1e3);
    }
    state.counters["median_ms"] = latency.median;
    state.counters["p99_ms"] = latency.p99;
}
BENCHMARK(BM_FrontPanelGainToKnobRedraw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    QApplication app(argc, argv);
    QtLoopBackend loop;
    loop.install();
    (void)registerKitFonts();
    scene();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    loop.uninstall();
    return 0;
}
