// A unit built on an XMOS USB controller: the vendor request every command of the four-channel
// unit rests on, and the controller's own switches into and out of its firmware-update mode.
#pragma once

#include "daemon/usb/OrvUSB.h"

class XMOSUSB : public OrvUSB {
public:
    static constexpr int kSetAttempts = 100;
    static constexpr int kResetFromDFUAttempts = 1000;

    explicit XMOSUSB(unsigned int locationID) : OrvUSB(locationID) {}
    explicit XMOSUSB(const UsbDeviceRef& device) : OrvUSB(device) {}

    using OrvUSB::EndDFU;
    using OrvUSB::init;
    [[nodiscard]] bool init(int) override { return false; }
    [[nodiscard]] bool init(int productID, int openRetries) { return OrvUSB::init(kVendorID, productID, openRetries); }

    // Ends a download: the unit leaves update mode. False when it could not be told to.
    [[nodiscard]] bool EndDFU(unsigned int id) override;

    [[nodiscard]] virtual bool SendScreenDataStart(unsigned int selector, unsigned int x, unsigned int y, unsigned int width,
                                     unsigned int height, unsigned int length, const uint8_t* data);
    [[nodiscard]] virtual bool SendScreenData(unsigned int selector, unsigned int length, const uint8_t* data);
    [[nodiscard]] virtual bool SendScreenFill(unsigned int selector, unsigned int x, unsigned int y, unsigned int width,
                                unsigned int height, uint16_t colour);

    // One vendor request: wValue = argument >> 16, wIndex = argument & 0xFFFF. A set is sent up
    // to 100 times until one succeeds, a get once; a get that returns fewer bytes than asked
    // fails. False when not open or without a unit.
    [[nodiscard]] bool USBRequest(uint8_t command, bool isSet, uint32_t argument, void* data, uint16_t length);

    [[nodiscard]] bool XMOSResetIntoDFU();
    // Up to 1000 attempts; true when one succeeded.
    [[nodiscard]] bool XMOSResetFromDFU();
    [[nodiscard]] bool XMOSDFUSetUpdateType(int type);
};
