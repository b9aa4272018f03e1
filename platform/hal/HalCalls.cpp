// The AudioObject* calls: each answers from the host's values, its fallbacks or the device's
// driver plug-in, in the one order lookup() keeps; sets of the system object's values; listeners.
#include "platform/hal/HalHostImpl.h"

#include <cstdio>
#include <cstring>

namespace zarn::hal {

namespace {

// Routes reads and writes on audio objects to the host's own tables or to a driver plug-in, and
// does not hold the host mutex while plug-in code runs. The read calls hand two small functions to
// one shared search: one reads a host value under the mutex, the other asks the plug-in with the
// mutex released. A write makes its choice under the mutex, then goes on to the clock, the
// default-device backend or the plug-in once the mutex is free. Change notices are collected
// during a write and posted at its end, after the lock is gone.
bool isPrivateSelector(UInt32 selector) {
    // The system's private selectors: 'OV..' and 'RE..' families.
    const char a = char(selector >> 24), b = char(selector >> 16);
    // The cast to char keeps the low eight bits, so the shift by 16 leaves the second character:
    // 0x4F560000 gives 'O' and then 'V' and is private, whatever its last two bytes hold.
    return (a == 'O' && b == 'V') || (a == 'R' && b == 'E');
}

// Device sets of these two end in setClock() unless a script or the plug-in takes them, so the
// value is checked against what the device offers before it is stored.
bool isClockSelector(UInt32 sel) {
    return sel == kAudioDevicePropertyNominalSampleRate || sel == kAudioDevicePropertyClockSource;
}

}  // namespace

// Asks the plug-in for the property's info; both out pointers are always given.
OSStatus HalHost::Impl::plugInInfo(const Target& t, const AudioObjectPropertyAddress& a, UInt32& size, Boolean& writable) {
    // Both are cleared first, because the callers pass uninitialised locals: a plug-in that leaves
    // one unset then yields 0 instead of whatever was on the stack.
    size = 0;
    writable = 0;
    // Calls into a plug-in are made under such a guard; shutdown() unloads the modules only when
    // plugInCalls reads zero.
    PlugInCall guard(*this);
    if (t.kind == Kind::Device) {
        // The plug-in takes a flag instead of a scope: the input scope becomes 1, while the global
        // and output scopes both become 0.
        const Boolean isInput = a.mScope == kAudioObjectPropertyScopeInput;
        return t.plugIn->deviceGetPropertyInfo(t.device, a.mElement, isInput, a.mSelector, &size, &writable);
    }
    return t.plugIn->streamGetPropertyInfo(t.device, t.streamEntry, a.mElement, a.mSelector, &size, &writable);
}

// The order every read-side call answers in (see HalHostImpl.h).
template <class FromValue, class FromPlugIn>
OSStatus HalHost::Impl::lookup(AudioObjectID id, const AudioObjectPropertyAddress& a, FromValue&& fromValue,
                               FromPlugIn&& fromPlugIn) {
    Target t;
    {
        std::lock_guard lock(mutex);
        t = findLocked(id);
        if (t.kind == Kind::None) return kAudioHardwareBadObjectError;
        // fromValue runs with the mutex held, so it must not take the mutex or call out of the
        // host.
        if (auto v = hostValueLocked(id, t, a)) return fromValue(*v);
        if (hostOwnedSelector(t.kind, a.mSelector)) return kAudioHardwareUnknownPropertyError;
        if (!t.plugIn) {
            auto v = fallbackValueLocked(id, t, a.mSelector);
            return v ? fromValue(*v) : kAudioHardwareUnknownPropertyError;
        }
    }
    // The mutex is free here because a plug-in may report a change from inside its call, and
    // host_stream_changed() needs the mutex to find the stream.
    const OSStatus st = fromPlugIn(t);
    // Any other answer is final, errors included; only an unknown property lets the host's
    // fallback speak.
    if (st != kAudioHardwareUnknownPropertyError) return st;
    std::lock_guard lock(mutex);
    // The object may have been dropped while the mutex was free, so it is found again before its
    // fallback is read.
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
            // The plug-in writes to a local, so a failed call leaves the caller's size as it was.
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
    // Tells two refusals apart: without a fallback the property is unknown, with one it exists but
    // cannot be set this way.
    auto v = fallbackValueLocked(id, t, sel);
    if (!v) return kAudioHardwareUnknownPropertyError;
    // The settable fallbacks are the clock's, which setClock handles.
    return kAudioHardwareIllegalOperationError;
}

// Sets one of the three default-device values. The caller holds the mutex and posts `notices`
// after releasing it. `checkDevice` is true for client sets; setHostValue() and dropDevices() pass
// false, so their value is stored without looking the device up.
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
    // kAudioObjectUnknown skips the lookup, so a client can clear a default; any other id must be
    // a device that is already listed.
    if (checkDevice && value != kAudioObjectUnknown) {
        auto it = devicesById.find(value);
        if (it == devicesById.end() || !it->second.listed) return kAudioHardwareBadDeviceError;
    }
    if (*slot == value) return kAudioHardwareNoError;
    *slot = value;
    notices.push_back({kAudioObjectSystemObject, AudioObjectPropertyAddress{sel, kAudioObjectPropertyScopeGlobal, 0}});
    return kAudioHardwareNoError;
}

// Picks one handler for the set while holding the mutex, in the order scripted property, host
// value, host-owned selector, recorded private set, fallback, plug-in. The clock, the backend and
// the plug-in are only flagged there and run after the lock is released.
OSStatus HalHost::Impl::setPropertyData(AudioObjectID id, const AudioObjectPropertyAddress* a, UInt32 size,
                                        const void* data) {
    if (!a) return kAudioHardwareIllegalOperationError;
    // An empty set may come with null data. Past this check a nonzero size means that data is not
    // null, which the memcpy calls further down rely on.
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
        // The pointer leads into the device's own data and is good only while the mutex is held,
        // so a scripted set is finished here.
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
                // Unlike setSystemValueLocked(), this path makes no exception for
                // kAudioObjectUnknown: the backend is asked only for a listed device.
                auto it = devicesById.find(device);
                if (it == devicesById.end() || !it->second.listed) return kAudioHardwareBadDeviceError;
                // The backend is told the device by its USB identity, so a device without one
                // cannot be named to it.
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
            // With size 0 the recorded data stays empty, and no arithmetic is done on a pointer
            // that may be null.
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
    // setClock() takes clockMutex before the mutex, so it must be entered with the mutex free.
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
            // A plug-in that does not know the clock selectors leaves them to the host; other
            // selectors get the fallback's refusal.
            if (t.kind == Kind::Device && isClockSelector(a->mSelector)) return setClock(id, a->mSelector, size, data);
            std::lock_guard lock(mutex);
            t = findLocked(id);
            if (t.kind == Kind::None) return kAudioHardwareBadObjectError;
            st = setFallbackLocked(id, t, a->mSelector, size, data, notices);
        }
    }
    // The list is still empty when the plug-in took the set; telling that change is left to its
    // property-changed procs.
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
    // Nothing matched: for a live object that still counts as success, and only an unknown object
    // is an error.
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
            // The last channel is inclusive: a stream starting at 1 with 12 channels prints 1-12.
            std::fprintf(stderr, "AudioObject %u: %s stream of device %u, channels %u-%u\n", id,
                         s.spec.isInput ? "input" : "output", s.device, s.spec.startingChannel,
                         s.spec.startingChannel + s.spec.channels - 1);
            break;
        }
    }
}

}  // namespace zarn::hal
