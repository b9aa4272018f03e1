// The base of every model object: ties each attribute of its entity to one property of the audio
// object it mirrors (read at set-up, written on a user's edit, copied in on a hardware change
// without being written back), and announces edits and tree changes.
#pragma once

#include "App/Model/OVAudioModelHardware.h"
#include "platform/foundation/Value.h"
#include "platform/objstore/ManagedObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// Carries one hardware change to the main thread.
struct OVAudioObjectChangeInfo {
    OVAudioObjectChangeInfo(UInt64 id, const AudioObjectPropertyAddress& address) : OVAudioID(id), changeAddress(address) {}
    UInt64 OVAudioID;
    AudioObjectPropertyAddress changeAddress;
};

OSStatus devicesListenerProc(UInt64 inObjectID, UInt32 inNumberAddresses, const AudioObjectPropertyAddress* inAddresses,
                             void* inClientData);
OSStatus CADevicesListenerProc(AudioObjectID inObjectID, UInt32 inNumberAddresses,
                               const AudioObjectPropertyAddress* inAddresses, void* inClientData);

class OVAudioManagedObject : public zarn::kit::ManagedObject {
    KV_CLASS(OVAudioManagedObject, zarn::kit::ManagedObject)
public:
    OVAudioManagedObject();
    ~OVAudioManagedObject() override;

    // ---- set-up and life cycle ---------------------------------------------------------------
    void initializeClass() override;
    void awakeFromInsert() override;
    void initWithID(UInt64 objectID, UInt32 element = 0, UInt32 scope = kAudioObjectPropertyScopeGlobal);
    // Learns the custom properties and reads every attribute from the hardware; observes the
    // object's own attributes (once, however often it runs).
    virtual void reinitialize();
    // Subclasses re-read their children; nothing here.
    virtual void reinitialize(bool recursive);
    virtual void removePropertyObservers(bool recursive);
    void prepareForDeletion() override;
    void willTurnIntoFault() override;
    void didTurnIntoFault() override;
    // Removes every hardware listener the object registered.
    void performPropertyListenerCleanup();

    // ---- properties ----------------------------------------------------------------------------
    UInt64 audioObjectID() const { return m_audioObjectID; }
    UInt32 audioObjectElement() const { return m_audioObjectElement; }
    UInt32 audioObjectScope() const { return m_audioObjectScope; }
    std::optional<UInt32> propertyQualifier() const { return m_propertyQualifier; }
    void setPropertyQualifier(std::optional<UInt32> q) { m_propertyQualifier = q; }
    std::shared_ptr<OVAudioManagedObject> owningObject() const { return m_owningObject.lock(); }
    void setOwningObject(const std::shared_ptr<OVAudioManagedObject>& owner) { m_owningObject = owner; }
    std::vector<std::shared_ptr<OVAudioManagedObject>>& ownedObjects() { return m_ownedObjects; }
    std::optional<UInt64> owningDeviceObjectID() const { return m_owningDeviceObjectID; }
    void setOwningDeviceObjectID(std::optional<UInt64> id) { m_owningDeviceObjectID = id; }
    // The selectors of the device's custom properties ('cust').
    const std::set<UInt32>& supportedCustomProperties() const { return m_supportedCustomProperties; }
    bool isCustomProperty(UInt32 selector) const { return m_supportedCustomProperties.count(selector) != 0; }
    bool echoFlag() const { return m_fListenerCB; }

