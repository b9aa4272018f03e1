// Fuzz target: arbitrary bytes as the unit's replies. Every getter of the command set, the DFU
// status and the descriptor readers must take any reply, short or long, without reading or
// writing out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "daemon/usb/TetrelUSB.h"
#include "daemon/usb/USBStringDescriptor.h"
#include "daemon/usb/tests/FakeUsbDevice.h"

// libFuzzer calls this over and over in one process, so all state is local and starts afresh with
// each input. The same bytes are used twice: first directly as a string descriptor, then as the
// source of the replies to the requests below.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text;
    (void)DecodeUSBStringDescriptor(data, size, &text);

    auto device = std::make_shared<usbtest::FakeUsbDevice>();
    usbtest::InputReplies replies{data, size};
    // Captures `replies` by reference; it is declared before `usb`, so it outlives every request
    // that object can make.
    device->onRequest = [&](zarn::usb::DeviceRequest& r) { return replies.next(r); };
    TetrelUSB usb{zarn::usb::UsbDeviceRef(device)};
    // Replaces waiting with nothing, so that pauses between requests do not slow the fuzzing down.
    usb.setSleeper([](std::chrono::milliseconds) {});

    bool b = false;
    char c = 0;
    unsigned u = 0, u2 = 0, u3 = 0;
    double d = 0;
    uint8_t x = 0, y = 0, z = 0;
    // The results are never compared. The outputs are there to be written to, so that a sanitizer
    // can report a store past their end.
    uint8_t label[20];
    _TetrelMeters meters;
    _TetrelHardwareChanges changes;
    _TetrelUserInputChanges input;
    unsigned long long id = 0;
    _TetrelRouteSource route{};
    _TetrelDacType dac{};
    _TetrelFirmwareVerifyImageState verify{};
    OrvUSB::DeviceDescriptor descriptor;

    (void)usb.GetSoftLimit(0, &b);
    (void)usb.GetMicInputGain(1, &c);
    (void)usb.GetOutputTrim(2, &d);
    (void)usb.GetOutputTrim(2, nullptr);
    (void)usb.GetOutputRoute(_TetrelOutputPair(0), &route);
    (void)usb.GetOutputAttenuation(kTetrelMonitorOutputSpeaker, &u);
    (void)usb.GetMixerChannelFaderLevel(0, 1, &d);
    (void)usb.GetMixerChannelPan(1, 2, &d);
    (void)usb.GetMixerChannelLabel(3, label);
    (void)usb.GetMeterData(&meters);
    (void)usb.GetHardwareChanges(&changes);
    (void)usb.GetHardwareUniqueID(&id);
    (void)usb.GetFirmwareVersion(kTetrelVersionFPGA, &x, &y, &z);
    (void)usb.GetDacType(dac);
    (void)usb.ReadP2P(7, &u);
    (void)usb.ADATInputLocked(1);
    (void)usb.DebugGetUserInput(&input);
    (void)usb.DebugGetCapSenseError(u, u2, u3);
    (void)usb.DebugiOSUpdateVerifyLastUpdate(&verify, &x, 0);
    (void)usb.ReadDFUStatus();
    (void)usb.GetDescriptor(1, 0, &descriptor);
    ReadUSBStringDescriptor(usb, 2, &text);
    return 0;
}
