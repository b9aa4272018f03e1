// The access layer's own rules: exclusive-open retries, the DFU download and status, the XMOS
// mode switches, the vendor DFU commands, removal of the held unit, pipe recovery.
#include <gtest/gtest.h>

#include <chrono>

#include "daemon/usb/TetrelUSB.h"
#include "daemon/usb/tests/FakeUsbDevice.h"

using namespace std::chrono_literals;
using usbtest::FakeUsbDevice;
using usbtest::Sent;
using zarn::usb::DeviceRequest;
using zarn::usb::IOReturn;
using zarn::usb::kIOReturnError;
using zarn::usb::kIOReturnExclusiveAccess;
using zarn::usb::kIOReturnSuccess;
using zarn::usb::kIOReturnUnderrun;
using zarn::usb::kIOUSBPipeStalled;

namespace {

// Opens the protected state the bus would set up, so single rules can be tested alone.
class TestUSB : public TetrelUSB {
public:
    // Delays the code under test asked for, in order. Nothing really waits, so a test can check a
    // wait of many seconds in no time.
    std::vector<std::chrono::milliseconds> slept;
    // Starts from a unit that is already found, so it is usable without OpenDevice, and the
    // destructor leaves that unit unclosed because this object never opened it exclusively.
    explicit TestUSB(const std::shared_ptr<FakeUsbDevice>& d) : TetrelUSB(zarn::usb::UsbDeviceRef(d)) { Watch(); }
    // Starts with no unit. One comes in through Hold or DeviceAdded, and the vendor and product
    // IDs must be set by hand here because the base constructor is given only the location.
    // Location 0 accepts a unit at any location.
    TestUSB(unsigned int location, int openRetries) : TetrelUSB(location) {
        m_VendorID = kVendorID;
        m_ProductID = kProductID;
        m_OpenRetries = openRetries;
        Watch();
    }
    // Puts the unit in place without opening it, so that a test can run OpenDevice, or the checks
    // before it, alone.
    void Hold(const std::shared_ptr<FakeUsbDevice>& d) { m_Device = d; }

private:
    // The sleeper keeps a pointer to this object. A TestUSB must therefore stay where it was
    // built: a copy would go on recording into the first object's list.
    void Watch() {
        setSleeper([this](std::chrono::milliseconds d) { slept.push_back(d); });
    }
};

// GETSTATUS answers {bStatus, poll (3 bytes LE), bState, iString}; other requests succeed.
struct DfuUnit {
    // Shared, because TestUSB holds the same unit while the test reads its log.
    std::shared_ptr<FakeUsbDevice> device = std::make_shared<FakeUsbDevice>();
    std::vector<uint8_t> status{0, 0, 0, 0, 5, 0};
    // Bytes of `status` that the reply really carries. A value below 6 makes a short reply, which
    // the reader must refuse.
    uint32_t statusLength = 6;
    // The handler captures this, so tests can change `status` and `statusLength` after
    // construction and the next GETSTATUS sees it. For the same reason a DfuUnit must not be
    // copied or moved, and must outlive each use of its handler.
    DfuUnit() {
        device->onRequest = [this](DeviceRequest& r) -> IOReturn {
            // 0xA1 is a class request to an interface with data coming in; request 3 is GETSTATUS
            // in the DFU class.
            if (r.bmRequestType == 0xA1 && r.bRequest == 3) {
                // The smaller of the two lengths is copied, so a long reply can't run past the
                // caller's buffer. `status` itself must hold at least that many bytes.
                const uint32_t n = std::min<uint32_t>(statusLength, r.wLength);
                std::memcpy(r.data, status.data(), n);
                // The short count is the only sign of a cut reply: with statusLength 5 the
                // transfer still returns success, and the reader has to compare lenDone itself.
                r.lenDone = n;
            } else {
                r.lenDone = r.wLength;
            }
            return kIOReturnSuccess;
        };
    }
    // The DNLOAD requests as (block, length).
    std::vector<std::pair<int, int>> Blocks() const {
        // 0x21 with request 1 is DNLOAD; its wValue is the block number, as it was cut to 16 bits.
        // GETSTATUS requests in the log are passed over.
        std::vector<std::pair<int, int>> out;
        for (const Sent& s : device->log)
            if (s.type == 0x21 && s.request == 1) out.emplace_back(s.value, s.length);
        return out;
    }
};

// Whether `f` wrote anything to standard error (or output): a failure must be reported, in
// whatever words.
template <class F>
bool ReportsOnStderr(F&& f) {
    // Google Test allows one capture per stream at a time, so `f` must not capture standard error
    // itself. Capturing the other stream around this call is fine.
    testing::internal::CaptureStderr();
    f();
    return !testing::internal::GetCapturedStderr().empty();
}
// The same test for standard output, which is where ResetStalledPipe reports its failures.
template <class F>
bool ReportsOnStdout(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return !testing::internal::GetCapturedStdout().empty();
}

// A pattern in which neighbouring blocks differ: it repeats only every 256 bytes, so the 64-byte
// blocks at offsets 0, 64, 128 and 192 start with 1, 193, 129 and 65. A swapped or doubled block
// then shows in the comparison.
std::vector<uint8_t> Image(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 1);
    return v;
}