    // ---- hardware and key access ---------------------------------------------------------------
    void getPropertyFromHardware(const zarn::kit::AttributeDesc& attribute, UInt32 element, UInt32 scope);
    // Main-thread handler of one hardware change.
    void objectPropertyChanged(const OVAudioObjectChangeInfo& info);
    // Reads one attribute again, as a change of it is read: a failed read leaves it nil. Observers
    // hear only a different value. False when there is no such attribute or the read failed.
    bool refreshFromHardware(std::string_view key);
    zarn::kit::Value valueForUndefinedKey(std::string_view key) override;
    void setValueForUndefinedKey(std::string_view key, const zarn::kit::Value& value) override;
    bool hasProperty(std::string_view key);
    // Options {"audioObjectID", "name"} for the 32-bit IDs in `ids`, named through `nameProperty`;
    // Nil for fewer than 4 bytes.
    zarn::kit::Value objectsArrayWithIDs(const zarn::kit::Value& ids, UInt32 nameProperty);
    // The first option whose "audioObjectID" equals `number` as unsigned 32-bit values; Nil when none.
    static zarn::kit::Value objectInArray(const zarn::kit::Value& array, const zarn::kit::Value& number);
    virtual void loadPropertyValueForKey(std::string_view) {}
    virtual void storePropertyValueForKey(const zarn::kit::Value&, std::string_view) {}
    void printCoreDataObjectTree(int level, int index);

    // ---- the property bridge ---------------------------------------------------------------------
    bool translateToBrevant3Property(UInt64* objectID, AudioObjectPropertyAddress* address) const;
    std::string getTranslatedKeyBrevant3Property(const UInt64* objectID, const AudioObjectPropertyAddress* address) const;
    [[nodiscard]] bool handleBrevant3FormatGetProperty(UInt64* objectID, AudioObjectPropertyAddress* address,
                                                       std::string_view key, zarn::kit::AttributeType type);
    [[nodiscard]] bool handleBrevant3FormatUpdateProperty(UInt64* objectID, AudioObjectPropertyAddress* address,
                                                          std::string_view key);
    [[nodiscard]] bool handleBrevant3FormatSetProperty(UInt64* objectID, AudioObjectPropertyAddress* address,
                                                       const zarn::kit::Value& value, zarn::kit::AttributeType type);

    // Hardware listeners registered now (one per object ID and address, whatever the number of reads).
    size_t registeredListenerCount() const { return m_listeners.size(); }
    // Whether the object observes its own attributes (between reinitialize and removePropertyObservers).
    bool observesOwnAttributes() const { return m_observingSelf; }

    // What the hardware answered to the last write of `key` made by an edit: 0 when it took it
    // (or none was made), else its status.
    OSStatus lastWriteStatus(std::string_view key) const { return key == m_lastWriteKey ? m_lastWriteStatus : 0; }

    // The write an edit of `key` to `value` makes, as a call that touches no model object: for a
    // thread other than the main one, where a write the unit's server answers only once it has
    // done its work (a setup's recall) must not hold up the window. It posts no notice and stores
    // nothing. Null when the key has no property of its own (none, or one written through the
    // custom-property bridge) or the object is gone. Made on the main thread; run on any.
    std::function<OSStatus()> detachedWrite(std::string_view key, const zarn::kit::Value& value);

