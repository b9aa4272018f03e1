// The recording driver plug-in of the HAL host's tests (see TestPlugIn.h).
#include "platform/hal/tests/TestPlugIn.h"

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/hal/AudioHardware.h"
#include "platform/runloop/RunLoop.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

// Stands in for a driver plug-in: each entry point called by the host is written down as a
// TestPlugInCall and then answered through info(), get() or set() from a table keyed by selector.
// The test works the other side through g_Control, a block of function pointers, so it needs to
// look up only one symbol. Both sides share the call list, the answers, the host records and the
// open hook under g_Mutex. The lock is let go before calling the hook or a host callback, since
// either may come back into this module.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A nonzero status wins over the value: info() and get() return it and leave the caller's outputs
// untouched.
struct Answer {
    OSStatus status;
    std::vector<uint8_t> value;
    Boolean writable;
};

std::mutex g_Mutex;
std::vector<TestPlugInCall> g_Calls;
// The key is the selector alone, so one answer serves all devices, streams, channels and
// directions.
std::map<UInt32, Answer> g_Answers;
// Filled by Open and replaced when the same ID is opened again. Neither Close nor a reset removes
// an entry.
std::map<AudioDeviceID, AudioDriverPlugInHostInfo> g_Hosts;
void (*g_OpenHook)(AudioDeviceID) = nullptr;

TestPlugInCall makeCall(const char* entry, AudioDeviceID device) {
    // The record starts zeroed and at most 47 characters are copied into the 48-byte name, so the
    // terminator stays in place.
    TestPlugInCall c{};
    std::strncpy(c.entry, entry, sizeof c.entry - 1);
    c.device = device;
    // Thread details are those of the caller, so this has to run directly in the entry point and
    // not in posted work.
    c.onMainThread = zarn::MainQueue::isMainThread();
    c.thread = (unsigned long)pthread_self();
    return c;
}

void record(const TestPlugInCall& c) {
    std::lock_guard lock(g_Mutex);
    g_Calls.push_back(c);
}

bool answerFor(UInt32 selector, Answer& out) {
    std::lock_guard lock(g_Mutex);
    auto it = g_Answers.find(selector);
    if (it == g_Answers.end()) return false;
    // Copied out under the lock, so the caller can use the answer while the test replaces or
    // clears the table.
    out = it->second;
    return true;
}

// A selector without an answer gives the unknown-property error, which lets the host fall back to
// a value of its own. Either output pointer may be null.
OSStatus info(UInt32 selector, UInt32* outSize, Boolean* outWritable) {
    Answer a;
    if (!answerFor(selector, a)) return kAudioHardwareUnknownPropertyError;
    if (a.status != 0) return a.status;
    if (outSize) *outSize = UInt32(a.value.size());
    if (outWritable) *outWritable = a.writable;
    return 0;
}

OSStatus get(UInt32 selector, UInt32* ioSize, void* out) {
    Answer a;
    if (!answerFor(selector, a)) return kAudioHardwareUnknownPropertyError;
    if (a.status != 0) return a.status;
    // For a 4-byte answer, a buffer size of 2 is refused and nothing is written; a size of 8 is
    // accepted, 4 bytes are copied and the size is set to 4.
    if (!ioSize || !out || *ioSize < a.value.size()) return kAudioHardwareBadPropertySizeError;
    std::memcpy(out, a.value.data(), a.value.size());
    *ioSize = UInt32(a.value.size());
    return 0;
}

// Only the status is answered. The data is not kept, so a later get still returns the value the
// test put in the table.
OSStatus set(UInt32 selector) {
    Answer a;
    if (!answerFor(selector, a)) return kAudioHardwareUnknownPropertyError;
    return a.status;
}

// The host records stay, because devices remain open across a reset and hostInfo and the fire
// calls still need them.
void ctlReset() {
    std::lock_guard lock(g_Mutex);
    g_Calls.clear();
    g_Answers.clear();
    g_OpenHook = nullptr;
}

size_t ctlCount() {
    std::lock_guard lock(g_Mutex);
    return g_Calls.size();
}

bool ctlCall(size_t i, TestPlugInCall* out) {
    std::lock_guard lock(g_Mutex);
    if (i >= g_Calls.size()) return false;
    *out = g_Calls[i];
    return true;
}

