// Types, four-character constants and status codes of the audio hardware layer, shared by the
// HAL host, the client framework, the driver plug-in and the daemon. Plain definitions, so that
// the daemon speaks the layer's language without linking the layer.
#pragma once

#include "platform/cf/CF.h"

#include <cstdint>

// Zero is success. The error codes below are four-character values.
typedef SInt32 OSStatus;

typedef UInt32 AudioObjectID;
typedef UInt32 AudioClassID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;
// Device and stream IDs are the same type as object IDs, so the compiler does not notice when one
// is passed for another.
typedef AudioObjectID AudioDeviceID;
typedef AudioObjectID AudioStreamID;
typedef UInt32 AudioDevicePropertyID;

// Names one property of an object: what is asked, for which side of the device, and for which
// element. All three parts count, so the same selector can have different values for input and
// output.
struct AudioObjectPropertyAddress {
    AudioObjectPropertySelector mSelector;
    AudioObjectPropertyScope mScope;
    // 0 is the object as a whole; on a device the channels count from 1.
    AudioObjectPropertyElement mElement;
};

// One call can report several changes: inAddresses points to inNumberAddresses entries.
// inClientData is the pointer given when the listener was registered.
typedef OSStatus (*AudioObjectPropertyListenerProc)(AudioObjectID inObjectID, UInt32 inNumberAddresses,
                                                    const AudioObjectPropertyAddress* inAddresses,
                                                    void* inClientData);

// A point in time of a device's clock. The control system never reads one; the layout only has
// to be the same on both sides of a call.
struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    // Says which of the other fields hold a valid value.
    UInt32 mFlags;
    // Fills the record up to 40 bytes, a multiple of the 8-byte alignment of its larger fields.
    UInt32 mReserved;
};

// Translates one value into another (for example a clock source ID into its name).
struct AudioValueTranslation {
    // Both buffers belong to the caller, and the sizes are in bytes. Since the record holds raw
    // pointers, its bytes mean nothing in another process.
    void* mInputData;
    UInt32 mInputDataSize;
    void* mOutputData;
    UInt32 mOutputDataSize;
};

// A range of values (a sample rate offered is a range whose two ends are equal).
struct AudioValueRange {
    Float64 mMinimum;
    Float64 mMaximum;
};

