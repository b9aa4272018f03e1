// The property bridge: custom-property reads, writes and updates through the audio layer with
// value wrappers, and the folding of older per-output selectors onto element-addressed ones.
#include "App/Model/OVAudioManagedObject.h"

#include "App/Model/OVAudioModelKeys.h"
#include "App/Model/OVAudioModelVariant.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "Software/Shared/brevantSharedUtilities.h"
#include "platform/base/CoreAudioTypes.h"
#include "platform/foundation/NotificationCenter.h"

#include <cstring>

using zarn::kit::AttributeDesc;
using zarn::kit::AttributeType;
using zarn::kit::Value;
namespace hw = zarn::model::hw;
using zarn::model::OVAudioModelKeys;

namespace {

// It differs from 0xFFFFFFFF, Core Audio's wildcard element, so a row can still name the wildcard
// without being taken for "keep".
constexpr UInt32 kKept = 0xFFFFFFFEu;  // keep the address's own scope or element

// One row of a fold table: an address whose selector is `model` goes out with selector `sent` and
// with the row's scope and element, unless those are kKept. The lookups take the first row that
// matches.
struct Fold {
    UInt32 model;
    UInt32 sent;
    UInt32 scope;    // kKept or a scope
    UInt32 element;  // kKept or an element
};

// Several model selectors share one sent selector and are told apart by element alone:
// kbREvantPropertyHeadPhone2Level goes out as kbREvantPropertyMainOutLevel at element 3. Rows that
// keep their selector still matter, since they force the element. Within one sent selector the
// elements must stay distinct, or reverseFold could no longer tell which attribute a change
// belongs to.
constexpr Fold kFolds[] = {
    {kbREvantPropertyMainOutLevel, kbREvantPropertyMainOutLevel, kKept, 1},
    {kbREvantPropertyHeadPhone1Level, kbREvantPropertyMainOutLevel, kKept, 2},
    {kbREvantPropertyHeadPhone2Level, kbREvantPropertyMainOutLevel, kKept, 3},
    {kbREvantPropertyMainOutMute, kBrevantPropertyHeadphone1Mute, kKept, 1},
    {kBrevantPropertyHeadphone1Mute, kBrevantPropertyHeadphone1Mute, kKept, 2},
    {kBrevantPropertyHeadphone2Mute, kBrevantPropertyHeadphone1Mute, kKept, 3},
    {kbREvantPropertyMainOutDim, kbREvantPropertyMainOutDim, kKept, 1},
    {kBrevantPropertyHeadphone1Dim, kbREvantPropertyMainOutDim, kKept, 2},
    {kBrevantPropertyHeadphone2Dim, kbREvantPropertyMainOutDim, kKept, 3},
    {kbREvantPropertyMainOutSum, kbREvantPropertyMainOutSum, kKept, 1},
    {kBrevantPropertyHeadphone1Sum, kbREvantPropertyMainOutSum, kKept, 2},
    {kBrevantPropertyHeadphone2Sum, kbREvantPropertyMainOutSum, kKept, 3},
    {kBrevantPropertyTouchFunction1, kBrevantPropertyTouchFunction1, kKept, 1},
    {kBrevantPropertyTouchFunction2, kBrevantPropertyTouchFunction1, kKept, 2},
    {kBrevantPropertyTouchFunction3, kBrevantPropertyTouchFunction1, kKept, 3},
    {kBrevantPropertyTouchFunction4, kBrevantPropertyTouchFunction1, kKept, 4},
    {kBrevantPropertyWordClockTermination, kBrevantPropertyDeviceSetting, kKept, 1},
    {kBrevantPropertySpeakerSetAssignmentsCount, kBrevantPropertyDeviceSetting, kKept, 2},
    {kBrevantPropertySpeakerSetAssignment, kBrevantPropertyDeviceSetting, kKept, 3},
    {kBrevantPropertyTalkbackMicEnable, kBrevantPropertyDeviceSetting, kKept, 4},
    {kBrevantPropertyTalkbackMicSource, kBrevantPropertyDeviceSetting, kKept, 5},
    {kBrevantPropertyTalkbackMicOutput, kBrevantPropertyDeviceSetting, kKept, 6},
    {kBrevantPropertyOpticalFormatPort1, kBrevantPropertyOpticalFormat, kAudioObjectPropertyScopeGlobal, 1},
    {kBrevantPropertyOpticalFormatPort2, kBrevantPropertyOpticalFormat, kAudioObjectPropertyScopeGlobal, 2},
    {kbREvantPropertyMainOutChannelID, kbREvantPropertyMainOutChannelID, kKept, 1},
    {kBrevantPropertyMainOutChannelIDs, kBrevantPropertyMainOutChannelIDs, kKept, 1},
    {kBrevantPropertyMainOutChannelNameForID, kBrevantPropertyMainOutChannelNameForID, kKept, 1},
    {kbREvantPrivateProperty_MixersVisibleMask, kBrevantPropertyMixersVisible, kAudioObjectPropertyScopeGlobal, 0},
    {kAudioDevicePropertyChannelNameCFString, kbREvantPrivateProperty_ElementName, kKept, kKept},
};

// The agent's table: the same folds less the ones it never reads, 'REoh' and 'REoj' with their
// reverse, and the mic gain marked in place.
constexpr Fold kAgentFolds[] = {
    {kBrevantPropertyTouchFunction1, kBrevantPropertyTouchFunction1, kKept, 1},
    {kBrevantPropertyTouchFunction2, kBrevantPropertyTouchFunction1, kKept, 2},
    {kBrevantPropertyTouchFunction3, kBrevantPropertyTouchFunction1, kKept, 3},
    {kBrevantPropertyTouchFunction4, kBrevantPropertyTouchFunction1, kKept, 4},
    {kBrevantPropertySpeakerSetAssignmentsCount, kBrevantPropertyDeviceSetting, kKept, 2},
    {kBrevantPropertySpeakerSetAssignment, kBrevantPropertyDeviceSetting, kKept, 3},
    {kBrevantPropertyWordClockTermination, kBrevantPropertyDeviceSetting, kKept, 1},
    {kBrevantPropertyTalkbackMicEnable, kBrevantPropertyDeviceSetting, kKept, 4},
    {kBrevantPropertyTalkbackMicSource, kBrevantPropertyDeviceSetting, kKept, 5},
    {kbREvantPropertyMainOutLevel, kbREvantPropertyMainOutLevel, kKept, 1},
    {kbREvantPropertyHeadPhone1Level, kbREvantPropertyMainOutLevel, kKept, 2},
    {kbREvantPropertyHeadPhone2Level, kbREvantPropertyMainOutLevel, kKept, 3},
    {kbREvantPropertyMainOutMute, kBrevantPropertyHeadphone1Mute, kKept, 1},
    {kBrevantPropertyHeadphone1Mute, kBrevantPropertyHeadphone1Mute, kKept, 2},
    {kBrevantPropertyHeadphone2Mute, kBrevantPropertyHeadphone1Mute, kKept, 3},
    {kbREvantPropertyMainOutDim, kbREvantPropertyMainOutDim, kKept, 1},
    {kBrevantPropertyHeadphone1Dim, kbREvantPropertyMainOutDim, kKept, 2},
    {kBrevantPropertyHeadphone2Dim, kbREvantPropertyMainOutDim, kKept, 3},
    {kbREvantPropertyMainOutSum, kbREvantPropertyMainOutSum, kKept, 1},
    {kBrevantPropertyHeadphone1Sum, kbREvantPropertyMainOutSum, kKept, 2},
    {kBrevantPropertyHeadphone2Sum, kbREvantPropertyMainOutSum, kKept, 3},
    {kBrevantPropertyOpticalFormatPort1, kBrevantPropertyOpticalFormat, kAudioObjectPropertyScopeGlobal, 1},
    {kBrevantPropertyOpticalFormatPort2, kBrevantPropertyOpticalFormat, kAudioObjectPropertyScopeGlobal, 2},
    {kbREvantPropertyMainOutChannelID, kbREvantPropertyMainOutChannelID, kKept, 1},
    {kBrevantPropertyMainOutChannelIDs, kBrevantPropertyMainOutChannelIDs, kKept, 1},
    {kBrevantPropertyMainOutChannelNameForID, kBrevantPropertyMainOutChannelNameForID, kKept, 1},
    {kbREvantPropertyMicGain, kbREvantPropertyMicGain, kKept, kKept},
};
// What the agent's translated elements carry.
constexpr UInt32 kAgentTranslatedBit = 0x400000u;

// The agent's reverse: the exact inverse of its table, after the mark is cleared.
UInt32 agentReverseFold(UInt32 selector, UInt32 element) {
    // The mark has to go before the comparison, because the table holds plain elements: 0x400002
    // becomes 2 and can match a row.
    element &= ~kAgentTranslatedBit;
    // These two answer for whatever element is reported. The mic gain's row keeps the element, so
    // the loop below would pass over it.
    if (selector == kbREvantPropertyMainOutChannelID || selector == kbREvantPropertyMicGain) return selector;
    for (const Fold& f : kAgentFolds)
        if (f.sent == selector && f.element != kKept && f.element == element) return f.model;
    // No row: the caller turns this into an empty key, and a change handler then falls back on the
    // key it was given.
    return 0;
}

// Reverse: a received (selector, element) -> the model selector; 0 when there is no entry.
UInt32 reverseFold(UInt32 selector, UInt32 element) {
    // Selectors whose every element maps to one model selector.
    if (selector == kbREvantPropertyMainOutChannelID) return kbREvantPropertyMainOutChannelID;
    // Any element is accepted here, although the forward fold sends element 0.
    if (selector == kBrevantPropertyMixersVisible) return kbREvantPrivateProperty_MixersVisibleMask;
    // The name's row keeps the address's own element, so there is no fixed element to compare and
    // it has to be answered before the loop.
    if (selector == kbREvantPrivateProperty_ElementName) return kAudioDevicePropertyChannelNameCFString;
    // Both selector and element must match: kbREvantPropertyMainOutLevel at element 3 gives
    // kbREvantPropertyHeadPhone2Level, while element 4 fits no row and gives 0.
    for (const Fold& f : kFolds) {
        if (f.sent != selector || f.element == kKept) continue;
        if (f.sent == kbREvantPropertyMainOutChannelID || f.sent == kBrevantPropertyMixersVisible) continue;
        // 'REoh' and 'REoj' have no reverse entry.
        if (f.sent == kBrevantPropertyMainOutChannelIDs || f.sent == kBrevantPropertyMainOutChannelNameForID) continue;
        if (f.element == element) return f.model;
    }
    return 0;
}

// A value wrapper for an attribute of `type`; null when the type has no wrapped form or the value
// none.
CFMutableDictionaryRef wrap(AttributeType type, const Value& value) {
    // The caller owns the dictionary that comes back and has to release it; the callers here put
    // it straight into a CFRef.
    CFMutableDictionaryRef dict = nullptr;
    switch (type) {
        // A Boolean travels as a full four-byte word, the same as a 32-bit integer. unwrap accepts
        // exactly that length for both, so the two functions must change together.
        case AttributeType::Integer32:
        case AttributeType::Boolean: {
            const UInt32 v = value.unsignedIntValue();
            if (!writeDataToCFPropertyList(&dict, reinterpret_cast<const UInt8*>(&v), sizeof v)) return nullptr;
            break;
        }
        case AttributeType::Integer64: {
            const UInt64 v = value.unsignedLongLongValue();
            if (!writeDataToCFPropertyList(&dict, reinterpret_cast<const UInt8*>(&v), sizeof v)) return nullptr;
            break;
        }
        // A Float is widened to eight bytes before it is sent, so single and double attributes
        // share one form and unwrap can insist on eight bytes for either.
        case AttributeType::Double:
        case AttributeType::Float: {
            const Float64 v = value.doubleValue();
            if (!writeDataToCFPropertyList(&dict, reinterpret_cast<const UInt8*>(&v), sizeof v)) return nullptr;
            break;
        }
        // A value that is not a string, nil included, is sent as an empty string instead of being
        // refused.
        case AttributeType::String: {
            zarn::CFRef<CFStringRef> s(zarn::cf::MakeString(value.isString() ? value.asString() : std::string()));
            if (!writeStringToCFPropertyList(&dict, s.get())) return nullptr;
            break;
        }
        // The one type that rejects a value by its form: without bytes there is no wrapper, and
        // the callers then write nothing.
        case AttributeType::Binary: {
            if (!value.isBytes()) return nullptr;
            const auto& b = value.asBytes();
            if (!writeDataToCFPropertyList(&dict, b.data(), uint32_t(b.size()))) return nullptr;
            break;
        }
    }
    return dict;
}

// The value a wrapper holds for an attribute of `type`, by the rows of the custom path; nullopt
// when the wrapper holds none of the right form (the attribute is then left as it is).
std::optional<Value> unwrap(AttributeType type, CFDictionaryRef dict, bool forUpdate) {
    // The text is copied into a std::string while the caller still holds the wrapper. Nothing here
    // releases the CFString, whereas the data fetched below is owned and released on return.
    if (type == AttributeType::String) {
        CFStringRef s = nullptr;
        if (!readStringFromCFPropertyList(dict, &s) || !s) return std::nullopt;
        return Value(zarn::cf::ToStdString(s));
    }
    CFDataRef data = nullptr;
    if (!copyDataFromCFPropertyList(dict, &data) || !data) return std::nullopt;
    zarn::CFRef<CFDataRef> owned(data);
    const CFIndex n = CFDataGetLength(data);
    const UInt8* p = CFDataGetBytePtr(data);
    switch (type) {
        case AttributeType::Integer32:
        case AttributeType::Boolean: {
            // A length other than the type's own means the wrapper holds something else. Returning
            // nullopt leaves the attribute as it is, where a partial copy would store a wrong
            // number.
            if (n != 4) return std::nullopt;
            UInt32 v;
            // Copied byte by byte because the data's buffer need not be aligned for a wider type;
            // the other numbers below are read the same way.
            std::memcpy(&v, p, 4);
            // On a set-up read only the low byte decides, so a word of 0x100 gives false. On a
            // change update the word is kept as a number, and the same 0x100 is stored as 256.
            if (type == AttributeType::Boolean && !forUpdate) return Value(bool((v & 0xFF) != 0));
            return Value(unsigned(v));
        }
        case AttributeType::Integer64: {
            if (n != 8) return std::nullopt;
            UInt64 v;
            std::memcpy(&v, p, 8);
            return Value(static_cast<unsigned long long>(v));
        }
        case AttributeType::Double:
        case AttributeType::Float: {
            if (n != 8) return std::nullopt;
            Float64 v;
            std::memcpy(&v, p, 8);
            return Value(double(v));
        }
        // Binary data has no fixed length, so whatever arrives is passed on and its readers must
        // check the size themselves.
        case AttributeType::Binary: return Value::bytes(p, size_t(n));
        case AttributeType::String: break;
    }
    return std::nullopt;
}

}  // namespace

