// unitsim's server and the client backend in one process: transfers, events on a run loop,
// faults across the socket, the server going away and coming back.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/runloop/RunLoop.h"
#include "platform/usb/SimClientBus.h"
#include "platform/usb/sim/UnitSimServer.h"
#include "platform/usb/tests/UsbWatcher.h"

using namespace zarn;
using namespace zarn::usb;
using namespace zarn::usb::sim;

namespace {

constexpr auto kWait = std::chrono::milliseconds(5000);

std::string tempDir() {
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/usbsim-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

using Watcher = zarn::usb::testing::UsbWatcher;

// The size of `data` is the length asked for, so a caller sizes the vector before a read; on
// success it is cut to what arrived. An empty vector is sent as a null pointer with length 0.
// After a failed read the size stays as it was.
IOReturn request(UsbDevice& d, uint8_t type, uint8_t req, uint16_t value, uint16_t index, std::vector<uint8_t>& data,
                 uint32_t timeoutMs = 5000) {
    DeviceRequest r;
    r.bmRequestType = type;
    r.bRequest = req;
    r.wValue = value;
    r.wIndex = index;
    r.wLength = uint16_t(data.size());
    r.data = data.empty() ? nullptr : data.data();
    r.completionTimeoutMs = timeoutMs;
    const IOReturn rc = d.deviceRequest(r);
    if (rc == kIOReturnSuccess && (type & 0x80)) data.resize(r.lenDone);
    return rc;
}

// The bus belongs to the fixture and not to the server, so a test can destroy the server and start
// another on the same path while the unit keeps its state.
class SimServer : public ::testing::Test {
protected:
    // The server has to listen before the client is built, as the client is expected to be
    // connected straight after construction.
    void SetUp() override {
        dir = tempDir();
        path = dir + "/unitsim.sock";
        bus = std::make_shared<SimUsbBus>(1);
        startServer();
        client = std::make_unique<SimClientBus>(path);
        ASSERT_TRUE(client->connected());
    }
    // The client goes while the server still runs, and the server before the directory that holds
    // its socket.
    void TearDown() override {
        client.reset();
        server.reset();
        std::filesystem::remove_all(dir);
    }
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    void startServer() {
        server = std::make_unique<UnitSimServer>(bus, path);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
    }
    // Null unless exactly one device is listed, so a test asserting on it also notices a
    // duplicate.
    UsbDeviceRef only() {
        auto list = client->enumerate();
        return list.size() == 1 ? list[0] : nullptr;
    }
    std::string dir, path;
    std::shared_ptr<SimUsbBus> bus;
    std::unique_ptr<UnitSimServer> server;
    std::unique_ptr<SimClientBus> client;
};

}  // namespace

TEST_F(SimServer, IdentityTransfersAndDeviceCalls) {
    auto d = only();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->vendorId(), kVendorId);
    EXPECT_EQ(d->productId(), kRunProductId);
    EXPECT_EQ(d->releaseNumber(), 0x0123);
    EXPECT_EQ(d->locationId(), kDefaultLocation);
    EXPECT_EQ(d->serialNumber(), "SIM0001");
    EXPECT_EQ(d->productName(), "Tetrel");

    // The value written through the socket is checked in the unit's own state first and then read
    // back, so a fault in one direction cannot hide behind the other.
    std::vector<uint8_t> set{30};
    ASSERT_EQ(request(*d, 0x40, 52, 0, 2, set), kIOReturnSuccess);
    EXPECT_EQ(bus->unit()->state().inputs[2].micGain, 30);
    std::vector<uint8_t> get(1);
    ASSERT_EQ(request(*d, 0xC0, 52, 0, 2, get), kIOReturnSuccess);
    EXPECT_EQ(get, std::vector<uint8_t>{30});

    // Index 4 is one past the four inputs; the stall has to reach the client as the same code the
    // unit gives.
    std::vector<uint8_t> bad{1};
    EXPECT_EQ(request(*d, 0x40, 52, 0, 4, bad), kIOUSBPipeStalled);

    // The unit sends 3 of the 7 bytes asked for. That is still a success, and the helper trims the
    // vector to 3.
    bus->unit()->shortReply(41, 3);
    std::vector<uint8_t> rec(7);
    ASSERT_EQ(request(*d, 0xC0, 41, 0, 0, rec), kIOReturnSuccess);
    EXPECT_EQ(rec.size(), 3u);

    // The unit would take 3000 ms and the request allows 50, so the time-out comes first.
    bus->unit()->delayNext(41, 3000);
    std::vector<uint8_t> slow(7);
    EXPECT_EQ(request(*d, 0xC0, 41, 0, 0, slow, 50), kIOUSBTransactionTimeout);

    EXPECT_EQ(d->interfaces().size(), 4u);
    bus->unit()->setHeld(true);
    EXPECT_EQ(d->open(), kIOReturnExclusiveAccess);
    EXPECT_EQ(d->openSeize(), kIOReturnSuccess);
    uint8_t cfg = 0;
    EXPECT_EQ(d->getConfiguration(&cfg), kIOReturnSuccess);
    EXPECT_EQ(cfg, 1);
    EXPECT_EQ(d->configurationValue(0, &cfg), kIOReturnSuccess);

    // The outer value tells whether an answer came at all, `first` whether the command was
    // accepted. A refusal is therefore still an answer.
    auto ok = client->command("knob hp 33");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->first);
    EXPECT_EQ(bus->unit()->state().outputs[1].attenuation, 33);
    auto bad2 = client->command("knob hp 65");
    ASSERT_TRUE(bad2);
    EXPECT_FALSE(bad2->first);
}

