// The contract every USB bus backend keeps, run over the in-process simulated bus and libusb (whose
// device part skips when no unit is attached), and the libusb location formula.
#include <gtest/gtest.h>

#include "platform/runloop/RunLoop.h"
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/usb/LibusbBus.h"
#include "platform/usb/SimClientBus.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "platform/usb/sim/UnitSimServer.h"

using namespace zarn;
using namespace zarn::usb;

namespace {

// The simulated bus seen through unitsim's socket: server and client in this process.
class SocketSimBus : public UsbBus {
public:
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array. The
    // socket lives inside that new directory, which keeps parallel runs apart. The client is made
    // only once the server has started, so a failed start leaves m_Client null.
    SocketSimBus() {
        char tmpl[] = "/tmp/usbcontract-XXXXXX";
        if (mkdtemp(tmpl)) m_Dir = tmpl;
        m_Server = std::make_unique<sim::UnitSimServer>(m_Sim, m_Dir + "/bus.sock");
        std::string error;
        if (m_Server->start(&error)) m_Client = std::make_unique<SimClientBus>(m_Dir + "/bus.sock");
    }
    ~SocketSimBus() override {
        // The client goes before the server it is connected to, and the directory last because the
        // socket is in it. An empty m_Dir means no directory was made, so there is nothing to
        // remove.
        m_Client.reset();
        m_Server.reset();
        if (!m_Dir.empty()) std::filesystem::remove_all(m_Dir);
    }
    // With no client the list is empty, so the fixture's SetUp finds no unit and skips the test
    // before watch or unwatch can use m_Client.
    std::vector<UsbDeviceRef> enumerate() override { return m_Client ? m_Client->enumerate() : std::vector<UsbDeviceRef>{}; }
    WatchId watch(RunLoop& loop, const UsbMatch& m, ArrivalFn a, RemovalFn r) override {
        return m_Client->watch(loop, m, std::move(a), std::move(r));
    }
    void unwatch(WatchId id) override { m_Client->unwatch(id); }
    sim::SimUnit& simUnit() { return *m_Sim->unit(0); }

private:
    std::string m_Dir;
    // Made with one unit before the constructor's body runs, since the server is built on it.
    // simUnit() changes this same unit directly, and the client learns of it only through the
    // socket.
    std::shared_ptr<sim::SimUsbBus> m_Sim = std::make_shared<sim::SimUsbBus>(1);
    std::unique_ptr<sim::UnitSimServer> m_Server;
    std::unique_ptr<SimClientBus> m_Client;
};

// Declared without a body, so adding a type to Buses without its own specialisation fails to link.
template <class Bus>
std::shared_ptr<UsbBus> makeBus();
template <>
std::shared_ptr<UsbBus> makeBus<SocketSimBus>() { return std::make_shared<SocketSimBus>(); }
template <>
std::shared_ptr<UsbBus> makeBus<sim::SimUsbBus>() { return std::make_shared<sim::SimUsbBus>(1); }
template <>
std::shared_ptr<UsbBus> makeBus<LibusbBus>() { return std::make_shared<LibusbBus>(); }

// The simulated unit behind a bus, for the cases that plug and unplug it; null for real USB.
sim::SimUnit* simUnitOf(UsbBus& bus) {
    if (auto* b = dynamic_cast<sim::SimUsbBus*>(&bus)) return b->unit(0).get();
    if (auto* b = dynamic_cast<SocketSimBus*>(&bus)) return &b->simUnit();
    return nullptr;
}

// The two accepted product ids differ only in the top bit: 0x2011 | 0x8000 is 0xA011.
bool isUnit(const UsbDevice& d) {
    return d.vendorId() == 0x0B0F && (d.productId() == 0x2011 || d.productId() == 0xA011);
}

template <class Bus>
class UsbBusContract : public ::testing::Test {
protected:
    void SetUp() override {
        bus = makeBus<Bus>();
        // The loop does not stop at the first match, so with several units attached the last one
        // listed is tested. A skip here also keeps the test body from running, which is why the
        // bodies use unit without checking it.
        for (const auto& d : bus->enumerate())
            if (isUnit(*d)) unit = d;
        if (!unit) GTEST_SKIP() << "no four-channel unit on this bus";
    }
    // The size of data on entry is the length asked for; on success it shrinks to the bytes that
    // arrived, so callers can test data.size() for a short answer. On failure the size is left
    // alone.
    IOReturn get(uint8_t type, uint8_t req, uint16_t value, uint16_t index, std::vector<uint8_t>& data) {
        DeviceRequest r;
        r.bmRequestType = type;
        r.bRequest = req;
        r.wValue = value;
        r.wIndex = index;
        r.wLength = uint16_t(data.size());
        r.data = data.data();
        r.completionTimeoutMs = 1000;
        const IOReturn rc = unit->deviceRequest(r);
        if (rc == kIOReturnSuccess) data.resize(r.lenDone);
        return rc;
    }
    std::string stringAt(uint8_t index) {
        std::vector<uint8_t> d(256);
        // The high byte of the value is the string descriptor type and the low byte the index, so
        // index 2 asks for 0x0302. A failed or headerless answer gives "?", which then shows up in
        // the failed comparison.
        if (get(0x80, 6, uint16_t(0x0300 + index), 1033, d) != kIOReturnSuccess || d.size() < 2) return "?";
        std::string s;
        // Byte 0 is the descriptor's own length and the text starts at byte 2, two bytes a
        // character. Only the low byte is kept, enough for Latin text. With d[0] = 10, i takes 2,
        // 4, 6 and 8: four characters.
        for (size_t i = 2; i + 1 < std::min<size_t>(d.size(), d[0]); i += 2) s += char(d[i]);
        return s;
    }
    // Declared before unit, so the device reference is released before the bus it came from.
    std::shared_ptr<UsbBus> bus;
    UsbDeviceRef unit;
};

using Buses = ::testing::Types<sim::SimUsbBus, SocketSimBus, LibusbBus>;
TYPED_TEST_SUITE(UsbBusContract, Buses);

TYPED_TEST(UsbBusContract, DescriptorsMatchTheRegistryValues) {
    std::vector<uint8_t> dev(18);
    ASSERT_EQ(this->get(0x80, 6, 0x0100, 0, dev), kIOReturnSuccess);
    ASSERT_EQ(dev.size(), 18u);
    // Descriptor fields are little-endian: bytes 0x0F, 0x0B read as 0x0B0F.
    EXPECT_EQ(dev[8] | dev[9] << 8, this->unit->vendorId());
    EXPECT_EQ(dev[10] | dev[11] << 8, this->unit->productId());
    EXPECT_EQ(dev[12] | dev[13] << 8, this->unit->releaseNumber());
    EXPECT_EQ(this->stringAt(dev[15]), this->unit->productName());
    // Index 0 means the device has no serial string, and the bus must then report an empty one.
    if (dev[16]) {
        EXPECT_EQ(this->stringAt(dev[16]), this->unit->serialNumber());
    } else {
        EXPECT_EQ(this->unit->serialNumber(), "");
    }
    // Type 0x7F is not a descriptor the unit has. The refusal must surface as a stall, not as a
    // success with no bytes.
    std::vector<uint8_t> unknown(18);
    EXPECT_EQ(this->get(0x80, 6, 0x7F00, 0, unknown), kIOUSBPipeStalled);
}

TYPED_TEST(UsbBusContract, ConfigurationInterfacesAndFirmwareRead) {
    uint8_t current = 0, first = 0;
    ASSERT_EQ(this->unit->getConfiguration(&current), kIOReturnSuccess);
    ASSERT_EQ(this->unit->configurationValue(0, &first), kIOReturnSuccess);
    EXPECT_EQ(current, first);
    bool dfu = false, interruptIn = false;
    // The flags gather over all interfaces, so the two features may sit on different ones. Bit
    // 0x80 of an endpoint address marks the IN direction: 0x81 counts, 0x01 does not.
    for (const auto& i : this->unit->interfaces()) {
        dfu |= i.interfaceClass == 0xFE && i.interfaceSubClass == 1;
        for (const auto& e : i.endpoints) interruptIn |= e.transferType == 3 && (e.address & 0x80);
    }
    EXPECT_TRUE(dfu);
    EXPECT_TRUE(interruptIn);
    std::vector<uint8_t> version(3);
    ASSERT_EQ(this->get(0xC0, 40, 0, 0, version), kIOReturnSuccess);
    EXPECT_EQ(version.size(), 3u);
}

TYPED_TEST(UsbBusContract, WatchDeliversThePresentUnitOnTheLoop) {
    RunLoop loop;
    std::vector<UsbDeviceRef> seen;
    // The unit is attached before the watch starts, so a backend has to report devices already
    // present and not just later arrivals. The product id is left open.
    const auto id = this->bus->watch(loop, UsbMatch{0x0B0F, std::nullopt},
                                     [&](const UsbDeviceRef& d) { seen.push_back(d); }, nullptr);
    ASSERT_TRUE(loop.runUntil([&] { return !seen.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(seen[0]->locationId(), this->unit->locationId());
    this->bus->unwatch(id);
}

// A unit that leaves is reported once with the location it had; the device then refuses every
// request; after unwatch, its return is not reported any more.
TYPED_TEST(UsbBusContract, RemovalAndUnwatch) {
    sim::SimUnit* unit = simUnitOf(*this->bus);
    if (!unit) GTEST_SKIP() << "a real unit cannot be unplugged by the test";
    RunLoop loop;
    std::vector<UsbDeviceRef> arrived, removed;
    const auto id = this->bus->watch(loop, UsbMatch{0x0B0F, std::nullopt},
                                     [&](const UsbDeviceRef& d) { arrived.push_back(d); },
                                     [&](const UsbDeviceRef& d) { removed.push_back(d); });
    ASSERT_TRUE(loop.runUntil([&] { return arrived.size() == 1; }, std::chrono::seconds(5)));
    // Kept so that the first attachment can still be questioned after the unit has gone.
    const UsbDeviceRef held = arrived[0];

    unit->unplug();
    ASSERT_TRUE(loop.runUntil([&] { return removed.size() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(removed[0]->locationId(), held->locationId());
    // attached() may turn false a little after the removal callback, so it is waited for.
    EXPECT_TRUE(loop.runUntil([&] { return !held->attached(); }, std::chrono::seconds(5)));
    std::vector<uint8_t> version(3);
    // Built by hand because get() sends to the fixture's unit, while this must go to the held
    // device.
    DeviceRequest r;
    r.bmRequestType = 0xC0;
    r.bRequest = 40;
    r.wLength = 3;
    r.data = version.data();
    EXPECT_EQ(held->deviceRequest(r), kIOReturnNoDevice);

    unit->plug();
    ASSERT_TRUE(loop.runUntil([&] { return arrived.size() == 2; }, std::chrono::seconds(5)));
    // The location belongs to the port, so a replug into the same place keeps it.
    EXPECT_EQ(arrived[1]->locationId(), held->locationId());
    this->bus->unwatch(id);
    // A watch still alive would add one removal and one arrival here, making the final counts 3
    // and 2 instead of 2 and 1.
    unit->unplug();
    unit->plug();
    // Wait until the bus has the unit back (nothing is posted to the loop meanwhile, so it is
    // polled), then let the loop run what any stray post would be. Back means a new attachment: a
    // bus that hears of its units over a socket still lists the old one until the removal comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const UsbDeviceRef before = arrived[1];
    auto back = [&] {
        // The ids and the location are the same after a replug, so only the reference itself tells
        // the new attachment from the old.
        for (const auto& d : this->bus->enumerate())
            if (isUnit(*d) && d != before) return true;
        return false;
    };
    while (!back() && std::chrono::steady_clock::now() < deadline) loop.runFor(std::chrono::milliseconds(2));
    // Asked again because the loop above also ends when the deadline passes.
    ASSERT_TRUE(back());
    loop.runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(arrived.size(), 2u);
    EXPECT_EQ(removed.size(), 1u);
}

struct LocationCase {
    const char* name;
    uint8_t bus;
    std::vector<uint8_t> ports;
    uint32_t want;
};

class LibusbLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(LibusbLocation, Formula) {
    const auto& c = GetParam();
    // The bus number fills the top byte and each port takes the next four bits down: bus 2 with
    // ports 1 and 4 gives 0x02000000 + 0x00100000 + 0x00040000. Six ports use up the 24 bits, so a
    // seventh changes nothing. RootOnly passes a count of 0, where data() may be null.
    EXPECT_EQ(LibusbBus::locationOf(c.bus, c.ports.data(), int(c.ports.size())), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LibusbLocation,
    ::testing::Values(LocationCase{"Bus2Port1Dot4", 2, {1, 4}, 0x02140000},
                      LocationCase{"RootOnly", 1, {}, 0x01000000},
                      LocationCase{"SixPorts", 3, {1, 2, 3, 4, 5, 6}, 0x03123456},
                      LocationCase{"SeventhPortDropped", 3, {1, 2, 3, 4, 5, 6, 7}, 0x03123456}),
    [](const auto& i) { return std::string(i.param.name); });

// With or without units (or USB at all) the libusb bus starts, watches and stops cleanly: it
// reports only matching devices, and nothing after unwatch.
TEST(LibusbBusEmpty, WatchAndStop) {
    RunLoop loop;
    auto bus = std::make_unique<LibusbBus>();
    const UsbMatch match{0x0B0F, std::nullopt};
    int calls = 0;
    auto seen = [&](const UsbDeviceRef& d) {
        ++calls;
        EXPECT_TRUE(match.matches(*d));
    };
    // The same callback serves arrivals and removals, so both are checked against the match and
    // counted.
    const auto id = bus->watch(loop, match, seen, seen);
    loop.runFor(std::chrono::milliseconds(50));
    bus->unwatch(id);
    // Taken after unwatch, because attached units may already have raised the count.
    const int before = calls;
    loop.runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, before);
    for (const auto& d : bus->enumerate()) EXPECT_NE(d->locationId() >> 24, 0u);
    // The loop outlives the bus and runs once more, so anything the bus left queued would show up
    // as an extra call.
    bus.reset();
    loop.runFor(std::chrono::milliseconds(10));
    EXPECT_EQ(calls, before);
}

}  // namespace
