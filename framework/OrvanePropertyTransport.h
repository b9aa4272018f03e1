// The 48-byte transport record that carries one property request of a unit's private sub-device
// object through the root device's 'OVH5' / 'OVH6' / 'OVH7' properties to the driver plug-in.
#pragma once

#include <cstddef>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "platform/base/CoreAudioTypes.h"

// Host byte order; built on the requesting thread's stack and valid for one call only: the
// pointers point into the client's own memory, which the plug-in reaches because it runs in the
// client's process.
struct _OrvanePropertyTransport {
    UInt32 mSubObjectID;                    // low 32 bits of the sub-object's 64-bit ID
    AudioObjectPropertyAddress mAddress;    // the property asked for, unchanged
    UInt32 mQualifierDataSize;              // the caller's qualifier size
    UInt32 mPadding0;
    const void* mQualifierData;             // the caller's qualifier
    UInt32 mDataSize;                       // set: value size; get: buffer size; info: 12
    UInt32 mPadding1;
    void* mData;                            // set: the value; get: the out buffer; info: 12-byte answer
};
static_assert(sizeof(_OrvanePropertyTransport) == 48);
static_assert(offsetof(_OrvanePropertyTransport, mAddress) == 4);
static_assert(offsetof(_OrvanePropertyTransport, mQualifierDataSize) == 16);
static_assert(offsetof(_OrvanePropertyTransport, mQualifierData) == 24);
static_assert(offsetof(_OrvanePropertyTransport, mDataSize) == 32);
static_assert(offsetof(_OrvanePropertyTransport, mData) == 40);

// The 12-byte answer of an 'OVH6' (property information) request, as the daemon's GetPropertyInfo reply.
struct OrvanePropertyTransportInfo {
    UInt32 mDataSize;
    UInt32 mSettable;
    UInt32 mExists;
};
static_assert(sizeof(OrvanePropertyTransportInfo) == 12);

// The three selectors that carry the record ('OVH5' get/set, 'OVH6' information, 'OVH7' next
// pending change) are kbREvantPrivateProperty_PropertyTransport, ..._PropertyTransportInfo and
// ..._NonCAListenerTransport of the selector names.
