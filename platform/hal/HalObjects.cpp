// The host's objects: finding one by ID, and what the system object, each device and each stream
// answer themselves (one row per selector) or only when the plug-in leaves it to them.
#include "platform/hal/HalHostImpl.h"

#include <cstddef>
#include <string>

namespace zarn::hal {

// Resolves object IDs to what a call needs and answers property reads from the object store. A
// read starts with findLocked, whose Target goes with the ID to hostValueLocked, which searches a
// table of rows per kind of object. When that gives no value, hostOwnedSelector tells whether the
// search ends there, and fallbackValueLocked holds the answers used when a plug-in is not open or
// does not know the selector. The Locked functions share devicesById and streamsById and use at()
// on them, so the Target must come from findLocked under the same hold of the mutex; a vanished
// object would throw.
HalHost::Impl::Target HalHost::Impl::findLocked(AudioObjectID id) const {
    Target t;
    if (id == kAudioObjectSystemObject) {
        t.kind = Kind::System;
        return t;
    }
    if (auto it = devicesById.find(id); it != devicesById.end()) {
        t.kind = Kind::Device;
        t.device = id;
        // A device still opening or already closing is found, but with an empty plugIn, so no new
        // plug-in call starts on it. Copying the shared_ptr keeps the plug-in object alive after
        // the lock is released.
        if (it->second.open && !it->second.closing) t.plugIn = it->second.plugIn;
        return t;
    }
    if (auto it = streamsById.find(id); it != streamsById.end()) {
        t.kind = Kind::Stream;
        t.device = it->second.device;
        t.streamEntry = it->second.entry;
        // A stream has no plug-in of its own and takes its device's, under the same open and
        // closing test. If the device is not in the map, the stream is still found, just without a
        // plug-in.
        auto d = devicesById.find(it->second.device);
        if (d != devicesById.end() && d->second.open && !d->second.closing) t.plugIn = d->second.plugIn;
    }
    return t;
}

// The two empty-looking results differ. nullopt means there is no backend or it gave no answer,
// and the caller's value_or then takes the host's stored default. kAudioObjectUnknown means the
// backend did answer but named none of the candidates, and value_or keeps that.
std::optional<UInt32> HalHost::Impl::backendDefaultLocked(bool input) const {
    if (!defaultBackend) return std::nullopt;
    std::vector<AudioObjectID> ids;
    std::vector<UsbIdentity> identities;
    for (const auto& [id, d] : devicesById) {
        if (!d.listed || !d.usb.isValid()) continue;
        // Both vectors grow together, so an index into the identities is also an index into the
        // IDs. If 0x20 has no valid USB identity while 0x21 and 0x22 are listed and have one,
        // index 1 means 0x22.
        ids.push_back(id);
        identities.push_back(d.usb);
    }
    // This runs with the mutex held, so a backend that called back into a host function taking the
    // same mutex would deadlock.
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

namespace {

using HostImpl = HalHost::Impl;
using HostDevice = HalHost::Impl::Device;
using HostStream = HalHost::Impl::Stream;
using HostAddress = AudioObjectPropertyAddress;
using HostValue = std::optional<Value>;

// One selector the host answers itself on one kind of object. The host owns it: it never goes to
// the plug-in, and a row without a value answers 'who?', unless `orPlugIn` leaves that case to
// the plug-in (and the fallbacks).
template <class Read>
struct HostRow {
    AudioObjectPropertySelector selector;
    // A plain function pointer in the row types below, so a row's lambda can capture nothing and
    // must get its state through the parameters. That also lets the tables be constexpr.
    Read read;
    bool orPlugIn = false;
};

// Labels the third initializer of a row. A row that leaves it out gets false, which makes the
// selector the host's alone.
constexpr bool kOrPlugIn = true;

using SystemRow = HostRow<HostValue (*)(const HostImpl& h)>;
using DeviceRow = HostRow<HostValue (*)(const HostImpl& h, const HostDevice& d, const HostAddress& a)>;
using StreamRow = HostRow<HostValue (*)(const HostImpl& h, const HostStream& s)>;

constexpr SystemRow kSystemRows[] = {
    {kAudioObjectPropertyClass,
     [](const HostImpl&) -> HostValue { return Value::ofU32(kAudioSystemObjectClassID); }},
    {kAudioObjectPropertyOwner, [](const HostImpl&) -> HostValue { return Value::ofU32(kAudioObjectUnknown); }},
    {kAudioObjectPropertyName, [](const HostImpl&) -> HostValue { return Value::ofString("System"); }},
    {kAudioHardwarePropertyDevices,
     [](const HostImpl& h) -> HostValue { return Value::ofIds(h.listedDevicesLocked()); }},
    {kAudioObjectPropertyOwnedObjects,
     [](const HostImpl& h) -> HostValue { return Value::ofIds(h.listedDevicesLocked()); }},
    {kAudioHardwarePropertyDefaultInputDevice,
     [](const HostImpl& h) -> HostValue {
         // With defaultInput at 0x21, a backend that names no known device still makes this read
         // 0; 0x21 is read only when the backend cannot answer.
         return Value::ofU32(h.backendDefaultLocked(true).value_or(h.defaultInput), true);
     }},
    {kAudioHardwarePropertyDefaultOutputDevice,
     [](const HostImpl& h) -> HostValue {
         return Value::ofU32(h.backendDefaultLocked(false).value_or(h.defaultOutput), true);
     }},
    {kAudioDevicePropertyDeviceCanBeDefaultDevice,
     [](const HostImpl& h) -> HostValue { return Value::ofU32(h.defaultSystem, true); }},
};

// Both hostValueLocked and hostOwnedSelector search this table, so adding a row without kOrPlugIn
// also stops that selector from reaching the plug-in.
constexpr DeviceRow kDeviceRows[] = {
    {kAudioObjectPropertyClass,
     [](const HostImpl&, const HostDevice& d, const HostAddress&) -> HostValue {
         return Value::ofU32(d.objectClass);
     }},
    {kAudioObjectPropertyOwner,
     [](const HostImpl&, const HostDevice&, const HostAddress&) -> HostValue {
         return Value::ofU32(kAudioObjectSystemObject);
     }},
    // The streams, then the sub-objects that still exist.
    {kAudioObjectPropertyOwnedObjects,
     [](const HostImpl& h, const HostDevice& d, const HostAddress&) -> HostValue {
         std::vector<AudioObjectID> ids = d.streams;
         // Sub-objects are looked up among the devices. Since IDs are never reused, an old ID left
         // in ownedObjects cannot match a newer device.
         for (AudioObjectID o : d.ownedObjects)
             if (h.devicesById.count(o)) ids.push_back(o);
         return Value::ofIds(std::move(ids));
     }},
    // The streams of the scope's direction ('glob' and others: all).
    {kAudioDevicePropertyStreams,
     [](const HostImpl& h, const HostDevice& d, const HostAddress& a) -> HostValue {
         std::vector<AudioObjectID> ids;
         for (AudioObjectID s : d.streams) {
             // Each ID in d.streams must have its entry in streamsById, or at() throws. With 0x21
             // as input and 0x22 as output, the input scope gives 0x21, the output scope 0x22 and
             // the global scope both.
             const bool in = h.streamsById.at(s).spec.isInput;
             if ((a.mScope == kAudioObjectPropertyScopeInput && !in) ||
                 (a.mScope == kAudioObjectPropertyScopeOutput && in))
                 continue;
             ids.push_back(s);
         }
         return Value::ofIds(std::move(ids));
     }},
    {kAudioDevicePropertyRelatedDevices,
     [](const HostImpl& h, const HostDevice& d, const HostAddress&) -> HostValue {
         std::vector<AudioObjectID> ids;
         // Related devices share one group vector, so it is filtered here: an ID that is no longer
         // in the store is not reported.
         for (AudioObjectID m : *d.group)
             if (h.devicesById.count(m)) ids.push_back(m);
         return Value::ofIds(std::move(ids));
     }},
    {kAudioDevicePropertyDeviceUID,
     [](const HostImpl&, const HostDevice& d, const HostAddress&) -> HostValue {
         return Value::ofString(d.uid);
     }},
    // As the unit's audio driver names its settings file: from the UID, which comes from the
    // serial number, so the name survives replugs and port changes.
    {kHalDevicePropertyPreferenceFileName,
     [](const HostImpl&, const HostDevice& d, const HostAddress&) -> HostValue {
         // Without a UID there is nothing to build the name from, and as this row lacks kOrPlugIn
         // the read ends in 'who?'.
         if (d.uid.empty()) return std::nullopt;
         return Value::ofString(preferenceFileNameFor(d.uid));
     }},
    {kAudioDevicePropertyTransportType,
     [](const HostImpl&, const HostDevice& d, const HostAddress&) -> HostValue {
         return Value::ofU32(d.transportType);
     }},
    {kAudioDevicePropertyDeviceCanBeDefaultDevice,
     [](const HostImpl&, const HostDevice& d, const HostAddress&) -> HostValue {
         return Value::ofU32(d.canBeDefault);
     }},
    // 12-byte entries; none: 'who?'.
    {kAudioObjectPropertyCustomPropertyInfoList,
     [](const HostImpl&, const HostDevice& d, const HostAddress&) -> HostValue {
         if (d.custom.empty()) return std::nullopt;
         return Value::ofBytes(d.custom.data(), d.custom.size() * sizeof(d.custom[0]),
                               sizeof(AudioCustomPropertyInfo));
     }},
    // The rate the host keeps for the machine (a device without offered rates, or not machine-wide,
    // leaves these to its plug-in). The clock source is the unit's own: the plug-in answers it, the
    // host only when the plug-in does not (a fallback).
    {kAudioDevicePropertyAvailableNominalSampleRates,
     [](const HostImpl&, const HostDevice& d, const HostAddress&) -> HostValue {
         if (d.availableSampleRates.empty()) return std::nullopt;
         std::vector<AudioValueRange> ranges;
         // A single rate is written as a range with equal ends: 44100 becomes {44100, 44100}. Two
         // rates therefore take 32 bytes, 16 for each range.
         for (Float64 r : d.availableSampleRates) ranges.push_back(AudioValueRange{r, r});
         return Value::ofBytes(ranges.data(), ranges.size() * sizeof(AudioValueRange), sizeof(AudioValueRange));
     },
     kOrPlugIn},
    {kAudioDevicePropertyNominalSampleRate,
     [](const HostImpl&, const HostDevice& d, const HostAddress&) -> HostValue {
         // For other devices the plug-in is asked first, and the rate stored here comes back only
         // through fallbackValueLocked.
         if (!d.machineWideClock) return std::nullopt;
         return Value::ofF64(d.nominalSampleRate, true);
     },
     kOrPlugIn},
};

// No row here sets kOrPlugIn, so these selectors are the host's alone. Others, such as the
// stream's name, go to an open plug-in before the fallbacks.
constexpr StreamRow kStreamRows[] = {
    {kAudioObjectPropertyClass,
     [](const HostImpl&, const HostStream&) -> HostValue { return Value::ofU32(kAudioStreamClassID); }},
    {kAudioObjectPropertyOwner,
     [](const HostImpl&, const HostStream& s) -> HostValue { return Value::ofU32(s.device); }},
    {kAudioStreamPropertyDirection,
     [](const HostImpl&, const HostStream& s) -> HostValue { return Value::ofU32(s.spec.isInput ? 1 : 0); }},
    {kAudioStreamPropertyStartingChannel,
     [](const HostImpl&, const HostStream& s) -> HostValue { return Value::ofU32(s.spec.startingChannel); }},
    {kAudioStreamPropertyTerminalType,
     [](const HostImpl&, const HostStream& s) -> HostValue { return Value::ofU32(s.spec.terminalType); }},
    // 24-bit packed frames of the stream's channels at the device's rate.
    {kAudioStreamPropertyPhysicalFormat,
     [](const HostImpl& h, const HostStream& s) -> HostValue {
         // The rate lives on the device, not the stream, so the format follows a rate change
         // without any update to the stream.
         const HostDevice& d = h.devicesById.at(s.device);
         AudioStreamBasicDescription f{};
         f.mSampleRate = d.nominalSampleRate;
         f.mFormatID = s.spec.sampleFormat;
         // Three bytes hold one packed 24-bit sample. Two channels give 6 bytes per frame, and the
         // same per packet, as a packet is one frame.
         f.mBytesPerFrame = 3 * s.spec.channels;
         f.mBytesPerPacket = f.mBytesPerFrame;
         f.mFramesPerPacket = 1;
         f.mChannelsPerFrame = s.spec.channels;
         f.mBitsPerChannel = 24;
         return Value::ofBytes(&f, sizeof f);
     }},
};

// N is deduced from the array, so a table can grow without a count to update. The first match
// wins, and a second row for the same selector would not be reached.
template <class Row, size_t N>
const Row* hostRow(const Row (&rows)[N], AudioObjectPropertySelector selector) {
    for (const Row& row : rows)
        if (row.selector == selector) return &row;
    return nullptr;
}

}  // namespace

std::optional<Value> HalHost::Impl::hostValueLocked(AudioObjectID id, const Target& t,
                                                   const AudioObjectPropertyAddress& a) const {
    switch (t.kind) {
        case Kind::System:
            if (const SystemRow* row = hostRow(kSystemRows, a.mSelector)) return row->read(*this);
            return std::nullopt;
        case Kind::Device: {
            const Device& d = devicesById.at(id);
            // A matching row decides alone: even when it has no value, the scripted values are not
            // tried. A scripted property therefore cannot replace or fill in a selector that has a
            // row.
            if (const DeviceRow* row = hostRow(kDeviceRows, a.mSelector)) return row->read(*this, d, a);
            // A scripted device's own values come after the host's.
            if (const ScriptedProperty* p = d.scriptedAt(a)) return Value::ofScripted(*p);
            return std::nullopt;
        }
        case Kind::Stream:
            if (const StreamRow* row = hostRow(kStreamRows, a.mSelector)) return row->read(*this, streamsById.at(id));
            return std::nullopt;
        case Kind::None: break;
    }
    return std::nullopt;
}

// Separates the two reasons for an empty hostValueLocked. An empty 'cust' list gives true here, so
// the read ends in 'who?'; 'nsrt' on a device without the machine-wide clock gives false and goes
// on to the plug-in.
bool HalHost::Impl::hostOwnedSelector(Kind kind, UInt32 selector) {
    switch (kind) {
        case Kind::Device: {
            const DeviceRow* row = hostRow(kDeviceRows, selector);
            return row && !row->orPlugIn;
        }
        case Kind::Stream: {
            const StreamRow* row = hostRow(kStreamRows, selector);
            return row && !row->orPlugIn;
        }
        // The system object has no plug-in: every selector it has no value for answers 'who?'.
        default: return false;
    }
}

// Only the selector is compared, so scope and element make no difference to a fallback.
std::optional<Value> HalHost::Impl::fallbackValueLocked(AudioObjectID id, const Target& t, UInt32 sel) const {
    if (t.kind == Kind::Device) {
        const Device& d = devicesById.at(id);
        switch (sel) {
            // The name is answered even when empty, while an empty manufacturer or model UID below
            // counts as no value.
            case kAudioObjectPropertyName: return Value::ofString(d.name);
            case kAudioObjectPropertyManufacturer:
                if (d.manufacturer.empty()) return std::nullopt;
                return Value::ofString(d.manufacturer);
            case kAudioDevicePropertyModelUID:
                if (d.modelUID.empty()) return std::nullopt;
                return Value::ofString(d.modelUID);
            case kAudioDevicePropertyNominalSampleRate: return Value::ofF64(d.nominalSampleRate, true);
            // Settable only when there are sources to choose from; otherwise the stored ID can be
            // read but not set.
            case kAudioDevicePropertyClockSource: return Value::ofU32(d.clockSource, !d.clockSources.empty());
            case kAudioDevicePropertyClockSources: {
                if (d.clockSources.empty()) return std::nullopt;
                std::vector<UInt32> ids;
                for (const auto& c : d.clockSources) ids.push_back(c.id);
                return Value::ofBytes(ids.data(), ids.size() * sizeof(UInt32), sizeof(UInt32));
            }
            case kAudioDevicePropertyClockSourceNameForIDCFString: {
                if (d.clockSources.empty()) return std::nullopt;
                std::map<UInt32, std::string> names;
                // emplace keeps the first entry, so if two sources share an ID the earlier name is
                // used.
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
            // An empty list is still an answer, unlike nullopt, so the read does not end in
            // 'who?'.
            case kAudioObjectPropertyOwnedObjects: return Value::ofIds({});
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace zarn::hal
