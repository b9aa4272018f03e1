// Forwarding: one property request becomes one request message to the daemon, and its answer is
// put into the caller's buffers; also the sub-device transport record and the mixer re-layout.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Software/Messaging/LinkLog.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageSetProperty.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "driverplugin/ChannelNameCache.h"
#include "driverplugin/daemonCommunication.h"
#include "platform/base/CoreAudioTypes.h"

using namespace halgate;

namespace {
constexpr UInt32 kRecordSize = sizeof(_bREvantData);
// A set travels in one frame: 4088 payload bytes less the message headers.
constexpr uint64_t kMaxSetBytes = 4032;
// Serves twice: it is the reply size asked of the daemon and the largest reply
// getSorvithStatusMessage accepts.
constexpr UInt32 kStatusMessageSize = 200;
// Both layouts of the mixer record have this same length; only the positions inside differ, so a
// translation never changes the size.
constexpr UInt32 kMixerRecordSize = 228;

// A new string from reply bytes: only up to the first NUL inside the reply is text.
CFStringRef StringFromReply(const void* bytes, uint32_t size) {
    // The result is a new reference that someone must release. It is null when there are no bytes
    // or when they are not valid UTF-8, so callers have to expect null.
    if (!bytes) return nullptr;
    const char* text = static_cast<const char*>(bytes);
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text), CFIndex(::strnlen(text, size)),
                                   kCFStringEncodingUTF8, false);
}
// Hands the reference over to whoever owns `where`. Without a destination it is released here,
// since nobody else could do so. A null string is stored as null, which clears the destination.
void StoreString(void* where, CFStringRef s) {
    if (where) std::memcpy(where, &s, sizeof s);
    else if (s) CFRelease(s);
}
// The C string (with its NUL) of the CFString stored at `where`; false when there is none.
bool CStringAt(const void* where, std::vector<char>* out) {
    if (!where) return false;
    CFStringRef s;
    std::memcpy(&s, where, sizeof s);
    if (!s) return false;
    // Sized for the worst UTF-8 expansion plus the NUL, so the conversion below cannot fail for
    // lack of room.
    out->assign(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8)) + 1, 0);
    if (!CFStringGetCString(s, out->data(), CFIndex(out->size()), kCFStringEncodingUTF8)) return false;
    // Cut down to the text and its NUL, because callers send size() bytes: a three-letter string
    // leaves 4 bytes, whatever the worst case was.
    out->resize(::strnlen(out->data(), out->size()) + 1);
    return true;
}
// Global and output scope both count as output; the messages carry only this one direction flag.
bool IsInputScope(UInt32 scope) { return scope == kAudioObjectPropertyScopeInput; }

// The mixer record: [plug-in offset, daemon offset, bytes, kind] (kind 0 copy, 1 one-byte flags,
// 2 a flag held on the daemon side as a 32-bit 0 or 1).
struct Move {
    // The first two members are byte offsets into the two layouts. For kind 2 the length describes
    // the daemon's word; the plug-in side holds a single byte.
    uint32_t plugIn, daemon, bytes, kind;
};
// Entries must not overlap on either side. {132, 116, 72, 0} moves plug-in bytes 132 to 203 to
// daemon bytes 116 to 187. A new field needs an entry here, or it arrives as zero.
constexpr Move kMixerLayout[] = {
    {0, 0, 24, 0},    {24, 24, 72, 0}, {96, 188, 18, 1},  {114, 206, 18, 1}, {132, 116, 72, 0},
    {204, 96, 8, 0},  {212, 224, 2, 1}, {216, 104, 8, 0}, {224, 226, 1, 1},  {225, 112, 4, 2},
};
}  // namespace

// ---- mixer re-layout --------------------------------------------------------------------------------

