// The daemon's central object and only singleton: the map of attached device controllers,
// client registration, the server-level properties and their fan-out to "daemon" clients, power
// and shut-down, settings files and alerts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "daemon/ClientAccess.h"
#include "daemon/DeviceController.h"
#include "daemon/ServerServices.h"

class OrvaneDrivePlugInRegistrationMessage;
class ServerBiDirConnection;
class reflectorNode;

// Threads: the main thread (matching, power, login, start-up, shut-down), each connection's
// receive thread (registration), its workers (properties), the reaper (Disconnected) and units'
// own threads (fan-out). Locks, in order: the map mutex (recursive), then the reflector mutex.
// Nothing is deleted or joined while either is held.
// The controllers, the object tree and the links get what they need of it as its ServerServices,
// handed to them when they are made.
class orvnDriverPlugInServer : public DaemonDeviceController, public ServerServices {
public:
    orvnDriverPlugInServer(CFStringRef name, CFStringRef settingsPath, CFStringRef constantsPath);
    ~orvnDriverPlugInServer() override;

    UInt32 SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) override;
    OwnedResponse GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) override;
    OwnedResponse GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) override;
    CFStringRef DeviceUIDCFStringRef() override;
    void ShutDown() override;
    void SystemSleep() override;
    void SystemRestart() override;
    void SystemWake() override;

    virtual UInt32 SetProperty(OrvaneDriverPlugInMessageSetProperty* msg, DeviceController* from);
    virtual void removeReflectorNode(reflectorNode* node);
    virtual void removeConnection(ServerBiDirConnection* connection);
    virtual void addReflectorNode(reflectorNode* node);
    // A "daemon" link: listed among the server's own clients, answered with ID 0.
    UInt32 LinkClient(reflectorNode* node) override;
    // A get the server has no answer for is not the server's.
    [[nodiscard]] UInt32 NoAnswerStatus() const override;
    virtual const char* GetPopUpBundleID();
    virtual void NoPreferenceFileFound(DeviceController* controller);
    const char* AudioSystemName() override;

    // ServerServices.
    [[nodiscard]] int DaemonProcessID() override { return ms_DaemonPID; }
    UInt32 SetServerProperty(OrvaneDriverPlugInMessageSetProperty* msg, DeviceController* from) override {
        return SetProperty(msg, from);
    }
    OwnedResponse GetServerProperty(OrvaneDriverPlugInMessageGetProperty* msg) override {
        return GetProperty(msg);
    }
    OwnedResponse GetServerPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) override {
        return GetPropertyInfo(msg);
    }
    void NotifyServerClients(int originatorPID, UInt32 selector, UInt32 channel, UInt8 isInput, bool force) override {
        spawnPropertyChangeNotify(originatorPID, selector, channel, isInput, force);
    }
    [[nodiscard]] bool StoreSettingsFile(storeRequestDescription* request) override;
    // The seat's user changed: besides the alert ordering, the links of users who may no longer
    // control the units are refused (RecheckClients).
    virtual void LoginNotificationCallBack(CFStringRef user, UInt32 uid, UInt32 gid);
    virtual void LogoutNotificationCallBack();
    // Judges every linked client again by the rule as it stands now and refuses the link of each
    // one who may no longer control the units, with one log line for each user. Any thread.
    void RecheckClients();
    virtual void AddServerKeysToSettingsDictionary(CFMutableDictionaryRef dict);
    // Always true: reading the keys cannot fail.
    [[nodiscard]] virtual bool RecallServerKeysFromSettingsDictionary(CFDictionaryRef dict);
    [[nodiscard]] virtual bool AutoLaunchBrevantDefault();
    // Arms device matching on the main run loop (the USB device server's).
    [[nodiscard]] virtual bool configureDeviceMatching() = 0;

    // Start-up sequence after the server exists; false when the socket server could not start.
    // `stopRequested` is polled while waiting for a console user (true: give up, return true).
    [[nodiscard]] bool initialize(const char* socketPath, volatile const int* stopRequested = nullptr);
    static void PrintCurrentTime();

    void driverPlugInRegistration(OrvaneDrivePlugInRegistrationMessage* msg, ServerBiDirConnection* connection) override;
    // The connection has closed: unlinks it from its owner and joins its workers. True when its
    // owner may now destroy it; false when a unit that is going still holds it (it must be kept).
    // The caller holds no daemon lock and is not one of the connection's own threads.
    [[nodiscard]] bool Disconnected(ServerBiDirConnection* connection, DaemonDeviceController* owner) override;

    [[nodiscard]] bool AddDeviceController(DeviceController* controller);
    // The unit's USB interest notification (on the main run loop): terminated (0xE0000010),
    // suspended (0xE0000020) or resumed (0xE0000030); the controller is its reference.
    void deviceInterestCallBack(unsigned int service, void* controller, unsigned int messageType, void* argument);
    // The unit is gone (its interest notification said terminated).
    void deviceWasRemoved(DeviceController* controller);
    void cleanUp(bool storeFirst);
    DeviceController* GetConnectedDevice(UInt32 id);
    DeviceController* GetConnectedDeviceAndIncProtection(DeviceController* controller);
    std::vector<DeviceController*> ControllersInIDOrder() override;
    size_t controllerCount();

    void spawnPropertyChangeNotify(int originatorPID, UInt32 selector, UInt32 channel, UInt8 isInput, bool force);
    // False when the change could not be stored (the flag then stays as it was).
    [[nodiscard]] bool SetAutoLaunchBrevant(bool on);
    [[nodiscard]] bool AutoLaunchBrevant() const { return m_AutoLaunch; }
    void SetBundleIDToLaunch(const char* id);
    void SetPopUpMessageToDisplay(const char* text);
    reflectorNode* findReflector(int pid);
    void removeReflectorNode(int pid);
    void EmptyAllReflectorNodes();
    size_t clientCount();

    // Shows an alert through the platform's presenter (which never blocks the daemon).
    [[nodiscard]] SInt32 DisplayAlert(double timeout, CFOptionFlags flags, CFStringRef icon, CFStringRef sound,
                        CFStringRef localization, CFStringRef header, CFStringRef message,
                        CFStringRef defaultButton, CFStringRef alternateButton, CFStringRef otherButton,
                        CFOptionFlags* response, bool unused) override;
    CFStringRef GetOrvaneIconRef();

    // Settings files. A store reports which of the two files it wrote; a failed write leaves that
    // file as it was and is reported on standard error.
    struct StoredFiles {
        bool settings = false;
        bool autoLaunch = false;
    };
    // Which files a store writes: a choice writes the one that holds it, so that its answer waits
    // for no other (the settings file takes every unit's settings, and so waits for a unit busy
    // with its hardware).
    enum StoreFiles : unsigned { kStoreSettingsFile = 1, kStoreAutoLaunchFile = 2, kStoreBothFiles = 3 };
    StoredFiles storeSettings(storeRequestDescription* request);
    // The same with one more controller that is no longer in the map (a removed unit whose
    // clients are gone: what they set last is stored with it).
    StoredFiles storeSettings(storeRequestDescription* request, DeviceController* leaving,
                              unsigned files = kStoreBothFiles);
    // Holds every store (and every change of the map) off while it lives: a set that stored its
    // value answers under it, before the next store.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> HoldStores() override {
        return std::unique_lock<std::recursive_mutex>(m_MapMutex);
    }
    [[nodiscard]] bool RecallSettings(DeviceController* added);
    // The server's own choices (auto-launch, pop-up) from both files, before any unit arrives.
    void RecallServerSettings();
    [[nodiscard]] static bool GetKeyFromFile(const char* path, CFStringRef key, const void** value);
    // Mapped paths of the two files (and the constants file).
    std::string settingsFilePath() const;
    std::string autoLaunchFilePath() const;
    std::string constantsFilePath() const;
    CFDictionaryRef CreateDictionaryFromConstantsFile() override;

    void DeleteSocketsFile();
    [[nodiscard]] static int DaemonPID() { return ms_DaemonPID; }
    [[nodiscard]] static bool IsShuttingDown() { return ms_fShuttingDown; }
    static std::mutex m_initLock;
    // The auto-launch file, beside the settings file.
    static constexpr const char* kAutoLaunchFile = "/Library/Preferences/com.zarn.daemon.plist";