void ctlAnswer(UInt32 selector, OSStatus status, const void* value, UInt32 size, Boolean writable) {
    std::lock_guard lock(g_Mutex);
    Answer a{status, {}, writable};
    // The bytes are copied, so the test's buffer need not outlive the call. A null value or a size
    // of 0 leaves the answer empty, and info() then reports size 0.
    if (value && size) a.value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    g_Answers[selector] = std::move(a);
}

OSStatus ctlFireDevice(AudioDeviceID device, UInt32 channel, Boolean isInput, UInt32 selector) {
    AudioDriverPlugInDevicePropertyChangedProc proc = nullptr;
    {
        // Only the pointer is fetched under the lock. The host may answer the callback by calling
        // an entry point, and record() would then wait for the same non-recursive mutex.
        std::lock_guard lock(g_Mutex);
        auto it = g_Hosts.find(device);
        if (it != g_Hosts.end()) proc = it->second.mDevicePropertyChangedProc;
    }
    // The bad-device error stands both for a device that was not opened and for a host record
    // without this callback.
    return proc ? proc(device, channel, isInput, selector) : kAudioHardwareBadDeviceError;
}

OSStatus ctlFireStream(AudioDeviceID device, io_object_t stream, UInt32 channel, UInt32 selector) {
    AudioDriverPlugInStreamPropertyChangedProc proc = nullptr;
    {
        std::lock_guard lock(g_Mutex);
        auto it = g_Hosts.find(device);
        if (it != g_Hosts.end()) proc = it->second.mStreamPropertyChangedProc;
    }
    return proc ? proc(device, stream, channel, selector) : kAudioHardwareBadDeviceError;
}

bool ctlHostInfo(AudioDeviceID device, AudioDriverPlugInHostInfo* out) {
    std::lock_guard lock(g_Mutex);
    auto it = g_Hosts.find(device);
    if (it == g_Hosts.end()) return false;
    *out = it->second;
    return true;
}

void ctlSetOpenHook(void (*hook)(AudioDeviceID)) {
    std::lock_guard lock(g_Mutex);
    g_OpenHook = hook;
}

// Filled by position, so the functions must stay in the order of the struct's fields.
TestPlugInControl g_Control{ctlReset,      ctlCount,      ctlCall,        ctlAnswer,
                            ctlFireDevice, ctlFireStream, ctlHostInfo,    ctlSetOpenHook};

}  // namespace

EXPORT TestPlugInControl* ZarnTestPlugInControl() { return &g_Control; }

