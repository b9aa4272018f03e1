// The values the host answers itself: their sizes and how each kind is written into a caller's
// buffer.
#include "platform/hal/HalHostImpl.h"

#include <algorithm>
#include <cstring>

namespace zarn::hal {

UInt32 Value::size() const {
    switch (type) {
        case Type::U32: return 4;
        case Type::F64: return 8;
        case Type::String: return sizeof(CFStringRef);
        case Type::Ids: return UInt32(ids.size() * sizeof(AudioObjectID));
        case Type::Bytes: return UInt32(bytes.size());
        case Type::Names:
        case Type::Numbers: return sizeof(AudioValueTranslation);
        case Type::TwoPart: return sizeof(TwoPartRecord);
    }
    return 0;
}

OSStatus Value::read(UInt32* ioSize, void* out) const {
    switch (type) {
        case Type::Ids: {
            const size_t n = std::min<size_t>(ids.size(), *ioSize / sizeof(AudioObjectID));
            if (n) std::memcpy(out, ids.data(), n * sizeof(AudioObjectID));
            *ioSize = UInt32(n * sizeof(AudioObjectID));
            return kAudioHardwareNoError;
        }
        case Type::Bytes: {
            if (elementSize) {   // a list: cut to whole entries that fit
                const size_t n = std::min<size_t>(bytes.size() / elementSize, *ioSize / elementSize);
                if (n) std::memcpy(out, bytes.data(), n * elementSize);
                *ioSize = UInt32(n * elementSize);
                return kAudioHardwareNoError;
            }
            if (*ioSize < bytes.size()) return kAudioHardwareBadPropertySizeError;
            if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
            *ioSize = UInt32(bytes.size());
            return kAudioHardwareNoError;
        }
        case Type::Names: {
            // The caller's translation record: a 32-bit ID in, a new string (released by the
            // caller) out.
            if (*ioSize != sizeof(AudioValueTranslation)) return kAudioHardwareBadPropertySizeError;
            AudioValueTranslation t;
            std::memcpy(&t, out, sizeof t);
            if (!t.mInputData || t.mInputDataSize != sizeof(UInt32) || !t.mOutputData ||
                t.mOutputDataSize < sizeof(CFStringRef))
                return kAudioHardwareBadPropertySizeError;
            UInt32 id;
            std::memcpy(&id, t.mInputData, sizeof id);
            auto it = names.find(id);
            if (it == names.end()) return kAudioHardwareIllegalOperationError;
            CFStringRef name = cf::MakeString(it->second);
            std::memcpy(t.mOutputData, &name, sizeof name);
            t.mOutputDataSize = sizeof(CFStringRef);
            std::memcpy(out, &t, sizeof t);
            return kAudioHardwareNoError;
        }
        case Type::Numbers: {
            if (*ioSize != sizeof(AudioValueTranslation)) return kAudioHardwareBadPropertySizeError;
            AudioValueTranslation t;
            std::memcpy(&t, out, sizeof t);
            if (!t.mInputData || t.mInputDataSize != sizeof(UInt32) || !t.mOutputData ||
                t.mOutputDataSize < sizeof(UInt32))
                return kAudioHardwareBadPropertySizeError;
            UInt32 id;
            std::memcpy(&id, t.mInputData, sizeof id);
            auto it = numbers.find(id);
            if (it == numbers.end()) return kAudioHardwareIllegalOperationError;
            std::memcpy(t.mOutputData, &it->second, sizeof(UInt32));
            t.mOutputDataSize = sizeof(UInt32);
            std::memcpy(out, &t, sizeof t);
            return kAudioHardwareNoError;
        }
        case Type::TwoPart: {
            // The caller's record: its data part receives the value (a new string when it is one).
            if (*ioSize != sizeof(TwoPartRecord)) return kAudioHardwareBadPropertySizeError;
            TwoPartRecord r;
            std::memcpy(&r, out, sizeof r);
            if (!r.mData) return kAudioHardwareBadPropertySizeError;
            if (type == Type::TwoPart && !str.empty()) {
                if (r.mDataSize < sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
                CFStringRef text = cf::MakeString(str);
                std::memcpy(r.mData, &text, sizeof text);
                r.mDataSize = sizeof(CFStringRef);
            } else {
                if (r.mDataSize < bytes.size()) return kAudioHardwareBadPropertySizeError;
                if (!bytes.empty()) std::memcpy(r.mData, bytes.data(), bytes.size());
                r.mDataSize = UInt32(bytes.size());
            }
            std::memcpy(out, &r, sizeof r);
            return kAudioHardwareNoError;
        }
        case Type::U32:
        case Type::F64:
            // A scripted number asked for through the two-part record: its data part gets it.
            if (scripted && *ioSize == sizeof(TwoPartRecord)) {
                TwoPartRecord r;
                std::memcpy(&r, out, sizeof r);
                if (!r.mData || r.mDataSize < size()) return kAudioHardwareBadPropertySizeError;
                if (type == Type::U32)
                    std::memcpy(r.mData, &u32, 4);
                else
                    std::memcpy(r.mData, &f64, 8);
                r.mDataSize = size();
                std::memcpy(out, &r, sizeof r);
                return kAudioHardwareNoError;
            }
            break;
        default: break;
    }
    if (*ioSize < size()) return kAudioHardwareBadPropertySizeError;
    switch (type) {
        case Type::U32: std::memcpy(out, &u32, 4); break;
        case Type::F64: std::memcpy(out, &f64, 8); break;
        case Type::String: {
            CFStringRef s = cf::MakeString(str);   // the caller releases it
            std::memcpy(out, &s, sizeof s);
            break;
        }
        default: break;
    }
    *ioSize = size();
    return kAudioHardwareNoError;
}

Value Value::ofU32(UInt32 v, bool settable) {
    Value r;
    r.type = Type::U32;
    r.u32 = v;
    r.settable = settable;
    return r;
}
Value Value::ofF64(Float64 v, bool settable) {
    Value r;
    r.type = Type::F64;
    r.f64 = v;
    r.settable = settable;
    return r;
}
Value Value::ofString(std::string v) {
    Value r;
    r.type = Type::String;
    r.str = std::move(v);
    return r;
}
Value Value::ofIds(std::vector<AudioObjectID> v) {
    Value r;
    r.type = Type::Ids;
    r.ids = std::move(v);
    return r;
}
Value Value::ofNames(std::map<UInt32, std::string> names) {
    Value r;
    r.type = Type::Names;
    r.names = std::move(names);
    return r;
}
Value Value::ofScripted(const ScriptedProperty& p) {
    Value r;
    switch (p.kind) {
        case ScriptedProperty::Kind::U32: r = ofU32(p.u32); break;
        case ScriptedProperty::Kind::F64: r = ofF64(p.f64); break;
        case ScriptedProperty::Kind::String: r = ofString(p.str); break;
        case ScriptedProperty::Kind::Ids: r = ofIds(p.ids); break;
        case ScriptedProperty::Kind::Bytes: r = ofBytes(p.bytes.data(), p.bytes.size()); break;
        case ScriptedProperty::Kind::Names: r = ofNames(p.names); break;
        case ScriptedProperty::Kind::Numbers:
            r.type = Type::Numbers;
            r.numbers = p.numbers;
            break;
        case ScriptedProperty::Kind::TwoPart:
            r.type = Type::TwoPart;
            r.str = p.str;
            r.bytes = p.bytes;
            break;
    }
    r.settable = p.settable;
    r.scripted = true;
    return r;
}
Value Value::ofBytes(const void* data, size_t n, UInt32 elementSize) {
    Value r;
    r.type = Type::Bytes;
    r.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    r.elementSize = elementSize;
    return r;
}

}  // namespace zarn::hal
