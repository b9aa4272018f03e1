// The tabs without meters of one simulated unit, headless, unitsim and hubrunner as processes: a
// full redraw of the Device Settings tab, the System Setup tab and the Routing tab (the unit's
// outputs; its input and standalone routing tabs show only a blank row), each beside one plain
// widget that paints, with QPainter, a fill of every visible view's rectangle and every text
// field's text at the same places, measured in the same run. Each figure comes with the main
// thread's CPU time per sample too.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Controllers/routing/OVRoutingTabViewControllers.h"
#include "App/Controllers/settings/OVSettingsTabViewControllers.h"
#include "bench/SimProcesses.h"
#include "bench/TabBench.h"
#include "platform/appkit/controls/TextField.h"
#include "platform/appkit/graphics/Font.h"

using namespace zarn::kit;
using zarn::bench::Stats;
using zarn::bench::timeUs;

namespace {

constexpr Rect kWindow{0, 0, 1300, 700};

// The reference: one plain widget painting a fill per view and the text fields' texts.
class PlainTab : public QWidget {
public:
    PlainTab() {
        m_font = QFont("DejaVu Sans");
        m_font.setPixelSize(10);
    }
    struct Picture {
        QRect rect;
        QString text;  // empty: a fill
    };
    std::vector<Picture> pictures;

    // The tab's visible views, as pictures at their places in the tab's widget.
    void collect(View& root) {
        pictures.clear();
        const double height = root.frame().height();
        std::function<void(const std::shared_ptr<View>&)> walk = [&](const std::shared_ptr<View>& v) {
            if (!v || v->isHidden()) return;
            Rect r = v->convertRectToView(v->bounds(), &root);
            if (!root.isFlipped()) r.origin.y = height - r.origin.y - r.size.height;
            const QRect place(int(r.origin.x), int(r.origin.y), int(r.size.width), int(r.size.height));
            QString text;
            if (auto* t = dynamic_cast<TextField*>(v.get())) text = QString::fromStdString(t->stringValue());
            pictures.push_back({place, {}});
            if (!text.isEmpty()) pictures.push_back({place, text});
            for (const auto& s : v->subviews()) walk(s);
        };
        for (const auto& s : root.subviews()) walk(s);
        resize(int(root.frame().width()), int(root.frame().height()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(m_font);
        p.fillRect(rect(), QColor(232, 232, 232));
        for (const Picture& pic : pictures) {
            if (pic.text.isEmpty())
                p.fillRect(pic.rect, QColor(224, 224, 224));
            else
                p.drawText(pic.rect, Qt::AlignLeft | Qt::AlignVCenter, pic.text);
        }
    }

private:
    QFont m_font;
};

struct Scene : zarn::bench::SimProcesses {
    Scene()
        : SimProcesses("com.zarn.consolia", ZARN_BUILD_DIR_DEFAULT, ZARN_HALGATE_PLUGIN),
          unit(ZARN_BUILD_DIR_DEFAULT) {}
    zarn::bench::UnitModel unit;
};

Scene& scene() {
    static Scene* s = new Scene;  // the processes stay up for the run
    return *s;
}

template <typename T>
void fullRedraw(benchmark::State& state, const char* png) {
    Stats redraw, plain;
    PlainTab reference;
    for (auto _ : state) {
        if (!scene().unit.unit) {
            state.SkipWithError("no unit");
            return;
        }
        zarn::bench::TabInWindow<T> shown(kWindow, scene().unit.unit);
        if (shown.tab->rows().empty()) {
            state.SkipWithError("no row");
            return;
        }
        auto view = shown.tab->view();
        reference.collect(*view);
        reference.show();
        QApplication::processEvents();
        redraw = timeUs([&](int) { view->display(); }, 200);
        plain = timeUs([&](int) { reference.repaint(); }, 200);
        state.SetIterationTime(redraw.median / 1e6);
        zarn::bench::saveBenchPng(*view, png);
        reference.hide();
    }
    state.counters["median_us"] = redraw.median;
    state.counters["p99_us"] = redraw.p99;
    state.counters["cpu_median_us"] = redraw.cpuMedian;
    state.counters["qpainter_median_us"] = plain.median;
    state.counters["x_qpainter"] = plain.median > 0 ? redraw.median / plain.median : 0;
    state.counters["views"] = double(reference.pictures.size());
}

void BM_DeviceSettingsTabFullRedraw(benchmark::State& state) {
    fullRedraw<OVDeviceSettingsTabViewController>(state, "-device-settings");
}
BENCHMARK(BM_DeviceSettingsTabFullRedraw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_SystemSetupTabFullRedraw(benchmark::State& state) {
    fullRedraw<OVSystemSetupTabViewController>(state, "-system-setup");
}
BENCHMARK(BM_SystemSetupTabFullRedraw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_OutputRoutingTabFullRedraw(benchmark::State& state) {
    fullRedraw<OVOutputRoutingTabViewController>(state, "-output-routing");
}
BENCHMARK(BM_OutputRoutingTabFullRedraw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return zarn::bench::runTabBenchmarks(argc, argv, [] { scene(); });
}
