/*
 * Keeps the process's table of property listeners and carries changes to the client procedures. A
 * new listener enters the table first; the kinds that need it then register with the audio layer.
 * Changes arrive by two paths: privateAudioObjectPropertyListenerProc finds one listener by
 * registration number, while the static Call selects by ID, selector, scope and element. Both go
 * through invoke, which records the running call. Removal unlinks the listener under the table
 * lock, then retire drops the registration and waits for recorded calls with that lock released
 * during outside work.
 */
#include "framework/OVAudioObjectListener.h"

#include "platform/hal/HalHost.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>

#include "framework/OVAudioObject.h"

namespace {

// A wildcard on either side matches: a listener on the wildcard scope hears changes in any scope,
// and a change announced with the wildcard reaches listeners of any scope.
bool scopeMatches(UInt32 a, UInt32 b) {
    return a == b || a == kAudioObjectPropertyScopeWildcard || b == kAudioObjectPropertyScopeWildcard;
}
bool elementMatches(UInt32 a, UInt32 b) {
    return a == b || a == kAudioObjectPropertyElementWildcard || b == kAudioObjectPropertyElementWildcard;
}
// Exact comparison for removal, with no wildcard expansion: a listener added with a wildcard
// element is found again only by naming the wildcard.
bool sameAddress(const AudioObjectPropertyAddress& a, const AudioObjectPropertyAddress& b) {
    return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

// The audio layer takes 32-bit IDs; 0x100000005 would become 5, so this fits only IDs whose upper
// half is zero.
AudioObjectID low32(UInt64 id) { return static_cast<AudioObjectID>(id & 0xFFFFFFFFull); }

// A stream's listeners are kept in the global scope whatever scope the client names. Must not run
// under the table lock (creating an object calls the audio layer).
bool isStreamObject(UInt64 id, bool create) {
    // Answered without a lookup, because the system object's own init adds a listener and gets
    // here while that object is still being set up.
    if (id == kAudioObjectSystemObject) return false;
    OVAudioObject::Ref object = OVAudioObject::objectForID(id, create);
    return object && object->GetClassID() == kAudioStreamClassID;
}

// How long a removal waits for a call of the removed listener on another thread. A listener that
// runs this long is stuck; the removal then returns rather than hang its caller too.
constexpr auto kRemovalWaitLimit = std::chrono::seconds(10);

}  // namespace

// A listener with an audio-layer registration sits in both maps, so taking it out means erasing it
// from both. One lock covers the maps, the counter and the guarded fields of the listeners.
struct ListenerTable {
    std::mutex lock;
    // Shared by all listeners: a waiter must recheck its own listener after waking, since the call
    // that ended may belong to another one.
    std::condition_variable callEnded;
    // ID -> selector -> listeners in insertion order.
    std::map<UInt64, std::map<UInt32, std::vector<OVAudioObjectListener::Ref>>> map;
    // Registration number -> listener, for notices of the audio layer.
    std::unordered_map<UInt64, OVAudioObjectListener::Ref> byRegistration;
    // Starts at 1 because 0 in m_RegistrationID means no registration. Numbers are not handed out
    // again, so a late notice cannot reach a newer listener by mistake.
    UInt64 nextRegistration = 1;

    static ListenerTable& get() {
        static ListenerTable* t = new ListenerTable;  // lives for the process
        return *t;
    }

