// The audio hardware layer of a client process ("HAL host"): the object tree behind the
// AudioObject* calls, unit discovery on the USB bus, the driver plug-in of each device, and a
// control API for tests and applications.
#pragma once

#include "platform/base/CoreAudioTypes.h"
#include "platform/hal/AudioDriverPlugIn.h"
#include "platform/hal/DefaultDevices.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarn::hal {

struct StreamSpec {
    bool isInput = true;
    UInt32 startingChannel = 1;   // the device channel of the stream's first channel (1-based)
    UInt32 channels = 2;
    UInt32 terminalType = 0;
    UInt32 sampleFormat = kAudioFormatLinearPCM;
    std::string name;             // empty: "Input" or "Output"
};

// One clock source a device offers: its ID ('csc#') and name ('lcsn').
struct ClockSourceSpec {
    UInt32 id = 0;
    std::string name;
};

// A property a scripted device answers itself, at one address (test fixtures for the models no
// simulated unit plays). Its value is one of the kinds below; a translation kind answers an
// AudioValueTranslation whose input is a 32-bit ID: a new string (Names) or a 32-bit number
// (Numbers). A two-part value takes and answers the 32-byte record of an input and a data part.
struct ScriptedProperty {
    enum class Kind { U32, F64, String, Ids, Bytes, Names, Numbers, TwoPart };
    AudioObjectPropertySelector selector = 0;
    AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal;
    AudioObjectPropertyElement element = 0;
    Kind kind = Kind::U32;
    UInt32 u32 = 0;
    Float64 f64 = 0;
    std::string str;
    std::vector<UInt32> ids;
    std::vector<uint8_t> bytes;
    std::map<UInt32, std::string> names;
    std::map<UInt32, UInt32> numbers;
    bool settable = false;
};

struct DeviceSpec {
    std::string name;
    std::string manufacturer;
    std::string uid;              // 'uid '
    std::string modelUID;         // 'muid' when the plug-in does not answer; empty: none
    UInt32 transportType = kAudioDeviceTransportTypeUSB;
    Float64 nominalSampleRate = 44100.0;
    UInt32 clockSource = 0;
    // The rates ('nsr#') the host answers, and the clock sources ('csc#', names on 'lcsn') it
    // answers only when the plug-in does not (a unit's plug-in asks the daemon first); a set of
    // 'nsrt', or of 'csrc' that the plug-in leaves to the host, must name one of them. No rates: any rate. No sources: neither list answered, and `clockSource` is the one
    // the device has: a set of 'csrc' left to the host is refused rather than kept as a choice
    // that reaches nothing.
    std::vector<Float64> availableSampleRates;
    std::vector<ClockSourceSpec> clockSources;
    // The rate is one value for the machine, and so is the clock source the host keeps for a
    // plug-in that does not answer 'csrc': read from the clock state file when the device is made
    // (an entry naming an offered rate and source), written there on every change, and followed
    // when another process changes them (ClockState.h). Needs a uid.
    bool machineWideClock = false;
    UInt32 canBeDefault = 1;      // 'dflt' of the device
    std::vector<StreamSpec> streams;
    std::vector<AudioCustomPropertyInfo> customProperties;   // 'cust'; empty: 'who?'
    // Driver plug-in opened for the device; empty: none.
    std::string plugInPath;
    // A device added before, whose related-device group ('akin') and engine entry this one joins.
    AudioObjectID relatedTo = kAudioObjectUnknown;
    // "IOAudioEngineGlobalUniqueID" of a new engine entry; empty: the uid.
    std::string engineUniqueID;
    // The USB unit behind the device (vendor 0 and product 0: none); a sound server names its
    // devices by it.
    UsbIdentity usb;

    // ---- scripted devices (tests) ----
    // Answered before the fallbacks and the plug-in; a set of a settable one stores the value,
    // is recorded (recordedScriptedSets) and notifies the address, as a device reports its change.
    std::vector<ScriptedProperty> scripted;
    // 'clas' of the object: a sub-object of a device ('OVCp') is reached through its owner's
    // 'ownd' only, and is not listed in 'dev#'.
    UInt32 objectClass = kAudioDeviceClassID;
    // Owned after the streams in 'ownd' (sub-objects made before this device).
    std::vector<AudioObjectID> ownedObjects;
};

// A property notice as listeners see it, for tests that watch what the host sends.
struct RecordedSet {
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    std::vector<uint8_t> data;
};

// One per process (the library is shared by every deliverable loaded into it). Every method may
// be called from any thread, also from a listener or a plug-in call, unless it says otherwise.
class HalHost {
public:
    static HalHost& instance();

