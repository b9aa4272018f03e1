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

// Lookups in the constants file as a dictionary (the server's CreateDictionaryFromConstantsFile;
// null when there is none).
// 0.0.0, then "MAJOR", "MINOR", "BUILD" of the dictionary at the path where present.
versionData GetDaemonConstantVersionData(CFDictionaryRef constants, CFStringRef keyPath);
[[nodiscard]] bool DaemonPropertylistVersionCheckDisabled(CFDictionaryRef constants);
[[nodiscard]] bool GetDaemonConstantAllowNewerVersions(CFDictionaryRef constants);
// The version of an installed bundle named at the path; 0.0.0 when none is found.
versionData GetDaemonConstantBundleVers(CFDictionaryRef constants, CFStringRef keyPath);
// A bundle's version text ("CFBundleVersion", "major.minor[...]"): the number before the first
// "." and the one between the first and the second; build 0. A part that is no number counts 0;
// one outside the 32-bit range is held at its limit.
versionData ParseBundleVersionText(std::string_view text);

// The dictionary at a "/"-separated key path (caller releases), or null.
CFDictionaryRef CreateDictWithPlistPathIn(CFDictionaryRef constants, CFStringRef keyPath);
// Whether the installed version needs an update against the constants. Without a constants file
// nothing is known, so nothing needs an update.
[[nodiscard]] bool NeedsUpdateIn(CFDictionaryRef constants, const versionData& installed, CFStringRef keyPath);
