// Which requests the plug-in answers itself (volume law, sizes, names, configuration application)
// and which it forwards to the daemon, with the size checks made before anything is sent.
#include <cmath>
#include <cstring>

#include "Software/Messaging/OrvaneDriverPlugInMessageGetProperty.h"
#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "driverplugin/ChannelNameCache.h"
#include "driverplugin/daemonCommunication.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/hal/AudioHardware.h"

using namespace halgate;

namespace {
// A caller must pass exactly this size for a selector whose value travels in the two-part record.
// The value's own length is then judged from the record's mDataSize on a get and its mInputSize on
// a set.
constexpr UInt32 kRecordSize = sizeof(_bREvantData);
constexpr UInt32 kTransportSize = sizeof(_OrvanePropertyTransport);
constexpr UInt32 kMaxNameLength = 31;  // a name and its NUL fit the daemon's 30-byte field

// GetPropertyInfo answers these three selectors with the transport record's size and as writable,
// without asking the daemon: the address inside the record, not the selector, says which property
// is meant.
bool IsTransport(UInt32 selector) {
    return selector == kbREvantPrivateProperty_PropertyTransport ||
           selector == kbREvantPrivateProperty_PropertyTransportInfo ||
           selector == kbREvantPrivateProperty_NonCAListenerTransport;
}
// Both tests are needed: a selector can belong to the private set and still not be implemented,
// and callers turn either failure into 'who?'.
bool IsPrivateImplemented(UInt32 selector) {
    return brevantUtilInbREvantAPI(selector) && brevantUtilIsImplemented(selector);
}
// Copies through memcpy because the caller's pointer is untyped and need not be aligned for a
// Float32.
Float32 ReadFloat(const void* data) {
    Float32 v;
    std::memcpy(&v, data, sizeof v);
    return v;
}
void WriteFloat(void* data, Float32 v) { std::memcpy(data, &v, sizeof v); }
}  // namespace

// ---- volume law ---------------------------------------------------------------------------------

double daemonCommunication::convertMinOutputVolumeToRampPower(double minimumDb) {
    // The exponent that makes a scalar of 0.0625 land exactly on the minimum. For -64 dB: 20 *
    // log10(0.0625) is about -24.08, so the power is about 2.66.
    return minimumDb / (20.0 * std::log10(0.0625));
}

// The floor of the volume law. Both conversions and the ramp power derive from it, so changing it
// rescales the whole curve and not just its lower end.
Float32 daemonCommunication::GetMinOutputVolume() const { return -64.0f; }

// Inverse of volumeDb. At -16 dB the amplitude is 10^(-0.8), about 0.158, and raised to 1/2.66 it
// gives 0.5. The curve does not run down to 0: just above -64 dB it gives about 0.0625, and at the
// floor the result drops to 0.
Float32 daemonCommunication::volumeScalar(Float32 dB) const {
    const double m = GetMinOutputVolume();
    // The finite test comes first so that NaN, which fails every comparison, yields 0 instead of
    // reaching pow.
    if (!std::isfinite(dB) || m >= dB) return 0.0f;
    const double p = convertMinOutputVolumeToRampPower(m);
    return Float32(std::pow(std::pow(10.0, double(dB) / 20.0), 1.0 / p));
}

// Raises the scalar to the ramp power and expresses it in decibels. With the -64 dB floor each
// halving costs 16 dB: 1.0 gives 0, 0.5 gives -16, 0.25 gives -32 and 0.0625 gives -64.
Float32 daemonCommunication::volumeDb(Float32 scalar) const {
    const double m = GetMinOutputVolume();
    // Written as a negated comparison so that NaN is caught together with zero and negative
    // scalars; log10 of zero would otherwise give minus infinity.
    if (!(scalar > 0.0f) || !std::isfinite(scalar)) return Float32(m);
    const double p = convertMinOutputVolumeToRampPower(m);
    const double dB = 20.0 * std::log10(std::pow(double(scalar), p));
    // Scalars below 0.0625 would fall under the floor, so they are pinned to it: 0.03125 computes
    // to -80 and is returned as -64.
    return Float32(dB <= m ? m : dB);
}

