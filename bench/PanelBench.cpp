// The control panel: its start to the first drawn window (median of 5, the launch's 2 s splash
// pause included) against a bare toolkit application's start to its first drawn window; and the
// CPU share of the running panel with the meter poll on and the unit's meters moving (unitsim's
// sine generator; the Input tab's row reads the unit's inputs 20 times a second through the daemon
// and redraws its meters offscreen) against an idle application with a 20 Hz timer, both measured
// in this run; the same on the Mixer tab (the most meters: both mixers' rows, 16 meters each). A
// further figure takes the same poll with a row that only takes the values.
#include <QApplication>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "App/Controllers/shared/OVMeterUpdateProtocol.h"
#include "App/Model/OVAudioChannelModel.h"
#include "App/shell/OVApplicationDelegate.h"
#include "App/Controllers/mixer/OVMixerTabViewController.h"
#include "App/shell/OVBrevantFullViewWindow.h"
#include "App/shell/OVDocument.h"
#include "bench/BenchSupport.h"
#include "platform/appkit/graphics/Font.h"
#include "platform/appkit/qt/QtLoopBackend.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Sleeper.h"
#include "platform/foundation/Timer.h"
#include "platform/hal/HalHost.h"
#include "platform/usb/UsbBus.h"
#include "tests/support/E2E.h"

using namespace std::chrono_literals;

namespace {

std::string g_self;

// The reference's start: a window that ends the process once it has been painted.
class FirstPaint : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QTimer::singleShot(0, [] { QCoreApplication::exit(0); }); }
};

