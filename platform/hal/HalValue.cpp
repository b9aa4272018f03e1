// The values the host answers itself: one row per kind says how big it is and how it is written
// into a caller's buffer.
#include "platform/hal/HalHostImpl.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace zarn::hal {

namespace {

using ValueType = Value::Type;

// A number: into the room given, or into the data part of the two-part record when a scripted
// one is asked for so.
OSStatus readNumber(const Value& v, const void* number, UInt32 n, UInt32* ioSize, void* out) {
    if (v.scripted && *ioSize == sizeof(TwoPartRecord)) {
        TwoPartRecord r;
        std::memcpy(&r, out, sizeof r);
        if (!r.mData || r.mDataSize < n) return kAudioHardwareBadPropertySizeError;
        std::memcpy(r.mData, number, n);
        r.mDataSize = n;
        std::memcpy(out, &r, sizeof r);
        return kAudioHardwareNoError;
    }
    if (*ioSize < n) return kAudioHardwareBadPropertySizeError;
    std::memcpy(out, number, n);
    *ioSize = n;
    return kAudioHardwareNoError;
}

// The caller's translation record: a 32-bit ID in, an answer of `answerSize` bytes out.
// answer(id, destination) writes it, false for an ID that has none.
template <class Answer>
OSStatus readTranslation(UInt32* ioSize, void* out, UInt32 answerSize, Answer&& answer) {
    if (*ioSize != sizeof(AudioValueTranslation)) return kAudioHardwareBadPropertySizeError;
    AudioValueTranslation t;
    std::memcpy(&t, out, sizeof t);
    if (!t.mInputData || t.mInputDataSize != sizeof(UInt32) || !t.mOutputData || t.mOutputDataSize < answerSize)
        return kAudioHardwareBadPropertySizeError;
    UInt32 id;
    std::memcpy(&id, t.mInputData, sizeof id);
    if (!answer(id, t.mOutputData)) return kAudioHardwareIllegalOperationError;
    t.mOutputDataSize = answerSize;
    std::memcpy(out, &t, sizeof t);
    return kAudioHardwareNoError;
}

// One kind of value: its size in bytes, and how it is written. A read writes the value, sets
// *ioSize to the bytes written and answers '!siz' when a fixed-size value does not fit.
struct ValueKindRow {
    ValueType type;
    UInt32 (*size)(const Value& v);
    OSStatus (*read)(const Value& v, UInt32* ioSize, void* out);
};

// In the order of Value::Type (checked below).
constexpr ValueKindRow kValueKinds[] = {
    {ValueType::U32, [](const Value&) -> UInt32 { return sizeof(UInt32); },
     [](const Value& v, UInt32* ioSize, void* out) { return readNumber(v, &v.u32, sizeof v.u32, ioSize, out); }},

    {ValueType::F64, [](const Value&) -> UInt32 { return sizeof(Float64); },
     [](const Value& v, UInt32* ioSize, void* out) { return readNumber(v, &v.f64, sizeof v.f64, ioSize, out); }},

    {ValueType::String, [](const Value&) -> UInt32 { return sizeof(CFStringRef); },
     [](const Value& v, UInt32* ioSize, void* out) -> OSStatus {
         if (*ioSize < sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
         CFStringRef s = cf::MakeString(v.str);   // the caller releases it
         std::memcpy(out, &s, sizeof s);
         *ioSize = sizeof(CFStringRef);
         return kAudioHardwareNoError;
     }},

    // An ID list is cut to the IDs that fit.
    {ValueType::Ids, [](const Value& v) { return UInt32(v.ids.size() * sizeof(AudioObjectID)); },
     [](const Value& v, UInt32* ioSize, void* out) -> OSStatus {
         const size_t n = std::min<size_t>(v.ids.size(), *ioSize / sizeof(AudioObjectID));
         if (n) std::memcpy(out, v.ids.data(), n * sizeof(AudioObjectID));
         *ioSize = UInt32(n * sizeof(AudioObjectID));
         return kAudioHardwareNoError;
     }},

    // Bytes with an element size are a list, cut to the whole entries that fit; else one record.
    {ValueType::Bytes, [](const Value& v) { return UInt32(v.bytes.size()); },
     [](const Value& v, UInt32* ioSize, void* out) -> OSStatus {
         if (v.elementSize) {
             const size_t n = std::min<size_t>(v.bytes.size() / v.elementSize, *ioSize / v.elementSize);
             if (n) std::memcpy(out, v.bytes.data(), n * v.elementSize);
             *ioSize = UInt32(n * v.elementSize);
             return kAudioHardwareNoError;
         }
         if (*ioSize < v.bytes.size()) return kAudioHardwareBadPropertySizeError;
         if (!v.bytes.empty()) std::memcpy(out, v.bytes.data(), v.bytes.size());
         *ioSize = UInt32(v.bytes.size());
         return kAudioHardwareNoError;
     }},

    // An ID translated into its name: a new string the caller releases.
    {ValueType::Names, [](const Value&) -> UInt32 { return sizeof(AudioValueTranslation); },
     [](const Value& v, UInt32* ioSize, void* out) {
         return readTranslation(ioSize, out, sizeof(CFStringRef), [&v](UInt32 id, void* to) {
             auto it = v.names.find(id);
             if (it == v.names.end()) return false;
             CFStringRef name = cf::MakeString(it->second);
             std::memcpy(to, &name, sizeof name);
             return true;
         });
     }},

    // An ID translated into a 32-bit number.
    {ValueType::Numbers, [](const Value&) -> UInt32 { return sizeof(AudioValueTranslation); },
     [](const Value& v, UInt32* ioSize, void* out) {
         return readTranslation(ioSize, out, sizeof(UInt32), [&v](UInt32 id, void* to) {
             auto it = v.numbers.find(id);
             if (it == v.numbers.end()) return false;
             std::memcpy(to, &it->second, sizeof(UInt32));
             return true;
         });
     }},

    // The caller's two-part record: its data part receives the value (a new string when it is one).
    {ValueType::TwoPart, [](const Value&) -> UInt32 { return sizeof(TwoPartRecord); },
     [](const Value& v, UInt32* ioSize, void* out) -> OSStatus {
         if (*ioSize != sizeof(TwoPartRecord)) return kAudioHardwareBadPropertySizeError;
         TwoPartRecord r;
         std::memcpy(&r, out, sizeof r);
         if (!r.mData) return kAudioHardwareBadPropertySizeError;
         if (!v.str.empty()) {
             if (r.mDataSize < sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
             CFStringRef text = cf::MakeString(v.str);
             std::memcpy(r.mData, &text, sizeof text);
             r.mDataSize = sizeof(CFStringRef);
         } else {
             if (r.mDataSize < v.bytes.size()) return kAudioHardwareBadPropertySizeError;
             if (!v.bytes.empty()) std::memcpy(r.mData, v.bytes.data(), v.bytes.size());
             r.mDataSize = UInt32(v.bytes.size());
         }
         std::memcpy(out, &r, sizeof r);
         return kAudioHardwareNoError;
     }},
};

constexpr bool valueKindsInTypeOrder() {
    if (std::size(kValueKinds) != size_t(ValueType::TwoPart) + 1) return false;
    for (size_t i = 0; i < std::size(kValueKinds); ++i)
        if (kValueKinds[i].type != ValueType(i)) return false;
    return true;
}
static_assert(valueKindsInTypeOrder(), "one row per Value::Type, in its order");

}  // namespace

UInt32 Value::size() const { return kValueKinds[size_t(type)].size(*this); }

OSStatus Value::read(UInt32* ioSize, void* out) const { return kValueKinds[size_t(type)].read(*this, ioSize, out); }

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
Value Value::ofBytes(const void* data, size_t n, UInt32 elementSize) {
    Value r;
    r.type = Type::Bytes;
    r.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    r.elementSize = elementSize;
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

}  // namespace zarn::hal
