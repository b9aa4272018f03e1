// Shared helpers of the HAL host's tests: a fixture that resets the process's host, a recording
// listener and typed property reads.
#pragma once

#include "platform/hal/AudioHardware.h"
#include "platform/hal/HalHost.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zarn::hal::test {

using namespace std::chrono_literals;

// An address that also passes as a pointer, so a call can take one written in place.
struct Addr : AudioObjectPropertyAddress {
    // The pointer refers to this object. For an address written in place that is a temporary which
    // lives until the end of the full expression, so the pointer is good for that call and must
    // not be kept.
    operator const AudioObjectPropertyAddress*() const { return this; }
};

// The defaults are the global scope and element 0, the main element, so most reads name just a
// selector.
inline Addr addr(UInt32 sel, UInt32 scope = kAudioObjectPropertyScopeGlobal, UInt32 element = 0) {
    return Addr{{sel, scope, element}};
}

// Compares the fields literally: a wildcard equals only another wildcard and does not match a
// concrete scope or element.
inline bool operator==(const AudioObjectPropertyAddress& a, const AudioObjectPropertyAddress& b) {
    return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

// Every test starts and ends with an empty host and no USB discovery.
class HalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Discovery stops before the reset; in the other order it could add a device to the host
        // just emptied.
        host().stopUsbDiscovery();
        host().reset();
    }
    void TearDown() override { host().reset(); }
    static HalHost& host() { return HalHost::instance(); }
    // The limit turns a stuck notification into a failed assertion instead of a test that hangs.
    static bool idle() { return host().waitNotificationsIdle(10s); }
};

// Records every call of its listener proc; removes its registrations when it goes.
struct Recorder {
    Recorder() = default;
    // The host holds this object's address as listener data, so a copy would not be registered and
    // its destructor would remove the original's listeners.
    Recorder(const Recorder&) = delete;
    // Removal passes the same proc and data pointer as listen did, to match the registration. The
    // status is ignored because the object may be gone or the listener already removed.
    ~Recorder() {
        for (const auto& [object, a] : registered) (void)AudioObjectRemovePropertyListener(object, &a, proc, this);
    }
    struct Call {
        AudioObjectID object;
        AudioObjectPropertyAddress address;
        pthread_t thread;
    };
    // One call can carry several addresses, and each becomes its own Call. The lock is needed
    // because delivery may run on another thread than the test, and that thread is recorded too.
    static OSStatus proc(AudioObjectID object, UInt32 count, const AudioObjectPropertyAddress* addresses, void* data) {
        auto* self = static_cast<Recorder*>(data);
        std::lock_guard lock(self->mutex);
        for (UInt32 i = 0; i < count; ++i) self->calls.push_back(Call{object, addresses[i], pthread_self()});
        return 0;
    }
    // Returns a copy, so the caller can walk it without the lock while more calls arrive.
    std::vector<Call> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Scope and element are not compared, so changes at elements 1 and 2 add up under one
    // selector.
    size_t count(AudioObjectID object, UInt32 selector) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const auto& c : calls) n += c.object == object && c.address.mSelector == selector;
        return n;
    }
    void clear() {
        std::lock_guard lock(mutex);
        calls.clear();
    }
    // Noted before the call, so even a registration that fails is tried again for removal at the
    // end.
    OSStatus listen(AudioObjectID object, const AudioObjectPropertyAddress& a) {
        registered.emplace_back(object, a);
        return AudioObjectAddPropertyListener(object, &a, proc, this);
    }
    // The entry stays in registered, so the destructor repeats the removal and ignores its result.
    OSStatus unlisten(AudioObjectID object, const AudioObjectPropertyAddress& a) {
        return AudioObjectRemovePropertyListener(object, &a, proc, this);
    }
    std::mutex mutex;
    std::vector<Call> calls;
    std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> registered;
};

inline OSStatus getU32(AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32& out) {
    UInt32 size = sizeof out;
    return AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &out);
}

// Asks for the size, reads, then trims to the size actually returned. A failure gives an empty
// list, which the caller cannot tell from a property with no ids.
inline std::vector<AudioObjectID> getIds(AudioObjectID object, const AudioObjectPropertyAddress& a) {
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(object, &a, 0, nullptr, &size) != 0) return {};
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, ids.data()) != 0) return {};
    ids.resize(size / sizeof(AudioObjectID));
    return ids;
}

// Releases the reference it receives. A failed read gives an empty string, so pass status where
// empty is also a valid value.
inline std::string getString(AudioObjectID object, const AudioObjectPropertyAddress& a, OSStatus* status = nullptr) {
    CFStringRef s = nullptr;
    UInt32 size = sizeof s;
    const OSStatus st = AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, &s);
    if (status) *status = st;
    if (st != 0) return {};
    std::string text = cf::ToStdString(s);
    CFRelease(s);
    return text;
}

// The uid comes from the name: "A" gives "uid-A". Devices that must differ in uid therefore need
// different names.
inline DeviceSpec simpleDevice(const std::string& name, const std::string& plugIn = {}) {
    DeviceSpec spec;
    spec.name = name;
    spec.manufacturer = "Zarn";
    spec.uid = "uid-" + name;
    spec.streams = {StreamSpec{true, 1, 12, 0x101, kAudioFormatLinearPCM, "In"},
                    StreamSpec{false, 1, 8, 0x101, kAudioFormatLinearPCM, "Out"}};
    spec.plugInPath = plugIn;
    return spec;
}

}  // namespace zarn::hal::test