int referenceStart(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstPaint w;
    w.resize(1000, 660);
    w.show();
    return app.exec();
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void pumpFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Stack {
    zarn::e2e::TempRoot root;
    std::unique_ptr<zarn::e2e::Process> sim, daemon;
    explicit Stack(const char* meters) {
        zarn::e2e::SpawnOptions s;
        s.args = {"--socket", root.at("unitsim.sock"), "--meters", meters};
        s.logDir = root.at("logs");
        sim = zarn::e2e::Process::spawn(zarn::e2e::findExecutable("unitsim"), s);
        sim->waitForSocket(root.at("unitsim.sock"));
        zarn::e2e::SpawnOptions d;
        d.env = {{"ZARN_ROOT", root.path()}, {"ZARN_USB", "sim:" + root.at("unitsim.sock")}};
        d.logDir = root.at("logs");
        daemon = zarn::e2e::Process::spawn(zarn::e2e::findExecutable("hubrunner"), d);
        daemon->waitForSocket(zarn::e2e::daemonSocketPath(root.path()));
    }
};

void BM_PanelStartToFirstWindow(benchmark::State& state) {
    Stack stack("fixed");
    std::vector<double> panel, reference;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            zarn::e2e::SpawnOptions o;
            const std::string run = stack.root.at("run" + std::to_string(i));
            std::filesystem::create_directories(run + "/rt");
            std::filesystem::permissions(run + "/rt", std::filesystem::perms::owner_all);
            o.env = {{"ZARN_ROOT", stack.root.path()},
                     {"ZARN_USB", "sim:" + stack.root.at("unitsim.sock")},
                     {"XDG_RUNTIME_DIR", run + "/rt"},
                     {"QT_QPA_PLATFORM", "offscreen"},
                     {"ZARN_GRAB", run + "/shot.png:0:quit"}};
            o.logDir = run;
            auto t0 = std::chrono::steady_clock::now();
            auto p = zarn::e2e::Process::spawn(zarn::e2e::findExecutable("consolia"), o);
            if (p->waitExit(60s) != 0) state.SkipWithError("consolia did not start and quit");
            panel.push_back(secondsSince(t0));

            zarn::e2e::SpawnOptions r;

            r.args = {"--reference-start"};
            r.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", run + "/rt"}};
            r.logDir = run;
            t0 = std::chrono::steady_clock::now();
            auto q = zarn::e2e::Process::spawn(g_self, r);
            if (q->waitExit(60s) != 0) state.SkipWithError("the reference did not start");
            reference.push_back(secondsSince(t0));
        }
    }
    const double pm = zarn::bench::Percentile(panel, 0.5), rm = zarn::bench::Percentile(reference, 0.5);
    state.counters["panel_median_s"] = pm;
    state.counters["reference_median_s"] = rm;
    state.counters["panel_minus_splash_s"] = pm - 2.0;
    state.counters["ratio"] = rm > 0 ? pm / rm : 0;
}
BENCHMARK(BM_PanelStartToFirstWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One row of the unit's inputs on the Input tab: what a tab's meter row takes from the poll.
class Row : public OVViewController, public OVMeterRowProtocol {
public:
    explicit Row(std::shared_ptr<zarn::kit::Object> d) : m_device(std::move(d)) {}
    std::shared_ptr<zarn::kit::Object> getDevice() const override { return m_device; }
    void recallPeakLevelAtIndex(size_t) override {}
    void setAnalogMeterValue(float level, size_t) override { sum += level; }
    void setAnalogMeterOver(bool, size_t) override {}
    void setDigitalMeterValue(float l, float r, size_t) override { sum += l + r; }
    void setDigitalMeterOver(bool, bool, size_t) override {}
    void setMeterPeakHold(int) override {}
    void setMeterOverHold(int) override {}
    void updateMeters() override { ++fed; }
    std::shared_ptr<zarn::kit::Object> m_device;
    double sum = 0;
    long fed = 0;
};

class Tab : public OVRowTabViewController, public OVMeterUpdateProtocol {
public:
    static constexpr const char* kNibName = "OVPlaceholderTabView";
    void setTabContext(DeviceArray devices) override {
        OVRowTabViewController::setTabContext(devices);
        rows().clear();
        if (devices)
            for (const auto& d : *devices)
                if (d) rows().push_back(std::make_shared<Row>(d));
    }
    void updateMeters() override { ++ticks; }
    long ticks = 0;
};

void BM_PanelCpuShareWithMetersMoving(benchmark::State& state) {
    const bool realTab = state.range(0) != 0;
    const bool mixerTab = state.range(0) == 2;
    const double seconds = 5.0;
    Stack stack("sine");
    setenv("ZARN_ROOT", stack.root.path().c_str(), 1);
    setenv("ZARN_USB", ("sim:" + stack.root.at("unitsim.sock")).c_str(), 1);
    setenv("ZARN_BUNDLE_ID", "com.zarn.consolia", 1);
    setenv("ZARN_HALGATE", (zarn::e2e::buildDir() + "/lib/halgate.so").c_str(), 1);
    zarn::kit::Bundle::setMainForTesting(zarn::e2e::buildDir() + "/consolia.resources");
    zarn::hal::HalHost::instance().setMainQueuePump([] { return zarn::kit::MainThread::isMainThread(); },
                                                    [] { QCoreApplication::sendPostedEvents(); });
    // Each run has its own simulator: a bus for it.
    zarn::usb::setProcessUsbBus(zarn::usb::makeUsbBus());
    zarn::hal::HalHost::instance().startUsbDiscovery();
    zarn::kit::RecordingSleeper sleeper;
    std::shared_ptr<Tab> tab;
    if (!realTab) OVBrevantFullViewWindow::setTabFactory(0, [&] { return tab = OVViewController::create<Tab>(); });
    double panelShare = 0, referenceShare = 0;
    long ticks = 0;
    for (auto _ : state) {
        {
            OVApplicationDelegate delegate;
            delegate.launch();
            const auto t0 = std::chrono::steady_clock::now();
            while (secondsSince(t0) < 20 && !(zarn::model::MeterHub::shared().lastTick().groupsRead > 0 &&
                                               (realTab || (tab && tab->ticks > 10))))
                pumpFor(0.1);
            if (mixerTab) {
                // The Mixer tab: until its rows are there and its meters have been fed a while.
                auto window = OVBrevantWindowFactory::mainWindow();
                if (window) window->selectTab(6);
                auto mixer = window ? std::dynamic_pointer_cast<OVMixerTabViewController>(window->tabViewController(6))
                                    : nullptr;
                const auto t1 = std::chrono::steady_clock::now();
                while (secondsSince(t1) < 20 && !(mixer && !mixer->rows().empty())) pumpFor(0.1);
                if (!mixer || mixer->rows().empty()) state.SkipWithError("no mixer rows");
                pumpFor(1.0);
            }
            const long before = tab ? tab->ticks : 0;
            const double cpu0 = zarn::bench::ProcessCpuMicros();
            const auto w0 = std::chrono::steady_clock::now();
            pumpFor(seconds);
            panelShare = (zarn::bench::ProcessCpuMicros() - cpu0) / 1e6 / secondsSince(w0);
            ticks = realTab ? long(seconds * 20) : (tab ? tab->ticks - before : 0);
            if (zarn::model::MeterHub::shared().lastTick().groupsRead == 0) state.SkipWithError("no meters read");
            // The panel keeps the tab it shows: the next start must find the Input tab again.
            if (mixerTab)
                if (auto window = OVBrevantWindowFactory::mainWindow()) window->selectTab(0);
            delegate.onWillTerminate();
        }
        OVBrevantWindowFactory::resetForTesting();
        zarn::hal::HalHost::instance().stopUsbDiscovery();
        zarn::usb::setProcessUsbBus(nullptr);
        pumpFor(0.2);
        // The reference: nothing but a 20 Hz timer on the same loop.
        long fired = 0;
        auto timer = zarn::kit::Timer::repeating(0.05, [&] { ++fired; });
        const double cpu0 = zarn::bench::ProcessCpuMicros();
        const auto w0 = std::chrono::steady_clock::now();
        pumpFor(seconds);
        referenceShare = (zarn::bench::ProcessCpuMicros() - cpu0) / 1e6 / secondsSince(w0);
        timer.invalidate();
    }
    OVBrevantFullViewWindow::setTabFactory(0, nullptr);
    state.counters["panel_cpu_percent"] = panelShare * 100;
    state.counters["idle_20Hz_cpu_percent"] = referenceShare * 100;
    if (!realTab) state.counters["meter_ticks_per_s"] = double(ticks) / seconds;
    state.counters["ratio"] = referenceShare > 0 ? panelShare / referenceShare : 0;
}
// 1: the Input tab's own row with its meter views; 0: a row that only takes the values; 2: the
// Mixer tab's rows.
BENCHMARK(BM_PanelCpuShareWithMetersMoving)->Arg(1)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    g_self = std::filesystem::canonical("/proc/self/exe").string();
    if (argc > 1 && std::string(argv[1]) == "--reference-start") return referenceStart(argc, argv);
    if (!std::getenv("ZARN_BUILD_DIR")) setenv("ZARN_BUILD_DIR", ZARN_BUILD_DIR_DEFAULT, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Images by name from the panel's resources, as the panel finds them beside itself.
    setenv("ZARN_BUNDLE", (zarn::e2e::buildDir() + "/consolia.resources").c_str(), 1);
    const std::string rt = zarn::e2e::buildDir() + "/bench-panel-rt";
    std::filesystem::create_directories(rt);
    std::filesystem::permissions(rt, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
    QApplication app(argc, argv);
    zarn::kit::QtLoopBackend loop;
    loop.install();
    (void)zarn::kit::registerKitFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    loop.uninstall();
    return 0;
}
