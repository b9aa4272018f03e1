// Redraw of a row of 64 meter-sized (12 x 136) kit views, each drawing the image strip of its level
// as the application's meters do, headless: the median time of a full redraw and of one view's
// invalidation, against the same pictures drawn directly with QPainter in the same run, sample by
// sample in turn (one meter: its area invalidated, then painted by the toolkit's pending update):
// by one plain widget (the reference), and by 64 plain child widgets (what the toolkit costs for
// one widget per view, without the kit: the kit's own cost is the ratio to these).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/ImageCanvas.h"
#include "platform/appkit/qt/ImageImpl.h"
#include "platform/appkit/views/View.h"
#include "platform/appkit/views/Window.h"

using namespace zarn::kit;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMeters = 64;
constexpr int kW = 12, kH = 136, kPitch = 14;

// The strips as the meter art has them, one pre-rendered image per level (pitch 4): `lit` of the
// 32 LEDs lit (green) from the bottom, the rest dark.
Image strip(int lit) {
    ImageCanvas canvas(kW, kH);
    canvas.draw([&](GraphicsContext& g) {
        g.setFillColor(Color::gray8(40));
        g.fillRect({0, 0, kW, kH});
        for (int i = 0; i < 32; ++i) {
            g.setFillColor(i < lit ? Color::rgb8(40, 230, 60) : Color::gray8(70));
            g.fillRect({1, 4.0 * i + 1, kW - 2, 3});
        }
    });
    return canvas.image();
}

int levelOf(int meter) { return (meter * 7) % 33; }  // LEDs lit

// A meter as the application's level meter draws one: the strip of its level, one image.
class MeterView : public View {
public:
    MeterView(Rect frame, Image strip) : View(frame), m_strip(std::move(strip)) {}
    void drawRect(const Rect&) override { GraphicsContext::current()->drawImage(m_strip, bounds()); }

private:
    Image m_strip;
};

// The reference: one widget painting the same 64 strips with QPainter.
class PlainMeters : public QWidget {
public:
    explicit PlainMeters(std::vector<QImage> strips) : m_strips(std::move(strips)) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.fillRect(e->rect(), QColor(236, 236, 236));
        for (int i = 0; i < kMeters; ++i) {
            const QRect r(2 + i * kPitch, 2, kW, kH);
            if (e->rect().intersects(r)) p.drawImage(r.topLeft(), m_strips[size_t(i)]);
        }
    }

private:
    std::vector<QImage> m_strips;
};

// The second reference: the same 64 meters as 64 plain child widgets, each painting its strip with
// QPainter (one widget per meter, as the kit has one widget per view).
class PlainMeterWidget : public QWidget {
public:
    PlainMeterWidget(QWidget* parent, QImage strip) : QWidget(parent), m_strip(std::move(strip)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(QPoint(0, 0), m_strip);
    }

private:
    QImage m_strip;
};

struct Scene {
    std::shared_ptr<Window> window;
    std::vector<std::shared_ptr<MeterView>> meters;
    std::unique_ptr<PlainMeters> plain;
    std::unique_ptr<QWidget> plainRow;
    std::vector<PlainMeterWidget*> plainMeters;
};

Scene& scene() {
    static Scene* s = [] {
        auto* sc = new Scene;
        std::vector<Image> strips;
        std::vector<QImage> pixels;
        for (int i = 0; i < kMeters; ++i) {
            strips.push_back(strip(levelOf(i)));
            pixels.push_back(strips.back().impl()->pixels);
        }
        const double width = 4 + kMeters * kPitch, height = kH + 4;
        sc->window = std::make_shared<Window>(Rect{0, 0, width, height}, BorderlessWindowMask);
        auto row = std::make_shared<View>(Rect{0, 0, width, height});
        sc->window->contentView()->addSubview(row);
        for (int i = 0; i < kMeters; ++i) {
            auto m = std::make_shared<MeterView>(Rect{2.0 + i * kPitch, 2, kW, kH}, strips[size_t(i)]);
            row->addSubview(m);
            sc->meters.push_back(m);
        }
        sc->window->orderFront();
        sc->plain = std::make_unique<PlainMeters>(pixels);
        sc->plain->setGeometry(0, 300, int(width), int(height));
        sc->plain->show();
        sc->plainRow = std::make_unique<QWidget>();
        sc->plainRow->setGeometry(0, 500, int(width), int(height));
        sc->plainRow->setAutoFillBackground(true);
        for (int i = 0; i < kMeters; ++i) {
            auto* m = new PlainMeterWidget(sc->plainRow.get(), pixels[size_t(i)]);
            m->setGeometry(2 + i * kPitch, 2, kW, kH);
            sc->plainMeters.push_back(m);
        }
        sc->plainRow->show();
        QApplication::processEvents();
        return sc;
    }();
    return *s;
}

void fullKit() { scene().window->display(); }
void fullPlain() { scene().plain->repaint(); }
void fullWidgets() { scene().plainRow->repaint(); }
// One meter invalidated as the application's meters are (its area marked for redrawing), then
// painted by the toolkit's pending update, as the event loop would.
int g_one = 0;  // the meter the next "one" sample redraws
void paintPending() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }
void oneKit() {
    scene().meters[size_t(g_one % kMeters)]->setNeedsDisplay(true);
    paintPending();
}
void onePlain() {
    scene().plain->update(2 + (g_one % kMeters) * kPitch, 2, kW, kH);
    paintPending();
}
void oneWidget() {
    scene().plainMeters[size_t(g_one % kMeters)]->update();
    paintPending();
}

struct Medians {
    double kit = 0, plain = 0, widgets = 0;
};

// The kit's drawing and the two references taken in turn, sample by sample, so that whatever the
// machine does meanwhile weighs on all three alike; the median of each, in microseconds.
Medians interleavedMedians(void (*kit)(), void (*plain)(), void (*widgets)(), int samples) {
    std::vector<double> t[3];
    void (*f[3])() = {kit, plain, widgets};
    for (int i = 0; i < samples; ++i) {
        g_one = i;
        for (int k = 0; k < 3; ++k) {
            const auto t0 = Clock::now();
            f[k]();
            t[k].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {median(t[0]), median(t[1]), median(t[2])};
}

void report(benchmark::State& state, const Medians& m) {
    state.counters["median_us"] = m.kit;
    state.counters["plain_qpainter_median_us"] = m.plain;
    state.counters["x_plain_qpainter"] = m.plain > 0 ? m.kit / m.plain : 0;
    state.counters["qpainter_widgets_median_us"] = m.widgets;
    state.counters["x_qpainter_widgets"] = m.widgets > 0 ? m.kit / m.widgets : 0;
}

void BM_FullRedraw64Meters(benchmark::State& state) {
    Medians m;
    for (auto _ : state) {
        m = interleavedMedians(fullKit, fullPlain, fullWidgets, 301);
        state.SetIterationTime(m.kit / 1e6);
    }
    report(state, m);
}
BENCHMARK(BM_FullRedraw64Meters)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

void BM_OneMeterInvalidated(benchmark::State& state) {
    Medians m;
    for (auto _ : state) {
        m = interleavedMedians(oneKit, onePlain, oneWidget, 3001);
        state.SetIterationTime(m.kit / 1e6);
    }
    report(state, m);
}
BENCHMARK(BM_OneMeterInvalidated)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    QApplication app(argc, argv);
    scene();
    (void)interleavedMedians(fullKit, fullPlain, fullWidgets, 20);  // warm-up
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