    // Under `lock`: takes the listener out of the table.
    void unlink(const OVAudioObjectListener::Ref& l) {
        // From here on invoke refuses to start a call, even for a dispatcher that picked this
        // listener earlier.
        l->m_InTable = false;
        if (l->m_RegistrationID) byRegistration.erase(l->m_RegistrationID);
        auto idIt = map.find(l->DispatchID());
        if (idIt == map.end()) return;
        auto selIt = idIt->second.find(l->m_Address.mSelector);
        if (selIt == idIt->second.end()) return;
        auto& list = selIt->second;
        // An emptied list stays in the map, and the result codes depend on it: after the sole
        // listener is removed, a second removal without client data finds the empty list and
        // returns kOVAudioErrorBadDevice, not 0.
        list.erase(std::remove(list.begin(), list.end(), l), list.end());
    }
};

// ---- base listener ------------------------------------------------------------------------------

OVAudioObjectListener::OVAudioObjectListener(UInt64 objectID, const AudioObjectPropertyAddress& address,
                                             OVAudioObjectPropertyListenerProc proc, void* clientData)
    : m_ObjectID(objectID), m_Address(address), m_Proc(proc), m_ClientData(clientData) {}

OVAudioObjectListener::~OVAudioObjectListener() = default;

OSStatus OVAudioObjectListener::Call(UInt32 count, const AudioObjectPropertyAddress* addresses) {
    return m_Proc ? m_Proc(m_ObjectID, count, addresses, m_ClientData) : 0;
}

// The procedure is passed as an untyped pointer so that hardware listeners, whose procedure has
// another signature, can be searched through the same virtual method.
bool OVAudioObjectListener::Matches(UInt64 id, const AudioObjectPropertyAddress* address, void* proc) const {
    return address && id == DispatchID() && sameAddress(m_Address, *address) &&
           reinterpret_cast<void*>(m_Proc) == proc;
}

// Uses shared_from_this, so the listener must already be owned by a shared_ptr; it cannot be
// called from a constructor.
void OVAudioObjectListener::enterTable() {
    ListenerTable& t = ListenerTable::get();
    std::lock_guard lock(t.lock);
    if (HasCoreAudioRegistration()) {
        m_RegistrationID = t.nextRegistration++;
        t.byRegistration.emplace(m_RegistrationID, shared_from_this());
    }
    t.map[DispatchID()][m_Address.mSelector].push_back(shared_from_this());
    m_InTable = true;
}

OSStatus OVAudioObjectListener::AddMyListener() {
    // Settled before the listener becomes visible in the table, because the stored address serves
    // for matching and must be the same when the registration is later removed.
    if (isStreamObject(m_ObjectID, true)) m_Address.mScope = kAudioObjectPropertyScopeGlobal;
    // Must come before the audio-layer call: a notice may arrive as soon as that call registers,
    // and it finds its listener by the number assigned here.
    enterTable();
    return AudioObjectAddPropertyListener(low32(m_ObjectID), &m_Address, privateAudioObjectPropertyListenerProc,
                                          reinterpret_cast<void*>(static_cast<uintptr_t>(m_RegistrationID)));
}

// The listener must already be unlinked. Then invoke admits no further call, so m_ActiveCalls can
// only shrink during the wait.
OSStatus OVAudioObjectListener::retire(const Ref& listener) {
    OSStatus status = 0;
    if (listener->HasCoreAudioRegistration() && listener->m_RegistrationID) {
        status = AudioObjectRemovePropertyListener(
            low32(listener->m_ObjectID), &listener->m_Address, privateAudioObjectPropertyListenerProc,
            reinterpret_cast<void*>(static_cast<uintptr_t>(listener->m_RegistrationID)));
    }
    ListenerTable& t = ListenerTable::get();
    const std::thread::id self = std::this_thread::get_id();
    // Calls on the removing thread do not count, otherwise a listener that removes itself would
    // wait for its own return. On thread A, active calls {A, A} or none let the removal go on; {A,
    // B} makes it wait for B.
    const auto noOtherCall = [&] {
        const auto& active = listener->m_ActiveCalls;
        return std::all_of(active.begin(), active.end(), [&](std::thread::id id) { return id == self; });
    };
    const auto deadline = std::chrono::steady_clock::now() + kRemovalWaitLimit;
    std::unique_lock lock(t.lock);
    bool ended = noOtherCall();
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        // The running call may be waiting for the main queue: on its thread, keep it running.
        lock.unlock();
        // The lock is released around this because queued work may itself add, remove or call
        // listeners, and the mutex is not recursive.
        const bool onMain = zarn::hal::HalHost::instance().pumpMainQueueIfOnIt();
        lock.lock();
        // On the main thread the wait is cut into 5 ms slices so that the queue is served again
        // between them; other threads need just one wait up to the deadline. Both forms return the
        // predicate's value, so a timeout leaves `ended` false.
        if (onMain)
            ended = t.callEnded.wait_for(lock, std::chrono::milliseconds(5), noOtherCall);
        else
            ended = t.callEnded.wait_until(lock, deadline, noOtherCall);
    }
    // The timeout is not reflected in the returned status. The listener object itself outlives the
    // stuck call, since the dispatcher holds a reference to it.
    if (!ended) std::fprintf(stderr, "clientry: a removed listener is still running after 10 s\n");
    return status;
}

