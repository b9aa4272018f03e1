// The channel model.
#include "App/Model/OVAudioChannelModel.h"

#include "App/Model/OVAudioStreamModel.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"

#include <algorithm>
#include <cstring>

using zarn::kit::Value;
namespace hw = zarn::model::hw;

// Publishes the channel's computed values under string keys. KV_KEY entries also name a setter,
// while KV_GETTER entries can only be read.
KV_TABLE(OVAudioChannelModel) {
    KV_GETTER(refLevelOptions, refLevelOptions);
    KV_KEY(refLevelOption, refLevelOption, setRefLevelOption);
    KV_GETTER(digitalRefLevelOptions, digitalRefLevelOptions);
    KV_KEY(digitalRefLevelOption, digitalRefLevelOption, setDigitalRefLevelOption);
    KV_GETTER(groupOptions, groupOptions);
    KV_KEY(groupOption, groupOption, setGroupOption);
    KV_GETTER(insertOptions, insertOptions);
    KV_KEY(insertOption, insertOption, setInsertOption);
    KV_GETTER(softLimitOptions, softLimitOptions);
    KV_KEY(softLimitOption, softLimitOption, setSoftLimitOption);
    KV_GETTER(refLevelOptionIDs, refLevelOptionIDs);
    KV_GETTER(refLevelOptionNames, refLevelOptionNames);
    KV_GETTER(insertOptionsEnables, insertOptionsEnables);
    KV_GETTER(gainMinimum, gainMinimum);
    KV_GETTER(gainMaximum, gainMaximum);
    KV_GETTER(trimMinimum, trimMinimum);
    KV_GETTER(trimMaximum, trimMaximum);
    KV_GETTER(trackingPhantomPower, trackingPhantomPower);
    KV_GETTER(trackingDigitalRefLevel, trackingDigitalRefLevel);
    KV_GETTER(routingObjectID, routingObjectID);
    KV_GETTER(routingElement, routingElement);
    KV_GETTER(peakValue, peakValue);
    // Reading this key has a side effect: isOver() releases the held over, so a read through the
    // key counts as having seen it.
    KV_GETTER(isOver, isOver);
    KV_GETTER(channelID, channelID);
    KV_GETTER(channelNumber, channelNumber);
    KV_GETTER(isInput, isInput);
    KV_KEY(channelCategoryName, channelCategoryName, setChannelCategoryName);
    // The entries from here on name, for each computed key, the stored keys it is worked out from,
    // so that observers of the computed key learn of a change in them. A getter that starts to use
    // another stored key needs it added here.
    KV_AFFECTING(trackingDigitalRefLevel, "refLevel", "digitalRefLevel");
    KV_AFFECTING(trackingPhantomPower, "refLevel");
    KV_AFFECTING(refLevelOption, "refLevel");
    KV_AFFECTING(trimMinimum, "trimValueRange");
    KV_AFFECTING(trimMaximum, "trimValueRange");
    KV_AFFECTING(gainMinimum, "gainRange");
    KV_AFFECTING(gainMaximum, "gainRange");
    KV_AFFECTING(routingObjectID, "routing");
    KV_AFFECTING(routingElement, "routing");
    KV_AFFECTING(digitalRefLevelOption, "digitalRefLevel");
    KV_AFFECTING(groupOption, "group");
    KV_AFFECTING(insertOption, "insert");
    KV_AFFECTING(insertOptionsEnables, "insert", "insertIDs");
    KV_AFFECTING(softLimitOption, "softLimit");
    KV_AFFECTING(softLimitOptions, "softLimitIDs");
}

// The base call comes first because m_channelID is copied from m_audioObjectID afterwards. Marking
// the routing as stale here makes the first routing getter fetch it, rather than this call.
void OVAudioChannelModel::initWithID(UInt64 objectID, UInt32 element, bool isInput) {
    OVAudioManagedObject::initWithID(objectID, element,
                                     isInput ? kAudioObjectPropertyScopeInput : kAudioObjectPropertyScopeOutput);
    m_routingNeedsHWUpdate = true;
    m_channelID = m_audioObjectID;
    m_channelNumber = element;
    m_isInput = isInput;
}

// Null when the relation is empty or holds an object of another type, so callers must test the
// result.
std::shared_ptr<OVAudioStreamModel> OVAudioChannelModel::stream() const {
    return std::dynamic_pointer_cast<OVAudioStreamModel>(relatedObject("stream"));
}

// Turns the packed ID list stored under idsKey into a list of options, with the names looked up
// through nameSelector. With a null cache the list is built again on each call.
Value OVAudioChannelModel::optionsFor(const char* idsKey, UInt32 nameSelector, Value* cache) {
    if (cache && !cache->isNil()) return *cache;
    const Value ids = primitiveValueForKey(idsKey);
    Value list = objectsArrayWithIDs(ids, nameSelector);
    // A cached list is kept once built from a non-empty ID list, even when every name failed.
    if (cache && ids.asBytes().size() >= 4) *cache = list.isNil() ? Value(Value::Array{}) : list;
    return list;
}