// Rewrites the address in place and returns true when a row matched; otherwise both arguments stay
// as they were. Apply it only once to an address, because a sent selector can itself be a model
// selector: kbREvantPropertyHeadPhone1Level becomes kbREvantPropertyMainOutLevel at element 2, and
// a second pass would turn that into element 1. An object that has learned no custom properties
// translates nothing.
bool OVAudioManagedObject::translateToBrevant3Property(UInt64* objectID, AudioObjectPropertyAddress* address) const {
    if (!objectID || !address || m_supportedCustomProperties.empty()) return false;
    if (zarn::model::modelVariant().agentTranslation) {
        for (const Fold& f : kAgentFolds) {
            if (f.model != address->mSelector) continue;
            address->mSelector = f.sent;
            if (f.scope != kKept) address->mScope = f.scope;
            if (f.element != kKept) address->mElement = f.element;
            // The mark is added after the row's element is in place, and to kept elements as well:
            // touch function 2 goes out at 0x400002, and a mic gain at element 5 goes out at
            // 0x400005.
            address->mElement |= kAgentTranslatedBit;
            return true;
        }
        return false;
    }
    for (const Fold& f : kFolds) {
        if (f.model != address->mSelector) continue;
        address->mSelector = f.sent;
        if (f.scope != kKept) address->mScope = f.scope;
        if (f.element != kKept) address->mElement = f.element;
        // Channel names are asked of the owning device, not of the object itself. The test uses
        // the row's model selector because the address already carries the sent one.
        if (f.model == kAudioDevicePropertyChannelNameCFString && m_owningDeviceObjectID)
            *objectID = *m_owningDeviceObjectID;
        return true;
    }
    return false;
}

