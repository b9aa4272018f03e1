// The HAL host's core: its thread, the devices and their plug-ins, unit discovery and the control
// API. What the objects answer, the calls, scripted devices and the machine-wide clock have files
// of their own (HalHostImpl.h lists them).
#include "platform/hal/HalHost.h"

#include "platform/hal/ClockState.h"
#include "platform/hal/DriverPlugIn.h"
#include "platform/hal/HalHostImpl.h"
#include "platform/hal/HalRegistry.h"
#include "platform/runloop/RunLoop.h"
#include "platform/usb/UsbBus.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace zarn::hal {

namespace {

// Keeps the table of audio devices and opens and closes their plug-ins on one host thread. A
// device enters the table unlisted, its plug-in is opened with the mutex free, and then it is
// listed and clients are told; removal marks it closing, closes the plug-in and erases it. USB
// arrivals and the control calls share these steps. `mutex` guards the table, `lifeMutex` start
// and stop, `loadMutex` plug-in loading. Control calls hand work to the host thread and wait with
// a limit, running the main queue meanwhile when they are on its thread.
constexpr uint16_t kUnitVendor = 0x0B0F;
constexpr uint16_t kUnitProducts[] = {0x2011, 0xA011};
// The rates a four-channel unit offers: those of its rate codes. It offers no clock source to
// choose: nothing the unit answers selects one, so the host invents none for it.
constexpr Float64 kUnitSampleRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

// True for whatever stat() can reach, folders included; whether it is a usable module is settled
// by DriverPlugIn::load().
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// A serial keeps the id the same on another port; without one the port's location takes its place.
// Product P with no serial at 0x14100000 gives AppleUSBAudioEngine:Zarn:P:14100000:1.
std::string engineUniqueIdFor(const std::string& productName, const std::string& serial, uint32_t locationId) {
    char location[16];
    std::snprintf(location, sizeof location, "%x", locationId);
    return "AppleUSBAudioEngine:Zarn:" + productName + ":" + (serial.empty() ? std::string(location) : serial) + ":1";
}

// Keeps only ASCII letters, digits, dot, underscore and hyphen, so the result has no path
// separator: A:B/1 gives AB1.plist.
std::string preferenceFileNameFor(const std::string& uid) {
    std::string name;
    for (const char c : uid)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')
            name += c;
    return name + ".plist";
}

// ---- plug-in callbacks ----------------------------------------------------------------------------

extern "C" {
// Turns the plug-in's flag and channel into a scope and an element. A false isInput becomes the
// output scope, not the global one.
static OSStatus host_device_changed(AudioDeviceID device, UInt32 channel, Boolean isInput, AudioDevicePropertyID selector) {
    const AudioObjectPropertyAddress address{selector,
                                             isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput,
                                             channel};
    HalHost::instance().notify(device, address);
    return kAudioHardwareNoError;
}

// The plug-in knows a stream by its registry entry, so this maps the entry to the object id that
// clients listen on. The lookup takes the host mutex, which is one reason plug-ins are called
// without it.
static OSStatus host_stream_changed(AudioDeviceID /*device*/, io_object_t streamEntry, UInt32 channel,
                                    AudioDevicePropertyID selector) {
    HalHost& host = HalHost::instance();
    const AudioObjectID stream = host.streamForEntry(streamEntry);
    // The entry is unknown once dropDevices() has removed the stream; a late change is then
    // refused.
    if (stream == kAudioObjectUnknown) return kAudioHardwareBadStreamError;
    host.notify(stream, AudioObjectPropertyAddress{selector, kAudioObjectPropertyScopeGlobal, channel});
    return kAudioHardwareNoError;
}
}

// ---- the host -------------------------------------------------------------------------------------

namespace {
// Set at exit and not cleared again: from then on ensureStarted() starts nothing and shutdown()
// uses its shorter limit.
std::atomic<bool> g_Exiting{false};
std::atomic<HalHost*> g_Host{nullptr};

// Registered several times, so it can run more than once in one exit; shutdown() returns early
// when the host is already stopped.
void shutdownAtExit() {
    g_Exiting = true;
    if (HalHost* host = g_Host.load()) host->shutdown();
}
}  // namespace

HalHost& HalHost::instance() {
    // Never destroyed. shutdown() runs from an exit handler registered after the bus is made and
    // again after every plug-in load, so it runs before either goes away.
    static HalHost* host = [] {
        // The order matters: startUsbDiscovery() needs the host loop that ensureStarted() makes
        // and gives up without one.
        auto* h = new HalHost();
        h->m_Impl->ensureStarted();
        h->startUsbDiscovery();
        g_Host = h;
        std::atexit(shutdownAtExit);
        return h;
    }();
    // Restarts the host thread after a shutdown(). USB discovery does not come back with it and
    // needs its own startUsbDiscovery() call.
    host->m_Impl->ensureStarted();
    return *host;
}

HalHost::HalHost() : m_Impl(std::make_unique<Impl>()) {}
HalHost::~HalHost() = default;

// The main queue is the process's main run loop until setMainQueuePump() replaces both functions.
HalHost::Impl::Impl() {
    isMainThread = [] { return MainQueue::isMainThread(); };
    pump = [] { RunLoop::main().drain(); };
    listeners.setMainQueuePump(isMainThread, pump);
}

HalHost::Impl::~Impl() = default;

void HalHost::Impl::ensureStarted() {
    // The quick way out for the usual call, without a lock. The acquire load pairs with the
    // release store at the end, so a caller that sees true also sees the loop made before it.
    if (started.load(std::memory_order_acquire) || g_Exiting) return;
    std::lock_guard life(lifeMutex);
    if (started.load()) return;
    joinEndedStrandedThreads();
    listeners.start();
    {
        std::lock_guard lock(mutex);
        hostStopping = false;
    }
    hostLoop = std::make_unique<RunLoop>();
    RunLoop* loop = hostLoop.get();
    // Shared with the thread, so shutdown() can hand the flag on with a stranded thread and a
    // later call can tell, without blocking, that the thread has left its loop.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    hostThreadEnded = ended;
    hostThread = std::thread([this, loop, ended] {
        {
            // Recorded before the loop runs, so that jobs on this thread are already recognised by
            // onHostThread().
            std::lock_guard lock(mutex);
            hostThreadId = std::this_thread::get_id();
        }
        loop->run();
        ended->store(true);
    });
    started.store(true, std::memory_order_release);
}

// Called with lifeMutex held. Threads that have not ended are left for a later start or shutdown,
// so this does not wait on a blocked plug-in.
void HalHost::Impl::joinEndedStrandedThreads() {
    for (auto it = stranded.begin(); it != stranded.end();) {
        if (it->ended->load()) {
            it->thread.join();   // it has left its loop: returns at once
            it = stranded.erase(it);
        } else {
            ++it;
        }
    }
}

bool HalHost::Impl::onHostThread() const {
    std::lock_guard lock(mutex);
    return std::this_thread::get_id() == hostThreadId;
}

// Waits for done() up to the timeout. On the main queue's thread it also runs that queue, because
// the awaited work may itself need the main queue and would otherwise never finish.
bool HalHost::Impl::waitPumping(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::function<bool()> isMain;
    std::function<void()> pumpFn;
    {
        std::lock_guard lock(mutex);
        isMain = isMainThread;
        pumpFn = pump;
    }
    // At exit the replaceable test is no longer asked; a thread for which RunLoop::current() is
    // null is taken as the main one.
    const bool onMain = !g_Exiting ? (isMain && isMain()) : RunLoop::current() == nullptr;
    // done() is tested before the deadline, so work that has finished counts even when the time is
    // already up.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (onMain && pumpFn) pumpFn();
        std::unique_lock lock(waitMutex);
        // The 5 ms limit covers a wake-up that came between the done() test and this wait, and
        // lets the main queue be run again.
        waitCv.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

// Runs the job on the host thread and waits for it. False means it was refused or did not finish
// in time. A job that timed out is not withdrawn and may still run later, so it must not refer to
// the caller's locals.
bool HalHost::Impl::runOnHostThread(std::function<void()> job, std::chrono::milliseconds timeout) {
    if (onHostThread()) {
        // Waiting here for the thread's own loop could only time out, so on the host thread the
        // job runs at once.
        job();
        return true;
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    RunLoop* loop = nullptr;
    {
        std::lock_guard lock(mutex);
        if (hostStopping) return false;
        loop = hostLoop.get();
    }
    if (!loop) return false;
    loop->post([this, job = std::move(job), finished] {
        job();
        // The flag is stored before the wake-up, so a woken waiter finds it set.
        finished->store(true);
        std::lock_guard lock(waitMutex);
        waitCv.notify_all();
    });
    return waitPumping([&] { return finished->load(); }, timeout);
}
// ---- devices --------------------------------------------------------------------------------------

std::vector<AudioObjectID> HalHost::Impl::createDevices(const std::vector<DeviceSpec>& specs) {
    // Enters the devices and their streams in the table; openDevices() and listDevices() do the
    // rest. Devices and streams draw ids from one counter: with nextId at 40, a device with two
    // streams takes 40, 41 and 42.
    std::vector<AudioObjectID> ids;
    std::lock_guard lock(mutex);
    for (const DeviceSpec& spec : specs) {
        Device d;
        d.id = nextId++;
        d.name = spec.name;
        d.manufacturer = spec.manufacturer;
        d.uid = spec.uid;
        d.modelUID = spec.modelUID;
        d.transportType = spec.transportType;
        d.nominalSampleRate = spec.nominalSampleRate;
        d.clockSource = spec.clockSource;
        d.availableSampleRates = spec.availableSampleRates;
        d.clockSources = spec.clockSources;
        d.machineWideClock = spec.machineWideClock && !spec.uid.empty();
        d.canBeDefault = spec.canBeDefault;
        d.custom = spec.customProperties;
        d.usb = spec.usb;
        d.plugInPath = spec.plugInPath;
        d.objectClass = spec.objectClass;
        d.ownedObjects = spec.ownedObjects;
        d.scripted = spec.scripted;
        d.deviceEntry = registry::createDeviceEntry(spec.name);
        const Device* relative = nullptr;
        // A related device joins the other's group and shares its engine entry. An id that is not
        // found is treated as no relation, and the device gets a group and an engine of its own.
        if (spec.relatedTo != kAudioObjectUnknown) {
            auto it = devicesById.find(spec.relatedTo);
            if (it != devicesById.end()) relative = &it->second;
        }
        if (relative) {
            d.group = relative->group;
            d.engine = relative->engine;
            d.engineOwner = relative->engineOwner;
        } else {
            d.group = std::make_shared<std::vector<AudioObjectID>>();
            d.engine = registry::createEngineEntry(spec.engineUniqueID.empty() ? spec.uid : spec.engineUniqueID);
            d.engineOwner = std::make_shared<EngineOwner>(d.engine);
        }
        d.group->push_back(d.id);
        for (const StreamSpec& ss : spec.streams) {
            Stream s;
            s.id = nextId++;
            s.device = d.id;
            s.spec = ss;
            s.entry = registry::createStreamEntry(d.engine, ss.isInput, ss.startingChannel, ss.channels, ss.sampleFormat);
            d.streams.push_back(s.id);
            // An entry of 0 is not indexed, or all streams without one would share a single key.
            if (s.entry) streamByEntry[s.entry] = s.id;
            streamsById.emplace(s.id, std::move(s));
        }
        ids.push_back(d.id);
        devicesById.emplace(d.id, std::move(d));
    }
    return ids;
}

std::shared_ptr<DriverPlugIn> HalHost::Impl::plugInFor(const std::string& path) {
    // Held across the load, so two threads asking for the same path load it once. `mutex` is free
    // meanwhile, because opening a module runs its static constructors.
    std::lock_guard loadLock(loadMutex);
    {
        std::lock_guard lock(mutex);
        if (auto it = plugIns.find(path); it != plugIns.end()) return it->second;
    }
    std::string error;
    auto p = DriverPlugIn::load(path, error);
    // A failure is not remembered: the next device with this path tries again.
    if (!p) {
        std::fprintf(stderr, "hal: driver plug-in %s refused: %s\n", path.c_str(), error.c_str());
        return nullptr;
    }
    // Runs before the plug-in's own static objects are destroyed at exit (handlers run in reverse).
    std::atexit(shutdownAtExit);
    std::lock_guard lock(mutex);
    // The map keeps the module loaded after its last device is gone, until shutdown().
    plugIns[path] = p;
    return p;
}

// Runs on the host thread. For each device it copies what the plug-in needs, opens it with the
// mutex free, then records it as open only if the device is still there and not closing.
void HalHost::Impl::openDevices(const std::vector<AudioObjectID>& ids) {
    for (AudioObjectID id : ids) {
        AudioDriverPlugInHostInfo info{};
        std::string path;
        {
            std::lock_guard lock(mutex);
            auto it = devicesById.find(id);
            if (it == devicesById.end() || it->second.plugInPath.empty()) continue;
            path = it->second.plugInPath;
            info.mDeviceID = id;
            info.mIOAudioDevice = it->second.deviceEntry;
            info.mIOAudioEngine = it->second.engine;
            info.mDevicePropertyChangedProc = host_device_changed;
            info.mStreamPropertyChangedProc = host_stream_changed;
        }
        auto plugIn = plugInFor(path);
        if (!plugIn) continue;
        {
            PlugInCall guard(*this);
            plugIn->open(&info);
        }
        bool gone = false;
        {
            std::lock_guard lock(mutex);
            auto it = devicesById.find(id);
            if (it != devicesById.end() && !it->second.closing) {
                it->second.plugIn = plugIn;
                it->second.open = true;
            } else {
                gone = true;
            }
        }
        // Removed from inside its own open: its removal found nothing to close, so close here.
        if (gone) {
            PlugInCall guard(*this);
            plugIn->close(id);
        }
    }
}

void HalHost::Impl::listDevices(const std::vector<AudioObjectID>& ids) {
    // An id already listed or already gone is skipped, and one pair of notices covers the whole
    // batch.
    bool any = false;
    {
        std::lock_guard lock(mutex);
        for (AudioObjectID id : ids) {
            if (auto it = devicesById.find(id); it != devicesById.end() && !it->second.listed) {
                it->second.listed = true;
                any = true;
            }
        }
    }
    if (any) postDeviceListChanged();
}

void HalHost::Impl::postDeviceListChanged() {
    listeners.post(kAudioObjectSystemObject,
                   AudioObjectPropertyAddress{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, 0});
    listeners.post(kAudioObjectSystemObject,
                   AudioObjectPropertyAddress{kAudioObjectPropertyOwnedObjects, kAudioObjectPropertyScopeGlobal, 0});
}

// On the host thread: closes the plug-in of each device, then drops the devices.
void HalHost::Impl::dropDevices(const std::vector<AudioObjectID>& ids) {
    // Two passes over the table: the first marks the devices as closing so that nobody closes them
    // twice, the second erases them once close() has run without the mutex.
    std::vector<std::pair<AudioObjectID, std::shared_ptr<DriverPlugIn>>> toClose;
    {
        std::lock_guard lock(mutex);
        for (AudioObjectID id : ids) {
            auto it = devicesById.find(id);
            // A closing device is already in the hands of another drop or of setPlugInPath(),
            // which closes the plug-in itself.
            if (it == devicesById.end() || it->second.closing) continue;
            it->second.closing = true;
            if (it->second.open) toClose.emplace_back(id, it->second.plugIn);
            it->second.open = false;
        }
    }
    for (auto& [id, plugIn] : toClose) {
        PlugInCall guard(*this);
        plugIn->close(id);
    }
    std::vector<io_object_t> entries;
    std::vector<std::shared_ptr<EngineOwner>> engines;
    std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> notices;
    bool listChanged = false;
    {
        std::lock_guard lock(mutex);
        for (AudioObjectID id : ids) {
            auto it = devicesById.find(id);
            // close() may have called back and removed the device in a nested drop, which leaves
            // nothing to erase here.
            if (it == devicesById.end()) continue;
            Device& d = it->second;
            listChanged |= d.listed;
            for (AudioObjectID s : d.streams) {
                auto sit = streamsById.find(s);
                if (sit == streamsById.end()) continue;
                if (sit->second.entry) {
                    streamByEntry.erase(sit->second.entry);
                    entries.push_back(sit->second.entry);
                }
                streamsById.erase(sit);
            }
            if (d.deviceEntry) entries.push_back(d.deviceEntry);
            // Moved out so that the engine entry is released after the mutex is, and after the
            // stream and device entries.
            engines.push_back(std::move(d.engineOwner));
            // Related devices share this list, so the id has to leave it before the device that
            // leads to it is erased.
            std::erase(*d.group, id);
            devicesById.erase(it);
            const UInt32 zero = 0;
            // Clearing a default to "no device" is never refused.
            if (defaultInput == id) (void)setSystemValueLocked(kAudioHardwarePropertyDefaultInputDevice, 4, &zero, false, notices);
            if (defaultOutput == id) (void)setSystemValueLocked(kAudioHardwarePropertyDefaultOutputDevice, 4, &zero, false, notices);
            if (defaultSystem == id) (void)setSystemValueLocked(kAudioDevicePropertyDeviceCanBeDefaultDevice, 4, &zero, false, notices);
        }
    }
    // Stream entries were made under an engine entry, so they go before it.
    for (io_object_t e : entries) registry::releaseEntry(e);
    engines.clear();   // the last device of an engine releases its entry
    if (listChanged) postDeviceListChanged();
    for (const auto& [obj, addr] : notices) listeners.post(obj, addr);
}

HalHost::Impl::EngineOwner::~EngineOwner() {
    if (entry) registry::releaseEntry(entry);
}

// ---- USB units ------------------------------------------------------------------------------------

void HalHost::Impl::unitArrived(uint64_t generation, const usb::UsbDeviceRef& unit) {
    {
        std::lock_guard lock(mutex);
        // An arrival posted before discovery was stopped carries an older generation; acting on it
        // would add a unit that the ended watch no longer removes.
        if (generation != watchGeneration || !watching) return;
        for (const auto& u : units)
            if (u.device == unit) return;
    }
    if (std::find(std::begin(kUnitProducts), std::end(kUnitProducts), unit->productId()) == std::end(kUnitProducts))
        return;
    const std::string product = unit->productName();
    const std::string uid = engineUniqueIdFor(product, unit->serialNumber(), unit->locationId());
    DeviceSpec spec;
    spec.name = product;
    spec.manufacturer = "Zarn";
    // As the unit's class driver names its model; the plug-in answers its own when open.
    spec.modelUID = "AppleUSBAudioDevice:" + product;
    spec.uid = uid;
    spec.engineUniqueID = uid;
    spec.transportType = kAudioDeviceTransportTypeUSB;
    spec.usb = UsbIdentity{unit->vendorId(), unit->productId(), unit->serialNumber()};
    // Inputs 1-4 analog and 5-12 optical; outputs 1-6 line and 7-8 headphones. Terminal types as
    // the class driver reports them: the input stream's USB streaming terminal, the output
    // stream's speaker terminal, so that clients file the outputs as analog outputs.
    spec.streams.push_back(StreamSpec{true, 1, 12, 0x101, kAudioFormatLinearPCM, "Input"});
    spec.streams.push_back(StreamSpec{false, 1, 8, 0x301, kAudioFormatLinearPCM, "Output"});
    spec.availableSampleRates.assign(std::begin(kUnitSampleRates), std::end(kUnitSampleRates));
    spec.machineWideClock = true;
    // Comes after the rates are filled in, since a stored rate is checked against them.
    applyStoredClock(spec);
    const std::string path = defaultPlugInPath();
    if (fileExists(path)) {
        spec.plugInPath = path;
    } else {
        std::lock_guard lock(mutex);
        // insert() reports true just the first time for a path, so the message appears once for it
        // however many units arrive.
        if (missingPlugInReported.insert(path).second)
            std::fprintf(stderr, "hal: no driver plug-in at %s; devices answer without it\n", path.c_str());
    }
    const auto ids = createDevices({spec});
    {
        std::lock_guard lock(mutex);
        // Recorded before the plug-in is opened, so a removal during the open finds the unit.
        units.push_back(Unit{unit, unit->locationId(), ids});
    }
    watchClockState();
    // Opened before it is listed, so clients that hear of the device can reach its plug-in at
    // once.
    openDevices(ids);
    listDevices(ids);
}

void HalHost::Impl::unitRemoved(uint64_t generation, const usb::UsbDeviceRef& unit) {
    std::vector<AudioObjectID> ids;
    {
        std::lock_guard lock(mutex);
        if (generation != watchGeneration) return;
        auto it = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.device == unit; });
        // When the removal does not carry the same device object, the port location serves as a
        // second way to find the unit.
        if (it == units.end())
            it = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.location == unit->locationId(); });
        if (it == units.end()) return;
        ids = it->devices;
        units.erase(it);
    }
    dropDevices(ids);
}

