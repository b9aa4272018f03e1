// The host's objects: finding one by ID, and what the system object, each device and each stream
// answer themselves or only when the plug-in leaves it to them.
#include "platform/hal/HalHostImpl.h"

#include <string>

namespace zarn::hal {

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

bool HalHost::Impl::hostOwnedSelector(Kind kind, UInt32 sel) {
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

}  // namespace zarn::hal