// The way back from a reported address to an attribute key, or an empty string when there is none.
// It picks its table by the same variant flag as the forward translation, so the two must stay in
// step. The object ID is only checked for null and does not affect the key.
std::string OVAudioManagedObject::getTranslatedKeyBrevant3Property(const UInt64* objectID,
                                                                   const AudioObjectPropertyAddress* address) const {
    if (!objectID || !address || m_supportedCustomProperties.empty()) return {};
    const UInt32 model = zarn::model::modelVariant().agentTranslation ? agentReverseFold(address->mSelector, address->mElement)
                                                                      : reverseFold(address->mSelector, address->mElement);
    if (model == 0) return {};
    return OVAudioModelKeys::keyForSelector(model);
}

// False means either that the property is not custom or that its read failed; in the second case
// the attribute has been set to nil and the listener stays registered. True means the hardware
// answered, even if the answer held nothing usable and the attribute was left alone.
bool OVAudioManagedObject::handleBrevant3FormatGetProperty(UInt64* objectID, AudioObjectPropertyAddress* address,
                                                           std::string_view key, AttributeType type) {
    if (!address || !objectID || key.empty()) return false;
    // The result is not needed: a custom property without a row is read under its own selector,
    // and the next test decides. The caller's ID and address keep the translation even when this
    // method returns false.
    translateToBrevant3Property(objectID, address);
    if (!isCustomProperty(address->mSelector)) return false;
    // Before the read, as for the framework's properties: no change falls between the two.
    registerLayerListener(AudioObjectID(*objectID), *address);
    CFDictionaryRef wrapper = nullptr;
    UInt32 size = sizeof wrapper;
    if (hw::caGet(AudioObjectID(*objectID), *address, 0, nullptr, &size, &wrapper) != 0) {
        // A failed call may still have filled in the reference, so it is released here.
        if (wrapper) CFRelease(wrapper);
        setValue(key, Value());
        return false;
    }
    if (wrapper) {
        zarn::CFRef<CFDictionaryRef> owned(wrapper);
        if (auto v = unwrap(type, wrapper, false)) setValue(key, *v);
    }
    return true;
}

