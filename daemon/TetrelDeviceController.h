// The daemon's controller of one four-channel unit: shadow state, polling, property set/get/info,
// settings, power events and the firmware check.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "daemon/SettingsFileAccess.h"
#include "daemon/TetrelMessages.h"
#include "daemon/usb/TetrelUSB.h"
#include "daemon/USBDeviceController.h"

// Which control the unit's encoder drives now.
enum eTetrelEncoderSelect : int32_t {
    kTetrelEncoderSelectInput1 = 0,
    kTetrelEncoderSelectMainOut = 4,
    kTetrelEncoderSelectHeadphones = 5,
};

struct TetrelInputState {
    int32_t type = kTetrelInputMic;
    int32_t micGain = 0;
    int32_t instrumentGain = 0;
    int32_t group = 0;
    int32_t softLimit = 0;
    bool phantomPower = false;
    bool phaseInvert = false;
    bool ignoreNextVolume = true;
};

struct TetrelMonitorOutputState {
    int32_t attenuation = 20;
    int32_t channelMode = 1;
    bool mute = false;
    bool dim = false;
    bool sumToMono = false;
};

struct TetrelMixerState {
    std::array<bool, 12> channelMute{};
    std::array<bool, 12> channelSolo{};
    bool returnMute = false;
    bool returnSolo = false;
    int32_t returnSource = 0;
    std::array<double, 12> channelPan{};
    std::array<double, 12> channelLevel{};
    std::array<double, 2> returnLevel{};
    std::array<double, 2> masterLevel{};
    std::array<std::optional<std::string>, 12> channelLabel{};
};

struct TetrelMeterState {
    std::array<uint32_t, 2> mixerOvers{};
    uint32_t inputOvers = 0;
    uint32_t outputOvers = 0;
    std::array<std::array<uint16_t, 16>, 2> mixerLevel{};
    std::array<uint16_t, 12> inputLevel{};
    std::array<uint16_t, 8> outputLevel{};
    std::array<std::array<uint16_t, 16>, 2> mixerPeak{};
    std::array<uint16_t, 12> inputPeak{};
    std::array<uint16_t, 8> outputPeak{};
    bool mixerRestart = false, inputRestart = false, outputRestart = false;
    std::chrono::steady_clock::time_point mixerReadTime{}, inputReadTime{}, outputReadTime{};
};

// Threads: SetProperty runs on set workers, GetProperty/GetPropertyInfo on get workers, the polling
// pass on m_PollingThread, power and removal on the main thread. Every one of them holds m_Mutex
// while it reads or writes the shadow state (reads too, so that no reply is torn and no meter over
// is lost between a copy and a clear). m_Mutex is recursive: a set may apply a settings file, which
// runs the same processing operations a polling pass uses.
class TetrelDeviceController : public USBDeviceController {
public:
    // Selectors with no catalogue constant of their own.
    static constexpr int kChannelCount = 4;

    // `services`: the server's (null for a controller on its own).
    TetrelDeviceController(int daemonPID, const zarn::usb::UsbDeviceRef& device, ServerServices* services);
    // Tests: a controller on a command object they built (null: no unit).
    TetrelDeviceController(int daemonPID, const zarn::usb::UsbDeviceRef& device, std::unique_ptr<TetrelUSB> usb,
                           ServerServices* services);
    ~TetrelDeviceController() override;

    // ---- DaemonDeviceController / DeviceController ----
    // Not hidden by the request handler of the same name (below).
    using DeviceController::getChannelName;
    UInt32 SetProperty(OrvaneDriverPlugInMessageSetProperty* msg) override;
    OwnedResponse GetProperty(OrvaneDriverPlugInMessageGetProperty* msg) override;
    OwnedResponse GetPropertyInfo(OrvaneDriverPlugInMessageGetProperty* msg) override;
    // The daemon's own settings file (force false) also carries the writes still waiting for the
    // unit; a controller that knows nothing of its unit yet gives no dictionary.
    CFMutableDictionaryRef CreateSettingsDictionary(storeRequestDescription* request, bool force) override;
    void AddSettings(CFMutableDictionaryRef dict) override;
    CFStringRef DeviceUIDCFStringRef() override;
    void SetSettingsFromDictionary(CFDictionaryRef dict) override;
    [[nodiscard]] bool CanApplySettingsToHardwareOnInit() override { return false; }
    void ApplySettingsToHardware(bool flag) override;
    void ResetToDefaults(void* unused) override;
    [[nodiscard]] bool versionMismatch() override { return false; }
    char GetPrefix() override;
    CFMutableArrayRef CreateRegistrationArray(CFDictionaryRef dict) override;
    int NumberOfMonitorDevices() override { return 1; }
    int FillInMonitorDevices(UInt32* out, int capacity) override;
    UInt32 PicknewMonitorDevice() override;
    void ShutDown() override;
    void SystemSleep() override;
    void SystemRestart() override;
    void SystemWake() override;
    [[nodiscard]] bool doesItRecallSettingsFromHardware() override { return true; }
    UInt32 GetSampleRate() override {
        std::lock_guard lock(m_Mutex);
        return m_SampleRate;
    }
    [[nodiscard]] bool SupportAutoLaunchBrevant() override { return true; }

