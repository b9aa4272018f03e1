// The firmware updater's whole flow: finding the four-channel units, comparing their versions with
// the bundled images, downloading the images one by one on a worker thread and verifying the
// result, in the window or unattended ("-auto"). The window is reached through UpdaterWindow,
// alerts and sheets through the process's alert presenter, timers through the kit's main loop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "daemon/usb/OrvUSB.h"
#include "platform/foundation/Timer.h"
#include "tools/updater/DFUClass.h"
#include "tools/updater/ImageManifest.h"
#include "tools/updater/UpdateVersions.h"

class TetrelUSB;
namespace zarn::kit {
class Alert;
class Window;
}  // namespace zarn::kit

// What the window shows; the flow writes it and calls changed(). A window draws from it.
struct UpdaterWindow {
    struct Button {
        std::string title;
        bool hidden = true;
        bool enabled = false;
    };
    std::string title;
    bool centered = false;
    std::vector<std::string> selectorItems;   // unit selector
    int selectorIndex = -1;
    bool selectorEnabled = false;
    bool selectorHidden = true;
    std::string currentFirmware, currentFPGA, newFirmware, newFPGA;
    bool progressHidden = true;
    bool progressIndeterminate = true;
    bool progressAnimating = false;
    double progressValue = 0;
    std::string percentage;
    std::string status;  // mib_displayTextOutlet
    Button button1, button2;
    bool quitEnabled = true;  // the Quit menu item and the window's close box
    // The window the flow's sheets belong to (none: they stand alone).
    std::shared_ptr<zarn::kit::Window> sheetParent;

    std::function<void()> changed;
    void touch() const {
        if (changed) changed();
    }
};

class FirmwareUpdateGUIAppDelegate {
public:
    static constexpr uint16_t kRunProductIDs[2] = {0x2011, 0xA011};
    static constexpr uint16_t kUpdateProductID = 0x2841;
    static constexpr int kMaxUnits = 20;
    // An image's step, in parts: the unit's restart into update mode takes the first of them,
    // the image's blocks the rest.
    static constexpr uint64_t kStepUnits = 100;
    static constexpr uint64_t kModeChangeUnits = 30;

    // What the flow does to the process and how long its waits are; tests shorten them.
    struct Environment {
        // Ends the process with this status (the flow never returns into a dead window).
        std::function<void(int status)> exit;
        // Standard output lines of "-auto".
        std::function<void(const std::string&)> writeStdout;
        // The worker's waits (the download's, and while the unit comes back); empty: real sleeps.
        OrvUSB::Sleeper workerSleeper;
        DFUClass::Timing dfuTiming;
        // How long the worker waits for the unit to come back in run mode after an image.
        std::chrono::milliseconds returnLimit{30000};
        std::chrono::milliseconds returnStep{250};
    };

    FirmwareUpdateGUIAppDelegate(UpdaterWindow& window, std::vector<std::string> arguments, Environment env);
    ~FirmwareUpdateGUIAppDelegate();
    FirmwareUpdateGUIAppDelegate(const FirmwareUpdateGUIAppDelegate&) = delete;
    FirmwareUpdateGUIAppDelegate& operator=(const FirmwareUpdateGUIAppDelegate&) = delete;

    void applicationDidFinishLaunching();
    // False while an image is being written: quitting then would leave the unit in update mode.
    bool applicationShouldTerminate() const;

    // Window actions.
    void DeviceSelected(int index);
    void Button1Pressed();
    void Button2Pressed();
    // The Quit menu; refused while an image is being written.
    void QuitRequested();

    // The flow's steps, public for the window and for tests.
    void CheckArguments();
    void CallBeginUpdateAlert();
    void DetectSorvIO();
    void UpdateDeviceList();
    void SelectDeviceAtIndex(int index);
    bool CheckMainBoardFirmwareVersions(TetrelUSB& unit);
    void DisplayVersionsToBeUpdated();
    void StartSorvIOUpdateProcess();
    void StopSorvIOUpdateProcess();
    void UpdateProgress();
    // Where the bar stands while an image is written: the unit restarting, then its blocks.
    void ShowWritten(int percent);
    // Where the bar stands with `written` of `total` of step `step` done, the steps in `writing`
    // writing images and step `last` the check at the end (100).
    static int ProgressPercent(const std::vector<int>& writing, int step, int last, uint64_t written, uint64_t total);
    void AlertUserToRestartTheUnit();
    void FailedToUpdate(const std::string& name);
    void ExitProgram(int status = 0);
    void UpdateSorvIO();
    bool UpdateXMOSWithKey(const std::string& key, int updateType);
    void CheckFirmwareUpdatedCorrectly();

