// The four-channel unit's vendor requests (bRequest), as the daemon sends them. The simulated
// unit keeps a list of its own (platform/usb/sim/SimRequests.h) and a test holds the two together,
// so that a wrong code in one of them cannot go unnoticed by agreeing with itself.
#pragma once

#include <cstdint>

#define ZARN_TETREL_REQUESTS(X) \
    X(MixerCoefficients, 16) \
    X(SoftLimit, 17) \
    X(PhaseInvert, 19) \
    X(MeterData, 20) \
    X(PhantomPower, 21) \
    X(InputType, 22) \
    X(OutputTrim, 24) \
    X(MeterPeakHold, 31) \
    X(MeterOverHold, 32) \
    X(ScreenDataStart, 33) \
    X(ScreenData, 34) \
    X(ScreenFill, 35) \
    X(MeterEnable, 37) \
    X(Identify, 38) \
    X(ClearMeters, 39) \
    X(FirmwareVersion, 40) \
    X(HardwareChanges, 41) \
    X(MeterDisplayMode, 42) \
    X(MeterUpdateLimit, 43) \
    X(UserInput, 48) \
    X(UniqueID, 49) \
    X(OutputAttenuation, 51) \
    X(MicGain, 52) \
    X(OutputMute, 53) \
    X(SoftwareReturn, 54) \
    X(SuspendEvent, 59) \
    X(HardwareMute, 61) \
    X(InstrumentGain, 62) \
    X(OutputDim, 64) \
    X(LEDState, 66) \
    X(LEDTransition, 67) \
    X(MicGroup, 68) \
    X(MainOutputMode, 69) \
    X(OutputSumToMono, 70) \
    X(ActiveSpeakerSet, 71) \
    X(TouchPadAssignment, 73) \
    X(LockHomeScreen, 74) \
    X(EncoderPushAssignment, 75) \
    X(FaderLevel, 76) \
    X(Pan, 77) \
    X(Solo, 78) \
    X(Mute, 79) \
    X(Label, 80) \
    X(MonitorOutput, 81) \
    X(DevicePrefix, 82) \
    X(OutputRoute, 83) \
    X(DisableInterruptEndpoint, 84) \
    X(DFUResetState, 85) \
    X(I2C, 162) \
    X(ResetAll, 166) \
    X(GlobalDACMute, 171) \
    X(LocalInput, 173) \
    X(EnableMetering, 176) \
    X(CapSenseInit24, 177) \
    X(CapSenseInit6, 178) \
    X(OutputReferenceLevel, 182) \
    X(CapSenseError, 185) \
    X(DacType, 186) \
    X(ReadP2P, 208) \
    X(UpdateDownload, 216) \
    X(UpdateVerify, 217) \
    X(UpdateBoot, 218) \
    X(UpdateImageType, 220)

namespace tetrel {

enum Request : uint8_t {
#define ZARN_TETREL_REQUEST_ENUM(name, code) k##name = code,
    ZARN_TETREL_REQUESTS(ZARN_TETREL_REQUEST_ENUM)
#undef ZARN_TETREL_REQUEST_ENUM
};

struct RequestName {
    const char* name;
    uint8_t code;
};

// Every request by name.
inline constexpr RequestName kRequests[] = {
#define ZARN_TETREL_REQUEST_NAME(name, code) {#name, code},
    ZARN_TETREL_REQUESTS(ZARN_TETREL_REQUEST_NAME)
#undef ZARN_TETREL_REQUEST_NAME
};

}  // namespace tetrel
