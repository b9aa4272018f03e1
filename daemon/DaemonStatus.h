// Status codes of the daemon's answers: the audio hardware layer's, under short names.
#pragma once

#include "platform/base/FourCC.h"
#include "platform/hal/CoreAudioTypes.h"

namespace orv {
inline constexpr unsigned kStatusOK = kAudioHardwareNoError;
inline constexpr unsigned kWho = kAudioHardwareUnknownPropertyError;
inline constexpr unsigned kWhat = kAudioHardwareUnspecifiedError;
inline constexpr unsigned kNoDev = kAudioHardwareBadDeviceError;
inline constexpr unsigned kBadSize = kAudioHardwareBadPropertySizeError;
inline constexpr unsigned kNoObj = kAudioHardwareBadObjectError;
inline constexpr unsigned kNope = kAudioHardwareIllegalOperationError;
inline constexpr unsigned kUnop = kAudioHardwareUnsupportedOperationError;
// A client whose user may not control the units (refused at registration): the audio layer's
// permissions error.
inline constexpr unsigned kNotPermitted = ZARN_FOURCC('!', 'h', 'o', 'g');
}  // namespace orv
