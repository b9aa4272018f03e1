// One image file turned into a firmware download on a four-channel unit: the unit is restarted
// into its update mode, found again, told the image type, sent the image and restarted.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/usb/OrvUSB.h"

class DFUClass {
public:
    // TetrelDFU's results. 0 to 4 as the updater has always read them; 5 to 8 are failures that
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
    };

    // How long to wait for the unit to come back in update mode: first `resetSettle`, then up to
    // `findLimit` more, looking every `findStep`.
    struct Timing {
        std::chrono::milliseconds resetSettle{5000};
        std::chrono::milliseconds findLimit{30000};
        std::chrono::milliseconds findStep{250};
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

    // type 0 firmware, 1 resource data, 2 FPGA. Messages go to standard error.
    int TetrelDFU(int type, const char* path, unsigned int locationID);

    // The last location of `after` that is not in `before`, else 0.
    static unsigned int FindNewlyUpdateLocationID(const unsigned int* before, unsigned int beforeCount,
                                                  const unsigned int* after, unsigned int afterCount);

private:
    struct Present {
        unsigned int location = 0;
        std::string serial;
    };
    static std::vector<Present> UpdateModeUnits();
    static void ClearErrorState(OrvUSB& unit);
    void Sleep(std::chrono::milliseconds d) const;
    // The location of the restarted unit in update mode, 0 when it did not come back in time, or
    // kDFUWhichUnit through `result` when it cannot be told apart from another.
    unsigned int FindRestartedUnit(const std::vector<Present>& before, const std::string& serial, int* result) const;

    OrvUSB::Sleeper m_Sleeper;
    Timing m_Timing;
};
