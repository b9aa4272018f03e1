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
#include "platform/usb/sim/SimUsbBus.h"
#include "tools/updater/FirmwareUpdateGUIAppDelegate.h"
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
    };
    const std::vector<Row> rows = {
        {"UpToDate", {1, 3, 0}, {5, 0, 0}, "TetrelUpdater UpToDate\n", {}},
        {"FPGAByFirstByteOnly", {1, 3, 0}, {5, 9, 9}, "TetrelUpdater UpToDate\n", {}},
        {"NewerFirmwareReplaced", {1, 3, 1}, {5, 0, 0}, "TetrelUpdater OK\n", {0, 1}},
        {"OnlyTheFPGA", {1, 3, 0}, {4, 0, 0}, "TetrelUpdater OK\n", {2}},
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
    char tmpl[] = "/tmp/flashpad-res-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path res = tmpl;
    for (const auto& e : fs::directory_iterator(BuildResources())) fs::copy(e.path(), res / e.path().filename());
    // The firmware image says 1.2.9 while the list says 1.3.0.
    auto bytes = FileBytes((res / "TetrelFirmware.bin").string());
    bytes[1] = 2;
    bytes[2] = 9;
    std::ofstream((res / "TetrelFirmware.bin").string(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    {
        Flow flow(1, res.string());
        flow.Start({"-auto"});
        ASSERT_TRUE(flow.RunToExit());
        EXPECT_EQ(flow.exitStatus, 1);
        EXPECT_EQ(flow.out, "");
        EXPECT_EQ(flow.unit().state().firmwareVersion, (std::array<uint8_t, 3>{1, 2, 9}));
    }
    fs::remove_all(res);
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