EXPORT OSStatus AudioDriverPlugInOpen(AudioDriverPlugInHostInfo* info) {
    // Created first, while still on the opening thread, but recorded only after the query below.
    // Calls that the query brings back into this module therefore come earlier in the list than
    // Open.
    TestPlugInCall c = makeCall("Open", info->mDeviceID);
    // A real plug-in asks for the related devices here, from inside the host's open.
    const AudioObjectPropertyAddress akin{kAudioDevicePropertyRelatedDevices, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    c.akinStatus = AudioObjectGetPropertyDataSize(info->mDeviceID, &akin, 0, nullptr, &size);
    if (c.akinStatus == 0) {
        // The record holds four IDs, 16 bytes. With five related devices the size of 20 is cut to
        // 16 and akinCount becomes 4.
        size = std::min<UInt32>(size, sizeof c.akin);
        c.akinStatus = AudioObjectGetPropertyData(info->mDeviceID, &akin, 0, nullptr, &size, c.akin);
        // Counted from the size the host wrote back, not from the size asked for.
        c.akinCount = size / sizeof(AudioObjectID);
    }
    void (*hook)(AudioDeviceID) = nullptr;
    {
        std::lock_guard lock(g_Mutex);
        // Stored before the hook runs, so a hook can already fire property changes for the device
        // being opened.
        g_Hosts[info->mDeviceID] = *info;
        hook = g_OpenHook;
    }
    record(c);
    if (hook) hook(info->mDeviceID);
    return 0;
}

EXPORT OSStatus AudioDriverPlugInClose(AudioDeviceID device) {
    TestPlugInCall c = makeCall("Close", device);
    // As the real plug-in does, close waits for a hand-off through the main queue: the host must
    // never close on the main queue, and must keep it running while it waits for a close.
    bool handedOff = false;
    zarn::MainQueue::postAndWait([&] { handedOff = true; });
    // Close has no size argument, so the field carries the result of the hand-off. The call is
    // recorded only after the wait, so a Close in the list has finished waiting.
    c.size = handedOff ? 1 : 0;
    record(c);
    return 0;
}

EXPORT OSStatus AudioDriverPlugInDeviceGetPropertyInfo(AudioDeviceID device, UInt32 channel, Boolean isInput,
                                                      AudioDevicePropertyID selector, UInt32* outSize,
                                                      Boolean* outWritable) {
    TestPlugInCall c = makeCall("DeviceGetPropertyInfo", device);
    c.channel = channel;
    c.isInput = isInput;
    c.selector = selector;
    c.sizePointer = outSize != nullptr;
    c.writablePointer = outWritable != nullptr;
    record(c);
    return info(selector, outSize, outWritable);
}

EXPORT OSStatus AudioDriverPlugInDeviceGetProperty(AudioDeviceID device, UInt32 channel, Boolean isInput,
                                                  AudioDevicePropertyID selector, UInt32* ioSize, void* out) {
    TestPlugInCall c = makeCall("DeviceGetProperty", device);
    c.channel = channel;
    c.isInput = isInput;
    c.selector = selector;
    c.sizePointer = ioSize != nullptr;
    // Taken before get() overwrites the caller's size, so the record shows what the host offered.
    c.size = ioSize ? *ioSize : 0;
    record(c);
    return get(selector, ioSize, out);
}

EXPORT OSStatus AudioDriverPlugInDeviceSetProperty(AudioDeviceID device, const AudioTimeStamp* when, UInt32 channel,
                                                  Boolean isInput, AudioDevicePropertyID selector, UInt32 size,
                                                  const void* data) {
    TestPlugInCall c = makeCall("DeviceSetProperty", device);
    c.channel = channel;
    c.isInput = isInput;
    c.selector = selector;
    c.size = size;
    c.timeStamp = when != nullptr;
    // Recorded before the nested set below, so the outer call comes first in the list.
    record(c);
    // As the real plug-in does for its clock-source record: set the device's clock source
    // through the host, which comes back into this entry point on the same thread.
    if (selector == kbREVantPropertyClockSource && size == 4) {
        // The plug-in's direction flag becomes the property's scope and its channel becomes the
        // element.
        const AudioObjectPropertyAddress csrc{kAudioDevicePropertyClockSource,
                                              isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput,
                                              channel};
        // The host's status is returned as it is, so the answer table is not asked for this outer
        // selector when the size is 4. The nested call arrives with the clock-source selector and
        // is answered by set().
        return AudioObjectSetPropertyData(device, &csrc, 0, nullptr, 4, data);
    }
    return set(selector);
}

EXPORT OSStatus AudioDriverPlugInStreamGetPropertyInfo(AudioDeviceID device, io_object_t stream, UInt32 channel,
                                                      AudioDevicePropertyID selector, UInt32* outSize,
                                                      Boolean* outWritable) {
    TestPlugInCall c = makeCall("StreamGetPropertyInfo", device);
    c.stream = stream;
    c.channel = channel;
    c.selector = selector;
    c.sizePointer = outSize != nullptr;
    c.writablePointer = outWritable != nullptr;
    record(c);
    // Stream calls use the same table as device calls; only the recorded entry name and stream
    // tell them apart.
    return info(selector, outSize, outWritable);
}

EXPORT OSStatus AudioDriverPlugInStreamGetProperty(AudioDeviceID device, io_object_t stream, UInt32 channel,
                                                  AudioDevicePropertyID selector, UInt32* ioSize, void* out) {
    TestPlugInCall c = makeCall("StreamGetProperty", device);
    c.stream = stream;
    c.channel = channel;
    c.selector = selector;
    c.sizePointer = ioSize != nullptr;
    c.size = ioSize ? *ioSize : 0;
    record(c);
    return get(selector, ioSize, out);
}

EXPORT OSStatus AudioDriverPlugInStreamSetProperty(AudioDeviceID device, io_object_t stream, const AudioTimeStamp* when,
                                                  UInt32 channel, AudioDevicePropertyID selector, UInt32 size,
                                                  const void* /*data*/) {
    TestPlugInCall c = makeCall("StreamSetProperty", device);
    c.stream = stream;
    c.channel = channel;
    c.selector = selector;
    c.size = size;
    c.timeStamp = when != nullptr;
    record(c);
    // As for devices, the new value is ignored and the table alone decides the status.
    return set(selector);
}
