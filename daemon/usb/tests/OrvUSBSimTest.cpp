// The access layer on the simulated bus: finding units, following them as they leave and come
// back, and a whole firmware download through the primitives alone.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "daemon/usb/TetrelUSB.h"
#include "platform/runloop/RunLoop.h"
#include "platform/usb/SimClientBus.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "platform/usb/sim/UnitSimServer.h"

using namespace std::chrono_literals;
using zarn::RunLoop;
using zarn::usb::sim::installSimUsbBus;
using zarn::usb::sim::SimUnit;
using zarn::usb::sim::SimUsbBus;
using zarn::usb::sim::UnitSimServer;
using zarn::usb::SimClientBus;

namespace {

constexpr uint16_t kUpdateMode = 0x2841;

struct BusFixture {
    std::shared_ptr<SimUsbBus> bus;
    explicit BusFixture(size_t units) : bus(installSimUsbBus(units)) {}
    ~BusFixture() { zarn::usb::setProcessUsbBus(nullptr); }
};

// The same units seen as another process sees them: through unitsim's socket. The process's bus
// is the socket client; `bus` is the simulator's side.
struct SocketBusFixture {
    std::string dir = [] {
        char tmpl[] = "/tmp/orvusb-sim-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "");
    }();
    std::shared_ptr<SimUsbBus> bus;
    std::unique_ptr<UnitSimServer> server;
    std::shared_ptr<SimClientBus> client;
    explicit SocketBusFixture(size_t units) : bus(std::make_shared<SimUsbBus>(units)) {
        server = std::make_unique<UnitSimServer>(bus, dir + "/bus.sock");
        std::string error;
        if (!server->start(&error)) return;
        client = std::make_shared<SimClientBus>(dir + "/bus.sock");
        zarn::usb::setProcessUsbBus(client);
    }
    ~SocketBusFixture() {
        zarn::usb::setProcessUsbBus(nullptr);
        client.reset();
        server.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    bool ready() const { return client && client->connected(); }
};

std::vector<unsigned> Locations(int product, const char* name = nullptr, unsigned capacity = 20) {
    unsigned ids[40] = {};
    unsigned count = 99;
    EXPECT_TRUE(OrvUSB::detectDeviceLocationIDs(OrvUSB::kVendorID, product, ids, &count, name, capacity));
    return std::vector<unsigned>(ids, ids + count);
}

// Polls until `pred` holds; the unit re-attaches on its own thread after a short delay.
bool WaitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

TEST(OrvUSBSim, DetectLocations) {
    BusFixture sim(2);
    zarn::usb::sim::Identity other;
    other.productId = 0xA011;
    other.location = 0x14500000;
    other.product = "Other";
    sim.bus->addUnit(other);

    EXPECT_EQ(Locations(0x2011), (std::vector<unsigned>{0x14100000, 0x14200000}));
    EXPECT_EQ(Locations(0x2011, "tETREL"), (std::vector<unsigned>{0x14100000, 0x14200000}));
    EXPECT_TRUE(Locations(0x2011, "Tetrel 2").empty());
    EXPECT_EQ(Locations(0x2011, nullptr, 1), (std::vector<unsigned>{0x14100000}));

    // Both product IDs of the unit, in that order, never more than the caller's room.
    unsigned ids[3] = {};
    unsigned count = 0;
    ASSERT_TRUE(TetrelUSB::detectDeviceLocationIDs(ids, &count, 3));
    EXPECT_EQ(std::vector<unsigned>(ids, ids + count), (std::vector<unsigned>{0x14100000, 0x14200000, 0x14500000}));
    ASSERT_TRUE(TetrelUSB::detectDeviceLocationIDs(ids, &count, 2));
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(TetrelUSB::detectDeviceLocationIDs(nullptr, &count));
    EXPECT_FALSE(OrvUSB::detectDeviceLocationIDs(OrvUSB::kVendorID, 0x2011, ids, nullptr, nullptr));
}

TEST(OrvUSBSim, InitOpensTheUnitAtItsLocation) {
    BusFixture sim(2);
    TetrelUSB second(0x14200000u);
    ASSERT_TRUE(second.init(0));
    EXPECT_EQ(second.Device()->locationId(), 0x14200000u);
    EXPECT_EQ(second.SerialName(), "SIM0002");
    EXPECT_TRUE(second.SetIdentify(true));
    EXPECT_EQ(sim.bus->unit(1)->state().identify, 1);
    EXPECT_EQ(sim.bus->unit(0)->state().identify, 0);
    // A second init starts over and finds the same unit.
    ASSERT_TRUE(second.init(0));
    EXPECT_EQ(second.Device()->locationId(), 0x14200000u);
    EXPECT_TRUE(second.SetIdentify(false));

    TetrelUSB nowhere(0x14900000u);
    EXPECT_FALSE(nowhere.init(0));
    EXPECT_FALSE(nowhere.DeviceDetected());

    // Held by someone else: the seize takes it, without sleeping when no retries are allowed.
    sim.bus->unit(0)->setHeld(true);
    TetrelUSB first(0x14100000u);
    std::vector<std::chrono::milliseconds> slept;
    first.setSleeper([&](std::chrono::milliseconds d) { slept.push_back(d); });
    testing::internal::CaptureStderr();
    EXPECT_TRUE(first.init(0));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());   // the refused open is reported
    EXPECT_TRUE(slept.empty());
}

// With two units attached, unplugging one leaves the other's handle open; the held one coming
// back is taken again. Notifications arrive on the loop of the thread that called init.
TEST(OrvUSBSim, RemovalClosesOnlyTheUnitThatLeft) {
    BusFixture sim(2);
    RunLoop loop;
    TetrelUSB usb(0x14100000u);
    bool opened = false;
    loop.post([&] { opened = usb.init(0); });
    loop.runUntil([&] { return opened; }, 2000ms);
    ASSERT_TRUE(opened);

    sim.bus->unit(1)->unplug();
    loop.runFor(50ms);
    EXPECT_TRUE(usb.IsOpen());
    EXPECT_TRUE(usb.SetIdentify(true));

    sim.bus->unit(0)->unplug();
    EXPECT_TRUE(loop.runUntil([&] { return !usb.IsOpen(); }, 2000ms));
    EXPECT_FALSE(usb.DeviceDetected());

    sim.bus->unit(0)->plug();
    EXPECT_TRUE(loop.runUntil([&] { return usb.IsOpen(); }, 2000ms));
    EXPECT_TRUE(usb.SetIdentify(true));
    usb.unInit();
    sim.bus->unit(0)->unplug();
    sim.bus->unit(0)->plug();
    loop.runFor(50ms);   // nothing arrives at an object that stopped watching
    EXPECT_FALSE(usb.IsOpen());
}

// The updater's sequence on the primitives: reset into update mode, find the unit at its new
// location, download, return to run mode, read the new version.
// In this process, or (true) through unitsim's socket as the firmware updater would see it.
struct Download {
    std::optional<BusFixture> inProcess;
    std::optional<SocketBusFixture> overSocket;
    std::shared_ptr<SimUnit> unit;
    std::vector<std::chrono::milliseconds> slept;