protected:
    std::atomic<bool> m_AutoLaunch{true};  // read by workers, written under m_AutoLaunchMutex
    // Whether the auto-launch file holds m_AutoLaunch (guarded by m_AutoLaunchMutex).
    bool m_AutoLaunchStored = false;
    // The auto-launch choice and its file, apart from the map mutex (a store of the settings file
    // holds that while it waits for a unit's settings). Taken after the map mutex, never before.
    std::mutex m_AutoLaunchMutex;
    std::map<UInt32, DeviceController*> m_DeviceControllers;
    std::recursive_mutex m_MapMutex;
    // Controllers taken out of the map whose clients are still being taken off (guarded by the
    // map mutex): a client that disconnects meanwhile belongs to whichever side unlinks it first.
    std::vector<DeviceController*> m_RetiringControllers;
    std::condition_variable_any m_Retired;
    std::string m_Name;
    bool m_HasName = false;
    std::string m_SettingsPath;
    std::string m_ConstantsPath;
    std::string m_AutoLaunchPath = kAutoLaunchFile;
    std::mutex m_BufferMutex;
    char m_PopUpMessage[100] = {};
    char m_BundleToLaunch[100] = {};
    std::list<ServerBiDirConnection*> m_DaemonConnections;  // guarded by m_ReflectorMutex
    std::mutex m_AlertMutex;
    std::list<reflectorNode*> m_ReflectorList;
    std::mutex m_ReflectorMutex;

    static int ms_DaemonPID;
    static std::atomic<bool> ms_fShuttingDown;  // read by registrations on receive threads

    // What the rule of who may control the units depends on (ClientAccess.h): the console user's
    // ID (none while nobody's is known), and the ID of the group "zarn" (none when it does not
    // exist), which also owns the daemon's settings files. Any thread.
    virtual std::optional<uid_t> ConsoleUserID();
    virtual std::optional<gid_t> ControlGroupID();