// The choice is not stored as an option: it is looked up each time from the ID under idKey, so it
// follows that ID when something other than a setter changes it.
Value OVAudioChannelModel::selectedOption(const Value& options, const char* idKey) {
    return objectInArray(options, primitiveValueForKey(idKey));
}

void OVAudioChannelModel::chooseOption(const Value& option, const char* idKey, std::string* nameStore) {
    const Value& id = option.asDict().get("audioObjectID");
    // An option without an ID stores an empty Value rather than 0, which keeps "nothing chosen"
    // distinct from an option whose ID is 0.
    setValue(idKey, id.isNilOrNull() ? Value() : Value(unsigned(id.unsignedIntValue())));
    *nameStore = option.asDict().get("name").stringValue();
}

// Uses no cache, unlike the digital list below, so each call looks at the current refLevelIDs.
Value OVAudioChannelModel::refLevelOptions() { return optionsFor("refLevelIDs", kBrevantPropertyAnalogIOTypeNameForID,
                                                                 nullptr); }
// Builds the whole list in order to find one entry, so a loop should not call it repeatedly.
Value OVAudioChannelModel::refLevelOption() { return selectedOption(refLevelOptions(), "refLevel"); }
void OVAudioChannelModel::setRefLevelOption(const Value& o) { chooseOption(o, "refLevel", &m_refLevelOptionName); }
Value OVAudioChannelModel::digitalRefLevelOptions() {
    return optionsFor("digitalRefLevelIDs", kBrevantPropertyDigitalRefLevelNameForID, &m_digitalRefLevelOptionsCache);
}
Value OVAudioChannelModel::digitalRefLevelOption() { return selectedOption(digitalRefLevelOptions(), "digitalRefLevel"); }
void OVAudioChannelModel::setDigitalRefLevelOption(const Value& o) {
    chooseOption(o, "digitalRefLevel", &m_digitalRefLevelOptionName);
}
Value OVAudioChannelModel::groupOptions() { return optionsFor("groupIDs", kBrevantPropertyGroupNameForID, nullptr); }
Value OVAudioChannelModel::groupOption() { return selectedOption(groupOptions(), "group"); }
void OVAudioChannelModel::setGroupOption(const Value& o) { chooseOption(o, "group", &m_groupOptionName); }
Value OVAudioChannelModel::insertOptions() { return optionsFor("insertIDs", kBrevantPropertyInsertNameForID, nullptr); }
Value OVAudioChannelModel::insertOption() { return selectedOption(insertOptions(), "insert"); }
void OVAudioChannelModel::setInsertOption(const Value& o) { chooseOption(o, "insert", &m_insertOptionName); }
Value OVAudioChannelModel::softLimitOptions() {
    return optionsFor("softLimitIDs", kBrevantPropertySoftLimitNameForID, &m_softLimitOptionsCache);
}
Value OVAudioChannelModel::softLimitOption() { return selectedOption(softLimitOptions(), "softLimit"); }
void OVAudioChannelModel::setSoftLimitOption(const Value& o) { chooseOption(o, "softLimit", &m_softLimitOptionName); }

Value OVAudioChannelModel::refLevelOptionIDs() {
    const auto& b = primitiveValueForKey("refLevelIDs").asBytes();
    Value::Array ids;
    // The bytes are 32-bit IDs laid end to end, and the bound drops an incomplete one at the end:
    // 10 bytes give the IDs at offsets 0 and 4. Copying with memcpy avoids assuming that the
    // buffer is aligned.
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        UInt32 v;
        std::memcpy(&v, b.data() + i, 4);
        ids.push_back(Value(unsigned(v)));
    }
    return Value(std::move(ids));
}

Value OVAudioChannelModel::refLevelOptionNames() {
    Value::Array names;
    // The list is made for this call: keep it alive while it is read.
    const Value options = refLevelOptions();
    // Takes one entry per option in the list's order, so index i here matches index i of
    // refLevelOptions().
    for (const Value& o : options.asArray()) names.push_back(o.asDict().get("name"));
    return Value(std::move(names));
}

Value OVAudioChannelModel::insertOptionsEnables() {
    const auto& b = primitiveValueForKey("insertIDs").asBytes();
    Value::Array enables;
    // The question is put for this channel only: its scope and its number as the element.
    const AudioObjectPropertyAddress a{kBrevantPropertyInsertEnableForID, m_audioObjectScope, UInt32(m_channelNumber)};
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        UInt32 id;
        std::memcpy(&id, b.data() + i, 4);
        UInt32 enabled = 0;
        // Core Audio's translation form: the ID goes in through the first pointer and the answer
        // comes back through the second into `enabled`. The size passed to the call is therefore
        // that of this structure, not of the answer.
        AudioValueTranslation t{&id, sizeof id, &enabled, sizeof enabled};
        UInt32 size = sizeof t;
        if (hw::get(m_channelID, a, 0, nullptr, &size, &t) == 0) enables.push_back(Value(enabled != 0));
    }
    return Value(std::move(enables));
}

