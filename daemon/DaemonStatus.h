// Status codes of the daemon's answers: the audio hardware layer's, under short names.
#pragma once

#include "Software/Messaging/LinkStatus.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/base/FourCC.h"

namespace orv {
inline constexpr unsigned kStatusOK = kAudioHardwareNoError;
inline constexpr unsigned kWho = kAudioHardwareUnknownPropertyError;
inline constexpr unsigned kWhat = kAudioHardwareUnspecifiedError;
inline constexpr unsigned kNoDev = kAudioHardwareBadDeviceError;
inline constexpr unsigned kBadSize = kAudioHardwareBadPropertySizeError;
inline constexpr unsigned kNoObj = kAudioHardwareBadObjectError;
inline constexpr unsigned kNope = kAudioHardwareIllegalOperationError;
inline constexpr unsigned kUnop = kAudioHardwareUnsupportedOperationError;
// A client whose user may not control the units: refused at registration, and the last word on
// the link of a user who may no longer (the seat passed to another user). A code of the link's own,
// so that no status of the audio layer is taken for it.
inline constexpr unsigned kNotPermitted = kLinkStatusNotPermitted;
}  // namespace orv
