/*
 * Keeps one shared object per 64-bit ID and answers property calls either from that object's
 * cached child list or by asking the audio layer with the low 32 bits of the ID. An object is
 * entered in the registry first and initialised afterwards; init reads class, name, children and
 * owner, and reading the children registers them in turn, so a whole subtree grows from one
 * lookup. List-changed notices run the child update again, and children that have gone are
 * unregistered and torn down. State is copied or swapped under the registry lock, and calls that
 * leave the framework are made after it is released.
 */
#include "framework/OVAudioObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "framework/FrameworkCatalogue.h"
#include "framework/OVAudioObjectListener.h"
#include "framework/OVAudioSystemObject.h"
#include "framework/OVAudioNonCoreAudioObjectPrivate.h"
#include "framework/OVDirectComObject.h"
#include "framework/OrvanePropertyTransport.h"

namespace {

// Owns a share of every registered object, so an object lives at least until its entry is erased,
// and longer if a caller still holds a Ref.
struct Registry {
    std::recursive_mutex lock;
    std::map<UInt64, OVAudioObject::Ref> objects;  // ascending ID
};

Registry& registry() {
    static Registry* r = new Registry;  // lives for the process: objects may be used at exit
    return *r;
}

// Drops the high word, so 0xF_0000002A and 0x2A give the same result. The caller must know that
// the ID belongs to the audio layer before passing the result on.
AudioObjectID low32(UInt64 id) { return static_cast<AudioObjectID>(id & 0xFFFFFFFFull); }

// Zero-extends `count` 32-bit IDs into 64-bit IDs and zero-fills the rest of `outBytes`.
void widenIDs(const AudioObjectID* in, UInt32 count, void* out, UInt32 outBytes) {
    // Only whole 8-byte slots are filled. With 2 IDs and 28 output bytes there is room for 3, so
    // 16 bytes are written and the last 12 are zeroed; with 3 IDs and 16 bytes the third ID is
    // dropped and nothing is left to zero.
    const UInt32 room = outBytes / 8;
    count = std::min(count, room);
    auto* dst = static_cast<unsigned char*>(out);
    for (UInt32 i = 0; i < count; ++i) {
        const UInt64 v = in[i];
        // Copied bytewise because the caller's buffer need not be aligned for a 64-bit store.
        std::memcpy(dst + i * 8, &v, 8);
    }
    std::memset(dst + count * 8, 0, outBytes - count * 8);
}

}  // namespace

std::recursive_mutex& OVAudioObject::RegistryLock() { return registry().lock; }

// When the ID is taken, emplace leaves the existing entry alone, so the caller must go on with the
// returned object and not with the one it passed in.
OVAudioObject::Ref OVAudioObject::enterRegistry(UInt64 id, Ref object) {
    std::lock_guard lock(RegistryLock());
    return registry().objects.emplace(id, std::move(object)).first->second;
}

OVAudioObject::OVAudioObject(UInt64 objectID) : m_ObjectID(objectID), m_ClassID(kAudioObjectPropertyClass) {}

OVAudioObject::~OVAudioObject() {
    // No lock is needed: once the last Ref is gone, no other thread can reach the name. Listeners
    // and children are not handled here but in teardown, which has to run while the object is
    // still whole.
    if (m_Name) CFRelease(m_Name);
}

bool OVAudioObject::propertyNeedsSizeTranlation(UInt32 selector) {
    return selector == kAudioHardwarePropertyDevices || selector == kAudioObjectPropertyOwnedObjects ||
           selector == kAudioObjectPropertyOwner || selector == kAudioDevicePropertyStreams;
}

// ---- registry ------------------------------------------------------------------------------------

