// The daemon's constants file and its version checks.
#include "daemon/DaemonConstants.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "daemon/DaemonLog.h"
#include "daemon/DaemonPlatform.h"

namespace {
bool IsDictionary(CFTypeRef t) { return t && CFGetTypeID(t) == CFDictionaryGetTypeID(); }

// Compares with the kCFBooleanTrue singleton, so a number 1 or a string "YES" counts as false, as
// does a missing key or a null dictionary.
bool GetBool(CFDictionaryRef d, const char* key) {
    if (!d) return false;
    zarn::CFRef<CFStringRef> k(zarn::cf::MakeString(key));
    CFTypeRef v = CFDictionaryGetValue(d, k.get());
    return v == kCFBooleanTrue;
}

// Leaves *out untouched when there is no number, which is how VersionFrom() keeps its zeros for
// absent keys. A value beyond 32 bits is cut to its low 32 bits, not held at a limit.
bool ReadInt32(CFDictionaryRef d, const char* key, int* out) {
    CFNumberRef n = zarn::cf::GetNumber(d, key);
    if (!n) return false;
    SInt64 v = 0;
    CFNumberGetValue(n, kCFNumberSInt64Type, &v);
    *out = static_cast<int>(static_cast<SInt32>(v));
    return true;
}

// Starts from 0.0.0 rather than the -1 triple of a default-constructed versionData, so a null
// dictionary and one without the keys give the same result.
versionData VersionFrom(CFDictionaryRef d) {
    versionData v(0, 0, 0);
    if (!d) return v;
    ReadInt32(d, "MAJOR", &v.major);
    ReadInt32(d, "MINOR", &v.minor);
    ReadInt32(d, "BUILD", &v.build);
    return v;
}
}  // namespace

// Descends one dictionary per path part: "Versions/Brevant/App" looks up "Versions", then
// "Brevant" in that, then "App". The values met on the way are borrowed from constants; only the
// final copy belongs to the caller, who must release it.
CFDictionaryRef CreateDictWithPlistPathIn(CFDictionaryRef constants, CFStringRef keyPath) {
    if (!constants || !keyPath) return nullptr;
    std::string rest = zarn::cf::ToStdString(keyPath);
    CFTypeRef current = constants;
    for (;;) {
        if (!IsDictionary(current)) return nullptr;
        const size_t slash = rest.find('/');
        // Without a slash, find() gives npos and substr() takes the whole remainder, which makes
        // this the last part.
        const std::string part = rest.substr(0, slash);
        zarn::CFRef<CFStringRef> key(zarn::cf::MakeString(part));
        current = CFDictionaryGetValue(static_cast<CFDictionaryRef>(current), key.get());
        if (!current) return nullptr;
        if (slash == std::string::npos) break;
        rest = rest.substr(slash + 1);
    }
    // The check at the loop's top covers the containers only. The last value leaves through the
    // break unchecked, and may be a string or number that must not be cast to a dictionary.
    if (!IsDictionary(current)) return nullptr;
    return CFDictionaryCreateCopy(nullptr, static_cast<CFDictionaryRef>(current));
}

namespace {
CFDictionaryRef CreateDictWithPlistPath(CFDictionaryRef constants, CFStringRef keyPath) {
    if (!keyPath) return nullptr;
    if (!constants) {
        printf("Orvane Daemon : Unable to find Daemon Constants Dictionary\n");
        return nullptr;
    }
    return CreateDictWithPlistPathIn(constants, keyPath);
}
}  // namespace

versionData GetDaemonConstantVersionData(CFDictionaryRef constants, CFStringRef keyPath) {
    zarn::CFRef<CFDictionaryRef> d(CreateDictWithPlistPath(constants, keyPath));
    return VersionFrom(d.get());
}

bool DaemonPropertylistVersionCheckDisabled(CFDictionaryRef constants) {
    return GetBool(constants, "DisableVersionChecking");
}

bool GetDaemonConstantAllowNewerVersions(CFDictionaryRef constants) { return GetBool(constants, "AllowNewerVersions"); }