OSStatus OVAudioObjectListener::invoke(const Ref& listener, UInt32 count, const AudioObjectPropertyAddress* addresses) {
    ListenerTable& t = ListenerTable::get();
    const std::thread::id self = std::this_thread::get_id();
    {
        // The check and the entry in m_ActiveCalls share one hold of the lock. Either a removal
        // sees this call and waits for it, or this call sees the removal and does not start;
        // splitting the two would let a call begin after retire has returned.
        std::lock_guard lock(t.lock);
        if (!listener->m_InTable) return 0;  // removed since it was chosen
        listener->m_ActiveCalls.push_back(self);
    }
    // Runs without the lock, so the procedure is free to add or remove listeners, itself included.
    const OSStatus status = listener->Call(count, addresses);
    {
        std::lock_guard lock(t.lock);
        auto& active = listener->m_ActiveCalls;
        // Erases a single entry, not all of this thread's: when a listener is re-entered on thread
        // A, {A, A} becomes {A} and the outer call stays recorded.
        active.erase(std::find(active.begin(), active.end(), self));
    }
    t.callEnded.notify_all();
    return status;
}

// ---- registry operations ------------------------------------------------------------------------

OSStatus OVAudioObjectListener::AddListener(UInt64 id, const AudioObjectPropertyAddress* address,
                                            OVAudioObjectPropertyListenerProc proc, void* clientData) {
    if (!address || !proc) return kAudioHardwareIllegalOperationError;
    if (id == 0) return kOVAudioErrorBadObject;
    Ref listener;
    // The kind of ID decides how changes will arrive, and so which class is made. IDs that are
    // neither direct-link nor audio-layer ones are taken as sub-objects and need an object behind
    // them.
    if (OVAudioObject::isDirectComObject(id)) {
        listener = std::make_shared<OVAudioDirectComObjectPrivateListeners>(id, *address, proc, clientData);
    } else if (OVAudioObject::isCoreAudioObject(id)) {
        listener = std::make_shared<OVAudioObjectListener>(id, *address, proc, clientData);
    } else {
        OVAudioObject::Ref object = OVAudioObject::objectForID(id, true);
        if (!object) return kOVAudioErrorBadObject;
        // Makes sure the root device drains its sub-objects' changes: without that, this listener
        // would never be called.
        if (const OSStatus status = object->installSubObjectPropListenerHandler(); status != 0) return status;
        listener = std::make_shared<OVAudioSubObjectListener>(id, *address, proc, clientData);
    }
    return listener->AddMyListener();
}

OSStatus OVAudioObjectListener::removeMatching(UInt64 id, const AudioObjectPropertyAddress* address,
                                               OVAudioObjectPropertyListenerProc proc, bool matchClientData,
                                               void* clientData, OSStatus noMatch) {
    if (!address) return 0;
    // A copy, because the scope may be rewritten to the one AddMyListener stored. The stream check
    // comes before the lock is taken, as it must not run under it.
    AudioObjectPropertyAddress a = *address;
    if (isStreamObject(id, false)) a.mScope = kAudioObjectPropertyScopeGlobal;
    Ref found;
    {
        ListenerTable& t = ListenerTable::get();
        std::lock_guard lock(t.lock);
        auto idIt = t.map.find(id);
        if (idIt == t.map.end()) return 0;
        auto selIt = idIt->second.find(a.mSelector);
        if (selIt == idIt->second.end()) return 0;
        // The list is in insertion order and one match is taken, so a listener added twice needs
        // two removals, the oldest going first.
        for (const Ref& l : selIt->second) {
            if (l->Matches(id, &a, reinterpret_cast<void*>(proc)) &&
                (!matchClientData || l->m_ClientData == clientData)) {
                found = l;
                break;
            }
        }
        if (!found) return noMatch;
        // Done under the same lock as the search, so two threads removing at once cannot both take
        // this listener and drop its registration twice.
        t.unlink(found);
    }
    // Needed for table-only listeners too: they have no registration to drop, but a call may still
    // be running.
    const OSStatus status = retire(found);
    return found->HasCoreAudioRegistration() ? status : 0;
}

OSStatus OVAudioObjectListener::RemoveListener(UInt64 id, const AudioObjectPropertyAddress* address,
                                               OVAudioObjectPropertyListenerProc proc, void* clientData) {
    // With client data, a listener that is not found gives 0, so repeating a removal is harmless
    // to the caller.
    return removeMatching(id, address, proc, true, clientData, 0);
}

OSStatus OVAudioObjectListener::RemoveListener(UInt64 id, const AudioObjectPropertyAddress* address,
                                               OVAudioObjectPropertyListenerProc proc) {
    return removeMatching(id, address, proc, false, nullptr, kOVAudioErrorBadDevice);
}

