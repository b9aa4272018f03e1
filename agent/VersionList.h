// The web's versions list as the update check reads it: component -> key -> {"Major", "Minor",
// "Build"}, every level's type checked, since whoever answers the request wrote it. Plain C++.
#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace traymate {

struct Version {
    int major = 0, minor = 0, build = 0;
    bool isZero() const { return major == 0 && minor == 0 && build == 0; }
    bool operator<(const Version& o) const;
    bool operator==(const Version&) const = default;
    // "1.2.3" -> 1.2.3: the first three parts as integers (missing parts 0).
    static Version parse(const std::string& text);
};

// The list from a body read as ASCII text: a dictionary of dictionaries of dictionaries, anything
// else dropped at its level, each part an integer (anything else 0). nullopt for a body that is not
// ASCII or whose root is no dictionary.
std::optional<zarn::kit::Dict> parseVersionList(const std::string& body);
// The version the list gives for (component, key); 0.0.0 when it gives none.
Version versionInList(const zarn::kit::Dict& list, const std::string& component, const std::string& key);

}  // namespace traymate
