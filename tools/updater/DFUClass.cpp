// The four-channel unit's firmware download on the USB access classes.
#include "tools/updater/DFUClass.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <new>
#include <thread>

#include "daemon/usb/TetrelUSB.h"
#include "tools/updater/SorvithIOUSB.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void DFUClass::Sleep(std::chrono::milliseconds d) const {
    // The unit asks for a wait of 0 after most blocks: no system call for those.
    if (d <= std::chrono::milliseconds::zero()) return;
    if (m_Sleeper)
        m_Sleeper(d);
    else
        std::this_thread::sleep_for(d);
}

void DFUClass::Settle(std::chrono::milliseconds whole) const {
    const auto step = std::max(m_Timing.findStep, std::chrono::milliseconds(1));
    for (std::chrono::milliseconds waited{0}; waited < whole;) {
        const auto d = std::min(step, whole - waited);
        Sleep(d);
        waited += d;
        if (m_ModeChange) m_ModeChange(uint64_t(waited.count()), uint64_t(whole.count()));
    }
}

unsigned int DFUClass::FindNewlyUpdateLocationID(const unsigned int* before, unsigned int beforeCount,
                                                 const unsigned int* after, unsigned int afterCount) {
    if (!after) return 0;
    for (unsigned int i = afterCount; i-- > 0;) {
        const bool known = before && std::find(before, before + beforeCount, after[i]) != before + beforeCount;
        if (!known) return after[i];
    }
    return 0;
}

std::vector<DFUClass::Present> DFUClass::UnitsOf(Identity identity) {
    std::vector<Present> out;
    for (const zarn::usb::UsbDeviceRef& d : zarn::usb::processUsbBus().enumerate()) {
        if (!d || d->vendorId() != identity.vendor || d->productId() != identity.product) continue;
        out.push_back({d->locationId(), d->serialNumber()});
    }
    return out;
}

bool DFUClass::WaitForUnitAt(Identity identity, unsigned int location) const {
    const auto step = std::max(m_Timing.findStep, std::chrono::milliseconds(1));
    std::chrono::milliseconds waited{0};
    for (;;) {
        for (const Present& p : UnitsOf(identity))
            if (p.location == location) return true;
        if (waited >= m_Timing.findLimit) return false;
        Sleep(step);
        waited += step;
    }
}

unsigned int DFUClass::FindRestartedUnit(Identity identity, const std::vector<Present>& before,
                                         const std::string& serial, int* result) const {
    const auto step = std::max(m_Timing.findStep, std::chrono::milliseconds(1));
    std::chrono::milliseconds waited{0};
    for (;;) {
        // The unit's serial number survives the restart; a unit that was already in update mode,
        // or that shows another serial, is not the one restarted. A new unit without a serial
        // might be it, but only when it is the only such one.
        std::vector<unsigned int> mine, unknown;
        for (const Present& p : UnitsOf(identity)) {
            const bool isNew = std::none_of(before.begin(), before.end(),
                                            [&](const Present& b) { return b.location == p.location; });
            if (!serial.empty() && p.serial == serial)
                mine.push_back(p.location);
            else if (isNew && p.serial.empty())
                unknown.push_back(p.location);
            else if (isNew && serial.empty())
                unknown.push_back(p.location);
        }
        const std::vector<unsigned int>& candidates = mine.empty() ? unknown : mine;
        if (candidates.size() == 1) return candidates.front();
        if (candidates.size() > 1) {
            std::fprintf(stderr, "More than one unit in update mode could be the one restarted\n");
            *result = kDFUWhichUnit;
            return 0;
        }
        if (waited >= m_Timing.findLimit) return 0;
        Sleep(step);
        waited += step;
    }
}