namespace {

// Moves every field of the mixer record between the plug-in's layout and the daemon's: byte
// fields as they are, flag bytes as 0/1, and a flag byte to or from a 32-bit flag word.
std::unique_ptr<uint8_t[]> relayMixerRecord(const void* data, bool toDaemon) {
    auto out = std::make_unique<uint8_t[]>(kMixerRecordSize);
    // Bytes that no entry covers leave as zero, such as byte 227 of the daemon's layout, so no
    // stray contents of the source travel along.
    std::memset(out.get(), 0, kMixerRecordSize);
    const auto* in = static_cast<const uint8_t*>(data);
    for (const Move& m : kMixerLayout) {
        // One table serves both directions: only the roles of the two offsets are exchanged, so
        // the two translations cannot drift apart.
        const uint32_t from = toDaemon ? m.plugIn : m.daemon;
        const uint32_t to = toDaemon ? m.daemon : m.plugIn;
        if (m.kind == 0) {
            std::memcpy(out.get() + to, in + from, m.bytes);
        } else if (m.kind == 1) {
            // Flags are normalised on the way: any non-zero byte becomes 1.
            for (uint32_t i = 0; i < m.bytes; ++i) out[to + i] = in[from + i] ? 1 : 0;
        } else if (toDaemon) {
            // The single byte at 225 widens to the 32-bit word at 112. The other branch narrows it
            // again, and any non-zero word becomes 1.
            const uint32_t flag = in[from] ? 1 : 0;
            std::memcpy(out.get() + to, &flag, 4);
        } else {
            uint32_t flag;
            std::memcpy(&flag, in + from, 4);
            out[to] = flag ? 1 : 0;
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<uint8_t[]> daemonCommunication::TranslatedDataTypeToDaemon(UInt32 selector, const void* data,
                                                                           uint32_t size, uint32_t* newSize) {
    // A null result means nothing to translate, and the caller goes on with its own bytes. newSize
    // is then left alone, so callers can safely pass the variable that already holds their size.
    if (selector != kbREvantPrivateProperty_MixerModelData || size != kMixerRecordSize || !data) return nullptr;
    if (newSize) *newSize = kMixerRecordSize;
    return relayMixerRecord(data, true);
}

std::unique_ptr<uint8_t[]> daemonCommunication::TranslatedDataTypeFromDaemon(UInt32 selector, const void* data,
                                                                             uint32_t size, uint32_t* newSize) {
    // The reverse of TranslatedDataTypeToDaemon, under the same three conditions: the mixer
    // selector, its exact length and non-null data.
    if (selector != kbREvantPrivateProperty_MixerModelData || size != kMixerRecordSize || !data) return nullptr;
    if (newSize) *newSize = kMixerRecordSize;
    return relayMixerRecord(data, false);
}

// ---- gets ---------------------------------------------------------------------------------------------

OSStatus daemonCommunication::getProperty(UInt32 channel, bool isInput, UInt32 selector, void* data, UInt32 dataSize,
                                          const void* qualifier, UInt32 qualifierSize) {
    // Settles what the qualifier must look like for a few selectors, then picks one of three
    // routes: the transport calls, the translation form, or plainGet for the rest.
    switch (selector) {
        case kbREvantPrivateProperty_OrvaneStreamDescriptionFor_io_object_t:
            // The qualifier is mandatory here and must be exactly 4 bytes; without it the request
            // is refused before a message is built.
            if (qualifierSize != 4 || !qualifier) return kBadSize;
            break;
        case kbREvantPropertyMicGain:
            // The qualifier is optional for this selector: 4 bytes are passed on, and any other
            // length is sent as none instead of being refused.
            if (!qualifier || (qualifierSize != 0 && qualifierSize != 4)) qualifierSize = 0;
            break;
        case kbREvantPrivateProperty_PropertyTransport:
        case kbREvantPrivateProperty_PropertyTransportInfo: {
            // The record arrives as the qualifier, so its size is checked before any of its fields
            // are read. The const is then removed because transportGet and transportInfo take a
            // mutable record.
            if (!qualifier || qualifierSize < sizeof(_OrvanePropertyTransport)) return kBadSize;
            auto* record = static_cast<_OrvanePropertyTransport*>(const_cast<void*>(qualifier));
            return selector == kbREvantPrivateProperty_PropertyTransport ? transportGet(record) : transportInfo(record);
        }
        default:
            break;
    }
    if (brevantUtilUsesAudioValueTranslation(selector)) {
        // Here data is not the value's buffer but a pair of buffers: the input side goes out as
        // the qualifier and the output side receives the reply.
        auto* t = static_cast<AudioValueTranslation*>(data);
        if (!t) return kWhat;
        OrvaneDriverPlugInMessageGetProperty message(controllerID(), selector, channel, isInput, dataSize,
                                                     t->mInputData, t->mInputData ? t->mInputDataSize : 0, 0);
        auto response = sendRequest(message);
        if (!response) return kWhat;
        const OSStatus status = OSStatus(response->GetStatus());
        if (status != 0) return status;
        if (!response->GetData()) return kWhat;
        if (brevantUtilIsCFStringProperty(selector)) {
            // The output must have room for a reference, whatever the text's length. An empty
            // reply clears the output instead of storing a string.
            if (!t->mOutputData || t->mOutputDataSize < sizeof(CFStringRef)) return kBadSize;
            if (response->GetDataSize() > 0) StoreString(t->mOutputData, StringFromReply(response->GetData(), response->GetDataSize()));
            else std::memset(t->mOutputData, 0, t->mOutputDataSize);
        } else if (t->mOutputData) {
            // Copies the smaller of the two sizes: a longer reply is cut to the caller's buffer
            // and a shorter one leaves the rest untouched. plainGet, by contrast, refuses a reply
            // that is too long.
            std::memcpy(t->mOutputData, response->GetData(), std::min(t->mOutputDataSize, response->GetDataSize()));
        }
        return 0;
    }
    return plainGet(channel, isInput, selector, data, dataSize, qualifier, qualifierSize, 0);
}

// One request and one reply for a value without wrapping. No answer at all gives 'what'; a
// non-zero daemon status is passed on unchanged.
OSStatus daemonCommunication::plainGet(UInt32 channel, bool isInput, UInt32 selector, void* data, UInt32 dataSize,
                                       const void* qualifier, UInt32 qualifierSize, UInt32 objectID) {
    OrvaneDriverPlugInMessageGetProperty message(controllerID(), selector, channel, isInput, dataSize, qualifier,
                                                 qualifier ? qualifierSize : 0, objectID);
    auto response = sendRequest(message);
    if (!response) return kWhat;
    const OSStatus status = OSStatus(response->GetStatus());
    const void* reply = response->GetData();
    // A reply without data counts as empty, whatever size it states.
    uint32_t replySize = reply ? response->GetDataSize() : 0;
    // The translated copy must outlive every use of reply, so its owner is declared at function
    // level and not inside the test below.
    std::unique_ptr<uint8_t[]> translated = TranslatedDataTypeFromDaemon(selector, reply, replySize, &replySize);
    if (translated) reply = translated.get();

    if (brevantUtilIsCFStringProperty(selector)) {
        // The reply's length is not compared with dataSize: the reply is text, while the caller's
        // buffer holds only a reference, which it then owns.
        if (status == 0 && replySize > 0 && data) StoreString(data, StringFromReply(reply, replySize));
        return status;
    }
    // An error answer carries no value: its status is the answer.
    if (status != 0) return status;
    // A reply shorter than the buffer is accepted and the rest of the buffer stays as it was. An
    // empty or oversized one is refused before anything is copied.
    if (replySize < 1 || replySize > dataSize || !data) return kBadSize;
    std::memcpy(data, reply, replySize);
    if (response->IsByteSwapped()) {
        // Only these two 4-byte values are swapped back to this process's byte order. Output
        // volume scalars profit as well, because GetProperty derives them from the decibel value.
        if ((selector == kAudioDevicePropertyMute || selector == kAudioDevicePropertyVolumeDecibels) &&
            replySize == 4) {
            uint32_t v;
            std::memcpy(&v, data, 4);
            v = __builtin_bswap32(v);
            std::memcpy(data, &v, 4);
        } else {
            LINK_DEBUG("Rosetta not allowed for property: %d\n", int(selector));
        }
    }
    return status;
}

// Serves three shapes of request with one message: a value inside a two-part record, an
// AudioValueTranslation, and a plain value. The first half picks qualifier and wanted size for the
// shape, the second half puts the reply where that shape expects it.
OSStatus daemonCommunication::transportGet(_OrvanePropertyTransport* record) {
    const UInt32 selector = record->mAddress.mSelector;
    const UInt32 channel = record->mAddress.mElement;
    const bool isInput = IsInputScope(record->mAddress.mScope);
    const bool usesRecord = brevantPropertyUsesBrevantData(selector);
    const bool translation = brevantUtilUsesAudioValueTranslation(selector);
    const void* qualifier = record->mQualifierData;
    // A size without a pointer is dropped, so the message never claims qualifier bytes that do not
    // exist.
    UInt32 qualifierSize = qualifier ? record->mQualifierDataSize : 0;
    UInt32 wanted = record->mDataSize;

    _bREvantData* inner = nullptr;
    AudioValueTranslation* t = nullptr;
    if (usesRecord) {
        // The value lives in the two-part record the data points at: its own size is the wanted one.
        if (!record->mData || record->mDataSize != kRecordSize) return kBadSize;
        inner = static_cast<_bREvantData*>(record->mData);
        // Checked before sending, since the reply for this shape is copied straight into
        // inner->mData.
        if (!inner->mData) return kBadSize;
        wanted = inner->mDataSize;
    } else if (translation) {
        if (!record->mData || record->mDataSize < sizeof(AudioValueTranslation)) return kBadSize;
        t = static_cast<AudioValueTranslation*>(record->mData);
        // The translation's own input replaces any qualifier given in the transport record.
        qualifier = t->mInputData;
        qualifierSize = t->mInputData ? t->mInputDataSize : 0;
        wanted = t->mOutputDataSize;
    }
    OrvaneDriverPlugInMessageGetProperty message(controllerID(), selector, channel, isInput, wanted, qualifier,
                                                 qualifierSize, record->mSubObjectID);
    auto response = sendRequest(message);
    if (!response) return kWhat;
    const OSStatus status = OSStatus(response->GetStatus());
    const void* reply = response->GetData();
    uint32_t replySize = reply ? response->GetDataSize() : 0;

    if (usesRecord) {
        if (status != 0) return status;
        // Translation from the daemon's layout happens only for this shape; the other two copy the
        // reply as it came.
        std::unique_ptr<uint8_t[]> translated = TranslatedDataTypeFromDaemon(selector, reply, replySize, &replySize);
        if (translated) reply = translated.get();
        if (replySize < 1 || replySize > inner->mDataSize) return kBadSize;
        std::memcpy(inner->mData, reply, replySize);
        return 0;
    }
    const bool isString = brevantUtilIsCFStringProperty(selector);
    if (t) {
        if (isString) {
            // When the buffer cannot take a reference, an error from the daemon still takes
            // precedence over the size complaint.
            if (!t->mOutputData || t->mOutputDataSize < sizeof(CFStringRef)) return status != 0 ? status : kBadSize;
            // On a failed request null is stored, so the caller cannot mistake an old pointer for
            // a string it owns.
            StoreString(t->mOutputData, status == 0 ? StringFromReply(reply, replySize) : nullptr);
        } else if (status == 0 && t->mOutputData) {
            std::memcpy(t->mOutputData, reply, std::min(t->mOutputDataSize, replySize));
        }
        return status;
    }
    if (isString) {
        if (!record->mData || record->mDataSize < sizeof(CFStringRef)) return status != 0 ? status : kBadSize;
        StoreString(record->mData, status == 0 ? StringFromReply(reply, replySize) : nullptr);
        return status;
    }
    if (status != 0) return status;
    // The same bounds as in plainGet: at least one byte, and no more than the caller's buffer
    // holds.
    if (replySize < 1 || replySize > record->mDataSize || !record->mData) return kBadSize;
    std::memcpy(record->mData, reply, replySize);
    return 0;
}

OSStatus daemonCommunication::transportInfo(_OrvanePropertyTransport* record) {
    OrvaneDriverPlugInGetPropertyInfoMessage message(controllerID(), record->mAddress.mSelector,
                                                     record->mAddress.mElement,
                                                     IsInputScope(record->mAddress.mScope), record->mSubObjectID);
    auto response = sendRequest(message);
    if (!response) return kWhat;
    const OSStatus status = OSStatus(response->GetStatus());
    // The reply is the three-word block that GetPropertyInfo also reads. It is copied only when
    // both the caller's buffer and the reply are exactly 12 bytes.
    if (status == 0 && record->mDataSize == 12 && record->mData && response->GetData() &&
        response->GetDataSize() == 12)
        std::memcpy(record->mData, response->GetData(), 12);
    return status;
}

// ---- sets ---------------------------------------------------------------------------------------------

OSStatus daemonCommunication::sendSet(UInt32 objectID, UInt32 channel, bool isInput, UInt32 selector,
                                      UInt32 inputSize, const void* input, UInt32 dataSize, const void* data) {
    // A missing part gets size 0 first, so it neither counts towards the limit nor promises bytes.
    // The sum below is formed in 64 bits: in 32 bits, 4294967295 + 2 would wrap to 1 and pass.
    if (!input) inputSize = 0;
    if (!data) dataSize = 0;
    // Larger would not fit one frame: the link would drop it and the caller wait for nothing.
    if (uint64_t(inputSize) + dataSize > kMaxSetBytes) return kBadSize;
    OrvaneDriverPlugInMessageSetProperty message(controllerID(), objectID, selector, channel, isInput, inputSize, input,
                                                 dataSize, data);
    auto response = sendRequest(message);
    // 'what' stands for no answer at all; any other result is the daemon's own status.
    return response ? OSStatus(response->GetStatus()) : kWhat;
}

OSStatus daemonCommunication::setPropertyNoMData(UInt32 channel, bool isInput, UInt32 selector, const void* data,
                                                 UInt32 size) {
    if (!data) return kWhat;
    // Declared outside the branches because sendSet is given a pointer into it.
    std::vector<char> text;
    if (brevantUtilUsesAudioValueTranslation(selector)) {
        if (size < sizeof(AudioValueTranslation)) return kBadSize;
        const auto* t = static_cast<const AudioValueTranslation*>(data);
        if (brevantUtilIsCFStringProperty(selector)) {
            if (!CStringAt(t->mOutputData, &text)) return kBadSize;
            // In a translation the key stays the input part and the string becomes the data part,
            // as UTF-8 with its NUL.
            return sendSet(0, channel, isInput, selector, t->mInputDataSize, t->mInputData, UInt32(text.size()),
                           text.data());
        }
        return sendSet(0, channel, isInput, selector, t->mInputDataSize, t->mInputData, t->mOutputDataSize,
                       t->mOutputData);
    }
    if (brevantUtilIsCFStringProperty(selector)) {
        if (size < sizeof(CFStringRef) || !CStringAt(data, &text)) return kBadSize;
        // Without a translation the string itself is the input part, and there is no data part.
        return sendSet(0, channel, isInput, selector, UInt32(text.size()), text.data(), 0, nullptr);
    }
    return sendSet(0, channel, isInput, selector, size, data, 0, nullptr);
}

// The new value is the record's input side. Its data side goes along only for selectors that
// require it, and 'what' is returned when there is no input.
OSStatus daemonCommunication::setProperty(UInt32 channel, bool isInput, UInt32 selector, _bREvantData* record,
                                          UInt32 objectID) {
    if (!record || !record->mInput || record->mInputSize == 0) return kWhat;
    const void* dataPart = record->mData;
    UInt32 dataSize = record->mDataSize;
    if (!brevantPropertySetRequiresMData(selector)) {
        dataPart = nullptr;
        dataSize = 0;
    }
    const void* input = record->mInput;
    uint32_t inputSize = record->mInputSize;
    // inputSize is passed by value as the old size and by address for the new one. Only the mixer
    // record comes back translated; for the rest both pointer and size stay as they are.
    std::unique_ptr<uint8_t[]> translated = TranslatedDataTypeToDaemon(selector, input, inputSize, &inputSize);
    if (translated) input = translated.get();
    std::vector<char> text;
    if (brevantUtilIsCFStringProperty(selector)) {
        // The input holds a reference and not text, so it is replaced by the converted bytes and
        // their length before sending.
        if (inputSize < sizeof(CFStringRef) || !CStringAt(input, &text)) return kBadSize;
        input = text.data();
        inputSize = uint32_t(text.size());
    }
    return sendSet(objectID, channel, isInput, selector, inputSize, input, dataSize, dataPart);
}

// Sets from a transport record: the value goes out as the input part and the qualifier as the data
// part. A translation uses its own two buffers instead, and the sub-object ID accompanies each
// form.
OSStatus daemonCommunication::setProperty(const _OrvanePropertyTransport* record) {
    if (!record) return kBadSize;
    const UInt32 selector = record->mAddress.mSelector;
    const UInt32 channel = record->mAddress.mElement;
    const bool isInput = IsInputScope(record->mAddress.mScope);
    std::vector<char> text;
    if (brevantUtilUsesAudioValueTranslation(selector)) {
        if (!record->mData || record->mDataSize < sizeof(AudioValueTranslation)) return kBadSize;
        const auto* t = static_cast<const AudioValueTranslation*>(record->mData);
        if (brevantUtilIsCFStringProperty(selector)) {
            if (!CStringAt(t->mOutputData, &text)) return kBadSize;
            return sendSet(record->mSubObjectID, channel, isInput, selector, t->mInputDataSize, t->mInputData,
                           UInt32(text.size()), text.data());
        }
        return sendSet(record->mSubObjectID, channel, isInput, selector, t->mInputDataSize, t->mInputData,
                       t->mOutputDataSize, t->mOutputData);
    }
    if (brevantUtilIsCFStringProperty(selector)) {
        // The size test comes first because CStringAt reads a whole reference from mData.
        if (record->mDataSize < sizeof(CFStringRef) || !CStringAt(record->mData, &text)) return kBadSize;
        return sendSet(record->mSubObjectID, channel, isInput, selector, UInt32(text.size()), text.data(),
                       record->mQualifierDataSize, record->mQualifierData);
    }
    return sendSet(record->mSubObjectID, channel, isInput, selector, record->mDataSize, record->mData,
                   record->mQualifierDataSize, record->mQualifierData);
}

OSStatus daemonCommunication::setMute(bool on) {
    const UInt32 value = on ? 1 : 0;
    // Mute is sent for the output side's channel 0, the one combination GetPropertyInfo offers it
    // for, as a 4-byte 0 or 1.
    return sendSet(0, 0, false, kAudioDevicePropertyMute, sizeof value, &value, 0, nullptr);
}

// ---- local operations -----------------------------------------------------------------------------------

OSStatus daemonCommunication::getAudioDevicePropertyConfigurationApplication(void* data) {
    CFStringRef s = CFStringCreateWithCString(nullptr, "com.zarn.consolia", kCFStringEncodingASCII);
    if (!s) return kWhat;
    // The caller receives the only reference and must release it; if it gave no destination,
    // StoreString releases it.
    StoreString(data, s);
    return 0;
}

OSStatus daemonCommunication::setChannelName(UInt32 channel, bool isInput, const char* text, uint32_t length) {
    // The cached name is marked stale before the request goes out and whatever its outcome, so a
    // later read does not rely on the old name.
    if (m_ChannelNameHandler) m_ChannelNameHandler->channelNameChanged(int(channel), isInput);
    // The length excludes the NUL, so one is added: a five-letter name is sent as 6 bytes. The
    // text must therefore be NUL-terminated.
    return sendSet(0, channel, isInput, kAudioDevicePropertyChannelName, length + 1, text, 0, nullptr);
}

OSStatus daemonCommunication::setAudioDeviceChannelLatency(UInt32 channel, bool isInput, const void* value) {
    // Reads 4 bytes from value without a check of its own; SetProperty has verified pointer and
    // size before calling.
    return sendSet(0, channel, isInput, kbREvantPropertyChannelLatency, 4, value, 0, nullptr);
}

OSStatus daemonCommunication::getAudioDeviceChannelLatency(UInt32 channel, bool isInput, void* value) {
    // Goes directly to plainGet, since this selector needs no qualifier. The destination must hold
    // 4 bytes.
    return plainGet(channel, isInput, kbREvantPropertyChannelLatency, value, 4, nullptr, 0, 0);
}

OSStatus daemonCommunication::setClockSource(UInt32 source) {
    // Sent for channel 0 on the output side whatever the caller addressed, because there is one
    // clock for the device.
    return sendSet(0, 0, false, kAudioDevicePropertyClockSource, sizeof source, &source, 0, nullptr);
}

// The buffer works both ways: its contents go out as the qualifier, limited to 200 bytes, and the
// reply is then written over them.
OSStatus daemonCommunication::getSorvithStatusMessage(UInt32 channel, bool isInput, void* buffer, UInt32 size) {
    OrvaneDriverPlugInMessageGetProperty message(controllerID(), kbREvantPrivateProperty_SorvithStatusMessage, channel,
                                                 isInput, kStatusMessageSize,
                                                 buffer, buffer ? std::min(size, kStatusMessageSize) : 0, 0);
    auto response = sendRequest(message);
    if (!response) return kWhat;
    const uint32_t replySize = response->GetData() ? response->GetDataSize() : 0;
    if (replySize < 1 || replySize > kStatusMessageSize) return kBadSize;
    // The smaller size wins: with a 64-byte buffer and a 200-byte reply the first 64 bytes are
    // kept.
    if (buffer) std::memcpy(buffer, response->GetData(), std::min(size, replySize));
    return OSStatus(response->GetStatus());
}

OSStatus daemonCommunication::getSorvithStatusMessageCFString(UInt32 channel, bool isInput, void* cfStringOut) {
    // Zeroed because the whole buffer is sent along as the qualifier, and because a reply shorter
    // than 200 bytes then ends in NULs, where StringFromReply stops.
    char buffer[kStatusMessageSize] = {};
    const OSStatus status = getSorvithStatusMessage(channel, isInput, buffer, sizeof buffer);
    if (status != 0) return status;
    CFStringRef s = StringFromReply(buffer, sizeof buffer);
    // Null here means the bytes were not valid UTF-8; the caller's destination is then left
    // untouched.
    if (!s) return kWhat;
    StoreString(cfStringOut, s);
    return 0;
}
