// The process-wide listener registry: every client listener, how it is registered by the kind of
// its object's ID, and the dispatch that calls it.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "framework/OVAudio.h"

// Base listener: an audio-layer object (ID up to 0xFFFFFFFF). Each one is its own audio-layer
// registration whose client data is the listener's registration number, so a notice calls exactly
// the listener it was registered for (two listeners on one (ID, selector) are each called once).
//
// Threads: all static operations may be called from any thread, also from inside a listener. The
// table lock is never held while the audio layer or a listener procedure is called. Removal
// returns only once no call of the removed listener is running on another thread.
class OVAudioObjectListener : public std::enable_shared_from_this<OVAudioObjectListener> {
public:
    using Ref = std::shared_ptr<OVAudioObjectListener>;

    OVAudioObjectListener(UInt64 objectID, const AudioObjectPropertyAddress& address,
                          OVAudioObjectPropertyListenerProc proc, void* clientData);
    virtual ~OVAudioObjectListener();
    OVAudioObjectListener(const OVAudioObjectListener&) = delete;
    OVAudioObjectListener& operator=(const OVAudioObjectListener&) = delete;

    [[nodiscard]] virtual OSStatus Call(UInt32 count, const AudioObjectPropertyAddress* addresses);
    [[nodiscard]] virtual bool Matches(UInt64 id, const AudioObjectPropertyAddress* address, void* proc) const;
    [[nodiscard]] virtual OSStatus AddMyListener();
    // The ID the table keys this listener under and dispatches by.
    virtual UInt64 DispatchID() const { return m_ObjectID; }
    // Whether this listener holds an audio-layer registration.
    [[nodiscard]] virtual bool HasCoreAudioRegistration() const { return true; }

    // ---- the registry ----
    [[nodiscard]] static OSStatus AddListener(UInt64 id, const AudioObjectPropertyAddress* address,
                                OVAudioObjectPropertyListenerProc proc, void* clientData);
    [[nodiscard]] static OSStatus RemoveListener(UInt64 id, const AudioObjectPropertyAddress* address,
                                   OVAudioObjectPropertyListenerProc proc, void* clientData);
    // Without client data: '!dev' when the list exists and nothing matches.
    [[nodiscard]] static OSStatus RemoveListener(UInt64 id, const AudioObjectPropertyAddress* address,
                                   OVAudioObjectPropertyListenerProc proc);
    static void RemoveAllListeners(UInt64 id);
    // The dispatch of a change that did not come through an audio-layer registration (sub-object
    // drain, direct link): calls every matching listener once. '!dev' when the ID has no
    // listeners; else the status of the last listener that failed, or 0.
    [[nodiscard]] static OSStatus Call(UInt64 id, const AudioObjectPropertyAddress& address);
    [[nodiscard]] static OSStatus privateAudioObjectPropertyListenerProc(AudioObjectID objectID, UInt32 count,
                                                           const AudioObjectPropertyAddress* addresses,
                                                           void* clientData);
    [[nodiscard]] static OSStatus CallHWDevicesChangedListeners(UInt32 count, const AudioObjectPropertyAddress* addresses);
    static void printNumberOfListeners();
    // Total number of listeners in the table (diagnostics and tests).
    static size_t NumberOfListeners();

    UInt64 ObjectID() const { return m_ObjectID; }
    const AudioObjectPropertyAddress& Address() const { return m_Address; }
    void* ClientData() const { return m_ClientData; }

protected:
    // Appends to the table's list of (DispatchID, selector) under the lock.
    void enterTable();
    // Removes a listener that was taken out of the table: its audio-layer registration first,
    // then waits for calls in flight on other threads. Returns the audio layer's status.
    [[nodiscard]] static OSStatus retire(const Ref& listener);
    // Takes the first listener of (id, address, proc), and of clientData when matchClientData,
    // out of the table and retires it. 0 when the ID or selector has no list; `noMatch` when the
    // list has no such listener.
    [[nodiscard]] static OSStatus removeMatching(UInt64 id, const AudioObjectPropertyAddress* address,
                                   OVAudioObjectPropertyListenerProc proc, bool matchClientData, void* clientData,
                                   OSStatus noMatch);
    // Runs one call with the in-flight count raised.
    [[nodiscard]] static OSStatus invoke(const Ref& listener, UInt32 count, const AudioObjectPropertyAddress* addresses);

    const UInt64 m_ObjectID;
    AudioObjectPropertyAddress m_Address;
    const OVAudioObjectPropertyListenerProc m_Proc;
    void* const m_ClientData;
    // Registration number; the audio layer's client data. 0 when not registered there.
    UInt64 m_RegistrationID = 0;
    // Guarded by the table lock:
    bool m_InTable = false;
    std::vector<std::thread::id> m_ActiveCalls;

    friend struct ListenerTable;
};

// A listener on a daemon sub-object: kept in the table under the sub-object's own ID; the change
// arrives by the root device's 'OVH7' drain.
class OVAudioSubObjectListener : public OVAudioObjectListener {
public:
    OVAudioSubObjectListener(UInt64 subObjectID, const AudioObjectPropertyAddress& address,
                             OVAudioObjectPropertyListenerProc proc, void* clientData);
    [[nodiscard]] OSStatus Call(UInt32 count, const AudioObjectPropertyAddress* addresses) override;
    [[nodiscard]] bool Matches(UInt64 id, const AudioObjectPropertyAddress* address, void* proc) const override;
    [[nodiscard]] OSStatus AddMyListener() override;
    UInt64 DispatchID() const override { return m_SubObjectID; }
    [[nodiscard]] bool HasCoreAudioRegistration() const override { return false; }

private:
    const UInt64 m_SubObjectID;
};

// A listener on a direct-link device: table only; changes arrive on the main queue.
class OVAudioDirectComObjectPrivateListeners : public OVAudioObjectListener {
public:
    using OVAudioObjectListener::OVAudioObjectListener;
    [[nodiscard]] OSStatus AddMyListener() override;
    [[nodiscard]] bool HasCoreAudioRegistration() const override { return false; }
};

// The system object's device-list listener: a hardware procedure (selector, client data).
class OVAudioHardwareListener : public OVAudioObjectListener {
public:
    using HardwareProc = OSStatus (*)(UInt32 selector, void* clientData);

    OVAudioHardwareListener(UInt32 selector, HardwareProc proc, void* clientData);
    [[nodiscard]] OSStatus Call(UInt32 count, const AudioObjectPropertyAddress* addresses) override;
    [[nodiscard]] bool Matches(UInt64 id, const AudioObjectPropertyAddress* address, void* proc) const override;

    [[nodiscard]] static OSStatus AddListener(UInt32 selector, HardwareProc proc, void* clientData);
    [[nodiscard]] static OSStatus RemoveListener(UInt32 selector, HardwareProc proc, void* clientData);

private:
    const HardwareProc m_HardwareProc;
};