void DFUClass::ClearErrorState(OrvUSB& unit) {
    constexpr uint8_t kGetStatus = 3, kClearStatus = 4, kStateError = 10;
    uint8_t status[6] = {};
    zarn::usb::DeviceRequest get;
    get.bmRequestType = 0xA1;
    get.bRequest = kGetStatus;
    get.wLength = sizeof status;
    get.data = status;
    if (unit.sendUSBRequest(&get) != zarn::usb::kIOReturnSuccess || get.lenDone < sizeof status || status[4] != kStateError) return;
    zarn::usb::DeviceRequest clear;
    clear.bmRequestType = 0x21;
    clear.bRequest = kClearStatus;
    if (unit.sendUSBRequest(&clear) != zarn::usb::kIOReturnSuccess) std::fprintf(stderr, "Could not clear the unit's DFU error\n");
}

int DFUClass::ReadImage(const char* path, std::vector<uint8_t>* image) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "File error\n");
        return kDFUFileOrReset;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        std::fprintf(stderr, "File error\n");
        return kDFUFileOrReset;
    }
    if (fseeko(file.get(), 0, SEEK_END) != 0) {
        std::fprintf(stderr, "Reading error\n");
        return kDFUReadOrDownload;
    }
    const off_t size = ftello(file.get());
    if (size < 0 || fseeko(file.get(), 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "Reading error\n");
        return kDFUReadOrDownload;
    }
    if (size == 0 || uint64_t(size) > kMaxImageBytes) {
        std::fprintf(stderr, size == 0 ? "Image file is empty\n" : "Image file is too large\n");
        return kDFUBadImage;
    }
    try {
        image->resize(size_t(size));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Memory error\n");
        return kDFUMemoryOrEnd;
    }
    if (std::fread(image->data(), 1, image->size(), file.get()) != image->size()) {
        std::fprintf(stderr, "Reading error\n");
        return kDFUReadOrDownload;
    }
    return kDFUDone;
}

int DFUClass::TetrelDFU(int type, const char* path, unsigned int locationID, const ExpectedImage* expected) {
    // The whole image is read and checked before the unit is touched: a bad file must not leave
    // it in update mode.
    if (type < kTetrelImageFirmware || type > kTetrelImageFPGA) {
        std::fprintf(stderr, "Unknown image type %d\n", type);
        return kDFUBadImage;
    }
    std::vector<uint8_t> image;
    if (const int r = ReadImage(path, &image); r != kDFUDone) return r;
    // A truncated or altered file still carries a plausible version in its first bytes: only its
    // size and digest tell. Checked on the bytes about to be sent, before the first block.
    if (expected && (uint64_t(image.size()) != expected->size ||
                     zarn::Sha256::of(image.data(), image.size()) != expected->sha256)) {
        if (uint64_t(image.size()) != expected->size)
            std::fprintf(stderr, "Image file is damaged: %zu bytes where %llu are expected\n", image.size(),
                         static_cast<unsigned long long>(expected->size));
        else
            std::fprintf(stderr, "Image file is damaged: its SHA-256 is not the expected one\n");
        return kDFUDamagedImage;
    }

    const std::vector<Present> before = UnitsOf(kTetrelUpdateMode);

    // A unit in run mode is restarted into update mode; one that does not open in run mode may
    // already be in update mode at this location.
    bool restarted = false;
    std::string serial;
    {
        TetrelUSB run(locationID);
        run.setSleeper([this](std::chrono::milliseconds d) { Sleep(d); });
        const bool opened = run.init(TetrelUSB::kProductID, 0) || run.init(TetrelUSB::kProductIDAlt, 0);
        if (opened && run.DeviceDetected()) {
            serial = run.SerialName();
            if (!run.XMOSResetIntoDFU()) {
                std::fprintf(stderr, "Failed to blank EEPROM.\n");
                return kDFUFileOrReset;
            }
            restarted = true;
        }
    }

    unsigned int target = locationID;
    if (restarted) {
        Settle(m_Timing.resetSettle);
        int result = kDFUDone;
        target = FindRestartedUnit(kTetrelUpdateMode, before, serial, &result);
        if (result != kDFUDone) return result;
        if (target == 0) {
            std::fprintf(stderr, "Couldn't do 2nd init\n");
            return kDFUReopenFailed;
        }
    }

    TetrelUSB update(target);
    update.setSleeper([this](std::chrono::milliseconds d) { Sleep(d); });
    update.setDownloadProgress(m_Progress);
    if (!update.init(kUpdateProductID, kUpdateOpenRetries)) {
        std::fprintf(stderr, "Couldn't do 2nd init\n");
        return kDFUReopenFailed;
    }
    if (!update.DeviceDetected()) {
        std::fprintf(stderr, "No unit in update mode\n");
        return kDFUNotDetected;
    }
    // A unit that took the place of ours between the search and the open.
    if (!serial.empty() && !update.SerialName().empty() && update.SerialName() != serial) {
        std::fprintf(stderr, "Another unit came back in update mode\n");
        return kDFUWhichUnit;
    }
    if (!update.SupportsDFU()) {
        std::fprintf(stderr, "Couldn't do DFU reset.\n");
        return kDFUFileOrReset;
    }
    // A unit left in update mode by a failed download may still report that error: clear it, or
    // it refuses the new image's first block. A unit just restarted starts clean.
    if (!restarted) ClearErrorState(update);
    if (!update.XMOSDFUSetUpdateType(type)) {
        std::fprintf(stderr, "The unit refused image type %d\n", type);
        return kDFUTypeRefused;
    }
    if (m_ModeChange) m_ModeChange(1, 1);
    // A failed block ends the download there: no closing block and no restart, so the unit stays
    // in update mode with its old images rather than booting a partial one.
    if (!update.StartDFU(image.data(), uint32_t(image.size()))) {
        std::fprintf(stderr, "Trouble upgrading Firmware.\n");
        return kDFUReadOrDownload;
    }
    if (!update.EndDFU(0)) {
        std::fprintf(stderr, "Trouble resetting Firmware...\n");
        return kDFUMemoryOrEnd;
    }
    return kDFUDone;
}

