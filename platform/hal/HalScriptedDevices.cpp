// Scripted devices (test fixtures for the models no simulated unit plays): the values they answer
// at their own addresses, their sets as the device would take them, and their control API.
#include "platform/hal/HalHostImpl.h"

#include <algorithm>
#include <cstring>

namespace zarn::hal {

namespace {
// Compares the three fields exactly. Wildcard scopes or elements get no special treatment here,
// unlike in ListenerRegistry::matches.
bool sameAddress(const ScriptedProperty& p, UInt32 sel, UInt32 scope, UInt32 element) {
    return p.selector == sel && p.scope == scope && p.element == element;
}
}  // namespace

// Shares the search of the overload below. The cast is sound because that search changes nothing.
const ScriptedProperty* HalHost::Impl::Device::scriptedAt(const AudioObjectPropertyAddress& a) const {
    return const_cast<Device*>(this)->scriptedAt(a);
}

// Runs two full passes, so an exact entry wins even when a global one stands earlier in the list.
// A request at input scope with only a global entry gets the global one, but the element must
// match in both passes. The result points into the device's own list, and is null when neither
// pass matches.
ScriptedProperty* HalHost::Impl::Device::scriptedAt(const AudioObjectPropertyAddress& a) {
    for (auto& p : scripted)
        if (sameAddress(p, a.mSelector, a.mScope, a.mElement)) return &p;
    for (auto& p : scripted)
        if (sameAddress(p, a.mSelector, kAudioObjectPropertyScopeGlobal, a.mElement)) return &p;
    return nullptr;
}

// The mutex must already be held, because scriptedSets is read and cleared under it elsewhere.
// Notices are only collected here, for the caller to post.
OSStatus HalHost::Impl::setScriptedLocked(AudioObjectID id, ScriptedProperty& p, const AudioObjectPropertyAddress& a,
                                          UInt32 size, const void* data,
                                          std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>>& notices) {
    if (!p.settable) return kAudioHardwareIllegalOperationError;
    const auto* in = static_cast<const uint8_t*>(data);
    // Edits go to a copy, so each refusal below leaves the property, the recorded sets and the
    // notices as they were.
    ScriptedProperty next = p;
    std::vector<uint8_t> recorded;
    switch (p.kind) {
        case ScriptedProperty::Kind::U32:
        case ScriptedProperty::Kind::F64: {
            // Plain, or the data part of a two-part record (the selectors that travel so).
            const UInt32 want = p.kind == ScriptedProperty::Kind::U32 ? sizeof(UInt32) : sizeof(Float64);
            // The record holds two pointers besides its sizes, so its size cannot be confused with
            // a plain 4 or 8 byte number.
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
            // Records the bare number, 4 or 8 bytes, whichever form carried it.
            recorded.assign(in, in + want);
            break;
        }
        case ScriptedProperty::Kind::String: {
            if (size != sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
            CFStringRef text = nullptr;
            std::memcpy(&text, data, sizeof text);
            // The null test must come first, since CFGetTypeID needs a real object.
            if (!text || CFGetTypeID(text) != CFStringGetTypeID()) return kAudioHardwareIllegalOperationError;
            next.str = cf::ToStdString(text);
            recorded.assign(next.str.begin(), next.str.end());
            break;
        }
        case ScriptedProperty::Kind::Ids:
            // Takes whole 32-bit IDs: 12 bytes give three, 0 bytes an empty list, and 10 are
            // refused.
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
            // Each part may hold up to 65536 bytes, and a null pointer passes only with a size of
            // 0.
            if (r.mInputSize > (1u << 16) || r.mDataSize > (1u << 16) || (r.mInputSize && !r.mInput) ||
                (r.mDataSize && !r.mData))
                return kAudioHardwareBadPropertySizeError;
            const auto* input = static_cast<const uint8_t*>(r.mInput);
            // The input part is recorded but not stored in the property. It goes first: 4 input
            // bytes and 8 data bytes record 12.
            if (r.mInputSize) recorded.assign(input, input + r.mInputSize);
            // The current value decides the form expected: a non-empty str means a string,
            // otherwise raw bytes.
            if (!p.str.empty()) {
                // The value is a string: the data part holds its reference.
                if (r.mDataSize != sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
                CFStringRef text = nullptr;
                std::memcpy(&text, r.mData, sizeof text);
                if (!text || CFGetTypeID(text) != CFStringGetTypeID()) return kAudioHardwareIllegalOperationError;
                next.str = cf::ToStdString(text);
                // An empty str would turn the property into a bytes value for the next set and for
                // Value::read, so a single space stands in and is recorded too.
                if (next.str.empty()) next.str.push_back(' ');   // still a string value
                recorded.insert(recorded.end(), next.str.begin(), next.str.end());
            } else {
                const auto* bytes = static_cast<const uint8_t*>(r.mData);
                next.bytes.assign(bytes, bytes + r.mDataSize);
                recorded.insert(recorded.end(), next.bytes.begin(), next.bytes.end());
            }
            break;
        }
        // Translation tables are refused even when marked settable; setScriptedValue can replace
        // them.
        case ScriptedProperty::Kind::Names:
        case ScriptedProperty::Kind::Numbers: return kAudioHardwareIllegalOperationError;
    }
    p = std::move(next);
    // Keeps the address the caller used, while the notice carries the property's own. The two
    // differ when the property was found through the global fallback.
    scriptedSets.push_back(RecordedSet{id, a, std::move(recorded)});
    // The device reports its change as it would after any write.
    notices.push_back({id, AudioObjectPropertyAddress{p.selector, p.scope, p.element}});
    return kAudioHardwareNoError;
}

// Adds or replaces a whole entry, ignoring settable and recording no set. The address must match
// exactly, so an input-scope value is added beside a global one.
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
            // Must run before the assignment overwrites the old entry. A change of settable alone
            // is stored without a notice, while a NaN in f64 counts as a change each time.
            changed = old->kind != value.kind || old->u32 != value.u32 || old->f64 != value.f64 ||
                      old->str != value.str || old->ids != value.ids || old->bytes != value.bytes ||
                      old->names != value.names || old->numbers != value.numbers;
            *old = value;
        }
    }
    // Posted after the block has released the host's mutex, so it is not held while post takes the
    // registry's lock.
    if (changed)
        m_Impl->listeners.post(device, AudioObjectPropertyAddress{value.selector, value.scope, value.element});
    return kAudioHardwareNoError;
}

// Returns a copy from an exact match, without the global fallback of scriptedAt. An unknown device
// and a missing entry both give nullopt.
std::optional<ScriptedProperty> HalHost::scriptedValue(AudioObjectID device, const AudioObjectPropertyAddress& a) const {
    std::lock_guard lock(m_Impl->mutex);
    auto it = m_Impl->devicesById.find(device);
    if (it == m_Impl->devicesById.end()) return std::nullopt;
    for (const auto& p : it->second.scripted)
        if (sameAddress(p, a.mSelector, a.mScope, a.mElement)) return p;
    return std::nullopt;
}

// Copies the accepted sets of all devices, oldest first.
std::vector<RecordedSet> HalHost::recordedScriptedSets() const {
    std::lock_guard lock(m_Impl->mutex);
    return m_Impl->scriptedSets;
}

// Forgets the record only; the values those sets stored stay in place.
void HalHost::clearRecordedScriptedSets() {
    std::lock_guard lock(m_Impl->mutex);
    m_Impl->scriptedSets.clear();
}

}  // namespace zarn::hal
