// Base of every per-unit controller: its ID, registered clients and their change fan-out, channel
// names, and the device part of the per-unit settings dictionary.
#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/DaemonDeviceController.h"
#include "daemon/reflectorNode.h"
#include "platform/base/CoreAudioTypes.h"

class ServerBiDirConnection;
class NonCoreAudioObject;

typedef UInt32 OrvaneDeviceControllerType;


// One queued listener-transport entry of a client.
struct _AddressAndPID {
    AudioObjectPropertyAddress address;
    UInt32 pid;
    UInt32 objectID;
};

// Threads: requests arrive on connection workers; the unit's own thread may call the fan-out;
// matching, removal and power run on the main thread. The reflector mutex guards the client list
// and the listener-transport queues.
class DeviceController : public DaemonDeviceController {
public:
    static constexpr int kChannelNameBytes = 30;

    // `services`: the server's (null for a controller on its own, as in tests of one unit).
    DeviceController(OrvaneDeviceControllerType type, int originatorPID, int channelCount, ServerServices* services);
    ~DeviceController() override;

    UInt32 SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) override;
    OwnedResponse GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) override;
    OwnedResponse GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) override;
    void AddSettings(CFMutableDictionaryRef dict) override;
    void SetSettingsFromDictionary(CFDictionaryRef dict) override;
    [[nodiscard]] bool SetRecallFromFileSuccess(bool success) override;
    [[nodiscard]] int NumberOfMonitorDevices() override;
    [[nodiscard]] int FillInMonitorDevices(UInt32* out, int capacity) override;
    [[nodiscard]] bool HasMonitorDeviceID(UInt32 id) override;
    UInt32 FindMonitorDeviceWithUID(CFStringRef uid) override;
    UInt32 PicknewMonitorDevice() override;

    [[nodiscard]] virtual bool IsCoreAudioDevice();
    void setActive(bool active) override;
    virtual void suspend();
    virtual void resume();
    [[nodiscard]] virtual bool IsActive();
    [[nodiscard]] virtual bool doesItRecallSettingsFromHardware();
    virtual void removeReflectorNode(reflectorNode* node);
    virtual void addReflectorNode(reflectorNode* node);
    UInt32 LinkClient(reflectorNode* node) override;
    // Takes the connection off the client list and deletes it (outside the reflector mutex).
    virtual void removeConnection(ServerBiDirConnection* connection);
    virtual UInt32 getChannelName(UInt32 channel, bool isInput, char* out, int size);
    virtual UInt32 getChannelCategoryName(UInt32 channel, bool isInput, char* out, int size);
    virtual UInt32 getChannelNumberName(UInt32 channel, bool isInput, char* out, int size);
    virtual UInt32 getChannelLatency(UInt32 channel, bool isInput, UInt32* out);
    virtual UInt32 setChannelLatency(UInt32 channel, bool isInput, UInt32 latency);
    // Returns `running`.
    [[nodiscard]] virtual bool OrvaneAppRunning(bool running);
    // Whether a registration's audio engine name is this unit's.
    [[nodiscard]] virtual bool HasAudioEngineName(const char* name) = 0;
    // Whether this unit asks for the control panel to be started.
    [[nodiscard]] virtual bool SupportAutoLaunchBrevant() = 0;
    virtual UInt32 GetSampleRate();
    virtual UInt32 SetCoreAudioVolumeDB(float dB, NonCoreAudioObject* object);
    virtual UInt32 SetCoreAudioMute(bool mute, NonCoreAudioObject* object);
    virtual void BrevantDidQuit();

    UInt32 GetDeviceControllerID() const { return m_ControllerID; }
    void incProtection();
    void decProtection();
    // Blocks until no protection is held (the controller is no longer reachable from the map).
    void waitUntilUnprotected();

    // Fan-out. Changes are told to the clients in the order they were raised: each is queued (by
    // the raiser, under whatever lock orders its changes), then handed to the clients; whoever
    // hands them takes every notice waiting and puts each client's share in that client's send
    // queue, and a raiser whose notices another thread is handing over waits until that is done.
    // Nothing is written meanwhile: then the raiser writes every client's queue, one after the
    // other without waiting for any, unless another thread is doing so (which then takes these
    // too); what comes while it writes is left to the controller's flusher thread. A client told
    // of many changes is so woken once. A thread inside a DeferredNotices scope (of the base) for
    // this controller leaves the handing over and the writing to the scope.
    void spawnPropertyChangeNotify(int originatorPID, UInt32 selector, UInt32 channel, UInt8 isInput, bool force);
    void spawnStreamPropertyChangeNotify(int originatorPID, UInt32 selector, UInt32 channel, UInt8 isInput,
                                         bool force);
    // Queues notices after those already queued; returns the ticket that sendQueuedNotices takes.
    [[nodiscard]] uint64_t queueNotices(const std::vector<PropertyChangeNotice>& notices);
    // Returns once every notice queued up to `ticket` is in the send queues of the clients, and
    // written or left to the thread writing them (or, inside this thread's DeferredNotices scope
    // for this controller, leaves all that to the scope).
    void sendQueuedNotices(uint64_t ticket);
    void spawnPropertyChangeNotifyForObjectID(UInt32 objectID, int originatorPID,
                                              const AudioObjectPropertyAddress& address, bool force);
    void removeReflectorNode(int pid);
    reflectorNode* findReflector(int pid);
    // Takes every client off and deletes it; the caller must hold none of the daemon's locks.
    void EmptyAllReflectorNodes();
    // Takes the connection off the client list; true when it was there. Deletes nothing.
    // `holdForDispose`: the caller disposes of it next (ServerBiDirConnection::HoldForDispose).
    [[nodiscard]] bool unlinkConnection(ServerBiDirConnection* connection, bool holdForDispose = false);
    // Takes every client off the list and returns them, deleting nothing; `holdForDispose` as above.
    std::vector<reflectorNode*> unlinkAllReflectorNodes(bool holdForDispose = false);
    // A copy of the bundle identifier of the registered client with that PID; empty when none.
    std::string GetProcessName(int pid);
    [[nodiscard]] bool ProcessNameIsEmpty(int pid);
    void AddChannelNamesToDictionary(CFMutableDictionaryRef dict);
    void GetChannelNamesFromDictionary(CFDictionaryRef dict);
    // New URL-like path string (caller releases): the executable's folder + "../Resources/zarn_logo.png".
    CFStringRef GetOrvaneIconRef();
    size_t clientCount();

    [[nodiscard]] static bool GetPopUpEnable();
    static void SetPopUpEnable(bool enable);
    [[nodiscard]] bool stressEnabled() const { return m_Stress; }
    [[nodiscard]] int originatorPID() const { return m_OriginatorPID; }
    [[nodiscard]] int channelCount() const { return m_ChannelCount; }

