// Parameter types and records of the four-channel unit's vendor commands. Enumerations are 32-bit
// and travel as one byte, unchanged; only the values the system gives a meaning are named here.
#pragma once

#include <cstdint>

enum _TetrelInputAnalogReferenceLevel : int32_t {
    kTetrelInputPlus4dBu = 0,
    kTetrelInputMinus10dBV = 1,
    kTetrelInputMic = 2,
    kTetrelInputInst = 3,
};
// The gain range of a Mic and of an Inst input, in dB from 0.
inline constexpr int32_t kTetrelMaxMicGain = 75;
inline constexpr int32_t kTetrelMaxInstrumentGain = 65;
enum _TetrelOutputAnalogReferenceLevel : int32_t {
    kTetrelOutputPlus4dBu = 0,
    kTetrelOutputMinus10dBV = 1,
};
enum _TetrelMonitorOutput : int32_t {
    kTetrelMonitorOutputSpeaker = 0,
    kTetrelMonitorOutputHeadphones = 1,
};
enum _TetrelMainOutChannelModes : int32_t {
    kTetrelMainOutLine = 0,
    kTetrelMainOutStereo = 1,
    kTetrelMainOutTwoSpeakerSets = 2,
    kTetrelMainOutThreeSpeakerSets = 3,
    kTetrelMainOut5_1 = 4,
};
// The playback pair feeding a mixer's software return: 0 "1-2" .. 3 "7-8".
enum _TetrelSoftwareReturnSource : int32_t {};
// Output pairs 0-3.
enum _TetrelOutputPair : int32_t {};
// Source of an output pair: 0-3 playback pairs, 4 mixer 1, 5 mixer 2.
enum _TetrelRouteSource : int32_t {
    kTetrelRouteMixer1 = 4,
    kTetrelRouteMixer2 = 5,
};
enum _TetrelMeterOverHold : int32_t {};
enum _TetrelMeterPeakHold : int32_t {};
enum _TetrelMeterScreenLayout : int32_t {};
enum _TetrelMeterSource : int32_t {};
enum _TetrelTouchButtonFunction : int32_t {};
enum _TetrelEncoderPushFunction : int32_t {};
enum _TetrelTouchPad : int32_t {};
enum _TetrelVersionInfoType : int32_t {
    kTetrelVersionXMOS = 0,
    kTetrelVersionFPGA = 1,
};
enum _TetrelSuspendEvent : int32_t {
    kTetrelSuspendSleep = 1,
    kTetrelSuspendRestart = 2,
};
enum _TetrelDacType : int32_t {};
enum _eTetrelFirmwareUpdateImageType : int32_t {
    kTetrelImageFirmware = 0,
    kTetrelImageResourceData = 1,
    kTetrelImageFPGA = 2,
};
enum _TetrelFirmwareVerifyImageState : int32_t {};

// Request 41: the unit's state and what changed on its front panel since the last read.
struct _TetrelHardwareChanges {
    uint32_t state = 0;
    uint32_t sampleRate = 0;
    uint32_t changeMask = 0;
    bool clearMeters = false;
};

// Request 20: the 30 raw meter words, each widened to 32 bits.
struct _TetrelMeters {
    uint32_t values[30] = {};
};

// Request 48 (debug): one value per reply byte.
struct _TetrelUserInputChanges {
    uint32_t values[12] = {};
};
