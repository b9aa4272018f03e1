// The exported C interface: object lookup, the data-source rewrite, the two-part record wrapping
// of private selectors and the caution notice of a data-source change.
#include <cstring>

#include "framework/FrameworkPlatform.h"
#include "framework/FrameworkCatalogue.h"
#include "framework/OVAudio.h"
#include "framework/OVAudioObject.h"
#include "framework/OVAudioObjectListener.h"

namespace {

// The audio layer's IDs are 32 bits wide, so the high word is dropped: 0x45 stays 0x45, and
// 0x100000045 becomes 0x45 too.
AudioObjectID low32(UInt64 id) { return static_cast<AudioObjectID>(id & 0xFFFFFFFFull); }

// The data-source selectors in the global scope are asked in the input scope.
bool rewriteDataSource(const AudioObjectPropertyAddress* address, AudioObjectPropertyAddress* rewritten) {
    // A null address or a scope other than global gives false. The output is written only when the
    // result is true, so callers must not read it otherwise; they go on with the address they were
    // given.
    if (!address || address->mScope != kAudioObjectPropertyScopeGlobal) return false;
    switch (address->mSelector) {
        case kAudioDevicePropertyDataSource:
        case kAudioDevicePropertyDataSources:
        case kAudioDevicePropertyDataSourceNameForID:
        case kAudioDevicePropertyDataSourceNameForIDCFString:
            *rewritten = {address->mSelector, kAudioObjectPropertyScopeInput, address->mElement};
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" {

void OVAudioObjectShow(UInt64 inObjectID) { OVAudioObject::Show(inObjectID); }

Boolean OVAudioObjectHasProperty(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress) {
    OVAudioObject::Ref object = OVAudioObject::objectForID(inObjectID, true);
    // An unknown object has no status to report here, so it simply counts as not having the
    // property.
    if (!object) return false;
    AudioObjectPropertyAddress rewritten;
    // Asks in the same scope that the get and set calls below will use, so the answer fits what
    // they do.
    if (rewriteDataSource(inAddress, &rewritten)) return object->HasProperty(&rewritten);
    return object->HasProperty(inAddress);
}

OSStatus OVAudioObjectIsPropertySettable(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                         Boolean* outIsSettable) {
    OVAudioObject::Ref object = OVAudioObject::objectForID(inObjectID, true);
    if (!object) return kOVAudioErrorBadObject;
    return object->IsPropertySettable(inAddress, outIsSettable);
}

OSStatus OVAudioObjectGetPropertyDataSize(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                          UInt32 inQualifierDataSize, const void* inQualifierData,
                                          UInt32* outDataSize) {
    OVAudioObject::Ref object = OVAudioObject::objectForID(inObjectID, true);
    if (!object) return kOVAudioErrorBadObject;
    return object->GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData, outDataSize);
}

OSStatus OVAudioObjectGetPropertyData(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                      UInt32 inQualifierDataSize, const void* inQualifierData, UInt32* ioDataSize,
                                      void* outData) {
    OVAudioObject::Ref object = OVAudioObject::objectForID(inObjectID, true);
    if (!object) return kOVAudioErrorBadObject;
    // The caller's size is never written: each path below works on a copy.
    UInt32 size = ioDataSize ? *ioDataSize : 0;
    // A null size pointer stays null for the object to judge, while size itself is 0 and can still
    // go into the record below.
    UInt32* sizeArg = ioDataSize ? &size : nullptr;
    AudioObjectPropertyAddress rewritten;
    // Tested before the record wrapping, so a data-source request in the global scope goes out
    // with the caller's own buffer and size.
    if (rewriteDataSource(inAddress, &rewritten))
        return object->GetPropertyData(&rewritten, inQualifierDataSize, inQualifierData, sizeArg, outData);
    // These selectors carry input and output together in one record: the qualifier becomes the
    // input and the caller's buffer the output. With a 4-byte qualifier and an 8-byte buffer,
    // mInputSize is 4 and mDataSize is 8. The record only points at the caller's memory, so both
    // buffers must stay valid until the call returns.
    if (inAddress && brevantPropertyUsesBrevantData(inAddress->mSelector)) {
        _bREvantData record{};
        record.mInputSize = inQualifierDataSize;
        record.mInput = const_cast<void*>(inQualifierData);
        record.mDataSize = size;
        record.mData = outData;
        // The object is told the size of the record, 32 bytes, and not that of the caller's
        // buffer, which travels inside it as mDataSize.
        UInt32 recordSize = sizeof record;
        return object->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, &recordSize, &record);
    }
    return object->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, sizeArg, outData);
}

