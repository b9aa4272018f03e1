// Base of every daemon object that answers property requests: the server, the per-unit
// controllers and the nodes of the daemon-side object tree.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cf/CF.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"

class OrvaneDriverPlugInMessageSetProperty;
class OrvaneDriverPlugInMessageGetProperty;
class RoutingController;
class ServerServices;
class reflectorNode;

// What a store of the settings files is for. Kinds: 1 sleep and restart, 3 shut-down,
// 4 a property change (default), 5 removal of a unit.
struct storeRequestDescription {
    int kind = 4;
    void* info = nullptr;
};

// Now in the system time zone as "%d/%d/%d %d:%d:%f" (month, day, year, hour, minute, seconds).
std::string DaemonTimeString();

// Requests arrive on the connection workers, which hold the set or get mutex around one call.
class DaemonDeviceController {
public:
    // `services`: the server's, for what this object needs of it; null for one on its own.
    DaemonDeviceController(DaemonDeviceController* parent, bool link, ServerServices* services);
    virtual ~DaemonDeviceController();
    DaemonDeviceController(const DaemonDeviceController&) = delete;
    DaemonDeviceController& operator=(const DaemonDeviceController&) = delete;

    // A status: 0 or a four-character code.
    virtual UInt32 SetProperty(OrvaneDriverPlugInMessageSetProperty* msg);
    // A new response the caller sends and deletes, or null for no answer.
    virtual OwnedResponse GetProperty(OrvaneDriverPlugInMessageGetProperty* msg);
    // The get-info request arrives as a get-property message with identifier 7.
    virtual OwnedResponse GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg);
    virtual bool operator<(DaemonDeviceController& other);
    // New dictionary (caller releases) or null while the recall is not complete and not forced.
    virtual CFMutableDictionaryRef CreateSettingsDictionary(storeRequestDescription* request, bool force);
    virtual void AddSettings(CFMutableDictionaryRef dict);
    // New string (caller releases) or null.
    virtual CFStringRef DeviceUIDCFStringRef() = 0;
    virtual void SetSettingsFromDictionary(CFDictionaryRef dict);
    virtual void notifyRecallSettingsCompleted();
    // Returns `success`.
    [[nodiscard]] virtual bool SetRecallFromFileSuccess(bool success);
    [[nodiscard]] virtual bool CanApplySettingsToHardwareOnInit();
    [[nodiscard]] virtual bool CanSetRevealTreeOnInit();
    virtual void ApplySettingsToHardware(bool flag);
    virtual void ResetToDefaults(void* p);
    // Returns `upward` (as SetTreeHiden returns `hide`): an echo, not a status.
    [[nodiscard]] virtual bool reportOwnedObjectsChange(bool upward);
    [[nodiscard]] virtual int numClockSources();
    virtual UInt32 getClockSourceIDFor(int index);
    virtual void fillInClockSources(UInt32* out);
    [[nodiscard]] virtual bool init();
    virtual void SetObjectID(UInt32 id);
    virtual const char* PeripheralName();
    [[nodiscard]] virtual bool versionMismatch();
    virtual char GetPrefix();
    virtual char DefaultPrefix();
    [[nodiscard]] virtual bool SetTreeHiden(bool hide);
    virtual const char* TransportNameForDelegates();
    virtual void SleepInGetChangesFromHW();
    // New array (caller releases).
    virtual CFMutableArrayRef CreateRegistrationArray(CFDictionaryRef dict);
    [[nodiscard]] virtual int NumberOfMonitorDevices();
    [[nodiscard]] virtual int FillInMonitorDevices(UInt32* out, int capacity);
    [[nodiscard]] virtual bool HasMonitorDeviceID(UInt32 id);
    virtual UInt32 FindMonitorDeviceWithUID(CFStringRef uid);
    virtual UInt32 PicknewMonitorDevice();
    virtual RoutingController* NearestRoutingController();
    [[nodiscard]] virtual bool RecallCompleted();
    virtual void ShutDown();
    virtual void SystemSleep();
    virtual void SystemRestart();
    virtual void SystemWake();
    // In use or not (a unit's controller is not once its unit is gone); nothing by default.
    virtual void setActive(bool active);
    // Whether this object, attached to another, answers in its place.
    [[nodiscard]] virtual bool delegateIsReplacementObject() const { return false; }
    // Whether this is a sub-device node of the object tree.
    [[nodiscard]] virtual bool IsDeviceObject() const { return false; }
    // Lists a client just linked to this object among those it tells of changes; returns the ID
    // the client's registration is answered with. An object that tells no clients keeps none.
    virtual UInt32 LinkClient(reflectorNode* node);
    // The status a get is answered with when this object has no answer for it.
    [[nodiscard]] virtual UInt32 NoAnswerStatus() const;

    // While one lives on a thread, the notices that thread raises on `owner` (when it is a device
    // controller) are queued at once but handed to the clients by send() or at the scope's end,
    // and written to them at the scope's end: a set worker hands them over after releasing the
    // set mutex, so the next set need not wait meanwhile, answers once they are in every client's
    // send queue (its answer takes its own along), and only then writes the others'.
    class DeferredNotices {
    public:
        explicit DeferredNotices(DaemonDeviceController* owner);
        ~DeferredNotices();
        DeferredNotices(const DeferredNotices&) = delete;
        DeferredNotices& operator=(const DeferredNotices&) = delete;
        void send();
        // This thread's innermost scope when it is for `owner`, else null.
        static DeferredNotices* For(const DaemonDeviceController* owner);
        // The notices queued through `ticket` are left to this scope.
        void defer(uint64_t ticket);

    private:
        DaemonDeviceController* m_Owner;
        uint64_t m_Ticket = 0;
        DeferredNotices* m_Previous;
    };

    ServerServices* services() const { return m_Services; }
    // The daemon's process ID, the originator of the changes it raises itself; 0 without a server.
    [[nodiscard]] int DaemonPID() const;
    UInt32 level() const { return m_Level; }
    [[nodiscard]] bool isDelegate() const { return m_Parent != nullptr; }
    DaemonDeviceController* parentController() const { return m_Parent; }
    DaemonDeviceController* attachedObject() const { return m_Object; }
    // Hands the attached object, a node of the object tree, over (owned from now on; the old one
    // is deleted).
    void attachObject(DaemonDeviceController* object);
    [[nodiscard]] bool IsSleeping() const { return m_Sleeping; }
    // Asks the server to store the settings file (a copy of the request, or kind 4); true when it
    // was written.
    [[nodiscard]] bool storeSettings(storeRequestDescription* request = nullptr);

    std::mutex& setMutex() { return m_SetMutex; }
    std::mutex& getMutex() { return m_GetMutex; }

protected:
    // The attached object when it replaces this one, else null.
    DaemonDeviceController* replacement() const;
    // What a DeferredNotices scope for this object does: hands the notices queued through
    // `ticket` to the clients, and writes the clients' queues. Nothing for an object that tells
    // no clients itself.
    virtual void sendNoticesThrough(uint64_t ticket);
    virtual void flushQueuedNotices();

    ServerServices* m_Services = nullptr;
    DaemonDeviceController* m_Object = nullptr;
    UInt32 m_Level = 0;
    // Set on the main thread (power, matching), read by workers and units' threads.
    std::atomic<bool> m_Sleeping{false};
    std::optional<std::string> m_PeripheralName;  // none: not set (unlike set to "")
    std::atomic<bool> m_ApplyPending{false};
    std::mutex m_SetMutex;
    std::mutex m_GetMutex;
    DaemonDeviceController* m_Parent = nullptr;
};
