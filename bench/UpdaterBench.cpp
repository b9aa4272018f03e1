// The firmware updater's download of a 1 MiB image into the simulated unit (restart into update
// mode, search, image type, every block with its status read, closing block, restart), against
// the raw transfer of the same bytes as plain 64-byte download blocks over the same bus in the
// same run. In this process, and through unitsim's socket as the updater process sees the unit.
// The five seconds the updater gives a restarted unit before it looks for it are left out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "daemon/usb/TetrelUSB.h"
#include "platform/base/UniqueFd.h"
#include "platform/usb/SimClientBus.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "platform/usb/sim/UnitSimServer.h"
#include "tools/updater/DFUClass.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using zarn::usb::sim::SimUsbBus;

namespace {

constexpr size_t kImageBytes = 1 << 20;
constexpr uint32_t kLocation = zarn::usb::sim::kDefaultLocation;

struct Setup {
    std::string dir;
    std::shared_ptr<SimUsbBus> sim = std::make_shared<SimUsbBus>(1);
    std::unique_ptr<zarn::usb::sim::UnitSimServer> server;
    std::shared_ptr<zarn::usb::SimClientBus> client;
    std::vector<uint8_t> image = std::vector<uint8_t>(kImageBytes);
    std::string path;

    explicit Setup(bool overSocket) {
        char tmpl[] = "/tmp/updaterbench-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        auto o = sim->unit(0)->options();
        o.dfuDelay = 1ms;
        sim->unit(0)->setOptions(o);
        for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7);
        path = dir + "/fw.bin";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                    std::streamsize(image.size()));
        if (overSocket) {
            server = std::make_unique<zarn::usb::sim::UnitSimServer>(sim, dir + "/bus.sock");
            std::string error;
            if (server->start(&error)) client = std::make_shared<zarn::usb::SimClientBus>(dir + "/bus.sock");
            zarn::usb::setProcessUsbBus(client);
        } else {
            zarn::usb::setProcessUsbBus(sim);
        }
    }
    ~Setup() {
        zarn::usb::setProcessUsbBus(nullptr);
        client.reset();
        server.reset();
        std::filesystem::remove_all(dir);
    }

    // The unit's present attachment as this process sees it, once it has the given product.
    zarn::usb::UsbDeviceRef WaitFor(uint16_t product) {
        for (int i = 0; i < 5000; ++i) {
            for (const auto& d : zarn::usb::processUsbBus().enumerate())
                if (d && d->productId() == product && d->attached()) return d;
            std::this_thread::sleep_for(1ms);
        }
        return nullptr;
    }

    // The same bytes as download blocks, nothing else: no status reads, no restarts.
    bool RawTransfer(const zarn::usb::UsbDeviceRef& device) {
        for (size_t at = 0, block = 0; at < image.size(); at += 64, ++block) {
            zarn::usb::DeviceRequest r;
            r.bmRequestType = 0x21;
            r.bRequest = 1;
            r.wValue = uint16_t(block);
            r.wLength = 64;
            r.data = image.data() + at;
            if (device->deviceRequest(r) != zarn::usb::kIOReturnSuccess) return false;
        }
        return true;
    }
};

void BM_FirmwareDownload1MiB(benchmark::State& state) {
    Setup s(state.range(0) != 0);
    if (!s.WaitFor(0x2011)) {
        state.SkipWithError("no unit");
        return;
    }
    std::vector<double> raw, download;
    for (auto _ : state) {
        // Reference: the unit in update mode, the bytes sent raw, then back to run mode (untimed).
        {
            TetrelUSB run(kLocation);
            if (!run.init(0) || !run.XMOSResetIntoDFU()) {
                state.SkipWithError("no restart");
                return;
            }
        }
        auto update = s.WaitFor(DFUClass::kUpdateProductID);
        if (!update) {
            state.SkipWithError("no update mode");
            return;
        }
        auto t0 = Clock::now();
        const bool sent = s.RawTransfer(update);
        raw.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        zarn::usb::DeviceRequest back;
        back.bmRequestType = 0x21;
        back.bRequest = 243;
        back.wValue = 1000;
        update->deviceRequest(back);
        if (!sent || !s.WaitFor(0x2011)) {
            state.SkipWithError("raw transfer failed");
            return;
        }

        DFUClass dfu;
        dfu.setTiming({0ms, 10000ms, 1ms});
        // The sequence's progress lines would break the report's table.
        std::fflush(stdout);
        const zarn::UniqueFd saved(dup(1));
        if (const zarn::UniqueFd null(open("/dev/null", O_WRONLY | O_CLOEXEC)); null) dup2(null.get(), 1);
        t0 = Clock::now();
        const int result = dfu.TetrelDFU(kTetrelImageFirmware, s.path.c_str(), kLocation);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::fflush(stdout);
        if (saved) dup2(saved.get(), 1);
        download.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        if (result != DFUClass::kDFUDone || !s.WaitFor(0x2011)) {
            state.SkipWithError("download failed");
            return;
        }
    }
    std::sort(raw.begin(), raw.end());
    std::sort(download.begin(), download.end());
    const double rawMedian = raw[raw.size() / 2];
    const double downloadMedian = download[download.size() / 2];
    state.counters["download_median_ms"] = downloadMedian;
    state.counters["raw_median_ms"] = rawMedian;
    state.counters["download_vs_raw"] = rawMedian > 0 ? downloadMedian / rawMedian : 0;
}

}  // namespace

BENCHMARK(BM_FirmwareDownload1MiB)->ArgName("socket")->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