// ---- public API -----------------------------------------------------------------------------------

AudioObjectID HalHost::addDevice(const DeviceSpec& given) {
    Impl& d = *m_Impl;
    DeviceSpec spec = given;
    Impl::applyStoredClock(spec);
    const auto ids = d.createDevices({spec});
    // The device is kept when this or the opening below does not finish in time; only a message is
    // printed.
    if (spec.machineWideClock && !d.runOnHostThread([&d] { d.watchClockState(); }, std::chrono::seconds(60)))
        std::fprintf(stderr, "hal: %s took over a minute on the host thread\n", "listening for clock changes");
    if (!spec.plugInPath.empty()) {
        if (!d.runOnHostThread([&d, ids] { d.openDevices(ids); }, std::chrono::seconds(60)))
            std::fprintf(stderr, "hal: opening device %u did not finish\n", ids.front());
    }
    // A sub-object is reached through its owner only.
    if (spec.objectClass == kAudioDeviceClassID) d.listDevices(ids);
    return ids.front();
}

bool HalHost::removeDevice(AudioObjectID device) {
    Impl& d = *m_Impl;
    {
        std::lock_guard lock(d.mutex);
        if (!d.devicesById.count(device)) return false;
        // Taken out of its unit as well, so unplugging that unit later does not ask to drop it
        // again.
        for (auto& u : d.units) std::erase(u.devices, device);
    }
    return d.runOnHostThread([&d, device] { d.dropDevices({device}); }, std::chrono::seconds(60));
}