    // ---- own virtual operations ----
    virtual void GetChangesFromHW();
    virtual void RecallSettingsFromHardware();
    // 0 when the file was written; else a status for the client ('nope' refused path, 'what'
    // not written).
    virtual UInt32 StoreSettingsToPreferenceFile(const char* path);
    [[nodiscard]] virtual bool RecallSettingsFromPreferenceFile(const char* path);
    // The same for a client's request: the path is checked against what that client may write or
    // read (its credentials from the socket); senderPID -1 is the daemon itself. The recall answers
    // 0 when it applied the file, 'what' when there is no file (or it cannot be read), 'nope' when
    // the client may not read it, it is no settings file (not a dictionary, no setting in it, a
    // setting of the wrong type or out of range) or another model stored it: then nothing is applied.
    UInt32 StoreSettingsToPreferenceFileFor(const char* path, int senderPID);
    [[nodiscard]] UInt32 RecallSettingsFromPreferenceFileFor(const char* path, int senderPID);
    // Whether a dictionary read from a settings file is one: at least one setting, each of its
    // type and in its range; `why` names the first that is not.
    [[nodiscard]] static bool IsSettingsDictionary(CFDictionaryRef dict, std::string* why);
    // Whether the file records only units of another model as its writers; `why` names one.
    [[nodiscard]] bool IsAnotherModelsSettings(CFDictionaryRef dict, std::string* why);
    virtual void spawnPropertyChangeNotify(int originatorPID, UInt32 selector, UInt32 channel, UInt8 isInput, bool force);

    [[nodiscard]] bool TetrelDeviceReady() const { return m_USB && m_DeviceReady; }
    [[nodiscard]] bool EnabledGetChangesFromHW() const { return m_PollingEnabled.load(); }
    void resumeGetHardwareChangesThread(bool run);

    // ---- processing shared by sets and polling (m_Mutex held) ----
    void ProcessInputGainChange(unsigned input, int change, bool fromUnit);
    void ProcessOutputLevelChange(int output, int attenuation, bool fromUnit);
    void ProcessOutputMuteChange(int output, bool mute, bool fromUnit);
    void ProcessOutputSumToMono(int output, bool sum, bool fromUnit);
    void ProcessInputTypeChange(unsigned channel, int type, bool fromUnit);
    void UpdateMainOutputChannelMode(int mode, bool apply);
    void UpdateSpeakerSet(unsigned set, bool fromUnit);
    void UpdateMixer(unsigned mixer);
    void SetSoftwareReturn(unsigned mixer, int source);
    void UpdateSampleRate(int code);
    void UpdateMeterData(const _TetrelMeters* meters);
    void ProcessPropertyChangeMask(uint32_t mask);
    void ClearPeakAndOverMeterInfo();
    void GetInputGainChange(unsigned input);
    void GetInputTypeChange(unsigned input);
    void GetPhantomPowerChange(unsigned input);
    [[nodiscard]] bool TetrelVersionMismatch();
    void NotifyOLEDViewSelectionChange(eTetrelEncoderSelect selection);

    UInt32 getTetrelRoutingSource(bool isInput, UInt32 channelIndex) const;
    UInt32 getTetrelRoutingDestination(bool isInput, UInt32 channelIndex) const;

    // The request paths with the message taken apart (what the message overrides call). A write
    // made while the unit is not ready is also kept for the ready transition; *queued then names
    // it (0 when nothing was kept).
    UInt32 SetPropertyValue(const TetrelRequest& request, uint64_t* queued = nullptr);
    TetrelReply GetPropertyValue(const TetrelRequest& request);
    TetrelReply GetPropertyInfoValue(const TetrelRequest& request);

