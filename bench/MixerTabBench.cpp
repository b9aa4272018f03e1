// The Mixer tab of one simulated unit (two mixer rows), headless, unitsim and hubrunner as
// processes: one meter tick of a full mixer row (its 16 meters: 12 inputs, the return's two, the
// master's two: levels pushed, one step 50 ms of meter time later, the pending redraws painted)
// and a full redraw of the tab,
// each beside one plain widget painting the same images (meter art, fader pieces, sticky buttons)
// and texts with QPainter at the same places, measured in the same run. Each figure comes with the
// main thread's CPU time per sample too, which other processes on a busy machine do not inflate.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "App/Controllers/mixer/OVMixerTabViewController.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioSystemModel.h"
#include "App/controls/OVSegmentView.h"
#include "bench/SimProcesses.h"
#include "bench/TabBench.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/qt/ImageImpl.h"
#include "platform/appkit/qt/ViewImpl.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/MainThread.h"
#include "platform/hal/HalHost.h"

using namespace zarn::kit;
using zarn::bench::Stats;
using zarn::bench::timeUs;

namespace {

QImage pixels(const char* name) {
    const Image i = Image::named(name);
    return i.isNull() ? QImage() : i.impl()->pixels;
}

QRect qrect(const Rect& r) { return QRect(int(r.origin.x), int(r.origin.y), int(r.size.width), int(r.size.height)); }

// What the reference paints, taken from the tab's own views (in the tab's flipped coordinates).
struct Picture {
    enum class Kind { Section, Meter, Fader, Sticky, Text, Knob };
    Kind kind;
    QRect rect;
    QString text;
    int meter = -1;  // index into the meter levels
};

// The reference: one plain widget that paints the pictures with QPainter.
class PlainTab : public QWidget {
public:
    PlainTab() {
        m_meterOff = pixels("Meter_Enabled");
        for (int n = 1; n <= 32; ++n) m_meterOn.push_back(pixels(("Meter_" + std::to_string(n) + "_LEDs_On").c_str()));
        m_top = pixels("Vertical_Slider_Top");
        m_bottom = pixels("Vertical_Slider_Bottom");
        m_groove = pixels("Vertical_Slider_Groove");
        m_knob = pixels("Vertical_Standard_Knob");
        m_sticky = pixels("Mute");
        m_font = QFont("DejaVu Sans");
        m_font.setPixelSize(9);
    }
    std::vector<Picture> pictures;
    std::vector<int> lit;  // LEDs lit per meter

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setFont(m_font);
        for (const Picture& pic : pictures) {
            if (!e->region().intersects(pic.rect)) continue;
            const QRect& r = pic.rect;
            switch (pic.kind) {
                case Picture::Kind::Section:
                    p.fillRect(r, QColor(224, 224, 224));
                    p.fillRect(QRect(r.right() - 1, r.top(), 2, r.height()), QColor(153, 153, 153));
                    break;
                case Picture::Kind::Meter: {
                    p.drawImage(r.topLeft(), m_meterOff);
                    const int n = pic.meter >= 0 && size_t(pic.meter) < lit.size() ? lit[size_t(pic.meter)] : 0;
                    if (n > 0) p.drawImage(r.topLeft(), m_meterOn[size_t(std::min(n, 32) - 1)]);
                    break;
                }
                case Picture::Kind::Fader:
                    p.drawImage(QRect(r.x() + 8, r.y(), 8, 6), m_top);
                    p.drawImage(QRect(r.x() + 8, r.y() + 5, 8, r.height() - 9), m_groove);
                    p.drawImage(QRect(r.x() + 8, r.bottom() - 3, 8, 4), m_bottom);
                    p.drawImage(QPoint(r.x(), r.y() + r.height() / 3), m_knob);
                    break;
                case Picture::Kind::Sticky: p.drawImage(r, m_sticky); break;
                case Picture::Kind::Text: p.drawText(r, Qt::AlignCenter, pic.text); break;
                case Picture::Kind::Knob:
                    p.setRenderHint(QPainter::Antialiasing, true);
                    p.setPen(QPen(QColor(112, 112, 112), 2));
                    p.drawEllipse(r.adjusted(4, 4, -4, -4));
                    p.setRenderHint(QPainter::Antialiasing, false);
                    break;
            }
        }
    }

private:
    QImage m_meterOff, m_top, m_bottom, m_groove, m_knob, m_sticky;
    std::vector<QImage> m_meterOn;
    QFont m_font;
};