// ---- size rules ---------------------------------------------------------------------------------

uint32_t daemonCommunication::ValidatedMdataSizeForSetProperty(uint32_t, _bREvantData*) { return 0; }

// Judges only sizes and sends nothing. GetProperty runs it after the subclass hook has declined
// and before it touches the caller's buffer. An unknown selector gives 'who?', a known one with a
// wrong size gives kBadSize, and 0 means go on.
OSStatus daemonCommunication::AudioDriverPlugInUtilityCheckGetPropertySize(UInt32 selector, UInt32* size, void* data) {
    if (!size) return kBadSize;
    if (brevantUtilInbREvantAPI(selector)) {
        if (!brevantUtilIsImplemented(selector)) return kWho;
        if (brevantPropertyUsesBrevantData(selector)) {
            // The outer size is tested before the cast, because the lines below read mDataSize out
            // of the caller's buffer.
            if (*size != kRecordSize || !data) return kBadSize;
            const auto* r = static_cast<const _bREvantData*>(data);
            if (selector == kbREvantPrivateProperty_SorvithStatusMessageCFString)
                return r->mDataSize == 8 ? 0 : kBadSize;
            if (selector == kbREvantPrivateProperty_SorvithStatusMessage) return r->mDataSize >= 2 ? 0 : kBadSize;
            // The meter records are not judged here; GetProperty compares their input and value
            // sizes with fixed numbers before it forwards them.
            if (selector == kbREvantPropertyGetMarquelHardwareMeters || selector == kbREvantPropertyGetHardwareMeters)
                return 0;
            // A larger value buffer passes at this point, but GetProperty later asks for the exact
            // size before it forwards the record.
            return r->mDataSize >= brevantUtilGetPropertySize(selector) ? 0 : kBadSize;
        }
        // These values have no fixed length known here, so whatever size the caller brings is
        // accepted and the reply is measured against it when it arrives.
        if (selector == kbREvantPropertySubDeviceIDList || brevantUtilGetSizeInfoFromDaemon(selector)) return 0;
        return *size == brevantUtilGetPropertySize(selector) ? 0 : kBadSize;
    }
    // From here on the selector is outside the private set, so the expected sizes are spelled out
    // instead of being looked up.
    switch (selector) {
    case kbREvantPropertyChannelLatency:
    case kAudioDevicePropertyClockSource:
    case kAudioDevicePropertyVolumeDecibelsToScalar:
    case kAudioDevicePropertyHighPassFilterSetting:
    case kAudioDevicePropertyMute:
    case kAudioDevicePropertyPhantomPower:
    case kAudioDevicePropertyPhaseInvert:
    case kAudioDevicePropertyVolumeScalarToDecibels:
    case kAudioDevicePropertyVolumeDecibels:
    case kAudioDevicePropertyVolumeScalar:
        return *size == 4 ? 0 : kBadSize;
    case kAudioDevicePropertyConfigurationApplication:
    case kAudioDevicePropertyChannelCategoryNameCFString:
    case kAudioDevicePropertyChannelNameCFString:
    case kAudioDevicePropertyChannelNumberNameCFString:
    // Eight bytes is one CFStringRef on a 64-bit platform: the caller's buffer holds a reference,
    // and the length of the text does not matter.
    case kAudioObjectPropertyManufacturer:
    case kAudioObjectPropertyName:
        return *size == 8 ? 0 : kBadSize;
    // An AudioValueRange: two Float64 values, minimum and maximum.
    case kAudioDevicePropertyVolumeRangeDecibels:
        return *size == 16 ? 0 : kBadSize;
    case kAudioDevicePropertyChannelCategoryName:
    case kAudioDevicePropertyChannelName:
    case kAudioDevicePropertyChannelNumberName:
        // C string forms need room for at least one character and its NUL.
        return *size >= 2 ? 0 : kBadSize;
    case kAudioDevicePropertyClockSourceNameForID:
    case kAudioDevicePropertyHighPassFilterSettingNameForIDCFString:
    case kAudioDevicePropertyClockSourceNameForIDCFString:
        return 0;
    default:
        return brevantUtilGetSizeInfoFromDaemon(selector) ? 0 : kWho;
    }
}

