// The audio model base object: set-up reads, user edits, hardware changes and listeners.
#include "App/Model/OVAudioManagedObject.h"

#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioModelVariant.h"
#include "Software/Shared/brevantSharedUtilities.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/foundation/HfsType.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/objstore/Context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using zarn::kit::AttributeDesc;
using zarn::kit::AttributeType;
using zarn::kit::Dict;
using zarn::kit::Log;
using zarn::kit::NotificationCenter;
using zarn::kit::Value;
namespace hw = zarn::model::hw;
using zarn::model::OVAudioModelKeys;

namespace {
// Stamped into every ListenerCookie and compared in handOff, so a client pointer whose first field
// differs is turned away with kWhat before its handle is used.
constexpr uint32_t kCookieMagic = 0x4F56414D;  // 'OVAM'
constexpr OSStatus kWhat = kAudioHardwareUnspecifiedError;

// A function-local static is built on first use, so the variant can be set or read whatever the
// order in which the program's other statics are initialised.
zarn::model::ModelVariant& variantSlot() {
    static zarn::model::ModelVariant v;
    return v;
}
}  // namespace

namespace zarn::model {
void setModelVariant(ModelVariant variant) { variantSlot() = std::move(variant); }
// Hands out the one shared slot, not a copy: a caller that keeps the reference across
// setModelVariant or resetModelVariant sees the new contents.
const ModelVariant& modelVariant() { return variantSlot(); }
void resetModelVariant() { variantSlot() = ModelVariant{}; }
}  // namespace zarn::model

// The client data of both kinds of listener. It holds a handle instead of a plain pointer, so a
// callback has to lock the object before it can call in. One cookie, made at the first
// registration, serves all of an object's listeners.
struct OVAudioManagedObject::ListenerCookie {
    uint32_t magic = kCookieMagic;
    zarn::kit::ObjectHandle handle;
};

namespace {

// Hands each changed address to the object on the main thread and waits until it was handled.
OSStatus handOff(UInt64 id, UInt32 count, const AudioObjectPropertyAddress* addresses, void* clientData) {
    auto* cookie = static_cast<OVAudioManagedObject::ListenerCookie*>(clientData);
    if (!cookie || cookie->magic != kCookieMagic) return kWhat;
    if (!addresses) return 0;
    // Copied out of the cookie, so the block run on the main thread carries its own handle and
    // doesn't read the cookie.
    const zarn::kit::ObjectHandle handle = cookie->handle;
    // One trip to the main thread for each address, in the order given. If the object can no
    // longer be locked, the address is skipped and the result is still 0.
    for (UInt32 i = 0; i < count; ++i) {
        const OVAudioObjectChangeInfo info(id, addresses[i]);
        (void)zarn::kit::MainThread::performAndWait([handle, info] {
            if (auto o = handle.lockAs<OVAudioManagedObject>()) o->objectPropertyChanged(info);
        });
    }
    return 0;
}

// What the main thread's reads of a property answer while an edit's set of it waits: the value as
// readStandard reads it.
hw::QueuedValue standardValue(AttributeType type, UInt64 id, const AudioObjectPropertyAddress& a,
                              const std::optional<UInt32>& qualifier, const Value& value) {
    hw::QueuedValue q;
    q.id = id;
    q.address = a;
    if (qualifier) q.qualifier.assign(reinterpret_cast<const uint8_t*>(&*qualifier),
                                      reinterpret_cast<const uint8_t*>(&*qualifier) + sizeof *qualifier);
    // The cast at each call picks the width: 4 bytes for UInt32, 8 for UInt64 and Float64. They
    // have to match the variables readStandard reads into, or a waiting value would be read back
    // wrongly.
    const auto bytesOf = [&q](const auto v) {
        q.bytes.resize(sizeof v);
        std::memcpy(q.bytes.data(), &v, sizeof v);
    };
    switch (type) {
        case AttributeType::Integer32:
        case AttributeType::Boolean: bytesOf(UInt32(value.unsignedIntValue())); break;
        case AttributeType::Integer64: bytesOf(UInt64(value.unsignedLongLongValue())); break;
        case AttributeType::Double:
        case AttributeType::Float: bytesOf(Float64(value.doubleValue())); break;
        case AttributeType::String:
            // A string travels as a CF object instead of bytes, because readStandard expects a
            // CFStringRef. A value that isn't a string becomes the empty string, just as
            // writeValue sends it.
            q.object.reset(zarn::cf::MakeString(value.isString() ? value.asString() : std::string()));
            break;
        case AttributeType::Binary: q.bytes = value.asBytes(); break;
    }
    return q;
}

// Reads of these selectors are moved to the output scope when the address says global or wildcard.
// An address that already names the input scope keeps it.
bool isDataSourceSelector(UInt32 s) {
    return s == kAudioDevicePropertyDataSources || s == kAudioDevicePropertyDataSourceNameForID ||
           s == kAudioDevicePropertyDataSource || s == kAudioDevicePropertyDataSourceNameForIDCFString;
}

}  // namespace

OSStatus devicesListenerProc(UInt64 inObjectID, UInt32 inNumberAddresses, const AudioObjectPropertyAddress* inAddresses,
                             void* inClientData) {
    return handOff(inObjectID, inNumberAddresses, inAddresses, inClientData);
}

