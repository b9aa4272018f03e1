/*
 * Turns a property-list description of audio devices into specs and registers them with the
 * process-wide HalHost. parseScriptedDevices validates everything and touches no host state,
 * giving each entry's owned objects as indexes of earlier entries; loadScriptedDevices then adds
 * the entries in order and swaps those indexes for the object IDs the host returned. The order of
 * the description therefore matters from parsing to removal, which runs backwards so that owners
 * go before what they own. Errors travel as a false or nullopt result plus a text in the caller's
 * optional string.
 */
#include "platform/testsupport/ScriptedDevices.h"

#include "platform/foundation/HfsType.h"
#include "platform/foundation/PlistFile.h"

#include <algorithm>
#include <charconv>

namespace zarn::testing {

using zarn::hal::DeviceSpec;
using zarn::hal::ScriptedProperty;
using zarn::kit::Dict;
using zarn::kit::Value;

namespace {

// Packs four characters into an integer, the first in the top byte: "abcd" and "'abcd'" both give
// 0x61626364. Anything but a string of four characters, after unquoting and padding, gives
// nullopt.
std::optional<UInt32> fourCC(const Value& v) {
    if (!v.isString()) return std::nullopt;
    std::string s = v.asString();
    // The key table writes codes quoted ('abcd'); a code of three letters has a trailing space.
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
    // Padding comes after unquoting, so "'abc'" also becomes "abc " and gives 0x61626320.
    if (s.size() == 3) s += ' ';
    if (s.size() != 4) return std::nullopt;
    return (UInt32(UInt8(s[0])) << 24) | (UInt32(UInt8(s[1])) << 16) | (UInt32(UInt8(s[2])) << 8) | UInt32(UInt8(s[3]));
}

// Returns false in every case, so a bool parser can report and leave in one statement; a null
// `error` just drops the text.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool isInteger(const Value& v) { return v.kind() == Value::Kind::Int || v.kind() == Value::Kind::UInt; }

// Fills `p` from one property dictionary. On failure `p` may be half filled, so callers must
// discard it.
bool parseProperty(const Dict& d, const Dict* modelKeys, ScriptedProperty& p, std::string* error) {
    std::optional<UInt32> sel;
    if (d.contains("selector")) {
        // An explicit selector wins over a key. A key is usable only when the caller passed a key
        // table; without one, a property that has only a key fails below.
        sel = fourCC(d.get("selector"));
    } else if (d.contains("key") && modelKeys) {
        sel = fourCC(modelKeys->get(d.get("key").stringValue()));
    }
    if (!sel) return fail(error, "a property without a usable selector or key: " + d.get("key").stringValue() +
                                     d.get("selector").stringValue());
    p.selector = *sel;
    if (d.contains("scope")) {
        const auto scope = fourCC(d.get("scope"));
        if (!scope) return fail(error, "a bad scope");
        p.scope = *scope;
    }
    if (d.contains("element")) {
        if (!isInteger(d.get("element"))) return fail(error, "a bad element");
        p.element = d.get("element").unsignedIntValue();
    }
    p.settable = d.get("settable").boolValue();
    // Counts the value forms found. Each form overwrites p.kind, so the result is meaningful only
    // if the final count is one.
    int values = 0;
    if (const Value* v = d.find("u32")) {
        if (!isInteger(*v)) return fail(error, "u32 is no integer");
        p.kind = ScriptedProperty::Kind::U32;
        p.u32 = v->unsignedIntValue();
        ++values;
    }
    if (const Value* v = d.find("f64")) {
        if (!v->isNumber()) return fail(error, "f64 is no number");
        p.kind = ScriptedProperty::Kind::F64;
        p.f64 = v->doubleValue();
        ++values;
    }
    if (const Value* v = d.find("string")) {
        if (!v->isString()) return fail(error, "string is no string");
        p.kind = ScriptedProperty::Kind::String;
        p.str = v->asString();
        ++values;
    }
    if (const Value* v = d.find("ids")) {
        if (!v->isArray()) return fail(error, "ids is no array");
        p.kind = ScriptedProperty::Kind::Ids;
        for (const Value& id : v->asArray()) {
            if (!isInteger(id)) return fail(error, "an id is no integer");
            p.ids.push_back(id.unsignedIntValue());
        }
        ++values;
    }
    if (const Value* v = d.find("bytes")) {
        if (!v->isBytes()) return fail(error, "bytes is no data");
        p.kind = ScriptedProperty::Kind::Bytes;
        p.bytes.assign(v->asBytes().begin(), v->asBytes().end());
        ++values;
    }
    for (const char* table : {"names", "numbers"}) {
        const Value* v = d.find(table);
        if (!v) continue;
        if (!v->isDict()) return fail(error, std::string(table) + " is no dictionary");
        const bool names = std::string(table) == "names";
        p.kind = names ? ScriptedProperty::Kind::Names : ScriptedProperty::Kind::Numbers;
        for (const auto& [key, value] : v->asDict()) {
            uint32_t id = 0;
            // Ids are decimal and must use up the whole key: "12x" stops at the x and "4294967296"
            // overflows 32 bits, so both are refused. "7" and "07" name the same id, and the one
            // visited later wins.
            const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
            if (key.empty() || ec != std::errc() || end != key.data() + key.size())
                return fail(error, "a table key is no 32-bit id: " + key);
            if (names) {
                if (!value.isString()) return fail(error, "a name is no string");
                p.names[UInt32(id)] = value.asString();
            } else {
                if (!isInteger(value)) return fail(error, "a number is no integer");
                p.numbers[UInt32(id)] = value.unsignedIntValue();
            }
        }
        ++values;
    }
    if (const Value* v = d.find("twoPartString")) {
        // Text and data share the TwoPart kind and differ in the field they fill, str or bytes.
        // Empty text is refused here, while empty data passes below.
        if (!v->isString() || v->asString().empty()) return fail(error, "twoPartString is no text");
        p.kind = ScriptedProperty::Kind::TwoPart;
        p.str = v->asString();
        ++values;
    }
    if (const Value* v = d.find("twoPartBytes")) {
        if (!v->isBytes()) return fail(error, "twoPartBytes is no data");
        p.kind = ScriptedProperty::Kind::TwoPart;
        p.bytes.assign(v->asBytes().begin(), v->asBytes().end());
        ++values;
    }
    // Zero means no value was given, two or more that p.kind hides an earlier one, as with "u32"
    // beside "f64".
    if (values != 1) return fail(error, "a property needs exactly one value");
    return true;
}

}  // namespace

// Stops at the first malformed entry and returns nothing of those already parsed.
std::optional<ScriptedDescription> parseScriptedDevices(const Dict& root, const Dict* modelKeys, std::string* error) {
    const Value& devices = root.get("devices");
    if (!devices.isArray()) {
        fail(error, "no \"devices\" array");
        return std::nullopt;
    }
    ScriptedDescription out;
    for (const Value& entry : devices.asArray()) {
        if (!entry.isDict()) {
            fail(error, "a device is no dictionary");
            return std::nullopt;
        }
        const Dict& d = entry.asDict();
        ScriptedDescription::Entry e;
        e.id = d.get("id").stringValue();
        // Ids must be unique because "owns" finds entries by id and the loaded result maps each id
        // to one object.
        if (e.id.empty() || std::any_of(out.entries.begin(), out.entries.end(), [&](const auto& o) { return o.id == e.id; })) {
            fail(error, "a device without an id of its own: \"" + e.id + "\"");
            return std::nullopt;
        }
        DeviceSpec& s = e.spec;
        s.name = d.get("name").stringValue();
        s.manufacturer = d.get("manufacturer").stringValue();
        s.uid = d.get("uid").stringValue();
        s.modelUID = d.get("modelUID").stringValue();
        // The transport type is fixed; the description has no key for it.
        s.transportType = kAudioDeviceTransportTypeUSB;
        if (d.contains("class")) {
            const auto cls = fourCC(d.get("class"));
            if (!cls) {
                fail(error, "a bad class");
                return std::nullopt;
            }
            s.objectClass = *cls;
        }
        // Only finished entries are searched, and this one is appended at the end of the loop, so
        // a device can own neither itself nor a later one and no cycle can form. If "a" and "b"
        // come first, owning ["b", "a"] stores {1, 0}.
        for (const Value& o : d.get("owns").asArray()) {
            auto it = std::find_if(out.entries.begin(), out.entries.end(),
                                   [&](const auto& x) { return x.id == o.stringValue(); });
            if (it == out.entries.end()) {
                fail(error, "\"" + e.id + "\" owns \"" + o.stringValue() + "\", which is not described before it");
                return std::nullopt;
            }
            e.owns.push_back(size_t(it - out.entries.begin()));
        }
        for (const Value& st : d.get("streams").asArray()) {
            zarn::hal::StreamSpec ss;
            ss.isInput = st.asDict().get("input").boolValue();
            ss.channels = st.asDict().get("channels").unsignedIntValue();
            if (st.asDict().contains("startingChannel"))
                ss.startingChannel = st.asDict().get("startingChannel").unsignedIntValue();
            ss.name = st.asDict().get("name").stringValue();
            if (ss.channels == 0 || ss.channels > 256) {
                fail(error, "a stream needs 1 to 256 channels");
                return std::nullopt;
            }
            s.streams.push_back(ss);
        }
        for (const Value& pv : d.get("properties").asArray()) {
            ScriptedProperty p;
            if (!pv.isDict() || !parseProperty(pv.asDict(), modelKeys, p, error)) {
                // Puts the device's id before the message, since parseProperty does not know which
                // device it works for.
                if (error) *error = "\"" + e.id + "\": " + *error;
                return std::nullopt;
            }
            s.scripted.push_back(std::move(p));
        }
        out.entries.push_back(std::move(e));
    }
    return out;
}

// The whole description is parsed before the first addDevice, so a malformed one adds nothing to
// the host.
std::optional<ScriptedDevices> loadScriptedDevices(const std::string& path, const Dict* modelKeys, std::string* error) {
    const std::optional<Dict> root = zarn::kit::PlistFile::readDict(path);
    if (!root) {
        fail(error, "cannot read " + path);
        return std::nullopt;
    }
    std::optional<ScriptedDescription> description = parseScriptedDevices(*root, modelKeys, error);
    if (!description) return std::nullopt;
    ScriptedDevices out;
    auto& host = zarn::hal::HalHost::instance();
    for (auto& e : description->entries) {
        // out.ids grows in step with the entries and owned indexes are smaller than the current
        // one, so the ID needed here is already known. It has to be in the spec before addDevice
        // gets it.
        for (size_t o : e.owns) e.spec.ownedObjects.push_back(out.ids[o]);
        const AudioObjectID id = host.addDevice(e.spec);
        out.ids.push_back(id);
        out.byName[e.id] = id;
    }
    return out;
}

// Owned objects were added before their owners, so the reverse order takes owners out first.
// Results are ignored, so one failed removal does not keep the rest from being tried.
void removeScriptedDevices(const ScriptedDevices& devices) {
    auto& host = zarn::hal::HalHost::instance();
    for (auto it = devices.ids.rbegin(); it != devices.ids.rend(); ++it) (void)host.removeDevice(*it);
}

// The property is settable, whereas a described one has to ask for that. Mind the argument order:
// value, then element, then scope.
ScriptedProperty scriptedU32(UInt32 selector, UInt32 value, UInt32 element, UInt32 scope) {
    ScriptedProperty p;
    p.selector = selector;
    p.scope = scope;
    p.element = element;
    p.kind = ScriptedProperty::Kind::U32;
    p.u32 = value;
    p.settable = true;
    return p;
}

}  // namespace zarn::testing