// A range is two Float64 values side by side, minimum then maximum; half is 0 or 1. Half 1 needs
// 16 bytes and reads from offset 8, so with only 8 bytes stored the minimum is returned and the
// maximum reads 0.0. Missing data thus gives 0.0 for both, which callers cannot tell from a real
// zero.
double OVAudioChannelModel::rangeHalf(const char* key, int half) {
    const auto& b = primitiveValueForKey(key).asBytes();
    if (b.size() < size_t(8 * (half + 1))) return 0.0;
    Float64 v;
    std::memcpy(&v, b.data() + 8 * half, 8);
    return v;
}

Value OVAudioChannelModel::gainMinimum() { return Value(rangeHalf("gainRange", 0)); }
Value OVAudioChannelModel::gainMaximum() { return Value(rangeHalf("gainRange", 1)); }
Value OVAudioChannelModel::trimMinimum() { return Value(rangeHalf("trimValueRange", 0)); }
Value OVAudioChannelModel::trimMaximum() { return Value(rangeHalf("trimValueRange", 1)); }

Value OVAudioChannelModel::trackingPhantomPower() {
    // Derived from the reference level alone: true for ID 3 and false for every other ID.
    return Value(primitiveValueForKey("refLevel").unsignedIntValue() == 3);
}

// Has three answers. Any reference level other than 0 or 1 gives true without looking further: 2
// gives true. With 0 or 1 the digital level decides: none stored gives the not-applicable marker,
// and a stored one gives false, whatever its value.
Value OVAudioChannelModel::trackingDigitalRefLevel() {
    const UInt32 ref = primitiveValueForKey("refLevel").unsignedIntValue();
    if (ref != 0 && ref != 1) return Value(true);
    if (primitiveValueForKey("digitalRefLevel").isNilOrNull()) return Value::notApplicable();
    return Value(false);
}

void OVAudioChannelModel::routeToChannelWithID(UInt64 objectID, UInt64 element) {
    // The layout that routingObjectID() and routingElement() read back: the object ID in bytes 0
    // to 7, the element in bytes 8 to 15, both in the machine's byte order. Routing to object 7,
    // element 2 puts 7 in the first half and 2 in the second. Change all three methods together.
    uint8_t bytes[16];
    std::memcpy(bytes, &objectID, 8);
    std::memcpy(bytes + 8, &element, 8);
    setValue("routing", Value::bytes(bytes, sizeof bytes));
}

// Fetches the routing at most once after initWithID. Whichever of the two getters runs first
// causes the read, and later calls use the stored bytes.
void OVAudioChannelModel::refreshRouting(UInt32 scope) {
    if (!m_routingNeedsHWUpdate) return;
    if (const zarn::kit::AttributeDesc* a = attributeNamed("routing"))
        getPropertyFromHardware(*a, UInt32(m_channelNumber), scope);
    // Cleared whether or not the read brought a value, so a getter that is called often does not
    // query the hardware each time.
    m_routingNeedsHWUpdate = false;
}

UInt64 OVAudioChannelModel::routingObjectID() {
    refreshRouting(kAudioObjectPropertyScopeGlobal);
    const auto& b = primitiveValueForKey("routing").asBytes();
    UInt64 v = 0;
    // Copies no more than is there; a shorter value leaves the remaining bytes of v zero, and an
    // empty one gives 0.
    if (!b.empty()) std::memcpy(&v, b.data(), std::min<size_t>(b.size(), 8));
    return v;
}

UInt64 OVAudioChannelModel::routingElement() {
    refreshRouting(m_audioObjectScope);
    const auto& b = primitiveValueForKey("routing").asBytes();
    UInt64 v = 0;
    // The element starts after the 8-byte object ID, so a value of exactly 8 bytes has none and
    // gives 0, while one of 12 bytes supplies only the first 4 bytes of v.
    if (b.size() > 8) std::memcpy(&v, b.data() + 8, std::min<size_t>(b.size() - 8, 8));
    return v;
}

// Holds an over until it has been read, so that a short one is not lost between two reads. After
// setOver(true) and setOver(false), isOver() still returns true; the next setOver(false) then
// clears it.
void OVAudioChannelModel::setOver(bool value) {
    if (!m_overPending) m_over = value;
    if (value) m_overPending = true;
}

bool OVAudioChannelModel::isOver() {
    // Releases the hold but leaves m_over as it is, so a second reader before the next setOver()
    // gets the same answer.
    m_overPending = false;
    return m_over;
}
