// A driver plug-in for the HAL host's tests: exports the eight entry points, records every call
// and answers from a table the test fills. The test reaches it through ZarnTestPlugInControl().
#pragma once

#include "platform/hal/AudioDriverPlugIn.h"

#include <dlfcn.h>

#include <cstddef>

extern "C" {

struct TestPlugInCall {
    char entry[48];             // "Open", "Close", "DeviceGetPropertyInfo", ...
    AudioDeviceID device;
    io_object_t stream;         // stream calls: the stream's registry entry
    UInt32 channel;
    Boolean isInput;
    UInt32 selector;
    UInt32 size;                // the size argument (set) or *ioSize on entry (get); Close: 1 when
                                // its main-queue hand-off ran
    bool sizePointer;           // the size pointer was given
    bool writablePointer;       // the writable pointer was given (info calls)
    bool timeStamp;             // a time stamp was given (sets)
    bool onMainThread;          // ran on the process's main-queue thread
    unsigned long thread;       // the calling thread (pthread_self)
    AudioObjectID akin[4];      // Open: the related devices the host answered
    UInt32 akinCount;
    OSStatus akinStatus;
};

struct TestPlugInControl {
    void (*reset)();
    size_t (*callCount)();
    bool (*call)(size_t index, TestPlugInCall* out);
    // Answer for a selector (any device or stream): status, value and writability.
    void (*answer)(UInt32 selector, OSStatus status, const void* value, UInt32 size, Boolean writable);
    // Calls the host's property-changed callbacks kept from Open.
    OSStatus (*fireDevice)(AudioDeviceID device, UInt32 channel, Boolean isInput, UInt32 selector);
    OSStatus (*fireStream)(AudioDeviceID device, io_object_t stream, UInt32 channel, UInt32 selector);
    // The host-info record of the last Open of the device; false when never opened.
    bool (*hostInfo)(AudioDeviceID device, AudioDriverPlugInHostInfo* out);
    // Called at the end of every Open, on the opening thread (null: nothing).
    void (*setOpenHook)(void (*hook)(AudioDeviceID device));
};

TestPlugInControl* ZarnTestPlugInControl();
}

// For the tests: the control block of the plug-in at `path` as the host already loaded it (null
// when it is not loaded).
inline TestPlugInControl* LoadedTestPlugInControl(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto fn = reinterpret_cast<TestPlugInControl* (*)()>(dlsym(handle, "ZarnTestPlugInControl"));
    dlclose(handle);
    return fn ? fn() : nullptr;
}
