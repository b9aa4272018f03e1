// Inside the HAL host: the object store, the host thread and the routing to the driver plug-in.
// Only the host's own files and the exported calls include this. The host is cut by what it holds:
// HalHost.cpp (the host thread, devices, USB units, the control API), HalValue.cpp (values the
// host answers itself), HalObjects.cpp (what each object answers), HalCalls.cpp (the AudioObject*
// calls and their routing to the plug-in), HalScriptedDevices.cpp and HalDeviceClock.cpp (the
// machine-wide rate and clock source).
#pragma once

#include "platform/hal/ClockState.h"
#include "platform/hal/DriverPlugIn.h"
#include "platform/hal/HalHost.h"
#include "platform/hal/ListenerRegistry.h"
#include "platform/runloop/RunLoop.h"
#include "platform/usb/UsbBus.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarn::hal {

// The two-part value record of the private properties: an input part and a data part, each a
// size and a pointer the caller owns.
struct TwoPartRecord {
    uint32_t mReserved;
    uint32_t mInputSize;
    void* mInput;
    uint32_t mDataSize;
    void* mData;
};
static_assert(sizeof(TwoPartRecord) == 32);

// A value the host answers itself.
struct Value {
    enum class Type { U32, F64, String, Ids, Bytes, Names, Numbers, TwoPart };
    Type type = Type::U32;
    UInt32 u32 = 0;
    Float64 f64 = 0;
    std::string str;
    std::vector<AudioObjectID> ids;
    std::vector<uint8_t> bytes;
    UInt32 elementSize = 0;   // Bytes: a list of entries of this size (cut to the room given)
    std::map<UInt32, std::string> names;   // Names: read as a translation of an ID into its name
    std::map<UInt32, UInt32> numbers;      // Numbers: read as a translation of an ID into a number
    bool settable = false;
    bool scripted = false;    // a scripted device's: numbers may travel as the two-part record

    UInt32 size() const;
    // Writes the value; *ioSize becomes the bytes written. '!siz' when a fixed-size value does not
    // fit. A string is written as a new CFStringRef the caller releases.
    [[nodiscard]] OSStatus read(UInt32* ioSize, void* out) const;

    static Value ofU32(UInt32 v, bool settable = false);
    static Value ofF64(Float64 v, bool settable = false);
    static Value ofString(std::string v);
    static Value ofIds(std::vector<AudioObjectID> v);
    static Value ofBytes(const void* data, size_t n, UInt32 elementSize = 0);
    static Value ofNames(std::map<UInt32, std::string> names);
    static Value ofScripted(const ScriptedProperty& p);
};

struct HalHost::Impl {
    enum class Kind { None, System, Device, Stream };

    // What a call needs to know about its object, copied out under the lock.
    struct Target {
        Kind kind = Kind::None;
        AudioObjectID device = kAudioObjectUnknown;
        io_object_t streamEntry = 0;
        std::shared_ptr<DriverPlugIn> plugIn;   // set when the device's plug-in is open
    };

    // Releases the engine entry when the last device of its group goes.
    struct EngineOwner {
        explicit EngineOwner(io_object_t e) : entry(e) {}
        ~EngineOwner();
        io_object_t entry;
    };

    struct Device {
        AudioObjectID id = 0;
        std::string name, manufacturer, uid, modelUID;
        UInt32 transportType = 0;
        Float64 nominalSampleRate = 0;
        UInt32 clockSource = 0;
        std::vector<Float64> availableSampleRates;
        std::vector<ClockSourceSpec> clockSources;
        bool machineWideClock = false;
        UInt32 canBeDefault = 1;
        std::vector<AudioCustomPropertyInfo> custom;
        UsbIdentity usb;
        std::vector<AudioObjectID> streams;
        std::shared_ptr<std::vector<AudioObjectID>> group;   // 'akin', shared by related devices
        io_object_t engine = 0;
        io_object_t deviceEntry = 0;
        std::shared_ptr<EngineOwner> engineOwner;
        std::string plugInPath;
        std::shared_ptr<DriverPlugIn> plugIn;
        bool open = false;      // AudioDriverPlugInOpen returned
        bool closing = false;   // no new plug-in call starts
        bool listed = false;    // in 'dev#'
        UInt32 objectClass = kAudioDeviceClassID;
        std::vector<AudioObjectID> ownedObjects;   // after the streams in 'ownd'
        std::vector<ScriptedProperty> scripted;
        // The scripted value answered at `a`: its own address, else the global scope's.
        const ScriptedProperty* scriptedAt(const AudioObjectPropertyAddress& a) const;
        ScriptedProperty* scriptedAt(const AudioObjectPropertyAddress& a);
    };

