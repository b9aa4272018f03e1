// The four-channel unit's command set: one method per device parameter, each one vendor request.
#pragma once

#include "daemon/usb/TetrelUSBTypes.h"
#include "daemon/usb/XMOSUSB.h"

// Every method returns true when its transfer succeeded. A getter writes its outputs only on
// success (ReadP2P writes 0 on failure); a getter given a null output sends nothing and returns
// false, except where noted ("sends anyway"), and never stores through a null output. A set is
// sent up to 100 times, a get once. No lock: the owning controller serialises calls.
class TetrelUSB : public XMOSUSB {
public:
    static constexpr uint16_t kProductID = 0x2011;
    static constexpr uint16_t kProductIDAlt = 0xA011;
    static constexpr unsigned int kLabelBytes = 20;
    static constexpr unsigned int kMaxDownloadBlock = 64;

    explicit TetrelUSB(unsigned int locationID) : XMOSUSB(locationID) {}
    explicit TetrelUSB(const UsbDeviceRef& device) : XMOSUSB(device) {}

    using XMOSUSB::init;
    [[nodiscard]] bool init(int openRetries) override { return XMOSUSB::init(kProductID, openRetries); }

    // Locations of units 0x2011 then 0xA011, at most `capacity` in all.
    [[nodiscard]] static bool detectDeviceLocationIDs(unsigned int* locationIDs, unsigned int* count,
                                        unsigned int capacity = kMaxLocationIDs);

    // Inputs (ch = input channel).
    [[nodiscard]] bool SetSoftLimit(unsigned int ch, bool on);
    [[nodiscard]] bool GetSoftLimit(unsigned int ch, bool* on);
    [[nodiscard]] bool SetPhaseInvert(unsigned int ch, bool on);
    [[nodiscard]] bool GetPhaseInvert(unsigned int ch, bool* on);
    [[nodiscard]] bool SetPhantomPower(unsigned int ch, bool on);
    [[nodiscard]] bool GetPhantomPower(unsigned int ch, bool* on);
    [[nodiscard]] bool SetInputType(unsigned int ch, _TetrelInputAnalogReferenceLevel type);
    [[nodiscard]] bool GetInputType(unsigned int ch, _TetrelInputAnalogReferenceLevel* type);
    [[nodiscard]] bool SetMicInputGain(unsigned int ch, char gain);
    [[nodiscard]] bool GetMicInputGain(unsigned int ch, char* gain);
    [[nodiscard]] bool SetInstrumentInputGain(unsigned int ch, char gain);
    [[nodiscard]] bool GetInstrumentInputGain(unsigned int ch, char* gain);
    [[nodiscard]] bool SetMicGroup(unsigned int ch, char group);
    [[nodiscard]] bool GetMicGroup(unsigned int ch, char* group);
    [[nodiscard]] bool EnableLocalInput(bool on);

    // Outputs and monitoring.
    // Sends tenths of a dB of attenuation; false without a transfer for a value that is not finite.
    [[nodiscard]] bool SetOutputTrim(unsigned int ch, double dB);
    [[nodiscard]] bool GetOutputTrim(unsigned int ch, double* dB);   // sends anyway
    [[nodiscard]] bool SetOutputAttenuation(_TetrelMonitorOutput output, unsigned int attenuation);
    [[nodiscard]] bool GetOutputAttenuation(_TetrelMonitorOutput output, unsigned int* attenuation);
    [[nodiscard]] bool SetOutputMute(_TetrelMonitorOutput output, bool on);
    [[nodiscard]] bool GetOutputMute(_TetrelMonitorOutput output, bool* on);
    [[nodiscard]] bool SetOutputDim(_TetrelMonitorOutput output, bool on);
    [[nodiscard]] bool GetOutputDim(_TetrelMonitorOutput output, bool* on);
    [[nodiscard]] bool SetOutputSumToMono(_TetrelMonitorOutput output, bool on);
    [[nodiscard]] bool GetOutputSumToMono(_TetrelMonitorOutput output, bool* on);
    // False without a transfer for a source of 4 or more.
    [[nodiscard]] bool SetSoftwareReturn(unsigned int ch, _TetrelSoftwareReturnSource source);
    [[nodiscard]] bool GetSoftwareReturn(unsigned int ch, _TetrelSoftwareReturnSource* source);
    [[nodiscard]] bool SetMainOutputMode(_TetrelMainOutChannelModes mode);
    [[nodiscard]] bool GetMainOutputMode(_TetrelMainOutChannelModes* mode);
    [[nodiscard]] bool SetActiveSpeakerSet(unsigned int set);
    [[nodiscard]] bool GetActiveSpeakerSet(unsigned int* set);
    [[nodiscard]] bool SetMonitorOutput(_TetrelMonitorOutput output);
    [[nodiscard]] bool GetMonitorOutput(_TetrelMonitorOutput* output);
    [[nodiscard]] bool SetOutputRoute(_TetrelOutputPair pair, _TetrelRouteSource source);
    [[nodiscard]] bool GetOutputRoute(_TetrelOutputPair pair, _TetrelRouteSource* source);   // sends anyway
    [[nodiscard]] bool SetOutputReferenceLevel(unsigned int ch, _TetrelOutputAnalogReferenceLevel level);
    [[nodiscard]] bool GetOutputReferenceLevel(unsigned int ch, _TetrelOutputAnalogReferenceLevel* level);
    [[nodiscard]] bool SetHardwareMute(bool on);
    [[nodiscard]] bool SetGlobalDACMute(bool on);
    [[nodiscard]] bool GetDacType(_TetrelDacType& type);

