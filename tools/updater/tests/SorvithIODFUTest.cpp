// The card system's download sequences on a recording bus: its unit changes identity as the
// hardware does (erased, it comes back as its loader; detached, the loader comes back in its
// download mode), every request of the conversation is kept in order, and every wait is recorded
// instead of slept.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "daemon/usb/tests/FakeUsbDevice.h"
#include "tools/updater/DFUClass.h"
#include "tools/updater/SorvithIOUSB.h"

using namespace std::chrono_literals;
using usbtest::FakeUsbDevice;
using zarn::usb::DeviceRequest;
using zarn::usb::IOReturn;
using zarn::usb::UsbDeviceRef;

namespace {

constexpr uint32_t kRunLocation = 0x14100000;
constexpr uint32_t kLoaderLocation = 0x14200000;

class RecordingBus : public zarn::usb::UsbBus {
public:
    std::vector<std::shared_ptr<FakeUsbDevice>> units;
    std::vector<UsbDeviceRef> enumerate() override {
        std::vector<UsbDeviceRef> out;
        for (const auto& u : units)
            if (u->isAttached) out.push_back(u);
        return out;
    }
    WatchId watch(zarn::RunLoop&, const zarn::usb::UsbMatch&, ArrivalFn, RemovalFn) override { return 1; }
    void unwatch(WatchId) override {}
};

// One request as a word: "erase", "detach", "data", "end" (the empty closing block), "status",
// "flash<n>", "revert<id>", "finalize", "normal", "reset".
std::string Word(const DeviceRequest& r) {
    if (r.bmRequestType == 0x40) {
        switch (r.bRequest) {
            case 241: return "erase";
            case 240: return "reset";
            case 242: return "normal";
            case 243: return "revert" + std::to_string(r.wValue);
            case 244: return "flash" + std::to_string(r.wValue);
            case 245: return "finalize";
        }
    }
    if (r.bmRequestType == 0x21 && r.bRequest == 0) return "detach";
    if (r.bmRequestType == 0x21 && r.bRequest == 1) return r.wLength ? "data" : "end";
    if (r.bmRequestType == 0xA1 && r.bRequest == 3) return "status";
    return "other";
}

// A card system's unit on the bus, running, in its loader or in download mode.
struct Card {
    std::shared_ptr<RecordingBus> bus = std::make_shared<RecordingBus>();
    std::shared_ptr<FakeUsbDevice> run, loader, download;
    std::vector<std::string> words;          // the whole conversation, in order
    std::vector<std::string> runWords;       // what reached the running unit
    std::vector<uint8_t> received;           // the download's data blocks, joined
    std::map<std::string, int> refuse;       // word -> how many times the unit stalls it
    bool loaderComes = true;
    std::string loaderSerial;
    bool dfuInterface = true;
    std::function<void()> onErase;           // something else happening on the bus meanwhile

    explicit Card(uint16_t product = 14, std::string serial = "CARD01") {
        run = Add(SorvithIOUSB::kSorvithVendorID, product, kRunLocation, serial);
        run->onRequest = [this](DeviceRequest& r) {
            const IOReturn status = Answer(r);
            runWords.push_back(Word(r));
            if (status == zarn::usb::kIOReturnSuccess && Word(r) == "erase") {
                run->isAttached = false;
                if (loaderComes) BecomeLoader(kLoaderLocation);
                if (onErase) onErase();
            }
            return status;
        };
    }

    std::shared_ptr<FakeUsbDevice> Add(uint16_t vid, uint16_t pid, uint32_t location, const std::string& serial) {
        auto d = std::make_shared<FakeUsbDevice>();
        d->vid = vid;
        d->pid = pid;
        d->location = location;
        d->serial = serial;
        d->product = "Sorvith I/O : Sorvith";
        bus->units.push_back(d);
        return d;
    }