OSStatus OVAudioObjectSetPropertyData(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                      UInt32 inQualifierDataSize, const void* inQualifierData, UInt32 inDataSize,
                                      const void* inData) {
    OVAudioObject::Ref object = OVAudioObject::objectForID(inObjectID, true);
    if (!object) return kOVAudioErrorBadObject;
    AudioObjectPropertyAddress rewritten;
    if (rewriteDataSource(inAddress, &rewritten)) {
        // Reached only for a set in the global scope, because the rewrite has to succeed first; a
        // set made directly in the input scope shows no notice. The notice comes before the set
        // and does not depend on its status.
        if (inAddress->mSelector == kAudioDevicePropertyDataSource) ShowRebootCautionNotice();
        return object->SetPropertyData(&rewritten, inQualifierDataSize, inQualifierData, inDataSize, inData);
    }
    if (inAddress && brevantPropertyUsesBrevantData(inAddress->mSelector)) {
        // In a set the new value is the record's input, and there is no output, hence the zero
        // size and null pointer. A 4-byte value gives mInputSize 4 while the object receives 32
        // bytes of data. The qualifier is passed beside the record and is not stored in it.
        _bREvantData record{};
        record.mInputSize = inDataSize;
        // The record's input pointer is not const because the same type serves both directions;
        // the cast copies nothing, so the record refers to the caller's own value.
        record.mInput = const_cast<void*>(inData);
        record.mDataSize = 0;
        record.mData = nullptr;
        return object->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, sizeof record, &record);
    }
    return object->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

OSStatus OVAudioObjectAddPropertyListener(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                          OVAudioObjectPropertyListenerProc inListener, void* inClientData) {
    // The address is handed over as given, with no data-source rewrite, and RemoveListener below
    // gets it in the same form, so both calls must be made with the same address, procedure and
    // client data.
    return OVAudioObjectListener::AddListener(inObjectID, inAddress, inListener, inClientData);
}

OSStatus OVAudioObjectRemovePropertyListener(UInt64 inObjectID, const AudioObjectPropertyAddress* inAddress,
                                             OVAudioObjectPropertyListenerProc inListener, void* inClientData) {
    return OVAudioObjectListener::RemoveListener(inObjectID, inAddress, inListener, inClientData);
}

OSStatus OVAudioStartRestoreMode() {
    const AudioObjectPropertyAddress a{kbREvantPrivatePropertyRestoreMode, kAudioObjectPropertyScopeGlobal, 0};
    const UInt32 on = 1;
    // Going through the exported call gives this write the same object lookup and record wrapping
    // as a client's own. Nothing is counted here: each start writes 1, and a single stop writes 0
    // however many starts came before.
    return OVAudioObjectSetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, sizeof on, &on);
}

OSStatus OVAudioStopRestoreMode() {
    const AudioObjectPropertyAddress a{kbREvantPrivatePropertyRestoreMode, kAudioObjectPropertyScopeGlobal, 0};
    const UInt32 off = 0;
    // The status is that of the write itself, so a caller can tell when leaving restore mode
    // failed.
    return OVAudioObjectSetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, sizeof off, &off);
}

OSStatus OVAudioDeviceCreateIOProcID(UInt64 inDevice, AudioDeviceIOProc inProc, void* inClientData,
                                     AudioDeviceIOProcID* outIOProcID) {
    // The I/O calls look up no OVAudioObject: an ID unknown to the framework still reaches the
    // audio layer, and the status is the audio layer's own. The procedure ID stored here is the
    // one to pass to the start, stop and destroy calls below.
    return AudioDeviceCreateIOProcID(low32(inDevice), inProc, inClientData, outIOProcID);
}
OSStatus OVAudioDeviceDestroyIOProcID(UInt64 inDevice, AudioDeviceIOProcID inIOProcID) {
    return AudioDeviceDestroyIOProcID(low32(inDevice), inIOProcID);
}
OSStatus OVAudioDeviceStart(UInt64 inDevice, AudioDeviceIOProcID inProcID) {
    return AudioDeviceStart(low32(inDevice), inProcID);
}
OSStatus OVAudioDeviceStop(UInt64 inDevice, AudioDeviceIOProcID inProcID) {
    return AudioDeviceStop(low32(inDevice), inProcID);
}
OSStatus OVAudioDeviceStartAtTime(UInt64 inDevice, AudioDeviceIOProcID inProcID, AudioTimeStamp* ioRequestedStartTime,
                                  UInt32 inFlags) {
    // The start time is both input and output: the audio layer reads the requested time and may
    // write back the one it uses, straight into the caller's structure.
    return AudioDeviceStartAtTime(low32(inDevice), inProcID, ioRequestedStartTime, inFlags);
}
OSStatus OVAudioDeviceGetCurrentTime(UInt64 inDevice, AudioTimeStamp* outTime) {
    return AudioDeviceGetCurrentTime(low32(inDevice), outTime);
}
OSStatus OVAudioDeviceTranslateTime(UInt64 inDevice, const AudioTimeStamp* inTime, AudioTimeStamp* outTime) {
    return AudioDeviceTranslateTime(low32(inDevice), inTime, outTime);
}
OSStatus OVAudioDeviceGetNearestStartTime(UInt64 inDevice, AudioTimeStamp* ioRequestedStartTime, UInt32 inFlags) {
    // Also works in place on the caller's time stamp, so a caller that needs the requested time
    // afterwards must keep a copy.
    return AudioDeviceGetNearestStartTime(low32(inDevice), ioRequestedStartTime, inFlags);
}

}  // extern "C"
