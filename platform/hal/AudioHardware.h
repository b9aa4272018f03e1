// The calls of the audio hardware layer that client processes use: the object property calls and
// listeners, and the device I/O calls (not supported here: nothing in the system moves audio).
#pragma once

#include "platform/base/CoreAudioTypes.h"

extern "C" {

// False for an unknown object or a null address.
Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress);

// '!obj' unknown object, 'who?' unknown property, 'nope' null argument.
[[nodiscard]] OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                       Boolean* outIsSettable);

[[nodiscard]] OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 inQualifierDataSize, const void* inQualifierData,
                                        UInt32* outDataSize);

// On success *ioDataSize holds the bytes written. ID lists are cut to the room given; fixed-size
// values need at least their size ('!siz' otherwise). A CFString result is the caller's to release.
[[nodiscard]] OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData,
                                    UInt32* ioDataSize, void* outData);

// 'nope' for a property that is not settable; '!siz' for a value of the wrong size.
[[nodiscard]] OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                                    const void* inData);

// Listeners are called on the layer's one notification thread, one notice per call, with the
// notice's address. Adding the same (object, address, proc, client data) twice registers it once.
[[nodiscard]] OSStatus AudioObjectAddPropertyListener(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        AudioObjectPropertyListenerProc inListener, void* inClientData);
// After it returns, no call of that registration starts or runs any more, unless it is called
// from inside that very call.
[[nodiscard]] OSStatus AudioObjectRemovePropertyListener(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                           AudioObjectPropertyListenerProc inListener, void* inClientData);

// Prints the object to stderr.
void AudioObjectShow(AudioObjectID inObjectID);

// Device I/O: every call answers 'unop'.
[[nodiscard]] OSStatus AudioDeviceCreateIOProcID(AudioObjectID inDevice, AudioDeviceIOProc inProc, void* inClientData,
                                   AudioDeviceIOProcID* outIOProcID);
[[nodiscard]] OSStatus AudioDeviceDestroyIOProcID(AudioObjectID inDevice, AudioDeviceIOProcID inIOProcID);
[[nodiscard]] OSStatus AudioDeviceStart(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
[[nodiscard]] OSStatus AudioDeviceStop(AudioObjectID inDevice, AudioDeviceIOProcID inProcID);
[[nodiscard]] OSStatus AudioDeviceStartAtTime(AudioObjectID inDevice, AudioDeviceIOProcID inProcID,
                                AudioTimeStamp* ioRequestedStartTime, UInt32 inFlags);
[[nodiscard]] OSStatus AudioDeviceGetCurrentTime(AudioObjectID inDevice, AudioTimeStamp* outTime);
[[nodiscard]] OSStatus AudioDeviceTranslateTime(AudioObjectID inDevice, const AudioTimeStamp* inTime, AudioTimeStamp* outTime);
[[nodiscard]] OSStatus AudioDeviceGetNearestStartTime(AudioObjectID inDevice, AudioTimeStamp* ioRequestedStartTime,
                                        UInt32 inFlags);

}  // extern "C"
