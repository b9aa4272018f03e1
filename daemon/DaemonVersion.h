// The daemon's own version: the one triple its settings files and the unit's version list report.
#pragma once

#include <string>

#include "platform/cf/CF.h"

inline constexpr int kDaemonVersionMajor = 1;
inline constexpr int kDaemonVersionMinor = 22;
inline constexpr int kDaemonVersionBuild = 28;

// "1.22.28".
std::string DaemonVersionString();
// Sets "DAEMON_VERSION" ({"MAJOR", "MINOR", "BUILD"} as 32-bit integers) and
// "DAEMON_VERSION_STRING" ("v1.22.28") in `dict`.
void SetDaemonVersionKeys(CFMutableDictionaryRef dict);