    // Mixer (mixer 0/1, ch = mixer channel).
    // 14 gains, low 16 bits each, high byte first; false without a transfer when mixer or part is
    // not 0 or 1 or gains is null.
    [[nodiscard]] bool SetMixerCoefficients(unsigned int mixer, unsigned int part, const unsigned int* gains);
    // Byte = integer part of dB + 48, limited to 0..255; false without a transfer when not finite.
    [[nodiscard]] bool SetMixerChannelFaderLevel(unsigned int mixer, unsigned int ch, double dB);
    [[nodiscard]] bool GetMixerChannelFaderLevel(unsigned int mixer, unsigned int ch, double* dB);
    // Byte = integer part of pan * 64 + 64, limited to 0..255; false without a transfer when not finite.
    [[nodiscard]] bool SetMixerChannelPan(unsigned int mixer, unsigned int ch, double pan);
    [[nodiscard]] bool GetMixerChannelPan(unsigned int mixer, unsigned int ch, double* pan);
    [[nodiscard]] bool SetMixerChannelSolo(unsigned int mixer, unsigned int ch, bool on);
    [[nodiscard]] bool GetMixerChannelSolo(unsigned int mixer, unsigned int ch, bool* on);
    [[nodiscard]] bool SetMixerChannelMute(unsigned int mixer, unsigned int ch, bool on);
    [[nodiscard]] bool GetMixerChannelMute(unsigned int mixer, unsigned int ch, bool* on);
    // 20 bytes of label; false without a transfer for a null buffer.
    [[nodiscard]] bool SetMixerChannelLabel(unsigned int ch, const uint8_t* label);
    [[nodiscard]] bool GetMixerChannelLabel(unsigned int ch, uint8_t* label);

    // Meters.
    [[nodiscard]] bool GetMeterData(_TetrelMeters* meters);
    [[nodiscard]] bool SetMeterPeakHold(_TetrelMeterPeakHold mode);
    [[nodiscard]] bool GetMeterPeakHold(_TetrelMeterPeakHold* mode);
    [[nodiscard]] bool SetMeterOverHold(_TetrelMeterOverHold mode);
    [[nodiscard]] bool GetMeterOverHold(_TetrelMeterOverHold* mode);
    [[nodiscard]] bool SetMeterEnable(unsigned int which, bool on);
    [[nodiscard]] bool ClearMeters();
    [[nodiscard]] bool SetMeterDisplayMode(unsigned int which, _TetrelMeterScreenLayout layout, _TetrelMeterSource source,
                             unsigned int argument);
    [[nodiscard]] bool SetMeterUpdateLimit(unsigned int which, unsigned int limit);
    [[nodiscard]] bool EnableMetering(bool on);

