// The card-based system's USB interface: found under any of its product IDs (one per generation
// of its audio interface module), erased into its loader for a firmware download.
#pragma once

#include <cstdint>

#include "daemon/usb/OrvUSB.h"

class SorvithIOUSB : public OrvUSB {
public:
    static constexpr uint16_t kSorvithVendorID = 0x0C60;
    // The loader the unit restarts into once its firmware is erased.
    static constexpr uint16_t kLoaderVendorID = 0xFFFF;
    static constexpr uint16_t kLoaderProductID = 0xFFFE;
    static constexpr int kEraseAttempts = 100;
    static constexpr uint8_t kEraseRequest = 241;

    struct Identity {
        uint16_t product;
        int generation;   // of the audio interface module
    };
    // In the order init tries them.
    static constexpr Identity kIdentities[] = {{13, 1}, {14, 2}, {15, 3}, {16, 4}, {17, 4},
                                               {18, 4}, {6, 1},  {8, 2},  {9, 3}};
    // Products 6, 8 and 9 are shared with other units: theirs only under these product names.
    static constexpr const char* kSharedProductNames[] = {"Sorvith I/O : Sorvith", "SorvithIO USB 2.0 Audio",
                                                         "Sorvith I/O : Standalone", "Sorvith I/O : Tesmor HD"};

    explicit SorvithIOUSB(unsigned int locationID) : OrvUSB(locationID) {}
    explicit SorvithIOUSB(const UsbDeviceRef& device) : OrvUSB(device) {}

    using OrvUSB::init;
    // Opens the first identity that answers at the location; its generation is then
    // getCurrentAIM's.
    [[nodiscard]] bool init(int openRetries) override;
    // Generation of the open unit's interface module (1 to 4), 0 when none is open.
    int getCurrentAIM() const { return DeviceDetected() ? m_CurrentAIM : 0; }

    // Sent until the unit takes it, at most 100 times back to back. The unit then leaves the bus
    // and comes back as its loader.
    [[nodiscard]] bool EraseFirmware() override;

    // Locations of the card system's units in every identity (products 13 to 18; 6, 8 and 9 only
    // under the product names above), then of the units in their loader; at most `capacity`.
    [[nodiscard]] static bool detectDeviceLocationIDs(unsigned int* locationIDs, unsigned int* count,
                                                      unsigned int capacity = kMaxLocationIDs);

private:
    int m_CurrentAIM = 0;
};
