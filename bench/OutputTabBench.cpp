// The Output tab of one simulated unit, headless, unitsim and hubrunner as processes: a full redraw
// of the tab (header, sidebar, output strips, monitor section) and one meter tick of its row (levels
// pushed to every output strip, one step, the pending redraws painted), each beside plain QPainter
// drawing of the same images in the same run: the tab's background, every meter's bitmap with its
// lit LEDs, the knobs' bitmaps, the switches' bitmaps and the strips' names for the full redraw; the
// meters' bitmaps alone for the tick. And the time from a turn of the unit's main knob on its front
// panel to the redrawn knob in both the tab's monitor section and the toolbar (median, p99).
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

#include "App/Controllers/output/OVOutputTabViewController.h"
#include "App/Controllers/toolbar/OVPeripheralViewController.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioSystemModel.h"
#include "bench/SimProcesses.h"
#include "bench/TabBench.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/hal/HalHost.h"
#include "platform/usb/SimClientBus.h"

using namespace zarn::kit;
using zarn::bench::pumpUntil;
using zarn::bench::Stats;
using zarn::bench::statsOf;
using zarn::bench::SteadyClock;
using zarn::bench::timeUs;

namespace {

QImage resource(const char* name) {
    return QImage(QString::fromStdString(Bundle::main().resourcePath() + name));
}

// Where a view lies in the tab's view, in the toolkit's (top-down) pixels.
QRect placeOf(View& v, View& in) {
    const Rect r = v.convertRectToView(v.bounds(), &in);
    const double h = in.bounds().height();
    const double top = in.isFlipped() ? r.minY() : h - r.maxY();
    return QRect(int(r.minX()), int(top), int(r.width()), int(r.height()));
}

// The unit, its model and the tab in a window wide enough for the whole row, for the whole run.
struct Scene : zarn::bench::SimProcesses {
    Scene()
        : SimProcesses("com.zarn.consolia", ZARN_BUILD_DIR_DEFAULT, ZARN_HALGATE_PLUGIN),
          unitModel(ZARN_BUILD_DIR_DEFAULT),
          shown(Rect{0, 0, 1400, 400}, unitModel.unit),
          tab(shown.tab) {
        auto& unit = unitModel.unit;
        // The toolbar's monitor controls on the same unit, in a window of their own.
        toolbarWindow = std::make_shared<Window>(Rect{0, 0, 4 * OVPeripheralViewController::kGroupWidth, 60},
                                                 BorderlessWindowMask);
        toolbar = OVViewController::create<OVPeripheralViewController>();
        toolbarWindow->contentView()->addSubview(toolbar->view());
        if (unit)
            toolbar->setDevices(std::make_shared<const std::vector<std::shared_ptr<Object>>>(
                std::vector<std::shared_ptr<Object>>{unit}));
        toolbarWindow->orderFront();
        QApplication::processEvents();
        control = std::make_unique<zarn::usb::SimClientBus>(root.at("unitsim.sock"));
        collectReference();
    }
    ~Scene() {
        toolbar.reset();
        toolbarWindow.reset();
    }
    std::shared_ptr<OVOutputTabRowViewController> row() const {
        return tab && !tab->rows().empty() ? std::dynamic_pointer_cast<OVOutputTabRowViewController>(tab->rows()[0])
                                           : nullptr;
    }

    // The pieces the reference draws: each meter's place, each knob's, each switch's, each name's.
    void collectReference() {
        auto r = row();
        if (!r) return;
        View& in = *tab->view();
        for (const auto& s : r->analogOutputs()) {
            meters.push_back(placeOf(*s->levelMeter, in));
            names.push_back({placeOf(*s->channelLabel, in), QString::fromStdString(s->channelLabel->stringValue())});
        }
        if (auto sp = r->speakerOutputs()) {
            for (const auto& k : {sp->mainOutputLevel, sp->headphone1OutputLevel})
                if (k && k->superview() && k->superview()->superview()) knobs.push_back(placeOf(*k, in));
            for (const auto& b : {sp->mainOutputMuteButton, sp->mainOutputDimButton, sp->mainOutputSumButton,
                                  sp->headphone1OutputMuteButton, sp->headphone1OutputDimButton,
                                  sp->headphone1OutputSumButton})
                if (b && b->superview() && b->superview()->superview()) switches.push_back(placeOf(*b, in));
        }
        meterOff = resource("Meter_Enabled.tiff");
        for (int i = 1; i <= 32; ++i) meterLit.push_back(resource(("Meter_" + std::to_string(i) + "_LEDs_On.tiff").c_str()));
        knobBackground = resource("Rotary_Knob_Background.png");
        knob = resource("Rotary_Knob.png");
        sticky = resource("Mute.png");
    }

