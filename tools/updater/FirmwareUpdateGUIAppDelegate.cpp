// The firmware updater's flow.
#include "tools/updater/FirmwareUpdateGUIAppDelegate.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "daemon/usb/TetrelUSB.h"
#include "platform/appshell/Alert.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/LoopBackend.h"
#include "platform/foundation/Log.h"
#include "platform/usb/UsbBus.h"

using zarn::kit::Log;

namespace {

constexpr const char* kLooking = "Looking for a connected Tetrel...";
constexpr const char* kUnitName = "Tetrel";

// Arguments the format does not use are ignored, so one-part versions pass 0 for the rest. The
// callers' formats print in hexadecimal: the bytes 1, 0x12, 3 come out as "1.12.3". snprintf cuts
// anything longer than 63 characters.
std::string Format(const char* fmt, unsigned a, unsigned b, unsigned c) {
    char s[64];
    std::snprintf(s, sizeof s, fmt, a, b, c);
    return s;
}

bool IsRunProduct(uint16_t product) {
    return product == FirmwareUpdateGUIAppDelegate::kRunProductIDs[0] ||
           product == FirmwareUpdateGUIAppDelegate::kRunProductIDs[1];
}

// The flow's alerts, in the default/alternate form: results AlertDefaultReturn and
// AlertAlternateReturn (anything else, as a sheet whose window went away, counts as the latter).
zarn::kit::Alert Sheet(const std::string& header, const std::string& message, const std::string& first,
                       const std::string& second = "") {
    // The order changes here: the button titles go in the middle of the call and the message goes
    // last.
    zarn::kit::Alert a = zarn::kit::Alert::alertWithMessageText(header, first, second, "", message);
    a.setAlertStyle(zarn::kit::AlertStyle::Informational);
    return a;
}

}  // namespace

FirmwareUpdateGUIAppDelegate::FirmwareUpdateGUIAppDelegate(UpdaterWindow& window, std::vector<std::string> arguments,
                                                           Environment env)
    : m_window(window), m_arguments(std::move(arguments)), m_env(std::move(env)) {
    // The default writer flushes after each string, because stdout into a pipe is block-buffered
    // and a program waiting for the result line would otherwise not see it until the buffer filled
    // or the process ended. The `exit` and `workerSleeper` hooks get no default; they are tested
    // where they are used.
    if (!m_env.writeStdout)
        m_env.writeStdout = [](const std::string& s) {
            std::fwrite(s.data(), 1, s.size(), stdout);
            std::fflush(stdout);
        };
}

