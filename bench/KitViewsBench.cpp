// Redraw of a row of 64 meter-sized (12 x 136) kit views, each drawing an image strip and its lit
// part, headless: the median time of a full redraw and of one view's invalidation, against the same
// pictures drawn directly with QPainter in the same run: by one plain widget (the reference), and
// by 64 plain child widgets (what the toolkit costs for one widget per view, without the kit).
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

// The strips: dark LEDs, and lit ones (green), as the meter art is laid out (pitch 4).
Image strip(bool lit) {
    ImageCanvas canvas(kW, kH);
    canvas.draw([&](GraphicsContext& g) {
        g.setFillColor(Color::gray8(40));
        g.fillRect({0, 0, kW, kH});
        g.setFillColor(lit ? Color::rgb8(40, 230, 60) : Color::gray8(70));
        for (int i = 0; i < 32; ++i) g.fillRect({1, 4.0 * i + 1, kW - 2, 3});
    });
    return canvas.image();
}

int levelOf(int meter) { return (meter * 7) % 33; }  // LEDs lit

class MeterView : public View {
public:
    MeterView(Rect frame, const Image& off, const Image& on, int level) : View(frame), m_off(off), m_on(on), m_level(level) {}
    void drawRect(const Rect&) override {
        GraphicsContext& g = *GraphicsContext::current();
        g.drawImage(m_off, bounds());
        if (m_level > 0) {
            g.save();
            g.clipToRect({0, 0, kW, 4.0 * m_level});
            g.drawImage(m_on, bounds());
            g.restore();
        }
    }

private:
    Image m_off, m_on;
    int m_level;
};

// The reference: one widget painting the same 64 strips with QPainter.
class PlainMeters : public QWidget {
public:
    PlainMeters(QImage off, QImage on) : m_off(std::move(off)), m_on(std::move(on)) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.fillRect(e->rect(), QColor(236, 236, 236));
        for (int i = 0; i < kMeters; ++i) {
            const QRect r(2 + i * kPitch, 2, kW, kH);
            if (!e->rect().intersects(r)) continue;
            p.drawImage(r.topLeft(), m_off);
            const int lit = 4 * levelOf(i);
            if (lit > 0) p.drawImage(QPoint(r.x(), r.y() + kH - lit), m_on, QRect(0, kH - lit, kW, lit));
        }
    }

private:
    QImage m_off, m_on;
};

// The second reference: the same 64 meters as 64 plain child widgets, each painting itself with
// QPainter (one widget per meter, as the kit has one widget per view).
class PlainMeterWidget : public QWidget {
public:
    PlainMeterWidget(QWidget* parent, const QImage& off, const QImage& on, int level)
        : QWidget(parent), m_off(off), m_on(on), m_level(level) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(QPoint(0, 0), m_off);
        const int lit = 4 * m_level;
        if (lit > 0) p.drawImage(QPoint(0, kH - lit), m_on, QRect(0, kH - lit, kW, lit));
    }

private:
    QImage m_off, m_on;
    int m_level;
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
        const Image off = strip(false), on = strip(true);
        const double width = 4 + kMeters * kPitch, height = kH + 4;
        sc->window = std::make_shared<Window>(Rect{0, 0, width, height}, BorderlessWindowMask);
        auto row = std::make_shared<View>(Rect{0, 0, width, height});
        sc->window->contentView()->addSubview(row);
        for (int i = 0; i < kMeters; ++i) {
            auto m = std::make_shared<MeterView>(Rect{2.0 + i * kPitch, 2, kW, kH}, off, on, levelOf(i));
            row->addSubview(m);
            sc->meters.push_back(m);
        }
        sc->window->orderFront();
        sc->plain = std::make_unique<PlainMeters>(off.impl()->pixels, on.impl()->pixels);
        sc->plain->setGeometry(0, 300, int(width), int(height));
        sc->plain->show();
        sc->plainRow = std::make_unique<QWidget>();
        sc->plainRow->setGeometry(0, 500, int(width), int(height));
        sc->plainRow->setAutoFillBackground(true);
        for (int i = 0; i < kMeters; ++i) {
            auto* m = new PlainMeterWidget(sc->plainRow.get(), off.impl()->pixels, on.impl()->pixels, levelOf(i));
            m->setGeometry(2 + i * kPitch, 2, kW, kH);
            sc->plainMeters.push_back(m);
        }
        sc->plainRow->show();
        QApplication::processEvents();
        return sc;
    }();
    return *s;
}

template <typename F>
double medianUs(F&& f, int samples) {
    std::vector<double> t;
    t.reserve(size_t(samples));
    for (int i = 0; i < samples; ++i) {
        const auto t0 = Clock::now();
        f(i);
        t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double g_plainFullUs = 0;
double g_plainOneUs = 0;
double g_widgetsFullUs = 0;
double g_widgetsOneUs = 0;

void fullKit(int) { scene().window->display(); }
void fullPlain(int) { scene().plain->repaint(); }
void oneKit(int i) {
    auto& m = scene().meters[size_t(i % kMeters)];
    m->setNeedsDisplay(true);
    m->displayIfNeeded();
}
void onePlain(int i) { scene().plain->repaint(2 + (i % kMeters) * kPitch, 2, kW, kH); }
void fullWidgets(int) { scene().plainRow->repaint(); }
void oneWidget(int i) { scene().plainMeters[size_t(i % kMeters)]->repaint(); }

void report(benchmark::State& state, double kitUs, double refUs, double widgetsUs) {
    state.counters["median_us"] = kitUs;
    state.counters["plain_qpainter_median_us"] = refUs;
    state.counters["x_plain_qpainter"] = refUs > 0 ? kitUs / refUs : 0;
    state.counters["qpainter_widgets_median_us"] = widgetsUs;
    state.counters["x_qpainter_widgets"] = widgetsUs > 0 ? kitUs / widgetsUs : 0;
}

void BM_FullRedraw64Meters(benchmark::State& state) {
    double kit = 0;
    for (auto _ : state) {
        kit = medianUs(fullKit, 101);
        state.SetIterationTime(kit / 1e6);
    }
    report(state, kit, g_plainFullUs, g_widgetsFullUs);
}
BENCHMARK(BM_FullRedraw64Meters)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

void BM_OneMeterInvalidated(benchmark::State& state) {
    double kit = 0;
    for (auto _ : state) {
        kit = medianUs(oneKit, 1001);
        state.SetIterationTime(kit / 1e6);
    }
    report(state, kit, g_plainOneUs, g_widgetsOneUs);
}
BENCHMARK(BM_OneMeterInvalidated)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    QApplication app(argc, argv);
    scene();
    // Warm both up, then the references (medians), measured in this run beside the kit's figures.
    medianUs(fullKit, 20);
    medianUs(fullPlain, 20);
    g_plainFullUs = medianUs(fullPlain, 101);
    g_plainOneUs = medianUs(onePlain, 1001);
    medianUs(fullWidgets, 20);
    g_widgetsFullUs = medianUs(fullWidgets, 101);
    g_widgetsOneUs = medianUs(oneWidget, 1001);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
