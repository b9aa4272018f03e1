// The panel's utility class methods: strings, channel names, user preferences, device selection and
// the capability rules of the device descriptions.
#include "App/Model/OVUtilities.h"

#include "platform/base/Utf8.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Predicate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/objstore/ManagedObject.h"
#include "platform/objstore/Schema.h"

#include <algorithm>

namespace zarn::model {

using kit::Dict;
using kit::Value;

namespace {

// Takes texts and channel names apart, reads and sets preferences, and decides from predicate
// strings in the device descriptions what a device offers. Where characters are counted or
// compared, text is first decoded to code points, so one of several bytes counts as one. The
// channel-name getters are built on words(), and the stereo names on those getters. The device
// methods read model objects by key: the tab and segment tests fetch the descriptions, find the
// one for the device's model and evaluate its predicate on the device. An override of the
// descriptions is process-wide and affects all of these tests.
std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t at = 0; at < s.size();) out.push_back(utf8::next(s, at));
    return out;
}

std::string fromCodePoints(const std::vector<char32_t>& cps, size_t begin, size_t end) {
    std::string out;
    for (size_t i = begin; i < end; ++i) utf8::append(out, cps[i]);
    return out;
}

// Words separated by single spaces ("a  b" has an empty word between the spaces).
std::vector<std::string> words(std::string_view name) {
    std::vector<std::string> out;
    // Without this check the loop below would give one empty word for an empty name; callers rely
    // on an empty list here.
    if (name.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t sp = name.find(' ', start);
        // The last word has no space after it and runs to the end, so a name ending in a space
        // gets an empty last word: "Mic " gives "Mic" and "".
        out.emplace_back(name.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
        if (sp == std::string_view::npos) break;
        start = sp + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& w, size_t begin, size_t end) {
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        if (i > begin) out += ' ';
        out += w[i];
    }
    return out;
}

// Counts code points, not bytes, so an accented letter held in two bytes is still a one-character
// prefix.
bool isOneCharacter(std::string_view word) { return codePoints(word).size() == 1; }

// Wider than the split in words(), which cuts at the plain space only: a no-break space is trimmed
// at the ends of a name but stays part of a word inside it.
bool isWhiteSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 || c == 0xA0 ||
           c == 0x2028 || c == 0x2029 || (c >= 0x2000 && c <= 0x200A) || c == 0x3000;
}

std::string trimWhiteSpace(std::string_view s) {
    const auto cps = codePoints(s);
    size_t b = 0, e = cps.size();
    while (b < e && isWhiteSpace(cps[b])) ++b;
    while (e > b && isWhiteSpace(cps[e - 1])) --e;
    return fromCodePoints(cps, b, e);
}

// The object a key of `object` names, or null.
OVUtilities::ObjectRef objectForKey(const OVUtilities::ObjectRef& object, std::string_view key) {
    // A null object, a missing key and a value that is no object all end as null, so callers need
    // a single test.
    if (!object) return nullptr;
    const Value v = object->valueForKey(key);
    return v.isObject() ? v.asObject() : nullptr;
}

// Null references and elements that are no objects never fail here: they give an empty or shorter
// list, which lets the tree walks below go without checks of their own.
OVUtilities::Objects ownedObjects(const OVUtilities::ObjectRef& object) {
    OVUtilities::Objects out;
    if (!object) return out;
    const Value v = object->valueForKey("ownedObjects");
    if (!v.isArray()) return out;
    for (const Value& e : v.asArray())
        if (e.isObject()) out.push_back(e.asObject());
    return out;
}

// Dereferences the device, so callers establish that it is there first, by way of isDeviceModel().
std::string modelUID(const OVUtilities::ObjectRef& device) {
    const Value v = device->valueForKey("modelUID");
    return v.isString() ? v.asString() : std::string();
}

bool isCard(const std::string& uid) {
    return uid == "Sorvith 64 Card" || uid == "Sorvith Mobile Card" || uid == "Sorvith 64Voltbrig Card";
}