// ---- property information ------------------------------------------------------------------------

OSStatus daemonCommunication::GetPropertyInfo(UInt32 channel, bool isInput, UInt32 selector, UInt32* size,
                                              Boolean* writable) {
    // Every out pointer is optional: the host may ask for the size or the writability alone.
    auto answer = [&](UInt32 s, bool w) -> OSStatus {
        if (size) *size = s;
        if (writable) *writable = w;
        return 0;
    };
    // Answered before the daemon query below, so these selectors have an answer even when there is
    // no connection.
    if (IsTransport(selector)) return answer(kTransportSize, true);

    if (brevantUtilGetSizeInfoFromDaemon(selector)) {
        OrvaneDriverPlugInGetPropertyInfoMessage message(controllerID(), selector, channel, isInput, 0);
        // Without a response, or with one that is not exactly three words long, control falls
        // through to the fixed answers below. A response with an error status ends the request
        // instead.
        if (auto response = sendRequest(message)) {
            if (response->GetStatus() != 0) return OSStatus(response->GetStatus());
            if (response->GetDataSize() == 12 && response->GetData()) {
                // The reply is three 32-bit words: the value's size, whether it can be set, and
                // whether the property exists here. They are swapped as a unit when the daemon
                // runs in the other byte order.
                UInt32 info[3];
                std::memcpy(info, response->GetData(), sizeof info);
                if (response->IsByteSwapped())
                    for (UInt32& w : info) w = __builtin_bswap32(w);
                // A zero third word means the daemon knows the selector but does not offer it for
                // this channel and direction, hence kUnop and not 'who?'.
                if (info[2] == 0) return kUnop;
                // The host must allocate what GetProperty will demand, so a record property
                // reports the record's size and not the value size the daemon sent.
                if (brevantPropertyUsesBrevantData(selector)) return answer(kRecordSize, brevantUtilCanBeSet(selector));
                // For strings the daemon's size counts text bytes, while the host's buffer
                // receives a reference; the size of the reference is what it must allocate.
                return answer(brevantUtilIsCFStringProperty(selector) ? UInt32(sizeof(CFStringRef)) : info[0],
                              info[1] != 0);
            }
        }
    }

    // Past this block size is known to be non-null, which the status message case relies on when
    // it reads *size.
    if (!size) {
        if (!writable) return 0;
        if (IsPrivateImplemented(selector)) {
            *writable = brevantUtilCanBeSet(selector);
            return 0;
        }
        return kWho;
    }

    const bool output = !isInput;
    switch (selector) {
        case kAudioDevicePropertyVolumeDecibels: case kAudioDevicePropertyVolumeScalar:
            return answer(4, true);
        case kAudioDevicePropertyVolumeRangeDecibels:
            return answer(16, false);
        case kAudioDevicePropertyVolumeDecibelsToScalar: case kAudioDevicePropertyVolumeScalarToDecibels:
            // The conversions exist once, on the output side's master channel 0. Other
            // combinations are known but not offered, so they give kUnop.
            return channel == 0 && output ? answer(4, false) : kUnop;
        case kAudioDevicePropertyMute:
            return channel == 0 && output ? answer(4, true) : kUnop;
        case kAudioDevicePropertyPhantomPower:
        case kAudioDevicePropertyPhaseInvert:
        case kAudioDevicePropertyHighPassFilterSetting:
            // Preamp settings belong to a single input channel; the master channel and the output
            // side have none.
            return channel != 0 && isInput ? answer(4, true) : kUnop;
        case kAudioDevicePropertyChannelNumberNameCFString: case kAudioDevicePropertyChannelCategoryNameCFString:
            return answer(8, false);
        case kAudioDevicePropertyChannelNameCFString:
            return answer(8, true);
        case kAudioDevicePropertyChannelName:
        case kAudioDevicePropertyChannelCategoryName:
        case kAudioDevicePropertyChannelNumberName: {
            ChannelNameHandler* h = getChannelNameHandler();
            // Without a name handler the size is reported as 0 and the call still succeeds.
            if (!h) return answer(0, true);
            // A channel for which the handler holds no explicit name gives 'who?' instead of a
            // length.
            if (!h->isHandledExplicitly(isInput, int(channel))) return kWho;
            const UInt32 length = selector == kAudioDevicePropertyChannelName ? h->getNameLength(isInput, int(channel))
                                  : selector == kAudioDevicePropertyChannelCategoryName
                                      ? h->getCategoryLength(isInput, int(channel))
                                      : h->getNumberNameLength(isInput, int(channel));
            return answer(length, true);
        }
        case kbREvantPrivateProperty_SorvithStatusMessage:
            // The message has no fixed length, so the size the caller proposed is handed back to
            // it.
            return answer(*size, true);
        case kbREvantPrivateProperty_SorvithStatusMessageCFString:
            return answer(8, false);
        case kbREvantPropertyDaemonAlive: case kbREvantPropertyChannelLatency:
            return answer(4, true);
        case kBrevantPropertyRouting:
            return answer(16, brevantUtilCanBeSet(selector));
        case kbREvantPropertyNumberOfSubDevices:
            return answer(4, false);
        case kbREvantPropertySubDeviceIDList: {
            // The list's length is not known here, so the device's own count property is read
            // through the HAL first. Each ID takes 4 bytes: three sub-devices give 12.
            const AudioObjectPropertyAddress a{kbREvantPropertyNumberOfSubDevices, kAudioObjectPropertyScopeGlobal, 0};
            UInt32 count = 0, ioSize = sizeof count;
            const OSStatus s = AudioObjectGetPropertyData(m_DeviceID, &a, 0, nullptr, &ioSize, &count);
            if (s != 0) return s;
            // The product is formed in 64 bits and capped, since a very large count times 4 would
            // wrap in 32 bits and report a small list.
            return answer(UInt32(uint64_t(count) * 4 > 0xFFFFFFFFull ? 0xFFFFFFFFu : count * 4), false);
        }
        default:
            break;
    }
    if (brevantUtilUsesAudioValueTranslation(selector)) return answer(sizeof(AudioValueTranslation), true);
    if (IsPrivateImplemented(selector)) {
        // A value that travels plainly has its own size: the record's size would make the
        // size-then-get pattern fail with '!siz'.
        const UInt32 plain = brevantUtilGetPropertySize(selector);
        // A plain size of 0 means no fixed size is known, and the record's size stands in for it.
        const UInt32 s = brevantPropertyUsesBrevantData(selector) || plain == 0 ? kRecordSize : plain;
        return answer(s, brevantUtilCanBeSet(selector));
    }
    return kWho;
}

