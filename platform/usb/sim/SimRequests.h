// The unit's vendor requests (bRequest) as the simulated unit answers them. The daemon keeps its
// own list (daemon/usb/TetrelRequests.h); a test holds the two together, so that a wrong code in
// either cannot agree with itself unnoticed.
#pragma once

#include <cstdint>

#define ZARN_SIM_UNIT_REQUESTS(X) \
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

namespace zarn::usb::sim::request {

enum : uint8_t {
#define ZARN_SIM_UNIT_REQUEST_ENUM(name, code) name = code,
    ZARN_SIM_UNIT_REQUESTS(ZARN_SIM_UNIT_REQUEST_ENUM)
#undef ZARN_SIM_UNIT_REQUEST_ENUM
};

// The generic update-mode requests, in both modes.
inline constexpr uint8_t kFirstGeneric = 240;
inline constexpr uint8_t kLastGeneric = 245;
inline constexpr uint8_t kGenericUnused = 241;
inline constexpr uint8_t kGenericReenumerate = 240;
inline constexpr uint8_t kGenericSetUpdateType = 244;

struct Named {
    const char* name;
    uint8_t code;
};

// Every request of the unit by name.
inline constexpr Named kNamed[] = {
#define ZARN_SIM_UNIT_REQUEST_NAME(name, code) {#name, code},
    ZARN_SIM_UNIT_REQUESTS(ZARN_SIM_UNIT_REQUEST_NAME)
#undef ZARN_SIM_UNIT_REQUEST_NAME
};

}  // namespace zarn::usb::sim::request
