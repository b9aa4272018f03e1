// The driver plug-in interface: the host-info record the HAL host hands to a plug-in when it opens
// a device, the host's property-changed callbacks, and the eight entry points a plug-in exports.
#pragma once

#include "platform/base/CoreAudioTypes.h"
#include "platform/hal/RegistryHandle.h"

extern "C" {

// Called by the plug-in (on any thread) when a property of the device changed; returns 0.
typedef OSStatus (*AudioDriverPlugInDevicePropertyChangedProc)(AudioDeviceID inDevice, UInt32 inChannel,
                                                              Boolean isInput, AudioDevicePropertyID inPropertyID);
// The same for a property of one of the device's streams, named by its registry entry.
typedef OSStatus (*AudioDriverPlugInStreamPropertyChangedProc)(AudioDeviceID inDevice, io_object_t inIOAudioStream,
                                                              UInt32 inChannel, AudioDevicePropertyID inPropertyID);

// The record crosses into a separately built shared object, so field order and types are a binary
// contract: add, drop or reorder a field only when host and plug-ins are rebuilt together.
struct AudioDriverPlugInHostInfo {
    // Neither callback carries a context pointer, so this ID is what tells the host which device a
    // notice is about. The plug-in passes it back as inDevice.
    AudioDeviceID mDeviceID;
    io_object_t mIOAudioDevice;
    io_object_t mIOAudioEngine;
    // Carries isInput beside the channel, because a device has both directions. The stream
    // callback below carries the stream's registry entry in that place.
    AudioDriverPlugInDevicePropertyChangedProc mDevicePropertyChangedProc;
    AudioDriverPlugInStreamPropertyChangedProc mStreamPropertyChangedProc;
};

// The eight entry points, resolved by these names.
OSStatus AudioDriverPlugInOpen(AudioDriverPlugInHostInfo* ioHostInfo);
// Takes only the ID, as do the property calls below, so a plug-in has to find its own per-device
// state from that number.
OSStatus AudioDriverPlugInClose(AudioDeviceID inDevice);
// Gives the size and writability without the value, so a caller can provide a large enough buffer
// before it asks for the data.
OSStatus AudioDriverPlugInDeviceGetPropertyInfo(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
                                                AudioDevicePropertyID inPropertyID, UInt32* outSize,
                                                Boolean* outWritable);
// The size goes by pointer here because it travels both ways, while the set call takes it by
// value.
OSStatus AudioDriverPlugInDeviceGetProperty(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
                                            AudioDevicePropertyID inPropertyID, UInt32* ioPropertyDataSize,
                                            void* outPropertyData);
// inWhen comes right after the device here, but after the stream in the stream form. Keep the two
// orders apart when forwarding a call.
OSStatus AudioDriverPlugInDeviceSetProperty(AudioDeviceID inDevice, const AudioTimeStamp* inWhen, UInt32 inChannel,
                                            Boolean isInput, AudioDevicePropertyID inPropertyID,
                                            UInt32 inPropertyDataSize, const void* inPropertyData);
// There is no isInput in the stream calls: the registry entry already singles out one stream.
OSStatus AudioDriverPlugInStreamGetPropertyInfo(AudioDeviceID inDevice, io_object_t inIOAudioStream,
                                                UInt32 inChannel, AudioDevicePropertyID inPropertyID,
                                                UInt32* outSize, Boolean* outWritable);
OSStatus AudioDriverPlugInStreamGetProperty(AudioDeviceID inDevice, io_object_t inIOAudioStream, UInt32 inChannel,
                                            AudioDevicePropertyID inPropertyID, UInt32* ioPropertyDataSize,
                                            void* outPropertyData);
OSStatus AudioDriverPlugInStreamSetProperty(AudioDeviceID inDevice, io_object_t inIOAudioStream,
                                            const AudioTimeStamp* inWhen, UInt32 inChannel,
                                            AudioDevicePropertyID inPropertyID, UInt32 inPropertyDataSize,
                                            const void* inPropertyData);

// These types mirror the prototypes above one for one. An address found by name at run time
// arrives as a plain void pointer, so the compiler cannot compare the loaded function with its
// type. Change a prototype and its typedef together, or arguments will be passed wrongly without
// any diagnostic.
typedef OSStatus (*AudioDriverPlugInOpenProc)(AudioDriverPlugInHostInfo*);
typedef OSStatus (*AudioDriverPlugInCloseProc)(AudioDeviceID);
typedef OSStatus (*AudioDriverPlugInDeviceGetPropertyInfoProc)(AudioDeviceID, UInt32, Boolean, AudioDevicePropertyID,
                                                               UInt32*, Boolean*);
// Device and stream forms both take six arguments but differ in the second and third: channel and
// direction here, stream and channel there. An address stored under the wrong type would still be
// callable, with its arguments misread.
typedef OSStatus (*AudioDriverPlugInDeviceGetPropertyProc)(AudioDeviceID, UInt32, Boolean, AudioDevicePropertyID,
                                                           UInt32*, void*);
typedef OSStatus (*AudioDriverPlugInDeviceSetPropertyProc)(AudioDeviceID, const AudioTimeStamp*, UInt32, Boolean,
                                                           AudioDevicePropertyID, UInt32, const void*);
typedef OSStatus (*AudioDriverPlugInStreamGetPropertyInfoProc)(AudioDeviceID, io_object_t, UInt32,
                                                               AudioDevicePropertyID, UInt32*, Boolean*);
typedef OSStatus (*AudioDriverPlugInStreamGetPropertyProc)(AudioDeviceID, io_object_t, UInt32, AudioDevicePropertyID,
                                                           UInt32*, void*);
typedef OSStatus (*AudioDriverPlugInStreamSetPropertyProc)(AudioDeviceID, io_object_t, const AudioTimeStamp*, UInt32,
                                                           AudioDevicePropertyID, UInt32, const void*);

}  // extern "C"
