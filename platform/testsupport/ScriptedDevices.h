// Scripted devices for tests: a description (a property list) of a model's devices, each with its
// properties, answers and writable values and the sub-objects it owns, added to the process's
// audio hardware layer, where the panel finds them as it finds a unit; every write the layer
// accepts is recorded (HalHost::recordedScriptedSets).
//
// The description's root dictionary holds "devices", an array of dictionaries, owned objects
// before their owners:
//   "id" (a name the description and the test use), "name", "manufacturer", "uid", "modelUID",
//   "class" ("adev", default, or "OVCp" for a sub-object reached through its owner only),
//   "owns" (ids of devices above), "streams" ([{"input", "channels", "startingChannel", "name"}]),
//   "properties": [{"selector" ('abcd') or "key" (a model key, through the key table given),
//                   "scope" ('glob' by default), "element" (0), "settable" (false), and one value:
//                   "u32", "f64", "string", "ids" ([integers]), "bytes" (data), "names" ({id: text}),
//                   "numbers" ({id: integer}), "twoPartString" (text) or "twoPartBytes" (data)}].
#pragma once

#include "platform/foundation/Value.h"
#include "platform/hal/HalHost.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarn::testing {

struct ScriptedDevices {
    std::vector<AudioObjectID> ids;               // in the description's order
    std::map<std::string, AudioObjectID> byName;  // by "id"
    AudioObjectID operator[](const std::string& name) const {
        auto it = byName.find(name);
        return it == byName.end() ? kAudioObjectUnknown : it->second;
    }
};

// Parses a description into DeviceSpecs (owned ids as indexes into the result, resolved when
// added). nullopt and `error` on anything malformed: a value of the wrong kind, a selector that is
// not four characters, an unknown key or owned id.
struct ScriptedDescription {
    struct Entry {
        std::string id;
        zarn::hal::DeviceSpec spec;
        std::vector<size_t> owns;
    };
    std::vector<Entry> entries;
};
std::optional<ScriptedDescription> parseScriptedDevices(const zarn::kit::Dict& root, const zarn::kit::Dict* modelKeys,
                                                        std::string* error);

// Reads the description at `path` and adds its devices to HalHost::instance().
std::optional<ScriptedDevices> loadScriptedDevices(const std::string& path, const zarn::kit::Dict* modelKeys,
                                                   std::string* error);
// Removes them again, owners first.
void removeScriptedDevices(const ScriptedDevices& devices);

// A scripted value of one address, for HalHost::setScriptedValue.
zarn::hal::ScriptedProperty scriptedU32(UInt32 selector, UInt32 value, UInt32 element = 0,
                                        UInt32 scope = kAudioObjectPropertyScopeGlobal);

}  // namespace zarn::testing