    // Front panel, display and identity.
    [[nodiscard]] bool SetIdentify(bool on);
    [[nodiscard]] bool SetLEDState(_TetrelTouchPad pad, unsigned int state);
    [[nodiscard]] bool SetLEDTransition(_TetrelTouchPad pad, unsigned int a, unsigned int b, unsigned int c);
    [[nodiscard]] bool SetTouchPadAssignment(_TetrelTouchPad pad, _TetrelTouchButtonFunction function);
    [[nodiscard]] bool GetTouchPadAssignment(_TetrelTouchPad pad, _TetrelTouchButtonFunction* function);   // sends anyway
    [[nodiscard]] bool SetLockHomeScreen(bool on);
    [[nodiscard]] bool GetLockHomeScreen(bool* on);
    [[nodiscard]] bool SetEncoderPushAssignment(_TetrelEncoderPushFunction function);
    [[nodiscard]] bool GetEncoderPushAssignment(_TetrelEncoderPushFunction* function);   // sends anyway
    [[nodiscard]] bool SetDevicePrefix(char prefix);
    [[nodiscard]] bool GetDevicePrefix(char* prefix);
    [[nodiscard]] bool SendScreenDataStart(unsigned int selector, unsigned int x, unsigned int y, unsigned int width,
                             unsigned int height, unsigned int length, const uint8_t* data) override;
    [[nodiscard]] bool SendScreenData(unsigned int selector, unsigned int length, const uint8_t* data) override;
    [[nodiscard]] bool SendScreenFill(unsigned int selector, unsigned int x, unsigned int y, unsigned int width,
                        unsigned int height, uint16_t colour) override;

    // Status and device control.
    [[nodiscard]] bool GetFirmwareVersion(_TetrelVersionInfoType which, uint8_t* a, uint8_t* b, uint8_t* c);
    [[nodiscard]] bool GetHardwareChanges(_TetrelHardwareChanges* changes);
    [[nodiscard]] bool GetHardwareUniqueID(unsigned long long* id);
    [[nodiscard]] bool SetSuspendEvent(_TetrelSuspendEvent event);
    [[nodiscard]] bool DisableFeatureUnitInterruptEndpoint();
    [[nodiscard]] bool GetDFUResetState(bool* justUpdated);
    [[nodiscard]] bool ResetAll();
    // `value` is 0 whenever the read fails.
    [[nodiscard]] bool ReadP2P(unsigned int address, unsigned int* value);
    // Optical port 0 or 1 locked; a failed read counts as unlocked.
    [[nodiscard]] bool ADATInputLocked(int port);

    // Debug and in-system update commands.
    [[nodiscard]] bool DebugGetUserInput(_TetrelUserInputChanges* changes);
    [[nodiscard]] bool DebugI2CWrite(unsigned int a, unsigned int b, unsigned int c, uint8_t d);
    [[nodiscard]] bool DebugI2CRead(unsigned int a, unsigned int b, unsigned int c, uint8_t& out);
    [[nodiscard]] bool DebugCapSenseInit(unsigned int a, unsigned int b, unsigned int c, unsigned int d, const uint8_t* x,
                           const uint8_t* y);
    [[nodiscard]] bool DebugCapSenseInit(unsigned int a, unsigned int b, unsigned int c, unsigned int d, unsigned int e,
                           unsigned int f);
    [[nodiscard]] bool DebugGetCapSenseError(unsigned int& a, unsigned int& b, unsigned int& c);
    [[nodiscard]] bool DebugiOSUpdateDownload(unsigned int block, const uint8_t* data, unsigned int length);
    [[nodiscard]] bool DebugiOSUpdateVerifyLastUpdate(_TetrelFirmwareVerifyImageState* state, uint8_t* detail, unsigned int which);
    [[nodiscard]] bool DebugiOSUpdateBootIntoImage();
    [[nodiscard]] bool DebugiOSUpdateSetUpdateType(_eTetrelFirmwareUpdateImageType type);

    // How many sets have failed so far (after their retries): a caller compares two readings to
    // learn whether the unit took everything it was sent in between.
    uint64_t failedSets() const { return m_FailedSets; }

private:
    uint64_t m_FailedSets = 0;
    [[nodiscard]] bool Set(uint8_t command, uint32_t argument, const void* data, uint16_t length);
    [[nodiscard]] bool Get(uint8_t command, uint32_t argument, void* data, uint16_t length);
    [[nodiscard]] bool SetByte(uint8_t command, uint32_t argument, unsigned int value);
    // Reads one byte; stores into *out only on success and when out is given (sends either way).
    [[nodiscard]] bool GetByte(uint8_t command, uint32_t argument, uint8_t* out);
};