// Swaps the plug-in of a live device; an empty path leaves it without one. Close and open run as
// one job on the host thread, with the mutex free during both plug-in calls.
bool HalHost::setPlugInPath(AudioObjectID device, const std::string& path) {
    Impl& d = *m_Impl;
    {
        std::lock_guard lock(d.mutex);
        if (!d.devicesById.count(device)) return false;
    }
    if (!d.runOnHostThread(
        [&d, device, path] {
            std::shared_ptr<DriverPlugIn> old;
            {
                std::lock_guard lock(d.mutex);
                auto it = d.devicesById.find(device);
                if (it == d.devicesById.end() || it->second.closing) return;
                if (it->second.open) {
                    old = it->second.plugIn;
                    it->second.closing = true;   // no new call starts while it closes
                    it->second.open = false;
                }
            }
            if (old) {
                Impl::PlugInCall guard(d);
                old->close(device);
            }
            {
                std::lock_guard lock(d.mutex);
                auto it = d.devicesById.find(device);
                if (it == d.devicesById.end()) return;
                it->second.closing = false;
                // Lets go of the device's share only; the plugIns map still holds the old module.
                it->second.plugIn.reset();
                it->second.plugInPath = path;
            }
            d.openDevices({device});
        },
        std::chrono::seconds(60)))
        std::fprintf(stderr, "hal: %s took over a minute on the host thread\n", "replacing a device's plug-in");
    // The answer is read from the device's state: with a path, true means a plug-in is open; with
    // an empty path, true means none is.
    return path.empty() ? !plugInOpen(device) : plugInOpen(device);
}

