// Pointer moves across a routing grid of 32 x 64 cells, headless, through the toolkit's window as
// a user's pointer arrives: the median time per move event with the cells' and the grid's tracking
// rectangles (each move into a new cell lights its row and column), against the same grid with no
// tracking rectangles (the reference), measured in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSet>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "App/controls/OVRoutingGridMatrix.h"
#include "platform/appkit/views/Window.h"

using namespace zarn::kit;

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr unsigned kRows = 32, kColumns = 64;

struct Scene {
    std::shared_ptr<Window> window;
    std::shared_ptr<OVRoutingGridMatrix> grid;
    QWindow* handle = nullptr;
};

Scene makeScene(bool tracking) {
    OVRoutingGridControl::setTracksPointerForTesting(tracking);
    Scene s;
    const Rect f = OVRoutingGridMatrix::getFrameForRows(kRows, kColumns);
    s.window = std::make_shared<Window>(Rect{0, 0, f.width(), f.height()}, BorderlessWindowMask);
    s.grid = std::make_shared<OVRoutingGridMatrix>(f);
    s.grid->configureWithRows(kRows, kColumns, true);
    const QList<QWindow*> before = QGuiApplication::topLevelWindows();
    s.window->contentView()->addSubview(s.grid);
    s.window->orderFront();
    QApplication::processEvents();
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (!before.contains(w) && w->isVisible()) s.handle = w;
    OVRoutingGridControl::setTracksPointerForTesting(true);
    return s;
}

// The pointer's path: a walk through every cell, one cell per move, row by row (toolkit pixels,
// y down), so each move leaves one cell for its neighbour.
std::vector<QPoint> path() {
    std::vector<QPoint> out;
    for (unsigned r = 0; r < kRows; ++r)
        for (unsigned c = 0; c < kColumns; ++c) {
            const unsigned col = (r % 2) ? kColumns - 1 - c : c;
            out.emplace_back(int(44 * col + 22), int(20 * r + 10));
        }
    return out;
}

double medianUsPerMove(Scene& s, int laps) {
    const std::vector<QPoint> points = path();
    std::vector<double> t;
    t.reserve(points.size() * size_t(laps));
    for (int lap = 0; lap < laps; ++lap)
        for (const QPoint& p : points) {
            const auto t0 = SteadyClock::now();
            QTest::mouseEvent(QTest::MouseMove, s.handle, Qt::NoButton, Qt::NoModifier, p);
            QApplication::processEvents();
            t.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count());
        }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

Scene* g_tracked = nullptr;
Scene* g_untracked = nullptr;

void BM_RoutingGridPointerMove(benchmark::State& state) {
    double tracked = 0, untracked = 0;
    for (auto _ : state) {
        // Alternate the two grids so that drift affects both alike.
        untracked = medianUsPerMove(*g_untracked, 1);
        tracked = medianUsPerMove(*g_tracked, 1);
        state.SetIterationTime(tracked / 1e6);
    }
    state.counters["median_us_per_move"] = tracked;
    state.counters["untracked_median_us_per_move"] = untracked;
    state.counters["x_untracked"] = untracked > 0 ? tracked / untracked : 0;
}
BENCHMARK(BM_RoutingGridPointerMove)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    QApplication app(argc, argv);
    Scene tracked = makeScene(true);
    Scene untracked = makeScene(false);
    if (!tracked.handle || !untracked.handle) return 1;
    g_tracked = &tracked;
    g_untracked = &untracked;
    // Warm up both.
    medianUsPerMove(tracked, 1);
    medianUsPerMove(untracked, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
