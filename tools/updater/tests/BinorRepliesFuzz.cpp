// Fuzz target: arbitrary bytes as the two-channel unit's replies. Every getter must take any
// reply, short, long or failed, without reading or writing out of bounds, and leave its outputs
// alone when it fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "daemon/usb/tests/FakeUsbDevice.h"
#include "tools/updater/BinorIIUSB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto device = std::make_shared<usbtest::FakeUsbDevice>();
    usbtest::InputReplies replies{data, size};
    device->onRequest = [&](zarn::usb::DeviceRequest& r) { return replies.next(r); };
    BinorIIUSB usb{zarn::usb::UsbDeviceRef(device)};

    for (int round = 0; round < 2; ++round) {
        uint16_t token = 0x5A5A;
        if (!usb.GetSessionToken(&token) && token != 0x5A5A) std::abort();
        uint64_t id = 7;
        if (!usb.GetHardwareUniqueID(&id) && id != 7) std::abort();
        uint8_t version[3] = {1, 2, 3};
        if (!usb.GetVersionInfo(1, version) && (version[0] != 1 || version[2] != 3)) std::abort();
        uint16_t meters[BinorIIUSB::kMeterValues] = {};
        usb.GetMeterData(meters);
        _BinorIIHardwareChanges changes;
        if (usb.GetHardwareChanges(&changes)) {
            for (uint32_t c : changes.changes)
                if (c > 0xFF) std::abort();
        }
        _BinorIIUserInputChanges input;
        usb.GetUserInputChanges(&input);
        bool on = false;
        usb.GetExternalPowerActive(&on);
        usb.GetEncoderPressHoldState(&on);
        double amps = -1;
        if (usb.GetCurrentDraw(&amps) && (amps < 0 || amps > 65535 * 0.04 + 1e-9)) std::abort();
        uint8_t i2c[16];
        usb.DebugI2cRead(1, 2, 3, sizeof i2c, i2c);
        unsigned a = 0, b = 0;
        usb.DebugGetCapSenseError(&a, &b);
    }
    return 0;
}