// The result says only whether the property is custom, not whether the hardware took the value.
bool OVAudioManagedObject::handleBrevant3FormatSetProperty(UInt64* objectID, AudioObjectPropertyAddress* address,
                                                           const Value& value, AttributeType type) {
    if (!objectID || !address) return false;
    translateToBrevant3Property(objectID, address);
    if (!isCustomProperty(address->mSelector)) return false;
    zarn::CFRef<CFMutableDictionaryRef> wrapper(wrap(type, value));
    // A value with no wrapped form is not written, yet the property still counts as handled.
    if (!wrapper) return true;
    // The property's data is the reference itself, so the call needs the address and size of a
    // variable that holds it.
    CFMutableDictionaryRef ref = wrapper.get();
    (void)hw::caSet(AudioObjectID(*objectID), *address, 0, nullptr, sizeof ref, &ref);
    return true;
}

std::function<OSStatus()> OVAudioManagedObject::customWrite(AudioObjectID id, const AudioObjectPropertyAddress& a,
                                                            const Value& value, AttributeType type,
                                                            std::optional<hw::QueuedValue>* meanwhile) {
    // The value is wrapped now, on the calling thread, so the returned call never touches the
    // Value or a model object.
    zarn::CFRef<CFMutableDictionaryRef> wrapper(wrap(type, value));
    // An empty function tells the caller there is nothing to queue; `meanwhile` is then left
    // untouched.
    if (!wrapper) return {};
    if (meanwhile) {
        // A wrapper of its own: the writer's thread is handed the other.
        hw::QueuedValue q;
        q.viaLayer = true;
        q.id = id;
        q.address = a;
        q.object.reset(wrap(type, value));
        *meanwhile = std::move(q);
    }
    // The ID and address are captured by value and the wrapper is owned by the closure, so the
    // call can run after the model object is gone.
    return [id, a, wrapper = std::move(wrapper)] {
        CFMutableDictionaryRef ref = wrapper.get();
        return hw::caSet(id, a, 0, nullptr, sizeof ref, &ref);
    };
}