private:
    // Whether the client on this connection may control the units; a refusal is reported (at
    // most once a minute for each user).
    [[nodiscard]] bool MayControl(ServerBiDirConnection* connection);
    RefusalReporter m_Refusals;
    // Counts the re-checks begun: a registration judged before one began and linked after it
    // may have been passed over by it, and is judged again.
    std::atomic<uint64_t> m_Rechecks{0};
    // The control group as last looked up, and when (under m_GroupMutex).
    static constexpr std::chrono::seconds kGroupLookupInterval{30};
    std::mutex m_GroupMutex;
    std::optional<gid_t> m_Group;
    bool m_GroupLookedUp = false;
    std::chrono::steady_clock::time_point m_GroupLookedUpAt;

    void recallAutoLaunch();
    // Writes the auto-launch file; the caller holds m_AutoLaunchMutex.
    [[nodiscard]] bool storeAutoLaunchLocked();
    // The change, its store and the answer of the set that asked for it, as one step under
    // m_AutoLaunchMutex; `changed` when the choice now differs from before.
    [[nodiscard]] bool changeAutoLaunch(bool on, bool* changed);
    [[nodiscard]] bool unlinkFromServer(ServerBiDirConnection* connection);
    OwnedResponse takeBuffer(OrvaneDriverPlugInMessageGetProperty* msg, char* buffer);
    void copyToBuffer(char* buffer, const char* text, UInt32 selector);
};

// The singleton: created on first use by the installed factory (the USB device server).
orvnDriverPlugInServer* GetPlugInServer();
using PlugInServerFactory = orvnDriverPlugInServer* (*)();
void SetPlugInServerFactory(PlugInServerFactory factory);
