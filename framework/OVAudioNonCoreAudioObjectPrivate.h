// A unit's private sub-device object (ID 0x0000000F_xxxxxxxx): answers its tree properties
// locally and sends every other request in a transport record through its root device.
#pragma once

#include "framework/OVAudioObject.h"

class OVAudioNonCoreAudioObjectPrivate : public OVAudioObject {
public:
    OVAudioNonCoreAudioObjectPrivate(UInt64 objectID, UInt64 ownerID, UInt64 rootID);

    UInt64 RootID() const { return m_RootID; }
    // 'lmak' and 'tran': answered exactly as the root device answers them.
    [[nodiscard]] static bool DeferToRootOwner(UInt32 selector);

    [[nodiscard]] OSStatus installSubObjectPropListenerHandler() override;
    [[nodiscard]] OSStatus updateChildren(bool clear) override;
    [[nodiscard]] OSStatus init() override;
    [[nodiscard]] OSStatus updateOwner() override { return 0; }
    void Show() override {}
    [[nodiscard]] OSStatus SetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize, const void* qualifier,
                             UInt32 dataSize, const void* data) override;
    [[nodiscard]] OSStatus IsPropertySettable(const AudioObjectPropertyAddress* address, Boolean* outIsSettable) override;
    [[nodiscard]] OSStatus GetPropertyDataSize(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                 const void* qualifier, UInt32* outSize) override;
    Boolean HasProperty(const AudioObjectPropertyAddress* address) override;
    [[nodiscard]] OSStatus GetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize, const void* qualifier,
                             UInt32* ioSize, void* outData) override;

protected:
    const UInt64 m_RootID;
};
