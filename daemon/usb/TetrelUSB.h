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
    bool init(int openRetries) override { return XMOSUSB::init(kProductID, openRetries); }

    // Locations of units 0x2011 then 0xA011, at most `capacity` in all.
    static bool detectDeviceLocationIDs(unsigned int* locationIDs, unsigned int* count,
                                        unsigned int capacity = kMaxLocationIDs);

    // Inputs (ch = input channel).
    bool SetSoftLimit(unsigned int ch, bool on);
    bool GetSoftLimit(unsigned int ch, bool* on);
    bool SetPhaseInvert(unsigned int ch, bool on);
    bool GetPhaseInvert(unsigned int ch, bool* on);
    bool SetPhantomPower(unsigned int ch, bool on);
    bool GetPhantomPower(unsigned int ch, bool* on);
    bool SetInputType(unsigned int ch, _TetrelInputAnalogReferenceLevel type);
    bool GetInputType(unsigned int ch, _TetrelInputAnalogReferenceLevel* type);
    bool SetMicInputGain(unsigned int ch, char gain);
    bool GetMicInputGain(unsigned int ch, char* gain);
    bool SetInstrumentInputGain(unsigned int ch, char gain);
    bool GetInstrumentInputGain(unsigned int ch, char* gain);
    bool SetMicGroup(unsigned int ch, char group);
    bool GetMicGroup(unsigned int ch, char* group);
    bool EnableLocalInput(bool on);

    // Outputs and monitoring.
    // Sends tenths of a dB of attenuation; false without a transfer for a value that is not finite.
    bool SetOutputTrim(unsigned int ch, double dB);
    bool GetOutputTrim(unsigned int ch, double* dB);   // sends anyway
    bool SetOutputAttenuation(_TetrelMonitorOutput output, unsigned int attenuation);
    bool GetOutputAttenuation(_TetrelMonitorOutput output, unsigned int* attenuation);
    bool SetOutputMute(_TetrelMonitorOutput output, bool on);
    bool GetOutputMute(_TetrelMonitorOutput output, bool* on);
    bool SetOutputDim(_TetrelMonitorOutput output, bool on);
    bool GetOutputDim(_TetrelMonitorOutput output, bool* on);
    bool SetOutputSumToMono(_TetrelMonitorOutput output, bool on);
    bool GetOutputSumToMono(_TetrelMonitorOutput output, bool* on);
    // False without a transfer for a source of 4 or more.
    bool SetSoftwareReturn(unsigned int ch, _TetrelSoftwareReturnSource source);
    bool GetSoftwareReturn(unsigned int ch, _TetrelSoftwareReturnSource* source);
    bool SetMainOutputMode(_TetrelMainOutChannelModes mode);
    bool GetMainOutputMode(_TetrelMainOutChannelModes* mode);
    bool SetActiveSpeakerSet(unsigned int set);
    bool GetActiveSpeakerSet(unsigned int* set);
    bool SetMonitorOutput(_TetrelMonitorOutput output);
    bool GetMonitorOutput(_TetrelMonitorOutput* output);
    bool SetOutputRoute(_TetrelOutputPair pair, _TetrelRouteSource source);
    bool GetOutputRoute(_TetrelOutputPair pair, _TetrelRouteSource* source);   // sends anyway
    bool SetOutputReferenceLevel(unsigned int ch, _TetrelOutputAnalogReferenceLevel level);
    bool GetOutputReferenceLevel(unsigned int ch, _TetrelOutputAnalogReferenceLevel* level);
    bool SetHardwareMute(bool on);
    bool SetGlobalDACMute(bool on);
    bool GetDacType(_TetrelDacType& type);

    // Mixer (mixer 0/1, ch = mixer channel).
    // 14 gains, low 16 bits each, high byte first; false without a transfer when mixer or part is
    // not 0 or 1 or gains is null.
    bool SetMixerCoefficients(unsigned int mixer, unsigned int part, const unsigned int* gains);
    // Byte = integer part of dB + 48, limited to 0..255; false without a transfer when not finite.
    bool SetMixerChannelFaderLevel(unsigned int mixer, unsigned int ch, double dB);
    bool GetMixerChannelFaderLevel(unsigned int mixer, unsigned int ch, double* dB);
    // Byte = integer part of pan * 64 + 64, limited to 0..255; false without a transfer when not finite.
    bool SetMixerChannelPan(unsigned int mixer, unsigned int ch, double pan);
    bool GetMixerChannelPan(unsigned int mixer, unsigned int ch, double* pan);
    bool SetMixerChannelSolo(unsigned int mixer, unsigned int ch, bool on);
    bool GetMixerChannelSolo(unsigned int mixer, unsigned int ch, bool* on);
    bool SetMixerChannelMute(unsigned int mixer, unsigned int ch, bool on);
    bool GetMixerChannelMute(unsigned int mixer, unsigned int ch, bool* on);
    // 20 bytes of label; false without a transfer for a null buffer.
    bool SetMixerChannelLabel(unsigned int ch, const uint8_t* label);
    bool GetMixerChannelLabel(unsigned int ch, uint8_t* label);

    // Meters.
    bool GetMeterData(_TetrelMeters* meters);
    bool SetMeterPeakHold(_TetrelMeterPeakHold mode);
    bool GetMeterPeakHold(_TetrelMeterPeakHold* mode);
    bool SetMeterOverHold(_TetrelMeterOverHold mode);
    bool GetMeterOverHold(_TetrelMeterOverHold* mode);
    bool SetMeterEnable(unsigned int which, bool on);
    bool ClearMeters();
    bool SetMeterDisplayMode(unsigned int which, _TetrelMeterScreenLayout layout, _TetrelMeterSource source,
                             unsigned int argument);
    bool SetMeterUpdateLimit(unsigned int which, unsigned int limit);
    bool EnableMetering(bool on);

    // Front panel, display and identity.
    bool SetIdentify(bool on);
    bool SetLEDState(_TetrelTouchPad pad, unsigned int state);
    bool SetLEDTransition(_TetrelTouchPad pad, unsigned int a, unsigned int b, unsigned int c);
    bool SetTouchPadAssignment(_TetrelTouchPad pad, _TetrelTouchButtonFunction function);
    bool GetTouchPadAssignment(_TetrelTouchPad pad, _TetrelTouchButtonFunction* function);   // sends anyway
    bool SetLockHomeScreen(bool on);
    bool GetLockHomeScreen(bool* on);
    bool SetEncoderPushAssignment(_TetrelEncoderPushFunction function);
    bool GetEncoderPushAssignment(_TetrelEncoderPushFunction* function);   // sends anyway
    bool SetDevicePrefix(char prefix);
    bool GetDevicePrefix(char* prefix);
    bool SendScreenDataStart(unsigned int selector, unsigned int x, unsigned int y, unsigned int width,
                             unsigned int height, unsigned int length, const uint8_t* data) override;
    bool SendScreenData(unsigned int selector, unsigned int length, const uint8_t* data) override;
    bool SendScreenFill(unsigned int selector, unsigned int x, unsigned int y, unsigned int width,
                        unsigned int height, uint16_t colour) override;

    // Status and device control.
    bool GetFirmwareVersion(_TetrelVersionInfoType which, uint8_t* a, uint8_t* b, uint8_t* c);
    bool GetHardwareChanges(_TetrelHardwareChanges* changes);
    bool GetHardwareUniqueID(unsigned long long* id);
    bool SetSuspendEvent(_TetrelSuspendEvent event);
    bool DisableFeatureUnitInterruptEndpoint();
    bool GetDFUResetState(bool* justUpdated);
    bool ResetAll();
    // `value` is 0 whenever the read fails.
    bool ReadP2P(unsigned int address, unsigned int* value);
    // Optical port 0 or 1 locked; a failed read counts as unlocked.
    bool ADATInputLocked(int port);

    // Debug and in-system update commands.
    bool DebugGetUserInput(_TetrelUserInputChanges* changes);
    bool DebugI2CWrite(unsigned int a, unsigned int b, unsigned int c, uint8_t d);
    bool DebugI2CRead(unsigned int a, unsigned int b, unsigned int c, uint8_t& out);
    bool DebugCapSenseInit(unsigned int a, unsigned int b, unsigned int c, unsigned int d, const uint8_t* x,
                           const uint8_t* y);
    bool DebugCapSenseInit(unsigned int a, unsigned int b, unsigned int c, unsigned int d, unsigned int e,
                           unsigned int f);
    bool DebugGetCapSenseError(unsigned int& a, unsigned int& b, unsigned int& c);
    bool DebugiOSUpdateDownload(unsigned int block, const uint8_t* data, unsigned int length);
    bool DebugiOSUpdateVerifyLastUpdate(_TetrelFirmwareVerifyImageState* state, uint8_t* detail, unsigned int which);
    bool DebugiOSUpdateBootIntoImage();
    bool DebugiOSUpdateSetUpdateType(_eTetrelFirmwareUpdateImageType type);

    // How many sets have failed so far (after their retries): a caller compares two readings to
    // learn whether the unit took everything it was sent in between.
    uint64_t failedSets() const { return m_FailedSets; }

private:
    uint64_t m_FailedSets = 0;
    bool Set(uint8_t command, uint32_t argument, const void* data, uint16_t length);
    bool Get(uint8_t command, uint32_t argument, void* data, uint16_t length);
    bool SetByte(uint8_t command, uint32_t argument, unsigned int value);
    // Reads one byte; stores into *out only on success and when out is given (sends either way).
    bool GetByte(uint8_t command, uint32_t argument, uint8_t* out);
};