    explicit Download(bool socket) {
        if (socket) {
            overSocket.emplace(1);
            unit = overSocket->bus->unit(0);
        } else {
            inProcess.emplace(1);
            unit = inProcess->bus->unit(0);
        }
        auto o = unit->options();
        o.dfuDelay = 20ms;
        o.pollTimeoutMs = 258;
        unit->setOptions(o);
    }
    bool ready() const { return !overSocket || overSocket->ready(); }
    void Sleeper(OrvUSB& u) {
        u.setSleeper([this](std::chrono::milliseconds d) { slept.push_back(d); });
    }
    // Opens the unit in update mode after resetting it into that mode.
    std::unique_ptr<TetrelUSB> EnterUpdateMode() {
        const unsigned before = unsigned(Locations(kUpdateMode).size());
        {
            TetrelUSB run(0x14100000u);
            if (!run.init(0) || !run.XMOSResetIntoDFU()) return nullptr;
        }
        std::vector<unsigned> after;
        if (!WaitFor([&] { after = Locations(kUpdateMode); return after.size() > before; })) return nullptr;
        auto update = std::make_unique<TetrelUSB>(after.back());
        Sleeper(*update);
        if (!update->init(kUpdateMode, 5)) return nullptr;
        return update;
    }
};

class OrvUSBSimDownload : public ::testing::TestWithParam<bool> {};

TEST_P(OrvUSBSimDownload, WholeImageAndBackToRunMode) {
    Download d(GetParam());
    ASSERT_TRUE(d.ready());
    auto update = d.EnterUpdateMode();
    ASSERT_TRUE(update);
    EXPECT_NE(update->GetLocationID(), 0x14100000u);
    EXPECT_TRUE(d.unit->inUpdateMode());
    EXPECT_TRUE(update->SupportsDFU());

    std::vector<uint8_t> image(130);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i);
    image[0] = 7, image[1] = 8, image[2] = 9;   // the simulated unit reads its version here
    testing::internal::CaptureStdout();
    ASSERT_TRUE(update->XMOSDFUSetUpdateType(kTetrelImageFirmware));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(update->StartDFU(image.data(), uint32_t(image.size())));
    EXPECT_EQ(d.unit->dfuBlocks(), (std::vector<uint32_t>{0, 1, 2, 3}));
    // The unit asks for its poll time-out after each of the three data blocks, and gets it.
    EXPECT_GE(d.slept.size(), 3u);
    for (auto wait : d.slept) EXPECT_EQ(wait, 258ms);
    ASSERT_TRUE(update->EndDFU(0));

