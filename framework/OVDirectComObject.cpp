/*
 * Sends property requests for one object to a daemon through the object's own link, answering a
 * few selectors locally. SetPath creates the link and then runs init; without a link, requests end
 * with kOVAudioErrorBadDevice and HasProperty answers false. The link, the path and the
 * initialised flag are shared between threads under the registry lock, which is held just long
 * enough to read or change them and not while the daemon is asked. Children are rebuilt as a whole
 * from the daemon's sub-device list.
 */
#include "framework/OVDirectComObject.h"

#include "framework/DirectDaemonCom.h"
#include "framework/OVAudioObjectListener.h"

#include <cstdio>

OVDirectComObject::OVDirectComObject(UInt64 objectID) : OVAudioObject(objectID) {
    m_OwnerID = objectID == kAudioObjectSystemObject ? UInt64(0) : UInt64(kAudioObjectSystemObject);
}

OVDirectComObject::~OVDirectComObject() = default;

// Returns a copy, so a request that has begun keeps the link alive even if teardown drops m_Link
// on another thread.
std::shared_ptr<DirectDaemonCom> OVDirectComObject::link() const {
    std::lock_guard lock(RegistryLock());
    return m_Link;
}

void OVDirectComObject::teardown() {
    std::shared_ptr<DirectDaemonCom> old;
    {
        // The link is moved out under the lock but released after it, so its destructor does not
        // run with the registry locked.
        std::lock_guard lock(RegistryLock());
        old = std::move(m_Link);
    }
    old.reset();  // its connection goes before the listeners and children
    OVAudioObject::teardown();
}

void OVDirectComObject::CloseLink() {
    if (auto l = link()) l->CloseConnection();
}

void OVDirectComObject::SetPath(const char* path) {
    {
        std::lock_guard lock(RegistryLock());
        if (m_Path || !path) return;
        // The pointer itself is kept, so the caller's string must outlive this object.
        m_Path = path;
        m_Link = std::make_shared<DirectDaemonCom>(m_ObjectID, path);
    }
    // A tree that cannot be read yet is read again on the device's next owned-objects change.
    (void)init();
}

OSStatus OVDirectComObject::init() {
    {
        std::lock_guard lock(RegistryLock());
        if (m_Initialised || !m_Path) return kOVAudioErrorUnspecified;
    }
    const OSStatus status = OVAudioObject::init();
    std::lock_guard lock(RegistryLock());
    // Set whatever the status was: a later init returns kOVAudioErrorUnspecified even if this one
    // failed.
    m_Initialised = true;
    return status;
}

OVDirectComObject* OVDirectComObject::SystemObjectProxyInstance() {
    static OVDirectComObject* proxy = [] {
        auto* p = new OVDirectComObject(kAudioObjectSystemObject);
        const AudioObjectPropertyAddress a{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeWildcard,
                                           kAudioObjectPropertyElementWildcard};
        // A failed registration is only logged; the proxy is still returned, and is not deleted
        // here.
        if (OVAudioObjectListener::AddListener(0, &a, directOwnedObjectsSystem, nullptr) != 0)
            std::fprintf(stderr, "OVAudio: the unit list will not follow changes (no owned-objects listener)\n");
        return p;
    }();
    return proxy;
}

OSStatus OVDirectComObject::updateChildren(bool clear) {
    if (m_ObjectID == 0) return 0;
    const UInt64 update = beginChildUpdate();
    std::vector<UInt64> children;
    const AudioObjectPropertyAddress subDevs{kbREvantPropertySubDeviceIDList, kAudioObjectPropertyScopeGlobal, 0};
    // HasProperty answers true for this selector without asking the daemon, so this really tests
    // whether there is a link.
    if (HasProperty(&subDevs)) {
        // Installed before the list is read; the other way round, a change between the two steps
        // would go unnoticed.
        installSubDevListListener();
        // A failed read leaves no partial list: the children are replaced by none, and the method
        // still returns 0.
        if (!collectSubDevices(m_ObjectID, children)) children.clear();
    }
    replaceChildren(children, true, update);
    if (clear) {
        std::lock_guard lock(RegistryLock());
        m_ChildrenValid = true;
    }
    return 0;
}

OSStatus OVDirectComObject::SetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                            const void* qualifier, UInt32 dataSize, const void* data) {
    auto l = link();
    if (!l) return kOVAudioErrorBadDevice;
    // This one selector is written to object 0 instead of this object's ID. A null address keeps
    // the own ID and is passed on.
    const UInt64 id = address && address->mSelector == kBrevantPropertyMonitorDevice ? 0 : m_ObjectID;
    return l->SetPropertyData(id, address, qualifierSize, qualifier, dataSize, data);
}

OSStatus OVDirectComObject::IsPropertySettable(const AudioObjectPropertyAddress* address, Boolean* outIsSettable) {
    auto l = link();
    if (!l) return kOVAudioErrorBadDevice;
    return l->IsPropertySettable(m_ObjectID, address, outIsSettable);
}

Boolean OVDirectComObject::HasProperty(const AudioObjectPropertyAddress* address) {
    auto l = link();
    if (!l || !address) return false;
    // These selectors count as present without a round trip to the daemon, but only while there is
    // a link.
    switch (address->mSelector) {
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyOwnedObjects:
        case kbREvantPropertyNumberOfSubDevices:
        case kbREvantPropertySubDeviceIDList:
        case kAudioObjectPropertyManufacturer:
            return true;
        default:
            return l->HasProperty(m_ObjectID, address);
    }
}

OSStatus OVDirectComObject::GetPropertyDataSize(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                                const void* qualifier, UInt32* outSize) {
    auto l = link();
    if (!l) return kOVAudioErrorBadDevice;
    if (!address) return kOVAudioErrorBadSize;
    OSStatus status;
    // True means the request was answered here and status holds the result; otherwise the daemon
    // is asked.
    if (answerSizeLocally(address->mSelector, true, outSize, &status)) return status;
    return l->GetPropertyDataSize(m_ObjectID, address, qualifierSize, qualifier, outSize);
}

OSStatus OVDirectComObject::GetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                            const void* qualifier, UInt32* ioSize, void* outData) {
    auto l = link();
    if (!l) return kOVAudioErrorBadDevice;
    if (!address) return kOVAudioErrorBadObject;
    OSStatus status;
    if (answerDataLocally(address->mSelector, true, ioSize, outData, &status)) return status;
    return l->GetPropertyData(m_ObjectID, address, qualifierSize, qualifier, ioSize, outData);
}

// The arguments are ignored: whatever changed, the whole list is read again.
OSStatus directOwnedObjectsSystem(UInt64, UInt32, const AudioObjectPropertyAddress*, void*) {
    OVAudioObject::Ref system = OVAudioObject::objectForID(kAudioObjectSystemObject, false);
    if (!system) return 0;
    return system->updateChildren(true);
}
