// One image file turned into a firmware download on a four-channel unit: the unit is restarted
// into its update mode, found again, told the image type, sent the image and restarted. The card
// system's sequences (its firmware, its FPGA, the firmware image it boots) go through its loader.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "daemon/usb/OrvUSB.h"
#include "platform/base/Sha256.h"

class DFUClass {
public:
    // TetrelDFU's results. 0 to 4 as the updater has always read them; 5 to 9 are failures that
    // used to count as done or went unnoticed.
    enum Result : int {
        kDFUDone = 0,
        kDFUFileOrReset = 1,       // file missing, reset into update mode failed, no DFU support
        kDFUMemoryOrEnd = 2,       // no memory for the image, or the unit would not leave update mode
        kDFUReadOrDownload = 3,    // short read of the file, or the download failed
        kDFUReopenFailed = 4,      // the unit could not be opened in update mode
        kDFUNotDetected = 5,       // opened, yet no unit behind it
        kDFUTypeRefused = 6,       // the unit refused the image type
        kDFUBadImage = 7,          // empty or oversized image, or an unknown image type
        kDFUWhichUnit = 8,         // more than one unit could be the one restarted, or another one came back
        kDFUDamagedImage = 9,      // the image is not the one its manifest lists (size or SHA-256)
    };

    // What an image file must hold: its size and SHA-256 (from the updater's manifest).
    struct ExpectedImage {
        uint64_t size = 0;
        zarn::Sha256::Digest sha256{};
    };

    // How long to wait for the unit to come back in update mode: first `resetSettle` (the card
    // system: `eraseSettle` for its loader, `detachSettle` after the loader's detach), then up to
    // `findLimit` more, looking every `findStep`.
    struct Timing {
        std::chrono::milliseconds resetSettle{5000};
        std::chrono::milliseconds findLimit{30000};
        std::chrono::milliseconds findStep{250};
        std::chrono::milliseconds eraseSettle{12000};
        std::chrono::milliseconds detachSettle{7000};
    };

    static constexpr uint16_t kUpdateProductID = 0x2841;
    static constexpr int kUpdateOpenRetries = 5;
    // Far above any of the unit's images; the download's block counter wraps at 4 MiB anyway.
    static constexpr uint64_t kMaxImageBytes = 32ull * 1024 * 1024;

    DFUClass() = default;

    // Every wait (the settle, the search, open retries, the unit's poll time-outs) goes through
    // the sleeper when one is set.
    void setSleeper(OrvUSB::Sleeper sleeper) { m_Sleeper = std::move(sleeper); }
    void setTiming(const Timing& timing) { m_Timing = timing; }
    // Told as each block of an image reaches the unit (on the thread that runs the download).
    void setDownloadProgress(OrvUSB::DownloadProgress progress) { m_Progress = std::move(progress); }
    // Told, on the same thread, as the unit's restart into update mode goes on: how much of the
    // settle has passed (in ms, of `whole`), then (1, 1) once the unit there is ready for the
    // first block. A unit found in update mode already is told (1, 1) alone.
    using ModeChangeProgress = std::function<void(uint64_t done, uint64_t whole)>;
    void setModeChangeProgress(ModeChangeProgress progress) { m_ModeChange = std::move(progress); }

    // type 0 firmware, 1 resource data, 2 FPGA. Messages go to standard error. With `expected`, the
    // bytes read must be that image, or the unit is not touched.
    int TetrelDFU(int type, const char* path, unsigned int locationID, const ExpectedImage* expected = nullptr);

    // The card system's firmware: the unit at `locationID` is erased into its loader (or found
    // there already), found again, detached into its download mode, sent the image and told to
    // boot firmware image `image`. Results as TetrelDFU's.
    int SorvithIODFU(const char* path, unsigned int image, unsigned int locationID);
    // The same for its FPGA, written to the flash `flashType` names; the unit then restarts on
    // its firmware.
    int SorvithIODFUFPGA(const char* path, OrvUSB::eSorvithIOFlashType flashType, unsigned int locationID);
    // Makes firmware image `id` the one the unit boots. With `erase` a running unit at the
    // location is first erased into its loader and found again; without, the unit must be in
    // its loader there already.
    int SorvithIOSetImage(unsigned int id, bool erase, unsigned int locationID);

    // The tool's version and usage, on standard output.
    static void printHelp();
    static constexpr const char* kToolVersion = "v0.0.5";
    // The detach's time-out, in ms, for the card system's loader.
    static constexpr int kDetachTimeout = 1000;

    // The last location of `after` that is not in `before`, else 0.
    static unsigned int FindNewlyUpdateLocationID(const unsigned int* before, unsigned int beforeCount,
                                                  const unsigned int* after, unsigned int afterCount);

private:
    struct Present {
        unsigned int location = 0;
        std::string serial;
    };
    struct Identity {
        uint16_t vendor;
        uint16_t product;
    };
    static constexpr Identity kTetrelUpdateMode{OrvUSB::kVendorID, kUpdateProductID};

    // The whole file, checked, in `image`; kDFUDone or the result to give.
    static int ReadImage(const char* path, std::vector<uint8_t>* image);
    static std::vector<Present> UnitsOf(Identity identity);
    static void ClearErrorState(OrvUSB& unit);
    void Sleep(std::chrono::milliseconds d) const;
    // The wait for a restarted unit, in steps of findStep, told to the mode-change progress.
    void Settle(std::chrono::milliseconds whole) const;
    // The location of the restarted unit in `identity`, 0 when it did not come back in time, or
    // kDFUWhichUnit through `result` when it cannot be told apart from another.
    unsigned int FindRestartedUnit(Identity identity, const std::vector<Present>& before, const std::string& serial,
                                   int* result) const;
    // Waits up to findLimit for a unit in `identity` at `location`.
    bool WaitForUnitAt(Identity identity, unsigned int location) const;
    // The card system's unit in its loader: its location through `loader`, or the result to give.
    int FindLoader(unsigned int locationID, bool erase, unsigned int* loader);
    // Loader found, detached into download mode, opened again: the download and its end.
    int SorvithIODownload(const char* path, unsigned int locationID, bool fpga, unsigned int image,
                          OrvUSB::eSorvithIOFlashType flashType);

    OrvUSB::Sleeper m_Sleeper;
    OrvUSB::DownloadProgress m_Progress;
    ModeChangeProgress m_ModeChange;
    Timing m_Timing;
};