    ASSERT_TRUE(WaitFor([&] { return Locations(0x2011).size() == 1; }));
    TetrelUSB run(0x14100000u);
    ASSERT_TRUE(run.init(0));
    uint8_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(run.GetFirmwareVersion(kTetrelVersionXMOS, &a, &b, &c));
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{7, 8, 9}));
    bool justUpdated = false;
    ASSERT_TRUE(run.GetDFUResetState(&justUpdated));
    EXPECT_TRUE(justUpdated);
    ASSERT_TRUE(d.unit->installedImage(kTetrelImageFirmware));
    EXPECT_EQ(d.unit->installedImage(kTetrelImageFirmware)->bytes, image);
}

TEST_P(OrvUSBSimDownload, FailuresReachTheCaller) {
    struct Row {
        const char* name;
        std::function<void(SimUnit&)> arrange;
        bool setType;
    };
    const std::vector<Row> rows = {
        {"ErrorStatusAtBlock1", [](SimUnit& u) { u.dfuErrorAt(1, 3); }, true},
        {"NoUpdateType", [](SimUnit&) {}, false},
        {"UnpluggedMidDownload", [](SimUnit& u) { u.unplugDuringNextTransfer(1); }, true},
        {"StalledBlock", [](SimUnit& u) { u.stallNext(1, 1); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Download d(GetParam());
        ASSERT_TRUE(d.ready());
        auto update = d.EnterUpdateMode();
        ASSERT_TRUE(update);
        testing::internal::CaptureStdout();
        if (row.setType) {
            ASSERT_TRUE(update->XMOSDFUSetUpdateType(kTetrelImageFPGA));
        }
        testing::internal::GetCapturedStdout();
        row.arrange(*d.unit);
        std::vector<uint8_t> image(256, 0x5A);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(update->StartDFU(image.data(), uint32_t(image.size())));
        testing::internal::GetCapturedStderr();
        // Nothing after the failure: no further data block, no terminator.
        const auto blocks = d.unit->dfuBlocks();
        EXPECT_LE(blocks.size(), 2u);
        EXPECT_TRUE(std::find(blocks.begin(), blocks.end(), 5u) == blocks.end());
    }
}

TEST_P(OrvUSBSimDownload, ResetFromUpdateModeFailsWhenTheUnitRefuses) {
    Download d(GetParam());
    ASSERT_TRUE(d.ready());
    auto update = d.EnterUpdateMode();
    ASSERT_TRUE(update);
    d.unit->stallNext(243, 1000);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(update->EndDFU(0));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(d.unit->inUpdateMode());
}

INSTANTIATE_TEST_SUITE_P(Buses, OrvUSBSimDownload, ::testing::Values(false, true),
                         [](const auto& i) { return std::string(i.param ? "OverSocket" : "InProcess"); });

}  // namespace
