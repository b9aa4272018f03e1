// The four-channel unit's firmware download, end to end on the simulated unit: each image type,
// at the old or a new location, and every failure with its result and message.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "daemon/usb/TetrelUSB.h"
#include "platform/usb/SimClientBus.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "platform/usb/sim/UnitSimServer.h"
#include "tools/updater/DFUClass.h"

using namespace std::chrono_literals;
using zarn::usb::SimClientBus;
using zarn::usb::sim::LogEntry;
using zarn::usb::sim::SimUnit;
using zarn::usb::sim::SimUsbBus;
using zarn::usb::sim::UnitSimServer;

namespace {

std::string TempDir() {
    char tmpl[] = "/tmp/tetreldfu-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

// Units on the process's bus: in this process, or served by a unitsim server and reached through
// its socket as the updater process reaches them.
struct Bus {
    std::string dir = TempDir();
    std::shared_ptr<SimUsbBus> sim;
    std::unique_ptr<UnitSimServer> server;
    std::shared_ptr<SimClientBus> client;

    Bus(size_t units, bool overSocket) : sim(std::make_shared<SimUsbBus>(units)) {
        for (size_t i = 0; i < units; ++i) {
            auto o = sim->unit(i)->options();
            o.dfuDelay = 20ms;
            sim->unit(i)->setOptions(o);
        }
        if (!overSocket) {
            zarn::usb::setProcessUsbBus(sim);
            return;
        }
        server = std::make_unique<UnitSimServer>(sim, dir + "/bus.sock");
        std::string error;
        if (!server->start(&error)) return;
        client = std::make_shared<SimClientBus>(dir + "/bus.sock");
        zarn::usb::setProcessUsbBus(client);
    }
    ~Bus() {
        zarn::usb::setProcessUsbBus(nullptr);
        client.reset();
        server.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    bool ready() const { return !server || (client && client->connected()); }
    SimUnit& unit(size_t i = 0) { return *sim->unit(i); }

    std::string WriteImage(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }
};

bool WaitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

std::vector<unsigned> Locations(uint16_t product) {
    unsigned ids[20] = {};
    unsigned count = 0;
    if (!OrvUSB::detectDeviceLocationIDs(OrvUSB::kVendorID, product, ids, &count, nullptr)) count = 0;
    return std::vector<unsigned>(ids, ids + count);
}

// The download's requests in order, one word each: "into" (restart into update mode), "type<n>",
// "data", "end" (the zero-length closing block), "status", "from" (restart from update mode).
std::vector<std::string> Sequence(const std::vector<LogEntry>& log) {
    std::vector<std::string> out;
    for (const LogEntry& e : log) {
        if (e.bmRequestType == 0x21 && e.bRequest == 242) out.push_back("into");
        else if (e.bmRequestType == 0x40 && e.bRequest == 244) out.push_back("type" + std::to_string(e.wValue));
        else if (e.bmRequestType == 0x21 && e.bRequest == 1) out.push_back(e.wLength ? "data" : "end");
        else if (e.bmRequestType == 0xA1 && e.bRequest == 3) out.push_back("status");
        else if (e.bmRequestType == 0x21 && e.bRequest == 243) out.push_back("from");
    }
    return out;
}

std::vector<uint8_t> Image(size_t size, uint8_t first) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(first + i);
    return bytes;
}

// Waits go by fast; the simulated unit still needs real time to come back.
DFUClass FastDFU(std::atomic<int>* sleeps = nullptr, std::chrono::milliseconds limit = 3000ms) {
    DFUClass dfu;
    dfu.setTiming({0ms, limit, 10ms});
    dfu.setSleeper([sleeps](std::chrono::milliseconds d) {
        if (sleeps) ++*sleeps;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(d, 10ms));
    });
    return dfu;
}

struct Outcome {
    int result = -1;
    std::string err;
};

Outcome Download(DFUClass& dfu, int type, const std::string& path, unsigned location,
                 const DFUClass::ExpectedImage* expected = nullptr) {
    Outcome run;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    run.result = dfu.TetrelDFU(type, path.c_str(), location, expected);
    testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    return run;
}

class TetrelDFUTest : public ::testing::TestWithParam<bool> {};

TEST(TetrelDFU, FindNewlyUpdateLocationID) {
    const unsigned before[] = {0x100, 0x200};
    const unsigned after[] = {0x300, 0x100, 0x400, 0x200};
    EXPECT_EQ(DFUClass::FindNewlyUpdateLocationID(before, 2, after, 4), 0x400u);
    EXPECT_EQ(DFUClass::FindNewlyUpdateLocationID(before, 2, after, 2), 0x300u);
    EXPECT_EQ(DFUClass::FindNewlyUpdateLocationID(before, 2, before, 2), 0u);
    EXPECT_EQ(DFUClass::FindNewlyUpdateLocationID(nullptr, 0, after, 1), 0x300u);
    EXPECT_EQ(DFUClass::FindNewlyUpdateLocationID(before, 2, nullptr, 0), 0u);
}

// Each image type reaches the unit through the whole sequence and is installed when the unit
// returns to run mode; the unit comes back in update mode at a new or at its old location.
TEST_P(TetrelDFUTest, DownloadsEachImageType) {
    struct Row {
        const char* name;
        int type;
        size_t size;
        bool sameLocation;
        std::vector<std::string> sequence;
    };
    const std::vector<std::string> twoBlocksAndRest = {"into", "type0", "data", "status", "data", "status",
                                                        "data", "status", "end", "status", "from"};
    auto withType = [&](int t) {
        auto s = twoBlocksAndRest;
        s[1] = "type" + std::to_string(t);
        return s;
    };
    const std::vector<Row> rows = {
        {"Firmware", 0, 130, false, withType(0)},
        {"ResourceData", 1, 130, false, withType(1)},
        {"FPGA", 2, 130, false, withType(2)},
        {"FirmwareAtTheOldLocation", 0, 130, true, withType(0)},
        {"WholeBlocksOnly", 2, 128, false,
         {"into", "type2", "data", "status", "data", "status", "end", "status", "from"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bus bus(1, GetParam());
        ASSERT_TRUE(bus.ready());
        if (row.sameLocation) {
            auto o = bus.unit().options();
            o.dfuLocation = zarn::usb::sim::kDefaultLocation;
            bus.unit().setOptions(o);
        }
        const auto bytes = Image(row.size, 0x21);
        const std::string path = bus.WriteImage("image.bin", bytes);
        bus.unit().clearLog();
        DFUClass dfu = FastDFU();
        // Told after each block the unit took: 64 bytes a block, the rest last.
        std::vector<std::pair<uint64_t, uint64_t>> told;
        dfu.setDownloadProgress([&](uint64_t sent, uint64_t total) { told.emplace_back(sent, total); });
        const Outcome run = Download(dfu, row.type, path, zarn::usb::sim::kDefaultLocation);
        EXPECT_EQ(run.result, DFUClass::kDFUDone) << run.err;
        EXPECT_EQ(Sequence(bus.unit().requestLog()), row.sequence);
        std::vector<std::pair<uint64_t, uint64_t>> want{{64, row.size}, {128, row.size}};
        if (row.size > 128) want.emplace_back(row.size, row.size);
        EXPECT_EQ(told, want);

        ASSERT_TRUE(WaitFor([&] { return !bus.unit().inUpdateMode() && bus.unit().attachment(); }));
        auto installed = bus.unit().installedImage(row.type);
        ASSERT_TRUE(installed);
        EXPECT_EQ(installed->bytes, bytes);
        const auto state = bus.unit().state();
        if (row.type == 0) {
            EXPECT_EQ(state.firmwareVersion, (std::array<uint8_t, 3>{0x21, 0x22, 0x23}));
        }
        if (row.type == 2) {
            EXPECT_EQ(state.fpgaVersion[0], 0x21);
        }
    }
}

// Resource data has no version to read back: the unit keeps it with its checksum (the standard
// CRC-32 check value for these nine bytes).
TEST_P(TetrelDFUTest, ResourceDataKeptWithItsChecksum) {
    Bus bus(1, GetParam());
    ASSERT_TRUE(bus.ready());
    const std::vector<uint8_t> bytes = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const std::string path = bus.WriteImage("res.bin", bytes);
    DFUClass dfu = FastDFU();
    const Outcome run = Download(dfu, 1, path, zarn::usb::sim::kDefaultLocation);
    EXPECT_EQ(run.result, DFUClass::kDFUDone) << run.err;
    ASSERT_TRUE(WaitFor([&] { return !bus.unit().inUpdateMode() && bus.unit().attachment(); }));
    const auto installed = bus.unit().installedImage(1);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->bytes, bytes);
    EXPECT_EQ(installed->crc32, 0xCBF43926u);
}

// Every failure gives its result and message; a failure found before the restart leaves the unit
// in run mode, one after it leaves the unit in update mode with nothing booted.
TEST_P(TetrelDFUTest, FailuresGiveTheirResultAndMessage) {
    struct Row {
        const char* name;
        std::function<void(Bus&)> arrange;
        int type;
        bool missingFile;
        size_t size;
        int result;
        const char* message;
        bool restarted;   // the unit was sent into update mode
    };
    const std::vector<Row> rows = {
        {"MissingFile", nullptr, 0, true, 100, DFUClass::kDFUFileOrReset, "File error", false},
        {"EmptyImage", nullptr, 0, false, 0, DFUClass::kDFUBadImage, "empty", false},
        {"UnknownType", nullptr, 3, false, 100, DFUClass::kDFUBadImage, "image type", false},
        {"RestartRefused", [](Bus& b) { b.unit().stallNext(242, 1); }, 0, false, 100, DFUClass::kDFUFileOrReset,
         "Failed to blank EEPROM.", false},
        {"NeverComesBack",
         [](Bus& b) {
             auto o = b.unit().options();
             o.dfuDelay = std::chrono::hours(1);
             b.unit().setOptions(o);
         },
         0, false, 100, DFUClass::kDFUReopenFailed, "Couldn't do 2nd init", true},
        {"TypeRefused", [](Bus& b) { b.unit().stallNext(244, 1); }, 1, false, 100, DFUClass::kDFUTypeRefused,
         "refused image type", true},
        {"RefusedBlock", [](Bus& b) { b.unit().dfuErrorAt(1, 3); }, 0, false, 300, DFUClass::kDFUReadOrDownload,
         "Trouble upgrading Firmware.", true},
        {"StalledBlock", [](Bus& b) { b.unit().stallNext(1, 1); }, 2, false, 300, DFUClass::kDFUReadOrDownload,
         "Trouble upgrading Firmware.", true},
        {"WillNotLeaveUpdateMode", [](Bus& b) { b.unit().stallNext(243, 1000); }, 0, false, 100,
         DFUClass::kDFUMemoryOrEnd, "Trouble resetting Firmware...", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bus bus(1, GetParam());
        ASSERT_TRUE(bus.ready());
        const std::string path =
            row.missingFile ? bus.dir + "/absent.bin" : bus.WriteImage("image.bin", Image(row.size, 9));
        if (row.arrange) row.arrange(bus);
        bus.unit().clearLog();
        const auto versionsBefore = bus.unit().state();
        DFUClass dfu = FastDFU(nullptr, 300ms);
        const Outcome run = Download(dfu, row.type, path, zarn::usb::sim::kDefaultLocation);
        EXPECT_EQ(run.result, row.result);
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;

        const auto seq = Sequence(bus.unit().requestLog());
        const bool askedToRestart = std::count(seq.begin(), seq.end(), "into") == 1;
        EXPECT_EQ(askedToRestart && row.restarted, row.restarted) << testing::PrintToString(seq);
        if (!row.restarted && std::string(row.name) != "RestartRefused") {
            EXPECT_TRUE(seq.empty());
        }
        // A download that failed is neither closed nor booted.
        if (row.result == DFUClass::kDFUReadOrDownload) {
            EXPECT_EQ(std::count(seq.begin(), seq.end(), "end"), 0) << testing::PrintToString(seq);
            EXPECT_EQ(std::count(seq.begin(), seq.end(), "from"), 0);
        }
        if (row.restarted && row.result != DFUClass::kDFUReopenFailed) {
            std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(bus.unit().inUpdateMode());
        }
        if (!row.restarted) {
            EXPECT_FALSE(bus.unit().inUpdateMode());
        }
        const auto after = bus.unit().state();
        EXPECT_EQ(after.firmwareVersion, versionsBefore.firmwareVersion);
        EXPECT_EQ(after.fpgaVersion, versionsBefore.fpgaVersion);
    }
}

// With the image's expected size and SHA-256, bytes that are not that image never leave: the unit is
// not even restarted. The image that matches is downloaded as before.
TEST_P(TetrelDFUTest, OnlyTheExpectedImageIsSent) {
    Bus bus(1, GetParam());
    ASSERT_TRUE(bus.ready());
    const std::vector<uint8_t> image = Image(300, 7);
    const std::string path = bus.WriteImage("image.bin", image);
    std::vector<uint8_t> other = image;
    other[200] ^= 1;
    struct Row {
        const char* name;
        DFUClass::ExpectedImage expected;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"Shorter", {600, zarn::Sha256::of(image.data(), image.size())}, "300 bytes where 600 are expected"},
        {"Altered", {300, zarn::Sha256::of(other.data(), other.size())}, "its SHA-256 is not the expected one"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bus.unit().clearLog();
        DFUClass dfu = FastDFU();
        const Outcome run = Download(dfu, 0, path, zarn::usb::sim::kDefaultLocation, &row.expected);
        EXPECT_EQ(run.result, DFUClass::kDFUDamagedImage);
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        EXPECT_TRUE(Sequence(bus.unit().requestLog()).empty());
        EXPECT_FALSE(bus.unit().inUpdateMode());
    }
    const DFUClass::ExpectedImage right{300, zarn::Sha256::of(image.data(), image.size())};
    DFUClass dfu = FastDFU();
    const Outcome run = Download(dfu, 0, path, zarn::usb::sim::kDefaultLocation, &right);
    EXPECT_EQ(run.result, DFUClass::kDFUDone) << run.err;
    EXPECT_TRUE(WaitFor([&] { return bus.unit().state().firmwareVersion == std::array<uint8_t, 3>{7, 8, 9}; }));
}

// A unit left in update mode is downloaded where it is, without a restart into update mode.
TEST_P(TetrelDFUTest, UnitAlreadyInUpdateMode) {
    Bus bus(1, GetParam());
    ASSERT_TRUE(bus.ready());
    {
        TetrelUSB run(zarn::usb::sim::kDefaultLocation);
        ASSERT_TRUE(run.init(0));
        ASSERT_TRUE(run.XMOSResetIntoDFU());
    }
    std::vector<unsigned> update;
    ASSERT_TRUE(WaitFor([&] { return (update = Locations(DFUClass::kUpdateProductID)).size() == 1; }));
    const auto bytes = Image(70, 5);
    const std::string path = bus.WriteImage("fw.bin", bytes);
    bus.unit().clearLog();
    std::atomic<int> sleeps{0};
    DFUClass dfu = FastDFU(&sleeps);
    const Outcome run = Download(dfu, 0, path, update.front());
    EXPECT_EQ(run.result, DFUClass::kDFUDone) << run.err;
    const auto seq = Sequence(bus.unit().requestLog());
    // Its state is read first (an earlier download may have left an error).
    EXPECT_EQ(seq,
              (std::vector<std::string>{"status", "type0", "data", "status", "data", "status", "end", "status", "from"}));
    ASSERT_TRUE(WaitFor([&] { return !bus.unit().inUpdateMode() && bus.unit().attachment(); }));
    ASSERT_TRUE(bus.unit().installedImage(0));
    EXPECT_EQ(bus.unit().installedImage(0)->bytes, bytes);
}

// The restart into update mode is told as its settle goes by and once the unit is ready, all before
// the first block; a unit found in update mode already is only told that it is ready.
TEST_P(TetrelDFUTest, TheRestartIsToldBeforeTheFirstBlock) {
    struct Row {
        const char* name;
        bool alreadyInUpdateMode;
        std::vector<std::string> told;
    };
    const std::vector<std::string> blocks = {"block 64/70", "block 70/70"};
    auto then = [&](std::vector<std::string> first) {
        first.insert(first.end(), blocks.begin(), blocks.end());
        return first;
    };
    const std::vector<Row> rows = {
        {"Restarted", false, then({"restart 10/40", "restart 20/40", "restart 30/40", "restart 40/40", "restart 1/1"})},
        {"AlreadyInUpdateMode", true, then({"restart 1/1"})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bus bus(1, GetParam());
        ASSERT_TRUE(bus.ready());
        unsigned location = zarn::usb::sim::kDefaultLocation;
        if (row.alreadyInUpdateMode) {
            {
                TetrelUSB run(location);
                ASSERT_TRUE(run.init(0));
                ASSERT_TRUE(run.XMOSResetIntoDFU());
            }
            std::vector<unsigned> update;
            ASSERT_TRUE(WaitFor([&] { return (update = Locations(DFUClass::kUpdateProductID)).size() == 1; }));
            location = update.front();
        }
        const std::string path = bus.WriteImage("fw.bin", Image(70, 5));
        DFUClass dfu = FastDFU();
        dfu.setTiming({40ms, 3000ms, 10ms});
        std::vector<std::string> told;
        const auto tell = [&](const char* what, uint64_t done, uint64_t whole) {
            told.push_back(std::string(what) + " " + std::to_string(done) + "/" + std::to_string(whole));
        };
        dfu.setModeChangeProgress([&](uint64_t done, uint64_t whole) { tell("restart", done, whole); });
        dfu.setDownloadProgress([&](uint64_t sent, uint64_t total) { tell("block", sent, total); });
        const Outcome run = Download(dfu, 0, path, location);
        EXPECT_EQ(run.result, DFUClass::kDFUDone) << run.err;
        EXPECT_EQ(told, row.told);
    }
}

// A download that failed leaves the unit in update mode with the error; the next download clears
// it and the unit installs the new image whole, nothing of the broken one.
TEST_P(TetrelDFUTest, DownloadAfterAFailedOne) {
    Bus bus(1, GetParam());
    ASSERT_TRUE(bus.ready());
    const auto bytes = Image(200, 9);
    const std::string path = bus.WriteImage("fw.bin", bytes);
    bus.unit().dfuErrorAt(2, 4);
    DFUClass dfu = FastDFU();
    EXPECT_EQ(Download(dfu, 0, path, zarn::usb::sim::kDefaultLocation).result, DFUClass::kDFUReadOrDownload);
    ASSERT_TRUE(bus.unit().inUpdateMode());
    const auto at = bus.unit().attachment();
    ASSERT_TRUE(at);
    const Outcome run = Download(dfu, 0, path, at->location);
    EXPECT_EQ(run.result, DFUClass::kDFUDone) << run.err;
    ASSERT_TRUE(WaitFor([&] { return !bus.unit().inUpdateMode() && bus.unit().attachment(); }));
    ASSERT_TRUE(bus.unit().installedImage(0));
    EXPECT_EQ(bus.unit().installedImage(0)->bytes, bytes);
}

// Another unit entering update mode while ours restarts does not receive our image: ours is
// followed by its serial number. Without serial numbers the two cannot be told apart, and
// nothing is sent to either.
TEST_P(TetrelDFUTest, AnotherUnitRestartingMeanwhile) {
    for (const bool serials : {true, false}) {
        SCOPED_TRACE(serials ? "WithSerials" : "WithoutSerials");
        Bus bus(2, GetParam());
        ASSERT_TRUE(bus.ready());
        if (!serials) {
            for (size_t i = 0; i < 2; ++i) {
                auto id = bus.unit(i).identity();
                id.serial.clear();
                bus.unit(i).setIdentity(id);
                bus.unit(i).unplug();
                bus.unit(i).plug();
            }
            // Through the socket the new attachments reach this process a little later.
            ASSERT_TRUE(WaitFor([] {
                int bare = 0;
                for (const auto& d : zarn::usb::processUsbBus().enumerate()) {
                    if (d && d->productId() == 0x2011 && d->attached() && d->serialNumber().empty()) ++bare;
                }
                return bare == 2;
            }));
        }
        // The other unit comes back first, at a location after ours: "the last new one".
        auto ours = bus.unit(0).options();
        ours.dfuDelay = 150ms;
        ours.dfuLocation = 0x14300000;
        bus.unit(0).setOptions(ours);
        auto other = bus.unit(1).options();
        other.dfuDelay = 0ms;
        other.dfuLocation = 0x14400000;
        bus.unit(1).setOptions(other);
        const std::string path = bus.WriteImage("fpga.bin", Image(100, 0x31));

        // The other unit restarts at the start of the settling wait, which outlasts both returns.
        DFUClass dfu;
        dfu.setTiming({400ms, 3000ms, 10ms});
        bool first = true;
        dfu.setSleeper([&](std::chrono::milliseconds d) {
            if (first) {
                first = false;
                TetrelUSB run(0x14200000u);
                if (run.init(0)) (void)run.XMOSResetIntoDFU();  // the unit under test decides
                std::this_thread::sleep_for(d);
                return;
            }
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(d, 10ms));
        });
        const Outcome run = Download(dfu, 2, path, zarn::usb::sim::kDefaultLocation);
        EXPECT_TRUE(bus.unit(1).dfuBlocks().empty());
        if (serials) {
            EXPECT_EQ(run.result, DFUClass::kDFUDone) << run.err;
            EXPECT_FALSE(bus.unit(0).dfuBlocks().empty());
        } else {
            EXPECT_EQ(run.result, DFUClass::kDFUWhichUnit) << run.err;
            EXPECT_TRUE(bus.unit(0).dfuBlocks().empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, TetrelDFUTest, ::testing::Values(false, true),
                         [](const auto& i) { return std::string(i.param ? "OverSocket" : "InProcess"); });

}  // namespace