// The 40-byte stream format record.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    // In linear PCM a packet is one frame, so this equals mBytesPerFrame. Interleaved stereo with
    // 32-bit samples has 4 * 2 = 8 bytes in each.
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
// One 8-byte rate and eight 4-byte fields, with no padding. A field added or widened by mistake
// stops the build here.
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioBuffer {
    // The number of interleaved channels in this one buffer, not in the whole list.
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

// A record of variable length: mNumberBuffers entries follow, though the array is declared with
// one. sizeof is therefore right for a single buffer only. With 8-byte pointers the array starts
// at byte 8 and an entry takes 16, so three buffers need 8 + 3 * 16 = 56 bytes, while sizeof gives
// 24. Copying the struct by value loses the entries after the first.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};

typedef OSStatus (*AudioDeviceIOProc)(AudioObjectID inDevice, const AudioTimeStamp* inNow,
                                      const AudioBufferList* inInputData, const AudioTimeStamp* inInputTime,
                                      AudioBufferList* outOutputData, const AudioTimeStamp* inOutputTime,
                                      void* inClientData);
// The ID has the type of the callback itself, so a function pointer can be used directly as its
// ID.
typedef AudioDeviceIOProc AudioDeviceIOProcID;

// One entry of a custom-property list ('cust'): 12 bytes.
struct AudioCustomPropertyInfo {
    AudioObjectPropertySelector mSelector;
    UInt32 mPropertyDataType;
    UInt32 mQualifierDataType;
};
// With a fixed entry size the count follows from the byte size of the list: 36 bytes are three
// entries.
static_assert(sizeof(AudioCustomPropertyInfo) == 12);

// Packs four characters with the first in the highest byte, so 'usb ' becomes 0x75736220. The cast
// to UInt8 keeps a character above 0x7F from being sign-extended over the other bytes. On a
// little-endian machine the bytes lie in memory in reverse order.
#define ZARN_FOURCC(a, b, c, d) \
    ((UInt32(UInt8(a)) << 24) | (UInt32(UInt8(b)) << 16) | (UInt32(UInt8(c)) << 8) | UInt32(UInt8(d)))

// Objects, classes, scopes and elements.
enum : UInt32 {
    // Stands for no object, so it must not be given to a real one.
    kAudioObjectUnknown = 0,
    // A fixed ID, so clients can ask for the device list before they know any other object.
    kAudioObjectSystemObject = 1,

    kAudioObjectClassID = ZARN_FOURCC('a', 'o', 'b', 'j'),
    kAudioSystemObjectClassID = ZARN_FOURCC('a', 's', 'y', 's'),
    kAudioDeviceClassID = ZARN_FOURCC('a', 'd', 'e', 'v'),
    kAudioStreamClassID = ZARN_FOURCC('a', 's', 't', 'r'),
    kAudioAggregateDeviceClassID = ZARN_FOURCC('a', 'a', 'g', 'g'),

    kAudioObjectPropertyScopeGlobal = ZARN_FOURCC('g', 'l', 'o', 'b'),
    kAudioObjectPropertyScopeInput = ZARN_FOURCC('i', 'n', 'p', 't'),
    kAudioObjectPropertyScopeOutput = ZARN_FOURCC('o', 'u', 't', 'p'),
    // The scope and selector wildcards have the same value; only the field they are put in tells
    // them apart.
    kAudioObjectPropertyScopeWildcard = ZARN_FOURCC('*', '*', '*', '*'),
    kAudioObjectPropertySelectorWildcard = ZARN_FOURCC('*', '*', '*', '*'),
    kAudioObjectPropertyElementMain = 0,
    // The same value as the name above, so the two cannot both be case labels in one switch.
    kAudioObjectPropertyElementMaster = 0,
    // Zero is taken by the main element, so the wildcard uses all bits set.
    kAudioObjectPropertyElementWildcard = 0xFFFFFFFFu,
};

// Selectors.
enum : UInt32 {
    kAudioObjectPropertyClass = ZARN_FOURCC('c', 'l', 'a', 's'),
    kAudioObjectPropertyOwner = ZARN_FOURCC('s', 't', 'd', 'v'),
    kAudioObjectPropertyName = ZARN_FOURCC('l', 'n', 'a', 'm'),
    kAudioObjectPropertyManufacturer = ZARN_FOURCC('l', 'm', 'a', 'k'),
    kAudioObjectPropertyOwnedObjects = ZARN_FOURCC('o', 'w', 'n', 'd'),
    kAudioObjectPropertyCustomPropertyInfoList = ZARN_FOURCC('c', 'u', 's', 't'),

    // The value is an array of 4-byte object IDs, so its length varies; 12 bytes are three
    // devices.
    kAudioHardwarePropertyDevices = ZARN_FOURCC('d', 'e', 'v', '#'),
    // The trailing space is part of the code: the macro takes exactly four characters.
    kAudioHardwarePropertyDefaultInputDevice = ZARN_FOURCC('d', 'I', 'n', ' '),
    kAudioHardwarePropertyDefaultOutputDevice = ZARN_FOURCC('d', 'O', 'u', 't'),

    kAudioDevicePropertyDeviceCanBeDefaultDevice = ZARN_FOURCC('d', 'f', 'l', 't'),
    kAudioDevicePropertyRelatedDevices = ZARN_FOURCC('a', 'k', 'i', 'n'),
    kAudioDevicePropertyDeviceUID = ZARN_FOURCC('u', 'i', 'd', ' '),
    kAudioDevicePropertyModelUID = ZARN_FOURCC('m', 'u', 'i', 'd'),
    // Host-private: the device's settings-file name, "<UID>.plist" with the UID reduced to letters,
    // digits, '.', '_' and '-' (a CFString; the caller releases it).
    kHalDevicePropertyPreferenceFileName = ZARN_FOURCC('z', 'p', 'f', 'n'),
    kAudioDevicePropertyTransportType = ZARN_FOURCC('t', 'r', 'a', 'n'),
    kAudioDevicePropertyNominalSampleRate = ZARN_FOURCC('n', 's', 'r', 't'),
    // An array of AudioValueRange, 16 bytes an entry.
    kAudioDevicePropertyAvailableNominalSampleRates = ZARN_FOURCC('n', 's', 'r', '#'),
    kAudioDevicePropertyStreams = ZARN_FOURCC('s', 't', 'm', '#'),
    kAudioDevicePropertyClockSource = ZARN_FOURCC('c', 's', 'r', 'c'),
    kAudioDevicePropertyClockSources = ZARN_FOURCC('c', 's', 'c', '#'),
    // Asked with an AudioValueTranslation: the source ID goes in and the name comes out as a
    // CFString.
    kAudioDevicePropertyClockSourceNameForIDCFString = ZARN_FOURCC('l', 'c', 's', 'n'),
    kAudioDevicePropertyDataSource = ZARN_FOURCC('s', 's', 'r', 'c'),
    kAudioDevicePropertyDataSources = ZARN_FOURCC('s', 's', 'c', '#'),
    kAudioDevicePropertyDataSourceNameForID = ZARN_FOURCC('s', 's', 'c', 'n'),
    kAudioDevicePropertyDataSourceNameForIDCFString = ZARN_FOURCC('l', 's', 'c', 'n'),
    kAudioDevicePropertyClockSourceNameForID = ZARN_FOURCC('c', 's', 'c', 'n'),
    kAudioDevicePropertyConfigurationApplication = ZARN_FOURCC('c', 'a', 'p', 'p'),
    // The value is an AudioBufferList, so ask for its size before allocating the memory for it.
    kAudioDevicePropertyStreamConfiguration = ZARN_FOURCC('s', 'l', 'a', 'y'),

    // The names come in pairs of selectors: this kind gives a C string, the CFString kind a string
    // object. The two are not interchangeable, since the data differs in type and size.
    kAudioDevicePropertyChannelName = ZARN_FOURCC('c', 'h', 'n', 'm'),
    kAudioDevicePropertyChannelNameCFString = ZARN_FOURCC('l', 'c', 'h', 'n'),
    kAudioDevicePropertyChannelCategoryName = ZARN_FOURCC('c', 'c', 'n', 'm'),
    kAudioDevicePropertyChannelCategoryNameCFString = ZARN_FOURCC('l', 'c', 'c', 'n'),
    kAudioDevicePropertyChannelNumberName = ZARN_FOURCC('c', 'n', 'n', 'm'),
    kAudioDevicePropertyChannelNumberNameCFString = ZARN_FOURCC('l', 'c', 'n', 'n'),
    kAudioDevicePropertyVolumeScalar = ZARN_FOURCC('v', 'o', 'l', 'm'),
    kAudioDevicePropertyVolumeDecibels = ZARN_FOURCC('v', 'o', 'l', 'd'),
    kAudioDevicePropertyVolumeRangeDecibels = ZARN_FOURCC('v', 'd', 'b', '#'),
    // Converts in place: the caller passes a scalar volume in the buffer and finds decibels there
    // afterwards. The next selector goes the other way.
    kAudioDevicePropertyVolumeScalarToDecibels = ZARN_FOURCC('v', '2', 'd', 'b'),
    kAudioDevicePropertyVolumeDecibelsToScalar = ZARN_FOURCC('d', 'b', '2', 'v'),
    kAudioDevicePropertyMute = ZARN_FOURCC('m', 'u', 't', 'e'),
    kAudioDevicePropertyPhantomPower = ZARN_FOURCC('p', 'h', 'a', 'n'),
    kAudioDevicePropertyPhaseInvert = ZARN_FOURCC('p', 'h', 's', 'i'),
    kAudioDevicePropertyHighPassFilterSetting = ZARN_FOURCC('h', 'i', 'p', 'f'),
    kAudioDevicePropertyHighPassFilterSettingNameForIDCFString = ZARN_FOURCC('h', 'i', 'p', 'l'),

    // The value is 1 for an input stream and 0 for an output stream.
    kAudioStreamPropertyDirection = ZARN_FOURCC('s', 'd', 'i', 'r'),
    kAudioStreamPropertyTerminalType = ZARN_FOURCC('t', 'e', 'r', 'm'),
    // The device channel that the stream's first channel corresponds to, counted from 1.
    kAudioStreamPropertyStartingChannel = ZARN_FOURCC('s', 'c', 'h', 'n'),
    kAudioStreamPropertyPhysicalFormat = ZARN_FOURCC('p', 'f', 't', ' '),
    kAudioStreamPropertyAvailablePhysicalFormats = ZARN_FOURCC('p', 'f', 't', 'a'),

    // The data type of a custom property whose value is a property list.
    kAudioCustomPropertyDataTypeCFPropertyList = ZARN_FOURCC('p', 'l', 's', 't'),

    // This and the next constant are values, not selectors: one is an answer to the transport type
    // property, the other belongs in mFormatID.
    kAudioDeviceTransportTypeUSB = ZARN_FOURCC('u', 's', 'b', ' '),
    kAudioFormatLinearPCM = ZARN_FOURCC('l', 'p', 'c', 'm'),
};

// Status codes.
enum : SInt32 {
    kAudioHardwareNoError = 0,
    // The first character of these codes is below 0x80, so the errors are positive numbers, 'stop'
    // being 0x73746F70. Test for failure with != 0; a check for < 0 would miss them.
    kAudioHardwareNotRunningError = SInt32(ZARN_FOURCC('s', 't', 'o', 'p')),
    kAudioHardwareUnspecifiedError = SInt32(ZARN_FOURCC('w', 'h', 'a', 't')),
    kAudioHardwareUnknownPropertyError = SInt32(ZARN_FOURCC('w', 'h', 'o', '?')),
    kAudioHardwareBadPropertySizeError = SInt32(ZARN_FOURCC('!', 's', 'i', 'z')),
    kAudioHardwareIllegalOperationError = SInt32(ZARN_FOURCC('n', 'o', 'p', 'e')),
    kAudioHardwareBadObjectError = SInt32(ZARN_FOURCC('!', 'o', 'b', 'j')),
    kAudioHardwareBadDeviceError = SInt32(ZARN_FOURCC('!', 'd', 'e', 'v')),
    kAudioHardwareBadStreamError = SInt32(ZARN_FOURCC('!', 's', 't', 'r')),
    kAudioHardwareUnsupportedOperationError = SInt32(ZARN_FOURCC('u', 'n', 'o', 'p')),
    kAudioDeviceUnsupportedFormatError = SInt32(ZARN_FOURCC('!', 'd', 'a', 't')),
};