// --- Exclusive open ---

TEST(OrvUSBOpen, ExclusiveAccessRetries) {
    // `opens` and `seizes` are the results the unit gives to successive plain opens and seizing
    // opens; the last three fields are the counts expected afterwards.
    struct Row {
        const char* name;
        int openRetries;
        std::vector<IOReturn> opens, seizes;
        bool want;
        int wantOpens, wantSeizes;
        size_t wantSleeps;
    };
    const IOReturn X = kIOReturnExclusiveAccess;
    // A refused open is followed by one seize. With no retries that is the whole attempt, without
    // a sleep. With retries, each refused open also costs one sleep, even when its seize wins: in
    // FiveRetriesSecondSeizeWins two refused opens give two seizes and two sleeps.
    // FiveRetriesAllRefused queues six refusals, so a sixth attempt would be refused too and show
    // up in the counts.
    const std::vector<Row> rows = {
        {"FreeUnit", 0, {kIOReturnSuccess}, {}, true, 1, 0, 0},
        {"NoRetriesOneSeizeNoSleep", 0, {X}, {X}, false, 1, 1, 0},
        {"NoRetriesSeizeWins", 0, {X}, {kIOReturnSuccess}, true, 1, 1, 0},
        {"FiveRetriesAllRefused", 5, {X, X, X, X, X, X}, {X, X, X, X, X, X}, false, 5, 5, 5},
        {"FiveRetriesSecondSeizeWins", 5, {X, X}, {X, kIOReturnSuccess}, true, 2, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto device = std::make_shared<FakeUsbDevice>();
        device->openResults.assign(row.opens.begin(), row.opens.end());
        device->seizeResults.assign(row.seizes.begin(), row.seizes.end());
        TestUSB usb(0x14100000u, row.openRetries);
        usb.Hold(device);
        const bool reported = ReportsOnStderr([&] { EXPECT_EQ(usb.OpenDevice(), row.want); });
        EXPECT_EQ(device->opens, row.wantOpens);
        EXPECT_EQ(device->seizes, row.wantSeizes);
        ASSERT_EQ(usb.slept.size(), row.wantSleeps);
        for (auto d : usb.slept) EXPECT_EQ(d, 1000ms);
        EXPECT_EQ(usb.IsOpen(), row.want);
        EXPECT_EQ(usb.DeviceDetected(), row.want);   // a failed open lets the unit go
        // A seize is reported even when it wins, because the unit was taken from another holder.
        // Only a plain open that succeeds at once stays quiet.
        EXPECT_EQ(reported, row.wantSeizes > 0 || !row.want);
    }
}

TEST(OrvUSBOpen, CloseOnlyWhatWasOpened) {
    // Built from a unit the daemon found: usable, but never opened exclusively, so never closed.
    auto shared = std::make_shared<FakeUsbDevice>();
    { TestUSB usb(shared); EXPECT_TRUE(usb.IsOpen()); }
    EXPECT_EQ(shared->closes, 0);

    // Opened exclusively here, so it has to be closed. The count is read after the scope ends,
    // which shows that the destructor does not close again after CloseDevice.
    auto exclusive = std::make_shared<FakeUsbDevice>();
    {
        TestUSB usb(0x14100000u, 0);
        usb.Hold(exclusive);
        ASSERT_TRUE(usb.OpenDevice());
        usb.CloseDevice();
        EXPECT_FALSE(usb.DeviceDetected());
    }
    EXPECT_EQ(exclusive->closes, 1);
}

// --- Removal: only the held unit, by location ---

TEST(OrvUSBRemoval, ClosesOnlyTheUnitThatLeft) {
    auto held = std::make_shared<FakeUsbDevice>();
    auto other = std::make_shared<FakeUsbDevice>();
    other->location = 0x14200000;
    TestUSB usb(0x14100000u, 0);
    // The unit at the wrong location comes first in the list, so code that simply took the first
    // arrival would fail here.
    ASSERT_TRUE(usb.DeviceAdded({other, held}));   // takes the unit at its own location only
    EXPECT_EQ(usb.Device().get(), held.get());

    usb.DeviceRemoved({other});
    EXPECT_TRUE(usb.IsOpen());
    EXPECT_EQ(held->closes, 0);

    // Same location as the held unit but another product. A removal notice must match the product
    // as well, or this one would close a unit that is still there.
    auto elsewhereProduct = std::make_shared<FakeUsbDevice>();
    elsewhereProduct->pid = 0x2841;
    usb.DeviceRemoved({elsewhereProduct});
    EXPECT_TRUE(usb.IsOpen());

    usb.DeviceRemoved({held});
    EXPECT_FALSE(usb.IsOpen());
    EXPECT_FALSE(usb.DeviceDetected());
    EXPECT_EQ(held->closes, 1);

    // The same unit back at its location is taken again.
    EXPECT_TRUE(usb.DeviceAdded({held}));
    EXPECT_TRUE(usb.IsOpen());
}

TEST(OrvUSBRemoval, HeldUnitThatLeftUnseenIsReplacedWhenItReturns) {
    auto gone = std::make_shared<FakeUsbDevice>();
    TestUSB usb(0x14100000u, 0);
    ASSERT_TRUE(usb.DeviceAdded({gone}));
    gone->isAttached = false;   // its removal never reached the object
    auto back = std::make_shared<FakeUsbDevice>();
    // The new unit has the same location as the old one. The held one is given up only because it
    // is no longer attached; the request sent below must reach the new unit.
    EXPECT_TRUE(usb.DeviceAdded({back}));
    EXPECT_EQ(usb.Device().get(), back.get());
    EXPECT_TRUE(usb.SetIdentify(true));
    EXPECT_EQ(back->log.size(), 1u);
}

TEST(OrvUSBRemoval, LaterArrivalNeverReplacesTheHeldUnit) {
    auto first = std::make_shared<FakeUsbDevice>();
    auto second = std::make_shared<FakeUsbDevice>();
    second->location = 0x14300000;
    TestUSB usb(0u, 0);   // any location
    ASSERT_TRUE(usb.DeviceAdded({first}));
    // True means that a unit is held afterwards, not that the one passed in was taken: `second` is
    // never opened.
    EXPECT_TRUE(usb.DeviceAdded({second}));
    EXPECT_EQ(usb.Device().get(), first.get());
    EXPECT_EQ(second->opens, 0);
}

// --- DFU download ---

TEST(OrvUSBDFU, BlockNumbering) {
    struct Row {
        const char* name;
        size_t size;
        std::vector<std::pair<int, int>> blocks;
    };
    // Full blocks count from 0, a remainder gets the number size / 64, and the closing zero-length
    // block gets size / 64 + 1. For 130 bytes that is 0, 1, remainder 2, closing 3. For 128 bytes
    // there is no remainder, and the closing block is still 3, so number 2 is skipped. The table
    // pins that gap. An empty image sends only the closing block, numbered 1.
    const std::vector<Row> rows = {
        {"Exact128", 128, {{0, 64}, {1, 64}, {3, 0}}},
        {"Remainder130", 130, {{0, 64}, {1, 64}, {2, 2}, {3, 0}}},
        {"Under64", 63, {{0, 63}, {1, 0}}},
        {"Exact64", 64, {{0, 64}, {2, 0}}},
        {"Empty", 0, {{1, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DfuUnit unit;
        TestUSB usb(unit.device);
        const auto image = Image(row.size);
        EXPECT_EQ(usb.WriteDFUBlocks(image.data(), uint32_t(image.size())), kIOReturnSuccess);
        EXPECT_EQ(unit.Blocks(), row.blocks);
        // Every block is followed by a GETSTATUS, and the bytes are the image's, in order.
        ASSERT_EQ(unit.device->log.size(), 2 * row.blocks.size());
        std::vector<uint8_t> sent;
        // Steps over pairs: the even entries are DNLOAD requests, the odd ones the GETSTATUS that
        // follows each.
        for (size_t i = 0; i < unit.device->log.size(); i += 2) {
            const Sent& dn = unit.device->log[i];
            EXPECT_EQ(Describe(unit.device->log[i + 1]), Describe(Sent{0xA1, 3, 0, 0, 6, {}}));
            EXPECT_EQ(dn.index, 0);
            sent.insert(sent.end(), dn.data.begin(), dn.data.end());
        }
        EXPECT_EQ(sent, image);
    }
}

// The block number travels in 16 bits: past 4 MiB it starts again at 0, as the unit counts.
TEST(OrvUSBDFU, BlockCounterWrapsAt16Bits) {
    DfuUnit unit;
    TestUSB usb(unit.device);
    // 65537 full blocks and one byte over. The full blocks are 0 to 65536, the remainder is 65537
    // and the closing block 65538; in 16 bits the last three travel as 0, 1 and 2. The 65539
    // entries prove that the wrap does not end the loop early.
    const auto image = Image(65537u * 64u + 1u);
    EXPECT_EQ(usb.WriteDFUBlocks(image.data(), uint32_t(image.size())), kIOReturnSuccess);
    const auto blocks = unit.Blocks();
    ASSERT_EQ(blocks.size(), 65539u);
    EXPECT_EQ(blocks[65535], std::make_pair(0xFFFF, 64));
    EXPECT_EQ(blocks[65536], std::make_pair(0, 64));
    EXPECT_EQ(blocks[65537], std::make_pair(1, 1));
    EXPECT_EQ(blocks[65538], std::make_pair(2, 0));
}

TEST(OrvUSBDFU, StopsAtTheFirstFailure) {
    struct Row {
        const char* name;
        size_t size;
        int failAtRequest;      // index into the request sequence (DNLOAD, GETSTATUS, ...)
        IOReturn failWith;      // transfer failure, or 0 with a bad bStatus
        uint8_t badStatus;
        IOReturn want;
        size_t wantRequests;
    };
    // Even indexes hit a DNLOAD, odd ones the GETSTATUS after it, so index 2 is the download of
    // the second block. Nothing may follow the failure, hence wantRequests is failAtRequest + 1.
    // In FinalBlockStatusFails the 64 bytes take requests 0 and 1, and the closing block and its
    // status take 2 and 3. Status 16 lies past the last code DFU defines and still counts as an
    // error.
    const std::vector<Row> rows = {
        {"DownloadStalledAtBlock1", 192, 2, kIOUSBPipeStalled, 0, kIOUSBPipeStalled, 3},
        {"StatusErrorAtBlock0", 192, 1, kIOReturnSuccess, 3, kIOReturnError, 2},
        {"StatusUnknownCode", 192, 1, kIOReturnSuccess, 16, kIOReturnError, 2},
        {"RemainderFails", 70, 2, kIOUSBPipeStalled, 0, kIOUSBPipeStalled, 3},
        {"FinalBlockStatusFails", 64, 3, kIOReturnSuccess, 9, kIOReturnError, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DfuUnit unit;
        // Copied before the handler is replaced; calling through the device instead would make the
        // new handler call itself.
        auto inner = unit.device->onRequest;
        int n = 0;
        unit.device->onRequest = [&, inner](DeviceRequest& r) -> IOReturn {
            const int at = n++;
            if (at == row.failAtRequest && row.failWith != kIOReturnSuccess) return row.failWith;
            const IOReturn res = inner(r);
            // Overwrites bStatus after the normal answer has been filled in. Rows with a
            // successful transfer must name an odd index, since on a DNLOAD this would write into
            // the image.
            if (at == row.failAtRequest) static_cast<uint8_t*>(r.data)[0] = row.badStatus;
            return res;
        };
        TestUSB usb(unit.device);
        const auto image = Image(row.size);
        testing::internal::CaptureStderr();
        EXPECT_EQ(usb.WriteDFUBlocks(image.data(), uint32_t(image.size())), row.want);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(unit.device->log.size(), row.wantRequests);

        // The whole download reports the failure too.
        DfuUnit again;
        // The handler copied below counts in the same `n` and answers from the status in `unit`,
        // so the count has to start over, and `unit` must still be alive while the second download
        // runs.
        n = 0;
        again.device->onRequest = unit.device->onRequest;
        TestUSB usb2(again.device);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(usb2.StartDFU(image.data(), uint32_t(image.size())));
        testing::internal::GetCapturedStderr();
    }
}

TEST(OrvUSBDFU, FailedBlockIsReported) {
    auto device = std::make_shared<FakeUsbDevice>();
    device->results = {kIOUSBPipeStalled};
    TestUSB usb(device);
    const auto image = Image(64);
    // Standard output is captured only to keep other messages out of the test log; the failure
    // itself must reach standard error.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ReportsOnStderr([&] { EXPECT_EQ(usb.WriteDFUBlocks(image.data(), 64), kIOUSBPipeStalled); }));
    testing::internal::GetCapturedStdout();
}

TEST(OrvUSBDFU, StatusReply) {
    struct Row {
        const char* name;
        std::vector<uint8_t> reply;
        uint32_t length;
        IOReturn want;
        std::vector<std::chrono::milliseconds> sleeps;
        bool reports;
    };
    // The poll time is three bytes, low byte first: 0x02, 0x01, 0x00 is 2 + 256 = 258 ms. It is
    // waited out only in state 5, so the 500 ms given with state 2 is ignored. The largest value,
    // 16777215 ms, would stall a download for over four hours and is limited to 60000. A short
    // reply returns underrun without a message, while a bad bStatus is reported.
    const std::vector<Row> rows = {
        {"IdlePollsNow", {0, 0x02, 0x01, 0x00, 5, 0}, 6, kIOReturnSuccess, {258ms}, false},
        {"OtherStateNoSleep", {0, 0xF4, 0x01, 0x00, 2, 0}, 6, kIOReturnSuccess, {}, false},
        {"HugePollBounded", {0, 0xFF, 0xFF, 0xFF, 5, 0}, 6, kIOReturnSuccess, {60000ms}, false},
        {"Underrun5Bytes", {0, 0, 0, 0, 5, 0}, 5, kIOReturnUnderrun, {}, false},
        {"NoReply", {}, 0, kIOReturnUnderrun, {}, false},
        {"Status1", {1, 0, 0, 0, 10, 0}, 6, kIOReturnError, {}, true},
        {"Status15", {15, 0, 0, 0, 10, 0}, 6, kIOReturnError, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DfuUnit unit;
        unit.status = row.reply;
        // Keeps six bytes behind the handler's copy for the empty reply too, so that `length`
        // alone decides how much arrives.
        unit.status.resize(6);
        unit.statusLength = row.length;
        TestUSB usb(unit.device);
        EXPECT_EQ(ReportsOnStderr([&] { EXPECT_EQ(usb.ReadDFUStatus(), row.want); }), row.reports);
        EXPECT_EQ(usb.slept, row.sleeps);
    }
}

TEST(OrvUSBDFU, TransferErrorIsReturnedAsIs) {
    auto device = std::make_shared<FakeUsbDevice>();
    // The transfer's own code comes back unchanged, so a caller can tell it from the
    // kIOReturnError of a bad bStatus.
    device->results = {zarn::usb::kIOUSBTransactionTimeout};
    TestUSB usb(device);
    EXPECT_EQ(usb.ReadDFUStatus(), zarn::usb::kIOUSBTransactionTimeout);
}

TEST(OrvUSBDFU, StartChecksIdentityAndClosesOnConfigurationFailure) {
    // Another product than the one named: nothing is sent.
    auto wrong = std::make_shared<FakeUsbDevice>();
    TestUSB byLocation(0x14100000u, 0);
    byLocation.Hold(wrong);
    // Changed after Hold: the product is checked against the unit when the download starts, before
    // the empty image is looked at.
    wrong->pid = 0x2841;
    EXPECT_TRUE(ReportsOnStderr([&] { EXPECT_FALSE(byLocation.StartDFU(nullptr, 0)); }));
    EXPECT_TRUE(wrong->log.empty());

    // A failed configuration closes the unit once; the destructor does not release it again.
    auto device = std::make_shared<FakeUsbDevice>();
    // This failure comes before the first block. The unit is let go at once, so the later
    // SetIdentify fails without sending anything and the log stays empty.
    device->configurationValueResult = kIOReturnError;
    {
        TestUSB usb(0x14100000u, 0);
        usb.Hold(device);
        ASSERT_TRUE(usb.OpenDevice());
        const auto image = Image(10);
        EXPECT_TRUE(ReportsOnStderr([&] { EXPECT_FALSE(usb.StartDFU(image.data(), 10)); }));
        EXPECT_FALSE(usb.DeviceDetected());
        EXPECT_FALSE(usb.IsOpen());
        EXPECT_FALSE(usb.SetIdentify(true));
    }
    EXPECT_EQ(device->closes, 1);
    EXPECT_TRUE(device->log.empty());
}

TEST(OrvUSBDFU, SelectFirmwareIDStopsAndClosesOnFailure) {
    struct Row {
        const char* name;
        std::vector<IOReturn> results;
        bool want;
        std::vector<int> requests;
    };
    // Results are used up in request order, and a request with none left succeeds, so ResetFails
    // needs two zeros (success) ahead of its stall. The order 243, 242, 240 matters: the reset
    // comes last, and only after both earlier requests were accepted.
    const std::vector<Row> rows = {
        {"AllSucceed", {}, true, {243, 242, 240}},
        {"RevertIdFails", {kIOUSBPipeStalled}, false, {243}},
        {"RevertNormalFails", {0, kIOUSBPipeStalled}, false, {243, 242}},
        {"ResetFails", {0, 0, kIOUSBPipeStalled}, false, {243, 242, 240}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto device = std::make_shared<FakeUsbDevice>();
        device->results.assign(row.results.begin(), row.results.end());
        {
            TestUSB usb(0x14100000u, 0);
            usb.Hold(device);
            ASSERT_TRUE(usb.OpenDevice());
            const bool reported = ReportsOnStderr([&] { EXPECT_EQ(usb.SelectFirmwareID(7), row.want); });
            EXPECT_EQ(reported, !row.want);
            // Success leaves the unit open for the destructor to close; a failure closes it inside
            // the call. Either way the count below is 1.
            EXPECT_EQ(usb.IsOpen(), row.want);
        }
        std::vector<int> requests;
        for (const Sent& s : device->log) requests.push_back(s.request);
        EXPECT_EQ(requests, row.requests);
        EXPECT_EQ(device->log.at(0).value, 7);
        EXPECT_EQ(device->closes, 1);   // closed once, on failure or by the destructor
    }
}

TEST(OrvUSBDFU, VendorEndSequence) {
    auto device = std::make_shared<FakeUsbDevice>();
    // The calls below name OrvUSB::EndDFU explicitly, because TetrelUSB's EndDFU(int) does
    // something else: it is the reset from DFU tested in ResetFromDFUAttempts.
    TestUSB usb(device);
    // The generic end sequence, as for the other product family.
    EXPECT_TRUE(usb.OrvUSB::EndDFU(5));
    // The text form gives the request type in hexadecimal, the request in decimal, then value and
    // index in hexadecimal, the length and the data. The argument 5 appears as value 0005 of the
    // first request.
    std::vector<std::string> sent;
    for (const Sent& s : device->log) sent.push_back(Describe(s));
    EXPECT_EQ(sent, (std::vector<std::string>{"40 243 0005 0000 0 []", "40 245 0000 0000 0 []", "40 242 0000 0000 0 []",
                                              "40 240 0000 0000 0 []"}));
    EXPECT_EQ(usb.slept, (std::vector<std::chrono::milliseconds>{13000ms, 4000ms}));
    EXPECT_EQ(device->resets, 1);

    // A failed finalize ends it: the unit is not told to reset into an unfinished image.
    auto failing = std::make_shared<FakeUsbDevice>();
    // The first request succeeds and the second stalls, so neither 242 nor 240 may follow. No
    // sleep is recorded either, which places both waits after the second request.
    failing->results = {kIOReturnSuccess, kIOUSBPipeStalled};
    TestUSB usb2(failing);
    EXPECT_TRUE(ReportsOnStderr([&] { EXPECT_FALSE(usb2.OrvUSB::EndDFU(5)); }));
    EXPECT_EQ(failing->log.size(), 2u);
    EXPECT_TRUE(usb2.slept.empty());

    // The short end sequence stops at its first failure too, without resetting the unit.
    auto refusing = std::make_shared<FakeUsbDevice>();
    refusing->results = {kIOUSBPipeStalled};
    TestUSB usb3(refusing);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(usb3.EndDFU());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(refusing->log.size(), 1u);
    EXPECT_EQ(refusing->resets, 0);
}

TEST(OrvUSBDFU, FlashAndImageTypesPassThrough) {
    auto device = std::make_shared<FakeUsbDevice>();
    TestUSB usb(device);
    // Both calls use request 244 and carry their type in the value, all 16 bits of it: 0x102
    // arrives as 0102 and is not cut to a byte.
    EXPECT_TRUE(usb.SetFlashType(OrvUSB::eSorvithIOFlashType(3)));
    EXPECT_EQ(usb.VendorSpecificSetImageType(0x102), kIOReturnSuccess);
    ASSERT_EQ(device->log.size(), 2u);
    EXPECT_EQ(Describe(device->log[0]), "40 244 0003 0000 0 []");
    EXPECT_EQ(Describe(device->log[1]), "40 244 0102 0000 0 []");

    // One stall for each call. SetFlashType turns it into false and a message;
    // VendorSpecificSetImageType hands back the code and leaves the reporting to its caller.
    device->results = {kIOUSBPipeStalled, kIOUSBPipeStalled};
    EXPECT_TRUE(ReportsOnStderr([&] { EXPECT_FALSE(usb.SetFlashType(OrvUSB::eSorvithIOFlashType(1))); }));
    EXPECT_EQ(usb.VendorSpecificSetImageType(1), kIOUSBPipeStalled);
}

TEST(XMOSDFU, ResetFromDFUAttempts) {
    struct Row {
        const char* name;
        int failures;
        bool want;
        size_t sent;
    };
    // The limit is 1000 attempts in all, not 1000 retries after the first: 999 failures still end
    // in success on the last attempt, and 1000 failures give up without sending a 1001st request.
    for (const Row& row : {Row{"ThirdSucceeds", 2, true, 3}, Row{"GivesUpAfter1000", 1000, false, 1000},
                           Row{"LastChance", 999, true, 1000}}) {
        SCOPED_TRACE(row.name);
        auto device = std::make_shared<FakeUsbDevice>();
        for (int i = 0; i < row.failures; ++i) device->results.push_back(kIOUSBPipeStalled);
        TestUSB usb(device);
        testing::internal::CaptureStderr();
        EXPECT_EQ(usb.EndDFU(0), row.want);   // the XMOS end of a download is the reset from DFU
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(device->log.size(), row.sent);
        // The value sent is 0x03e8, 1000, although the argument was 0: the argument does not reach
        // the unit.
        EXPECT_EQ(Describe(device->log.back()), "21 243 03e8 0000 0 []");
    }
}

TEST(XMOSDFU, ModeSwitchesAndUpdateType) {
    auto device = std::make_shared<FakeUsbDevice>();
    TestUSB usb(device);
    EXPECT_TRUE(usb.XMOSResetIntoDFU());
    EXPECT_TRUE(usb.XMOSDFUSetUpdateType(1));
    EXPECT_TRUE(usb.EnterDFU(1000));
    std::vector<std::string> sent;
    for (const Sent& s : device->log) sent.push_back(Describe(s));
    // The 1000 passed to EnterDFU is the 03e8 of the third request. The three calls together reset
    // the unit once.
    EXPECT_EQ(sent, (std::vector<std::string>{"21 242 03e8 0003 0 []", "40 244 0001 0000 0 []", "21 0 03e8 0000 0 []"}));
    EXPECT_EQ(device->resets, 1);

    device->results = {kIOUSBPipeStalled, kIOUSBPipeStalled, kIOUSBPipeStalled};
    EXPECT_TRUE(ReportsOnStderr([&] { EXPECT_FALSE(usb.XMOSResetIntoDFU()); }));
    EXPECT_TRUE(ReportsOnStderr([&] { EXPECT_FALSE(usb.XMOSDFUSetUpdateType(2)); }));
    EXPECT_FALSE(usb.EnterDFU(1000));
}

TEST(OrvUSBDevice, VersionIsBinaryCodedDecimal) {
    struct Row {
        uint16_t bcd;
        int major, minor;
    };
    // Each byte holds two decimal digits: 0x0123 has major 0x01 and minor 0x23, read as 1 and 23,
    // not as 35.
    for (const Row& row : {Row{0x0123, 1, 23}, Row{0x1999, 19, 99}, Row{0x0000, 0, 0}}) {
        auto device = std::make_shared<FakeUsbDevice>();
        device->bcd = row.bcd;
        TestUSB usb(device);
        int major = -1, minor = -1;
        ASSERT_TRUE(usb.GetVersion(&major, &minor));
        EXPECT_EQ(major, row.major);
        EXPECT_EQ(minor, row.minor);
    }
    TestUSB none(0x14100000u, 0);
    // No version can be -1, so this shows that a failed call leaves the output alone.
    int major = -1, minor = -1;
    EXPECT_FALSE(none.GetVersion(&major, &minor));
    EXPECT_EQ(major, -1);
}

TEST(OrvUSBDevice, SupportsDFUAndConfiguration) {
    auto device = std::make_shared<FakeUsbDevice>();
    device->interfaceList = {{0, 1, 1, {}}, {1, 1, 2, {}}};
    TestUSB usb(device);
    EXPECT_FALSE(usb.SupportsDFU());
    // Class 0xFE with subclass 1 is how an interface declares DFU; the two audio interfaces above
    // don't count. Each of the two questions selects configuration 1 first, so it is logged twice.
    device->interfaceList.push_back({3, 0xFE, 1, {}});
    EXPECT_TRUE(usb.SupportsDFU());
    EXPECT_EQ(device->configurationsSet, (std::vector<uint8_t>{1, 1}));

    // Reads 0, 0, then 1: one 1 ms sleep after each zero and none after the hit. The argument
    // limits the tries, so 3 with a unit that stays at 0 gives three sleeps and false.
    device->configurations = {0, 0, 1};
    EXPECT_TRUE(usb.waitForConfigurationNotZero(5));
    EXPECT_EQ(usb.slept, (std::vector<std::chrono::milliseconds>{1ms, 1ms}));
    usb.slept.clear();
    device->configurations = {0};
    EXPECT_FALSE(usb.waitForConfigurationNotZero(3));
    EXPECT_EQ(usb.slept.size(), 3u);
}

TEST(OrvUSBDevice, ResetStalledPipeClearsInterruptPipes) {
    auto device = std::make_shared<FakeUsbDevice>();
    // An endpoint is given as address, transfer type and packet size. Type 3 is interrupt and type
    // 1 isochronous, so only 0x81 may be cleared and aborted.
    device->interfaceList = {{0, 1, 1, {{0x81, 3, 8}}}, {1, 1, 2, {{0x02, 1, 192}}}};
    TestUSB usb(device);
    EXPECT_EQ(usb.ResetStalledPipe(), kIOReturnSuccess);
    EXPECT_EQ(device->cleared, (std::vector<uint8_t>{0x81}));
    EXPECT_EQ(device->aborted, (std::vector<uint8_t>{0x81}));
    EXPECT_TRUE(usb.IsOpen());
    EXPECT_EQ(device->resets, 1);

    // A pipe that cannot be cleared ends the walk; the unit is still re-opened and reset.
    auto stuck = std::make_shared<FakeUsbDevice>();
    // Two interrupt pipes, but clearing the first fails. The second is not tried, and nothing is
    // aborted, because a pipe is aborted only after it was cleared.
    stuck->interfaceList = {{0, 1, 1, {{0x81, 3, 8}, {0x83, 3, 8}}}};
    stuck->clearResult = kIOUSBPipeStalled;
    TestUSB usb2(stuck);
    EXPECT_TRUE(ReportsOnStdout([&] { (void)usb2.ResetStalledPipe(); }));
    EXPECT_EQ(stuck->cleared.size(), 1u);
    EXPECT_TRUE(stuck->aborted.empty());
    EXPECT_TRUE(usb2.IsOpen());

    // A unit that cannot be re-opened is reported and let go.
    auto taken = std::make_shared<FakeUsbDevice>();
    // Both the plain open and the seize are refused. The result is the general error, not the
    // exclusive-access code.
    taken->openResults = {kIOReturnExclusiveAccess};
    taken->seizeResults = {kIOReturnExclusiveAccess};
    TestUSB usb3(taken);
    EXPECT_EQ(usb3.ResetStalledPipe(), kIOReturnError);
    EXPECT_FALSE(usb3.DeviceDetected());

    // A bus reset the unit refuses is the result, though the unit is still re-enumerated.
    auto refusing = std::make_shared<FakeUsbDevice>();
    refusing->resetResult = zarn::usb::kIOReturnNotResponding;
    TestUSB usb4(refusing);
    EXPECT_TRUE(ReportsOnStdout([&] { EXPECT_EQ(usb4.ResetStalledPipe(), zarn::usb::kIOReturnNotResponding); }));
    EXPECT_EQ(refusing->reEnumerates, 1);
}

TEST(OrvUSBDevice, PrintUSBErrNames) {
    struct Row {
        uint32_t code;
        const char* line;
    };
    // The text is compared in full, newline included. A code without a name is printed as eight
    // hexadecimal digits, and must not come out negative although it arrives as an int with the
    // top bit set.
    for (const Row& row : {Row{0xE0004049, "kIOUSBDeviceNotHighSpeed\n"}, Row{0xE000404F, "kIOUSBPipeStalled\n"},
                           Row{0xE0004061, "kIOUSBUnknownPipeErr\n"}, Row{0xE00002BE, "kIOReturnNoResources\n"},
                           Row{0xE0004052, "Error: 0xe0004052\n"}}) {
        testing::internal::CaptureStderr();
        OrvUSB::PrintUSBErr(int(row.code));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
    }
}

TEST(OrvUSBDevice, NoUnitNoRequest) {
    TestUSB usb(0x14100000u, 0);
    DeviceRequest r;
    EXPECT_EQ(usb.sendUSBRequest(&r), kIOReturnError);
    // An empty image is no shortcut to success: its closing block would still have to be sent, and
    // there is no unit to take it.
    EXPECT_EQ(usb.WriteDFUBlocks(nullptr, 0), kIOReturnError);
    EXPECT_FALSE(usb.StartDFU(nullptr, 0));
    EXPECT_FALSE(usb.XMOSResetFromDFU());
    EXPECT_FALSE(usb.SelectFirmwareID(1));
    EXPECT_EQ(usb.ResetStalledPipe(), kIOReturnError);
    auto device = std::make_shared<FakeUsbDevice>();
    TestUSB open(device);
    EXPECT_EQ(open.sendUSBRequest(nullptr), kIOReturnError);
}

}  // namespace
