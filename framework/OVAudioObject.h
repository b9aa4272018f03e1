// One object of the framework's tree, addressed by a 64-bit ID, and the process-wide registry
// from ID to object.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "framework/OVAudio.h"
#include "platform/base/CoreAudioTypes.h"

// ID space: see OVAudio.h.
inline constexpr UInt64 kOVSubObjectHighWord = 0xF;
inline constexpr UInt64 kOVDirectComHighWord = 0x1FF;
inline constexpr UInt64 kOVDirectComIDFloor = UInt64(1) << 40;

// The state of an object (class, name, owner, children and its flags) and the registry map are
// guarded by one recursive registry lock, which is never held while the audio layer, the daemon
// link or a listener is called: those may call back into the framework on the same thread (a
// listener reads properties) or on another (the notification thread re-reads children).
// Objects are shared: a call in flight keeps its object alive after the registry dropped it.
class OVAudioObject : public std::enable_shared_from_this<OVAudioObject> {
public:
    using Ref = std::shared_ptr<OVAudioObject>;

    explicit OVAudioObject(UInt64 objectID);
    virtual ~OVAudioObject();
    OVAudioObject(const OVAudioObject&) = delete;
    OVAudioObject& operator=(const OVAudioObject&) = delete;

    // ---- the ID space ----
    [[nodiscard]] static bool isCoreAudioObject(UInt64 id) { return id <= 0xFFFFFFFFull; }
    [[nodiscard]] static bool isDirectComObject(UInt64 id) { return (id >> 32) == kOVDirectComHighWord; }
    [[nodiscard]] static bool isSubObjectID(UInt64 id) { return (id >> 32) == kOVSubObjectHighWord; }
    [[nodiscard]] bool isCoreAudioObject() const { return isCoreAudioObject(m_ObjectID); }
    [[nodiscard]] bool isDirectComObject() const { return isDirectComObject(m_ObjectID); }
    // ID arrays cross the audio layer as 32-bit IDs and reach clients as 64-bit IDs.
    [[nodiscard]] static bool propertyNeedsSizeTranlation(UInt32 selector);
    static UInt32 Translate_AudioObjectID_To_OVAudioObject(UInt32 size) { return (size & ~3u) * 2; }
    static UInt32 Translate_OVAudioObjectID_To_AudioObject(UInt32 size) { return (size >> 3) * 4; }

    // ---- the registry ----
    // NULL for 0, for an unknown ID without `create`, and for any unknown ID above 0xFFFFFFFF:
    // sub-objects and direct-link devices exist only once their parent or the direct link lists
    // them.
    static Ref objectForID(UInt64 id, bool create);
    // The direct-link device object for `id` (high word 0x1FF), registered on first use without
    // init; NULL for any other ID.
    static Ref DirectComObjectID(UInt64 id);
    // Unregisters the object and tears down its listeners and subtree; nothing when absent.
    static void removeObjectForID(UInt64 id);
    static Ref SubDeviceObjectID(UInt64 id, UInt64 ownerID, UInt64 rootID);
    static UInt64 ownerID(UInt64 id);
    static UInt64 CoreAudioownerID(UInt64 id);
    [[nodiscard]] static bool isDevice(const OVAudioObject* object);
    [[nodiscard]] static bool isDevice(UInt64 id);
    static void Show(UInt64 id);
    // Registered IDs in ascending order (a snapshot).
    static std::vector<UInt64> RegisteredIDs();
    size_t NumberOfOwnedObjects() const;

