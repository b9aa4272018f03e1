// What the panel's tab benchmarks share: timing (wall and this thread's CPU per sample), the
// panel's model of the simulated unit (the audio layer opened on it), a tab of that unit in a
// borderless window, and the tab's picture saved for comparing drawing changes pixel for pixel.
// The simulated unit and the daemon run as processes the benchmark starts first (SimProcesses).
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "App/Controllers/shared/OVViewController.h"
#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioSystemModel.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/qt/QtLoopBackend.h"
#include "platform/appkit/qt/ViewImpl.h"
#include "platform/appkit/views/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/hal/HalHost.h"

namespace zarn::bench {

using SteadyClock = std::chrono::steady_clock;

inline double secondsSince(SteadyClock::time_point t0) {
    return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

// Runs the event loop until pred() holds or `seconds` pass; false on the time-out.
template <typename Pred>
bool pumpUntil(Pred pred, double seconds) {
    const auto t0 = SteadyClock::now();
    while (!pred()) {
        if (secondsSince(t0) > seconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

struct Stats {
    double median = 0, p99 = 0;
    double cpuMedian = 0;  // this thread's CPU time: what the drawing costs whoever else runs
};

inline Stats statsOf(std::vector<double> t) {
    if (t.empty()) return {};
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t[std::min(t.size() - 1, size_t(double(t.size()) * 0.99))], 0};
}

inline double threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// f(i) for i in [0, samples), each timed in µs: median and p99 of the wall time, median CPU.
template <typename F>
Stats timeUs(F&& f, int samples) {
    std::vector<double> t, cpu;
    t.reserve(size_t(samples));
    cpu.reserve(size_t(samples));
    for (int i = 0; i < samples; ++i) {
        const double c0 = threadCpuUs();
        const auto t0 = SteadyClock::now();
        f(i);
        t.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - t0).count());
        cpu.push_back(threadCpuUs() - c0);
    }
    Stats s = statsOf(std::move(t));
    s.cpuMedian = statsOf(std::move(cpu)).median;
    return s;
}

// The panel's model with the simulated unit in it, the panel's resources in place: made once the
// processes run, on the main thread.
struct UnitModel {
    explicit UnitModel(const std::string& buildDir) {
        zarn::kit::Bundle::setMainForTesting(buildDir + "/consolia.resources");
        auto& host = zarn::hal::HalHost::instance();
        host.setMainQueuePump([] { return zarn::kit::MainThread::isMainThread(); },
                              [] { QCoreApplication::sendPostedEvents(); });
        host.startUsbDiscovery();
        pumpUntil([&] { return host.devices().size() == 1 && host.plugInOpen(host.devices()[0]); }, 20);
        model = std::make_unique<OVAudioSystemModel>();
        for (const auto& d : model->allDevices())
            if (d->modelUID() == "AppleUSBAudioDevice:Tesmor | Tetrel") unit = d;
    }
    ~UnitModel() {
        unit.reset();
        model.reset();
        zarn::hal::HalHost::instance().stopUsbDiscovery();
        zarn::kit::Bundle::setMainForTesting(std::nullopt);
    }
    UnitModel(const UnitModel&) = delete;
    UnitModel& operator=(const UnitModel&) = delete;

    std::unique_ptr<OVAudioSystemModel> model;
    std::shared_ptr<OVAudioDeviceModel> unit;
};

// A tab of type T showing `device` (when there is one), filling a borderless window, shown.
template <typename T>
struct TabInWindow {
    TabInWindow(const zarn::kit::Rect& frame, const std::shared_ptr<zarn::kit::Object>& device) {
        window = std::make_shared<zarn::kit::Window>(frame, zarn::kit::BorderlessWindowMask);
        tab = OVViewController::create<T>();
        tab->view()->setFrame(window->contentView()->bounds());
        window->contentView()->addSubview(tab->view());
        if (device)
            tab->setTabContext(std::make_shared<const std::vector<std::shared_ptr<zarn::kit::Object>>>(
                std::vector<std::shared_ptr<zarn::kit::Object>>{device}));
        window->orderFront();
        QApplication::processEvents();
    }
    ~TabInWindow() {
        tab.reset();
        window.reset();
    }
    TabInWindow(const TabInWindow&) = delete;
    TabInWindow& operator=(const TabInWindow&) = delete;

    std::shared_ptr<zarn::kit::Window> window;
    std::shared_ptr<T> tab;
};

// ZARN_BENCH_PNG=<file>: the view as its last redraw drew it (`suffix` goes before ".png" when a
// program saves several), to compare drawing changes pixel for pixel.
inline void saveBenchPng(zarn::kit::View& view, const std::string& suffix = "") {
    const char* png = std::getenv("ZARN_BENCH_PNG");
    if (!png || !*png) return;
    std::string path(png);
    if (!suffix.empty()) {
        const auto dot = path.rfind(".png");
        path = dot == std::string::npos ? path + suffix : path.substr(0, dot) + suffix + ".png";
    }
    if (QWidget* w = view.impl().widget) {
        if (!w->grab().save(QString::fromStdString(path), "PNG")) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    }
}

// The main of a tab benchmark program: offscreen at one pixel per point, images by name from the
// panel's resources as the panel finds them beside itself (set before the first is asked for, as a
// missing one is remembered), the kit's fonts; `makeScene` runs before the first benchmark and
// `after` once they all ran.
inline int runTabBenchmarks(int argc, char** argv, const std::function<void()>& makeScene,
                            const std::function<void()>& after = {}) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZARN_BUNDLE", ZARN_BUILD_DIR_DEFAULT "/consolia.resources", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    QApplication app(argc, argv);
    zarn::kit::QtLoopBackend loop;
    loop.install();
    (void)zarn::kit::registerKitFonts();
    makeScene();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (after) after();
    benchmark::Shutdown();
    loop.uninstall();
    return 0;
}

}  // namespace zarn::bench
