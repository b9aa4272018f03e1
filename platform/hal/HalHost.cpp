// The HAL host: objects, property routing to the driver plug-in, host thread, unit discovery.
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace zarn::hal {

namespace {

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

constexpr uint16_t kUnitVendor = 0x0B0F;
constexpr uint16_t kUnitProducts[] = {0x2011, 0xA011};
// What a four-channel unit's clock offers: the six rates of its rate codes, and its own clock or
// the clock of the signal at its optical input.
constexpr Float64 kUnitSampleRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
const ClockSourceSpec kUnitClockSources[] = {{0, "Internal"}, {1, "Optical"}};

// A requested rate matches an offered one within half a hertz (clients pass the offered values,
// which may have gone through a text and back).
std::optional<Float64> offeredRate(const std::vector<Float64>& offered, Float64 rate) {
    if (!std::isfinite(rate) || !(rate > 0.0)) return std::nullopt;
    if (offered.empty()) return rate;
    for (Float64 r : offered)
        if (std::fabs(r - rate) < 0.5) return r;
    return std::nullopt;
}

bool offeredSource(const std::vector<ClockSourceSpec>& offered, UInt32 source) {
    if (offered.empty()) return true;
    return std::any_of(offered.begin(), offered.end(), [&](const ClockSourceSpec& c) { return c.id == source; });
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isPrivateSelector(UInt32 selector) {
    // The system's private selectors: 'OV..' and 'RE..' families.
    const char a = char(selector >> 24), b = char(selector >> 16);
    return (a == 'O' && b == 'V') || (a == 'R' && b == 'E');
}

}  // namespace

std::string engineUniqueIdFor(const std::string& productName, const std::string& serial, uint32_t locationId) {
    char location[16];
    std::snprintf(location, sizeof location, "%x", locationId);
    return "AppleUSBAudioEngine:Zarn:" + productName + ":" + (serial.empty() ? std::string(location) : serial) + ":1";
}

std::string preferenceFileNameFor(const std::string& uid) {
    std::string name;
    for (const char c : uid)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')
            name += c;
    return name + ".plist";
}

// ---- values --------------------------------------------------------------------------------------

UInt32 Value::size() const {
    switch (type) {
        case Type::U32: return 4;
        case Type::F64: return 8;
        case Type::String: return sizeof(CFStringRef);
        case Type::Ids: return UInt32(ids.size() * sizeof(AudioObjectID));
        case Type::Bytes: return UInt32(bytes.size());
        case Type::Names:
        case Type::Numbers: return sizeof(AudioValueTranslation);
        case Type::TwoPart: return sizeof(TwoPartRecord);
    }
    return 0;
}

OSStatus Value::read(UInt32* ioSize, void* out) const {
    switch (type) {
        case Type::Ids: {
            const size_t n = std::min<size_t>(ids.size(), *ioSize / sizeof(AudioObjectID));
            if (n) std::memcpy(out, ids.data(), n * sizeof(AudioObjectID));
            *ioSize = UInt32(n * sizeof(AudioObjectID));
            return kAudioHardwareNoError;
        }
        case Type::Bytes: {
            if (elementSize) {   // a list: cut to whole entries that fit
                const size_t n = std::min<size_t>(bytes.size() / elementSize, *ioSize / elementSize);
                if (n) std::memcpy(out, bytes.data(), n * elementSize);
                *ioSize = UInt32(n * elementSize);
                return kAudioHardwareNoError;
            }
            if (*ioSize < bytes.size()) return kAudioHardwareBadPropertySizeError;
            if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
            *ioSize = UInt32(bytes.size());
            return kAudioHardwareNoError;
        }
        case Type::Names: {
            // The caller's translation record: a 32-bit ID in, a new string (released by the
            // caller) out.
            if (*ioSize != sizeof(AudioValueTranslation)) return kAudioHardwareBadPropertySizeError;
            AudioValueTranslation t;
            std::memcpy(&t, out, sizeof t);
            if (!t.mInputData || t.mInputDataSize != sizeof(UInt32) || !t.mOutputData ||
                t.mOutputDataSize < sizeof(CFStringRef))
                return kAudioHardwareBadPropertySizeError;
            UInt32 id;
            std::memcpy(&id, t.mInputData, sizeof id);
            auto it = names.find(id);
            if (it == names.end()) return kAudioHardwareIllegalOperationError;
            CFStringRef name = cf::MakeString(it->second);
            std::memcpy(t.mOutputData, &name, sizeof name);
            t.mOutputDataSize = sizeof(CFStringRef);
            std::memcpy(out, &t, sizeof t);
            return kAudioHardwareNoError;
        }
        case Type::Numbers: {
            if (*ioSize != sizeof(AudioValueTranslation)) return kAudioHardwareBadPropertySizeError;
            AudioValueTranslation t;
            std::memcpy(&t, out, sizeof t);
            if (!t.mInputData || t.mInputDataSize != sizeof(UInt32) || !t.mOutputData ||
                t.mOutputDataSize < sizeof(UInt32))
                return kAudioHardwareBadPropertySizeError;
            UInt32 id;
            std::memcpy(&id, t.mInputData, sizeof id);
            auto it = numbers.find(id);
            if (it == numbers.end()) return kAudioHardwareIllegalOperationError;
            std::memcpy(t.mOutputData, &it->second, sizeof(UInt32));
            t.mOutputDataSize = sizeof(UInt32);
            std::memcpy(out, &t, sizeof t);
            return kAudioHardwareNoError;
        }
        case Type::TwoPart: {
            // The caller's record: its data part receives the value (a new string when it is one).
            if (*ioSize != sizeof(TwoPartRecord)) return kAudioHardwareBadPropertySizeError;
            TwoPartRecord r;
            std::memcpy(&r, out, sizeof r);
            if (!r.mData) return kAudioHardwareBadPropertySizeError;
            if (type == Type::TwoPart && !str.empty()) {
                if (r.mDataSize < sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
                CFStringRef text = cf::MakeString(str);
                std::memcpy(r.mData, &text, sizeof text);
                r.mDataSize = sizeof(CFStringRef);
            } else {
                if (r.mDataSize < bytes.size()) return kAudioHardwareBadPropertySizeError;
                if (!bytes.empty()) std::memcpy(r.mData, bytes.data(), bytes.size());
                r.mDataSize = UInt32(bytes.size());
            }
            std::memcpy(out, &r, sizeof r);
            return kAudioHardwareNoError;
        }
        case Type::U32:
        case Type::F64:
            // A scripted number asked for through the two-part record: its data part gets it.
            if (scripted && *ioSize == sizeof(TwoPartRecord)) {
                TwoPartRecord r;
                std::memcpy(&r, out, sizeof r);
                if (!r.mData || r.mDataSize < size()) return kAudioHardwareBadPropertySizeError;
                if (type == Type::U32)
                    std::memcpy(r.mData, &u32, 4);
                else
                    std::memcpy(r.mData, &f64, 8);
                r.mDataSize = size();
                std::memcpy(out, &r, sizeof r);
                return kAudioHardwareNoError;
            }
            break;
        default: break;
    }
    if (*ioSize < size()) return kAudioHardwareBadPropertySizeError;
    switch (type) {
        case Type::U32: std::memcpy(out, &u32, 4); break;
        case Type::F64: std::memcpy(out, &f64, 8); break;
        case Type::String: {
            CFStringRef s = cf::MakeString(str);   // the caller releases it
            std::memcpy(out, &s, sizeof s);
            break;
        }
        default: break;
    }
    *ioSize = size();
    return kAudioHardwareNoError;
}

Value Value::ofU32(UInt32 v, bool settable) {
    Value r;
    r.type = Type::U32;
    r.u32 = v;
    r.settable = settable;
    return r;
}
Value Value::ofF64(Float64 v, bool settable) {
    Value r;
    r.type = Type::F64;
    r.f64 = v;
    r.settable = settable;
    return r;
}
Value Value::ofString(std::string v) {
    Value r;
    r.type = Type::String;
    r.str = std::move(v);
    return r;
}
Value Value::ofIds(std::vector<AudioObjectID> v) {
    Value r;
    r.type = Type::Ids;
    r.ids = std::move(v);
    return r;
}
Value Value::ofNames(std::map<UInt32, std::string> names) {
    Value r;
    r.type = Type::Names;
    r.names = std::move(names);
    return r;
}
Value Value::ofScripted(const ScriptedProperty& p) {
    Value r;
    switch (p.kind) {
        case ScriptedProperty::Kind::U32: r = ofU32(p.u32); break;
        case ScriptedProperty::Kind::F64: r = ofF64(p.f64); break;
        case ScriptedProperty::Kind::String: r = ofString(p.str); break;
        case ScriptedProperty::Kind::Ids: r = ofIds(p.ids); break;
        case ScriptedProperty::Kind::Bytes: r = ofBytes(p.bytes.data(), p.bytes.size()); break;
        case ScriptedProperty::Kind::Names: r = ofNames(p.names); break;
        case ScriptedProperty::Kind::Numbers:
            r.type = Type::Numbers;
            r.numbers = p.numbers;
            break;
        case ScriptedProperty::Kind::TwoPart:
            r.type = Type::TwoPart;
            r.str = p.str;
            r.bytes = p.bytes;
            break;
    }
    r.settable = p.settable;
    r.scripted = true;
    return r;
}

// ---- scripted devices -----------------------------------------------------------------------------

namespace {
bool sameAddress(const ScriptedProperty& p, UInt32 sel, UInt32 scope, UInt32 element) {
    return p.selector == sel && p.scope == scope && p.element == element;
}
}  // namespace

const ScriptedProperty* HalHost::Impl::Device::scriptedAt(const AudioObjectPropertyAddress& a) const {
    return const_cast<Device*>(this)->scriptedAt(a);
}

ScriptedProperty* HalHost::Impl::Device::scriptedAt(const AudioObjectPropertyAddress& a) {
    for (auto& p : scripted)
        if (sameAddress(p, a.mSelector, a.mScope, a.mElement)) return &p;
    for (auto& p : scripted)
        if (sameAddress(p, a.mSelector, kAudioObjectPropertyScopeGlobal, a.mElement)) return &p;
    return nullptr;
}

OSStatus HalHost::Impl::setScriptedLocked(AudioObjectID id, ScriptedProperty& p, const AudioObjectPropertyAddress& a,
                                          UInt32 size, const void* data,
                                          std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>>& notices) {
    if (!p.settable) return kAudioHardwareIllegalOperationError;
    const auto* in = static_cast<const uint8_t*>(data);
    ScriptedProperty next = p;
    std::vector<uint8_t> recorded;
    switch (p.kind) {
        case ScriptedProperty::Kind::U32:
        case ScriptedProperty::Kind::F64: {
            // Plain, or the data part of a two-part record (the selectors that travel so).
            const UInt32 want = p.kind == ScriptedProperty::Kind::U32 ? sizeof(UInt32) : sizeof(Float64);
            if (size == sizeof(TwoPartRecord)) {
                TwoPartRecord r;
                std::memcpy(&r, data, sizeof r);
                // A set carries the value as its input part (no data part).
                if (r.mInputSize == want && r.mInput && !r.mData)
                    in = static_cast<const uint8_t*>(r.mInput);
                else if (r.mDataSize == want && r.mData)
                    in = static_cast<const uint8_t*>(r.mData);
                else
                    return kAudioHardwareBadPropertySizeError;
            } else if (size != want) {
                return kAudioHardwareBadPropertySizeError;
            }
            std::memcpy(p.kind == ScriptedProperty::Kind::U32 ? static_cast<void*>(&next.u32) : &next.f64, in, want);
            recorded.assign(in, in + want);
            break;
        }
        case ScriptedProperty::Kind::String: {
            if (size != sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
            CFStringRef text = nullptr;
            std::memcpy(&text, data, sizeof text);
            if (!text || CFGetTypeID(text) != CFStringGetTypeID()) return kAudioHardwareIllegalOperationError;
            next.str = cf::ToStdString(text);
            recorded.assign(next.str.begin(), next.str.end());
            break;
        }
        case ScriptedProperty::Kind::Ids:
            if (size % sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
            next.ids.assign(size / sizeof(UInt32), 0);
            if (size) std::memcpy(next.ids.data(), data, size);
            recorded.assign(in, in + size);
            break;
        case ScriptedProperty::Kind::Bytes:
            next.bytes.assign(in, in + size);
            recorded = next.bytes;
            break;
        case ScriptedProperty::Kind::TwoPart: {
            if (size != sizeof(TwoPartRecord)) return kAudioHardwareBadPropertySizeError;
            TwoPartRecord r;
            std::memcpy(&r, data, sizeof r);
            if (r.mInputSize > (1u << 16) || r.mDataSize > (1u << 16) || (r.mInputSize && !r.mInput) ||
                (r.mDataSize && !r.mData))
                return kAudioHardwareBadPropertySizeError;
            const auto* input = static_cast<const uint8_t*>(r.mInput);
            if (r.mInputSize) recorded.assign(input, input + r.mInputSize);
            if (!p.str.empty()) {
                // The value is a string: the data part holds its reference.
                if (r.mDataSize != sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
                CFStringRef text = nullptr;
                std::memcpy(&text, r.mData, sizeof text);
                if (!text || CFGetTypeID(text) != CFStringGetTypeID()) return kAudioHardwareIllegalOperationError;
                next.str = cf::ToStdString(text);
                if (next.str.empty()) next.str = " ";   // still a string value
                recorded.insert(recorded.end(), next.str.begin(), next.str.end());
            } else {
                const auto* bytes = static_cast<const uint8_t*>(r.mData);
                next.bytes.assign(bytes, bytes + r.mDataSize);
                recorded.insert(recorded.end(), next.bytes.begin(), next.bytes.end());
            }
            break;
        }
        case ScriptedProperty::Kind::Names:
        case ScriptedProperty::Kind::Numbers: return kAudioHardwareIllegalOperationError;
    }
    p = std::move(next);
    scriptedSets.push_back(RecordedSet{id, a, std::move(recorded)});
    // The device reports its change as it would after any write.
    notices.push_back({id, AudioObjectPropertyAddress{p.selector, p.scope, p.element}});
    return kAudioHardwareNoError;
}
Value Value::ofBytes(const void* data, size_t n, UInt32 elementSize) {
    Value r;
    r.type = Type::Bytes;
    r.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    r.elementSize = elementSize;
    return r;
}

// ---- plug-in callbacks ----------------------------------------------------------------------------

extern "C" {
static OSStatus host_device_changed(AudioDeviceID device, UInt32 channel, Boolean isInput, AudioDevicePropertyID selector) {
    const AudioObjectPropertyAddress address{selector,
                                             isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput,
                                             channel};
    HalHost::instance().notify(device, address);
    return kAudioHardwareNoError;
}

static OSStatus host_stream_changed(AudioDeviceID /*device*/, io_object_t streamEntry, UInt32 channel,
                                    AudioDevicePropertyID selector) {
    HalHost& host = HalHost::instance();
    const AudioObjectID stream = host.streamForEntry(streamEntry);
    if (stream == kAudioObjectUnknown) return kAudioHardwareBadStreamError;
    host.notify(stream, AudioObjectPropertyAddress{selector, kAudioObjectPropertyScopeGlobal, channel});
    return kAudioHardwareNoError;
}
}

// ---- the host -------------------------------------------------------------------------------------

namespace {
std::atomic<bool> g_Exiting{false};
std::atomic<HalHost*> g_Host{nullptr};

void shutdownAtExit() {
    g_Exiting = true;
    if (HalHost* host = g_Host.load()) host->shutdown();
}
}  // namespace

HalHost& HalHost::instance() {
    // Never destroyed. shutdown() runs from an exit handler registered after the bus is made and
    // again after every plug-in load, so it runs before either goes away.
    static HalHost* host = [] {
        auto* h = new HalHost();
        h->m_Impl->ensureStarted();
        h->startUsbDiscovery();
        g_Host = h;
        std::atexit(shutdownAtExit);
        return h;
    }();
    host->m_Impl->ensureStarted();
    return *host;
}

HalHost::HalHost() : m_Impl(std::make_unique<Impl>()) {}
HalHost::~HalHost() = default;

HalHost::Impl::Impl() {
    isMainThread = [] { return MainQueue::isMainThread(); };
    pump = [] { RunLoop::main().drain(); };
    listeners.setMainQueuePump(isMainThread, pump);
}

HalHost::Impl::~Impl() = default;

void HalHost::Impl::ensureStarted() {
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
    auto ended = std::make_shared<std::atomic<bool>>(false);
    hostThreadEnded = ended;
    hostThread = std::thread([this, loop, ended] {
        {
            std::lock_guard lock(mutex);
            hostThreadId = std::this_thread::get_id();
        }
        loop->run();
        ended->store(true);
    });
    started.store(true, std::memory_order_release);
}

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

bool HalHost::Impl::waitPumping(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::function<bool()> isMain;
    std::function<void()> pumpFn;
    {
        std::lock_guard lock(mutex);
        isMain = isMainThread;
        pumpFn = pump;
    }
    const bool onMain = !g_Exiting ? (isMain && isMain()) : RunLoop::current() == nullptr;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (onMain && pumpFn) pumpFn();
        std::unique_lock lock(waitMutex);
        waitCv.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

bool HalHost::Impl::runOnHostThread(std::function<void()> job, std::chrono::milliseconds timeout) {
    if (onHostThread()) {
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
        finished->store(true);
        std::lock_guard lock(waitMutex);
        waitCv.notify_all();
    });
    return waitPumping([&] { return finished->load(); }, timeout);
}

// ---- objects --------------------------------------------------------------------------------------

HalHost::Impl::Target HalHost::Impl::findLocked(AudioObjectID id) const {
    Target t;
    if (id == kAudioObjectSystemObject) {
        t.kind = Kind::System;
        return t;
    }
    if (auto it = devicesById.find(id); it != devicesById.end()) {
        t.kind = Kind::Device;
        t.device = id;
        if (it->second.open && !it->second.closing) t.plugIn = it->second.plugIn;
        return t;
    }
    if (auto it = streamsById.find(id); it != streamsById.end()) {
        t.kind = Kind::Stream;
        t.device = it->second.device;
        t.streamEntry = it->second.entry;
        auto d = devicesById.find(it->second.device);
        if (d != devicesById.end() && d->second.open && !d->second.closing) t.plugIn = d->second.plugIn;
    }
    return t;
}

std::optional<UInt32> HalHost::Impl::backendDefaultLocked(bool input) const {
    if (!defaultBackend) return std::nullopt;
    std::vector<AudioObjectID> ids;
    std::vector<UsbIdentity> identities;
    for (const auto& [id, d] : devicesById) {
        if (!d.listed || !d.usb.isValid()) continue;
        ids.push_back(id);
        identities.push_back(d.usb);
    }
    const std::optional<int> index = defaultBackend->defaultDevice(input, identities);
    if (!index) return std::nullopt;
    if (*index < 0 || size_t(*index) >= ids.size()) return kAudioObjectUnknown;
    return ids[size_t(*index)];
}

std::vector<AudioObjectID> HalHost::Impl::listedDevicesLocked() const {
    std::vector<AudioObjectID> ids;
    for (const auto& [id, d] : devicesById)
        if (d.listed) ids.push_back(id);
    return ids;   // the map is ordered by ID, which is creation order
}

std::optional<Value> HalHost::Impl::hostValueLocked(AudioObjectID id, const Target& t,
                                                   const AudioObjectPropertyAddress& a) const {
    const UInt32 sel = a.mSelector;
    switch (t.kind) {
        case Kind::System:
            switch (sel) {
                case kAudioObjectPropertyClass: return Value::ofU32(kAudioSystemObjectClassID);
                case kAudioObjectPropertyOwner: return Value::ofU32(kAudioObjectUnknown);
                case kAudioObjectPropertyName: return Value::ofString("System");
                case kAudioHardwarePropertyDevices:
                case kAudioObjectPropertyOwnedObjects: return Value::ofIds(listedDevicesLocked());
                case kAudioHardwarePropertyDefaultInputDevice:
                    return Value::ofU32(backendDefaultLocked(true).value_or(defaultInput), true);
                case kAudioHardwarePropertyDefaultOutputDevice:
                    return Value::ofU32(backendDefaultLocked(false).value_or(defaultOutput), true);
                case kAudioDevicePropertyDeviceCanBeDefaultDevice: return Value::ofU32(defaultSystem, true);
                default: return std::nullopt;
            }
        case Kind::Device: {
            const Device& d = devicesById.at(id);
            switch (sel) {
                case kAudioObjectPropertyClass: return Value::ofU32(d.objectClass);
                case kAudioObjectPropertyOwner: return Value::ofU32(kAudioObjectSystemObject);
                case kAudioObjectPropertyOwnedObjects: {
                    std::vector<AudioObjectID> ids = d.streams;
                    for (AudioObjectID o : d.ownedObjects)
                        if (devicesById.count(o)) ids.push_back(o);
                    return Value::ofIds(std::move(ids));
                }
                case kAudioDevicePropertyStreams: {
                    std::vector<AudioObjectID> ids;
                    for (AudioObjectID s : d.streams) {
                        const bool in = streamsById.at(s).spec.isInput;
                        if ((a.mScope == kAudioObjectPropertyScopeInput && !in) ||
                            (a.mScope == kAudioObjectPropertyScopeOutput && in))
                            continue;
                        ids.push_back(s);
                    }
                    return Value::ofIds(std::move(ids));
                }
                case kAudioDevicePropertyRelatedDevices: {
                    std::vector<AudioObjectID> ids;
                    for (AudioObjectID m : *d.group)
                        if (devicesById.count(m)) ids.push_back(m);
                    return Value::ofIds(std::move(ids));
                }
                case kAudioDevicePropertyDeviceUID: return Value::ofString(d.uid);
                case kHalDevicePropertyPreferenceFileName:
                    // As the unit's audio driver names its settings file: from the UID, which comes
                    // from the serial number, so the name survives replugs and port changes.
                    if (d.uid.empty()) return std::nullopt;
                    return Value::ofString(preferenceFileNameFor(d.uid));
                case kAudioDevicePropertyTransportType: return Value::ofU32(d.transportType);
                case kAudioDevicePropertyDeviceCanBeDefaultDevice: return Value::ofU32(d.canBeDefault);
                case kAudioObjectPropertyCustomPropertyInfoList:
                    if (d.custom.empty()) return std::nullopt;   // none: 'who?'
                    return Value::ofBytes(d.custom.data(), d.custom.size() * sizeof(d.custom[0]),
                                          sizeof(AudioCustomPropertyInfo));
                // The rate the host keeps for the machine (a device without offered rates, or not
                // machine-wide, leaves these to its plug-in). The clock source is the unit's own:
                // the plug-in answers it, the host only when the plug-in does not.
                case kAudioDevicePropertyAvailableNominalSampleRates: {
                    if (d.availableSampleRates.empty()) return std::nullopt;
                    std::vector<AudioValueRange> ranges;
                    for (Float64 r : d.availableSampleRates) ranges.push_back(AudioValueRange{r, r});
                    return Value::ofBytes(ranges.data(), ranges.size() * sizeof(AudioValueRange),
                                          sizeof(AudioValueRange));
                }
                case kAudioDevicePropertyNominalSampleRate:
                    if (!d.machineWideClock) return std::nullopt;
                    return Value::ofF64(d.nominalSampleRate, true);
                default:
                    if (const ScriptedProperty* p = d.scriptedAt(a)) return Value::ofScripted(*p);
                    return std::nullopt;
            }
        }
        case Kind::Stream: {
            const Stream& s = streamsById.at(id);
            switch (sel) {
                case kAudioObjectPropertyClass: return Value::ofU32(kAudioStreamClassID);
                case kAudioObjectPropertyOwner: return Value::ofU32(s.device);
                case kAudioStreamPropertyDirection: return Value::ofU32(s.spec.isInput ? 1 : 0);
                case kAudioStreamPropertyStartingChannel: return Value::ofU32(s.spec.startingChannel);
                case kAudioStreamPropertyTerminalType: return Value::ofU32(s.spec.terminalType);
                case kAudioStreamPropertyPhysicalFormat: {
                    const Device& d = devicesById.at(s.device);
                    AudioStreamBasicDescription f{};
                    f.mSampleRate = d.nominalSampleRate;
                    f.mFormatID = s.spec.sampleFormat;
                    f.mBytesPerFrame = 3 * s.spec.channels;
                    f.mBytesPerPacket = f.mBytesPerFrame;
                    f.mFramesPerPacket = 1;
                    f.mChannelsPerFrame = s.spec.channels;
                    f.mBitsPerChannel = 24;
                    return Value::ofBytes(&f, sizeof f);
                }
                default: return std::nullopt;
            }
        }
        case Kind::None: break;
    }
    return std::nullopt;
}

std::optional<Value> HalHost::Impl::fallbackValueLocked(AudioObjectID id, const Target& t, UInt32 sel) const {
    if (t.kind == Kind::Device) {
        const Device& d = devicesById.at(id);
        switch (sel) {
            case kAudioObjectPropertyName: return Value::ofString(d.name);
            case kAudioObjectPropertyManufacturer:
                if (d.manufacturer.empty()) return std::nullopt;
                return Value::ofString(d.manufacturer);
            case kAudioDevicePropertyModelUID:
                if (d.modelUID.empty()) return std::nullopt;
                return Value::ofString(d.modelUID);
            case kAudioDevicePropertyNominalSampleRate: return Value::ofF64(d.nominalSampleRate, true);
            case kAudioDevicePropertyClockSource: return Value::ofU32(d.clockSource, true);
            case kAudioDevicePropertyClockSources: {
                if (d.clockSources.empty()) return std::nullopt;
                std::vector<UInt32> ids;
                for (const auto& c : d.clockSources) ids.push_back(c.id);
                return Value::ofBytes(ids.data(), ids.size() * sizeof(UInt32), sizeof(UInt32));
            }
            case kAudioDevicePropertyClockSourceNameForIDCFString: {
                if (d.clockSources.empty()) return std::nullopt;
                std::map<UInt32, std::string> names;
                for (const auto& c : d.clockSources) names.emplace(c.id, c.name);
                return Value::ofNames(std::move(names));
            }
            default: return std::nullopt;
        }
    }
    if (t.kind == Kind::Stream) {
        const Stream& s = streamsById.at(id);
        switch (sel) {
            case kAudioObjectPropertyName:
                return Value::ofString(!s.spec.name.empty() ? s.spec.name : (s.spec.isInput ? "Input" : "Output"));
            case kAudioObjectPropertyOwnedObjects: return Value::ofIds({});
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// Selectors the host answers itself for this kind of object, also when it has no value for one
// (a device without custom properties answers 'who?' for 'cust'): they never reach the plug-in.
static bool hostOwnedSelector(HalHost::Impl::Kind kind, UInt32 sel) {
    switch (kind) {
        case HalHost::Impl::Kind::Device:
            switch (sel) {
                case kAudioObjectPropertyClass:
                case kAudioObjectPropertyOwner:
                case kAudioObjectPropertyOwnedObjects:
                case kAudioDevicePropertyStreams:
                case kAudioDevicePropertyRelatedDevices:
                case kAudioDevicePropertyDeviceUID:
                case kHalDevicePropertyPreferenceFileName:
                case kAudioDevicePropertyTransportType:
                case kAudioDevicePropertyDeviceCanBeDefaultDevice:
                case kAudioObjectPropertyCustomPropertyInfoList: return true;
                default: return false;
            }
        case HalHost::Impl::Kind::Stream:
            switch (sel) {
                case kAudioObjectPropertyClass:
                case kAudioObjectPropertyOwner:
                case kAudioStreamPropertyDirection:
                case kAudioStreamPropertyStartingChannel:
                case kAudioStreamPropertyTerminalType:
                case kAudioStreamPropertyPhysicalFormat: return true;
                default: return false;
            }
        default: return false;
    }
}

// Asks the plug-in for the property's info; both out pointers are always given.
OSStatus HalHost::Impl::plugInInfo(const Target& t, const AudioObjectPropertyAddress& a, UInt32& size, Boolean& writable) {
    size = 0;
    writable = 0;
    PlugInCall guard(*this);
    if (t.kind == Kind::Device) {
        const Boolean isInput = a.mScope == kAudioObjectPropertyScopeInput;
        return t.plugIn->deviceGetPropertyInfo(t.device, a.mElement, isInput, a.mSelector, &size, &writable);
    }
    return t.plugIn->streamGetPropertyInfo(t.device, t.streamEntry, a.mElement, a.mSelector, &size, &writable);
}

// ---- the calls ------------------------------------------------------------------------------------

template <class FromValue, class FromPlugIn>
OSStatus HalHost::Impl::lookup(AudioObjectID id, const AudioObjectPropertyAddress& a, FromValue&& fromValue,
                               FromPlugIn&& fromPlugIn) {
    Target t;
    {
        std::lock_guard lock(mutex);
        t = findLocked(id);
        if (t.kind == Kind::None) return kAudioHardwareBadObjectError;
        if (auto v = hostValueLocked(id, t, a)) return fromValue(*v);
        if (hostOwnedSelector(t.kind, a.mSelector)) return kAudioHardwareUnknownPropertyError;
        if (!t.plugIn) {
            auto v = fallbackValueLocked(id, t, a.mSelector);
            return v ? fromValue(*v) : kAudioHardwareUnknownPropertyError;
        }
    }
    const OSStatus st = fromPlugIn(t);
    if (st != kAudioHardwareUnknownPropertyError) return st;
    std::lock_guard lock(mutex);
    t = findLocked(id);
    if (t.kind == Kind::None) return kAudioHardwareBadObjectError;
    auto v = fallbackValueLocked(id, t, a.mSelector);
    return v ? fromValue(*v) : kAudioHardwareUnknownPropertyError;
}

Boolean HalHost::Impl::hasProperty(AudioObjectID id, const AudioObjectPropertyAddress* a) {
    if (!a) return false;
    const OSStatus st = lookup(
        id, *a, [](const Value&) { return kAudioHardwareNoError; },
        [&](const Target& t) {
            UInt32 size;
            Boolean writable;
            return plugInInfo(t, *a, size, writable);
        });
    return st == kAudioHardwareNoError;
}

OSStatus HalHost::Impl::isPropertySettable(AudioObjectID id, const AudioObjectPropertyAddress* a, Boolean* out) {
    if (!a || !out) return kAudioHardwareIllegalOperationError;
    {
        // Recording private sets makes them settable on the system object (which has no plug-in).
        std::lock_guard lock(mutex);
        if (recordPrivateSets && isPrivateSelector(a->mSelector) && findLocked(id).kind == Kind::System) {
            *out = true;
            return kAudioHardwareNoError;
        }
    }
    return lookup(
        id, *a,
        [&](const Value& v) {
            *out = v.settable;
            return kAudioHardwareNoError;
        },
        [&](const Target& t) {
            UInt32 size;
            Boolean writable;
            const OSStatus st = plugInInfo(t, *a, size, writable);
            if (st == kAudioHardwareNoError) *out = writable ? 1 : 0;
            return st;
        });
}

OSStatus HalHost::Impl::getPropertyDataSize(AudioObjectID id, const AudioObjectPropertyAddress* a, UInt32* outSize) {
    if (!a) return kAudioHardwareIllegalOperationError;
    if (!outSize) return kAudioHardwareBadPropertySizeError;
    return lookup(
        id, *a,
        [&](const Value& v) {
            *outSize = v.size();
            return kAudioHardwareNoError;
        },
        [&](const Target& t) {
            UInt32 size;
            Boolean writable;
            const OSStatus st = plugInInfo(t, *a, size, writable);
            if (st == kAudioHardwareNoError) *outSize = size;
            return st;
        });
}

OSStatus HalHost::Impl::getPropertyData(AudioObjectID id, const AudioObjectPropertyAddress* a, UInt32* ioSize, void* out) {
    if (!a) return kAudioHardwareIllegalOperationError;
    if (!ioSize || !out) return kAudioHardwareBadPropertySizeError;
    return lookup(
        id, *a, [&](const Value& v) { return v.read(ioSize, out); },
        [&](const Target& t) {
            PlugInCall guard(*this);
            if (t.kind == Kind::Device) {
                const Boolean isInput = a->mScope == kAudioObjectPropertyScopeInput;
                return t.plugIn->deviceGetProperty(t.device, a->mElement, isInput, a->mSelector, ioSize, out);
            }
            return t.plugIn->streamGetProperty(t.device, t.streamEntry, a->mElement, a->mSelector, ioSize, out);
        });
}

OSStatus HalHost::Impl::setFallbackLocked(AudioObjectID id, const Target& t, UInt32 sel, UInt32, const void*,
                                          std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>>&) {
    auto v = fallbackValueLocked(id, t, sel);
    if (!v) return kAudioHardwareUnknownPropertyError;
    // The settable fallbacks are the clock's, which setClock handles.
    return kAudioHardwareIllegalOperationError;
}

static bool isClockSelector(UInt32 sel) {
    return sel == kAudioDevicePropertyNominalSampleRate || sel == kAudioDevicePropertyClockSource;
}

OSStatus HalHost::Impl::setClock(AudioObjectID id, UInt32 sel, UInt32 size, const void* data) {
    ClockState next;
    std::string uid;
    bool machine = false;
    std::unique_lock clockLock(clockMutex);
    {
        std::lock_guard lock(mutex);
        auto it = devicesById.find(id);
        if (it == devicesById.end()) return kAudioHardwareBadObjectError;
        const Device& d = it->second;
        next = ClockState{d.nominalSampleRate, d.clockSource};
        if (sel == kAudioDevicePropertyNominalSampleRate) {
            if (size != sizeof(Float64)) return kAudioHardwareBadPropertySizeError;
            Float64 rate;
            std::memcpy(&rate, data, sizeof rate);
            const std::optional<Float64> offered = offeredRate(d.availableSampleRates, rate);
            if (!offered) return kAudioHardwareIllegalOperationError;
            next.nominalSampleRate = *offered;
        } else {
            if (size != sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
            UInt32 source;
            std::memcpy(&source, data, sizeof source);
            if (!offeredSource(d.clockSources, source)) return kAudioHardwareIllegalOperationError;
            next.clockSource = source;
        }
        if (next == ClockState{d.nominalSampleRate, d.clockSource}) return kAudioHardwareNoError;
        machine = d.machineWideClock && !d.uid.empty();
        uid = d.uid;
    }
    // The machine's value first: a change that cannot be stored is refused, so every process
    // keeps showing the same rate and source.
    if (machine) {
        std::string error;
        if (!clockstate::Write(uid, next, &error)) {
            std::fprintf(stderr, "hal: the clock of %s is left as it was: %s\n", uid.c_str(), error.c_str());
            return kAudioHardwareUnspecifiedError;
        }
    }
    std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> notices;
    {
        std::lock_guard lock(mutex);
        auto it = devicesById.find(id);
        if (it == devicesById.end()) return kAudioHardwareBadObjectError;
        Device& d = it->second;
        if (d.nominalSampleRate != next.nominalSampleRate) {
            d.nominalSampleRate = next.nominalSampleRate;
            notices.push_back({id, AudioObjectPropertyAddress{kAudioDevicePropertyNominalSampleRate,
                                                              kAudioObjectPropertyScopeGlobal, 0}});
        }
        if (d.clockSource != next.clockSource) {
            d.clockSource = next.clockSource;
            notices.push_back(
                {id, AudioObjectPropertyAddress{kAudioDevicePropertyClockSource, kAudioObjectPropertyScopeGlobal, 0}});
        }
    }
    clockLock.unlock();
    for (const auto& [obj, addr] : notices) listeners.post(obj, addr);
    if (machine) clockstate::PostChanged();
    return kAudioHardwareNoError;
}

void HalHost::Impl::clockStateChanged() {
    std::unique_lock clockLock(clockMutex);
    std::string error;
    const std::map<std::string, ClockState> stored = clockstate::Read(&error);
    if (!error.empty()) std::fprintf(stderr, "hal: clock state: %s\n", error.c_str());
    std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> notices;
    {
        std::lock_guard lock(mutex);
        for (auto& [id, d] : devicesById) {
            if (!d.machineWideClock) continue;
            auto it = stored.find(d.uid);
            if (it == stored.end()) continue;
            const std::optional<Float64> rate = offeredRate(d.availableSampleRates, it->second.nominalSampleRate);
            if (rate && *rate != d.nominalSampleRate) {
                d.nominalSampleRate = *rate;
                notices.push_back({id, AudioObjectPropertyAddress{kAudioDevicePropertyNominalSampleRate,
                                                                  kAudioObjectPropertyScopeGlobal, 0}});
            }
            if (offeredSource(d.clockSources, it->second.clockSource) && it->second.clockSource != d.clockSource) {
                d.clockSource = it->second.clockSource;
                notices.push_back({id, AudioObjectPropertyAddress{kAudioDevicePropertyClockSource,
                                                                  kAudioObjectPropertyScopeGlobal, 0}});
            }
        }
    }
    clockLock.unlock();
    for (const auto& [obj, addr] : notices) listeners.post(obj, addr);
}

void HalHost::Impl::applyStoredClock(DeviceSpec& spec) {
    if (!spec.machineWideClock || spec.uid.empty()) return;
    std::string error;
    const std::map<std::string, ClockState> stored = clockstate::Read(&error);
    if (!error.empty()) std::fprintf(stderr, "hal: clock state: %s\n", error.c_str());
    auto it = stored.find(spec.uid);
    if (it == stored.end()) return;
    if (const std::optional<Float64> rate = offeredRate(spec.availableSampleRates, it->second.nominalSampleRate))
        spec.nominalSampleRate = *rate;
    if (offeredSource(spec.clockSources, it->second.clockSource)) spec.clockSource = it->second.clockSource;
}

void HalHost::Impl::watchClockState() {
    std::string error;
    const std::optional<std::string> folder = notices::Folder(&error);
    if (!folder) {
        std::fprintf(stderr, "hal: changes of the clock made by other processes are not followed: %s\n", error.c_str());
        return;
    }
    RunLoop* loop = nullptr;
    {
        std::lock_guard lock(mutex);
        if (!hostLoop || hostStopping) return;
        if (clockNoticeSocket.fd && clockNoticeFolder == *folder) return;
        loop = hostLoop.get();
    }
    // A socket of another runtime folder hears nothing posted to this one.
    unwatchClockState();
    std::optional<notices::Socket> bound = notices::Bind(&error);
    if (!bound) {
        std::fprintf(stderr, "hal: changes of the clock made by other processes are not followed: %s\n", error.c_str());
        return;
    }
    std::lock_guard lock(mutex);
    const int fd = bound->fd.get();
    clockNoticeSocket = std::move(*bound);
    clockNoticeFolder = *folder;
    clockNoticeSource = loop->addReadSource(fd, [this, fd] {
        bool changed = false;
        notices::ReadAll(
            fd,
            [&](const std::string& name) {
                changed = changed || name == kClockStateNotice;
                return true;
            },
            [](const std::string& line) { std::fprintf(stderr, "hal: clock state notice: %s\n", line.c_str()); });
        if (changed) clockStateChanged();
    });
}

// On the host thread (the notice source runs there, so it is not running now).
void HalHost::Impl::unwatchClockState() {
    std::lock_guard lock(mutex);
    if (!clockNoticeSocket.fd) return;
    if (hostLoop) hostLoop->removeSource(clockNoticeSource);
    clockNoticeSource = 0;
    notices::Unbind(clockNoticeSocket);
}

OSStatus HalHost::Impl::setSystemValueLocked(UInt32 sel, UInt32 size, const void* data, bool checkDevice,
                                             std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>>& notices) {
    UInt32* slot = sel == kAudioHardwarePropertyDefaultInputDevice    ? &defaultInput
                   : sel == kAudioHardwarePropertyDefaultOutputDevice ? &defaultOutput
                   : sel == kAudioDevicePropertyDeviceCanBeDefaultDevice ? &defaultSystem
                                                                          : nullptr;
    if (!slot) return kAudioHardwareIllegalOperationError;
    if (size != sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
    UInt32 value;
    std::memcpy(&value, data, sizeof value);
    if (checkDevice && value != kAudioObjectUnknown) {
        auto it = devicesById.find(value);
        if (it == devicesById.end() || !it->second.listed) return kAudioHardwareBadDeviceError;
    }
    if (*slot == value) return kAudioHardwareNoError;
    *slot = value;
    notices.push_back({kAudioObjectSystemObject, AudioObjectPropertyAddress{sel, kAudioObjectPropertyScopeGlobal, 0}});
    return kAudioHardwareNoError;
}

OSStatus HalHost::Impl::setPropertyData(AudioObjectID id, const AudioObjectPropertyAddress* a, UInt32 size,
                                        const void* data) {
    if (!a) return kAudioHardwareIllegalOperationError;
    if (!data && size) return kAudioHardwareBadPropertySizeError;
    std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> notices;
    OSStatus st = kAudioHardwareNoError;
    bool askPlugIn = false, clockSet = false;
    bool askBackend = false;
    std::shared_ptr<DefaultDeviceBackend> backend;
    UsbIdentity identity;
    Target t;
    {
        std::lock_guard lock(mutex);
        t = findLocked(id);
        if (t.kind == Kind::None) return kAudioHardwareBadObjectError;
        ScriptedProperty* scripted = nullptr;
        if (t.kind == Kind::Device && !hostOwnedSelector(t.kind, a->mSelector))
            scripted = devicesById.at(id).scriptedAt(*a);
        if (scripted) {
            st = setScriptedLocked(id, *scripted, *a, size, data, notices);
        } else if (auto v = hostValueLocked(id, t, *a)) {
            if (!v->settable) return kAudioHardwareIllegalOperationError;
            const bool isDefault = t.kind == Kind::System && (a->mSelector == kAudioHardwarePropertyDefaultInputDevice ||
                                                             a->mSelector == kAudioHardwarePropertyDefaultOutputDevice);
            if (t.kind == Kind::Device && isClockSelector(a->mSelector)) {
                clockSet = true;
            } else if (isDefault && backendDefaultLocked(a->mSelector == kAudioHardwarePropertyDefaultInputDevice)) {
                // The server owns the defaults: it is asked, without the lock, and tells the change.
                if (size != sizeof(UInt32)) return kAudioHardwareBadPropertySizeError;
                UInt32 device;
                std::memcpy(&device, data, sizeof device);
                auto it = devicesById.find(device);
                if (it == devicesById.end() || !it->second.listed) return kAudioHardwareBadDeviceError;
                if (!it->second.usb.isValid()) return kAudioHardwareIllegalOperationError;
                backend = defaultBackend;
                identity = it->second.usb;
                askBackend = true;
            } else {
                st = setSystemValueLocked(a->mSelector, size, data, true, notices);
            }
        } else if (hostOwnedSelector(t.kind, a->mSelector)) {
            return kAudioHardwareUnknownPropertyError;
        } else if (t.kind == Kind::System) {
            if (!recordPrivateSets || !isPrivateSelector(a->mSelector)) return kAudioHardwareUnknownPropertyError;
            RecordedSet r{id, *a, {}};
            if (size) r.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            recordedSets.push_back(std::move(r));
            return kAudioHardwareNoError;
        } else if (!t.plugIn) {
            if (t.kind == Kind::Device && isClockSelector(a->mSelector))
                clockSet = true;
            else
                st = setFallbackLocked(id, t, a->mSelector, size, data, notices);
        } else {
            askPlugIn = true;
        }
    }
    if (clockSet) return setClock(id, a->mSelector, size, data);
    if (askBackend) return backend->makeDefault(a->mSelector == kAudioHardwarePropertyDefaultInputDevice, identity);
    if (askPlugIn) {
        const AudioTimeStamp when{};
        {
            PlugInCall guard(*this);
            if (t.kind == Kind::Device) {
                const Boolean isInput = a->mScope == kAudioObjectPropertyScopeInput;
                st = t.plugIn->deviceSetProperty(t.device, &when, a->mElement, isInput, a->mSelector, size, data);
            } else {
                st = t.plugIn->streamSetProperty(t.device, t.streamEntry, &when, a->mElement, a->mSelector, size, data);
            }
        }
        if (st == kAudioHardwareUnknownPropertyError) {
            if (t.kind == Kind::Device && isClockSelector(a->mSelector)) return setClock(id, a->mSelector, size, data);
            std::lock_guard lock(mutex);
            t = findLocked(id);
            if (t.kind == Kind::None) return kAudioHardwareBadObjectError;
            st = setFallbackLocked(id, t, a->mSelector, size, data, notices);
        }
    }
    for (const auto& [obj, addr] : notices) listeners.post(obj, addr);
    return st;
}

OSStatus HalHost::Impl::addListener(AudioObjectID id, const AudioObjectPropertyAddress* a,
                                    AudioObjectPropertyListenerProc proc, void* clientData) {
    if (!a || !proc) return kAudioHardwareIllegalOperationError;
    {
        std::lock_guard lock(mutex);
        if (findLocked(id).kind == Kind::None) return kAudioHardwareBadObjectError;
    }
    listeners.add(id, *a, proc, clientData);
    return kAudioHardwareNoError;
}

OSStatus HalHost::Impl::removeListener(AudioObjectID id, const AudioObjectPropertyAddress* a,
                                       AudioObjectPropertyListenerProc proc, void* clientData) {
    if (!a || !proc) return kAudioHardwareIllegalOperationError;
    // Registrations outlive their object, so a client can still remove one after its device left.
    if (listeners.remove(id, *a, proc, clientData)) return kAudioHardwareNoError;
    std::lock_guard lock(mutex);
    return findLocked(id).kind == Kind::None ? kAudioHardwareBadObjectError : kAudioHardwareNoError;
}

void HalHost::Impl::show(AudioObjectID id) {
    std::lock_guard lock(mutex);
    const Target t = findLocked(id);
    switch (t.kind) {
        case Kind::None: std::fprintf(stderr, "AudioObject %u: no such object\n", id); break;
        case Kind::System:
            std::fprintf(stderr, "AudioObject %u: system, %zu devices\n", id, listedDevicesLocked().size());
            break;
        case Kind::Device: {
            const Device& d = devicesById.at(id);
            std::fprintf(stderr, "AudioObject %u: device \"%s\" uid \"%s\", %zu streams, plug-in %s\n", id, d.name.c_str(),
                         d.uid.c_str(), d.streams.size(), d.open ? d.plugInPath.c_str() : "none");
            break;
        }
        case Kind::Stream: {
            const Stream& s = streamsById.at(id);
            std::fprintf(stderr, "AudioObject %u: %s stream of device %u, channels %u-%u\n", id,
                         s.spec.isInput ? "input" : "output", s.device, s.spec.startingChannel,
                         s.spec.startingChannel + s.spec.channels - 1);
            break;
        }
    }
}

// ---- devices --------------------------------------------------------------------------------------

std::vector<AudioObjectID> HalHost::Impl::createDevices(const std::vector<DeviceSpec>& specs) {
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
            if (s.entry) streamByEntry[s.entry] = s.id;
            streamsById.emplace(s.id, std::move(s));
        }
        ids.push_back(d.id);
        devicesById.emplace(d.id, std::move(d));
    }
    return ids;
}

std::shared_ptr<DriverPlugIn> HalHost::Impl::plugInFor(const std::string& path) {
    std::lock_guard loadLock(loadMutex);
    {
        std::lock_guard lock(mutex);
        if (auto it = plugIns.find(path); it != plugIns.end()) return it->second;
    }
    std::string error;
    auto p = DriverPlugIn::load(path, error);
    if (!p) {
        std::fprintf(stderr, "hal: driver plug-in %s refused: %s\n", path.c_str(), error.c_str());
        return nullptr;
    }
    // Runs before the plug-in's own static objects are destroyed at exit (handlers run in reverse).
    std::atexit(shutdownAtExit);
    std::lock_guard lock(mutex);
    plugIns[path] = p;
    return p;
}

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
    std::vector<std::pair<AudioObjectID, std::shared_ptr<DriverPlugIn>>> toClose;
    {
        std::lock_guard lock(mutex);
        for (AudioObjectID id : ids) {
            auto it = devicesById.find(id);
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
            engines.push_back(std::move(d.engineOwner));
            std::erase(*d.group, id);
            devicesById.erase(it);
            const UInt32 zero = 0;
            // Clearing a default to "no device" is never refused.
            if (defaultInput == id) (void)setSystemValueLocked(kAudioHardwarePropertyDefaultInputDevice, 4, &zero, false, notices);
            if (defaultOutput == id) (void)setSystemValueLocked(kAudioHardwarePropertyDefaultOutputDevice, 4, &zero, false, notices);
            if (defaultSystem == id) (void)setSystemValueLocked(kAudioDevicePropertyDeviceCanBeDefaultDevice, 4, &zero, false, notices);
        }
    }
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
    spec.clockSources.assign(std::begin(kUnitClockSources), std::end(kUnitClockSources));
    spec.machineWideClock = true;
    applyStoredClock(spec);
    const std::string path = defaultPlugInPath();
    if (fileExists(path)) {
        spec.plugInPath = path;
    } else {
        std::lock_guard lock(mutex);
        if (missingPlugInReported.insert(path).second)
            std::fprintf(stderr, "hal: no driver plug-in at %s; devices answer without it\n", path.c_str());
    }
    const auto ids = createDevices({spec});
    {
        std::lock_guard lock(mutex);
        units.push_back(Unit{unit, unit->locationId(), ids});
    }
    watchClockState();
    openDevices(ids);
    listDevices(ids);
}

void HalHost::Impl::unitRemoved(uint64_t generation, const usb::UsbDeviceRef& unit) {
    std::vector<AudioObjectID> ids;
    {
        std::lock_guard lock(mutex);
        if (generation != watchGeneration) return;
        auto it = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.device == unit; });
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
        for (auto& u : d.units) std::erase(u.devices, device);
    }
    return d.runOnHostThread([&d, device] { d.dropDevices({device}); }, std::chrono::seconds(60));
}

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
                it->second.plugIn.reset();
                it->second.plugInPath = path;
            }
            d.openDevices({device});
        },
        std::chrono::seconds(60)))
        std::fprintf(stderr, "hal: %s took over a minute on the host thread\n", "replacing a device's plug-in");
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

OSStatus HalHost::setHostValue(AudioObjectID object, AudioObjectPropertySelector selector, const void* data, UInt32 size) {
    Impl& d = *m_Impl;
    if (!data) return kAudioHardwareBadPropertySizeError;
    std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> notices;
    OSStatus st = kAudioHardwareNoError;
    {
        std::lock_guard lock(d.mutex);
        if (object == kAudioObjectSystemObject) {
            st = d.setSystemValueLocked(selector, size, data, false, notices);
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

OSStatus HalHost::setScriptedValue(AudioObjectID device, const ScriptedProperty& value) {
    bool changed = false;
    {
        std::lock_guard lock(m_Impl->mutex);
        auto it = m_Impl->devicesById.find(device);
        if (it == m_Impl->devicesById.end()) return kAudioHardwareBadObjectError;
        auto& list = it->second.scripted;
        auto old = std::find_if(list.begin(), list.end(), [&](const ScriptedProperty& p) {
            return sameAddress(p, value.selector, value.scope, value.element);
        });
        if (old == list.end()) {
            list.push_back(value);
            changed = true;
        } else {
            changed = old->kind != value.kind || old->u32 != value.u32 || old->f64 != value.f64 ||
                      old->str != value.str || old->ids != value.ids || old->bytes != value.bytes ||
                      old->names != value.names || old->numbers != value.numbers;
            *old = value;
        }
    }
    if (changed)
        m_Impl->listeners.post(device, AudioObjectPropertyAddress{value.selector, value.scope, value.element});
    return kAudioHardwareNoError;
}

std::optional<ScriptedProperty> HalHost::scriptedValue(AudioObjectID device, const AudioObjectPropertyAddress& a) const {
    std::lock_guard lock(m_Impl->mutex);
    auto it = m_Impl->devicesById.find(device);
    if (it == m_Impl->devicesById.end()) return std::nullopt;
    for (const auto& p : it->second.scripted)
        if (sameAddress(p, a.mSelector, a.mScope, a.mElement)) return p;
    return std::nullopt;
}

std::vector<RecordedSet> HalHost::recordedScriptedSets() const {
    std::lock_guard lock(m_Impl->mutex);
    return m_Impl->scriptedSets;
}

void HalHost::clearRecordedScriptedSets() {
    std::lock_guard lock(m_Impl->mutex);
    m_Impl->scriptedSets.clear();
}

bool HalHost::waitNotificationsIdle(std::chrono::milliseconds timeout) { return m_Impl->listeners.waitIdle(timeout); }
size_t HalHost::listenerCount() const { return m_Impl->listeners.size(); }

bool HalHost::waitHostIdle(std::chrono::milliseconds timeout) {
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
    m_Impl->listeners.setMainQueuePump(std::move(isMainThread), std::move(pump));
}

void HalHost::reset() {
    Impl& d = *m_Impl;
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
        std::lock_guard lock(d.mutex);
        d.hostStopping = true;
    }
    std::thread hostThread;
    std::unique_ptr<RunLoop> hostLoop;
    if (closed) {
        d.hostLoop->stop();
        hostThread = std::move(d.hostThread);
        hostLoop = std::move(d.hostLoop);
    }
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
        plugIns.swap(d.plugIns);
        d.hostThreadId = std::thread::id();
        d.units.clear();
        d.defaultInput = d.defaultOutput = d.defaultSystem = 0;
        d.recordedSets.clear();
        d.recordPrivateSets = false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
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
            d.stranded.push_back(
                Impl::StrandedHostThread{std::move(d.hostThread), std::move(d.hostLoop), std::move(d.hostThreadEnded)});
        }
    }
    d.started.store(false);
}

}  // namespace zarn::hal

namespace zarn::hal {
HalHost::Impl& hostImpl(HalHost& host) { return host.impl(); }
}  // namespace zarn::hal
