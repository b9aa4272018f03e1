// The updater's flow in this process, on the simulated unit, with the kit's manual timers and a
// scripted alert presenter: unattended and interactive runs, recovery of a unit left in update
// mode, failures and what they print.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "daemon/usb/TetrelUSB.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/PlistFile.h"
#include "platform/usb/sim/SimUsbBus.h"
#include "tools/updater/FirmwareUpdateGUIAppDelegate.h"
#include "tools/updater/ImageManifest.h"
#include "tools/updater/tests/FlowFixture.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zarn::usb::sim::SimUnit;
using zarn::usb::sim::SimUsbBus;

namespace {

using tooltest::BuildResources;
using tooltest::Flow;

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A copy of the build's resource folder that a test may damage; removed with it.
struct ResourceCopy {
    fs::path dir;
    ResourceCopy() {
        char tmpl[] = "/tmp/flashpad-res-XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
        for (const auto& e : fs::directory_iterator(BuildResources())) fs::copy(e.path(), dir / e.path().filename());
    }
    ~ResourceCopy() {
        if (!dir.empty()) fs::remove_all(dir);
    }
    fs::path manifestPath() const { return dir / (std::string(ImageManifest::kResourceName) + ".plist"); }
    ImageManifest manifest() const {
        const auto d = zarn::kit::PlistFile::readDict(manifestPath().string());
        return d ? ImageManifest::FromDict(*d, DFUClass::kMaxImageBytes, nullptr).value_or(ImageManifest{})
                 : ImageManifest{};
    }
    void writeManifest(const ImageManifest& m) const {
        EXPECT_TRUE(zarn::kit::PlistFile::writeAtomic(manifestPath().string(), m.ToDict()));
    }
    // Lists the image as it is now, as a build that made these bytes would have.
    void relist(const std::string& file) const {
        ImageManifest m = manifest();
        const auto bytes = FileBytes((dir / file).string());
        m.images[file] = ImageManifest::EntryFor(bytes.data(), bytes.size());
        writeManifest(m);
    }
};

// The DFU requests of the log: (type set, image type) pairs in order.
std::vector<int> ImageTypes(const SimUnit& unit) {
    std::vector<int> out;
    for (const auto& e : unit.requestLog())
        if (e.bmRequestType == 0x40 && e.bRequest == 244) out.push_back(e.wValue);
    return out;
}

TEST(FlashpadFlow, AutoUpdatesAnOlderUnitAndVerifies) {
    Flow flow;
    flow.unit().setFirmware(0, {1, 2, 3});
    flow.unit().setFirmware(1, {4, 0, 0});
    flow.Start({"-AUTO"});
    ASSERT_TRUE(flow.RunToExit());
    EXPECT_EQ(flow.exitStatus, 0);
    EXPECT_EQ(flow.out, "TetrelUpdater OK\n");
    EXPECT_TRUE(flow.alerts->shown().empty());
    EXPECT_EQ(ImageTypes(flow.unit()), (std::vector<int>{0, 1, 2}));
    const auto state = flow.unit().state();
    EXPECT_EQ(state.firmwareVersion, (std::array<uint8_t, 3>{1, 3, 0}));
    EXPECT_EQ(state.fpgaVersion[0], 5);
    // Each image arrived whole.
    const std::string res = BuildResources();
    EXPECT_EQ(flow.unit().installedImage(1)->bytes, FileBytes(res + "/TetrelResourceData.bin"));
    EXPECT_EQ(flow.unit().installedImage(2)->bytes, FileBytes(res + "/TetrelFPGA.bin"));
    // What the window showed on the way.
    EXPECT_EQ(flow.window.currentFirmware, "1.3.0");
    EXPECT_EQ(flow.window.newFirmware, "1.3.0");
    EXPECT_EQ(flow.window.newFPGA, "5");
    EXPECT_EQ(flow.window.title, "Tetrel Firmware Updater");
    EXPECT_EQ(flow.window.selectorItems, std::vector<std::string>{"Tetrel"});
    for (const char* s : {"Looking for a connected Tetrel...", "Starting Update...", "Updating firmware...",
                          "Updating FPGA...", "Update Complete!!"})
        EXPECT_TRUE(flow.Saw(s)) << s;
    EXPECT_EQ(flow.window.percentage, "100 %");
    EXPECT_TRUE(flow.sawQuitDisabledWhileWriting);
    EXPECT_TRUE(flow.window.quitEnabled);
}

// Versions: equal in all three bytes needs nothing; a newer firmware is still replaced; the FPGA
// counts by its first byte.
TEST(FlashpadFlow, AutoComparesVersions) {
    struct Row {
        const char* name;
        std::array<uint8_t, 3> firmware, fpga;
        std::string out;
        std::vector<int> images;
        // Where the bar stands when the images are written, before the check at the end: the
        // images written share the bar with the check, those not written take none of it.
        double written;
    };
    const std::vector<Row> rows = {
        {"UpToDate", {1, 3, 0}, {5, 0, 0}, "TetrelUpdater UpToDate\n", {}, 0},
        {"FPGAByFirstByteOnly", {1, 3, 0}, {5, 9, 9}, "TetrelUpdater UpToDate\n", {}, 0},
        {"NewerFirmwareReplaced", {1, 3, 1}, {5, 0, 0}, "TetrelUpdater OK\n", {0, 1}, 66},
        {"OnlyTheFPGA", {1, 3, 0}, {4, 0, 0}, "TetrelUpdater OK\n", {2}, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Flow flow;
        flow.unit().setFirmware(0, row.firmware);
        flow.unit().setFirmware(1, row.fpga);
        flow.Start({"-auto"});
        ASSERT_TRUE(flow.RunToExit());
        EXPECT_EQ(flow.exitStatus, 0);
        EXPECT_EQ(flow.out, row.out);
        EXPECT_EQ(ImageTypes(flow.unit()), row.images);
        if (row.images.empty()) continue;
        // The bar moved block by block, never back, up to that point, then to the end.
        const std::vector<double>& bar = flow.progressValues;
        EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
        ASSERT_GE(bar.size(), 2u);
        EXPECT_EQ(bar.back(), 100);
        EXPECT_EQ(bar[bar.size() - 2], row.written);
        EXPECT_GE(std::count_if(bar.begin(), bar.end(), [](double v) { return v > 0 && v < 25; }), 5);
    }
}

// A failed block leaves the unit in update mode (its old images kept, nothing booted) and the
// run fails without a line; the next run finds it there, shows "NA" and updates everything.
TEST(FlashpadFlow, UnitLeftInUpdateModeIsRecovered) {
    Flow flow;
    flow.unit().dfuErrorAt(3, 4);
    flow.Start({"-auto"});
    ASSERT_TRUE(flow.RunToExit());
    EXPECT_NE(flow.exitStatus, 0);
    EXPECT_EQ(flow.out, "");
    ASSERT_TRUE(flow.unit().inUpdateMode());
    EXPECT_EQ(flow.unit().state().firmwareVersion, (std::array<uint8_t, 3>{1, 2, 3}));

    flow.delegate.reset();
    flow.exitStatus.reset();
    flow.unit().clearFaults();
    flow.unit().clearLog();
    flow.Start({"-auto"});
    ASSERT_TRUE(flow.RunUntil([&] { return flow.window.currentFirmware == "NA" || flow.exitStatus; }));
    EXPECT_EQ(flow.window.selectorItems, std::vector<std::string>{"Tetrel (Update Mode)"});
    EXPECT_EQ(flow.window.currentFPGA, "NA");
    ASSERT_TRUE(flow.RunToExit());
    EXPECT_EQ(flow.exitStatus, 0);
    EXPECT_EQ(flow.out, "TetrelUpdater OK\n");
    EXPECT_EQ(ImageTypes(flow.unit()), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(flow.unit().inUpdateMode());
    EXPECT_EQ(flow.unit().state().firmwareVersion, (std::array<uint8_t, 3>{1, 3, 0}));
}

// A unit that comes back from the update with other versions than the images carry has not
// taken them: a failure, not "OK".
TEST(FlashpadFlow, VerificationCatchesWrongVersions) {
    ResourceCopy res;
    // The firmware image says 1.2.9 while the list says 1.3.0 (and the manifest lists it so).
    auto bytes = FileBytes((res.dir / "TetrelFirmware.bin").string());
    bytes[1] = 2;
    bytes[2] = 9;
    WriteBytes(res.dir / "TetrelFirmware.bin", bytes);
    res.relist("TetrelFirmware.bin");
    Flow flow(1, res.dir.string());
    flow.Start({"-auto"});
    ASSERT_TRUE(flow.RunToExit());
    EXPECT_EQ(flow.exitStatus, 1);
    EXPECT_EQ(flow.out, "");
    EXPECT_EQ(flow.unit().state().firmwareVersion, (std::array<uint8_t, 3>{1, 2, 9}));
}

// An image that is not the one the build made (cut short, or its version bytes kept and the rest
// replaced), or one the manifest cannot vouch for, is refused before anything reaches the unit:
// not even the good images before it are written, the unit keeps running its old firmware, and
// unattended the run fails without a line, so that a rerun still finds the unit to update.
TEST(FlashpadFlow, DamagedImagesAreRefusedBeforeAnyBlock) {
    struct Row {
        const char* name;
        std::function<void(ResourceCopy&)> damage;
        const char* said;  // in the log line
    };
    const auto garbageBody = [](ResourceCopy& r, const char* file) {
        auto bytes = FileBytes((r.dir / file).string());
        for (size_t i = 3; i < bytes.size(); ++i) bytes[i] ^= 0x5A;
        WriteBytes(r.dir / file, bytes);
    };
    const std::vector<Row> rows = {
        {"FirmwareCutToHalf",
         [](ResourceCopy& r) {
             auto bytes = FileBytes((r.dir / "TetrelFirmware.bin").string());
             bytes.resize(bytes.size() / 2);
             WriteBytes(r.dir / "TetrelFirmware.bin", bytes);
         },
         "TetrelFirmware.bin is damaged: 8192 bytes where the manifest lists 16384"},
        {"FirmwareVersionKeptBodyGarbage", [&](ResourceCopy& r) { garbageBody(r, "TetrelFirmware.bin"); },
         "TetrelFirmware.bin is damaged: its SHA-256 is not the one the manifest lists"},
        {"OnlyTheLastImageDamaged", [&](ResourceCopy& r) { garbageBody(r, "TetrelFPGA.bin"); },
         "TetrelFPGA.bin is damaged"},
        {"ImageNotListed",
         [](ResourceCopy& r) {
             ImageManifest m = r.manifest();
             m.images.erase("TetrelResourceData.bin");
             r.writeManifest(m);
         },
         "TetrelResourceData.bin is damaged: the manifest does not list it"},
        {"NoManifest", [](ResourceCopy& r) { fs::remove(r.manifestPath()); },
         "can't check TetrelFirmware.bin: The image manifest UpdateImageManifest.plist cannot be used"},
        {"ManifestWithABadEntry",
         [](ResourceCopy& r) {
             auto d = zarn::kit::PlistFile::readDict(r.manifestPath().string()).value_or(zarn::kit::Dict{});
             d.set("TetrelFPGA.bin", zarn::kit::Dict{{"Size", "8192"}, {"SHA256", "00"}});
             EXPECT_TRUE(zarn::kit::PlistFile::writeAtomic(r.manifestPath().string(), d));
         },
         "\"TetrelFPGA.bin\": no usable \"Size\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResourceCopy res;
        row.damage(res);
        zarn::kit::LogCapture log(true);
        Flow flow(1, res.dir.string());
        flow.Start({"-auto"});
        ASSERT_TRUE(flow.RunToExit());
        EXPECT_EQ(flow.exitStatus, 1);
        EXPECT_EQ(flow.out, "");
        EXPECT_TRUE(log.contains(row.said)) << testing::PrintToString(log.lines());
        EXPECT_TRUE(log.contains("nothing was written to the Tetrel"));
        EXPECT_TRUE(ImageTypes(flow.unit()).empty());
        EXPECT_FALSE(flow.unit().inUpdateMode());
        for (const auto& e : flow.unit().requestLog()) EXPECT_NE(e.bRequest, 242) << "restarted";
        EXPECT_EQ(flow.unit().state().firmwareVersion, (std::array<uint8_t, 3>{1, 2, 3}));
        EXPECT_EQ(flow.unit().state().fpgaVersion[0], 4);
    }
    // Up to date, nothing is written and the images are not needed.
    ResourceCopy res;
    fs::remove(res.manifestPath());
    Flow flow(1, res.dir.string());
    flow.unit().setFirmware(0, {1, 3, 0});
    flow.unit().setFirmware(1, {5, 0, 0});
    flow.Start({"-auto"});
    ASSERT_TRUE(flow.RunToExit());
    EXPECT_EQ(flow.exitStatus, 0);
    EXPECT_EQ(flow.out, "TetrelUpdater UpToDate\n");
}

// In the window the damaged image is named in a sheet, then the update fails and offers to try
// again; the unit is left as it was.
TEST(FlashpadFlow, InteractiveDamagedImage) {
    ResourceCopy res;
    auto bytes = FileBytes((res.dir / "TetrelFPGA.bin").string());
    bytes.pop_back();
    WriteBytes(res.dir / "TetrelFPGA.bin", bytes);
    Flow flow(1, res.dir.string());
    for (const char* a : {"OK", "OK", "No and Quit"}) flow.alerts->answer(a);
    flow.Start({});
    ASSERT_TRUE(flow.RunUntil([&] { return flow.window.status == "Press Update to Proceed."; }));
    flow.delegate->Button2Pressed();
    ASSERT_TRUE(flow.RunToExit());
    EXPECT_EQ(flow.exitStatus, 0);
    ASSERT_EQ(flow.alerts->headers(),
              (std::vector<std::string>{"Tesmor | Tetrel USB Firmware Updater",
                                        "Installation error, TetrelFPGA.bin is damaged", "Failed to Update: Tetrel"}));
    EXPECT_EQ(flow.alerts->shown()[1].message,
              "8191 bytes where the manifest lists 8192. The Tetrel keeps the firmware it has.\n\nNotify Orvane "
              "Systems.");
    EXPECT_TRUE(ImageTypes(flow.unit()).empty());
    EXPECT_FALSE(flow.unit().inUpdateMode());
}

// Entries are used only when every one is well formed: a manifest that vouches for nothing
// checks nothing.
TEST(ImageManifest, Parsing) {
    const auto digest = zarn::Sha256::hex(zarn::Sha256::of("abc", 3));
    using zarn::kit::Dict;
    const Dict good{{"a.bin", Dict{{"Size", 3}, {"SHA256", digest}}}};
    std::string why;
    const auto m = ImageManifest::FromDict(good, 100, &why);
    ASSERT_TRUE(m) << why;
    EXPECT_EQ(m->check("a.bin", "abc", 3), ImageManifest::Check::Ok);
    EXPECT_EQ(m->check("a.bin", "ab", 2), ImageManifest::Check::WrongSize);
    EXPECT_EQ(m->check("a.bin", "abd", 3), ImageManifest::Check::WrongDigest);
    EXPECT_EQ(m->check("b.bin", "abc", 3), ImageManifest::Check::NotListed);
    EXPECT_EQ(ImageManifest::FromDict(m->ToDict(), 100, nullptr)->ToDict(), m->ToDict());
    EXPECT_TRUE(ImageManifest::FromDict(Dict{{"a.bin", Dict{{"Size", 100}, {"SHA256", digest}}}}, 100, nullptr));
    struct Bad {
        const char* name;
        Dict dict;
    };
    const std::vector<Bad> bad = {
        {"Empty", Dict{}},
        {"NotADict", Dict{{"a.bin", 3}}},
        {"SizeZero", Dict{{"a.bin", Dict{{"Size", 0}, {"SHA256", digest}}}}},
        {"SizeNegative", Dict{{"a.bin", Dict{{"Size", -3}, {"SHA256", digest}}}}},
        {"SizeOverTheLimit", Dict{{"a.bin", Dict{{"Size", 101}, {"SHA256", digest}}}}},
        {"SizeAsText", Dict{{"a.bin", Dict{{"Size", "3"}, {"SHA256", digest}}}}},
        {"SizeAsReal", Dict{{"a.bin", Dict{{"Size", 3.0}, {"SHA256", digest}}}}},
        {"NoDigest", Dict{{"a.bin", Dict{{"Size", 3}}}}},
        {"ShortDigest", Dict{{"a.bin", Dict{{"Size", 3}, {"SHA256", digest.substr(1)}}}}},
        {"DigestAsData", Dict{{"a.bin", Dict{{"Size", 3}, {"SHA256", zarn::kit::Value::bytes(digest.data(), 32)}}}}},
        {"PathAsName", Dict{{"../a.bin", Dict{{"Size", 3}, {"SHA256", digest}}}}},
        {"OneGoodOneBad", Dict{{"a.bin", Dict{{"Size", 3}, {"SHA256", digest}}}, {"b.bin", Dict{{"Size", 3}}}}},
    };
    for (const Bad& b : bad) EXPECT_FALSE(ImageManifest::FromDict(b.dict, 100, nullptr)) << b.name;
}

// Unattended, whatever would wait for somebody is a failure: no unit, a unit that does not answer.
TEST(FlashpadFlow, AutoFailuresExitNonZeroWithoutALine) {
    {
        Flow flow;
        flow.unit().unplug();
        flow.Start({"-auto"});
        ASSERT_TRUE(flow.RunToExit());
        EXPECT_EQ(flow.exitStatus, 1);
        EXPECT_EQ(flow.out, "");
        EXPECT_TRUE(flow.alerts->shown().empty());
    }
    {
        Flow flow;
        flow.unit().failNext(40, 1000);
        flow.Start({"-auto"});
        ASSERT_TRUE(flow.RunToExit());
        EXPECT_EQ(flow.exitStatus, 1);
        EXPECT_EQ(flow.out, "");
        EXPECT_TRUE(flow.alerts->shown().empty());
    }
}

// The interactive road: the opening sheet, the buttons, the update, the closing sheet.
TEST(FlashpadFlow, InteractiveUpdate) {
    Flow flow;
    flow.alerts->answer("OK");
    flow.Start({});
    ASSERT_TRUE(flow.RunUntil([&] { return flow.window.status == "Press Update to Proceed."; }));
    const auto first = flow.alerts->shown().at(0);
    EXPECT_EQ(first.header, "Tesmor | Tetrel USB Firmware Updater");
    EXPECT_EQ(first.message,
              "Please quit all open applications.\nConnect the Tetrel to a USB port on your computer.\n\nTurn down or "
              "disconnect Tetrel speakers and headphones. Disconnect MIDI devices from Tetrel.");
    EXPECT_EQ(first.defaultButton, "OK");
    EXPECT_EQ(first.alternateButton, "Cancel");
    EXPECT_EQ(flow.window.button1.title, "Cancel");
    EXPECT_EQ(flow.window.button2.title, "Update");
    EXPECT_FALSE(flow.window.button2.hidden);
    EXPECT_EQ(flow.window.currentFirmware, "1.2.3");
    EXPECT_EQ(flow.window.currentFPGA, "4");

    flow.alerts->answer("Quit");
    flow.delegate->Button2Pressed();
    EXPECT_TRUE(flow.window.button1.hidden);
    EXPECT_EQ(flow.window.percentage, "0 %");
    // Quit is refused while an image is being written.
    ASSERT_TRUE(flow.RunUntil([&] { return flow.delegate->updateThreadRunning(); }));
    flow.delegate->QuitRequested();
    EXPECT_FALSE(flow.exitStatus);
    ASSERT_TRUE(flow.RunToExit());
    EXPECT_EQ(flow.exitStatus, 0);
    EXPECT_EQ(flow.out, "");
    const auto last = flow.alerts->shown().back();
    EXPECT_EQ(last.header, "Would you like to continue updating other units?");
    EXPECT_EQ(last.message, "Firmware updated successfully");
    EXPECT_EQ(last.defaultButton, "Continue");
    EXPECT_EQ(last.alternateButton, "Quit");
    EXPECT_EQ(flow.unit().state().firmwareVersion, (std::array<uint8_t, 3>{1, 3, 0}));
}

// After a successful update, Continue leaves the window on the updated unit: its new versions as
// the current ones and the buttons to go on with.
TEST(FlashpadFlow, ContinueAfterAnUpdateShowsTheNewVersionsAndButtons) {
    Flow flow;
    flow.alerts->answer("OK");
    flow.Start({});
    ASSERT_TRUE(flow.RunUntil([&] { return flow.window.status == "Press Update to Proceed."; }));
    flow.alerts->answer("Continue");
    flow.delegate->Button2Pressed();
    ASSERT_TRUE(flow.RunUntil([&] { return !flow.window.button2.hidden; }));
    EXPECT_EQ(flow.alerts->shown().back().header, "Would you like to continue updating other units?");
    EXPECT_EQ(flow.window.status, "Update Complete!!");
    EXPECT_FALSE(flow.exitStatus);
    EXPECT_EQ(flow.window.currentFirmware, "1.3.0");
    EXPECT_EQ(flow.window.currentFirmware, flow.window.newFirmware);
    EXPECT_EQ(flow.window.currentFPGA, flow.window.newFPGA);
    EXPECT_EQ(flow.window.button1.title, "Force Updates");
    EXPECT_EQ(flow.window.button2.title, "Quit");
    EXPECT_FALSE(flow.window.button1.hidden);
    // Quit from there ends the program.
    flow.delegate->Button2Pressed();
    EXPECT_EQ(flow.exitStatus, 0);
}

// Up to date: "Force Updates" asks first; "Stop" brings the buttons back, "Continue" writes all.
TEST(FlashpadFlow, InteractiveForcedUpdate) {
    Flow flow;
    flow.unit().setFirmware(0, {1, 3, 0});
    flow.unit().setFirmware(1, {5, 0, 0});
    flow.alerts->answer("OK");
    flow.Start({});
    ASSERT_TRUE(flow.RunUntil([&] { return flow.window.status == "All Firmware Up to Date."; }));
    EXPECT_EQ(flow.window.button1.title, "Force Updates");
    EXPECT_EQ(flow.window.button2.title, "Quit");

    flow.alerts->answer("Stop");
    flow.delegate->Button1Pressed();
    flow.timers.runPending();
    EXPECT_EQ(flow.alerts->shown().back().header, "Force Firmware Update?");
    EXPECT_EQ(flow.alerts->shown().back().message, "Are you sure you want to force all firmware to be updated?");
    EXPECT_FALSE(flow.window.button1.hidden);
    EXPECT_TRUE(ImageTypes(flow.unit()).empty());

    flow.alerts->answer("Continue");
    flow.alerts->answer("Quit");
    flow.delegate->Button1Pressed();
    ASSERT_TRUE(flow.RunToExit());
    EXPECT_EQ(flow.exitStatus, 0);
    EXPECT_EQ(ImageTypes(flow.unit()), (std::vector<int>{0, 1, 2}));
}

// A missing image: the main thread says so, the step fails, "Yes, try again" starts over.
TEST(FlashpadFlow, MissingImageOffersToTryAgain) {
    char tmpl[] = "/tmp/flashpad-res-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path res = tmpl;
    for (const auto& e : fs::directory_iterator(BuildResources()))
        if (e.path().filename() != "TetrelFirmware.bin") fs::copy(e.path(), res / e.path().filename());
    {
        Flow flow(1, res.string());
        for (const char* a : {"OK", "OK", "Yes, try again", "Cancel"}) flow.alerts->answer(a);
        flow.Start({});
        ASSERT_TRUE(flow.RunUntil([&] { return flow.window.status == "Press Update to Proceed."; }));
        flow.delegate->Button2Pressed();
        ASSERT_TRUE(flow.RunToExit());
        EXPECT_EQ(flow.exitStatus, 0);
        EXPECT_EQ(flow.alerts->headers(),
                  (std::vector<std::string>{"Tesmor | Tetrel USB Firmware Updater",
                                            "Installation error, can't find TetrelFirmware.bin",
                                            "Failed to Update: Tetrel", "Tesmor | Tetrel USB Firmware Updater"}));
        EXPECT_EQ(flow.alerts->shown()[1].message, "Notify Orvane Systems.");
        EXPECT_EQ(flow.alerts->shown()[2].message, "Would you like to try to update Tetrel again?");
        EXPECT_EQ(flow.alerts->shown()[2].alternateButton, "No and Quit");
        EXPECT_TRUE(ImageTypes(flow.unit()).empty());
        EXPECT_FALSE(flow.unit().inUpdateMode());
    }
    fs::remove_all(res);
}

// No unit after five looks: the sheet; "Quit" ends the program.
TEST(FlashpadFlow, InteractiveNoUnit) {
    Flow flow;
    flow.unit().unplug();
    flow.alerts->answer("OK");
    flow.alerts->answer("Quit");
    flow.Start({});
    ASSERT_TRUE(flow.RunToExit());
    EXPECT_EQ(flow.exitStatus, 0);
    ASSERT_EQ(flow.alerts->shown().size(), 2u);
    EXPECT_EQ(flow.alerts->shown()[1].header, "Could not find a Tetrel connected.");
    EXPECT_EQ(flow.alerts->shown()[1].message,
              "Make sure you have connected the Tetrel's USB port to a USB port on your computer.");
}

// A unit that does not answer its version asks to be plugged in again; once it answers, the
// flow goes on from the listing.
TEST(FlashpadFlow, InteractiveUnitToPlugInAgain) {
    Flow flow;
    flow.unit().failNext(40, 1000);
    flow.alerts->answer("OK");
    flow.alerts->answer("Continue");
    flow.Start({});
    ASSERT_TRUE(flow.RunUntil([&] { return flow.alerts->shown().size() == 2; }));
    const auto sheet = flow.alerts->shown()[1];
    EXPECT_EQ(sheet.header, "Restart Tetrel");
    EXPECT_EQ(sheet.message, "The Tetrel needs to be hot-plugged in order to proceed. Press Continue when done");
    EXPECT_EQ(sheet.defaultButton, "Continue");
    EXPECT_EQ(sheet.alternateButton, "Quit");
    flow.unit().clearFaults();
    ASSERT_TRUE(flow.RunUntil([&] { return flow.window.status == "Press Update to Proceed."; }));
    EXPECT_EQ(flow.window.currentFirmware, "1.2.3");
    EXPECT_FALSE(flow.exitStatus);
}

// Several units: numbered titles, one in update mode marked so; the chosen one is updated.
TEST(FlashpadFlow, SeveralUnits) {
    Flow flow(2);
    flow.LeaveInUpdateMode(1);
    flow.alerts->answer("OK");
    flow.Start({});
    ASSERT_TRUE(flow.RunUntil([&] { return flow.window.status == "Press Update to Proceed."; }));
    EXPECT_EQ(flow.window.selectorItems, (std::vector<std::string>{"Tetrel #1", "Tetrel #2  (Update Mode)"}));
    flow.delegate->DeviceSelected(1);
    EXPECT_EQ(flow.window.currentFirmware, "NA");
    flow.alerts->answer("Quit");
    flow.delegate->Button2Pressed();
    ASSERT_TRUE(flow.RunToExit());
    EXPECT_EQ(flow.exitStatus, 0);
    EXPECT_TRUE(ImageTypes(flow.unit(0)).empty());
    EXPECT_EQ(flow.unit(1).state().firmwareVersion, (std::array<uint8_t, 3>{1, 3, 0}));
    EXPECT_FALSE(flow.unit(1).inUpdateMode());
}

TEST(UpdateVersions, Parsing) {
    using V = std::array<uint8_t, 3>;
    EXPECT_EQ(UpdateVersions::ParseFirmwareVersion("1.3.0"), (V{1, 3, 0}));
    EXPECT_EQ(UpdateVersions::ParseFirmwareVersion("a-ff_10"), (V{0xA, 0xFF, 0x10}));
    EXPECT_EQ(UpdateVersions::ParseFirmwareVersion("0x1.2.3"), (V{1, 2, 3}));
    for (const char* bad : {"", "1.3", "1.3.0.", "1..3.0", "1.3.100", "1.3.x", "1.3.0 ", "13.0"})
        EXPECT_FALSE(UpdateVersions::ParseFirmwareVersion(bad)) << bad;
    EXPECT_EQ(UpdateVersions::ParseFPGAVersion("5"), 5);
    EXPECT_EQ(UpdateVersions::ParseFPGAVersion("1f"), 0x1F);
    for (const char* bad : {"", "100", "x", "5 ", "0x"}) EXPECT_FALSE(UpdateVersions::ParseFPGAVersion(bad)) << bad;
}

}  // namespace
