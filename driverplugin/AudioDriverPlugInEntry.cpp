// The plug-in's eight entry points: open and close of a unit's client, and the property calls,
// each handed to the client entered under the device ID.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/OrvaneDriverPlugInMessage.h"
#include "driverplugin/daemonCommunication.h"

// C linkage keeps the names unmangled, so the host can look the entry points up by name, and
// default visibility exports them even when the rest is built with hidden symbols.
#define HALGATE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Open and close never overlap.
std::mutex g_OpenCloseLock;
// Half a second, given in microseconds.
constexpr auto kClosePause = std::chrono::microseconds(500000);
}  // namespace

// Returns 0 whatever the outcome, so a failed open shows only in the later calls for that device.
// The lock is held for the whole open, and a second open or a close waits until it is done.
HALGATE_EXPORT OSStatus AudioDriverPlugInOpen(AudioDriverPlugInHostInfo* ioHostInfo) {
    std::lock_guard lock(g_OpenCloseLock);
    (void)daemonCommunication::openForDevice(ioHostInfo);  // the host is not told how it went
    return 0;
}

// Works in three steps: take the client out under the lock, give running calls time to leave it,
// then drop this function's hold on it. The property calls below do not take the lock, so one may
// still be inside the client when close begins.
HALGATE_EXPORT OSStatus AudioDriverPlugInClose(AudioDeviceID inDevice) {
    std::shared_ptr<daemonCommunication> client;
    {
        // The inner scope ends the lock before the pause. Otherwise each close would block the
        // open or close of any other device for half a second.
        std::lock_guard lock(g_OpenCloseLock);
        client = daemonCommunication::closeForDevice(inDevice);
    }
    // Must come after the client has been taken out and before the check below, which does not
    // wait itself (0 ms) and only tells whether a call is still inside.
    std::this_thread::sleep_for(kClosePause);
    // Calls still inside the client hold it too: the last of them frees it when it returns.
    if (client && !client->waitUntilUnused(std::chrono::milliseconds(0)))
        LINK_DEBUG("halgate: the client of device %u goes when its last call returns\n", unsigned(inDevice));
    // If no call holds the client any more, it is destroyed here, on the host's thread and outside
    // the lock.
    client.reset();
    return 0;
}

// Boolean is a byte in which any nonzero value means true, so the direction is reduced to exactly
// 1 or 0 before it is passed on: 0xFF becomes 1. The device get and set calls do the same. The
// client's status goes back to the host unchanged.
HALGATE_EXPORT OSStatus AudioDriverPlugInDeviceGetPropertyInfo(AudioDeviceID inDevice, UInt32 inChannel,
                                                               Boolean isInput, AudioDevicePropertyID inPropertyID,
                                                               UInt32* outSize, Boolean* outWritable) {
    return daemonCommunication::GetPropertyInfo(inDevice, inChannel, isInput ? 1 : 0, inPropertyID, outSize,
                                                outWritable);
}

HALGATE_EXPORT OSStatus AudioDriverPlugInDeviceGetProperty(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
                                                           AudioDevicePropertyID inPropertyID,
                                                           UInt32* ioPropertyDataSize, void* outPropertyData) {
    return daemonCommunication::GetProperty(inDevice, inChannel, isInput ? 1 : 0, inPropertyID, ioPropertyDataSize,
                                            outPropertyData);
}

HALGATE_EXPORT OSStatus AudioDriverPlugInDeviceSetProperty(AudioDeviceID inDevice, const AudioTimeStamp* inWhen,
                                                           UInt32 inChannel, Boolean isInput,
                                                           AudioDevicePropertyID inPropertyID,
                                                           UInt32 inPropertyDataSize, const void* inPropertyData) {
    return daemonCommunication::SetProperty(inDevice, inWhen, inChannel, isInput ? 1 : 0, inPropertyID,
                                            inPropertyDataSize, inPropertyData);
}

// The stream calls name a stream object in place of a direction, so there is no isInput to reduce.
HALGATE_EXPORT OSStatus AudioDriverPlugInStreamGetPropertyInfo(AudioDeviceID inDevice, io_object_t inIOAudioStream,
                                                               UInt32 inChannel, AudioDevicePropertyID inPropertyID,
                                                               UInt32* outSize, Boolean* outWritable) {
    return daemonCommunication::GetStreamPropertyInfo(inDevice, inIOAudioStream, inChannel, inPropertyID, outSize,
                                                      outWritable);
}

HALGATE_EXPORT OSStatus AudioDriverPlugInStreamGetProperty(AudioDeviceID inDevice, io_object_t inIOAudioStream,
                                                           UInt32 inChannel, AudioDevicePropertyID inPropertyID,
                                                           UInt32* ioPropertyDataSize, void* outPropertyData) {
    return daemonCommunication::GetStreamProperty(inDevice, inIOAudioStream, inChannel, inPropertyID,
                                                  ioPropertyDataSize, outPropertyData);
}

// The time stamp comes after the stream here, but directly after the device in the device's set
// call; keep the two orders apart when changing either.
HALGATE_EXPORT OSStatus AudioDriverPlugInStreamSetProperty(AudioDeviceID inDevice, io_object_t inIOAudioStream,
                                                           const AudioTimeStamp* inWhen, UInt32 inChannel,
                                                           AudioDevicePropertyID inPropertyID,
                                                           UInt32 inPropertyDataSize, const void* inPropertyData) {
    return daemonCommunication::SetStreamProperty(inDevice, inIOAudioStream, inWhen, inChannel, inPropertyID,
                                                  inPropertyDataSize, inPropertyData);
}