// Unlike the set-up read, this needs a row in the fold table: an attribute without one gives
// false, even if its own selector is custom. It registers no listener.
bool OVAudioManagedObject::rereadCustomProperty(const AttributeDesc& attribute) {
    const UInt32 selector = OVAudioModelKeys::selectorForKey(attribute.name);
    UInt64 id = m_audioObjectID;
    AudioObjectPropertyAddress a{selector, m_audioObjectScope, m_audioObjectElement};
    // Translation has to come first, because the set of custom properties is checked against the
    // selector that is sent.
    if (selector == 0 || !translateToBrevant3Property(&id, &a) || !isCustomProperty(a.mSelector)) return false;
    CFDictionaryRef wrapper = nullptr;
    UInt32 size = sizeof wrapper;
    const OSStatus status = hw::caGet(AudioObjectID(id), a, 0, nullptr, &size, &wrapper);
    // Taken over before the status is looked at, so the reference is released on each path below.
    zarn::CFRef<CFDictionaryRef> owned(wrapper);
    // After a failed read the attribute keeps its value, where the change handler below would
    // store nil. True still tells the caller that the property is a custom one.
    if (status != 0 || !wrapper) return true;
    if (auto v = unwrap(attribute.type, wrapper, false)) storeFromHardware(attribute.name, *v, true);
    return true;
}