    // ---- operations (any thread) ----
    [[nodiscard]] virtual OSStatus installSubObjectPropListenerHandler();
    [[nodiscard]] virtual OSStatus updateChildren(bool clear);
    [[nodiscard]] virtual OSStatus init();
    [[nodiscard]] virtual OSStatus updateOwner();
    virtual void Show();
    [[nodiscard]] virtual OSStatus SetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                     const void* qualifier, UInt32 dataSize, const void* data);
    [[nodiscard]] virtual OSStatus RemovePropertyListener(const AudioObjectPropertyAddress* address,
                                            OVAudioObjectPropertyListenerProc proc, void* clientData);
    [[nodiscard]] virtual OSStatus AddPropertyListener(const AudioObjectPropertyAddress* address,
                                         OVAudioObjectPropertyListenerProc proc, void* clientData);
    [[nodiscard]] virtual OSStatus IsPropertySettable(const AudioObjectPropertyAddress* address, Boolean* outIsSettable);
    [[nodiscard]] virtual OSStatus GetPropertyDataSize(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                         const void* qualifier, UInt32* outSize);
    virtual Boolean HasProperty(const AudioObjectPropertyAddress* address);
    [[nodiscard]] virtual OSStatus GetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                     const void* qualifier, UInt32* ioSize, void* outData);

    // Drains the pending changes of this root device's sub-objects ('OVH7') into their listeners.
    [[nodiscard]] OSStatus HandleSubObjectPropertyListener();

    UInt64 GetObjectID() const { return m_ObjectID; }
    AudioClassID GetClassID() const;
    UInt64 GetOwnerID() const;
    // A new reference to the name (caller releases), or NULL.
    CFStringRef CopyName() const;
    std::vector<UInt64> Children() const;
    [[nodiscard]] bool ChildrenValid() const;

    // The registry lock (recursive). Exposed for the framework's own classes only.
    static std::recursive_mutex& RegistryLock();
    // Registers `object` under `id` unless the ID is taken; returns the registered object.
    static Ref enterRegistry(UInt64 id, Ref object);

protected:
    // The work of the destructor that calls out (listeners, children): run by removeObjectForID
    // after the entry is gone, outside the registry lock.
    virtual void teardown();

    // Local answers of 'ownd' (and 'stdv' when `withOwner`) from a valid child list. Returns true
    // when it answered, with the status in *status.
    [[nodiscard]] bool answerSizeLocally(UInt32 selector, bool withOwner, UInt32* outSize, OSStatus* status) const;
    [[nodiscard]] bool answerDataLocally(UInt32 selector, bool withOwner, const UInt32* ioSize, void* outData,
                           OSStatus* status) const;
    // Numbers a child update at its start. Updates of one object may overlap (a client thread's
    // init, the notification thread's list-changed notice): only the result of the latest begun
    // update that has finished stands.
    UInt64 beginChildUpdate();
    // Unless a later-begun update has already replaced the list: replaces the child list and, when
    // `removeOld`, removes from the registry each old child that is not in the new list. False
    // when the result was stale and dropped.
    bool replaceChildren(  // false: a list older than the one applied, dropped
        std::vector<UInt64> newChildren, bool removeOld, UInt64 update);
    // Adds the {'REsi', '****', wildcard} list-changed listener on this object once.
    void installSubDevListListener();
    // Reads this object's 'REsi' list through the exports and registers each sub-device under
    // `rootID`; appends their IDs to `children`. False when the list could not be read.
    [[nodiscard]] bool collectSubDevices(UInt64 rootID, std::vector<UInt64>& children);

    const UInt64 m_ObjectID;
    // Guarded by the registry lock:
    AudioClassID m_ClassID;
    UInt64 m_OwnerID = 0;
    CFStringRef m_Name = nullptr;
    bool m_ChildrenValid = false;
    bool m_SubObjectListenerInstalled = false;
    bool m_SubDevListListenerInstalled = false;
    std::vector<UInt64> m_Children;
    UInt64 m_ChildUpdatesBegun = 0;
    UInt64 m_ChildUpdateApplied = 0;
    // Whether an empty child list removes the old children (the system object's device list).
    bool m_EmptyChildListRemoves = false;

    friend class OVAudioSystemObject;
};

// Listener procedures handed to the listener registry. Client data is the 64-bit ID of the object
// concerned (never a pointer, which could outlive its object).
[[nodiscard]] OSStatus handleSubObjectListener(UInt64 id, UInt32 count, const AudioObjectPropertyAddress* addresses, void* clientData);
[[nodiscard]] OSStatus BrevantSubDevListChanged(UInt64 id, UInt32 count, const AudioObjectPropertyAddress* addresses, void* clientData);

inline void* OVClientDataForID(UInt64 id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }
inline UInt64 OVIDFromClientData(void* clientData) { return static_cast<UInt64>(reinterpret_cast<uintptr_t>(clientData)); }