// ---- subclass hooks (the base handles nothing) ------------------------------------------------------

OSStatus daemonCommunication::GetProperty(UInt32, bool, UInt32, UInt32*, void*, bool& handled) {
    // A subclass that answers a request sets handled to true and its status becomes the result.
    // While handled is false the returned status is ignored and the common path runs.
    handled = false;
    return kWho;
}

OSStatus daemonCommunication::SetProperty(UInt32, bool, UInt32, UInt32, const void*, bool& handled) {
    handled = false;
    return kWho;
}

// ---- static operations of the entry points -----------------------------------------------------------

OSStatus daemonCommunication::GetPropertyInfo(AudioDeviceID device, UInt32 channel, Boolean isInput, UInt32 selector,
                                              UInt32* size, Boolean* writable) {
    // Looked up on each call and kept as a local for the whole request. A device without a client
    // gives 'what'.
    GetInstanceForAudioDeviceID client(device);
    if (!client) return kWhat;
    return client->GetPropertyInfo(channel, isInput != 0, selector, size, writable);
}

// The order is hook, size check, local answers, then the daemon. Plain values use data directly;
// record values are unpacked into value and input parts, and both kinds end in getProperty.
OSStatus daemonCommunication::GetProperty(AudioDeviceID device, UInt32 channel, Boolean isInputFlag, UInt32 selector,
                                          UInt32* size, void* data) {
    GetInstanceForAudioDeviceID instance(device);
    if (!instance) return kWhat;
    daemonCommunication* c = *instance;
    const bool isInput = isInputFlag != 0;

    bool handled = false;
    // The hook runs before any size check, so a subclass that handles a selector must check size
    // and data itself.
    OSStatus status = c->GetProperty(channel, isInput, selector, size, data, handled);
    if (handled) return status;
    status = c->AudioDriverPlugInUtilityCheckGetPropertySize(selector, size, data);
    if (status != 0) return status;
    // The size check looks at data only for record selectors; the local answers below write
    // through it for the others.
    if (!data) return kBadSize;

    if (!brevantPropertyUsesBrevantData(selector)) {
        switch (selector) {
            case kbREvantPrivateProperty_PropertyTransport: case kbREvantPrivateProperty_PropertyTransportInfo:
                // The caller's buffer goes in as the qualifier and not as the destination:
                // getProperty expects the transport record there and puts the result where the
                // record's own mData points.
                return c->getProperty(channel, isInput, selector, nullptr, 0, data, *size);
            case kAudioDevicePropertyVolumeDecibelsToScalar:
                if (isInput) break;
                // The conversion is done in place: the buffer brings the decibels in and takes the
                // scalar out. No daemon is involved on the output side, while an input request
                // breaks out and is forwarded.
                WriteFloat(data, c->volumeScalar(ReadFloat(data)));
                return 0;
            case kAudioDevicePropertyVolumeScalarToDecibels:
                if (isInput) break;
                WriteFloat(data, c->volumeDb(ReadFloat(data)));
                return 0;
            case kAudioDevicePropertyVolumeScalar: {
                if (isInput) break;
                // The daemon is asked for output volume in decibels, so the scalar is derived here
                // with the same law SetProperty uses. A daemon value of -16 dB is reported as 0.5.
                Float32 dB = 0;
                status = c->getProperty(channel, false, kAudioDevicePropertyVolumeDecibels, &dB, sizeof dB, nullptr, 0);
                if (status != 0) return status;
                WriteFloat(data, c->volumeScalar(dB));
                return 0;
            }
            case kAudioDevicePropertyConfigurationApplication:
                return c->getAudioDevicePropertyConfigurationApplication(data);
            case kAudioDevicePropertyChannelName: {
                // Names come through the cache, which a change notice or a set makes stale.
                ChannelNameHandler* h = c->getChannelNameHandler();
                if (!h) break;
                // The caller's size goes along as the bound for the copy into its buffer.
                return h->getChannelName(isInput, int(channel), static_cast<char*>(data), int(*size));
            }
            case kAudioDevicePropertyChannelNameCFString: {
                ChannelNameHandler* h = c->getChannelNameHandler();
                if (!h) break;
                char text[ChannelNameCache::kMaxLength] = {};
                status = h->getChannelName(isInput, int(channel), text, sizeof text);
                // On success the new string belongs to the caller. On failure a null reference is
                // stored, so the caller does not find an old pointer in its buffer.
                CFStringRef s = status == 0 ? CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8) : nullptr;
                if (status == 0 && !s) status = kWhat;
                std::memcpy(data, &s, sizeof s);
                return status;
            }
            default:
                break;
        }
        // Everything that broke out above ends here: input-side volume forms, names without a
        // handler and every other plain selector.
        return c->getProperty(channel, isInput, selector, data, *size, nullptr, 0);
    }

    auto* record = static_cast<_bREvantData*>(data);
    // The checks so far covered only sizes; the value pointer inside the record is needed by all
    // the paths below.
    if (!record->mData) return kBadSize;
    if (selector == kbREvantPropertyGetMarquelHardwareMeters) {
        // The query needs its 12 input bytes as well as a value buffer of the exact length, so a
        // missing input is refused before anything is sent.
        if (!record->mInput || record->mInputSize != 12 || record->mDataSize != 46) return kBadSize;
    } else if (selector == kbREvantPropertyGetHardwareMeters) {
        if (!record->mInput || record->mInputSize != 12 || record->mDataSize != 32) return kBadSize;
    } else if (selector != kbREvantPrivateProperty_SorvithStatusMessage &&
               record->mDataSize != brevantUtilGetPropertySize(selector)) {
        // Exact equality here narrows the earlier check, which allowed a larger buffer. The status
        // message is exempt because its length varies.
        return kBadSize;
    }
    if (selector == kbREvantPrivateProperty_SorvithStatusMessageCFString)
        return c->getSorvithStatusMessageCFString(channel, isInput, record->mData);
    if (selector == kbREvantPrivateProperty_SorvithStatusMessage)
        return c->getSorvithStatusMessage(channel, isInput, record->mData, record->mDataSize);
    const void* input = record->mInput;
    UInt32 inputSize = record->mInputSize;
    // Input that the selector does not use is dropped, so leftover contents of the caller's record
    // do not reach the daemon.
    if (!brevantPropertyGetRequiresInputData(selector)) {
        input = nullptr;
        inputSize = 0;
    }
    return c->getProperty(channel, isInput, selector, record->mData, record->mDataSize, input, inputSize);
}

