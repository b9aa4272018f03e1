// The framework's exported C interface: Core Audio's object calls with 64-bit object IDs, restore
// mode, and the device I/O calls passed through.
#pragma once

#include "Software/Messaging/LinkStatus.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/hal/AudioHardware.h"

// Object IDs: up to 0xFFFFFFFF an audio-layer object (1 is the system object); high word 0xF a
// unit's private sub-device object; high word 0x1FF a device on the direct daemon link.
typedef UInt64 OVAudioObjectID;

// Called on the thread that delivered the change: the audio layer's notification thread for
// audio-layer objects and sub-device objects, the main queue for direct-link devices.
typedef OSStatus (*OVAudioObjectPropertyListenerProc)(UInt64 inObjectID, UInt32 inNumberAddresses,
                                                      const AudioObjectPropertyAddress* inAddresses,
                                                      void* inClientData);

// Statuses the framework produces itself; every other code comes unchanged from the audio layer,
// the driver plug-in or the daemon.
enum : SInt32 {
    kOVAudioErrorBadObject = kAudioHardwareBadObjectError,
    kOVAudioErrorBadSize = kAudioHardwareBadPropertySizeError,
    kOVAudioErrorBadDevice = kAudioHardwareBadDeviceError,
    kOVAudioErrorUnknownProperty = kAudioHardwareUnknownPropertyError,
    kOVAudioErrorUnsupported = kAudioHardwareUnsupportedOperationError,
    kOVAudioErrorUnspecified = kAudioHardwareUnspecifiedError,
    // The daemon refuses this process's user: only root, the daemon's user, the user at the
    // computer's seat and members of the group "zarn" may control the units. Every call that
    // needs the daemon answers it (through the driver plug-in too) while the refusal holds.
    kOVAudioErrorUserNotPermitted = SInt32(kLinkStatusNotPermitted),
};

extern "C" {

// Prints the object; nothing for an unknown ID.
void OVAudioObjectShow(UInt64 inObjectID);
// False for an unknown object or a null address.
Boolean OVAudioObjectHasProperty(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress);
[[nodiscard]] OSStatus OVAudioObjectIsPropertySettable(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                         Boolean* outIsSettable);
// Sizes of ID lists ('dev#', 'ownd', 'stdv', 'stm#') come in 8-byte units.
[[nodiscard]] OSStatus OVAudioObjectGetPropertyDataSize(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                          UInt32 inQualifierDataSize, const void* inQualifierData,
                                          UInt32* outDataSize);
// ID lists come back as one UInt64 per ID; room left over is zero-filled (0 = no object).
// *ioDataSize is read only: size the buffer with OVAudioObjectGetPropertyDataSize first.
[[nodiscard]] OSStatus OVAudioObjectGetPropertyData(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                      UInt32 inQualifierDataSize, const void* inQualifierData,
                                      UInt32* ioDataSize, void* outData);
[[nodiscard]] OSStatus OVAudioObjectSetPropertyData(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                      UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                                      const void* inData);
[[nodiscard]] OSStatus OVAudioObjectAddPropertyListener(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                          OVAudioObjectPropertyListenerProc inListener, void* inClientData);
// After it returns, no call of that listener starts or is still running (unless called from
// inside that very call), so the client data may be freed.
[[nodiscard]] OSStatus OVAudioObjectRemovePropertyListener(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                             OVAudioObjectPropertyListenerProc inListener, void* inClientData);

// Bracket a restore of stored settings: write 1, then 0, to the system object's restore-mode property.
[[nodiscard]] OSStatus OVAudioStartRestoreMode();
[[nodiscard]] OSStatus OVAudioStopRestoreMode();

[[nodiscard]] OSStatus OVAudioDeviceCreateIOProcID(UInt64 inDevice, AudioDeviceIOProc inProc, void* inClientData,
                                     AudioDeviceIOProcID* outIOProcID);
[[nodiscard]] OSStatus OVAudioDeviceDestroyIOProcID(UInt64 inDevice, AudioDeviceIOProcID inIOProcID);
[[nodiscard]] OSStatus OVAudioDeviceStart(UInt64 inDevice, AudioDeviceIOProcID inProcID);
[[nodiscard]] OSStatus OVAudioDeviceStop(UInt64 inDevice, AudioDeviceIOProcID inProcID);
[[nodiscard]] OSStatus OVAudioDeviceStartAtTime(UInt64 inDevice, AudioDeviceIOProcID inProcID, AudioTimeStamp* ioRequestedStartTime,
                                  UInt32 inFlags);
[[nodiscard]] OSStatus OVAudioDeviceGetCurrentTime(UInt64 inDevice, AudioTimeStamp* outTime);
[[nodiscard]] OSStatus OVAudioDeviceTranslateTime(UInt64 inDevice, const AudioTimeStamp* inTime, AudioTimeStamp* outTime);
[[nodiscard]] OSStatus OVAudioDeviceGetNearestStartTime(UInt64 inDevice, AudioTimeStamp* ioRequestedStartTime, UInt32 inFlags);

}  // extern "C"