// Unlinks the whole ID in one step, then retires the listeners one after another. The wait limit
// applies to each in turn: three stuck listeners can hold the caller for about 30 seconds.
void OVAudioObjectListener::RemoveAllListeners(UInt64 id) {
    std::vector<Ref> removed;
    {
        ListenerTable& t = ListenerTable::get();
        std::lock_guard lock(t.lock);
        auto idIt = t.map.find(id);
        if (idIt == t.map.end()) return;
        for (auto& [selector, list] : idIt->second)
            for (Ref& l : list) removed.push_back(l);
        for (Ref& l : removed) {
            l->m_InTable = false;
            if (l->m_RegistrationID) t.byRegistration.erase(l->m_RegistrationID);
        }
        // Drops the ID's entry itself, unlike unlink, so a later dispatch for this ID returns
        // kOVAudioErrorBadDevice until a listener is added again.
        t.map.erase(idIt);
    }
    // The audio-layer registrations go too: a notice must find no listener, not a freed one.
    for (Ref& l : removed) (void)retire(l);  // a registration the layer already dropped is gone either way
}

OSStatus OVAudioObjectListener::Call(UInt64 id, const AudioObjectPropertyAddress& address) {
    // References are copied out so the procedures run unlocked. A listener added during the round
    // is not called in it, and one removed by an earlier procedure is skipped by invoke.
    std::vector<Ref> chosen;
    {
        ListenerTable& t = ListenerTable::get();
        std::lock_guard lock(t.lock);
        auto idIt = t.map.find(id);
        if (idIt == t.map.end()) return kOVAudioErrorBadDevice;
        auto selIt = idIt->second.find(address.mSelector);
        if (selIt == idIt->second.end()) return 0;
        // For a change in output scope, element 1, a listener on wildcard scope and element 1 is
        // chosen, while one on global scope is not.
        for (const Ref& l : selIt->second) {
            if (l->DispatchID() == id && scopeMatches(l->m_Address.mScope, address.mScope) &&
                elementMatches(l->m_Address.mElement, address.mElement))
                chosen.push_back(l);
        }
    }
    OSStatus result = 0;
    for (const Ref& l : chosen) {
        const OSStatus status = invoke(l, 1, &address);
        // A failure does not stop the round; statuses 0, 5, 0 give 5.
        if (status != 0) result = status;
    }
    return result;
}

OSStatus OVAudioObjectListener::privateAudioObjectPropertyListenerProc(AudioObjectID objectID, UInt32 count,
                                                                       const AudioObjectPropertyAddress* addresses,
                                                                       void* clientData) {
    if (!addresses) return 0;
    const UInt64 registration = static_cast<UInt64>(reinterpret_cast<uintptr_t>(clientData));
    OSStatus result = 0;
    // Addresses are handled singly, so a notice with three addresses calls the listener up to
    // three times with a count of 1.
    for (UInt32 i = 0; i < count; ++i) {
        const AudioObjectPropertyAddress& a = addresses[i];
        if (a.mSelector == kAudioObjectPropertyOwnedObjects) {
            // The client's procedure must already see the new child list.
            if (OVAudioObject::Ref object = OVAudioObject::objectForID(objectID, false)) {
                if (const OSStatus status = object->updateChildren(true); status != 0) result = status;
            }
        }
        // Looked up again for each address, since the previous call may have removed the listener.
        Ref listener;
        {
            ListenerTable& t = ListenerTable::get();
            std::lock_guard lock(t.lock);
            auto it = t.byRegistration.find(registration);
            if (it != t.byRegistration.end()) listener = it->second;
        }
        // Goes on rather than returning: later addresses may still need their child list
        // refreshed, which does not depend on the listener.
        if (!listener) continue;
        const OSStatus status = invoke(listener, 1, &a);
        if (status != 0) result = status;
    }
    return result;
}

// Calls one listener at most: the first on the device list with exactly global scope and element
// 0, walking IDs in ascending order. It gets the full address array in one call.
OSStatus OVAudioObjectListener::CallHWDevicesChangedListeners(UInt32 count, const AudioObjectPropertyAddress* addresses) {
    Ref first;
    {
        ListenerTable& t = ListenerTable::get();
        std::lock_guard lock(t.lock);
        for (auto& [id, selectors] : t.map) {
            auto it = selectors.find(kAudioHardwarePropertyDevices);
            if (it == selectors.end()) continue;
            for (const Ref& l : it->second) {
                if (l->m_Address.mScope == kAudioObjectPropertyScopeGlobal && l->m_Address.mElement == 0) {
                    first = l;
                    break;
                }
            }
            if (first) break;
        }
    }
    return first ? invoke(first, count, addresses) : 0;
}