    // The unit as its loader at `location`; detached, it comes back in download mode there.
    void BecomeLoader(uint32_t location) {
        loader = Add(SorvithIOUSB::kLoaderVendorID, SorvithIOUSB::kLoaderProductID, location, loaderSerial);
        loader->onRequest = [this, location](DeviceRequest& r) {
            const IOReturn status = Answer(r);
            if (status == zarn::usb::kIOReturnSuccess && Word(r) == "detach") {
                loader->isAttached = false;
                download = Add(SorvithIOUSB::kLoaderVendorID, SorvithIOUSB::kLoaderProductID, location, loaderSerial);
                if (dfuInterface) download->interfaceList = {{0, 254, 1, {}}};
                download->onRequest = [this](DeviceRequest& q) {
                    const IOReturn s = Answer(q);
                    if (s == zarn::usb::kIOReturnSuccess && Word(q) == "data") {
                        auto* p = static_cast<const uint8_t*>(q.data);
                        received.insert(received.end(), p, p + q.wLength);
                    }
                    return s;
                };
            }
            return status;
        };
    }

    IOReturn Answer(DeviceRequest& r) {
        words.push_back(Word(r));
        if (auto it = refuse.find(Word(r)); it != refuse.end() && it->second > 0) {
            --it->second;
            return zarn::usb::kIOUSBPipeStalled;
        }
        if (r.bmRequestType & 0x80) {
            if (r.data) std::memset(r.data, 0, r.wLength);   // DFU status: OK, idle, no wait
        }
        r.lenDone = r.wLength;
        return zarn::usb::kIOReturnSuccess;
    }
};

struct Installed {
    explicit Installed(std::shared_ptr<RecordingBus> bus) { zarn::usb::setProcessUsbBus(std::move(bus)); }
    ~Installed() { zarn::usb::setProcessUsbBus(nullptr); }
};

struct TempFile {
    std::string dir = [] {
        char tmpl[] = "/tmp/sorvithdfu-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "");
    }();
    ~TempFile() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string Write(const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "/image.bin";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }
};

std::vector<uint8_t> Image(size_t size) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + 1);
    return b;
}

// Every wait is recorded, none slept; the unit needs no time to come back on this bus.
struct Recorded {
    DFUClass dfu;
    std::vector<std::chrono::milliseconds> sleeps;
    Recorded() {
        DFUClass::Timing t;
        t.findLimit = 100ms;
        t.findStep = 10ms;
        dfu.setTiming(t);
        dfu.setSleeper([this](std::chrono::milliseconds d) { sleeps.push_back(d); });
    }
    // The waits longer than a search step.
    std::vector<long> Long() const {
        std::vector<long> out;
        for (auto d : sleeps)
            if (d > 10ms) out.push_back(long(d.count()));
        return out;
    }
};

struct Outcome {
    int result = -1;
    std::string err, out;
};

