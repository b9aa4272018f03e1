// Object 1: the audio layer's system object, with the direct link's devices added to its children
// and the device properties 'OVG0' / 'OVG4' answered by the first unit that has them.
#pragma once

#include "framework/OVAudioObject.h"

class OVAudioSystemObject : public OVAudioObject {
public:
    OVAudioSystemObject();

    // The system object, created, registered and initialised on first use (any thread).
    static Ref instance();
    // The first registered audio-layer object (other than 1) that has the property, or NULL.
    static Ref FirstObjectSupporting(const AudioObjectPropertyAddress* address);
    // The hardware listener for 'dev#' (notification thread).
    [[nodiscard]] static OSStatus CoreAudioDevicesChanged(UInt32 selector, void* clientData);

    [[nodiscard]] OSStatus updateChildren(bool clear) override;
    [[nodiscard]] OSStatus init() override;
    [[nodiscard]] OSStatus SetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize, const void* qualifier,
                             UInt32 dataSize, const void* data) override;
    [[nodiscard]] OSStatus GetPropertyDataSize(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                 const void* qualifier, UInt32* outSize) override;
    Boolean HasProperty(const AudioObjectPropertyAddress* address) override;
    [[nodiscard]] OSStatus GetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize, const void* qualifier,
                             UInt32* ioSize, void* outData) override;

private:
    [[nodiscard]] static bool answeredByFirstDevice(const AudioObjectPropertyAddress* address);
};
