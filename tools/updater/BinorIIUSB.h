// The two-channel unit's command set: every operation is one vendor request through XMOSUSB's
// request call (a set is retried, a get sent once). The updater carries it; nothing calls it yet.
#pragma once

#include <cstdint>

#include "daemon/usb/XMOSUSB.h"

// A control number of the unit's volume controls, kept apart from an output number so that the
// two SetOutputAttenuation calls cannot be confused.
enum _BinorIIVolumeControl : uint32_t {};

// Reply of GetHardwareChanges (29 bytes).
struct _BinorIIHardwareChanges {
    uint32_t changes[6] = {};    // bytes 0-5
    uint16_t levels[10] = {};    // bytes 6-25, big-endian
    bool flag = false;           // byte 26
    uint16_t value = 0;          // bytes 27-28, big-endian
};

// Reply of GetUserInputChanges (5 bytes, one field each).
struct _BinorIIUserInputChanges {
    uint32_t fields[5] = {};
};

// Every operation answers true when its request went through. Out-of-range channels and
// arguments that do not fit their bytes answer false without a request. No lock: the owner
// serialises calls.
class BinorIIUSB : public XMOSUSB {
public:
    static constexpr uint16_t kBinorVendorID = 0x0C60;
    static constexpr uint16_t kProductID = 0x0007;
    static constexpr uint16_t kProductIDAlt = 0x8007;
    static constexpr unsigned int kMeterValues = 10;
    static constexpr unsigned int kMaxAttenuation = 64;

    explicit BinorIIUSB(unsigned int locationID) : XMOSUSB(locationID) {}
    explicit BinorIIUSB(const UsbDeviceRef& device) : XMOSUSB(device) {}

    bool init(int openRetries) override { return OrvUSB::init(kBinorVendorID, kProductID, openRetries); }
    bool init(int productID, int openRetries) { return OrvUSB::init(kBinorVendorID, productID, openRetries); }

    // Locations of products 0x0007 then 0x8007, at most `capacity` in all.
    static bool detectDeviceLocationIDs(unsigned int* locationIDs, unsigned int* count,
                                        unsigned int capacity = kMaxLocationIDs);

    bool SetOutputAttenuation(unsigned int output, unsigned int value);           // output 0..4
    bool SetOutputAttenuation(_BinorIIVolumeControl control, unsigned int value); // capped at 64
    bool SetOutputMute(unsigned int output, unsigned int value);                  // output 0..4
    bool SetMicInputGain(unsigned int input, unsigned int value);                 // input 0..2
    bool SetInstrumentInputGain(unsigned int input, unsigned int value);          // input 0..2
    bool SetMixerCoefficients(unsigned int mixer, const unsigned int words[4]);   // mixer 0..1
    bool SetMixerInputRouting(unsigned int routing);
    bool SetOutputRouting(unsigned int a, unsigned int b);
    bool SetMonitorSumToMono(unsigned int a, unsigned int b);                     // each 0..15
    // Channels 1..2.
    bool SetPhaseInvert(unsigned int channel, bool on);
    bool SetSoftLimit(unsigned int channel, bool on);
    bool SetPhantomPower(unsigned int channel, bool on);
    bool SetInputType(unsigned int channel, unsigned int level);
    bool SetOutputReferenceLevel(unsigned int channel, unsigned int level);

    bool SetMeterPeakHold(unsigned int mode);
    bool SetMeterOverHold(unsigned int mode);
    bool SetMeterEnable(bool on);
    bool SetIdentify(bool on);
    bool ClearMeters();
    bool SetMeterDisplayMode(unsigned int layout, unsigned int channel);
    bool SetMeterUpdateLimit(unsigned int limit);
    bool SetCapSenseThreshold(unsigned int threshold);
    bool SetSuspendEvent(unsigned int event);
    bool SetHardwareMute(bool on);
    bool SetSessionToken(uint16_t token);
    bool GetSessionToken(uint16_t* token);
    bool SetGlobalDACMute(bool on);
    bool SetLocalControlEnable(bool on);
    bool SetHardwareUniqueID(uint64_t id);
    bool GetHardwareUniqueID(uint64_t* id);
    bool GetVersionInfo(unsigned int type, uint8_t info[3]);
    bool GetMeterData(uint16_t values[kMeterValues]);
    bool GetHardwareChanges(_BinorIIHardwareChanges* changes);
    bool GetUserInputChanges(_BinorIIUserInputChanges* changes);
    bool GetExternalPowerActive(bool* on);
    bool GetCurrentDraw(double* amps);
    bool GetEncoderPressHoldState(bool* on);

    // The rectangle's corners travel in single bytes: an empty rectangle, or one that reaches
    // past 255, is refused.
    using XMOSUSB::SendScreenData;
    using XMOSUSB::SendScreenDataStart;
    using XMOSUSB::SendScreenFill;
    bool SendScreenDataStart(unsigned int x, unsigned int y, unsigned int width, unsigned int height,
                             uint16_t length, const uint8_t* data);
    bool SendScreenData(uint16_t length, const uint8_t* data);
    bool SendScreenFill(unsigned int x, unsigned int y, unsigned int width, unsigned int height, uint16_t colour);

    bool SetDebugHardwarePinState(unsigned int pin, bool on);
    bool DebugI2cWrite(unsigned int bus, unsigned int address, uint8_t reg, uint8_t value);
    bool DebugI2cRead(unsigned int bus, unsigned int address, unsigned int reg, uint16_t length, uint8_t* data);
    bool DebugEnableUserInputPoll(bool on);
    bool ResetFromDFU_v0_1_31_AndOlder();
    bool DebugCapSenseInit(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    bool DebugGetCapSenseError(unsigned int* a, unsigned int* b);

private:
    bool Set(uint8_t command, uint16_t value, uint16_t index, const void* data, uint16_t length);
    bool Get(uint8_t command, uint16_t value, uint16_t index, void* data, uint16_t length);
    bool SetByte(uint8_t command, uint16_t index, unsigned int byte) {
        const uint8_t b = uint8_t(byte);
        return Set(command, 0, index, &b, 1);
    }
    bool ScreenRect(unsigned int x, unsigned int y, unsigned int width, unsigned int height, uint16_t* value,
                    uint16_t* index) const;
};