// Comparison is by object identity, not by content. A filled list whose devices name no object
// under the key gives an empty list, which is not the nullopt of an empty input.
std::optional<OVUtilities::Objects> distinct(const OVUtilities::Objects& devices, std::string_view key) {
    if (devices.empty()) return std::nullopt;
    OVUtilities::Objects out;
    for (const auto& d : devices) {
        auto s = objectForKey(d, key);
        // The move is the last use of the reference; the search before it still needs it.
        if (s && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
    }
    return out;
}

// Null entries of the selection are passed over. When nothing matches, the answer is an empty
// list, not nullopt.
std::optional<OVUtilities::Objects> devicesWith(const OVUtilities::ObjectRef& head, const OVUtilities::Objects& selection,
                                                std::string_view key) {
    if (!head || selection.empty()) return std::nullopt;
    OVUtilities::Objects out;
    for (const auto& d : selection)
        if (d && objectForKey(d, key) == head) out.push_back(d);
    return out;
}

// Handed out by reference so that the setter can assign to it. An empty array still counts as an
// override, and then no device has a description; only nullopt gives way to the bundle.
std::optional<kit::Value::Array>& descriptionsOverride() {
    static std::optional<kit::Value::Array> o;
    return o;
}

// The first description whose "modelUID" equals the device's.
std::optional<Dict> descriptionOf(const OVUtilities::ObjectRef& device, const kit::Value::Array& all) {
    const std::string uid = modelUID(device);
    // A device without a model UID must not match a description, whatever the array holds.
    if (uid.empty()) return std::nullopt;
    // The UID goes in as an argument instead of being pasted into the format, so quotes or spaces
    // in it can't change the predicate.
    const kit::Predicate match = kit::Predicate::parse("(modelUID == %@)", {Value(uid)});
    for (const Value& e : all)
        if (e.isDict() && match.evaluate(e.asDict())) return e.asDict();
    return std::nullopt;
}

// The predicate reads its keys from the device itself. Both callers rule out an empty format and a
// null device beforehand.
bool evaluate(const std::string& format, const OVUtilities::ObjectRef& device) {
    return kit::Predicate::parse(format).evaluate(*device);
}

// Indexed by the Tab values, so the order must follow that enum: kTabMixer is 6 and entry 6 is
// "hasMixer". A new tab also needs the range test in tabSupported() widened.
constexpr const char* kTabEntries[] = {"hasInput",        "hasOutput",        "hasDeviceSettings", "hasStandaloneRouting",
                                       "hasInputRouting", "hasOutputRouting", "hasMixer",          "hasSystemSetup"};
// Indexed by segment number, as is the next table; for example, segment 3 of the device settings
// tab asks "hasOpticalFormat". The lengths, 6 and 4, are repeated as bounds in
// doesDeviceSupportSegmentOnTab().
constexpr const char* kDeviceSettingsSegments[] = {"hasPeripheralPrefix", "hasAudioInterfaceMode", "hasMeters",
                                                   "hasOpticalFormat",    "hasKV31HR",             "hasTesmorHD"};
constexpr const char* kSystemSetupSegments[] = {"hasClocking", "hasMeters", "hasKeyboardVolumeControl",
                                                "hasSorvithSystem"};

// A device supports a tab when its own description says so or when a device model it owns does,
// searched depth first. An object that is no device model, or one without a model UID, ends its
// branch: nothing below it is looked at.
bool tabSupported(int32_t tab, const OVUtilities::ObjectRef& device, const kit::Value::Array& all, int depth) {
    if (!OVUtilities::isDeviceModel(device) || modelUID(device).empty()) return false;
    if (auto d = descriptionOf(device, all)) {
        // A tab number outside the table gets a predicate that is false for every device, so it
        // fails on this level and on each level below.
        const std::string format =
            (tab >= 0 && tab <= 7) ? d->get(kTabEntries[tab]).stringValue() : std::string("FALSEPREDICATE");
        if (!format.empty() && evaluate(format, device)) {
            // Once the mixer predicate holds, the routing device alone decides, and the owned
            // devices are not asked any more.
            if (tab != OVUtilities::kTabMixer) return true;
            // The mixer tab also needs mixers on the device that routes this one.
            auto routing = objectForKey(device, "routingDevice");
            // The cast also covers a missing routing device: a null pointer stays null and the
            // answer is false.
            auto* managed = dynamic_cast<kit::ManagedObject*>(routing.get());
            return managed && !managed->fetchedList("mixers").empty();
        }
    }
    // A model tree is a few levels deep; the bound keeps a cyclic owned list from recursing for ever.
    if (depth >= 16) return false;
    // Reached when the device has no description, or when its entry is empty or evaluates to
    // false.
    for (const auto& child : ownedObjects(device))
        if (tabSupported(tab, child, all, depth + 1)) return true;
    return false;
}

}  // namespace