OVAudioObject::Ref OVAudioObject::objectForID(UInt64 id, bool create) {
    // Looks up first and creates only if that fails. The lock is released between the two steps,
    // so the creating step has to look again.
    if (id == 0) return nullptr;
    {
        std::lock_guard lock(RegistryLock());
        auto it = registry().objects.find(id);
        if (it != registry().objects.end()) return it->second;
    }
    if (id == kAudioObjectSystemObject) return OVAudioSystemObject::instance();
    // Only audio-layer IDs get an object on first use. Sub-objects and direct-link devices are
    // registered by whoever lists them (their parent, the direct link); an unknown one would
    // otherwise alias the audio-layer object of its low 32 bits, or grow the registry with every
    // garbage ID a client passes.
    if (!create || !isCoreAudioObject(id)) return nullptr;

    Ref object;
    {
        // Another thread may have registered the ID since the first lookup. Its object is then
        // returned, possibly while that thread is still running init on it.
        std::lock_guard lock(RegistryLock());
        auto it = registry().objects.find(id);
        if (it != registry().objects.end()) return it->second;
        object = std::make_shared<OVAudioObject>(id);
        // Registered before init, so that a lookup of this ID made while the tree is being read
        // finds this object and does not build a second one.
        registry().objects.emplace(id, object);
    }
    // An object whose tree cannot be read yet is still the object of its ID; the tree is read
    // again on its next owned-objects change.
    (void)object->init();
    return object;
}

OVAudioObject::Ref OVAudioObject::DirectComObjectID(UInt64 id) {
    if (!isDirectComObject(id)) return nullptr;
    // One hold of the lock covers both lookup and insertion, so two threads asking for a new ID at
    // the same time get the same object. This is possible because no init, which would call out,
    // runs here.
    std::lock_guard lock(RegistryLock());
    auto it = registry().objects.find(id);
    if (it != registry().objects.end()) return it->second;
    // Registered without init: it runs once the device's path is known (SetPath).
    Ref object = std::make_shared<OVDirectComObject>(id);
    registry().objects.emplace(id, object);
    return object;
}

// Returns the sub-object for the ID below the given owner and root, replacing a registered one
// that belongs elsewhere. For example, if 0xF_00000005 is registered under root 0x30 and is now
// listed under root 0x41, the old object is taken out and a new one is entered within the same
// hold of the lock, so no lookup finds the ID missing.
OVAudioObject::Ref OVAudioObject::SubDeviceObjectID(UInt64 id, UInt64 ownerID, UInt64 rootID) {
    if (id == 0) return nullptr;
    if (id == kAudioObjectSystemObject) return OVAudioSystemObject::instance();
    Ref object;
    Ref stale;
    {
        std::lock_guard lock(RegistryLock());
        auto it = registry().objects.find(id);
        if (it != registry().objects.end()) {
            // The same daemon ID below another parent is another object: the old one goes.
            auto* sub = dynamic_cast<OVAudioNonCoreAudioObjectPrivate*>(it->second.get());
            // An entry of another class is returned as it stands; only a private sub-device object
            // can be judged stale, and only when its root or its owner differs.
            if (!sub || (sub->RootID() == rootID && sub->m_OwnerID == ownerID)) return it->second;
            stale = std::move(it->second);
            registry().objects.erase(it);
        }
        object = std::make_shared<OVAudioNonCoreAudioObjectPrivate>(id, ownerID, rootID);
        registry().objects.emplace(id, object);
    }
    // Must come before the new object's init. Teardown works by ID, which both objects share, so
    // running it later would also remove listeners and children that the new object had just
    // registered.
    if (stale) stale->teardown();
    (void)object->init();  // as in objectForID
    return object;
}

// The entry is erased before teardown. Teardown removes the children through this same method, so
// a child list that leads back to this ID finds nothing and the recursion ends.
void OVAudioObject::removeObjectForID(UInt64 id) {
    Ref object;
    {
        std::lock_guard lock(RegistryLock());
        auto it = registry().objects.find(id);
        if (it == registry().objects.end()) return;
        object = std::move(it->second);
        registry().objects.erase(it);
    }
    object->teardown();
}

// May register and initialise an audio-layer object as a side effect. An unknown ID above 32 bits
// gives 0, the same answer as an object without an owner.
UInt64 OVAudioObject::ownerID(UInt64 id) {
    Ref object = objectForID(id, true);
    return object ? object->GetOwnerID() : 0;
}

// Climbs the owner chain to the first ID that fits in 32 bits. From 0xF_00000005 owned by 0x2A,
// the first pass moves to 0x2A and the second returns it. An unknown object yields owner 0, which
// also counts as an audio-layer ID, so the climb ends there with 0.
UInt64 OVAudioObject::CoreAudioownerID(UInt64 id) {
    // Bounded: a chain deeper than this is a cycle in bad data.
    for (int depth = 0; depth < 64; ++depth) {
        if (isCoreAudioObject(id)) return id;
        id = ownerID(id);
    }
    return 0;
}

