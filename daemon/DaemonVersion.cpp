/*
 * Formats the version triple as text and stores it in a settings dictionary, as three nested
 * integers and as that text with a leading v.
 */
#include "daemon/DaemonVersion.h"

std::string DaemonVersionString() {
    return std::to_string(kDaemonVersionMajor) + "." + std::to_string(kDaemonVersionMinor) + "." +
           std::to_string(kDaemonVersionBuild);
}

void SetDaemonVersionKeys(CFMutableDictionaryRef dict) {
    zarn::CFRef<CFMutableDictionaryRef> version(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    zarn::cf::SetInt32(version.get(), "MAJOR", kDaemonVersionMajor);
    zarn::cf::SetInt32(version.get(), "MINOR", kDaemonVersionMinor);
    zarn::cf::SetInt32(version.get(), "BUILD", kDaemonVersionBuild);
    // `dict` must retain its values, since `version` gives up its own reference on return.
    CFDictionarySetValue(dict, CFSTR("DAEMON_VERSION"), version.get());
    zarn::cf::SetString(dict, "DAEMON_VERSION_STRING", "v" + DaemonVersionString());
}