// --- The card system ---------------------------------------------------------------------------

int DFUClass::FindLoader(unsigned int locationID, bool erase, unsigned int* loader) {
    constexpr Identity kLoader{SorvithIOUSB::kLoaderVendorID, SorvithIOUSB::kLoaderProductID};
    const std::vector<Present> before = UnitsOf(kLoader);
    // A running unit is erased: it restarts into its loader. One that does not open in any of
    // its identities may be in its loader at this location already.
    bool erased = false;
    std::string serial;
    if (erase) {
        SorvithIOUSB run(locationID);
        run.setSleeper([this](std::chrono::milliseconds d) { Sleep(d); });
        if (run.init(0) && run.DeviceDetected()) {
            serial = run.SerialName();
            if (!run.EraseFirmware()) {
                std::fprintf(stderr, "Failed to blank EEPROM.\n");
                return kDFUFileOrReset;
            }
            erased = true;
        }
    }
    *loader = locationID;
    if (!erased) return kDFUDone;
    Sleep(m_Timing.eraseSettle);
    int result = kDFUDone;
    *loader = FindRestartedUnit(kLoader, before, serial, &result);
    if (result != kDFUDone) return result;
    if (*loader == 0) {
        std::fprintf(stderr, "Couldn't do 2nd init\n");
        return kDFUReopenFailed;
    }
    return kDFUDone;
}