    // ---- devices ---------------------------------------------------------------------------
    // Creates the device with its streams and registry entries, opens its plug-in (on the host
    // thread, holding no lock), then lists it in 'dev#' and notifies 'dev#' and 'ownd' of the
    // system object. Returns the device ID (never reused within the run).
    AudioObjectID addDevice(const DeviceSpec& spec);
    // Closes the device's plug-in on the host thread, drops the device and its streams and
    // notifies 'dev#' and 'ownd' of the system object. False for an unknown device. While it waits
    // on the main-queue thread it keeps the main queue running (the close waits for it).
    [[nodiscard]] bool removeDevice(AudioObjectID device);
    // Closes the device's plug-in (if open) and opens the one at `path` (none when empty), both on
    // the host thread. False for an unknown device or when the new plug-in could not be opened.
    [[nodiscard]] bool setPlugInPath(AudioObjectID device, const std::string& path);
    std::vector<AudioObjectID> devices() const;   // listed devices, in creation order
    std::vector<AudioObjectID> streams(AudioObjectID device) const;
    io_object_t engineEntry(AudioObjectID device) const;
    io_object_t deviceEntry(AudioObjectID device) const;
    io_object_t streamEntry(AudioObjectID stream) const;
    AudioObjectID streamForEntry(io_object_t entry) const;
    // True once the device's plug-in was opened and is not being closed.
    [[nodiscard]] bool plugInOpen(AudioObjectID device) const;

    // Sets a value the host owns, bypassing the settable rules, and notifies listeners when it
    // changed. System object: 'dIn ', 'dOut', 'dflt' (UInt32). Device: 'nsrt' (Float64), 'csrc',
    // 'dflt', 'tran' (UInt32), 'lnam', 'lmak', 'muid' (a CFStringRef, retained by the host).
    // '!obj', 'who?' or '!siz' on bad input.
    [[nodiscard]] OSStatus setHostValue(AudioObjectID object, AudioObjectPropertySelector selector, const void* data, UInt32 size);

    // The system object's 'dIn ' and 'dOut' follow `backend` while it answers (reads name the
    // listed device it says is the default, or 0; writes ask it to make the device's USB identity
    // the default, and a device without one is refused with 'nope'); when it cannot be asked, and
    // without a backend, the host's own values hold. Its change notices become 'dIn ' and 'dOut'
    // notices. Null removes it (the backend's handler is cleared first).
    void setDefaultDeviceBackend(std::shared_ptr<DefaultDeviceBackend> backend);

    // Private selectors set on the system object (for example the restore mode 'OVSp') answer
    // 'who?'; with recording on they are accepted and kept for recordedSystemSets().
    void setRecordPrivateSystemSets(bool on);
    std::vector<RecordedSet> recordedSystemSets() const;

    // ---- scripted devices (tests) ----
    // Replaces (or adds) a scripted value as the device itself would change it, and notifies its
    // address when it changed. '!obj' for an unknown device.
    [[nodiscard]] OSStatus setScriptedValue(AudioObjectID device, const ScriptedProperty& value);
    // The current scripted value at an address; nullopt when there is none.
    std::optional<ScriptedProperty> scriptedValue(AudioObjectID device, const AudioObjectPropertyAddress& address) const;
    // Every accepted set of a scripted value, in order: a string as its UTF-8 text, a two-part
    // value as its input part then its data part (a string data part as its text).
    std::vector<RecordedSet> recordedScriptedSets() const;
    void clearRecordedScriptedSets();

    // Queues a notice as if the host or a plug-in had sent it.
    void notify(AudioObjectID object, const AudioObjectPropertyAddress& address);
    // True once every queued notice was delivered and no listener runs.
    bool waitNotificationsIdle(std::chrono::milliseconds timeout);
    // Property listeners registered now (tests: that repeated reads add none).
    size_t listenerCount() const;
    // True once every job of the host thread (opens, closes, bus events) posted so far is done.
    bool waitHostIdle(std::chrono::milliseconds timeout);

    // ---- USB discovery ----------------------------------------------------------------------
    // Watches the process's USB bus for four-channel units and publishes each as one device with
    // two streams. Started by instance(); stop it before installing a test bus, start it after.
    // stop removes the units' devices.
    void startUsbDiscovery();
    void stopUsbDiscovery();

    // ---- main queue -------------------------------------------------------------------------
    void drainMainQueue();
    [[nodiscard]] bool pumpMainQueueUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
    // How waits on the main-queue thread tell that thread and keep its queue running; the default
    // uses the platform's main run loop. A Qt application passes its own.
    void setMainQueuePump(std::function<bool()> isMainThread, std::function<void()> pump);
    // On the main-queue thread: runs what is queued there and returns true; elsewhere false. For
    // waits of other layers that a main-queue hand-off may be holding up.
    [[nodiscard]] bool pumpMainQueueIfOnIt();

    // ---- life --------------------------------------------------------------------------------
    // Removes every device (closing plug-ins), every listener and recorded set, resets the
    // system values and stops discovery. The host stays usable.
    void reset();
    // reset(), then stops the threads and unloads the plug-ins. Runs at exit by itself; a later
    // call of any method starts the host again.
    void shutdown();

    struct Impl;
    Impl& impl() { return *m_Impl; }

private:
    HalHost();
    ~HalHost();
    std::unique_ptr<Impl> m_Impl;
};

// The unit descriptions the host publishes for a USB unit.
std::string engineUniqueIdFor(const std::string& productName, const std::string& serial, uint32_t locationId);
// The device's settings-file name answered on 'zpfn': "<uid>.plist", every character of the UID
// other than [A-Za-z0-9._-] left out (so the name is one path component, whatever the UID holds).
std::string preferenceFileNameFor(const std::string& uid);

}  // namespace zarn::hal
