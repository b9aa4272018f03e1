// Control of the test driver plug-in that answers a unit's private sub-device selectors ('REsi',
// 'REsd', 'OVH5', 'OVH6', 'OVH7') and 'OVG0' as the real plug-in and daemon would, and the data
// source ('ssrc', one value per direction; 'ssc#' sized 4 in the input scope, 8 in any other).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/CoreAudioTypes.h"

struct SubDevicePlugInControl {
    virtual ~SubDevicePlugInControl() = default;
    // Forgets every object, value and pending change.
    virtual void reset() = 0;
    // Adds sub-object `id` below `parent` (0: the device itself).
    virtual void addSubObject(UInt32 parent, UInt32 id) = 0;
    virtual void removeSubObject(UInt32 id) = 0;
    // A value of a sub-object's property (any scope and element).
    virtual void setValue(UInt32 id, UInt32 selector, std::vector<uint8_t> bytes) = 0;
    virtual std::vector<uint8_t> value(UInt32 id, UInt32 selector) = 0;
    // Queues a change for 'OVH7' (no notice).
    virtual void queueChange(UInt32 id, const AudioObjectPropertyAddress& address) = 0;
    virtual size_t pendingChanges() = 0;
    // Tells the host that a device property changed (as the plug-in does for daemon notices).
    virtual void notifyDevice(UInt32 selector, bool isInput, UInt32 channel) = 0;
    // 'OVG0' of the device: absent until set.
    virtual void setAutoLaunch(bool present, UInt32 value) = 0;
    // The data size and data pointer of the last 'OVH5' get.
    virtual void lastTransportGet(UInt32* dataSize, void** data) = 0;
    // Makes the next read of the device's 'REsi' list take the list and then wait, before
    // answering it, until releaseSubDeviceRead (or 10 s). Returns once a read waits there.
    virtual void holdNextSubDeviceRead() = 0;
    virtual bool waitSubDeviceReadHeld() = 0;
    virtual void releaseSubDeviceRead() = 0;
};

extern "C" SubDevicePlugInControl* ZarnTestSubDevicePlugInControl();
