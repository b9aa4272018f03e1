// A plug-in that lacks one entry point (AudioDriverPlugInStreamSetProperty): the host refuses it.
#include "platform/hal/AudioDriverPlugIn.h"

// Exports seven of the plug-in entry points as stubs that return 0 and write no output, so the
// absent eighth symbol is what sets this module apart. A refusal therefore has to come from the
// host's symbol check, not from a failing call.
#define EXPORT extern "C" __attribute__((visibility("default")))

// Must keep returning 0: an error here would give the host a second reason to refuse and would
// hide what the test is about.
EXPORT OSStatus AudioDriverPlugInOpen(AudioDriverPlugInHostInfo*) { return 0; }
EXPORT OSStatus AudioDriverPlugInClose(AudioDeviceID) { return 0; }
EXPORT OSStatus AudioDriverPlugInDeviceGetPropertyInfo(AudioDeviceID, UInt32, Boolean, AudioDevicePropertyID, UInt32*,
                                                      Boolean*) {
    return 0;
}
EXPORT OSStatus AudioDriverPlugInDeviceGetProperty(AudioDeviceID, UInt32, Boolean, AudioDevicePropertyID, UInt32*,
                                                  void*) {
    return 0;
}
EXPORT OSStatus AudioDriverPlugInDeviceSetProperty(AudioDeviceID, const AudioTimeStamp*, UInt32, Boolean,
                                                  AudioDevicePropertyID, UInt32, const void*) {
    return 0;
}
EXPORT OSStatus AudioDriverPlugInStreamGetPropertyInfo(AudioDeviceID, io_object_t, UInt32, AudioDevicePropertyID,
                                                      UInt32*, Boolean*) {
    return 0;
}
EXPORT OSStatus AudioDriverPlugInStreamGetProperty(AudioDeviceID, io_object_t, UInt32, AudioDevicePropertyID, UInt32*,
                                                  void*) {
    return 0;
}