bool OVAudioObject::isDevice(const OVAudioObject* object) {
    if (!object) return false;
    const AudioClassID c = object->GetClassID();
    return c == kbREvantPrivateClass_SubDevice || c == kAudioAggregateDeviceClassID || c == kAudioDeviceClassID;
}

// Looks up without creating, so an audio-layer device that has not been registered yet answers
// false.
bool OVAudioObject::isDevice(UInt64 id) {
    Ref object = objectForID(id, false);
    return isDevice(object.get());
}

void OVAudioObject::Show(UInt64 id) {
    if (Ref object = objectForID(id, true)) object->Show();
}

std::vector<UInt64> OVAudioObject::RegisteredIDs() {
    std::lock_guard lock(RegistryLock());
    std::vector<UInt64> ids;
    ids.reserve(registry().objects.size());
    for (const auto& [id, object] : registry().objects) ids.push_back(id);
    return ids;
}

// Counts by the owner recorded in each registered object, not by this object's child list. The two
// can differ, for instance while a child has been registered but its owner is not yet known. The
// cost is one pass over the whole registry.
size_t OVAudioObject::NumberOfOwnedObjects() const {
    std::lock_guard lock(RegistryLock());
    size_t n = 0;
    for (const auto& [id, object] : registry().objects)
        if (object->m_OwnerID == m_ObjectID) ++n;
    return n;
}

// ---- accessors -----------------------------------------------------------------------------------

AudioClassID OVAudioObject::GetClassID() const {
    std::lock_guard lock(RegistryLock());
    return m_ClassID;
}

UInt64 OVAudioObject::GetOwnerID() const {
    std::lock_guard lock(RegistryLock());
    return m_OwnerID;
}

CFStringRef OVAudioObject::CopyName() const {
    // The retain has to happen under the lock, because a repeated init releases the old name and
    // would otherwise free it between the read and the retain.
    std::lock_guard lock(RegistryLock());
    return m_Name ? static_cast<CFStringRef>(CFRetain(m_Name)) : nullptr;
}

std::vector<UInt64> OVAudioObject::Children() const {
    std::lock_guard lock(RegistryLock());
    return m_Children;
}

bool OVAudioObject::ChildrenValid() const {
    std::lock_guard lock(RegistryLock());
    return m_ChildrenValid;
}

// ---- lifecycle -----------------------------------------------------------------------------------

void OVAudioObject::teardown() {
    // Listeners go first, so that no notice is delivered for this ID while its subtree is being
    // taken apart.
    OVAudioObjectListener::RemoveAllListeners(m_ObjectID);
    bool drainInstalled;
    std::vector<UInt64> children;
    {
        std::lock_guard lock(RegistryLock());
        // Flag and list are taken over and cleared in one step. A second teardown finds nothing
        // left to do, and the calls below work on local copies without the lock.
        drainInstalled = std::exchange(m_SubObjectListenerInstalled, false);
        children.swap(m_Children);
        m_ChildrenValid = false;
    }
    if (drainInstalled) {
        const AudioObjectPropertyAddress a{kbREvantPrivateProperty_NonCAListenerTransport,
                                           kAudioObjectPropertyScopeOutput, 0};
        // Gone already if the daemon dropped it; nothing else to undo.
        (void)OVAudioObjectListener::RemoveListener(m_ObjectID, &a, handleSubObjectListener, OVClientDataForID(m_ObjectID));
    }
    for (UInt64 child : children) removeObjectForID(child);
}