std::vector<AudioObjectID> HalHost::devices() const {
    std::lock_guard lock(m_Impl->mutex);
    return m_Impl->listedDevicesLocked();
}

std::vector<AudioObjectID> HalHost::streams(AudioObjectID device) const {
    std::lock_guard lock(m_Impl->mutex);
    auto it = m_Impl->devicesById.find(device);
    return it == m_Impl->devicesById.end() ? std::vector<AudioObjectID>{} : it->second.streams;
}

io_object_t HalHost::engineEntry(AudioObjectID device) const {
    std::lock_guard lock(m_Impl->mutex);
    auto it = m_Impl->devicesById.find(device);
    return it == m_Impl->devicesById.end() ? 0 : it->second.engine;
}

io_object_t HalHost::deviceEntry(AudioObjectID device) const {
    std::lock_guard lock(m_Impl->mutex);
    auto it = m_Impl->devicesById.find(device);
    return it == m_Impl->devicesById.end() ? 0 : it->second.deviceEntry;
}

io_object_t HalHost::streamEntry(AudioObjectID stream) const {
    std::lock_guard lock(m_Impl->mutex);
    auto it = m_Impl->streamsById.find(stream);
    return it == m_Impl->streamsById.end() ? 0 : it->second.entry;
}

AudioObjectID HalHost::streamForEntry(io_object_t entry) const {
    std::lock_guard lock(m_Impl->mutex);
    auto it = m_Impl->streamByEntry.find(entry);
    return it == m_Impl->streamByEntry.end() ? kAudioObjectUnknown : it->second;
}