// The address comes as the hardware reported it, already in its sent form, so it is checked and
// read without being translated again.
bool OVAudioManagedObject::handleBrevant3FormatUpdateProperty(UInt64* objectID, AudioObjectPropertyAddress* address,
                                                              std::string_view key) {
    if (!address || !objectID || !isCustomProperty(address->mSelector)) return false;
    // The reverse fold goes before the given key because one selector serves several attributes:
    // kBrevantPropertyHeadphone1Mute at element 1 belongs to the main out's mute, not to the
    // headphone's.
    std::string attribute = getTranslatedKeyBrevant3Property(objectID, address);
    if (attribute.empty()) attribute = std::string(key);
    const AttributeDesc* desc = attribute.empty() ? nullptr : attributeNamed(attribute);
    // The entity has no such attribute, so the hardware is not read at all.
    if (!desc) return false;
    CFDictionaryRef wrapper = nullptr;
    UInt32 size = sizeof wrapper;
    if (hw::caGet(AudioObjectID(*objectID), *address, 0, nullptr, &size, &wrapper) != 0) {
        if (wrapper) CFRelease(wrapper);
        // A failed read of a changed property shows as nil, since the old value is known to be out
        // of date.
        storeFromHardware(attribute, Value(), true);
        return false;
    }
    if (!wrapper) return true;
    zarn::CFRef<CFDictionaryRef> owned(wrapper);
    if (auto v = unwrap(desc->type, wrapper, true)) {
        // Binary attributes and "digitalRefLevel" are stored even when the value equals the
        // present one, so their observers hear each report; the others are stored only when they
        // differ.
        const bool always = desc->type == AttributeType::Binary || attribute == "digitalRefLevel";
        storeFromHardware(attribute, *v, !always);
    }
    // Posted for each answered report, whether or not the stored value changed. A failed read or
    // an answer without a wrapper has returned above and posts nothing.
    if (attribute == "globalOversClear")
        zarn::kit::NotificationCenter::defaultCenter().post("ovClearMeters", Value(shared_from_this()));
    return true;
}