    // Tests: a look at the shadow state, copied under the lock.
    struct Snapshot {
        std::array<TetrelInputState, 4> inputs;
        TetrelMonitorOutputState mainOut, headphoneOut;
        int32_t monitorOutput;
        std::array<int32_t, 6> outputReferenceLevel;
        std::array<double, 8> outputTrim;
        std::array<int32_t, 4> routing;
        int32_t activeSpeakerSet, overHold, peakHold, encoderPush;
        std::array<int32_t, 3> touchButtons;
        bool lockHomeScreen, identify, deviceReady, settingsReset;
        std::string prefix;
        uint32_t guiDisableMask;
        int32_t sampleRate;
        std::array<TetrelMixerState, 2> mixers;
        TetrelMeterState meters;
    };
    Snapshot snapshot() const;

private:
    // After the unit's own state was read at a ready transition (Polling.cpp): each setting the
    // read changed is announced to the clients as the unit's change of it would be, so that
    // what they were told before (what the daemon stored, the state before a suspend) does not
    // stay on their screens. Under m_Mutex.
    void announceUnitReadLocked(const Snapshot& before);

public:
    uint64_t HardwareUniqueID() const { return m_HardwareUniqueID; }

private:
    friend class TetrelDeviceControllerTestAccess;
    friend struct TetrelSettingsTable;

    void construct();
    void pollingLoop();
    void stopPollingAndSuspend(UInt32 event);
    void startMismatchAlert();
    void stopMismatchAlert();
    void DisplayFirmwareVersionMismatch();

    // Sets: SetPropertyValue finds the selector's row, checks the scope and reads the value, then
    // calls the row's handler with m_Mutex held.
    struct SetArgs;
    struct SetRow;
    UInt32 setMicGain(const SetArgs& a);
    UInt32 setGroup(const SetArgs& a);
    UInt32 setSoftLimit(const SetArgs& a);
    UInt32 setPhantomOrPhase(const SetArgs& a);
    UInt32 setReferenceLevel(const SetArgs& a);
    UInt32 setOutputTrim(const SetArgs& a);
    UInt32 setOutputLevel(const SetArgs& a);
    UInt32 setOutputMute(const SetArgs& a);
    UInt32 setOutputDim(const SetArgs& a);
    UInt32 setOutputSum(const SetArgs& a);
    UInt32 setMonitorOutput(const SetArgs& a);
    UInt32 setMainOutputMode(const SetArgs& a);
    UInt32 setSpeakerSet(const SetArgs& a);
    UInt32 setMeterHold(const SetArgs& a);
    UInt32 clearMeters(const SetArgs& a);
    UInt32 setIdentify(const SetArgs& a);
    UInt32 setPrefix(const SetArgs& a);
    UInt32 setEncoderPush(const SetArgs& a);
    UInt32 setLockHomeScreen(const SetArgs& a);
    UInt32 setTouchButton(const SetArgs& a);
    UInt32 setSoftwareReturnSource(const SetArgs& a);
    UInt32 setRouting(const SetArgs& a);
    UInt32 resetRouting(const SetArgs& a);
    UInt32 storeSettings(const SetArgs& a);
    UInt32 recallSettings(const SetArgs& a);
    UInt32 setVolumeDecibels(const SetArgs& a);
    UInt32 setVolumeScalar(const SetArgs& a);
    UInt32 setMute(const SetArgs& a);
    UInt32 setMixerSelector(const SetArgs& a);
    UInt32 setLabel(const SetArgs& a);
    // A change told to every client but the requester (R), or to all of them (D).
    void notifyR(const TetrelRequest& r, UInt32 selector, UInt32 channel, bool isInput);
    void notifyD(UInt32 selector, UInt32 channel, bool isInput, bool force = false);