// ---- strings ----------------------------------------------------------------------------------

bool OVUtilities::isCharacterInString(std::string_view characters, std::string_view string) {
    // Decoded once, before the loop. If either text is empty, nothing can match and the answer is
    // false.
    const auto wanted = codePoints(characters);
    for (char32_t c : codePoints(string))
        if (std::find(wanted.begin(), wanted.end(), c) != wanted.end()) return true;
    return false;
}

bool OVUtilities::isStringEmpty(std::optional<std::string_view> string) { return !string || string->empty(); }

// A `character` of no or several code points never matches, even when the string ends with that
// whole text.
bool OVUtilities::stringEndsWithCharacter(std::string_view string, std::string_view character) {
    const auto s = codePoints(string);
    const auto c = codePoints(character);
    return !s.empty() && c.size() == 1 && s.back() == c.front();
}

// With the legal characters "abc", "--ab-c--" becomes "ab-c". If nothing in the string is legal,
// the first loop runs to the end and the result is empty.
std::string OVUtilities::stringByTrimmingIllegalCharacters(std::string_view string, std::string_view legal) {
    const auto cps = codePoints(string);
    const auto ok = codePoints(legal);
    auto isLegal = [&](char32_t c) { return std::find(ok.begin(), ok.end(), c) != ok.end(); };
    size_t b = 0, e = cps.size();
    while (b < e && !isLegal(cps[b])) ++b;
    while (e > b && !isLegal(cps[e - 1])) --e;
    return fromCodePoints(cps, b, e);
}

// ---- channel names ----------------------------------------------------------------------------

std::string OVUtilities::getChannelNameWithoutPrefix(std::string_view name) {
    const auto w = words(name);
    // A lone word is kept even if it is one character long, since dropping it would leave no name:
    // "A" stays "A", while "A Analog 1" becomes "Analog 1".
    if (w.size() < 2) return std::string(name);
    return join(w, isOneCharacter(w[0]) ? 1 : 0, w.size());
}

std::string OVUtilities::getPrefixForChannelName(std::string_view name) {
    const auto w = words(name);
    return (!w.empty() && isOneCharacter(w[0])) ? w[0] : std::string();
}

// The words between the prefix and the number: "A Main Out 3" gives "Main Out". With a prefix and
// a number only, as in "A 1", the range is empty and so is the result.
std::string OVUtilities::getFunctionForChannelName(std::string_view name) {
    const auto w = words(name);
    if (w.size() < 2) return std::string();
    return join(w, isOneCharacter(w[0]) ? 1 : 0, w.size() - 1);
}

// Simply the last word, digits or not; this is how "N.A." comes back as a number and can be tested
// for in the stereo names.
std::string OVUtilities::getChannelNumberForChannelName(std::string_view name) {
    const auto w = words(name);
    return w.empty() ? std::string() : w.back();
}

