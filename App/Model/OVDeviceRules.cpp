/*
 * Decides which tabs and settings panes a device gets by evaluating predicate strings from a list
 * of per-model descriptions against the device object. A description is found through the device's
 * "modelUID", and its entries are then read by key. The tab question passes down to owned objects
 * when the device itself does not qualify, while the pane question stays with the device asked
 * about, apart from one pane that consults the peripherals' descriptions. Some panes depend on
 * fixed model UIDs or on the device's own values instead of a predicate. An installed query, kept
 * in a static without a lock, takes the place of these rules for callers that pass no
 * descriptions.
 */
#include "App/Model/OVDeviceRules.h"

#include <optional>
#include <string>

#include "App/Model/OVUtilities.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Predicate.h"

namespace zarn::model {

using kit::Dict;
using kit::Value;

namespace {

// The position is the tab number, from 0 for "hasInput" to 7 for "hasSystemSetup", so entries must
// not be reordered. The range test in tabSupported() has to change along with the length.
constexpr const char* kTabEntries[] = {"hasInput",        "hasOutput",        "hasDeviceSettings", "hasStandaloneRouting",
                                       "hasInputRouting", "hasOutputRouting", "hasMixer",          "hasSystemSetup"};

// A model tree is a few levels deep; the bound keeps a cyclic owned list from recursing for ever.
constexpr int kMaxDepth = 16;

// Anything but a string reads as empty, which the callers treat as a device without a model. `o`
// must not be null.
std::string stringFor(const OVDeviceRules::ObjectRef& o, const char* key) {
    const Value v = o->valueForKey(key);
    return v.isString() ? v.asString() : std::string();
}

OVDeviceRules::Objects ownedDeviceModels(const OVDeviceRules::ObjectRef& o, bool devicesOnly) {
    OVDeviceRules::Objects out;
    if (!o) return out;
    const Value owned = o->valueForKey("ownedObjects");
    if (!owned.isArray()) return out;
    for (const Value& e : owned.asArray()) {
        if (!e.isObject()) continue;
        if (devicesOnly && !OVUtilities::isDeviceModel(e.asObject())) continue;
        out.push_back(e.asObject());
    }
    return out;
}

// Every description whose "modelUID" equals `uid`, in file order.
std::vector<Dict> descriptionsFor(const kit::Value::Array& all, const std::string& uid) {
    std::vector<Dict> out;
    // Without this, a device that has no UID could match a description whose "modelUID" is empty.
    if (uid.empty()) return out;
    // The UID is passed as an argument and not pasted into the format, so quotes or operators in
    // it are not parsed as predicate syntax.
    const kit::Predicate match = kit::Predicate::parse("(modelUID == %@)", {Value(uid)});
    for (const Value& e : all)
        if (e.isDict() && match.evaluate(e.asDict())) out.push_back(e.asDict());
    return out;
}

// Uses the first match if several descriptions share the UID; later ones are not consulted here.
std::optional<Dict> descriptionOf(const kit::Value::Array& all, const OVDeviceRules::ObjectRef& device) {
    auto found = descriptionsFor(all, stringFor(device, "modelUID"));
    if (found.empty()) return std::nullopt;
    return found.front();
}

bool evaluate(const Value& format, const OVDeviceRules::ObjectRef& device) {
    // An absent entry counts as false and is not parsed. So does one that is not a string, such as
    // a plist boolean: the entry has to be predicate text.
    if (!format.isString() || format.asString().empty()) return false;
    return kit::Predicate::parse(format.asString()).evaluate(*device);
}

// The predicate under `key` of a segments dictionary.
bool predicate(const Dict& segments, const char* key, const OVDeviceRules::ObjectRef& device) {
    return evaluate(segments.get(key), device);
}

bool tabSupported(const kit::Value::Array& all, int32_t tab, const OVDeviceRules::ObjectRef& object, int depth) {
    // An object with no UID ends the search at once, its owned objects included. This differs from
    // a UID without a description, where the owned objects are still asked.
    if (!OVUtilities::isDeviceModel(object) || stringFor(object, "modelUID").empty()) return false;
    if (auto d = descriptionOf(all, object); d && !d->empty()) {
        const Value format = (tab >= 0 && tab <= 7) ? d->get(kTabEntries[tab]) : Value("FALSEPREDICATE");
        if (evaluate(format, object)) return true;
    }
    // The object at depth 16 is still tested itself, only its owned objects are not, so the search
    // covers 17 levels counting the first.
    if (depth >= kMaxDepth) return false;
    // No device filter is needed here, as the recursive call rejects other objects itself.
    for (const auto& child : ownedDeviceModels(object, false))
        if (tabSupported(all, tab, child, depth + 1)) return true;
    return false;
}

bool isAnyOf(const std::string& uid, std::initializer_list<const char*> uids) {
    for (const char* u : uids)
        if (uid == u) return true;
    return false;
}

// A function-local static is built on first use, so a query can be set even while other statics
// are still being initialised.
OVDeviceRules::SegmentQuery& segmentQuery() {
    static OVDeviceRules::SegmentQuery q;
    return q;
}

}  // namespace

bool OVDeviceRules::tabIsSupported(const kit::Value::Array& descriptions, int32_t tab, const ObjectRef& object) {
    return tabSupported(descriptions, tab, object, 0);
}

bool OVDeviceRules::doesDeviceSupportSegment(const kit::Value::Array& descriptions, const ObjectRef& device,
                                             int32_t segment, int32_t tab) {
    if (!OVUtilities::isDeviceModel(device)) return false;
    const auto d = descriptionOf(descriptions, device);
    if (!d || d->empty()) return false;
    const std::string uid = stringFor(device, "modelUID");
    // The tab has to be told apart before the segment, because the numbers overlap: segment 0 is
    // the peripheral prefix here and clocking on the System Setup tab.
    if (tab == OVUtilities::kTabDeviceSettings) {
        const Value group = d->get("DeviceSettingsSegments");
        if (!group.isDict()) return false;
        const Dict& s = group.asDict();
        switch (segment) {
            case kPeripheralPrefix: return predicate(s, "hasPeripheralPrefix", device);
            case kAudioInterfaceMode: return predicate(s, "hasAudioInterfaceMode", device);
            case kMeters: return predicate(s, "hasMeters", device);
            case kOpticalFormat: return predicate(s, "hasOpticalFormat", device);
            case kKV31HR: return predicate(s, "hasKV31HR", device);
            case kTesmorHD: return predicate(s, "hasTesmorHD", device);
            // Decided by UID alone, yet the device still needs a description with a
            // "DeviceSettingsSegments" dictionary to get this far.
            case kBinorTouch: return isAnyOf(uid, {"AppleUSBAudioDevice:Binor USB", "AppleUSBAudioDevice:Tesmor | Binor"});
            case kUnaroChannelSelection: {
                const Value selections = device->valueForKey("UnaroChannelSelections");
                // A single selection leaves nothing to choose, so the pane needs at least two.
                return selections.isArray() && selections.asArray().size() > 1;
            }
            case kBinorSettings: return uid == "AppleFWAudioDevice:Binor";
            case kMarquelSettings: return uid == "AppleFWAudioDevice:Marquel";
            case kInsertLabels: {
                // An explicit entry decides, even when it evaluates to false. Only without one are
                // the analog inputs searched for a channel that has an "insert".
                if (s.contains("hasInsertLabels")) return predicate(s, "hasInsertLabels", device);
                const Value channels = device->valueForKey("analogInChannels");
                if (!channels.isArray()) return false;
                for (const Value& c : channels.asArray())
                    if (c.isObject() && !c.asObject()->valueForKey("insert").isNilOrNull()) return true;
                return false;
            }
            case kTetrel: return isAnyOf(uid, {"AppleUSBAudioDevice:Tetrel", "AppleUSBAudioDevice:Tesmor | Tetrel"});
            case kMarquel2: return uid == "OrvaneThunderboltDevice:Marquel2";
            default: return false;
        }
    }
    if (tab == OVUtilities::kTabSystemSetup) {
        const Value group = d->get("SystemSetupSegments");
        if (!group.isDict()) return false;
        const Dict& s = group.asDict();
        switch (segment) {
            case kClocking: return predicate(s, "hasClocking", device);
            case kSystemMeters: return predicate(s, "hasMeters", device);
            case kKeyboardVolumeControl:
                // The peripherals' descriptions decide, each evaluated against the device asked about.
                for (const auto& p : peripheralDevices(device)) {
                    if (!p) continue;
                    // All descriptions with the peripheral's UID are tried, not just the first,
                    // and one true predicate is enough. For a device outside the card systems the
                    // list holds the device itself, so its own descriptions decide.
                    for (const Dict& pd : descriptionsFor(descriptions, stringFor(p, "modelUID"))) {
                        const Value ps = pd.get("SystemSetupSegments");
                        if (ps.isDict() && predicate(ps.asDict(), "hasKeyboardVolumeControl", device)) return true;
                    }
                }
                return false;
            case kSorvithSystem: return predicate(s, "hasSorvithSystem", device);
            default: return false;
        }
    }
    return false;
}

OVDeviceRules::Objects OVDeviceRules::peripheralDevices(const ObjectRef& device) {
    if (!device) return {};
    const std::string uid = OVUtilities::isDeviceModel(device) ? stringFor(device, "modelUID") : std::string();
    if (!isAnyOf(uid, {"com_orvanesonic_driver_Sorvith64:Sorvith64", "com_orvanesonic_driver_SorvithMobile:SorvithMobile"}))
        return {device};
    Objects out;
    // The loops go down exactly three levels, and each level must be a device model. A branch that
    // ends earlier adds nothing, so the result can be empty for a card system.
    for (const auto& a : ownedDeviceModels(device, true))
        for (const auto& b : ownedDeviceModels(a, true))
            for (const auto& c : ownedDeviceModels(b, true)) out.push_back(c);
    return out;
}

// Passing an empty function brings the built-in rules back.
void OVDeviceRules::setSegmentQuery(SegmentQuery query) { segmentQuery() = std::move(query); }

bool OVDeviceRules::doesDeviceSupportSegmentOnTab(const ObjectRef& device, int32_t segment, int32_t tab) {
    // The query's answer is final; a false does not fall through to the descriptions. Without a
    // query, descriptions that cannot be had also give false.
    if (const auto& q = segmentQuery()) return q(device, segment, tab);
    const auto descriptions = OVUtilities::getDeviceDescriptions();
    return descriptions && doesDeviceSupportSegment(*descriptions, device, segment, tab);
}

}  // namespace zarn::model