    // The listener hand-off's client data; public for the listener procedures.
    struct ListenerCookie;

protected:
    // Devices, streams and mixer strips listen for all scopes and elements of each selector;
    // channels (and mixer channels, meter banks) only for their own.
    virtual bool listensOnOwnAddress() const { return false; }
    // With an own address: the scope too, or (true) any scope at the own element, and on the
    // owning device as well as on the object: for objects in the global scope of a stream whose
    // changes the unit reports on its device, in a direction.
    virtual bool listensInAnyScope() const { return false; }
    void attributeEdited(std::string_view key, const zarn::kit::Value& newValue) override;
    // Stores a value read from the hardware; `onlyWhenChanged` for change updates.
    void storeFromHardware(std::string_view key, const zarn::kit::Value& value, bool onlyWhenChanged);
    const zarn::kit::AttributeDesc* attributeNamed(std::string_view key) const;
    // Reads one attribute through the framework by its type; nullopt on a failed read, Nil when
    // nothing is to be stored (a size of 0, an untransferred type).
    std::optional<zarn::kit::Value> readStandard(zarn::kit::AttributeType type, UInt64 id,
                                                 const AudioObjectPropertyAddress& a, bool forUpdate);
    [[nodiscard]] OSStatus writeStandard(zarn::kit::AttributeType type, UInt64 id, const AudioObjectPropertyAddress& a,
                                         const zarn::kit::Value& value);
    // writeStandard's write, with the qualifier given: no member is read.
    [[nodiscard]] static OSStatus writeValue(zarn::kit::AttributeType type, UInt64 id, const AudioObjectPropertyAddress& a,
                                             UInt32 qualifierSize, const void* qualifier, const zarn::kit::Value& value);
    // Reads one attribute again after the hardware refused an edit of it (no write, no notice).
    void rereadFromHardware(const zarn::kit::AttributeDesc& attribute);
    // rereadFromHardware's read of a custom property; false when the attribute has none.
    bool rereadCustomProperty(const zarn::kit::AttributeDesc& attribute);
    // The write of `value` to the custom property at `a` (a folded address), as a call for the
    // writer's thread, and in `meanwhile` what a read of it answers until then; null when the value
    // has no wrapped form.
    static std::function<OSStatus()> customWrite(AudioObjectID id, const AudioObjectPropertyAddress& a,
                                                 const zarn::kit::Value& value, zarn::kit::AttributeType type,
                                                 std::optional<zarn::model::hw::QueuedValue>* meanwhile);
    void registerFrameworkListener(UInt64 id, const AudioObjectPropertyAddress& a);
    void registerLayerListener(AudioObjectID id, const AudioObjectPropertyAddress& a);
    UInt32 qualifierSize() const { return m_propertyQualifier ? 4u : 0u; }
    const void* qualifierData() const { return m_propertyQualifier ? &*m_propertyQualifier : nullptr; }
    // Called once an attribute changed from the hardware (notifications by key).
    virtual void postChangeNotices(std::string_view key);

    UInt64 m_audioObjectID = 0;
    UInt32 m_audioObjectElement = 0;
    UInt32 m_audioObjectScope = kAudioObjectPropertyScopeGlobal;
    std::optional<UInt32> m_propertyQualifier;
    std::weak_ptr<OVAudioManagedObject> m_owningObject;
    std::vector<std::shared_ptr<OVAudioManagedObject>> m_ownedObjects;
    std::optional<UInt64> m_owningDeviceObjectID;
    bool m_fListenerCB = false;
    std::set<UInt32> m_supportedCustomProperties;
    std::string m_lastWriteKey;
    OSStatus m_lastWriteStatus = 0;

private:
    // On the main thread, with the status of an edit that went through the queued sets.
    void editAnswered(const std::string& key, OSStatus status);
    // Edits of each attribute queued and not yet answered; changes of those attributes the
    // hardware reported meanwhile (handled once the last is answered, so that what is shown is
    // not an earlier value of the same edit); attributes one of whose queued edits was refused.
    std::map<std::string, size_t, std::less<>> m_queuedEdits;
    std::map<std::string, std::vector<OVAudioObjectChangeInfo>, std::less<>> m_changesAfterEdits;
    std::set<std::string, std::less<>> m_refusedEdits;
    // Changes reported while queued sets had not ended, read once they have (in order, each
    // address once), and whether that is arranged.
    std::vector<OVAudioObjectChangeInfo> m_changesAfterSets;
    bool m_waitingForSets = false;

    void learnCustomProperties();
    struct ListenerKey {
        bool viaLayer;
        UInt64 id;
        UInt32 selector, scope, element;
        bool operator<(const ListenerKey& o) const {
            return std::tie(viaLayer, id, selector, scope, element) <
                   std::tie(o.viaLayer, o.id, o.selector, o.scope, o.element);
        }
    };
    std::set<ListenerKey> m_listeners;
    std::unique_ptr<ListenerCookie> m_cookie;
    bool m_observingSelf = false;
    bool m_tornDown = false;
};