// Counts `map` alone; adding byRegistration would count registered listeners twice.
size_t OVAudioObjectListener::NumberOfListeners() {
    ListenerTable& t = ListenerTable::get();
    std::lock_guard lock(t.lock);
    size_t n = 0;
    for (auto& [id, selectors] : t.map)
        for (auto& [selector, list] : selectors) n += list.size();
    return n;
}

void OVAudioObjectListener::printNumberOfListeners() {
    std::printf("Number of listeners: %d\n", int(NumberOfListeners()));
}

// ---- sub-object listener ------------------------------------------------------------------------

OVAudioSubObjectListener::OVAudioSubObjectListener(UInt64 subObjectID, const AudioObjectPropertyAddress& address,
                                                   OVAudioObjectPropertyListenerProc proc, void* clientData)
    : OVAudioObjectListener(OVAudioObject::CoreAudioownerID(subObjectID), address, proc, clientData),
      m_SubObjectID(subObjectID) {}

// Passes the sub-object's ID because m_ObjectID holds its owner's, which the client never named.
OSStatus OVAudioSubObjectListener::Call(UInt32 count, const AudioObjectPropertyAddress* addresses) {
    return m_Proc ? m_Proc(m_SubObjectID, count, addresses, m_ClientData) : 0;
}

bool OVAudioSubObjectListener::Matches(UInt64 id, const AudioObjectPropertyAddress* address, void* proc) const {
    return address && id == m_SubObjectID && sameAddress(m_Address, *address) && reinterpret_cast<void*>(m_Proc) == proc;
}

// No audio-layer call is made, so m_RegistrationID stays 0 and retire skips the unregistering.
OSStatus OVAudioSubObjectListener::AddMyListener() {
    enterTable();
    return 0;
}

OSStatus OVAudioDirectComObjectPrivateListeners::AddMyListener() {
    enterTable();
    return 0;
}

// ---- hardware listener --------------------------------------------------------------------------

OVAudioHardwareListener::OVAudioHardwareListener(UInt32 selector, HardwareProc proc, void* clientData)
    : OVAudioObjectListener(kAudioObjectSystemObject, {selector, kAudioObjectPropertyScopeGlobal, 0}, nullptr, clientData),
      m_HardwareProc(proc) {}

// The procedure takes one selector, so a notice with several addresses becomes one call with the
// first address's selector.
OSStatus OVAudioHardwareListener::Call(UInt32 count, const AudioObjectPropertyAddress* addresses) {
    if (!m_HardwareProc || count == 0 || !addresses) return 0;
    return m_HardwareProc(addresses[0].mSelector, m_ClientData);
}

bool OVAudioHardwareListener::Matches(UInt64 id, const AudioObjectPropertyAddress* address, void* proc) const {
    return address && id == m_ObjectID && sameAddress(m_Address, *address) &&
           reinterpret_cast<void*>(m_HardwareProc) == proc;
}

OSStatus OVAudioHardwareListener::AddListener(UInt32 selector, HardwareProc proc, void* clientData) {
    auto listener = std::make_shared<OVAudioHardwareListener>(selector, proc, clientData);
    const OSStatus status = listener->AddMyListener();
    // A refused registration must not leave the listener behind, where the static Call could still
    // find it.
    if (status != 0) {
        {
            ListenerTable& t = ListenerTable::get();
            std::lock_guard lock(t.lock);
            t.unlink(listener);
        }
    }
    return status;
}

OSStatus OVAudioHardwareListener::RemoveListener(UInt32 selector, HardwareProc proc, void* clientData) {
    const AudioObjectPropertyAddress a{selector, kAudioObjectPropertyScopeGlobal, 0};
    Ref found;
    {
        ListenerTable& t = ListenerTable::get();
        std::lock_guard lock(t.lock);
        auto idIt = t.map.find(kAudioObjectSystemObject);
        if (idIt == t.map.end()) return 0;
        auto selIt = idIt->second.find(selector);
        if (selIt == idIt->second.end()) return 0;
        for (const Ref& l : selIt->second) {
            // Matches does not look at client data, so it is compared here; the same procedure may
            // be registered with different data.
            if (l->Matches(kAudioObjectSystemObject, &a, reinterpret_cast<void*>(proc)) && l->ClientData() == clientData) {
                found = l;
                break;
            }
        }
        if (!found) return kOVAudioErrorBadDevice;
        t.unlink(found);
    }
    return retire(found);
}
