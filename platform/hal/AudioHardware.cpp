// The exported AudioObject* and AudioDevice* calls: thin entries into the process's HAL host.
#include "platform/hal/AudioHardware.h"

#include "platform/hal/HalHostImpl.h"

namespace zarn::hal {
// The host's internals, for the exported calls only.
HalHost::Impl& hostImpl(HalHost& host);
}  // namespace zarn::hal

using zarn::hal::HalHost;
using zarn::hal::hostImpl;

extern "C" {

// A plain Boolean leaves no room for a reason: an unknown object and an unknown property both give
// false. AudioObjectIsPropertySettable tells them apart by its status.
Boolean AudioObjectHasProperty(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress) {
    return hostImpl(HalHost::instance()).hasProperty(inObjectID, inAddress);
}

OSStatus AudioObjectIsPropertySettable(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                       Boolean* outIsSettable) {
    return hostImpl(HalHost::instance()).isPropertySettable(inObjectID, inAddress, outIsSettable);
}

// The qualifier arguments stay in the signature for callers but are unnamed and go no further, so
// the answer cannot depend on them. The same holds for the get and set calls below.
OSStatus AudioObjectGetPropertyDataSize(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        UInt32 /*inQualifierDataSize*/, const void* /*inQualifierData*/,
                                        UInt32* outDataSize) {
    return hostImpl(HalHost::instance()).getPropertyDataSize(inObjectID, inAddress, outDataSize);
}

OSStatus AudioObjectGetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 /*inQualifierDataSize*/, const void* /*inQualifierData*/,
                                    UInt32* ioDataSize, void* outData) {
    // The one size pointer goes straight through, so the host sees the caller's room and writes
    // the result size into the same variable. Callers that loop must set it again before each
    // call.
    return hostImpl(HalHost::instance()).getPropertyData(inObjectID, inAddress, ioDataSize, outData);
}

OSStatus AudioObjectSetPropertyData(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                    UInt32 /*inQualifierDataSize*/, const void* /*inQualifierData*/, UInt32 inDataSize,
                                    const void* inData) {
    // The size is passed by value, since setting reports nothing back but the status.
    return hostImpl(HalHost::instance()).setPropertyData(inObjectID, inAddress, inDataSize, inData);
}

OSStatus AudioObjectAddPropertyListener(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                        AudioObjectPropertyListenerProc inListener, void* inClientData) {
    return hostImpl(HalHost::instance()).addListener(inObjectID, inAddress, inListener, inClientData);
}

// The object, address, procedure and client data together identify a registration, so pass the
// same four values that were used to add it.
OSStatus AudioObjectRemovePropertyListener(AudioObjectID inObjectID, const AudioObjectPropertyAddress* inAddress,
                                           AudioObjectPropertyListenerProc inListener, void* inClientData) {
    return hostImpl(HalHost::instance()).removeListener(inObjectID, inAddress, inListener, inClientData);
}

void AudioObjectShow(AudioObjectID inObjectID) { hostImpl(HalHost::instance()).show(inObjectID); }

// This and the calls below answer without touching the host, so they do not bring it into being.
// Their output arguments are left unwritten: a caller must test the status before using the
// procedure ID or a time stamp.
OSStatus AudioDeviceCreateIOProcID(AudioObjectID, AudioDeviceIOProc, void*, AudioDeviceIOProcID*) {
    return kAudioHardwareUnsupportedOperationError;
}
OSStatus AudioDeviceDestroyIOProcID(AudioObjectID, AudioDeviceIOProcID) { return kAudioHardwareUnsupportedOperationError; }
OSStatus AudioDeviceStart(AudioObjectID, AudioDeviceIOProcID) { return kAudioHardwareUnsupportedOperationError; }
OSStatus AudioDeviceStop(AudioObjectID, AudioDeviceIOProcID) { return kAudioHardwareUnsupportedOperationError; }
OSStatus AudioDeviceStartAtTime(AudioObjectID, AudioDeviceIOProcID, AudioTimeStamp*, UInt32) {
    return kAudioHardwareUnsupportedOperationError;
}
OSStatus AudioDeviceGetCurrentTime(AudioObjectID, AudioTimeStamp*) { return kAudioHardwareUnsupportedOperationError; }
OSStatus AudioDeviceTranslateTime(AudioObjectID, const AudioTimeStamp*, AudioTimeStamp*) {
    return kAudioHardwareUnsupportedOperationError;
}
// The requested start time is left as the caller passed it, not rounded or cleared.
OSStatus AudioDeviceGetNearestStartTime(AudioObjectID, AudioTimeStamp*, UInt32) {
    return kAudioHardwareUnsupportedOperationError;
}

}  // extern "C"