OSStatus daemonCommunication::SetProperty(AudioDeviceID device, const AudioTimeStamp*, UInt32 channel,
                                          Boolean isInputFlag, UInt32 selector, UInt32 size, const void* data) {
    GetInstanceForAudioDeviceID instance(device);
    if (!instance) return kWhat;
    daemonCommunication* c = *instance;
    const bool isInput = isInputFlag != 0;

    bool handled = false;
    // As with gets, the subclass is asked first and sees the caller's size and data before they
    // are checked.
    OSStatus status = c->SetProperty(channel, isInput, selector, size, data, handled);
    if (handled) return status;

    switch (selector) {
        case kAudioDevicePropertyVolumeScalar: {
            if (!data || size != 4) return kBadSize;
            const Float32 v = ReadFloat(data);
            if (!isInput) {
                // Output volume is held in decibels by the daemon, so the scalar is converted and
                // sent under the decibel selector: 0.25 goes out as -32. Input volume goes out
                // unchanged as a scalar, matching the way GetProperty reads it.
                const Float32 dB = c->volumeDb(v);
                return c->setPropertyNoMData(channel, false, kAudioDevicePropertyVolumeDecibels, &dB, sizeof dB);
            }
            return c->setPropertyNoMData(channel, true, kAudioDevicePropertyVolumeScalar, &v, sizeof v);
        }
        case kAudioDevicePropertyVolumeDecibels:
        case kAudioDevicePropertyHighPassFilterSetting:
        case kAudioDevicePropertyMute:
        case kAudioDevicePropertyPhantomPower:
        case kAudioDevicePropertyPhaseInvert:
            if (!data || size != 4) return kBadSize;
            return c->setPropertyNoMData(channel, isInput, selector, data, 4);
        case kAudioDevicePropertyChannelName: {
            // Bounded by the caller's size: a name without its NUL inside the buffer is refused.
            if (!data || size == 0) return kBadSize;
            // The search for the NUL stops at size, so it cannot run past the caller's buffer; a
            // result equal to size means no NUL was found.
            const size_t length = ::strnlen(static_cast<const char*>(data), size);
            if (length == size || length >= kMaxNameLength) return kBadSize;
            return c->setChannelName(channel, isInput, static_cast<const char*>(data), uint32_t(length));
        }
        case kAudioDevicePropertyChannelNameCFString: {
            if (!data || size != sizeof(CFStringRef)) return kBadSize;
            CFStringRef s;
            std::memcpy(&s, data, sizeof s);
            if (!s) return kBadSize;
            const CFIndex length = CFStringGetLength(s);
            // The added 1 counts the NUL: 29 characters make 30 and pass, 30 make 31 and are
            // refused.
            if (length + 1 >= CFIndex(kMaxNameLength)) return kBadSize;
            char text[kMaxNameLength + 1] = {};
            // ASCII gives one byte per character, so length + 2 leaves room for text and NUL. A
            // name with any other character fails the conversion and is refused, not altered.
            if (!CFStringGetCString(s, text, length + 2, kCFStringEncodingASCII)) return kBadSize;
            return c->setChannelName(channel, isInput, text, uint32_t(::strnlen(text, sizeof text)));
        }
        case kbREvantPropertyChannelLatency:
            if (!data || size != 4) return kBadSize;
            return c->setAudioDeviceChannelLatency(channel, isInput, data);
        case kAudioDevicePropertyClockSource: {
            if (!data || size != 4) return kBadSize;
            UInt32 source;
            std::memcpy(&source, data, 4);
            // Channel and direction are dropped on purpose: the clock source is sent for the
            // device as a whole.
            return c->setClockSource(source);
        }
        default:
            break;
    }
    // The order gives two distinct answers: 'who?' for a selector that is not known, and kNope for
    // one that is known but read-only.
    if (!IsPrivateImplemented(selector)) return kWho;
    if (!brevantUtilCanBeSet(selector)) return kNope;

    if (selector == kbREvantPrivateProperty_PropertyTransport) {
        if (!data || size != kTransportSize) return kBadSize;
        const auto* t = static_cast<const _OrvanePropertyTransport*>(data);
        // The selector inside the record decides the route: a plain value is forwarded as the
        // transport describes it, a record value is unpacked first.
        const UInt32 inner = t->mAddress.mSelector;
        if (!brevantPropertyUsesBrevantData(inner)) return c->setProperty(t);
        if (!t->mData || t->mDataSize != kRecordSize) return kBadSize;
        // Any scope other than input counts as output, and the sub-object ID goes along so that
        // the daemon can address a single sub-device.
        return c->setProperty(t->mAddress.mElement, t->mAddress.mScope == kAudioObjectPropertyScopeInput, inner,
                              static_cast<_bREvantData*>(t->mData), t->mSubObjectID);
    }
    if (!brevantPropertyUsesBrevantData(selector)) {
        if (!data) return kBadSize;
        const UInt32 fixed = brevantUtilGetPropertySize(selector);
        // The size is enforced only where it is truly fixed; values whose size the daemon decides
        // may come in any length.
        if (fixed && !brevantUtilGetSizeInfoFromDaemon(selector) && size != fixed) return kBadSize;
        status = c->setPropertyNoMData(channel, isInput, selector, data, size);
    } else {
        if (!data || size != kRecordSize) return kBadSize;
        auto* record = static_cast<_bREvantData*>(const_cast<void*>(data));
        // A command without a value size (the peaks clear) takes whatever value it is given; the
        // forward path sends no empty value.
        const UInt32 fixed = brevantUtilGetPropertySize(selector);
        if (!record->mInput || (fixed != 0 ? record->mInputSize != fixed : record->mInputSize == 0)) return kBadSize;
        if (selector == kbREVantPropertyClockSource) {
            UInt32 source;
            std::memcpy(&source, record->mInput, 4);
            // This selector is turned into the public clock source property and set through the
            // HAL on the device itself, not sent to the daemon from here.
            const AudioObjectPropertyAddress a{kAudioDevicePropertyClockSource,
                                               isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput,
                                               channel};
            return AudioObjectSetPropertyData(c->deviceID(), &a, 0, nullptr, sizeof source, &source);
        }
        // The last argument is the object ID; 0 names no sub-object.
        status = c->setProperty(channel, isInput, selector, record, 0);
    }
    // This process never hears of its own change: names it made stale are dropped here.
    if (status == 0 && c->getChannelNameHandler())
        c->getChannelNameHandler()->devicePropertyChanged(isInput, int(channel), selector);
    return status;
}