    struct Stream {
        AudioObjectID id = 0;
        AudioObjectID device = 0;
        StreamSpec spec;
        io_object_t entry = 0;
    };

    struct Unit {
        usb::UsbDeviceRef device;
        uint32_t location = 0;
        std::vector<AudioObjectID> devices;
    };

    // Counts plug-in calls in progress, so shutdown never unloads code that runs.
    struct PlugInCall {
        explicit PlugInCall(Impl& i) : impl(i) { impl.plugInCalls.fetch_add(1); }
        ~PlugInCall() { impl.plugInCalls.fetch_sub(1); }
        Impl& impl;
    };

    // A host thread that shutdown() left inside a plug-in close it could not wait out. Its loop is
    // stopped, so the thread ends once the close returns; it is joined after that.
    struct StrandedHostThread {
        std::thread thread;
        std::unique_ptr<RunLoop> loop;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    Impl();
    ~Impl();

    void ensureStarted();
    // Joins the stranded host threads that have ended (under lifeMutex); never waits for one.
    void joinEndedStrandedThreads();
    [[nodiscard]] bool onHostThread() const;
    // Waits until done() holds or the time-out passes; on the main-queue thread it keeps the main
    // queue running meanwhile.
    bool waitPumping(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs `job` on the host thread (inline when already there) and waits for it.
    [[nodiscard]] bool runOnHostThread(std::function<void()> job, std::chrono::milliseconds timeout);

    Target findLocked(AudioObjectID id) const;
    std::vector<AudioObjectID> listedDevicesLocked() const;
    std::optional<Value> hostValueLocked(AudioObjectID id, const Target& t, const AudioObjectPropertyAddress& a) const;
    std::optional<Value> fallbackValueLocked(AudioObjectID id, const Target& t, UInt32 selector) const;
    // Selectors the host answers itself for this kind of object, also when it has no value for one
    // (a device without custom properties answers 'who?' for 'cust'): they never reach the plug-in.
    static bool hostOwnedSelector(Kind kind, UInt32 selector);
    [[nodiscard]] OSStatus setFallbackLocked(AudioObjectID id, const Target& t, UInt32 selector, UInt32 size, const void* data,
                               std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>>& notices);
    // A set of 'nsrt' or 'csrc' that the host answers for a device. Machine-wide devices write the
    // clock state file first (without the lock) and change only when it is written.
    [[nodiscard]] OSStatus setClock(AudioObjectID id, UInt32 selector, UInt32 size, const void* data);
    // The clock state file changed (a notice): machine-wide devices take what it now holds.
    void clockStateChanged();
    // Listens for the clock state notice once a machine-wide device exists, in the notice folder
    // of the runtime folder in force (again when that changed). Host thread.
    void watchClockState();
    void unwatchClockState();
    // Fills a machine-wide DeviceSpec's rate and source from the clock state file.
    static void applyStoredClock(DeviceSpec& spec);
    [[nodiscard]] OSStatus setSystemValueLocked(UInt32 selector, UInt32 size, const void* data, bool checkDevice,
                                  std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>>& notices);
    [[nodiscard]] OSStatus plugInInfo(const Target& t, const AudioObjectPropertyAddress& a, UInt32& size, Boolean& writable);
    // The order every read-side call answers in: the host's own value; 'who?' for a selector the
    // host owns without a value; the fallback table when the object has no plug-in open; else the
    // plug-in, then the fallback table when the plug-in answers 'who?'. fromValue(const Value&)
    // runs under the lock; fromPlugIn(const Target&) runs without it and returns the plug-in's
    // status. '!obj' for an unknown object (also one that left while the plug-in was asked).
    template <class FromValue, class FromPlugIn>
    [[nodiscard]] OSStatus lookup(AudioObjectID id, const AudioObjectPropertyAddress& a, FromValue&& fromValue,
                    FromPlugIn&& fromPlugIn);

    Boolean hasProperty(AudioObjectID id, const AudioObjectPropertyAddress* a);
    [[nodiscard]] OSStatus isPropertySettable(AudioObjectID id, const AudioObjectPropertyAddress* a, Boolean* out);
    [[nodiscard]] OSStatus getPropertyDataSize(AudioObjectID id, const AudioObjectPropertyAddress* a, UInt32* outSize);
    [[nodiscard]] OSStatus getPropertyData(AudioObjectID id, const AudioObjectPropertyAddress* a, UInt32* ioSize, void* out);
    [[nodiscard]] OSStatus setPropertyData(AudioObjectID id, const AudioObjectPropertyAddress* a, UInt32 size, const void* data);
    // A set of a device's scripted value (under the lock).
    [[nodiscard]] OSStatus setScriptedLocked(AudioObjectID id, ScriptedProperty& p, const AudioObjectPropertyAddress& a,
                                             UInt32 size, const void* data,
                                             std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>>& notices);
    [[nodiscard]] OSStatus addListener(AudioObjectID id, const AudioObjectPropertyAddress* a, AudioObjectPropertyListenerProc proc,
                         void* clientData);
    [[nodiscard]] OSStatus removeListener(AudioObjectID id, const AudioObjectPropertyAddress* a, AudioObjectPropertyListenerProc proc,
                            void* clientData);
    void show(AudioObjectID id);

    std::vector<AudioObjectID> createDevices(const std::vector<DeviceSpec>& specs);
    std::shared_ptr<DriverPlugIn> plugInFor(const std::string& path);
    void openDevices(const std::vector<AudioObjectID>& ids);   // host thread
    void listDevices(const std::vector<AudioObjectID>& ids);
    void dropDevices(const std::vector<AudioObjectID>& ids);   // host thread
    void postDeviceListChanged();
    void unitArrived(uint64_t generation, const usb::UsbDeviceRef& unit);   // host thread
    void unitRemoved(uint64_t generation, const usb::UsbDeviceRef& unit);   // host thread

    mutable std::mutex mutex;   // guards the object store and the fields below it; never held
                                // while a plug-in or a listener runs
    std::map<AudioObjectID, Device> devicesById;   // ordered: IDs grow in creation order
    std::map<AudioObjectID, Stream> streamsById;
    std::unordered_map<io_object_t, AudioObjectID> streamByEntry;
    AudioObjectID nextId = 0x20;  // device IDs start here and are never reused
    UInt32 defaultInput = 0, defaultOutput = 0, defaultSystem = 0;
    std::shared_ptr<DefaultDeviceBackend> defaultBackend;
    // The listed device the backend names as the default input or output; nullopt when it cannot
    // be asked.
    std::optional<UInt32> backendDefaultLocked(bool input) const;
    bool recordPrivateSets = false;
    std::vector<RecordedSet> recordedSets;
    std::vector<RecordedSet> scriptedSets;
    std::map<std::string, std::shared_ptr<DriverPlugIn>> plugIns;
    std::set<std::string> missingPlugInReported;
    std::vector<Unit> units;
    bool watching = false;
    uint64_t watchGeneration = 0;
    usb::UsbBus::WatchId watchId = 0;
    usb::UsbBus* watchBus = nullptr;
    bool hostStopping = false;
    std::thread::id hostThreadId;
    std::function<bool()> isMainThread;
    std::function<void()> pump;

    notices::Socket clockNoticeSocket;         // under mutex
    std::string clockNoticeFolder;             // the folder it is bound in; under mutex
    RunLoop::SourceId clockNoticeSource = 0;   // under mutex

    std::atomic<int> plugInCalls{0};
    std::atomic<bool> started{false};
    std::mutex lifeMutex;   // start and shutdown
    std::mutex loadMutex;   // one dlopen at a time
    std::mutex waitMutex;   // wakes waitPumping
    // A clock change stores the file and then updates the devices; following the file reads it and
    // then updates them. Held across each pair so that a notice of this process's earlier change
    // cannot apply a stale read over a newer change. Taken before `mutex`, never under it.
    std::mutex clockMutex;
    std::condition_variable waitCv;

    // Plug-ins a shutdown could not unload (a close or call still ran): kept loaded.
    std::vector<std::shared_ptr<DriverPlugIn>> keptLoaded;
    std::vector<StrandedHostThread> stranded;   // under lifeMutex

    ListenerRegistry listeners;
    std::unique_ptr<RunLoop> hostLoop;
    std::shared_ptr<std::atomic<bool>> hostThreadEnded;   // set by hostThread as it ends
    std::thread hostThread;   // last: it uses the members above
};

}  // namespace zarn::hal