bool HalHost::plugInOpen(AudioObjectID device) const {
    std::lock_guard lock(m_Impl->mutex);
    auto it = m_Impl->devicesById.find(device);
    return it != m_Impl->devicesById.end() && it->second.open && !it->second.closing;
}

// Sets a value from the host's side, not as a client: it does not ask whether the value is
// settable, and it takes a sample rate without checking the offered ones or storing it for the
// machine. Listeners are told only when the value changed.
OSStatus HalHost::setHostValue(AudioObjectID object, AudioObjectPropertySelector selector, const void* data, UInt32 size) {
    Impl& d = *m_Impl;
    if (!data) return kAudioHardwareBadPropertySizeError;
    std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> notices;
    OSStatus st = kAudioHardwareNoError;
    {
        std::lock_guard lock(d.mutex);
        if (object == kAudioObjectSystemObject) {
            st = d.setSystemValueLocked(selector, size, data, false, notices);
            // For a selector without a slot setSystemValueLocked() answers illegal operation; here
            // that becomes unknown property, as it is for devices.
            if (st == kAudioHardwareIllegalOperationError) st = kAudioHardwareUnknownPropertyError;
        } else {
            auto it = d.devicesById.find(object);
            if (it == d.devicesById.end()) return kAudioHardwareBadObjectError;
            Impl::Device& dev = it->second;
            auto u32 = [&](UInt32& slot) -> OSStatus {
                if (size != sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
                UInt32 v;
                std::memcpy(&v, data, sizeof v);
                if (v == slot) return kAudioHardwareNoError;
                slot = v;
                notices.push_back({object, AudioObjectPropertyAddress{selector, kAudioObjectPropertyScopeGlobal, 0}});
                return kAudioHardwareNoError;
            };
            auto str = [&](std::string& slot) -> OSStatus {
                // The data is the string reference itself, not its characters, so the size to pass
                // is that of one pointer.
                if (size != sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
                CFStringRef s;
                std::memcpy(&s, data, sizeof s);
                const std::string v = cf::ToStdString(s);
                if (v == slot) return kAudioHardwareNoError;
                slot = v;
                notices.push_back({object, AudioObjectPropertyAddress{selector, kAudioObjectPropertyScopeGlobal, 0}});
                return kAudioHardwareNoError;
            };
            switch (selector) {
                case kAudioDevicePropertyNominalSampleRate: {
                    if (size != sizeof(Float64)) return kAudioHardwareBadPropertySizeError;
                    Float64 v;
                    std::memcpy(&v, data, sizeof v);
                    if (v != dev.nominalSampleRate) {
                        dev.nominalSampleRate = v;
                        notices.push_back({object, AudioObjectPropertyAddress{selector, kAudioObjectPropertyScopeGlobal, 0}});
                    }
                    break;
                }
                case kAudioDevicePropertyClockSource: st = u32(dev.clockSource); break;
                case kAudioDevicePropertyDeviceCanBeDefaultDevice: st = u32(dev.canBeDefault); break;
                case kAudioDevicePropertyTransportType: st = u32(dev.transportType); break;
                case kAudioObjectPropertyName: st = str(dev.name); break;
                case kAudioObjectPropertyManufacturer: st = str(dev.manufacturer); break;
                case kAudioDevicePropertyModelUID: st = str(dev.modelUID); break;
                default: return kAudioHardwareUnknownPropertyError;
            }
        }
    }
    for (const auto& [obj, addr] : notices) d.listeners.post(obj, addr);
    return st;
}

void HalHost::setRecordPrivateSystemSets(bool on) {
    std::lock_guard lock(m_Impl->mutex);
    m_Impl->recordPrivateSets = on;
}

std::vector<RecordedSet> HalHost::recordedSystemSets() const {
    std::lock_guard lock(m_Impl->mutex);
    return m_Impl->recordedSets;
}

void HalHost::setDefaultDeviceBackend(std::shared_ptr<DefaultDeviceBackend> backend) {
    Impl& d = *m_Impl;
    std::shared_ptr<DefaultDeviceBackend> previous;
    {
        std::lock_guard lock(d.mutex);
        // The old backend is swapped out under the lock and spoken to outside it, so neither
        // backend is called with the mutex held.
        previous = std::move(d.defaultBackend);
        d.defaultBackend = backend;
    }
    if (previous && previous != backend) previous->setChangeHandler(nullptr);
    if (backend) {
        Impl* impl = &d;
        backend->setChangeHandler([impl] {
            for (UInt32 sel : {kAudioHardwarePropertyDefaultInputDevice, kAudioHardwarePropertyDefaultOutputDevice})
                impl->listeners.post(kAudioObjectSystemObject, AudioObjectPropertyAddress{sel, kAudioObjectPropertyScopeGlobal, 0});
        });
    }
    // What the defaults read as may have changed with the backend.
    for (UInt32 sel : {kAudioHardwarePropertyDefaultInputDevice, kAudioHardwarePropertyDefaultOutputDevice})
        d.listeners.post(kAudioObjectSystemObject, AudioObjectPropertyAddress{sel, kAudioObjectPropertyScopeGlobal, 0});
}

void HalHost::notify(AudioObjectID object, const AudioObjectPropertyAddress& address) {
    m_Impl->listeners.post(object, address);
}

bool HalHost::waitNotificationsIdle(std::chrono::milliseconds timeout) { return m_Impl->listeners.waitIdle(timeout); }
size_t HalHost::listenerCount() const { return m_Impl->listeners.size(); }

bool HalHost::waitHostIdle(std::chrono::milliseconds timeout) {
    // On the host thread the empty job would run on the spot and prove nothing, so the answer is
    // false.
    if (m_Impl->onHostThread()) return false;
    return m_Impl->runOnHostThread([] {}, timeout);
}

void HalHost::startUsbDiscovery() {
    Impl& d = *m_Impl;
    uint64_t generation;
    RunLoop* loop;
    {
        std::lock_guard lock(d.mutex);
        if (d.watching || !d.hostLoop) return;
        d.watching = true;
        // Each start gets a new number, which its callbacks carry, so those of an earlier watch
        // can be told apart.
        generation = ++d.watchGeneration;
        loop = d.hostLoop.get();
    }
    auto& bus = usb::processUsbBus();
    const auto id = bus.watch(
        *loop, usb::UsbMatch{kUnitVendor, std::nullopt},
        [&d, generation](const usb::UsbDeviceRef& u) { d.unitArrived(generation, u); },
        [&d, generation](const usb::UsbDeviceRef& u) { d.unitRemoved(generation, u); });
    std::lock_guard lock(d.mutex);
    d.watchId = id;
    d.watchBus = &bus;
}

void HalHost::stopUsbDiscovery() {
    Impl& d = *m_Impl;
    usb::UsbBus* bus;
    usb::UsbBus::WatchId id;
    {
        std::lock_guard lock(d.mutex);
        if (!d.watching) return;
        d.watching = false;
        ++d.watchGeneration;   // callbacks already posted are ignored
        bus = d.watchBus;
        id = d.watchId;
        d.watchBus = nullptr;
    }
    if (bus) bus->unwatch(id);
    if (!d.runOnHostThread(
        [&d] {
            std::vector<AudioObjectID> ids;
            {
                std::lock_guard lock(d.mutex);
                for (const auto& u : d.units) ids.insert(ids.end(), u.devices.begin(), u.devices.end());
                d.units.clear();
            }
            d.dropDevices(ids);
        },
        std::chrono::seconds(60)))
        std::fprintf(stderr, "hal: %s took over a minute on the host thread\n", "dropping the USB units");
}

void HalHost::drainMainQueue() { RunLoop::main().drain(); }

bool HalHost::pumpMainQueueUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    return RunLoop::main().runUntil(pred, timeout);
}

bool HalHost::pumpMainQueueIfOnIt() {
    // Copied out because the pump runs queued work, which may call the host and need the mutex.
    std::function<bool()> isMain;
    std::function<void()> pumpFn;
    {
        std::lock_guard lock(m_Impl->mutex);
        isMain = m_Impl->isMainThread;
        pumpFn = m_Impl->pump;
    }
    if (!isMain || !pumpFn || !isMain()) return false;
    pumpFn();
    return true;
}

void HalHost::setMainQueuePump(std::function<bool()> isMainThread, std::function<void()> pump) {
    {
        std::lock_guard lock(m_Impl->mutex);
        m_Impl->isMainThread = isMainThread;
        m_Impl->pump = pump;
    }
    // The listener side keeps its own pair, so both must be given the same functions; they are
    // copied above and moved here.
    m_Impl->listeners.setMainQueuePump(std::move(isMainThread), std::move(pump));
}

void HalHost::reset() {
    Impl& d = *m_Impl;
    // Discovery stops first, or a unit arriving during the reset could survive it. It is not
    // started again here.
    stopUsbDiscovery();
    if (!d.runOnHostThread(
        [&d] {
            std::vector<AudioObjectID> ids;
            {
                std::lock_guard lock(d.mutex);
                for (const auto& [id, dev] : d.devicesById) ids.push_back(id);
            }
            d.dropDevices(ids);
        },
        std::chrono::seconds(60)))
        std::fprintf(stderr, "hal: %s took over a minute on the host thread\n", "resetting the host");
    // Lets the notices of the drops reach their listeners before the registrations are cleared;
    // after ten seconds it goes on regardless.
    d.listeners.waitIdle(std::chrono::seconds(10));
    d.listeners.clear();
    std::lock_guard lock(d.mutex);
    d.units.clear();
    d.defaultInput = d.defaultOutput = d.defaultSystem = 0;
    d.recordedSets.clear();
    d.scriptedSets.clear();
    d.recordPrivateSets = false;
}

void HalHost::shutdown() {
    Impl& d = *m_Impl;
    // Keeps ensureStarted() from starting a new thread while this one is being taken down.
    std::lock_guard life(d.lifeMutex);
    d.joinEndedStrandedThreads();
    if (!d.started.load()) return;
    // At exit nobody may run the main queue any more; bound the wait for the closes.
    const auto bound = g_Exiting ? std::chrono::seconds(10) : std::chrono::seconds(60);
    stopUsbDiscovery();
    const bool closed = d.runOnHostThread(
        [&d] {
            d.unwatchClockState();
            std::vector<AudioObjectID> ids;
            {
                std::lock_guard lock(d.mutex);
                for (const auto& [id, dev] : d.devicesById) ids.push_back(id);
            }
            d.dropDevices(ids);
        },
        bound);
    {
        // Set only after the job above, which runOnHostThread() would otherwise refuse.
        std::lock_guard lock(d.mutex);
        d.hostStopping = true;
    }
    std::thread hostThread;
    std::unique_ptr<RunLoop> hostLoop;
    // When the job did not finish, the host thread may be stuck in a plug-in and joining it would
    // hang, so it is dealt with further down.
    if (closed) {
        d.hostLoop->stop();
        hostThread = std::move(d.hostThread);
        hostLoop = std::move(d.hostLoop);
    }
    // Joined before its loop is destroyed, since the thread runs inside that loop.
    if (hostThread.joinable()) hostThread.join();
    hostLoop.reset();
    // A listener still running may wait for the main queue; stop() keeps it going meanwhile.
    // At exit a listener that never returns is left on its thread instead of hanging the exit.
    (void)d.listeners.stop(g_Exiting ? std::optional<std::chrono::milliseconds>(bound) : std::nullopt);
    d.listeners.clear();
    // Unload only when no plug-in call runs; otherwise leave the modules mapped.
    std::map<std::string, std::shared_ptr<DriverPlugIn>> plugIns;
    {
        std::lock_guard lock(d.mutex);
        // Taken out under the lock and cleared later without it, because unloading a module runs
        // its static destructors.
        plugIns.swap(d.plugIns);
        d.hostThreadId = std::thread::id();
        d.units.clear();
        d.defaultInput = d.defaultOutput = d.defaultSystem = 0;
        d.recordedSets.clear();
        d.recordPrivateSets = false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // A client thread may still be inside a plug-in; it gets two seconds to come out.
    while (d.plugInCalls.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (closed && d.plugInCalls.load() == 0) {
        plugIns.clear();   // dlclose
    } else {
        // A close that never finished or a call still running: unloading would pull code from
        // under it.
        for (auto& [path, p] : plugIns) d.keptLoaded.push_back(std::move(p));
        if (!closed) {
            std::fprintf(stderr, "hal: closing the driver plug-ins did not finish; leaving them loaded\n");
            // Still blocked in a plug-in close: joining now would hang. Its loop is stopped, so the
            // thread ends when the close returns; the next start or shutdown joins it then. The
            // clock notice's socket goes now: a new start listens on its own loop.
            d.hostLoop->stop();
            {
                std::lock_guard lock(d.mutex);
                d.clockNoticeSource = 0;
                notices::Unbind(d.clockNoticeSocket);
            }
            // Thread, loop and flag move together, because the loop must live until the thread has
            // left it.
            d.stranded.push_back(
                Impl::StrandedHostThread{std::move(d.hostThread), std::move(d.hostLoop), std::move(d.hostThreadEnded)});
        }
    }
    // Left true until here: callbacks from plug-ins during the closes pass through instance(),
    // whose ensureStarted() would otherwise wait for the lifeMutex held by this call.
    d.started.store(false);
}

}  // namespace zarn::hal

namespace zarn::hal {
HalHost::Impl& hostImpl(HalHost& host) { return host.impl(); }
}  // namespace zarn::hal