protected:
    // How one change is told to each client, appended to `out`: a stream property as a stream
    // notice, anything else as a device notice.
    virtual void appendClientNotices(const PropertyChangeNotice& notice, std::vector<PropertyChangeNotice>& out);
    UInt32 fillInName(int kind, UInt32 channel, bool isInput, char* out, int size);
    // Names are written by settings recall and read by workers: both under m_NameMutex.
    void setChannelNameLocked(bool isInput, int index, const char* name);
    void reflectorListChanged(reflectorNode* node, bool added);
    void deleteNode(reflectorNode* node);

    UInt32 m_ControllerID;
    std::mutex m_ProtectionMutex;
    std::condition_variable m_ProtectionCV;
    int m_Protection = 0;
    bool m_Stress;
    UInt32 m_SampleRate = 0;
    std::map<int, std::list<_AddressAndPID>> m_ListenerQueues;  // guarded by m_ReflectorMutex
    std::mutex m_NameMutex;
    // Custom names, each cut to kChannelNameBytes - 1 bytes; empty: the default name.
    std::vector<std::string> m_InputNames;
    std::vector<std::string> m_OutputNames;
    int m_OriginatorPID;
    int m_ChannelCount;
    std::atomic<bool> m_OwnAppRunning{false};  // clients come and go on several threads
    std::atomic<bool> m_Active{true};
    std::list<reflectorNode*> m_ReflectorList;
    std::mutex m_ReflectorMutex;
    OrvaneDeviceControllerType m_Type;

    // Takes a client off the list; the caller holds m_ReflectorMutex through `lock`. Returns once
    // no thread is writing its queue (it may then be deleted).
    void forgetNode(std::unique_lock<std::mutex>& lock, std::list<reflectorNode*>::iterator it);

private:
    void sendNoticesThrough(uint64_t ticket) override;
    void fanOut(const std::vector<PropertyChangeNotice>& notices);
    // Writes the clients' queues unless no notice is pending or another thread is writing; what
    // comes meanwhile goes to the flusher thread (started the first time).
    void flushQueuedNotices() override;
    void flusherLoop();
    // Writes what every listed client has queued, one client at a time.
    void flushRound();
    void stopFlusher();

    // Notices raised and not yet sent, the ticket of the last one queued and of the last one sent,
    // and whether a thread is sending (it holds no lock meanwhile); all under m_FanOutMutex.
    std::mutex m_FanOutMutex;
    std::condition_variable m_FanOutDone;
    std::vector<PropertyChangeNotice> m_FanOutQueue;
    uint64_t m_FanOutQueued = 0;
    uint64_t m_FanOutSent = 0;
    bool m_FanOutRunning = false;

    // Notices queued and not yet written, whether a thread is writing them, and the flusher
    // (started when notices come faster than one writer's round, stopped and joined by the
    // destructor); all under m_FlushMutex.
    std::mutex m_FlushMutex;
    std::condition_variable m_FlushWanted;
    bool m_FlushPending = false;
    bool m_FlushRunning = false;
    bool m_FlushStop = false;
    bool m_FlusherTried = false;
    std::thread m_Flusher;
    // Under m_ReflectorMutex: the client whose queue a round is writing (one round at a time; a
    // client is not deleted meanwhile), and a count of removals, so a round checks that a client
    // is still listed only after one.
    reflectorNode* m_Flushing = nullptr;
    std::condition_variable m_FlushingDone;
    uint64_t m_Removals = 0;

    static std::atomic<bool> ms_fPopUpEnable;
};