Outcome Capture(const std::function<int()>& run) {
    Outcome o;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    o.result = run();
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

using Words = std::vector<std::string>;

TEST(SorvithIOUSB, OpensTheFirstIdentityAndKnowsItsGeneration) {
    struct Row {
        uint16_t product;
        int generation;
    };
    for (const Row& row : {Row{13, 1}, Row{14, 2}, Row{15, 3}, Row{16, 4}, Row{17, 4}, Row{18, 4}, Row{6, 1},
                           Row{8, 2}, Row{9, 3}}) {
        SCOPED_TRACE(row.product);
        Card card(row.product);
        Installed installed(card.bus);
        SorvithIOUSB usb(kRunLocation);
        EXPECT_EQ(usb.getCurrentAIM(), 0);
        ASSERT_TRUE(usb.init(0));
        EXPECT_EQ(usb.getCurrentAIM(), row.generation);
        usb.CloseDevice();
        EXPECT_EQ(usb.getCurrentAIM(), 0);
    }
    // Nothing of the card system's at the location: no identity opens.
    Card elsewhere(14);
    elsewhere.run->location = 0x14900000;
    Installed installed(elsewhere.bus);
    SorvithIOUSB usb(kRunLocation);
    EXPECT_FALSE(usb.init(0));
    EXPECT_EQ(usb.getCurrentAIM(), 0);
}

TEST(SorvithIOUSB, ListsEveryIdentityThenTheLoaders) {
    auto bus = std::make_shared<RecordingBus>();
    auto add = [&](uint16_t vid, uint16_t pid, uint32_t location, const char* name) {
        auto d = std::make_shared<FakeUsbDevice>();
        d->vid = vid;
        d->pid = pid;
        d->location = location;
        d->product = name;
        bus->units.push_back(d);
    };
    add(0xFFFF, 0xFFFE, 0x900, "");
    add(0x0C60, 8, 0x800, "sorvithio usb 2.0 audio");   // names compare ignoring case
    add(0x0C60, 8, 0x810, "Another Maker's Box");       // product 8 of another unit
    add(0x0C60, 18, 0x700, "");
    add(0x0C60, 6, 0x600, "Sorvith I/O : Tesmor HD");
    add(0x0C60, 13, 0x100, "");
    add(0x0B0F, 13, 0x110, "");                         // another vendor
    Installed installed(bus);
    unsigned ids[20] = {};
    unsigned count = 0;
    ASSERT_TRUE(SorvithIOUSB::detectDeviceLocationIDs(ids, &count));
    EXPECT_EQ(std::vector<unsigned>(ids, ids + count), (std::vector<unsigned>{0x100, 0x700, 0x600, 0x800, 0x900}));
    ASSERT_TRUE(SorvithIOUSB::detectDeviceLocationIDs(ids, &count, 3));
    EXPECT_EQ(std::vector<unsigned>(ids, ids + count), (std::vector<unsigned>{0x100, 0x700, 0x600}));
    EXPECT_FALSE(SorvithIOUSB::detectDeviceLocationIDs(nullptr, &count));
}

// The erase is sent until the unit takes it, at most 100 times.
TEST(SorvithIOUSB, EraseIsRetried) {
    for (const int refusals : {2, 100}) {
        SCOPED_TRACE(refusals);
        Card card;
        card.refuse["erase"] = refusals;
        Installed installed(card.bus);
        SorvithIOUSB usb(kRunLocation);
        ASSERT_TRUE(usb.init(0));
        const bool taken = refusals < SorvithIOUSB::kEraseAttempts;
        testing::internal::CaptureStderr();
        EXPECT_EQ(usb.EraseFirmware(), taken);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(card.runWords.size(), size_t(taken ? refusals + 1 : 100));
        EXPECT_EQ(card.run->isAttached, !taken);
    }
}

// Firmware and FPGA: erased into the loader (wait 12 s), found there, detached into download mode
// (wait 7 s), opened again, sent the image, and ended: the firmware is made the image the unit
// boots (the boot partition finalised, 13 s, then 4 s for the restart); after the FPGA the unit
// restarts on its firmware. The image arrives whole.
TEST(SorvithIODFU, DownloadsThroughTheLoader) {
    const Words fwEnd = {"end", "status", "revert2", "finalize", "normal", "reset"};
    struct Row {
        const char* name;
        bool fpga;
        size_t size;
        Words download;   // from the detach on
        std::vector<long> waits;
    };
    const std::vector<Row> rows = {
        {"Firmware", false, 130,
         {"detach", "data", "status", "data", "status", "data", "status", "end", "status", "revert2", "finalize",
          "normal", "reset"},
         {12000, 7000, 13000, 4000}},
        {"FirmwareWholeBlocks", false, 64, {"detach", "data", "status", "end", "status", "revert2", "finalize", "normal", "reset"},
         {12000, 7000, 13000, 4000}},
        {"FPGA", true, 70, {"detach", "flash3", "data", "status", "data", "status", "end", "status", "normal", "reset"},
         {12000, 7000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Card card;
        Installed installed(card.bus);
        TempFile file;
        const auto bytes = Image(row.size);
        const std::string path = file.Write(bytes);
        Recorded r;
        const Outcome o = Capture([&] {
            return row.fpga ? r.dfu.SorvithIODFUFPGA(path.c_str(), OrvUSB::eSorvithIOFlashType(3), kRunLocation)
                            : r.dfu.SorvithIODFU(path.c_str(), 2, kRunLocation);
        });
        EXPECT_EQ(o.result, DFUClass::kDFUDone) << o.err;
        EXPECT_EQ(card.runWords, Words{"erase"});
        Words expected = {"erase"};
        expected.insert(expected.end(), row.download.begin(), row.download.end());
        EXPECT_EQ(card.words, expected);
        EXPECT_EQ(card.received, bytes);
        EXPECT_EQ(r.Long(), row.waits);
    }
}

// A unit already in its loader (an interrupted download) is not erased: it is downloaded where it is.
TEST(SorvithIODFU, UnitAlreadyInItsLoader) {
    Card card;
    card.run->isAttached = false;
    card.BecomeLoader(kRunLocation);
    Installed installed(card.bus);
    TempFile file;
    const std::string path = file.Write(Image(10));
    Recorded r;
    const Outcome o = Capture([&] { return r.dfu.SorvithIODFU(path.c_str(), 1, kRunLocation); });
    EXPECT_EQ(o.result, DFUClass::kDFUDone) << o.err;
    EXPECT_EQ(card.words, (Words{"detach", "data", "status", "end", "status", "revert1", "finalize", "normal", "reset"}));
    EXPECT_EQ(r.Long(), (std::vector<long>{7000, 13000, 4000}));
}

// Another card system erased meanwhile comes back as a loader too, at a later location: ours is
// followed by its serial number; without serial numbers the two cannot be told apart and neither
// is sent anything.
TEST(SorvithIODFU, AnotherLoaderMeanwhile) {
    for (const bool serials : {true, false}) {
        SCOPED_TRACE(serials ? "WithSerials" : "WithoutSerials");
        Card card(14, serials ? "CARD01" : "");
        card.loaderSerial = serials ? "CARD01" : "";
        std::shared_ptr<FakeUsbDevice> other;
        card.onErase = [&] {
            other = card.Add(0xFFFF, 0xFFFE, 0x14400000, serials ? "CARD02" : "");
        };
        Installed installed(card.bus);
        TempFile file;
        const std::string path = file.Write(Image(10));
        Recorded r;
        const Outcome o = Capture([&] { return r.dfu.SorvithIODFU(path.c_str(), 0, kRunLocation); });
        ASSERT_TRUE(other);
        EXPECT_TRUE(other->log.empty());
        if (serials) {
            EXPECT_EQ(o.result, DFUClass::kDFUDone) << o.err;
            EXPECT_FALSE(card.received.empty());
        } else {
            EXPECT_EQ(o.result, DFUClass::kDFUWhichUnit) << o.err;
            EXPECT_TRUE(card.loader->log.empty());
        }
    }
}

// Every failure gives its result and message and stops there: a bad file erases nothing, a
// failed block is neither closed nor made the boot image.
TEST(SorvithIODFU, FailuresGiveTheirResultAndMessage) {
    struct Row {
        const char* name;
        std::function<void(Card&)> arrange;
        size_t size;   // 0: no file at all
        bool fpga;
        int result;
        const char* message;
        Words tail;    // the last requests sent
    };
    const std::vector<Row> rows = {
        {"MissingFile", nullptr, 0, false, DFUClass::kDFUFileOrReset, "File error", {}},
        {"EmptyFile", [](Card&) {}, 0, false, DFUClass::kDFUBadImage, "empty", {}},
        {"EraseRefused", [](Card& c) { c.refuse["erase"] = 100; }, 10, false, DFUClass::kDFUFileOrReset,
         "Failed to blank EEPROM.", {"erase"}},
        {"LoaderNeverComes", [](Card& c) { c.loaderComes = false; }, 10, false, DFUClass::kDFUReopenFailed,
         "Couldn't do 2nd init", {"erase"}},
        {"DetachRefused", [](Card& c) { c.refuse["detach"] = 1; }, 10, false, DFUClass::kDFUFileOrReset,
         "Couldn't do DFU reset.", {"erase", "detach"}},
        {"NoDownloadInterface", [](Card& c) { c.dfuInterface = false; }, 10, false, DFUClass::kDFUFileOrReset,
         "Couldn't do DFU reset.", {"erase", "detach"}},
        {"FlashTypeRefused", [](Card& c) { c.refuse["flash3"] = 1; }, 10, true, DFUClass::kDFUTypeRefused,
         "Bad status from SetFlashType", {"detach", "flash3"}},
        {"BlockRefused", [](Card& c) { c.refuse["data"] = 1; }, 100, false, DFUClass::kDFUReadOrDownload,
         "Trouble upgrading Firmware.", {"detach", "data"}},
        {"EndRefused", [](Card& c) { c.refuse["finalize"] = 1; }, 10, false, DFUClass::kDFUMemoryOrEnd,
         "Trouble resetting Firmware...", {"revert3", "finalize"}},
        {"FPGAEndRefused", [](Card& c) { c.refuse["normal"] = 1; }, 10, true, DFUClass::kDFUMemoryOrEnd,
         "Trouble resetting Firmware...", {"status", "normal"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Card card;
        if (row.arrange) row.arrange(card);
        Installed installed(card.bus);
        TempFile file;
        const std::string path = row.arrange ? file.Write(Image(row.size)) : file.dir + "/absent.bin";
        Recorded r;
        const Outcome o = Capture([&] {
            return row.fpga ? r.dfu.SorvithIODFUFPGA(path.c_str(), OrvUSB::eSorvithIOFlashType(3), kRunLocation)
                            : r.dfu.SorvithIODFU(path.c_str(), 3, kRunLocation);
        });
        EXPECT_EQ(o.result, row.result);
        EXPECT_NE(o.err.find(row.message), std::string::npos) << o.err;
        ASSERT_GE(card.words.size(), row.tail.size()) << testing::PrintToString(card.words);
        EXPECT_EQ(Words(card.words.end() - long(row.tail.size()), card.words.end()), row.tail)
            << testing::PrintToString(card.words);
        if (row.tail.empty()) {
            EXPECT_TRUE(card.words.empty());
            EXPECT_TRUE(card.run->isAttached);
        }
    }
}

// Selecting the boot image: erased into the loader (or found there), then revert id, revert
// normal and reset.
TEST(SorvithIOSetImage, SelectsTheFirmwareTheUnitBoots) {
    struct Row {
        const char* name;
        bool inLoader;
        bool erase;
        int refuseNormal;
        int result;
        Words words;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"ErasedFirst", false, true, 0, DFUClass::kDFUDone, {"erase", "revert7", "normal", "reset"}, ""},
        {"AlreadyInItsLoader", true, true, 0, DFUClass::kDFUDone, {"revert7", "normal", "reset"}, ""},
        {"LoaderWithoutErase", true, false, 0, DFUClass::kDFUDone, {"revert7", "normal", "reset"}, ""},
        {"RunningWithoutErase", false, false, 0, DFUClass::kDFUReopenFailed, {}, "Couldn't do 2nd init"},
        {"SelectRefused", false, true, 1, DFUClass::kDFUMemoryOrEnd, {"erase", "revert7", "normal"},
         "Trouble selecting Firmware ID 7..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Card card;
        if (row.inLoader) {
            card.run->isAttached = false;
            card.BecomeLoader(kRunLocation);
        }
        card.refuse["normal"] = row.refuseNormal;
        Installed installed(card.bus);
        Recorded r;
        const Outcome o = Capture([&] { return r.dfu.SorvithIOSetImage(7, row.erase, kRunLocation); });
        EXPECT_EQ(o.result, row.result) << o.err;
        EXPECT_EQ(card.words, row.words);
        EXPECT_NE(o.err.find(row.message), std::string::npos) << o.err;
        EXPECT_EQ(r.Long(), (row.erase && !row.inLoader ? std::vector<long>{12000} : std::vector<long>{}));
    }
}

TEST(DFUClass, PrintHelp) {
    testing::internal::CaptureStdout();
    DFUClass::printHelp();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tool version: v0.0.5\nUsage:\n\tTetrelDFU [FILENAME]\n");
}

}  // namespace
