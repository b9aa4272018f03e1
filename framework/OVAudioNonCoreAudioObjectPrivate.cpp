/*
 * Serves the properties of a sub-device by way of its root object, since the audio layer has no
 * object of its own for it. A request takes one of three ways: a few selectors are asked of the
 * root unchanged, some are answered locally from what the object keeps, and the rest are packed
 * into a transport record that names the sub-device and is sent to the root as one private
 * property. All requests to the root use the exported calls with m_RootID. The child list is
 * rebuilt from the root's sub-devices, at init and on each later update.
 */
#include "framework/OVAudioNonCoreAudioObjectPrivate.h"

#include "framework/OrvanePropertyTransport.h"

namespace {

_OrvanePropertyTransport makeRecord(UInt64 id, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                                    const void* qualifier, UInt32 dataSize, void* data) {
    _OrvanePropertyTransport record{};
    // The root knows the sub-device by the low word alone: 0xF00000003 is sent as 3.
    record.mSubObjectID = static_cast<UInt32>(id & 0xFFFFFFFFull);
    record.mAddress = address;
    record.mQualifierDataSize = qualifierSize;
    // Qualifier and data are stored as pointers, not copied, so a record must not outlive the call
    // whose arguments it was built from.
    record.mQualifierData = qualifier;
    record.mDataSize = dataSize;
    record.mData = data;
    return record;
}

constexpr AudioObjectPropertyAddress kTransport{kbREvantPrivateProperty_PropertyTransport,
                                                kAudioObjectPropertyScopeGlobal, 0};
constexpr AudioObjectPropertyAddress kTransportInfo{kbREvantPrivateProperty_PropertyTransportInfo,
                                                    kAudioObjectPropertyScopeGlobal, 0};

}  // namespace

OVAudioNonCoreAudioObjectPrivate::OVAudioNonCoreAudioObjectPrivate(UInt64 objectID, UInt64 ownerID, UInt64 rootID)
    : OVAudioObject(objectID), m_RootID(rootID) {
    m_ClassID = kbREvantPrivateClass_SubDevice;
    m_OwnerID = ownerID;
}

bool OVAudioNonCoreAudioObjectPrivate::DeferToRootOwner(UInt32 selector) {
    // These two describe the whole unit, so a sub-device gives its root's answer.
    return selector == kAudioObjectPropertyManufacturer || selector == kAudioDevicePropertyTransportType;
}

OSStatus OVAudioNonCoreAudioObjectPrivate::installSubObjectPropListenerHandler() {
    Ref root = objectForID(m_RootID, false);
    // The root is looked up by ID each time; when it is gone there is nothing to install on, and
    // that counts as success.
    return root ? root->installSubObjectPropListenerHandler() : 0;
}

OSStatus OVAudioNonCoreAudioObjectPrivate::init() {
    // Runs before the lock is taken, because updateChildren takes the same lock itself.
    const OSStatus status = updateChildren(true);
    std::lock_guard lock(RegistryLock());
    m_ChildrenValid = true;
    return status;
}

OSStatus OVAudioNonCoreAudioObjectPrivate::updateChildren(bool clear) {
    // Taken before the list is read, so replaceChildren can tell which update the result belongs
    // to.
    const UInt64 update = beginChildUpdate();
    std::vector<UInt64> children;
    const AudioObjectPropertyAddress subDevs{kbREvantPropertySubDeviceIDList, kAudioObjectPropertyScopeGlobal, 0};
    if (HasProperty(&subDevs)) {
        // Listening starts before the list is read, so that a change between the two steps is not
        // missed.
        installSubDevListListener();
        if (!collectSubDevices(m_RootID, children)) children.clear();
    }
    // A failed or empty list removes the old children too.
    replaceChildren(children, true, update);
    if (clear) {
        std::lock_guard lock(RegistryLock());
        m_ChildrenValid = true;
    }
    // A list that could not be read counts as no children and not as an error, so init returns 0
    // in that case too.
    return 0;
}