// A class or name that cannot be read is not an error: the fields become 0 and null. The returned
// status comes from the child update and, if that succeeded, from the owner.
OSStatus OVAudioObject::init() {
    AudioClassID classID = 0;
    UInt32 size = sizeof classID;
    const AudioObjectPropertyAddress classAddress{kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal, 0};
    if (OVAudioObjectGetPropertyData(m_ObjectID, &classAddress, 0, nullptr, &size, &classID) != 0) classID = 0;

    CFStringRef name = nullptr;
    size = sizeof name;
    const AudioObjectPropertyAddress nameAddress{kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, 0};
    if (OVAudioObjectGetPropertyData(m_ObjectID, &nameAddress, 0, nullptr, &size, &name) != 0) name = nullptr;
    {
        std::lock_guard lock(RegistryLock());
        m_ClassID = classID;
        // Init can run more than once on an object, so the reference held from the previous run is
        // released before the new one is taken over.
        if (m_Name) CFRelease(m_Name);
        m_Name = name;
    }

    // The list is marked valid even when this fails. From then on owned-objects requests are
    // answered from the cached list, which is empty if no update has succeeded yet. After a
    // failure the owner is not read and keeps its earlier value.
    const OSStatus status = updateChildren(true);
    {
        std::lock_guard lock(RegistryLock());
        m_ChildrenValid = true;
    }
    if (status != 0) return status;
    return updateOwner();
}

OSStatus OVAudioObject::updateOwner() {
    UInt64 owner = 0;
    UInt32 size = sizeof owner;
    const AudioObjectPropertyAddress a{kAudioObjectPropertyOwner, kAudioObjectPropertyScopeGlobal, 0};
    const OSStatus status = OVAudioObjectGetPropertyData(m_ObjectID, &a, 0, nullptr, &size, &owner);
    // On failure the last known owner stays in place.
    if (status == 0) {
        std::lock_guard lock(RegistryLock());
        m_OwnerID = owner;
    }
    return status;
}

OSStatus OVAudioObject::installSubObjectPropListenerHandler() {
    {
        std::lock_guard lock(RegistryLock());
        if (m_SubObjectListenerInstalled) return 0;
        // The flag is set before the call so that a concurrent caller turns back without the lock
        // being held during registration. That caller gets 0 even though the first attempt may
        // still fail, in which case the flag is cleared and a later call can try again.
        m_SubObjectListenerInstalled = true;
    }
    // Teardown removes the listener with the same selector, scope and element, the same procedure
    // and the same client data. Change them together, or the removal no longer matches.
    const AudioObjectPropertyAddress a{kbREvantPrivateProperty_NonCAListenerTransport, kAudioObjectPropertyScopeOutput, 0};
    const OSStatus status =
        OVAudioObjectAddPropertyListener(m_ObjectID, &a, handleSubObjectListener, OVClientDataForID(m_ObjectID));
    if (status != 0) {
        std::lock_guard lock(RegistryLock());
        m_SubObjectListenerInstalled = false;
    }
    return status;
}

void OVAudioObject::installSubDevListListener() {
    {
        std::lock_guard lock(RegistryLock());
        // Once per object: each firing re-reads the children, and a second registration would
        // double every re-read (and add a third on the next one).
        if (m_SubDevListListenerInstalled) return;
        m_SubDevListListenerInstalled = true;
    }
    const AudioObjectPropertyAddress a{kbREvantPropertySubDeviceIDList, kAudioObjectPropertyScopeWildcard,
                                       kAudioObjectPropertyElementWildcard};
    // A failure is not reported. updateChildren calls this method on each run that finds the
    // property present, so the next run tries again.
    if (OVAudioObjectAddPropertyListener(m_ObjectID, &a, BrevantSubDevListChanged, OVClientDataForID(m_ObjectID)) != 0) {
        std::lock_guard lock(RegistryLock());
        m_SubDevListListenerInstalled = false;
    }
}