struct Scene : zarn::bench::SimProcesses {
    Scene()
        : SimProcesses("com.zarn.consolia", ZARN_BUILD_DIR_DEFAULT, ZARN_HALGATE_PLUGIN),
          unitModel(ZARN_BUILD_DIR_DEFAULT),
          shown(Rect{0, 0, 1300, 600}, unitModel.unit),
          tab(shown.tab) {
        collect();
        plain.resize(int(tab->view()->frame().width()), int(tab->view()->frame().height()));
        plain.show();
        QApplication::processEvents();
    }
    std::shared_ptr<OVMixerTabRowViewController> row() const {
        return tab && !tab->rows().empty() ? std::dynamic_pointer_cast<OVMixerTabRowViewController>(tab->rows()[0])
                                           : nullptr;
    }
    // The tab's visible views, as pictures for the reference; row 0's meters first, numbered.
    void collect() {
        auto root = tab->view();
        std::vector<const View*> firstRowMeters;
        if (auto r = row()) {
            for (const auto& s : r->channelStrips()) firstRowMeters.push_back(s->levelMeter.get());
            firstRowMeters.push_back(r->softwareReturn()->softwareReturnLeftLevel.get());
            firstRowMeters.push_back(r->softwareReturn()->softwareReturnRightLevel.get());
            firstRowMeters.push_back(r->master()->masterLeftLevel.get());
            firstRowMeters.push_back(r->master()->masterRightLevel.get());
        }
        const double height = root->frame().height();
        std::function<void(const std::shared_ptr<View>&)> walk = [&](const std::shared_ptr<View>& v) {
            if (!v || v->isHidden()) return;
            // In the tab's coordinates, then flipped for the widget (the tab's view is y-up or not).
            Rect r = v->convertRectToView(v->bounds(), root.get());
            if (!root->isFlipped()) r.origin.y = height - r.origin.y - r.size.height;
            Picture pic{Picture::Kind::Section, qrect(r), {}, -1};
            bool add = true;
            if (dynamic_cast<const OVAudioMeterView*>(v.get())) {
                pic.kind = Picture::Kind::Meter;
                auto it = std::find(firstRowMeters.begin(), firstRowMeters.end(), v.get());
                if (it != firstRowMeters.end()) pic.meter = int(it - firstRowMeters.begin());
            } else if (dynamic_cast<const OVFaderControl*>(v.get())) {
                pic.kind = Picture::Kind::Fader;
            } else if (dynamic_cast<const OVStickyButton*>(v.get())) {
                pic.kind = Picture::Kind::Sticky;
            } else if (dynamic_cast<const OVPanControl*>(v.get())) {
                pic.kind = Picture::Kind::Knob;
            } else if (auto* t = dynamic_cast<const TextField*>(v.get())) {
                pic.kind = Picture::Kind::Text;
                pic.text = QString::fromStdString(const_cast<TextField*>(t)->stringValue());
            } else if (!dynamic_cast<const OVSegmentView*>(v.get())) {
                add = false;
            }
            if (add) plain.pictures.push_back(pic);
            for (const auto& s : v->subviews()) walk(s);
        };
        walk(root);
        plain.lit.assign(firstRowMeters.size(), 0);
        meterRects.clear();
        for (const auto& pic : plain.pictures)
            if (pic.kind == Picture::Kind::Meter && pic.meter >= 0) meterRects.push_back(pic.rect);
    }

    zarn::bench::UnitModel unitModel;
    zarn::bench::TabInWindow<OVMixerTabViewController> shown;
    std::shared_ptr<OVMixerTabViewController> tab;
    PlainTab plain;
    std::vector<QRect> meterRects;
};

Scene& scene() {
    static Scene* s = new Scene;  // the processes stay up for the run
    return *s;
}

float levelAt(int i, size_t k) { return -40.0f + float((i * 7 + int(k) * 5) % 40); }

void BM_MixerRowMeterTick(benchmark::State& state) {
    Stats tick, plain;
    for (auto _ : state) {
        auto row = scene().row();
        if (!row || row->channelStrips().size() != 12) {
            state.SkipWithError("no mixer row");
            return;
        }
        auto view = scene().tab->view();
        // Meter time as at 20 Hz: each tick is 50 ms after the last, so falling bars move.
        FakeClock clock;
        tick = timeUs(
            [&](int i) {
                clock.advance(0.05);
                for (size_t k = 0; k < 12; ++k) {
                    row->setAnalogMeterValue(levelAt(i, k), k);
                    row->setAnalogMeterOver(levelAt(i, k) > -3, k);
                }
                for (size_t s = 0; s < 2; ++s) {
                    row->setSoftwareReturnMeterValue(levelAt(i, 12 + s), s);
                    row->setMasterMeterValue(levelAt(i, 14 + s), s);
                }
                scene().tab->updateMeters();
                view->displayIfNeeded();
            },
            400);
        // The same 16 meters in the plain widget: new levels, the meters repainted.
        auto& p = scene().plain;
        plain = timeUs(
            [&](int i) {
                QRegion dirty;
                for (size_t k = 0; k < p.lit.size(); ++k) {
                    const int lit = std::max(0, int((levelAt(i, k) + 48) / 1.5));
                    if (lit != p.lit[k] && k < scene().meterRects.size()) dirty += scene().meterRects[k];
                    p.lit[k] = lit;
                }
                if (!dirty.isEmpty()) p.repaint(dirty);
            },
            400);
        state.SetIterationTime(tick.median / 1e6);
    }
    state.counters["median_us"] = tick.median;
    state.counters["p99_us"] = tick.p99;
    state.counters["cpu_median_us"] = tick.cpuMedian;
    state.counters["qpainter_median_us"] = plain.median;
    state.counters["x_qpainter"] = plain.median > 0 ? tick.median / plain.median : 0;
}
BENCHMARK(BM_MixerRowMeterTick)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_MixerTabFullRedraw(benchmark::State& state) {
    Stats redraw, plain;
    for (auto _ : state) {
        auto view = scene().tab->view();
        redraw = timeUs([&](int) { view->display(); }, 200);
        plain = timeUs([&](int) { scene().plain.repaint(); }, 200);
        state.SetIterationTime(redraw.median / 1e6);
    }
    state.counters["median_us"] = redraw.median;
    state.counters["p99_us"] = redraw.p99;
    state.counters["cpu_median_us"] = redraw.cpuMedian;
    state.counters["qpainter_median_us"] = plain.median;
    state.counters["qpainter_cpu_median_us"] = plain.cpuMedian;
    state.counters["x_qpainter"] = plain.median > 0 ? redraw.median / plain.median : 0;
    state.counters["pictures"] = double(scene().plain.pictures.size());
}
BENCHMARK(BM_MixerTabFullRedraw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return zarn::bench::runTabBenchmarks(argc, argv, [] { scene(); }, [] { zarn::bench::saveBenchPng(*scene().tab->view()); });
}
