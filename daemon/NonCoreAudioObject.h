// The daemon-side object tree: nodes that are not audio-system objects, published to clients
// under their own object IDs, hanging below a device controller. Nothing in the running daemon
// builds one yet; a controller that publishes sub-objects creates them.
#pragma once

#include <list>
#include <map>
#include <optional>
#include <string>

#include "daemon/DeviceController.h"

class NonCoreAudioObject;

// A registry of factories that make tree nodes from an opaque description.
class NonCoreAudioObjectFactory {
public:
    NonCoreAudioObjectFactory() = default;
    virtual ~NonCoreAudioObjectFactory() = default;
    virtual NonCoreAudioObject* GetNonCAObject(void* description) = 0;
    virtual NonCoreAudioObject* CreateNonCoreAudioObject(void* description) = 0;
    virtual void ClearAllUpdateFlags() = 0;
    [[nodiscard]] virtual bool FlushRemovedDevices() = 0;

    static NonCoreAudioObject* GetNonCAObjectStatic(void* description);
    static NonCoreAudioObject* CreateNonCoreAudioObjectStatic(void* description);
    static void ClearAllUpdateFlagsStatic();
    [[nodiscard]] static bool FlushRemovedDevicesStatic();
    // Factories are registered by their owner and must outlive their registration.
    static void Register(NonCoreAudioObjectFactory* factory);
    static void Unregister(NonCoreAudioObjectFactory* factory);
    static std::list<NonCoreAudioObjectFactory*> ms_FactoryList;
};

// The tree takes no lock of its own: requests reach it from the workers of its controller, which
// hold that controller's set or get mutex. The registry is guarded so lookups from workers are
// safe while a node is made or destroyed on another thread.
class NonCoreAudioObject : public DaemonDeviceController {
public:
    NonCoreAudioObject(DeviceController* root, bool link);
    NonCoreAudioObject(NonCoreAudioObject* parent, bool link);
    ~NonCoreAudioObject() override;

    UInt32 SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) override;
    OwnedResponse GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) override;
    OwnedResponse GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) override;
    bool operator<(DaemonDeviceController& other) override;
    CFMutableDictionaryRef CreateSettingsDictionary(storeRequestDescription* request, bool force) override;
    void AddSettings(CFMutableDictionaryRef dict) override;
    CFStringRef DeviceUIDCFStringRef() override { return nullptr; }
    void SetSettingsFromDictionary(CFDictionaryRef dict) override;
    [[nodiscard]] bool SetRecallFromFileSuccess(bool success) override { return success; }
    void ApplySettingsToHardware(bool flag) override;
    void ResetToDefaults(void* p) override;
    [[nodiscard]] bool reportOwnedObjectsChange(bool upward) override;
    [[nodiscard]] int numClockSources() override { return 0; }
    UInt32 getClockSourceIDFor(int index) override;
    void fillInClockSources(UInt32*) override {}
    [[nodiscard]] bool init() override;
    [[nodiscard]] bool versionMismatch() override;
    char GetPrefix() override;
    [[nodiscard]] bool SetTreeHiden(bool hide) override;
    CFMutableArrayRef CreateRegistrationArray(CFDictionaryRef dict) override;
    [[nodiscard]] int NumberOfMonitorDevices() override;
    [[nodiscard]] int FillInMonitorDevices(UInt32* out, int capacity) override;
    [[nodiscard]] bool HasMonitorDeviceID(UInt32 id) override;
    UInt32 FindMonitorDeviceWithUID(CFStringRef uid) override;
    UInt32 PicknewMonitorDevice() override;
    RoutingController* NearestRoutingController() override;
    [[nodiscard]] bool RecallCompleted() override { return m_RecallCompleted; }
    void ShutDown() override;
    void SystemSleep() override;
    void SystemRestart() override;
    void SystemWake() override;

    virtual void RecallObject();
    [[nodiscard]] virtual bool usesDriveForStoreRecall();
    virtual void RecallFromDrive();
    virtual void RecallSettingsFromHardware();
    void setActive(bool active) override { m_Active = active; }
    virtual UInt32 GetUniqueID() const { return m_ObjectID; }
    // New dictionary (caller releases) or null.
    virtual CFDictionaryRef GetVersionDict();
    virtual void UpdateSampleRate();
    virtual void addChild(NonCoreAudioObject* child);
    virtual void setSampleRate(float rate);
    virtual CFStringRef clockSourceNameForID(UInt32 id);
    [[nodiscard]] virtual bool IsHidden();
    [[nodiscard]] virtual bool IsParentHidden();
    virtual CFMutableDictionaryRef CreateChildrenSettingsDictionary(storeRequestDescription* request);
    virtual void SetChildrenSettingsFromDictionary(CFDictionaryRef children);
    virtual void spawnPropertyChangeNotify(int pid, const AudioObjectPropertyAddress& address, bool force);
    [[nodiscard]] bool delegateIsReplacementObject() const override { return m_Replacement; }
    [[nodiscard]] virtual bool SetCoreAudioVolumeDB(float* dB);
    [[nodiscard]] virtual bool SetCoreAudioMute(bool* mute);
    virtual float calculateCoreAudioVolume();
    [[nodiscard]] virtual bool calculateCoreAudioMute() { return true; }
    virtual UInt32 SetClockSource(UInt32 id, bool flag);
    virtual void GetNonHiddenChildren(UInt32** cursor);
    [[nodiscard]] virtual int GetNumNonHiddenChildren();

    void setParent(NonCoreAudioObject* parent);
    void removeChild(NonCoreAudioObject* child);
    NonCoreAudioObject* getParent() const { return m_ParentNode; }
    float samplerate();
    DeviceController* RootDeviceController() const { return m_Root; }
    const std::list<NonCoreAudioObject*>& children() const { return m_Children; }
    [[nodiscard]] bool IsInitialised() const { return m_Initialised; }
    // Sets (copies) the peripheral name.
    void SetPeripheralName(const char* name);

    [[nodiscard]] bool Children(UInt32* out, int n);

    static void SetDictionary(CFDictionaryRef dict);
    static void StoreObjects(CFMutableDictionaryRef file, storeRequestDescription* request);
    static void RecallObjects(CFDictionaryRef dict);
    static NonCoreAudioObject* NonCoreAudioObjectForID(UInt32 id);
    static NonCoreAudioObject* NonCoreAudioObjectForIndex(int i);
    [[nodiscard]] static bool AllNonCAObjects(UInt32* out, int n);
    static NonCoreAudioObject* ObjectMatchingUID(CFStringRef uid);
    static void SortArrayOfIDs(UInt32* ids, int n);
    [[nodiscard]] static int rangeForSampleRate(float rate);
    [[nodiscard]] static int ObjectCount();
    // The next ID handed out (tests start from a known counter).
    static void SetNextUniqueIDForTest(UInt32 id);

protected:
    void registerSelf();

    bool m_Hidden = true;
    float m_SampleRate = 0;
    NonCoreAudioObject* m_ParentNode = nullptr;
    std::list<NonCoreAudioObject*> m_Children;
    UInt32 m_ObjectID = 0;
    DeviceController* m_Root = nullptr;
    UInt32 m_ReportedSampleRate = 0;
    std::optional<std::string> m_Prefix;  // from the settings; none: the parent's or the default
    bool m_Active = true;
    bool m_Initialised = false;
    bool m_Replacement = false;
    bool m_RecallCompleted = false;
};