// The order matters. `stopping` is set under the lock, so a worker about to wait cannot miss the
// wake-up; then the worker is joined, because it uses `dfuFunctions` and destroying a joinable
// std::thread terminates the process. Clearing `alive` makes sheet answers and posted calls that
// arrive later do nothing. The join cuts short the waits in WorkerSleep, but a transfer in
// progress still runs to its end.
FirmwareUpdateGUIAppDelegate::~FirmwareUpdateGUIAppDelegate() {
    {
        std::lock_guard<std::mutex> g(m_shared->lock);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_all();
    JoinWorker();
    m_shared->alive = false;
}

// Can be called at any time and more than once: without a thread, or after an earlier join, it
// does nothing. It blocks the calling thread until the worker has returned.
void FirmwareUpdateGUIAppDelegate::JoinWorker() {
    if (m_worker.joinable()) m_worker.join();
}

// Keeps the timer's handle in `m_pending`, from which ExitProgram drops it. Handles that are no
// longer valid are removed on each call, so the repeated detection and verification retries do not
// make the list grow.
void FirmwareUpdateGUIAppDelegate::After(double seconds, std::function<void()> fn) {
    std::erase_if(m_pending, [](const zarn::kit::Timer& t) { return !t.isValid(); });
    m_pending.push_back(zarn::kit::Timer::once(seconds, std::move(fn)));
}

void FirmwareUpdateGUIAppDelegate::RunSheet(zarn::kit::Alert alert, std::function<void(bool)> then) {
    // A sheet on the window; its answer arrives on a later turn of the loop, when the flow may
    // be gone.
    std::weak_ptr<Shared> guard = m_shared;
    // The `then` callbacks hold a bare `this`, which is why both the weak pointer and `alive` are
    // checked before calling them. They receive true for the default (first) button and false for
    // every other result.
    alert.beginSheetModalForWindow(m_window.sheetParent, [guard, then = std::move(then)](long result) {
        const auto shared = guard.lock();
        if (shared && shared->alive) then(result == zarn::kit::AlertDefaultReturn);
    });
}

// Runs at launch and again when the user chooses to retry in FailedToUpdate, so it has to put back
// whatever an earlier run left: the window, the flags, the counters and the download object. It
// must not run while a worker is active, since it replaces `dfuFunctions`. It ends by scheduling
// detection, directly when unattended, otherwise through the opening alert.
void FirmwareUpdateGUIAppDelegate::applicationDidFinishLaunching() {
    m_window.centered = true;
    m_window.progressHidden = true;
    m_window.progressAnimating = false;
    m_window.progressIndeterminate = true;
    m_window.percentage.clear();
    m_window.button1 = {m_window.button1.title, true, false};
    m_window.button2 = {m_window.button2.title, true, false};
    m_window.quitEnabled = true;
    CheckArguments();
    // The update flags start as true and mean "not yet shown to be up to date": only a version
    // read that equals the bundled one, or a finished write, clears them.
    xmosSorvNeedsUpdate = m_fpgaNeedsUpdate = m_fFirmwareUpdateNeedsToBeDisplayed = true;
    CheckingFirmwareUpdatedCorrectly = false;
    m_threadResultPending = false;
    m_window.title = "Tetrel Firmware Updater";
    m_window.touch();

    std::string why = "it is missing or unreadable";
    const auto list = zarn::kit::Bundle::main().dictionaryResource("UpdateVersionsList");
    // `why` keeps its initial text when the resource itself cannot be loaded; otherwise FromDict
    // is given it to describe what is wrong.
    m_updatesList = list ? UpdateVersions::FromDict(*list, &why) : std::nullopt;
    if (!m_updatesList) {
        Log::format("The versions list UpdateVersionsList.plist cannot be used: %s", why.c_str());
        if (m_fAutoStartUpdate) return Fail(1);
        RunSheet(Sheet("Installation error, can't find UpdateVersionsList.plist", "Notify Orvane Systems.", "OK"),
                 [this](bool) { ExitProgram(1); });
        return;
    }
    // Without a usable manifest no image can be checked, so none is written; a unit that is up to
    // date still says so.
    m_manifestProblem = "it is missing or unreadable";
    const auto manifest = zarn::kit::Bundle::main().dictionaryResource(ImageManifest::kResourceName);
    m_manifest = manifest ? ImageManifest::FromDict(*manifest, DFUClass::kMaxImageBytes, &m_manifestProblem)
                          : std::nullopt;
    m_nAtteptsToFindDevice = 0;
    m_nWaitTimeIndex = 0;
    updateIndex = 0;
    dfuFunctions = std::make_unique<DFUClass>();
    dfuFunctions->setTiming(m_env.dfuTiming);
    // The download's waits go through WorkerSleep, so a settle of several seconds ends as soon as
    // the flow is stopping. The lambda holds `this`, so the download object must not outlive the
    // flow.
    dfuFunctions->setSleeper([this](std::chrono::milliseconds d) { WorkerSleep(d); });
    After(1.0, [this] {
        if (m_fAutoStartUpdate) {
            m_window.status = kLooking;
            m_window.touch();
            DetectSorvIO();
        } else {
            CallBeginUpdateAlert();
        }
    });
}

// The flag is raised when a worker is started and lowered in doneUpdating on the loop, so quitting
// is refused until the worker's result has been taken in, not merely until the last block is sent.
bool FirmwareUpdateGUIAppDelegate::applicationShouldTerminate() const { return !m_fIsUpdateThreadRunning.load(); }

// The comparison ignores case, so "-AUTO" works too. The flag is only ever set here, so it
// survives the restart of the flow after a failure.
void FirmwareUpdateGUIAppDelegate::CheckArguments() {
    for (const std::string& a : m_arguments)
        if (::strcasecmp(a.c_str(), "-auto") == 0) m_fAutoStartUpdate = true;
}

void FirmwareUpdateGUIAppDelegate::CallBeginUpdateAlert() {
    RunSheet(Sheet("Tesmor | Tetrel USB Firmware Updater",
                   "Please quit all open applications.\nConnect the Tetrel to a USB port on your computer.\n\n"
                   "Turn down or disconnect Tetrel speakers and headphones. Disconnect MIDI devices from Tetrel.",
                   "OK", "Cancel"),
             [this](bool ok) {
                 if (!ok) return ExitProgram(0);
                 m_window.status = kLooking;
                 m_window.touch();
                 After(2.0, [this] { DetectSorvIO(); });
             });
}

// Uses no state of the flow, because the worker calls it as well, through FollowUnit. The three
// passes go over one enumeration, so a unit that changes mode meanwhile is not listed twice. When
// `kMaxUnits` is reached the rest are dropped, and units in update mode go first since they come
// last.
std::vector<FirmwareUpdateGUIAppDelegate::Unit> FirmwareUpdateGUIAppDelegate::ListUnits() {
    // Run-mode units first, then units left in update mode (a failed or interrupted update),
    // which are listed too so that they can be recovered.
    std::vector<Unit> out;
    const std::vector<zarn::usb::UsbDeviceRef> devices = zarn::usb::processUsbBus().enumerate();
    for (uint16_t product : {kRunProductIDs[0], kRunProductIDs[1], kUpdateProductID}) {
        for (const zarn::usb::UsbDeviceRef& d : devices) {
            if (!d || d->vendorId() != OrvUSB::kVendorID || d->productId() != product) continue;
            if (out.size() >= size_t(kMaxUnits)) return out;
            out.push_back({d->locationId(), product, d->serialNumber()});
        }
    }
    return out;
}

// A successful init is not enough: DeviceDetected must confirm that a unit is behind it. No
// retries are asked for, as detection repeats on its own timer.
bool FirmwareUpdateGUIAppDelegate::Open(TetrelUSB& usb, const Unit& unit) const {
    return usb.init(unit.product, 0) && usb.DeviceDetected();
}

void FirmwareUpdateGUIAppDelegate::DetectSorvIO() { UpdateDeviceList(); }

// `m_units` and the selector's items are filled together and must stay parallel, because the
// selector's index is used directly as an index into `m_units`. The first unit that opened is
// selected; with none, -1 is passed on and SelectDeviceAtIndex takes its not-found path.
void FirmwareUpdateGUIAppDelegate::UpdateDeviceList() {
    const std::vector<Unit> listed = ListUnits();
    m_units.clear();
    m_window.selectorItems.clear();
    m_window.selectorEnabled = true;
    m_window.selectorHidden = false;
    const bool one = listed.size() == 1;
    for (size_t i = 0; i < listed.size(); ++i) {
        TetrelUSB usb(listed[i].location);
        if (!Open(usb, listed[i])) continue;
        // The number is the place in the listing, not among the units that opened: if the second
        // of three does not open, the selector shows "Tetrel #1" and "Tetrel #3". Likewise `one`
        // counts listed units, so a single opened unit out of two still carries a number.
        const int n = int(i) + 1;
        char title[64];
        if (IsRunProduct(listed[i].product)) {
            if (one) std::snprintf(title, sizeof title, "%s", kUnitName);
            else std::snprintf(title, sizeof title, "%s #%d", kUnitName, n);
        } else {
            if (one) std::snprintf(title, sizeof title, "%s (Update Mode)", kUnitName);
            else std::snprintf(title, sizeof title, "%s #%d  (Update Mode)", kUnitName, n);
        }
        m_window.selectorItems.push_back(title);
        m_units.push_back(listed[i]);
    }
    m_window.selectorIndex = m_units.empty() ? -1 : 0;
    m_window.touch();
    SelectDeviceAtIndex(m_window.selectorIndex);
}

void FirmwareUpdateGUIAppDelegate::DeviceSelected(int index) {
    // The selection must not move during an update: the worker's result is stored into the
    // selected entry of `m_units`, and each following step takes its unit from there. The timer is
    // tested too, because between two steps no worker is running.
    if (index < 0 || size_t(index) >= m_units.size() || m_fIsUpdateThreadRunning || m_updateTimer.isValid()) return;
    m_window.selectorIndex = index;
    m_window.touch();
    SelectDeviceAtIndex(index);
}

// Decides what happens with a unit: read its versions and offer an update, offer a full write if
// it is in update mode, or look again if there is none. Any index outside `m_units`, -1 included,
// counts as no unit.
void FirmwareUpdateGUIAppDelegate::SelectDeviceAtIndex(int index) {
    m_nIndexOfCurrentlySelectedItem = index;
    m_window.progressHidden = true;
    detectedSorvIO = false;
    const Unit* unit = index >= 0 && size_t(index) < m_units.size() ? &m_units[size_t(index)] : nullptr;
    if (unit && IsRunProduct(unit->product)) {
        TetrelUSB usb(unit->location);
        if (Open(usb, *unit)) {
            xmosSorvNeedsUpdate = m_fpgaNeedsUpdate = m_fFirmwareUpdateNeedsToBeDisplayed = true;
            CheckingFirmwareUpdatedCorrectly = false;
            // On false the method has already put up the restart sheet or ended the program, so
            // going on here would start a second course of action beside it.
            if (!CheckMainBoardFirmwareVersions(usb)) return;
            m_window.progressValue = 0;
            detectedSorvIO = true;
        }
    }
    if (!detectedSorvIO) {
        xmosSorvNeedsUpdate = m_fpgaNeedsUpdate = m_fFirmwareUpdateNeedsToBeDisplayed = true;
        // Versions are not read from a unit in update mode, so "NA" is shown and both update flags
        // stay true: it gets the firmware, the resource data and the FPGA image.
        if (unit && unit->product == kUpdateProductID) {
            TetrelUSB usb(unit->location);
            if (Open(usb, *unit)) {
                detectedSorvIO = true;
                m_window.currentFirmware = "NA";
                m_window.currentFPGA = "NA";
                DisplayVersionsToBeUpdated();
                m_window.progressValue = 0;
            }
        }
    }
    // Steps 0, 1 and 2 write the firmware, its resource data and the FPGA image; 3 writes nothing
    // and marks completion in UpdateSorvIO. UpdateProgress and UpdateXMOSWithKey use `updateIndex`
    // itself as the step, which holds only while each entry equals its position.
    updateOrderArray = {0, 1, 2, 3};
    m_nNumberUpdateSections = int(updateOrderArray.size());
    if (detectedSorvIO) {
        DisplayVersionsToBeUpdated();
        m_window.touch();
        // Unattended, the second button's action covers both cases: it starts the update, or
        // reports that the unit is up to date and exits.
        if (m_fAutoStartUpdate) return Button2Pressed();
        // The button handlers do not look at titles; they test the same two flags again. Titles
        // and flags must therefore change together, or "Cancel" and "Force Updates" would do each
        // other's work.
        if (xmosSorvNeedsUpdate || m_fpgaNeedsUpdate) {
            SetButtons("Cancel", "Update", true);
            m_window.status = "Press Update to Proceed.";
        } else {
            SetButtons("Force Updates", "Quit", true);
            m_window.status = "All Firmware Up to Date.";
        }
        m_window.touch();
        return;
    }
    m_window.touch();
    // Five failed looks end the search. The first four each schedule another one 2 seconds later,
    // so giving up comes after about 8 seconds. The retry goes through DetectSorvIO, which lists
    // the bus afresh and so notices a unit plugged in meanwhile.
    if (++m_nAtteptsToFindDevice < 5) {
        After(2.0, [this] { DetectSorvIO(); });
        return;
    }
    m_window.status.clear();
    m_nAtteptsToFindDevice = 0;
    m_window.touch();
    // Unattended, nobody would answer: not finding the unit is a failure.
    if (m_fAutoStartUpdate) {
        Log::line("Could not find a Tetrel connected.");
        return Fail(1);
    }
    RunSheet(Sheet("Could not find a Tetrel connected.",
                   "Make sure you have connected the Tetrel's USB port to a USB port on your computer.", "OK", "Quit"),
             [this](bool ok) {
                 if (!ok) return ExitProgram(0);
                 m_window.status = kLooking;
                 m_window.touch();
                 DetectSorvIO();
             });
}

// Only clears the update flags, never sets them, so a caller that wants a fresh verdict must set
// both to true first. It returns false when the unit did not answer, after
// AlertUserToRestartTheUnit has taken over; the caller then only has to return.
bool FirmwareUpdateGUIAppDelegate::CheckMainBoardFirmwareVersions(TetrelUSB& unit) {
    uint8_t a = 0, b = 0, c = 0;
    if (!unit.GetFirmwareVersion(kTetrelVersionXMOS, &a, &b, &c)) {
        AlertUserToRestartTheUnit();
        return false;
    }
    m_unitFirmware = {a, b, c};
    // Any difference, older or newer, is updated: the bundled images are the ones to run.
    if (m_updatesList && m_unitFirmware == m_updatesList->xmos) xmosSorvNeedsUpdate = false;
    m_window.currentFirmware = Format("%x.%x.%x", a, b, c);
    if (!unit.GetFirmwareVersion(kTetrelVersionFPGA, &a, &b, &c)) {
        AlertUserToRestartTheUnit();
        return false;
    }
    // Only the first of the three bytes counts as the FPGA version; the other two are ignored both
    // in the comparison and on screen.
    m_unitFPGA = a;
    if (m_updatesList && m_unitFPGA == m_updatesList->fpga) m_fpgaNeedsUpdate = false;
    m_window.currentFPGA = Format("%x", a, 0, 0);
    m_window.touch();
    return true;
}

void FirmwareUpdateGUIAppDelegate::DisplayVersionsToBeUpdated() {
    if (!m_updatesList) return;
    m_window.newFirmware = Format("%x.%x.%x", m_updatesList->xmos[0], m_updatesList->xmos[1], m_updatesList->xmos[2]);
    m_window.newFPGA = Format("%x", m_updatesList->fpga, 0, 0);
    m_window.touch();
}

// The titles are stored even when the buttons are not shown, which lets the press handlers take
// them away during an update or a question and bring them back by passing the same titles again.
void FirmwareUpdateGUIAppDelegate::SetButtons(const std::string& b1, const std::string& b2, bool shown) {
    m_window.button1 = {b1, !shown, shown};
    m_window.button2 = {b2, !shown, shown};
}

void FirmwareUpdateGUIAppDelegate::ShowProgressStart() {
    m_window.progressIndeterminate = false;
    m_window.progressAnimating = true;
    // ShowWritten moves the bar only forwards, so the value has to return to 0 here or a second
    // update would show no movement until it passed the old value.
    m_window.progressValue = 0;
    m_window.percentage = "0 %";
    m_window.status = "Starting Update...";
    m_window.touch();
}

void FirmwareUpdateGUIAppDelegate::Button1Pressed() {
    // With an update pending this button is "Cancel" and leaves with status 0; otherwise it is
    // "Force Updates".
    if (xmosSorvNeedsUpdate || m_fpgaNeedsUpdate) return ExitProgram(0);
    const std::string b1 = m_window.button1.title, b2 = m_window.button2.title;
    SetButtons(b1, b2, false);
    m_window.touch();
    RunSheet(Sheet("Force Firmware Update?", "Are you sure you want to force all firmware to be updated?", "Stop",
                   "Continue"),
             [this, b1, b2](bool stop) {
                 // "Stop" is the default button of this sheet, so true means do not go on, the
                 // reverse of the other sheets. The titles saved before the question put the
                 // buttons back.
                 if (stop) {
                     SetButtons(b1, b2, true);
                     m_window.touch();
                     return;
                 }
                 // Setting both flags makes the run write all three images although the versions
                 // already match.
                 xmosSorvNeedsUpdate = m_fpgaNeedsUpdate = true;
                 ShowProgressStart();
                 StartSorvIOUpdateProcess();
             });
}

void FirmwareUpdateGUIAppDelegate::Button2Pressed() {
    // With nothing to update this button is "Quit". Unattended, the line on standard output tells
    // the caller that the unit was current, as opposed to "TetrelUpdater OK" after a verified
    // update.
    if (!xmosSorvNeedsUpdate && !m_fpgaNeedsUpdate) {
        if (m_fAutoStartUpdate) m_env.writeStdout("TetrelUpdater UpToDate\n");
        return ExitProgram(0);
    }
    if (!detectedSorvIO) return;
    SetButtons(m_window.button1.title, m_window.button2.title, false);
    ShowProgressStart();
    StartSorvIOUpdateProcess();
}

void FirmwareUpdateGUIAppDelegate::QuitRequested() {
    if (!applicationShouldTerminate()) {
        Log::line("Quit waits until the image being written is done");
        return;
    }
    ExitProgram(0);
}

// Checks each image this run will write before any of them is sent, so a damaged FPGA file cannot
// turn up after the firmware has been replaced. The first problem ends the loop. When an image
// fails, FailedToUpdate has already been called before false is returned, so the caller just
// stops.
bool FirmwareUpdateGUIAppDelegate::CheckImagesBeforeUpdate() {
    if (!m_updatesList) return false;
    std::vector<std::string> names;
    // The firmware and its resource data share one flag and are always checked and written as a
    // pair.
    if (xmosSorvNeedsUpdate) names = {m_updatesList->xmosFile, m_updatesList->resourceDataFile};
    if (m_fpgaNeedsUpdate) names.push_back(m_updatesList->fpgaFile);
    // The header names the image; the detail says what is wrong with it.
    std::string header, detail;
    for (const std::string& name : names) {
        const std::string file = name + ".bin";
        const auto path = zarn::kit::Bundle::main().pathForResource(name, "bin");
        if (!path) {
            header = "Installation error, can't find " + file;
            break;
        }
        if (!m_manifest) {
            header = "Installation error, can't check " + file;
            detail = "The image manifest " + std::string(ImageManifest::kResourceName) + ".plist cannot be used: " +
                     m_manifestProblem;
            break;
        }
        // The size first: a file of another size is damaged whatever it holds, and is not read.
        const ImageManifest::Entry* listed = m_manifest->find(file);
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(*path, ec);
        std::vector<uint8_t> bytes;
        // The file is read only when it is listed and has the listed size, so the buffer is never
        // larger than the manifest's entry. Otherwise `bytes` stays empty and the choice of
        // `result` below settles the matter without it.
        if (!ec && listed && size == listed->size) {
            bytes.resize(size_t(size));
            std::ifstream in(*path, std::ios::binary);
            if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
                ec = std::make_error_code(std::errc::io_error);
        }
        if (ec) {
            header = "Installation error, can't read " + file;
            detail = ec.message();
            break;
        }
        // The order of the tests is needed: `listed` may be null and must be ruled out before its
        // size is used, and the digest check is reached only when the bytes were really read.
        const ImageManifest::Check result = !listed              ? ImageManifest::Check::NotListed
                                            : size != listed->size ? ImageManifest::Check::WrongSize
                                                                   : m_manifest->check(file, bytes.data(), bytes.size());
        if (result != ImageManifest::Check::Ok) {
            header = "Installation error, " + file + " is damaged";
            detail = ImageManifest::Describe(result, listed, size_t(size));
            break;
        }
    }
    if (header.empty()) return true;
    // Nothing has been sent: the unit keeps the images it runs.
    Log::format("%s%s%s; nothing was written to the %s", header.c_str(), detail.empty() ? "" : ": ", detail.c_str(),
                kUnitName);
    if (!m_fAutoStartUpdate) {
        const std::string message = detail.empty() ? "Notify Orvane Systems."
                                                   : detail + ". The " + kUnitName +
                                                         " keeps the firmware it has.\n\nNotify Orvane Systems.";
        (void)Sheet(header, message, "OK").runModal();
    }
    // Offers the retry, or exits with status 1 when unattended.
    FailedToUpdate(kUnitName);
    return false;
}

void FirmwareUpdateGUIAppDelegate::StartSorvIOUpdateProcess() {
    // Nothing to undo on failure: the update timer has not been started, and the failure has been
    // reported.
    if (!CheckImagesBeforeUpdate()) return;
    // The steps that will write an image: the firmware and its resource data, the FPGA.
    m_writingSteps.clear();
    // The list is fixed here because the flags are cleared as steps finish, while the progress
    // shares must stay the same for the whole run. A full update gives {0, 1, 2}, the FPGA alone
    // gives {2}.
    if (xmosSorvNeedsUpdate) m_writingSteps = {0, 1};
    if (m_fpgaNeedsUpdate) m_writingSteps.push_back(2);
    m_window.selectorEnabled = false;
    updateIndex = 0;
    m_nWaitTimeIndex = 0;
    m_window.progressHidden = false;
    m_window.touch();
    // From here UpdateSorvIO runs once a second and moves the update along until
    // StopSorvIOUpdateProcess or ExitProgram ends the timer.
    m_updateTimer = zarn::kit::Timer::repeating(1.0, [this] { UpdateSorvIO(); });
}

void FirmwareUpdateGUIAppDelegate::StopSorvIOUpdateProcess() {
    m_window.selectorEnabled = true;
    m_window.touch();
    m_updateTimer.invalidate();
}

int FirmwareUpdateGUIAppDelegate::ProgressPercent(const std::vector<int>& writing, int step, int last, uint64_t written,
                                                  uint64_t total) {
    // An equal share for each image this update writes and one for the check at the end; steps
    // that write nothing take none, so the bar does not leap over them.
    if (total == 0 || step >= last) return 100;
    // With {0, 1, 2} there are four shares. Half way through step 1, one image is complete, so the
    // result is (1 + 0.5) * 100 / 4 = 37, rounded down; the end of step 2 gives 75. With {2} alone
    // there are two shares, and the end of step 2 gives 50. The last step gives 100 by the early
    // return.
    const auto before = uint64_t(std::count_if(writing.begin(), writing.end(), [&](int s) { return s < step; }));
    const uint64_t shares = uint64_t(writing.size()) + 1;
    return int((before * total + std::min(written, total)) * 100 / (shares * total));
}

void FirmwareUpdateGUIAppDelegate::UpdateProgress() {
    if (m_nNumberUpdateSections <= 0) return;
    // Passing 1 of 1 gives the end of the current step's share, so this must be called before
    // `updateIndex` is advanced.
    const int percent = ProgressPercent(m_writingSteps, updateIndex, int(updateOrderArray.size()) - 1, 1, 1);
    m_window.progressValue = percent;
    char label[16];
    std::snprintf(label, sizeof label, "%i %%", percent);
    m_window.percentage = label;
    m_window.touch();
}

void FirmwareUpdateGUIAppDelegate::ShowWritten(int percent) {
    // Only while an image is written, and only forwards (the step's end sets the same value).
    if (!m_fIsUpdateThreadRunning || m_window.progressHidden || percent <= m_window.progressValue) return;
    m_window.progressValue = percent;
    char label[16];
    std::snprintf(label, sizeof label, "%i %%", percent);
    m_window.percentage = label;
    m_window.touch();
}

void FirmwareUpdateGUIAppDelegate::AlertUserToRestartTheUnit() {
    if (m_fAutoStartUpdate) {
        Log::line("The Tetrel does not answer; it needs to be hot-plugged");
        return Fail(1);
    }
    RunSheet(Sheet("Restart Tetrel", "The Tetrel needs to be hot-plugged in order to proceed. Press Continue when done",
                   "Continue", "Quit"),
             [this](bool ok) {
                 if (!ok) return ExitProgram(0);
                 // The 2 seconds give the replugged unit time to appear on the bus; detection then
                 // starts from a new list, as its location may have changed.
                 After(2.0, [this] { DetectSorvIO(); });
             });
}

void FirmwareUpdateGUIAppDelegate::FailedToUpdate(const std::string& name) {
    // The timer is stopped first; otherwise UpdateSorvIO would keep ticking behind the sheet and
    // start the failed step again.
    StopSorvIOUpdateProcess();
    if (m_fAutoStartUpdate) {
        Log::format("Failed to Update: %s", name.c_str());
        return Fail(1);
    }
    RunSheet(Sheet("Failed to Update: " + name, "Would you like to try to update Tetrel again?", "Yes, try again",
                   "No and Quit"),
             [this](bool ok) {
                 if (!ok) return ExitProgram(0);
                 // A retry starts the whole flow over, including the lists from the bundle. A unit
                 // left in update mode is found again because ListUnits includes that mode.
                 applicationDidFinishLaunching();
             });
}

void FirmwareUpdateGUIAppDelegate::Fail(int status) { ExitProgram(status); }

void FirmwareUpdateGUIAppDelegate::ExitProgram(int status) {
    // Only the first call has an effect. Timers are cancelled before the worker is stopped and
    // joined, and the download object is released last because the worker uses it. `stopping` is
    // not cleared again in this flow, so later worker waits return at once. The exit hook may
    // return, which is why UpdateSorvIO tests `m_exited`.
    if (m_exited) return;
    m_exited = true;
    m_updateTimer.invalidate();
    m_pending.clear();
    {
        std::lock_guard<std::mutex> g(m_shared->lock);
        m_shared->stopping = true;
    }
    m_shared->wake.notify_all();
    JoinWorker();
    dfuFunctions.reset();
    if (m_env.exit) m_env.exit(status);
}

// One tick of the update. A step that writes takes several ticks: the first starts the worker,
// later ones find it still running, and the one after doneUpdating collects the result and
// advances `updateIndex`. `m_nWaitTimeIndex` is a number of ticks to skip, so a running step is
// looked at every second tick.
void FirmwareUpdateGUIAppDelegate::UpdateSorvIO() {
    if (m_nWaitTimeIndex > 0) {
        --m_nWaitTimeIndex;
        return;
    }
    m_nAtteptsToFindDevice = 0;
    if (!m_fIsUpdateThreadRunning && !m_threadResultPending) {
        CheckFirmwareUpdatedCorrectly();
        // The check may have ended the program, and `dfuFunctions` is then gone; carrying on could
        // use it.
        if (CheckingFirmwareUpdatedCorrectly || m_exited) return;
    }
    if (!m_updatesList) return;
    struct Step {
        const char* key;
        bool* flag;
        const char* status;
    };
    const Step steps[3] = {{"xmos_filename", &xmosSorvNeedsUpdate, "Updating firmware..."},
                           {"resource_data_filename", &xmosSorvNeedsUpdate, "Updating firmware..."},
                           {"fpga_filename", &m_fpgaNeedsUpdate, "Updating FPGA..."}};
    // An index past the end of the order counts as 3, the completion step.
    const int step = updateIndex >= 0 && size_t(updateIndex) < updateOrderArray.size() ? updateOrderArray[size_t(updateIndex)] : 3;
    if (step >= 0 && step <= 2) {
        m_nWaitTimeIndex = 1;
        const Step& s = steps[step];
        if (*s.flag) {
            m_window.status = s.status;
            m_window.touch();
            // False means the step is not finished, so `updateIndex` stays and the same step is
            // asked about again on a later tick.
            if (!UpdateXMOSWithKey(s.key, step)) return;
            if (!m_fLastUpdatePassed) return FailedToUpdate(kUnitName);
            // The firmware counts as updated once its resource data is in too.
            if (step >= 1) *s.flag = false;
            UpdateProgress();
            m_nWaitTimeIndex = 1;
        }
        ++updateIndex;
        return;
    }
    UpdateProgress();
    m_window.status = "Update Complete!!";
    m_window.touch();
    m_nWaitTimeIndex = 0;
    // With this last flag cleared and both update flags already false, the next tick's
    // CheckFirmwareUpdatedCorrectly starts the verification. The wait is set to 0 so that no tick
    // is skipped before it.
    m_fFirmwareUpdateNeedsToBeDisplayed = false;
}

// Called on successive ticks for the same step. It returns true exactly once per worker, when the
// result is waiting in `m_fLastUpdatePassed`, and takes that result by clearing the pending flag.
// False covers a running worker, one just started, and the case of no valid selection, where
// nothing is started.
bool FirmwareUpdateGUIAppDelegate::UpdateXMOSWithKey(const std::string& key, int updateType) {
    if (m_fIsUpdateThreadRunning) return false;
    if (m_threadResultPending) {
        m_threadResultPending = false;
        return true;
    }
    if (!m_updatesList || m_nIndexOfCurrentlySelectedItem < 0 || size_t(m_nIndexOfCurrentlySelectedItem) >= m_units.size())
        return false;
    const std::string& name = key == "xmos_filename"            ? m_updatesList->xmosFile
                              : key == "resource_data_filename" ? m_updatesList->resourceDataFile
                                                                : m_updatesList->fpgaFile;
    // A file that has gone missing gives an empty path, which the worker reports as a missing
    // file.
    const std::string path = zarn::kit::Bundle::main().pathForResource(name, "bin").value_or("");
    // The worker checks the bytes it reads once more: the file may have changed since the check.
    std::optional<DFUClass::ExpectedImage> expected;
    if (m_manifest)
        if (const ImageManifest::Entry* e = m_manifest->find(name + ".bin")) expected = *e;
    // Assigning to a std::thread that is still joinable terminates the process, so the previous
    // worker must be joined first.
    JoinWorker();
    // The bar moves through this step's share as the unit restarts into update mode (most of an
    // image's time on a fast link) and then as the image's blocks reach it: told from the worker
    // whenever the whole percent changes.
    {
        // The shares as the worker will need them, copied: the flow's own may change meanwhile.
        const std::vector<int> writing = m_writingSteps;
        const int step = updateIndex, last = int(updateOrderArray.size()) - 1;
        std::weak_ptr<Shared> guard = m_shared;
        // Both are told on the worker thread, one after the other.
        auto tell = [guard, this, writing, step, last, told = std::make_shared<int>(-1)](uint64_t units) {
            // `told` is shared because each callback below holds its own copy of `tell`; a plain
            // captured number would leave the two with separate ideas of the last percent. The
            // window belongs to the loop, so the worker only posts the new value.
            const int percent = ProgressPercent(writing, step, last, units, kStepUnits);
            if (percent == *told) return;
            *told = percent;
            zarn::kit::LoopBackend::main().post([guard, this, percent] {
                const auto shared = guard.lock();
                if (shared && shared->alive) ShowWritten(percent);
            });
        };
        // The restart fills the step from 0 to `kModeChangeUnits` and the download fills the rest
        // up to `kStepUnits`, so the bar runs on without a jump back. A total of 0 counts as
        // complete, which also avoids a division by zero.
        dfuFunctions->setModeChangeProgress([tell](uint64_t done, uint64_t whole) {
            tell(whole == 0 ? kModeChangeUnits : kModeChangeUnits * std::min(done, whole) / whole);
        });
        dfuFunctions->setDownloadProgress([tell](uint64_t sent, uint64_t total) {
            tell(kModeChangeUnits +
                 (total == 0 ? kStepUnits - kModeChangeUnits : (kStepUnits - kModeChangeUnits) * std::min(sent, total) / total));
        });
    }
    m_fUpdateVerificationRequired = true;
    m_fIsUpdateThreadRunning = true;
    m_window.quitEnabled = false;
    m_window.touch();
    // std::thread copies these arguments, so the worker does not read `m_units` or `m_updatesList`
    // while the loop may be changing them.
    m_worker = std::thread(&FirmwareUpdateGUIAppDelegate::UpdateXMOSThread, this, name, path,
                           m_units[size_t(m_nIndexOfCurrentlySelectedItem)], updateType, expected);
    return false;
}

void FirmwareUpdateGUIAppDelegate::WorkerSleep(std::chrono::milliseconds d) const {
    {
        std::unique_lock<std::mutex> g(m_shared->lock);
        if (m_shared->stopping) return;
        if (!m_env.workerSleeper) {
            // The wait ends early when ExitProgram or the destructor sets `stopping`, so neither
            // is held up for the length of a settle. The predicate also covers spurious wake-ups.
            m_shared->wake.wait_for(g, d, [&] { return m_shared->stopping; });
            return;
        }
    }
    // Called after the lock is released; holding it here would block ExitProgram for as long as
    // the hook sleeps.
    m_env.workerSleeper(d);
}

// Worker thread: only the download object, its copies of the arguments and the atomics.
void FirmwareUpdateGUIAppDelegate::UpdateXMOSThread(std::string fileName, std::string path, Unit unit, int type,
                                                    std::optional<DFUClass::ExpectedImage> expected) {
    WorkerResult r;
    r.unit = unit;
    if (path.empty()) {
        r.missingFile = true;
        r.missingName = fileName;
    } else if (!expected) {
        // Not listed: it was checked before the update began, so the manifest changed since.
        std::fprintf(stderr, "%s.bin is not in the image manifest; not written\n", fileName.c_str());
    } else {
        // The step number serves directly as the image type: 0 firmware, 1 resource data, 2 FPGA.
        // An expected size and digest are always passed, so the download object checks the bytes
        // it has read before it touches the unit.
        r.passed = dfuFunctions->TetrelDFU(type, path.c_str(), unit.location, &*expected) == DFUClass::kDFUDone;
        // The unit restarts into run mode, perhaps at another location: follow it there.
        if (r.passed) {
            const WorkerResult found = FollowUnit(unit);
            r.unitMoved = found.unitMoved;
            r.unit = found.unit;
            if (!found.passed) r.passed = false;
        }
    }
    std::weak_ptr<Shared> guard = m_shared;
    // The result crosses to the loop as a copy, so the flow's state is changed on the loop and not
    // by the worker. If the flow has gone by then, the result is dropped.
    zarn::kit::LoopBackend::main().post([guard, this, r] {
        const auto shared = guard.lock();
        if (shared && shared->alive) doneUpdating(r);
    });
}

// Worker thread. The unit comes back in run mode: found by its serial number, or, without one,
// as the only run-mode unit at its old location or at a location nobody had.
FirmwareUpdateGUIAppDelegate::WorkerResult FirmwareUpdateGUIAppDelegate::FollowUnit(const Unit& unit) const {
    WorkerResult r;
    r.unit = unit;
    // Only an ambiguous match turns this to false. Running out of time or being stopped returns
    // true with `unitMoved` false, and the old entry is kept.
    r.passed = true;
    // At least 1 ms, so that `waited` grows and the loop reaches its limit even when the
    // configured step is 0.
    const auto step = std::max(m_env.returnStep, std::chrono::milliseconds(1));
    std::chrono::milliseconds waited{0};
    for (;;) {
        std::vector<Unit> candidates;
        for (const Unit& u : ListUnits()) {
            if (!IsRunProduct(u.product)) continue;
            // A serial number is matched at any location. A unit without one is accepted only if
            // the candidate has none either and sits at the old location.
            if (!unit.serial.empty() ? u.serial == unit.serial : (u.serial.empty() && u.location == unit.location))
                candidates.push_back(u);
        }
        if (candidates.size() == 1) {
            // Set whenever the unit was found, even at the same location: the entry may still have
            // to change from the update-mode product to the run-mode one.
            r.unitMoved = true;
            r.unit = candidates.front();
            return r;
        }
        if (candidates.size() > 1) {
            Log::line("More than one unit could be the one updated");
            r.passed = false;
            return r;
        }
        {
            std::lock_guard<std::mutex> g(m_shared->lock);
            // Without this test a stopping flow would make WorkerSleep return at once, and the
            // loop would enumerate the bus over and over until the counted time ran out.
            if (m_shared->stopping) return r;
        }
        // Not back yet: the verification finds out when it never comes.
        if (waited >= m_env.returnLimit) return r;
        WorkerSleep(step);
        waited += step;
    }
}

void FirmwareUpdateGUIAppDelegate::doneUpdating(const WorkerResult& result) {
    // Posting this call is the last thing the worker does, so the join is short.
    JoinWorker();
    if (result.unitMoved && m_nIndexOfCurrentlySelectedItem >= 0 &&
        size_t(m_nIndexOfCurrentlySelectedItem) < m_units.size())
        m_units[size_t(m_nIndexOfCurrentlySelectedItem)] = result.unit;
    if (result.missingFile) {
        Log::format("Installation error, can't find %s.bin", result.missingName.c_str());
        if (!m_fAutoStartUpdate)
            (void)Sheet("Installation error, can't find " + result.missingName + ".bin", "Notify Orvane Systems.", "OK")
                .runModal();
    }
    // The outcome is stored before the pending flag is raised and the running flag lowered. Until
    // then a tick sees a running worker and starts nothing, even while the missing-file alert
    // above waits for its answer.
    m_fLastUpdatePassed = result.passed;
    m_threadResultPending = true;
    m_fIsUpdateThreadRunning = false;
    m_window.quitEnabled = true;
    m_window.touch();
}

// Called on idle ticks, but does nothing until the completion step has cleared the last of the
// three flags. The update timer is then stopped, as the verification paces itself with After.
void FirmwareUpdateGUIAppDelegate::CheckFirmwareUpdatedCorrectly() {
    if (xmosSorvNeedsUpdate || m_fpgaNeedsUpdate || m_fFirmwareUpdateNeedsToBeDisplayed) return;
    if (CheckingFirmwareUpdatedCorrectly) return;
    CheckingFirmwareUpdatedCorrectly = true;
    StopSorvIOUpdateProcess();
    VerifyAttempt(0);
}

void FirmwareUpdateGUIAppDelegate::VerifyAttempt(int attempt) {
    if (m_nIndexOfCurrentlySelectedItem < 0 || size_t(m_nIndexOfCurrentlySelectedItem) >= m_units.size())
        return FailedToUpdate(kUnitName);
    const Unit unit = m_units[size_t(m_nIndexOfCurrentlySelectedItem)];
    TetrelUSB usb(unit.location);
    // Only a unit back in run mode counts: one still in update mode did not take its images.
    const bool detected = (usb.init(kRunProductIDs[0], 0) || usb.init(kRunProductIDs[1], 0)) && usb.DeviceDetected();
    if (!detected) {
        // Attempts 0 to 10 make eleven tries with 3 seconds between them, so a unit has about 30
        // seconds to come back before the update counts as failed.
        if (attempt < 10) {
            After(3.0, [this, attempt] { VerifyAttempt(attempt + 1); });
            return;
        }
        CheckingFirmwareUpdatedCorrectly = false;
        return FailedToUpdate(kUnitName);
    }
    // The versions must now match: the re-read clears the flags only when they do.
    xmosSorvNeedsUpdate = m_fpgaNeedsUpdate = true;
    // False means the unit opened but did not give its versions; the restart sheet or the exit is
    // already under way, so only the checking flag is lowered.
    if (!CheckMainBoardFirmwareVersions(usb)) {
        CheckingFirmwareUpdatedCorrectly = false;
        return;
    }
    if (xmosSorvNeedsUpdate || m_fpgaNeedsUpdate) {
        Log::line("The unit does not report the versions just written");
        CheckingFirmwareUpdatedCorrectly = false;
        return FailedToUpdate(kUnitName);
    }
    if (m_fAutoStartUpdate) {
        m_env.writeStdout("TetrelUpdater OK\n");
        return ExitProgram(0);
    }
    RunSheet(Sheet("Would you like to continue updating other units?", "Firmware updated successfully", "Continue",
                   "Quit"),
             [this](bool stay) {
                 CheckingFirmwareUpdatedCorrectly = false;
                 // Raising this flag again keeps CheckFirmwareUpdatedCorrectly from starting
                 // another verification before a further run has reached its completion step.
                 m_fFirmwareUpdateNeedsToBeDisplayed = true;
                 if (!stay) return ExitProgram(0);
                 // Staying: the completed screen (the unit's new versions, read back by the
                 // check, as the current ones) keeps the buttons of an up-to-date unit, so it is
                 // not left without one.
                 SetButtons("Force Updates", "Quit", true);
                 m_window.touch();
             });
}
