// Fuzz target: arbitrary bytes as the unit's replies. Every getter of the command set, the DFU
// status and the descriptor readers must take any reply, short or long, without reading or
// writing out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "daemon/usb/TetrelUSB.h"
#include "daemon/usb/USBStringDescriptor.h"
#include "daemon/usb/tests/FakeUsbDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text;
    DecodeUSBStringDescriptor(data, size, &text);

    auto device = std::make_shared<usbtest::FakeUsbDevice>();
    usbtest::InputReplies replies{data, size};
    device->onRequest = [&](zarn::usb::DeviceRequest& r) { return replies.next(r); };
    TetrelUSB usb{zarn::usb::UsbDeviceRef(device)};
    usb.setSleeper([](std::chrono::milliseconds) {});

    bool b = false;
    char c = 0;
    unsigned u = 0, u2 = 0, u3 = 0;
    double d = 0;
    uint8_t x = 0, y = 0, z = 0;
    uint8_t label[20];
    _TetrelMeters meters;
    _TetrelHardwareChanges changes;
    _TetrelUserInputChanges input;
    unsigned long long id = 0;
    _TetrelRouteSource route{};
    _TetrelDacType dac{};
    _TetrelFirmwareVerifyImageState verify{};
    OrvUSB::DeviceDescriptor descriptor;

    usb.GetSoftLimit(0, &b);
    usb.GetMicInputGain(1, &c);
    usb.GetOutputTrim(2, &d);
    usb.GetOutputTrim(2, nullptr);
    usb.GetOutputRoute(_TetrelOutputPair(0), &route);
    usb.GetOutputAttenuation(kTetrelMonitorOutputSpeaker, &u);
    usb.GetMixerChannelFaderLevel(0, 1, &d);
    usb.GetMixerChannelPan(1, 2, &d);
    usb.GetMixerChannelLabel(3, label);
    usb.GetMeterData(&meters);
    usb.GetHardwareChanges(&changes);
    usb.GetHardwareUniqueID(&id);
    usb.GetFirmwareVersion(kTetrelVersionFPGA, &x, &y, &z);
    usb.GetDacType(dac);
    usb.ReadP2P(7, &u);
    usb.ADATInputLocked(1);
    usb.DebugGetUserInput(&input);
    usb.DebugGetCapSenseError(u, u2, u3);
    usb.DebugiOSUpdateVerifyLastUpdate(&verify, &x, 0);
    usb.ReadDFUStatus();
    usb.GetDescriptor(1, 0, &descriptor);
    ReadUSBStringDescriptor(usb, 2, &text);
    return 0;
}