// This signature has a 32-bit object id, which widens to the 64-bit one handOff takes. Keep the
// two procs apart: a listener is removed with the same proc it was added with, and
// ListenerKey::viaLayer records which one that was.
OSStatus CADevicesListenerProc(AudioObjectID inObjectID, UInt32 inNumberAddresses,
                               const AudioObjectPropertyAddress* inAddresses, void* inClientData) {
    return handOff(inObjectID, inNumberAddresses, inAddresses, inClientData);
}

KV_TABLE(OVAudioManagedObject) { KV_GETTER(ownedObjects, ownedObjects); }

OVAudioManagedObject::OVAudioManagedObject() = default;

OVAudioManagedObject::~OVAudioManagedObject() {
    // Normally gone at deletion or fault; never leave a registration pointing at freed memory.
    if (!m_listeners.empty()) performPropertyListenerCleanup();
}

void OVAudioManagedObject::initializeClass() { OVAudioModelKeys::initialize(); }

void OVAudioManagedObject::awakeFromInsert() {
    // Also called from initializeClass, so it has to bear being run again for each inserted
    // object.
    OVAudioModelKeys::initialize();
    m_ownedObjects.clear();
    m_supportedCustomProperties.clear();
    ManagedObject::awakeFromInsert();
}

// Mind the order: element comes before scope here, while AudioObjectPropertyAddress has scope
// before element. The fields must be set before reinitialize, whose reads are addressed with them.
void OVAudioManagedObject::initWithID(UInt64 objectID, UInt32 element, UInt32 scope) {
    m_fListenerCB = false;
    m_audioObjectID = objectID;
    m_audioObjectElement = element;
    m_audioObjectScope = scope;
    reinitialize();
}