    bool autoMode() const { return m_fAutoStartUpdate; }
    bool xmosNeedsUpdate() const { return xmosSorvNeedsUpdate; }
    bool fpgaNeedsUpdate() const { return m_fpgaNeedsUpdate; }
    bool updateThreadRunning() const { return m_fIsUpdateThreadRunning.load(); }
    const std::optional<UpdateVersions>& updatesList() const { return m_updatesList; }

private:
    // One listed unit: where it is, the identity it was listed under, its serial number.
    struct Unit {
        unsigned int location = 0;
        uint16_t product = 0;
        std::string serial;
    };
    struct WorkerResult {
        bool passed = false;
        bool missingFile = false;
        std::string missingName;
        bool unitMoved = false;
        Unit unit;
    };
    // Shared with the worker and with tasks posted from it: they find it gone or stopped.
    struct Shared {
        std::mutex lock;
        std::condition_variable wake;
        bool stopping = false;
        bool alive = true;
    };

    static std::vector<Unit> ListUnits();
    bool Open(TetrelUSB& usb, const Unit& unit) const;
    // Every image this update will write is there and is the one the manifest lists; otherwise
    // says which is not and fails the update before anything reaches the unit.
    bool CheckImagesBeforeUpdate();
    void UpdateXMOSThread(std::string fileName, std::string path, Unit unit, int type,
                          std::optional<DFUClass::ExpectedImage> expected);
    WorkerResult FollowUnit(const Unit& unit) const;
    void doneUpdating(const WorkerResult& result);
    void WorkerSleep(std::chrono::milliseconds d) const;
    void VerifyAttempt(int attempt);
    // `then` hears whether the default button was chosen.
    void RunSheet(zarn::kit::Alert alert, std::function<void(bool)> then);
    void After(double seconds, std::function<void()> fn);
    void JoinWorker();
    void SetButtons(const std::string& b1, const std::string& b2, bool shown);
    void ShowProgressStart();
    void Fail(int status);

    UpdaterWindow& m_window;
    std::vector<std::string> m_arguments;
    Environment m_env;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();

    std::optional<UpdateVersions> m_updatesList;
    std::optional<ImageManifest> m_manifest;
    std::string m_manifestProblem;  // why there is no manifest
    std::vector<Unit> m_units;  // m_aLocationIDs with the identity each was listed under
    int m_nIndexOfCurrentlySelectedItem = 0;

    bool xmosSorvNeedsUpdate = true;
    bool m_fpgaNeedsUpdate = true;  // fpgaNeedsUpdate
    bool m_fFirmwareUpdateNeedsToBeDisplayed = true;
    bool CheckingFirmwareUpdatedCorrectly = false;
    bool detectedSorvIO = false;
    bool m_fAutoStartUpdate = false;
    std::atomic<bool> m_fIsUpdateThreadRunning{false};
    std::atomic<bool> m_fUpdateVerificationRequired{false};
    std::atomic<bool> m_fLastUpdatePassed{false};
    bool m_threadResultPending = false;  // ended, not yet read by UpdateXMOSWithKey
    int m_nAtteptsToFindDevice = 0;
    int m_nWaitTimeIndex = 0;
    int updateIndex = 0;
    std::vector<int> updateOrderArray;
    std::vector<int> m_writingSteps;  // the steps of this update that write an image
    int m_nNumberUpdateSections = 0;
    std::array<uint8_t, 3> m_unitFirmware{};
    uint8_t m_unitFPGA = 0;
    std::unique_ptr<DFUClass> dfuFunctions;

    zarn::kit::Timer m_updateTimer;
    std::vector<zarn::kit::Timer> m_pending;  // one-shot delays; dropped with the delegate
    std::thread m_worker;
    bool m_exited = false;
};