bool OVAudioObject::collectSubDevices(UInt64 rootID, std::vector<UInt64>& children) {
    const AudioObjectPropertyAddress a{kbREvantPropertySubDeviceIDList, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    if (OVAudioObjectGetPropertyDataSize(m_ObjectID, &a, 0, nullptr, &size) != 0) return false;
    // Only whole 32-bit IDs count: a reported size of 10 becomes 8, which is two IDs. An empty
    // list is a successful read, unlike a failed one.
    size &= ~3u;
    if (size == 0) return true;
    std::vector<UInt32> ids(size / 4);
    UInt32 ioSize = size;
    // The vector starts zeroed, so if fewer IDs arrive than the size call announced, the unused
    // slots stay 0 and are skipped below.
    if (OVAudioObjectGetPropertyData(m_ObjectID, &a, 0, nullptr, &ioSize, ids.data()) != 0) return false;
    for (UInt32 v : ids) {
        if (v == 0) continue;  // 0 is no object
        // ID 0x2A from the list becomes 0xF_0000002A, which keeps it apart from the audio-layer
        // object 0x2A.
        const UInt64 subID = (kOVSubObjectHighWord << 32) | v;
        if (std::find(children.begin(), children.end(), subID) != children.end()) continue;
        children.push_back(subID);
        // This object becomes the owner, while the root is passed through unchanged, so
        // sub-objects at any depth name the same root.
        SubDeviceObjectID(subID, m_ObjectID, rootID);
    }
    return true;
}

UInt64 OVAudioObject::beginChildUpdate() {
    std::lock_guard lock(RegistryLock());
    return ++m_ChildUpdatesBegun;
}

// Suppose updates 1 and 2 overlap. If 2 finishes first, the applied number is 2 and the result of
// 1 is dropped; if 1 finishes first, it is applied and then replaced by 2.
bool OVAudioObject::replaceChildren(std::vector<UInt64> newChildren, bool removeOld, UInt64 update) {
    std::vector<UInt64> removed;
    {
        std::lock_guard lock(RegistryLock());
        // A list read before the one already applied would bring back children that have gone
        // and drop ones that came.
        if (update < m_ChildUpdateApplied) return false;
        m_ChildUpdateApplied = update;
        if (removeOld) {
            for (UInt64 old : m_Children) {
                // Direct-link IDs such as 0x1FF_00000001 lie above the floor and stay registered,
                // although they leave this child list; sub-object IDs such as 0xF_00000001 lie
                // below it and are removed.
                if (old >= kOVDirectComIDFloor && isCoreAudioObject()) continue;  // the direct link's own
                if (std::find(newChildren.begin(), newChildren.end(), old) == newChildren.end())
                    removed.push_back(old);
            }
        }
        // Must follow the comparison above, since the move empties newChildren.
        m_Children = std::move(newChildren);
    }
    // Runs after the lock is released, because each removal calls into the listener code.
    for (UInt64 id : removed) removeObjectForID(id);
    return true;
}

OSStatus OVAudioObject::updateChildren(bool clear) {
    // The number has to be drawn before the first read, so that it orders updates by the age of
    // their data. An update that returns early on an error never applies its number and leaves the
    // old list in place.
    const UInt64 update = beginChildUpdate();
    // The owned objects come from the audio layer itself, not from the local answer: the child
    // list stays valid (and answers clients) while it is being re-read.
    const AudioObjectPropertyAddress owned{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    OSStatus status = AudioObjectGetPropertyDataSize(low32(m_ObjectID), &owned, 0, nullptr, &size);
    if (status != 0) return status;

    std::vector<UInt64> children;
    if (size >= 4) {
        std::vector<AudioObjectID> ids(size / 4);
        UInt32 ioSize = UInt32(ids.size() * 4);
        status = AudioObjectGetPropertyData(low32(m_ObjectID), &owned, 0, nullptr, &ioSize, ids.data());
        if (status != 0) return status;
        // The list may shrink between the size call and the data call. If 5 IDs were announced but
        // ioSize comes back as 12, only the first 3 are kept.
        ids.resize(std::min<size_t>(ids.size(), ioSize / 4));
        for (AudioObjectID id : ids) {
            if (id == 0) continue;
            children.push_back(id);
            // A child seen for the first time runs its own init here and so reads its own
            // children; one already registered is only looked up.
            objectForID(id, true);
        }
    }
    // Marks where the audio layer's IDs end and the sub-device IDs begin.
    const size_t ownedCount = children.size();

    const AudioObjectPropertyAddress subDevs{kbREvantPropertySubDeviceIDList, kAudioObjectPropertyScopeGlobal, 0};
    if (OVAudioObjectHasProperty(m_ObjectID, &subDevs)) {
        installSubDevListListener();
        // The object passes its own ID as root: at this level it is the root device of the
        // sub-devices it lists.
        if (!collectSubDevices(m_ObjectID, children)) children.resize(ownedCount);
    }

    // An empty list normally keeps the old children registered. For the system object it is
    // authoritative: the last unit unplugged must leave, or a new unit would find its stale
    // sub-objects (rooted at the dead device) under the same IDs.
    replaceChildren(children, !children.empty() || m_EmptyChildListRemoves, update);
    if (clear) {
        std::lock_guard lock(RegistryLock());
        m_ChildrenValid = true;
    }
    return 0;
}

void OVAudioObject::Show() { AudioObjectShow(low32(m_ObjectID)); }

// ---- properties ----------------------------------------------------------------------------------

bool OVAudioObject::answerSizeLocally(UInt32 selector, bool withOwner, UInt32* outSize, OSStatus* status) const {
    // Without a valid child list the method returns false and the caller goes on to its next
    // source. A null outSize still counts as answered, with an error status.
    std::lock_guard lock(RegistryLock());
    if (!m_ChildrenValid) return false;
    if (selector == kAudioObjectPropertyOwnedObjects) {
        if (!outSize) {
            *status = kOVAudioErrorBadSize;
        } else {
            *outSize = UInt32(m_Children.size() * 8);
            *status = 0;
        }
        return true;
    }
    if (withOwner && selector == kAudioObjectPropertyOwner) {
        if (!outSize) {
            *status = kOVAudioErrorBadSize;
        } else {
            *outSize = 8;
            *status = 0;
        }
        return true;
    }
    return false;
}

bool OVAudioObject::answerDataLocally(UInt32 selector, bool withOwner, const UInt32* ioSize, void* outData,
                                      OSStatus* status) const {
    std::lock_guard lock(RegistryLock());
    if (!m_ChildrenValid) return false;
    if (selector == kAudioObjectPropertyOwnedObjects) {
        // The size must match exactly. Three children need 24 bytes; both 16 and 32 are refused. A
        // caller whose list changed after it asked for the size gets the error and has to ask
        // again.
        if (!ioSize || !outData || *ioSize != m_Children.size() * 8) {
            *status = kOVAudioErrorBadSize;
        } else {
            std::memcpy(outData, m_Children.data(), m_Children.size() * 8);
            *status = 0;
        }
        return true;
    }
    if (withOwner && selector == kAudioObjectPropertyOwner) {
        if (!ioSize || !outData || *ioSize != 8) {
            *status = kOVAudioErrorBadSize;
        } else {
            std::memcpy(outData, &m_OwnerID, 8);
            *status = 0;
        }
        return true;
    }
    return false;
}

// Passes the data through unchanged, with no conversion of 64-bit IDs to 32-bit ones.
OSStatus OVAudioObject::SetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                        const void* qualifier, UInt32 dataSize, const void* data) {
    return AudioObjectSetPropertyData(low32(m_ObjectID), address, qualifierSize, qualifier, dataSize, data);
}

OSStatus OVAudioObject::RemovePropertyListener(const AudioObjectPropertyAddress*, OVAudioObjectPropertyListenerProc,
                                               void*) {
    return 0;
}

OSStatus OVAudioObject::AddPropertyListener(const AudioObjectPropertyAddress*, OVAudioObjectPropertyListenerProc,
                                            void*) {
    return 0;
}

OSStatus OVAudioObject::IsPropertySettable(const AudioObjectPropertyAddress* address, Boolean* outIsSettable) {
    return AudioObjectIsPropertySettable(low32(m_ObjectID), address, outIsSettable);
}

Boolean OVAudioObject::HasProperty(const AudioObjectPropertyAddress* address) {
    return AudioObjectHasProperty(low32(m_ObjectID), address);
}

// Tries three sources in order: the cached child list, the fixed size of selectors that have one,
// and the audio layer. The owner is not answered from the cache here, hence the false.
OSStatus OVAudioObject::GetPropertyDataSize(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                            const void* qualifier, UInt32* outSize) {
    if (!address) return kOVAudioErrorBadSize;
    OSStatus status;
    if (answerSizeLocally(address->mSelector, false, outSize, &status)) return status;
    if (brevantPropertyUsesBrevantData(address->mSelector)) {
        if (outSize) *outSize = brevantUtilGetPropertySize(address->mSelector);
        return 0;
    }
    UInt32 size = 0;
    status = AudioObjectGetPropertyDataSize(low32(m_ObjectID), address, qualifierSize, qualifier, &size);
    if (status != 0) return status;
    // Each 4-byte ID reaches the client as 8 bytes, so 12 bytes from the audio layer are reported
    // as 24.
    if (propertyNeedsSizeTranlation(address->mSelector)) size = Translate_AudioObjectID_To_OVAudioObject(size);
    if (outSize) *outSize = size;
    return 0;
}

OSStatus OVAudioObject::GetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                        const void* qualifier, UInt32* ioSize, void* outData) {
    if (!address || !ioSize) return kOVAudioErrorBadSize;
    OSStatus status;
    if (answerDataLocally(address->mSelector, false, ioSize, outData, &status)) return status;
    if (propertyNeedsSizeTranlation(address->mSelector)) {
        if (!outData) return kOVAudioErrorBadSize;
        const UInt32 outBytes = *ioSize;
        // Converts the client's room into the audio layer's terms: 24 bytes hold three IDs, so 12
        // bytes are requested. The extra element in the vector keeps data() usable when the room
        // is below 8 bytes and caSize is 0.
        UInt32 caSize = Translate_OVAudioObjectID_To_AudioObject(outBytes);
        std::vector<AudioObjectID> ids(caSize / 4 + 1);
        status = AudioObjectGetPropertyData(low32(m_ObjectID), address, qualifierSize, qualifier, &caSize, ids.data());
        if (status != 0) return status;
        // caSize now holds what the audio layer delivered. If it filled 8 of the 12 bytes, two IDs
        // are widened and the client's third slot is set to 0.
        widenIDs(ids.data(), caSize / 4, outData, outBytes);
        return 0;
    }
    // The caller's size is an input only.
    UInt32 size = *ioSize;
    return AudioObjectGetPropertyData(low32(m_ObjectID), address, qualifierSize, qualifier, &size, outData);
}