// The prefix is taken from the left name alone, so that of the right one is lost: "A Analog 7" and
// "B Digital 8" give "A Analog 7/Digital 8".
std::string OVUtilities::getStereoNameForLeftChannel(std::string_view leftName, std::string_view rightName) {
    const std::string left = trimWhiteSpace(leftName), right = trimWhiteSpace(rightName);
    const std::string p = getPrefixForChannelName(left);
    const std::string fl = getFunctionForChannelName(left), fr = getFunctionForChannelName(right);
    const std::string nl = getChannelNumberForChannelName(left), nr = getChannelNumberForChannelName(right);
    if (nl == "N.A." && nr == "N.A.") return "N.A.";
    if (fl == fr) {
        if (p.empty()) return fl + " " + nl + "/" + nr;
        // Same function and same number, so the number is given once: "A Mic 1" and "B Mic 1"
        // become "A Mic 1". Without a prefix both are shown, as in "Mic 1/1".
        if (nl == nr) return p + " " + fl + " " + nr;
        return p + " " + fl + " " + nl + "/" + nr;
    }
    if (p.empty()) return fl + " " + nl + "/" + fr + " " + nr;
    return p + " " + fl + " " + nl + "/" + fr + " " + nr;
}

// Builds the full pair name and then takes off a one-character first word, so "A Analog 1/2"
// becomes "Analog 1/2".
std::string OVUtilities::getStereoNameWithoutPrefixForLeftChannel(std::string_view left, std::string_view right) {
    const std::string pair = getStereoNameForLeftChannel(left, right);
    if (pair == "N.A.") return pair;
    const auto w = words(pair);
    if (w.empty()) return std::string();
    return join(w, isOneCharacter(w[0]) ? 1 : 0, w.size());
}

// ---- user preferences ---------------------------------------------------------------------------

namespace {

void setPreference(std::string_view key, const Value& value, kit::UserDefaults* defaults) {
    if (!defaults) return;
    // Decides between storing and registering by whether the key has a value already, so this
    // lookup has to come before either call.
    if (!defaults->objectForKey(key).isNil())
        defaults->setObject(key, value);
    else
        defaults->registerDefaults(Dict{{std::string(key), value}});
    // A failed write was logged by the defaults; the value holds for this process either way.
    (void)defaults->synchronize();
}

}  // namespace

void OVUtilities::setBooleanUserPreference(std::string_view key, bool value, kit::UserDefaults* defaults) {
    setPreference(key, Value(value), defaults);
}

// Asking for a key without a value has a side effect: the fallback is registered, so a later set
// finds a value and stores the new one.
bool OVUtilities::getBooleanUserPreference(std::string_view key, bool fallback, kit::UserDefaults* defaults) {
    if (!defaults) return fallback;
    const Value v = defaults->objectForKey(key);
    if (v.isNil()) {
        setBooleanUserPreference(key, fallback, defaults);
        return fallback;
    }
    return v.boolValue();
}

void OVUtilities::setIntegerUserPreference(std::string_view key, int64_t value, kit::UserDefaults* defaults) {
    // int64_t is plain long on some platforms; the cast settles on long long for the Value.
    setPreference(key, Value(static_cast<long long>(value)), defaults);
}

int64_t OVUtilities::getIntegerUserPreference(std::string_view key, int64_t fallback, kit::UserDefaults* defaults) {
    if (!defaults) return fallback;
    const Value v = defaults->objectForKey(key);
    if (v.isNil()) {
        setIntegerUserPreference(key, fallback, defaults);
        return fallback;
    }
    return v.integerValue();
}

// ---- devices ----------------------------------------------------------------------------------

bool OVUtilities::isDeviceModel(const ObjectRef& object) {
    const auto* managed = dynamic_cast<const kit::ManagedObject*>(object.get());
    return managed && managed->entity().name() == "Device";
}

std::optional<OVUtilities::Objects> OVUtilities::getSystemDevices(const Objects& devices) {
    return distinct(devices, "systemDevice");
}

std::optional<OVUtilities::Objects> OVUtilities::getRoutingDevices(const Objects& devices) {
    return distinct(devices, "routingDevice");
}

std::optional<OVUtilities::Objects> OVUtilities::getDevicesForSystem(const ObjectRef& system, const Objects& selection) {
    return devicesWith(system, selection, "systemDevice");
}

std::optional<OVUtilities::Objects> OVUtilities::getDevicesForRouting(const ObjectRef& routing,
                                                                      const Objects& selection) {
    return devicesWith(routing, selection, "routingDevice");
}