    // Gets: GetPropertyValue finds the selector's row and calls its reader with m_Mutex held.
    // the platform's selectors
    TetrelReply getVolumeScalar(const TetrelRequest& r);
    TetrelReply getVolumeDecibels(const TetrelRequest& r);
    TetrelReply getVolumeRange(const TetrelRequest& r);
    TetrelReply getMute(const TetrelRequest& r);
    TetrelReply getDeviceName(const TetrelRequest& r);
    TetrelReply getChannelName(const TetrelRequest& r);
    TetrelReply getPlatformPhantom(const TetrelRequest& r);
    TetrelReply getPlatformPhaseInvert(const TetrelRequest& r);
    // inputs
    TetrelReply getPhantomPower(const TetrelRequest& r);
    TetrelReply getPhaseInvert(const TetrelRequest& r);
    TetrelReply getMicGain(const TetrelRequest& r);
    TetrelReply getGainRange(const TetrelRequest& r);
    TetrelReply getGroup(const TetrelRequest& r);
    TetrelReply getSoftLimit(const TetrelRequest& r);
    TetrelReply getReferenceLevel(const TetrelRequest& r);
    // outputs, monitor, front panel
    TetrelReply getMonitorOutput(const TetrelRequest& r);
    TetrelReply getOutputLevel(const TetrelRequest& r);
    TetrelReply getOutputMute(const TetrelRequest& r);
    TetrelReply getOutputDim(const TetrelRequest& r);
    TetrelReply getOutputSum(const TetrelRequest& r);
    TetrelReply getMainOutputMode(const TetrelRequest& r);
    TetrelReply getSpeakerSetCount(const TetrelRequest& r);
    TetrelReply getSpeakerSet(const TetrelRequest& r);
    TetrelReply getEncoderPush(const TetrelRequest& r);
    TetrelReply getTouchButton(const TetrelRequest& r);
    TetrelReply getLockHomeScreen(const TetrelRequest& r);
    TetrelReply getDisabledControls(const TetrelRequest& r);
    TetrelReply getIdentify(const TetrelRequest& r);
    TetrelReply getMeterHold(const TetrelRequest& r);
    TetrelReply getOutputTrim(const TetrelRequest& r);
    TetrelReply getOutputTrimRange(const TetrelRequest& r);
    TetrelReply getPrefix(const TetrelRequest& r);
    TetrelReply getSettingsReset(const TetrelRequest& r);
    TetrelReply getRouting(const TetrelRequest& r);
    TetrelReply getVersions(const TetrelRequest& r);
    // mixers
    TetrelReply getMixerLevel(const TetrelRequest& r);
    TetrelReply getMixerMuteOrSolo(const TetrelRequest& r);
    TetrelReply getMixerPan(const TetrelRequest& r);
    TetrelReply getLabel(const TetrelRequest& r);
    TetrelReply getSoftwareReturnSource(const TetrelRequest& r);
    // lists and names
    TetrelReply getReferenceLevelList(const TetrelRequest& r);
    TetrelReply getReferenceLevelName(const TetrelRequest& r);
    TetrelReply getGroupList(const TetrelRequest& r);
    TetrelReply getGroupName(const TetrelRequest& r);
    TetrelReply getSoftLimitList(const TetrelRequest& r);
    TetrelReply getSoftLimitName(const TetrelRequest& r);
    TetrelReply getMainOutputModeList(const TetrelRequest& r);
    TetrelReply getMainOutputModeName(const TetrelRequest& r);
    TetrelReply getMonitorOutputList(const TetrelRequest& r);
    TetrelReply getMonitorOutputName(const TetrelRequest& r);
    TetrelReply getReturnSourceList(const TetrelRequest& r);
    TetrelReply getReturnSourceName(const TetrelRequest& r);
    TetrelReply getMixerList(const TetrelRequest& r);
    // meters
    TetrelReply getMeters(const TetrelRequest& r);
    // A channel's name as the unit shows it: its prefix, its kind and number.
    std::string channelName(UInt32 channel, bool isInput) const;

    // Settings
    std::vector<PeerCredentials> peerCredentials(int senderPID);
    void applyDictionaryLocked(CFDictionaryRef dict);
    void addSettingsLocked(CFMutableDictionaryRef dict);
    void resetToDefaultsLocked();
    void setPrefixLocked(char letter);
    void applyOutputMuteLocked(int output, bool mute);

    // Writes made while the unit was not ready, applied in order at the ready transition after
    // the unit's own state was read. Kept in the daemon's settings file (so a restart keeps
    // them); an entry not yet stored there (confirmed false) is not applied until it is.
    struct PendingWrite {
        uint64_t ticket = 0;
        bool confirmed = false;
        UInt32 selector = 0, element = 0;
        bool isInput = false;
        int senderPID = 0;
        std::vector<UInt8> value;
        bool hasValue = false;
    };
    [[nodiscard]] bool keepsWhileNotReady(const TetrelRequest& r) const;
    [[nodiscard]] bool swallowsNext(const TetrelRequest& r) const;
    void applyPendingWritesLocked();
    UInt32 applyPendingWriteLocked(const PendingWrite& w);
    void addPendingWritesLocked(CFMutableDictionaryRef dict) const;
    void recallPendingWritesLocked(CFDictionaryRef dict);
    UInt32 storeQueuedWrite(uint64_t ticket, UInt32 status);
    [[nodiscard]] bool storeForWrites();

    std::unique_ptr<TetrelUSB> m_USB;

    // Holds m_Mutex like a lock guard; the notices this thread raises meanwhile are queued in
    // order as the outermost hold is released and sent after it. A fan-out to every client then
    // never keeps the other clients' gets waiting for the shadow state.
    class StateLock {
    public:
        explicit StateLock(TetrelDeviceController& controller);
        ~StateLock();
        StateLock(const StateLock&) = delete;
        StateLock& operator=(const StateLock&) = delete;