    // Plain QPainter: the meters' bitmaps at a level each.
    void drawMeters(QPainter& p, int step) const {
        for (size_t k = 0; k < meters.size(); ++k) {
            const int lit = (step * 7 + int(k) * 5) % 33;
            p.drawImage(meters[k], lit == 0 || meterLit.empty() ? meterOff : meterLit[size_t(lit - 1) % meterLit.size()]);
        }
    }
    // Plain QPainter: everything the tab's full redraw draws from images, and the names.
    void drawAll(QPainter& p, int step) const {
        p.fillRect(QRect(0, 0, 1400, 400), QColor(224, 224, 224));
        p.fillRect(QRect(0, 0, 100, 400), QColor(208, 208, 208));
        drawMeters(p, step);
        for (const QRect& k : knobs) {
            p.drawImage(k, knobBackground);
            p.drawImage(QRect(k.x() + 6, k.y() + 6, 36, 36), knob);
        }
        for (const QRect& s : switches) p.drawImage(s, sticky);
        for (const auto& [r, text] : names) p.drawText(r, Qt::AlignCenter, text);
    }

    zarn::bench::UnitModel unitModel;
    zarn::bench::TabInWindow<OVOutputTabViewController> shown;
    std::shared_ptr<OVOutputTabViewController> tab;
    std::shared_ptr<Window> toolbarWindow;
    std::shared_ptr<OVPeripheralViewController> toolbar;
    std::unique_ptr<zarn::usb::SimClientBus> control;
    std::vector<QRect> meters, knobs, switches;
    std::vector<std::pair<QRect, QString>> names;
    QImage meterOff, knobBackground, knob, sticky;
    std::vector<QImage> meterLit;
};

Scene& scene() {
    static Scene* s = new Scene;  // the processes stay up for the run
    return *s;
}

void BM_OutputTabFullRedraw(benchmark::State& state) {
    Stats redraw, plain;
    for (auto _ : state) {
        auto view = scene().tab->view();
        if (!scene().row()) {
            state.SkipWithError("no row");
            return;
        }
        redraw = timeUs([&](int) { view->display(); }, 200);
        QImage image(1400, 400, QImage::Format_ARGB32_Premultiplied);
        plain = timeUs(
            [&](int i) {
                QPainter p(&image);
                scene().drawAll(p, i);
            },
            200);
        state.SetIterationTime(redraw.median / 1e6);
    }
    state.counters["median_us"] = redraw.median;
    state.counters["p99_us"] = redraw.p99;
    state.counters["qpainter_median_us"] = plain.median;
    state.counters["x_qpainter"] = plain.median > 0 ? redraw.median / plain.median : 0;
}
BENCHMARK(BM_OutputTabFullRedraw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_OutputTabMeterTick(benchmark::State& state) {
    Stats tick, plain;
    for (auto _ : state) {
        auto row = scene().row();
        auto view = scene().tab->view();
        if (!row) {
            state.SkipWithError("no row");
            return;
        }
        const size_t analog = row->analogOutputs().size(), pairs = row->digitalOutputs().size();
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
        QImage image(1400, 400, QImage::Format_ARGB32_Premultiplied);
        plain = timeUs(
            [&](int i) {
                QPainter p(&image);
                scene().drawMeters(p, i);
            },
            400);
        state.SetIterationTime(tick.median / 1e6);
    }
    state.counters["median_us"] = tick.median;
    state.counters["p99_us"] = tick.p99;
    state.counters["qpainter_median_us"] = plain.median;
    state.counters["x_qpainter"] = plain.median > 0 ? tick.median / plain.median : 0;
}
BENCHMARK(BM_OutputTabMeterTick)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_FrontPanelKnobToTabAndToolbar(benchmark::State& state) {
    Stats latency;
    for (auto _ : state) {
        auto row = scene().row();
        if (!row || !row->speakerOutputs() || !scene().toolbar->mainOutputLevel) {
            state.SkipWithError("no monitor section");
            return;
        }
        auto& inTab = *row->speakerOutputs()->mainOutputLevel;
        auto& inToolbar = *scene().toolbar->mainOutputLevel;
        std::vector<double> t;
        for (int i = 0; i < 40; ++i) {
            // Between 21 and 30 dB of attenuation, never the value shown.
            const int attenuation = 21 + (i % 10);
            if (-inTab.intValue() == attenuation) continue;
            const auto t0 = SteadyClock::now();
            (void)scene().control->command("knob main " + std::to_string(attenuation));
            if (!pumpUntil([&] { return inTab.intValue() == -attenuation && inToolbar.intValue() == -attenuation; }, 5)) {
                state.SkipWithError("the knobs did not follow");
                return;
            }
            scene().tab->view()->displayIfNeeded();
            scene().toolbar->view()->displayIfNeeded();
            t.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count());
        }
        latency = statsOf(std::move(t));
        state.SetIterationTime(latency.median / 1e3);
    }
    state.counters["median_ms"] = latency.median;
    state.counters["p99_ms"] = latency.p99;
}
BENCHMARK(BM_FrontPanelKnobToTabAndToolbar)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return zarn::bench::runTabBenchmarks(argc, argv, [] { scene(); });
}