// Asks the owning device, if there is one, or else the object itself. The set is emptied first, so
// a failure on the way leaves it empty instead of holding the selectors of an earlier read.
void OVAudioManagedObject::learnCustomProperties() {
    m_supportedCustomProperties.clear();
    const AudioObjectID id = AudioObjectID(m_owningDeviceObjectID ? *m_owningDeviceObjectID : m_audioObjectID);
    const AudioObjectPropertyAddress a{kAudioObjectPropertyCustomPropertyInfoList, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    // A failed query, an empty list or a size above 1 MiB ends the search before anything is
    // allocated.
    if (hw::caGetSize(id, a, 0, nullptr, &size) != 0 || size == 0 || size > (1u << 20)) return;
    // The extra entry makes room for a size that isn't a whole number of entries: with 12-byte
    // entries, 30 bytes give 2 + 1 = 3 entries, or 36 bytes of room.
    std::vector<AudioCustomPropertyInfo> entries(size / sizeof(AudioCustomPropertyInfo) + 1);
    UInt32 got = size;
    if (hw::caGet(id, a, 0, nullptr, &got, entries.data()) != 0) return;
    // The answer may claim more than was asked for, so it is cut back to the buffer's share. The
    // loop then counts whole entries only: 30 bytes give 2.
    if (got > size) got = size;
    for (UInt32 i = 0; i < got / sizeof(AudioCustomPropertyInfo); ++i)
        m_supportedCustomProperties.insert(entries[i].mSelector);
}

// Reads every attribute of the entity again, each read also seeing to its listener. During the
// first run m_observingSelf is still false, so attributeEdited sends none of the values back; in
// later runs m_fListenerCB does that.
void OVAudioManagedObject::reinitialize() {
    if (m_tornDown) return;
    learnCustomProperties();
    for (const AttributeDesc& a : entity().attributes()) getPropertyFromHardware(a, m_audioObjectElement, m_audioObjectScope);
    // One self-observation, however often the object is read again.
    m_observingSelf = true;
}

// Does nothing, whatever the argument: only the overload without one reads the hardware.
void OVAudioManagedObject::reinitialize(bool) {}

// From here on edits stay in the model, since attributeEdited stops after the base class's part.
// The next reinitialize turns the observation on again, unless the object has been torn down.
void OVAudioManagedObject::removePropertyObservers(bool) { m_observingSelf = false; }

void OVAudioManagedObject::prepareForDeletion() {
    // Set before the listeners go: a change that is delivered during their removal then finds the
    // object closed, and no read can register a new listener.
    m_tornDown = true;
    performPropertyListenerCleanup();
    ManagedObject::prepareForDeletion();
}

void OVAudioManagedObject::willTurnIntoFault() {
    m_tornDown = true;
    m_observingSelf = false;
    performPropertyListenerCleanup();
    ManagedObject::willTurnIntoFault();
}

void OVAudioManagedObject::didTurnIntoFault() {
    m_ownedObjects.clear();
    m_supportedCustomProperties.clear();
    ManagedObject::didTurnIntoFault();
}

// A second call finds the set empty and does nothing, so deletion, faulting and the destructor can
// each call it without knowing about the others.
void OVAudioManagedObject::performPropertyListenerCleanup() {
    // Taken out first: a removal may run main-queue work that reaches this object again.
    std::set<ListenerKey> listeners;
    listeners.swap(m_listeners);
    for (const ListenerKey& k : listeners) {
        const AudioObjectPropertyAddress a{k.selector, k.scope, k.element};
        // Each removal repeats the id, address, proc and cookie of its registration. The results
        // are dropped, since the keys have already left m_listeners and nothing would try again.
        if (k.viaLayer)
            (void)hw::caRemoveListener(AudioObjectID(k.id), a, CADevicesListenerProc, m_cookie.get());
        else
            (void)hw::removeListener(k.id, a, devicesListenerProc, m_cookie.get());
    }
}

// Registers an id and address once, however often the attribute is read. The key is kept only when
// the add succeeds, so a failed registration is tried again at the next read.
void OVAudioManagedObject::registerFrameworkListener(UInt64 id, const AudioObjectPropertyAddress& a) {
    const ListenerKey k{false, id, a.mSelector, a.mScope, a.mElement};
    if (m_listeners.count(k)) return;
    // Made here and not in the constructor, because shared_from_this needs an object that a
    // shared_ptr already owns.
    if (!m_cookie) {
        m_cookie = std::make_unique<ListenerCookie>();
        m_cookie->handle = zarn::kit::ObjectHandle(shared_from_this());
    }
    if (hw::addListener(id, a, devicesListenerProc, m_cookie.get()) == 0) m_listeners.insert(k);
}

// The same for the layer's own listeners. The leading true keeps the key apart from a framework
// registration at the same address, so both can exist side by side.
void OVAudioManagedObject::registerLayerListener(AudioObjectID id, const AudioObjectPropertyAddress& a) {
    const ListenerKey k{true, id, a.mSelector, a.mScope, a.mElement};
    if (m_listeners.count(k)) return;
    if (!m_cookie) {
        m_cookie = std::make_unique<ListenerCookie>();
        m_cookie->handle = zarn::kit::ObjectHandle(shared_from_this());
    }
    if (hw::caAddListener(id, a, CADevicesListenerProc, m_cookie.get()) == 0) m_listeners.insert(k);
}

// The pointer reaches into the entity's own attribute list and isn't the caller's to free. Null
// means that the entity has no such attribute.
const AttributeDesc* OVAudioManagedObject::attributeNamed(std::string_view key) const {
    const int i = entity().attributeIndex(key);
    return i < 0 ? nullptr : &entity().attributes()[size_t(i)];
}

// An equal value returns before setValue when onlyWhenChanged is set; otherwise it is set again
// and its observers hear of it again. Callers raise m_fListenerCB first, or attributeEdited would
// take the value for a user's edit.
void OVAudioManagedObject::storeFromHardware(std::string_view key, const Value& value, bool onlyWhenChanged) {
    if (onlyWhenChanged && primitiveValueForKey(key).isEqual(value)) return;
    setValue(key, value);
}

// The set-up read of one attribute: listener first, then the value. Attributes without a selector
// live only in the model and are passed over.
void OVAudioManagedObject::getPropertyFromHardware(const AttributeDesc& attribute, UInt32 element, UInt32 scope) {
    const UInt32 selector = OVAudioModelKeys::selectorForKey(attribute.name);
    if (selector == 0 || m_tornDown) return;
    AudioObjectPropertyAddress a{selector, scope, element};
    if (isDataSourceSelector(selector) &&
        (a.mScope == kAudioObjectPropertyScopeGlobal || a.mScope == kAudioObjectPropertyScopeWildcard))
        a.mScope = kAudioObjectPropertyScopeOutput;
    // While this is up, attributeEdited treats each setValue as news from the unit and doesn't
    // write it back.
    m_fListenerCB = true;
    UInt64 id = m_audioObjectID;
    // The id and address go in by pointer, and the listener and the read below use whatever they
    // hold afterwards.
    if (!handleBrevant3FormatGetProperty(&id, &a, attribute.name, attribute.type)) {
        // Listening before reading: a change between the two (a unit arriving while the device
        // list is read) is then told, not lost.
        AudioObjectPropertyAddress listen = a;
        // Only the copy is widened, never the address that is read. The object listens at its
        // exact address, or at its element in any scope, or at any element in any scope when it
        // doesn't listen on its own address.
        if (!listensOnOwnAddress()) {
            listen.mScope = kAudioObjectPropertyScopeWildcard;
            listen.mElement = kAudioObjectPropertyElementWildcard;
        } else if (listensInAnyScope()) {
            listen.mScope = kAudioObjectPropertyScopeWildcard;
        }
        registerFrameworkListener(id, listen);
        // The owning device may report the change under its own id, so it is listened to as well.
        // The test for a different id avoids asking twice for the same object.
        if (listensInAnyScope() && m_owningDeviceObjectID && *m_owningDeviceObjectID != id)
            registerFrameworkListener(*m_owningDeviceObjectID, listen);
        // While edits of it wait for the unit, it shows what they will write.
        if (m_queuedEdits.count(attribute.name) == 0) {
            // A failed read empties the attribute here, since at set-up there is no earlier value
            // worth keeping. After a refused edit, rereadFromHardware leaves it alone instead.
            const std::optional<Value> v = readStandard(attribute.type, id, a, false);
            if (!v)
                setValue(attribute.name, Value());
            else if (!v->isNotApplicable())
                setValue(attribute.name, *v);
            // A class of 0, or one that can't be read, is only logged; the remaining attributes
            // are still read.
            if (selector == kAudioObjectPropertyClass && (!v || v->unsignedIntValue() == 0)) Log::line("Class error!!!\n");
        }
    }
    m_fListenerCB = false;
}

// NotApplicable in the answer means "leave the attribute as it is".
std::optional<Value> OVAudioManagedObject::readStandard(AttributeType type, UInt64 id, const AudioObjectPropertyAddress& a,
                                                        bool forUpdate) {
    const UInt32 qs = qualifierSize();
    const void* q = qualifierData();
    switch (type) {
        case AttributeType::Integer32:
        case AttributeType::Boolean: {
            UInt32 v = 0;
            UInt32 size = sizeof v;
            if (hw::get(id, a, qs, q, &size, &v) != 0) return std::nullopt;
            // At set-up just the lowest byte decides: 1 gives true, 0x100 gives false. For an
            // update the whole number is kept, so 0x100 comes back as 256 and the value is a
            // number, not a bool.
            if (type == AttributeType::Boolean && !forUpdate) return Value(bool((v & 0xFF) != 0));
            return Value(unsigned(v));
        }
        case AttributeType::Integer64: {
            UInt64 v = 0;
            UInt32 size = sizeof v;
            if (hw::get(id, a, qs, q, &size, &v) != 0) return std::nullopt;
            return Value(static_cast<unsigned long long>(v));
        }
        case AttributeType::Double:
        case AttributeType::Float: {
            Float64 v = 0;
            UInt32 size = sizeof v;
            if (hw::get(id, a, qs, q, &size, &v) != 0) return std::nullopt;
            return Value(double(v));
        }
        case AttributeType::String: {
            CFStringRef s = nullptr;
            UInt32 size = sizeof s;
            if (hw::get(id, a, qs, q, &size, &s) != 0) return std::nullopt;
            // The string comes back owned by the caller, so it is held at once and released on
            // each way out. Success with a null string counts as a failed read.
            zarn::CFRef<CFStringRef> owned(s);
            if (!s) return std::nullopt;
            return Value(zarn::cf::ToStdString(s));
        }
        case AttributeType::Binary: {
            UInt32 size = 0;
            if (hw::getSize(id, a, 0, nullptr, &size) != 0) return std::nullopt;
            // A size of 0, or one no property has, leaves the attribute as it is.
            if (size == 0 || size > (16u << 20)) return Value::notApplicable();
            std::vector<uint8_t> bytes(size);
            UInt32 got = size;
            if (hw::get(id, a, qs, q, &got, bytes.data()) != 0) return std::nullopt;
            return Value::bytes(std::move(bytes));
        }
    }
    // Reached with a type the switch doesn't name: nothing was read, and the attribute keeps its
    // value.
    return Value::notApplicable();
}

OSStatus OVAudioManagedObject::writeStandard(AttributeType type, UInt64 id, const AudioObjectPropertyAddress& a,
                                             const Value& value) {
    // Takes the qualifier as it is at this moment, which suits a write made at once. Queued writes
    // carry their own copy and call writeValue directly.
    return writeValue(type, id, a, qualifierSize(), qualifierData(), value);
}

// Works from its arguments alone and must stay free of object state: the queued closures run it on
// the writer's thread, perhaps after the object is gone.
OSStatus OVAudioManagedObject::writeValue(AttributeType type, UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs,
                                          const void* q, const Value& value) {
    OSStatus status = 0;
    switch (type) {
        case AttributeType::Integer32:
        case AttributeType::Boolean: {
            // Booleans go out as a full 4-byte number, the same width they are read with.
            const UInt32 v = value.unsignedIntValue();
            status = hw::set(id, a, qs, q, sizeof v, &v);
            break;
        }
        case AttributeType::Integer64: {
            const UInt64 v = value.unsignedLongLongValue();
            status = hw::set(id, a, qs, q, sizeof v, &v);
            break;
        }
        case AttributeType::Double:
        case AttributeType::Float: {
            const Float64 v = value.doubleValue();
            status = hw::set(id, a, qs, q, sizeof v, &v);
            break;
        }
        case AttributeType::String: {
            zarn::CFRef<CFStringRef> s(zarn::cf::MakeString(value.isString() ? value.asString() : std::string()));
            // What is sent is the address of the reference, not the characters. The CFRef above
            // keeps the string alive until the set returns.
            CFStringRef ref = s.get();
            status = hw::set(id, a, qs, q, sizeof ref, &ref);
            break;
        }
        case AttributeType::Binary: {
            const auto& b = value.asBytes();
            status = hw::set(id, a, qs, q, UInt32(b.size()), b.data());
            break;
        }
    }
    return status;
}

void OVAudioManagedObject::attributeEdited(std::string_view key, const Value& newValue) {
    ManagedObject::attributeEdited(key, newValue);
    // Nothing goes to the unit before the first read has finished, while a value from the unit is
    // being stored, or after teardown. Without the second test each report from the hardware would
    // be written straight back to it.
    if (!m_observingSelf || m_fListenerCB || m_tornDown) return;
    // The agent writes back only the few attributes it sets itself, and never a missing value.
    const zarn::model::ModelVariant& variant = zarn::model::modelVariant();
    // Without a writesBack function the variant sets no limit, and edits of all attributes go on
    // from here.
    if (variant.writesBack && (!variant.writesBack(key) || newValue.isNilOrNull())) return;
    const AttributeDesc* attribute = attributeNamed(key);
    // Null means a cleared attribute. Only a string has a written form for that, the empty string
    // made for v below; for other types the edit ends here, before the document is marked as
    // modified.
    if (newValue.isNull()) {
        if (key == "globalOversClear")
            NotificationCenter::defaultCenter().post("ovClearMeters", Value(std::static_pointer_cast<Object>(shared_from_this())));
        if (!attribute || attribute->type != AttributeType::String) return;
    }
    const UInt32 selector = OVAudioModelKeys::selectorForKey(key);
    // Posted before the selector is tested, so editing an attribute that exists only in the model
    // also marks the document as modified.
    NotificationCenter::defaultCenter().post("DocumentModified", Value(std::string(key)));
    if (selector == 0 || !attribute) return;
    UInt64 id = m_audioObjectID;
    AudioObjectPropertyAddress a{selector, m_audioObjectScope, m_audioObjectElement};
    const Value v = newValue.isNull() ? Value(std::string()) : newValue;
    if (hw::queuesWrites()) {
        // The set goes out on the writer's thread; its answer comes back on a later turn.
        const std::string name(key);
        // The answer arrives when this call is long over, so it carries a handle and its own copy
        // of the name; the key is only a view of the caller's text.
        const zarn::kit::ObjectHandle handle(shared_from_this());
        auto answered = [handle, name](OSStatus status) {
            if (auto o = handle.lockAs<OVAudioManagedObject>()) o->editAnswered(name, status);
        };
        std::function<OSStatus()> write;
        std::optional<hw::QueuedValue> meanwhile;
        // The translation may rewrite id and address, and both branches use the result. A custom
        // selector needs its value wrapped; any other takes plain data.
        if (translateToBrevant3Property(&id, &a) && isCustomProperty(a.mSelector)) {
            write = customWrite(AudioObjectID(id), a, v, attribute->type, &meanwhile);
            if (!write) {
                // No wrapped form of the value: nothing goes to the unit.
                m_lastWriteKey = name;
                // No answer will come for this edit, so m_queuedEdits isn't raised: the attribute
                // would otherwise wait for ever and its later changes would never be read.
                m_lastWriteStatus = 0;
                return;
            }
        } else {
            // At the folded address, when there is one, as the custom path's selectors are sent.
            const std::optional<UInt32> qualifier = m_propertyQualifier;
            // The qualifier is captured by value, because m_propertyQualifier may have changed by
            // the time the closure runs. The size of 4 is that of its UInt32.
            write = [type = attribute->type, id, a, qualifier, v] {
                return writeValue(type, id, a, qualifier ? 4u : 0u, qualifier ? &*qualifier : nullptr, v);
            };
            meanwhile = standardValue(attribute->type, id, a, qualifier, v);
        }
        // Raised before the set is queued, so that an answer always finds its count. Each queued
        // edit adds one and editAnswered takes one off.
        ++m_queuedEdits[name];
        hw::queueSet(id, a.mSelector, std::move(write), std::move(answered), std::move(meanwhile));
        return;
    }
    m_lastWriteKey = std::string(key);
    m_lastWriteStatus = 0;
    // The status was cleared above because this path returns without setting it here.
    if (handleBrevant3FormatSetProperty(&id, &a, v, attribute->type)) return;
    m_lastWriteStatus = writeStandard(attribute->type, id, a, v);
    if (m_lastWriteStatus == 0) return;
    // The unit refused the value: show what it holds again, on the next turn (observers of this
    // edit are still being told about it), without writing it back.
    const zarn::kit::ObjectHandle handle(shared_from_this());
    const std::string name(key);
    zarn::kit::MainThread::post([handle, name] {
        auto o = handle.lockAs<OVAudioManagedObject>();
        // A turn has passed since the edit, so the object may have been torn down or deleted in
        // the meantime.
        if (!o || o->m_tornDown || o->isDeleted()) return;
        if (const AttributeDesc* attribute = o->attributeNamed(name)) o->rereadFromHardware(*attribute);
    });
}

// Settles an attribute only at its last answer. Two edits give a count of 2: if the first is
// refused, the key goes into m_refusedEdits and the count drops to 1; when the second succeeds the
// count reaches 0, and the earlier refusal still causes a reread.
void OVAudioManagedObject::editAnswered(const std::string& key, OSStatus status) {
    auto queued = m_queuedEdits.find(key);
    if (queued == m_queuedEdits.end()) return;
    m_lastWriteKey = key;
    m_lastWriteStatus = status;
    if (status != 0) m_refusedEdits.insert(key);
    if (--queued->second != 0) return;
    // Has to go before the replay below, since objectPropertyChanged puts off changes of a key
    // that is still listed and would file them again instead of reading them.
    m_queuedEdits.erase(queued);
    const bool refused = m_refusedEdits.erase(key) > 0;
    std::vector<OVAudioObjectChangeInfo> changes;
    if (auto it = m_changesAfterEdits.find(key); it != m_changesAfterEdits.end()) {
        changes = std::move(it->second);
        m_changesAfterEdits.erase(it);
    }
    // Tested after the bookkeeping, so a torn-down object leaves no entries behind for this key.
    if (m_tornDown || isDeleted()) return;
    // The unit refused one of them: show what it holds, without writing it back.
    if (refused)
        if (const AttributeDesc* attribute = attributeNamed(key)) rereadFromHardware(*attribute);
    for (const auto& change : changes) {
        // Asked anew for each change, because observers of the one before may have deleted the
        // object.
        if (m_tornDown || isDeleted()) return;
        objectPropertyChanged(change);
    }
}

// Builds the write an edit of this key would make, without running or counting it. The closure
// owns copies of all it needs and doesn't touch the object. An empty function means there is
// nothing to run: unknown key, no selector, object torn down, or a custom property.
std::function<OSStatus()> OVAudioManagedObject::detachedWrite(std::string_view key, const Value& value) {
    const AttributeDesc* attribute = attributeNamed(key);
    const UInt32 selector = OVAudioModelKeys::selectorForKey(key);
    if (!attribute || selector == 0 || m_tornDown || isDeleted()) return {};
    UInt64 id = m_audioObjectID;
    AudioObjectPropertyAddress a{selector, m_audioObjectScope, m_audioObjectElement};
    // As an edit addresses it; the bridge's own writes stay on the main thread.
    (void)translateToBrevant3Property(&id, &a);
    if (isCustomProperty(a.mSelector)) return {};
    const std::optional<UInt32> qualifier = m_propertyQualifier;
    return [type = attribute->type, id, a, qualifier, v = value.isNull() ? Value(std::string()) : value] {
        return writeValue(type, id, a, qualifier ? 4u : 0u, qualifier ? &*qualifier : nullptr, v);
    };
}

// Brings the shown value back in line with the unit after a refused edit. A failed read keeps what
// is shown, and an equal value is not set again.
void OVAudioManagedObject::rereadFromHardware(const AttributeDesc& attribute) {
    const UInt32 selector = OVAudioModelKeys::selectorForKey(attribute.name);
    if (selector == 0) return;
    AudioObjectPropertyAddress a{selector, m_audioObjectScope, m_audioObjectElement};
    if (isDataSourceSelector(a.mSelector) &&
        (a.mScope == kAudioObjectPropertyScopeGlobal || a.mScope == kAudioObjectPropertyScopeWildcard))
        a.mScope = kAudioObjectPropertyScopeOutput;
    m_fListenerCB = true;
    if (!rereadCustomProperty(attribute)) {
        const std::optional<Value> v = readStandard(attribute.type, m_audioObjectID, a, false);
        if (v && !v->isNotApplicable()) storeFromHardware(attribute.name, *v, true);
    }
    m_fListenerCB = false;
}

// Reads one attribute on demand. False means that it couldn't be read, in which case an existing
// attribute of a live object is emptied; true also covers a value left alone because edits are
// waiting or the read didn't apply.
bool OVAudioManagedObject::refreshFromHardware(std::string_view key) {
    const AttributeDesc* attribute = attributeNamed(key);
    const UInt32 selector = OVAudioModelKeys::selectorForKey(key);
    if (!attribute || selector == 0 || m_tornDown || isDeleted()) return false;
    // While edits of it wait for the unit, it shows what they will write.
    if (m_queuedEdits.count(key) != 0) return true;
    AudioObjectPropertyAddress a{selector, m_audioObjectScope, m_audioObjectElement};
    if (isDataSourceSelector(a.mSelector) &&
        (a.mScope == kAudioObjectPropertyScopeGlobal || a.mScope == kAudioObjectPropertyScopeWildcard))
        a.mScope = kAudioObjectPropertyScopeOutput;
    m_fListenerCB = true;
    const std::optional<Value> v = readStandard(attribute->type, m_audioObjectID, a, true);
    if (!v)
        storeFromHardware(key, Value(), true);
    else if (!v->isNotApplicable())
        storeFromHardware(key, *v, true);
    m_fListenerCB = false;
    return v.has_value();
}

void OVAudioManagedObject::postChangeNotices(std::string_view key) {
    auto self = Value(std::static_pointer_cast<Object>(shared_from_this()));
    if (key == "ownedObjectIDs" || key == "coreAudioDeviceList") {
        // Not every entity has a modelUID. Without one the value stays empty, matches nothing, and
        // the notice goes out.
        const Value muid = attributeNamed("modelUID") ? primitiveValueForKey("modelUID") : Value();
        if (!(muid.isString() && muid.asString() == "AppleUSBAudioDevice:Unaro"))
            NotificationCenter::defaultCenter().post("ovDataModelDevicesChanged", self);
    } else if (key == "UnaroChannelSelectionID") {
        NotificationCenter::defaultCenter().post("ovDataModelDevicesChanged");
    } else if (key == "globalOversClear") {
        NotificationCenter::defaultCenter().post("ovClearMeters", self);
    }
}

namespace {
// Compares id, selector, scope and element. Both waiting lists use it to drop repeats: the value
// is read only when the list is replayed, so one entry per address is enough.
bool sameAddress(const OVAudioObjectChangeInfo& a, const OVAudioObjectChangeInfo& b) {
    return a.OVAudioID == b.OVAudioID && a.changeAddress.mSelector == b.changeAddress.mSelector &&
           a.changeAddress.mScope == b.changeAddress.mScope && a.changeAddress.mElement == b.changeAddress.mElement;
}
}  // namespace

// A report carries an address but no value, so the value is read here. Two things can put that
// off: sets still queued anywhere, and then unanswered edits of this same attribute.
void OVAudioManagedObject::objectPropertyChanged(const OVAudioObjectChangeInfo& info) {
    if (m_tornDown || isDeleted()) return;
    // While the unit's server may be busy with a queued set, a read of the change would wait for
    // the unit: it is read once the sets queued so far have ended.
    if (hw::setsQueued()) {
        if (std::none_of(m_changesAfterSets.begin(), m_changesAfterSets.end(),
                         [&](const OVAudioObjectChangeInfo& c) { return sameAddress(c, info); }))
            m_changesAfterSets.push_back(info);
        // One callback is enough however many changes gather, as it replays the whole list.
        if (m_waitingForSets) return;
        m_waitingForSets = true;
        const zarn::kit::ObjectHandle handle(shared_from_this());
        hw::afterQueuedSets([handle] {
            auto o = handle.lockAs<OVAudioManagedObject>();
            if (!o) return;
            // The flag is lowered and the list emptied before the replay. If new sets are queued
            // by then, objectPropertyChanged files the changes again and asks for another
            // callback; with the flag still up it would file them and nothing would come to read
            // them.
            o->m_waitingForSets = false;
            std::vector<OVAudioObjectChangeInfo> changes;
            changes.swap(o->m_changesAfterSets);
            for (const auto& change : changes) {
                if (o->m_tornDown || o->isDeleted()) return;
                o->objectPropertyChanged(change);
            }
        });
        return;
    }
    std::string key = OVAudioModelKeys::keyForSelector(info.changeAddress.mSelector);
    // A channel's user label is written with the mixer label's selector: its changes come back
    // under that selector's name.
    if (key == "mixerLabel" && !attributeNamed(key) && attributeNamed("customLabel")) key = "customLabel";
    // While edits of the attribute wait for their answers the unit may report an earlier one of
    // them: read it once they are answered. A custom property's change names its attribute by its
    // element.
    std::string edited = key;
    // Works on a copy of the id, and the name found only decides which edits to wait for. The read
    // below still goes by key.
    if (isCustomProperty(info.changeAddress.mSelector)) {
        UInt64 changedID = info.OVAudioID;
        const std::string t = getTranslatedKeyBrevant3Property(&changedID, &info.changeAddress);
        if (!t.empty()) edited = t;
    }
    if (auto queued = m_queuedEdits.find(edited); queued != m_queuedEdits.end()) {
        // Filed under the name editAnswered will look for, which for a custom property differs
        // from key.
        auto& later = m_changesAfterEdits[edited];
        if (std::none_of(later.begin(), later.end(), [&](const OVAudioObjectChangeInfo& c) { return sameAddress(c, info); }))
            later.push_back(info);
        return;
    }
    m_fListenerCB = true;
    UInt64 id = info.OVAudioID;
    AudioObjectPropertyAddress changed = info.changeAddress;
    std::string shownKey = key;
    if (handleBrevant3FormatUpdateProperty(&id, &changed, key)) {
        // Fresh copies of the report, since the call above was given pointers to the others and
        // may have rewritten them.
        UInt64 translatedID = info.OVAudioID;
        AudioObjectPropertyAddress translated = info.changeAddress;
        const std::string t = getTranslatedKeyBrevant3Property(&translatedID, &translated);
        if (!t.empty()) shownKey = t;
    } else if (!key.empty()) {
        if (const AttributeDesc* attribute = attributeNamed(key)) {
            // Read at the object's own scope and element, not the reported ones: a listener on
            // wildcards also hears of changes elsewhere, and their values must not end up in this
            // attribute.
            AudioObjectPropertyAddress a{info.changeAddress.mSelector, m_audioObjectScope, m_audioObjectElement};
            if (isDataSourceSelector(a.mSelector) &&
                (a.mScope == kAudioObjectPropertyScopeGlobal || a.mScope == kAudioObjectPropertyScopeWildcard))
                a.mScope = kAudioObjectPropertyScopeOutput;
            const std::optional<Value> v = readStandard(attribute->type, m_audioObjectID, a, true);
            if (!v) {
                storeFromHardware(key, Value(), true);
            } else if (!v->isNotApplicable()) {
                // Binary data, and "digitalRefLevel" (whose observers hear every report), always.
                const bool always = attribute->type == AttributeType::Binary || key == "digitalRefLevel";
                storeFromHardware(key, *v, !always);
            }
        }
        // Sent after the store, so receivers find the new value, and also when the value was equal
        // or the entity lacks the attribute.
        postChangeNotices(key);
    }
    m_fListenerCB = false;
    // The agent shows the change (the notices above may have rebuilt the model meanwhile).
    const zarn::model::ModelVariant& variant = zarn::model::modelVariant();
    if (variant.changed && !shownKey.empty() && !m_tornDown && !isDeleted()) {
        // Holds the object for the length of the callback, which might otherwise drop the last
        // reference to it.
        const auto self = shared_from_this();
        variant.changed(*this, shownKey, info.changeAddress.mElement);
    }
}

// A key with a selector but no attribute is read from the hardware at each call, as a 32-bit
// number, and isn't stored. A failed read gives an empty value.
Value OVAudioManagedObject::valueForUndefinedKey(std::string_view key) {
    const UInt32 selector = OVAudioModelKeys::selectorForKey(key);
    if (selector == 0) return ManagedObject::valueForUndefinedKey(key);
    UInt32 v = 0;
    const AudioObjectPropertyAddress a{selector, m_audioObjectScope, m_audioObjectElement};
    if (!hw::getU32(m_audioObjectID, a, &v)) return Value();
    return Value(unsigned(v));
}

void OVAudioManagedObject::setValueForUndefinedKey(std::string_view key, const Value& value) {
    const UInt32 selector = OVAudioModelKeys::selectorForKey(key);
    if (selector == 0) {
        ManagedObject::setValueForUndefinedKey(key, value);
        return;
    }
    const UInt32 v = value.unsignedIntValue();
    const AudioObjectPropertyAddress a{selector, m_audioObjectScope, m_audioObjectElement};
    // Goes through the queue with no answer callback, so a refusal isn't reported back. The last
    // argument lets reads made in the meantime show the new number.
    hw::queueSet(m_audioObjectID, selector, [id = m_audioObjectID, a, v] { return hw::set(id, a, 0, nullptr, sizeof v, &v); },
                 nullptr, standardValue(AttributeType::Integer32, m_audioObjectID, a, std::nullopt, value));
}

// A value of 0, false or an empty string still counts as having the property; only nil or null
// doesn't.
bool OVAudioManagedObject::hasProperty(std::string_view key) { return !valueForKey(key).isNilOrNull(); }

// Takes ids packed as 4-byte numbers: 10 bytes hold 2 ids and the last 2 bytes are ignored. An id
// whose name can't be read is left out, so the result may be shorter than the input and positions
// don't correspond.
Value OVAudioManagedObject::objectsArrayWithIDs(const Value& ids, UInt32 nameProperty) {
    const auto& bytes = ids.asBytes();
    const size_t count = bytes.size() / 4;
    if (count == 0) return Value();
    Value::Array result;
    UInt64 id = m_audioObjectID;
    AudioObjectPropertyAddress a{nameProperty, m_audioObjectScope, m_audioObjectElement};
    translateToBrevant3Property(&id, &a);
    for (size_t i = 0; i < count; ++i) {
        UInt32 optionID = 0;
        // Copied instead of cast, because nothing promises that the byte buffer is aligned for a
        // UInt32.
        std::memcpy(&optionID, bytes.data() + 4 * i, 4);
        std::string name;
        bool ok = false;
        if (isCustomProperty(a.mSelector)) {
            CFMutableDictionaryRef wrapper = nullptr;
            if (!writeDataToCFPropertyList(&wrapper, reinterpret_cast<const UInt8*>(&optionID), 4)) continue;
            // Held at once, so the wrapper is released on each way out of this pass. The wrapped
            // id is the qualifier of the query, and the name comes back inside the answer's
            // dictionary.
            zarn::CFRef<CFMutableDictionaryRef> q(wrapper);
            CFDictionaryRef answer = nullptr;
            UInt32 size = sizeof answer;
            if (hw::caGet(AudioObjectID(id), a, sizeof wrapper, &wrapper, &size, &answer) == 0 && answer) {
                zarn::CFRef<CFDictionaryRef> owned(answer);
                CFStringRef s = nullptr;
                if (readStringFromCFPropertyList(answer, &s) && s) {
                    name = zarn::cf::ToStdString(s);
                    ok = true;
                }
            }
        } else {
            CFStringRef s = nullptr;
            // The translation points at both ends: the id goes in through the first pointer, and
            // the string reference is written into s through the second. That is why s is tested
            // after the call although it isn't passed directly.
            AudioValueTranslation t{&optionID, sizeof optionID, &s, sizeof s};
            UInt32 size = sizeof t;
            if (hw::get(id, a, 0, nullptr, &size, &t) == 0 && s) {
                zarn::CFRef<CFStringRef> owned(s);
                name = zarn::cf::ToStdString(s);
                ok = true;
            }
        }
        if (!ok) continue;
        Dict option;
        option.set("audioObjectID", Value(unsigned(optionID)));
        option.set("name", Value(name));
        result.push_back(Value(std::move(option)));
    }
    return Value(std::move(result));
}

// Returns the first option with this id, or an empty value if there is none. Options without an id
// are passed over.
Value OVAudioManagedObject::objectInArray(const Value& array, const Value& number) {
    if (number.isNilOrNull()) return Value();
    const UInt32 wanted = number.unsignedIntValue();
    for (const Value& option : array.asArray()) {
        const Value& id = option.asDict().get("audioObjectID");
        if (!id.isNilOrNull() && id.unsignedIntValue() == wanted) return option;
    }
    return Value();
}

void OVAudioManagedObject::printCoreDataObjectTree(int level, int index) {
    if (m_audioObjectID == kAudioObjectSystemObject) std::printf("========================\n========================\n");
    std::printf("[%d,%d] ", level, index);
    // The first step has no bar: level 1 prints "---", level 2 "---|---", and level 0 nothing.
    for (int i = 0; i < level; ++i) std::printf(i ? "|---" : "---");
    // Ids that don't fit in 32 bits are printed in hex, the rest in decimal: 4294967295 stays
    // decimal, and the next id prints as 100000000. The same limit chooses the tags below.
    if (m_audioObjectID > 0xFFFFFFFFull)
        std::printf("%llx ", static_cast<unsigned long long>(m_audioObjectID));
    else
        std::printf("%llu ", static_cast<unsigned long long>(m_audioObjectID));
    if (entity().name() == "Device") {
        const Value uid = primitiveValueForKey("deviceUID");
        std::printf("%s UID:", m_audioObjectID > 0xFFFFFFFFull ? "OVCp," : "adev,");
        if (uid.isString())
            std::printf("\"%s\"", uid.asString().c_str());
        else
            std::printf("nil");
        std::printf(":name:%s", primitiveValueForKey("name").stringValue().c_str());
    } else if (entity().name() == "Stream") {
        std::printf("%s", m_audioObjectID > 0xFFFFFFFFull ? "OVCs," : "astr,");
    }
    std::printf("\n");
    // Children count from 1 at each level, and a null entry uses up no number.
    int child = 1;
    for (const auto& o : m_ownedObjects)
        if (o) o->printCoreDataObjectTree(level + 1, child++);
}
