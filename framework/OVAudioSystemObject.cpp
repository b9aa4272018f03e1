/*
 * Provides the single system object at the root of the object tree. The first call of instance
 * creates and registers it, then init adds a device-list listener and reads the children. That
 * listener's procedure runs updateChildren again, which merges the audio layer's devices with the
 * direct-link devices the daemon reports. Property requests go to the base class, except for
 * selectors that are passed to the first registered device supporting them.
 */
#include "framework/OVAudioSystemObject.h"

#include <algorithm>
#include <cstdio>

#include "framework/DirectDaemonsCommunication.h"
#include "framework/OVAudioObjectListener.h"

namespace {

struct SystemSingleton {
    std::mutex lock;
    OVAudioObject::Ref instance;
};

SystemSingleton& singleton() {
    static SystemSingleton* s = new SystemSingleton;  // lives for the process
    return *s;
}

}  // namespace

OVAudioSystemObject::OVAudioSystemObject() : OVAudioObject(kAudioObjectSystemObject) { m_EmptyChildListRemoves = true; }

OVAudioObject::Ref OVAudioSystemObject::instance() {
    SystemSingleton& s = singleton();
    Ref created;
    {
        std::lock_guard lock(s.lock);
        if (s.instance) return s.instance;
        created = std::make_shared<OVAudioSystemObject>();
        // Objects registered before stay registered: they are valid objects of the tree, and
        // forgetting them would leave two objects for one ID.
        s.instance = enterRegistry(kAudioObjectSystemObject, created);
        // If the registry already held an object for this ID, that one is used and the new one is
        // dropped without init.
        if (s.instance != created) return s.instance;
    }
    // Runs after the lock is released, because the listener added by init calls instance() and the
    // mutex is not recursive. Another thread may therefore get the object before its first child
    // list is complete.
    if (const OSStatus status = created->init(); status != 0)
        std::fprintf(stderr, "OVAudio: the system object started without its full unit list (status %d)\n", int(status));
    return created;
}

bool OVAudioSystemObject::answeredByFirstDevice(const AudioObjectPropertyAddress* address) {
    // Setting bit 4 before comparing lets two selectors pass that differ only there: with a
    // constant ending in hex 4, those ending in 0 and 4.
    return (address->mSelector | 4) == kbREvantPrivateProperty_EnablePopUp;
}

OVAudioObject::Ref OVAudioSystemObject::FirstObjectSupporting(const AudioObjectPropertyAddress* address) {
    if (!address) return nullptr;
    for (UInt64 id : RegisteredIDs()) {
        // The system object is left out because its own HasProperty calls this function for these
        // selectors.
        if (!isCoreAudioObject(id) || id == kAudioObjectSystemObject) continue;
        if (OVAudioObjectHasProperty(id, address)) return objectForID(id, false);
    }
    return nullptr;
}

OSStatus OVAudioSystemObject::CoreAudioDevicesChanged(UInt32, void*) { return instance()->updateChildren(true); }

OSStatus OVAudioSystemObject::init() {
    // The device-list listener goes first: a unit published while the first list is being read
    // then brings a second read instead of being missed until the next change.
    const OSStatus status =
        OVAudioHardwareListener::AddListener(kAudioHardwarePropertyDevices, CoreAudioDevicesChanged, nullptr);
    // Read even when the listener was refused; if both steps fail, the listener's status is
    // returned.
    const OSStatus tree = OVAudioObject::init();
    return status != 0 ? status : tree;
}

OSStatus OVAudioSystemObject::updateChildren(bool clear) {
    std::vector<UInt64> previousDirect;
    for (UInt64 id : Children())
        if (id >= kOVDirectComIDFloor) previousDirect.push_back(id);

    const OSStatus status = OVAudioObject::updateChildren(clear);
    if (status != 0) return status;

    std::vector<UInt64> filled;
    // Without a daemon connection `filled` stays empty, so all previous direct-link devices are
    // removed below.
    DirectDaemonsCommunication* direct = DirectDaemonsCommunication::instance();
    const int count = direct ? direct->NumberOfDevicesConnected() : 0;
    if (count > 0) {
        filled.assign(size_t(count), 0);
        // The size is in bytes: two IDs make 16. The result then trims the list, so three counted
        // but two delivered leaves no zero ID, and a negative result empties it.
        const int n = direct->FillInDevicesConnected(filled.data(), int(filled.size() * 8));
        filled.resize(size_t(std::max(n, 0)));
    }

    // Direct-link devices that the daemon no longer lists leave the registry. They are compared
    // with the previous child list: the base update has already replaced it.
    for (UInt64 id : previousDirect)
        if (std::find(filled.begin(), filled.end(), id) == filled.end()) removeObjectForID(id);
    {
        std::lock_guard lock(RegistryLock());
        // With D1 and D2 listed before and D2 and D3 now, D1 has left the registry and D2 and D3
        // are appended unless already present.
        for (UInt64 id : filled)
            if (std::find(m_Children.begin(), m_Children.end(), id) == m_Children.end()) m_Children.push_back(id);
    }
    return status;
}

OSStatus OVAudioSystemObject::SetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                              const void* qualifier, UInt32 dataSize, const void* data) {
    // Tested first because answeredByFirstDevice reads through the pointer.
    if (!address) return 0;
    if (answeredByFirstDevice(address))
        if (Ref first = FirstObjectSupporting(address))
            return first->SetPropertyData(address, qualifierSize, qualifier, dataSize, data);
    return OVAudioObject::SetPropertyData(address, qualifierSize, qualifier, dataSize, data);
}

OSStatus OVAudioSystemObject::GetPropertyDataSize(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                                  const void* qualifier, UInt32* outSize) {
    if (!address) return 0;
    if (answeredByFirstDevice(address))
        if (Ref first = FirstObjectSupporting(address))
            return first->GetPropertyDataSize(address, qualifierSize, qualifier, outSize);
    return OVAudioObject::GetPropertyDataSize(address, qualifierSize, qualifier, outSize);
}

Boolean OVAudioSystemObject::HasProperty(const AudioObjectPropertyAddress* address) {
    if (!address) return false;
    // No fallback to the base here: without a supporting device the property is reported as
    // absent.
    if (answeredByFirstDevice(address)) return FirstObjectSupporting(address) != nullptr;
    return OVAudioObject::HasProperty(address);
}

OSStatus OVAudioSystemObject::GetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                              const void* qualifier, UInt32* ioSize, void* outData) {
    if (!address) return 0;
    // Same choice as in GetPropertyDataSize, so size and data come from the same device while the
    // registry is unchanged.
    if (answeredByFirstDevice(address))
        if (Ref first = FirstObjectSupporting(address))
            return first->GetPropertyData(address, qualifierSize, qualifier, ioSize, outData);
    return OVAudioObject::GetPropertyData(address, qualifierSize, qualifier, ioSize, outData);
}
