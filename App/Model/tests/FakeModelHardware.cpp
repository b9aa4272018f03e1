// The scripted hardware of the model's unit tests.
#include "App/Model/tests/FakeModelHardware.h"

#include <algorithm>

#include "Software/Shared/brevantSharedUtilities.h"
#include "platform/base/CoreAudioTypes.h"

#include <cstring>

namespace zarn::model::testing {

namespace {
// Answers property reads, writes and listener calls from tables that a test fills, in place of
// real audio hardware. Each operation comes in two forms, a framework path with 64-bit IDs and a
// layer path (the ca methods) with AudioObjectIDs; both reads end in read(), where a flag tells
// them apart. A scripted value belongs to one path, according to whether it is wrapped in a
// dictionary. Writes are logged and may update the scripted value, but they call no listener: a
// test does that through notify(). This status answers whatever has not been scripted.
constexpr OSStatus kWho = OSStatus(kAudioHardwareUnknownPropertyError);
// The wildcard counts on either side, so a listener for any scope hears a certain one, and a
// notice for any scope reaches each listener.
bool matches(UInt32 a, UInt32 b, UInt32 wildcard) { return a == b || a == wildcard || b == wildcard; }
}  // namespace

OSStatus FakeModelHardware::read(bool layer, UInt64 id, const AudioObjectPropertyAddress& a, UInt32, const void* q,
                                 UInt32* io, void* out) {
    if (layer && a.mSelector == kAudioHardwarePropertyDevices && id == kAudioObjectSystemObject) {
        if (!layerDevices) return kWho;
        // A short buffer gets as many bytes as fit and no error: with three devices (12 bytes) and
        // room for 8, two IDs are copied and the size becomes 8.
        const UInt32 n = std::min<UInt32>(*io, UInt32(layerDevices->size() * sizeof(AudioObjectID)));
        if (n) std::memcpy(out, layerDevices->data(), n);
        *io = n;
        return 0;
    }
    if (layer && a.mSelector == kAudioObjectPropertyCustomPropertyInfoList) {
        auto it = custom.find(AudioObjectID(id));
        if (it == custom.end()) return kWho;
        std::vector<AudioCustomPropertyInfo> infos;
        for (UInt32 s : it->second) infos.push_back({s, 0, 0});
        const UInt32 n = UInt32(infos.size() * sizeof(AudioCustomPropertyInfo));
        // Unlike the device list, this one is never cut short: a buffer too small for all entries
        // is an error and nothing is copied.
        if (*io < n) return OSStatus(kAudioHardwareBadPropertySizeError);
        if (n) std::memcpy(out, infos.data(), n);
        *io = n;
        return 0;
    }
    // Name for ID: a translation record on the framework path, a wrapped ID on the layer path.
    if (!layer && *io == sizeof(AudioValueTranslation)) {
        // Recognised by the buffer size alone, whatever the selector, so this test must come
        // before the lookup of plain values.
        auto* t = static_cast<AudioValueTranslation*>(out);
        UInt32 optionID = 0;
        // The ID to be named is the first four bytes of the record's input; together with object
        // and selector it forms the key into the names.
        std::memcpy(&optionID, t->mInputData, 4);
        auto it = names.find({id, a.mSelector, optionID});
        if (it == names.end()) return kWho;
        if (t->mOutputDataSize == sizeof(CFStringRef)) {
            // The string is handed out without a release, so the reader owns it and has to release
            // it. The strings and dictionaries further down are passed on in the same way.
            CFStringRef s = zarn::cf::MakeString(it->second);
            std::memcpy(t->mOutputData, &s, sizeof s);
        } else {
            // Any other output size gets a number parsed from the scripted text, "48000" giving
            // 48000, so that text has to start with digits or stoul throws.
            UInt32 v = UInt32(std::stoul(it->second));
            std::memcpy(t->mOutputData, &v, 4);
        }
        return 0;
    }
    auto it = values.find({id, a.mSelector, a.mScope, a.mElement});
    // A wrapped value is unknown on the framework path and a plain one on the layer path, just as
    // if it had not been scripted.
    if (it == values.end() || it->second.wrapped != layer) return kWho;
    const FakeValue& v = it->second;
    (void)q;
    if (v.wrapped) {
        CFMutableDictionaryRef d = nullptr;
        bool wrapped;
        // The local reference frees the string on leaving the block; only the dictionary goes to
        // the caller.
        if (v.isString) {
            zarn::CFRef<CFStringRef> s(zarn::cf::MakeString(v.text));
            wrapped = writeStringToCFPropertyList(&d, s.get());
        } else {
            wrapped = writeDataToCFPropertyList(&d, v.bytes.data(), uint32_t(v.bytes.size()));
        }
        if (!wrapped) return OSStatus(kAudioDeviceUnsupportedFormatError);
        std::memcpy(out, &d, sizeof d);
        *io = sizeof d;
        return 0;
    }
    if (v.isString) {
        CFStringRef s = zarn::cf::MakeString(v.text);
        std::memcpy(out, &s, sizeof s);
        *io = sizeof s;
        return 0;
    }
    // The size is checked before the copy, so a failed read leaves the buffer and the reported
    // size untouched.
    if (*io < v.bytes.size()) return OSStatus(kAudioHardwareBadPropertySizeError);
    if (!v.bytes.empty()) std::memcpy(out, v.bytes.data(), v.bytes.size());
    *io = UInt32(v.bytes.size());
    return 0;
}

OSStatus FakeModelHardware::getSize(UInt64 id, const AudioObjectPropertyAddress& a, UInt32, const void*, UInt32* out) {
    auto it = values.find({id, a.mSelector, a.mScope, a.mElement});
    if (it == values.end() || it->second.wrapped) return kWho;
    *out = it->second.isString ? 8 : UInt32(it->second.bytes.size());
    // Runs once the size has been answered, and the iterator is not used after it, so a test can
    // change or remove the value here and so let it differ between the size read and the data
    // read.
    if (afterSizeRead) afterSizeRead(Key{id, a.mSelector, a.mScope, a.mElement});
    return 0;
}
OSStatus FakeModelHardware::get(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q, UInt32* io,
                                void* out) {
    return read(false, id, a, qs, q, io, out);
}
// Mirrors the layer side of read(): the sizes given here have to agree with what is copied there.
// A wrapped value is always the size of one pointer, because a dictionary reference is returned.
OSStatus FakeModelHardware::caGetSize(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32, const void*,
                                      UInt32* out) {
    if (a.mSelector == kAudioHardwarePropertyDevices && id == kAudioObjectSystemObject) {
        if (!layerDevices) return kWho;
        *out = UInt32(layerDevices->size() * sizeof(AudioObjectID));
        return 0;
    }
    if (a.mSelector == kAudioObjectPropertyCustomPropertyInfoList) {
        auto it = custom.find(id);
        if (it == custom.end()) return kWho;
        *out = UInt32(it->second.size() * sizeof(AudioCustomPropertyInfo));
        return 0;
    }
    auto it = values.find({id, a.mSelector, a.mScope, a.mElement});
    if (it == values.end() || !it->second.wrapped) return kWho;
    *out = 8;
    return 0;
}
OSStatus FakeModelHardware::caGet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qs, const void* q,
                                  UInt32* io, void* out) {
    return read(true, id, a, qs, q, io, out);
}

