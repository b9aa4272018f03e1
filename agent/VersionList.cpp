/*
 * Turns version numbers from dotted text or a property list into comparable values.
 * parseVersionList reduces a downloaded or stored body to components, their keys and three
 * integers each, and versionInList then looks one entry up in such a list. Damaged parts become 0
 * and entries of the wrong type are dropped, so callers get a usable version rather than an error.
 */
#include "agent/VersionList.h"

#include "platform/foundation/PlistFile.h"

#include <algorithm>

using zarn::kit::Dict;
using zarn::kit::Value;

namespace traymate {

namespace {

// An integer of the list: anything else counts as 0.
int integerOf(const Value& v) {
    if (v.kind() != Value::Kind::Int && v.kind() != Value::Kind::UInt) return 0;
    const int64_t n = v.integerValue();
    return n < 0 || n > 1000000000 ? 0 : int(n);
}

}  // namespace

// Compared as numbers from the major part down, so 1.10.0 is newer than 1.9.5.
bool Version::operator<(const Version& o) const {
    if (major != o.major) return major < o.major;
    if (minor != o.minor) return minor < o.minor;
    return build < o.build;
}

Version Version::parse(const std::string& text) {
    Version v;
    int* parts[] = {&v.major, &v.minor, &v.build};
    size_t start = 0;
    for (int i = 0; i < 3 && start <= text.size(); ++i) {
        // Without a further dot the part runs to the end of the text and the loop then stops:
        // "2.1" sets major and minor and leaves build at its default.
        const size_t dot = std::min(text.find('.', start), text.size());
        const double n = zarn::kit::parseNumberPrefix(text.substr(start, dot - start));
        *parts[i] = n > 0 && n < 1e9 ? int(n) : 0;
        start = dot + 1;
    }
    return v;
}

std::optional<Dict> parseVersionList(const std::string& body) {
    // One byte outside ASCII rejects the whole body before it is parsed.
    for (unsigned char c : body)
        if (c >= 0x80) return std::nullopt;
    const std::optional<Dict> root = zarn::kit::PlistFile::parseDict(body.data(), body.size());
    if (!root) return std::nullopt;
    Dict list;
    for (const auto& [component, keys] : *root) {
        if (!keys.isDict()) continue;
        Dict entries;
        for (const auto& [key, version] : keys.asDict()) {
            if (!version.isDict()) continue;
            Dict v;
            for (const char* part : {"Major", "Minor", "Build"}) v.set(part, Value(integerOf(version.asDict().get(part))));
            entries.set(key, Value(std::move(v)));
        }
        list.set(component, Value(std::move(entries)));
    }
    return list;
}

Version versionInList(const Dict& list, const std::string& component, const std::string& key) {
    const Value& c = list.get(component);
    // A missing component or key gives a default Version, not an error.
    if (!c.isDict()) return {};
    const Value& entry = c.asDict().get(key);
    if (!entry.isDict()) return {};
    const Dict& d = entry.asDict();
    return Version{integerOf(d.get("Major")), integerOf(d.get("Minor")), integerOf(d.get("Build"))};
}

}  // namespace traymate