// ---- sub-object changes --------------------------------------------------------------------------

OSStatus OVAudioObject::HandleSubObjectPropertyListener() {
    // Bounded so that a peer that never reports an empty queue cannot hold the notification thread.
    constexpr int kMaxChangesPerNotice = 4096;
    const AudioObjectPropertyAddress a{kbREvantPrivateProperty_NonCAListenerTransport, kAudioObjectPropertyScopeGlobal, 0};
    for (int i = 0; i < kMaxChangesPerNotice; ++i) {
        // A fresh zeroed record for each round keeps fields of the previous change from showing
        // through.
        _OrvanePropertyTransport record{};
        UInt32 size = sizeof record;
        const OSStatus status = GetPropertyData(&a, 0, nullptr, &size, &record);
        if (status == kOVAudioErrorUnsupported) return 0;  // queue empty
        if (status != 0) return status;
        // A listener's status or a change for an object nobody listens to does not stop the
        // drain: the changes behind it would otherwise wait for an unrelated notice.
        AudioObjectPropertyAddress changed = record.mAddress;
        (void)OVAudioObjectListener::Call((kOVSubObjectHighWord << 32) | record.mSubObjectID, changed);
    }
    // Reached only at the limit. Changes still queued stay there until the next notice starts
    // another drain.
    return 0;
}

OSStatus handleSubObjectListener(UInt64, UInt32, const AudioObjectPropertyAddress*, void* clientData) {
    // The lookup does not create, so a notice that arrives after the root was unregistered ends
    // here. The Ref keeps the object alive through the drain even if it is unregistered meanwhile.
    OVAudioObject::Ref root = OVAudioObject::objectForID(OVIDFromClientData(clientData), false);
    if (!root) return kOVAudioErrorBadObject;
    return root->HandleSubObjectPropertyListener();
}

OSStatus BrevantSubDevListChanged(UInt64, UInt32, const AudioObjectPropertyAddress*, void* clientData) {
    OVAudioObject::Ref object = OVAudioObject::objectForID(OVIDFromClientData(clientData), false);
    // A notice for an object that has gone is nothing to report, unlike in the handler above,
    // which returns an error.
    if (!object) return 0;
    // The call is virtual, so each class re-reads its children in its own way.
    return object->updateChildren(true);
}
