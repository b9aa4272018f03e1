// The daemon's constants file: key-path lookups, version triples and the update decision.
#pragma once

#include <string_view>

#include "platform/cf/CF.h"

// major, minor, build. Default-constructed: -1 in all three.
struct versionData {
    int major = -1;
    int minor = -1;
    int build = -1;
    versionData() = default;
    versionData(int ma, int mi, int bu) : major(ma), minor(mi), build(bu) {}
    bool operator==(const versionData& o) const { return major == o.major && minor == o.minor && build == o.build; }
    bool operator!=(const versionData& o) const { return !(*this == o); }
    bool operator>(const versionData& o) const {
        if (major != o.major) return major > o.major;
        if (minor != o.minor) return minor > o.minor;
        return build > o.build;
    }
};

// The constants file as a dictionary (caller releases), or null when there is none.
CFDictionaryRef CreateDaemonConstantsDict();
// The dictionary at a "/"-separated key path (caller releases), or null.
CFDictionaryRef CreateDictWithPlistPath(CFStringRef keyPath);
// 0.0.0, then "MAJOR", "MINOR", "BUILD" of the dictionary at the path where present.
versionData GetDaemonConstantVersionData(CFStringRef keyPath);
[[nodiscard]] bool DaemonPropertylistVersionCheckDisabled();
[[nodiscard]] bool GetDaemonConstantAllowNewerVersions();
// Whether the installed version needs an update against the constants file. Without a
// constants file nothing is known, so nothing needs an update.
[[nodiscard]] bool NeedsUpdate(const versionData& installed, CFStringRef keyPath);
// The version of an installed bundle named at the path; 0.0.0 when none is found.
versionData GetDaemonConstantBundleVers(CFStringRef keyPath);
// A bundle's version text ("CFBundleVersion", "major.minor[...]"): the number before the first
// "." and the one between the first and the second; build 0. A part that is no number counts 0;
// one outside the 32-bit range is held at its limit.
versionData ParseBundleVersionText(std::string_view text);

// Lookups on a given constants dictionary (the functions above use the server's file).
CFDictionaryRef CreateDictWithPlistPathIn(CFDictionaryRef constants, CFStringRef keyPath);
[[nodiscard]] bool NeedsUpdateIn(CFDictionaryRef constants, const versionData& installed, CFStringRef keyPath);
