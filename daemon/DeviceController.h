// Base of every per-unit controller: its ID, registered clients and their change fan-out, channel
// names, and the device part of the per-unit settings dictionary.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/DaemonDeviceController.h"
#include "platform/hal/CoreAudioTypes.h"

class reflectorNode;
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

    DeviceController(OrvaneDeviceControllerType type, int originatorPID, int channelCount);
    ~DeviceController() override;

    UInt32 SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) override;
    OrvaneDriverPlugInMessageResponse* GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) override;
    OrvaneDriverPlugInMessageResponse* GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) override;
    void AddSettings(CFMutableDictionaryRef dict) override;
    void SetSettingsFromDictionary(CFDictionaryRef dict) override;
    [[nodiscard]] bool SetRecallFromFileSuccess(bool success) override;
    [[nodiscard]] int NumberOfMonitorDevices() override;
    [[nodiscard]] int FillInMonitorDevices(UInt32* out, int capacity) override;
    [[nodiscard]] bool HasMonitorDeviceID(UInt32 id) override;
    UInt32 FindMonitorDeviceWithUID(CFStringRef uid) override;
    UInt32 PicknewMonitorDevice() override;

    [[nodiscard]] virtual bool IsCoreAudioDevice();
    virtual void setActive(bool active);
    virtual void suspend();
    virtual void resume();
    [[nodiscard]] virtual bool IsActive();
    [[nodiscard]] virtual bool doesItRecallSettingsFromHardware();
    virtual void removeReflectorNode(reflectorNode* node);
    virtual void addReflectorNode(reflectorNode* node);
    // Takes the connection off the client list and deletes it (outside the reflector mutex).
    virtual void removeConnection(ServerBiDirConnection* connection);
    virtual UInt32 getChannelName(UInt32 channel, bool isInput, char* out, int size);
    virtual UInt32 getChannelCategoryName(UInt32 channel, bool isInput, char* out, int size);
    virtual UInt32 getChannelNumberName(UInt32 channel, bool isInput, char* out, int size);
    virtual UInt32 getChannelLatency(UInt32 channel, bool isInput, UInt32* out);
    virtual UInt32 setChannelLatency(UInt32 channel, bool isInput, UInt32 latency);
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

    void spawnPropertyChangeNotify(int originatorPID, UInt32 selector, UInt32 channel, UInt8 isInput, bool force);
    void spawnStreamPropertyChangeNotify(int originatorPID, UInt32 selector, UInt32 channel, UInt8 isInput,
                                         bool force);
    void spawnPropertyChangeNotifyForObjectID(UInt32 objectID, int originatorPID,
                                              const AudioObjectPropertyAddress& address, bool force);
    void removeReflectorNode(int pid);
    reflectorNode* findReflector(int pid);
    // Takes every client off and deletes it; the caller must hold none of the daemon's locks.
    void EmptyAllReflectorNodes();
    // Takes the connection off the client list; true when it was there. Deletes nothing.
    [[nodiscard]] bool unlinkConnection(ServerBiDirConnection* connection);
    // Takes every client off the list and returns them, deleting nothing.
    std::vector<reflectorNode*> unlinkAllReflectorNodes();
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
    std::vector<char*> m_InputNames;
    std::vector<char*> m_OutputNames;
    int m_OriginatorPID;
    int m_ChannelCount;
    std::atomic<bool> m_OwnAppRunning{false};  // clients come and go on several threads
    std::atomic<bool> m_Active{true};
    std::list<reflectorNode*> m_ReflectorList;
    std::mutex m_ReflectorMutex;
    OrvaneDeviceControllerType m_Type;

    static std::atomic<bool> ms_fPopUpEnable;
};