OSStatus FakeModelHardware::set(UInt64 id, const AudioObjectPropertyAddress& a, UInt32 qs, const void*, UInt32 size,
                                const void* data) {
    // The key is built first because the lookup uses it; an unknown key is still logged, but no
    // value is made for it.
    Write w{false, {id, a.mSelector, a.mScope, a.mElement}, {}, qs};
    auto it = values.find(w.key);
    // The size alone can't tell a string from eight bytes of data, so the scripted value has to be
    // a string as well.
    if (size == sizeof(CFStringRef) && it != values.end() && it->second.isString) {
        CFStringRef s;
        std::memcpy(&s, data, sizeof s);
        const std::string text = zarn::cf::ToStdString(s);
        w.bytes.assign(text.begin(), text.end());
        it->second.text = text;
    } else {
        const auto* p = static_cast<const uint8_t*>(data);
        w.bytes.assign(p, p + size);
        // With a failing writeStatus the bytes stay as they were, while the attempt is logged all
        // the same and the status returned.
        if (it != values.end() && writeStatus == 0) it->second.bytes = w.bytes;
    }
    writes.push_back(w);
    return writeStatus;
}

OSStatus FakeModelHardware::caSet(AudioObjectID id, const AudioObjectPropertyAddress& a, UInt32 qs, const void*,
                                  UInt32 size, const void* data) {
    Write w{true, {id, a.mSelector, a.mScope, a.mElement}, {}, qs};
    // Data the size of a pointer is taken for a dictionary and dereferenced, so plain values on
    // this path must have another size, such as the 4 bytes of a device ID.
    if (size == sizeof(CFDictionaryRef)) {
        CFDictionaryRef d;
        std::memcpy(&d, data, sizeof d);
        CFDataRef bytes = nullptr;
        // If the dictionary can't be unwrapped, the write is logged with no bytes and the scripted
        // value is left alone.
        if (copyDataFromCFPropertyList(d, &bytes) && bytes) {
            w.bytes.assign(CFDataGetBytePtr(bytes), CFDataGetBytePtr(bytes) + CFDataGetLength(bytes));
            CFRelease(bytes);
            // A wrapped value the device has takes what it accepts.
            auto it = values.find(w.key);
            if (it != values.end() && it->second.wrapped && !it->second.isString && writeStatus == 0)
                it->second.bytes = w.bytes;
        }
    } else if (data) {
        // A plain value (the system's default devices): its bytes.
        w.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    writes.push_back(w);
    return writeStatus;
}

OSStatus FakeModelHardware::addListener(UInt64 id, const AudioObjectPropertyAddress& a,
                                        OVAudioObjectPropertyListenerProc p, void* cd) {
    std::lock_guard g(lock);
    // Both kinds of callback share one list as untyped pointers; the flag in front keeps the kind,
    // which notify() needs to cast back. Adding the same listener twice makes two entries.
    listeners.push_back({false, {id, a.mSelector, a.mScope, a.mElement}, reinterpret_cast<void*>(p), cd});
    return 0;
}
OSStatus FakeModelHardware::caAddListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                                          AudioObjectPropertyListenerProc p, void* cd) {
    std::lock_guard g(lock);
    listeners.push_back({true, {id, a.mSelector, a.mScope, a.mElement}, reinterpret_cast<void*>(p), cd});
    return 0;
}
OSStatus FakeModelHardware::removeListener(UInt64 id, const AudioObjectPropertyAddress& a,
                                           OVAudioObjectPropertyListenerProc p, void* cd) {
    std::lock_guard g(lock);
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        // Everything must be equal, client data included, and a wildcard stands only for itself
        // here. One entry goes per call, so a listener added twice has to be removed twice.
        if (!it->viaLayer && it->key.id == id && it->key.selector == a.mSelector && it->key.scope == a.mScope &&
            it->key.element == a.mElement && it->proc == reinterpret_cast<void*>(p) && it->clientData == cd) {
            listeners.erase(it);
            return 0;
        }
    }
    return kWho;
}
OSStatus FakeModelHardware::caRemoveListener(AudioObjectID id, const AudioObjectPropertyAddress& a,
                                             AudioObjectPropertyListenerProc p, void* cd) {
    std::lock_guard g(lock);
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        if (it->viaLayer && it->key.id == id && it->key.selector == a.mSelector && it->key.scope == a.mScope &&
            it->key.element == a.mElement && it->proc == reinterpret_cast<void*>(p) && it->clientData == cd) {
            listeners.erase(it);
            return 0;
        }
    }
    return kWho;
}

// Calls the listeners directly on the calling thread and takes no lock itself, since a callback
// may add or remove listeners, which locks. The scripted values are not touched, so a test changes
// them before the call.
void FakeModelHardware::notify(UInt64 id, UInt32 sel, UInt32 scope, UInt32 element) {
    const AudioObjectPropertyAddress a{sel, scope, element};
    for (const Listener& l : listenersSnapshot()) {
        // Object and selector have to be equal; wildcards work for scope and element only.
        if (l.key.id != id || l.key.selector != sel) continue;
        if (!matches(l.key.scope, scope, kAudioObjectPropertyScopeWildcard)) continue;
        if (!matches(l.key.element, element, kAudioObjectPropertyElementWildcard)) continue;
        // The pointer has to be called as the type it was registered with, because the two
        // signatures differ in the width of the ID.
        if (l.viaLayer)
            reinterpret_cast<AudioObjectPropertyListenerProc>(l.proc)(AudioObjectID(id), 1, &a, l.clientData);
        else
            reinterpret_cast<OVAudioObjectPropertyListenerProc>(l.proc)(id, 1, &a, l.clientData);
    }
}

}  // namespace zarn::model::testing