    private:
        TetrelDeviceController& m_Controller;
    };
    // Device-level clients hear of stream-property changes too.
    void appendClientNotices(const PropertyChangeNotice& notice, std::vector<PropertyChangeNotice>& out) override;

    // m_SampleRate (the unit's sample-rate code) is the base's field.
    mutable std::recursive_mutex m_Mutex;
    // The thread inside a StateLock (none: a default id), its depth and the notices it deferred;
    // the last two guarded by m_Mutex.
    std::atomic<std::thread::id> m_StateHolder{};
    int m_StateDepth = 0;
    std::vector<PropertyChangeNotice> m_PendingNotices;
    bool m_Identify = false;
    std::string m_Prefix;  // empty or one character
    // The prefix letter for lock-free readers (the server sorts units by it under its map lock).
    std::atomic<char> m_PrefixLetter{'A'};
    int32_t m_OverHoldMode = 1;
    int32_t m_PeakHoldMode = 0;
    TetrelMeterState m_Meters;
    std::array<TetrelInputState, 4> m_Inputs{};
    std::array<int32_t, 6> m_OutputReferenceLevel{};
    int32_t m_MonitorOutput = 0;
    TetrelMonitorOutputState m_MainOut;
    TetrelMonitorOutputState m_HeadphoneOut;
    std::array<double, 8> m_OutputTrim{};
    int32_t m_EncoderPushFunction = 3;
    std::array<int32_t, 3> m_TouchButtonFunction{10, 6, 9};
    bool m_LockHomeScreen = false;
    int32_t m_ActiveSpeakerSet = 7;
    std::array<TetrelMixerState, 2> m_Mixers{};
    std::array<int32_t, 4> m_OutputPairRouting{0, 1, 2, 0};
    uint32_t m_GUIComponentDisableMask = 0;
    uint64_t m_HardwareUniqueID = 0;
    std::array<std::array<uint8_t, 3>, 2> m_FirmwareVersion{};
    bool m_DeviceReady = false;
    bool m_SettingsReset = false;
    // The shadow holds the unit's state (read from it) or what the daemon stored for it.
    bool m_ShadowKnown = false;
    bool m_UnitRead = false;  // the unit's state was read at least once
    std::vector<PendingWrite> m_PendingWrites;
    uint64_t m_NextTicket = 1;
    // Before the shadow changed for a kept write: what to go back to if it cannot be stored.
    zarn::CFRef<CFMutableDictionaryRef> m_BeforeQueued;
    // The kept write of the same parameter that the newest one replaced, back if that one fails.
    std::optional<PendingWrite> m_CoalescedAway;
    // Writes applied at the ready transition may still stand in the stored file: the next write
    // stores the file again first, or a restart would apply them a second time over newer ones.
    bool m_StoredWritesApplied = false;
    // Applying kept writes: one the unit refuses again is dropped, not kept once more.
    bool m_Replaying = false;
    // The daemon's recall of what it stored happens once; parameters clients wrote before it
    // are not overwritten by older writes it brings back.
    bool m_RecalledOnce = false;
    std::set<std::tuple<UInt32, UInt32, bool>> m_WrittenBeforeRecall;
    bool m_IgnoreNextOutputVolume = true;
    bool m_IgnoreNextOutputMute = true;
    uint32_t m_FastPollCount = 0;
    bool m_PollMetersNext = false;

    // Firmware-mismatch alert: one thread at a time, joined by its owner.
    std::mutex m_AlertMutex;
    std::condition_variable m_AlertWake;
    bool m_ResetStateQueried = false;  // under m_AlertMutex
    bool m_AlertCancel = false;        // under m_AlertMutex
    std::atomic<bool> m_AlertRunning{false};
    std::thread m_MismatchAlertThread;   // after what it uses; the polling thread may start it

    // Polling: started and stopped on the main thread (or the constructor/destructor).
    std::mutex m_PollMutex;
    std::condition_variable m_PollWake;
    std::atomic<bool> m_PollingEnabled{false};
    std::thread m_PollingThread;   // last: it uses every member above
};

// The unit's linear coefficients of one mixer, [side][input] with 8192 as unity (inputs 0-11 the
// channels, 12-13 the software return), clamped to the 16-bit field.
void ComputeTetrelMixerGains(const TetrelMixerState& mixer, unsigned gains[2][14]);

// Pan law of the mixer: left-channel gain in dB for a pan from -1.0 (left) to 1.0 (right).
float PanToLeftGain(float pan);