bool NeedsUpdateIn(CFDictionaryRef constants, const versionData& installed, CFStringRef keyPath) {
    if (!keyPath) return false;
    if (!constants) {
        // Without the file the expected version is unknown; comparing against 0.0.0 would call
        // every unit outdated.
        ORV_DEBUG("OrvaneDaemon WARN: no constants file, version check of %s skipped\n",
                  zarn::cf::ToStdString(keyPath).c_str());
        return false;
    }
    if (GetBool(constants, "DisableVersionChecking")) return false;
    zarn::CFRef<CFDictionaryRef> d(CreateDictWithPlistPathIn(constants, keyPath));
    const versionData expected = VersionFrom(d.get());
    const std::string path = zarn::cf::ToStdString(keyPath);
    bool update;
    // This one path is compared by order even when AllowNewerVersions is not set, so a newer
    // installed version there is not a mismatch.
    if (!GetBool(constants, "AllowNewerVersions") && path != "Versions/Brevant/App")
        update = expected != installed;
    else
        update = expected > installed;
    if (update)
        printf("\tVersion mismatch path:%s\ttoCheckVersion:%d.%d.%d\tfileVersion:%d.%d.%d\n", path.c_str(),
               installed.major, installed.minor, installed.build, expected.major, expected.minor, expected.build);
    return update;
}

// Follows the "PATH" string of the constants entry to the bundle and reads the version from its
// Info.plist. Each failure on the way gives 0.0.0, so callers can't tell a missing bundle from one
// whose version is zero.
versionData GetDaemonConstantBundleVers(CFDictionaryRef constants, CFStringRef keyPath) {
    versionData v(0, 0, 0);
    zarn::CFRef<CFDictionaryRef> d(CreateDictWithPlistPath(constants, keyPath));
    CFStringRef bundlePath = zarn::cf::GetString(d.get(), "PATH");
    if (!bundlePath) return v;
    // A bundle's Info.plist carries "CFBundleVersion" as "major.minor[.build]".
    CFPropertyListRef info = nullptr;
    const std::string infoPath = zarn::cf::ToStdString(bundlePath) + "/Contents/Info.plist";
    if (daemonplatform::ReadPlist(infoPath, &info, kCFPropertyListImmutable) != daemonplatform::PlistRead::Ok) return v;
    // Releases the property list on every return below. It has to live until the version text has
    // been parsed, since that string is held by the list.
    zarn::CFRef<CFPropertyListRef> owner(info);
    if (!IsDictionary(info)) return v;
    return ParseBundleVersionText(
        zarn::cf::ToStdString(zarn::cf::GetString(static_cast<CFDictionaryRef>(info), "CFBundleVersion")));
}

namespace {
// Leading blanks, a sign and decimal digits, as far as they go; 0 without digits.
int NumberAtStart(std::string_view part) {
    size_t i = 0;
    while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
    bool negative = false;
    // The sign is consumed whether it is plus or minus; a sign with no digits after it still gives
    // 0.
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
    int64_t value = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        value = value * 10 + (part[i] - '0');
        // The hold is one above INT32_MAX because the negative side reaches one further:
        // "-2147483648" stays exact, while "2147483648" ends as 2147483647. Holding on each digit
        // also keeps the next multiplication by ten well inside 64 bits.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // held, never wraps
    }
    if (negative) return value > INT32_MAX ? INT32_MIN : -static_cast<int>(value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}
}  // namespace

// "10.15.7" gives 10.15.0 and "12" gives 12.0.0, as minor stays empty. Text after a part's digits
// is dropped, so "3b2.4" gives 3.4.0.
versionData ParseBundleVersionText(std::string_view text) {
    const size_t first = text.find('.');
    const std::string_view major = text.substr(0, first);
    std::string_view minor;
    if (first != std::string_view::npos) {
        const std::string_view rest = text.substr(first + 1);
        minor = rest.substr(0, rest.find('.'));
    }
    return versionData(NumberAtStart(major), NumberAtStart(minor), 0);
}