TEST_F(SimServer, ArrivalAndRemovalReachTheWatcherLoop) {
    RunLoop loop;
    Watcher w;
    w.start(*client, loop, kVendorId);
    // A unit that is already attached is reported as an arrival when the watch starts, so the
    // count is 1 before the test does anything.
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 1; }, kWait));
    auto first = w.events[0].second;
    EXPECT_TRUE(w.events[0].first);

    bus->unit()->unplug();
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 2; }, kWait));
    EXPECT_FALSE(w.events[1].first);
    // Removal hands over the same object as the arrival did, so a watcher can match the two by
    // pointer.
    EXPECT_EQ(w.events[1].second, first);
    EXPECT_FALSE(first->attached());
    std::vector<uint8_t> b(7);
    EXPECT_EQ(request(*first, 0xC0, 41, 0, 0, b), kIOReturnNoDevice);

    bus->unit()->plug();
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 3; }, kWait));
    EXPECT_TRUE(w.events[2].first);
    EXPECT_NE(w.events[2].second, first) << "a new attachment is a new device";
    // Plugging in again does not revive the old object; its requests keep failing.
    EXPECT_EQ(request(*first, 0xC0, 41, 0, 0, b), kIOReturnNoDevice);
    client->unwatch(w.id);
}

TEST_F(SimServer, UnplugDuringTransferAndModeChange) {
    RunLoop loop;
    Watcher w;
    w.start(*client, loop, kVendorId);
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 1; }, kWait));
    auto d = w.events[0].second;

    bus->unit()->unplugDuringNextTransfer();
    std::vector<uint8_t> b(7);
    EXPECT_EQ(request(*d, 0xC0, 41, 0, 0, b), kIOReturnNoDevice);
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 2; }, kWait));
    bus->unit()->plug();
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 3; }, kWait));

    // Restart into update mode: removal, then arrival with the update-mode product elsewhere.
    auto run = w.events[2].second;
    std::vector<uint8_t> none;
    // The event count stands at 3 here; the restart adds a removal and an arrival, which makes 5.
    ASSERT_EQ(request(*run, 0x21, 242, 1000, 3, none), kIOReturnSuccess);
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 5; }, kWait));
    EXPECT_FALSE(w.events[3].first);
    EXPECT_TRUE(w.events[4].first);
    EXPECT_EQ(w.events[4].second->productId(), kUpdateProductId);
    EXPECT_NE(w.events[4].second->locationId(), kDefaultLocation);
}

TEST_F(SimServer, ServerGoneRemovesDevicesAndCallsFailThenItComesBack) {
    RunLoop loop;
    Watcher w;
    w.start(*client, loop, kVendorId);
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 1; }, kWait));
    auto d = w.events[0].second;

    // To the client, losing the server has to look like every device being unplugged, with no
    // command sent to the unit.
    server.reset();
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 2; }, kWait));
    EXPECT_FALSE(w.events[1].first);
    std::vector<uint8_t> b(7);
    EXPECT_EQ(request(*d, 0xC0, 41, 0, 0, b), kIOReturnNoDevice);
    EXPECT_TRUE(client->enumerate().empty());
    // No value at all, unlike a refused command, because nobody answers within the 200 ms.
    EXPECT_FALSE(client->command("state", std::chrono::milliseconds(200)));

    // Nothing is called on the client here: it has to find the new server and report the unit by
    // itself.
    startServer();
    ASSERT_TRUE(loop.runUntil([&] { return w.events.size() == 3; }, kWait));
    EXPECT_TRUE(w.events[2].first);
    std::vector<uint8_t> c(7);
    EXPECT_EQ(request(*w.events[2].second, 0xC0, 41, 0, 0, c), kIOReturnSuccess);
}

TEST_F(SimServer, ConcurrentTransfersWhileTheUnitComesAndGoes) {
    auto d = only();
    ASSERT_TRUE(d);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                // Listing afresh on each pass picks up the newest attachment. Each thread writes
                // to its own input, 0 to 3, so all the indexes are valid.
                for (const auto& dev : client->enumerate()) {
                    std::vector<uint8_t> b{uint8_t(t)};
                    const IOReturn rc = request(*dev, 0x40, 52, 0, uint16_t(t), b);
                    // An unplug may fall between the listing and the request, or into the request,
                    // so a missing device is an expected answer. A stall or a time-out is not.
                    if (rc != kIOReturnSuccess && rc != kIOReturnNoDevice) ++unexpected;
                }
            }
        });
    for (int k = 0; k < 20; ++k) {
        bus->unit()->unplug();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        bus->unit()->plug();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(unexpected.load(), 0);
}

TEST_F(SimServer, StoppingTheServerEndsADelayedTransfer) {
    auto d = only();
    ASSERT_TRUE(d);
    bus->unit()->delayNext(41, 600000);
    // Starts as success, so the last check also fails if the thread has not stored a result.
    std::atomic<IOReturn> rc{kIOReturnSuccess};
    std::thread t([&] {
        std::vector<uint8_t> b(7);
        rc = request(*d, 0xC0, 41, 0, 0, b, 0);   // no time-out of its own
    });
    // Gives the request time to reach the unit and enter its delay before the server is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.reset();   // would wait for the whole delay if the transfer were not ended
    t.join();
    EXPECT_EQ(rc.load(), kIOReturnNoDevice);
}