int DFUClass::SorvithIODownload(const char* path, unsigned int locationID, bool fpga, unsigned int image,
                                OrvUSB::eSorvithIOFlashType flashType) {
    constexpr Identity kLoader{SorvithIOUSB::kLoaderVendorID, SorvithIOUSB::kLoaderProductID};
    // As for the four-channel unit: a bad file never erases the unit.
    std::vector<uint8_t> bytes;
    if (const int r = ReadImage(path, &bytes); r != kDFUDone) return r;
    unsigned int target = 0;
    if (const int r = FindLoader(locationID, true, &target); r != kDFUDone) return r;

    auto sleeper = [this](std::chrono::milliseconds d) { Sleep(d); };
    {
        OrvUSB loader(target);
        loader.setSleeper(sleeper);
        if (!loader.init(kLoader.vendor, kLoader.product, kUpdateOpenRetries)) {
            std::fprintf(stderr, "Couldn't do 2nd init\n");
            return kDFUReopenFailed;
        }
        if (!loader.DeviceDetected()) {
            std::fprintf(stderr, "No unit in update mode\n");
            return kDFUNotDetected;
        }
        if (!loader.EnterDFU(kDetachTimeout)) {
            std::fprintf(stderr, "Couldn't do DFU reset.\n");
            return kDFUFileOrReset;
        }
    }
    // The loader re-enumerates into its download mode at the same place.
    Sleep(m_Timing.detachSettle);
    OrvUSB update(target);
    update.setSleeper(sleeper);
    update.setDownloadProgress(m_Progress);
    if (!WaitForUnitAt(kLoader, target) || !update.init(kLoader.vendor, kLoader.product, kUpdateOpenRetries)) {
        std::fprintf(stderr, "Couldn't do 2nd init\n");
        return kDFUReopenFailed;
    }
    if (!update.SupportsDFU()) {
        std::fprintf(stderr, "Couldn't do DFU reset.\n");
        return kDFUFileOrReset;
    }
    if (fpga && !update.SetFlashType(flashType)) return kDFUTypeRefused;
    // A failed block ends it there: the loader stays, and the old firmware is still selectable.
    if (!update.StartDFU(bytes.data(), uint32_t(bytes.size()))) {
        std::fprintf(stderr, "Trouble upgrading Firmware.\n");
        return kDFUReadOrDownload;
    }
    // The firmware is made the image the unit boots; after the FPGA the unit boots as it did.
    const bool ended = fpga ? update.EndDFU() : update.EndDFU(image);
    if (!ended) {
        std::fprintf(stderr, "Trouble resetting Firmware...\n");
        return kDFUMemoryOrEnd;
    }
    return kDFUDone;
}

int DFUClass::SorvithIODFU(const char* path, unsigned int image, unsigned int locationID) {
    return SorvithIODownload(path, locationID, false, image, OrvUSB::eSorvithIOFlashType(0));
}

int DFUClass::SorvithIODFUFPGA(const char* path, OrvUSB::eSorvithIOFlashType flashType, unsigned int locationID) {
    return SorvithIODownload(path, locationID, true, 0, flashType);
}

int DFUClass::SorvithIOSetImage(unsigned int id, bool erase, unsigned int locationID) {
    constexpr Identity kLoader{SorvithIOUSB::kLoaderVendorID, SorvithIOUSB::kLoaderProductID};
    unsigned int target = 0;
    if (const int r = FindLoader(locationID, erase, &target); r != kDFUDone) return r;
    OrvUSB loader(target);
    loader.setSleeper([this](std::chrono::milliseconds d) { Sleep(d); });
    if (!loader.init(kLoader.vendor, kLoader.product, kUpdateOpenRetries)) {
        std::fprintf(stderr, "Couldn't do 2nd init\n");
        return kDFUReopenFailed;
    }
    if (!loader.DeviceDetected()) {
        std::fprintf(stderr, "No unit in update mode\n");
        return kDFUNotDetected;
    }
    if (!loader.SelectFirmwareID(id)) {
        std::fprintf(stderr, "Trouble selecting Firmware ID %u...\n", id);
        return kDFUMemoryOrEnd;
    }
    return kDFUDone;
}

void DFUClass::printHelp() {
    std::printf("Tool version: %s\n", kToolVersion);
    std::printf("Usage:\n");
    std::printf("\tTetrelDFU [FILENAME]\n");
}