OSStatus OVAudioNonCoreAudioObjectPrivate::SetPropertyData(const AudioObjectPropertyAddress* address,
                                                           UInt32 qualifierSize, const void* qualifier,
                                                           UInt32 dataSize, const void* data) {
    if (!address) return kOVAudioErrorBadSize;
    // Setting the clock source joins the root's selectors here only; reading it takes the usual
    // way below.
    if (DeferToRootOwner(address->mSelector) || address->mSelector == kAudioDevicePropertyClockSource)
        return OVAudioObjectSetPropertyData(m_RootID, address, qualifierSize, qualifier, dataSize, data);
    _OrvanePropertyTransport record =
        makeRecord(m_ObjectID, *address, qualifierSize, qualifier, dataSize, const_cast<void*>(data));
    return OVAudioObjectSetPropertyData(m_RootID, &kTransport, 0, nullptr, sizeof record, &record);
}

OSStatus OVAudioNonCoreAudioObjectPrivate::IsPropertySettable(const AudioObjectPropertyAddress* address,
                                                              Boolean* outIsSettable) {
    if (address && DeferToRootOwner(address->mSelector))
        return OVAudioObjectIsPropertySettable(m_RootID, address, outIsSettable);
    // Also the answer for a null address; the output is left untouched.
    return kOVAudioErrorUnsupported;
}

OSStatus OVAudioNonCoreAudioObjectPrivate::GetPropertyDataSize(const AudioObjectPropertyAddress* address,
                                                               UInt32 qualifierSize, const void* qualifier,
                                                               UInt32* outSize) {
    if (!address) return kOVAudioErrorBadSize;
    if (DeferToRootOwner(address->mSelector))
        return OVAudioObjectGetPropertyDataSize(m_RootID, address, qualifierSize, qualifier, outSize);
    OSStatus status;
    if (answerSizeLocally(address->mSelector, true, outSize, &status)) return status;

    OrvanePropertyTransportInfo info{};
    // The data of this record is the info structure: the root fills it in, and the property's size
    // is then read from info.mDataSize.
    _OrvanePropertyTransport record = makeRecord(m_ObjectID, *address, qualifierSize, qualifier, sizeof info, &info);
    UInt32 size = sizeof record;
    status = OVAudioObjectGetPropertyData(m_RootID, &kTransportInfo, 0, nullptr, &size, &record);
    // ID lists need their size converted, because callers receive 64-bit IDs. On failure the
    // caller's size is not written.
    if (status == 0 && outSize) {
        *outSize = propertyNeedsSizeTranlation(address->mSelector) ? Translate_AudioObjectID_To_OVAudioObject(info.mDataSize)
                                                                   : info.mDataSize;
    }
    return status;
}

Boolean OVAudioNonCoreAudioObjectPrivate::HasProperty(const AudioObjectPropertyAddress* address) {
    if (!address) return false;
    if (DeferToRootOwner(address->mSelector)) return OVAudioObjectHasProperty(m_RootID, address);
    // Answered without asking the root, so the check in updateChildren holds for every sub-device.
    switch (address->mSelector) {
        case kAudioObjectPropertyOwner:
        case kAudioObjectPropertyOwnedObjects:
        case kbREvantPropertyNumberOfSubDevices:
        case kbREvantPropertySubDeviceIDList:
            return true;
        default:
            break;
    }
    UInt32 size = 0;
    // A property exists when its size can be had without a qualifier; any error counts as absent.
    return GetPropertyDataSize(address, 0, nullptr, &size) == 0;
}

OSStatus OVAudioNonCoreAudioObjectPrivate::GetPropertyData(const AudioObjectPropertyAddress* address,
                                                           UInt32 qualifierSize, const void* qualifier, UInt32* ioSize,
                                                           void* outData) {
    if (!address) return kOVAudioErrorBadSize;
    if (DeferToRootOwner(address->mSelector))
        return OVAudioObjectGetPropertyData(m_RootID, address, qualifierSize, qualifier, ioSize, outData);
    OSStatus status;
    if (answerDataLocally(address->mSelector, true, ioSize, outData, &status)) return status;
    // Checked only now, since the ways above receive the pointer itself; from here on its value is
    // needed.
    if (!ioSize) return kOVAudioErrorBadSize;
    _OrvanePropertyTransport record = makeRecord(m_ObjectID, *address, qualifierSize, qualifier, *ioSize, outData);
    // This is the size of the record. The caller's size travels inside it by value, so *ioSize
    // keeps its value on this way.
    UInt32 size = sizeof record;
    return OVAudioObjectGetPropertyData(m_RootID, &kTransport, 0, nullptr, &size, &record);
}