// ---- stream forms ---------------------------------------------------------------------------------

namespace {
// For these selectors GetStreamPropertyInfo and GetStreamProperty return 'who?' at once, before
// the stream is looked up.
bool HostAnswersForStream(UInt32 selector) {
    return selector == kbREvantPropertySubDeviceIDList || selector == kAudioObjectClassID ||
           selector == kAudioObjectPropertyName || selector == kAudioObjectPropertyOwnedObjects ||
           selector == kAudioObjectPropertyOwner;
}

// The device channel and direction of a stream's channel; 'what' without a client, 'who?' for a
// stream the client cannot describe.
OSStatus DeviceChannelOfStream(AudioDeviceID device, io_object_t stream, UInt32 channel, UInt32* deviceChannel,
                               bool* isInput) {
    // Stream channels count from 1. On a stream whose first device channel is 3, stream channel 2
    // becomes 3 + 2 - 1 = 4. The out parameters are written only on success.
    StreamList::Description d;
    GetInstanceForAudioDeviceID client(device);
    if (!client) return kWhat;
    if (!client->describeStream(stream, &d)) return kWho;
    *deviceChannel = d.mStartingChannel + channel - 1;
    *isInput = d.mIsInput != 0;
    return 0;
}
}  // namespace

OSStatus daemonCommunication::GetStreamPropertyInfo(AudioDeviceID device, io_object_t stream, UInt32 channel,
                                                    UInt32 selector, UInt32* size, Boolean* writable) {
    if (HostAnswersForStream(selector)) return kWho;
    UInt32 deviceChannel = 0;
    bool isInput = false;
    // A non-zero status leaves at once, so the device form runs only with a channel and direction
    // that were filled in.
    if (OSStatus status = DeviceChannelOfStream(device, stream, channel, &deviceChannel, &isInput)) return status;
    return GetPropertyInfo(device, deviceChannel, isInput, selector, size, writable);
}

OSStatus daemonCommunication::GetStreamProperty(AudioDeviceID device, io_object_t stream, UInt32 channel,
                                                UInt32 selector, UInt32* size, void* data) {
    if (HostAnswersForStream(selector)) return kWho;
    UInt32 deviceChannel = 0;
    bool isInput = false;
    if (OSStatus status = DeviceChannelOfStream(device, stream, channel, &deviceChannel, &isInput)) return status;
    return GetProperty(device, deviceChannel, isInput, selector, size, data);
}

OSStatus daemonCommunication::SetStreamProperty(AudioDeviceID device, io_object_t stream, const AudioTimeStamp* when,
                                                UInt32 channel, UInt32 selector, UInt32 size, const void* data) {
    UInt32 deviceChannel = 0;
    bool isInput = false;
    if (OSStatus status = DeviceChannelOfStream(device, stream, channel, &deviceChannel, &isInput)) return status;
    // Once the stream is mapped, the device form does everything else, including the subclass hook
    // and the size checks.
    return SetProperty(device, when, deviceChannel, isInput, selector, size, data);
}