// A null device gives an empty list, and an object that is no card, or no device model at all,
// comes back alone. A card never appears in its own result, which is empty if nothing hangs below
// its ports.
OVUtilities::Objects OVUtilities::getPeripheralDevicesForRoutingDevice(const ObjectRef& device) {
    if (!device) return {};
    if (!isDeviceModel(device) || !isCard(modelUID(device))) return {device};
    Objects out;
    for (const auto& port : ownedObjects(device)) {
        if (!isDeviceModel(port)) continue;
        for (const auto& converter : ownedObjects(port))
            if (isDeviceModel(converter)) out.push_back(converter);
    }
    return out;
}

std::optional<kit::Value::Array> OVUtilities::getDeviceDescriptions() {
    if (descriptionsOverride()) return descriptionsOverride();
    return kit::Bundle::main().arrayResource("deviceDescriptionsZarn.plist");
}

void OVUtilities::setDeviceDescriptionsForTesting(std::optional<kit::Value::Array> descriptions) {
    descriptionsOverride() = std::move(descriptions);
}

bool OVUtilities::deviceIsHiddenInBrevant(const ObjectRef& device) {
    if (!isDeviceModel(device)) return false;
    const auto all = getDeviceDescriptions();
    if (!all) return false;
    const auto d = descriptionOf(device, *all);
    // Only the presence of the key counts; its value is not read, so an entry set to false hides
    // the device too.
    return d && d->contains("hiddenInBrevant");
}

bool OVUtilities::tabIsSupportedByDevice(int32_t tab, const ObjectRef& device) {
    const auto all = getDeviceDescriptions();
    if (!all) return false;
    return tabSupported(tab, device, *all, 0);
}

// Stops at the first device that supports the tab; an empty list gives false.
bool OVUtilities::isTabSupportedByAnyDevices(int32_t tab, const Objects& devices) {
    return std::any_of(devices.begin(), devices.end(), [&](const ObjectRef& d) { return tabIsSupportedByDevice(tab, d); });
}

// Judges the device by its own description alone, without the descent into owned devices that the
// tab test makes.
bool OVUtilities::doesDeviceSupportSegmentOnTab(const ObjectRef& device, int32_t segment, int32_t tab) {
    if (!isDeviceModel(device)) return false;
    const auto all = getDeviceDescriptions();
    if (!all) return false;
    const auto d = descriptionOf(device, *all);
    if (!d) return false;
    // Stays in force for other tabs, for segments out of range and for a description without the
    // group, so all of these end in false.
    std::string format = "FALSEPREDICATE";
    const Value* group = nullptr;
    const char* entry = nullptr;
    if (tab == kTabDeviceSettings && segment >= 0 && segment < 6) {
        group = d->find("DeviceSettingsSegments");
        entry = kDeviceSettingsSegments[segment];
    } else if (tab == kTabSystemSetup && segment >= 0 && segment < 4) {
        group = d->find("SystemSetupSegments");
        entry = kSystemSetupSegments[segment];
    }
    if (group && group->isDict() && entry) {
        const Value* v = group->asDict().find(entry);
        if (!v) return false;
        format = v->stringValue();
    }
    if (format.empty()) return false;
    return evaluate(format, device);
}

std::vector<std::string> OVUtilities::getCurrentDeviceUIDStrings(const ObjectRef& root) {
    std::vector<std::string> out;
    for (const auto& o : ownedObjects(root)) {
        std::string s;
        // An owned object that is no device model leaves its string empty, yet still gets a place,
        // so the results line up with the owned objects.
        appendDeviceUID(o, s);
        out.push_back(std::move(s));
    }
    return out;
}

// Appends to what the string holds, a device's own UID before those of the devices it owns, with
// no separator. An object that is no device model ends its branch.
void OVUtilities::appendDeviceUID(const ObjectRef& object, std::string& string) {
    if (!isDeviceModel(object)) return;
    string += object->valueForKey("deviceUID").stringValue();
    for (const auto& o : ownedObjects(object)) appendDeviceUID(o, string);
}

}  // namespace zarn::model
